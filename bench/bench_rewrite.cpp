// Rewriting a whole book: the password change against a raw export of the same book, and
// the compaction against a raw VACUUM of the same file, with the compaction's peak memory.
#include "BenchSupport.h"
#include "BookRewrite.h"
#include "BookStore.h"

#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr qint64 kBookBytes = 200LL << 20;
const QString kPassword = QStringLiteral("bench password");
const QString kOtherPassword = QStringLiteral("other bench password");

QString BenchFile(const char* name) {
    return BenchFolder() + QLatin1Char('/') + QLatin1String(name);
}

// A book of about kBookBytes: memos of a few KB and attachments of 1 MB. With holes, a
// third of every kind of row is deleted again, which leaves a third of the pages free.
QString BigBook(const char* name, bool holes) {
    const QString path = BenchFile(name);
    QFile::remove(path);
    TSQLiteDatabase db(path);
    KeyBook(db, kPassword);
    CreateBookTables(db);
    const qint64 target = holes ? kBookBytes * 3 / 2 : kBookBytes;
    const QByteArray memo =
        Utf16LeBytes(QStringLiteral("<p>Some <b>memo</b> text.</p>").repeated(64));
    QByteArray attachment(1 << 20, '\0');
    QRandomGenerator random(42);
    db.ExecSQL(QStringLiteral("BEGIN"));
    qint64 written = 0;
    for (int i = 0; written < target; ++i) {
        db.AddParamBlob(QStringLiteral(":dat"), memo);
        db.ExecSQL(QStringLiteral("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES "
                                  "(0,%1,1,\"memo\",:dat)")
                       .arg(i));
        written += memo.size();
        if (i % 64 == 0) {
            random.fillRange(reinterpret_cast<quint32*>(attachment.data()), attachment.size() / 4);
            db.AddParamBlob(QStringLiteral(":dat"), attachment);
            db.ExecSQL(QStringLiteral("INSERT INTO attachments (pid,sze,nme,dat) VALUES "
                                      "(1,%1,\"file.bin\",:dat)")
                           .arg(attachment.size()));
            written += attachment.size();
        }
    }
    db.ExecSQL(QStringLiteral("COMMIT"));
    if (holes) {
        db.ExecSQL(QStringLiteral("DELETE FROM memos WHERE id % 3 = 0"));
        db.ExecSQL(QStringLiteral("DELETE FROM attachments WHERE id % 3 = 0"));
    }
    return path;
}

const QString& FullBook() {
    static const QString path = BigBook("full.qn", false);
    return path;
}

const QString& HoleyBook() {
    static const QString path = BigBook("holey.qn", true);
    return path;
}

// A fresh copy of the book with free pages to compact.
QString WorkCopy() {
    const QString work = BenchFile("work.qn");
    QFile::remove(work);
    QFile::copy(HoleyBook(), work);
    return work;
}

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), error ? error : "?");
        sqlite3_free(error);
        std::abort();
    }
}

sqlite3* RawOpen(const QString& path, const QString& password) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    Exec(db, "PRAGMA KEY=\"" + password.toStdString() + "\";");
    return db;
}

void Failed(benchmark::State& state, const TRewriteResult& r) {
    const std::string message = r.Message.toStdString();
    std::fprintf(stderr, "%s\n", message.c_str());
    state.SkipWithError(message.c_str());
}

// The full book's password: every password change swaps the two.
int FullBookKey = 0;
const QString& FullBookPassword(int which) {
    return which == 0 ? kPassword : kOtherPassword;
}

// Before each timed run: the disk writes earlier runs left to the system are done, so
// that no run pays for another one's.
void Quiesce() {
    ::sync();
}

void BM_RekeyBook(benchmark::State& state) {
    const QString& book = FullBook();
    for (auto _ : state) {
        state.PauseTiming();
        Quiesce();
        state.ResumeTiming();
        const TRewriteResult r =
            RekeyBook(book, FullBookPassword(FullBookKey), FullBookPassword(1 - FullBookKey));
        if (!r.Replaced())
            return Failed(state, r);
        FullBookKey = 1 - FullBookKey;
    }
}

void BM_RawExport(benchmark::State& state) {
    const QString& book = FullBook();
    const QString target = BenchFile("exported.qn");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        Quiesce();
        state.ResumeTiming();
        sqlite3* db = RawOpen(book, FullBookPassword(FullBookKey));
        Exec(db, "ATTACH DATABASE '" + target.toStdString() + "' AS other KEY '" +
                     FullBookPassword(1 - FullBookKey).toStdString() + "';");
        Exec(db, "SELECT sqlcipher_export('other');");
        Exec(db, "DETACH DATABASE other;");
        sqlite3_close(db);
    }
    QFile::remove(target);
}

// Times compact on fresh copies of the book with free pages and records the peak growth of
// resident memory during each run; compact returns false on failure.
void MeasureCompaction(benchmark::State& state,
                       const std::function<bool(const QString& work)>& compact) {
    long growthKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString work = WorkCopy();
        Quiesce();
        ResetPeakRss();
        const long before = StatusKb("VmRSS");
        state.ResumeTiming();
        if (!compact(work))
            return;
        state.PauseTiming();
        growthKb = std::max(growthKb, StatusKb("VmHWM") - before);
        state.ResumeTiming();
    }
    state.counters["peak_rss_growth_MB"] = double(growthKb) / 1024;
}

void BM_CompactBook(benchmark::State& state) {
    MeasureCompaction(state, [&](const QString& work) {
        const TRewriteResult r = CompactBook(work, kPassword);
        if (!r.Replaced())
            Failed(state, r);
        return r.Replaced();
    });
}

void BM_RawVacuum(benchmark::State& state) {
    MeasureCompaction(state, [](const QString& work) {
        sqlite3* db = RawOpen(work, kPassword);
        Exec(db, "VACUUM;");
        sqlite3_close(db);
        return true;
    });
}

} // namespace

// Each run takes seconds and mostly waits for the disk: a few runs each, interleaved (see
// main) so that both sides of a ratio meet the same load, compared by their medians.
BENCHMARK(BM_RekeyBook)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_RawExport)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_CompactBook)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_RawVacuum)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime();

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    return RunBenchmarksWithRatios(
        count, args.data(), {{"BM_RekeyBook", "BM_RawExport"}, {"BM_CompactBook", "BM_RawVacuum"}});
}
