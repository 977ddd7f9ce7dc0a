#pragma once

#include "Application.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// Every test process runs with its own HOME and XDG folders under a temporary
// folder, so tests never read or change the user's settings, data or books.
// Call before the application object exists (FOLIONEST_TEST_MAIN does).
void InitTestEnvironment();
// The temporary root of this process's environment.
QString TestRoot();

// A temporary folder that is removed with the object.
class TTempFolder {
public:
    TTempFolder();
    QString Path() const { return FDir.path(); }
    QString File(const QString& name) const { return FDir.filePath(name); }

private:
    QTemporaryDir FDir;
};

// Creates a book with the three tables (encrypted when password is not empty).
void CreateTestBook(const QString& path, const QString& password = {});

// Answers the next modal dialog (message box, input dialog, file dialog) that
// opens: the callback gets the dialog widget and closes it. Polls until a modal
// widget appears, for at most timeoutMs.
void AnswerNextDialog(std::function<void(class QWidget*)> answer, int timeoutMs = 5000);

// Writes a file with the given bytes.
void WriteTestFile(const QString& path, const QByteArray& bytes);

// A w x h picture, its left half blue and its right half white, and a picture as the bytes
// of a file in the format ("PNG", "JPEG", ...).
class QImage;
QImage TestPicture(int w, int h);
QByteArray EncodedImage(const QImage& image, const char* format);

// ---- Books with content, and the files around them --------------------------------
// A book (encrypted when password is not empty) with memos, attachments of attachmentBytes
// in all (random bytes, 1 MB each at most) and the setting currentid.
void FillTestBook(const QString& path, const QString& password, int memos, qint64 attachmentBytes);
// The bytes of a file (empty when it cannot be read).
QByteArray ReadTestFile(const QString& path);
// The names of the files in a folder, hidden ones too, sorted.
QStringList FolderFiles(const QString& folder);

#define FOLIONEST_TEST_MAIN_IMPL(TestObject, AppClass)                                             \
    int main(int argc, char** argv) {                                                              \
        InitTestEnvironment();                                                                     \
        AppClass app(argc, argv);                                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// Widget tests run under the program's application object, so an exception that escapes a
// handler is reported as in the program.
#define FOLIONEST_TEST_MAIN(TestObject) FOLIONEST_TEST_MAIN_IMPL(TestObject, TApplication)
#define FOLIONEST_TEST_MAIN_CORE(TestObject) FOLIONEST_TEST_MAIN_IMPL(TestObject, QCoreApplication)
