// The book window's lifecycle: controls, waiting for the browsers, the open
// sequence with the password panel, the layout and the orderly close.
#include "BookFrm.h"

#include "AttachmentPane.h"
#include "BookSearch.h"
#include "BookStore.h"
#include "Browser.h"
#include "LangUtils.h"
#include "MessageBoxes.h"
#include "ToolImages.h"
#include "Utils.h"
#include "WindowMessages.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedLayout>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kDesignedTreeWidth = 255;

// A thin bar whose block runs from side to side while something loads. It repaints a few
// times a second only: the engine does its own work on the window's thread, and a style's busy
// indicator repaints (and so recomposes the window) at every frame.
class TBusyBar : public QWidget {
public:
    explicit TBusyBar(QWidget* parent) : QWidget(parent) {
        setFixedHeight(4);
        FTimer.setInterval(125);
        connect(&FTimer, &QTimer::timeout, this, [this] {
            FStep = (FStep + 1) % kSteps;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override {
        FStep = 0;
        FTimer.start();
    }
    void hideEvent(QHideEvent*) override { FTimer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int block = qMax(8, width() / 4);
        const int x = (width() + block) * FStep / (kSteps - 1) - block;
        p.fillRect(x, 0, block, height(), palette().color(QPalette::Highlight));
    }

private:
    static constexpr int kSteps = 16;
    QTimer FTimer;
    int FStep = 0;
};
} // namespace

TBookForm::TBookForm(TBookHost* host, QWidget* parent) : QWidget(parent), FHost(host) {
    for (int m = WM_BOOK_TREECREATED; m <= WM_BOOK_MOVECHILD; ++m)
        ReserveWindowMessage(m);
    CreateControls();

    TreeChromium = new TChromium(this);
    TextChromium = new TChromium(this);
    ConnectTreeBrowser();
    ConnectTextBrowser();
    Search = new TBookSearch(this);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, &TBookForm::Timer1Timer);
    Timer3 = new QTimer(this);
    Timer3->setInterval(60000);
    connect(Timer3, &QTimer::timeout, this, &TBookForm::Timer3Timer);
    Timer4 = new QTimer(this);
    Timer4->setInterval(100);
    Timer4->setSingleShot(true);
    connect(Timer4, &QTimer::timeout, this, &TBookForm::Timer4Timer);

    SetLanguage();
    Timer1->start();
}

TBookForm::~TBookForm() {
    // The worker uses the connection until it has ended.
    if (Panel4)
        Panel4->StopWorker();
    Tree.reset();
    Database.reset();
}

QToolButton* TBookForm::AddToolButton(QToolBar* bar, const char* name, TToolImage image,
                                      bool checkable) {
    auto* b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setIcon(ToolIcon(image));
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setEnabled(false);
    // Eight buttons fit the tree side's designed width.
    b->setFixedSize(28, 28);
    bar->addWidget(b);
    return b;
}

void TBookForm::CreateControls() {
    auto* stack = new QStackedLayout(this);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);

    BookPanel = new QWidget(this);
    BookPanel->setObjectName(QStringLiteral("BookPanel"));
    auto* bookLayout = new QHBoxLayout(BookPanel);
    bookLayout->setContentsMargins(0, 0, 0, 0);
    HorzSplitter = new QSplitter(Qt::Horizontal, BookPanel);
    HorzSplitter->setObjectName(QStringLiteral("HorzSplitter"));
    HorzSplitter->setHandleWidth(5);
    HorzSplitter->setChildrenCollapsible(false);
    bookLayout->addWidget(HorzSplitter);

    Panel1 = new QWidget(HorzSplitter);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* p1 = new QVBoxLayout(Panel1);
    p1->setContentsMargins(0, 0, 0, 0);
    p1->setSpacing(0);
    ToolBar1 = new QToolBar(Panel1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(24, 24));
    ToolBar1->setStyleSheet(QStringLiteral("QToolBar { spacing: 0px; padding: 1px; }"));
    CreateSiblingNodeBtn =
        AddToolButton(ToolBar1, "CreateSiblingNodeBtn", TToolImage::CreateSiblingNodeBtn);
    CreateSubNodeBtn = AddToolButton(ToolBar1, "CreateSubNodeBtn", TToolImage::CreateSubNodeBtn);
    RenameNodeBtn = AddToolButton(ToolBar1, "RenameNodeBtn", TToolImage::RenameNodeBtn);
    DeleteNodeBtn = AddToolButton(ToolBar1, "DeleteNodeBtn", TToolImage::DeleteNodeBtn);
    ToolBar1->addSeparator();
    UpNodeBtn = AddToolButton(ToolBar1, "UpNodeBtn", TToolImage::UpNodeBtn);
    DownNodeBtn = AddToolButton(ToolBar1, "DownNodeBtn", TToolImage::DownNodeBtn);
    ParentNodeBtn = AddToolButton(ToolBar1, "ParentNodeBtn", TToolImage::ParentNodeBtn);
    SubNodeBtn = AddToolButton(ToolBar1, "SubNodeBtn", TToolImage::SubNodeBtn);
    p1->addWidget(ToolBar1);
    // A large book's tree takes a while to show, and the area would stay blank meanwhile.
    TreeProgress = new TBusyBar(Panel1);
    TreeProgress->setObjectName(QStringLiteral("TreeProgress"));
    TreeProgress->hide();
    p1->addWidget(TreeProgress);
    TreeCEF = new QWidget(Panel1);
    TreeCEF->setObjectName(QStringLiteral("TreeCEF"));
    TreeCEF->setLayout(new QVBoxLayout);
    TreeCEF->layout()->setContentsMargins(0, 0, 0, 0);
    p1->addWidget(TreeCEF, 1);

    Panel2 = new QWidget(HorzSplitter);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* p2 = new QVBoxLayout(Panel2);
    p2->setContentsMargins(0, 0, 0, 0);
    Panel3 = new QWidget(Panel2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* p3 = new QVBoxLayout(Panel3);
    p3->setContentsMargins(0, 0, 0, 0);
    p3->setSpacing(0);
    CreateTextToolBar(p3);
    TextCEF = new QWidget(Panel3);
    TextCEF->setObjectName(QStringLiteral("TextCEF"));
    TextCEF->setLayout(new QVBoxLayout);
    TextCEF->layout()->setContentsMargins(0, 0, 0, 0);
    p3->addWidget(TextCEF, 1);
    CreateAttachmentPane(Panel2);
    p2->addWidget(VertSplitter);

    HorzSplitter->addWidget(Panel1);
    HorzSplitter->addWidget(Panel2);
    HorzSplitter->setStretchFactor(1, 1);
    HorzSplitter->setSizes({kDesignedTreeWidth, 800});
    connect(HorzSplitter, &QSplitter::splitterMoved, this,
            [this] { WriteRegInteger(QStringLiteral("NodeWidth"), Panel1->width()); });

    // The password box: its captions are fixed, not taken from the language.
    PasswordPanel = new QWidget(this);
    PasswordPanel->setObjectName(QStringLiteral("PasswordPanel"));
    PasswordPanel->setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(PasswordPanel);
    auto* box = new QWidget(PasswordPanel);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->addWidget(new QLabel(QStringLiteral("Password:"), box));
    PasswordEdit = new QLineEdit(box);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    PasswordEdit->setMinimumWidth(200);
    boxLayout->addWidget(PasswordEdit);
    OkBtn = new QPushButton(QStringLiteral("OK"), box);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    boxLayout->addWidget(OkBtn);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), box);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    boxLayout->addWidget(CancelBtn);
    outer->addStretch();
    outer->addWidget(box, 0, Qt::AlignCenter);
    outer->addStretch();
    connect(OkBtn, &QPushButton::clicked, this, &TBookForm::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TBookForm::CancelBtnClick);
    // Enter in the field works like OK.
    connect(PasswordEdit, &QLineEdit::returnPressed, OkBtn, &QPushButton::click);

    stack->addWidget(BookPanel);
    stack->addWidget(PasswordPanel);
    stack->setCurrentWidget(BookPanel);
    PasswordPanel->hide();

    connect(CreateSiblingNodeBtn, &QToolButton::clicked, this,
            [this] { CreateSiblingNodeBtnClick(); });
    connect(CreateSubNodeBtn, &QToolButton::clicked, this, [this] { CreateSubNodeBtnClick(); });
    connect(RenameNodeBtn, &QToolButton::clicked, this, [this] { RenameNodeBtnClick(); });
    connect(DeleteNodeBtn, &QToolButton::clicked, this, [this] { DeleteNodeBtnClick(); });
    connect(UpNodeBtn, &QToolButton::clicked, this, [this] { UpNodeBtnClick(); });
    connect(DownNodeBtn, &QToolButton::clicked, this, [this] { DownNodeBtnClick(); });
    connect(ParentNodeBtn, &QToolButton::clicked, this, [this] { ParentNodeBtnClick(); });
    connect(SubNodeBtn, &QToolButton::clicked, this, [this] { SubNodeBtnClick(); });
}

QString TBookForm::WindowFontFamily() const {
    // The family the window really draws with: the desktop's font setting may be an
    // alias ("Sans Serif") that the page's style sheet would not know.
    return QFontInfo(font()).family();
}

void TBookForm::SetLanguage() {
    const TLanguageTexts& t = CurrentLanguage;
    CreateSiblingNodeBtn->setToolTip(t.CreateMemo);
    CreateSubNodeBtn->setToolTip(t.CreateSubMemo);
    RenameNodeBtn->setToolTip(t.Rename);
    DeleteNodeBtn->setToolTip(t.Delete);
    UpNodeBtn->setToolTip(t.MoveUp);
    DownNodeBtn->setToolTip(t.MoveDown);
    ParentNodeBtn->setToolTip(t.MoveLevelUp);
    SubNodeBtn->setToolTip(t.MoveLevelDown);
    SetTextToolBarLanguage();
    if (Search)
        Search->SetLanguage();
    Panel4->SetLanguage();
    if (FOpen && BookReadOnly)
        SetStatusBarText(t.FileReadOnly);
}

void TBookForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!TreeChromium->Initialized() && !TreeClosing)
        FormShow();
}

void TBookForm::FormShow() {
    TreeChromium->CreateBrowser(TreeCEF);
    TextChromium->CreateBrowser(TextCEF);
    PostWindowMessage(this, WM_BOOK_LAYOUT);
}

void TBookForm::ApplyLayout() {
    const int width = ReadRegInteger(QStringLiteral("NodeWidth"), Panel1->width());
    const int total = HorzSplitter->width();
    HorzSplitter->setSizes({width, qMax(1, total - width - HorzSplitter->handleWidth())});
    SpellCheckBtn->setChecked(ReadRegBool(QStringLiteral("SpellCheck"), true));
    ApplyAttachmentLayout();
}

bool TBookForm::event(QEvent* e) {
    switch (int(e->type())) {
    case WM_BOOK_TREECREATED:
    case WM_BOOK_TEXTCREATED:
        // The views fill their host widgets by layout.
        return true;
    case WM_BOOK_SHOWMEMO:
        ShowCurrentMemo();
        return true;
    case WM_BOOK_FOCUSTEXT:
        FocusText();
        return true;
    case WM_BOOK_LAYOUT:
        ApplyLayout();
        return true;
    default:
        for (int i = 0; i < kTreeCommandCount; ++i)
            if (int(e->type()) == kTreeCommandMessages[size_t(i)]) {
                TreeButtons()[size_t(i)]->click();
                return true;
            }
        return QWidget::event(e);
    }
}

std::array<QToolButton*, kTreeCommandCount> TBookForm::TreeButtons() const {
    return {CreateSiblingNodeBtn, CreateSubNodeBtn, RenameNodeBtn, DeleteNodeBtn, UpNodeBtn,
            DownNodeBtn,          ParentNodeBtn,    SubNodeBtn};
}

// ---- Opening ------------------------------------------------------------------------

void TBookForm::Timer1Timer() {
    if (!TreeReady || !TextReady)
        return;
    Timer1->stop();
    try {
        Database = std::make_unique<TSQLiteDatabase>(BookFileName);
    } catch (...) {
        ShowErrorMessage(this, ExceptionMessage(std::current_exception()));
        CloseAndRemoveTab();
        return;
    }
    OpenBookFile();
}

void TBookForm::OpenBookFile() {
    // After a failed attempt the library keeps the failed key's state on the
    // connection (a later read reports "out of memory"), so every further attempt
    // starts on a fresh connection. Each attempt still derives its key once.
    if (FFailedAttempts > 0) {
        try {
            Database.reset();
            Database = std::make_unique<TSQLiteDatabase>(BookFileName);
        } catch (...) {
            ShowErrorMessage(this, ExceptionMessage(std::current_exception()));
            CloseAndRemoveTab();
            return;
        }
    }
    const TBookCheck check = CheckBook(*Database, PasswordEdit->text());
    if (check.Result != TBookCheckResult::Valid)
        ++FFailedAttempts;
    switch (check.Result) {
    case TBookCheckResult::NotABook:
        ShowErrorMessage(this, CurrentLanguage.NotAFolionestFile);
        CloseAndRemoveTab();
        return;
    case TBookCheckResult::WrongKey:
        if (!PasswordPanel->isVisible()) {
            PasswordPanel->show();
            PasswordPanel->raise();
            Timer4->start();
        } else if (ConvertOlderFormat(PasswordEdit->text())) {
            OpenBookFile();
        } else {
            ShowErrorMessage(this, CurrentLanguage.WrongPassword);
            if (PasswordEdit->isEnabled())
                PasswordEdit->setFocus();
        }
        return;
    case TBookCheckResult::Failed:
        ShowErrorMessage(this, check.Message);
        CloseAndRemoveTab();
        return;
    case TBookCheckResult::Valid:
        break;
    }

    PasswordPanel->hide();
    // The search reads the book on a connection of its own, keyed before the password goes.
    Search->BookOpened(PasswordEdit->text());
    // The password is not needed any more; do not keep it in the widget.
    PasswordEdit->clear();
    // Decided by what this process can really write: a book it cannot store into would
    // otherwise hold every switch and close behind a save that keeps failing.
    BookReadOnly = !CanWriteBookFile(BookFileName);
    FOpen = true;
    if (!BookReadOnly) {
        DesignModeBtn->setEnabled(true);
        DesignModeBtn->setChecked(ReadRegBool(QStringLiteral("ReadOnly"), true));
        DesignModeBtnClick();
        CreateSiblingNodeBtn->setEnabled(true);
    }
    SetStatusBarText(BookReadOnly ? CurrentLanguage.FileReadOnly : QString());
    Panel4->BookOpened();
    LoadTreePage();
}

void TBookForm::OkBtnClick() {
    OpenBookFile();
}

void TBookForm::CancelBtnClick() {
    CloseAndRemoveTab();
}

void TBookForm::Timer4Timer() {
    Timer4->stop();
    if (PasswordEdit->isVisible() && PasswordEdit->isEnabled())
        PasswordEdit->setFocus();
}

void TBookForm::SetStatusBarText(const QString& text) {
    StatusBarText = text;
    if (FHost)
        FHost->BookStatusChanged(this);
}

// ---- Closing ------------------------------------------------------------------------

void TBookForm::CloseAndRemoveTab() {
    close();
    if (FHost)
        FHost->RemoveBookTab(this);
}

void TBookForm::closeEvent(QCloseEvent* e) {
    if (TreeCanClose && TextCanClose) {
        e->accept();
        emit BookClosed(this);
        deleteLater();
        return;
    }
    e->ignore();
    BeginClose();
}

void TBookForm::BeginClose() {
    if (TreeClosing || FCloseRequested)
        return;
    if (Panel4->Busy()) {
        // The window and its connection stay until the worker has stopped.
        FCloseAfterWorker = true;
        Panel4->Cancel();
        return;
    }
    if (HasPendingEdit() && !BookReadOnly) {
        // Store first; the browsers close only once the edit is safe (see the save cycle).
        FCloseRequested = true;
        RequestSave();
        return;
    }
    TreeClosing = true;
    TextClosing = true;
    Timer1->stop();
    hide();
    if (FHost)
        FHost->BookClosing(this);
    // A browser that never came up has nothing to close.
    if (TreeChromium->Initialized())
        TreeChromium->CloseBrowser(true);
    else
        TreeCanClose = true;
    if (TextChromium->Initialized())
        TextChromium->CloseBrowser(true);
    else
        TextCanClose = true;
    BrowserClosed();
}

void TBookForm::BrowserClosed() {
    if (TreeCanClose && TextCanClose)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

bool TBookForm::HasPendingEdit() const {
    // An edit whose text is on its way is not stored yet either: a switch in that
    // moment would let the old page's text land in the next memo.
    return Timer3->isActive() || FSaveRequested;
}

bool TBookForm::StorePendingEdit(int timeoutMs) {
    if (!HasPendingEdit() || BookReadOnly)
        return true;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    auto done = connect(this, &TBookForm::PendingEditStored, &loop, &QEventLoop::quit);
    RequestSave();
    loop.exec();
    disconnect(done);
    return !HasPendingEdit();
}
