#include "AppSettings.h"
#include "DialogTestSupport.h"
#include "LangUtils.h"
#include "RecentFrm.h"
#include "Recents.h"
#include "TestSupport.h"
#include "Utils.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>

namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFakeConnection = QStringLiteral("fake-file-manager");

} // namespace

// Stands in for the desktop's file manager on a private session bus.
class TFakeFileManager : public QObject, public QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    std::atomic<bool> Fail{false};
    // Keeps the answer to ShowItems until AnswerHeld, as a busy or hanging file manager does.
    std::atomic<bool> Hold{false};

    QStringList Shown() {
        QMutexLocker lock(&FMutex);
        return FShown;
    }
    void Clear() {
        QMutexLocker lock(&FMutex);
        FShown.clear();
    }
    bool Holding() {
        QMutexLocker lock(&FMutex);
        return FHeld.has_value();
    }
    void AnswerHeld(bool fail) {
        QMutexLocker lock(&FMutex);
        if (!FHeld)
            return;
        FHeldConnection.send(
            fail ? FHeld->createErrorReply(QDBusError::Failed, QStringLiteral("cannot show"))
                 : FHeld->createReply());
        FHeld.reset();
    }

public slots:
    void ShowItems(const QStringList& uris, const QString& /*startupId*/) {
        if (Fail) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show the items"));
            return;
        }
        QMutexLocker lock(&FMutex);
        if (Hold) {
            setDelayedReply(true);
            FHeld = message();
            FHeldConnection = connection();
            return;
        }
        FShown << uris;
    }

private:
    QMutex FMutex;
    QStringList FShown;
    std::optional<QDBusMessage> FHeld;
    QDBusConnection FHeldConnection{QString()};
};

// Receives what QDesktopServices::openUrl would hand to the desktop.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    void Open(const QUrl& url) { Urls << url; }
};

enum class TFileManager { Shows, Fails, Missing };

class TestRecentFrm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void newestFirst();
    void names_data();
    void names();
    void clicks_data();
    void clicks();
    void hover();
    void drops_data();
    void drops();
    void language();
    void panelHeight_data();
    void panelHeight();
    void showInFileManager_data();
    void showInFileManager();
    void showInFileManagerFailure();
    void showInFileManagerDoesNotWait();

private:
    void SetFileManager(TFileManager state);
    QString BookFile(const QString& name);

    TTempFolder FFolder;
    QProcess FBus;
    bool FBusReady = false;
    QThread FFakeThread;
    TFakeFileManager* FFake = nullptr;
    TUrlRecorder FUrls;
};

void TestRecentFrm::initTestCase() {
    // A bus of the test's own, without service activation, so no real file manager can answer
    // and nothing reaches the session of the user running the tests.
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString busDir = FFolder.File(QStringLiteral("bus"));
    QVERIFY(QDir().mkpath(busDir));
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            QFile::encodeName(QStringLiteral("unix:path=") + busDir + QStringLiteral("/none")));
    if (daemon.isEmpty())
        return;
    const QString config = FFolder.File(QStringLiteral("bus.conf"));
    WriteTestFile(config, QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                              .arg(busDir)
                              .toUtf8());
    FBus.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
    QVERIFY(FBus.waitForStarted());
    QTRY_VERIFY(FBus.canReadLine());
    const QByteArray address = FBus.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    QDBusConnection fake =
        QDBusConnection::connectToBus(QString::fromLatin1(address), kFakeConnection);
    QVERIFY(fake.isConnected());
    FFake = new TFakeFileManager;
    FFake->moveToThread(&FFakeThread);
    FFakeThread.start();
    QVERIFY(fake.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), FFake,
                                QDBusConnection::ExportAllSlots));
    // The program's session bus must be this one, or the tests would not show anything.
    QVERIFY(fake.registerService(kFileManagerService));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(kFileManagerService));
    FBusReady = true;

    QDesktopServices::setUrlHandler(QStringLiteral("file"), &FUrls, "Open");
}

void TestRecentFrm::cleanupTestCase() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    if (FFake) {
        QDBusConnection fake(kFakeConnection);
        fake.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        QDBusConnection::disconnectFromBus(kFakeConnection);
        FFakeThread.quit();
        FFakeThread.wait();
        delete FFake;
    }
    if (FBus.state() != QProcess::NotRunning) {
        FBus.kill();
        FBus.waitForFinished();
    }
}

void TestRecentFrm::init() {
    FUrls.Urls.clear();
    if (FFake)
        FFake->Clear();
    SelectLanguage(LanguageIndexForLocale(QLocale(QLocale::English)));
}

void TestRecentFrm::SetFileManager(TFileManager state) {
    QDBusConnection fake(kFakeConnection);
    const bool registered =
        QDBusConnection::sessionBus().interface()->isServiceRegistered(kFileManagerService);
    if (state == TFileManager::Missing && registered)
        QVERIFY(fake.unregisterService(kFileManagerService));
    if (state != TFileManager::Missing && !registered)
        QVERIFY(fake.registerService(kFileManagerService));
    FFake->Fail = state == TFileManager::Fails;
    FFake->Hold = false;
}

QString TestRecentFrm::BookFile(const QString& name) {
    const QString path = FFolder.File(QStringLiteral("My Books/") + name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteTestFile(path, "book");
    return path;
}

namespace {

// A store without entries: its first start finds an empty user directory.
std::unique_ptr<TRecentManager> EmptyStore(const TTempFolder& folder) {
    WriteRegString(QStringLiteral("UserDirectory"), folder.File(QStringLiteral("user/")));
    QDir(folder.File(QStringLiteral("user"))).removeRecursively();
    QFile::remove(folder.File(QStringLiteral("data/Recent.cache")));
    return std::make_unique<TRecentManager>(folder.File(QStringLiteral("data/")),
                                            folder.File(QStringLiteral("program/")));
}

QList<int> PanelIds(const TRecentList& list) {
    QList<int> ids;
    for (const TRecentPanel* panel : list.Panels())
        ids << panel->RecentID();
    return ids;
}

QColor PanelColor(const TRecentPanel* panel) {
    return panel->palette().color(QPalette::Window);
}

// The file URL of an absolute path with every byte but letters, digits, "-._~" and "/" escaped.
QString FileUri(const QString& path) {
    return QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

} // namespace

void TestRecentFrm::newestFirst() {
    TTempFolder folder;
    auto store = EmptyStore(folder);
    const int a = store->AddRecent(QStringLiteral("/books/Alpha.qn"));
    const int b = store->AddRecent(QStringLiteral("/books/Beta.qn"));
    const int c = store->AddRecent(QStringLiteral("/books/Gamma.qn"));

    TRecentList list;
    list.resize(600, 800);
    list.LoadRecentList(*store);
    QCOMPARE(PanelIds(list), (QList<int>{c, b, a}));
    QCOMPARE(list.PanelOf(c)->NameLabel->text(), QStringLiteral("Gamma"));
    QCOMPARE(list.PanelOf(c)->FilePathLabel->text(), QStringLiteral("/books/Gamma.qn"));

    list.AddRecentPanel(100, QStringLiteral("/books/New.qn"), true);
    list.AddRecentPanel(101, QStringLiteral("/books/Last.qn"), false);
    list.RemovePanel(b);
    QCOMPARE(list.PanelOf(b), nullptr);
    QCOMPARE(PanelIds(list), (QList<int>{100, c, a, 101}));

    // The display order is the order on the screen.
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QList<TRecentPanel*> panels = list.Panels();
    for (int i = 1; i < panels.size(); ++i)
        QVERIFY(panels[i - 1]->geometry().bottom() < panels[i]->geometry().top());

    // Loading again replaces the panels by the store's entries.
    list.LoadRecentList(*store);
    QCOMPARE(PanelIds(list), (QList<int>{c, b, a}));
}

void TestRecentFrm::names_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "/home/u/Diary.qn"
                           << "Diary";
    QTest::newRow("dots in the name") << "/home/u/archive.2023.qn"
                                      << "archive.2023";
    QTest::newRow("markup shown as text") << "/home/u/<i>a&amp;b.qn"
                                          << "<i>a&amp;b";
}

void TestRecentFrm::names() {
    QFETCH(QString, fileName);
    QFETCH(QString, name);
    TRecentList list;
    TRecentPanel* panel = list.AddRecentPanel(1, QStringLiteral("/old/Other.qn"), true);
    panel->SetFileName(fileName);
    QCOMPARE(panel->NameLabel->text(), name);
    QCOMPARE(panel->FilePathLabel->text(), fileName);
    QCOMPARE(panel->NameLabel->textFormat(), Qt::PlainText);
    QCOMPARE(panel->FilePathLabel->textFormat(), Qt::PlainText);
}

void TestRecentFrm::clicks_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("shows");
    QTest::newRow("picture") << "Image" << Qt::LeftButton << true << false;
    QTest::newRow("name") << "NameLabel" << Qt::LeftButton << true << false;
    QTest::newRow("panel margin") << "RecentPanel" << Qt::LeftButton << true << false;
    QTest::newRow("path") << "FilePathLabel" << Qt::LeftButton << false << true;
    QTest::newRow("right button on the name") << "NameLabel" << Qt::RightButton << false << false;
}

void TestRecentFrm::clicks() {
    QFETCH(QString, target);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, opens);
    QFETCH(bool, shows);
    if (shows && !FBusReady)
        QSKIP("dbus-daemon is not installed");
    if (FBusReady)
        SetFileManager(TFileManager::Shows);

    const QString book = BookFile(QStringLiteral("Clicked.qn"));
    TRecentList list;
    list.resize(600, 400);
    list.AddRecentPanel(7, QStringLiteral("/books/Other.qn"), false);
    TRecentPanel* panel = list.AddRecentPanel(42, book, false);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QSignalSpy opened(&list, &TRecentList::OpenRecent);

    QWidget* widget =
        target == QLatin1String("RecentPanel") ? panel : panel->findChild<QWidget*>(target);
    QVERIFY(widget);
    // The margin at the right edge belongs to the panel itself.
    const QPoint pos = widget == panel ? QPoint(panel->width() - 3, 3) : widget->rect().center();
    QTest::mouseClick(widget, button, {}, pos);

    QCOMPARE(opened.count(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(opened.first().first().toInt(), 42);
    // The file manager is asked without waiting for its answer.
    if (FBusReady)
        QTRY_COMPARE(FFake->Shown(), shows ? QStringList{FileUri(book)} : QStringList());
}

void TestRecentFrm::hover() {
    TRecentList list;
    list.resize(600, 600);
    TRecentPanel* first = list.AddRecentPanel(1, QStringLiteral("/books/First.qn"), false);
    TRecentPanel* second = list.AddRecentPanel(2, QStringLiteral("/books/Second.qn"), false);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCOMPARE(PanelColor(first), TRecentPanel::NormalColor);

    QTest::mouseMove(first->NameLabel);
    QTRY_COMPARE(PanelColor(first), TRecentPanel::HotColor);
    QCOMPARE(PanelColor(second), TRecentPanel::NormalColor);
    QVERIFY(!first->FilePathLabel->font().underline());
    // The colour is painted on the page, not only set.
    const QPoint corner = first->mapTo(&list, QPoint(2, 2));
    QCOMPARE(list.grab().toImage().pixelColor(corner), TRecentPanel::HotColor);

    QTest::mouseMove(first->FilePathLabel);
    QTRY_VERIFY(first->FilePathLabel->font().underline());
    QCOMPARE(PanelColor(first), TRecentPanel::HotColor);

    QTest::mouseMove(second->Image);
    QTRY_COMPARE(PanelColor(second), TRecentPanel::HotColor);
    QCOMPARE(PanelColor(first), TRecentPanel::NormalColor);
    QVERIFY(!first->FilePathLabel->font().underline());

    // Below the last panel: no entry is highlighted.
    QTest::mouseMove(list.viewport(), QPoint(300, 580));
    QTRY_COMPARE(PanelColor(second), TRecentPanel::NormalColor);
}

void TestRecentFrm::drops_data() {
    QTest::addColumn<QStringList>("files"); // names in the test folder, or whole URLs
    QTest::addColumn<QString>("opened");
    QTest::newRow("second and third are books")
        << QStringList{"notes.txt", "Second.qn", "Third.qn"} << "Second.qn";
    QTest::newRow("upper-case extension") << QStringList{"Upper.QN"} << "Upper.QN";
    QTest::newRow("no book") << QStringList{"notes.txt", "qn", "book.qnx"} << "";
    QTest::newRow("remote book skipped")
        << QStringList{"https://example.org/Remote.qn", "Local.qn"} << "Local.qn";
}

void TestRecentFrm::drops() {
    QFETCH(QStringList, files);
    QFETCH(QString, opened);

    QList<QUrl> urls;
    for (const QString& file : files)
        urls << (file.contains(QLatin1Char(':')) ? QUrl(file)
                                                 : QUrl::fromLocalFile(FFolder.File(file)));
    QMimeData data;
    data.setUrls(urls);

    TRecentList list;
    list.resize(400, 300);
    list.AddRecentPanel(1, QStringLiteral("/books/Some.qn"), false);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QSignalSpy dropped(&list, &TRecentList::BookDropped);

    // A drop lands on the viewport, the nearest widget under the mouse that takes drops.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, {});
    enter.setAccepted(false);
    QCoreApplication::sendEvent(list.viewport(), &enter);
    QCOMPARE(enter.isAccepted(), !opened.isEmpty());

    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, {});
    drop.setAccepted(false);
    QCoreApplication::sendEvent(list.viewport(), &drop);
    if (opened.isEmpty()) {
        QCOMPARE(dropped.count(), 0);
    } else {
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.first().first().toString(), FFolder.File(opened));
    }
}

void TestRecentFrm::language() {
    TRecentList list;
    TRecentPanel* panel = list.AddRecentPanel(1, QStringLiteral("/books/Some.qn"), false);
    QCOMPARE(panel->toolTip(), QStringLiteral("Open"));
    SelectLanguage(LanguageIndexForLocale(QLocale(QLocale::German)));
    QVERIFY(CurrentLanguage.Open != QLatin1String("Open"));
    list.SetLanguage();
    QCOMPARE(panel->toolTip(), CurrentLanguage.Open);
    // The path keeps its own hint: a click there does not open the book.
    QCOMPARE(panel->FilePathLabel->toolTip(), QStringLiteral("/books/Some.qn"));
}

void TestRecentFrm::panelHeight_data() {
    QTest::addColumn<int>("pixelSize");
    QTest::newRow("small font keeps 120") << 6;
    QTest::newRow("large font") << 40;
}

void TestRecentFrm::panelHeight() {
    QFETCH(int, pixelSize);
    TRecentList list;
    list.resize(600, 800);
    TRecentPanel* panel = list.AddRecentPanel(1, QStringLiteral("/books/Some.qn"), false);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    // The font changes after the panel exists, as it does when the window's font is set.
    QFont font = list.font();
    font.setPixelSize(pixelSize);
    list.setFont(font);
    QTRY_COMPARE(panel->font().pixelSize(), pixelSize);
    QCoreApplication::processEvents();

    const int buttonLine = std::max(32, QFontMetrics(font).height() + 10);
    QCOMPARE(panel->BtnPanel->height(), buttonLine);
    if (pixelSize < 10) {
        QCOMPARE(panel->height(), 120);
    } else {
        QVERIFY(panel->height() > 120);
        // Everything of the entry is inside it.
        for (QWidget* part : {static_cast<QWidget*>(panel->NameLabel),
                              static_cast<QWidget*>(panel->FilePathLabel), panel->BtnPanel}) {
            const QRect r(part->mapTo(panel, QPoint(0, 0)), part->size());
            QVERIFY2(panel->rect().contains(r), part->objectName().toLatin1());
            QVERIFY(part->height() >= QFontMetrics(part->font()).height());
        }
    }
}

void TestRecentFrm::showInFileManager_data() {
    QTest::addColumn<TFileManager>("manager");
    QTest::addColumn<bool>("shownThere");
    QTest::newRow("file manager shows the file") << TFileManager::Shows << true;
    QTest::newRow("file manager fails: folder opened") << TFileManager::Fails << false;
    QTest::newRow("no file manager: folder opened") << TFileManager::Missing << false;
}

void TestRecentFrm::showInFileManager() {
    QFETCH(TFileManager, manager);
    QFETCH(bool, shownThere);
    if (!FBusReady)
        QSKIP("dbus-daemon is not installed");
    SetFileManager(manager);

    const QString book = BookFile(QStringLiteral("Tagebuch ü.qn"));
    ShowInFileManager(book, nullptr);

    const QString uri = FileUri(book);
    QVERIFY(uri.contains(QLatin1String("My%20Books/Tagebuch%20%C3%BC.qn")));
    if (shownThere) {
        QTRY_COMPARE(FFake->Shown(), QStringList{uri});
        QCOMPARE(FUrls.Urls, QList<QUrl>());
    } else {
        QTRY_COMPARE(FUrls.Urls, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(book).absolutePath())});
        QCOMPARE(FFake->Shown(), QStringList());
    }
}

void TestRecentFrm::showInFileManagerFailure() {
    if (!FBusReady)
        QSKIP("dbus-daemon is not installed");
    SetFileManager(TFileManager::Missing);
    // Neither a file URL handler nor any opener program to run.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(FFolder.File(QStringLiteral("no-programs"))));

    const QString book = BookFile(QStringLiteral("Lost.qn"));
    const auto seen = AnswerNextMessageBox();
    ShowInFileManager(book, nullptr);
    QTRY_VERIFY(seen->Shown);

    qputenv("PATH", path);
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &FUrls, "Open");
    QCOMPARE(seen->Title, QStringLiteral("Folionest"));
    QCOMPARE(seen->Icon, QMessageBox::Critical);
    // The language's text, not the bus's own words.
    QCOMPARE(seen->Text, CurrentLanguage.ErrorTryAgain);
}

// A file manager that takes its time never holds up the window.
void TestRecentFrm::showInFileManagerDoesNotWait() {
    if (!FBusReady)
        QSKIP("dbus-daemon is not installed");
    SetFileManager(TFileManager::Shows);
    FFake->Hold = true;
    const QString book = BookFile(QStringLiteral("Slow.qn"));
    ShowInFileManager(book, nullptr);
    // Back at once: the file manager still holds its answer and nothing else was tried.
    const bool answered = !FUrls.Urls.isEmpty();
    QTRY_VERIFY(FFake->Holding());
    QVERIFY(!answered);
    // It fails after all: the folder is opened instead.
    FFake->AnswerHeld(true);
    QTRY_COMPARE(FUrls.Urls, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(book).absolutePath())});
}

FOLIONEST_TEST_MAIN(TestRecentFrm)
#include "tst_recentfrm.moc"
