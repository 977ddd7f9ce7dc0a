#pragma once

#include "BookFileDialog.h"

class QLabel;
class QLineEdit;
class QWidget;

// Compacts one book file that is not open: the book is written anew without its free pages,
// with the same password, beside itself and then put in the old file's place. The password
// row appears only once the book turns out to be encrypted.
//
// Use: TOptimizeForm f(parent); f.BookFileName = path; ExecDialog(f);
class TOptimizeForm : public TBookFileDialog {
    Q_OBJECT

public:
    explicit TOptimizeForm(QWidget* parent = nullptr);

    QLabel* DescriptionLabel = nullptr;
    QWidget* PasswordRow = nullptr; // hidden until the book turns out to be encrypted
    QLineEdit* PasswordEdit = nullptr;

protected:
    void RunFailed(const TRewriteResult& result) override;

private:
    void StartBtnClick();
};
