#pragma once

#include "SQLiteWrap.h"

#include <QString>

#include <functional>
#include <unordered_map>
#include <vector>

// Attachments of a book: the files kept in table attachments, moved in and out in chunks so
// that a file of any size needs no more memory than one chunk, and an index of their owners.

// One attachment as the pane lists it.
struct TAttachmentRow {
    qint64 Id = 0;
    QString Name;
    qint64 Size = 0;
};

// Which memo each attachment hangs under, kept in memory beside the book.
//
// The attachments table has no index on pid and the file format stays as it is, so every
// "WHERE pid=…" reads the whole table (blobs included). The owners are read once with a
// query that touches no blob; afterwards a memo's attachments are found here and read or
// deleted by id.
class TAttachmentIndex {
public:
    // Reads every attachment's id and owner with one query.
    void Load(TSQLiteDatabase& db);
    void Clear();

    // The attachments of a memo, in the order the table keeps them (by id).
    const std::vector<qint64>& OfMemo(qint64 pid) const;
    // The attachments of all these memos.
    std::vector<qint64> OfMemos(const std::vector<qint64>& pids) const;
    // The owner of an attachment; 0 when it is not known.
    qint64 Owner(qint64 id) const;
    size_t Count() const { return FOwner.size(); }

    void Add(qint64 id, qint64 pid);
    void Remove(qint64 id);
    void RemoveMemos(const std::vector<qint64>& pids);

private:
    std::unordered_map<qint64, qint64> FOwner;               // id -> pid
    std::unordered_map<qint64, std::vector<qint64>> FByMemo; // pid -> ids, ascending
};

// An attachment larger than the library's largest blob: refused before anything is written.
class EAttachmentTooLarge : public ESQLiteException {
public:
    EAttachmentTooLarge(const QString& fileName, qint64 size, qint64 limit);
    const QString& FileName() const { return FFileName; }
    qint64 Size() const { return FSize; }
    qint64 Limit() const { return FLimit; }

private:
    QString FFileName;
    qint64 FSize;
    qint64 FLimit;
};

// How a transfer reports its progress and learns that it is to stop. Both are called from
// the thread that runs the transfer, after each chunk.
struct TTransferControl {
    std::function<bool()> Cancelled;
    std::function<void(qint64 done, qint64 total)> Progress;
};

// The largest attachment the library can store (its largest blob).
qint64 MaxAttachmentSize(TSQLiteDatabase& db);

// The bytes moved per step of a transfer.
inline constexpr qint64 kAttachmentChunk = 1 << 20;

// Stores the file as an attachment of memo pid under name and returns its id; 0 when the
// control cancelled it. The row is written as one transaction: a failure or a cancel leaves
// no row behind. Throws EAttachmentTooLarge for a file above the limit, ESQLiteException
// for any other failure (its message names the file for a failed read).
qint64 ImportAttachment(TSQLiteDatabase& db, qint64 pid, const QString& path, const QString& name,
                        const TTransferControl& control = {});

// Writes the attachment into the file target, replacing it only once all bytes are written:
// a failure or a cancel leaves an existing target as it was. False when cancelled.
bool ExportAttachment(TSQLiteDatabase& db, qint64 id, const QString& target,
                      const TTransferControl& control = {});

// The name and size of the attachments with these ids, in the table's order (by id).
std::vector<TAttachmentRow> ReadAttachmentRows(TSQLiteDatabase& db, const std::vector<qint64>& ids);
// The stored name of an attachment (empty when there is no such row).
QString AttachmentName(TSQLiteDatabase& db, qint64 id);
// The bytes of an attachment, whole (for showing it).
QByteArray AttachmentData(TSQLiteDatabase& db, qint64 id);
void RenameAttachment(TSQLiteDatabase& db, qint64 id, const QString& name);
// Deletes the attachments with one statement.
void DeleteAttachments(TSQLiteDatabase& db, const std::vector<qint64>& ids);
