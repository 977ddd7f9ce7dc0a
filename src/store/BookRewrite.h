#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Writing a whole book file anew: a password change, a compaction and the conversion of a
// book of the older format all export the book into a new file beside it and put that file
// in the book's place. At every instant the book's path holds either the old or the new
// complete book; a rewrite that fails removes its new file and leaves the book as it was.

enum class TRewriteOutcome {
    Replaced,       // the new file is in the book's place
    BookMissing,    // refused: there is no file at the path
    BookReadOnly,   // refused: the book file is read-only
    FolderReadOnly, // refused: the book's folder cannot take the new file
    WrongKey,       // the password does not open the book (Message holds "Error [26]:")
    ExportFailed,   // reading the book or writing the new one failed; Message holds the text
    FileFailed,     // a file operation failed; Message holds the system's text
};

struct TRewriteResult {
    TRewriteOutcome Outcome = TRewriteOutcome::ExportFailed;
    QString Message;
    bool Replaced() const { return Outcome == TRewriteOutcome::Replaced; }
};

// Writes the book anew keyed with newPassword (empty: a plain database) and puts it in the
// book's place. password opens the book (empty: the book is plain).
TRewriteResult RekeyBook(const QString& bookFileName, const QString& password,
                         const QString& newPassword);

// Writes the book anew without its free pages, keyed with the same password.
TRewriteResult CompactBook(const QString& bookFileName, const QString& password);

// Puts a book in the place of bookFileName that is written, keyed with password, from
// image, the bytes of a plain database held in memory (nothing of it reaches the disk
// unencrypted unless password is empty). The new file is written under the first free
// backup name beside the book (NumberedBackupName), never over an existing file.
// The image is overwritten with zeros before the call returns.
TRewriteResult ReplaceBookFromImage(const QString& bookFileName, QByteArray& image,
                                    const QString& password);

// The points between the steps of a rewrite, in their order.
enum class TRewriteStep {
    ScratchCreated, // the new file exists (empty, owner-only)
    Exported,       // the book is copied into it
    Synced,         // it is on the disk
    ModeSet,        // it has the book's permission bits
};

// For tests: called at each step; an exception thrown from it fails the rewrite there.
// An empty function removes the hook.
void SetRewriteStepHook(std::function<void(TRewriteStep)> hook);

// Whether a file name is one of the scratch files RekeyBook and CompactBook write beside
// bookFileName.
bool IsRewriteScratchName(const QString& bookFileName, const QString& fileName);

// The backup name number n (1 to 99) of a path: the path followed by ".~01" to ".~99".
QString NumberedBackupName(const QString& path, int n);

// Removes the scratch files of rewrites of this book that ended without cleaning up (the
// process was killed); files another rewrite is still writing are left alone. Every rewrite
// does this first.
void RemoveStaleRewriteFiles(const QString& bookFileName);
