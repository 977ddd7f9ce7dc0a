#include "Browser.h"

#include "Application.h"
#include "BrowserRuntime.h"
#include "BrowserScheme.h"
#include "MessageBoxes.h"
#include "PdfInfo.h"
#include "RequestGuard.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QLayout>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QUuid>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

QList<TChromium*>& Browsers() {
    static QList<TChromium*> list;
    return list;
}

std::function<void(const QUrl&)>& ExternalOpener() {
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) {
        QDesktopServices::openUrl(url);
    };
    return opener;
}

// Chromium's code for a load that was replaced or cancelled (net::ERR_ABORTED).
constexpr int LoadAbortedError = -3;

const char* const UnloadQuestion =
    "Are you sure you want to leave this page? Changes that you made may not be saved.";

// The engine refuses to let a page follow a file: link (the page has no right to local files),
// so an isolated script, invisible to the page's own scripts, reports a user's click on such
// a link and the program shows the file on the page's behalf. With allLinks it takes every
// link the user clicks, so that only the program decides where a click leads. The report
// travels as a console message that starts with a secret only this script knows.
QString LinkClickScript(const QString& secret, bool allLinks) {
    return QStringLiteral(R"JS(
(function () {
    var allLinks = %2;
    window.addEventListener('click', function (e) {
        if (!e.isTrusted || e.defaultPrevented || e.button !== 0 ||
            !(e.target instanceof Element))
            return;
        var a = e.target.closest('a[href], area[href]');
        if (!a || a.isContentEditable || typeof a.href !== 'string')
            return;
        if (!allLinks && a.href.slice(0, 5).toLowerCase() !== 'file:')
            return;
        // A place in the same page is scrolled to by the page itself.
        if (allLinks && a.hash && a.href.split('#')[0] === location.href.split('#')[0])
            return;
        e.preventDefault();
        console.log('%1' + a.href);
    }, true);
})();
)JS")
        .arg(secret, allLinks ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

// ---- The page ------------------------------------------------------------------------

class TBrowserPage : public QWebEnginePage {
public:
    TBrowserPage(QWebEngineProfile* profile, TChromium* owner, bool allLinks)
        : QWebEnginePage(profile), FOwner(owner),
          FSecret(QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char(':')) {
        QWebEngineScript script;
        script.setName(QStringLiteral("folionest-links"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(LinkClickScript(FSecret, allLinks));
        scripts().insert(script);
    }

    TChromium* FOwner;

protected:
    // Dialogs return at once so the page never waits; the texts are delivered afterwards.
    void javaScriptAlert(const QUrl&, const QString& msg) override {
        if (FOwner && FOwner->ShowsLoadedPage())
            FOwner->QueueDialog(TJsDialogType::Alert, msg);
    }

    bool javaScriptConfirm(const QUrl&, const QString& msg) override {
        // The engine asks its leave-page question through confirm() as well; leaving must
        // always be possible, or neither the program's loads nor closing could proceed.
        if (msg == QLatin1String(UnloadQuestion) ||
            msg == QCoreApplication::translate("QWebEnginePage", UnloadQuestion))
            return true;
        if (FOwner && FOwner->ShowsLoadedPage())
            FOwner->QueueDialog(TJsDialogType::Confirm, msg);
        return false;
    }

    bool javaScriptPrompt(const QUrl&, const QString& msg, const QString&, QString*) override {
        if (FOwner && FOwner->ShowsLoadedPage())
            FOwner->QueueDialog(TJsDialogType::Prompt, msg);
        return false;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) override {
        if (message.startsWith(FSecret)) {
            if (!FOwner)
                return;
            // Carried out after the engine's call has returned, like any other load.
            QPointer<TChromium> owner(FOwner);
            const QUrl url(message.mid(FSecret.size()));
            QMetaObject::invokeMethod(
                FOwner,
                [owner, url] {
                    if (owner)
                        owner->LinkClicked(url);
                },
                Qt::QueuedConnection);
            return;
        }
        QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
    }

    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        bool accept = false;
        ReportEscaping(
            [&] { accept = FOwner && FOwner->AcceptNavigation(url, type, isMainFrame); });
        return accept;
    }

    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    QString FSecret;
};

// ---- The view ------------------------------------------------------------------------

class TBrowserView : public QWebEngineView {
public:
    TBrowserView(TChromium* owner, QWidget* parent) : QWebEngineView(parent), FOwner(owner) {}

    TChromium* FOwner;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = createStandardContextMenu();
        if (FOwner && FOwner->OnBeforeContextMenu)
            FOwner->OnBeforeContextMenu(FOwner, menu, lastContextMenuRequest());
        if (menu->isEmpty()) {
            delete menu;
            return;
        }
        menu->setAttribute(Qt::WA_DeleteOnClose, true);
        menu->popup(event->globalPos());
    }

    void dragEnterEvent(QDragEnterEvent* event) override {
        if (FOwner && FOwner->OnDragEnter && FOwner->OnDragEnter(FOwner, event->mimeData())) {
            event->ignore();
            return;
        }
        QWebEngineView::dragEnterEvent(event);
    }

    QWebEngineView* createWindow(QWebEnginePage::WebWindowType) override { return nullptr; }
};

// ---- TChromium -------------------------------------------------------------------------

TChromium::TChromium(QObject* parent) : QObject(parent) {
    Browsers().append(this);
}

TChromium::~TChromium() {
    Browsers().removeAll(this);
    ReleaseNow();
}

bool TChromium::CreateBrowser(QWidget* host) {
    if (FPage || FClosing || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;

    // A profile without storage name is off the record: cookies, cache, local storage and
    // preferences live in memory only.
    FProfile = new QWebEngineProfile();
    FProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    FProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    FScheme = new TPageSchemeHandler(FProfile);
    FProfile->installUrlSchemeHandler(PageSchemeName, FScheme);
    FProfile->setUrlRequestInterceptor(new TRequestGuard(FProfile));

    FPage = new TBrowserPage(FProfile, this, bool(OnLinkClicked));
    QWebEngineSettings* settings = FPage->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, FPageScripts);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, true);
    // The built-in PDF viewer runs as a plugin.
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);

    // The engine emits these from inside its own code, which an exception cannot pass.
    connect(FPage, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) {
                ReportEscaping([&] { LoadingChanged(info); });
            });
    connect(FPage, &QWebEnginePage::windowCloseRequested, this, [this] {
        // A page's own window.close() does not close the browser; only our close request.
        if (FClosing)
            FinishClose();
    });

    if (host) {
        FView = new TBrowserView(this, host);
        FView->setPage(FPage);
        connect(FView, &QWebEngineView::printFinished, this, [this](bool ok) {
            FPrinter.reset();
            ReportEscaping([&] {
                if (OnPrintFinished)
                    OnPrintFinished(this, ok);
            });
        });
        QLayout* layout = host->layout();
        if (!layout) {
            layout = new QVBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
        }
        layout->addWidget(FView);
        FView->show();
    }

    ApplyPreferences();
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FPage && OnAfterCreated)
                OnAfterCreated(this);
        },
        Qt::QueuedConnection);
    return true;
}

bool TChromium::Initialized() const {
    return FPage && !FClosing;
}

QWebEngineView* TChromium::View() const {
    return FView;
}
QWebEnginePage* TChromium::Page() const {
    return FPage;
}
QWebEngineProfile* TChromium::Profile() const {
    return FProfile;
}
QUrl TChromium::Url() const {
    return FPage ? FPage->url() : QUrl();
}

bool TChromium::ShowsLoadedPage() const {
    // A place in the page that the user went to is still the same document.
    return FPage && !FLoadedUrl.isEmpty() &&
           FPage->url().adjusted(QUrl::RemoveFragment) == FLoadedUrl.adjusted(QUrl::RemoveFragment);
}

quint32 TChromium::ScriptWorld() const {
    return FPageScripts ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld;
}

namespace {

constexpr QLatin1StringView kDataUrlPrefix("data:text/html;charset=utf-8;base64,");

bool KeptInDataUrl(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The length of the data URL of these Base64 bytes, without building it: a large
// page is served from memory instead, and its URL would only be thrown away.
qsizetype DataUrlLength(const QByteArray& base64) {
    qsizetype escaped = 0;
    for (const char c : base64)
        escaped += KeptInDataUrl(c) ? 0 : 1;
    return kDataUrlPrefix.size() + base64.size() + 2 * escaped;
}

QString DataUrlOf(const QByteArray& base64) {
    static const char hex[] = "0123456789ABCDEF";
    QString url = kDataUrlPrefix;
    url.reserve(DataUrlLength(base64));
    for (const char c : base64) {
        if (KeptInDataUrl(c)) {
            url += QLatin1Char(c);
        } else {
            url += QLatin1Char('%');
            url += QLatin1Char(hex[(uchar(c) >> 4) & 0xF]);
            url += QLatin1Char(hex[uchar(c) & 0xF]);
        }
    }
    return url;
}

} // namespace

QString TChromium::DataUrlFor(const QString& html) {
    return DataUrlOf(html.toUtf8().toBase64());
}

void TChromium::Navigate(const QUrl& url) {
    if (!Initialized())
        return;
    ApplyPreferences();
    FLoadedUrl = url;
    FPage->load(url);
}

void TChromium::LoadURL(const QString& url) {
    Navigate(QUrl(url));
}

void TChromium::LoadPage(const QString& html) {
    if (!Initialized())
        return;
    const QByteArray utf8 = html.toUtf8();
    const QByteArray base64 = utf8.toBase64();
    if (DataUrlLength(base64) <= MaxDataUrlLength)
        Navigate(QUrl(DataUrlOf(base64)));
    else
        Navigate(FScheme->ServeData(utf8, QByteArrayLiteral("text/html;charset=utf-8")));
}

void TChromium::LoadHtml(const QString& html) {
    if (!Initialized())
        return;
    Navigate(FScheme->ServeData(html.toUtf8(), QByteArrayLiteral("text/html;charset=utf-8")));
}

void TChromium::LoadData(const QByteArray& bytes, const QString& mimeType) {
    if (!Initialized())
        return;
    Navigate(FScheme->ServeData(bytes, mimeType.toUtf8()));
}

void TChromium::LoadFile(const QString& path) {
    if (!Initialized())
        return;
    Navigate(FScheme->ServeFile(path));
}

void TChromium::ExecuteJavaScript(const QString& code, const QString&, int) {
    if (Initialized())
        FPage->runJavaScript(code, ScriptWorld());
}

void TChromium::RetrieveHTML() {
    if (!Initialized())
        return;
    QPointer<TChromium> self(this);
    FPage->toHtml([self](const QString& html) {
        ReportEscaping([&] {
            if (self && self->OnTextResultAvailable)
                self->OnTextResultAvailable(self, html);
        });
    });
}

bool TChromium::PrintToPDF(const QString& path, const QString& title) {
    if (!Initialized() || Printing())
        return false;
    FPdfRunning = true;
    QPointer<TChromium> self(this);
    // The engine hands the document over in memory, so that it gets its title and reaches the
    // disk in one piece or not at all (a full disk, a folder without write access).
    FPage->printToPdf(
        [self, path, title](const QByteArray& pdf) {
            if (!self)
                return;
            self->FPdfRunning = false;
            self->FPdfError.clear();
            bool ok = false;
            if (!pdf.isEmpty()) {
                QSaveFile file(path);
                const QByteArray bytes = WithPdfTitle(pdf, title);
                ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
                     file.commit();
                if (!ok)
                    self->FPdfError = file.errorString();
            }
            ReportEscaping([&] {
                if (self && self->OnPdfPrintFinished)
                    self->OnPdfPrintFinished(self, path, ok);
            });
        },
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                    QPageLayout::Millimeter));
    return true;
}

bool TChromium::Print() {
    if (!Initialized() || !FView || Printing())
        return false;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPointer<TChromium> self(this);
    QPrintDialog dialog(printer.get(), FView);
    // The dialog runs its own event loop, in which the browser may close or go away.
    if (ExecDialog(dialog) != QDialog::Accepted || !self || !FView || !Initialized())
        return false;
    // The printer must live until the view reports the end of printing.
    FPrinter = std::move(printer);
    FView->print(FPrinter.get());
    return true;
}

void TChromium::Undo() {
    if (Initialized())
        FPage->triggerAction(QWebEnginePage::Undo);
}
void TChromium::Redo() {
    if (Initialized())
        FPage->triggerAction(QWebEnginePage::Redo);
}
void TChromium::Cut() {
    if (Initialized())
        FPage->triggerAction(QWebEnginePage::Cut);
}
void TChromium::Copy() {
    if (Initialized())
        FPage->triggerAction(QWebEnginePage::Copy);
}
void TChromium::Paste() {
    if (Initialized())
        FPage->triggerAction(QWebEnginePage::Paste);
}
void TChromium::SelectAll() {
    if (Initialized())
        FPage->triggerAction(QWebEnginePage::SelectAll);
}

void TChromium::UpdatePreferences() {
    ApplyPreferences();
}

void TChromium::ApplyPreferences() {
    if (!FProfile)
        return;
    const QString dictionary = FSpellChecking ? SpellCheckDictionaryFor(FSpellLanguage) : QString();
    if (dictionary.isEmpty()) {
        FProfile->setSpellCheckEnabled(false);
        return;
    }
    if (FProfile->spellCheckLanguages() != QStringList{dictionary})
        FProfile->setSpellCheckLanguages({dictionary});
    FProfile->setSpellCheckEnabled(true);
}

void TChromium::OpenExternally(const QUrl& url) {
    if (ExternalOpener())
        ExternalOpener()(url);
}

void TChromium::SetExternalOpener(std::function<void(const QUrl&)> opener) {
    ExternalOpener() = std::move(opener);
}

// ---- Events from the page ---------------------------------------------------------------

void TChromium::QueueDialog(TJsDialogType type, const QString& message) {
    FDialogs.push_back({type, message});
    if (!FDeliveryPosted) {
        FDeliveryPosted = true;
        QMetaObject::invokeMethod(this, &TChromium::DeliverDialogs, Qt::QueuedConnection);
    }
}

void TChromium::DeliverDialogs() {
    FDeliveryPosted = false;
    // A handler that runs a nested event loop must not be overtaken by later texts: the
    // delivery already running picks them up when the handler returns.
    if (FDelivering)
        return;
    QPointer<TChromium> self(this);
    FDelivering = true;
    try {
        while (self && !FDialogs.empty()) {
            const TDialog dialog = std::move(FDialogs.front());
            FDialogs.pop_front();
            if (OnJsdialog)
                OnJsdialog(this, dialog.Type, dialog.Message);
            if (self)
                emit JsDialogDelivered(dialog.Message);
        }
    } catch (...) {
        if (self) {
            FDelivering = false;
            if (!FDialogs.empty() && !FDeliveryPosted) {
                FDeliveryPosted = true;
                QMetaObject::invokeMethod(this, &TChromium::DeliverDialogs, Qt::QueuedConnection);
            }
        }
        throw;
    }
    if (self)
        FDelivering = false;
}

bool TChromium::AcceptNavigation(const QUrl& url, QWebEnginePage::NavigationType type,
                                 bool isMainFrame) {
    // The program's own load: only the program starts a typed navigation, and it is the
    // address the program asked for.
    if (isMainFrame && type == QWebEnginePage::NavigationTypeTyped && url == FLoadedUrl)
        return !IsPageSchemeUrl(url) || (FScheme && FScheme->IsServed(url));
    // Any other address of the scheme is nothing this browser was asked to show.
    if (IsPageSchemeUrl(url) && !(FScheme && FScheme->IsServed(url)))
        return false;
    // The engine refuses a page's own way to a local file only after replacing the page with
    // an error page. A user's click on a file link is carried out by LinkClicked instead.
    if (url.isLocalFile())
        return false;
    return !(OnBeforeBrowse && OnBeforeBrowse(this, url, type, isMainFrame));
}

void TChromium::LinkClicked(const QUrl& url) {
    if (!Initialized() || !url.isValid())
        return;
    if (OnLinkClicked)
        OnLinkClicked(this, url);
    else
        FollowFileLink(url);
}

void TChromium::FollowFileLink(const QUrl& url) {
    if (!Initialized() || !url.isLocalFile())
        return;
    if (OnBeforeBrowse &&
        OnBeforeBrowse(this, url, QWebEnginePage::NavigationTypeLinkClicked, true))
        return;
    // Shown from our scheme, the file gets no right to other local files, as a page would
    // with a file: address.
    LoadFile(url.toLocalFile());
}

void TChromium::LoadingChanged(const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (!info.isErrorPage() && OnLoadEnd)
            OnLoadEnd(this, info.url());
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        if (info.errorCode() != LoadAbortedError && OnLoadError)
            OnLoadError(this, info.url(), info.errorCode(), info.errorString());
        break;
    default:
        break;
    }
}

// ---- Closing ------------------------------------------------------------------------------

void TChromium::CloseBrowser(bool force) {
    if (!FPage || FClosing)
        return;
    FClosing = true;
    if (force)
        FinishClose();
    else
        FPage->triggerAction(QWebEnginePage::RequestClose); // windowCloseRequested follows
}

void TChromium::CloseAllBrowsers() {
    const QList<TChromium*> browsers = Browsers();
    for (TChromium* browser : browsers)
        browser->CloseBrowser(true);
}

void TChromium::ReleaseAllBrowsers() {
    const QList<TChromium*> browsers = Browsers();
    for (TChromium* browser : browsers)
        browser->ReleaseNow();
}

void TChromium::FinishClose() {
    if (!FPage)
        return;
    TBrowserPage* page = FPage;
    QWebEngineProfile* profile = FProfile;
    FPage = nullptr;
    FProfile = nullptr;
    FScheme = nullptr;
    FLoadedUrl.clear();
    page->FOwner = nullptr;
    page->disconnect(this);
    if (FView) {
        FView->FOwner = nullptr;
        FView->hide();
        FView->deleteLater();
        FView = nullptr;
    }
    // This may run inside an engine callback: the engine objects are released from the event
    // loop, the view before its page and the page before its profile.
    connect(page, &QObject::destroyed, profile, &QObject::deleteLater);
    connect(page, &QObject::destroyed, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                FClosing = false;
                if (OnClose)
                    OnClose(this);
            },
            Qt::QueuedConnection);
    });
    page->deleteLater();
}

void TChromium::ReleaseNow() {
    FDialogs.clear();
    if (FView) {
        FView->FOwner = nullptr;
        delete FView.data();
    }
    if (FPage) {
        FPage->FOwner = nullptr;
        FPage->disconnect(this);
        delete FPage;
        FPage = nullptr;
    }
    delete FProfile;
    FProfile = nullptr;
    FScheme = nullptr;
    FLoadedUrl.clear();
    FClosing = false;
}
