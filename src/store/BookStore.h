#pragma once

#include "SQLiteWrap.h"

#include <QString>

// The store side of a book file: keying, the three tables, the validity check
// and the per-book settings.

// Keys a connection with a book password. Every place that keys a book uses
// this, so a password means the same key everywhere. The passphrase bytes are
// the password's UTF-8 text, which is what the statement PRAGMA KEY="…"; keys
// with for a password without double quotes; a password with quotes, backslashes
// or of any length is passed through unchanged instead of breaking a statement.
// An empty password keys nothing.
void KeyBook(TSQLiteDatabase& db, const QString& password);

// Creates the tables memos, attachments and settings (those missing).
void CreateBookTables(TSQLiteDatabase& db);

enum class TBookCheckResult {
    Valid,    // the three tables are there
    NotABook, // the file reads, but a table is missing
    WrongKey, // the key (or its absence) does not open the file: "Error [26]:"
    Failed,   // any other failure; Message holds its text
};

struct TBookCheck {
    TBookCheckResult Result = TBookCheckResult::Failed;
    QString Message;
};

// Keys the connection (only when the password is not empty) and checks that the
// file is a book. Never throws for failures of keying or reading. A file that begins with
// the plain database header and still does not open without key is a damaged plain book,
// not an encrypted one (whose first bytes are random): a plain failure, not WrongKey, so
// that no password is asked for.
TBookCheck CheckBook(TSQLiteDatabase& db, const QString& password);

// Whether a file begins with the header of an unencrypted database ("SQLite format 3" and
// a zero byte).
bool HasPlainHeader(const QString& fileName);

// Whether a list of schema object names holds the three tables (any case).
bool HasBookTables(const QStringList& schemaNames);

// Memo content is stored as the UTF-16LE code units of its markup, without byte-order
// mark or terminator (the single-instance hand-over speaks the same), whatever the
// machine's byte order.
// The bytes as text; an odd trailing byte is dropped.
QString Utf16LeText(const QByteArray& bytes);
// The text as those bytes.
QByteArray Utf16LeBytes(const QString& text);

QString GetBookSetting(TSQLiteDatabase& db, const QString& name);
void SetBookSetting(TSQLiteDatabase& db, const QString& name, const QString& value);
