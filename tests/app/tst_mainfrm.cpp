#include "AppSettings.h"
#include "BookStore.h"
#include "Browser.h"
#include "BrowserRuntime.h"
#include "BrowserTestSupport.h"
#include "CreateFrm.h"
#include "DialogTestSupport.h"
#include "LangUtils.h"
#include "MainFrm.h"
#include "RecentFrm.h"
#include "Recents.h"
#include "SingleInstance.h"
#include "Utils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

namespace {

QString MakeBook(const QString& path, const QString& memoHtml = "<p>text</p>") {
    CreateTestBook(path);
    TSQLiteDatabase db(path);
    db.AddParamBlob(":dat", Utf16LeBytes(memoHtml));
    db.ExecSQL("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES (0,0,1,\"Memo\",:dat)");
    return path;
}

// Each test starts like a fresh user: no settings, no recent list.
void FreshProfile() {
    QFile::remove(SettingsFileName());
    QFile::remove(DataFolder() + "Recent.cache");
    QDir(UserDirectory()).removeRecursively();
}

QString Canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

bool WaitBookShown(TBookForm* form) {
    return QTest::qWaitFor(
        [&] {
            return form->IsOpen() && !form->CurrentID.isEmpty() && form->Panel2->isVisible() &&
                   EvalJs(form->TextChromium, "document.designMode").toString() == "on" &&
                   EvalJs(form->TextChromium, "document.body && document.body.innerText.length")
                           .toInt() > 0;
        },
        30000);
}

// Works in another folder while it lives.
class TWorkingFolder {
public:
    explicit TWorkingFolder(const QString& path) : FOld(QDir::currentPath()) {
        QDir::setCurrent(path);
    }
    ~TWorkingFolder() { QDir::setCurrent(FOld); }

private:
    QString FOld;
};

// A hand-over written into the first instance's socket as a second start writes it.
QByteArray HandOverBytes(const QStringList& args) {
    QString text;
    for (const QString& a : args)
        text += a + "\r\n";
    return Utf16LeBytes(text + QChar(0));
}

void CloseAndWait(TMainForm& main) {
    QSignalSpy closed(&main, &TMainForm::Closed);
    main.close();
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 30000);
}

} // namespace

class TestMainForm : public QObject {
    Q_OBJECT

private slots:
    void init() { FreshProfile(); }
    void commandLineBook_data();
    void commandLineBook();
    void openBookTabsAndRecentEntries();
    void missingFileIsReported();
    void handOverOpensBooksOnly();
    void firstStartPlacement();
    void placementPulledBackAndMaximisedRestored();
    void closeSequenceStoresPendingEdits();
    void refusedCloseKeepsTheProgram();
    void newUserScenario();
    void newBookIsListedFirstAndStaysClosed();
    void fileTypeIcons();
    void lockedRecentListIsReported();
    void onePathOneTab();
    void secondStartFromAnotherFolder();
    void handOverWhileClosingIsOpened();
};

void TestMainForm::commandLineBook_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("book");
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("first .qn only") << QStringList{"-x", "a.txt", "b.QN", "c.qn"} << "b.QN";
    QTest::newRow("no book") << QStringList{"notes.txt", "qn"} << "";
}

void TestMainForm::commandLineBook() {
    QFETCH(QStringList, args);
    QFETCH(QString, book);
    QCOMPARE(CommandLineBook(args), book);
}

void TestMainForm::openBookTabsAndRecentEntries() {
    TTempFolder tmp;
    const QString a = MakeBook(tmp.File("Alpha.qn"));
    const QString b = MakeBook(tmp.File("Beta.qn"));
    TMainForm main;
    main.show();
    QTRY_VERIFY(main.RecentLoaded);
    QVERIFY(!main.TabControl->isVisible());

    main.OpenBook(a);
    QCOMPARE(main.TabControl->count(), 2);
    QCOMPARE(main.TabControl->tabText(1), QString("Alpha"));
    QVERIFY(main.TabControl->isVisible());
    QCOMPARE(main.RecentScrollBox->Panels().first()->FileName(), a);

    // The same book again: only its tab is selected.
    main.TabControl->setCurrentIndex(0);
    main.OpenBook(a);
    QCOMPARE(main.TabControl->count(), 2);
    QCOMPARE(main.TabControl->currentIndex(), 1);

    main.OpenBook(b);
    QCOMPARE(main.TabControl->count(), 3);
    QCOMPARE(main.RecentScrollBox->Panels().first()->FileName(), b);
    QCOMPARE(main.RecentScrollBox->Panels().size(), 2);
    QVERIFY(main.RecentManager->GetRecentID(a) > 0);

    // Closing a tab shows its neighbour; the last one hides the strip.
    QPointer<TBookForm> beta = main.BookForms().last();
    QTRY_VERIFY_WITH_TIMEOUT(beta->IsOpen(), 30000);
    emit main.TabControl->tabCloseRequested(2);
    QTRY_COMPARE(main.TabControl->count(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(beta.isNull(), 20000);
    emit main.TabControl->tabCloseRequested(1);
    QTRY_COMPARE(main.TabControl->count(), 1);
    QVERIFY(!main.TabControl->isVisible());
    QCOMPARE(main.Pages->currentWidget(), main.BooksPage);

    // An existing entry stays where it is when its book is opened again.
    main.OpenBook(a);
    QCOMPARE(main.RecentScrollBox->Panels().first()->FileName(), b);
    CloseAndWait(main);
}

void TestMainForm::missingFileIsReported() {
    TMainForm main;
    main.show();
    auto error = AnswerNextMessageBox();
    main.OpenBook("/no/such/book.qn");
    QVERIFY(error->Shown);
    QCOMPARE(error->Text, CurrentLanguage.FileNotFound);
    QCOMPARE(main.TabControl->count(), 1);
    QCOMPARE(main.RecentManager->GetRecentID("/no/such/book.qn"), 0);
    CloseAndWait(main);
}

void TestMainForm::handOverOpensBooksOnly() {
    TTempFolder tmp;
    const QString book = MakeBook(tmp.File("Handed.qn"));
    const QString text = tmp.File("notes.txt");
    WriteTestFile(text, "x");
    auto guard = std::make_unique<SingleInstanceGuard>();
    QCOMPARE(guard->StartOrHandOver(InstanceId(), {}), TStartRole::First);
    TMainForm main(std::move(guard));
    main.show();
    // As a second start would: its arguments go over the socket.
    // Hand-overs are taken in order: once the book's tab is there, the text file has been
    // handled too, and a tab of its own would come first.
    QVERIFY(SendToFirstInstance(InstanceId(), {text}));
    QVERIFY(SendToFirstInstance(InstanceId(), {text, book}));
    QTRY_COMPARE(main.TabControl->count(), 2);
    QCOMPARE(main.BookForms().size(), 1);
    QCOMPARE(main.BookForms().first()->BookFileName, book);
    // A hand-over brings the window forward.
    main.showMinimized();
    QTRY_VERIFY(main.isMinimized());
    QVERIFY(SendToFirstInstance(InstanceId(), {text}));
    QTRY_VERIFY(!main.isMinimized());
    QCOMPARE(main.TabControl->count(), 2);
    CloseAndWait(main);
    // Once the window has closed, the next start is a first instance again.
    SingleInstanceGuard next;
    QCOMPARE(next.StartOrHandOver(InstanceId(), {}, 200), TStartRole::First);
}

void TestMainForm::firstStartPlacement() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    TMainForm main;
    const QRect g = main.geometry();
    QCOMPARE(g.width(), qRound(screen.width() * 0.8));
    QCOMPARE(g.height(), qRound(screen.height() * 0.9));
    QVERIFY(qAbs(g.center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(g.center().y() - screen.center().y()) <= 1);
}

void TestMainForm::placementPulledBackAndMaximisedRestored() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    WriteRegInteger("MainFormLeft", screen.width() + 50);
    WriteRegInteger("MainFormTop", screen.height() + 10);
    WriteRegInteger("MainFormWidth", 700);
    WriteRegInteger("MainFormHeight", 500);
    {
        TMainForm main;
        QCOMPARE(main.geometry(), QRect(screen.width() - 700, screen.height() - 500, 700, 500));
        main.show();
        main.setGeometry(40, 50, 640, 480);
        QTest::qWait(100);
        main.showMaximized();
        QTRY_VERIFY(main.isMaximized());
        CloseAndWait(main);
    }
    // Placement is written only in the normal state: the stored one stays.
    QCOMPARE(ReadRegBool("MainFormWindowState", false), true);
    QCOMPARE(ReadRegInteger("MainFormWidth", 0), 700);
    TMainForm again;
    again.show();
    QTRY_VERIFY(again.isMaximized());
    CloseAndWait(again);
}

void TestMainForm::closeSequenceStoresPendingEdits() {
    TTempFolder tmp;
    const QStringList books = {MakeBook(tmp.File("One.qn"), "<p>one</p>"),
                               MakeBook(tmp.File("Two.qn"), "<p>two</p>"),
                               MakeBook(tmp.File("Three.qn"), "<p>three</p>")};
    TMainForm main;
    main.show();
    for (const QString& b : books)
        main.OpenBook(b);
    QList<QPointer<TBookForm>> forms;
    for (TBookForm* f : main.BookForms())
        forms << f;
    QCOMPARE(forms.size(), 3);
    // The second book gets an edit that is still pending when the program closes.
    main.TabControl->setCurrentIndex(2);
    TBookForm* two = forms[1];
    QVERIFY(WaitBookShown(two));
    // A change of the page as an edit makes it (no focus needed).
    EvalJs(two->TextChromium, "document.body.appendChild(document.createTextNode('EDITED'));true");
    QTRY_VERIFY_WITH_TIMEOUT(two->HasPendingEdit(), 20000);

    QList<TBookForm*> order;
    for (const auto& f : forms)
        connect(f, &TBookForm::BookClosed, &main, [&order](TBookForm* g) { order << g; });
    CloseAndWait(main);
    for (const auto& f : forms)
        QVERIFY(f.isNull());
    QCOMPARE(order.size(), 3);
    TSQLiteDatabase db(books[1]);
    QVERIFY(Utf16LeText(db.GetTable("SELECT dat FROM memos")->FieldAsBlob(0)).contains("EDITED"));
}

// A book that cannot store its edit refuses the close: the program stays, a book handed
// over meanwhile opens, and a later start still hands its book over instead of running
// beside it.
void TestMainForm::refusedCloseKeepsTheProgram() {
    TTempFolder tmp;
    const QString book = MakeBook(tmp.File("Refusing.qn"), "<p>one</p>");
    const QString meanwhile = MakeBook(tmp.File("Meanwhile.qn"));
    const QString other = MakeBook(tmp.File("Other.qn"));
    auto guard = std::make_unique<SingleInstanceGuard>();
    QCOMPARE(guard->StartOrHandOver(InstanceId(), {}), TStartRole::First);
    TMainForm main(std::move(guard));
    main.show();
    main.OpenBook(book);
    TBookForm* form = main.BookForms().first();
    QVERIFY(WaitBookShown(form));
    form->Database->ExecSQL("CREATE TRIGGER refuse BEFORE UPDATE OF dat ON memos BEGIN SELECT "
                            "RAISE(ABORT, 'refused'); END");
    EvalJs(form->TextChromium, "document.body.appendChild(document.createTextNode('X'));true");
    QTRY_VERIFY(form->HasPendingEdit());

    // While the failed save is shown, a second start hands its book over; the answer waits
    // until the first instance has read it.
    QString message;
    bool delivered = false;
    const auto seen = AnswerNext([&](QDialog* box) {
        if (auto* b = qobject_cast<QMessageBox*>(box))
            message = b->text();
        QLocalSocket socket;
        socket.connectToServer(InstanceSocketPath(InstanceId()));
        if (socket.waitForConnected(5000)) {
            socket.write(HandOverBytes({meanwhile}));
            socket.waitForBytesWritten(5000);
            delivered = QTest::qWaitFor(
                [&] { return socket.state() == QLocalSocket::UnconnectedState; }, 10000);
        }
        box->reject();
    });
    main.close();
    QTRY_VERIFY_WITH_TIMEOUT(seen->Shown, 30000);
    QVERIFY2(message.contains("refused"), qPrintable(message));
    QVERIFY(delivered);
    QTRY_VERIFY(main.isVisible());
    QTRY_COMPARE(main.BookForms().size(), 2);
    QCOMPARE(main.BookForms().last()->BookFileName, Canonical(meanwhile));

    SingleInstanceGuard next;
    QCOMPARE(next.StartOrHandOver(InstanceId(), {other}, 200), TStartRole::HandedOver);
    QTRY_COMPARE(main.BookForms().size(), 3);
    form->Database->ExecSQL("DROP TRIGGER refuse");
    CloseAndWait(main);
}

void TestMainForm::newUserScenario() {
    const QString example = QString(FOLIONEST_EXAMPLE_DIR) + "/Example.qn";
    QVERIFY(QFile::exists(example));
    QString firstMemo;
    {
        TMainForm main(nullptr, {}, FOLIONEST_EXAMPLE_DIR);
        main.show();
        QTRY_VERIFY(main.RecentLoaded);
        // The first start lists the example, copied into the user directory.
        const QString copy = UserDirectory() + "Example.qn";
        QVERIFY(QFile::exists(copy));
        QCOMPARE(main.RecentScrollBox->Panels().size(), 1);
        TRecentPanel* panel = main.RecentScrollBox->Panels().first();
        QCOMPARE(panel->FileName(), copy);
        // A click on the entry opens it in a tab with its tree.
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(main.TabControl->count(), 2);
        TBookForm* form = main.BookForms().first();
        QVERIFY(WaitBookShown(form));
        QVERIFY(EvalJs(form->TreeChromium, "$('#tree').jstree(true).get_json('#',{flat:true})"
                                           ".length")
                    .toInt() >= 3);
        // An edit typed into the memo.
        EvalJs(form->TextChromium,
               "var r=document.createRange();r.selectNodeContents(document.body);"
               "r.collapse(true);var s=getSelection();s.removeAllRanges();s.addRange(r);true");
        QVERIFY(TypeIntoPage(form->TextChromium, "Hello"));
        QTRY_VERIFY(form->HasPendingEdit());
        firstMemo = form->CurrentID;
        CloseAndWait(main);
    }
    {
        TMainForm main(nullptr, {}, FOLIONEST_EXAMPLE_DIR);
        main.show();
        QTRY_VERIFY(main.RecentLoaded);
        QCOMPARE(main.RecentScrollBox->Panels().size(), 1);
        const QString copy = main.RecentScrollBox->Panels().first()->FileName();
        TSQLiteDatabase db(copy);
        const QString stored =
            Utf16LeText(db.GetTable("SELECT dat FROM memos WHERE id=" + firstMemo)->FieldAsBlob(0));
        QVERIFY2(stored.contains("Hello"), qPrintable(stored.left(200)));
        CloseAndWait(main);
    }
}

// A new book is listed first and not opened; an entry left by a deleted book of the same
// path stays, and the new book gets its own.
void TestMainForm::newBookIsListedFirstAndStaysClosed() {
    TTempFolder folder;
    const QString path = folder.File("Fresh.qn");
    MakeBook(folder.File("Older.qn"));
    TMainForm main(nullptr, {}, FOLIONEST_EXAMPLE_DIR);
    main.show();
    QTRY_VERIFY(main.RecentLoaded);
    CreateTestBook(path);
    main.OpenBook(path);
    main.OpenBook(folder.File("Older.qn"));
    QTRY_COMPARE(main.TabControl->count(), 3);
    for (TBookForm* form : main.BookForms())
        QTRY_VERIFY_WITH_TIMEOUT(form->IsOpen(), 30000);
    main.TabControl->tabCloseRequested(1);
    QTRY_COMPARE_WITH_TIMEOUT(main.TabControl->count(), 2, 30000);
    QVERIFY(QFile::remove(path));
    const qsizetype panels = main.RecentScrollBox->Panels().size();

    auto seen = AnswerNext([folder = folder.Path()](QDialog* d) {
        auto* form = qobject_cast<TCreateForm*>(d);
        if (!form) {
            d->reject();
            return;
        }
        form->PathEdit->setText(WithTrailingSeparator(folder));
        form->NameEdit->setText("Fresh");
        form->OkBtn->click();
    });
    main.NewMenu->trigger();
    QVERIFY(seen->Shown);
    QCOMPARE(seen->Title, CurrentLanguage.New);
    QCOMPARE(main.RecentScrollBox->Panels().size(), panels + 1);
    QCOMPARE(main.RecentScrollBox->Panels().first()->FileName(), Canonical(path));
    QCOMPARE(main.TabControl->count(), 2);
    QCOMPARE(main.BookForms().size(), 1);
    TIntList ids;
    main.RecentManager->GetRecentList(ids);
    int entries = 0;
    for (int i = 0; i < ids.Count(); ++i)
        entries += main.RecentManager->GetRecentFileName(int(ids.Get(i))) == Canonical(path);
    QCOMPARE(entries, 2);
    TSQLiteDatabase db(path);
    QCOMPARE(CheckBook(db, "").Result, TBookCheckResult::Valid);
    CloseAndWait(main);
}

void TestMainForm::fileTypeIcons() {
    TMainForm main;
    const int pdf = main.AddToImageList("report.pdf");
    QCOMPARE(main.AddToImageList("other.PDF"), pdf); // cached per extension
    const int none = main.AddToImageList("noextension");
    QCOMPARE(main.AddToImageList("***.***"), none);
    QCOMPARE(main.ShellIcons16.size(), main.ShellIcons32.size());
    QVERIFY(!main.ShellIcons32.value(pdf).isNull());
    QCOMPARE(main.ShellIcons16.value(pdf).size(), QSize(16, 16));
}

// Clicking an entry of the Books tab while another process holds Recent.cache shows the
// store's error, and the program goes on.
void TestMainForm::lockedRecentListIsReported() {
    TTempFolder tmp;
    const QString book = MakeBook(tmp.File("Locked.qn"));
    TMainForm main;
    main.show();
    main.OpenBook(book);
    QTRY_COMPARE(main.BookForms().size(), 1);
    QPointer<TBookForm> form = main.BookForms().first();
    QTRY_VERIFY_WITH_TIMEOUT(form->IsOpen(), 30000);
    emit main.TabControl->tabCloseRequested(1);
    QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), 20000);
    TRecentPanel* panel = main.RecentScrollBox->Panels().first();

    auto other = std::make_unique<TSQLiteDatabase>(DataFolder() + "Recent.cache");
    other->ExecSQL("BEGIN EXCLUSIVE");
    const auto seen = AnswerNextMessageBox();
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY_WITH_TIMEOUT(seen->Shown, 20000);
    QCOMPARE(seen->Title, QString("Folionest"));
    QCOMPARE(seen->Icon, QMessageBox::Critical);
    QVERIFY2(seen->Text.contains("Error [5]:"), qPrintable(seen->Text));
    QCOMPARE(main.BookForms().size(), 0);

    other->ExecSQL("COMMIT");
    other.reset();
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_COMPARE(main.BookForms().size(), 1);
    QCOMPARE(main.BookForms().first()->BookFileName, Canonical(book));
    CloseAndWait(main);
}

// Every way to name one file opens one tab with one connection; another file whose name
// differs only in letter case is another book.
void TestMainForm::onePathOneTab() {
    TTempFolder tmp;
    QVERIFY(QDir().mkpath(tmp.File("sub")));
    MakeBook(tmp.File("book.qn"));
    MakeBook(tmp.File("BOOK.qn"));
    QVERIFY(QFile::link(tmp.File("book.qn"), tmp.File("link.qn")));
    const QString canonical = QFileInfo(tmp.File("book.qn")).canonicalFilePath();
    TWorkingFolder cwd(tmp.Path());

    // The program's own command line, relative to the folder it was started in.
    TMainForm main(nullptr, {"book.qn"});
    main.show();
    QTRY_COMPARE_WITH_TIMEOUT(main.BookForms().size(), 1, 30000);
    QCOMPARE(main.BookForms().first()->BookFileName, canonical);
    QTRY_VERIFY(main.RecentLoaded);
    QCOMPARE(main.RecentScrollBox->Panels().first()->FileName(), canonical);
    QVERIFY(main.RecentManager->GetRecentID(canonical) > 0);

    for (const QString& alias : {QString("./book.qn"), QString("sub/../book.qn"),
                                 tmp.Path() + "//book.qn", QString("link.qn")}) {
        main.TabControl->setCurrentIndex(0);
        main.OpenBook(alias);
        QVERIFY2(main.BookForms().size() == 1, qPrintable(alias));
        QCOMPARE(main.TabControl->currentIndex(), 1);
    }
    QCOMPARE(main.RecentScrollBox->Panels().size(), 1);

    main.OpenBook("BOOK.qn");
    QCOMPARE(main.BookForms().size(), 2);
    QCOMPARE(main.BookForms().last()->BookFileName, Canonical("BOOK.qn"));
    QCOMPARE(main.RecentScrollBox->Panels().first()->FileName(), Canonical("BOOK.qn"));
    CloseAndWait(main);
}

// A second start run in another folder hands over the book it was given there.
void TestMainForm::secondStartFromAnotherFolder() {
    TTempFolder tmp;
    QVERIFY(QDir().mkpath(tmp.File("elsewhere")));
    const QString book = MakeBook(tmp.File("elsewhere/Away.qn"));
    auto guard = std::make_unique<SingleInstanceGuard>();
    QCOMPARE(guard->StartOrHandOver(InstanceId(), {}), TStartRole::First);
    TMainForm main(std::move(guard));
    main.show();
    QTRY_VERIFY(main.RecentLoaded);
    // Nothing may be reported: the book is found.
    QueueDialogAnswer([](QDialog* d) { d->reject(); });

    QProcess second;
    second.setWorkingDirectory(tmp.File("elsewhere"));
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(FOLIONEST_PROGRAM_PATH, {"Away.qn"});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(main.BookForms().size(), 1, 10000);
    QCOMPARE(main.BookForms().first()->BookFileName, Canonical(book));
    QVERIFY(main.RecentManager->GetRecentID(Canonical(book)) > 0);
    QCOMPARE(PendingDialogAnswers(), 1);
    ClearDialogAnswers();
    CloseAndWait(main);
}

// A book handed over while the program closes is not lost: the program stays for it, and
// stops listening only once it really ends.
void TestMainForm::handOverWhileClosingIsOpened() {
    TTempFolder tmp;
    const QString book = MakeBook(tmp.File("Late.qn"));
    auto guard = std::make_unique<SingleInstanceGuard>();
    QCOMPARE(guard->StartOrHandOver(InstanceId(), {}), TStartRole::First);
    TMainForm main(std::move(guard));
    QSignalSpy closed(&main, &TMainForm::Closed);
    main.show();
    QTRY_VERIFY_WITH_TIMEOUT(main.HiddenBrowser->Initialized(), 30000);

    // The second start has written its message; the close begins before it is read.
    QVERIFY(SendToFirstInstance(InstanceId(), {book}));
    main.close();
    QTRY_COMPARE_WITH_TIMEOUT(main.BookForms().size(), 1, 30000);
    QCOMPARE(main.BookForms().first()->BookFileName, Canonical(book));
    QTRY_VERIFY(main.isVisible());
    QCOMPARE(closed.size(), 0);

    CloseAndWait(main);
    SingleInstanceGuard next;
    QCOMPARE(next.StartOrHandOver(InstanceId(), {}, 200), TStartRole::First);
}

FOLIONEST_BROWSER_TEST_MAIN(TestMainForm)
#include "tst_mainfrm.moc"
