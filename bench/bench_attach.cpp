// Attachments: importing and exporting a 500 MB file against raw blob loops over the same
// bytes and the same kind of encrypted book (with the import's peak memory), and a memo
// switch's listing and a memo delete in a book with 10,000 attachments against a book
// without any.
#include "AttachmentStore.h"
#include "BenchSupport.h"
#include "BookStore.h"
#include "MemoTree.h"

#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

const QString kPassword = QStringLiteral("bench password");
// Decimal megabytes: 500,000,000 bytes.
constexpr qint64 kBigFile = 500LL * 1000 * 1000;
constexpr int kMemos = 1000;
// Spread over kMemos memos, this gives 10 attachments per memo.
constexpr int kSmallAttachments = 10000;

QString BenchFile(const char* name) {
    return BenchFolder() + QLatin1Char('/') + QLatin1String(name);
}

// Written once, on the first call, with a fixed seed, so every run gets the same bytes. The last
// chunk is trimmed by the min so the file is exactly kBigFile bytes.
const QString& BigFile() {
    static const QString path = [] {
        const QString p = BenchFile("big.bin");
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        QByteArray chunk(kAttachmentChunk, Qt::Uninitialized);
        QRandomGenerator random(7);
        for (qint64 done = 0; done < kBigFile; done += chunk.size()) {
            random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            f.write(chunk.constData(), std::min<qint64>(chunk.size(), kBigFile - done));
        }
        return p;
    }();
    return path;
}

// Removing the old file first means each book starts empty. It holds one top-level memo (pid 0);
// the transfers below attach to memo 1.
std::unique_ptr<TSQLiteDatabase> FreshBook(const char* name) {
    const QString path = BenchFile(name);
    QFile::remove(path);
    auto db = std::make_unique<TSQLiteDatabase>(path);
    KeyBook(*db, kPassword);
    CreateBookTables(*db);
    db->ExecSQL(QStringLiteral("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES (0,0,1,'m','')"));
    return db;
}

// The import through the program's path.
void BM_ImportAttachment(benchmark::State& state) {
    // Called before the loop, so creating the 500 MB file is never timed.
    const QString& file = BigFile();
    long growthKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto db = FreshBook("import.qn");
        ::sync();
        ResetPeakRss();
        // Growth is the peak after the import minus this baseline, kept as the largest over the
        // iterations. A baseline of 80,000 kB and a peak of 131,200 kB give 51,200 kB, reported as
        // 50 MB.
        const long before = StatusKb("VmRSS");
        state.ResumeTiming();
        ImportAttachment(*db, 1, file, QStringLiteral("big.bin"));
        state.PauseTiming();
        growthKb = std::max(growthKb, StatusKb("VmHWM") - before);
        // db goes out of scope after the timing resumes, so closing the book counts in the time.
        // The same holds for the raw loop below.
        state.ResumeTiming();
    }
    state.counters["peak_rss_growth_MB"] = double(growthKb) / 1024;
    // Lets the library report a throughput beside the time.
    state.SetBytesProcessed(state.iterations() * kBigFile);
}

// The same bytes written by a bare loop: zeroblob row, blob handle, read and write.
void BM_RawBlobWrite(benchmark::State& state) {
    const QString& file = BigFile();
    for (auto _ : state) {
        state.PauseTiming();
        auto db = FreshBook("raw.qn");
        ::sync();
        state.ResumeTiming();
        sqlite3* h = db->Handle();
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        // zeroblob reserves the full size in advance. Incremental blob I/O can only overwrite
        // bytes in place and cannot grow a blob.
        sqlite3_exec(h,
                     ("INSERT INTO attachments (pid,nme,sze,dat) VALUES (1,'big.bin'," +
                      std::to_string(kBigFile) + ",zeroblob(" + std::to_string(kBigFile) + "))")
                         .c_str(),
                     nullptr, nullptr, nullptr);
        sqlite3_blob* blob = nullptr;
        // The last flag, 1, opens the blob for writing on the row just inserted.
        sqlite3_blob_open(h, "main", "attachments", "dat", sqlite3_last_insert_rowid(h), 1, &blob);
        QFile in(file);
        in.open(QIODevice::ReadOnly);
        QByteArray buffer(kAttachmentChunk, Qt::Uninitialized);
        for (qint64 done = 0; done < kBigFile;) {
            const int n = int(in.read(buffer.data(), buffer.size()));
            // Offsets up to 500,000,000 fit in an int.
            sqlite3_blob_write(blob, buffer.constData(), n, int(done));
            done += n;
        }
        sqlite3_blob_close(blob);
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.SetBytesProcessed(state.iterations() * kBigFile);
}

// Built on the first call, import included, before either benchmark's loop starts, so that work is
// never timed. Both export benchmarks read from this one shared book.
TSQLiteDatabase& ExportBook() {
    static std::unique_ptr<TSQLiteDatabase> db = [] {
        auto d = FreshBook("export.qn");
        ImportAttachment(*d, 1, BigFile(), QStringLiteral("big.bin"));
        return d;
    }();
    return *db;
}

void BM_ExportAttachment(benchmark::State& state) {
    TSQLiteDatabase& db = ExportBook();
    const QString target = BenchFile("exported.bin");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        ::sync();
        state.ResumeTiming();
        ExportAttachment(db, 1, target);
    }
    state.SetBytesProcessed(state.iterations() * kBigFile);
}

void BM_RawBlobRead(benchmark::State& state) {
    TSQLiteDatabase& db = ExportBook();
    const QString target = BenchFile("exported.bin");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        ::sync();
        state.ResumeTiming();
        sqlite3_blob* blob = nullptr;
        // Row 1 is the attachment imported into the fresh export book; the flag 0 opens it
        // read-only.
        sqlite3_blob_open(db.Handle(), "main", "attachments", "dat", 1, 0, &blob);
        QFile out(target);
        out.open(QIODevice::WriteOnly);
        QByteArray buffer(kAttachmentChunk, Qt::Uninitialized);
        const qint64 size = sqlite3_blob_bytes(blob);
        for (qint64 done = 0; done < size;) {
            // The last chunk is trimmed to what remains of the blob.
            const int n = int(std::min<qint64>(buffer.size(), size - done));
            sqlite3_blob_read(blob, buffer.data(), n, int(done));
            out.write(buffer.constData(), n);
            done += n;
        }
        // Closed inside the timed part, so flushing the file counts in the time.
        out.close();
        sqlite3_blob_close(blob);
    }
    state.SetBytesProcessed(state.iterations() * kBigFile);
}

// A book of kMemos memos; with attachments, kSmallAttachments of 1 KB spread over them.
QString ListingBook(bool attachments) {
    // The whole book is filled in one transaction. Attachment i goes to memo i % kMemos + 1: i =
    // 1234 goes to memo 235, and each memo gets 10 attachments.
    const QString path = BenchFile(attachments ? "with.qn" : "without.qn");
    QFile::remove(path);
    TSQLiteDatabase db(path);
    KeyBook(db, kPassword);
    CreateBookTables(db);
    db.ExecSQL(QStringLiteral("BEGIN"));
    const QByteArray memo = Utf16LeBytes(QStringLiteral("<p>memo text</p>").repeated(20));
    for (int i = 0; i < kMemos; ++i) {
        db.AddParamBlob(QStringLiteral(":dat"), memo);
        db.ExecSQL(QStringLiteral("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES "
                                  "(0,%1,1,'memo',:dat)")
                       .arg(i));
    }
    QByteArray kb(1024, Qt::Uninitialized);
    QRandomGenerator random(3);
    for (int i = 0; attachments && i < kSmallAttachments; ++i) {
        random.fillRange(reinterpret_cast<quint32*>(kb.data()), kb.size() / 4);
        db.AddParamBlob(QStringLiteral(":dat"), kb);
        db.ExecSQL(QStringLiteral("INSERT INTO attachments (pid,nme,sze,dat) VALUES "
                                  "(%1,'file.bin',1024,:dat)")
                       .arg(i % kMemos + 1));
    }
    db.ExecSQL(QStringLiteral("COMMIT"));
    return path;
}

// Db is declared before Tree, so the database exists when Tree(*Db) is built. The book is keyed
// before Tree and Index load from it, and the index is handed to the tree only after it is loaded.
struct TListingBook {
    std::unique_ptr<TSQLiteDatabase> Db;
    TMemoTree Tree;
    TAttachmentIndex Index;
    explicit TListingBook(const QString& path)
        : Db(std::make_unique<TSQLiteDatabase>(path)), Tree(*Db) {
        KeyBook(*Db, kPassword);
        Tree.Load();
        Index.Load(*Db);
        Tree.SetAttachmentIndex(&Index);
    }
};

// Both books are built on the first call of either one, `with` first, and live until exit. The
// delete benchmarks change them, and the switch benchmarks read the same objects.
TListingBook& Listing(bool attachments) {
    static TListingBook with(ListingBook(true));
    static TListingBook without(ListingBook(false));
    return attachments ? with : without;
}

// What a memo switch reads: the memo's content and its attachments' list.
void MemoSwitch(benchmark::State& state, bool attachments) {
    TListingBook& b = Listing(attachments);
    qint64 memo = 0;
    for (auto _ : state) {
        // Cycles through memos 1 to kMemos: after 1000 the next is 1.
        memo = memo % kMemos + 1;
        auto t = b.Db->GetTable(QStringLiteral("SELECT dat FROM memos WHERE id=\"%1\"").arg(memo));
        benchmark::DoNotOptimize(t->FieldAsBlob(0));
        // Releases the query before the attachment rows are read.
        t.reset();
        benchmark::DoNotOptimize(ReadAttachmentRows(*b.Db, b.Index.OfMemo(memo)));
    }
}
void BM_MemoSwitchWithAttachments(benchmark::State& state) {
    MemoSwitch(state, true);
}
void BM_MemoSwitchWithout(benchmark::State& state) {
    MemoSwitch(state, false);
}

// Deleting a memo (and its attachments); each run deletes a memo that is still there and
// puts a new one in its place outside the timing.
void MemoDelete(benchmark::State& state, bool attachments) {
    TListingBook& b = Listing(attachments);
    for (auto _ : state) {
        state.PauseTiming();
        // The memo to delete is picked outside the timing.
        const qint64 victim = b.Tree.FirstRoot();
        state.ResumeTiming();
        b.Tree.DeleteMemo(victim);
        state.PauseTiming();
        const auto created = b.Tree.CreateMemo(0, QStringLiteral("memo"));
        // The replacement memo gets kSmallAttachments / kMemos = 10 attachments. The book
        // therefore keeps its counts, and the index is updated with each new row.
        for (int i = 0; attachments && i < kSmallAttachments / kMemos; ++i) {
            b.Db->AddParamBlob(QStringLiteral(":dat"), QByteArray(1024, 'x'));
            b.Db->ExecSQL(QStringLiteral("INSERT INTO attachments (pid,nme,sze,dat) VALUES "
                                         "(%1,'file.bin',1024,:dat)")
                              .arg(created.Id));
            b.Index.Add(b.Db->LastInsertRowID(), created.Id);
        }
        state.ResumeTiming();
    }
}
void BM_MemoDeleteWithAttachments(benchmark::State& state) {
    MemoDelete(state, true);
}
void BM_MemoDeleteWithout(benchmark::State& state) {
    MemoDelete(state, false);
}

} // namespace

// The transfers take seconds and mostly wait for the disk: a few runs each, interleaved (see
// main), compared by their medians.
BENCHMARK(BM_ImportAttachment)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();
// With one iteration and 3 repetitions, the reporter keeps the median of the 3 runs.
BENCHMARK(BM_RawBlobWrite)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();
BENCHMARK(BM_ExportAttachment)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();
BENCHMARK(BM_RawBlobRead)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();
// Without a fixed iteration count, the library chooses the iterations; the ratio still uses the
// median of the repetitions.
BENCHMARK(BM_MemoSwitchWithAttachments)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_MemoSwitchWithout)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_MemoDeleteWithAttachments)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_MemoDeleteWithout)->Unit(benchmark::kMicrosecond)->Repetitions(3);

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name, so the rest of the arguments keep their order. Random
    // interleaving runs the repetitions of different benchmarks in mixed order, so that both sides
    // of a ratio meet the same load.
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    // The names here carry no run options, since ShortName strips "/iterations:", "/repeats:" and
    // what follows from the reported names.
    return RunBenchmarksWithRatios(count, args.data(),
                                   {{"BM_ImportAttachment", "BM_RawBlobWrite"},
                                    {"BM_ExportAttachment", "BM_RawBlobRead"},
                                    {"BM_MemoSwitchWithAttachments", "BM_MemoSwitchWithout"},
                                    {"BM_MemoDeleteWithAttachments", "BM_MemoDeleteWithout"}});
}
