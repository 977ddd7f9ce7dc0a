#pragma once

#include "MemoSearch.h"
#include "SQLiteWrap.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A memo that a search found.
struct TSearchHit {
    qint64 Id = 0;
    QString Name;
    TSearchSpan NameMatch;  // in Name; invalid when only the text matched
    TSearchSnippet Snippet; // around the first match in the text
};

// Searches every memo of a book, in the order of their ids, and hands each match to found
// at once. The memos are read in slices of short statements: between two slices the
// connection holds no lock, so a store by another connection waits at most one slice, and a
// memo stored meanwhile is read in its new text when the scan reaches it. Returns false when
// cancelled() said so (checked before every memo).
bool SearchMemos(TSQLiteDatabase& db, TMemoMatcher& matcher, const std::function<bool()>& cancelled,
                 const std::function<void(TSearchHit&&)>& found);

// One book's searches on a thread of their own, with a read connection of their own to the
// book, opened and keyed (KeyBook) on that thread when the worker starts. A new search
// cancels the one in progress. Nothing is written to the book or anywhere else.
//
// The callbacks run on the worker's thread; they must hand their data on to where it is
// used. Every search ends with exactly one OnFinished, unless a newer search cancelled it.
class TSearchWorker {
public:
    // Hits come in batches: the first at once, then gathered for a few milliseconds.
    std::function<void(quint64 search, std::vector<TSearchHit> hits)> OnHits;
    // count: memos found; error: the message when the search failed (empty otherwise).
    std::function<void(quint64 search, qint64 count, QString error)> OnFinished;

    // The password only lives until the connection is keyed.
    TSearchWorker(QString fileName, QString password);
    ~TSearchWorker();
    TSearchWorker(const TSearchWorker&) = delete;
    TSearchWorker& operator=(const TSearchWorker&) = delete;

    // Starts search number `search` (numbers rise) for the query; an empty query only
    // cancels what runs.
    void Start(quint64 search, TSearchQuery query);
    // Cancels the search in progress; it reports nothing more.
    void Cancel();

private:
    void Run(QString fileName, QString password);

    std::mutex FMutex;
    std::condition_variable FWake;
    std::optional<std::pair<quint64, TSearchQuery>> FPending;
    std::atomic<quint64> FCurrent{0}; // the newest search; older ones stop
    bool FStop = false;
    std::thread FThread;
};
