/*
 * Moves attachment files between disk and the attachments table in fixed-size chunks through
 * SQLite's incremental blob handles, and keeps an in-memory owner index so a memo's attachments
 * are found without reading the table. TBlob wraps one blob handle for the transfer loops.
 * ReadFully, Report and IsCancelled serve those loops, and FileError and BlobError turn failures
 * into ESQLiteException. Writers hold the database lock for the whole operation and put their
 * multi-statement changes in a named savepoint, rolling back to it on any exception before
 * rethrowing. The index is filled by Load and then kept in step with the table through Add, Remove
 * and RemoveMemos.
 */
#include "AttachmentStore.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <sqlite3.h>

#include <algorithm>

namespace {

// Shared empty list that OfMemo returns by reference for a memo with no attachments, so the
// returned reference stays valid after the call.
const std::vector<qint64> kNone;

// Statements that name ids list at most this many, so none grows without bound.
constexpr size_t kIdsPerStatement = 500;

// Joins ids[from..to) with commas: ids {4, 9, 12} with from 0 and to 2 give "4,9", and an empty
// range gives an empty string.
QString IdList(const std::vector<qint64>& ids, size_t from, size_t to) {
    QString text;
    for (size_t i = from; i < to; ++i) {
        if (i > from)
            text += QLatin1Char(',');
        text += QString::number(ids[i]);
    }
    return text;
}

// A failure of a file the user chose, with the system's words for it.
[[noreturn]] void FileError(const QString& path, const QString& reason) {
    throw ESQLiteException(QDir::toNativeSeparators(path) + QStringLiteral("\r\n") + reason);
}

// A failure of a blob call, worded as the statement layer words its failures.
[[noreturn]] void BlobError(sqlite3* db, int rc, const char* call) {
    // Masks an extended result code down to its primary code, so the description matches the base
    // code. For example, SQLITE_IOERR_READ (266) becomes 10, SQLITE_IOERR.
    const int code = rc & 0xff;
    throw ESQLiteException(QStringLiteral("Error accessing attachment data.\r\nError [%1]: "
                                          "%2.\r\n\"%3\": %4")
                               .arg(code)
                               .arg(SQLiteCodeDescription(code), QLatin1String(call),
                                    QString::fromUtf8(sqlite3_errmsg(db))));
}

// An open blob handle, closed with the object.
class TBlob {
public:
    TBlob(sqlite3* db, qint64 id, bool write) : FDB(db) {
        // Opens column dat of the row whose rowid is id. On failure the result is kept for
        // OpenResult and the handle is left null, which is what IsOpen reports.
        FRc = sqlite3_blob_open(db, "main", "attachments", "dat", id, write ? 1 : 0, &FBlob);
        if (FRc != SQLITE_OK) {
            sqlite3_blob_close(FBlob);
            FBlob = nullptr;
        }
    }
    // sqlite3_blob_close accepts a null handle, so destruction after Close or after a failed open
    // does nothing more.
    ~TBlob() { sqlite3_blob_close(FBlob); }
    TBlob(const TBlob&) = delete;
    TBlob& operator=(const TBlob&) = delete;

    bool IsOpen() const { return FBlob != nullptr; }
    int OpenResult() const { return FRc; }
    qint64 Size() const { return FBlob ? sqlite3_blob_bytes(FBlob) : 0; }
    void Read(char* data, int n, qint64 offset) {
        // The offset is passed as int because the blob API takes int; no blob can exceed the
        // length limit, which is itself an int.
        if (const int rc = sqlite3_blob_read(FBlob, data, n, int(offset)); rc != SQLITE_OK)
            BlobError(FDB, rc, "sqlite3_blob_read");
    }
    void Write(const char* data, int n, qint64 offset) {
        if (const int rc = sqlite3_blob_write(FBlob, data, n, int(offset)); rc != SQLITE_OK)
            BlobError(FDB, rc, "sqlite3_blob_write");
    }
    // Closing may report a failure of the writes before it.
    void Close() {
        // The handle is dropped before any error is thrown, so the destructor does not close it a
        // second time.
        const int rc = sqlite3_blob_close(FBlob);
        FBlob = nullptr;
        if (rc != SQLITE_OK)
            BlobError(FDB, rc, "sqlite3_blob_close");
    }

private:
    sqlite3* FDB;
    sqlite3_blob* FBlob = nullptr;
    int FRc = SQLITE_OK;
};

bool IsCancelled(const TTransferControl& control) {
    // An unset Cancelled callback means the transfer never stops early.
    return control.Cancelled && control.Cancelled();
}

void Report(const TTransferControl& control, qint64 done, qint64 total) {
    if (control.Progress)
        control.Progress(done, total);
}

// Reads exactly n bytes, or fails with the reason.
void ReadFully(QFile& file, char* data, qint64 n) {
    qint64 got = 0;
    // QFile::read may return fewer bytes than asked, hence the loop. A zero return before n bytes
    // means the file shrank after its size was taken; without this check the row would keep zero
    // bytes at its end.
    while (got < n) {
        const qint64 r = file.read(data + got, n - got);
        if (r < 0)
            FileError(file.fileName(), file.errorString());
        if (r == 0)
            FileError(file.fileName(),
                      QStringLiteral("The file became shorter while it was read."));
        got += r;
    }
}

} // namespace

// ---- Owner index ------------------------------------------------------------------------

void TAttachmentIndex::Clear() {
    FOwner.clear();
    FByMemo.clear();
}

void TAttachmentIndex::Load(TSQLiteDatabase& db) {
    Clear();
    // Reads only id and pid, so no blob data is loaded.
    auto t = db.GetTable(QStringLiteral("SELECT id,pid FROM attachments"));
    for (; !t->Eof(); t->Next())
        Add(t->FieldAsInteger(0), t->FieldAsInteger(1));
}

const std::vector<qint64>& TAttachmentIndex::OfMemo(qint64 pid) const {
    const auto it = FByMemo.find(pid);
    return it == FByMemo.end() ? kNone : it->second;
}

std::vector<qint64> TAttachmentIndex::OfMemos(const std::vector<qint64>& pids) const {
    std::vector<qint64> ids;
    for (qint64 pid : pids) {
        const auto& own = OfMemo(pid);
        ids.insert(ids.end(), own.begin(), own.end());
    }
    return ids;
}

qint64 TAttachmentIndex::Owner(qint64 id) const {
    const auto it = FOwner.find(id);
    return it == FOwner.end() ? 0 : it->second;
}

void TAttachmentIndex::Add(qint64 id, qint64 pid) {
    // Re-adding a known id first drops it from its old memo's list, so an id moved to another
    // owner is listed only once.
    if (FOwner.count(id))
        Remove(id);
    FOwner[id] = pid;
    std::vector<qint64>& own = FByMemo[pid];
    // New rows have the highest id (ids are never reused), so this is mostly an append.
    own.insert(std::upper_bound(own.begin(), own.end(), id), id);
}

void TAttachmentIndex::Remove(qint64 id) {
    const auto it = FOwner.find(id);
    if (it == FOwner.end())
        return;
    const auto group = FByMemo.find(it->second);
    if (group != FByMemo.end()) {
        auto& own = group->second;
        // A memo whose list becomes empty loses its entry, so FByMemo holds only memos that have
        // attachments.
        own.erase(std::remove(own.begin(), own.end(), id), own.end());
        if (own.empty())
            FByMemo.erase(group);
    }
    FOwner.erase(it);
}

void TAttachmentIndex::RemoveMemos(const std::vector<qint64>& pids) {
    for (qint64 pid : pids) {
        const auto group = FByMemo.find(pid);
        if (group == FByMemo.end())
            continue;
        // Drops every owner entry of the memo at once, with no per-id lookup in FByMemo.
        for (qint64 id : group->second)
            FOwner.erase(id);
        FByMemo.erase(group);
    }
}

// ---- Transfers ---------------------------------------------------------------------------

EAttachmentTooLarge::EAttachmentTooLarge(const QString& fileName, qint64 size, qint64 limit)
    : ESQLiteException(QStringLiteral("%1: %2 bytes, more than the largest attachment of %3 bytes")
                           .arg(fileName)
                           .arg(size)
                           .arg(limit)),
      FFileName(fileName), FSize(size), FLimit(limit) {}

qint64 MaxAttachmentSize(TSQLiteDatabase& db) {
    // Passing -1 reads the current limit without changing it.
    return sqlite3_limit(db.Handle(), SQLITE_LIMIT_LENGTH, -1);
}

qint64 ImportAttachment(TSQLiteDatabase& db, qint64 pid, const QString& path, const QString& name,
                        const TTransferControl& control) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        FileError(path, file.errorString());
    // The size is taken once here. The row is sized to it, and ReadFully fails if the file later
    // yields fewer bytes.
    const qint64 size = file.size();
    // The size is checked before any write, so an oversized file leaves the database untouched.
    if (const qint64 limit = MaxAttachmentSize(db); size > limit)
        throw EAttachmentTooLarge(QDir::toNativeSeparators(path), size, limit);

    // The connection stays ours until the row is complete: no other statement may land in
    // this transaction, and a rollback must not take anything else along.
    auto lock = db.Lock();
    // A savepoint works both on its own and inside a transaction the caller already opened.
    // RELEASE commits only when it is the outermost one.
    db.ExecSQL(QStringLiteral("SAVEPOINT attachment"));
    qint64 id = 0;
    bool cancelled = false;
    try {
        // The row gets its full size at once and is filled in place, so the file is never
        // held in memory as a whole.
        db.AddParamText(QStringLiteral(":nme"), name);
        // zeroblob reserves size bytes without building them in memory. The name goes in through a
        // bound parameter, while pid and size are numbers formatted into the text.
        db.ExecSQL(QStringLiteral("INSERT INTO attachments (pid,nme,sze,dat) VALUES "
                                  "(%1,:nme,%2,zeroblob(%2))")
                       .arg(pid)
                       .arg(size));
        id = db.LastInsertRowID();
        Report(control, 0, size);
        if (size > 0) {
            TBlob blob(db.Handle(), id, true);
            if (!blob.IsOpen())
                BlobError(db.Handle(), blob.OpenResult(), "sqlite3_blob_open");
            // Example: a 2.5 MiB file gets a 1 MiB buffer and chunks of 1048576, 1048576 and
            // 524288 bytes, while a 100-byte file gets a 100-byte buffer.
            QByteArray buffer(int(std::min(size, kAttachmentChunk)), Qt::Uninitialized);
            for (qint64 done = 0; done < size;) {
                const int n = int(std::min(size - done, kAttachmentChunk));
                ReadFully(file, buffer.data(), n);
                blob.Write(buffer.constData(), n, done);
                done += n;
                Report(control, done, size);
                // Cancellation is checked only between chunks, and not after the last one, so a
                // transfer whose final chunk is written always completes.
                if (done < size && IsCancelled(control)) {
                    cancelled = true;
                    break;
                }
            }
            // Closing before the savepoint ends lets a deferred write failure throw here, reach
            // the catch below and have the row rolled back.
            blob.Close();
        }
        if (cancelled) {
            // Rolling back removes the inserted row. The release then ends the savepoint, so no
            // savepoint is left open on the connection.
            db.ExecSQL(QStringLiteral("ROLLBACK TO attachment"));
            db.ExecSQL(QStringLiteral("RELEASE attachment"));
            return 0;
        }
        db.ExecSQL(QStringLiteral("RELEASE attachment"));
    } catch (...) {
        // Clears the :nme binding so it does not carry over into a later statement.
        db.ParamsClear();
        try {
            db.ExecSQL(QStringLiteral("ROLLBACK TO attachment"));
            db.ExecSQL(QStringLiteral("RELEASE attachment"));
        } catch (...) {
            // The first failure is the one to report.
        }
        // Rethrows the original exception; a failure of the rollback itself is swallowed.
        throw;
    }
    return id;
}

bool ExportAttachment(TSQLiteDatabase& db, qint64 id, const QString& target,
                      const TTransferControl& control) {
    auto lock = db.Lock();
    TBlob blob(db.Handle(), id, false);
    QByteArray whole; // a value that is no blob (a row written by another program)
    // When the handle cannot open on an existing row, the value is read whole instead. Only a
    // missing row is an error, reported with the open call's result code.
    if (!blob.IsOpen()) {
        auto t = db.GetTable(QStringLiteral("SELECT dat FROM attachments WHERE id=%1").arg(id));
        if (t->Eof())
            BlobError(db.Handle(), blob.OpenResult(), "sqlite3_blob_open");
        whole = t->FieldAsBlob(0);
    }
    // Both sources feed the same chunk loop below, with the same progress and cancel behaviour.
    const qint64 size = blob.IsOpen() ? blob.Size() : whole.size();

    // Written beside the target and renamed over it at the end: a failure or a cancel leaves
    // the target as it was.
    QSaveFile file(target);
    // QSaveFile writes to a temporary file and renames it over target only at commit.
    if (!file.open(QIODevice::WriteOnly))
        FileError(target, file.errorString());
    Report(control, 0, size);
    QByteArray buffer;
    for (qint64 done = 0; done < size;) {
        const int n = int(std::min(size - done, kAttachmentChunk));
        const char* data;
        if (blob.IsOpen()) {
            buffer.resize(n);
            blob.Read(buffer.data(), n, done);
            data = buffer.constData();
        } else {
            data = whole.constData() + done;
        }
        // A short write counts as a failure, not just a negative return.
        if (file.write(data, n) != n)
            FileError(target, file.errorString());
        done += n;
        Report(control, done, size);
        if (done < size && IsCancelled(control)) {
            // Discards the temporary file, so the target keeps its old content.
            file.cancelWriting();
            return false;
        }
    }
    if (!file.commit())
        FileError(target, file.errorString());
    return true;
}

// ---- Rows ----------------------------------------------------------------------------------

std::vector<TAttachmentRow> ReadAttachmentRows(TSQLiteDatabase& db,
                                               const std::vector<qint64>& ids) {
    std::vector<TAttachmentRow> rows;
    rows.reserve(ids.size());
    auto lock = db.Lock();
    // Example: 1200 ids run three queries, for 500, 500 and 200 ids. Ids with no row simply give
    // no entry.
    for (size_t from = 0; from < ids.size(); from += kIdsPerStatement) {
        const size_t to = std::min(ids.size(), from + kIdsPerStatement);
        auto t = db.GetTable(QStringLiteral("SELECT id,nme,sze FROM attachments WHERE id IN (%1)")
                                 .arg(IdList(ids, from, to)));
        for (; !t->Eof(); t->Next())
            rows.push_back({t->FieldAsInteger(0), t->FieldAsString(1), t->FieldAsInteger(2)});
    }
    // Sorted by id, whatever order the ids came in and whatever order each query returned its
    // rows.
    std::sort(rows.begin(), rows.end(),
              [](const TAttachmentRow& a, const TAttachmentRow& b) { return a.Id < b.Id; });
    return rows;
}

QString AttachmentName(TSQLiteDatabase& db, qint64 id) {
    auto t = db.GetTable(QStringLiteral("SELECT nme FROM attachments WHERE id=%1").arg(id));
    return t->FieldAsString(0);
}

QByteArray AttachmentData(TSQLiteDatabase& db, qint64 id) {
    // Loads the whole blob into memory, unlike the chunked export.
    auto t = db.GetTable(QStringLiteral("SELECT dat FROM attachments WHERE id=%1").arg(id));
    return t->FieldAsBlob(0);
}

void RenameAttachment(TSQLiteDatabase& db, qint64 id, const QString& name) {
    auto lock = db.Lock();
    // Binding the name as a parameter means quotes in it need no escaping. ParamsClear drops the
    // binding afterwards.
    db.AddParamText(QStringLiteral(":param"), name);
    db.ExecSQL(QStringLiteral("UPDATE attachments SET nme=:param WHERE id=%1").arg(id));
    db.ParamsClear();
}

void DeleteAttachments(TSQLiteDatabase& db, const std::vector<qint64>& ids) {
    if (ids.empty())
        return;
    auto lock = db.Lock();
    // All chunked DELETEs share one savepoint, so either every listed row is gone or, on failure,
    // none is.
    db.ExecSQL(QStringLiteral("SAVEPOINT attachments"));
    try {
        for (size_t from = 0; from < ids.size(); from += kIdsPerStatement)
            db.ExecSQL(QStringLiteral("DELETE FROM attachments WHERE id IN (%1)")
                           .arg(IdList(ids, from, std::min(ids.size(), from + kIdsPerStatement))));
        db.ExecSQL(QStringLiteral("RELEASE attachments"));
    } catch (...) {
        try {
            db.ExecSQL(QStringLiteral("ROLLBACK TO attachments"));
            db.ExecSQL(QStringLiteral("RELEASE attachments"));
        } catch (...) {
        }
        // Rethrows after restoring the rows; errors from the rollback are dropped in favour of the
        // first failure.
        throw;
    }
}
