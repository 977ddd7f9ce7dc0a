/*
 * Tests the dialog that compacts a book file. Each test builds a book with most of its rows
 * deleted, sets BookFileName, presses Start (or Enter) and waits for RunFinished. It then checks
 * what the user sees, the file's size and whether the book still opens. It covers a plain book, an
 * encrypted book and a missing file. The password row appears only once an encrypted book has been
 * met. Queued dialog answers must all be used up by the end of each test.
 */
#include "BookStore.h"
#include "DialogTestSupport.h"
#include "LangUtils.h"
#include "OptimizeFrm.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The password mixes quotes, a backslash and non-ASCII text, padded with 1000 'x' characters. It
// checks that a long key with odd characters survives being passed through compaction unchanged.
const QString kAwkward = QString::fromUtf8("\"Pä'ss\\wörd ключ 密码\"") + QString(1000, 'x');

// A book of which most was deleted: compaction has something to do.
qint64 ThinnedBook(const QString& path, const QString& password) {
    // KeyBook must come before any SQL, or an encrypted book cannot be read. The size returned is
    // taken after the deletes, so it is the baseline that compaction has to cut in half.
    FillTestBook(path, password, 200, 2 << 20);
    TSQLiteDatabase db(path);
    KeyBook(db, password);
    db.ExecSQL("DELETE FROM memos WHERE id > 10");
    db.ExecSQL("DELETE FROM attachments WHERE id > 1");
    return QFileInfo(path).size();
}

// A book counts as intact only when CheckBook gives Valid with the given password. An empty
// password is used for a plain book.
bool Opens(const QString& path, const QString& password) {
    TSQLiteDatabase db(path);
    return CheckBook(db, password).Result == TBookCheckResult::Valid;
}

// The spy is created before the action runs, so it is already connected when the run starts. Each
// run may take up to 120 s; a timeout makes the calling QVERIFY fail.
bool RunsToTheEnd(TOptimizeForm& form, const std::function<void()>& action) {
    QSignalSpy finished(&form, &TBookFileDialog::RunFinished);
    action();
    return finished.wait(120000);
}

} // namespace

class TestOptimizeForm : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void texts();
    void plainBook();
    void encryptedBook();
    void missingBook();
};

// Each test must consume every answer it queued. Clearing them afterwards keeps a failed test from
// answering the next test's dialogs.
void TestOptimizeForm::cleanup() {
    QCOMPARE(PendingDialogAnswers(), 0);
    ClearDialogAnswers();
}

void TestOptimizeForm::texts() {
    TOptimizeForm form;
    const TLanguageTexts& t = CurrentLanguage;
    QCOMPARE(form.windowTitle(), t.Optimize);
    QCOMPARE(form.DescriptionLabel->text(), t.OptimizeDescription);
    QCOMPARE(form.StartBtn->text(), t.Ok);
    QCOMPARE(form.CancelBtn->text(), t.Cancel);
    QCOMPARE(form.PasswordEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(form.PasswordEdit->accessibleName(), t.Password);
    // The password row starts hidden and shows only once an encrypted book has been found.
    QVERIFY(form.PasswordRow->isHidden());
}

void TestOptimizeForm::plainBook() {
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    const qint64 before = ThinnedBook(path, {});

    TOptimizeForm form;
    form.BookFileName = path;
    form.show();
    QVERIFY(RunsToTheEnd(form, [&] { form.StartBtn->click(); }));
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(!form.isVisible());
    QVERIFY(form.PasswordRow->isHidden());
    // After the deleted rows are dropped, the file must be less than half its size before
    // compaction.
    QVERIFY(QFileInfo(path).size() < before / 2);
    QVERIFY(Opens(path, {}));
    // Only the book itself may remain in the folder, with no temporary or journal file left
    // behind.
    QCOMPARE(FolderFiles(tmp.Path()), QStringList{"book.qn"});
}

void TestOptimizeForm::encryptedBook() {
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    const qint64 before = ThinnedBook(path, kAwkward);
    const QByteArray bytes = ReadTestFile(path);

    TOptimizeForm form;
    form.BookFileName = path;
    form.show();
    // The first press only shows the password row: no message.
    const auto none = AnswerNextMessageBox();
    // A run is still reported finished even when it only asked for the password, so RunsToTheEnd
    // is used here too.
    QVERIFY(RunsToTheEnd(form, [&] { form.StartBtn->click(); }));
    QVERIFY(!none->Shown);
    ClearDialogAnswers();
    QVERIFY(!form.PasswordRow->isHidden());
    QCOMPARE(form.focusWidget(), form.PasswordEdit);
    QVERIFY(form.StartBtn->isEnabled() && form.CancelBtn->isEnabled());
    // A byte-for-byte comparison proves that the first press did not touch the file.
    QCOMPARE(ReadTestFile(path), bytes);

    // A wrong password is said so, and changes nothing.
    form.PasswordEdit->setText("wrong");
    const auto wrong = AnswerNextMessageBox();
    QVERIFY(RunsToTheEnd(form, [&] { form.StartBtn->click(); }));
    QCOMPARE(wrong->Text, CurrentLanguage.WrongPassword);
    QCOMPARE(wrong->Icon, QMessageBox::Critical);
    QVERIFY(form.isVisible());
    // The wrong password stays in the field so the user can correct it.
    QCOMPARE(form.PasswordEdit->text(), QString("wrong"));
    QCOMPARE(ReadTestFile(path), bytes);

    // The right one, with Enter: compacted, still the same password.
    form.PasswordEdit->setText(kAwkward);
    QVERIFY(RunsToTheEnd(form, [&] { QTest::keyClick(form.PasswordEdit, Qt::Key_Return); }));
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(QFileInfo(path).size() < before / 2);
    QVERIFY(Opens(path, kAwkward));
    // A plain SQLite file begins with this header. Its absence shows the compacted book is still
    // encrypted.
    QVERIFY(!ReadTestFile(path).startsWith("SQLite format 3"));
    QCOMPARE(FolderFiles(tmp.Path()), QStringList{"book.qn"});
}

void TestOptimizeForm::missingBook() {
    // Nothing is created where the book was.
    TTempFolder tmp;
    TOptimizeForm form;
    form.BookFileName = tmp.File("gone.qn");
    form.show();
    const auto seen = AnswerNextMessageBox();
    QVERIFY(RunsToTheEnd(form, [&] { form.StartBtn->click(); }));
    QCOMPARE(seen->Text, CurrentLanguage.FileNotFound);
    QVERIFY(form.isVisible());
    QVERIFY(form.PasswordRow->isHidden());
    // A failed run must not create an empty book at the missing path.
    QVERIFY(FolderFiles(tmp.Path()).isEmpty());
}

FOLIONEST_TEST_MAIN(TestOptimizeForm)
#include "tst_optimizefrm.moc"
