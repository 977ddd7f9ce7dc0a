/*
 * Tests rewriting a book file: changing or removing its password, compacting it, and replacing it
 * from an in-memory image. Each rewrite must either replace the book with exactly the same rows or
 * leave its bytes and its folder as they were. Rows are compared through TRawBook, which opens the
 * file with the SQLite library directly and hashes every row, so the check does not rely on the
 * code under test. Failures come three ways: a step hook that throws at a chosen step, a child
 * process with a capped file size, and a child killed at random moments. cleanup clears the hook
 * after each test so that an injected failure never reaches the next one.
 */
#include "BookRewrite.h"
#include "BookStore.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// A connection opened with the library directly and keyed by the plain key statement, as
// any SQLCipher tool would (a double quote inside the password doubled, as SQL quotes it):
// the independent check that a password means the key it should.
class TRawBook {
public:
    // Opens the file read-only and keys it only for a non-empty password, so an empty password
    // reads the file as plain. A wrong key makes the later statements fail, which Value and Digest
    // report as empty.
    TRawBook(const QString& path, const QString& password) {
        sqlite3_open_v2(path.toUtf8().constData(), &FDb, SQLITE_OPEN_READONLY, nullptr);
        if (!password.isEmpty()) {
            QString quoted = password;
            // Doubling each double quote keeps the password inside the quoted string: pa"ss
            // becomes "pa""ss".
            quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            const QByteArray key = QStringLiteral("PRAGMA KEY=\"%1\";").arg(quoted).toUtf8();
            FOk = sqlite3_exec(FDb, key.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        }
    }
    ~TRawBook() { sqlite3_close(FDb); }

    // The first column of the first row as text; empty when the statement fails.
    QString Value(const char* sql) {
        QString value;
        sqlite3_stmt* st = nullptr;
        // Finalizing a null statement does nothing in SQLite, so the finalize below runs whether
        // or not the prepare succeeded.
        if (FOk && sqlite3_prepare_v2(FDb, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return value;
    }

    // A digest of every row of the book's tables; empty when the book cannot be read.
    QByteArray Digest() {
        // Each column's type code goes into the hash before its bytes, so a NULL, an empty text
        // and an empty blob all hash differently. Tables are read in rowid order, and
        // sqlite_sequence by name, so the same rows always give the same digest.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const char* sql :
             {"SELECT * FROM memos ORDER BY rowid", "SELECT * FROM attachments ORDER BY rowid",
              "SELECT * FROM settings ORDER BY rowid",
              "SELECT * FROM sqlite_sequence ORDER BY name"}) {
            sqlite3_stmt* st = nullptr;
            // A statement that cannot be prepared, for example under a wrong key, gives an empty
            // digest rather than a partial one.
            if (!FOk || sqlite3_prepare_v2(FDb, sql, -1, &st, nullptr) != SQLITE_OK) {
                sqlite3_finalize(st);
                return {};
            }
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    const int type = sqlite3_column_type(st, i);
                    hash.addData(QByteArray::number(type));
                    const void* data = sqlite3_column_blob(st, i);
                    hash.addData(QByteArrayView(static_cast<const char*>(data),
                                                data ? sqlite3_column_bytes(st, i) : 0));
                }
            sqlite3_finalize(st);
            // A step that stops with an error instead of DONE also gives an empty digest, so a
            // read that breaks off partway never matches.
            if (rc != SQLITE_DONE)
                return {};
        }
        return hash.result();
    }

private:
    sqlite3* FDb = nullptr;
    bool FOk = true;
};

QByteArray Digest(const QString& path, const QString& password) {
    return TRawBook(path, password).Digest();
}

// True when the file starts with SQLite's 16-byte plain header, which an encrypted book does not
// show.
bool HeaderIsPlain(const QString& path) {
    return ReadTestFile(path).startsWith(QByteArray("SQLite format 3\0", 16));
}

QByteArray RandomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    // Fills size / 4 whole words from the seeded generator.
    gen.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Fails the rewrite at one step.
void FailAt(TRewriteStep failing) {
    // The hook stays installed until cleanup resets it.
    SetRewriteStepHook([failing](TRewriteStep step) {
        if (step == failing)
            throw std::runtime_error("injected failure");
    });
}

// Uses the environment value only when it parses and is above zero. Otherwise, for example when
// the variable is unset or set to 0, the fallback is returned.
int EnvInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

const QString kLong = QString(1000, QLatin1Char('x'));
// The double quotes, apostrophe, backslash and non-ASCII letters each need care when the password
// is quoted into a key statement.
const QString kAwkward = QString::fromUtf8("\"Pä'ss\\wörd ключ 密码\"");

} // namespace

class TestBookRewrite : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void passwords_data();
    void passwords();
    void wrongPassword_data();
    void wrongPassword();
    void refusals_data();
    void refusals();
    void injectedFailure_data();
    void injectedFailure();
    void fullDisk_data();
    void fullDisk();
    void compaction_data();
    void compaction();
    void staleScratchFiles();
    void replaceFromImage();
    void imageThatIsNoDatabase();
    void killedRuns_data();
    void killedRuns();
};

// Runs after each test function and clears any hook that FailAt installed.
void TestBookRewrite::cleanup() {
    SetRewriteStepHook({});
}

// Each row pairs an old and a new password, where an empty one means a plain book. The rows cover
// setting, changing and removing a key, and passwords that need quoting or are long.
void TestBookRewrite::passwords_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("set") << ""
                         << "secret";
    QTest::newRow("change") << "old"
                            << "new";
    QTest::newRow("remove") << "old"
                            << "";
    QTest::newRow("plain stays plain") << ""
                                       << "";
    QTest::newRow("to double quote") << "old"
                                     << "pa\"ss";
    QTest::newRow("to apostrophe") << "old"
                                   << "it's";
    QTest::newRow("to backslash") << "old"
                                  << "back\\slash\\";
    QTest::newRow("to non-ASCII") << "old" << QString::fromUtf8("Pässwörd ключ 密码 😀");
    QTest::newRow("to 1000 characters") << "old" << kLong;
    QTest::newRow("from awkward to 1000") << kAwkward << kLong + kAwkward;
    QTest::newRow("remove awkward") << kAwkward << "";
}

// The file is made readable by a raw connection before the rekey, and afterwards it must give the
// same digest under the new password. The header must be plain exactly when the new password is
// empty, and the file mode and the folder listing must not change.
void TestBookRewrite::passwords() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    FillTestBook(path, from, 5, 3000);
    const QByteArray rows = Digest(path, from);
    QVERIFY(!rows.isEmpty());
    // Sets a mode other than the default, so the mode check below shows that the replacement kept
    // the permissions.
    QVERIFY(::chmod(path.toUtf8().constData(), 0640) == 0);

    const TRewriteResult result = RekeyBook(path, from, to);
    QVERIFY2(result.Replaced(), qPrintable(result.Message));

    // Opens with the new key on a raw connection, with exactly the same rows.
    QCOMPARE(Digest(path, to), rows);
    // When both passwords are equal, as in the plain-stays-plain row, the old one still opens the
    // book, so the check is skipped.
    if (from != to)
        QVERIFY(Digest(path, from).isEmpty());
    QCOMPARE(HeaderIsPlain(path), to.isEmpty());
    // And the way the program opens books.
    TSQLiteDatabase db(path);
    QCOMPARE(int(CheckBook(db, to).Result), int(TBookCheckResult::Valid));

    struct stat st {};
    QVERIFY(::stat(path.toUtf8().constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(FolderFiles(tmp.Path()), QStringList{"book.qn"});
}

// A plain book opened with a password must count as a wrong key, just like an encrypted book
// opened with none.
void TestBookRewrite::wrongPassword_data() {
    QTest::addColumn<QString>("bookPassword");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("compact");
    QTest::newRow("encrypted, wrong") << "right"
                                      << "wrong" << false;
    QTest::newRow("encrypted, none") << "right"
                                     << "" << false;
    QTest::newRow("plain book, a password typed") << ""
                                                  << "something" << false;
    QTest::newRow("compact encrypted, wrong") << "right"
                                              << "wrong" << true;
}

// The result must be WrongKey with SQLite's not-a-database code 26 in its message, and neither the
// book nor its folder may change.
void TestBookRewrite::wrongPassword() {
    QFETCH(QString, bookPassword);
    QFETCH(QString, typed);
    QFETCH(bool, compact);
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    FillTestBook(path, bookPassword, 3, 0);
    const QByteArray before = ReadTestFile(path);

    const TRewriteResult result =
        compact ? CompactBook(path, typed) : RekeyBook(path, typed, "new password");
    QCOMPARE(int(result.Outcome), int(TRewriteOutcome::WrongKey));
    QVERIFY(result.Message.contains("Error [26]:"));
    QCOMPARE(ReadTestFile(path), before);
    QCOMPARE(FolderFiles(tmp.Path()), QStringList{"book.qn"});
}

void TestBookRewrite::refusals_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("outcome");
    QTest::newRow("missing book") << "missing" << int(TRewriteOutcome::BookMissing);
    QTest::newRow("read-only book") << "book" << int(TRewriteOutcome::BookReadOnly);
    QTest::newRow("read-only folder") << "folder" << int(TRewriteOutcome::FolderReadOnly);
}

// Each kind must be refused by both rekey and compact with its own outcome, leaving the book's
// bytes and the folder listing unchanged.
void TestBookRewrite::refusals() {
    QFETCH(QString, kind);
    QFETCH(int, outcome);
    TTempFolder tmp;
    const QString folder = tmp.File("books");
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + "/book.qn";
    if (kind != "missing")
        FillTestBook(path, "pw", 3, 0);
    const QByteArray before = ReadTestFile(path);
    const QStringList files = FolderFiles(folder);
    if (kind == "book")
        QVERIFY(::chmod(path.toUtf8().constData(), 0444) == 0);
    if (kind == "folder")
        QVERIFY(::chmod(folder.toUtf8().constData(), 0555) == 0);

    const TRewriteResult rekeyed = RekeyBook(path, "pw", "new");
    const TRewriteResult compacted = CompactBook(path, "pw");
    ::chmod(folder.toUtf8().constData(), 0755);

    QCOMPARE(int(rekeyed.Outcome), outcome);
    QCOMPARE(int(compacted.Outcome), outcome);
    QCOMPARE(ReadTestFile(path), before);
    QCOMPARE(FolderFiles(folder), files);
}

void TestBookRewrite::injectedFailure_data() {
    QTest::addColumn<int>("step");
    QTest::newRow("after the scratch file is created") << int(TRewriteStep::ScratchCreated);
    QTest::newRow("after the export") << int(TRewriteStep::Exported);
    QTest::newRow("after the sync") << int(TRewriteStep::Synced);
    QTest::newRow("after the permissions") << int(TRewriteStep::ModeSet);
}

// The hook throws at the chosen step of a rekey. The exception's text becomes the result's
// message, and the book and folder must look as they did before, with no scratch file left.
void TestBookRewrite::injectedFailure() {
    QFETCH(int, step);
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    FillTestBook(path, "old", 3, 100000);
    const QByteArray before = ReadTestFile(path);

    FailAt(TRewriteStep(step));
    const TRewriteResult result = RekeyBook(path, "old", "new");
    QVERIFY(!result.Replaced());
    QCOMPARE(result.Message, QString("injected failure"));
    QCOMPARE(ReadTestFile(path), before);
    QCOMPARE(FolderFiles(tmp.Path()), QStringList{"book.qn"});
}

void TestBookRewrite::fullDisk_data() {
    QTest::addColumn<QStringList>("operation");
    QTest::newRow("password change") << QStringList{"rekey", "pw", "new"};
    QTest::newRow("optimize") << QStringList{"compact", "pw"};
}

// Runs in a child because the file size limit applies to the whole process. The child must exit
// normally with ExportFailed as its code, not be killed by SIGXFSZ, and the book must be
// unchanged.
void TestBookRewrite::fullDisk() {
    QFETCH(QStringList, operation);
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    // 3 << 20 is 3145728, three times the child's 1 << 20 cap.
    FillTestBook(path, "pw", 10, 3 << 20);
    const QByteArray before = ReadTestFile(path);

    // The child may write files of at most 1 MB: the export runs out of room half-way.
    QStringList args{"--fsize", QString::number(1 << 20), operation[0], path};
    args << operation.mid(1);
    QProcess child;
    child.start(REWRITE_CHILD_PATH, args);
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), int(TRewriteOutcome::ExportFailed));
    QCOMPARE(ReadTestFile(path), before);
    QCOMPARE(FolderFiles(tmp.Path()), QStringList{"book.qn"});
}

void TestBookRewrite::compaction_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << "";
    QTest::newRow("encrypted") << kAwkward;
}

// The book is filled, then memos above id 30 and attachments above id 1 are deleted. Compaction
// must bring the file under half its old size with the same rows, the same header kind and a clean
// integrity_check.
void TestBookRewrite::compaction() {
    QFETCH(QString, password);
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    FillTestBook(path, password, 300, 4 << 20);
    {
        TSQLiteDatabase db(path);
        KeyBook(db, password);
        db.ExecSQL("DELETE FROM memos WHERE id > 30");
        db.ExecSQL("DELETE FROM attachments WHERE id > 1");
    }
    const QByteArray rows = Digest(path, password);
    const qint64 sizeBefore = QFileInfo(path).size();

    const TRewriteResult result = CompactBook(path, password);
    QVERIFY2(result.Replaced(), qPrintable(result.Message));
    QVERIFY(QFileInfo(path).size() < sizeBefore / 2);
    QCOMPARE(Digest(path, password), rows);
    QCOMPARE(HeaderIsPlain(path), password.isEmpty());
    QCOMPARE(TRawBook(path, password).Value("PRAGMA integrity_check"), QString("ok"));
    QCOMPARE(FolderFiles(tmp.Path()), QStringList{"book.qn"});
}

// The expected listing sets the rule for scratch files. book.qn.tmp.AbC123, which is not locked,
// is removed. book.qn.tmp.Zz9Zz9 stays while it is locked. The name with no suffix, the one with
// the eight-character suffix and the backup all stay.
void TestBookRewrite::staleScratchFiles() {
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    FillTestBook(path, "pw", 3, 0);
    // A run that was killed left its file; another run (elsewhere) still holds its own;
    // files that only resemble the names are not ours.
    WriteTestFile(tmp.File("book.qn.tmp.AbC123"), "left over");
    WriteTestFile(tmp.File("book.qn.tmp.Zz9Zz9"), "being written");
    WriteTestFile(tmp.File("book.qn.tmp"), "the user's");
    WriteTestFile(tmp.File("book.qn.tmp.toolong1"), "the user's");
    WriteTestFile(tmp.File("book.qn.~01"), "a backup");
    // An exclusive flock on this descriptor stands for another run that is still writing. It is
    // held until the rekey has returned.
    const int held = ::open(tmp.File("book.qn.tmp.Zz9Zz9").toUtf8().constData(), O_RDONLY);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);

    const TRewriteResult result = RekeyBook(path, "pw", "new");
    ::close(held);
    QVERIFY2(result.Replaced(), qPrintable(result.Message));
    QCOMPARE(FolderFiles(tmp.Path()), (QStringList{"book.qn", "book.qn.tmp", "book.qn.tmp.Zz9Zz9",
                                                   "book.qn.tmp.toolong1", "book.qn.~01"}));
    QCOMPARE(ReadTestFile(tmp.File("book.qn.tmp")), QByteArray("the user's"));
}

// The image is a plain database read into memory, and its source file is removed. The target holds
// random bytes of the same size, and after the call it must hold the image's rows under kAwkward
// with an encrypted header.
void TestBookRewrite::replaceFromImage() {
    TTempFolder tmp;
    const QString plain = tmp.File("plain.db");
    FillTestBook(plain, {}, 4, 5000);
    const QByteArray rows = Digest(plain, {});
    QByteArray image = ReadTestFile(plain);
    QFile::remove(plain);

    const QString path = tmp.File("older.qn");
    WriteTestFile(path, RandomBytes(image.size(), 7));
    WriteTestFile(tmp.File("older.qn.~01"), "an earlier backup");

    const TRewriteResult result = ReplaceBookFromImage(path, image, kAwkward);
    QVERIFY2(result.Replaced(), qPrintable(result.Message));
    // The call overwrites the caller's image with zeros, so the plain copy does not stay in
    // memory.
    QCOMPARE(image, QByteArray(image.size(), '\0'));
    QCOMPARE(Digest(path, kAwkward), rows);
    QVERIFY(!HeaderIsPlain(path));
    // The existing backup keeps its content, and no scratch file or new backup is left beside the
    // book.
    QCOMPARE(FolderFiles(tmp.Path()), (QStringList{"older.qn", "older.qn.~01"}));
    QCOMPARE(ReadTestFile(tmp.File("older.qn.~01")), QByteArray("an earlier backup"));
}

// An image of random bytes fails with ExportFailed and leaves the old file and the folder as they
// were.
void TestBookRewrite::imageThatIsNoDatabase() {
    TTempFolder tmp;
    const QString path = tmp.File("older.qn");
    const QByteArray before = RandomBytes(64 * 1024, 3);
    WriteTestFile(path, before);
    QByteArray image = RandomBytes(64 * 1024, 4);

    const TRewriteResult result = ReplaceBookFromImage(path, image, "pw");
    QCOMPARE(int(result.Outcome), int(TRewriteOutcome::ExportFailed));
    QCOMPARE(ReadTestFile(path), before);
    QCOMPARE(FolderFiles(tmp.Path()), QStringList{"older.qn"});
}

void TestBookRewrite::killedRuns_data() {
    QTest::addColumn<bool>("compact");
    QTest::newRow("password change") << false;
    QTest::newRow("optimize") << true;
}

void TestBookRewrite::killedRuns() {
    // A child rewrites a big book and is killed at a random moment, again and again. After
    // every kill the book is whole, opens with the old or the new password and holds the
    // same rows; what a killed run leaves behind is cleaned up by the next one.
    QFETCH(bool, compact);
    // Rounds and book size can be raised through the environment. The defaults give 10 kills on a
    // book filled with 50 << 20 = 52428800 bytes.
    const int rounds = EnvInt("FOLIONEST_KILL_ROUNDS", 10);
    const int bookMb = EnvInt("FOLIONEST_KILL_BOOK_MB", 50);
    TTempFolder tmp;
    const QString path = tmp.File("big.qn");
    const QStringList passwords{"first", kAwkward};
    FillTestBook(path, passwords[0], 2000, qint64(bookMb) << 20);
    if (compact) {
        TSQLiteDatabase db(path);
        KeyBook(db, passwords[0]);
        // For compaction every third memo is deleted, so the rewrite has space to reclaim.
        db.ExecSQL("DELETE FROM memos WHERE id % 3 = 0");
    }
    const QByteArray rows = Digest(path, passwords[0]);
    int current = 0; // the password that opens the book

    auto runChild = [&](int timeoutMs) {
        // A rekey switches to the other password each time, while a compaction keeps the current
        // one.
        const int next = compact ? current : 1 - current;
        QStringList args;
        if (compact)
            args << "compact" << path << passwords[current];
        else
            args << "rekey" << path << passwords[current] << passwords[next];
        QProcess child;
        child.start(REWRITE_CHILD_PATH, args);
        child.waitForStarted();
        // When the timeout ends first, the child is killed and then waited for, so the book is
        // never checked while the child is still writing.
        if (!child.waitForFinished(timeoutMs)) {
            child.kill();
            child.waitForFinished();
        }
    };
    // If the current password no longer reads the book, the killed run must have finished its
    // replace, so the other password becomes current. The digest must then match, and every file
    // in the folder must be the book or a scratch name.
    auto checkBook = [&](int round) {
        const QByteArray now = Digest(path, passwords[current]);
        if (now.isEmpty())
            current = 1 - current;
        QVERIFY2(Digest(path, passwords[current]) == rows, qPrintable(QString::number(round)));
        QCOMPARE(TRawBook(path, passwords[current]).Value("PRAGMA integrity_check"), QString("ok"));
        for (const QString& name : FolderFiles(tmp.Path()))
            QVERIFY2(name == "big.qn" || IsRewriteScratchName(path, name), qPrintable(name));
    };

    QElapsedTimer timer;
    timer.start();
    runChild(300000);
    // The first run is never interrupted, and its duration sets the range of kill times.
    const int fullRun = int(timer.elapsed());
    checkBook(0);
    // One complete rekey moves the book to the second password, while compaction leaves it on the
    // first.
    QCOMPARE(current, compact ? 0 : 1);

    QRandomGenerator gen(quint32(QDateTime::currentMSecsSinceEpoch()));
    for (int round = 1; round <= rounds; ++round) {
        // Timeouts run from 0 to fullRun plus a fifth. For a 10000 ms full run, bounded(12001)
        // gives 0 to 12000 ms, so some runs finish before they can be killed.
        runChild(gen.bounded(fullRun + fullRun / 5 + 1));
        checkBook(round);
    }
    // A last full run must remove every scratch file the killed runs left, leaving only the book.
    runChild(300000);
    checkBook(rounds + 1);
    QCOMPARE(FolderFiles(tmp.Path()), QStringList{"big.qn"});
}

FOLIONEST_TEST_MAIN_CORE(TestBookRewrite)
#include "tst_bookrewrite.moc"
