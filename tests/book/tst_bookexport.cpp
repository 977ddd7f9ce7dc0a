#include "AppSettings.h"
#include "BookTestSupport.h"
#include "DialogTestSupport.h"
#include "LangUtils.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr int WaitMs = 60000;

// What the save dialog offered when it was answered.
struct TSaveSeen {
    bool Shown = false;
    QString Title;
    QString Offered; // the file name preset in the dialog
    QString Folder;  // the folder it started in
    QString Filter;
};

// Answers the next save dialog with path, or cancels it when path is empty.
std::shared_ptr<TSaveSeen> AnswerNextSave(const QString& path) {
    auto seen = std::make_shared<TSaveSeen>();
    QueueDialogAnswer([seen, path](QDialog* d) {
        seen->Shown = true;
        seen->Title = d->windowTitle();
        auto* dialog = qobject_cast<QFileDialog*>(d);
        if (!dialog || path.isEmpty()) {
            d->reject();
            return;
        }
        seen->Offered = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        seen->Folder = dialog->directory().absolutePath();
        seen->Filter = dialog->selectedNameFilter();
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    return seen;
}

// Answers the next print dialog with the PDF file printer writing to path.
std::shared_ptr<TDialogSeen> AnswerNextPrint(const QString& path) {
    return AnswerNext([path](QDialog* d) {
        auto* printers = d->findChild<QComboBox*>(QStringLiteral("printers"));
        auto* file = d->findChild<QLineEdit*>(QStringLiteral("filename"));
        if (!qobject_cast<QPrintDialog*>(d) || !printers || !file) {
            d->reject();
            return;
        }
        // The file printers follow the system's queues.
        printers->setCurrentIndex(printers->count() - 1);
        file->setText(path);
        d->accept();
    });
}

QString Run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(QStandardPaths::findExecutable(program), args);
    if (!process.waitForFinished(WaitMs))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString PdfText(const QString& path) {
    return Run("pdftotext", {"-enc", "UTF-8", path, "-"});
}

QString PdfTitle(const QString& path) {
    for (const QString& line : Run("pdfinfo", {"-enc", "UTF-8", path}).split('\n'))
        if (line.startsWith("Title:"))
            return line.mid(6).trimmed();
    return {};
}

// A PDF that has been written completely (the file appears only whole, or ends with its
// end marker when the toolkit's printer writes it).
bool PdfDone(const QString& path) {
    return QTest::qWaitFor(
        [&] {
            const QByteArray bytes = ReadTestFile(path);
            return bytes.startsWith("%PDF") && bytes.trimmed().endsWith("%%EOF");
        },
        WaitMs);
}

// The share of dark pixels on the first page of a PDF drawn at a low resolution.
double DarkShare(const QString& pdf, const QString& folder) {
    const QString base = QDir(folder).filePath("page");
    Run("pdftoppm", {"-r", "20", "-gray", "-f", "1", "-l", "1", "-singlefile", pdf, base});
    const QImage page(base + ".pgm");
    if (page.isNull())
        return -1;
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 128;
    return double(dark) / (page.width() * page.height());
}

// Every line break is CR LF and the last line has one too.
bool CrLfLines(const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))
            return false;
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return false;
    }
    return bytes.endsWith("\r\n");
}

void RenameMemo(const QString& book, int id, const QString& name) {
    TSQLiteDatabase db(book);
    db.AddParamText(":nme", name);
    db.ExecSQL(QString("UPDATE memos SET nme=:nme WHERE id=%1").arg(id));
    db.ParamsClear();
}

} // namespace

class TestBookExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        for (const char* tool : {"pdftotext", "pdfinfo", "pdftoppm"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP("poppler-utils are not installed");
    }
    void init() {
        WriteRegBool("ReadOnly", true);
        ClearDialogAnswers();
    }
    void pdfOfAMemo();
    void pdfReplacesOnlyWhenConfirmed();
    void pdfToAnUnwritablePlaceShowsTheError();
    void htmlOfAnEmptyMemo();
    void htmlIncludesAPendingChangeAndStoresNothing();
    void autosaveDuringHtmlExportStoresAndSaves();
    void printGoesToThePrinter();
    void readOnlyBookExportsAndStaysUnchanged();
};

void TestBookExport::pdfOfAMemo() {
    TMemoBook b("<p>marmalade inventory</p>");
    RenameMemo(b.Path, 1, "Notes/Q3: plan");
    TTempFolder start, target;
    WriteRegString("InitialDir", WithTrailingSeparator(start.Path()));
    QVERIFY(b.Open());
    const QString pdf = target.File("out.pdf");
    auto seen = AnswerNextSave(pdf);
    b.Form->PdfBtn->click();
    QVERIFY(seen->Shown);
    QCOMPARE(seen->Title, CurrentLanguage.SaveAsPdf);
    QCOMPARE(seen->Offered, QString("NotesQ3 plan.pdf"));
    QCOMPARE(seen->Folder, start.Path());
    QCOMPARE(seen->Filter, QString("PDF (*.pdf)"));
    QVERIFY(PdfDone(pdf));
    QVERIFY2(PdfText(pdf).contains("marmalade inventory"), qPrintable(PdfText(pdf)));
    QCOMPARE(PdfTitle(pdf), QString("Notes/Q3: plan"));
    QCOMPARE(ReadRegString("InitialDir", ""), WithTrailingSeparator(target.Path()));
    // Nothing is shown on success and nothing is stored.
    QVERIFY(Settle(b.Form->TextChromium));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(!b.Form->HasPendingEdit());
    QCOMPARE(b.Stored(1), QString("<p>marmalade inventory</p>"));
}

void TestBookExport::pdfReplacesOnlyWhenConfirmed() {
    TMemoBook b("<p>replacement</p>");
    QVERIFY(b.Open());
    TTempFolder folder;
    const QString pdf = folder.File("old.pdf");
    WriteTestFile(pdf, "keep");

    // No returns to the dialog, which is then cancelled: the file stays.
    auto first = AnswerNextSave(pdf);
    auto question = AnswerNextMessageBox(QMessageBox::No);
    auto again = AnswerNextSave({});
    b.Form->PdfBtn->click();
    QVERIFY(first->Shown && question->Shown && again->Shown);
    QCOMPARE(question->Icon, QMessageBox::Question);
    QVERIFY2(question->Text.contains("old.pdf"), qPrintable(question->Text));
    QVERIFY(Settle(b.Form->TextChromium));
    QCOMPARE(ReadTestFile(pdf), QByteArray("keep"));

    AnswerNextSave(pdf);
    AnswerNextMessageBox(QMessageBox::Yes);
    b.Form->PdfBtn->click();
    QCOMPARE(PendingDialogAnswers(), 0);
    QVERIFY(PdfDone(pdf));
    QVERIFY(PdfText(pdf).contains("replacement"));
}

// The folder cannot take the file: the error is shown and no file appears.
void TestBookExport::pdfToAnUnwritablePlaceShowsTheError() {
    TMemoBook b;
    QVERIFY(b.Open());
    TTempFolder folder;
    WriteTestFile(folder.File("plain"), "a file, not a folder");
    AnswerNextSave(folder.File("plain/memo.pdf"));
    auto error = AnswerNextMessageBox();
    b.Form->PdfBtn->click();
    QVERIFY(QTest::qWaitFor([&] { return error->Shown; }, WaitMs));
    QCOMPARE(error->Icon, QMessageBox::Critical);
    QCOMPARE(error->Title, QString(kAppTitle));
    QVERIFY(!error->Text.isEmpty());
    QCOMPARE(FolderFiles(folder.Path()), QStringList({"plain"}));
    QCOMPARE(ReadTestFile(folder.File("plain")), QByteArray("a file, not a folder"));
}

void TestBookExport::htmlOfAnEmptyMemo() {
    TMemoBook b("");
    QVERIFY(b.Open());
    TTempFolder folder;
    const QString html = folder.File("memo.html");
    auto seen = AnswerNextSave(html);
    b.Form->ExportBtn->click();
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(html); }, WaitMs));
    QCOMPARE(seen->Title, CurrentLanguage.SaveAsHtml);
    QCOMPARE(seen->Offered, QString("A.html"));
    QCOMPARE(seen->Filter, QString("HTML (*.html)"));
    const QByteArray bytes = ReadTestFile(html);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF<!DOCTYPE html>"));
    QVERIFY(CrLfLines(bytes));
    const QString text = QString::fromUtf8(bytes.mid(3));
    // The whole document: the page's style block and the single empty paragraph.
    QVERIFY2(text.contains("<style>html{margin:0;padding:0;}body{margin:0;padding:5px 10px;"),
             qPrintable(text));
    QVERIFY2(text.contains("<body><p>&nbsp;</p></body></html>\r\n"), qPrintable(text));
    QCOMPARE(b.Stored(1), QString());
}

void TestBookExport::htmlIncludesAPendingChangeAndStoresNothing() {
    TMemoBook b;
    QVERIFY(b.Open());
    QVERIFY(b.Type("XYZ"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    TTempFolder folder;
    const QString html = folder.File("memo.html");
    AnswerNextSave(html);
    b.Form->ExportBtn->click();
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(html); }, WaitMs));
    QVERIFY(QString::fromUtf8(ReadTestFile(html)).contains("<p>alphaXYZ</p>"));
    QVERIFY(Settle(b.Form->TextChromium));
    // The change stays marked and unstored until the save cycle stores it.
    QVERIFY(b.Form->HasPendingEdit());
    QVERIFY(b.Form->Timer3->isActive());
    QCOMPARE(b.Stored(1), QString("<p>alpha</p>"));
    QVERIFY(b.Form->StorePendingEdit(WaitMs));
    QCOMPARE(b.Stored(1), QString("<p>alphaXYZ</p>"));
}

// The autosave falls due while the export's text is on its way: the text is stored and the
// save dialog still comes.
void TestBookExport::autosaveDuringHtmlExportStoresAndSaves() {
    TMemoBook b;
    QVERIFY(b.Open());
    QVERIFY(b.Type("Q"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    TTempFolder folder;
    const QString html = folder.File("memo.html");
    auto seen = AnswerNextSave(html);
    b.Form->ExportBtn->click();
    QVERIFY(QMetaObject::invokeMethod(b.Form->Timer3, "timeout"));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(html); }, WaitMs));
    QVERIFY(seen->Shown);
    QVERIFY(QString::fromUtf8(ReadTestFile(html)).contains("<p>alphaQ</p>"));
    QCOMPARE(b.Stored(1), QString("<p>alphaQ</p>"));
    QVERIFY(!b.Form->HasPendingEdit());
}

// Printing goes through the system's print dialog; the PDF file printer stands in for a
// queue. The toolkit prints the page as pictures, so its ink is measured, not its text.
void TestBookExport::printGoesToThePrinter() {
    TMemoBook b("<p style=\"font-size:160px;font-weight:bold\">WWW</p>");
    QVERIFY(b.Open());
    QVERIFY(b.Form->DesignModeBtn->isChecked());
    TTempFolder folder;
    const QString out = folder.File("printed.pdf");
    auto seen = AnswerNextPrint(out);
    b.Form->PrintBtn->click();
    QVERIFY(seen->Shown);
    QVERIFY(PdfDone(out));
    QVERIFY2(DarkShare(out, folder.Path()) > 0.01, "the printed page is blank");
    // The file can be complete before the engine reports the end of printing; until then a
    // second print is not taken.
    QTRY_VERIFY_WITH_TIMEOUT(!b.Form->TextChromium->Printing(), WaitMs);

    // Cancelled: nothing is printed.
    const QString none = folder.File("none.pdf");
    AnswerNext([](QDialog* d) { d->reject(); });
    b.Form->PrintBtn->click();
    QCOMPARE(PendingDialogAnswers(), 0);
    QVERIFY(Settle(b.Form->TextChromium));
    QVERIFY(!QFile::exists(none));
}

void TestBookExport::readOnlyBookExportsAndStaysUnchanged() {
    TMemoBook b("<p style=\"font-size:160px\">WWW readonly</p>");
    QFile::setPermissions(b.Path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QByteArray before = ReadTestFile(b.Path);
    QVERIFY(b.Open());
    QVERIFY(b.Form->BookReadOnly);
    QVERIFY(!b.Form->DesignModeBtn->isChecked());
    TTempFolder folder;

    AnswerNextPrint(folder.File("printed.pdf"));
    b.Form->PrintBtn->click();
    QVERIFY(PdfDone(folder.File("printed.pdf")));
    QVERIFY(DarkShare(folder.File("printed.pdf"), folder.Path()) > 0.01);

    AnswerNextSave(folder.File("memo.pdf"));
    b.Form->PdfBtn->click();
    QVERIFY(PdfDone(folder.File("memo.pdf")));
    QVERIFY(PdfText(folder.File("memo.pdf")).contains("readonly"));

    AnswerNextSave(folder.File("memo.html"));
    b.Form->ExportBtn->click();
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(folder.File("memo.html")); }, WaitMs));
    QVERIFY(QString::fromUtf8(ReadTestFile(folder.File("memo.html"))).contains("readonly</p>"));

    b.Host.reset();
    QCOMPARE(ReadTestFile(b.Path), before);
}

FOLIONEST_BROWSER_TEST_MAIN(TestBookExport)
#include "tst_bookexport.moc"
