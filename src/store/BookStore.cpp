/*
 * Keys book connections, creates and checks the three book tables, keeps one row per setting name
 * and converts memo content between text and UTF-16LE bytes. CheckBook keys first and then reads
 * the schema, so a key that does not fit shows up as an exception from that first read; it sorts
 * that exception by its message text and, for an empty password, by the file's first bytes. The
 * settings functions hold the lock from db.Lock() across binding parameters and running their
 * statements.
 */
#include "BookStore.h"

#include <QFile>

void KeyBook(TSQLiteDatabase& db, const QString& password) {
    // An empty password leaves the connection unkeyed, so a plain database is read as it is.
    if (password.isEmpty())
        return;
    db.Key(password.toUtf8());
}

void CreateBookTables(TSQLiteDatabase& db) {
    // IF NOT EXISTS makes repeated calls harmless: only missing tables are created and existing
    // rows stay.
    db.ExecSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS memos (id INTEGER PRIMARY KEY "
                              "AUTOINCREMENT NOT NULL, pid INTEGER, idx INTEGER, exp INTEGER, nme "
                              "TEXT, dat BLOB)"));
    db.ExecSQL(
        QStringLiteral("CREATE TABLE IF NOT EXISTS attachments (id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT NOT NULL, pid INTEGER, sze INTEGER, nme TEXT, dat BLOB)"));
    db.ExecSQL(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS settings (nme VARCHAR(256) NOT NULL, dat TEXT)"));
}

bool HasBookTables(const QStringList& schemaNames) {
    // All three names must be present, in any case; other names in the list do not matter.
    // Example: {"Memos", "settings"} gives false because attachments is missing.
    for (const char* table : {"attachments", "memos", "settings"})
        if (!schemaNames.contains(QLatin1String(table), Qt::CaseInsensitive))
            return false;
    return true;
}

TBookCheck CheckBook(TSQLiteDatabase& db, const QString& password) {
    TBookCheck check;
    try {
        KeyBook(db, password);
        QStringList names;
        // This first read after keying is where a key that does not fit fails, not KeyBook.
        auto table = db.GetTable(QStringLiteral("SELECT * FROM sqlite_master"));
        const int nameField = table->GetFieldIndex(QStringLiteral("name"));
        for (; !table->Eof(); table->Next())
            names << table->FieldAsString(nameField);
        check.Result = HasBookTables(names) ? TBookCheckResult::Valid : TBookCheckResult::NotABook;
    } catch (const ESQLiteException& e) {
        check.Message = e.Message();
        // Example: an empty password on a file that starts with the plain header and still fails
        // with "Error [26]:" gives Failed, so no password is asked for. The same error with a
        // password given gives WrongKey.
        check.Result = e.Message().contains(QLatin1String("Error [26]:")) &&
                               !(password.isEmpty() && HasPlainHeader(db.FileName()))
                           ? TBookCheckResult::WrongKey
                           : TBookCheckResult::Failed;
    }
    return check;
}

bool HasPlainHeader(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Sixteen bytes: the fifteen characters and the zero byte. A file shorter than that reads
    // fewer bytes and never matches.
    static const QByteArray header("SQLite format 3\0", 16);
    return file.read(header.size()) == header;
}

QString GetBookSetting(TSQLiteDatabase& db, const QString& name) {
    auto lock = db.Lock();
    db.AddParamText(QStringLiteral(":nme"), name);
    auto table = db.GetTable(QStringLiteral("SELECT dat FROM settings WHERE nme=:nme"));
    return table->FieldAsString(0);
}

void SetBookSetting(TSQLiteDatabase& db, const QString& name, const QString& value) {
    // One row per name: delete every row of the name, then insert the new one, as one unit,
    // so a failing insert never leaves the name without its row. A savepoint, not BEGIN: it
    // also works inside a transaction the caller holds.
    auto lock = db.Lock();
    db.ExecSQL(QStringLiteral("SAVEPOINT booksetting"));
    try {
        // :param is bound to the name for the delete, then rebound to the value for the insert.
        db.AddParamText(QStringLiteral(":param"), name);
        db.ExecSQL(QStringLiteral("DELETE FROM settings WHERE nme=:param"));
        db.AddParamText(QStringLiteral(":nme"), name);
        db.AddParamText(QStringLiteral(":param"), value);
        db.ExecSQL(QStringLiteral("INSERT INTO settings (nme,dat) VALUES (:nme,:param)"));
        db.ExecSQL(QStringLiteral("RELEASE booksetting"));
    } catch (...) {
        // Drops the bindings the failed statement left before the rollback statements run.
        db.ParamsClear();
        try {
            db.ExecSQL(QStringLiteral("ROLLBACK TO booksetting"));
            db.ExecSQL(QStringLiteral("RELEASE booksetting"));
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
}

QString Utf16LeText(const QByteArray& blob) {
    if (blob.size() < 2)
        return {};
    // Integer division drops an odd trailing byte. Example: 5 bytes give 2 characters.
    QString text(blob.size() / 2, Qt::Uninitialized);
    // The bytes are little-endian code units whatever the machine's byte order.
    const auto* p = reinterpret_cast<const uchar*>(blob.constData());
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(ushort(p[2 * i] | (p[2 * i + 1] << 8)));
    return text;
}

QByteArray Utf16LeBytes(const QString& text) {
    // Two bytes per UTF-16 code unit; a surrogate pair is written as its two units.
    QByteArray blob(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const ushort u = text[i].unicode();
        blob[2 * i] = char(u & 0xff);
        blob[2 * i + 1] = char(u >> 8);
    }
    return blob;
}
