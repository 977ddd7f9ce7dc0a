// Memo rows written and read through the statement layer against the same work
// done with raw library calls, on the same kind of encrypted book.
#include "BenchSupport.h"
#include "BookStore.h"

#include <QFile>

#include <sqlite3.h>

namespace {

// Each timed iteration inserts 200 rows, and SetItemsProcessed multiplies the iteration count by
// this, so the reported item rate counts rows, not iterations.
constexpr int kRowsPerIteration = 200;
const QString kPassword = QStringLiteral("bench password");

// The 29-character paragraph repeated 64 times gives 1856 characters, built once in a static. The
// insert benchmarks and the read book all store this same blob, so the layer and the raw calls
// handle the same bytes.
QByteArray MemoBlob() {
    static const QString html =
        QString(QStringLiteral("<p>Some <b>memo</b> text.</p>")).repeated(64);
    return Utf16LeBytes(html);
}

// Any file left at the path is removed first, so every caller starts from an empty, keyed book
// that already has its tables. The caller then reopens the returned path and keys it again.
QString FreshBook(const char* name) {
    const QString path = BenchFolder() + QLatin1Char('/') + QLatin1String(name);
    QFile::remove(path);
    TSQLiteDatabase db(path);
    KeyBook(db, kPassword);
    CreateBookTables(db);
    return path;
}

void BM_LayerInsert(benchmark::State& state) {
    const QString path = FreshBook("layer.qn");
    TSQLiteDatabase db(path);
    KeyBook(db, kPassword);
    const QByteArray blob = MemoBlob();
    // All rows go into one transaction, so no commit falls inside the timed loop. The COMMIT after
    // the loop is not timed.
    db.ExecSQL(QStringLiteral("BEGIN"));
    qint64 n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRowsPerIteration; ++i) {
            auto lock = db.Lock();
            db.AddParamText(QStringLiteral(":nme"), QStringLiteral("Memo %1").arg(n));
            db.AddParamBlob(QStringLiteral(":dat"), blob);
            db.ExecSQL(QStringLiteral("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES "
                                      "(0,%1,1,:nme,:dat)")
                           .arg(n++));
            // DoNotOptimize keeps the row-id read, which callers of the layer would make, from
            // being dropped.
            benchmark::DoNotOptimize(db.LastInsertRowID());
        }
    }
    db.ExecSQL(QStringLiteral("COMMIT"));
    state.SetItemsProcessed(state.iterations() * kRowsPerIteration);
}

void BM_RawInsert(benchmark::State& state) {
    const QString path = FreshBook("raw.qn");
    sqlite3* db = nullptr;
    // The raw side keys its connection with the password's UTF-8 bytes through sqlite3_key.
    sqlite3_open(path.toUtf8().constData(), &db);
    const QByteArray key = kPassword.toUtf8();
    sqlite3_key(db, key.constData(), int(key.size()));
    const QByteArray blob = MemoBlob();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    qint64 n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRowsPerIteration; ++i) {
            // The same per-statement work as the layer: text built, prepared, bound, stepped.
            const QByteArray sql = QStringLiteral("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES "
                                                  "(0,%1,1,:nme,:dat)")
                                       .arg(n)
                                       .toUtf8();
            const QByteArray name = QStringLiteral("Memo %1").arg(n++).toUtf8();
            // The statement is prepared and finalized on every row rather than reused, so both
            // sides pay the same per-statement cost.
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr);
            sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, ":nme"), name.constData(),
                              int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(st, sqlite3_bind_parameter_index(st, ":dat"), blob.constData(),
                              int(blob.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_finalize(st);
            benchmark::DoNotOptimize(sqlite3_last_insert_rowid(db));
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRowsPerIteration);
}

// Both read benchmarks report kReadRows items per iteration, which matches what the SELECT returns
// because FilledBook writes exactly this many rows.
constexpr int kReadRows = 2000;

QString FilledBook() {
    // The lambda initializes a function-local static, so the read book is written once per process
    // on the first call. Both read benchmarks then open that same file.
    static const QString path = [] {
        const QString p = FreshBook("read.qn");
        TSQLiteDatabase db(p);
        KeyBook(db, kPassword);
        const QByteArray blob = MemoBlob();
        db.ExecSQL(QStringLiteral("BEGIN"));
        for (int i = 0; i < kReadRows; ++i) {
            db.AddParamText(QStringLiteral(":nme"), QStringLiteral("Memo %1").arg(i));
            db.AddParamBlob(QStringLiteral(":dat"), blob);
            db.ExecSQL(
                QStringLiteral("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES (0,%1,1,:nme,:dat)")
                    .arg(i));
        }
        db.ExecSQL(QStringLiteral("COMMIT"));
        return p;
    }();
    return path;
}

void BM_LayerRead(benchmark::State& state) {
    // Each benchmark run opens and keys its own connection, outside the timed loop.
    TSQLiteDatabase db(FilledBook());
    KeyBook(db, kPassword);
    for (auto _ : state) {
        qint64 sum = 0;
        for (auto t = db.GetTable(QStringLiteral("SELECT id,pid,nme,dat FROM memos")); !t->Eof();
             t->Next()) {
            // Summing the fetched values gives DoNotOptimize something to keep, so no field fetch
            // can be skipped.
            sum += t->FieldAsInteger(0) + t->FieldAsInteger(1);
            sum += t->FieldAsString(2).size() + t->FieldAsBlob(3).size();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kReadRows);
}

void BM_RawRead(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(FilledBook().toUtf8().constData(), &db);
    const QByteArray key = kPassword.toUtf8();
    sqlite3_key(db, key.constData(), int(key.size()));
    for (auto _ : state) {
        qint64 sum = 0;
        sqlite3_stmt* st = nullptr;
        // A length of -1 tells SQLite to read the SQL text up to its terminating NUL.
        sqlite3_prepare_v2(db, "SELECT id,pid,nme,dat FROM memos", -1, &st, nullptr);
        // The loop ends on the first step result other than SQLITE_ROW, normally SQLITE_DONE after
        // the last row.
        while (sqlite3_step(st) == SQLITE_ROW) {
            sum += sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 1);
            // The same copies the layer hands to its callers.
            sum += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)),
                                     sqlite3_column_bytes(st, 2))
                       .size();
            sum += QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 3)),
                              sqlite3_column_bytes(st, 3))
                       .size();
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kReadRows);
}

} // namespace

BENCHMARK(BM_LayerInsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Each pair names a layer benchmark and its raw counterpart with the same work.
    return RunBenchmarksWithRatios(
        argc, argv, {{"BM_LayerInsert", "BM_RawInsert"}, {"BM_LayerRead", "BM_RawRead"}});
}
