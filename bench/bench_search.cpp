// Searching a book of 100,000 memos of 4 KB: a word that no memo holds against a raw scan of
// every memo's text (SELECT dat FROM memos with each row decoded from UTF-16), and how soon the
// first memo of a word in the first memos is reported. Argument 0: a book without password,
// 1: an encrypted one.
#include "BenchSupport.h"
#include "BookStore.h"
#include "MemoScan.h"
#include "MemoSearch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr int kMemos = 100000;
constexpr qsizetype kMemoBytes = 4096;
const QString kPassword = QStringLiteral("bench password");

QString Password(int encrypted) {
    return encrypted ? kPassword : QString();
}

// Markup as the editor writes it: paragraphs of words, some bold or italic, a non-breaking
// space now and then; stored as 4 KB of UTF-16LE.
QByteArray MemoMarkup(QRandomGenerator& random, const QString& extra) {
    static const QStringList words = {
        QStringLiteral("meeting"), QStringLiteral("project"), QStringLiteral("Straße"),
        QStringLiteral("notes"),   QStringLiteral("about"),   QStringLiteral("the"),
        QStringLiteral("garden"),  QStringLiteral("weekly"),  QStringLiteral("review"),
        QStringLiteral("and"),     QStringLiteral("budget"),  QStringLiteral("café"),
        QStringLiteral("Ideas"),   QStringLiteral("for"),     QStringLiteral("Summer"),
        QStringLiteral("travel"),  QStringLiteral("with"),    QStringLiteral("family"),
        QStringLiteral("list"),    QStringLiteral("books"),   QStringLiteral("to"),
        QStringLiteral("read"),    QStringLiteral("Monday"),  QStringLiteral("call")};
    QString html = QStringLiteral("<p>") + extra;
    while (html.size() * 2 < kMemoBytes - 64) {
        const int kind = random.bounded(20);
        const QString& w = words[random.bounded(int(words.size()))];
        if (kind == 0)
            html += QStringLiteral("</p><p>");
        else if (kind == 1)
            html += QStringLiteral("<b>") + w + QStringLiteral("</b> ");
        else if (kind == 2)
            html += QStringLiteral("<i>") + w + QStringLiteral("</i>&nbsp;");
        else
            html += w + QLatin1Char(' ');
    }
    html += QStringLiteral("</p>");
    while (html.size() * 2 < kMemoBytes)
        html += QLatin1Char(' ');
    return Utf16LeBytes(html.left(kMemoBytes / 2));
}

const QString& Book(int encrypted) {
    static QString paths[2];
    QString& path = paths[encrypted];
    if (!path.isEmpty())
        return path;
    path = BenchFolder() +
           (encrypted ? QStringLiteral("/search-key.qn") : QStringLiteral("/search-plain.qn"));
    QFile::remove(path);
    TSQLiteDatabase db(path);
    KeyBook(db, Password(encrypted));
    CreateBookTables(db);
    QRandomGenerator random(17);
    db.ExecSQL(QStringLiteral("BEGIN"));
    for (int i = 0; i < kMemos; ++i) {
        // The first memos hold a word no other memo has.
        db.AddParamBlob(QStringLiteral(":dat"),
                        MemoMarkup(random, i < 5 ? QStringLiteral("Firstword ") : QString()));
        db.AddParamText(QStringLiteral(":nme"), QStringLiteral("Memo %1").arg(i));
        db.ExecSQL(QStringLiteral("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES "
                                  "(0,%1,1,:nme,:dat)")
                       .arg(i));
    }
    db.ExecSQL(QStringLiteral("COMMIT"));
    ::sync();
    return path;
}

std::unique_ptr<TSQLiteDatabase> OpenBook(int encrypted) {
    auto db = std::make_unique<TSQLiteDatabase>(Book(encrypted));
    KeyBook(*db, Password(encrypted));
    return db;
}

void BM_RawScan(benchmark::State& state) {
    const int encrypted = int(state.range(0));
    auto db = OpenBook(encrypted);
    qint64 chars = 0;
    for (auto _ : state) {
        auto t = db->GetTable(QStringLiteral("SELECT dat FROM memos"));
        for (; !t->Eof(); t->Next())
            chars += Utf16LeText(t->FieldAsBlob(0)).size();
    }
    benchmark::DoNotOptimize(chars);
}

void BM_SearchAbsent(benchmark::State& state) {
    const int encrypted = int(state.range(0));
    auto db = OpenBook(encrypted);
    qint64 found = 0;
    for (auto _ : state) {
        TMemoMatcher matcher(ParseSearchQuery(QStringLiteral("absentword")));
        SearchMemos(
            *db, matcher, [] { return false; }, [&](TSearchHit&&) { ++found; });
    }
    if (found)
        state.SkipWithError("the absent word was found");
}

// From Start to the first batch of hits, on a worker that has keyed its connection.
void BM_FirstResult(benchmark::State& state) {
    const int encrypted = int(state.range(0));
    TSearchWorker worker(Book(encrypted), Password(encrypted));
    std::mutex m;
    std::condition_variable cv;
    quint64 reported = 0, finished = 0;
    std::chrono::steady_clock::time_point firstHit;
    worker.OnHits = [&](quint64 search, std::vector<TSearchHit>) {
        std::lock_guard lock(m);
        if (reported != search) {
            reported = search;
            firstHit = std::chrono::steady_clock::now();
            cv.notify_all();
        }
    };
    worker.OnFinished = [&](quint64 search, qint64, QString) {
        std::lock_guard lock(m);
        finished = search;
        cv.notify_all();
    };
    // The first search keys the connection and reads the whole book once, as in a book
    // that is in use.
    quint64 search = 0;
    worker.Start(++search, ParseSearchQuery(QStringLiteral("Memo 0")));
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return finished == search; });
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        worker.Start(++search, ParseSearchQuery(QStringLiteral("firstword")));
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return reported == search; });
        state.SetIterationTime(std::chrono::duration<double>(firstHit - start).count());
        lock.unlock();
        worker.Cancel();
    }
}

} // namespace

BENCHMARK(BM_RawScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(BM_SearchAbsent)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3);
BENCHMARK(BM_FirstResult)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(
        argc, argv, {{"BM_SearchAbsent/0", "BM_RawScan/0"}, {"BM_SearchAbsent/1", "BM_RawScan/1"}});
}
