/*
 * Checks what opening a book file through a test host leaves on screen: plain books open at once,
 * while encrypted files and random bytes bring up the password panel. Files that are not books, or
 * are damaged, show an error and close the window. Helpers build each book with SQLite in a
 * temporary folder. A message box answer is queued before the action that raises it. Each test
 * makes its own TTestHost and polls with timeouts until the form reaches the expected state;
 * host.Removed and a QPointer to the form show that the window was closed and deleted.
 */
#include "BookStore.h"
#include "BookTestSupport.h"
#include "DialogTestSupport.h"
#include "LangUtils.h"
#include "Utils.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSplitter>
#include <QToolButton>

namespace {

// Keys the connection with the password through KeyBook before the insert; plain books pass an
// empty one. The row has pid 0 and idx 0.
void AddMemo(const QString& path, const QString& password) {
    TSQLiteDatabase db(path);
    KeyBook(db, password);
    db.ExecSQL("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES (0,0,1,\"Memo\",\"\")");
}

// Polls for up to 30 seconds and returns false on timeout, so the caller's QVERIFY fails instead
// of waiting forever.
bool WaitForPasswordPanel(TBookForm* form) {
    return QTest::qWaitFor([&] { return form->PasswordPanel->isVisible(); }, 30000);
}

} // namespace

class TestBookForm : public QObject {
    Q_OBJECT

private slots:
    void unencryptedOpensWithoutPanel();
    void encryptedAsksForPassword();
    void randomBytesRefuseEveryPassword();
    void notBooksCloseTheWindow_data();
    void notBooksCloseTheWindow();
    void damagedPlainBooksSayWhy_data();
    void damagedPlainBooksSayWhy();
    void cancelClosesTheWindow();
    void splitterWidthIsStored();
    void languageRefresh();
};

void TestBookForm::unencryptedOpensWithoutPanel() {
    TTempFolder tmp;
    const QString path = tmp.File("plain.qn");
    CreateTestBook(path);
    AddMemo(path, {});
    TTestHost host;
    TBookForm* form = host.Open(path);
    QTRY_VERIFY_WITH_TIMEOUT(form->IsOpen(), 30000);
    QVERIFY(!form->PasswordPanel->isVisible());
    QVERIFY(!form->BookReadOnly);
    QCOMPARE(form->StatusBarText, QString());
    QVERIFY(form->DesignModeBtn->isEnabled());
    // Design mode follows the stored setting (default: on).
    QVERIFY(form->DesignModeBtn->isChecked());
    // The one memo that AddMemo inserts into the new book is expected to become current with ID
    // "1".
    QTRY_COMPARE_WITH_TIMEOUT(form->CurrentID, QString("1"), 20000);
}

void TestBookForm::encryptedAsksForPassword() {
    TTempFolder tmp;
    const QString path = tmp.File("secret.qn");
    CreateTestBook(path, "right");
    AddMemo(path, "right");
    TTestHost host;
    TBookForm* form = host.Open(path);
    QVERIFY(WaitForPasswordPanel(form));
    QVERIFY(!form->IsOpen());
    QCOMPARE(form->PasswordEdit->echoMode(), QLineEdit::Password);

    // A wrong password: the message, the panel stays with the typed text.
    auto wrong = AnswerNextMessageBox();
    form->PasswordEdit->setText("wrong");
    form->OkBtn->click();
    QTRY_VERIFY(wrong->Shown);
    QCOMPARE(wrong->Text, CurrentLanguage.WrongPassword);
    QVERIFY(form->PasswordPanel->isVisible());
    QCOMPARE(form->PasswordEdit->text(), QString("wrong"));

    // Enter in the field works like OK.
    form->PasswordEdit->setText("right");
    QTest::keyClick(form->PasswordEdit, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(form->IsOpen(), 20000);
    QVERIFY(!form->PasswordPanel->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(form->CurrentID, QString("1"), 20000);
    QVERIFY(host.Removed.isEmpty());
}

void TestBookForm::randomBytesRefuseEveryPassword() {
    TTempFolder tmp;
    const QString path = tmp.File("noise.qn");
    // 8192 random bytes cannot be told apart from an encrypted book, so the panel appears; every
    // password, the empty one included, must get its own queued answer and leave the panel up.
    QByteArray noise(8192, 0);
    for (char& c : noise)
        c = char(QRandomGenerator::global()->bounded(256));
    WriteTestFile(path, noise);
    TTestHost host;
    TBookForm* form = host.Open(path);
    QVERIFY(WaitForPasswordPanel(form));
    for (const char* pw : {"a", "", "longer password"}) {
        auto wrong = AnswerNextMessageBox();
        form->PasswordEdit->setText(pw);
        form->OkBtn->click();
        QTRY_VERIFY(wrong->Shown);
        QCOMPARE(wrong->Text, CurrentLanguage.WrongPassword);
        QVERIFY(form->PasswordPanel->isVisible());
    }
    // Nothing was written to the file.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), noise);
}

void TestBookForm::notBooksCloseTheWindow_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("sqlite");
    QTest::newRow("zero bytes") << QByteArray() << false;
    // This row ignores content: the test builds a real SQLite file whose memos table has the wrong
    // columns, next to a table with an unrelated name.
    QTest::newRow("database without the tables") << QByteArray() << true;
}

void TestBookForm::notBooksCloseTheWindow() {
    QFETCH(QByteArray, content);
    QFETCH(bool, sqlite);
    TTempFolder tmp;
    const QString path = tmp.File("other.qn");
    if (sqlite) {
        TSQLiteDatabase db(path);
        db.ExecSQL("CREATE TABLE memos (a)");
        db.ExecSQL("CREATE TABLE unrelated (a)");
    } else {
        WriteTestFile(path, content);
    }
    TTestHost host;
    // Queued before Open, because the error can come while the file is still being opened.
    auto error = AnswerNextMessageBox();
    QPointer<TBookForm> form = host.Open(path);
    QTRY_VERIFY_WITH_TIMEOUT(error->Shown, 30000);
    QCOMPARE(error->Text, CurrentLanguage.NotAFolionestFile);
    QTRY_COMPARE(host.Removed.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), 20000);
}

void TestBookForm::damagedPlainBooksSayWhy_data() {
    QTest::addColumn<QByteArray>("content");
    TTempFolder tmp;
    CreateTestBook(tmp.File("plain.qn"));
    AddMemo(tmp.File("plain.qn"), {});
    QByteArray damaged = ReadTestFile(tmp.File("plain.qn"));
    // The payload fractions right after the header text, which every reader checks.
    damaged[21] = damaged[22] = damaged[23] = char(0x7f);
    QTest::newRow("damaged header fields") << damaged;
    // Only the 16-byte magic string, with no page data after it.
    QTest::newRow("header alone") << QByteArray("SQLite format 3\0", 16);
}

// A plain book that does not open is damaged, not encrypted: no password is asked for, and
// the statement layer's message says what is wrong.
void TestBookForm::damagedPlainBooksSayWhy() {
    QFETCH(QByteArray, content);
    TTempFolder tmp;
    const QString path = tmp.File("damaged.qn");
    WriteTestFile(path, content);
    TTestHost host;
    auto error = AnswerNextMessageBox();
    QPointer<TBookForm> form = host.Open(path);
    QTRY_VERIFY_WITH_TIMEOUT(error->Shown, 30000);
    // 26 is SQLite's code for a file that is not a database.
    QVERIFY2(error->Text.contains("Error [26]:"), qPrintable(error->Text));
    QCOMPARE(error->Icon, QMessageBox::Critical);
    // The form may already be deleted by the time this runs, so a null pointer also passes.
    QVERIFY(form.isNull() || !form->PasswordPanel->isVisible());
    QTRY_COMPARE(host.Removed.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), 20000);
    // Opening the file must not have rewritten it.
    QCOMPARE(ReadTestFile(path), content);
}

void TestBookForm::cancelClosesTheWindow() {
    TTempFolder tmp;
    const QString path = tmp.File("secret.qn");
    CreateTestBook(path, "pw");
    TTestHost host;
    QPointer<TBookForm> form = host.Open(path);
    QVERIFY(WaitForPasswordPanel(form));
    // Cancelling on the password panel, without typing anything, must close and delete the window
    // just as a failed open does.
    form->CancelBtn->click();
    QTRY_COMPARE(host.Removed.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), 20000);
}

void TestBookForm::splitterWidthIsStored() {
    TTempFolder tmp;
    const QString path = tmp.File("plain.qn");
    CreateTestBook(path);
    {
        TTestHost host;
        TBookForm* form = host.Open(path);
        QTRY_VERIFY_WITH_TIMEOUT(form->IsOpen(), 30000);
        QSplitter* splitter = form->HorzSplitter;
        // Drag the handle as the user does.
        QWidget* handle = splitter->handle(1);
        const QPoint start = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QTest::mouseMove(handle, start + QPoint(60, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(60, 0));
        QTRY_COMPARE(ReadRegInteger("NodeWidth", -1), form->Panel1->width());
        form->close();
    }
    // Read after the first host's scope has ended, so the value is what was kept once the form had
    // closed.
    const int stored = ReadRegInteger("NodeWidth", -1);
    TTestHost host;
    TBookForm* form = host.Open(path);
    QTRY_VERIFY_WITH_TIMEOUT(form->IsOpen(), 30000);
    QTRY_COMPARE(form->Panel1->width(), stored);
}

void TestBookForm::languageRefresh() {
    TTempFolder tmp;
    const QString path = tmp.File("plain.qn");
    CreateTestBook(path);
    TTestHost host;
    TBookForm* form = host.Open(path);
    // A new form starts with the English tooltip.
    QCOMPARE(form->DeleteNodeBtn->toolTip(), QString("Delete"));
    SelectLanguage(2);
    form->SetLanguage();
    QCOMPARE(form->DeleteNodeBtn->toolTip(), CurrentLanguage.Delete);
    QVERIFY(form->DeleteNodeBtn->toolTip() != "Delete");
    // Goes back to language 1 so that later tests see English texts again.
    SelectLanguage(1);
    form->SetLanguage();
}

FOLIONEST_BROWSER_TEST_MAIN(TestBookForm)
#include "tst_bookform.moc"
