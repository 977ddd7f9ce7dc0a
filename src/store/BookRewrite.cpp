#include "BookRewrite.h"

#include "BookStore.h"
#include "SQLiteWrap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

// ---- Failures ---------------------------------------------------------------------

// A failed file operation: the system's text for the error and the file it concerned.
class EFileError : public std::exception {
public:
    EFileError(int error, const QString& path)
        : FMessage(QStringLiteral("%1\n\"%2\"").arg(qt_error_string(error), path)) {}
    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override { return "file operation failed"; }

private:
    QString FMessage;
};

TRewriteResult Outcome(TRewriteOutcome outcome, const QString& message = {}) {
    return {outcome, message};
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// ---- The step hook ----------------------------------------------------------------

std::mutex HookMutex;
std::function<void(TRewriteStep)> StepHook;

void Step(TRewriteStep step) {
    std::function<void(TRewriteStep)> hook;
    {
        std::lock_guard lock(HookMutex);
        hook = StepHook;
    }
    if (hook)
        hook(step);
}

// ---- Up-front checks --------------------------------------------------------------

// The book's real path (symbolic links resolved: the book is replaced where it really lies)
// and its status, or the refusal.
struct TBookFile {
    QString Path;
    QString Folder;
    struct stat Stat {};
};

// Read-only means what it means everywhere in the program: the owner's write bit is off.
// The access check adds what the bits do not say for other users (root passes it always).
bool OwnerWritable(const QByteArray& path, const struct stat& st, int mode) {
    return (st.st_mode & S_IWUSR) && ::access(path.constData(), mode) == 0;
}

std::optional<TRewriteResult> CheckReplaceable(const QString& bookFileName, TBookFile& book) {
    const QByteArray given = Native(bookFileName);
    if (::stat(given.constData(), &book.Stat) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Outcome(TRewriteOutcome::BookMissing);
        return Outcome(TRewriteOutcome::FileFailed, EFileError(errno, bookFileName).Message());
    }
    if (S_ISDIR(book.Stat.st_mode))
        return Outcome(TRewriteOutcome::FileFailed, EFileError(EISDIR, bookFileName).Message());
    if (!S_ISREG(book.Stat.st_mode))
        return Outcome(TRewriteOutcome::FileFailed, EFileError(EINVAL, bookFileName).Message());

    char real[PATH_MAX];
    if (!::realpath(given.constData(), real))
        return Outcome(TRewriteOutcome::FileFailed, EFileError(errno, bookFileName).Message());
    book.Path = QFile::decodeName(real);
    book.Folder = QFileInfo(book.Path).absolutePath();

    if (!OwnerWritable(Native(book.Path), book.Stat, W_OK))
        return Outcome(TRewriteOutcome::BookReadOnly);
    struct stat folder {};
    const QByteArray folderName = Native(book.Folder);
    if (::stat(folderName.constData(), &folder) != 0)
        return Outcome(TRewriteOutcome::FileFailed, EFileError(errno, book.Folder).Message());
    if (!OwnerWritable(folderName, folder, W_OK | X_OK))
        return Outcome(TRewriteOutcome::FolderReadOnly, EFileError(EACCES, book.Folder).Message());
    return std::nullopt;
}

// ---- The scratch file -------------------------------------------------------------

const QLatin1String kTempMark(".tmp.");
constexpr int kTempRandomChars = 6; // mkstemp's "XXXXXX"

// The new file beside the book. Created exclusively and owner-only; removed again unless it
// was renamed into the book's place. While it exists its creator holds an flock on it, which
// tells a later cleanup that it is not a leftover (the lock goes with the process).
struct TScratchFile {
    QString Path;
    int Fd = -1;
    bool Renamed = false;

    TScratchFile() = default;
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;
    ~TScratchFile() {
        if (!Path.isEmpty() && !Renamed)
            ::unlink(Native(Path).constData());
        if (Fd >= 0)
            ::close(Fd);
    }

    // Takes the lock and checks that the path still names the file opened.
    bool Claim() {
        if (::flock(Fd, LOCK_EX | LOCK_NB) != 0)
            return false;
        struct stat mine {};
        struct stat named {};
        return ::fstat(Fd, &mine) == 0 && ::stat(Native(Path).constData(), &named) == 0 &&
               mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
    }

    void Release() {
        ::close(Fd);
        Fd = -1;
        Path.clear();
    }
};

// A fresh name with the book's name and ".tmp." as prefix.
void CreateTempScratch(const TBookFile& book, TScratchFile& scratch) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        QByteArray pattern = Native(book.Path + kTempMark) + QByteArray(kTempRandomChars, 'X');
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            throw EFileError(errno, book.Path + kTempMark + QStringLiteral("XXXXXX"));
        scratch.Fd = fd;
        scratch.Path = QFile::decodeName(pattern);
        if (scratch.Claim())
            return;
        // A cleanup of a leftover with this name got in between: leave it to that.
        scratch.Release();
    }
    throw EFileError(EEXIST, book.Path + kTempMark);
}

// The first free backup number: names that exist are never touched.
void CreateNumberedScratch(const TBookFile& book, TScratchFile& scratch) {
    for (int n = 1; n <= 99; ++n) {
        const QString name = NumberedBackupName(book.Path, n);
        const int fd = ::open(Native(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw EFileError(errno, name);
        }
        scratch.Fd = fd;
        scratch.Path = name;
        if (scratch.Claim())
            return;
        scratch.Release();
    }
    throw EFileError(EEXIST, NumberedBackupName(book.Path, 99));
}

// ---- Export and replace -----------------------------------------------------------

// Copies the database on the source connection into the scratch file, keyed with password.
// The key is bound, never written into the statement, as the password's UTF-8 bytes: the
// passphrase KeyBook gives the same password. An empty key is the library's way of attaching
// a plain database; a NULL key would mean the source's key.
void ExportInto(TSQLiteDatabase& source, const QString& scratchPath, const QString& password) {
    auto lock = source.Lock();
    const qint64 userVersion =
        source.GetTable(QStringLiteral("PRAGMA main.user_version"))->FieldAsInteger(0);
    const qint64 applicationId =
        source.GetTable(QStringLiteral("PRAGMA main.application_id"))->FieldAsInteger(0);

    source.AddParamText(QStringLiteral(":file"), scratchPath);
    source.AddParamBlob(QStringLiteral(":key"), password.toUtf8());
    source.ExecSQL(QStringLiteral("ATTACH DATABASE :file AS rewritten KEY :key"));
    try {
        // The file is thrown away on any failure and synced once at the end, so it needs
        // neither a journal nor syncs of its own; without a journal the library can also
        // write pages out early, which keeps memory bounded for a big book.
        source.ExecSQL(QStringLiteral("PRAGMA rewritten.journal_mode=OFF"));
        source.ExecSQL(QStringLiteral("PRAGMA rewritten.synchronous=OFF"));
        // One read transaction: every table is copied from the same state of the book.
        source.ExecSQL(QStringLiteral("BEGIN"));
        source.ExecSQL(QStringLiteral("SELECT sqlcipher_export(\"rewritten\")"));
        // The export copies schema and rows only.
        source.ExecSQL(QStringLiteral("PRAGMA rewritten.user_version=%1").arg(userVersion));
        source.ExecSQL(QStringLiteral("PRAGMA rewritten.application_id=%1").arg(applicationId));
        source.ExecSQL(QStringLiteral("COMMIT"));
        source.ExecSQL(QStringLiteral("DETACH DATABASE rewritten"));
    } catch (...) {
        if (!sqlite3_get_autocommit(source.Handle()))
            sqlite3_exec(source.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_exec(source.Handle(), "DETACH DATABASE rewritten", nullptr, nullptr, nullptr);
        throw;
    }
}

void SyncFolder(const QString& folder) {
    const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The rename has happened and cannot be taken back; a failure here only means the
    // system may not have recorded it durably yet.
    ::fsync(fd);
    ::close(fd);
}

enum class TScratchNaming { Temp, Numbered };

// What a rewrite reads from: the connection is open and checked when this returns, or the
// result says why not.
using TOpenSource = std::function<std::optional<TRewriteResult>(
    const TBookFile& book, std::unique_ptr<TSQLiteDatabase>& source)>;

TRewriteResult Rewrite(const QString& bookFileName, const QString& newPassword,
                       TScratchNaming naming, const TOpenSource& openSource) {
    try {
        TBookFile book;
        if (auto refusal = CheckReplaceable(bookFileName, book))
            return *refusal;
        if (naming == TScratchNaming::Temp)
            RemoveStaleRewriteFiles(book.Path);

        // Declared in this order so that the connection lets go of the scratch file
        // before the file is removed.
        TScratchFile scratch;
        std::unique_ptr<TSQLiteDatabase> source;
        if (auto failure = openSource(book, source))
            return *failure;

        if (naming == TScratchNaming::Temp)
            CreateTempScratch(book, scratch);
        else
            CreateNumberedScratch(book, scratch);
        Step(TRewriteStep::ScratchCreated);

        ExportInto(*source, scratch.Path, newPassword);
        source.reset();
        Step(TRewriteStep::Exported);

        if (::fsync(scratch.Fd) != 0)
            throw EFileError(errno, scratch.Path);
        Step(TRewriteStep::Synced);

        // The book's owner and permission bits.
        if ((book.Stat.st_uid != ::geteuid() || book.Stat.st_gid != ::getegid()) &&
            ::fchown(scratch.Fd, book.Stat.st_uid, book.Stat.st_gid) != 0) {
            // Only root may give a file away; elsewhere the new file stays the writer's own.
        }
        if (::fchmod(scratch.Fd, book.Stat.st_mode & 07777) != 0)
            throw EFileError(errno, scratch.Path);
        Step(TRewriteStep::ModeSet);

        if (::rename(Native(scratch.Path).constData(), Native(book.Path).constData()) != 0)
            throw EFileError(errno, book.Path);
        scratch.Renamed = true;
        SyncFolder(book.Folder);
        return Outcome(TRewriteOutcome::Replaced);
    } catch (const EFileError& e) {
        return Outcome(TRewriteOutcome::FileFailed, e.Message());
    } catch (const ESQLiteException& e) {
        return Outcome(TRewriteOutcome::ExportFailed, e.Message());
    } catch (const std::exception& e) {
        return Outcome(TRewriteOutcome::ExportFailed, QString::fromLocal8Bit(e.what()));
    }
}

// Checks the source the way opening a book does; a database without the book tables is
// copied all the same (nothing of it is lost either way).
std::optional<TRewriteResult> CheckSource(TSQLiteDatabase& source, const QString& password,
                                          TRewriteOutcome keyDoesNotFit) {
    const TBookCheck check = CheckBook(source, password);
    switch (check.Result) {
    case TBookCheckResult::Valid:
    case TBookCheckResult::NotABook:
        return std::nullopt;
    case TBookCheckResult::WrongKey:
        return Outcome(keyDoesNotFit, check.Message);
    case TBookCheckResult::Failed:
        break;
    }
    return Outcome(TRewriteOutcome::ExportFailed, check.Message);
}

} // namespace

// ---- Public operations ------------------------------------------------------------------

TRewriteResult RekeyBook(const QString& bookFileName, const QString& password,
                         const QString& newPassword) {
    return Rewrite(bookFileName, newPassword, TScratchNaming::Temp,
                   [&](const TBookFile& book, std::unique_ptr<TSQLiteDatabase>& source) {
                       source = std::make_unique<TSQLiteDatabase>(book.Path);
                       return CheckSource(*source, password, TRewriteOutcome::WrongKey);
                   });
}

TRewriteResult CompactBook(const QString& bookFileName, const QString& password) {
    return RekeyBook(bookFileName, password, password);
}

TRewriteResult ReplaceBookFromImage(const QString& bookFileName, QByteArray& image,
                                    const QString& password) {
    TRewriteResult result;
    {
        // The connection reads the image in place; it is closed before the image is wiped.
        result = Rewrite(bookFileName, password, TScratchNaming::Numbered,
                         [&](const TBookFile&, std::unique_ptr<TSQLiteDatabase>& source) {
                             source = std::make_unique<TSQLiteDatabase>(QStringLiteral(":memory:"));
                             const int rc = sqlite3_deserialize(
                                 source->Handle(), "main",
                                 reinterpret_cast<unsigned char*>(image.data()), image.size(),
                                 image.size(), SQLITE_DESERIALIZE_READONLY);
                             if (rc != SQLITE_OK)
                                 return std::optional(Outcome(TRewriteOutcome::ExportFailed,
                                                              SQLiteCodeDescription(rc & 0xff)));
                             return CheckSource(*source, {}, TRewriteOutcome::ExportFailed);
                         });
    }
    if (!image.isEmpty())
        ::explicit_bzero(image.data(), size_t(image.size()));
    return result;
}

void SetRewriteStepHook(std::function<void(TRewriteStep)> hook) {
    std::lock_guard lock(HookMutex);
    StepHook = std::move(hook);
}

QString NumberedBackupName(const QString& path, int n) {
    return path + QStringLiteral(".~%1").arg(n, 2, 10, QLatin1Char('0'));
}

bool IsRewriteScratchName(const QString& bookFileName, const QString& fileName) {
    static const QRegularExpression suffix(
        QStringLiteral("^[A-Za-z0-9]{%1}$").arg(kTempRandomChars));
    const QString prefix = QFileInfo(bookFileName).fileName() + kTempMark;
    const QString name = QFileInfo(fileName).fileName();
    return name.startsWith(prefix) && suffix.match(name.mid(prefix.size())).hasMatch();
}

void RemoveStaleRewriteFiles(const QString& bookFileName) {
    const QFileInfo info(bookFileName);
    const QString prefix = info.fileName() + kTempMark;
    const QDir folder = info.absoluteDir();
    for (const QString& name :
         folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (!IsRewriteScratchName(bookFileName, name))
            continue;
        const QByteArray path = Native(folder.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A file whose lock is free has no writer left: its run ended without cleaning up.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}
