#pragma once

#include "DialogParts.h"

#include <QString>

class QLabel;
class QLineEdit;
class QToolButton;

// What became of a new book file.
enum class TCreateBookResult {
    Created,
    Exists, // a file of that name is there: it was left alone
    Failed, // the file could not be made; nothing is left behind
};

// Makes an empty book at fileName: the folder is created when missing, the file is created
// exclusively (an existing file is never opened, keyed or given tables), keyed with the
// password through KeyBook (an empty one gives a plain book) and given the book tables. When a
// step after the file's creation fails, the file is removed again. error receives the message
// of a failure.
TCreateBookResult CreateBookFile(const QString& fileName, const QString& password,
                                 QString* error = nullptr);

// The new-book dialog: name, folder and password (twice), checked while the user types. OK
// creates the book file (CreateBookFile); the dialog then closes with the result OK and the
// caller lists the book. A name taken since the check shows the line about an existing file
// and the dialog stays; any other failure is shown and the dialog closes with Cancel.
class TCreateForm : public TFixedDialog {
    Q_OBJECT

public:
    explicit TCreateForm(QWidget* parent = nullptr);

    QLineEdit* NameEdit = nullptr;
    QLabel* Label5 = nullptr; // the error line
    QLineEdit* PathEdit = nullptr;
    QToolButton* Image = nullptr; // the folder button
    QLineEdit* PasswordEdit = nullptr;
    QLineEdit* RepeatEdit = nullptr;

    bool NameValid = false;

    // The chosen folder, always with a trailing separator.
    QString Folder() const;
    // Folder + name + ".qn".
    QString FileName() const;

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void NameEditChange();
    void PasswordEditChange();
    void SelectFolder();
    void SetNameResult(bool valid, const QString& error);
};
