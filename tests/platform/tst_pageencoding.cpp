/*
 * Data-driven checks that JsString and CssString turn any text into a double-quoted literal for a
 * script or a style sheet. Each _data slot adds rows of input text and the expected literal, and
 * the matching slot fetches one row and compares. The script rows expect backslashes, double
 * quotes, line breaks, U+2028 and control characters to be escaped, and "<" to be escaped so the
 * text cannot end a script element. The CSS rows expect hex escapes. In both, plain and non-ASCII
 * letters pass through unchanged.
 */
#include "PageEncoding.h"
#include "TestSupport.h"

#include <QtTest>

class TestPageEncoding : public QObject {
    Q_OBJECT
private slots:
    void jsString_data();
    void jsString();
    void cssString_data();
    void cssString();
};

void TestPageEncoding::jsString_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    QTest::newRow("plain") << "abc"
                           << "\"abc\"";
    QTest::newRow("trailing backslash") << "a\\"
                                        << "\"a\\\\\"";
    QTest::newRow("quotes") << "a\"b'c"
                            << "\"a\\\"b'c\"";
    QTest::newRow("line breaks") << "a\r\nb"
                                 << "\"a\\r\\nb\"";
    QTest::newRow("line separator") << QString("a") + QChar(0x2028) << "\"a\\u2028\"";
    QTest::newRow("control") << QString("a") + QChar(1) << "\"a\\u0001\"";
    QTest::newRow("end of script element") << "</script><b>"
                                           << "\"\\u003c/script>\\u003cb>\"";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Straße 東京")
                               << QString::fromUtf8("\"Straße 東京\"");
}

void TestPageEncoding::jsString() {
    QFETCH(QString, text);
    QFETCH(QString, literal);
    QCOMPARE(JsString(text), literal);
}

void TestPageEncoding::cssString_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    QTest::newRow("font name") << "DejaVu Sans"
                               << "\"DejaVu Sans\"";
    QTest::newRow("quote and backslash") << "a\"b\\"
                                         << "\"a\\22 b\\5c \"";
    QTest::newRow("end of rule and style element") << "x;}</style>"
                                                   << "\"x;}\\3c /style\\3e \"";
    QTest::newRow("line break") << "a\nb"
                                << "\"a\\a b\"";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Noto Sans 日本")
                               << QString::fromUtf8("\"Noto Sans 日本\"");
}

void TestPageEncoding::cssString() {
    QFETCH(QString, text);
    QFETCH(QString, literal);
    QCOMPARE(CssString(text), literal);
}

FOLIONEST_TEST_MAIN_CORE(TestPageEncoding)
#include "tst_pageencoding.moc"
