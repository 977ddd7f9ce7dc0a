#pragma once

#include "BookFileDialog.h"

class QLabel;
class QLineEdit;

// Sets, changes or removes the password of one book file that is not open: the book is
// written anew with the new password beside itself and then put in the old file's place.
// An empty current password stands for a plain book, an empty new one makes it plain.
//
// Use: TEncryptionForm f(parent); f.BookFileName = path; ExecDialog(f);
class TEncryptionForm : public TBookFileDialog {
    Q_OBJECT

public:
    explicit TEncryptionForm(QWidget* parent = nullptr);

    QLineEdit* PasswordEdit = nullptr; // the current password
    QLineEdit* NewEdit = nullptr;
    QLineEdit* RepeatEdit = nullptr;

protected:
    void RunFailed(const TRewriteResult& result) override;
    bool CanStart() const override;

private:
    QLineEdit* AddPasswordRow(const QString& label, const char* name);
    void NewEditChange();
    void EditReturnPressed(QLineEdit* edit);
    void StartBtnClick();
};
