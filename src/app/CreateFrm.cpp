/*
 * Creates new book files and provides the dialog that asks for one. CreateBookFile makes the
 * folder and claims the name with an exclusive create. It then opens the file as a database, keys
 * it and adds the tables, removing the file again if any of these fail. TCreateForm rechecks the
 * name on each change through NameEditChange, which passes its verdict to SetNameResult. That
 * calls PasswordEditChange, so OK needs both a valid name and matching passwords. Choosing a
 * folder rechecks the name, and accept maps each of CreateBookFile's three results to its own
 * response.
 */
#include "CreateFrm.h"

#include "AppSettings.h"
#include "BookStore.h"
#include "LangUtils.h"
#include "MessageBoxes.h"
#include "ToolImages.h"
#include "Utils.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

TCreateBookResult CreateBookFile(const QString& fileName, const QString& password, QString* error) {
    // A fresh account may not have its documents folder yet.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    // Exclusively: a file that appeared since the name was checked is never touched.
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        // errno is saved before any other call can change it. EEXIST becomes Exists without an
        // error text.
        const int code = errno;
        if (code == EEXIST)
            return TCreateBookResult::Exists;
        if (error)
            *error = qt_error_string(code);
        return TCreateBookResult::Failed;
    }
    ::close(fd);
    // The descriptor only claimed the name and is already closed. SQLite treats the empty file as
    // a new database, so keying and tables go into the file just claimed.
    try {
        TSQLiteDatabase db(fileName);
        KeyBook(db, password);
        CreateBookTables(db);
    } catch (...) {
        if (error)
            *error = ExceptionMessage(std::current_exception());
        // No half-made book stays behind.
        QFile::remove(fileName);
        // The journal is removed too, in case a failed write left one next to the book.
        QFile::remove(fileName + QStringLiteral("-journal"));
        return TCreateBookResult::Failed;
    }
    return TCreateBookResult::Created;
}

TCreateForm::TCreateForm(QWidget* parent) : TFixedDialog(parent, CurrentLanguage.New) {
    setObjectName(QStringLiteral("CreateForm"));
    if (parent)
        setFont(parent->window()->font());
    const TLanguageTexts& t = CurrentLanguage;
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // The field column is at least 320 pixels wide.
    grid->setColumnMinimumWidth(1, 320);
    layout->addLayout(grid);

    int row = 0;
    // Each label is the caption plus a colon, with the field as its buddy so its mnemonic focuses
    // the field. The field's accessible name is the bare caption.
    auto addRow = [&](const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption + QLatin1Char(':'), this);
        label->setBuddy(field);
        field->setAccessibleName(caption);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(field, row, 1);
        ++row;
    };
    auto newEdit = [&](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setFixedHeight(RowHeight());
        return edit;
    };

    NameEdit = newEdit("NameEdit");
    addRow(t.Name, NameEdit);

    Label5 = new QLabel(this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setAlignment(Qt::AlignCenter);
    Label5->setTextFormat(Qt::PlainText);
    Label5->setStyleSheet(QStringLiteral("color: red;"));
    Label5->hide();
    // The error line spans both columns between the name row and the folder row and starts hidden.
    grid->addWidget(Label5, row++, 0, 1, 2);

    auto* pathRow = new QWidget(this);
    auto* pathLayout = new QHBoxLayout(pathRow);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    PathEdit = newEdit("PathEdit");
    // The folder only changes through SelectFolder, which a click on this box opens through
    // eventFilter.
    PathEdit->setReadOnly(true);
    PathEdit->setText(UserDirectory());
    PathEdit->installEventFilter(this);
    Image = new QToolButton(pathRow);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setIcon(
        QIcon::fromTheme(QStringLiteral("folder-open"), style()->standardIcon(QStyle::SP_DirIcon)));
    Image->setToolTip(t.SelectDirectory);
    Image->setAccessibleName(t.SelectDirectory);
    Image->setFixedSize(RowHeight(), RowHeight());
    pathLayout->addWidget(PathEdit, 1);
    pathLayout->addWidget(Image);
    addRow(t.Directory, pathRow);
    // addRow named the row container, so the box itself gets the same accessible name here.
    PathEdit->setAccessibleName(t.Directory);

    PasswordEdit = newEdit("PasswordEdit");
    PasswordEdit->setEchoMode(QLineEdit::Password);
    addRow(t.Password, PasswordEdit);
    RepeatEdit = newEdit("RepeatEdit");
    RepeatEdit->setEchoMode(QLineEdit::Password);
    addRow(t.RepeatPassword, RepeatEdit);

    FinishLayout(layout);
    // The buttons are sized and OK disabled after FinishLayout. OK stays off until NameEditChange
    // finds a usable name.
    for (QPushButton* b : {OkBtn, CancelBtn})
        b->setFixedWidth(120);
    OkBtn->setEnabled(false);

    connect(NameEdit, &QLineEdit::textChanged, this, &TCreateForm::NameEditChange);
    connect(PasswordEdit, &QLineEdit::textChanged, this, &TCreateForm::PasswordEditChange);
    connect(RepeatEdit, &QLineEdit::textChanged, this, &TCreateForm::PasswordEditChange);
    connect(Image, &QToolButton::clicked, this, &TCreateForm::SelectFolder);
    NameEdit->setFocus();
}

QString TCreateForm::Folder() const {
    return WithTrailingSeparator(PathEdit->text());
}

QString TCreateForm::FileName() const {
    // For example, folder "/home/u/Books/" and name "Notes" give "/home/u/Books/Notes.qn".
    return Folder() + NameEdit->text() + QStringLiteral(".qn");
}

void TCreateForm::SetNameResult(bool valid, const QString& error) {
    NameValid = valid;
    Label5->setText(valid ? QString() : error);
    Label5->setVisible(!valid);
    // OK depends on the name and the passwords together, so it is re-evaluated here too.
    PasswordEditChange();
}

void TCreateForm::NameEditChange() {
    const QString name = NameEdit->text();
    // The checks run in order and the first failure wins: empty (no message), invalid characters,
    // then an existing file at FileName().
    if (name.isEmpty())
        SetNameResult(false, QString());
    else if (!IsValidFileName(name))
        SetNameResult(false, CurrentLanguage.InvalidNameCharacters);
    else if (QFileInfo::exists(FileName()))
        SetNameResult(false, CurrentLanguage.FileAlreadyExists);
    else
        SetNameResult(true, QString());
}

void TCreateForm::PasswordEditChange() {
    // Two empty passwords match, which allows a book without a password.
    OkBtn->setEnabled(NameValid && PasswordEdit->text() == RepeatEdit->text());
}

void TCreateForm::SelectFolder() {
    QFileDialog dialog(this, CurrentLanguage.SelectDirectory, Folder());
    dialog.setObjectName(QStringLiteral("FolderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // A cancelled dialog or an empty selection leaves the folder as it was.
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = QDir::cleanPath(dialog.selectedFiles().first());
    // The parent of the chosen folder is stored as InitialDir. Choosing "/home/u/Books" stores
    // "/home/u/" and shows "/home/u/Books/".
    WriteRegString(QStringLiteral("InitialDir"), WithTrailingSeparator(QFileInfo(chosen).path()));
    PathEdit->setText(WithTrailingSeparator(chosen));
    // The name may be taken in the new folder.
    NameEditChange();
}

bool TCreateForm::eventFilter(QObject* watched, QEvent* event) {
    // Consuming the release keeps the click from also reaching the read-only box.
    if (watched == PathEdit && event->type() == QEvent::MouseButtonRelease) {
        SelectFolder();
        return true;
    }
    return TFixedDialog::eventFilter(watched, event);
}

void TCreateForm::accept() {
    // Enter in a field presses OK even while it is disabled.
    if (!OkBtn->isEnabled())
        return;
    QString error;
    // Exists means the file appeared after NameEditChange checked it, so the dialog stays open for
    // another name.
    switch (CreateBookFile(FileName(), PasswordEdit->text(), &error)) {
    case TCreateBookResult::Created:
        TFixedDialog::accept();
        return;
    case TCreateBookResult::Exists:
        SetNameResult(false, CurrentLanguage.FileAlreadyExists);
        return;
    case TCreateBookResult::Failed:
        // The error is shown before the dialog closes with Cancel.
        ShowErrorMessage(this, error);
        reject();
        return;
    }
}
