/*
 * Tests a single-instance guard that lets a first start of the program serve a local socket and
 * later starts hand their arguments to it. The tests cover how the instance id is derived from the
 * display variables and how the socket folder is chosen and locked down. They check the wire
 * format: UTF-16LE lines ending in CR LF, then one zero code unit. They check how the server copes
 * with bad, stalled, foreign or nested hand-overs, and how starts of a helper program at
 * GUARD_CHILD_PATH race. Environment variables are shared process state, so each test changes them
 * only through scoped TEnvOverride objects, which undo their changes in reverse order.
 */
#include "LangUtils.h"
#include "SingleInstance.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exit code of a helper run that handed its arguments over; the multi-process tests compare child
// exit codes against it.
constexpr int kHandedOverExit = 3;

// Sets or removes an environment variable for the life of the object.
class TEnvOverride {
public:
    // The old value is kept only if the variable was set, so the destructor can tell "set to
    // empty" from "unset". Two overrides of one name nest correctly because locals are destroyed
    // in reverse order of declaration.
    TEnvOverride(const char* name, std::optional<QByteArray> value) : FName(name) {
        if (qEnvironmentVariableIsSet(name))
            FOld = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~TEnvOverride() {
        if (FOld)
            qputenv(FName, *FOld);
        else
            qunsetenv(FName);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* FName;
    // Empty when the variable was unset before the override.
    std::optional<QByteArray> FOld;
};

// Writes each UTF-16 code unit low byte first, as in the hand-over format. For example 'a'
// (0x0061) gives 61 00, and "é😀" gives e9 00 3d d8 00 de, because QString iterates code units and
// so a surrogate pair stays two units.
QByteArray Utf16Le(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// One zero UTF-16 unit, which ends a message. The explicit size is needed because a plain literal
// would stop at its first zero byte.
const QByteArray kTerminator("\0\0", 2);

// A fresh id per use, so servers of different tests never meet; Id128 gives 32 hex digits without
// braces or dashes.
QString NewId() {
    return QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::Id128);
}

// A guard serving a fresh id in this process, recording what it hands on.
struct TServing {
    // The hooks are set before SetUniqeID, so the guard already serves when construction ends and
    // no event is missed. Fronts counts bring-to-front calls, one per delivered hand-over.
    TServing() {
        Guard.AllowShow = true;
        Guard.OnBringToFront = [this] { ++Fronts; };
        Guard.OnFile = [this](SingleInstanceGuard* sender, const QString& file) {
            // A failing QCOMPARE here returns only from the lambda, but it still marks the running
            // test as failed.
            QCOMPARE(sender, &Guard);
            Lines << file;
        };
        Guard.OnError = [this](const QString& step, const QString& text) {
            Errors << step + QStringLiteral(": ") + text;
        };
        Guard.SetUniqeID(Id);
    }
    // Counts the guard's QLocalSocket children, which the tests take as the connections the server
    // still holds open.
    int OpenConnections() const { return Guard.findChildren<QLocalSocket*>().size(); }

    const QString Id = NewId();
    SingleInstanceGuard Guard;
    QStringList Lines;
    QStringList Errors;
    int Fronts = 0;
};

// One run of the helper program, which starts the way the program does.
class TChild {
public:
    // XDG_RUNTIME_DIR points each helper run at the test's own folder, so runs of one test meet
    // only each other. The offscreen platform lets the helper start without a display. Its stderr
    // is forwarded into the test log.
    TChild(const QString& runtime, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        P.setProcessEnvironment(env);
        P.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        P.start(QStringLiteral(GUARD_CHILD_PATH), args);
    }
    // Closing stdin is how the helper is asked to end normally, as nextStartReplacesEndedFirst
    // shows by expecting exit code 0 after it. A run that does not end within 5 s is killed.
    ~TChild() {
        if (P.state() == QProcess::NotRunning)
            return;
        P.closeWriteChannel();
        if (!P.waitForFinished(5000))
            P.kill();
        P.waitForFinished(5000);
    }
    // readAllStandardOutput consumes what it returns, so all output is gathered in FOut and split
    // anew on each call. The last piece is the text after the final newline. For example "FIRST 1
    // 12\nFRO" gives only "FIRST 1 12", and empty output gives an empty list.
    QStringList Lines() {
        FOut += QString::fromUtf8(P.readAllStandardOutput());
        QStringList lines = FOut.split(QLatin1Char('\n'));
        lines.removeLast(); // the unfinished line
        return lines;
    }
    // Polls the lines until done accepts them. Each round waits up to 50 ms for output, and
    // otherwise spins the event loop for 10 ms. Returns false once timeoutMs has passed.
    bool WaitFor(const std::function<bool(const QStringList&)>& done, int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!done(Lines())) {
            if (deadline.hasExpired())
                return false;
            if (!P.waitForReadyRead(50))
                QTest::qWait(10);
        }
        return true;
    }
    // True once any complete output line starts with prefix.
    bool WaitForLine(const QString& prefix) {
        return WaitFor([&](const QStringList& lines) {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const QString& l) { return l.startsWith(prefix); });
        });
    }
    // Public so tests can wait for, kill and inspect the process directly.
    QProcess P;

private:
    QString FOut;
};

// Returns an empty string when no line has the prefix.
QString FirstLine(const QStringList& lines, const QString& prefix) {
    for (const QString& l : lines)
        if (l.startsWith(prefix))
            return l;
    return {};
}

} // namespace

// Each data slot supplies the rows of the slot that follows it; the last three slots drive
// separate helper processes.
class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void instanceId_data();
    void instanceId();
    void instanceIdOfLongDisplayNames();
    void socketFolder_data();
    void socketFolder();
    void longFolderStillServes();
    void socketIsOwnerOnly();
    void otherUsersAreDropped();
    void senderBytes_data();
    void senderBytes();
    void receivedMessages_data();
    void receivedMessages();
    void stalledClientsBlockNothing();
    void bringToFront_data();
    void bringToFront();
    void messagesDoNotInterleave();
    void handlerExceptionIsReported();
    void waitingHandOversAreTakenAtOnce();
    void changingIdMovesServer();
    void listenFailureIsReported();
    void unresponsiveFirstIsNotReplaced();

    void secondStartHandsOver_data();
    void secondStartHandsOver();
    void nextStartReplacesEndedFirst_data();
    void nextStartReplacesEndedFirst();
    void simultaneousStarts_data();
    void simultaneousStarts();
};

// Each row gives WAYLAND_DISPLAY, DISPLAY and the tag expected after "uid@" in the id.
void TestSingleInstance::instanceId_data() {
    // One desktop is one user on one display, however the program was started: the
    // session number is missing from starts through systemd or D-Bus and must not matter.
    using TEnv = std::optional<QByteArray>;
    QTest::addColumn<TEnv>("wayland");
    QTest::addColumn<TEnv>("display");
    QTest::addColumn<QString>("tag");
    const TEnv unset;
    // The screen number after the dot is dropped, so ":0" and ":0.0" give one id, and
    // "host.example:10.1" gives "host.example:10".
    QTest::newRow("X display") << unset << TEnv(":0") << ":0";
    QTest::newRow("X screen number") << unset << TEnv(":0.0") << ":0";
    QTest::newRow("remote X display") << unset << TEnv("host.example:10.1") << "host.example:10";
    QTest::newRow("Wayland before X") << TEnv("wayland-0") << TEnv(":1") << "wayland-0";
    // An empty Wayland name counts as unset, and DISPLAY decides.
    QTest::newRow("empty Wayland name") << TEnv("") << TEnv(":2") << ":2";
    // Slashes are percent-encoded, so the tag stays one path component: "/run/user/0/wayland-1"
    // becomes "%2Frun%2Fuser%2F0%2Fwayland-1".
    QTest::newRow("Wayland socket path")
        << TEnv("/run/user/0/wayland-1") << unset << "%2Frun%2Fuser%2F0%2Fwayland-1";
    QTest::newRow("no display") << unset << unset << "";
}

// The id is taken once with XDG_SESSION_ID set to 3 and once with it unset; both must be equal.
void TestSingleInstance::instanceId() {
    QFETCH(std::optional<QByteArray>, wayland);
    QFETCH(std::optional<QByteArray>, display);
    QFETCH(QString, tag);
    TEnvOverride waylandEnv("WAYLAND_DISPLAY", wayland);
    TEnvOverride displayEnv("DISPLAY", display);
    QString id;
    {
        TEnvOverride session("XDG_SESSION_ID", QByteArray("3"));
        id = InstanceId();
    }
    TEnvOverride noSession("XDG_SESSION_ID", std::nullopt);
    QCOMPARE(InstanceId(), id);
    // An id is a braced uppercase GUID followed by the effective uid, '@' and the display tag.
    static const QRegularExpression guid(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}(.*)$"));
    const QRegularExpressionMatch m = guid.match(id);
    QVERIFY2(m.hasMatch(), qPrintable(id));
    QCOMPARE(m.captured(1), QString::number(::geteuid()) + QLatin1Char('@') + tag);
    // Every build must use the same value, or a new build would not hand over to an old one.
    QCOMPARE(id.left(38), QStringLiteral("{7AA1357F-BCA0-48AA-BA47-BC0604FEE42A}"));
}

void TestSingleInstance::instanceIdOfLongDisplayNames() {
    // A socket path has room for about a hundred bytes, so a long display name is shortened,
    // and two long names still give two ids.
    const QByteArray longName = "/run/user/0/" + QByteArray(200, 'w');
    // DISPLAY is unset so that only the Wayland name shapes the id.
    TEnvOverride display("DISPLAY", std::nullopt);
    QString first;
    {
        TEnvOverride wayland("WAYLAND_DISPLAY", longName + "1");
        first = InstanceId();
    }
    TEnvOverride wayland("WAYLAND_DISPLAY", longName + "2");
    // The two names differ only at their end, past any plain cut, so the shortened form must still
    // tell them apart.
    QVERIFY(InstanceId() != first);
    // At most 98 characters: the 38 of the braced GUID plus 20 and 40 more.
    QVERIFY2(first.size() <= 38 + 20 + 40, qPrintable(first));
    // No slash, so the id stays a single file name.
    QVERIFY(!first.contains(QLatin1Char('/')));
}

// "expected" names the folder the socket should land in: the runtime folder, the own cache folder,
// or none at all.
void TestSingleInstance::socketFolder_data() {
    // How the desktop's runtime folder looks, how the folder of our own in the
    // user's cache folder looks beforehand, and where the socket must end up.
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("expected");
    QTest::newRow("private runtime folder")
        << QStringLiteral("0700") << QStringLiteral("absent") << QStringLiteral("runtime");
    QTest::newRow("runtime readable by group")
        << QStringLiteral("0750") << QStringLiteral("absent") << QStringLiteral("own");
    QTest::newRow("runtime writable by all")
        << QStringLiteral("0777") << QStringLiteral("absent") << QStringLiteral("own");
    QTest::newRow("runtime is a link")
        << QStringLiteral("link") << QStringLiteral("absent") << QStringLiteral("own");
    QTest::newRow("relative runtime")
        << QStringLiteral("relative") << QStringLiteral("absent") << QStringLiteral("own");
    QTest::newRow("no runtime") << QStringLiteral("unset") << QStringLiteral("absent")
                                << QStringLiteral("own");
    QTest::newRow("own folder left private")
        << QStringLiteral("unset") << QStringLiteral("0700") << QStringLiteral("own");
    QTest::newRow("own folder open to all")
        << QStringLiteral("unset") << QStringLiteral("0777") << QStringLiteral("none");
    QTest::newRow("own folder is a link")
        << QStringLiteral("unset") << QStringLiteral("link") << QStringLiteral("none");
    QTest::newRow("own folder is a file")
        << QStringLiteral("unset") << QStringLiteral("file") << QStringLiteral("none");
    // Another user made the folder first: it is refused, and the reason says so.
    QTest::newRow("own folder of another user")
        << QStringLiteral("unset") << QStringLiteral("other") << QStringLiteral("none");
}

// Builds the runtime and own folders as the row describes, points XDG_RUNTIME_DIR and
// XDG_CACHE_HOME at them, and checks both InstanceSocketPath and a guard against the expected
// folder.
void TestSingleInstance::socketFolder() {
    QFETCH(QString, runtime);
    QFETCH(QString, own);
    QFETCH(QString, expected);
    TTempFolder tmp;
    const QString runtimeDir = tmp.File(QStringLiteral("runtime"));
    const QString target = tmp.File(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target));
    // Link targets are owner-only, so a link row is refused for being a link, not because its
    // target is open.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The cache folder does not exist yet: it is made as any program makes it. A short path,
    // so that the socket keeps the id as its name.
    QTemporaryDir cacheParent(TestRoot() + QStringLiteral("/cXXXXXX"));
    // cacheParent is removed with all its contents when it goes out of scope.
    QVERIFY(cacheParent.isValid());
    const QString cacheDir = cacheParent.filePath(QStringLiteral("cache"));
    const QString ownDir = cacheDir + QStringLiteral("/folionest-instance");
    // The "other" row must chown a folder to another uid, which only root may do.
    if (own == QLatin1String("other") && ::geteuid() != 0)
        QSKIP("making a folder of another user needs root");

    // Kinds "absent", "unset" and "relative" create nothing. A QVERIFY in this lambda returns only
    // from the lambda, hence the checks of currentTestFailed after each call.
    auto prepare = [&](const QString& path, const QString& kind) {
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(target, path));
        else if (kind == QLatin1String("file"))
            WriteTestFile(path, "x");
        else if (kind == QLatin1String("other")) {
            QVERIFY(QDir().mkpath(path));
            // The folder is private but belongs to another uid, so only its ownership can get it
            // refused.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0700), 0);
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        } else if (kind.startsWith(QLatin1Char('0'))) {
            QVERIFY(QDir().mkpath(path));
            // The kind is read as octal, so "0750" gives mode 0750.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), kind.toUInt(nullptr, 8)), 0);
        }
    };
    prepare(runtimeDir, runtime);
    QVERIFY(!QTest::currentTestFailed());
    // The cache folder is made beforehand only when the own folder is preset; for "absent" rows
    // the code under test must make the whole chain.
    if (own != QLatin1String("absent"))
        QVERIFY(QDir().mkpath(cacheDir));
    prepare(ownDir, own);
    QVERIFY(!QTest::currentTestFailed());

    // The "relative" row gives a path that is not absolute, which must not be used as a runtime
    // folder.
    std::optional<QByteArray> runtimeValue = QFile::encodeName(runtimeDir);
    if (runtime == QLatin1String("unset"))
        runtimeValue.reset();
    else if (runtime == QLatin1String("relative"))
        runtimeValue = "runtime";
    TEnvOverride env("XDG_RUNTIME_DIR", runtimeValue);
    TEnvOverride cacheEnv("XDG_CACHE_HOME", QFile::encodeName(cacheDir));

    const QString id = NewId();
    QString error;
    const QString path = InstanceSocketPath(id, &error);
    // With no usable folder, the path is empty and the error names the refused folder; for a
    // folder that is foreign or open to all, the error text is exactly FolderNotPrivate.
    if (expected == QLatin1String("none")) {
        QCOMPARE(path, QString());
        QVERIFY2(error.contains(ownDir), qPrintable(error));
        if (own == QLatin1String("other") || own == QLatin1String("0777"))
            QCOMPARE(error, CurrentLanguage.FolderNotPrivate.arg(ownDir));
        // Neither half may then use any socket.
        QStringList errors;
        SingleInstanceGuard guard;
        guard.OnError = [&](const QString& step, const QString&) { errors << step; };
        guard.SetUniqeID(id);
        QVERIFY(!guard.IsServing());
        // The guard reports the refusal once, under the step name SecurityDescriptorForAll, and
        // does not serve.
        QCOMPARE(errors, QStringList{QStringLiteral("SecurityDescriptorForAll")});
        return;
    }
    const QString folder = expected == QLatin1String("runtime") ? runtimeDir : ownDir;
    QCOMPARE(path, folder + QLatin1Char('/') + id);
    // The chosen folder must be a real directory, not a link, with mode 0700 and owned by this
    // user, including an own folder the code had to create.
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_mode & 0777, 0700u);
    QCOMPARE(st.st_uid, ::geteuid());

    SingleInstanceGuard guard;
    guard.SetUniqeID(id);
    QVERIFY(guard.IsServing());
    QVERIFY(QFileInfo::exists(path));
}

// A cache folder deep in a long home path leaves no room for the id in a socket's address:
// the socket is named by the id's digest, and both halves still meet.
void TestSingleInstance::longFolderStillServes() {
    QTemporaryDir parent(TestRoot() + QStringLiteral("/longXXXXXX"));
    QVERIFY(parent.isValid());
    // A 20-character folder name makes the path too long to keep the id itself as the socket's
    // name, which the next check confirms.
    const QString cacheDir = parent.filePath(QString(20, QLatin1Char('c')));
    // 107 bytes is the longest path a Linux sun_path of 108 bytes holds with its closing zero
    // byte.
    QVERIFY(QFile::encodeName(cacheDir + QStringLiteral("/folionest-instance/") + NewId()).size() >
            107);
    TEnvOverride env("XDG_RUNTIME_DIR", std::nullopt);
    TEnvOverride cacheEnv("XDG_CACHE_HOME", QFile::encodeName(cacheDir));
    const QString id = NewId();
    const QString path = InstanceSocketPath(id);
    QVERIFY(path.startsWith(cacheDir + QStringLiteral("/folionest-instance/")));
    // The digest-named path fits, is stable for one id, and differs between ids.
    QVERIFY(QFile::encodeName(path).size() <= 107);
    QCOMPARE(InstanceSocketPath(id), path);
    QVERIFY(InstanceSocketPath(NewId()) != path);
    SingleInstanceGuard guard;
    QStringList received;
    guard.OnFile = [&](SingleInstanceGuard*, const QString& f) { received << f; };
    guard.SetUniqeID(id);
    QVERIFY(guard.IsServing());
    QVERIFY(SendToFirstInstance(id, {QStringLiteral("/books/a.qn")}));
    QTRY_COMPARE(received, QStringList{QStringLiteral("/books/a.qn")});
}

// Both the socket and its folder must have no group or other permission bits.
void TestSingleInstance::socketIsOwnerOnly() {
    TServing s;
    QVERIFY(s.Guard.IsServing());
    const QString path = InstanceSocketPath(s.Id);
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 077, 0u);
    QCOMPARE(::lstat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 077, 0u);
    QVERIFY(s.Errors.isEmpty());
}

void TestSingleInstance::otherUsersAreDropped() {
    if (::geteuid() != 0)
        QSKIP("needs root to connect as another user");
    TServing s;
    const QByteArray path = QFile::encodeName(InstanceSocketPath(s.Id));
    // A complete, well-formed hand-over, so only the peer check can keep it from being delivered.
    const QByteArray message = Utf16Le(QStringLiteral("intruder.qn\r\n")) + kTerminator;
    // The child connects with the identity of user nobody, but keeps the file
    // rights of this user so that it reaches the socket at all: what is left to
    // keep it out is the check of the peer's identity.
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        // Exit codes 10, 11 and 12 tell which step of the child failed.
        if (::seteuid(65534) != 0)
            ::_exit(10);
        ::setfsuid(0);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(11);
        if (::write(fd, message.constData(), size_t(message.size())) != message.size())
            ::_exit(12);
        ::close(fd);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // The child ended with 0, so it connected and wrote. The server must still drop the connection
    // without delivering anything.
    QTRY_COMPARE(s.OpenConnections(), 0);
    // A real hand-over afterwards must arrive alone; Fronts of 1 shows the foreign message caused
    // no bring-to-front either.
    QVERIFY(SendToFirstInstance(s.Id, {QStringLiteral("after")}));
    QTRY_COMPARE(s.Lines, QStringList{QStringLiteral("after")});
    QCOMPARE(s.Fronts, 1);
}

// Expected bytes on the wire: each argument, then CR LF as 0d00 0a00, and finally the terminator
// 0000. No arguments give just 0000.
void TestSingleInstance::senderBytes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no arguments") << QStringList{} << QByteArray::fromHex("0000");
    QTest::newRow("one") << QStringList{"a.qn"}
                         << QByteArray::fromHex("61002e0071006e000d000a000000");
    QTest::newRow("two, with space")
        << QStringList{"a b", "c"} << QByteArray::fromHex("6100200062000d000a0063000d000a000000");
    QTest::newRow("empty argument") << QStringList{""} << QByteArray::fromHex("0d000a000000");
    QTest::newRow("non-ASCII and surrogate pair")
        << QStringList{QString::fromUtf8("é😀")} << QByteArray::fromHex("e9003dd800de0d000a000000");
}

void TestSingleInstance::senderBytes() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, bytes);
    const QString id = NewId();
    // With no server listening, sending must fail and report false.
    QVERIFY(!SendToFirstInstance(id, args));

    QLocalServer server;
    // A plain server stands in for the first instance so the raw bytes can be read.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    QVERIFY(server.listen(InstanceSocketPath(id)));
    QVERIFY(SendToFirstInstance(id, args));
    QVERIFY(server.waitForNewConnection(5000));
    QLocalSocket* socket = server.nextPendingConnection();
    QByteArray got;
    // Reads until the sender closes or stays quiet for 2 s.
    while (socket->waitForReadyRead(2000))
        got += socket->readAll();
    got += socket->readAll();
    QCOMPARE(got.toHex(), bytes.toHex());
}

void TestSingleInstance::receivedMessages_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("delivered");
    // The most characters one message may hold: with the two terminator bytes, largest characters
    // fill kMaxHandOverBytes exactly when that limit is even.
    const qsizetype largest = (kMaxHandOverBytes - kTerminator.size()) / 2;

    QTest::newRow("two arguments")
        << Utf16Le("a.qn\r\nb c.qn\r\n") + kTerminator << QStringList{"a.qn", "b c.qn"} << true;
    QTest::newRow("terminator only") << kTerminator << QStringList{} << true;
    QTest::newRow("last line without line break")
        << Utf16Le("x.qn") + kTerminator << QStringList{"x.qn"} << true;
    QTest::newRow("empty lines kept")
        << Utf16Le("\r\n\r\nz\r\n") + kTerminator << QStringList{"", "", "z"} << true;
    // Only the pair CR LF splits lines; a lone CR or LF stays in the text.
    QTest::newRow("lone CR and LF stay in the line")
        << Utf16Le("a\rb\nc\r\n") + kTerminator << QStringList{"a\rb\nc"} << true;
    // Reading stops at the first terminator, so the second message in the same stream is dropped.
    QTest::newRow("bytes after the terminator ignored")
        << Utf16Le("a\r\n") + kTerminator + Utf16Le("junk\r\n") + kTerminator << QStringList{"a"}
        << true;
    QTest::newRow("non-ASCII") << QByteArray::fromHex("e9003dd800de0d000a000000")
                               << QStringList{QString::fromUtf8("é😀")} << true;
    QTest::newRow("largest message") << Utf16Le(QString(largest, QLatin1Char('a'))) + kTerminator
                                     << QStringList{QString(largest, QLatin1Char('a'))} << true;

    // Rows below must deliver nothing, and the server must go on serving afterwards.
    QTest::newRow("nothing sent") << QByteArray() << QStringList{} << false;
    QTest::newRow("no terminator") << Utf16Le("a.qn\r\n") << QStringList{} << false;
    QTest::newRow("odd byte count") << Utf16Le("a.qn") + '\0' << QStringList{} << false;
    // The units are 0x0001 and 0x0200. The zero bytes sit at offsets 1 and 2, across a unit
    // boundary, so no terminator is found.
    QTest::newRow("zero pair at odd offset")
        << QByteArray::fromHex("01000002") << QStringList{} << false;
    // One character more than largest puts the message two bytes over the limit.
    QTest::newRow("two bytes over the limit")
        << Utf16Le(QString(largest + 1, QLatin1Char('a'))) + kTerminator << QStringList{} << false;
    // Three times the limit in bytes with no terminator, so a server that only waits for the end
    // would hold it all.
    QTest::newRow("megabytes without terminator")
        << Utf16Le(QString(3 * kMaxHandOverBytes / 2, QLatin1Char('a'))) << QStringList{} << false;
}

// Writes raw bytes to a serving guard, checks what it delivered and how often it brought the
// window forward, then shows a normal hand-over still works.
void TestSingleInstance::receivedMessages() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(bool, delivered);
    TServing s;
    QVERIFY(s.Guard.IsServing());
    {
        QLocalSocket client;
        client.connectToServer(InstanceSocketPath(s.Id));
        QVERIFY(client.waitForConnected(5000));
        client.write(bytes);
        // Waits until all bytes are written or the server has closed the connection early, as it
        // may for oversized input.
        QTRY_VERIFY_WITH_TIMEOUT(
            client.bytesToWrite() == 0 || client.state() != QLocalSocket::ConnectedState, 20000);
        client.disconnectFromServer();
        QTRY_COMPARE(s.OpenConnections(), 0);
    }
    QCOMPARE(s.Lines, lines);
    // Only a delivered message brings the window forward.
    QCOMPARE(s.Fronts, delivered ? 1 : 0);
    // Whatever came before, the server goes on serving.
    QVERIFY(SendToFirstInstance(s.Id, {QStringLiteral("after")}));
    QTRY_COMPARE(s.Lines, lines + QStringList{QStringLiteral("after")});
    QCOMPARE(s.Fronts, delivered ? 2 : 1);
    QVERIFY2(s.Errors.isEmpty(), qPrintable(s.Errors.join('\n')));
}

void TestSingleInstance::stalledClientsBlockNothing() {
    TServing s;
    // Set after construction; the timeout must take effect for the connections accepted from now
    // on.
    s.Guard.IdleTimeoutMs = 500;
    QLocalSocket silent;
    QLocalSocket partial;
    for (QLocalSocket* c : {&silent, &partial}) {
        c->connectToServer(InstanceSocketPath(s.Id));
        QVERIFY(c->waitForConnected(5000));
    }
    // Half of a message with no terminator; the server must neither wait on it nor deliver it.
    partial.write(Utf16Le("half"));
    QTRY_COMPARE(s.OpenConnections(), 2);

    // Delivered while both stalled clients still hold their connections, so they block nothing.
    QVERIFY(SendToFirstInstance(s.Id, {QStringLiteral("x.qn")}));
    QTRY_COMPARE(s.Lines, QStringList{QStringLiteral("x.qn")});

    // Both stalled clients are disconnected by the idle timeout, and their partial input is
    // discarded.
    QTRY_VERIFY_WITH_TIMEOUT(silent.state() == QLocalSocket::UnconnectedState, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(partial.state() == QLocalSocket::UnconnectedState, 10000);
    QTRY_COMPARE(s.OpenConnections(), 0);
    QCOMPARE(s.Lines, QStringList{QStringLiteral("x.qn")});
    QCOMPARE(s.Fronts, 1);
}

void TestSingleInstance::bringToFront_data() {
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("owned");
    QTest::addColumn<bool>("allowShow");
    QTest::addColumn<bool>("front");
    // Columns: window minimised, guard parented to the window, AllowShow, window expected in
    // front.
    QTest::newRow("minimised, guard owned by window") << true << true << true << true;
    QTest::newRow("hidden, guard owned by window") << false << true << true << true;
    QTest::newRow("minimised, main window found") << true << false << true << true;
    QTest::newRow("AllowShow off") << true << true << false << false;
}

void TestSingleInstance::bringToFront() {
    QFETCH(bool, minimised);
    QFETCH(bool, owned);
    QFETCH(bool, allowShow);
    QFETCH(bool, front);
    QMainWindow window;
    window.resize(200, 100);
    // A window that is not minimised is never shown, so the "hidden" row starts with an invisible
    // window.
    if (minimised)
        window.showMinimized();
    // Without a parent the guard must find the window itself, which MainWindow() confirms.
    SingleInstanceGuard guard(owned ? &window : nullptr);
    QStringList lines;
    guard.AllowShow = allowShow;
    guard.OnFile = [&](SingleInstanceGuard*, const QString& f) { lines << f; };
    const QString id = NewId();
    guard.SetUniqeID(id);
    QCOMPARE(guard.MainWindow(), &window);

    QVERIFY(SendToFirstInstance(id, {QStringLiteral("f.qn")}));
    QTRY_COMPARE(lines, QStringList{QStringLiteral("f.qn")});
    // Brought to front means visible and not minimised; with AllowShow off a minimised window
    // stays minimised.
    QCOMPARE(window.isVisible(), front || minimised);
    QCOMPARE(window.isMinimized(), !front && minimised);
}

void TestSingleInstance::messagesDoNotInterleave() {
    TServing s;
    s.Guard.OnFile = [&s](SingleInstanceGuard*, const QString& file) {
        s.Lines << file;
        if (file == QLatin1String("a1")) {
            // A handler that runs an event loop (a dialog, say) while the next
            // hand-over arrives.
            QVERIFY(SendToFirstInstance(s.Id, {QStringLiteral("b1"), QStringLiteral("b2")}));
            // Runs a nested event loop, which would deliver b1 and b2 in the middle of the first
            // hand-over if the guard allowed it.
            QTest::qWait(300);
        }
    };
    QVERIFY(SendToFirstInstance(s.Id, {QStringLiteral("a1"), QStringLiteral("a2")}));
    QTRY_COMPARE(s.Lines.size(), 4);
    QCOMPARE(s.Lines, (QStringList{"a1", "a2", "b1", "b2"}));
    // Two hand-overs, so the window is brought forward twice.
    QCOMPARE(s.Fronts, 2);
}

void TestSingleInstance::handlerExceptionIsReported() {
    TServing s;
    s.Guard.OnFile = [&s](SingleInstanceGuard*, const QString& file) {
        if (file == QLatin1String("bad"))
            throw std::runtime_error("cannot open");
        s.Lines << file;
    };
    QVERIFY(SendToFirstInstance(s.Id, {QStringLiteral("bad")}));
    QTRY_COMPARE(s.Errors, QStringList{QStringLiteral("Except: cannot open")});
    QVERIFY(SendToFirstInstance(s.Id, {QStringLiteral("good")}));
    QTRY_COMPARE(s.Lines, QStringList{QStringLiteral("good")});
}

// Before the guard stops for good, what second starts have already written is taken in
// without the event loop, or they would have been told "handed over" for nothing.
void TestSingleInstance::waitingHandOversAreTakenAtOnce() {
    TServing s;
    QVERIFY(SendToFirstInstance(s.Id, {QStringLiteral("a1"), QStringLiteral("a2")}));
    QVERIFY(SendToFirstInstance(s.Id, {QStringLiteral("b1")}));
    // Both sends succeed while nothing is delivered yet, because the event loop has not run.
    QCOMPARE(s.Lines, QStringList());
    // Reads every waiting connection at once, in order of arrival.
    s.Guard.TakeWaiting();
    QCOMPARE(s.Lines, (QStringList{"a1", "a2", "b1"}));
    QCOMPARE(s.Fronts, 2);
    QCOMPARE(s.Errors, QStringList());
    // Nothing is left to arrive later.
    s.Guard.SetUniqeID(QString());
    QCoreApplication::processEvents();
    QCOMPARE(s.Lines.size(), 3);
}

void TestSingleInstance::changingIdMovesServer() {
    TServing s;
    const QString first = InstanceSocketPath(s.Id);
    QVERIFY(QFileInfo::exists(first));
    // The lock file sits beside the socket under the same name plus ".lock".
    QVERIFY(QFileInfo::exists(first + QStringLiteral(".lock")));

    // While the lock is held, however old it is, another guard must neither serve
    // nor disturb the first.
    {
        QFile lock(first + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::ReadOnly));
        // Backdates the lock by a day to show that its age alone does not make it stale.
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                 QFileDevice::FileModificationTime));
    }
    {
        SingleInstanceGuard other;
        other.SetUniqeID(s.Id);
        QVERIFY(!other.IsServing());
    }
    QVERIFY(SendToFirstInstance(s.Id, {QStringLiteral("one")}));
    QTRY_COMPARE(s.Lines, QStringList{QStringLiteral("one")});

    const QString id2 = NewId();
    // Moving to a new id removes the old socket and lock, so sends to the old id fail.
    s.Guard.SetUniqeID(id2);
    QVERIFY(s.Guard.IsServing());
    QVERIFY(!QFileInfo::exists(first));
    QVERIFY(!QFileInfo::exists(first + QStringLiteral(".lock")));
    QVERIFY(!SendToFirstInstance(s.Id, {QStringLiteral("lost")}));
    QVERIFY(SendToFirstInstance(id2, {QStringLiteral("two")}));
    QTRY_COMPARE(s.Lines, (QStringList{"one", "two"}));

    // An empty id stops serving and removes the socket, so another guard can then take id2.
    s.Guard.SetUniqeID(QString());
    QVERIFY(!s.Guard.IsServing());
    QVERIFY(!QFileInfo::exists(InstanceSocketPath(id2)));
    SingleInstanceGuard next;
    next.SetUniqeID(id2);
    QVERIFY(next.IsServing());
    QVERIFY(s.Errors.isEmpty());
}

void TestSingleInstance::listenFailureIsReported() {
    // A folder so deep that no socket address in it fits.
    QTemporaryDir parent(TestRoot() + QStringLiteral("/deepXXXXXX"));
    QVERIFY(parent.isValid());
    TEnvOverride env("XDG_RUNTIME_DIR", std::nullopt);
    // A 100-character folder name makes even a shortened socket name too long.
    TEnvOverride cacheEnv("XDG_CACHE_HOME",
                          QFile::encodeName(parent.filePath(QString(100, QLatin1Char('d')))));
    const QString id = NewId();
    QStringList errors;
    SingleInstanceGuard guard;
    guard.OnError = [&](const QString& step, const QString& text) {
        errors << step;
        QVERIFY(!text.isEmpty());
    };
    guard.SetUniqeID(id);
    QVERIFY(!guard.IsServing());
    // The failure is reported once as step CreateNamedPipe, and the lock taken for it is released,
    // so no ".lock" stays behind.
    QCOMPARE(errors, QStringList{QStringLiteral("CreateNamedPipe")});
    QVERIFY(!QFileInfo::exists(InstanceSocketPath(id) + QStringLiteral(".lock")));
}

void TestSingleInstance::unresponsiveFirstIsNotReplaced() {
    // A live process holds the lock but never serves (hung before listening).
    const QString id = NewId();
    // This process holds the lock through QLockFile but opens no socket, like an instance that
    // hangs before listening.
    QLockFile held(InstanceSocketPath(id) + QStringLiteral(".lock"));
    QVERIFY(held.tryLock(0));
    SingleInstanceGuard guard;
    QStringList errors;
    guard.OnError = [&](const QString& step, const QString&) { errors << step; };
    // After waiting 300 ms for a server that never answers, the guard still calls itself First and
    // reports no error. It does not take over the socket of a live lock holder.
    QCOMPARE(guard.StartOrHandOver(id, {QStringLiteral("x.qn")}, 300), TStartRole::First);
    QVERIFY(!guard.IsServing());
    QVERIFY(!QFileInfo::exists(InstanceSocketPath(id)));
    QVERIFY(errors.isEmpty());
    // Once it is gone, the next start becomes the first instance.
    held.unlock();
    // With the lock free, the same call now serves.
    QCOMPARE(guard.StartOrHandOver(id, {QStringLiteral("x.qn")}, 300), TStartRole::First);
    QVERIFY(guard.IsServing());
}

void TestSingleInstance::secondStartHandsOver_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("two arguments") << QStringList{"one.qn", "two words.qn"};
    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("non-ASCII path") << QStringList{QString::fromUtf8("/tmp/Bücher/日本語.qn")};
}

void TestSingleInstance::secondStartHandsOver() {
    QFETCH(QStringList, args);
    TTempFolder runtime;
    // The first run's first line must start with "FIRST 1 ".
    TChild first(runtime.Path(), {});
    QVERIFY(first.WaitForLine(QStringLiteral("FIRST ")));
    QVERIFY2(first.Lines().constFirst().startsWith(QStringLiteral("FIRST 1 ")),
             qPrintable(first.Lines().join('\n')));

    TChild second(runtime.Path(), args);
    QVERIFY(second.P.waitForFinished(20000));
    QCOMPARE(second.P.exitCode(), kHandedOverExit);
    // A later hand-over marks the end, so that nothing extra can hide behind it.
    TChild third(runtime.Path(), {QStringLiteral("end")});
    QVERIFY(third.P.waitForFinished(20000));
    QCOMPARE(third.P.exitCode(), kHandedOverExit);

    // For example, the args {one.qn, two words.qn} give: FRONT 1, FILE:one.qn, FILE:two words.qn,
    // FRONT 1, FILE:end. With no arguments the two FRONT 1 lines follow each other, as an empty
    // hand-over still brings the window forward.
    QStringList expected{QStringLiteral("FRONT 1")};
    for (const QString& a : args)
        expected << QStringLiteral("FILE:") + a;
    expected << QStringLiteral("FRONT 1") << QStringLiteral("FILE:end");
    QVERIFY(first.WaitForLine(QStringLiteral("FILE:end")));
    // mid(1) skips the FIRST line.
    QCOMPARE(first.Lines().mid(1), expected);
    QCOMPARE(first.P.state(), QProcess::Running);
}

void TestSingleInstance::nextStartReplacesEndedFirst_data() {
    QTest::addColumn<bool>("killed");
    QTest::newRow("killed with SIGKILL") << true;
    QTest::newRow("ended normally") << false;
}

void TestSingleInstance::nextStartReplacesEndedFirst() {
    QFETCH(bool, killed);
    TTempFolder runtime;
    // The same runtime folder as the helpers, so this process computes the socket path they use.
    TEnvOverride env("XDG_RUNTIME_DIR", QFile::encodeName(runtime.Path()));
    const QString socket = InstanceSocketPath(InstanceId());
    QCOMPARE(QFileInfo(socket).path(), runtime.Path());

    {
        TChild first(runtime.Path(), {});
        QVERIFY(first.WaitForLine(QStringLiteral("FIRST 1 ")));
        // A killed first leaves its socket and lock behind; one that ended normally removes both.
        if (killed) {
            first.P.kill();
            QVERIFY(first.P.waitForFinished(5000));
            // What a killed instance leaves behind.
            QVERIFY(QFileInfo::exists(socket));
            QVERIFY(QFileInfo::exists(socket + QStringLiteral(".lock")));
        } else {
            first.P.closeWriteChannel();
            QVERIFY(first.P.waitForFinished(10000));
            QCOMPARE(first.P.exitCode(), 0);
            QVERIFY(!QFileInfo::exists(socket));
            QVERIFY(!QFileInfo::exists(socket + QStringLiteral(".lock")));
        }
    }

    QElapsedTimer wall;
    wall.start();
    TChild next(runtime.Path(), {QStringLiteral("again.qn")});
    QVERIFY(next.WaitForLine(QStringLiteral("FIRST ")));
    const qint64 wallMs = wall.elapsed();
    const QString line = FirstLine(next.Lines(), QStringLiteral("FIRST "));
    QVERIFY2(line.startsWith(QStringLiteral("FIRST 1 ")), qPrintable(line));
    // The third space-separated field is the time spent in the guard, e.g. "FIRST 1 42" gives 42
    // ms.
    const int startMs = line.section(QLatin1Char(' '), 2).toInt();
    qInfo("next start became first: %d ms in the guard, %lld ms from process start", startMs,
          wallMs);
    // Leftovers of a killed first must be cleared quickly rather than waited out.
    QVERIFY(startMs < 3000);

    TChild third(runtime.Path(), {QStringLiteral("third.qn")});
    QVERIFY(third.P.waitForFinished(20000));
    QCOMPARE(third.P.exitCode(), kHandedOverExit);
    QVERIFY(next.WaitForLine(QStringLiteral("FILE:third.qn")));
}

void TestSingleInstance::simultaneousStarts_data() {
    QTest::addColumn<bool>("killedBefore");
    QTest::newRow("free") << false;
    QTest::newRow("lock and socket of a killed first left") << true;
}

void TestSingleInstance::simultaneousStarts() {
    QFETCH(bool, killedBefore);
    // kStarts helpers start together; exactly one must stay as first and the other kStarts - 1
    // must hand over.
    constexpr int kStarts = 20;
    TTempFolder runtime;
    if (killedBefore) {
        // Killing a first leaves a stale socket and lock for the racing starts to clear.
        TChild killed(runtime.Path(), {});
        QVERIFY(killed.WaitForLine(QStringLiteral("FIRST 1 ")));
        killed.P.kill();
        QVERIFY(killed.P.waitForFinished(5000));
    }
    std::vector<std::unique_ptr<TChild>> children;
    for (int i = 0; i < kStarts; ++i)
        children.push_back(std::make_unique<TChild>(
            runtime.Path(), QStringList{QStringLiteral("start-%1").arg(i)}));

    // Every process either hands over and ends, or stays as the one first instance.
    QDeadlineTimer deadline(60000);
    auto settled = [&] {
        int ended = 0;
        for (auto& c : children) {
            // Gathers output while waiting, so later checks see everything each run printed.
            c->Lines();
            if (c->P.state() == QProcess::NotRunning)
                ++ended;
        }
        // At least kStarts - 1 runs have ended, which is the most that may end.
        return ended >= kStarts - 1;
    };
    while (!settled() && !deadline.hasExpired())
        QTest::qWait(50);

    TChild* first = nullptr;
    QStringList expected;
    // Each ended run must have handed over with exit code kHandedOverExit, and at most one may
    // still run, as the first instance.
    for (int i = 0; i < kStarts; ++i) {
        TChild& c = *children[size_t(i)];
        const QStringList lines = c.Lines();
        if (c.P.state() == QProcess::NotRunning) {
            QVERIFY2(c.P.exitCode() == kHandedOverExit && c.P.exitStatus() == QProcess::NormalExit,
                     qPrintable(lines.join('\n')));
            QVERIFY(lines.constFirst().startsWith(QStringLiteral("HANDED ")));
            expected << QStringLiteral("start-%1").arg(i);
        } else {
            QVERIFY2(!first, "more than one process still runs");
            first = &c;
            QVERIFY2(lines.constFirst().startsWith(QStringLiteral("FIRST 1 ")),
                     qPrintable(lines.join('\n')));
        }
    }
    QVERIFY(first);
    QCOMPARE(expected.size(), kStarts - 1);

    auto files = [](const QStringList& lines) {
        QStringList out;
        for (const QString& l : lines)
            if (l.startsWith(QStringLiteral("FILE:")))
                out << l.mid(5);
        return out;
    };
    // Waits until the first has received a FILE line from each of the kStarts - 1 other runs.
    QVERIFY(first->WaitFor([&](const QStringList& l) { return files(l).size() >= kStarts - 1; }));
    QStringList got = files(first->Lines());
    // Hand-overs arrive in no fixed order, so both lists are sorted before comparing.
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
    // Each hand-over brought the window forward once.
    QCOMPARE(first->Lines().filter(QStringLiteral("FRONT 1")).size(), kStarts - 1);
}

FOLIONEST_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
