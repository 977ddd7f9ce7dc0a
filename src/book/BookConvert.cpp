// Books of the older format: recognised by their password while the book window opens,
// converted after the user's consent, then opened as any book.
#include "BookFrm.h"

#include "BookRewrite.h"
#include "FireDACDecrypt.h"
#include "LangUtils.h"
#include "MessageBoxes.h"

bool TBookForm::ConvertOlderFormat(const QString& password) {
    if (!IsOlderFormat(BookFileName, password))
        return false;
    if (!AskYesNo(this, CurrentLanguage.ConfirmConvertOldBook))
        return false;

    // The book is decrypted into memory only and written from there, encrypted, into the
    // new file that then takes the book's place.
    QByteArray image;
    if (!RemoveOlderEncryption(BookFileName, password, image)) {
        ShowErrorMessage(this, CurrentLanguage.ErrorTryAgain);
        return false;
    }
    // The window's connection lets go of the old file before it is replaced.
    Database.reset();
    const TRewriteResult result = ReplaceBookFromImage(BookFileName, image, password);
    try {
        Database = std::make_unique<TSQLiteDatabase>(BookFileName);
    } catch (...) {
        ShowErrorMessage(this, ExceptionMessage(std::current_exception()));
        return false;
    }
    switch (result.Outcome) {
    case TRewriteOutcome::Replaced:
        return true;
    case TRewriteOutcome::ExportFailed:
        ShowErrorMessage(this, CurrentLanguage.ErrorTryAgain);
        return false;
    case TRewriteOutcome::BookMissing:
        ShowErrorMessage(this, CurrentLanguage.FileNotFound);
        return false;
    case TRewriteOutcome::BookReadOnly:
        ShowErrorMessage(this, CurrentLanguage.FileReadOnly);
        return false;
    default:
        ShowErrorMessage(this, result.Message);
        return false;
    }
}
