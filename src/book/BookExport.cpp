// Printing the memo page and saving it as a PDF or HTML file. All three work on the page as
// the memo browser shows it, unsaved changes included, and never store anything in the book.
#include "BookFrm.h"

#include "AppSettings.h"
#include "Browser.h"
#include "ExportFiles.h"
#include "LangUtils.h"
#include "MessageBoxes.h"
#include "SearchScripts.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

namespace {

// Asks where a memo's export goes, starting in InitialDir with the memo's name offered, and
// writes the chosen folder back. Replacing an existing file is confirmed, with the toolkit's
// own (translated) question; No returns to the dialog. Empty when cancelled.
QString AskExportFile(QWidget* parent, const QString& title, const QString& filter,
                      const QString& extension, const QString& memoName) {
    QFileDialog dialog(parent, title,
                       ReadRegString(QStringLiteral("InitialDir"), DefaultInitialDir()));
    dialog.setObjectName(QStringLiteral("ExportFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(extension);
    dialog.setNameFilter(filter);
    dialog.selectNameFilter(filter);
    // The question is asked here, through the program's message box, not inside the dialog.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(ExportFileBaseName(memoName, int(extension.size()) + 1) + QLatin1Char('.') +
                      extension);
    for (;;) {
        if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        const QString file = dialog.selectedFiles().first();
        const QFileInfo info(file);
        if (info.exists() &&
            !AskYesNo(parent, QCoreApplication::translate(
                                  "QFileDialog", "%1 already exists.\nDo you want to replace it?")
                                  .arg(info.fileName())))
            continue;
        WriteRegString(QStringLiteral("InitialDir"), WithTrailingSeparator(info.path()));
        return file;
    }
}

} // namespace

QString TBookForm::ShownMemoName() {
    auto t =
        Database->GetTable(QStringLiteral("SELECT nme FROM memos WHERE id=%1").arg(FShownMemo));
    return t->Eof() ? QString() : t->FieldAsString(0);
}

void TBookForm::ConnectExport() {
    TextChromium->OnPdfPrintFinished = [this](TChromium*, const QString&, bool ok) {
        if (ok)
            return;
        const QString error = TextChromium->PdfPrintError();
        ShowErrorMessage(this, error.isEmpty() ? CurrentLanguage.ErrorTryAgain : error);
    };
    TextChromium->OnPrintFinished = [this](TChromium*, bool ok) {
        if (!ok)
            ShowErrorMessage(this, CurrentLanguage.ErrorTryAgain);
    };
}

void TBookForm::PrintBtnClick() {
    if (!FShownMemo || TextClosing || FCloseRequested)
        return;
    TextChromium->Print();
}

void TBookForm::PdfBtnClick() {
    if (!FShownMemo || TextClosing || FCloseRequested)
        return;
    const QString name = ShownMemoName();
    const QString file = AskExportFile(this, CurrentLanguage.SaveAsPdf,
                                       QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"), name);
    if (file.isEmpty() || TextClosing || FCloseRequested)
        return;
    // A print or an earlier PDF that is still being written holds the engine's printer.
    if (!TextChromium->PrintToPDF(file, name))
        ShowErrorMessage(this, CurrentLanguage.ErrorTryAgain);
}

void TBookForm::ExportBtnClick() {
    if (!FShownMemo || TextClosing || FCloseRequested)
        return;
    SaveHtml = true;
    // A text already on its way (a save) serves the export too: it is the page as it is now.
    if (!FTextRequested && TextChromium->Initialized()) {
        FTextRequested = true;
        TextChromium->RetrieveHTML();
    }
}

void TBookForm::SaveHtmlFile(const QString& html) {
    if (!FShownMemo || TextClosing || FCloseRequested)
        return;
    const QString file =
        AskExportFile(this, CurrentLanguage.SaveAsHtml, QStringLiteral("HTML (*.html)"),
                      QStringLiteral("html"), ShownMemoName());
    if (file.isEmpty())
        return;
    // Written beside the target and renamed over it: a failed write leaves no partial file.
    QSaveFile out(file);
    const QByteArray bytes = HtmlFileBytes(WithoutMarkLayer(html));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        ShowErrorMessage(this, out.errorString());
}
