/*
 * Tests the SQLite wrapper TSQLiteDatabase and its cursors. The checks cover the exact exception
 * text for open, prepare, execute and step failures; column lookup by name; cursor reads over
 * empty, NULL and multi-row results; and the queue of named parameters and when it is cleared.
 * They also cover round trips of each parameter kind, ExecSQL running one statement and returning
 * the changed-row count, and the text for SQLite result codes. Two tests use threads: one shares a
 * connection between two threads through its lock, and the other waits out another connection's
 * exclusive lock.
 */
#include "SQLiteWrap.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

class TestSQLiteWrap : public QObject {
    Q_OBJECT

private slots:
    void errorMessages_data();
    void errorMessages();
    void openFailure();
    void fieldLookup();
    void emptyCursorReadsAsEmpty();
    void cursorWalksRows();
    void nullReadsAsEmpty();
    void paramsNeverLeakIntoLaterStatements();
    void paramKindsRoundTrip();
    void utf16BlobRoundTrip();
    void execRunsOnlyFirstStatement();
    void execCountsChangedRows();
    void codeDescriptions_data();
    void codeDescriptions();
    void threadsKeepParamsAndRowIdsApart();
    void briefLockOfAnotherConnectionIsWaitedOut();
};

// Each expected message has three CRLF-separated parts: a stage heading, "Error [code]:
// description." and the quoted SQL followed by SQLite's own message. Empty and blank SQL fail at
// prepare with code 0. The duplicate insert fails while stepping with code 19, because the test
// seeds id 1 first. abs of the smallest 64-bit integer overflows while a GetTable row is fetched.
void TestSQLiteWrap::errorMessages_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("viaGetTable");
    QTest::addColumn<QString>("expected");
    QTest::newRow("syntax error, ExecSQL")
        << "SELEC 1" << false
        << "Error executing SQL.\r\nError [1]: SQL error or missing database.\r\n\"SELEC 1\": "
           "near \"SELEC\": syntax error";
    QTest::newRow("syntax error, GetTable")
        << "SELEC 1" << true
        << "Error executing SQL.\r\nError [1]: SQL error or missing database.\r\n\"SELEC 1\": "
           "near \"SELEC\": syntax error";
    QTest::newRow("empty SQL")
        << "" << false
        << "Could not prepare SQL statement.\r\nError [0]: Successful result.\r\n\"\": Unknown "
           "error description";
    QTest::newRow("blank SQL, GetTable")
        << "  " << true
        << "Could not prepare SQL statement.\r\nError [0]: Successful result.\r\n\"  \": Unknown "
           "error description";
    QTest::newRow("step fails in ExecSQL")
        << "INSERT INTO t (id) VALUES (1)" << false
        << "Error executing SQL statement.\r\nError [19]: Abort due to contraint violation.\r\n"
           "\"INSERT INTO t (id) VALUES (1)\": UNIQUE constraint failed: t.id";
    QTest::newRow("step fails in GetTable")
        << "SELECT abs(-9223372036854775808)" << true
        << "Could not retrieve data.\r\nError [1]: SQL error or missing database.\r\n\"SELECT "
           "abs(-9223372036854775808)\": integer overflow";
}

void TestSQLiteWrap::errorMessages() {
    QFETCH(QString, sql);
    QFETCH(bool, viaGetTable);
    QFETCH(QString, expected);
    TTempFolder tmp;
    TSQLiteDatabase db(tmp.File("a.db"));
    db.ExecSQL("CREATE TABLE t (id INTEGER PRIMARY KEY)");
    db.ExecSQL("INSERT INTO t (id) VALUES (1)");
    try {
        if (viaGetTable)
            db.GetTable(sql);
        else
            db.ExecSQL(sql);
        QFAIL("no exception");
    } catch (const ESQLiteException& e) {
        QCOMPARE(e.Message(), expected);
    }
}

void TestSQLiteWrap::openFailure() {
    TTempFolder tmp;
    // The folders in this path do not exist, so SQLite cannot create the file, and the message
    // quotes the path.
    const QString path = tmp.File("missing/folder/a.qn");
    try {
        TSQLiteDatabase db(path);
        QFAIL("no exception");
    } catch (const ESQLiteException& e) {
        QCOMPARE(
            e.Message(),
            QString("Failed to open database \"%1\" : unable to open database file").arg(path));
    }
    // A missing file in an existing folder is created empty.
    const QString fresh = tmp.File("new.qn");
    {
        TSQLiteDatabase db(fresh);
        db.ExecSQL("CREATE TABLE x (a)");
    }
    QVERIFY(QFileInfo::exists(fresh));
}

void TestSQLiteWrap::fieldLookup() {
    TTempFolder tmp;
    TSQLiteDatabase db(tmp.File("a.db"));
    auto t = db.GetTable("SELECT 1 AS first, 2 AS Second, 3 AS second");
    // Names match whatever their case, and with two columns of the same name the first one is
    // returned.
    QCOMPARE(t->GetFieldIndex("FIRST"), 0);
    QCOMPARE(t->GetFieldIndex("second"), 1); // the first column of the name wins
    QCOMPARE(t->FieldAsInteger("Second"), 2);
    try {
        t->GetFieldIndex("third");
        QFAIL("no exception");
    } catch (const ESQLiteException& e) {
        QCOMPARE(e.Message(), QString("Field not found in dataset: third"));
    }
    // A statement with no result columns yields a cursor whose lookups throw a different message
    // from an unknown name.
    auto none = db.GetTable("CREATE TABLE y (a)");
    try {
        none->GetFieldIndex("a");
        QFAIL("no exception");
    } catch (const ESQLiteException& e) {
        QCOMPARE(e.Message(), QString("Field a Not found. Empty dataset"));
    }
}

void TestSQLiteWrap::emptyCursorReadsAsEmpty() {
    TTempFolder tmp;
    TSQLiteDatabase db(tmp.File("a.db"));
    db.ExecSQL("CREATE TABLE t (s TEXT, i INTEGER, b BLOB)");
    // On an empty result each reader returns an empty value rather than throwing, and Next reports
    // no row.
    auto t = db.GetTable("SELECT s, i, b FROM t");
    QVERIFY(t->Eof());
    QCOMPARE(t->RowCount(), 0);
    QCOMPARE(t->FieldAsString(0), QString());
    QCOMPARE(t->FieldAsInteger(1), 0);
    QCOMPARE(t->FieldAsBlob(2), QByteArray());
    QVERIFY(!t->Next());
}

void TestSQLiteWrap::cursorWalksRows() {
    TTempFolder tmp;
    TSQLiteDatabase db(tmp.File("a.db"));
    db.ExecSQL("CREATE TABLE t (i INTEGER)");
    // Includes 2 to the 40 and a negative value to show full 64-bit reads; ordering by rowid keeps
    // insert order.
    for (qint64 v : {5LL, 1LL << 40, -7LL}) {
        db.AddParamInt(":v", v);
        db.ExecSQL("INSERT INTO t (i) VALUES (:v)");
    }
    QList<qint64> seen;
    for (auto t = db.GetTable("SELECT i FROM t ORDER BY rowid"); !t->Eof(); t->Next())
        seen << t->FieldAsInteger(0);
    QCOMPARE(seen, (QList<qint64>{5, 1LL << 40, -7}));
}

void TestSQLiteWrap::nullReadsAsEmpty() {
    TTempFolder tmp;
    TSQLiteDatabase db(tmp.File("a.db"));
    // NULL reads as an empty string, 0 and an empty byte array; only FieldIsNull tells it apart.
    auto t = db.GetTable("SELECT NULL AS s");
    QVERIFY(!t->Eof());
    QCOMPARE(t->FieldAsString(0), QString());
    QVERIFY(t->FieldAsString(0).isEmpty());
    QCOMPARE(t->FieldAsInteger(0), 0);
    QCOMPARE(t->FieldAsBlob(0), QByteArray());
}

void TestSQLiteWrap::paramsNeverLeakIntoLaterStatements() {
    TTempFolder tmp;
    TSQLiteDatabase db(tmp.File("a.db"));
    db.ExecSQL("CREATE TABLE t (a TEXT, b TEXT)");
    // :b is not named by the first statement: it is dropped, not kept for the second.
    db.AddParamText(":a", "one");
    db.AddParamText(":b", "stale");
    db.ExecSQL("INSERT INTO t (a) VALUES (:a)");
    db.ExecSQL("INSERT INTO t (a, b) VALUES ('two', :b)");
    auto t = db.GetTable("SELECT a, b FROM t ORDER BY rowid");
    QCOMPARE(t->FieldAsString(0), QString("one"));
    t->Next();
    QCOMPARE(t->FieldAsString(0), QString("two"));
    QVERIFY(t->FieldIsNull(1));

    // A statement that fails to prepare drops the queue as well.
    db.AddParamText(":b", "stale");
    // Failing to prepare clears the queue too, so the later :b again reads as NULL.
    QVERIFY_THROWS_EXCEPTION(ESQLiteException, db.ExecSQL("INSERT INTO nowhere VALUES (:b)"));
    db.ExecSQL("INSERT INTO t (a, b) VALUES ('three', :b)");
    auto u = db.GetTable("SELECT b FROM t WHERE a='three'");
    QVERIFY(u->FieldIsNull(0));
}

void TestSQLiteWrap::paramKindsRoundTrip() {
    TTempFolder tmp;
    TSQLiteDatabase db(tmp.File("a.db"));
    db.ExecSQL("CREATE TABLE t (i, f, s, b, n, e)");
    // The blob has zero bytes at both ends, and the text mixes non-ASCII characters with both
    // quote kinds and a backslash.
    const QByteArray bytes("\x00\x01\xff\x00", 4);
    db.AddParamInt(":i", std::numeric_limits<qint64>::min());
    db.AddParamFloat(":f", 2.5);
    db.AddParamText(":s", QString::fromUtf8("Grüße 👋 \"'\\"));
    db.AddParamBlobPtr(":b", bytes.constData(), bytes.size());
    db.AddParamNull(":n");
    // A null pointer with length 0 must still bind a zero-length blob.
    db.AddParamBlobPtr(":e", nullptr, 0);
    db.ExecSQL("INSERT INTO t VALUES (:i, :f, :s, :b, :n, :e)");
    auto t = db.GetTable("SELECT i, f, s, b, n, typeof(e), length(e) FROM t");
    QCOMPARE(t->FieldAsInteger(0), std::numeric_limits<qint64>::min());
    QCOMPARE(t->FieldAsDouble(1), 2.5);
    QCOMPARE(t->FieldAsString(2), QString::fromUtf8("Grüße 👋 \"'\\"));
    QCOMPARE(t->FieldAsBlob(3), bytes);
    QVERIFY(t->FieldIsNull(4));
    QCOMPARE(t->FieldAsString(5), QString("blob")); // an empty blob stays a blob, not NULL
    QCOMPARE(t->FieldAsInteger(6), 0);
}

void TestSQLiteWrap::utf16BlobRoundTrip() {
    TTempFolder tmp;
    TSQLiteDatabase db(tmp.File("a.db"));
    db.ExecSQL("CREATE TABLE memos (id INTEGER PRIMARY KEY, dat BLOB)");
    const QString html = QString::fromUtf8("<p>Ünïcödé 𝄞 😀 中文</p>");
    // Binds the UTF-16 code units as raw bytes; size() counts units, so the clef and the emoji
    // count two each.
    db.AddParamBlobPtr(":dat", html.utf16(), html.size() * 2);
    db.ExecSQL("INSERT INTO memos (dat) VALUES (:dat)");
    const QByteArray blob = db.GetTable("SELECT dat FROM memos")->FieldAsBlob(0);
    QCOMPARE(blob.size(), html.size() * 2);
    // UTF-16LE without byte-order mark: the first unit is '<' as 3C 00.
    QCOMPARE(blob.left(2), QByteArray("\x3c\x00", 2));
    QCOMPARE(QString(reinterpret_cast<const QChar*>(blob.constData()), blob.size() / 2), html);
}

void TestSQLiteWrap::execRunsOnlyFirstStatement() {
    TTempFolder tmp;
    TSQLiteDatabase db(tmp.File("a.db"));
    db.ExecSQL("CREATE TABLE a (x); CREATE TABLE b (x)");
    // Only the first of the two statements ran, so table b was never created.
    auto t = db.GetTable("SELECT count(*) FROM sqlite_master WHERE name='b'");
    QCOMPARE(t->FieldAsInteger(0), 0);
}

void TestSQLiteWrap::execCountsChangedRows() {
    TTempFolder tmp;
    TSQLiteDatabase db(tmp.File("a.db"));
    db.ExecSQL("CREATE TABLE a (x)");
    // The result is the row count of this statement alone: the update matches x=2 and x=3, and a
    // no-match update gives 0, not the previous count.
    QCOMPARE(db.ExecSQL("INSERT INTO a VALUES (1),(2),(3)"), 3);
    QCOMPARE(db.ExecSQL("UPDATE a SET x=x+1 WHERE x>=2"), 2);
    // A statement that changes no row says so, whatever the statement before it changed.
    QCOMPARE(db.ExecSQL("UPDATE a SET x=0 WHERE x=99"), 0);
    QCOMPARE(db.ExecSQL("DELETE FROM a"), 3);
}

void TestSQLiteWrap::codeDescriptions_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Successful result";
    QTest::newRow("19") << 19 << "Abort due to contraint violation";
    QTest::newRow("26") << 26 << "File opened that is not a database file";
    // Codes without a description get a generic text that quotes the number.
    QTest::newRow("27") << 27 << "Unknown SQLite Error Code \"27\"";
    QTest::newRow("100") << 100 << "sqlite3_step() has another row ready";
    QTest::newRow("101") << 101 << "sqlite3_step() has finished executing";
    QTest::newRow("-1") << -1 << "Unknown SQLite Error Code \"-1\"";
}

void TestSQLiteWrap::codeDescriptions() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(SQLiteCodeDescription(code), text);
}

// Two threads share one connection and insert 10000 rows each. Each thread holds db.Lock() from
// queuing parameters through ParamsClear, so neither thread's parameters or last insert id can mix
// with the other's. WAL and synchronous=OFF only speed up the 20000 commits.
void TestSQLiteWrap::threadsKeepParamsAndRowIdsApart() {
    TTempFolder tmp;
    TSQLiteDatabase db(tmp.File("a.db"));
    db.ExecSQL("PRAGMA journal_mode=WAL");
    db.ExecSQL("PRAGMA synchronous=OFF");
    db.ExecSQL("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, who TEXT, n INTEGER)");
    constexpr int kRows = 10000;
    std::atomic<int> mismatches{0};
    auto worker = [&](const QString& who) {
        for (int n = 0; n < kRows; ++n) {
            auto lock = db.Lock();
            db.AddParamText(":who", who);
            db.AddParamInt(":n", n);
            db.ExecSQL("INSERT INTO t (who, n) VALUES (:who, :n)");
            const qint64 id = db.LastInsertRowID();
            db.ParamsClear();
            // The read-back takes a second lock, which is released when lock2 goes out of scope at
            // the end of each pass.
            lock.unlock();
            // The id we read must be the row we wrote.
            auto lock2 = db.Lock();
            db.AddParamInt(":id", id);
            auto row = db.GetTable("SELECT who, n FROM t WHERE id=:id");
            if (row->FieldAsString(0) != who || row->FieldAsInteger(1) != n)
                ++mismatches;
        }
    };
    std::thread a(worker, QStringLiteral("a")), b(worker, QStringLiteral("b"));
    a.join();
    b.join();
    QCOMPARE(mismatches.load(), 0);
    for (const char* who : {"a", "b"}) {
        db.AddParamText(":who", who);
        auto t = db.GetTable("SELECT count(*), count(DISTINCT n), min(n), max(n) FROM t WHERE "
                             "who=:who");
        // Each writer must have exactly kRows rows whose n values are distinct and run from 0 to
        // kRows-1.
        QCOMPARE(t->FieldAsInteger(0), kRows);
        QCOMPARE(t->FieldAsInteger(1), kRows);
        QCOMPARE(t->FieldAsInteger(2), 0);
        QCOMPARE(t->FieldAsInteger(3), kRows - 1);
    }
}

// Another process (a second program, a backup tool) holding the file for a moment must not
// make a read or a save fail at once.
void TestSQLiteWrap::briefLockOfAnotherConnectionIsWaitedOut() {
    TTempFolder tmp;
    const QString file = tmp.File("a.db");
    TSQLiteDatabase db(file);
    db.ExecSQL("CREATE TABLE t (n INTEGER)");
    std::promise<void> locked;
    // A second connection takes an exclusive transaction, signals through the promise, keeps the
    // lock for 300 ms and then commits.
    std::thread holder([&] {
        TSQLiteDatabase other(file);
        other.ExecSQL("BEGIN EXCLUSIVE");
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.ExecSQL("COMMIT");
    });
    // Waits for the signal so the insert starts while the file is still locked.
    locked.get_future().wait();
    QString failure;
    // The message is caught rather than let out so that holder is always joined; destroying a
    // joinable std::thread calls std::terminate.
    try {
        db.ExecSQL("INSERT INTO t (n) VALUES (1)");
    } catch (const ESQLiteException& e) {
        failure = e.Message();
    }
    holder.join();
    QCOMPARE(failure, QString());
    QCOMPARE(db.GetTable("SELECT count(*) FROM t")->FieldAsInteger(0), 1);
}

FOLIONEST_TEST_MAIN_CORE(TestSQLiteWrap)
#include "tst_sqlitewrap.moc"
