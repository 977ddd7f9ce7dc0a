#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QObject>
#include <QSet>

// Custom window messages: a message is a posted event whose type is the message's fixed
// number (for example 0x8102), carrying the two parameters of the message. A window handles
// them in its event() override by comparing event->type() with QEvent::Type(number).

class TWindowMessage : public QEvent {
public:
    TWindowMessage(int number, qintptr wParam = 0, qintptr lParam = 0)
        : QEvent(QEvent::Type(number)), FWParam(wParam), FLParam(lParam) {}

    int Number() const { return int(type()); }
    qintptr WParam() const { return FWParam; }
    qintptr LParam() const { return FLParam; }

private:
    qintptr FWParam;
    qintptr FLParam;
};

// Valid message numbers lie in Qt's user event range.
constexpr bool IsWindowMessageNumber(int number) {
    return number >= QEvent::User && number <= QEvent::MaxUser;
}

// Reserves the number so that Qt's dynamic event-type registration never hands it out to
// someone else. Qt hands out another number when the one asked for is taken, so each
// number is registered once per process; repeated calls are harmless.
inline void ReserveWindowMessage(int number) {
    static QSet<int> reserved;
    static QMutex lock;
    const QMutexLocker guard(&lock);
    if (IsWindowMessageNumber(number) && !reserved.contains(number)) {
        reserved.insert(number);
        QEvent::registerEventType(number);
    }
}

// Queues the message for the window; it is handled by the window's thread after the
// current event, like a posted Windows message. A null window drops the message.
inline void PostWindowMessage(QObject* window, int number, qintptr wParam = 0, qintptr lParam = 0) {
    Q_ASSERT(IsWindowMessageNumber(number));
    if (window && IsWindowMessageNumber(number))
        QCoreApplication::postEvent(window, new TWindowMessage(number, wParam, lParam));
}
