/*
 * Data-driven QtTest check of the script and markup builders. scripts_data pairs each output of
 * ExecCommandScript, LinkScript, InsertHtmlScript, TableMarkup or ImageMarkup with the exact text
 * expected, and scripts compares the two. The rows cover toolbar commands sent with a null value,
 * formatBlock tags, colour and font values, the link colon rule, and unlinking on an empty
 * address. They also cover escaping in JavaScript literals, HTML attributes and Base64 data URIs.
 * QtTest runs scripts once for each row built by scripts_data.
 */
#include "EditScripts.h"
#include "TestSupport.h"

#include <QtTest>

class TestEditScripts : public QObject {
    Q_OBJECT

private slots:
    // Because of the _data suffix, QtTest calls this to build the rows before it runs scripts().
    void scripts_data();
    void scripts();
};

void TestEditScripts::scripts_data() {
    // These column names must match the QFETCH names in scripts().
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");

    // The plain commands of the toolbar, as the page must receive them.
    for (const char* command :
         {"bold", "italic", "underline", "strikethrough", "justifyLeft", "justifyCenter",
          "justifyRight", "justifyFull", "insertUnorderedList", "insertOrderedList", "indent",
          "outdent", "insertHorizontalRule", "removeFormat", "unLink"})
        QTest::newRow(command) << ExecCommandScript(QLatin1String(command))
                               << QStringLiteral("document.execCommand(\"%1\", false, null);")
                                      .arg(QLatin1String(command));
    // Row names are built as "formatBlock p", "formatBlock h1" and so on, so each row name stays
    // unique.
    for (const char* block : {"p", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "address"})
        QTest::newRow(qPrintable(QStringLiteral("formatBlock %1").arg(QLatin1String(block))))
            << ExecCommandScript("formatBlock", QLatin1String(block))
            << QStringLiteral("document.execCommand(\"formatBlock\", false, \"%1\");")
                   .arg(QLatin1String(block));
    QTest::newRow("fontSize medium is 3")
        << ExecCommandScript("fontSize", "3") << R"(document.execCommand("fontSize", false, "3");)";
    QTest::newRow("foreColor") << ExecCommandScript("foreColor", "#FF8000")
                               << R"(document.execCommand("foreColor", false, "#FF8000");)";
    QTest::newRow("backColor") << ExecCommandScript("backColor", "#00FF00")
                               << R"(document.execCommand("backColor", false, "#00FF00");)";
    QTest::newRow("fontName") << ExecCommandScript("fontName", "DejaVu Sans")
                              << R"(document.execCommand("fontName", false, "DejaVu Sans");)";

    // Links: the colon rule and removal.
    QTest::newRow("link without colon")
        << LinkScript("intranet") << R"(document.execCommand("createLink", false, "intranet:");)";
    QTest::newRow("link with colon")
        << LinkScript("https://example.org/a")
        << R"(document.execCommand("createLink", false, "https://example.org/a");)";
    // A colon anywhere, not only after a scheme, stops the append: "a:b" stays as it is.
    QTest::newRow("link colon anywhere")
        << LinkScript("a:b") << R"(document.execCommand("createLink", false, "a:b");)";
    // An empty address produces unLink instead of createLink.
    QTest::newRow("empty link removes")
        << LinkScript("") << R"(document.execCommand("unLink", false, null);)";

    // Values that would end the literal or the element arrive as typed.
    QTest::newRow("quotes") << LinkScript(R"(x:"a" 'b')")
                            << R"(document.execCommand("createLink", false, "x:\"a\" 'b'");)";
    QTest::newRow("backslash") << LinkScript(R"(file:C:\dir\)")
                               << R"(document.execCommand("createLink", false, "file:C:\\dir\\");)";
    QTest::newRow("script end")
        << ExecCommandScript("fontName", "</script><b>")
        << R"(document.execCommand("fontName", false, "\u003c/script>\u003cb>");)";
    // CR and LF come out as \r and \n escapes, and since there is no colon, ":" is still appended
    // after them.
    QTest::newRow("line break") << LinkScript("a\r\nb")
                                << R"(document.execCommand("createLink", false, "a\r\nb:");)";
    QTest::newRow("non-ASCII") << ExecCommandScript("fontName", "Schrift Äöü 明朝")
                               << R"(document.execCommand("fontName", false, "Schrift Äöü 明朝");)";

    // Tables: the Part's markup, values escaped for their attribute.
    TTableValues twoByThree;
    twoByThree.Rows = 2;
    twoByThree.Columns = 3;
    // With only Rows and Columns set, width, margins and border colour come out as 100%, auto and
    // #cccccc, and each cell holds &nbsp;.
    QTest::newRow("table 2 x 3 defaults")
        << TableMarkup(twoByThree)
        << "<table border='1' cellpadding='3' cellspacing='3' style='width:100%; border: 1px "
           "solid #cccccc; margin-left:auto; margin-right:auto; border-collapse: collapse;'>"
           "<tbody><tr><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td></tr>"
           "<tr><td>&nbsp;</td><td>&nbsp;</td><td>&nbsp;</td></tr></tbody></table>";
    TTableValues hostile;
    hostile.Rows = 1;
    hostile.Columns = 1;
    // The single quote becomes &apos;, so this value cannot leave the style attribute, and "<",
    // ">" and "&" in the margin become entities.
    hostile.Width = "50%' onclick='alert(1)";
    hostile.MarginLeft = "<b>&";
    hostile.BorderColor = "#CCCCCC";
    QTest::newRow("table values escaped")
        << TableMarkup(hostile)
        << "<table border='1' cellpadding='3' cellspacing='3' style='width:50%&apos; "
           "onclick=&apos;alert(1); border: 1px solid #CCCCCC; margin-left:&lt;b&gt;&amp;; "
           "margin-right:auto; border-collapse: collapse;'><tbody><tr><td>&nbsp;</td></tr>"
           "</tbody></table>";
    // Zero rows yields an empty tbody.
    TTableValues none;
    none.Rows = 0;
    QTest::newRow("table without rows")
        << TableMarkup(none)
        << "<table border='1' cellpadding='3' cellspacing='3' style='width:100%; border: 1px "
           "solid #cccccc; margin-left:auto; margin-right:auto; border-collapse: collapse;'>"
           "<tbody></tbody></table>";
    QTest::newRow("insertHTML")
        << InsertHtmlScript("<td class='a'>\"</td>")
        << R"(document.execCommand("insertHTML", false, "\u003ctd class='a'>\"\u003c/td>");)";

    // Pictures: Base64 as a URI component ("+", "/" and "=" escaped).
    QTest::newRow("image")
        << ImageMarkup("middle", "image/jpg", "ab+/cd==")
        << "<img style='vertical-align:middle;' src='data:image/jpg;base64,ab%2B%2Fcd%3D%3D'>";
    // The mime type is escaped for the attribute (' becomes &apos;), while the Base64 part is
    // percent-encoded instead.
    QTest::newRow("image type escaped")
        << ImageMarkup("top", "image/x'y", "QQ==")
        << "<img style='vertical-align:top;' src='data:image/x&apos;y;base64,QQ%3D%3D'>";
}

// Runs once per row, and QFETCH reads that row's two columns.
void TestEditScripts::scripts() {
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QCOMPARE(script, expected);
}

// The moc include below is needed because this Q_OBJECT class is declared in the .cpp file itself.
FOLIONEST_TEST_MAIN_CORE(TestEditScripts)
#include "tst_editscripts.moc"
