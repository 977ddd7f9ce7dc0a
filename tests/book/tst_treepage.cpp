/*
 * Tests the memo tree page. BuildTreePage writes the full jsTree page for a book, AppendMemoList
 * writes the nested ul and li list of memos below a parent id, and the Script helpers write single
 * jsTree commands. Each test creates a book in a temporary folder, inserts rows into its memos
 * table through SQL and loads a TMemoTree from it. The page reports events back through alert
 * calls whose text names the event, such as "select_node:" followed by the node id.
 */
#include "BookStore.h"
#include "MemoTree.h"
#include "TestSupport.h"
#include "TreePage.h"

#include <QCoreApplication>
#include <QtTest>

namespace {

// Style and script text are short known strings, so the expected page can be written out in full.
// The icons are numbered I0 to I7 so each one's place in the menu can be checked. The "&" in the
// book name checks escaping.
TTreePageOptions SmallOptions(bool writable) {
    TTreePageOptions o;
    o.BookName = "My & Book";
    o.FontName = "DejaVu Sans";
    o.FontSizePt = 9;
    o.Writable = writable;
    o.Style = QLatin1StringView("STYLE");
    o.Jquery = QLatin1StringView("JQ;");
    o.TreeJs = QLatin1StringView("JT;");
    const char* labels[] = {"Create memo", "Create sub memo", "Rename",     "Delete",
                            "Move up",     "Move down",       "Move above", "Move below"};
    for (int i = 0; i < kTreeCommandCount; ++i)
        o.Menu[size_t(i)] = {labels[i], QString("data:image/png;base64,I%1").arg(i)};
    return o;
}

} // namespace

class TestTreePage : public QObject {
    Q_OBJECT

private slots:
    void exactPage_data();
    void exactPage();
    void memoListOfEmptyBook();
    void namesAreEscapedInList();
    void hostileOptionsStayInTheirPlace();
    void veryDeepTree();
    void scripts_data();
    void scripts();
};

void TestTreePage::exactPage_data() {
    QTest::addColumn<bool>("writable");
    QTest::newRow("writable") << true;
    QTest::newRow("read-only") << false;
}

// Memo 7 is inserted first but has idx 1, so the list follows idx and shows First before Second.
// exp 1 adds the opened data-jstree attribute and a quoted id. Memo 7 has exp 0 and is written as
// id=7, unquoted.
void TestTreePage::exactPage() {
    QFETCH(bool, writable);
    TTempFolder tmp;
    CreateTestBook(tmp.File("b.qn"));
    TSQLiteDatabase db(tmp.File("b.qn"));
    db.ExecSQL("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (7,0,1,0,\"Second\",\"\")");
    db.ExecSQL("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (3,0,0,1,\"First\",\"\")");
    db.ExecSQL("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (4,3,0,1,\"Child\",\"\")");
    TMemoTree tree(db);
    tree.Load();

    QString expected =
        "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
        "charset=utf-8\" /><style>STYLE*,*:before,*:after{box-sizing:border-box "
        "!important;-webkit-user-select:none;}html{margin:0;padding:5px 5px;}body{margin:0;"
        "padding:0;font-family:\"DejaVu Sans\";font-size:9pt;image-rendering:high-quality;"
        "font-smoothing:always;text-rendering:geometricPrecision;color-scheme:light dark;}"
        ".jstree-default .jstree-themeicon{background-position:-102px -69px}</style><script>"
        "JQ;JT;</script></head><body><div class=\"jstree-default\" "
        "style=\"white-space:nowrap\"><div class=\"jstree-icon\" "
        "style=\"background-position:-132px -69px;vertical-align:middle\"></div>My &amp; "
        "Book</div><div id=\"tree\" style=\"display:none\"><ul><li "
        "data-jstree='{\"opened\":true}' id=\"3\">First<ul><li data-jstree='{\"opened\":true}' "
        "id=\"4\">Child</li></ul></li><li id=7>Second</li></ul></div><script>"
        "$(\"#tree\").on(\"select_node.jstree\", function(e, data) {alert(\"select_node:\" + "
        "data.node.id);}).on(\"open_node.jstree\", function(e, data) {alert(\"open_node:\" + "
        "data.node.id);}).on(\"close_node.jstree\", function(e, data) {alert(\"close_node:\" + "
        "data.node.id);}).on(\"move_node.jstree\", function(e, data) {alert(\"move_node:\" + "
        "data.node.id + \",\" + data.parent + \",\" + data.old_parent + \",\" + data.position + "
        "\",\" + data.old_position);}).on(\"ready.jstree\", function(e, data) "
        "{$(\"#tree\").show();alert(\"ready\");}).jstree({\"core\":{\"check_callback\":"
        "function(op){return op!==\"copy_node\"&&op!==\"edit\";},\"multiple\":false,"
        "\"animation\":100,\"keyboard\":{\"f2\":function(e){e.preventDefault();";
    // On a read-only page the F2 handler only stops the default action; a writable page also asks
    // for a rename when the node is selected.
    if (writable)
        expected += "if(this.is_selected(e.currentTarget)){setTimeout(function() "
                    "{alert(\"rename\");}, 1);}";
    expected += "}}},";
    if (writable) {
        // Only a writable page gets drag and drop and the context menu. The keys "rename2" and
        // "delete2" differ from the command names, and jsTree's own create, rename, remove and ccp
        // items are switched off. A separator follows the fourth item, Delete (i == 3).
        expected += "\"plugins\":[\"dnd\",\"contextmenu\"],\"dnd\":{\"copy\":false},"
                    "\"contextmenu\":{\"items\":function("
                    "node){var items = $.jstree.defaults.contextmenu.items();";
        const char* keys[] = {"createsibling", "createchild", "rename2",    "delete2",
                              "moveup",        "movedown",    "moveparent", "movechild"};
        const char* cmds[] = {"createsibling", "createchild", "rename",     "delete",
                              "moveup",        "movedown",    "moveparent", "movechild"};
        const char* labels[] = {"Create memo", "Create sub memo", "Rename",     "Delete",
                                "Move up",     "Move down",       "Move above", "Move below"};
        for (int i = 0; i < 8; ++i) {
            const QString k = QString("items.") + keys[i];
            expected += k + " = {};" + k + ".label = \"" + labels[i] + "\";" + k +
                        ".icon = \"data:image/png;base64,I" + QString::number(i) + "\";";
            if (i == 3)
                expected += k + ".separator_after = true;";
            expected += k + ".action = function(data){setTimeout(function() {alert(\"" + cmds[i] +
                        "\");}, 1);};";
        }
        expected += "items.create = false;items.rename = false;items.remove = false;items.ccp = "
                    "false;return items;}}";
    }
    // TreeRedrawScript comes last in the body script, and the whole page must hold no line break.
    expected += "});" + TreeRedrawScript() + "</script></body></html>";
    const QString page = BuildTreePage(tree, SmallOptions(writable));
    QCOMPARE(page, expected);
    QVERIFY(!page.contains('\n'));
}

// An empty book writes nothing, not even an empty ul, so the tree div stays empty.
void TestTreePage::memoListOfEmptyBook() {
    TTempFolder tmp;
    CreateTestBook(tmp.File("b.qn"));
    TSQLiteDatabase db(tmp.File("b.qn"));
    TMemoTree tree(db);
    tree.Load();
    QString list;
    AppendMemoList(tree, 0, list);
    QCOMPARE(list, QString());
    QVERIFY(BuildTreePage(tree, SmallOptions(true))
                .contains("<div id=\"tree\" style=\"display:none\"></div>"));
}

// The name is escaped as HTML text: <, >, ', & and " become entities, and the backslash stays as
// it is.
void TestTreePage::namesAreEscapedInList() {
    TTempFolder tmp;
    CreateTestBook(tmp.File("b.qn"));
    TSQLiteDatabase db(tmp.File("b.qn"));
    TMemoTree tree(db);
    tree.Load();
    tree.CreateMemo(0, "<b>'x' & \"y\"\\");
    QString list;
    AppendMemoList(tree, 0, list);
    QVERIFY(list.contains(">&lt;b&gt;&apos;x&apos; &amp; &quot;y&quot;\\</li>"));
}

// The book's file name comes from anywhere, the font name and the menu labels from settings
// and language records: none of them may end the context it is written into.
void TestTreePage::hostileOptionsStayInTheirPlace() {
    TTempFolder tmp;
    CreateTestBook(tmp.File("b.qn"));
    TSQLiteDatabase db(tmp.File("b.qn"));
    TMemoTree tree(db);
    tree.Load();
    TTreePageOptions o = SmallOptions(true);
    o.BookName = "x<img src=q onerror=\"alert('move_node:2,#,#,0,1')\">";
    o.FontName = "a;}</style><script>alert(1)</script>";
    o.Menu[0].Label = "\"+alert(1)+\"\\<b>";
    const QString page = BuildTreePage(tree, o);
    QVERIFY(page.contains("-69px;vertical-align:middle\"></div>x&lt;img src=q "
                          "onerror=&quot;alert(&apos;move_node:2,#,#,0,1&apos;)&quot;&gt;</div>"));
    QVERIFY(page.contains("font-family:\"a;}\\3c /style\\3e \\3c script\\3e alert(1)\\3c "
                          "/script\\3e \";font-size:9pt;"));
    // Markup for the menu, then a string literal for the script.
    QVERIFY(page.contains("items.createsibling.label = "
                          "\"&quot;+alert(1)+&quot;\\\\&lt;b&gt;\";"));
    QCOMPARE(page.count("<img"), 0);
    QCOMPARE(page.count("</style>"), 1);
    QCOMPARE(page.count("</script>"), 2);
}

void TestTreePage::veryDeepTree() {
    // A chain of memos each inside the one before: far deeper than a call stack allows.
    constexpr int kDepth = 200000;
    TTempFolder tmp;
    CreateTestBook(tmp.File("b.qn"));
    TSQLiteDatabase db(tmp.File("b.qn"));
    // The 200000 inserts share one transaction; each INSERT would otherwise be committed on its
    // own.
    db.ExecSQL("BEGIN");
    // Memo i has parent i - 1, so the memos form a single chain 200000 levels deep.
    for (int i = 1; i <= kDepth; ++i)
        db.ExecSQL(QString("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (%1,%2,0,0,\"m\","
                           "\"\")")
                       .arg(i)
                       .arg(i - 1));
    db.ExecSQL("COMMIT");
    TMemoTree tree(db);
    tree.Load();
    QString list;
    AppendMemoList(tree, 0, list);
    // Each level opens one ul and one li, and ids are unquoted because exp is 0.
    QCOMPARE(list.count("<ul>"), kDepth);
    QCOMPARE(list.count("</ul>"), kDepth);
    QCOMPARE(list.count("</li>"), kDepth);
    QVERIFY(list.startsWith("<ul><li id=1>m<ul><li id=2>m"));
    QVERIFY(list.contains(QString("<li id=%1>m</li></ul></li></ul></li>").arg(kDepth)));
    QVERIFY(list.endsWith("</li></ul></li></ul>"));
    // Deleting the top removes the whole chain without recursion too.
    const auto d = tree.DeleteMemo(1);
    QCOMPARE(qsizetype(d.Removed.size()), kDepth);
    QCOMPARE(db.GetTable("SELECT count(*) FROM memos")->FieldAsInteger(0), 0);
}

void TestTreePage::scripts_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    // Parent 0 is written as "#", the root id. Ids and positions are passed as quoted strings.
    QTest::newRow("create at top") << ScriptCreateNode(0, 12, "New", 0)
                                   << "$(\"#tree\").jstree(\"create_node\", \"#\", "
                                      "{\"id\":\"12\",\"text\":\"New\",\"selected\":\"true\"}, "
                                      "\"0\");";
    // A name holding "%4" must come out as is, and its backslash is doubled for the string
    // literal.
    QTest::newRow("create with %-digits and backslash")
        << ScriptCreateNode(5, 12, "a%4\\", 3)
        << "$(\"#tree\").jstree(\"create_node\", \"5\", "
           "{\"id\":\"12\",\"text\":\"a%4\\\\\",\"selected\":\"true\"}, \"3\");";
    QTest::newRow("deselect") << ScriptDeselectAll() << "$(\"#tree\").jstree().deselect_all(true);";
    QTest::newRow("select") << ScriptSelectNode(9)
                            << "$(\"#tree\").jstree(\"select_node\", \"9\");";
    QTest::newRow("scroll")
        << ScriptScrollIntoView(9)
        << "document.getElementById(\"9_anchor\").scrollIntoView({block:\"center\","
           "inline:\"center\"});";
    // Renaming escapes the new name as HTML text inside the string literal.
    QTest::newRow("rename escaped") << ScriptRenameNode(9, "<i>\"q\"")
                                    << "$(\"#tree\").jstree(\"rename_node\", \"9\", "
                                       "\"&lt;i&gt;&quot;q&quot;\");";
    QTest::newRow("delete") << ScriptDeleteNode(9)
                            << "$(\"#tree\").jstree(\"delete_node\", \"9\");";
    QTest::newRow("move to top") << ScriptMoveNode(9, 0, 2)
                                 << "$(\"#tree\").jstree(\"move_node\", \"9\", \"#\", \"2\");";
}

void TestTreePage::scripts() {
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QCOMPARE(script, expected);
}

FOLIONEST_TEST_MAIN_CORE(TestTreePage)
#include "tst_treepage.moc"
