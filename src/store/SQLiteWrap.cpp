/*
 * Wraps one SQLite connection. Statements are prepared from SQL text; named parameters queued by
 * the AddParam methods are bound to the next statement and then dropped. Every failure becomes an
 * ESQLiteException carrying a fixed prefix, the result code, its description, the SQL and SQLite's
 * own message. ExecSQL runs a statement to its first step, while GetTable hands back a
 * TSQLiteTable cursor already on its first row; Next steps that cursor and its Field methods read
 * the current row. FMutex guards the connection and the queue: database methods take it per call,
 * and a cursor takes it again for each step and when it finalizes.
 */
#include "SQLiteWrap.h"

#include <sqlite3.h>

namespace {

// Callers test messages for fixed wording, so the texts here are part of the interface.
const char* const kPrepareFailed = "Error executing SQL";
const char* const kNoStatement = "Could not prepare SQL statement";
const char* const kExecFailed = "Error executing SQL statement";
const char* const kFetchFailed = "Could not retrieve data";

// Passed to sqlite3_busy_timeout in milliseconds.
constexpr int kBusyTimeoutMs = 5000;

} // namespace

ESQLiteException::ESQLiteException(QString message)
    : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}

// Texts are indexed by the primary result code, 0 to 26. The two step codes have their own texts,
// and any other code is reported as unknown. Example: 5 gives "The database file is locked".
QString SQLiteCodeDescription(int code) {
    static const char* const texts[] = {
        "Successful result",
        "SQL error or missing database",
        "An internal logic error in SQLite",
        "Access permission denied",
        "Callback routine requested an abort",
        "The database file is locked",
        "A table in the database is locked",
        "A malloc() failed",
        "Attempt to write a readonly database",
        "Operation terminated by sqlite3_interrupt()",
        "Some kind of disk I/O error occurred",
        "The database disk image is malformed",
        "(Internal Only) Table or record not found",
        "Insertion failed because database is full",
        "Unable to open the database file",
        "Database lock protocol error",
        "Database is empty",
        "The database schema changed",
        "Too much data for one row of a table",
        "Abort due to contraint violation",
        "Data type mismatch",
        "Library used incorrectly",
        "Uses OS features not supported on host",
        "Authorization denied",
        "Auxiliary database format error",
        "2nd parameter to sqlite3_bind out of range",
        "File opened that is not a database file",
    };
    if (code >= 0 && code < int(std::size(texts)))
        return QString::fromLatin1(texts[code]);
    if (code == SQLITE_ROW)
        return QStringLiteral("sqlite3_step() has another row ready");
    if (code == SQLITE_DONE)
        return QStringLiteral("sqlite3_step() has finished executing");
    return QStringLiteral("Unknown SQLite Error Code \"%1\"").arg(code);
}

// ---------------------------------------------------------------------------

TSQLiteDatabase::TSQLiteDatabase(const QString& fileName) : FFileName(fileName) {
    const QByteArray name = fileName.toUtf8();
    // sqlite3_open can hand back a handle even when it fails; the message is read from that handle
    // before it is closed.
    const int rc = sqlite3_open(name.constData(), &FDB);
    if (rc != SQLITE_OK) {
        QString reason = QStringLiteral("Unknown error");
        if (FDB) {
            if (const char* msg = sqlite3_errmsg(FDB))
                reason = QString::fromUtf8(msg);
            sqlite3_close(FDB);
            FDB = nullptr;
        }
        throw ESQLiteException(
            QStringLiteral("Failed to open database \"%1\" : %2").arg(fileName, reason));
    }
    // A lock that another process holds for a moment is waited out instead of failing the
    // read or save at once.
    sqlite3_busy_timeout(FDB, kBusyTimeoutMs);
}

TSQLiteDatabase::~TSQLiteDatabase() {
    TLock lock(FMutex);
    // Queued parameters are dropped under the lock, so no thread is binding them while the
    // connection closes.
    FParams.clear();
    // close_v2 defers the close until cursors a caller still holds are finalized.
    sqlite3_close_v2(FDB);
}

void TSQLiteDatabase::RaiseError(const char* prefix, const QString& sql) const {
    // Masking keeps the primary code of an extended one, so it fits the description table: 261 &
    // 0xff is 5.
    const int code = sqlite3_errcode(FDB) & 0xff;
    const QString message = code == 0 ? QStringLiteral("Unknown error description")
                                      : QString::fromUtf8(sqlite3_errmsg(FDB));
    // Always throws. The text gives the prefix, the code, the description, the SQL and SQLite's
    // message on separate lines.
    throw ESQLiteException(QString::fromLatin1(prefix) +
                           QStringLiteral(".\r\nError [%1]: %2.\r\n\"%3\": %4")
                               .arg(code)
                               .arg(SQLiteCodeDescription(code), sql, message));
}

sqlite3_stmt* TSQLiteDatabase::Prepare(const QString& sql, const QByteArray& utf8) {
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement in the text is prepared; anything after it is ignored.
    const int rc = sqlite3_prepare_v2(FDB, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    // On either failure the queued parameters are dropped, so they cannot bind to a later
    // statement.
    if (rc != SQLITE_OK) {
        FParams.clear();
        RaiseError(kPrepareFailed, sql);
    }
    // SQLite returns OK with no statement for text that holds only white space or comments.
    if (!stmt) {
        FParams.clear();
        RaiseError(kNoStatement, sql);
    }
    return stmt;
}

void TSQLiteDatabase::BindParams(sqlite3_stmt* stmt) {
    // Whatever happens while binding, the queue is empty afterwards: a parameter
    // never survives into a later statement.
    std::vector<TSQliteParam> params;
    params.swap(FParams);
    for (const TSQliteParam& p : params) {
        const int i = sqlite3_bind_parameter_index(stmt, p.Name.constData());
        // A queued name that the statement does not use is skipped without an error.
        if (i == 0)
            continue;
        switch (p.Kind) {
        case TSQliteParam::TKind::Integer:
            sqlite3_bind_int64(stmt, i, p.IntValue);
            break;
        case TSQliteParam::TKind::Float:
            sqlite3_bind_double(stmt, i, p.FloatValue);
            break;
        case TSQliteParam::TKind::Text:
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since the queue's copy is destroyed
            // when this function returns.
            sqlite3_bind_text64(stmt, i, p.Data.constData(), sqlite3_uint64(p.Data.size()),
                                SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        case TSQliteParam::TKind::Blob:
            // A zero-length blob must stay a blob, not become NULL.
            if (p.Data.isEmpty())
                sqlite3_bind_zeroblob(stmt, i, 0);
            else
                sqlite3_bind_blob64(stmt, i, p.Data.constData(), sqlite3_uint64(p.Data.size()),
                                    SQLITE_TRANSIENT);
            break;
        case TSQliteParam::TKind::Null:
            sqlite3_bind_null(stmt, i);
            break;
        }
    }
}

int TSQLiteDatabase::ExecSQL(const QString& sql) {
    TLock lock(FMutex);
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = Prepare(sql, utf8);
    BindParams(stmt);
    const int rc = sqlite3_step(stmt);
    // A SELECT counts as done after its first row; further rows are never read.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        sqlite3_reset(stmt);
        // RaiseError always throws; the statement is finalized before the exception leaves.
        try {
            RaiseError(kExecFailed, sql);
        } catch (...) {
            sqlite3_finalize(stmt);
            throw;
        }
    }
    sqlite3_finalize(stmt);
    // Read under the lock: another thread's statement would replace the count.
    return sqlite3_changes(FDB);
}

std::unique_ptr<TSQLiteTable> TSQLiteDatabase::GetTable(const QString& sql) {
    TLock lock(FMutex);
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = Prepare(sql, utf8);
    BindParams(stmt);
    // The statement now belongs to the cursor, which finalizes it in its destructor.
    std::unique_ptr<TSQLiteTable> table(new TSQLiteTable(*this, stmt, sql));
    // Steps once, so Eof is already true for an empty result and the first row can be read at
    // once.
    table->Step();
    return table;
}

void TSQLiteDatabase::QueueParam(const QString& name, TSQliteParam p) {
    TLock lock(FMutex);
    // Stored as UTF-8 to match sqlite3_bind_parameter_index; the name must carry its prefix, as in
    // ":param".
    p.Name = name.toUtf8();
    FParams.push_back(std::move(p));
}

void TSQLiteDatabase::AddParamText(const QString& name, const QString& value) {
    QueueParam(name, {{}, TSQliteParam::TKind::Text, 0, 0, value.toUtf8()});
}

void TSQLiteDatabase::AddParamBlobPtr(const QString& name, const void* data, qsizetype length) {
    // The bytes are copied. A length of 0 or less yields an empty array, which is later bound as a
    // zero-length blob.
    AddParamBlob(name,
                 length > 0 ? QByteArray(static_cast<const char*>(data), length) : QByteArray());
}

void TSQLiteDatabase::AddParamBlob(const QString& name, const QByteArray& data) {
    // Shared, not copied: a memo's text can be megabytes.
    QueueParam(name, {{}, TSQliteParam::TKind::Blob, 0, 0, data});
}

void TSQLiteDatabase::AddParamInt(const QString& name, qint64 value) {
    QueueParam(name, {{}, TSQliteParam::TKind::Integer, value, 0, {}});
}

void TSQLiteDatabase::AddParamFloat(const QString& name, double value) {
    QueueParam(name, {{}, TSQliteParam::TKind::Float, 0, value, {}});
}

void TSQLiteDatabase::AddParamNull(const QString& name) {
    QueueParam(name, {});
}

void TSQLiteDatabase::ParamsClear() {
    TLock lock(FMutex);
    FParams.clear();
}

qint64 TSQLiteDatabase::LastInsertRowID() const {
    TLock lock(FMutex);
    // The id belongs to the connection: it is that of the latest insert by any thread.
    return sqlite3_last_insert_rowid(FDB);
}

void TSQLiteDatabase::Key(const QByteArray& passphrase) {
    TLock lock(FMutex);
    // The keying call takes the passphrase as bytes: no SQL text ever holds it,
    // so no quoting rule can break it and no error message can show it.
    const int rc = sqlite3_key(FDB, passphrase.constData(), int(passphrase.size()));
    if (rc != SQLITE_OK)
        RaiseError(kExecFailed, QStringLiteral("PRAGMA KEY"));
}

// ---------------------------------------------------------------------------

TSQLiteTable::TSQLiteTable(TSQLiteDatabase& db, sqlite3_stmt* stmt, QString sql)
    : FDatabase(db), FStmt(stmt), FSQL(std::move(sql)) {
    // Names are upper-cased once, so GetFieldIndex matches them regardless of case.
    const int n = sqlite3_column_count(FStmt);
    for (int i = 0; i < n; ++i)
        FColumns << QString::fromUtf8(sqlite3_column_name(FStmt, i)).toUpper();
}

TSQLiteTable::~TSQLiteTable() {
    // Finalizing touches the shared connection, so it waits for the database lock.
    TSQLiteDatabase::TLock lock(FDatabase.FMutex);
    sqlite3_finalize(FStmt);
}

// Callers hold the database lock: GetTable during the first step, Next for the others.
bool TSQLiteTable::Step() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) {
        ++FRowCount;
        return true;
    }
    // Set at the end and on an error alike, so later Next calls return false without stepping.
    FEOF = true;
    if (rc == SQLITE_DONE)
        return false;
    // Reset before raising; RaiseError throws, so no value is returned on this path.
    sqlite3_reset(FStmt);
    FDatabase.RaiseError(kFetchFailed, FSQL);
}

bool TSQLiteTable::Next() {
    if (FEOF)
        return false;
    // After the end the statement is not touched and no lock is taken.
    TSQLiteDatabase::TLock lock(FDatabase.FMutex);
    return Step();
}

int TSQLiteTable::GetFieldIndex(const QString& name) const {
    // A statement without columns gets its own message, apart from the one for a missing name.
    if (FColumns.isEmpty())
        throw ESQLiteException(QStringLiteral("Field %1 Not found. Empty dataset").arg(name));
    const int i = int(FColumns.indexOf(name.toUpper()));
    if (i < 0)
        throw ESQLiteException(QStringLiteral("Field not found in dataset: %1").arg(name));
    return i;
}

// A bad index throws. Past the end there is no row, so the Field methods return their empty or
// zero value.
bool TSQLiteTable::HasValue(int index) const {
    if (index < 0 || index >= FColumns.size())
        throw ESQLiteException(QStringLiteral("Field index out of range: %1").arg(index));
    return !FEOF;
}

QString TSQLiteTable::FieldAsString(int index) const {
    if (!HasValue(index))
        return {};
    // The byte count is used, so text holding NUL characters is kept whole; a NULL column gives a
    // null QString.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, index));
    const int bytes = sqlite3_column_bytes(FStmt, index);
    return text ? QString::fromUtf8(text, bytes) : QString();
}

qint64 TSQLiteTable::FieldAsInteger(int index) const {
    return HasValue(index) ? sqlite3_column_int64(FStmt, index) : 0;
}

double TSQLiteTable::FieldAsDouble(int index) const {
    return HasValue(index) ? sqlite3_column_double(FStmt, index) : 0.0;
}

QByteArray TSQLiteTable::FieldAsBlob(int index) const {
    if (!HasValue(index))
        return {};
    const void* data = sqlite3_column_blob(FStmt, index);
    const int bytes = sqlite3_column_bytes(FStmt, index);
    // Copies the bytes; an empty or NULL blob gives an empty array.
    return data && bytes > 0 ? QByteArray(static_cast<const char*>(data), bytes) : QByteArray();
}

QByteArrayView TSQLiteTable::FieldAsBlobView(int index) const {
    if (!HasValue(index))
        return {};
    const void* data = sqlite3_column_blob(FStmt, index);
    const int bytes = sqlite3_column_bytes(FStmt, index);
    // Points into SQLite's buffer, which stays valid only until the cursor steps again or is
    // destroyed.
    return data && bytes > 0 ? QByteArrayView(static_cast<const char*>(data), bytes)
                             : QByteArrayView();
}

bool TSQLiteTable::FieldIsNull(int index) const {
    // Past the end, every field counts as NULL.
    return !HasValue(index) || sqlite3_column_type(FStmt, index) == SQLITE_NULL;
}
