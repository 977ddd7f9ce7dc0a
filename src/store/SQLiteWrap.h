#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <mutex>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The single failure type of the statement layer: a message and nothing else.
// Callers recognise a key that does not fit by "Error [26]:" in the message.
class ESQLiteException : public std::exception {
public:
    explicit ESQLiteException(QString message);
    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// A named parameter queued on a connection until the next statement runs.
struct TSQliteParam {
    enum class TKind { Integer, Float, Text, Blob, Null };
    QByteArray Name; // UTF-8, with the leading colon
    TKind Kind = TKind::Null;
    qint64 IntValue = 0;
    double FloatValue = 0;
    QByteArray Data; // UTF-8 text or the blob bytes
};

class TSQLiteTable;

// One library connection with its queue of pending parameters.
//
// The connection may be used by several threads. The library's serialized mode
// keeps single calls apart, but not one thread's "queue parameters, run, read
// the new row id" sequence: hold Lock() across such a sequence. Every operation
// also locks internally, so the guard is only needed around multi-step units.
class TSQLiteDatabase {
public:
    using TLock = std::unique_lock<std::recursive_mutex>;

    explicit TSQLiteDatabase(const QString& fileName);
    ~TSQLiteDatabase();
    TSQLiteDatabase(const TSQLiteDatabase&) = delete;
    TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

    [[nodiscard]] TLock Lock() const { return TLock(FMutex); }

    // Runs one statement; returns the number of rows it inserted, changed or deleted.
    int ExecSQL(const QString& sql);
    std::unique_ptr<TSQLiteTable> GetTable(const QString& sql);

    void AddParamText(const QString& name, const QString& value);
    void AddParamBlobPtr(const QString& name, const void* data, qsizetype length);
    void AddParamBlob(const QString& name, const QByteArray& data);
    void AddParamInt(const QString& name, qint64 value);
    void AddParamFloat(const QString& name, double value);
    void AddParamNull(const QString& name);
    void ParamsClear();

    qint64 LastInsertRowID() const;

    // Keys the connection for an encrypted book; see BookStore's KeyBook.
    void Key(const QByteArray& passphrase);

    const QString& FileName() const { return FFileName; }
    sqlite3* Handle() const { return FDB; }

private:
    friend class TSQLiteTable;

    sqlite3_stmt* Prepare(const QString& sql, const QByteArray& utf8);
    void QueueParam(const QString& name, TSQliteParam p);
    void BindParams(sqlite3_stmt* stmt);
    [[noreturn]] void RaiseError(const char* prefix, const QString& sql) const;

    QString FFileName;
    sqlite3* FDB = nullptr;
    std::vector<TSQliteParam> FParams;
    mutable std::recursive_mutex FMutex;
};

// A forward-only cursor. After GetTable it stands on its first row, or has EOF set.
class TSQLiteTable {
public:
    ~TSQLiteTable();
    TSQLiteTable(const TSQLiteTable&) = delete;
    TSQLiteTable& operator=(const TSQLiteTable&) = delete;

    bool Next();
    // The end flag (EOF): no row is current.
    bool Eof() const { return FEOF; }
    int FieldCount() const { return int(FColumns.size()); }
    int RowCount() const { return FRowCount; }
    const QStringList& Columns() const { return FColumns; }
    const QString& SQL() const { return FSQL; }

    int GetFieldIndex(const QString& name) const;
    QString FieldAsString(int index) const;
    qint64 FieldAsInteger(int index) const;
    double FieldAsDouble(int index) const;
    QByteArray FieldAsBlob(int index) const;
    // The column's bytes without a copy; valid until the cursor moves or is freed.
    QByteArrayView FieldAsBlobView(int index) const;
    bool FieldIsNull(int index) const;

    // Shorthands by column name.
    QString FieldAsString(const QString& name) const { return FieldAsString(GetFieldIndex(name)); }
    qint64 FieldAsInteger(const QString& name) const { return FieldAsInteger(GetFieldIndex(name)); }
    QByteArray FieldAsBlob(const QString& name) const { return FieldAsBlob(GetFieldIndex(name)); }

private:
    friend class TSQLiteDatabase;
    TSQLiteTable(TSQLiteDatabase& db, sqlite3_stmt* stmt, QString sql);
    bool Step(); // true: a row is current
    bool HasValue(int index) const;

    TSQLiteDatabase& FDatabase;
    sqlite3_stmt* FStmt;
    QString FSQL;
    QStringList FColumns;
    bool FEOF = false;
    int FRowCount = 0;
};

// The description of a primary result code as the layer's messages show it.
QString SQLiteCodeDescription(int code);
