/*
 * Searches memos on a background thread in short read slices and hands hits on in timed batches.
 * SearchMemos reads memos in id order and reruns its query after the last id seen whenever a slice
 * runs past kSliceMs, so no single statement reads for long. TSearchWorker owns one thread with
 * its own connection. Start posts a job under FMutex and wakes the thread, which takes the latest
 * pending job and reports through OnHits and OnFinished. FCurrent holds the number of the search
 * still wanted: Start sets it, Cancel bumps it, the destructor sets it to its maximum, and a
 * running search compares against it.
 */
#include "MemoScan.h"

#include "BookStore.h"

#include <QElapsedTimer>

namespace {

// How long one read statement may hold the book's shared lock.
constexpr qint64 kSliceMs = 20;
// How long hits are gathered before they are handed on (the first goes at once).
constexpr qint64 kBatchMs = 50;

} // namespace

bool SearchMemos(TSQLiteDatabase& db, TMemoMatcher& matcher, const std::function<bool()>& cancelled,
                 const std::function<void(TSearchHit&&)>& found) {
    // Starting at -1 makes the first query take every memo with an id above -1.
    qint64 last = -1;
    for (;;) {
        std::unique_ptr<TSQLiteTable> table;
        {
            // The lock covers only binding :last and preparing the statement; rows are stepped
            // outside it.
            auto lock = db.Lock();
            db.AddParamInt(QStringLiteral(":last"), last);
            table = db.GetTable(
                QStringLiteral("SELECT id,nme,dat FROM memos WHERE id>:last ORDER BY id"));
        }
        // No row after the last id means every memo has been seen, so the search is complete.
        if (table->Eof())
            return true;
        QElapsedTimer slice;
        slice.start();
        for (; !table->Eof(); table->Next()) {
            if (cancelled())
                return false;
            // last moves on before matching, so the next slice resumes after this row whether it
            // matched or not.
            last = table->FieldAsInteger(0);
            const QString name = table->FieldAsString(1);
            const QByteArrayView markup = table->FieldAsBlobView(2);
            if (matcher.Matches(name, markup)) {
                TSearchHit hit;
                hit.Id = last;
                hit.Name = name;
                hit.NameMatch = matcher.NameMatch(name);
                hit.Snippet = matcher.Snippet(markup);
                found(std::move(hit));
            }
            // Checked after each row, so every slice handles at least one row. Memos added during
            // the search with a higher id are read by later slices.
            if (slice.elapsed() >= kSliceMs)
                break;
        }
        // Freeing the statement ends its read and lets a waiting store in.
    }
}

TSearchWorker::TSearchWorker(QString fileName, QString password) {
    FThread = std::thread(&TSearchWorker::Run, this, std::move(fileName), std::move(password));
}

TSearchWorker::~TSearchWorker() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
        FPending.reset();
        // The largest value differs from any search number below it, so a running search stops at
        // its next row.
        FCurrent = ~quint64(0);
    }
    FWake.notify_all();
    FThread.join();
}

void TSearchWorker::Start(quint64 search, TSearchQuery query) {
    {
        std::lock_guard lock(FMutex);
        FCurrent = search;
        // An empty query only moves FCurrent on, which stops a running search, and queues nothing.
        if (query.IsEmpty())
            FPending.reset();
        else
            FPending.emplace(search, std::move(query));
    }
    FWake.notify_all();
}

void TSearchWorker::Cancel() {
    std::lock_guard lock(FMutex);
    FPending.reset();
    // Incrementing makes FCurrent differ from the running search's number, so its cancelled()
    // turns true.
    ++FCurrent;
}

void TSearchWorker::Run(QString fileName, QString password) {
    std::unique_ptr<TSQLiteDatabase> db;
    QString openError;
    try {
        db = std::make_unique<TSQLiteDatabase>(fileName);
        KeyBook(*db, password);
    } catch (const ESQLiteException& e) {
        openError = e.Message();
    }
    // Overwrite the only copy this object has before it is freed.
    password.fill(QChar(u'\0'));
    password.clear();

    for (;;) {
        std::pair<quint64, TSearchQuery> job;
        {
            std::unique_lock lock(FMutex);
            // Only the latest job is kept: a Start while another was pending replaced it.
            FWake.wait(lock, [this] { return FStop || FPending.has_value(); });
            if (FStop)
                return;
            job = std::move(*FPending);
            FPending.reset();
        }
        const quint64 search = job.first;
        auto cancelled = [this, search] { return FCurrent.load() != search; };
        // A failed open is reported for each search, with no hits and the open's error text.
        if (!db) {
            if (OnFinished)
                OnFinished(search, 0, openError);
            continue;
        }
        TMemoMatcher matcher(std::move(job.second));
        std::vector<TSearchHit> batch;
        qint64 count = 0;
        bool first = true;
        QElapsedTimer sinceFlush;
        sinceFlush.start();
        auto flush = [&] {
            // Hits of a search that has been cancelled are dropped, not sent.
            if (!batch.empty() && OnHits && !cancelled())
                OnHits(search, std::move(batch));
            batch.clear();
            sinceFlush.restart();
        };
        QString error;
        bool done = false;
        try {
            done = SearchMemos(*db, matcher, cancelled, [&](TSearchHit&& hit) {
                ++count;
                batch.push_back(std::move(hit));
                // The first hit goes at once; later ones collect until kBatchMs have passed since
                // the last flush.
                if (first || sinceFlush.elapsed() >= kBatchMs) {
                    first = false;
                    flush();
                }
            });
        } catch (const ESQLiteException& e) {
            error = e.Message();
            done = true;
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
            done = true;
        }
        // A cancelled search ends silently, without its remaining hits or OnFinished. A failure
        // counts as done, so the hits so far and the message are reported.
        if (!done || cancelled())
            continue;
        flush();
        if (OnFinished)
            OnFinished(search, count, error);
    }
}
