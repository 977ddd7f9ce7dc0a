/*
 * Builds the dialog that compacts a book file through the base dialog's StartRun. It holds a
 * wrapped description and a password row that starts hidden. The first run sends an empty
 * password; a wrong-key result then reveals the row, and later runs send its text. Other failures
 * go to the base dialog's handler.
 */
#include "OptimizeFrm.h"

#include "LangUtils.h"
#include "MessageBoxes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TOptimizeForm::TOptimizeForm(QWidget* parent) : TBookFileDialog(parent) {
    setObjectName(QStringLiteral("OptimizeForm"));
    const TLanguageTexts& t = CurrentLanguage;
    setWindowTitle(t.Optimize);

    DescriptionLabel = new QLabel(t.OptimizeDescription, this);
    DescriptionLabel->setObjectName(QStringLiteral("DescriptionLabel"));
    DescriptionLabel->setWordWrap(true);
    Rows()->addWidget(DescriptionLabel);

    PasswordRow = new QWidget(this);
    PasswordRow->setObjectName(QStringLiteral("PasswordRow"));
    auto* row = new QHBoxLayout(PasswordRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* caption = new QLabel(t.Password + QLatin1Char(':'), PasswordRow);
    PasswordEdit = NewPasswordEdit("PasswordEdit", t.Password);
    caption->setBuddy(PasswordEdit);
    row->addWidget(caption);
    row->addWidget(PasswordEdit, 1);
    PasswordRow->setFixedHeight(TextRowHeight());
    // Hidden until a run fails with a wrong key; RunFailed shows it.
    PasswordRow->hide();
    Rows()->addWidget(PasswordRow);

    // The text wraps across the width the rows below give the dialog.
    DescriptionLabel->setMinimumWidth(2 * StartBtn->width() + 10);

    // Return in the password field starts the run like the button does.
    connect(PasswordEdit, &QLineEdit::returnPressed, StartBtn, &QPushButton::click);
    connect(StartBtn, &QPushButton::clicked, this, &TOptimizeForm::StartBtnClick);
}

void TOptimizeForm::StartBtnClick() {
    // Until the book has turned out to be encrypted, no password is asked.
    const QString password = PasswordRow->isHidden() ? QString() : PasswordEdit->text();
    StartRun([book = BookFileName, password] { return CompactBook(book, password); });
}

void TOptimizeForm::RunFailed(const TRewriteResult& result) {
    if (result.Outcome != TRewriteOutcome::WrongKey) {
        TBookFileDialog::RunFailed(result);
        return;
    }
    // A first wrong key only reveals the row; once the row is visible, a wrong key means the typed
    // password was wrong.
    if (!PasswordRow->isHidden())
        ShowErrorMessage(this, CurrentLanguage.WrongPassword);
    else
        PasswordRow->show();
    FocusEdit(PasswordEdit);
}
