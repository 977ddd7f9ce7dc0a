/*
 * Tests WithPdfTitle and PdfTextString on minimal PDFs built byte by byte and then read back by
 * the external pdfinfo tool. SmallPdf writes the catalog, page tree, one page and an optional
 * information dictionary as numbered objects. It records each object's byte offset for the
 * cross-reference table and ends with a trailer and startxref. PdfInfoOf writes the bytes to a
 * temporary file, runs pdfinfo and parses its "Key: value" lines. The tests expect a title to be
 * appended as an incremental update that keeps other entries, a later title to win, and inputs it
 * cannot handle to come back byte for byte; initTestCase skips every test when pdfinfo is absent.
 */
#include "PdfInfo.h"
#include "TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

namespace {

// A one-page PDF written the classic way (cross-reference table and trailer), with an
// information dictionary when info is not empty.
QByteArray SmallPdf(const QByteArray& info, const QByteArray& trailerExtra = {}) {
    // Objects are numbered from 1 in list order, so catalog, pages and page are 1, 2 and 3, and
    // any information dictionary is 4, matching the fixed "2 0 R", "3 0 R", "1 0 R" and "4 0 R"
    // references.
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
    if (!info.isEmpty())
        objects << info;
    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at its "N 0 obj" line,
        // as each cross-reference entry must.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count includes the free entry for object 0, so three objects plus an information
    // dictionary give "0 5".
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype at : offsets)
        pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R" +
           (info.isEmpty() ? QByteArray() : QByteArray(" /Info 4 0 R")) + " /ID [<0A1B> <0A1B>]" +
           trailerExtra + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// What pdfinfo reads from the bytes, as "Key: value" pairs; empty when it fails.
QMap<QString, QString> PdfInfoOf(const QByteArray& pdf) {
    TTempFolder folder;
    const QString path = folder.File("t.pdf");
    WriteTestFile(path, pdf);
    QProcess process;
    // "-enc UTF-8" makes non-ASCII titles come out as UTF-8, which fromUtf8 below expects.
    process.start(QStandardPaths::findExecutable("pdfinfo"), {"-enc", "UTF-8", path});
    // A timeout or a non-zero exit gives an empty map, which titleIsSet uses to confirm first that
    // the untouched PDF is readable.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    QMap<QString, QString> values;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // Only the first colon splits, so values holding colons stay whole; colon > 0 skips lines
        // without a key.
        if (colon > 0)
            values.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return values;
}

} // namespace

class TestPdfInfo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
            QSKIP("pdfinfo (poppler-utils) is not installed");
    }
    void titleIsSet_data();
    void titleIsSet();
    void secondTitleReplacesTheFirst();
    void unknownFilesStayUnchanged_data();
    void unknownFilesStayUnchanged();
    void textString();
};

void TestPdfInfo::titleIsSet_data() {
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("producer");
    QTest::newRow("no information dictionary") << QByteArray() << "Notes"
                                               << "";
    // The escaped parentheses in the literal Producer string decode to "Maker (x) [1]", which must
    // survive the new title unchanged.
    QTest::newRow("old title replaced, other entries kept")
        << QByteArray("<< /Title (Old) /Producer (Maker \\(x\\) [1]) /CreationDate "
                      "(D:20200102030405Z) >>")
        << "Notes"
        << "Maker (x) [1]";
    // The Producer is a hex string and the Creator holds ">>" inside parentheses, while the title
    // mixes parentheses, a backslash, an unbalanced ")", CJK text and a character outside the BMP.
    QTest::newRow("marks and scripts") << QByteArray("<</Producer<4D616B6572>/Creator (a>>b)>>")
                                       << QString::fromUtf8("Q3 (draft) \\ ) 東京 😀") << "Maker";
}

void TestPdfInfo::titleIsSet() {
    QFETCH(QByteArray, info);
    QFETCH(QString, title);
    QFETCH(QString, producer);
    const QByteArray pdf = SmallPdf(info);
    QVERIFY(!PdfInfoOf(pdf).isEmpty());
    const QByteArray titled = WithPdfTitle(pdf, title);
    // An incremental update: the original bytes stay as they were.
    QVERIFY(titled.startsWith(pdf));
    QVERIFY(titled.size() > pdf.size());
    const auto values = PdfInfoOf(titled);
    QCOMPARE(values.value("Title"), title);
    QCOMPARE(values.value("Producer"), producer);
    // The page count stays 1, so the update must leave the original catalog and page tree
    // reachable.
    QCOMPARE(values.value("Pages"), QString("1"));
}

void TestPdfInfo::secondTitleReplacesTheFirst() {
    const QByteArray once = WithPdfTitle(SmallPdf("<< /Creator (Writer) >>"), "First");
    const QByteArray twice = WithPdfTitle(once, "Second");
    // The second update is appended after the first, which stays intact.
    QVERIFY(twice.startsWith(once));
    const auto values = PdfInfoOf(twice);
    QCOMPARE(values.value("Title"), QString("Second"));
    QCOMPARE(values.value("Creator"), QString("Writer"));
}

void TestPdfInfo::unknownFilesStayUnchanged_data() {
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QString>("title");
    QTest::newRow("empty title") << SmallPdf("<< /Title (Old) >>") << "";
    QTest::newRow("not a PDF") << QByteArray("hello startxref 12 %%EOF") << "T";
    QTest::newRow("empty") << QByteArray() << "T";
    // The trailer names an /Encrypt entry, and the row expects that alone to leave the file
    // untouched.
    QTest::newRow("encrypted") << SmallPdf({}, " /Encrypt 9 0 R") << "T";
    QByteArray cut = SmallPdf("<< /Producer (P) >>");
    // Cutting 12 bytes past "trailer" keeps "trailer\n<< /" and leaves the dictionary unfinished.
    // The startxref appended below still points at the real table, because an identical PDF is
    // built again to find its offset.
    cut.truncate(cut.indexOf("trailer") + 12);
    cut += "\nstartxref\n" + QByteArray::number(SmallPdf("<< /Producer (P) >>").indexOf("xref\n0"));
    QTest::newRow("trailer cut short") << cut << "T";
}

void TestPdfInfo::unknownFilesStayUnchanged() {
    QFETCH(QByteArray, pdf);
    QFETCH(QString, title);
    QCOMPARE(WithPdfTitle(pdf, title), pdf);
}

void TestPdfInfo::textString() {
    // Output is UTF-16BE hex with the FEFF byte order mark, so "A(" becomes 0041 0028 and
    // parentheses need no escaping.
    QCOMPARE(PdfTextString("A("), QByteArray("<FEFF00410028>"));
    // A character outside the BMP is written as its surrogate pair D83D DE00.
    QCOMPARE(PdfTextString(QString::fromUtf8("😀")), QByteArray("<FEFFD83DDE00>"));
}

FOLIONEST_TEST_MAIN_CORE(TestPdfInfo)
#include "tst_pdfinfo.moc"
