/*
 * Builds the password dialog that rekeys one book file. It adds three password rows to the base
 * dialog's rows: the current password, the new one and its repeat. Start is enabled only while the
 * new and repeated entries match. A click on Start hands the book path and both passwords to a
 * background rekey through StartRun. A wrong-key result is reported here and sends focus back to
 * the current password; any other failure goes to the base dialog's handler.
 */
#include "EncryptionFrm.h"

#include "LangUtils.h"
#include "MessageBoxes.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr int kEditWidth = 177;
}

TEncryptionForm::TEncryptionForm(QWidget* parent) : TBookFileDialog(parent) {
    setObjectName(QStringLiteral("EncryptionForm"));
    const TLanguageTexts& t = CurrentLanguage;
    setWindowTitle(t.Encryption);
    PasswordEdit = AddPasswordRow(t.CurrentPassword, "PasswordEdit");
    NewEdit = AddPasswordRow(t.NewPassword, "NewEdit");
    RepeatEdit = AddPasswordRow(t.RepeatPassword, "RepeatEdit");

    connect(NewEdit, &QLineEdit::textChanged, this, &TEncryptionForm::NewEditChange);
    connect(RepeatEdit, &QLineEdit::textChanged, this, &TEncryptionForm::NewEditChange);
    for (QLineEdit* edit : {PasswordEdit, NewEdit, RepeatEdit})
        connect(edit, &QLineEdit::returnPressed, this, [this, edit] { EditReturnPressed(edit); });
    connect(StartBtn, &QPushButton::clicked, this, &TEncryptionForm::StartBtnClick);
    // Sets the Start button once for the initial empty fields, because textChanged only fires on
    // later edits.
    NewEditChange();
}

QLineEdit* TEncryptionForm::AddPasswordRow(const QString& label, const char* name) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* caption = new QLabel(label + QLatin1Char(':'), this);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QLineEdit* edit = NewPasswordEdit(name, label);
    edit->setFixedWidth(kEditWidth);
    caption->setBuddy(edit);
    row->addWidget(caption, 1);
    row->addWidget(edit);
    Rows()->addLayout(row);
    return edit;
}

bool TEncryptionForm::CanStart() const {
    // Two empty fields also match, so an empty new password is accepted as a valid choice.
    return NewEdit->text() == RepeatEdit->text();
}

void TEncryptionForm::NewEditChange() {
    UpdateStartBtn();
}

void TEncryptionForm::EditReturnPressed(QLineEdit* edit) {
    // Return in a field whose pair does not match yet moves to the other field of New and Repeat;
    // Return in the current-password field goes to New.
    if (CanStart())
        StartBtn->click(); // does nothing while a run keeps it disabled
    else
        (edit == NewEdit ? RepeatEdit : NewEdit)->setFocus();
}

void TEncryptionForm::StartBtnClick() {
    // The path and both passwords are captured by value now, so the run never reads the edits
    // after it starts.
    StartRun([book = BookFileName, password = PasswordEdit->text(), newPassword = NewEdit->text()] {
        return RekeyBook(book, password, newPassword);
    });
}

void TEncryptionForm::RunFailed(const TRewriteResult& result) {
    if (result.Outcome != TRewriteOutcome::WrongKey) {
        TBookFileDialog::RunFailed(result);
        return;
    }
    ShowErrorMessage(this, CurrentLanguage.WrongPassword);
    FocusEdit(PasswordEdit);
}
