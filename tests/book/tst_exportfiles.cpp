/*
 * Tests two export helpers through Qt's data-driven tests. ExportFileBaseName turns a memo name
 * into a file base name, and HtmlFileBytes turns page text into the bytes written to disk. Each
 * _data slot fills a table of named rows, and the slot of the same name runs once per row,
 * fetching the row's columns and comparing the helper's result.
 */
#include "ExportFiles.h"
#include "TestSupport.h"

#include <QtTest>

class TestExportFiles : public QObject {
    Q_OBJECT
private slots:
    void baseName_data();
    void baseName();
    void longNamesFitWithTheExtension();
    void htmlBytes_data();
    void htmlBytes();
};

// The rows expect forbidden marks and control characters to be dropped, and leading dots and
// surrounding blanks to be trimmed. Inner dots, blanks and non-Latin text pass through unchanged.
// Any name left empty after that falls back to "Memo".
void TestExportFiles::baseName_data() {
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "Notes"
                           << "Notes";
    QTest::newRow("slash and backslash") << "a/b\\c"
                                         << "abc";
    QTest::newRow("every forbidden mark") << "x\"*/:<>?\\|y"
                                          << "xy";
    QTest::newRow("control characters") << QString("a\tb\nc") + QChar(0x7f) << "abc";
    QTest::newRow("empty") << ""
                           << "Memo";
    QTest::newRow("nothing left") << "/?*"
                                  << "Memo";
    QTest::newRow("blanks only") << "   "
                                 << "Memo";
    QTest::newRow("dots only") << ".."
                               << "Memo";
    // Only the leading dot goes; the inner dot in "v1.2" below stays.
    QTest::newRow("leading dot would hide it") << ".profile"
                                               << "profile";
    QTest::newRow("surrounding blanks") << "  Q3 plan "
                                        << "Q3 plan";
    QTest::newRow("inner dots and blanks stay") << "v1.2 final draft"
                                                << "v1.2 final draft";
    QTest::newRow("non-Latin") << QString::fromUtf8("東京 メモ") << QString::fromUtf8("東京 メモ");
}

void TestExportFiles::baseName() {
    QFETCH(QString, memo);
    QFETCH(QString, file);
    QCOMPARE(ExportFileBaseName(memo), file);
}

// A file name holds at most 255 bytes; the cut never splits a character.
void TestExportFiles::longNamesFitWithTheExtension() {
    for (const QString& unit : {QString("e"), QString::fromUtf8("é"), QString::fromUtf8("😀")}) {
        const QString name = ExportFileBaseName(unit.repeated(300), 5);
        QVERIFY2(name.toUtf8().size() <= 250, qPrintable(unit));
        QVERIFY2(name.toUtf8().size() > 245, qPrintable(unit));
        QCOMPARE(name, unit.repeated(name.size() / unit.size()));
    }
}

// Every row expects the UTF-8 byte order mark first and each line ended by CR LF, whatever break
// the text used. A line break is added after the last line only when it has none.
void TestExportFiles::htmlBytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray bom("\xEF\xBB\xBF");
    QTest::newRow("one line gets its break") << "<p>a</p>" << bom + "<p>a</p>\r\n";
    QTest::newRow("LF") << "a\nb" << bom + "a\r\nb\r\n";
    QTest::newRow("CR") << "a\rb" << bom + "a\r\nb\r\n";
    // CR then LF pairs into one break, but LF then CR gives two, so "a\n\rb" has an empty line
    // between a and b.
    QTest::newRow("CR LF is one break") << "a\r\nb" << bom + "a\r\nb\r\n";
    QTest::newRow("LF CR is two") << "a\n\rb" << bom + "a\r\n\r\nb\r\n";
    QTest::newRow("final break closes the last line") << "a\n" << bom + "a\r\n";
    QTest::newRow("empty lines stay") << "a\n\nb" << bom + "a\r\n\r\nb\r\n";
    // Empty text has no line to close, so only the byte order mark is written.
    QTest::newRow("empty text") << "" << bom;
    QTest::newRow("UTF-8") << QString::fromUtf8("Grüße 日本")
                           << bom + "Gr\xC3\xBC\xC3\x9F"
                                    "e \xE6\x97\xA5\xE6\x9C\xAC\r\n";
}

void TestExportFiles::htmlBytes() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(HtmlFileBytes(text), bytes);
}

FOLIONEST_TEST_MAIN_CORE(TestExportFiles)
#include "tst_exportfiles.moc"
