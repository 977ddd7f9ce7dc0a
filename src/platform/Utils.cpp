#include "Utils.h"

#include "BookRewrite.h"
#include "MessageBoxes.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QWidget>

#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString SettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Folionest/Folionest.conf");
}

QSettings OpenSettings() {
    return QSettings(SettingsPath(), QSettings::IniFormat);
}

// Error codes as the callers know them from the system: 5 access denied, 13 invalid data.
int SettingsError(QSettings& s) {
    s.sync();
    switch (s.status()) {
    case QSettings::NoError:
        return 0;
    case QSettings::AccessError:
        return 5;
    case QSettings::FormatError:
        return 13;
    }
    return 1;
}

// A stored number as a signed 32-bit value; false when absent or not a number.
bool ReadNumber(const QString& name, qint32& out) {
    QSettings s = OpenSettings();
    const QVariant v = s.value(name);
    if (!v.isValid())
        return false;
    bool ok = false;
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    if (!ok || n < INT32_MIN || n > UINT32_MAX)
        return false;
    out = qint32(quint32(quint64(n) & 0xffffffffu));
    return true;
}

} // namespace

QString SettingsFileName() {
    return SettingsPath();
}

QString ReadRegString(const QString& name, const QString& defaultValue) {
    QSettings s = OpenSettings();
    const QVariant v = s.value(name);
    if (!v.isValid())
        return defaultValue;
    QString text = v.toString();
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

int WriteRegString(const QString& name, const QString& value) {
    QSettings s = OpenSettings();
    s.setValue(name, value);
    return SettingsError(s);
}

bool ReadRegBool(const QString& name, bool defaultValue) {
    qint32 n = 0;
    if (!ReadNumber(name, n))
        return defaultValue;
    return n == 1;
}

int WriteRegBool(const QString& name, bool value) {
    return WriteRegInteger(name, value ? 1 : 0);
}

int ReadRegInteger(const QString& name, int defaultValue) {
    qint32 n = 0;
    return ReadNumber(name, n) ? n : defaultValue;
}

int WriteRegInteger(const QString& name, int value) {
    QSettings s = OpenSettings();
    // Stored as text so that a hand-edited file stays readable.
    s.setValue(name, QString::number(value));
    return SettingsError(s);
}

// ---------------------------------------------------------------------------

bool InputTextDialog(const QString& title, const QString& prompt, QString& text, QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
    dialog.setObjectName(QStringLiteral("InputTextDialog"));

    // Measures follow the dialog font, in dialog units: w/4 across, h/8 down.
    const QFontMetrics fm(dialog.font());
    const int w = fm.horizontalAdvance(
                      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                  52;
    const int h = fm.height();
    dialog.setFixedSize(180 * w / 4, 63 * h / 8);

    auto* label = new QLabel(prompt, &dialog);
    label->setObjectName(QStringLiteral("Prompt"));
    label->move(8 * w / 4, 8 * h / 8);
    label->adjustSize();

    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("Edit"));
    edit->setMaxLength(255);
    edit->setText(text);
    edit->selectAll();
    edit->setGeometry(label->x(), 19 * h / 8, 164 * w / 4, edit->sizeHint().height());

    const int bw = 50 * w / 4, bh = 14 * h / 8, top = 41 * h / 8;
    // The desktop's own, translated texts of the standard buttons.
    const QDialogButtonBox standard(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* cancel = new QPushButton(standard.button(QDialogButtonBox::Cancel)->text(), &dialog);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    cancel->setGeometry(edit->x() + edit->width() - bw, top, bw, bh);
    auto* ok = new QPushButton(standard.button(QDialogButtonBox::Ok)->text(), &dialog);
    ok->setObjectName(QStringLiteral("OkBtn"));
    ok->setGeometry(cancel->x() - 10 - bw, top, bw, bh);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    if (QScreen* screen = parent ? parent->screen() : dialog.screen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    edit->setFocus();
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    text = edit->text();
    return true;
}

QString EscapeHtml(const QString& text) {
    QString s = text;
    s.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    s.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    s.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    s.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    s.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return s;
}

QString FileSizeText(qint64 size) {
    float v = float(size);
    if (v > -1000 && v < 1000)
        return QString::asprintf("%.0f Bytes", double(v)).trimmed();
    static const char* const units[] = {" KB", " MB", " GB"};
    for (const char* unit : units) {
        v /= 1024;
        if (v > -1000 && v < 1000)
            return QString::asprintf("%.2f%s", double(v), unit).trimmed();
    }
    v /= 1024;
    return QString::asprintf("%.2f TB", double(v)).trimmed();
}

bool IsValidFileName(const QString& name) {
    static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
    for (QChar c : name)
        if (forbidden.contains(c))
            return false;
    const QString upper = name.toUpper();
    QStringList reserved = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                            QStringLiteral("NUL")};
    for (int i = 1; i <= 9; ++i)
        reserved << QStringLiteral("COM%1").arg(i) << QStringLiteral("LPT%1").arg(i);
    for (const QString& r : reserved)
        if (upper == r || upper.startsWith(r + QLatin1Char('.')))
            return false;
    return true;
}

bool FileHasAttribute(const QString& path, unsigned mask) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    unsigned attributes = 0;
    // From the permission bits, not access(): access() says "writable" to root for every file.
    if (!(st.st_mode & S_IWUSR))
        attributes |= faReadOnly;
    if (QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
        attributes |= faHidden;
    if (S_ISDIR(st.st_mode))
        attributes |= faDirectory;
    return (attributes & mask) == mask;
}

bool CanWriteBookFile(const QString& path) {
    if (FileHasAttribute(path, faReadOnly))
        return false;
    // The journal goes beside the file itself, wherever a link to it lies.
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty())
        return false;
    return ::access(QFile::encodeName(file).constData(), W_OK) == 0 &&
           ::access(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), W_OK) == 0;
}

QString NextFreeBackupName(const QString& path) {
    QString name;
    for (int n = 1; n <= 99; ++n) {
        name = NumberedBackupName(path, n);
        if (!QFileInfo::exists(name))
            return name;
    }
    return name;
}

void ListFontFamilies(QStringList& list) {
    for (const QString& family : QFontDatabase::families()) {
        if (!list.isEmpty() && list.last().compare(family, Qt::CaseInsensitive) == 0)
            continue;
        list << family;
    }
}

QObject* FindChildControl(QObject* control, const QString& name) {
    if (!control)
        return nullptr;
    if (control->objectName() == name)
        return control;
    if (!control->isWidgetType())
        return nullptr;
    for (QObject* child : control->children())
        if (QObject* found = FindChildControl(child, name))
            return found;
    return nullptr;
}

// ---------------------------------------------------------------------------

int WindowsVersionKind(const TVersionRecord& v) {
    const bool workstation = v.ProductType == 1;
    const unsigned build = v.Build & 0xffff;
    if (v.Platform == 1 && v.Major == 4) {
        if (v.Minor < 10)
            return build <= 1000 ? 1 : 2;
        if (v.Minor == 10) {
            if (build <= 2000)
                return 3;
            if (build <= 2700)
                return 4;
            return 5;
        }
        if (v.Minor >= 11 && v.Minor <= 90)
            return 5;
        return 0;
    }
    if (v.Platform != 2)
        return 0;
    if (v.Major == 3)
        return 6;
    if (v.Major == 4)
        return 7;
    if (v.Major == 5) {
        if (v.Minor == 0)
            return v.SuiteMask == 0 ? 8 : 9;
        if (v.Minor == 1 || (v.Minor == 2 && workstation))
            return 10;
        if (v.Minor == 2)
            return v.ServerR2 ? 12 : 11;
        return 0;
    }
    if (v.Major == 6) {
        switch (v.Minor) {
        case 0:
            return workstation ? 13 : 14;
        case 1:
            return workstation ? 15 : 16;
        case 2:
            return workstation ? 17 : 18;
        case 3:
            return workstation ? 19 : 20;
        case 4:
            return workstation ? 21 : 22;
        }
        return 0;
    }
    if (v.Major == 10 && v.Minor == 0) {
        if (workstation)
            return v.Build < 22000 ? 21 : 25;
        if (v.Build < 17763)
            return 22;
        return v.Build < 20348 ? 23 : 24;
    }
    if (v.Major == 11 && v.Minor == 0 && workstation)
        return 25;
    return 0;
}

QString WindowsVersionKindText(int kind) {
    static const char* const texts[] = {
        "Unknown",        "95",          "95 OSR-2",    "98",
        "98 SE",          "ME",          "NT 3",        "NT 4",
        "2000",           "Server 2000", "XP",          "Server 2003",
        "Server 2003 R2", "Vista",       "Server 2008", "7",
        "Server 2008 R2", "8",           "Server 2012", "8.1",
        "Server 2012 R2", "10",          "Server 2016", "Server 2019",
        "Server 2022",    "11"};
    if (kind < 0 || kind >= int(std::size(texts)))
        kind = 0;
    return QString::fromLatin1(texts[kind]);
}

QString WindowsVersionText() {
    QString text = QSysInfo::prettyProductName();
    const QString arch = QSysInfo::currentCpuArchitecture();
    if (arch == QLatin1String("x86_64"))
        text += QStringLiteral(" x64");
    else if (arch == QLatin1String("i386"))
        text += QStringLiteral(" x86");
    else if (arch.startsWith(QLatin1String("arm")))
        text += QStringLiteral(" ARM");
    return text;
}

// ---------------------------------------------------------------------------

void TIntList::Grow() {
    int delta = 4;
    if (FCapacity > 64)
        delta = FCapacity / 4;
    else if (FCapacity > 8)
        delta = 16;
    FCapacity += delta;
    FItems.reserve(size_t(FCapacity));
}

int TIntList::AddObject(qint64 value, void* object) {
    if (FCount == FCapacity)
        Grow();
    FItems.push_back({value, object});
    return FCount++;
}

qint64 TIntList::Get(int index) const {
    if (index < 0 || index >= FCount)
        throw std::out_of_range("List index Error");
    return FItems[size_t(index)].FInt;
}

void* TIntList::GetObject(int index) const {
    if (index < 0 || index >= FCount)
        throw std::out_of_range("List index Error");
    return FItems[size_t(index)].FObject;
}

void TIntList::Clear() {
    std::vector<TItem>().swap(FItems);
    FCount = 0;
    FCapacity = 0;
}

// ---- File paths ---------------------------------------------------------------

QString CanonicalFilePath(const QString& path) {
    if (path.isEmpty())
        return {};
    const QFileInfo file(path);
    const QString canonical = file.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(file.absoluteFilePath()) : canonical;
}
