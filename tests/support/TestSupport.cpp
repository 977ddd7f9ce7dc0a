/*
 * Sets up the private environment each test process runs in and makes the fixtures tests use:
 * temporary folders, books built through the program's own book code, pictures, files, and answers
 * to modal dialogs. InitTestEnvironment must run before the application object exists; it points
 * HOME, the XDG variables and TMPDIR into one process-wide temporary folder whose path TestRoot
 * returns afterwards. AnswerNextDialog polls from the event loop, so an answer runs only while an
 * event loop is running, such as the one a dialog's own exec starts.
 */
#include "TestSupport.h"

#include "BookStore.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

namespace {
// Empty until InitTestEnvironment has run, so TestRoot returns an empty string before that.
QString& Root() {
    static QString root;
    return root;
}
} // namespace

void InitTestEnvironment() {
    // Created once and kept until the process exits, when it is removed with everything under it.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/folionest-test-XXXXXX"));
    dir.setAutoRemove(true);
    Root() = dir.path();
    const QByteArray root = QFile::encodeName(dir.path());
    qputenv("HOME", root + "/home");
    qputenv("XDG_CONFIG_HOME", root + "/home/.config");
    qputenv("XDG_DATA_HOME", root + "/home/.local/share");
    qputenv("XDG_CACHE_HOME", root + "/home/.cache");
    qputenv("XDG_DATA_DIRS", root + "/system/share");
    qputenv("XDG_CONFIG_DIRS", root + "/system/xdg");
    qputenv("XDG_DOCUMENTS_DIR", root + "/home/Documents");
    qputenv("XDG_DESKTOP_DIR", root + "/home/Desktop");
    // A runtime folder of our own, readable by the owner only, as the real one is.
    QDir().mkpath(dir.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(dir.path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    // A temporary folder of its own, so a test sees every file the program leaves there.
    qputenv("TMPDIR", root + "/tmp");
    // Creates the folders the variables name, so the program finds them already there.
    for (const char* sub : {"/home/.config", "/home/.local/share", "/home/Documents",
                            "/home/Desktop", "/system/share", "/system/xdg", "/tmp"})
        QDir().mkpath(dir.path() + QLatin1String(sub));
}

QString TestRoot() {
    return Root();
}

TTempFolder::TTempFolder() : FDir(QDir::tempPath() + QStringLiteral("/folionest-XXXXXX")) {
    if (!FDir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

void CreateTestBook(const QString& path, const QString& password) {
    TSQLiteDatabase db(path);
    KeyBook(db, password);
    CreateBookTables(db);
}

// The timer and the clock live on the heap because the callback outlives this call. Every 20 ms it
// looks for a visible modal widget; when none appears within timeoutMs, it stops without calling
// answer.
void AnswerNextDialog(std::function<void(QWidget*)> answer, int timeoutMs) {
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, answer, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            // Stopped before answer runs, so an event loop started inside answer cannot fire the
            // timer again and answer a second dialog.
            timer->stop();
            answer(modal);
        } else if (clock->elapsed() < timeoutMs) {
            return;
        }
        // Reached after answering or after the time runs out; deleteLater is used because this
        // code runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        delete clock;
    });
    timer->start();
}

void WriteTestFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

QImage TestPicture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // For w = 5, columns 0 and 1 are blue and columns 2 to 4 stay white.
    p.fillRect(0, 0, w / 2, h, QColor(0, 90, 200));
    return image;
}

QByteArray EncodedImage(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

void FillTestBook(const QString& path, const QString& password, int memos, qint64 attachmentBytes) {
    CreateTestBook(path, password);
    // Opened and keyed again because the connection CreateTestBook used ended when it returned.
    TSQLiteDatabase db(path);
    KeyBook(db, password);
    // All inserts run inside one transaction.
    db.ExecSQL(QStringLiteral("BEGIN"));
    for (int i = 0; i < memos; ++i) {
        db.AddParamText(QStringLiteral(":nme"), QStringLiteral("Memo %1 \u00fc\"'").arg(i));
        db.AddParamBlob(QStringLiteral(":dat"),
                        Utf16LeBytes(QStringLiteral("<p>Text %1</p>").arg(i).repeated(20)));
        db.ExecSQL(
            QStringLiteral("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES (0,%1,1,:nme,:dat)")
                .arg(i));
    }
    // Attachments are cut into chunks of at most 1 MiB: 2.5 MiB gives file0 and file1 of 1 MiB
    // each and file2 of 0.5 MiB, all with pid 1.
    constexpr qint64 kChunk = 1 << 20;
    // The fixed seed gives the same bytes on every run.
    QRandomGenerator random(1);
    for (qint64 done = 0, n = 0; done < attachmentBytes; done += kChunk, ++n) {
        QByteArray bytes(qMin(kChunk, attachmentBytes - done), '\0');
        // Whole 32-bit words only; when a chunk's size is not a multiple of 4, its last bytes stay
        // zero.
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        db.AddParamText(QStringLiteral(":nme"), QStringLiteral("file%1.bin").arg(n));
        db.AddParamBlob(QStringLiteral(":dat"), bytes);
        db.ExecSQL(QStringLiteral("INSERT INTO attachments (pid,sze,nme,dat) VALUES "
                                  "(1,length(:dat),:nme,:dat)"));
    }
    db.ExecSQL(QStringLiteral("COMMIT"));
    SetBookSetting(db, QStringLiteral("currentid"), QStringLiteral("1"));
}

QByteArray ReadTestFile(const QString& path) {
    QFile f(path);
    // An empty result cannot tell an empty file from one that failed to open.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList FolderFiles(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}
