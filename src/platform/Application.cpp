#include "Application.h"

#include "MessageBoxes.h"

#include <QThread>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    std::exception_ptr failure;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        failure = std::current_exception();
    }
    // Out of the handler first: the box runs an event loop of its own.
    ReportException(failure);
    return false;
}

void ReportException(const std::exception_ptr& e) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    if (QThread::currentThread() != app->thread()) {
        ReportExceptionLater(e);
        return;
    }
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    ShowErrorMessage(parent, ExceptionMessage(e));
}

void ReportExceptionLater(const std::exception_ptr& e) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [e] { ReportException(e); }, Qt::QueuedConnection);
}
