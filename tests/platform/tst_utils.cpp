/*
 * Tests the general helpers from Utils.h: settings kept in an INI file under XDG_CONFIG_HOME, HTML
 * escaping, size text, file-name rules, file attribute and writability checks, backup naming,
 * widget lookup, the text input dialog, Windows version naming, TIntList, font listing and
 * canonical paths. The settings slots write and read keys in the one file named by
 * SettingsFileName. settingsDefaultsWhenMissingOrUnreadable stores raw text through QSettings, and
 * settingsWriteFailureIsReported puts a folder in place of the file for a moment and then restores
 * it. The dialog slot queues answers with AnswerNext or AnswerNextInput before each modal call and
 * expects none left at the end. canWriteBookFile asks a forked child that drops to uid 65534 when
 * the test runs as root.
 */
#include "DialogTestSupport.h"
#include "TestSupport.h"
#include "Utils.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Registered so TVersionRecord can be a QTest data column in windowsVersionKind_data.
Q_DECLARE_METATYPE(TVersionRecord)

class TestUtils : public QObject {
    Q_OBJECT

private slots:
    void settingsTypes();
    void settingsDefaultsWhenMissingOrUnreadable_data();
    void settingsDefaultsWhenMissingOrUnreadable();
    void settingsFileLocation();
    void settingsWriteFailureIsReported();
    void escapeHtml_data();
    void escapeHtml();
    void fileSizeText_data();
    void fileSizeText();
    void isValidFileName_data();
    void isValidFileName();
    void fileHasAttribute();
    void canWriteBookFile_data();
    void canWriteBookFile();
    void nextFreeBackupName();
    void findChildControl();
    void inputTextDialog();
    void windowsVersionKind_data();
    void windowsVersionKind();
    void versionTextNamesSystem();
    void intList();
    void fontFamilies();
    void canonicalFilePath_data();
    void canonicalFilePath();
};

void TestUtils::settingsTypes() {
    // Write helpers return 0 on success; settingsWriteFailureIsReported expects non-zero when the
    // file cannot be written.
    QCOMPARE(WriteRegInteger("Neg", -5), 0);
    QCOMPARE(ReadRegInteger("Neg", 0), -5);
    // INT_MIN must round-trip with no sign or range loss.
    QCOMPARE(WriteRegInteger("Min", INT_MIN), 0);
    QCOMPARE(ReadRegInteger("Min", 0), INT_MIN);
    QCOMPARE(WriteRegBool("Flag", true), 0);
    QCOMPARE(ReadRegBool("Flag", false), true);
    QCOMPARE(WriteRegBool("Flag", false), 0);
    QCOMPARE(ReadRegBool("Flag", true), false);
    // A flag is true exactly when the stored number is 1.
    WriteRegInteger("Two", 2);
    // The key exists, so the default true is not used, and 2 is not 1, so the result is false.
    QCOMPARE(ReadRegBool("Two", true), false);
    // Strings keep their text, including quotes and non-ASCII letters.
    const QString text = QString::fromUtf8("C:\\x \"y\" Grüße 中文 =;#");
    QCOMPARE(WriteRegString("Text", text), 0);
    QCOMPARE(ReadRegString("Text", "d"), text);
    QCOMPARE(WriteRegString("Empty", ""), 0);
    // A stored empty string comes back empty instead of the default "d", so an empty value still
    // counts as present.
    QCOMPARE(ReadRegString("Empty", "d"), QString());
    // No type check: a number read as text gives its digits.
    QCOMPARE(ReadRegString("Neg", "d"), QString("-5"));
}

void TestUtils::settingsDefaultsWhenMissingOrUnreadable_data() {
    QTest::addColumn<QString>("stored"); // raw text in the file; empty = absent
    QTest::addColumn<int>("asInteger");
    QTest::addColumn<bool>("asBool");
    // Text that is missing or not a 32-bit number gives back the defaults, 77 and true, from both
    // readers.
    QTest::newRow("absent") << QString() << 77 << true;
    QTest::newRow("not a number") << "abc" << 77 << true;
    QTest::newRow("too large for 32 bits") << "99999999999" << 77 << true;
    // 4294967295 (2^32 − 1) reads as -1, and because -1 is not 1 the flag is false instead of the
    // default.
    QTest::newRow("unsigned 32-bit wraps to negative") << "4294967295" << -1 << false;
    QTest::newRow("one") << "1" << 1 << true;
    QTest::newRow("zero") << "0" << 0 << false;
}

void TestUtils::settingsDefaultsWhenMissingOrUnreadable() {
    QFETCH(QString, stored);
    QFETCH(int, asInteger);
    QFETCH(bool, asBool);
    {
        QSettings s(SettingsFileName(), QSettings::IniFormat);
        s.remove("Raw");
        if (!stored.isEmpty())
            s.setValue("Raw", stored);
    }
    QCOMPARE(ReadRegInteger("Raw", 77), asInteger);
    QCOMPARE(ReadRegBool("Raw", true), asBool);
}

void TestUtils::settingsFileLocation() {
    QCOMPARE(SettingsFileName(),
             qEnvironmentVariable("XDG_CONFIG_HOME") + "/Folionest/Folionest.conf");
    WriteRegInteger("Language", 3);
    QVERIFY(QFile::exists(SettingsFileName()));
}

void TestUtils::settingsWriteFailureIsReported() {
    // Writing first makes sure the file exists, so it can be renamed aside.
    WriteRegInteger("X", 1);
    const QString file = SettingsFileName();
    // A folder where the settings file should be: no one, root included, can write it.
    QVERIFY(QFile::rename(file, file + ".keep"));
    QVERIFY(QDir().mkpath(file));
    const int rc = WriteRegInteger("X", 2);
    const int rcText = WriteRegString("Y", "t");
    // The original file is restored before the checks, so a failed check still leaves a usable
    // settings file for later slots.
    QDir(file).removeRecursively();
    QVERIFY(QFile::rename(file + ".keep", file));
    QVERIFY(rc != 0);
    QVERIFY(rcText != 0);
}

void TestUtils::escapeHtml_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("all five") << "<a href=\"x\">'&'</a>"
                              << "&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;";
    QTest::newRow("entity escaped again") << "a&lt;"
                                          << "a&amp;lt;";
    QTest::newRow("plain") << "abc äö"
                           << "abc äö";
    QTest::newRow("empty") << ""
                           << "";
}

void TestUtils::escapeHtml() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(EscapeHtml(in), out);
}

void TestUtils::fileSizeText_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 Bytes";
    QTest::newRow("999") << qint64(999) << "999 Bytes";
    // Units step by 1024, and a value switches to the next unit from 1000: 1000/1024 = 0.977 shows
    // as "0.98 KB" and 1023/1024 = 0.999 as "1.00 KB".
    QTest::newRow("1000") << qint64(1000) << "0.98 KB";
    QTest::newRow("1023") << qint64(1023) << "1.00 KB";
    QTest::newRow("1536") << qint64(1536) << "1.50 KB";
    QTest::newRow("1 MiB") << qint64(1048576) << "1.00 MB";
    // 1024000 bytes are exactly 1000 KB, which reaches the switch, so it shows as 1000/1024 =
    // "0.98 MB".
    QTest::newRow("1000 KiB") << qint64(1024 * 1000) << "0.98 MB";
    QTest::newRow("5 GiB") << qint64(5) * 1024 * 1024 * 1024 << "5.00 GB";
    QTest::newRow("2 TiB") << qint64(2) * 1024 * 1024 * 1024 * 1024 << "2.00 TB";
    QTest::newRow("negative") << qint64(-5) << "-5 Bytes";
}

void TestUtils::fileSizeText() {
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QCOMPARE(FileSizeText(size), text);
}

void TestUtils::isValidFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    // Reserved device names are rejected in any letter case, with an extension or a trailing dot,
    // while "CONSOLE" and "com10", which only begin with one, pass.
    QTest::newRow("con") << "con" << false;
    QTest::newRow("Lpt3.txt") << "Lpt3.txt" << false;
    QTest::newRow("CONSOLE") << "CONSOLE" << true;
    QTest::newRow("com10") << "com10" << true;
    QTest::newRow("nul.") << "nul." << false;
    QTest::newRow("plain") << "Notes 2026.qn" << true;
    QTest::newRow("empty") << "" << true;
    // Each of the nine characters gets its own row, named "with" and the character.
    for (const char* c : {"\"", "*", "/", ":", "<", ">", "?", "\\", "|"})
        QTest::newRow(qPrintable(QString("with %1").arg(c))) << QString("a%1b").arg(c) << false;
}

void TestUtils::isValidFileName() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(IsValidFileName(name), valid);
}

void TestUtils::fileHasAttribute() {
    TTempFolder tmp;
    const QString file = tmp.File("book.qn");
    WriteTestFile(file, "x");
    QVERIFY(!FileHasAttribute(file, faReadOnly));
    // Root can write to any file, yet a file without the owner's write bit is read-only.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup);
    QVERIFY(FileHasAttribute(file, faReadOnly));
    // With several flags, all must be set, and a read-only file is not a directory.
    QVERIFY(!FileHasAttribute(file, faReadOnly | faDirectory));
    QVERIFY(FileHasAttribute(tmp.Path(), faDirectory));
    // A missing file reports no attribute instead of failing.
    QVERIFY(!FileHasAttribute(tmp.File("missing"), faReadOnly));
    WriteTestFile(tmp.File(".hidden"), "x");
    // A leading dot in the name counts as hidden.
    QVERIFY(FileHasAttribute(tmp.File(".hidden"), faHidden));
}

void TestUtils::canWriteBookFile_data() {
    // The file's and its folder's permission bits (both belong to the one who runs the test),
    // and whether another user may change the book.
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("othersMayWrite");
    QTest::newRow("others may write both") << 0666 << 0777 << true;
    QTest::newRow("file writable by its owner only") << 0644 << 0777 << false;
    // A file open to all still counts as not writable for others when its folder is closed to
    // them.
    QTest::newRow("folder closed to others (journal)") << 0666 << 0755 << false;
}

void TestUtils::canWriteBookFile() {
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(bool, othersMayWrite);
    // Under the system's temporary folder: another user must be able to reach it.
    QTemporaryDir parent(QStringLiteral("/tmp/folionest-write-XXXXXX"));
    QVERIFY(parent.isValid());
    const QString folder = parent.filePath("books");
    const QString file = folder + "/book.qn";
    const QString link = parent.filePath("link.qn");
    QVERIFY(QDir().mkpath(folder));
    WriteTestFile(file, "x");
    QVERIFY(QFile::link(file, link));
    // QTemporaryDir creates its folder for the owner only, so it is opened to 0755 to let another
    // user reach the book.
    QCOMPARE(::chmod(QFile::encodeName(parent.path()).constData(), 0755), 0);
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(fileMode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);

    // Its owner may write it, whatever the others may.
    QVERIFY(CanWriteBookFile(file));
    // The link is judged by the file it points to.
    QVERIFY(CanWriteBookFile(link));
    QVERIFY(!CanWriteBookFile(folder + "/missing.qn"));

    // What another user may do is asked of a child that runs as nobody; root may write
    // everywhere, which is why the owner's bit is checked on its own as well.
    if (::geteuid() == 0) {
        // setgid comes before setuid because once the uid is dropped the group can no longer be
        // changed. The exit code packs the results: bit 0 for the file, bit 1 for the link.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            ::_exit((CanWriteBookFile(file) ? 1 : 0) | (CanWriteBookFile(link) ? 1 : 0) << 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        // The file and the link must agree, both writable (3) or neither (0).
        QCOMPARE(WEXITSTATUS(status), othersMayWrite ? 3 : 0);
    } else if (folderMode == 0755) {
        // Without root, a folder the runner cannot write shows the same.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        QVERIFY(!CanWriteBookFile(file));
    }
    // With no write bit left, even the owner is refused, which holds for root too.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QVERIFY(!CanWriteBookFile(file));
    // Owner rights on the folder are restored so QTemporaryDir can delete the tree.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
}

void TestUtils::nextFreeBackupName() {
    TTempFolder tmp;
    const QString path = tmp.File("book.qn");
    // Numbering starts at 01 with two digits.
    QCOMPARE(NextFreeBackupName(path), path + ".~01");
    WriteTestFile(path + ".~01", "");
    WriteTestFile(path + ".~02", "");
    // The first number that is not yet used is returned.
    QCOMPARE(NextFreeBackupName(path), path + ".~03");
    for (int n = 3; n <= 9; ++n)
        WriteTestFile(path + QString(".~0%1").arg(n), "");
    QCOMPARE(NextFreeBackupName(path), path + ".~10");
    for (int n = 10; n <= 99; ++n)
        WriteTestFile(path + QString(".~%1").arg(n), "");
    // Once 01 to 99 all exist, ".~99" is returned again.
    QCOMPARE(NextFreeBackupName(path), path + ".~99");
}

void TestUtils::findChildControl() {
    QWidget top;
    top.setObjectName("Top");
    auto* panel = new QWidget(&top);
    panel->setObjectName("Panel");
    auto* first = new QLabel(panel);
    first->setObjectName("Target");
    auto* second = new QLabel(&top);
    second->setObjectName("Target");
    // The starting widget itself is matched by its own name.
    QCOMPARE(FindChildControl(&top, "Top"), &top);
    QCOMPARE(FindChildControl(&top, "Target"), first);   // depth first
    QCOMPARE(FindChildControl(&top, "target"), nullptr); // case-sensitive
    QCOMPARE(FindChildControl(&top, "None"), nullptr);
    // A null starting widget gives null.
    QCOMPARE(FindChildControl(nullptr, "Top"), nullptr);
}

void TestUtils::inputTextDialog() {
    // What the dialog showed is collected by the answer and checked once it has closed.
    struct TShown {
        QString Selected;
        int MaxLength = 0;
        bool OkDefault = false;
        QString OkText, CancelText;
    } shown;
    QString text = "before";
    AnswerNext([&shown](QDialog* d) {
        auto* edit = d->findChild<QLineEdit*>("Edit");
        auto* ok = d->findChild<QPushButton*>("OkBtn");
        auto* cancel = d->findChild<QPushButton*>("CancelBtn");
        // If a named control is missing, rejecting closes the dialog, so the test fails at the
        // checks below instead of hanging.
        if (!edit || !ok || !cancel) {
            d->reject();
            return;
        }
        // The initial text "before" is shown fully selected, so the typed "after" replaces it.
        shown = {edit->selectedText(), edit->maxLength(), ok->isDefault(), ok->text(),
                 cancel->text()};
        QTest::keyClicks(edit, "after");
        // Return presses the default OK button and accepts the dialog.
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QVERIFY(InputTextDialog("Title", "Name", text));
    QCOMPARE(text, QString("after"));
    QCOMPARE(shown.Selected, QString("before"));
    QCOMPARE(shown.MaxLength, 255);
    QVERIFY(shown.OkDefault);
    // Button texts are compared with a stock button box, so the check holds in any translation.
    const QDialogButtonBox standard(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(shown.OkText, standard.button(QDialogButtonBox::Ok)->text());
    QCOMPARE(shown.CancelText, standard.button(QDialogButtonBox::Cancel)->text());

    // This answer ends the dialog without accepting it. seen records whether it appeared and what
    // its label said, and text must stay unchanged.
    auto seen = AnswerNextInput("ignored", false);
    QVERIFY(!InputTextDialog("Title", "Name:", text));
    QVERIFY(seen->Shown);
    QCOMPARE(seen->Text, QString("Name:"));
    QCOMPARE(text, QString("after"));

    // Closing the window counts as cancelling.
    AnswerNext([](QDialog* d) { d->close(); });
    QVERIFY(!InputTextDialog("Title", "Name", text));
    QCOMPARE(text, QString("after"));
    QCOMPARE(PendingDialogAnswers(), 0);
}

void TestUtils::windowsVersionKind_data() {
    QTest::addColumn<TVersionRecord>("v");
    QTest::addColumn<QString>("text");
    // Builds a version record; suite mask and R2 default to 0 and false.
    auto rec = [](unsigned major, unsigned minor, unsigned build, unsigned platform,
                  unsigned product, unsigned suite = 0, bool r2 = false) {
        TVersionRecord v;
        v.Major = major;
        v.Minor = minor;
        v.Build = build;
        v.Platform = platform;
        v.ProductType = product;
        v.SuiteMask = suite;
        v.ServerR2 = r2;
        return v;
    };
    QTest::newRow("95") << rec(4, 0, 950, 1, 1) << "95";
    QTest::newRow("95 OSR-2") << rec(4, 0, 1111, 1, 1) << "95 OSR-2";
    QTest::newRow("98") << rec(4, 10, 1998, 1, 1) << "98";
    QTest::newRow("98 SE") << rec(4, 10, 2222, 1, 1) << "98 SE";
    QTest::newRow("ME by build") << rec(4, 10, 3000, 1, 1) << "ME";
    // Minor 10 with build 3000 already counts as ME, and so does minor 90.
    QTest::newRow("ME by minor") << rec(4, 90, 3000, 1, 1) << "ME";
    QTest::newRow("NT 4") << rec(4, 0, 1381, 2, 1) << "NT 4";
    QTest::newRow("2000") << rec(5, 0, 2195, 2, 1) << "2000";
    QTest::newRow("Server 2000") << rec(5, 0, 2195, 2, 3, 0x80) << "Server 2000";
    QTest::newRow("XP 64 workstation") << rec(5, 2, 3790, 2, 1) << "XP";
    // Same version and build as the XP row, told apart by product type and the R2 flag.
    QTest::newRow("Server 2003 R2") << rec(5, 2, 3790, 2, 3, 0, true) << "Server 2003 R2";
    QTest::newRow("Vista") << rec(6, 0, 6000, 2, 1) << "Vista";
    QTest::newRow("Server 2008 R2") << rec(6, 1, 7600, 2, 3) << "Server 2008 R2";
    QTest::newRow("10") << rec(10, 0, 19045, 2, 1) << "10";
    // With major 10, the build tells 10 from 11 and sets the server names apart.
    QTest::newRow("11") << rec(10, 0, 22000, 2, 1) << "11";
    QTest::newRow("Server 2016") << rec(10, 0, 14393, 2, 3) << "Server 2016";
    QTest::newRow("Server 2019") << rec(10, 0, 17763, 2, 3) << "Server 2019";
    QTest::newRow("Server 2022") << rec(10, 0, 20348, 2, 3) << "Server 2022";
    // A major version not covered gives "Unknown".
    QTest::newRow("unknown") << rec(12, 0, 1, 2, 1) << "Unknown";
}

void TestUtils::windowsVersionKind() {
    QFETCH(TVersionRecord, v);
    QFETCH(QString, text);
    QCOMPARE(WindowsVersionKindText(WindowsVersionKind(v)), text);
}

void TestUtils::versionTextNamesSystem() {
    const QString text = WindowsVersionText();
    QVERIFY(text.startsWith(QSysInfo::prettyProductName()));
    // " x64" is only expected on x86_64 machines.
    if (QSysInfo::currentCpuArchitecture() == "x86_64")
        QVERIFY(text.endsWith(" x64"));
}

void TestUtils::intList() {
    TIntList list;
    int marker = 0;
    // Add and AddObject return the index of the new item.
    QCOMPARE(list.Add(7), 0);
    QCOMPARE(list.AddObject(-8, &marker), 1);
    QCOMPARE(list.Count(), 2);
    QCOMPARE(list.Get(1), -8);
    QCOMPARE(list.GetObject(1), &marker);
    QCOMPARE(list.Capacity(), 4);
    for (int i = 2; i < 100; ++i)
        list.Add(i);
    QCOMPARE(list.Get(99), 99);
    // Get checks bounds at both ends and throws std::out_of_range.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.Get(100));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.Get(-1));
    // Growth: +4 below 9, +16 from 9 to 64, a quarter above 64.
    TIntList growth;
    QList<int> capacities;
    for (int i = 0; i < 200; ++i) {
        growth.Add(i);
        if (capacities.isEmpty() || capacities.last() != growth.Capacity())
            capacities << growth.Capacity();
    }
    // Traced: 4, 8, 12 by +4; 28, 44, 60, 76 by +16; then a quarter: 76+19 = 95, 95+23 = 118,
    // 118+29 = 147, 147+36 = 183, 183+45 = 228.
    QCOMPARE(capacities, (QList<int>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147, 183, 228}));
    list.Clear();
    QCOMPARE(list.Count(), 0);
}

void TestUtils::fontFamilies() {
    QStringList list{"Zzz"};
    // Entries already in the list are kept in front, and the families are appended after them.
    ListFontFamilies(list);
    QVERIFY(list.size() > 1);
    QCOMPARE(list.first(), QString("Zzz"));
    // From index 2 onward, neighbouring families differ even ignoring case; "Zzz" and the first
    // family are not compared.
    for (int i = 2; i < list.size(); ++i)
        QVERIFY(list[i].compare(list[i - 1], Qt::CaseInsensitive) != 0);
}

void TestUtils::canonicalFilePath_data() {
    // Paths relative to a folder holding "book.qn", "BOOK.qn", "link.qn" (a link to
    // book.qn) and "sub/"; the expected result relative to that folder, "" for empty.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative") << "book.qn"
                              << "book.qn";
    QTest::newRow("dot") << "./book.qn"
                         << "book.qn";
    QTest::newRow("dot-dot") << "sub/../book.qn"
                             << "book.qn";
    QTest::newRow("double slash") << "sub//..//book.qn"
                                  << "book.qn";
    QTest::newRow("link") << "link.qn"
                          << "book.qn";
    QTest::newRow("letter case kept") << "BOOK.qn"
                                      << "BOOK.qn";
    // A missing file still gets an absolute path with "." and ".." removed.
    QTest::newRow("missing file") << "sub/./../gone.qn"
                                  << "gone.qn";
    QTest::newRow("empty") << ""
                           << "";
}

void TestUtils::canonicalFilePath() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    TTempFolder tmp;
    // The root is resolved first so the expected paths match even if the temporary folder lies
    // behind a link.
    const QString root = QFileInfo(tmp.Path()).canonicalFilePath();
    QVERIFY(QDir(root).mkdir("sub"));
    WriteTestFile(root + "/book.qn", "a");
    WriteTestFile(root + "/BOOK.qn", "b");
    QVERIFY(QFile::link(root + "/book.qn", root + "/link.qn"));
    const QString old = QDir::currentPath();
    // The current folder moves into sub, so "../" plus the path is resolved against it.
    QDir::setCurrent(root + "/sub");
    // An empty path is passed unchanged and must give an empty result.
    const QString result = CanonicalFilePath(path.isEmpty() ? path : "../" + path);
    // The same file reached through an absolute path must give the same result.
    const QString absolute = CanonicalFilePath(root + "/sub/../" + path);
    // The old folder is restored before the comparisons, so a failure does not leave the process
    // in a folder that is about to be deleted.
    QDir::setCurrent(old);
    QCOMPARE(result, expected.isEmpty() ? QString() : root + "/" + expected);
    if (!path.isEmpty())
        QCOMPARE(absolute, result);
}

FOLIONEST_TEST_MAIN(TestUtils)
#include "tst_utils.moc"
