#include "AppSettings.h"
#include "Browser.h"
#include "BrowserRuntime.h"
#include "BrowserScheme.h"
#include "BrowserTestSupport.h"
#include "NetworkTestSupport.h"
#include "RequestGuard.h"
#include "WindowMessages.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>
#include <unistd.h>

namespace {

constexpr int WaitMs = 30000;

const char* const PixelGif =
    "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";

// A browser in a shown host widget (or without one), recording every event.
struct TPageHost {
    QWidget Host;
    TChromium Browser;
    int Created = 0;
    QStringList Dialogs;
    QList<TJsDialogType> DialogTypes;
    QList<QUrl> LoadEnds;
    QList<int> LoadErrors;
    QStringList Htmls;
    QList<QUrl> Navigations;
    int Closes = 0;
    // The memo page's rule: only data: and file:/// addresses may be followed.
    bool MemoNavigationRule = true;

    // setUp configures the browser before it is created.
    explicit TPageHost(bool withHost = true, const std::function<void(TChromium&)>& setUp = {}) {
        Browser.OnAfterCreated = [this](TChromium*) { ++Created; };
        Browser.OnJsdialog = [this](TChromium*, TJsDialogType type, const QString& text) {
            DialogTypes << type;
            Dialogs << text;
        };
        Browser.OnLoadEnd = [this](TChromium*, const QUrl& url) { LoadEnds << url; };
        Browser.OnLoadError = [this](TChromium*, const QUrl&, int code, const QString&) {
            LoadErrors << code;
        };
        Browser.OnTextResultAvailable = [this](TChromium*, const QString& html) { Htmls << html; };
        Browser.OnClose = [this](TChromium*) { ++Closes; };
        Browser.OnBeforeBrowse = [this](TChromium*, const QUrl& url, QWebEnginePage::NavigationType,
                                        bool) {
            Navigations << url;
            const QString text = url.toString();
            if (!MemoNavigationRule || text.startsWith(QLatin1String("data:")) ||
                text.startsWith(QLatin1String("file:///")))
                return false;
            TChromium::OpenExternally(url);
            return true;
        };
        if (setUp)
            setUp(Browser);
        if (withHost) {
            Host.resize(800, 600);
            Host.show();
            Browser.CreateBrowser(&Host);
        } else {
            Browser.CreateBrowser(nullptr);
        }
    }

    // fromMemory: through LoadHtml, which never makes a data URL.
    bool Load(const QString& html, bool fromMemory = false) {
        const qsizetype before = LoadEnds.size();
        if (fromMemory)
            Browser.LoadHtml(html);
        else
            Browser.LoadPage(html);
        return QTest::qWaitFor([&] { return LoadEnds.size() > before; }, WaitMs);
    }
    bool WaitDialog(const QString& text) {
        return QTest::qWaitFor([&] { return Dialogs.contains(text); }, WaitMs);
    }
    // Runs a script and waits for its alert, so that everything the page did before is done.
    bool Settle() {
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        Browser.ExecuteJavaScript(QStringLiteral("alert('%1')").arg(token));
        return WaitDialog(token);
    }
};

QString TestPage(const QString& body, const QString& padding = {}) {
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>") +
           body + QStringLiteral("<!--") + padding + QStringLiteral("--></body></html>");
}

// A page whose data URL has exactly the given length (data URLs here always have an even
// length: the prefix has 36 characters and Base64 with its escapes adds an even number).
QString PageWithDataUrlLength(const QString& body, qsizetype length) {
    const qsizetype base = TestPage(body).toUtf8().size();
    const qsizetype estimate = (length - 36) * 3 / 4 - base;
    for (qsizetype pad = qMax<qsizetype>(0, estimate - 200); pad < estimate + 200; ++pad) {
        const QString html = TestPage(body, QString(pad, QLatin1Char('A')));
        if (TChromium::DataUrlFor(html).size() == length)
            return html;
    }
    return {};
}

QStringList FilesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Files below folder changed since `since` that contain marker.
QStringList FilesHolding(const QString& folder, const QByteArray& marker, const QDateTime& since) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (info.isSymLink() || info.lastModified() < since || info.size() > 64 * 1024 * 1024)
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(marker))
            found << path;
    }
    return found;
}

class TMessageReceiver : public QObject {
public:
    QList<std::tuple<int, qintptr, qintptr>> Received;

protected:
    bool event(QEvent* e) override {
        if (auto* message = dynamic_cast<TWindowMessage*>(e)) {
            Received << std::make_tuple(int(e->type()), message->WParam(), message->LParam());
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

class TestBrowser : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        TChromium::SetExternalOpener([](const QUrl&) {});
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    void runtimeSwitches_data() {
        QTest::addColumn<QStringList>("user");
        QTest::addColumn<bool>("root");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");

        const QStringList forbidden{"--disable-web-security", "--allow-file-access-from-files",
                                    "--allow-universal-access-from-files",
                                    "--allow-insecure-localhost"};
        QTest::newRow("root gets no sandbox") << QStringList() << true
                                              << QStringList{"--no-sandbox",
                                                             "--no-zygote",
                                                             "--disable-gpu",
                                                             "--no-pings",
                                                             "--disable-back-forward-cache",
                                                             "--disable-site-isolation-trials"}
                                              << forbidden;
        QTest::newRow("user keeps the sandbox")
            << QStringList{"--no-sandbox", "--no-zygote", "-single-process"} << false
            << QStringList{"--disable-gpu", "--enable-smooth-scrolling"}
            << QStringList{"--no-sandbox", "--no-zygote", "-single-process"};
        QTest::newRow("weakening switches dropped, others kept")
            << QStringList{"--disable-web-security", "-allow-file-access-from-files",
                           "--Allow-Universal-Access-From-Files=1", "--allow-insecure-localhost",
                           "--remote-debugging-port=9222"}
            << true << QStringList{"--remote-debugging-port=9222", "--no-sandbox"}
            << forbidden + QStringList{"-allow-file-access-from-files",
                                       "--Allow-Universal-Access-From-Files=1"};
    }

    void runtimeSwitches() {
        QFETCH(QStringList, user);
        QFETCH(bool, root);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QStringList switches = BrowserRuntimeSwitches(user, root);
        for (const QString& s : present)
            QVERIFY2(switches.contains(s), qPrintable(s));
        for (const QString& s : absent)
            QVERIFY2(!switches.contains(s), qPrintable(s));
        QCOMPARE(switches.removeDuplicates(), 0);
    }

    void runtimeIsConfigured() {
        const QStringList flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(' ');
        QCOMPARE(flags.contains(QStringLiteral("--no-sandbox")), geteuid() == 0);
        QVERIFY(!flags.contains(QStringLiteral("--disable-web-security")));
        QVERIFY(QFileInfo(DataFolder() + QStringLiteral("cache")).isDir());
        QVERIFY(QFileInfo(DataFolder() + QStringLiteral("data")).isDir());
    }

    void dataUrl_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("url");
        QTest::newRow("plus and padding")
            << QStringLiteral("<p>é+</p>")
            << QStringLiteral("data:text/html;charset=utf-8;base64,PHA%2Bw6krPC9wPg%3D%3D");
        QTest::newRow("slash") << QStringLiteral("<p>é+</p>??")
                               << QStringLiteral(
                                      "data:text/html;charset=utf-8;base64,PHA%2Bw6krPC9wPj8%2F");
    }

    void dataUrl() {
        QFETCH(QString, html);
        QFETCH(QString, url);
        QCOMPARE(TChromium::DataUrlFor(html), url);
    }

    // Both ways of showing a page behave alike: scripts, alerts, data: pictures, UTF-8 text
    // and design mode; the address the program loads itself is never refused by the memo
    // page's navigation rule.
    void pagesLoad_data() {
        QTest::addColumn<qsizetype>("urlLength"); // 0: a small page
        QTest::addColumn<bool>("fromMemory");
        QTest::addColumn<QString>("scheme");
        const QString own = QString::fromLatin1(PageSchemeName);
        QTest::newRow("small page") << qsizetype(0) << false << QStringLiteral("data");
        QTest::newRow("data URL at the limit")
            << qsizetype(TChromium::MaxDataUrlLength) << false << QStringLiteral("data");
        QTest::newRow("just over the limit")
            << qsizetype(TChromium::MaxDataUrlLength + 2) << false << own;
        QTest::newRow("beyond the engine's URL limit") << qsizetype(3000000) << false << own;
        QTest::newRow("small page from memory") << qsizetype(0) << true << own;
        QTest::newRow("large page from memory") << qsizetype(3000000) << true << own;
    }

    void pagesLoad() {
        QFETCH(qsizetype, urlLength);
        QFETCH(bool, fromMemory);
        QFETCH(QString, scheme);
        const QString body = QStringLiteral("<p id=\"w\">Größe</p>"
                                            "<img src=\"%1\" onload=\"alert('img:' + "
                                            "this.naturalWidth)\">"
                                            "<script>alert('text:' + "
                                            "document.getElementById('w').textContent)</script>")
                                 .arg(QLatin1String(PixelGif));
        const QString html = urlLength ? PageWithDataUrlLength(body, urlLength) : TestPage(body);
        QVERIFY(!html.isEmpty());

        TPageHost page;
        QVERIFY(page.Browser.LoadedUrl().isEmpty());
        QVERIFY(page.Load(html, fromMemory));
        QCOMPARE(page.Browser.Url().scheme(), scheme);
        // The address the program keeps as its own is the one the page is shown under.
        QCOMPARE(page.Browser.LoadedUrl(), page.Browser.Url());
        QVERIFY(page.WaitDialog(QStringLiteral("text:Größe")));
        QVERIFY(page.WaitDialog(QStringLiteral("img:1")));
        page.Browser.ExecuteJavaScript(
            QStringLiteral("document.designMode = \"on\"; alert('design:' + document.designMode)"));
        QVERIFY(page.WaitDialog(QStringLiteral("design:on")));
        QVERIFY(page.LoadErrors.isEmpty());
    }

    // The handler may run a nested event loop and start other page calls; later texts wait
    // for it and arrive in order, and the page is never held up.
    void alertsArriveInOrder() {
        TPageHost page;
        bool busy = false;
        bool overtaken = false;
        page.Browser.OnJsdialog = [&](TChromium* sender, TJsDialogType, const QString& text) {
            page.Dialogs << text;
            if (text == QLatin1String("m0")) {
                busy = true;
                sender->ExecuteJavaScript(QStringLiteral("alert('from handler')"));
                sender->RetrieveHTML();
                QTest::qWait(500);
                busy = false;
            } else if (busy) {
                overtaken = true;
            }
        };
        QVERIFY(page.Load(TestPage(QStringLiteral(
            "<script>for (var i = 0; i < 300; i++) alert('m' + i);"
            "document.body.setAttribute('data-after', 'yes'); alert('end');</script>"))));
        QVERIFY(page.WaitDialog(QStringLiteral("end")));
        QVERIFY(page.WaitDialog(QStringLiteral("from handler")));
        QVERIFY(!overtaken);

        QStringList expected;
        for (int i = 0; i < 300; ++i)
            expected << QStringLiteral("m%1").arg(i);
        expected << QStringLiteral("end");
        QStringList loop = page.Dialogs;
        loop.removeAll(QStringLiteral("from handler"));
        QCOMPARE(loop, expected);
        QVERIFY(QTest::qWaitFor([&] { return !page.Htmls.isEmpty(); }, WaitMs));
        QCOMPARE(EvalJs(&page.Browser, QStringLiteral("document.body.dataset.after")).toString(),
                 QStringLiteral("yes"));
    }

    void dialogKinds() {
        TPageHost page;
        QVERIFY(page.Load(TestPage(
            QStringLiteral("<script>var c = confirm('sure?'); var p = prompt('name?', 'x');"
                           "alert(String(c) + ',' + String(p));</script>"))));
        QVERIFY(page.WaitDialog(QStringLiteral("false,null")));
        QCOMPARE(page.Dialogs, QStringList({QStringLiteral("sure?"), QStringLiteral("name?"),
                                            QStringLiteral("false,null")}));
        QCOMPARE(page.DialogTypes,
                 QList<TJsDialogType>(
                     {TJsDialogType::Confirm, TJsDialogType::Prompt, TJsDialogType::Alert}));
    }

    void scriptChangesRetrievedHtml() {
        TPageHost page;
        QVERIFY(page.Load(TestPage(QStringLiteral("<p id=\"w\">before</p>"))));
        page.Browser.ExecuteJavaScript(QStringLiteral(
            "document.getElementById('w').innerHTML = '<b>after</b>'; alert('changed');"));
        QVERIFY(page.WaitDialog(QStringLiteral("changed")));
        page.Browser.RetrieveHTML();
        QVERIFY(QTest::qWaitFor([&] { return !page.Htmls.isEmpty(); }, WaitMs));
        QVERIFY2(page.Htmls.last().contains(QLatin1String("<p id=\"w\"><b>after</b></p>")),
                 qPrintable(page.Htmls.last()));
        QVERIFY(!page.Htmls.last().contains(QLatin1String("before")));
    }

    void printToPdf() {
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        TTempFolder folder;
        const QString path = folder.File(QStringLiteral("memo.pdf"));
        TPageHost page;
        QVERIFY(page.Load(TestPage(QStringLiteral("<h1>Quarterly</h1><p>marmalade "
                                                  "inventory</p>"))));
        bool finished = false;
        bool success = false;
        page.Browser.OnPdfPrintFinished = [&](TChromium*, const QString& file, bool ok) {
            finished = file == path;
            success = ok;
        };
        page.Browser.PrintToPDF(path, QStringLiteral("Memo"));
        QVERIFY(QTest::qWaitFor([&] { return finished; }, WaitMs));
        QVERIFY(success);

        QProcess process;
        process.start(pdftotext, {path, QStringLiteral("-")});
        QVERIFY(process.waitForFinished(WaitMs));
        const QString text = QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(text.contains(QLatin1String("Quarterly")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("marmalade inventory")), qPrintable(text));
    }

    // What the program shows from memory is displayed by type, as a file of that type would be.
    void dataIsShownByType() {
        TPageHost page;
        QImage image(6, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        page.Browser.LoadData(png, QStringLiteral("image/png"));
        QVERIFY(QTest::qWaitFor([&] { return page.LoadEnds.size() == 1; }, WaitMs));
        QCOMPARE(EvalJs(&page.Browser, QStringLiteral("document.images[0].naturalWidth")).toInt(),
                 6);

        TTempFolder folder;
        const QString pdf = folder.File(QStringLiteral("a.pdf"));
        bool printed = false;
        page.Browser.OnPdfPrintFinished = [&](TChromium*, const QString&, bool ok) {
            printed = ok;
        };
        QVERIFY(page.Load(TestPage(QStringLiteral("<p>pdf content</p>"))));
        page.Browser.PrintToPDF(pdf);
        QVERIFY(QTest::qWaitFor([&] { return printed; }, WaitMs));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qsizetype loads = page.LoadEnds.size();
        page.Browser.LoadData(file.readAll(), QStringLiteral("application/pdf"));
        QVERIFY(QTest::qWaitFor([&] { return page.LoadEnds.size() > loads; }, WaitMs));
        // The built-in PDF viewer takes the document instead of a download.
        QVERIFY(
            EvalJs(&page.Browser,
                   QStringLiteral("!!document.querySelector('embed[type=\"application/pdf\"]')"))
                .toBool());
        QVERIFY(page.LoadErrors.isEmpty());
    }

    // Nothing a page holds may leave the machine, and no server may learn that a page was
    // shown: every request to another address than data: and the program's own scheme is
    // refused, whether a script, a picture, a frame or a style sheet asks for it.
    void pagesReachNoServer_data() {
        QTest::addColumn<bool>("large");
        QTest::newRow("data page") << false;
        QTest::newRow("page served from memory") << true;
    }

    void pagesReachNoServer() {
        QFETCH(bool, large);
        TTestWebServer server;
        QVERIFY(server.IsListening());
        const QString body =
            QStringLiteral(R"HTML(<link rel="stylesheet" href="%1">
<div style="background:url('%2')">x</div>
<iframe src="%3"></iframe>
<img src="%4" onerror="alert('img:fail')" onload="alert('img:read')">
<img src="%5" onload="alert('local img:' + this.naturalWidth)">
<script>
fetch('%6').then(function (r) { return r.text(); })
    .then(function () { alert('fetch:read'); }, function () { alert('fetch:fail'); });
navigator.sendBeacon('%7', 'text');
try { new WebSocket('%8'); } catch (e) {}
</script>)HTML")
                .arg(server.Url("style"), server.Url("background"), server.Url("frame"),
                     server.Url("beacon.gif"), QLatin1String(PixelGif), server.Url("fetch"),
                     server.Url("send"))
                .arg(server.Url("socket").replace("http:", "ws:"));
        TPageHost page;
        QVERIFY(page.Load(TestPage(body, large ? QString(800000, QLatin1Char('A')) : QString())));
        QCOMPARE(IsPageSchemeUrl(page.Browser.Url()), large);
        QVERIFY(page.WaitDialog(QStringLiteral("fetch:fail")));
        QVERIFY(page.WaitDialog(QStringLiteral("img:fail")));
        // Pictures the program puts into pages as data still show.
        QVERIFY(page.WaitDialog(QStringLiteral("local img:1")));
        QVERIFY(page.Settle());
        QCOMPARE(server.Requests, QStringList());
        QCOMPARE(server.Connections, 0);
    }

    // With the page's scripts off, nothing in its markup runs, while the program's scripts
    // still do (in their own world) and their alerts still arrive.
    void pageScriptsOff() {
        TPageHost page(true, [](TChromium& b) { b.PageScripts(false); });
        QVERIFY(page.Load(TestPage(QStringLiteral(
            "<p id=\"p\">text</p><script>alert('script')</script>"
            "<img src=\"x\" onerror=\"alert('onerror')\">"
            "<svg><animate onbegin=\"alert('svg')\" attributeName=\"x\" dur=\"1s\"/></svg>"
            "<a id=\"l\" href=\"javascript:alert('link')\">link</a>"))));
        ClickAt(page.Browser, ElementPoint(page.Browser, QStringLiteral("l")), Qt::LeftButton);
        page.Browser.ExecuteJavaScript(QStringLiteral(
            "document.designMode = 'on'; document.getElementById('p').textContent = 'host';"
            "alert('host:' + document.designMode)"));
        QVERIFY(page.WaitDialog(QStringLiteral("host:on")));
        QVERIFY(page.Settle());
        QCOMPARE(page.Dialogs.filter(QRegularExpression("^(script|onerror|svg|link)$")),
                 QStringList());
        QCOMPARE(EvalJs(&page.Browser, QStringLiteral("document.getElementById('p').textContent"))
                     .toString(),
                 QStringLiteral("host"));
        QVERIFY(page.Browser.ShowsLoadedPage());
    }

    // With OnLinkClicked, only a user's click on a link leads anywhere, and only where the
    // program takes it: the page follows nothing itself.
    void linkClicksAreTakenFromThePage_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("byUser");
        QTest::addColumn<bool>("designMode");
        QTest::addColumn<bool>("reported");
        QTest::newRow("web link clicked") << "http://example.invalid/x" << true << false << true;
        QTest::newRow("mail link clicked") << "mailto:a@example.invalid" << true << false << true;
        QTest::newRow("file link clicked") << "file:///tmp/x.txt" << true << false << true;
        QTest::newRow("clicked by a script")
            << "http://example.invalid/x" << false << false << false;
        QTest::newRow("in design mode") << "http://example.invalid/x" << true << true << false;
        QTest::newRow("place in the same page") << "#there" << true << false << false;
    }

    void linkClicksAreTakenFromThePage() {
        QFETCH(QString, link);
        QFETCH(bool, byUser);
        QFETCH(bool, designMode);
        QFETCH(bool, reported);
        QList<QUrl> clicked;
        TPageHost page(true, [&](TChromium& b) {
            b.OnLinkClicked = [&](TChromium*, const QUrl& url) { clicked << url; };
        });
        QVERIFY(page.Load(TestPage(
            QStringLiteral("<p><a id=\"l\" href=\"%1\">the link</a></p><p id=\"there\">x</p>")
                .arg(link))));
        if (designMode)
            page.Browser.ExecuteJavaScript(QStringLiteral("document.designMode = 'on';"));
        const QUrl before = page.Browser.Url();
        if (byUser)
            ClickAt(page.Browser, ElementPoint(page.Browser, QStringLiteral("l")), Qt::LeftButton);
        else
            page.Browser.ExecuteJavaScript(QStringLiteral("document.getElementById('l').click()"));
        if (reported)
            QVERIFY(QTest::qWaitFor([&] { return !clicked.isEmpty(); }, WaitMs));
        QVERIFY(page.Settle());
        QCOMPARE(clicked.size(), reported ? 1 : 0);
        if (reported)
            QCOMPARE(clicked.first(), QUrl(link));
        QCOMPARE(page.Browser.Url().adjusted(QUrl::RemoveFragment), before);
        QCOMPARE(page.LoadEnds.size(), 1);
    }

    // Texts of a document the program did not load never arrive.
    void dialogsOnlyFromTheLoadedPage() {
        TPageHost page;
        page.MemoNavigationRule = false;
        QVERIFY(page.Load(TestPage(QStringLiteral("<p>own</p>"))));
        QVERIFY(page.Browser.ShowsLoadedPage());
        page.Browser.ExecuteJavaScript(QStringLiteral("location.href = 'about:blank';"));
        QVERIFY(QTest::qWaitFor([&] { return page.Browser.Url() == QUrl("about:blank"); }, WaitMs));
        QVERIFY(!page.Browser.ShowsLoadedPage());
        // The script's answer comes after its alert has been raised.
        QCOMPARE(EvalJs(&page.Browser, QStringLiteral("alert('foreign'); 1")).toInt(), 1);
        // A round trip through a page that is the program's own again.
        QVERIFY(page.Load(TestPage(QStringLiteral("<p>own again</p>"))));
        QVERIFY(page.Settle());
        QVERIFY(!page.Dialogs.contains(QStringLiteral("foreign")));
    }

    void webLinkGoesToOpener() {
        QList<QUrl> opened;
        TChromium::SetExternalOpener([&](const QUrl& url) { opened << url; });
        TPageHost page;
        QVERIFY(page.Load(
            TestPage(QStringLiteral("<a id=\"l\" href=\"http://example.invalid/x\">web</a>"))));
        const qsizetype loads = page.LoadEnds.size();
        page.Browser.ExecuteJavaScript(QStringLiteral("document.getElementById('l').click()"));
        QVERIFY(QTest::qWaitFor([&] { return !opened.isEmpty(); }, WaitMs));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("http://example.invalid/x"))});
        QVERIFY(page.Settle());
        QCOMPARE(EvalJs(&page.Browser, QStringLiteral("location.protocol")).toString(),
                 QStringLiteral("data:"));
        QCOMPARE(page.LoadEnds.size(), loads);
    }

    // A user's click on a file:/// link shows the file although the page itself may not
    // read it.
    void fileLinkIsFollowedForThePage_data() {
        QTest::addColumn<bool>("large");
        QTest::addColumn<bool>("allow");
        QTest::addColumn<bool>("designMode");
        QTest::addColumn<bool>("byScript");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("follows");
        QTest::newRow("data page") << false << true << false << false << true << true;
        QTest::newRow("page served from memory") << true << true << false << false << true << true;
        QTest::newRow("cancelled by the handler")
            << false << false << false << false << true << false;
        QTest::newRow("not in design mode") << false << true << true << false << false << false;
        QTest::newRow("not for the page's own script")
            << false << true << false << true << false << false;
    }

    void fileLinkIsFollowedForThePage() {
        QFETCH(bool, large);
        QFETCH(bool, allow);
        QFETCH(bool, designMode);
        QFETCH(bool, byScript);
        QFETCH(bool, asked);
        QFETCH(bool, follows);
        TTempFolder folder;
        const QString target = folder.File(QStringLiteral("linked note.txt"));
        WriteTestFile(target, "linked-file-content");
        const QUrl targetUrl = QUrl::fromLocalFile(target);

        TPageHost page;
        page.MemoNavigationRule = false;
        page.Browser.OnBeforeBrowse = [&](TChromium*, const QUrl& url,
                                          QWebEnginePage::NavigationType, bool) {
            page.Navigations << url;
            return url.isLocalFile() && !allow;
        };
        const QString body = QStringLiteral("<p><a id=\"l\" href=\"%1\">open the note</a></p>")
                                 .arg(targetUrl.toString(QUrl::FullyEncoded));
        QVERIFY(page.Load(TestPage(body, large ? QString(800000, QLatin1Char('A')) : QString())));
        QCOMPARE(IsPageSchemeUrl(page.Browser.Url()), large);
        if (designMode) {
            page.Browser.ExecuteJavaScript(QStringLiteral("document.designMode = \"on\";"));
            QVERIFY(page.Settle());
        }
        const QUrl before = page.Browser.Url();
        const qsizetype loads = page.LoadEnds.size();
        if (byScript)
            page.Browser.ExecuteJavaScript(QStringLiteral("document.getElementById('l').click()"));
        else
            ClickAt(page.Browser, ElementPoint(page.Browser, QStringLiteral("l")), Qt::LeftButton);

        QCOMPARE(QTest::qWaitFor([&] { return page.Navigations.contains(targetUrl); }, 2000),
                 asked);
        if (follows) {
            QVERIFY(QTest::qWaitFor([&] { return page.LoadEnds.size() > loads; }, WaitMs));
            QVERIFY(page.Navigations.contains(targetUrl));
            QVERIFY(IsPageSchemeUrl(page.Browser.Url()));
            QVERIFY(EvalJs(&page.Browser, QStringLiteral("document.body.innerText"))
                        .toString()
                        .contains(QLatin1String("linked-file-content")));
        } else {
            QVERIFY(page.Settle());
            QTest::qWait(300);
            QCOMPARE(page.LoadEnds.size(), loads);
            QVERIFY(page.LoadErrors.isEmpty());
            QCOMPARE(page.Browser.Url(), before);
        }
    }

    void pageCannotReadLocalFiles_data() {
        QTest::addColumn<bool>("large");
        QTest::newRow("data page") << false;
        QTest::newRow("page served from memory") << true;
    }

    void pageCannotReadLocalFiles() {
        QFETCH(bool, large);
        TTempFolder folder;
        const QString text = folder.File(QStringLiteral("secret.txt"));
        const QString picture = folder.File(QStringLiteral("picture.png"));
        WriteTestFile(text, "secret");
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(picture));
        const QString textUrl = QUrl::fromLocalFile(text).toString();
        const QString pictureUrl = QUrl::fromLocalFile(picture).toString();

        const QString script = QStringLiteral(R"JS(
<script>
var results = {};
function done(key, value) {
    results[key] = value;
    if (Object.keys(results).length === 4) alert(JSON.stringify(results));
}
fetch('%1').then(function (r) { return r.text(); })
    .then(function () { done('fetch', 'read'); }, function () { done('fetch', 'fail'); });
try {
    var x = new XMLHttpRequest();
    x.open('GET', '%1');
    x.onload = function () { done('xhr', x.responseText ? 'read' : 'fail'); };
    x.onerror = function () { done('xhr', 'fail'); };
    x.send();
} catch (e) { done('xhr', 'fail'); }
try { done('open', window.open('about:blank') ? 'opened' : 'fail'); }
catch (e) { done('open', 'fail'); }
var img = new Image();
img.onload = function () { done('img', 'read'); };
img.onerror = function () { done('img', 'fail'); };
img.src = '%2';
</script>)JS")
                                   .arg(textUrl, pictureUrl);
        TPageHost page;
        QVERIFY(page.Load(TestPage(script, large ? QString(800000, QLatin1Char('A')) : QString())));
        QCOMPARE(IsPageSchemeUrl(page.Browser.Url()), large);
        QVERIFY(QTest::qWaitFor([&] { return !page.Dialogs.isEmpty(); }, WaitMs));
        const QJsonObject results = QJsonDocument::fromJson(page.Dialogs.first().toUtf8()).object();
        QCOMPARE(results.size(), 4);
        for (const QString& key : results.keys())
            QVERIFY2(results.value(key).toString() == QLatin1String("fail"),
                     qPrintable(page.Dialogs.first()));
    }

    void nothingIsWrittenToDisk() {
        const QByteArray marker = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const QDateTime start = QDateTime::currentDateTime().addSecs(-2);
        {
            TPageHost page;
            QVERIFY(page.Load(TestPage(QStringLiteral("<p>%1</p>").arg(QLatin1String(marker)),
                                       QString(900000, QLatin1Char('B')))));
            QVERIFY(IsPageSchemeUrl(page.Browser.Url()));
            page.Browser.RetrieveHTML();
            QVERIFY(QTest::qWaitFor([&] { return !page.Htmls.isEmpty(); }, WaitMs));
            QVERIFY(page.Htmls.last().contains(QLatin1String(marker)));
        }
        QCOMPARE(FilesBelow(DataFolder()), QStringList());
        QCOMPARE(FilesHolding(TestRoot(), marker, start), QStringList());
        QCOMPARE(FilesHolding(QDir::tempPath(), marker, start), QStringList());
    }

    void loadErrorsAreReported() {
        TPageHost page;
        page.MemoNavigationRule = false;
        page.Browser.LoadURL(QStringLiteral("file:///nonexistent-folder/missing.html"));
        QVERIFY(QTest::qWaitFor([&] { return !page.LoadErrors.isEmpty(); }, WaitMs));
        QVERIFY(page.LoadErrors.first() != 0);
        QVERIFY(page.LoadEnds.isEmpty());
    }

    void closeLeadsToOnClose_data() {
        QTest::addColumn<bool>("withHost");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("unloadHandler");
        QTest::newRow("forced") << true << true << false;
        QTest::newRow("not forced") << true << false << false;
        QTest::newRow("not forced, page asks before leaving") << true << false << true;
        QTest::newRow("without host widget") << false << true << false;
    }

    void closeLeadsToOnClose() {
        QFETCH(bool, withHost);
        QFETCH(bool, force);
        QFETCH(bool, unloadHandler);
        TPageHost page(withHost);
        QVERIFY(QTest::qWaitFor([&] { return page.Created == 1; }, WaitMs));
        QVERIFY(page.Browser.Initialized());
        QCOMPARE(page.Browser.View() != nullptr, withHost);
        QVERIFY(!page.Browser.CreateBrowser(withHost ? &page.Host : nullptr));
        QVERIFY(page.Load(TestPage(QStringLiteral(
            "<p id=\"p\">text</p><script>window.addEventListener('beforeunload', function (e) {"
            "  if (document.body.dataset.ask) { e.preventDefault(); e.returnValue = 'stay'; }"
            "});</script>"))));
        if (unloadHandler) {
            // The engine asks only after the user has interacted with the page.
            page.Browser.ExecuteJavaScript(QStringLiteral("document.body.dataset.ask = '1'"));
            ClickAt(page.Browser, ElementPoint(page.Browser, QStringLiteral("p")), Qt::LeftButton);
            QVERIFY(page.Settle());
        }
        page.Browser.CloseBrowser(force);
        QVERIFY(!page.Browser.Initialized());
        QVERIFY(QTest::qWaitFor([&] { return page.Closes == 1; }, WaitMs));
        QVERIFY(page.Browser.Page() == nullptr);
        QVERIFY(page.Browser.View() == nullptr);
        QTest::qWait(100);
        QCOMPARE(page.Closes, 1);
    }

    void closeAllBrowsers() {
        TPageHost first;
        TPageHost hidden(false);
        QVERIFY(first.Browser.Initialized() && hidden.Browser.Initialized());
        TChromium::CloseAllBrowsers();
        QVERIFY(QTest::qWaitFor([&] { return first.Closes == 1 && hidden.Closes == 1; }, WaitMs));
    }

    void contextMenu_data() {
        QTest::addColumn<bool>("clear");
        QTest::newRow("emptied: no menu shows") << true;
        QTest::newRow("relabelled and disabled by position") << false;
    }

    void contextMenu() {
        QFETCH(bool, clear);
        TPageHost page;
        int requests = 0;
        bool editable = false;
        page.Browser.OnBeforeContextMenu = [&](TChromium*, QMenu* menu,
                                               const QWebEngineContextMenuRequest* params) {
            ++requests;
            editable = params && params->isContentEditable();
            if (clear) {
                menu->clear();
            } else if (menu->actions().size() > 1) {
                menu->actions()[0]->setText(QStringLiteral("Rückgängig"));
                menu->actions()[1]->setEnabled(false);
            }
        };
        QVERIFY(page.Load(TestPage(QStringLiteral("<p id=\"p\">some text to click</p>"))));
        page.Browser.ExecuteJavaScript(QStringLiteral("document.designMode = \"on\";"));
        QVERIFY(page.Settle());
        ClickAt(page.Browser, ElementPoint(page.Browser, QStringLiteral("p")), Qt::RightButton);
        QVERIFY(QTest::qWaitFor([&] { return requests == 1; }, WaitMs));
        QVERIFY(editable);
        if (clear) {
            QTest::qWait(200);
            QVERIFY(QApplication::activePopupWidget() == nullptr);
            return;
        }
        QVERIFY(
            QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, WaitMs));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Rückgängig"));
        QVERIFY(!menu->actions().at(1)->isEnabled());
        menu->close();
    }

    void dragCanBeRefused_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("refused") << true;
        QTest::newRow("allowed") << false;
    }

    void dragCanBeRefused() {
        QFETCH(bool, refuse);
        TPageHost page;
        QList<QUrl> seen;
        page.Browser.OnDragEnter = [&](TChromium*, const QMimeData* data) {
            seen = data->urls();
            return refuse;
        };
        QVERIFY(page.Load(TestPage(QStringLiteral("<p>drop here</p>"))));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/dropped.txt"))});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
        enter.setAccepted(false);
        QApplication::sendEvent(page.Browser.View(), &enter);
        QCOMPARE(seen, data.urls());
        QCOMPARE(enter.isAccepted(), !refuse);
    }

    void spellCheckDictionaries_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("dictionary");
        const QList<std::pair<const char*, const char*>> table{
            {"en", "en-US"}, {"de", "de-DE"}, {"fr", "fr-FR"}, {"es", "es-ES"}, {"it", "it-IT"},
            {"ru", "ru-RU"}, {"nl", "nl-NL"}, {"da", "da-DK"}, {"sv", "sv-SE"}, {"no", "nb-NO"},
            {"fi", ""},      {"cs", "cs-CZ"}, {"pl", "pl-PL"}, {"hu", "hu-HU"}, {"pt", "pt-PT"},
            {"ja", ""},      {"ko", "ko-KR"}, {"cn", ""}};
        for (const auto& [code, dictionary] : table)
            QTest::newRow(code) << QString::fromLatin1(code) << QString::fromLatin1(dictionary);
    }

    // Every language with a Debian dictionary has one converted for the engine.
    void spellCheckDictionaries() {
        QFETCH(QString, code);
        QFETCH(QString, dictionary);
        QCOMPARE(SpellCheckDictionaryFor(code), dictionary);
        if (!dictionary.isEmpty())
            QVERIFY(QFileInfo(SpellCheckDictionariesPath() + QLatin1Char('/') + dictionary +
                              QStringLiteral(".bdic"))
                        .size() > 100000);
    }

    void spellCheckSwitch() {
        TPageHost page(false);
        page.Browser.SpellChecking(true);
        page.Browser.SpellCheckerDicts(QStringLiteral("de"));
        page.Browser.UpdatePreferences();
        QVERIFY(page.Browser.Profile()->isSpellCheckEnabled());
        QCOMPARE(page.Browser.Profile()->spellCheckLanguages(), QStringList{"de-DE"});
        page.Browser.SpellCheckerDicts(QStringLiteral("cn"));
        page.Browser.UpdatePreferences();
        QVERIFY(!page.Browser.Profile()->isSpellCheckEnabled());
        page.Browser.SpellCheckerDicts(QStringLiteral("de"));
        page.Browser.SpellChecking(false);
        page.Browser.UpdatePreferences();
        QVERIFY(!page.Browser.Profile()->isSpellCheckEnabled());
    }

    void misspelledWordGetsSuggestions_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("misspelled");
        QTest::addColumn<QString>("suggestion");
        QTest::newRow("de") << "de"
                            << "Das ist ein"
                            << "Hauss"
                            << "Haus";
        QTest::newRow("en") << "en"
                            << "This is a"
                            << "housse"
                            << "house";
        QTest::newRow("da (morphology removed)") << "da"
                                                 << "Det er et"
                                                 << "husss"
                                                 << "hus";
    }

    void misspelledWordGetsSuggestions() {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QFETCH(QString, misspelled);
        QFETCH(QString, suggestion);
        if (SpellCheckDictionaryFor(code).isEmpty())
            QSKIP("dictionary not installed");
        TPageHost page;
        QString word;
        QStringList suggestions;
        page.Browser.OnBeforeContextMenu = [&](TChromium*, QMenu* menu,
                                               const QWebEngineContextMenuRequest* params) {
            if (params) {
                word = params->misspelledWord();
                suggestions = params->spellCheckerSuggestions();
            }
            menu->clear();
        };
        page.Browser.SpellChecking(true);
        page.Browser.SpellCheckerDicts(code);
        QVERIFY(page.Load(TestPage(QStringLiteral("<div id=\"e\" contenteditable=\"true\" "
                                                  "spellcheck=\"true\">%1 <span "
                                                  "id=\"w\">%2</span> gut.</div>")
                                       .arg(text, misspelled))));
        page.Browser.View()->setFocus();
        page.Browser.ExecuteJavaScript(QStringLiteral(
            "var e = document.getElementById('e'); e.focus();"
            "var r = document.createRange(); r.selectNodeContents(e); r.collapse(false);"
            "getSelection().removeAllRanges(); getSelection().addRange(r);"));
        QVERIFY(page.Settle());
        // The engine checks the text in the background; ask until it has marked the word.
        const bool found = QTest::qWaitFor(
            [&] {
                ClickAt(page.Browser, ElementPoint(page.Browser, QStringLiteral("w")),
                        Qt::RightButton);
                QTest::qWait(200);
                return word == misspelled;
            },
            WaitMs);
        QVERIFY2(found, qPrintable(word));
        QVERIFY2(suggestions.contains(suggestion), qPrintable(suggestions.join(',')));
    }

    void windowMessages() {
        TMessageReceiver receiver;
        ReserveWindowMessage(0x8102);
        PostWindowMessage(&receiver, 0x8102, 7, -9);
        PostWindowMessage(&receiver, 0x8103);
        QVERIFY(receiver.Received.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return receiver.Received.size() == 2; }, WaitMs));
        QCOMPARE(receiver.Received.at(0), std::make_tuple(0x8102, qintptr(7), qintptr(-9)));
        QCOMPARE(receiver.Received.at(1), std::make_tuple(0x8103, qintptr(0), qintptr(0)));
        // Every book window reserves its numbers: a number reserved again must not use
        // up another event type (Qt's dynamic types count down from the top).
        const int before = QEvent::registerEventType();
        ReserveWindowMessage(0x8104);
        ReserveWindowMessage(0x8104);
        QCOMPARE(QEvent::registerEventType(), before - 1);
    }

    void requestGuardRule_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("data") << QString(PixelGif) << true;
        QTest::newRow("own scheme") << QString(PageSchemeName) + ":abc" << true;
        QTest::newRow("http") << "http://127.0.0.1/x" << false;
        QTest::newRow("https") << "https://example.org/" << false;
        QTest::newRow("websocket") << "ws://127.0.0.1:9/" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://example.org/" << false;
        QTest::newRow("scheme in upper case is the same scheme") << "DATA:text/plain,x" << true;
    }

    void requestGuardRule() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(TRequestGuard::Allows(QUrl(url)), allowed);
    }

    void runtimeInfo() {
        TPageHost page(false);
        QVERIFY(page.Load(TestPage(QStringLiteral("<p>x</p>"))));
        const TBrowserRuntimeInfo info = BrowserRuntimeInfo();
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(info.ChromeVersion)
                    .hasMatch());
        QVERIFY(info.TotalMemory > info.AvailableMemory);
        QVERIFY(info.MemoryLoad > 0 && info.MemoryLoad <= 100);
        QVERIFY(info.ChildProcesses > 0);
    }
};

FOLIONEST_BROWSER_TEST_MAIN(TestBrowser)

#include "tst_browser.moc"
