#include "BookStore.h"
#include "DialogTestSupport.h"
#include "EncryptionFrm.h"
#include "LangUtils.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>

namespace {

const QString kAwkward = QString::fromUtf8("\"Pä'ss\\wörd ключ 密码\"") + QString(1000, 'x');

// Whether the book opens with the password, the way the program opens books.
bool Opens(const QString& path, const QString& password) {
    TSQLiteDatabase db(path);
    return CheckBook(db, password).Result == TBookCheckResult::Valid;
}

bool HeaderIsPlain(const QString& path) {
    return ReadTestFile(path).startsWith(QByteArray("SQLite format 3\0", 16));
}

// Does action and waits until the run it starts has ended.
bool RunsToTheEnd(TEncryptionForm& form, const std::function<void()>& action) {
    QSignalSpy finished(&form, &TBookFileDialog::RunFinished);
    action();
    return finished.wait(120000);
}

bool Idle(const TEncryptionForm& form) {
    return !form.Running() && form.CancelBtn->isEnabled() && form.ProgressBar->maximum() != 0;
}

} // namespace

class TestEncryptionForm : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void texts();
    void enterRules();
    void changes_data();
    void changes();
    void wrongPassword_data();
    void wrongPassword();
    void refusals_data();
    void refusals();
    void oneRunAtATime();
};

void TestEncryptionForm::cleanup() {
    SetRewriteStepHook({});
    QCOMPARE(PendingDialogAnswers(), 0);
    ClearDialogAnswers();
}

void TestEncryptionForm::texts() {
    TEncryptionForm form;
    const TLanguageTexts& t = CurrentLanguage;
    QCOMPARE(form.windowTitle(), t.Encryption);
    QCOMPARE(form.StartBtn->text(), t.Ok);
    QCOMPARE(form.CancelBtn->text(), t.Cancel);
    for (QLineEdit* edit : {form.PasswordEdit, form.NewEdit, form.RepeatEdit})
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QCOMPARE(form.PasswordEdit->accessibleName(), t.CurrentPassword);
    QCOMPARE(form.NewEdit->accessibleName(), t.NewPassword);
    QCOMPARE(form.RepeatEdit->accessibleName(), t.RepeatPassword);
    QVERIFY(!(form.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(Idle(form));
}

void TestEncryptionForm::enterRules() {
    TEncryptionForm form;
    form.BookFileName = "/nonexistent/book.qn"; // a run would report it
    form.show();
    QVERIFY(form.StartBtn->isEnabled()); // both empty: equal

    form.NewEdit->setText("a");
    QVERIFY(!form.StartBtn->isEnabled());
    // Different texts: Enter moves the focus instead of starting.
    QTest::keyClick(form.PasswordEdit, Qt::Key_Return);
    QCOMPARE(form.focusWidget(), form.NewEdit);
    QTest::keyClick(form.NewEdit, Qt::Key_Return);
    QCOMPARE(form.focusWidget(), form.RepeatEdit);
    QTest::keyClick(form.RepeatEdit, Qt::Key_Return);
    QCOMPARE(form.focusWidget(), form.NewEdit);
    QVERIFY(!form.Running());

    form.RepeatEdit->setText("a");
    QVERIFY(form.StartBtn->isEnabled());
    // Equal texts: Enter starts, here in the new-password box.
    const auto seen = AnswerNextMessageBox();
    QVERIFY(RunsToTheEnd(form, [&] { QTest::keyClick(form.NewEdit, Qt::Key_Return); }));
    QCOMPARE(seen->Text, CurrentLanguage.FileNotFound);

    form.CancelBtn->click();
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
}

void TestEncryptionForm::changes_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("enterIn");
    QTest::newRow("set") << ""
                         << "secret"
                         << "RepeatEdit";
    QTest::newRow("change") << "old" << kAwkward << "NewEdit";
    QTest::newRow("remove") << kAwkward << ""
                            << "PasswordEdit";
    QTest::newRow("all empty, Enter in the current password") << ""
                                                              << ""
                                                              << "PasswordEdit";
}

void TestEncryptionForm::changes() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, enterIn);
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    FillTestBook(path, from, 3, 1000);

    TEncryptionForm form;
    form.BookFileName = path;
    form.show();
    form.PasswordEdit->setText(from);
    form.NewEdit->setText(to);
    form.RepeatEdit->setText(to);
    auto* edit = form.findChild<QLineEdit*>(enterIn);
    QVERIFY(RunsToTheEnd(form, [&] { QTest::keyClick(edit, Qt::Key_Return); }));

    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(Opens(path, to));
    QCOMPARE(HeaderIsPlain(path), to.isEmpty());
    QCOMPARE(FolderFiles(tmp.Path()), QStringList{"book.qn"});
}

void TestEncryptionForm::wrongPassword_data() {
    QTest::addColumn<QString>("bookPassword");
    QTest::addColumn<QString>("typed");
    QTest::newRow("encrypted book") << "right"
                                    << "wrong";
    QTest::newRow("a password for a plain book") << ""
                                                 << "something";
}

void TestEncryptionForm::wrongPassword() {
    QFETCH(QString, bookPassword);
    QFETCH(QString, typed);
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    FillTestBook(path, bookPassword, 3, 0);
    const QByteArray before = ReadTestFile(path);

    TEncryptionForm form;
    form.BookFileName = path;
    form.show();
    form.PasswordEdit->setText(typed);
    form.NewEdit->setText("new");
    form.RepeatEdit->setText("new");
    const auto seen = AnswerNextMessageBox();
    QVERIFY(RunsToTheEnd(form, [&] { form.StartBtn->click(); }));

    QCOMPARE(seen->Text, CurrentLanguage.WrongPassword);
    QCOMPARE(seen->Icon, QMessageBox::Critical);
    QCOMPARE(seen->Title, QString("Folionest"));
    QVERIFY(form.isVisible());
    QVERIFY(Idle(form));
    QVERIFY(form.StartBtn->isEnabled());
    QCOMPARE(form.focusWidget(), form.PasswordEdit);
    QCOMPARE(form.PasswordEdit->text(), typed);
    QCOMPARE(form.NewEdit->text(), QString("new"));
    QCOMPARE(ReadTestFile(path), before);
    QCOMPARE(FolderFiles(tmp.Path()), QStringList{"book.qn"});
}

void TestEncryptionForm::refusals_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing book") << "missing" << CurrentLanguage.FileNotFound;
    QTest::newRow("read-only book") << "read-only" << CurrentLanguage.FileReadOnly;
}

void TestEncryptionForm::refusals() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    if (kind == "read-only") {
        FillTestBook(path, "pw", 1, 0);
        QVERIFY(::chmod(path.toUtf8().constData(), 0444) == 0);
    }
    const QStringList files = FolderFiles(tmp.Path());
    const QByteArray before = ReadTestFile(path);

    TEncryptionForm form;
    form.BookFileName = path;
    form.show();
    form.PasswordEdit->setText("pw");
    const auto seen = AnswerNextMessageBox();
    QVERIFY(RunsToTheEnd(form, [&] { form.StartBtn->click(); }));
    QCOMPARE(seen->Text, message);
    QVERIFY(form.isVisible());
    QVERIFY(Idle(form));
    QCOMPARE(FolderFiles(tmp.Path()), files);
    QCOMPARE(ReadTestFile(path), before);
}

void TestEncryptionForm::oneRunAtATime() {
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    FillTestBook(path, "old", 3, 0);

    // The run waits in the middle until the test lets it go on.
    QSemaphore reached, release;
    std::atomic<int> runs{0};
    SetRewriteStepHook([&](TRewriteStep step) {
        if (step != TRewriteStep::ScratchCreated)
            return;
        ++runs;
        reached.release();
        release.acquire();
    });

    TEncryptionForm form;
    form.BookFileName = path;
    form.show();
    form.PasswordEdit->setText("old");
    form.NewEdit->setText("new");
    form.RepeatEdit->setText("new");
    QSignalSpy finished(&form, &TBookFileDialog::RunFinished);
    form.StartBtn->click();
    QVERIFY(QTest::qWaitFor([&] { return reached.available() > 0; }, 60000));

    QVERIFY(form.Running());
    QCOMPARE(form.ProgressBar->maximum(), 0); // the activity display
    QVERIFY(!form.StartBtn->isEnabled());
    QVERIFY(!form.CancelBtn->isEnabled());
    // Neither Enter, nor a change of the texts, nor Escape does anything while it runs.
    QTest::keyClick(form.RepeatEdit, Qt::Key_Return);
    form.NewEdit->setText("newer");
    form.RepeatEdit->setText("newer");
    QVERIFY(!form.StartBtn->isEnabled());
    form.StartBtn->click();
    QTest::keyClick(&form, Qt::Key_Escape);
    form.reject();
    QVERIFY(form.isVisible());

    release.release();
    QVERIFY(finished.wait(60000));
    QCOMPARE(runs.load(), 1);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(Opens(path, "new"));
}

FOLIONEST_TEST_MAIN(TestEncryptionForm)
#include "tst_encryptionfrm.moc"
