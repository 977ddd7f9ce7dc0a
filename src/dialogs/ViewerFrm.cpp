#include "ViewerFrm.h"

#include "AppSettings.h"
#include "Browser.h"
#include "PageEncoding.h"
#include "Utils.h"
#include "WindowMessages.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QMimeDatabase>
#include <QScreen>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

QPointer<TViewerForm> TViewerForm::FViewer;

namespace {

// Rounds to the nearest integer, a tie to the even one.
int RoundEven(double v) {
    return int(std::nearbyint(v));
}

QSize PrimaryScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

// A font size for the style sheet: a keyword or a length, nothing that could end the rule.
QString CssFontSize(const QString& size) {
    for (QChar c : size)
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('%') &&
            c != QLatin1Char('-'))
            return QStringLiteral("medium");
    return size.isEmpty() ? QStringLiteral("medium") : size;
}

} // namespace

TViewerForm* TViewerForm::Viewer() {
    if (!FViewer)
        FViewer = new TViewerForm;
    return FViewer;
}

TViewerForm* TViewerForm::Existing() {
    return FViewer;
}

void TViewerForm::CloseViewer() {
    if (!FViewer)
        return;
    TViewerForm* viewer = FViewer;
    FViewer = nullptr;
    viewer->hide();
    viewer->deleteLater();
}

TViewerForm::TViewerForm() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("ViewerForm"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    ReserveWindowMessage(WM_VIEWER_CREATED);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ViewerCEF = new QWidget(this);
    ViewerCEF->setObjectName(QStringLiteral("ViewerCEF"));
    ViewerCEF->setLayout(new QVBoxLayout);
    ViewerCEF->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ViewerCEF, 1);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(true);
    layout->addWidget(StatusBar);

    Chromium = new TChromium(this);
    Chromium->OnAfterCreated = [this](TChromium*) { PostWindowMessage(this, WM_VIEWER_CREATED); };
    Chromium->OnLoadError = [this](TChromium*, const QUrl& url, int, const QString&) {
        // The notice page itself never fails; anything else that does is replaced by it.
        if (!url.scheme().startsWith(QLatin1String("data")))
            ChromiumLoadError();
    };
    Chromium->OnBeforeContextMenu = [](TChromium*, QMenu* menu,
                                       const QWebEngineContextMenuRequest*) { menu->clear(); };
    // What is shown stays what the program chose: no page navigates elsewhere, no drop loads.
    // A link the user clicks in a shown page opens in the desktop's program.
    Chromium->OnBeforeBrowse = [](TChromium*, const QUrl& url, QWebEnginePage::NavigationType type,
                                  bool isMainFrame) {
        if (!isMainFrame || url.scheme() == QLatin1String("data"))
            return false;
        if (type == QWebEnginePage::NavigationTypeLinkClicked)
            TChromium::OpenExternally(url);
        return true;
    };
    Chromium->OnDragEnter = [](TChromium*, const QMimeData*) { return true; };

    Timer1 = new QTimer(this);
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &TViewerForm::Timer1Timer);
    Timer2 = new QTimer(this);
    Timer2->setInterval(10);
    connect(Timer2, &QTimer::timeout, this, &TViewerForm::Timer2Timer);
    FormCreate();
}

QRect TViewerForm::FirstPlacement(const QSize& screen) {
    const int width = RoundEven(screen.width() / 100.0 * 80);
    const int height = RoundEven(screen.height() / 100.0 * 90);
    return QRect(RoundEven(screen.width() / 2.0 - width / 2.0),
                 RoundEven(screen.height() / 2.0 - height / 2.0), width, height);
}

QRect TViewerForm::StoredPlacement(const QRect& stored, const QSize& screen) {
    QRect r = stored;
    if (r.left() >= screen.width())
        r.moveLeft(screen.width() - r.width());
    if (r.top() >= screen.height())
        r.moveTop(screen.height() - r.height());
    return r;
}

void TViewerForm::FormCreate() {
    const QSize screen = PrimaryScreenSize();
    if (ReadRegInteger(QStringLiteral("ViewerFormLeft"), -1) == -1) {
        setGeometry(FirstPlacement(screen));
        return;
    }
    const QRect now = geometry();
    const QRect stored(ReadRegInteger(QStringLiteral("ViewerFormLeft"), now.left()),
                       ReadRegInteger(QStringLiteral("ViewerFormTop"), now.top()),
                       ReadRegInteger(QStringLiteral("ViewerFormWidth"), now.width()),
                       ReadRegInteger(QStringLiteral("ViewerFormHeight"), now.height()));
    setGeometry(StoredPlacement(stored, screen));
}

void TViewerForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (FShownOnce)
        return;
    FShownOnce = true;
    Timer1->start();
    if (ReadRegBool(QStringLiteral("ViewerFormWindowState"), isMaximized()))
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    else
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
}

void TViewerForm::Timer1Timer() {
    Timer1->stop();
    Chromium->CreateBrowser(ViewerCEF);
}

bool TViewerForm::event(QEvent* e) {
    if (int(e->type()) == WM_VIEWER_CREATED) {
        // The view fills its host by layout.
        Loaded = true;
        return true;
    }
    return QWidget::event(e);
}

namespace {

// The type by the name's extension, for a desktop without a MIME database.
QString KnownMimeType(const QString& name, const QByteArray& data) {
    static const QHash<QString, QString> known{
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("log"), QStringLiteral("text/plain")},
        {QStringLiteral("csv"), QStringLiteral("text/plain")},
        {QStringLiteral("htm"), QStringLiteral("text/html")},
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("xml"), QStringLiteral("application/xml")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("ico"), QStringLiteral("image/x-icon")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("wav"), QStringLiteral("audio/wav")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")},
    };
    const QString type = known.value(QFileInfo(name).suffix().toLower());
    if (!type.isEmpty())
        return type;
    // Without a known extension: text when the start reads as UTF-8 without control bytes.
    const QByteArray head = data.left(4096);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(head);
    bool plain = !decoder.hasError() || head.size() == 4096;
    for (QChar c : text)
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\r') &&
            c != QLatin1Char('\t'))
            plain = false;
    return plain ? QStringLiteral("text/plain") : QStringLiteral("application/octet-stream");
}

} // namespace

QString TViewerForm::MimeTypeFor(const QString& name, const QByteArray& data) {
    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFileNameAndData(name, data);
    if (!type.isValid() || type.isDefault())
        return KnownMimeType(name, data);
    const QString n = type.name();
    if (n == QLatin1String("text/html") || n == QLatin1String("image/svg+xml") ||
        n == QLatin1String("application/xml") || n == QLatin1String("text/xml"))
        return n;
    // Source code, logs, CSV and the like are text to the browser.
    if (type.inherits(QStringLiteral("text/plain")))
        return QStringLiteral("text/plain");
    return n;
}

bool TViewerForm::CanShow(const QString& mimeType) {
    static const QStringList shown = {
        QStringLiteral("text/plain"),       QStringLiteral("text/html"),
        QStringLiteral("text/xml"),         QStringLiteral("application/xml"),
        QStringLiteral("application/json"), QStringLiteral("application/pdf"),
        QStringLiteral("image/png"),        QStringLiteral("image/jpeg"),
        QStringLiteral("image/gif"),        QStringLiteral("image/webp"),
        QStringLiteral("image/bmp"),        QStringLiteral("image/svg+xml"),
        QStringLiteral("image/avif"),       QStringLiteral("image/vnd.microsoft.icon"),
        QStringLiteral("image/x-icon"),     QStringLiteral("audio/mpeg"),
        QStringLiteral("audio/ogg"),        QStringLiteral("audio/x-wav"),
        QStringLiteral("audio/wav"),        QStringLiteral("audio/flac"),
        QStringLiteral("audio/webm"),       QStringLiteral("video/mp4"),
        QStringLiteral("video/webm"),       QStringLiteral("video/ogg"),
    };
    return shown.contains(mimeType);
}

QString TViewerForm::NoticePage(const QString& fontType, const QString& fontSize) {
    return QLatin1String("<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" "
                         "content=\"text/html; charset=utf-8\" /><meta name=\"viewport\" "
                         "content=\"width=device-width, initial-scale=1.0\"></head><style>"
                         "html{margin:0;padding:0;}body{margin:0;padding:20px 20px;"
                         "font-family:") +
           CssString(fontType) + QLatin1String(";font-size:") + CssFontSize(fontSize) +
           QLatin1String(";color-scheme:light dark;}.center{position:absolute;top:50%;left:50%;"
                         "transform:translateX(-50%) translateY(-50%);}</style><body><div "
                         "class=\"center\">This file cannot be viewed in the integrated "
                         "viewer.</div></body></html>");
}

void TViewerForm::ShowAttachment(const QString& name, const QByteArray& data) {
    FData = data;
    FMimeType = MimeTypeFor(name, data);
    setWindowTitle(name);
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    Timer2->start();
}

void TViewerForm::Timer2Timer() {
    if (!Loaded)
        return;
    Timer2->stop();
    Chromium->SpellChecking(false);
    if (!CanShow(FMimeType)) {
        FData.clear();
        ShowNotice();
        return;
    }
    // The browser's scheme handler holds the bytes from here on; nothing is written anywhere.
    Chromium->LoadData(FData, FMimeType);
    FData.clear();
}

void TViewerForm::ChromiumLoadError() {
    ShowNotice();
}

void TViewerForm::ShowNotice() {
    Chromium->LoadPage(
        NoticePage(ReadRegString(QStringLiteral("DefaultFontType"), QFontInfo(font()).family()),
                   ReadRegString(QStringLiteral("DefaultFontSize"), QStringLiteral("medium"))));
}

void TViewerForm::closeEvent(QCloseEvent* e) {
    // The window is used again by the next opening.
    e->ignore();
    const Qt::WindowStates state = windowState();
    if (!(state & (Qt::WindowMinimized | Qt::WindowMaximized))) {
        const QRect g = geometry();
        WriteRegInteger(QStringLiteral("ViewerFormLeft"), g.left());
        WriteRegInteger(QStringLiteral("ViewerFormTop"), g.top());
        WriteRegInteger(QStringLiteral("ViewerFormWidth"), g.width());
        WriteRegInteger(QStringLiteral("ViewerFormHeight"), g.height());
    }
    WriteRegBool(QStringLiteral("ViewerFormWindowState"), bool(state & Qt::WindowMaximized));
    hide();
}
