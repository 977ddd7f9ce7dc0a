#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QWidget;

// The id under which the instances on one desktop find each other: the program's fixed
// GUID in registry form followed by the user's number, "@" and the display.
QString InstanceId();

// The hand-over socket of an instance id, in the user's runtime folder (without a private
// one, in a folder of the user's cache folder). Empty (with the reason in error) when no
// folder that only this user can reach exists;
// neither half of the guard then runs, because a folder others can write to would
// let them read the hand-over or pose as the first instance.
QString InstanceSocketPath(const QString& instanceId, QString* error = nullptr);

// Sends the arguments (the command line without the program) to the first
// instance. True when the whole message went into a first instance's socket; the
// data stays readable there even when this process ends at once.
bool SendToFirstInstance(const QString& instanceId, const QStringList& args, int timeoutMs = 1000);

// Longest hand-over message the first instance reads, terminator included;
// anything longer is dropped unread.
constexpr qsizetype kMaxHandOverBytes = 1024 * 1024;

enum class TStartRole {
    First,      // this process is the first instance: it goes on and opens its window
    HandedOver, // the first instance took the arguments: this process ends
};

// The receiving half of the single-instance hand-over: while UniqeID is set and
// this process holds the instance's lock, it serves the instance socket on the
// thread that owns the guard (the GUI thread) and offers every received
// argument to OnFile.
class SingleInstanceGuard : public QObject {
    Q_OBJECT

public:
    using TFileEvent = std::function<void(SingleInstanceGuard* sender, const QString& fileName)>;
    using TErrorReporter = std::function<void(const QString& step, const QString& errorText)>;

    explicit SingleInstanceGuard(QObject* owner = nullptr);
    ~SingleInstanceGuard() override;

    // Program start, right after the application object exists: either makes
    // this process the first instance (the guard then holds the lock and serves
    // until it is destroyed or UniqeID changes) or hands args to the running
    // first instance. While another live process holds the lock but does not
    // take the message yet, it retries for handOverWaitMs; after that this
    // process runs as a further first instance that does not serve (IsServing()
    // false), as it would without a first instance that can take a hand-over.
    TStartRole StartOrHandOver(const QString& instanceId, const QStringList& args,
                               int handOverWaitMs = 1000);

    QString UniqeID() const { return FUniqeID; }
    // A different value stops the server and releases the lock; a non-empty new
    // value then serves under it when its lock is free.
    void SetUniqeID(const QString& id);
    // Holds the lock and listens.
    bool IsServing() const;
    // Takes in at once, without the event loop, every hand-over that second starts have
    // already written, and offers it as usual. Run it before the guard stops for good: those
    // starts were told that their arguments were handed over.
    void TakeWaiting();

    // On a hand-over, bring the application's main window to the front.
    bool AllowShow = false;
    // Called once per received argument line, in order; unassigned, lines are dropped.
    TFileEvent OnFile;
    // Replaces BringWindowToFront(MainWindow()) when assigned (for example to
    // restore from the tray as well).
    std::function<void()> OnBringToFront;
    // Replaces the error message box when assigned.
    TErrorReporter OnError;
    // A connection that sends nothing for this long is closed.
    int IdleTimeoutMs = 5000;

    // The window brought to the front and owning error boxes: the owner's window
    // when the owner is a widget, else the first top-level main window.
    QWidget* MainWindow() const;

private:
    enum class TListen { Serving, Busy, Failed };
    TListen Listen();
    void Stop();
    void AcceptConnections();
    void WatchConnection(QLocalSocket* socket);
    void Receive(const QStringList& lines);
    void Report(const QString& step, const QString& errorText);

    QString FUniqeID;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer* FServer = nullptr;
    QList<QStringList> FPending;
    bool FDelivering = false;
};

// Restores the window from minimised, shows, raises and activates it.
void BringWindowToFront(QWidget* window);
