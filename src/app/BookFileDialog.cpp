/*
 * Implements the shared base of the book-rewriting dialogs: their layout, busy state and the
 * worker thread that runs one rewrite. StartRun marks the dialog busy on the main thread and
 * starts a thread that runs the work. The thread hands the result back to RunEnded through a
 * blocking queued call, so it lives until the main thread has finished reporting. RunEnded closes
 * the dialog on success or reports through the virtual RunFailed, then leaves the busy state.
 * FRunning blocks reject and a second run, and FWorkerDone lets the destructor wait for the
 * thread.
 */
#include "BookFileDialog.h"

#include "LangUtils.h"
#include "MessageBoxes.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <chrono>

namespace {
constexpr int kGap = 10;
constexpr int kButtonWidth = 120;
constexpr int kButtonHeight = 36;
} // namespace

TBookFileDialog::TBookFileDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    // Dialog windows do not inherit their parent's font by themselves.
    setFont(parent ? parent->window()->font() : QApplication::font());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kGap, kGap, kGap, kGap);
    layout->setSpacing(kGap);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    FRows = new QVBoxLayout;
    FRows->setSpacing(kGap);
    layout->addLayout(FRows);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);
    layout->addWidget(ProgressBar);

    const TLanguageTexts& t = CurrentLanguage;
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kGap);
    buttons->addStretch();
    StartBtn = new QPushButton(t.Ok, this);
    StartBtn->setObjectName(QStringLiteral("StartBtn"));
    CancelBtn = new QPushButton(t.Cancel, this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    for (QPushButton* b : {StartBtn, CancelBtn}) {
        b->setFixedSize(kButtonWidth, kButtonHeight);
        // Enter follows the dialog's own rules, not a default button.
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    // The button row is the font's line height plus two gaps, but never lower than the buttons.
    const int buttonRow = QFontMetrics(font()).size(0, QStringLiteral("Äp")).height() + 2 * kGap;
    auto* buttonBox = new QWidget(this);
    buttonBox->setLayout(buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttonBox->setFixedHeight(qMax(buttonRow, kButtonHeight));
    layout->addWidget(buttonBox);

    // In the constructor the virtual CanStart call resolves to this class's own version, so
    // StartBtn starts enabled until UpdateStartBtn runs again.
    SetBusy(false);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TBookFileDialog::~TBookFileDialog() {
    // The dialog cannot be closed while a run is in progress, but its owner can go away.
    // A hand-over to this dialog still waiting in the event queue is then dropped, which
    // lets the worker finish.
    while (!FWorkerDone) {
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (FWorker.joinable())
        FWorker.join();
}

int TBookFileDialog::TextRowHeight() const {
    return QFontMetrics(font()).size(0, QStringLiteral("Äp")).height() + kGap;
}

QLineEdit* TBookFileDialog::NewPasswordEdit(const char* name, const QString& label) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setEchoMode(QLineEdit::Password);
    // Code point 42 is the asterisk.
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    edit->setAccessibleName(label);
    edit->setFixedHeight(TextRowHeight());
    return edit;
}

void TBookFileDialog::FocusEdit(QLineEdit* edit) {
    if (edit->isVisible() && edit->isEnabled())
        edit->setFocus();
}

void TBookFileDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Centres the dialog's own rectangle, without its frame, on the screen's available area.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TBookFileDialog::SetBusy(bool busy) {
    // A range of 0 to 0 is the continuous activity display; otherwise the bar is empty.
    ProgressBar->setRange(0, busy ? 0 : 1);
    ProgressBar->setValue(0);
    CancelBtn->setEnabled(!busy);
    // Called after FRunning has its new value, so StartBtn follows it.
    UpdateStartBtn();
}

void TBookFileDialog::UpdateStartBtn() {
    StartBtn->setEnabled(!FRunning && CanStart());
}

void TBookFileDialog::StartRun(std::function<TRewriteResult()> work) {
    if (FRunning)
        return;
    if (FWorker.joinable())
        FWorker.join(); // the previous run's thread, past its last step
    FRunning = true;
    SetBusy(true);
    // Set before the thread starts, so the destructor waits for this run.
    FWorkerDone = false;
    FWorker = std::thread([this, work = std::move(work)] {
        TRewriteResult result;
        try {
            result = work();
        } catch (...) {
            // Nothing may escape a thread; the failure is shown like any other.
            result = {TRewriteOutcome::ExportFailed, ExceptionMessage(std::current_exception())};
        }
        // Blocks the worker until RunEnded has returned on the main thread. A message box in
        // RunFailed therefore runs while this thread waits and this object stays alive.
        QMetaObject::invokeMethod(
            this, [this, result] { RunEnded(result); }, Qt::BlockingQueuedConnection);
        FWorkerDone = true;
    });
}

void TBookFileDialog::RunEnded(const TRewriteResult& result) {
    if (result.Replaced()) {
        accept();
    } else {
        // The bar stops its activity display before the failure is shown. FRunning is still true,
        // so the dialog cannot be left while the message is up.
        ProgressBar->setRange(0, 1);
        RunFailed(result);
    }
    FRunning = false;
    // After accept the dialog is hidden, so the busy look is only cleared for a failed run.
    if (isVisible())
        SetBusy(false);
    emit RunFinished();
}

void TBookFileDialog::RunFailed(const TRewriteResult& result) {
    ShowErrorMessage(this, FailureMessage(result));
}

// Missing and read-only books get the language's texts. Any other outcome shows its own message,
// such as an exception's text from StartRun.
QString TBookFileDialog::FailureMessage(const TRewriteResult& result) {
    switch (result.Outcome) {
    case TRewriteOutcome::BookMissing:
        return CurrentLanguage.FileNotFound;
    case TRewriteOutcome::BookReadOnly:
        return CurrentLanguage.FileReadOnly;
    default:
        return result.Message;
    }
}

// Escape and the window's close button both arrive here.
void TBookFileDialog::reject() {
    if (!FRunning)
        QDialog::reject();
}
