#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QObject;
class QWidget;

// ---- Application settings ---------------------------------------------------
// Each call opens the settings store, does its one read or write and closes it.
// Reads never fail towards the caller: a missing or unreadable value gives the
// caller's default. Writes return an error code, 0 on success.
QString ReadRegString(const QString& name, const QString& defaultValue);
int WriteRegString(const QString& name, const QString& value);
bool ReadRegBool(const QString& name, bool defaultValue);
int WriteRegBool(const QString& name, bool value);
int ReadRegInteger(const QString& name, int defaultValue);
int WriteRegInteger(const QString& name, int value);

// The settings file the six routines above work on.
QString SettingsFileName();

// ---- Small routines ---------------------------------------------------------
// A modal one-line text input. True when confirmed with OK; text then holds the entry.
bool InputTextDialog(const QString& title, const QString& prompt, QString& text,
                     QWidget* parent = nullptr);

QString EscapeHtml(const QString& text);
QString FileSizeText(qint64 size);
bool IsValidFileName(const QString& name);

// File attribute bits, with the meaning the rest of the program expects.
enum TFileAttribute : unsigned {
    faReadOnly = 0x01,  // the owner has no write permission
    faHidden = 0x02,    // the name begins with a dot
    faDirectory = 0x10, // a folder
};
bool FileHasAttribute(const QString& path, unsigned mask);
// Whether this process can really change a book file: the owner's write bit is set (root
// respects it too), and the file and its folder, which the library needs for its journal,
// are writable for this process (not on a read-only mount, not another user's file).
bool CanWriteBookFile(const QString& path);

QString NextFreeBackupName(const QString& path);
void ListFontFamilies(QStringList& list);
QObject* FindChildControl(QObject* control, const QString& name);

// ---- File paths ---------------------------------------------------------------
// The one name under which a file is known, for comparing paths (case-sensitively, as the
// file system does) and for handing them to another process or a later run: absolute, links
// resolved, no "." or ".." parts. For a missing file the absolute clean path; empty for empty.
QString CanonicalFilePath(const QString& path);

// ---- System description for the info dialog ----------------------------------
struct TVersionRecord {
    unsigned Major = 0, Minor = 0, Build = 0, Platform = 0, SuiteMask = 0, ProductType = 0;
    bool ServerR2 = false; // the SM_SERVERR2 system metric
};
// Version kind 0..25 of a Windows version record, and its text ("XP", "10", …).
int WindowsVersionKind(const TVersionRecord& v);
QString WindowsVersionKindText(int kind);
// The running system and its architecture, for example "Debian GNU/Linux 12 (bookworm) x64".
QString WindowsVersionText();

// ---- TIntList ------------------------------------------------------------------
// An append-only list of 64-bit integers, each with an object the list does not own.
class TIntList {
public:
    int Add(qint64 value) { return AddObject(value, nullptr); }
    int AddObject(qint64 value, void* object);
    qint64 Get(int index) const;
    void* GetObject(int index) const;
    int Count() const { return FCount; }
    int Capacity() const { return FCapacity; }
    void Clear();

private:
    struct TItem {
        qint64 FInt;
        void* FObject;
    };
    void Grow();
    std::vector<TItem> FItems;
    int FCount = 0;
    int FCapacity = 0;
};
