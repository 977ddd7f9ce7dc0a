#include "AppSettings.h"
#include "BookStore.h"
#include "CreateFrm.h"
#include "DialogTestSupport.h"
#include "LangUtils.h"
#include "TestSupport.h"
#include "Utils.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <sqlite3.h>

namespace {

// The memos of a book read over a bare SQLCipher connection keyed by keyStatement (none when
// empty); -1 when the file does not open that way.
int RawMemoCount(const QString& path, const QString& keyStatement) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        (keyStatement.isEmpty() || sqlite3_exec(db, keyStatement.toUtf8().constData(), nullptr,
                                                nullptr, nullptr) == SQLITE_OK)) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM memos", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            count = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return count;
}

TBookCheckResult Check(const QString& path, const QString& password) {
    TSQLiteDatabase db(path);
    return CheckBook(db, password).Result;
}

// A dialog set to a folder with a name and the two passwords.
struct TFilledForm {
    TCreateForm Form;
    TFilledForm(const QString& folder, const QString& name, const QString& password = {},
                const QString& repeat = {}) {
        Form.PathEdit->setText(WithTrailingSeparator(folder));
        Form.NameEdit->setText(name);
        Form.PasswordEdit->setText(password);
        Form.RepeatEdit->setText(repeat);
    }
};

} // namespace

class TestCreateForm : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QFile::remove(SettingsFileName());
        ClearDialogAnswers();
    }
    void freshProfileFields();
    void nameCheck_data();
    void nameCheck();
    void passwordsMustMatch_data();
    void passwordsMustMatch();
    void folderChangeChecksTheNameAgain();
    void plainBook();
    void encryptedBook_data();
    void encryptedBook();
    void fileAppearingAfterTheCheckIsLeftAlone();
    void missingFolderIsCreated();
    void failureIsShownAndLeavesNothing();
};

void TestCreateForm::freshProfileFields() {
    TCreateForm form;
    QCOMPARE(form.windowTitle(), CurrentLanguage.New);
    QCOMPARE(form.PathEdit->text(), DefaultUserDirectory());
    QVERIFY(form.PathEdit->isReadOnly());
    QVERIFY(!form.OkBtn->isEnabled());
    QVERIFY(!form.NameValid);
    QCOMPARE(form.PasswordEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(form.RepeatEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(form.OkBtn->width(), 120);
    QVERIFY(!form.Image->toolTip().isEmpty());
}

void TestCreateForm::nameCheck_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error"); // empty: the line is hidden
    QTest::addColumn<bool>("lineShown");
    const QString bad = CurrentLanguage.InvalidNameCharacters;
    QTest::newRow("empty") << ""
                           << "" << true;
    QTest::newRow("CON") << "CON" << bad << true;
    QTest::newRow("con") << "con" << bad << true;
    QTest::newRow("LPT1.notes") << "LPT1.notes" << bad << true;
    QTest::newRow("question mark") << "why?" << bad << true;
    QTest::newRow("slash") << "a/b" << bad << true;
    QTest::newRow("existing book") << "Taken" << CurrentLanguage.FileAlreadyExists << true;
    QTest::newRow("other case of an existing book") << "taken"
                                                    << "" << false;
    QTest::newRow("one letter changed") << "Takem"
                                        << "" << false;
    QTest::newRow("CONSOLE") << "CONSOLE"
                             << "" << false;
}

void TestCreateForm::nameCheck() {
    QFETCH(QString, name);
    QFETCH(QString, error);
    QFETCH(bool, lineShown);
    TTempFolder folder;
    CreateTestBook(folder.File("Taken.qn"));
    TFilledForm f(folder.Path(), "Taken");
    f.Form.NameEdit->setText(name);
    QCOMPARE(f.Form.Label5->isVisibleTo(&f.Form), lineShown);
    QCOMPARE(f.Form.Label5->text(), error);
    QCOMPARE(f.Form.NameValid, !lineShown);
    // Two empty passwords are equal.
    QCOMPARE(f.Form.OkBtn->isEnabled(), !lineShown);
}

void TestCreateForm::passwordsMustMatch_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<bool>("ok");
    QTest::newRow("both empty") << ""
                                << "" << true;
    QTest::newRow("equal") << "secret"
                           << "secret" << true;
    QTest::newRow("repeat missing") << "secret"
                                    << "" << false;
    QTest::newRow("case differs") << "secret"
                                  << "Secret" << false;
    QTest::newRow("trailing blank") << "secret"
                                    << "secret " << false;
}

void TestCreateForm::passwordsMustMatch() {
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    QFETCH(bool, ok);
    TTempFolder folder;
    TFilledForm f(folder.Path(), "Book", password, repeat);
    QCOMPARE(f.Form.OkBtn->isEnabled(), ok);
    // The password check never touches the error line.
    QVERIFY(!f.Form.Label5->isVisibleTo(&f.Form));
    // Without a valid name OK stays disabled whatever the passwords.
    f.Form.NameEdit->setText("CON");
    QVERIFY(!f.Form.OkBtn->isEnabled());
}

void TestCreateForm::folderChangeChecksTheNameAgain() {
    TTempFolder root;
    QVERIFY(QDir(root.Path()).mkpath("Books/Work"));
    const QString work = root.File("Books/Work");
    CreateTestBook(work + "/Notes.qn");
    TFilledForm f(root.Path(), "Notes");
    QVERIFY(f.Form.OkBtn->isEnabled());
    auto seen = AnswerNext([work](QDialog* d) {
        if (auto* dialog = qobject_cast<QFileDialog*>(d)) {
            dialog->selectFile(work);
            static_cast<QDialog*>(dialog)->accept();
        } else {
            d->reject();
        }
    });
    f.Form.Image->click();
    QVERIFY(seen->Shown);
    QCOMPARE(seen->Title, CurrentLanguage.SelectDirectory);
    QCOMPARE(f.Form.PathEdit->text(), WithTrailingSeparator(work));
    QCOMPARE(ReadRegString("InitialDir", ""), WithTrailingSeparator(root.File("Books")));
    QCOMPARE(f.Form.Label5->text(), CurrentLanguage.FileAlreadyExists);
    QVERIFY(!f.Form.OkBtn->isEnabled());
}

void TestCreateForm::plainBook() {
    TTempFolder folder;
    TFilledForm f(folder.Path(), "Plain");
    f.Form.OkBtn->click();
    QCOMPARE(f.Form.result(), int(QDialog::Accepted));
    const QString path = folder.File("Plain.qn");
    QCOMPARE(f.Form.FileName(), path);
    QCOMPARE(Check(path, ""), TBookCheckResult::Valid);
    QCOMPARE(RawMemoCount(path, ""), 0);
    QCOMPARE(FolderFiles(folder.Path()), QStringList({"Plain.qn"}));
}

void TestCreateForm::encryptedBook_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("plain text") << "secret";
    QTest::newRow("quotes and backslash") << "pa\"ss'wo\\rd\"";
    QTest::newRow("non-Latin") << QString::fromUtf8("пароль 東京");
}

void TestCreateForm::encryptedBook() {
    QFETCH(QString, password);
    TTempFolder folder;
    TFilledForm f(folder.Path(), "Locked", password, password);
    f.Form.OkBtn->click();
    QCOMPARE(f.Form.result(), int(QDialog::Accepted));
    const QString path = folder.File("Locked.qn");
    QCOMPARE(Check(path, password), TBookCheckResult::Valid);
    QCOMPARE(Check(path, ""), TBookCheckResult::WrongKey);
    QCOMPARE(RawMemoCount(path, ""), -1);
    // A bare SQLCipher connection keyed as the original program keys books opens it.
    if (!password.contains('"'))
        QCOMPARE(RawMemoCount(path, "PRAGMA KEY=\"" + password + "\";"), 0);
}

// A file of the name appears between the check and OK: it is neither opened nor changed, and
// the dialog stays with the line about an existing file.
void TestCreateForm::fileAppearingAfterTheCheckIsLeftAlone() {
    TTempFolder folder;
    TFilledForm f(folder.Path(), "Race", "pw", "pw");
    QVERIFY(f.Form.OkBtn->isEnabled());
    WriteTestFile(folder.File("Race.qn"), "someone else's file");
    f.Form.OkBtn->click();
    QCOMPARE(f.Form.result(), 0);
    QCOMPARE(ReadTestFile(folder.File("Race.qn")), QByteArray("someone else's file"));
    QVERIFY(f.Form.Label5->isVisibleTo(&f.Form));
    QCOMPARE(f.Form.Label5->text(), CurrentLanguage.FileAlreadyExists);
    QVERIFY(!f.Form.OkBtn->isEnabled());
    QCOMPARE(FolderFiles(folder.Path()), QStringList({"Race.qn"}));
}

void TestCreateForm::missingFolderIsCreated() {
    TTempFolder root;
    const QString folder = root.File("Documents/Folionest");
    TFilledForm f(folder, "First");
    f.Form.OkBtn->click();
    QCOMPARE(f.Form.result(), int(QDialog::Accepted));
    QCOMPARE(Check(folder + "/First.qn", ""), TBookCheckResult::Valid);
}

void TestCreateForm::failureIsShownAndLeavesNothing() {
    TTempFolder root;
    WriteTestFile(root.File("plain"), "x");
    TFilledForm f(root.File("plain"), "Book");
    auto error = AnswerNextMessageBox();
    f.Form.OkBtn->click();
    QVERIFY(error->Shown);
    QCOMPARE(error->Icon, QMessageBox::Critical);
    QVERIFY(!error->Text.isEmpty());
    QCOMPARE(f.Form.result(), int(QDialog::Rejected));
    QCOMPARE(FolderFiles(root.Path()), QStringList({"plain"}));

    QString text;
    QCOMPARE(CreateBookFile(root.File("plain/Book.qn"), "", &text), TCreateBookResult::Failed);
    QVERIFY(!text.isEmpty());
}

FOLIONEST_TEST_MAIN(TestCreateForm)
#include "tst_createfrm.moc"
