#include "RecentFrm.h"

#include "LangUtils.h"
#include "MessageBoxes.h"
#include "Recents.h"
#include "ToolImages.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

const QColor TRecentPanel::HotColor(0x87, 0xCE, 0xEB); // sky blue
const QColor TRecentPanel::NormalColor(Qt::white);

namespace {

// A file manager that does not answer within this time is taken as missing.
constexpr int kFileManagerTimeoutMs = 10000;

constexpr int kImageSize = 96;
constexpr int kMinButtonLine = 32;

} // namespace

TRecentPanel::TRecentPanel(int id, QWidget* parent) : QFrame(parent), FRecentID(id) {
    setObjectName(QStringLiteral("RecentPanel"));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    SetColor(NormalColor);

    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setFixedSize(kImageSize, kImageSize);
    Image->setAlignment(Qt::AlignCenter);
    Image->setPixmap(AppIcon().pixmap(QSize(kImageSize, kImageSize), devicePixelRatioF()));

    DataPanel = new QWidget(this);
    DataPanel->setObjectName(QStringLiteral("DataPanel"));

    // Names and paths are shown as they are, never as markup; a long one is cut off at the
    // panel's edge instead of widening the page (the path's hint shows it whole).
    auto makeLabel = [this](const char* name) {
        auto* label = new QLabel(DataPanel);
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::PlainText);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        return label;
    };
    NameLabel = makeLabel("NameLabel");
    QFont bold;
    bold.setBold(true);
    NameLabel->setFont(bold);

    FilePathLabel = makeLabel("FilePathLabel");
    QPalette linkPalette = FilePathLabel->palette();
    linkPalette.setColor(QPalette::WindowText, palette().color(QPalette::Link));
    FilePathLabel->setPalette(linkPalette);
    FilePathLabel->installEventFilter(this);

    BtnPanel = new QWidget(DataPanel);
    BtnPanel->setObjectName(QStringLiteral("BtnPanel"));
    auto* buttons = new QHBoxLayout(BtnPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    OptionsBtn = new QPushButton(BtnPanel);
    OptionsBtn->setObjectName(QStringLiteral("OptionsBtn"));
    OptionsBtn->setIcon(ToolIcon(TToolImage::OptionsBtn));
    OptionsBtn->setCursor(Qt::ArrowCursor);
    buttons->addWidget(OptionsBtn);
    buttons->addStretch();
    connect(OptionsBtn, &QPushButton::clicked, this, [this] { emit Options(FRecentID); });

    auto* data = new QVBoxLayout(DataPanel);
    data->setContentsMargins(0, 5, 0, 5);
    data->setSpacing(10);
    data->addWidget(NameLabel);
    data->addWidget(FilePathLabel);
    data->addWidget(BtnPanel);
    data->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(Image, 0, Qt::AlignVCenter);
    layout->addWidget(DataPanel, 1);

    UpdateHeight();
    SetLanguage();
}

void TRecentPanel::SetFileName(const QString& fileName) {
    FFileName = fileName;
    NameLabel->setText(QFileInfo(fileName).completeBaseName());
    FilePathLabel->setText(fileName);
    FilePathLabel->setToolTip(fileName);
}

void TRecentPanel::SetLanguage() {
    setToolTip(CurrentLanguage.Open);
    OptionsBtn->setText(CurrentLanguage.Options);
    OptionsBtn->setToolTip(CurrentLanguage.Options);
}

void TRecentPanel::SetColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

void TRecentPanel::SetPathUnderlined(bool on) {
    QFont f = FilePathLabel->font();
    f.setUnderline(on);
    FilePathLabel->setFont(f);
}

// The button line grows with the font beyond its 32 pixels; the panel is as high as its two
// text lines and the button line need, but keeps 120 pixels while that fits the picture.
void TRecentPanel::UpdateHeight() {
    const int textLine = QFontMetrics(font()).height() + 10;
    const int buttonLine = std::max(kMinButtonLine, textLine);
    BtnPanel->setFixedHeight(buttonLine);
    OptionsBtn->setFixedSize(120, buttonLine);
    const int needed = NameLabel->sizeHint().height() * 2 + buttonLine + 60;
    setFixedHeight(needed > kImageSize + 20 ? needed : 120);
}

void TRecentPanel::enterEvent(QEnterEvent* event) {
    SetColor(HotColor);
    QFrame::enterEvent(event);
}

void TRecentPanel::leaveEvent(QEvent* event) {
    SetColor(NormalColor);
    QFrame::leaveEvent(event);
}

void TRecentPanel::mousePressEvent(QMouseEvent* event) {
    FPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TRecentPanel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = FPressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    FPressed = false;
    event->accept();
    if (click)
        emit Open(FRecentID);
}

void TRecentPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange)
        UpdateHeight();
    QFrame::changeEvent(event);
}

bool TRecentPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != FilePathLabel)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        SetPathUnderlined(true);
        break;
    case QEvent::Leave:
        SetPathUnderlined(false);
        break;
    case QEvent::MouseButtonPress:
        // Taken here, so the panel does not see the press and does not open the book.
        FPathPressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        return true;
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool click = FPathPressed && mouse->button() == Qt::LeftButton &&
                           FilePathLabel->rect().contains(mouse->position().toPoint());
        FPathPressed = false;
        if (click)
            emit ShowInFolder(FFileName);
        return true;
    }
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

TRecentList::TRecentList(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("RecentScrollBox"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);

    FContent = new QWidget;
    FContent->setObjectName(QStringLiteral("RecentContent"));
    FLayout = new QVBoxLayout(FContent);
    // Panel margins 10 at the sides and 5 above and below, plus the box's padding of 5.
    FLayout->setContentsMargins(10, 10, 10, 10);
    FLayout->setSpacing(10);
    FLayout->addStretch();
    setWidget(FContent);
}

TRecentPanel* TRecentList::AddRecentPanel(int id, const QString& fileName, bool atTop) {
    auto* panel = new TRecentPanel(id, FContent);
    panel->SetFileName(fileName);
    connect(panel, &TRecentPanel::Open, this, &TRecentList::OpenRecent);
    connect(panel, &TRecentPanel::Options, this, &TRecentList::OptionsRequested);
    connect(panel, &TRecentPanel::ShowInFolder, this,
            [this](const QString& path) { ShowInFileManager(path, window()); });
    // The last layout item is the stretch that keeps the panels at the top.
    FLayout->insertWidget(atTop ? 0 : FLayout->count() - 1, panel);
    return panel;
}

void TRecentList::LoadRecentList(TRecentManager& manager) {
    for (TRecentPanel* panel : Panels())
        RemovePanel(panel->RecentID());
    TIntList ids;
    manager.GetRecentList(ids);
    for (int i = 0; i < ids.Count(); ++i) {
        const int id = int(ids.Get(i));
        AddRecentPanel(id, manager.GetRecentFileName(id), false);
    }
}

QList<TRecentPanel*> TRecentList::Panels() const {
    QList<TRecentPanel*> panels;
    for (int i = 0; i < FLayout->count(); ++i)
        if (auto* panel = qobject_cast<TRecentPanel*>(FLayout->itemAt(i)->widget()))
            panels << panel;
    return panels;
}

TRecentPanel* TRecentList::PanelOf(int id) const {
    for (TRecentPanel* panel : Panels())
        if (panel->RecentID() == id)
            return panel;
    return nullptr;
}

void TRecentList::RemovePanel(int id) {
    if (TRecentPanel* panel = PanelOf(id)) {
        FLayout->removeWidget(panel);
        panel->hide();
        // The removal may come from one of the panel's own signals.
        panel->deleteLater();
    }
}

void TRecentList::SetLanguage() {
    for (TRecentPanel* panel : Panels())
        panel->SetLanguage();
}

void TRecentList::dragEnterEvent(QDragEnterEvent* event) {
    if (!FirstDroppedBook(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TRecentList::dragMoveEvent(QDragMoveEvent* event) {
    if (!FirstDroppedBook(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TRecentList::dropEvent(QDropEvent* event) {
    const QString book = FirstDroppedBook(event->mimeData());
    if (book.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit BookDropped(book);
}

QString FirstDroppedBook(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).suffix().toLower() == QLatin1String("qn"))
            return path;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------

void ShowInFileManager(const QString& path, QWidget* parent) {
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    QPointer<QWidget> owner(parent);
    // Without a file manager, the desktop's handler for folders opens the one that holds
    // the file; without that either, the user is told in the language of the program.
    auto openFolder = [folder, owner] {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            ShowErrorMessage(owner, CurrentLanguage.ErrorTryAgain);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString() /* startup id */;
    // A plain asynchronous call: the window goes on while the file manager starts or
    // hangs, and no interface object first asks the service to describe itself.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [openFolder](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         if (w->isError())
                             openFolder();
                     });
}
