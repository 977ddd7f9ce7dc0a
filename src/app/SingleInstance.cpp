#include "SingleInstance.h"

#include "BookStore.h"
#include "LangUtils.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <exception>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every build that is to hand over to another must use this same value.
constexpr char16_t kInstanceGuid[] = u"{7AA1357F-BCA0-48AA-BA47-BC0604FEE42A}";
constexpr qsizetype kMaxDisplayTag = 40;
constexpr qsizetype kMaxSocketPathBytes = 107;

// The display this process shows its windows on: a Wayland name or socket path, else the X
// display without its screen number (":0.0" and ":0" are one display). Percent-encoded, so
// it can stand in a file name; a long one is shortened to a digest, because a socket path has
// room for about a hundred bytes only.
QString DisplayTag() {
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty()) {
        display = qgetenv("DISPLAY");
        const qsizetype colon = display.lastIndexOf(':');
        const qsizetype dot = colon < 0 ? -1 : display.indexOf('.', colon);
        if (dot > 0)
            display.truncate(dot);
    }
    const QByteArray tag = display.toPercentEncoding(":");
    if (tag.size() <= kMaxDisplayTag)
        return QString::fromLatin1(tag);
    return QStringLiteral("#") +
           QString::fromLatin1(
               QCryptographicHash::hash(display, QCryptographicHash::Sha256).toHex().left(32));
}

// True when only this user can reach the folder: a real folder (not a link), ours,
// with no rights for group or others. Otherwise why says what is wrong.
bool IsPrivateFolder(const QString& path, QString* why) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        if (why)
            *why = path + QStringLiteral(": ") + qt_error_string(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (why)
            *why = path + QStringLiteral(": ") + qt_error_string(ENOTDIR);
        return false;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        // Whoever owns it or may write into it could read the hand-over or pose as the
        // first instance: said plainly, as the user has to remove or repair the folder.
        if (why)
            *why = CurrentLanguage.FolderNotPrivate.arg(path);
        return false;
    }
    return true;
}

QString PrivateRuntimeFolder(QString* error) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime, nullptr))
        return runtime;
    // The desktop's runtime folder is missing or open to others: a folder of our own in the
    // user's cache folder instead. Not in the shared temporary folder, where another user
    // could take the name first and keep every start from serving.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache)) {
        if (error)
            *error = cache + QStringLiteral(": ") + qt_error_string(ENOENT);
        return {};
    }
    const QString own = cache + QStringLiteral("/folionest-instance");
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = own + QStringLiteral(": ") + qt_error_string(errno);
        return {};
    }
    if (!IsPrivateFolder(own, error))
        return {};
    return own;
}

bool PeerUid(qintptr descriptor, uid_t& uid) {
#if defined(SO_PEERCRED)
    struct ucred cred {};
    socklen_t size = sizeof cred;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
    uid = cred.uid;
    return true;
#else
    gid_t gid = 0;
    return ::getpeereid(int(descriptor), &uid, &gid) == 0;
#endif
}

QByteArray HandOverMessage(const QStringList& args) {
    QString text;
    for (const QString& arg : args)
        text += arg + QStringLiteral("\r\n");
    text += QChar(0);
    return Utf16LeBytes(text);
}

// The lines of a message body (terminator excluded, even length).
QStringList HandOverLines(const QByteArray& body) {
    const QString text = Utf16LeText(body);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // The line break after the last argument does not start another line.
    if (text.isEmpty() || text.endsWith(QStringLiteral("\r\n")))
        lines.removeLast();
    return lines;
}

void CloseConnection(QLocalSocket* socket) {
    socket->abort();
    socket->deleteLater();
}

QString LockErrorText(QLockFile::LockError error) {
    switch (error) {
    case QLockFile::PermissionError:
        return qt_error_string(EACCES);
    default:
        return qt_error_string(EIO);
    }
}

} // namespace

QString InstanceId() {
    // Not the login session's number: starts through systemd or D-Bus often lack it while
    // starts from a terminal have it, and one desktop would run two first instances.
    return QString::fromUtf16(kInstanceGuid) + QString::number(::geteuid()) + QLatin1Char('@') +
           DisplayTag();
}

QString InstanceSocketPath(const QString& instanceId, QString* error) {
    const QString folder = PrivateRuntimeFolder(error);
    if (folder.isEmpty())
        return {};
    QString path = folder + QLatin1Char('/') + instanceId;
    // A socket's address has room for 107 bytes; a folder deep in a long home path leaves too
    // little for the id, so the id's digest names the socket there (the same in every start).
    if (QFile::encodeName(path).size() > kMaxSocketPathBytes)
        path = folder + QStringLiteral("/#") +
               QString::fromLatin1(
                   QCryptographicHash::hash(instanceId.toUtf8(), QCryptographicHash::Sha256)
                       .toHex()
                       .left(16));
    return path;
}

bool SendToFirstInstance(const QString& instanceId, const QStringList& args, int timeoutMs) {
    const QString path = InstanceSocketPath(instanceId);
    const QByteArray message = HandOverMessage(args);
    if (path.isEmpty() || message.size() > kMaxHandOverBytes)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    // The folder already keeps others out; this also keeps the arguments from a
    // socket that someone else managed to put there.
    uid_t uid = 0;
    if (!PeerUid(socket.socketDescriptor(), uid) || uid != ::geteuid())
        return false;
    if (socket.write(message) != message.size())
        return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(int(deadline.remainingTime()));
    return true;
}

void BringWindowToFront(QWidget* window) {
    if (!window)
        return;
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

SingleInstanceGuard::SingleInstanceGuard(QObject* owner) : QObject(owner) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    Stop();
}

TStartRole SingleInstanceGuard::StartOrHandOver(const QString& instanceId, const QStringList& args,
                                                int handOverWaitMs) {
    Stop();
    FUniqeID = instanceId;
    if (instanceId.isEmpty())
        return TStartRole::First;
    const QDeadlineTimer deadline(handOverWaitMs);
    for (;;) {
        if (Listen() != TListen::Busy)
            return TStartRole::First;
        // The lock holder is alive; its server may still be coming up.
        if (SendToFirstInstance(instanceId, args, int(qMax<qint64>(deadline.remainingTime(), 50))))
            return TStartRole::HandedOver;
        if (deadline.hasExpired())
            return TStartRole::First;
        QThread::msleep(quint64(std::clamp<qint64>(deadline.remainingTime(), 1, 50)));
    }
}

void SingleInstanceGuard::SetUniqeID(const QString& id) {
    if (id == FUniqeID)
        return;
    Stop();
    FUniqeID = id;
    if (!id.isEmpty())
        Listen();
}

bool SingleInstanceGuard::IsServing() const {
    return FServer && FServer->isListening();
}

QWidget* SingleInstanceGuard::MainWindow() const {
    for (QObject* o = parent(); o; o = o->parent())
        if (auto* w = qobject_cast<QWidget*>(o))
            return w->window();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w))
            return w;
    return nullptr;
}

SingleInstanceGuard::TListen SingleInstanceGuard::Listen() {
    QString error;
    const QString path = InstanceSocketPath(FUniqeID, &error);
    if (path.isEmpty()) {
        Report(QStringLiteral("SecurityDescriptorForAll"), error);
        return TListen::Failed;
    }
    // QLocalServer would take a live instance's socket over, so only the holder
    // of this lock may listen, for as long as it serves.
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // The lock is held for the whole life of an instance, so its age says nothing;
    // only a dead owner makes it stale.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            return TListen::Busy;
        Report(QStringLiteral("CreateNamedPipe"), LockErrorText(lock->error()));
        return TListen::Failed;
    }
    // With the lock held, a socket file can only be the leftover of a killed instance.
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        Report(QStringLiteral("CreateNamedPipe"), server->errorString());
        delete server;
        return TListen::Failed;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstanceGuard::AcceptConnections);
    FServer = server;
    FLock = std::move(lock);
    return TListen::Serving;
}

void SingleInstanceGuard::Stop() {
    if (FServer) {
        // The socket file must be gone before the lock is, or it could remove the
        // socket of the instance that takes the lock next.
        FServer->close();
        for (QLocalSocket* socket : FServer->findChildren<QLocalSocket*>()) {
            disconnect(socket, nullptr, this, nullptr);
            CloseConnection(socket);
        }
        // Stop may run from inside one of its connections' signals.
        FServer->deleteLater();
        FServer = nullptr;
    }
    FLock.reset();
    FPending.clear();
}

void SingleInstanceGuard::TakeWaiting() {
    const QPointer<SingleInstanceGuard> alive(this);
    // Connections the system holds for the server; each is accepted and watched as usual.
    bool timedOut = false;
    while (alive && FServer && FServer->isListening() && !timedOut)
        FServer->waitForNewConnection(0, &timedOut);
    if (!alive || !FServer)
        return;
    QList<QPointer<QLocalSocket>> sockets;
    for (QLocalSocket* socket : FServer->findChildren<QLocalSocket*>())
        sockets << socket;
    // Reading what has arrived delivers each message that is complete; a message still
    // being written is left to its sender, whose write then fails.
    for (const QPointer<QLocalSocket>& socket : sockets)
        while (alive && socket && socket->state() == QLocalSocket::ConnectedState &&
               socket->waitForReadyRead(0)) {
        }
}

void SingleInstanceGuard::AcceptConnections() {
    if (!FServer)
        return;
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        uid_t uid = 0;
        if (!PeerUid(socket->socketDescriptor(), uid)) {
            Report(QStringLiteral("ConnectNamedPipe"), qt_error_string(errno));
            CloseConnection(socket);
        } else if (uid != ::geteuid()) {
            CloseConnection(socket);
        } else {
            WatchConnection(socket);
        }
    }
}

void SingleInstanceGuard::WatchConnection(QLocalSocket* socket) {
    struct TIncoming {
        QByteArray Data;
        qsizetype Scanned = 0; // even offset up to which no terminator was found
        bool Done = false;
    };
    auto in = std::make_shared<TIncoming>();
    socket->setReadBufferSize(64 * 1024);

    // Read asynchronously and give up on silent clients, so no client can hold up
    // the GUI thread or the next hand-over.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, [socket, in] {
        in->Done = true;
        CloseConnection(socket);
    });
    idle->start(IdleTimeoutMs);

    auto read = [this, socket, in, idle] {
        if (in->Done)
            return;
        in->Data += socket->readAll();
        idle->start(IdleTimeoutMs);
        for (; in->Scanned + 1 < in->Data.size(); in->Scanned += 2)
            if (in->Data[in->Scanned] == 0 && in->Data[in->Scanned + 1] == 0)
                break;
        const bool found = in->Scanned + 1 < in->Data.size();
        if (found || in->Data.size() >= kMaxHandOverBytes) {
            in->Done = true;
            CloseConnection(socket);
            if (found && in->Scanned + 2 <= kMaxHandOverBytes)
                Receive(HandOverLines(in->Data.first(in->Scanned)));
        }
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    // A message that ends without its terminator is dropped.
    connect(socket, &QLocalSocket::errorOccurred, this,
            [this, socket, in, read](QLocalSocket::LocalSocketError error) {
                if (error == QLocalSocket::PeerClosedError)
                    read();
                else if (!in->Done)
                    Report(QStringLiteral("ReadPipe"), socket->errorString());
                if (!in->Done) {
                    in->Done = true;
                    CloseConnection(socket);
                }
            });
    connect(socket, &QLocalSocket::disconnected, this, [socket, in, read] {
        read();
        in->Done = true;
        socket->deleteLater();
    });
    // Data may have arrived before the signals were connected.
    if (socket->bytesAvailable() > 0)
        read();
}

void SingleInstanceGuard::Receive(const QStringList& lines) {
    FPending.append(lines);
    // A handler that runs an event loop must not see the next message's lines
    // before the current message is through.
    if (FDelivering)
        return;
    FDelivering = true;
    const QPointer<SingleInstanceGuard> alive(this);
    while (!FPending.isEmpty()) {
        const QStringList current = FPending.takeFirst();
        try {
            if (AllowShow) {
                if (OnBringToFront)
                    OnBringToFront();
                else
                    BringWindowToFront(MainWindow());
                if (!alive)
                    return;
            }
            const TFileEvent onFile = OnFile;
            if (onFile)
                for (const QString& line : current) {
                    onFile(this, line);
                    if (!alive)
                        return;
                }
        } catch (const std::exception& e) {
            // Exceptions must not unwind through the event loop.
            if (!alive)
                return;
            Report(QStringLiteral("Except"), QString::fromUtf8(e.what()));
        }
    }
    FDelivering = false;
}

void SingleInstanceGuard::Report(const QString& step, const QString& errorText) {
    if (OnError) {
        OnError(step, errorText);
        return;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Not exec(): the server goes on serving while the box is up.
    auto* box =
        new QMessageBox(QMessageBox::Critical, QStringLiteral("Folionest"),
                        step + QStringLiteral(": ") + errorText, QMessageBox::Ok, MainWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
