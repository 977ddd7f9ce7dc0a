#include "Recents.h"

#include "AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kRecentTable = QStringLiteral("RECENT");

} // namespace

TRecentManager::TRecentManager(const QString& dataFolder, const QString& programFolder) {
    // The library creates the file but not its folder.
    QDir().mkpath(dataFolder);
    Database = std::make_unique<TSQLiteDatabase>(
        QDir(dataFolder).filePath(QStringLiteral("Recent.cache")));
    if (!HasRecentTable())
        FirstStart(programFolder);
}

bool TRecentManager::HasRecentTable() {
    auto table = Database->GetTable(QStringLiteral("SELECT * FROM sqlite_master"));
    const int name = table->GetFieldIndex(QStringLiteral("name"));
    for (; !table->Eof(); table->Next())
        if (table->FieldAsString(name) == kRecentTable)
            return true;
    return false;
}

void TRecentManager::FirstStart(const QString& programFolder) {
    Database->ExecSQL(QStringLiteral("CREATE TABLE RECENT (ID INTEGER NOT NULL PRIMARY KEY "
                                     "AUTOINCREMENT, FILENAME NVARCHAR(512))"));

    const QString userDir = UserDirectory();
    QDir().mkpath(userDir);

    const QString example = QLatin1String(kExampleBookName);
    const QString source = QDir(programFolder).filePath(example);
    const QString target = userDir + example;
    // QFile::copy never overwrites; a failure is not reported and the scan below still runs.
    if (QFileInfo::exists(source) && !QFileInfo::exists(target) && QFile::copy(source, target)) {
        // The copy takes the permissions of the installed file, which may be read-only; the
        // user's copy is a book to write in.
        QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner);
    }

    // Without QDir::Hidden the names that begin with a dot are left out. Sorted by name, so the
    // entries come in the same order on every file system.
    const QStringList books = QDir(userDir).entryList({QStringLiteral("*.qn")}, QDir::Files,
                                                      QDir::Name | QDir::IgnoreCase);
    // Name filters ignore case unless told otherwise: "Book.QN" is listed too.
    for (const QString& name : books)
        AddRecent(CanonicalFilePath(userDir + name));
}

int TRecentManager::AddRecent(const QString& fileName) {
    // The new row id must be read before anyone else inserts on this connection.
    auto lock = Database->Lock();
    Database->AddParamText(QStringLiteral(":filename"), fileName);
    Database->ExecSQL(QStringLiteral("INSERT INTO RECENT (FILENAME) VALUES (:filename)"));
    Database->ParamsClear();
    return int(Database->LastInsertRowID());
}

void TRecentManager::DeleteRecent(int id) {
    Database->ExecSQL(QStringLiteral("DELETE FROM RECENT WHERE ID=%1").arg(id));
}

QString TRecentManager::GetRecentFileName(int id) {
    auto table =
        Database->GetTable(QStringLiteral("SELECT FILENAME FROM RECENT WHERE ID=%1").arg(id));
    return table->Eof() ? QString() : table->FieldAsString(0);
}

void TRecentManager::GetRecentList(TIntList& list) {
    auto table = Database->GetTable(QStringLiteral("SELECT ID FROM RECENT ORDER BY ID DESC"));
    for (; !table->Eof(); table->Next())
        list.Add(table->FieldAsInteger(0));
}

int TRecentManager::GetRecentID(const QString& fileName) {
    auto lock = Database->Lock();
    Database->AddParamText(QStringLiteral(":filename"), fileName);
    auto table =
        Database->GetTable(QStringLiteral("SELECT ID FROM RECENT WHERE FILENAME=:filename"));
    Database->ParamsClear();
    return table->Eof() ? 0 : int(table->FieldAsInteger(0));
}

void TRecentManager::UpdateRecentFileName(int id, const QString& fileName) {
    auto lock = Database->Lock();
    Database->AddParamText(QStringLiteral(":filename"), fileName);
    Database->ExecSQL(QStringLiteral("UPDATE RECENT SET FILENAME=:filename WHERE ID=%1").arg(id));
    Database->ParamsClear();
}
