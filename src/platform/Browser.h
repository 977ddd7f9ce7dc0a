#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <deque>
#include <functional>
#include <memory>

class QMenu;
class QMimeData;
class QPrinter;
class QWebEngineContextMenuRequest;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;
class TBrowserPage;
class TBrowserView;
class TPageSchemeHandler;

enum class TJsDialogType { Alert, Confirm, Prompt };

// One embedded browser: a Qt WebEngine page, drawn into a host widget or (for the main
// window's readiness browser) without one. Every browser has an off-the-record profile of
// its own, so nothing it shows is kept on disk and its spell-check setting is its own.
//
// All events arrive on the GUI thread. They are std::function members, set by the owning
// window; an unset event is skipped. Events that answer something return their answer.
class TChromium : public QObject {
    Q_OBJECT
public:
    // The largest data URL that LoadPage loads as such; a larger page is served from memory.
    static constexpr qsizetype MaxDataUrlLength = 1000000;

    explicit TChromium(QObject* parent = nullptr);
    ~TChromium() override;

    // ---- Operations --------------------------------------------------------------------

    // Creates the browser inside host (filling it), or without host widget when host is
    // null. False when the browser exists already or no application object exists yet.
    // OnAfterCreated follows from the event loop.
    bool CreateBrowser(QWidget* host);
    // Created and not closing.
    bool Initialized() const;

    // Whether the page's own scripts may run (set before CreateBrowser; default on). With
    // them off, the program's scripts run in a world of their own that the page cannot
    // reach, and a page's markup (an onerror attribute, a javascript: link) runs nothing.
    void PageScripts(bool on) { FPageScripts = on; }
    bool PageScripts() const { return FPageScripts; }
    // The script world the program's scripts run in (QWebEngineScript::ScriptWorldId).
    quint32 ScriptWorld() const;

    // Navigates to url (a data: URL, or a file:/// URL the program itself chose).
    void LoadURL(const QString& url);
    // Shows html: as a data URL when that has at most MaxDataUrlLength characters, else
    // served from memory. Nothing is written to disk either way.
    void LoadPage(const QString& html);
    void LoadString(const QString& html) { LoadPage(html); }
    // Shows html served from memory under the program's own scheme, whatever its size. The
    // program's own pages come this way: the engine resolves every link of a page against
    // the page's address, and a data URL makes that address the whole page, paid again for
    // each link drawn.
    void LoadHtml(const QString& html);
    // Shows bytes of any type (a picture, a PDF, text) served from memory.
    void LoadData(const QByteArray& bytes, const QString& mimeType);
    // Shows a local file, read from memory under the program's scheme (the page gets no
    // right to other local files).
    void LoadFile(const QString& path);
    // The page is the program's own: its main frame shows the address the program loaded
    // last (LoadedUrl).
    bool ShowsLoadedPage() const;

    // Runs the script in the page's main frame; no result. Qt WebEngine has no script
    // address or line number, so scriptUrl and startLine only keep the call's form.
    void ExecuteJavaScript(const QString& code,
                           const QString& scriptUrl = QStringLiteral("about:blank"),
                           int startLine = 0);
    // The page's current HTML arrives later through OnTextResultAvailable.
    void RetrieveHTML();
    // Writes the page as a PDF (A4 portrait) whose document title is title; OnPdfPrintFinished
    // reports the end, PdfPrintError the reason of a failure. The file is replaced only by a
    // complete PDF: a failed output leaves whatever was at path as it was. Qt WebEngine prints
    // no header or footer, so the title is not printed. False (and no event) when the output
    // cannot start: no page, or a print or PDF output still running.
    bool PrintToPDF(const QString& path, const QString& title = QString());
    // Why the last PDF output failed: the system's text for a file that could not be written,
    // empty when the engine produced no document.
    const QString& PdfPrintError() const { return FPdfError; }
    // Shows the print dialog and prints the page; OnPrintFinished reports the end. False when
    // there is no view, a print is still running or the dialog was cancelled.
    bool Print();
    // A print or PDF output is running.
    bool Printing() const { return FPrinter != nullptr || FPdfRunning; }

    void Undo();
    void Redo();
    void Cut();
    void Copy();
    void Paste();
    void SelectAll();

    // Take effect with UpdatePreferences() or at the next load.
    void SpellChecking(bool on) { FSpellChecking = on; }
    bool SpellChecking() const { return FSpellChecking; }
    // A user-interface language code ("de", "en", ...); a language without dictionary
    // switches spell checking off.
    void SpellCheckerDicts(const QString& languageCode) { FSpellLanguage = languageCode; }
    const QString& SpellCheckerDicts() const { return FSpellLanguage; }
    void UpdatePreferences();

    // Closes the browser; OnClose follows once its page is gone. Without force the page's
    // unload handlers run first.
    void CloseBrowser(bool force);
    // Closes every browser of the program (forced).
    static void CloseAllBrowsers();
    // Releases every browser at once, without events; for the end of the program.
    static void ReleaseAllBrowsers();

    // ---- Access for window code -------------------------------------------------------
    QWebEngineView* View() const;       // null without host widget
    QWebEnginePage* Page() const;       // null before creation and after closing
    QWebEngineProfile* Profile() const; // the browser's own profile
    QUrl Url() const;                   // the page's address
    // The address the program itself last asked this browser to show (a data: URL, the
    // program's scheme or a file: URL); empty before the first load. A page shown under
    // another address got there by its own navigation.
    QUrl LoadedUrl() const { return FLoadedUrl; }

    // Hands an address to the desktop's default program; replaceable (for tests).
    static void OpenExternally(const QUrl& url);
    static void SetExternalOpener(std::function<void(const QUrl&)> opener);

    // The "data:text/html;charset=utf-8;base64," address of html: Base64 of its UTF-8
    // bytes, percent-encoded like a URI component ('+', '/' and '=' escaped).
    static QString DataUrlFor(const QString& html);

    // ---- Events ----------------------------------------------------------------------
    std::function<void(TChromium* sender)> OnAfterCreated;
    // The main frame finished loading url (error pages of failed loads excluded).
    std::function<void(TChromium* sender, const QUrl& url)> OnLoadEnd;
    // A main-frame load failed; loads replaced by another load are not reported.
    std::function<void(TChromium* sender, const QUrl& url, int errorCode, const QString& errorText)>
        OnLoadError;
    // Every alert(), confirm() and prompt() of the page, in order. Nothing is shown and the
    // page goes on at once (confirm() answers false, prompt() null); the text is delivered
    // from the event loop afterwards, so the handler may take its time and call the browser.
    // Only texts of the page the program loaded arrive: one raised while the main frame
    // shows any other document is dropped.
    std::function<void(TChromium* sender, TJsDialogType type, const QString& message)> OnJsdialog;
    std::function<void(TChromium* sender, const QString& html)> OnTextResultAvailable;
    std::function<void(TChromium* sender, const QString& path, bool ok)> OnPdfPrintFinished;
    // The page went to the printer (ok) or printing failed.
    std::function<void(TChromium* sender, bool ok)> OnPrintFinished;
    // The page's standard menu before it shows: the handler may clear it (no menu shows),
    // relabel, disable or remove entries. params tells what was clicked (may be null).
    std::function<void(TChromium* sender, QMenu* menu, const QWebEngineContextMenuRequest* params)>
        OnBeforeContextMenu;
    // A navigation is about to start; true cancels it. The program's own loads are not
    // reported. A page may not navigate to a local file itself; without OnLinkClicked, a
    // user's click on a file: link is reported here (as a link click) and, if not
    // cancelled, the file is shown from memory on the page's behalf.
    std::function<bool(TChromium* sender, const QUrl& url, QWebEnginePage::NavigationType type,
                       bool isMainFrame)>
        OnBeforeBrowse;
    // When set (before CreateBrowser), the user's clicks on links of the page (left button or
    // keyboard, outside editable content, not to a place in the same page) are taken from
    // the page and reported here instead of being followed; a page's own script cannot
    // cause one. Whatever the page does itself then reaches only OnBeforeBrowse.
    std::function<void(TChromium* sender, const QUrl& url)> OnLinkClicked;
    // Something is dragged into the view; true refuses the drop.
    std::function<bool(TChromium* sender, const QMimeData* data)> OnDragEnter;
    std::function<void(TChromium* sender)> OnClose;

signals:
    // A script dialog's text after OnJsdialog has handled it (tests wait on it for a round
    // trip to the page).
    void JsDialogDelivered(const QString& message);

private:
    friend class TBrowserPage;
    friend class TBrowserView;

    struct TDialog {
        TJsDialogType Type;
        QString Message;
    };

    void ApplyPreferences();
    void Navigate(const QUrl& url);
    void QueueDialog(TJsDialogType type, const QString& message);
    void DeliverDialogs();
    bool AcceptNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void FollowFileLink(const QUrl& url);
    void LoadingChanged(const class QWebEngineLoadingInfo& info);
    void FinishClose();
    void ReleaseNow();

    void LinkClicked(const QUrl& url);

    QWebEngineProfile* FProfile = nullptr;
    TPageSchemeHandler* FScheme = nullptr; // owned by FProfile
    TBrowserPage* FPage = nullptr;
    QPointer<TBrowserView> FView;
    std::unique_ptr<QPrinter> FPrinter;
    QUrl FLoadedUrl;
    bool FPdfRunning = false;
    QString FPdfError;
    bool FClosing = false;
    bool FPageScripts = true;
    bool FSpellChecking = false;
    QString FSpellLanguage;
    std::deque<TDialog> FDialogs;
    bool FDeliveryPosted = false;
    bool FDelivering = false;
};
