#include "BookStore.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QtTest>

#include <sqlite3.h>

namespace {

// Opens a file with the library directly, keyed by the plain key statement,
// as any SQLCipher 4 tool would; returns the number of memos or -1.
int RawMemoCount(const QString& path, const QString& keyStatement) {
    // The handle starts null and is closed on every path; sqlite3_close accepts a null handle, and
    // sqlite3_open can hand back a handle even when it fails.
    sqlite3* db = nullptr;
    // Stays -1 if opening, keying, preparing or stepping fails. With a wrong key or no key, an
    // encrypted file's schema cannot be read, so prepare fails and -1 means the key did not fit.
    int count = -1;
    if (sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK) {
        // An empty statement skips keying, so the file is read as plain SQLite.
        if (keyStatement.isEmpty() || sqlite3_exec(db, keyStatement.toUtf8().constData(), nullptr,
                                                   nullptr, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM memos", -1, &st, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                count = sqlite3_column_int(st, 0);
            // sqlite3_finalize accepts a null statement, so it also runs when prepare failed.
            sqlite3_finalize(st);
        }
    }
    sqlite3_close(db);
    return count;
}

// Keys a fresh connection with the password and inserts one memo; the connection closes at the end
// of the function, so later opens see the row.
void AddMemo(const QString& path, const QString& password) {
    TSQLiteDatabase db(path);
    KeyBook(db, password);
    db.ExecSQL("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES (0,0,1,\"m\",\"\")");
}

} // namespace

class TestBookStore : public QObject {
    Q_OBJECT

private slots:
    void passwordsReopen_data();
    void passwordsReopen();
    void plainKeyStatementOpensBook();
    void notBooks_data();
    void notBooks();
    void tableCheck_data();
    void tableCheck();
    void keyAfterFailedFirstRead();
    void settings();
    void failingSettingKeepsTheOldValue();
    void freshBookIsEmpty();
    void blobIsUtf16LittleEndian();
};

// Passwords that stress the quoting of a key statement: embedded double quotes, apostrophes,
// backslashes, non-ASCII text including a surrogate pair, a long key and text shaped like SQL.
void TestBookStore::passwordsReopen_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("empty") << "";
    QTest::newRow("plain") << "secret";
    QTest::newRow("double quote") << "pa\"ss";
    QTest::newRow("apostrophe") << "it's";
    QTest::newRow("backslash") << "back\\slash\\";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Pässwörd ключ 密码 😀");
    // 1000 letters followed by a quote and an apostrophe, so the quoting has to hold at the end of
    // a long key.
    QTest::newRow("1000 characters") << QString(1000, QLatin1Char('x')) + "\"'";
    QTest::newRow("looks like SQL") << "\"; DROP TABLE memos; --";
}

// Stores a memo under the password, then opens a new connection and expects Valid with exactly
// that one memo.
void TestBookStore::passwordsReopen() {
    QFETCH(QString, password);
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    CreateTestBook(path, password);
    AddMemo(path, password);

    {
        TSQLiteDatabase db(path);
        const TBookCheck ok = CheckBook(db, password);
        QCOMPARE(int(ok.Result), int(TBookCheckResult::Valid));
        QCOMPARE(db.GetTable("SELECT count(*) FROM memos")->FieldAsInteger(0), 1);
    }
    // An empty password makes a book without encryption, so the wrong-key checks apply only to the
    // other rows.
    if (password.isEmpty())
        return;
    // No key, an unrelated key, and the right key with one extra character. The last one shows
    // that the whole key counts, not a prefix.
    for (const QString& wrong : {QString(), QString("wrong"), password + "x"}) {
        TSQLiteDatabase db(path);
        const TBookCheck bad = CheckBook(db, wrong);
        QCOMPARE(int(bad.Result), int(TBookCheckResult::WrongKey));
        // 26 is SQLite's SQLITE_NOTADB code, which SQLite reports when a key does not decrypt the
        // file.
        QVERIFY2(bad.Message.contains("Error [26]:"), qPrintable(bad.Message));
        // The password is never part of a message.
        QVERIFY(!bad.Message.contains(password));
    }
}

void TestBookStore::plainKeyStatementOpensBook() {
    // Books stay standard SQLCipher 4 files: the key statement opens them.
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    CreateTestBook(path, QString::fromUtf8("sécret 123"));
    AddMemo(path, QString::fromUtf8("sécret 123"));
    QCOMPARE(RawMemoCount(path, QString::fromUtf8("PRAGMA KEY=\"sécret 123\";")), 1);
    QCOMPARE(RawMemoCount(path, "PRAGMA KEY=\"other\";"), -1);
    QCOMPARE(RawMemoCount(path, {}), -1);

    // A quote doubled inside the statement means the same key as ours.
    const QString quoted = tmp.File("quoted.qn");
    CreateTestBook(quoted, "a\"b");
    AddMemo(quoted, "a\"b");
    // In SQL a doubled double quote inside a double-quoted token stands for a single quote, so
    // this key is a"b.
    QCOMPARE(RawMemoCount(quoted, "PRAGMA KEY=\"a\"\"b\";"), 1);

    // An unencrypted book opens without key.
    const QString plain = tmp.File("plain.qn");
    CreateTestBook(plain);
    AddMemo(plain, {});
    QCOMPARE(RawMemoCount(plain, {}), 1);
}

void TestBookStore::notBooks_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("result");
    // 8192 random bytes lack the SQLite header, so they read like an encrypted file. They give
    // WrongKey with or without a password.
    QByteArray random(8192, 0);
    for (int i = 0; i < random.size(); ++i)
        random[i] = char(QRandomGenerator::global()->bounded(256));
    QTest::newRow("random bytes, no password") << random << "" << int(TBookCheckResult::WrongKey);
    QTest::newRow("random bytes, password") << random << "pw" << int(TBookCheckResult::WrongKey);
    // SQLite opens a zero-length file as an empty database. It has none of the book's tables, so
    // it is NotABook rather than WrongKey.
    QTest::newRow("zero bytes") << QByteArray() << "" << int(TBookCheckResult::NotABook);
    QTest::newRow("text file") << QByteArray("hello\n") << "" << int(TBookCheckResult::WrongKey);
    // A file that begins as a plain database and still fails is damaged, not encrypted.
    TTempFolder tmp;
    CreateTestBook(tmp.File("plain.qn"));
    QByteArray damaged = ReadTestFile(tmp.File("plain.qn"));
    // Header bytes 21 to 23 hold payload fractions that SQLite requires to be 64, 32 and 32.
    // Writing 0x7f there keeps the "SQLite format 3" magic but makes every read fail.
    damaged[21] = damaged[22] = damaged[23] = char(0x7f);
    QTest::newRow("damaged plain book") << damaged << "" << int(TBookCheckResult::Failed);
    // The 16-byte magic string with nothing after it.
    QTest::newRow("plain header alone")
        << QByteArray("SQLite format 3\0", 16) << "" << int(TBookCheckResult::Failed);
    // With a password typed, the password is what does not fit.
    QTest::newRow("damaged plain book, password")
        << damaged << "pw" << int(TBookCheckResult::WrongKey);
    // An encrypted book checked with no password.
    CreateTestBook(tmp.File("secret.qn"), "pw");
    QTest::newRow("encrypted book")
        << ReadTestFile(tmp.File("secret.qn")) << "" << int(TBookCheckResult::WrongKey);
}

void TestBookStore::notBooks() {
    QFETCH(QByteArray, content);
    QFETCH(QString, password);
    QFETCH(int, result);
    TTempFolder tmp;
    const QString path = tmp.File("x.qn");
    WriteTestFile(path, content);
    TSQLiteDatabase db(path);
    const TBookCheck check = CheckBook(db, password);
    QCOMPARE(int(check.Result), result);
    // A Failed result still carries SQLite's error code in its message.
    if (check.Result == TBookCheckResult::Failed)
        QVERIFY2(check.Message.contains("Error [26]:"), qPrintable(check.Message));
}

// A database counts as a book when objects named memos, attachments and settings exist. Names
// match in any letter case, the object may be a table, view or index, and columns are not checked.
void TestBookStore::tableCheck_data() {
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("valid");
    QTest::newRow("three tables") << QStringList{"CREATE TABLE memos (a)",
                                                 "CREATE TABLE attachments (a)",
                                                 "CREATE TABLE settings (a)"}
                                  << true;
    QTest::newRow("other case, other columns")
        << QStringList{"CREATE TABLE MEMOS (x, y)", "CREATE TABLE Attachments (z)",
                       "CREATE TABLE SeTTings (q)"}
        << true;
    QTest::newRow("any object kind counts")
        << QStringList{"CREATE TABLE memos (a)", "CREATE TABLE base (a)",
                       "CREATE VIEW attachments AS SELECT * FROM base",
                       "CREATE INDEX settings ON base (a)"}
        << true;
    QTest::newRow("one missing") << QStringList{"CREATE TABLE memos (a)",
                                                "CREATE TABLE attachments (a)"}
                                 << false;
    QTest::newRow("empty database") << QStringList{} << false;
}

void TestBookStore::tableCheck() {
    QFETCH(QStringList, statements);
    QFETCH(bool, valid);
    TTempFolder tmp;
    const QString path = tmp.File("x.qn");
    {
        TSQLiteDatabase db(path);
        for (const QString& s : statements)
            db.ExecSQL(s);
    }
    TSQLiteDatabase db(path);
    QCOMPARE(CheckBook(db, {}).Result,
             valid ? TBookCheckResult::Valid : TBookCheckResult::NotABook);
}

void TestBookStore::keyAfterFailedFirstRead() {
    // The open sequence first tries without key, then keys the same connection.
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    CreateTestBook(path, "pw");
    TSQLiteDatabase db(path);
    // Without a key the encrypted book reads as WrongKey, and the same connection then accepts the
    // right key.
    QCOMPARE(CheckBook(db, {}).Result, TBookCheckResult::WrongKey);
    QCOMPARE(CheckBook(db, "pw").Result, TBookCheckResult::Valid);
    // A wrong password first, then the right one, on one connection.
    TSQLiteDatabase again(path);
    QCOMPARE(CheckBook(again, {}).Result, TBookCheckResult::WrongKey);
    QCOMPARE(CheckBook(again, "wrong").Result, TBookCheckResult::WrongKey);
    QCOMPARE(CheckBook(again, "also wrong").Result, TBookCheckResult::WrongKey);
    // Failed keys on a connection do not stop a later right key from working on it.
    QCOMPARE(CheckBook(again, "pw").Result, TBookCheckResult::Valid);
    // CreateTestBook adds no memos, so 0 also shows that queries run once the connection is keyed.
    QCOMPARE(again.GetTable("SELECT count(*) FROM memos")->FieldAsInteger(0), 0);
}

// Duplicate currentid rows are inserted directly. SetBookSetting replaces all rows for its name
// with one row and leaves other names alone.
void TestBookStore::settings() {
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    CreateTestBook(path, "pw");
    TSQLiteDatabase db(path);
    KeyBook(db, "pw");
    // A missing setting reads as an empty string.
    QCOMPARE(GetBookSetting(db, "currentid"), QString());
    db.ExecSQL("INSERT INTO settings (nme,dat) VALUES (\"other\",\"keep\")");
    db.ExecSQL("INSERT INTO settings (nme,dat) VALUES (\"currentid\",\"1\")");
    db.ExecSQL("INSERT INTO settings (nme,dat) VALUES (\"currentid\",\"2\")");
    SetBookSetting(db, "currentid", "42");
    SetBookSetting(db, "currentid", "43");
    QCOMPARE(GetBookSetting(db, "currentid"), QString("43"));
    QCOMPARE(GetBookSetting(db, "other"), QString("keep"));
    QCOMPARE(
        db.GetTable("SELECT count(*) FROM settings WHERE nme=\"currentid\"")->FieldAsInteger(0), 1);
    // Two rows remain: "other" and the single "currentid".
    QCOMPARE(db.GetTable("SELECT count(*) FROM settings")->FieldAsInteger(0), 2);
    // Values are bound: quotes in a value are stored as they are.
    SetBookSetting(db, "other", "a\"b'c");
    QCOMPARE(GetBookSetting(db, "other"), QString("a\"b'c"));
}

// The old row goes only together with the new one's insert: a refused insert leaves the
// setting as it was instead of without any row.
void TestBookStore::failingSettingKeepsTheOldValue() {
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    CreateTestBook(path);
    TSQLiteDatabase db(path);
    SetBookSetting(db, "currentid", "7");
    // The trigger aborts every insert into settings, so the replacing insert in SetBookSetting
    // fails.
    db.ExecSQL("CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, "
               "'refused'); END");
    QVERIFY_THROWS_EXCEPTION(ESQLiteException, SetBookSetting(db, "currentid", "8"));
    QCOMPARE(GetBookSetting(db, "currentid"), QString("7"));
    // The connection is usable afterwards: no unit was left open.
    db.ExecSQL("DROP TRIGGER refuse");
    SetBookSetting(db, "currentid", "9");
    // A second connection sees 9, so the write was committed and not left in an open transaction
    // on db.
    TSQLiteDatabase other(path);
    QCOMPARE(GetBookSetting(other, "currentid"), QString("9"));
}

void TestBookStore::freshBookIsEmpty() {
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    CreateTestBook(path);
    TSQLiteDatabase db(path);
    QCOMPARE(CheckBook(db, {}).Result, TBookCheckResult::Valid);
    QCOMPARE(db.GetTable("SELECT count(*) FROM memos")->FieldAsInteger(0), 0);
    QCOMPARE(db.GetTable("SELECT count(*) FROM attachments")->FieldAsInteger(0), 0);
    // A fresh book has no indexes at all in sqlite_master.
    QCOMPARE(
        db.GetTable("SELECT count(*) FROM sqlite_master WHERE type='index'")->FieldAsInteger(0), 0);
    // Creating again changes nothing.
    CreateBookTables(db);
    // CreateBookTables can run on an existing book without failing or making it invalid.
    QCOMPARE(CheckBook(db, {}).Result, TBookCheckResult::Valid);
}

void TestBookStore::blobIsUtf16LittleEndian() {
    const QString text = QString::fromUtf8("a€😀");
    const QByteArray blob = Utf16LeBytes(text);
    // 'a' U+0061 gives 61 00, '€' U+20AC gives AC 20, and '😀' U+1F600 is the surrogate pair D83D
    // DE00, giving 3D D8 00 DE: eight bytes, low byte first.
    QCOMPARE(blob, QByteArray("a\x00\xac\x20\x3d\xd8\x00\xde", 8));
    QCOMPARE(Utf16LeText(blob), text);
    QCOMPARE(Utf16LeText(QByteArray()), QString());
    // A single byte is not a whole UTF-16 unit, so nothing is decoded.
    QCOMPARE(Utf16LeText(QByteArray("a", 1)), QString());
    // With an odd length, the trailing byte is dropped: 61 00 gives "a" and "z" is ignored.
    QCOMPARE(Utf16LeText(QByteArray("a\x00z", 3)), QString("a"));
}

FOLIONEST_TEST_MAIN_CORE(TestBookStore)
#include "tst_bookstore.moc"
