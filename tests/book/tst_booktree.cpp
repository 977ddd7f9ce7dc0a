/*
 * Tests of the book window's tree page, which each build a book file in a temporary folder from
 * SQL statements, open it through a test host and wait until the page's tree control shows. They
 * then drive the page in several ways: by script, by alert messages sent as the page would send
 * them, by real mouse and key events, and by the toolbar buttons. After each step they compare the
 * page's tree (PageTree) with the tree read back from the file (BookTree). TOpenBook holds the
 * state a test shares: folder, path, host, form and the file's bytes before opening. The
 * constructor creates and opens the book, and WaitOpen must succeed before the page is queried.
 * AnchorCentre and SendMouse let a test drag rows with the real mouse, and kDrawnRows snapshots
 * the drawn rows so a partial redraw can be compared with the control's full one.
 */
#include "AttachmentPane.h"
#include "BookSearch.h"
#include "BookStore.h"
#include "BookTestSupport.h"
#include "BrowserScheme.h"
#include "DialogTestSupport.h"
#include "LangUtils.h"
#include "NetworkTestSupport.h"
#include "TreePage.h"
#include "Utils.h"

#include "AppSettings.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QToolButton>

namespace {

// One book per test. Members are destroyed in reverse order, so Host and its window go before Path
// and Folder, and the folder is removed last.
struct TOpenBook {
    TTempFolder Folder;
    QString Path;
    std::unique_ptr<TTestHost> Host;
    TBookForm* Form = nullptr;
    // The file's bytes after setup and before the host opens it; readOnlyBook compares the file
    // after closing against them. They stay empty if the file cannot be read.
    QByteArray InitialBytes;

    // The file is named name + ".qn" inside Folder. The statements run in the given order on a
    // separate connection; an empty list leaves the book as CreateTestBook makes it.
    explicit TOpenBook(const QStringList& statements = {}, const QString& name = "Book",
                       bool readOnly = false) {
        Path = Folder.File(name + ".qn");
        CreateTestBook(Path);
        {
            TSQLiteDatabase db(Path);
            for (const QString& s : statements)
                db.ExecSQL(s);
        }
        // Only read bits are kept, so even the owner cannot write the file.
        if (readOnly)
            QFile::setPermissions(Path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        // Read after the permission change, which leaves the contents untouched.
        QFile f(Path);
        if (f.open(QIODevice::ReadOnly))
            InitialBytes = f.readAll();
        Host = std::make_unique<TTestHost>();
        // Form is a plain pointer taken from the host. Tests that close the form wait on
        // Host->Form and assign b.Form again after reopening.
        Form = Host->Open(Path);
    }
    // Two waits of up to 30 s each: first the form reports IsOpen, then the page script has loaded
    // and the tree is drawn. Returns false if either wait runs out.
    bool WaitOpen() {
        if (!QTest::qWaitFor([&] { return Form->IsOpen(); }, 30000))
            return false;
        // The page is ready when the tree control shows.
        return QTest::qWaitFor(
            [&] {
                // The typeof check keeps the script from throwing while jQuery is not yet defined.
                return EvalJs(Form->TreeChromium,
                              "typeof $ !== 'undefined' && $('#tree').is(':visible')")
                    .toBool();
            },
            30000);
    }
    // The page's tree as "id:parent:text" in display order.
    QStringList PageTree() {
        // A flat get_json lists every node in display order, children of collapsed nodes included,
        // with "#" as the parent of top-level nodes. The text is the node text as the control
        // holds it, which is the escaped HTML of the name.
        const QVariant v =
            EvalJs(Form->TreeChromium,
                   "JSON.stringify($('#tree').jstree(true).get_json('#',{flat:true}).map("
                   "function(n){return n.id+':'+n.parent+':'+n.text;}))");
        // If the result does not parse as JSON, the list stays empty.
        QStringList out;
        for (const QJsonValue& e : QJsonDocument::fromJson(v.toString().toUtf8()).array())
            out << e.toString();
        return out;
    }
    // The book's tree in the same form, read from the file.
    QStringList BookTree() {
        // Reads through its own connection, so it sees what the form has committed to the file.
        TSQLiteDatabase db(Path);
        TMemoTree tree(db);
        tree.Load();
        QStringList out;
        // A std::function lets the lambda call itself. The walk is depth-first with parents before
        // children, matching the page's display order. For kThree it gives "1:#:One", "2:#:Two",
        // "3:2:Two.One".
        std::function<void(qint64)> walk = [&](qint64 parent) {
            for (qint64 id : tree.Children(parent)) {
                out << QString("%1:%2:%3")
                           .arg(id)
                           .arg(parent ? QString::number(parent) : QString("#"))
                           .arg(EscapeHtml(tree.Node(id)->Name));
                // Recursion goes into every child whatever its exp value, as the page's flat list
                // does.
                walk(id);
            }
        };
        // Parent 0 is the top level and is written as "#" above, as jstree names its root.
        walk(0);
        return out;
    }
    // Returns the first column of the first row as an integer, through a fresh connection each
    // call, so QTRY loops see each new write.
    qint64 Scalar(const QString& sql) {
        TSQLiteDatabase db(Path);
        return db.GetTable(sql)->FieldAsInteger(0);
    }
    // Sends a text to the host as the page's alert() does.
    void PageSays(const QString& text) {
        // JsString turns the text into a script literal, so quotes, commas and backslashes in a
        // message reach alert() as written.
        EvalJs(Form->TreeChromium, QString("alert(%1); true").arg(JsString(text)));
    }
};

// The handle to the queued answer is dropped; for tests that need not check the dialog showed.
void AnswerInput(const QString& typed) {
    AnswerNextInput(typed);
}

// The drawn rows of the tree, every element with its attributes (class names as a set,
// hover left out) and texts, in document order.
const char* const kDrawnRows =
    "(function(){function snap(e){"
    "if(e.nodeType===3)return JSON.stringify(e.data);if(e.nodeType!==1)return '';"
    "var a=[];for(var i=0;i<e.attributes.length;i++){var x=e.attributes[i];"
    "a.push(x.name==='class'?'class='+Array.from(e.classList).filter(function(c){"
    "return c!=='jstree-hovered';}).sort().join(' '):x.name+'='+x.value);}"
    "a.sort();var s='<'+e.tagName+' '+a.join(' ')+'>';"
    "for(var c=e.firstChild;c;c=c.nextSibling)s+=snap(c);return s+'</'+e.tagName+'>';}"
    "return snap($('#tree').jstree(true).get_container_ul()[0]);})()";

// One and Two at the top (idx 0 and 1) and Two.One under Two. Two has exp 0, so its child starts
// hidden.
const QStringList kThree = {
    "INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (1,0,0,1,\"One\",\"\")",
    "INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (2,0,1,0,\"Two\",\"\")",
    "INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (3,2,0,1,\"Two.One\",\"\")",
};

// The centre of a memo's row in the tree page, in the view's coordinates.
QPoint AnchorCentre(TChromium* browser, int id) {
    // x lies at most 20 pixels into the anchor, so a long name still gives a point near the row's
    // start. A row at left 40 and 300 wide gives x = 60. y is the row's vertical middle.
    const QStringList xy =
        EvalJs(browser,
               QString("var r=document.getElementById('%1_anchor').getBoundingClientRect();"
                       "Math.round(r.left+Math.min(r.width/2,20))+','+"
                       "Math.round(r.top+r.height/2)")
                   .arg(id))
            .toString()
            .split(',');
    // Anything other than two values gives a null point, which the drag test checks for.
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
}

// Sends a real mouse event to the page, with the modifiers held.
void SendMouse(TChromium* browser, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers) {
    // The view's focus proxy is the widget that receives its input, so the page sees these as real
    // user events.
    QWidget* target = browser->View()->focusProxy();
    // The event's own button is NoButton for moves and LeftButton for press and release. The held
    // buttons come from the caller, so a release is sent with NoButton held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(pos), target->mapToGlobal(QPointF(pos)), button, buttons,
                  modifiers);
    // sendEvent delivers at once; callers settle the page after each event where order matters.
    QApplication::sendEvent(target, &e);
}

} // namespace

class TestBookTree : public QObject {
    Q_OBJECT

private slots:
    void pageShowsBookAndSelectsRemembered();
    void selectedMemoInViewAfterReady_data();
    void selectedMemoInViewAfterReady();
    void rememberedMemoGone();
    void emptyBook();
    void createRenameDeleteFromToolbar();
    void namesShowAsTyped_data();
    void namesShowAsTyped();
    void contextMenuCommandReachesButton();
    void hostileBookNameShowsAsText();
    void treeBrowserShowsOnlyItsPage();
    void moveButtons();
    void expandStateStored();
    void malformedMessagesChangeNothing_data();
    void malformedMessagesChangeNothing();
    void readOnlyBook();
    void randomDragsKeepPageAndBookInStep();
    void f2AsksForTheBooksRename();
    void ctrlDragMovesInsteadOfCopying();
    void largeTreePageNeverTouchesDisk();
    void partialRedrawMatchesFullRedraw_data();
    void partialRedrawMatchesFullRedraw();
};

// Memo 3 is remembered, and its parent Two starts collapsed, so the row must be opened to be
// selected.
void TestBookTree::pageShowsBookAndSelectsRemembered() {
    TOpenBook b(kThree +
                QStringList{"INSERT INTO settings (nme,dat) VALUES (\"currentid\",\"3\")"});
    QVERIFY(b.WaitOpen());
    // The collapsed child is in both lists, since both include hidden rows.
    QCOMPARE(b.PageTree(), b.BookTree());
    // Even a small page is served from memory under the program's own address.
    QVERIFY(IsPageSchemeUrl(b.Form->TreeChromium->Url()));
    // The page is the one loaded, not a later navigation.
    QCOMPARE(b.Form->TreeChromium->Url(), b.Form->TreeChromium->LoadedUrl());
    // The remembered memo is selected and shown; its parent was collapsed (exp 0).
    QTRY_COMPARE_WITH_TIMEOUT(b.Form->CurrentID, QString("3"), 10000);
    // The editor side shows once a memo is shown.
    QTRY_VERIFY(b.Form->Panel2->isVisible());
    QCOMPARE(
        EvalJs(b.Form->TreeChromium, "$('#tree').jstree(true).get_selected().join()").toString(),
        QString("3"));
    // Rename needs a selected memo, so its being enabled confirms the selection reached the
    // window.
    QVERIFY(b.Form->RenameNodeBtn->isEnabled());
    // The remembered id stays 3 after the opening selection.
    QTRY_COMPARE(b.Scalar("SELECT count(*) FROM settings WHERE nme=\"currentid\" AND dat=\"3\""),
                 1);
}

void TestBookTree::selectedMemoInViewAfterReady_data() {
    // The memo remembered as current, which must end up fully inside the view.
    QTest::addColumn<int>("current");
    // A memo whose open group is many times taller than the view: its row, not the middle
    // of its group, must come into view.
    QTest::newRow("parent of a long group") << 1;
    // Memo 301 is "Child 299", near the end of the 400 children.
    QTest::newRow("far down the group") << 301;
}

// Top (id 1) has 400 children, ids 2 to 401, each stored with exp 0.
void TestBookTree::selectedMemoInViewAfterReady() {
    QFETCH(int, current);
    QStringList statements{
        "INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (1,0,0,1,\"Top\",\"\")"};
    // Child i gets id i + 2 and idx i; i = 0 gives id 2, idx 0.
    for (int i = 0; i < 400; ++i)
        statements << QString("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES "
                              "(%1,1,%2,0,\"Child %2\",\"\")")
                          .arg(i + 2)
                          .arg(i);
    statements
        << QString("INSERT INTO settings (nme,dat) VALUES (\"currentid\",\"%1\")").arg(current);
    TOpenBook b(statements);
    QVERIFY(b.WaitOpen());
    // A longer timeout, as the page draws 401 rows.
    QTRY_COMPARE_WITH_TIMEOUT(b.Form->CurrentID, QString::number(current), 20000);
    // Any scrolling has to finish before the row's box is read.
    QVERIFY(Settle(b.Form->TreeChromium));
    const QString where =
        EvalJs(b.Form->TreeChromium,
               QString("var r=document.getElementById('%1_anchor').getBoundingClientRect();"
                       "Math.round(r.top)+','+Math.round(r.bottom)+','+window.innerHeight")
                   .arg(current))
            .toString();
    const QStringList v = where.split(',');
    QCOMPARE(v.size(), 3);
    // The row's top must be at or below 0 and its bottom at or above the window height, so the
    // whole row is visible; the measured values are printed on failure.
    QVERIFY2(v[0].toInt() >= 0 && v[1].toInt() <= v[2].toInt(), qPrintable(where));
}

// Id 77 is not in the book: nothing is selected and no memo is shown.
void TestBookTree::rememberedMemoGone() {
    TOpenBook b(kThree +
                QStringList{"INSERT INTO settings (nme,dat) VALUES (\"currentid\",\"77\")"});
    QVERIFY(b.WaitOpen());
    QVERIFY(Settle(b.Form->TreeChromium));
    QCOMPARE(
        EvalJs(b.Form->TreeChromium, "$('#tree').jstree(true).get_selected().join()").toString(),
        QString());
    // Creating a sibling needs no selection, so only that button stays usable; the others need a
    // selected memo.
    QVERIFY(b.Form->CreateSiblingNodeBtn->isEnabled());
    for (QToolButton* button : {b.Form->CreateSubNodeBtn, b.Form->RenameNodeBtn,
                                b.Form->DeleteNodeBtn, b.Form->SubNodeBtn})
        QVERIFY(!button->isEnabled());
}

// With no memos the tree is empty, nothing is current and the editor side is hidden.
void TestBookTree::emptyBook() {
    TOpenBook b;
    QVERIFY(b.WaitOpen());
    QCOMPARE(b.PageTree(), QStringList());
    QCOMPARE(b.Form->CurrentID, QString());
    QVERIFY(!b.Form->Panel2->isVisible());
    QVERIFY(b.Form->CreateSiblingNodeBtn->isEnabled());
    QVERIFY(!b.Form->DeleteNodeBtn->isEnabled());
    // The header shows the book's name.
    QVERIFY(EvalJs(b.Form->TreeChromium, "document.body.innerText").toString().contains("Book"));

    AnswerInput("First");
    b.Form->CreateSiblingNodeBtn->click();
    // The first memo goes to the top level at idx 0, expanded.
    QTRY_COMPARE(b.Scalar("SELECT count(*) FROM memos WHERE pid=0 AND idx=0 AND exp=1"), 1);
    QTRY_COMPARE(b.PageTree(), b.BookTree());
    // The new memo becomes current, which shows the editor side.
    QTRY_VERIFY(!b.Form->CurrentID.isEmpty());
    QTRY_VERIFY(b.Form->Panel2->isVisible());
}

void TestBookTree::createRenameDeleteFromToolbar() {
    TOpenBook b(kThree);
    QVERIFY(b.WaitOpen());
    // With no remembered memo, memo 1 is selected first.
    QTRY_COMPARE(b.Form->CurrentID, QString("1"));

    AnswerInput("After one");
    // The new memo goes right after memo 1 at idx 1, pushing Two from 1 to 2, as the check below
    // shows.
    b.Form->CreateSiblingNodeBtn->click();
    QTRY_COMPARE(b.PageTree(), b.BookTree());
    QTRY_VERIFY(b.Form->CurrentID != "1");
    const QString created = b.Form->CurrentID;
    QCOMPARE(b.Scalar("SELECT idx FROM memos WHERE id=2"), 2);

    AnswerInput("Child");
    // The sub memo goes under the created memo and becomes current.
    b.Form->CreateSubNodeBtn->click();
    QTRY_COMPARE(b.PageTree(), b.BookTree());
    QTRY_VERIFY(b.Form->CurrentID != created);

    AnswerInput("Renamed");
    b.Form->RenameNodeBtn->click();
    QTRY_COMPARE(b.PageTree(), b.BookTree());
    QVERIFY(b.PageTree().join('|').contains(":Renamed"));

    // Cancelling changes nothing.
    auto cancelled = AnswerNextInput("ignored", false);
    b.Form->RenameNodeBtn->click();
    QVERIFY(cancelled->Shown);
    QVERIFY(Settle(b.Form->TreeChromium));
    QCOMPARE(b.PageTree(), b.BookTree());

    // Delete: the only child goes, nothing is selected, the editor side hides.
    AnswerNextMessageBox(QMessageBox::Yes);
    b.Form->DeleteNodeBtn->click();
    QTRY_COMPARE(b.PageTree(), b.BookTree());
    QTRY_COMPARE(b.Form->CurrentID, QString());
    QVERIFY(!b.Form->Panel2->isVisible());
    QVERIFY(!b.Form->DeleteNodeBtn->isEnabled());
    // The remembered id is cleared to an empty value rather than left pointing at the deleted
    // memo.
    QCOMPARE(b.Scalar("SELECT count(*) FROM settings WHERE nme=\"currentid\" AND dat=\"\""), 1);

    // Answering No keeps the memo.
    b.PageSays("select_node:1");
    QTRY_COMPARE(b.Form->CurrentID, QString("1"));
    // The buttons follow once the memo is shown; a click before that does nothing.
    QTRY_VERIFY(b.Form->DeleteNodeBtn->isEnabled());
    AnswerNextMessageBox(QMessageBox::No);
    b.Form->DeleteNodeBtn->click();
    // Checked at once: after No nothing has to happen.
    QCOMPARE(b.Scalar("SELECT count(*) FROM memos WHERE id=1"), 1);
    // Yes: the memo that takes its place is selected.
    AnswerNextMessageBox(QMessageBox::Yes);
    // Deleting memo 1 leaves the created memo first among the top-level memos, and it becomes
    // current.
    b.Form->DeleteNodeBtn->click();
    QTRY_COMPARE(b.PageTree(), b.BookTree());
    QTRY_COMPARE(b.Form->CurrentID, created);
}

// Names holding HTML markup, quotes, an ampersand or a trailing backslash.
void TestBookTree::namesShowAsTyped_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("tag") << "<b>";
    QTest::newRow("quotes and ampersand") << "\"a\" & 'b'";
    QTest::newRow("trailing backslash") << "path\\";
    QTest::newRow("script-like") << "</script><script>alert('x')</script>";
}

// Such a name must appear as typed on the row, be held escaped in the control and be stored raw in
// the file, also after a rename and after reopening.
void TestBookTree::namesShowAsTyped() {
    QFETCH(QString, name);
    TOpenBook b(kThree);
    QVERIFY(b.WaitOpen());
    QTRY_COMPARE(b.Form->CurrentID, QString("1"));
    AnswerInput(name);
    b.Form->CreateSiblingNodeBtn->click();
    QTRY_VERIFY(b.Form->CurrentID != "1");
    const QString id = b.Form->CurrentID;
    // The control's node text, which holds the escaped form of the name.
    auto shownText = [&] {
        return EvalJs(b.Form->TreeChromium,
                      QString("$('#tree').jstree(true).get_node('%1').text").arg(id))
            .toString();
    };
    // The text the user sees, which must equal the name as typed.
    auto visibleText = [&] {
        return EvalJs(b.Form->TreeChromium,
                      QString("document.getElementById('%1_anchor').innerText").arg(id))
            .toString()
            .trimmed();
    };
    QTRY_COMPARE(visibleText(), name);
    QCOMPARE(shownText(), EscapeHtml(name));
    QCOMPARE(b.Scalar(QString("SELECT count(*) FROM memos WHERE id=%1").arg(id)), 1);
    {
        TSQLiteDatabase db(b.Path);
        // The file holds the raw name, not its escaped form.
        QCOMPARE(db.GetTable("SELECT nme FROM memos WHERE id=" + id)->FieldAsString(0), name);
    }
    AnswerInput(name + name);
    b.Form->RenameNodeBtn->click();
    QTRY_COMPARE(visibleText(), name + name);

    // Reopened, the page shows the same.
    b.Form->close();
    // b.Form may point to a deleted object by now, so the wait uses the host's own reference.
    QTRY_VERIFY(b.Host->Form.isNull());
    // The same host opens the same file again, and b.Form is replaced.
    b.Form = b.Host->Open(b.Path);
    QVERIFY(b.WaitOpen());
    QTRY_COMPARE(visibleText(), name + name);
}

// The menu's items are built for node 1 and its rename2 action is called directly, with the rename
// dialog answered in advance.
void TestBookTree::contextMenuCommandReachesButton() {
    TOpenBook b(kThree);
    QVERIFY(b.WaitOpen());
    QTRY_COMPARE(b.Form->CurrentID, QString("1"));
    // The menu item's action sends "rename" from a timer, as a click on it does.
    AnswerInput("From menu");
    EvalJs(b.Form->TreeChromium,
           "var items = $('#tree').jstree(true).settings.contextmenu.items("
           "$('#tree').jstree(true).get_node('1')); items.rename2.action({}); true");
    // Memo 1 is first in both lists, so the new name is checked on the first entry.
    QTRY_COMPARE(b.PageTree().first(), QString("1:#:From menu"));
    QTRY_COMPARE(b.BookTree().first(), QString("1:#:From menu"));
    // Its label and icon come from the toolbar.
    QCOMPARE(EvalJs(b.Form->TreeChromium,
                    "$('#tree').jstree(true).settings.contextmenu.items({}).delete2.label")
                 .toString(),
             CurrentLanguage.Delete);
    // The icon is an inline PNG, so the page needs no file or network to draw it.
    QVERIFY(EvalJs(b.Form->TreeChromium,
                   "$('#tree').jstree(true).settings.contextmenu.items({}).moveup.icon")
                .toString()
                .startsWith("data:image/png;base64,"));
}

// A book's file name comes from anywhere: markup in it must show as text, never run in the
// page, where a script could send the host messages that change the book.
void TestBookTree::hostileBookNameShowsAsText() {
    const QString name = "x<img src=q onerror=\"alert('move_node:2,#,#,0,1')\">";
    TOpenBook b(kThree, name);
    QVERIFY(b.WaitOpen());
    const QStringList before = b.BookTree();
    QTRY_COMPARE(b.Form->CurrentID, QString("1"));
    QVERIFY(Settle(b.Form->TreeChromium));
    // No image element was made, so the markup was not parsed as HTML.
    QCOMPARE(EvalJs(b.Form->TreeChromium, "document.images.length").toInt(), 0);
    // The first element of the body is the header that shows the name; its text must equal the
    // name character for character.
    QCOMPARE(EvalJs(b.Form->TreeChromium, "document.body.firstChild.innerText").toString(), name);
    QCOMPARE(b.BookTree(), before);
    QCOMPARE(b.PageTree(), before);
    // Memo 2 still sits at idx 1, so the move the markup carries was not applied.
    QCOMPARE(b.Scalar("SELECT idx FROM memos WHERE id=2"), 1);
}

// Whatever runs in the tree page cannot take the tree browser elsewhere or bring a document
// into it whose messages the book would obey.
void TestBookTree::treeBrowserShowsOnlyItsPage() {
    TTestWebServer server;
    QVERIFY(server.IsListening());
    TOpenBook b(kThree);
    QVERIFY(b.WaitOpen());
    QTRY_COMPARE(b.Form->CurrentID, QString("1"));
    const QStringList before = b.BookTree();
    const QUrl page = b.Form->TreeChromium->Url();
    // The address before the attempts, for the comparison below.
    QCOMPARE(page, b.Form->TreeChromium->LoadedUrl());
    EvalJs(b.Form->TreeChromium, QString("var g = document.createElement('iframe'); g.src = '%1';"
                                         "document.body.appendChild(g); true")
                                     .arg(server.Url("frame")));
    QVERIFY(Settle(b.Form->TreeChromium));
    EvalJs(b.Form->TreeChromium, QString("location.href = '%1'; true").arg(server.Url("page")));
    QVERIFY(Settle(b.Form->TreeChromium));
    QCOMPARE(b.Form->TreeChromium->Url(), page);
    QCOMPARE(b.BookTree(), before);
    QCOMPARE(b.PageTree(), before);
    QCOMPARE(server.Connections, 0);

    // The engine lets a page replace itself by an empty document without asking; what that
    // document says is not obeyed.
    EvalJs(b.Form->TreeChromium, "location.href = 'about:blank'; true");
    // Unlike the server address, about:blank is reached.
    QTRY_COMPARE(b.Form->TreeChromium->Url(), QUrl("about:blank"));
    // Both messages now come from the empty document, not from the tree page.
    b.PageSays("move_node:2,#,#,0,1");
    b.PageSays("select_node:2");
    // Posted events are delivered first, so any handling of the two messages would have happened
    // before the checks.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(b.BookTree(), before);
    QCOMPARE(b.Form->CurrentID, QString("1"));
}

// A fourth top-level memo "Three" (id 4, idx 2) gives order 1, 2, 4, with 3 under 2.
void TestBookTree::moveButtons() {
    TOpenBook b(kThree +
                QStringList{"INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (4,0,2,1,\"Three\","
                            "\"\")"});
    QVERIFY(b.WaitOpen());
    QTRY_COMPARE(b.Form->CurrentID, QString("1"));
    // First among its siblings: Move up does nothing.
    const QStringList before = b.BookTree();
    b.Form->UpNodeBtn->click();
    QVERIFY(Settle(b.Form->TreeChromium));
    QCOMPARE(b.BookTree(), before);
    QCOMPARE(b.PageTree(), before);
    // Down swaps 1 and 2: 1 gets idx 1 and 2 gets idx 0.
    b.Form->DownNodeBtn->click();
    QTRY_COMPARE(b.Scalar("SELECT idx FROM memos WHERE id=1"), 1);
    QCOMPARE(b.Scalar("SELECT idx FROM memos WHERE id=2"), 0);
    QTRY_COMPARE(b.PageTree(), b.BookTree());
    // Order now 2, 1, 4. Move below: the later sibling with the lowest id (4) becomes
    // its parent; the memos after it close up.
    b.Form->SubNodeBtn->click();
    // 1 is the first child of 4, and 4 moves from idx 2 to 1 once 1 leaves the top level.
    QTRY_COMPARE(b.Scalar("SELECT pid FROM memos WHERE id=1"), 4);
    QCOMPARE(b.Scalar("SELECT idx FROM memos WHERE id=1"), 0);
    QCOMPARE(b.Scalar("SELECT idx FROM memos WHERE id=4"), 1);
    QTRY_COMPARE(b.PageTree(), b.BookTree());
    // Move above: just before its former parent.
    b.Form->ParentNodeBtn->click();
    QTRY_COMPARE(b.Scalar("SELECT pid FROM memos WHERE id=1"), 0);
    QCOMPARE(b.Scalar("SELECT idx FROM memos WHERE id=1"), 1);
    QCOMPARE(b.Scalar("SELECT idx FROM memos WHERE id=4"), 2);
    QTRY_COMPARE(b.PageTree(), b.BookTree());
    // A top-level memo cannot move above.
    const QStringList top = b.BookTree();
    b.Form->ParentNodeBtn->click();
    QVERIFY(Settle(b.Form->TreeChromium));
    QCOMPARE(b.BookTree(), top);
    QCOMPARE(b.PageTree(), top);
}

// Opening and closing in the page store exp as 1 and 0. QTRY waits because the store follows the
// page's message.
void TestBookTree::expandStateStored() {
    TOpenBook b(kThree);
    QVERIFY(b.WaitOpen());
    EvalJs(b.Form->TreeChromium, "$('#tree').jstree(true).open_node('2'); true");
    QTRY_COMPARE(b.Scalar("SELECT exp FROM memos WHERE id=2"), 1);
    EvalJs(b.Form->TreeChromium, "$('#tree').jstree(true).close_node('2'); true");
    QTRY_COMPARE(b.Scalar("SELECT exp FROM memos WHERE id=2"), 0);
}

// Each row is a message the host must ignore: a bad id, a wrong value count, SQL text in a field,
// or a command in another case, with a trailing blank, or unknown.
void TestBookTree::malformedMessagesChangeNothing_data() {
    QTest::addColumn<QString>("message");
    QTest::newRow("select not a number") << "select_node:abc";
    QTest::newRow("select zero") << "select_node:0";
    QTest::newRow("select negative") << "select_node:-1";
    QTest::newRow("open without id") << "open_node:";
    QTest::newRow("close of a word") << "close_node:x";
    QTest::newRow("move with four values") << "move_node:1,#,#,2";
    QTest::newRow("move with six values") << "move_node:1,#,#,2,0,0";
    // The parent field holds SQL text, which must not reach a query.
    QTest::newRow("move with SQL") << "move_node:1,0 WHERE 1=1;--,#,2,0";
    QTest::newRow("command in other case") << "Delete";
    QTest::newRow("command with blank") << "delete ";
    QTest::newRow("unknown") << "drop";
}

// rows() snapshots id, pid, idx, exp and name of every memo, sorted by id, through one connection
// kept open for the test.
void TestBookTree::malformedMessagesChangeNothing() {
    QFETCH(QString, message);
    TOpenBook b(kThree);
    QVERIFY(b.WaitOpen());
    QTRY_COMPARE(b.Form->CurrentID, QString("1"));
    TSQLiteDatabase db(b.Path);
    auto rows = [&] {
        QStringList r;
        for (auto t = db.GetTable("SELECT id,pid,idx,exp,nme FROM memos ORDER BY id"); !t->Eof();
             t->Next())
            r << QString("%1:%2:%3:%4:%5")
                     .arg(t->FieldAsInteger(0))
                     .arg(t->FieldAsInteger(1))
                     .arg(t->FieldAsInteger(2))
                     .arg(t->FieldAsInteger(3))
                     .arg(t->FieldAsString(4));
        return r;
    };
    const QStringList before = rows();
    b.PageSays(message);
    // A message that changed something would have arrived by the time this one does.
    b.PageSays("select_node:1");
    QVERIFY(Settle(b.Form->TreeChromium));
    QCOMPARE(rows(), before);
    QCOMPARE(b.Form->CurrentID, QString("1"));
    // No dialog was opened, such as the delete question or the rename input a valid command would
    // bring.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

// The book's file is read-only: the window says so and changes nothing in it.
void TestBookTree::readOnlyBook() {
    TOpenBook b(kThree, "ro", true);
    QVERIFY(b.WaitOpen());
    TBookForm* form = b.Form;
    // The form's status text and the host's must both carry the read-only notice.
    QCOMPARE(form->StatusBarText, CurrentLanguage.FileReadOnly);
    QCOMPARE(b.Host->Status, CurrentLanguage.FileReadOnly);
    QTRY_COMPARE_WITH_TIMEOUT(form->CurrentID, QString("1"), 20000);
    // Only the buttons that change nothing stay usable: copy, print and export, showing
    // the attachment pane and choosing its layout, and stepping through found words.
    const QList<QToolButton*> usable{form->CopyBtn,
                                     form->PrintBtn,
                                     form->PdfBtn,
                                     form->ExportBtn,
                                     form->AttachmentBtn,
                                     form->Panel4->ViewAttachmentBtn,
                                     form->Search->FindPreviousBtn,
                                     form->Search->FindNextBtn};
    // Each tool button of the form is checked both ways: enabled exactly when it is on the list. A
    // failure prints the button's object name.
    for (QToolButton* btn : form->findChildren<QToolButton*>())
        QVERIFY2(btn->isEnabled() == usable.contains(btn), qPrintable(btn->objectName()));
    // No context menu and no dragging in the page.
    QCOMPARE(
        EvalJs(form->TreeChromium, "$('#tree').jstree(true).settings.plugins.join()").toString(),
        QString(""));
    // An active context-menu plugin would give the tree its method.
    QCOMPARE(
        EvalJs(form->TreeChromium, "typeof $('#tree').jstree(true).show_contextmenu").toString(),
        QString("undefined"));
    // Expanding works in the page but is not stored; nor is any other message.
    EvalJs(form->TreeChromium, "$('#tree').jstree(true).open_node('2'); true");
    // A move and a delete sent as the page's messages are neither stored nor asked about.
    EvalJs(form->TreeChromium, "alert('move_node:1,#,#,1,0'); alert('delete'); true");
    EvalJs(form->TreeChromium, "$('#tree').jstree(true).select_node('3'); true");
    // Selecting still works, since it only shows a memo.
    QTRY_COMPARE(form->CurrentID, QString("3"));
    QVERIFY(Settle(form->TreeChromium));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    form->close();
    QTRY_VERIFY(b.Host->Form.isNull());
    QFile f(b.Path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file is byte for byte as it was before opening, so neither the open node nor the
    // selection of memo 3 was written.
    QCOMPARE(f.readAll(), b.InitialBytes);
}

// F2 in the tree is the book's Rename with its dialog, never the tree control's own editor
// whose name the book would not get.
void TestBookTree::f2AsksForTheBooksRename() {
    TOpenBook b(kThree);
    QVERIFY(b.WaitOpen());
    QTRY_COMPARE(b.Form->CurrentID, QString("1"));
    TChromium* tree = b.Form->TreeChromium;
    QWidget* target = tree->View()->focusProxy();
    // Activation, focus and the anchor's focus are done again on each try until the page reports
    // focus on row 1, as window activation can lag; it gives up after 10 s.
    QVERIFY(QTest::qWaitFor(
        [&] {
            target->window()->activateWindow();
            target->setFocus();
            EvalJs(tree, "document.getElementById('1_anchor').focus();true");
            return EvalJs(tree, "document.hasFocus() && document.activeElement.id==='1_anchor'")
                .toBool();
        },
        10000));
    auto renamed = AnswerNextInput("Named by F2");
    QTest::keyClick(target, Qt::Key_F2);
    QTRY_VERIFY_WITH_TIMEOUT(renamed->Shown, 10000);
    // The dialog is the book's Rename, recognised by its title.
    QCOMPARE(renamed->Title, CurrentLanguage.Rename);
    QTRY_COMPARE(b.BookTree().first(), QString("1:#:Named by F2"));
    QVERIFY(Settle(tree));
    QCOMPARE(b.PageTree(), b.BookTree());
    // No inline editor of the control was left in the page.
    QCOMPARE(EvalJs(tree, "document.querySelectorAll('.jstree-rename-input').length").toInt(), 0);

    // On a row that only has the keyboard focus, F2 renames nothing: Rename works on the
    // selected memo, which is another one.
    EvalJs(tree, "document.getElementById('2_anchor').focus();true");
    QTest::keyClick(target, Qt::Key_F2);
    QVERIFY(Settle(tree));
    // The queue of dialog answers is empty: none was left waiting.
    QCOMPARE(PendingDialogAnswers(), 0);
    QCOMPARE(EvalJs(tree, "document.querySelectorAll('.jstree-rename-input').length").toInt(), 0);
    QCOMPARE(b.PageTree(), b.BookTree());
}

// A drag with Ctrl held is a move the book stores, not a copy only the page would have; later
// moves then count against the book's own order.
void TestBookTree::ctrlDragMovesInsteadOfCopying() {
    TOpenBook b({
        "INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (1,0,0,1,\"A\",\"\")",
        "INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (2,0,1,1,\"B\",\"\")",
        "INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (3,0,2,1,\"C\",\"\")",
    });
    QVERIFY(b.WaitOpen());
    QTRY_COMPARE(b.Form->CurrentID, QString("1"));
    TChromium* tree = b.Form->TreeChromium;
    // A's row is the start of the drag and C's row its end.
    const QPoint from = AnchorCentre(tree, 1);
    const QPoint to = AnchorCentre(tree, 3);
    QVERIFY(!from.isNull() && !to.isNull());
    // Ctrl is held on every event, the move before the press included.
    const auto ctrl = Qt::ControlModifier;
    SendMouse(tree, QEvent::MouseMove, from, Qt::NoButton, ctrl);
    SendMouse(tree, QEvent::MouseButtonPress, from, Qt::LeftButton, ctrl);
    // Ten steps along the line; step 5 is the midpoint. The page settles after each one so its
    // drag code sees every position.
    for (int step = 1; step <= 10; ++step) {
        SendMouse(tree, QEvent::MouseMove, from + (to - from) * step / 10, Qt::LeftButton, ctrl);
        QVERIFY(Settle(tree));
    }
    // The release is sent with no button held.
    SendMouse(tree, QEvent::MouseButtonRelease, to, Qt::NoButton, ctrl);
    // The memo went into C in the book as in the page, and no fourth memo appeared.
    QTRY_COMPARE_WITH_TIMEOUT(b.Scalar("SELECT pid FROM memos WHERE id=1"), 3, 10000);
    QVERIFY(Settle(tree));
    QCOMPARE(b.PageTree(), b.BookTree());
    QCOMPARE(b.PageTree().size(), 3);
    QCOMPARE(b.Scalar("SELECT count(*) FROM memos"), 3);
    // With A moved under C, B and C close up to idx 0 and 1.
    QCOMPARE(b.Scalar("SELECT idx FROM memos WHERE id=2"), 0);
    QCOMPARE(b.Scalar("SELECT idx FROM memos WHERE id=3"), 1);
}

// Six top-level memos, each with four children whose exp alternates 0, 1, 0, 1: 30 memos.
void TestBookTree::randomDragsKeepPageAndBookInStep() {
    QStringList rows;
    int id = 1;
    for (int top = 0; top < 6; ++top) {
        // The parent's id is taken before the increment, so its children point at it.
        const int parent = id;
        rows << QString("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (%1,0,%2,1,\"m%1\","
                        "\"\")")
                    .arg(id++)
                    .arg(top);
        for (int c = 0; c < 4; ++c)
            rows << QString("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (%1,%2,%3,%4,"
                            "\"m%1\",\"\")")
                        .arg(id++)
                        .arg(parent)
                        .arg(c)
                        .arg(c % 2);
    }
    TOpenBook b(rows);
    QVERIFY(b.WaitOpen());
    // A fixed seed gives the same 200 moves on each run.
    QRandomGenerator rng(4242);
    for (int step = 0; step < 200; ++step) {
        // Through the page's own API, so that it reports its real move_node messages.
        const QString script =
            QString("(function(){var t=$('#tree').jstree(true);"
                    "var all=t.get_json('#',{flat:true}).map(function(n){return n.id;});"
                    "var n=all[%1 % all.length];"
                    "var targets=['#'].concat(all.filter(function(x){return x!==n && "
                    "t.get_path(x,false,true).indexOf(n)<0;}));"
                    "var p=targets[%2 % targets.length];"
                    "var count=(p==='#'?t.get_node('#'):t.get_node(p)).children.length;"
                    "t.move_node(n,p,%3 % (count+1)); return n+'>'+p;})()")
                .arg(rng.bounded(1000))
                .arg(rng.bounded(1000))
                .arg(rng.bounded(1000));
        EvalJs(b.Form->TreeChromium, script);
    }
    // Once the page has sent all its moves, the file must show the same tree.
    QTRY_COMPARE_WITH_TIMEOUT(b.PageTree(), b.BookTree(), 10000);
    // In every sibling group idx runs 0, 1, 2, ...
    TSQLiteDatabase db(b.Path);
    // Counts memos whose idx differs from the number of siblings with a smaller idx. Zero means
    // each group runs 0..n-1. Siblings with idx 0, 1, 3 fail: the third has 2 smaller, not 3.
    QCOMPARE(db.GetTable("SELECT count(*) FROM memos m WHERE idx<>(SELECT count(*) FROM memos s "
                         "WHERE s.pid=m.pid AND s.idx<m.idx)")
                 ->FieldAsInteger(0),
             0);
}

void TestBookTree::largeTreePageNeverTouchesDisk() {
    // Enough memos that the page cannot travel as a data URL.
    QStringList rows{"BEGIN"};
    // The first 100 memos are top level with idx 0 to 99; memo i after them goes under (i-1)/100
    // at idx (i-1)%100. i = 101 goes under 1 at idx 0; i = 12000 goes under 119 at idx 99.
    for (int i = 1; i <= 12000; ++i)
        rows << QString("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (%1,%2,%3,1,"
                        "\"A memo with a longer name, number %1\",\"\")")
                    .arg(i)
                    .arg(i <= 100 ? 0 : (i - 1) / 100)
                    .arg(i <= 100 ? i - 1 : (i - 1) % 100);
    // All inserts run in the one transaction opened by BEGIN.
    rows << "COMMIT";
    // Journal files are left out wherever they are, since the book's journal may come and go.
    auto files = [](const QString& folder) {
        QStringList out;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.removeIf([](const QString& f) { return f.endsWith("-journal"); });
        out.sort();
        return out;
    };
    // The data folder is listed before the book exists. The temporary folder is listed after the
    // constructor, so the book's own file is in both lists.
    const QStringList dataBefore = files(DataFolder());
    TOpenBook b(rows);
    const QStringList tempBefore = files(QDir::tempPath());
    // While such a tree loads, its area shows that something is coming.
    QVERIFY(QTest::qWaitFor([&] { return b.Form->IsOpen(); }, 30000));
    // The progress display is up once the form is open and before the tree is ready.
    QVERIFY(b.Form->TreeProgress->isVisible());
    QVERIFY(b.WaitOpen());
    QTRY_VERIFY(!b.Form->TreeProgress->isVisible());
    QVERIFY(!b.Form->TreeChromium->Url().toString().startsWith("data:"));
    // All 12000 nodes reached the page.
    QCOMPARE(
        EvalJs(b.Form->TreeChromium, "$('#tree').jstree(true).get_json('#',{flat:true}).length")
            .toInt(),
        12000);
    // With no remembered memo, memo 1 becomes current, as in the smaller books.
    QTRY_COMPARE_WITH_TIMEOUT(b.Form->CurrentID, QString("1"), 20000);
    QCOMPARE(files(DataFolder()), dataBefore);
    QCOMPARE(files(QDir::tempPath()), tempBefore);
}

void TestBookTree::partialRedrawMatchesFullRedraw_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("partial"); // only the rows the step changes are drawn again
    QTest::newRow("move to the start") << "2"
                                       << "UpNodeBtn" << true;
    QTest::newRow("move in the middle") << "2"
                                        << "DownNodeBtn" << true;
    QTest::newRow("move to the end") << "4"
                                     << "DownNodeBtn" << true;
    QTest::newRow("move from the end") << "5"
                                       << "UpNodeBtn" << true;
    QTest::newRow("move to the end of a sub group") << "7"
                                                    << "DownNodeBtn" << true;
    QTest::newRow("move between parents") << "7"
                                          << "ParentNodeBtn" << false;
    QTest::newRow("create in the middle") << "2"
                                          << "CreateSiblingNodeBtn" << true;
    QTest::newRow("create at the end") << "5"
                                       << "CreateSiblingNodeBtn" << true;
    QTest::newRow("create at the end of a sub group") << "8"
                                                      << "CreateSiblingNodeBtn" << true;
    QTest::newRow("sub memo at the start of a group") << "3"
                                                      << "CreateSubNodeBtn" << true;
    QTest::newRow("sub memo into a leaf") << "8"
                                          << "CreateSubNodeBtn" << true;
    QTest::newRow("delete in the middle") << "2"
                                          << "DeleteNodeBtn" << true;
    QTest::newRow("delete the last") << "5"
                                     << "DeleteNodeBtn" << true;
    QTest::newRow("delete the first of a sub group") << "6"
                                                     << "DeleteNodeBtn" << true;
    QTest::newRow("delete an only child") << "9"
                                          << "DeleteNodeBtn" << true;
}

// The tree control normally draws a whole sibling group again for each move, create or
// delete; the page draws only the rows that change. Whatever it draws must be what the
// control's own full redraw draws from its model, and the book must follow.
void TestBookTree::partialRedrawMatchesFullRedraw() {
    QFETCH(QString, current);
    QFETCH(QString, button);
    QFETCH(bool, partial);
    QStringList rows{"BEGIN"};
    // Top level 1..5; 3 holds 6, 7, 8 (expanded), 4 holds only 9 (expanded).
    const int parents[] = {0, 0, 0, 0, 0, 3, 3, 3, 4};
    int idx[5] = {};
    for (int id = 1; id <= 9; ++id)
        rows << QString("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (%1,%2,%3,1,"
                        "\"Memo %1\",\"\")")
                    .arg(id)
                    .arg(parents[id - 1])
                    .arg(idx[parents[id - 1]]++);
    rows << "COMMIT";
    TOpenBook b(rows);
    QVERIFY(b.WaitOpen());
    QTRY_COMPARE(b.Form->CurrentID, QString("1"));
    // The true passed to deselect_all suppresses the control's change event, so only the following
    // select is reported.
    EvalJs(b.Form->TreeChromium, QString("$('#tree').jstree(true).deselect_all(true);"
                                         "$('#tree').jstree(true).select_node('%1');true")
                                     .arg(current));
    QTRY_COMPARE(b.Form->CurrentID, current);
    auto* action = b.Form->findChild<QToolButton*>(button);
    QVERIFY(action);
    QTRY_VERIFY(action->isEnabled());
    const QStringList before = b.PageTree();
    // Each existing row gets a property. A row drawn again is a new element, so it lacks the
    // property.
    EvalJs(b.Form->TreeChromium,
           "document.querySelectorAll('#tree li').forEach(function(e){e.kept=true;});true");

    if (button.startsWith("Create"))
        AnswerInput("New memo");
    else if (button == "DeleteNodeBtn")
        AnswerMessageBox(nullptr, QMessageBox::Yes);
    action->click();
    QVERIFY(Settle(b.Form->TreeChromium));
    QTRY_COMPARE(b.PageTree(), b.BookTree());
    // The step changed the tree, so an unchanged page cannot pass.
    QVERIFY(b.PageTree() != before);

    if (partial) {
        const int redrawn =
            EvalJs(b.Form->TreeChromium, "Array.prototype.filter.call(document.querySelectorAll("
                                         "'#tree li'),function(e){return !e.kept;}).length")
                .toInt();
        // At most two rows are new elements; the count is printed on failure.
        QVERIFY2(redrawn <= 2, qPrintable(QString::number(redrawn)));
    }
    // The rows as drawn by the partial update, before the control's full redraw replaces them from
    // its model.
    const QString drawn = EvalJs(b.Form->TreeChromium, kDrawnRows).toString();
    QVERIFY(drawn.contains("Memo 1"));
    EvalJs(b.Form->TreeChromium, "$('#tree').jstree(true).redraw(true);true");
    // The full redraw must draw exactly what the partial update left.
    QCOMPARE(drawn, EvalJs(b.Form->TreeChromium, kDrawnRows).toString());
}

FOLIONEST_BROWSER_TEST_MAIN(TestBookTree)
#include "tst_booktree.moc"
