/*
 * Tests the memo page helpers. NormaliseMemoContent shapes stored memo text for showing, and
 * BuildMemoPage wraps that text in a full HTML page styled from a TMemoPageStyle. MemoBodyFromPage
 * takes the body back out of a page for storing, and MemoPageStyleFromSettings fills the style
 * from settings. styleFromSettings writes settings with WriteRegInteger and WriteRegString, so
 * later reads in the same run see those values.
 */
#include "MemoPage.h"
#include "TestSupport.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QtTest>

class TestMemoPage : public QObject {
    Q_OBJECT

private slots:
    void normalise_data();
    void normalise();
    void exactPage();
    void bodyForStoring_data();
    void bodyForStoring();
    void styleFromSettings();
    void hostileStyleValuesStayInTheirPlace_data();
    void hostileStyleValuesStayInTheirPlace();
};

// Only the text between the body tags is kept, and text outside is dropped as soon as either tag
// is present. Every CR and LF is removed, even inside pre. A result that ends up empty becomes a
// paragraph holding a non-breaking space. The body tag match is case-sensitive, so "<BODY>" stays
// as ordinary markup.
void TestMemoPage::normalise_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << ""
                           << "<p>&nbsp;</p>";
    QTest::newRow("plain markup") << "<p>abc</p>"
                                  << "<p>abc</p>";
    QTest::newRow("whole document") << "<html><head><title>t</title></head><body>abc</body></html>"
                                    << "abc";
    QTest::newRow("text before body dropped") << "junk<body>abc</body>tail"
                                              << "abc";
    QTest::newRow("only closing body") << "abc</body>tail"
                                       << "abc";
    QTest::newRow("only opening body") << "head<body>abc"
                                       << "abc";
    QTest::newRow("line breaks, also in pre") << "<pre>a\r\nb\nc</pre>"
                                              << "<pre>abc</pre>";
    QTest::newRow("only line breaks") << "\r\n\n"
                                      << "<p>&nbsp;</p>";
    // The html tags are removed even without body tags, and the empty remainder gets the
    // placeholder paragraph.
    QTest::newRow("html tags only") << "<html></html>"
                                    << "<p>&nbsp;</p>";
    QTest::newRow("upper-case tags kept") << "<BODY>x</BODY>"
                                          << "<BODY>x</BODY>";
}

void TestMemoPage::normalise() {
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(NormaliseMemoContent(stored), shown);
}

// A default style gives 5px vertical and 10px horizontal padding and font-size medium. The font
// family is written in double quotes, and the whole page is one line.
void TestMemoPage::exactPage() {
    TMemoPageStyle style;
    style.FontType = "DejaVu Sans";
    QCOMPARE(BuildMemoPage("<p>x</p>", style),
             QString("<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" "
                     "content=\"text/html; charset=utf-8\" /><meta name=\"viewport\" "
                     "content=\"width=device-width, initial-scale=1.0\"><style>html{margin:0;"
                     "padding:0;}body{margin:0;padding:5px 10px;font-family:\"DejaVu Sans\";"
                     "font-size:medium;image-rendering:high-quality;font-smoothing:always;"
                     "text-rendering:geometricPrecision;color-scheme:light dark;}</style></head>"
                     "<body><p>x</p></body></html>"));
}

// The LF inside "Hello\n world" goes and the space after it stays, which gives "Hello world". The
// CR LF between the closing p and the closing body tag disappears too.
void TestMemoPage::bodyForStoring_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("stored");
    QTest::newRow("browser's page text")
        << "<html><head><style>x</style></head><body><p>Hello\n world</p>\r\n</body></html>"
        << "<p>Hello world</p>";
    QTest::newRow("no body tags") << "<p>a</p>\n"
                                  << "<p>a</p>";
    QTest::newRow("empty body") << "<html><body></body></html>"
                                << "";
}

void TestMemoPage::bodyForStoring() {
    QFETCH(QString, page);
    QFETCH(QString, stored);
    QCOMPARE(MemoBodyFromPage(page), stored);
}

// With nothing stored yet the defaults are 5, 10 and medium, and the argument becomes FontType.
// Once a vertical margin of 0 is written, it shows as "0px", so zero is taken as a real value and
// not as unset.
void TestMemoPage::styleFromSettings() {
    TMemoPageStyle s = MemoPageStyleFromSettings("Window Font");
    QCOMPARE(s.VertMargin, 5);
    QCOMPARE(s.HorzMargin, 10);
    QCOMPARE(s.FontType, QString("Window Font"));
    QCOMPARE(s.FontSize, QString("medium"));
    WriteRegInteger("VertMargin", 0);
    WriteRegInteger("HorzMargin", 30);
    WriteRegString("DefaultFontType", "Serif");
    WriteRegString("DefaultFontSize", "x-large");
    s = MemoPageStyleFromSettings("Window Font");
    QVERIFY(
        BuildMemoPage("", s).contains("padding:0px 30px;font-family:\"Serif\";font-size:x-large;"));
}

// Settings are outside input too (another program may write them): no value may end the
// declaration, the style sheet or the element it stands in.
void TestMemoPage::hostileStyleValuesStayInTheirPlace_data() {
    // The expected declarations show the font name escaped in CSS hex form followed by a space: <
    // as \3c, > as \3e, " as \22 and a backslash as \5c. Semicolons and braces stay, since inside
    // the quoted string they cannot end anything. The size must be a keyword; anything else, empty
    // included, becomes medium.
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("style");
    QTest::newRow("font ends the style element")
        << "x</style><script>alert(1)</script>"
        << "medium"
        << "font-family:\"x\\3c /style\\3e \\3c script\\3e alert(1)\\3c /script\\3e \";"
           "font-size:medium;";
    QTest::newRow("font ends the declaration") << "a;}body{color:red"
                                               << "small"
                                               << "font-family:\"a;}body{color:red\";"
                                                  "font-size:small;";
    QTest::newRow("font with quotes") << "My \"Font\"\\"
                                      << "large"
                                      << "font-family:\"My \\22 Font\\22 \\5c \";"
                                         "font-size:large;";
    QTest::newRow("size that is no keyword") << "Serif"
                                             << "1px;}</style><script>alert(1)</script>"
                                             << "font-family:\"Serif\";font-size:medium;";
    QTest::newRow("empty size") << "Serif"
                                << ""
                                << "font-family:\"Serif\";font-size:medium;";
}

void TestMemoPage::hostileStyleValuesStayInTheirPlace() {
    QFETCH(QString, font);
    QFETCH(QString, size);
    QFETCH(QString, style);
    TMemoPageStyle s;
    s.FontType = font;
    s.FontSize = size;
    const QString page = BuildMemoPage("<p>x</p>", s);
    // Besides the expected declaration, the page may hold no script tag and only its own closing
    // style tag.
    QVERIFY2(page.contains(style), qPrintable(page));
    QCOMPARE(page.count("<script"), 0);
    QCOMPARE(page.count("</style>"), 1);
}

FOLIONEST_TEST_MAIN_CORE(TestMemoPage)
#include "tst_memopage.moc"
