/*
 * Tests that opening an older-format book converts it once the user agrees. A test codec,
 * installed once for the whole run, writes older-format files and undoes its own encryption. Each
 * test opens such a file in a test host, waits for the password panel, queues message-box answers
 * and types the password. It then compares the file and the folder with what was there before. The
 * codec's FailDecrypt flag and a rewrite step hook force failures, and cleanup resets both after
 * every row and checks that no queued answer is left pending.
 */
#include "BookRewrite.h"
#include "BookStore.h"
#include "BookTestSupport.h"
#include "DialogTestSupport.h"
#include "FireDACDecrypt.h"
#include "LangUtils.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <stdexcept>

namespace {

// Stands in for the older cipher: a marker, a check value of the password, then the plain
// database XOR-ed with a stream derived from the password.
class TTestOlderCodec final : public TOlderFormatCodec {
public:
    // When true, RemoveOlderEncryption reports failure even for the right password; failures()
    // sets it and cleanup resets it.
    bool FailDecrypt = false;

    // The result is the marker, the 32-byte check value of the password, then the bytes XOR-ed
    // with the password's key stream, so IsOlderFormat recognises it only with the same password.
    static QByteArray Encrypt(QByteArray bytes, const QString& password) {
        Crypt(bytes, password);
        return Marker() + Check(password) + bytes;
    }

    // A wrong password gives a different check value, so the file does not count as older format;
    // the converted book fails this test as well, which converts() relies on.
    bool IsOlderFormat(const QString& fileName, const QString& password) override {
        return ReadTestFile(fileName).startsWith(Marker() + Check(password));
    }

    bool RemoveOlderEncryption(const QString& fileName, const QString& password,
                               QByteArray& image) override {
        if (FailDecrypt || !IsOlderFormat(fileName, password))
            return false;
        // The marker and check value are skipped and the same XOR stream is applied again, which
        // gives back the plain bytes because XOR with one stream undoes itself.
        image = ReadTestFile(fileName).mid(Marker().size() + Check(password).size());
        Crypt(image, password);
        return true;
    }

private:
    static QByteArray Marker() { return QByteArrayLiteral("OLDER FORMAT\0\0\0\0"); }
    static QByteArray Check(const QString& password) {
        return QCryptographicHash::hash("check:" + password.toUtf8(), QCryptographicHash::Sha256);
    }
    // The stream comes in 32-byte blocks: block n is the SHA-256 of the password followed by the
    // decimal n, so byte 40 is XOR-ed with byte 8 of block 1.
    static void Crypt(QByteArray& bytes, const QString& password) {
        QByteArray block;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (i % 32 == 0)
                block = QCryptographicHash::hash(password.toUtf8() + QByteArray::number(i / 32),
                                                 QCryptographicHash::Sha256);
            bytes[i] = char(bytes[i] ^ block[i % 32]);
        }
    }
};

// Quotes, a backslash, non-ASCII text and 1000 extra characters, so the password must survive
// quoting, encoding and length through the conversion.
const QString kAwkward = QString::fromUtf8("\"Pä'ss\\wörd ключ 密码\"") + QString(1000, 'x');

// An older-format book with a few memos at path.
void WriteOlderBook(const TTempFolder& tmp, const QString& path, const QString& password) {
    // The plain database is built beside the book and removed afterwards, so the folder holds only
    // the book when the tests compare its listing.
    const QString plain = tmp.File("plain.db");
    FillTestBook(plain, {}, 3, 2000);
    WriteTestFile(path, TTestOlderCodec::Encrypt(ReadTestFile(plain), password));
    QFile::remove(plain);
}

bool WaitForPasswordPanel(TBookForm* form) {
    return QTest::qWaitFor([&] { return form->PasswordPanel->isVisible(); }, 30000);
}

void TypePassword(TBookForm* form, const QString& password) {
    form->PasswordEdit->setText(password);
    form->OkBtn->click();
}

} // namespace

class TestBookConvert : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void converts();
    void notConverted_data();
    void notConverted();
    void failures_data();
    void failures();

private:
    // Not owning: initTestCase hands the codec to SetOlderFormatCodec and keeps this pointer to
    // switch FailDecrypt and to test a file's format.
    TTestOlderCodec* FCodec = nullptr;
};

void TestBookConvert::initTestCase() {
    auto codec = std::make_unique<TTestOlderCodec>();
    FCodec = codec.get();
    SetOlderFormatCodec(std::move(codec));
}

void TestBookConvert::cleanup() {
    FCodec->FailDecrypt = false;
    SetRewriteStepHook({});
    QCOMPARE(PendingDialogAnswers(), 0);
    ClearDialogAnswers();
}

void TestBookConvert::converts() {
    TTempFolder tmp;
    const QString path = tmp.File("older.qn");
    WriteOlderBook(tmp, path, kAwkward);
    // A scratch file of an earlier conversion is nobody's business but the user's.
    WriteTestFile(tmp.File("older.qn.~01"), "kept");

    TTestHost host;
    TBookForm* form = host.Open(path);
    QVERIFY(WaitForPasswordPanel(form));
    // Queued before the password is typed, so the conversion question is answered Yes when it
    // appears; question records its text and icon.
    const auto question = AnswerNextMessageBox(QMessageBox::Yes);
    TypePassword(form, kAwkward);
    QCOMPARE(question->Text, CurrentLanguage.ConfirmConvertOldBook);
    QCOMPARE(question->Icon, QMessageBox::Question);
    QTRY_VERIFY_WITH_TIMEOUT(form->IsOpen(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(form->CurrentID, QString("1"), 20000);

    // Now a book of this format with the same password; nothing else left beside it.
    QVERIFY(!ReadTestFile(path).startsWith("SQLite format 3"));
    // The file no longer reads as older format, yet CheckBook accepts the same password, and the
    // three memos written by WriteOlderBook are there.
    QVERIFY(!FCodec->IsOlderFormat(path, kAwkward));
    TSQLiteDatabase db(path);
    QCOMPARE(int(CheckBook(db, kAwkward).Result), int(TBookCheckResult::Valid));
    QCOMPARE(db.GetTable("SELECT count(*) FROM memos")->FieldAsInteger(0), 3);
    // Only the book and the untouched scratch file remain, so the conversion leaves no files of
    // its own beside the book.
    QCOMPARE(FolderFiles(tmp.Path()), (QStringList{"older.qn", "older.qn.~01"}));
    QCOMPARE(ReadTestFile(tmp.File("older.qn.~01")), QByteArray("kept"));
}

void TestBookConvert::notConverted_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("the question declined") << "pw";
    QTest::newRow("a wrong password asks nothing") << "not the password";
}

void TestBookConvert::notConverted() {
    QFETCH(QString, typed);
    TTempFolder tmp;
    const QString path = tmp.File("older.qn");
    WriteOlderBook(tmp, path, "pw");
    const QByteArray before = ReadTestFile(path);

    TTestHost host;
    TBookForm* form = host.Open(path);
    QVERIFY(WaitForPasswordPanel(form));
    // Only the right password leads to the conversion question, so its No answer is queued only
    // then; both rows then end with the wrong-password message.
    const bool rightPassword = typed == "pw";
    std::shared_ptr<TDialogSeen> question;
    if (rightPassword)
        question = AnswerNextMessageBox(QMessageBox::No);
    const auto message = AnswerNextMessageBox();
    const auto spare = AnswerNextMessageBox(); // a message too many must not hang the test
    TypePassword(form, typed);
    if (rightPassword)
        QCOMPARE(question->Text, CurrentLanguage.ConfirmConvertOldBook);
    QCOMPARE(message->Text, CurrentLanguage.WrongPassword);
    QVERIFY(!spare->Shown);
    // The spare answer is still queued; clearing it here keeps cleanup's pending-answer check from
    // failing.
    ClearDialogAnswers();
    QVERIFY(form->PasswordPanel->isVisible());
    QVERIFY(!form->IsOpen());
    QCOMPARE(ReadTestFile(path), before);
    QCOMPARE(FolderFiles(tmp.Path()), QStringList{"older.qn"});
}

void TestBookConvert::failures_data() {
    QTest::addColumn<bool>("decryptFails");
    QTest::newRow("decrypting fails") << true;
    QTest::newRow("writing the new book fails") << false;
}

void TestBookConvert::failures() {
    QFETCH(bool, decryptFails);
    TTempFolder tmp;
    const QString path = tmp.File("older.qn");
    WriteOlderBook(tmp, path, "pw");
    const QByteArray before = ReadTestFile(path);
    FCodec->FailDecrypt = decryptFails;
    // Throws once the rewrite reaches the Exported step, which gives the row where decrypting
    // succeeds its failure while writing the new book.
    SetRewriteStepHook([](TRewriteStep step) {
        if (step == TRewriteStep::Exported)
            throw std::runtime_error("injected failure");
    });

    TTestHost host;
    TBookForm* form = host.Open(path);
    QVERIFY(WaitForPasswordPanel(form));
    AnswerNextMessageBox(QMessageBox::Yes);
    // After the Yes, an error box and then a wrong-password box are expected, in that order.
    const auto error = AnswerNextMessageBox();
    const auto wrong = AnswerNextMessageBox();
    TypePassword(form, "pw");
    QCOMPARE(error->Text, CurrentLanguage.ErrorTryAgain);
    QCOMPARE(error->Icon, QMessageBox::Critical);
    QCOMPARE(wrong->Text, CurrentLanguage.WrongPassword);
    QVERIFY(form->PasswordPanel->isVisible());
    QCOMPARE(ReadTestFile(path), before);
    QCOMPARE(FolderFiles(tmp.Path()), QStringList{"older.qn"});

    // The window still works: the next attempt converts.
    FCodec->FailDecrypt = false;
    SetRewriteStepHook({});
    AnswerNextMessageBox(QMessageBox::Yes);
    TypePassword(form, "pw");
    QTRY_VERIFY_WITH_TIMEOUT(form->IsOpen(), 30000);
}

FOLIONEST_BROWSER_TEST_MAIN(TestBookConvert)
#include "tst_bookconvert.moc"
