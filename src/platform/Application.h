#pragma once

#include <QApplication>

#include <exception>

// The program's application object. An exception that escapes an event handler or a slot
// ends in the general error report, the error box with its message, instead of ending the
// program and every unsaved edit with it.
class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The general error report: shows the exception's message in the error box. On another
// thread than the application's, the report is handed to the application's thread.
void ReportException(const std::exception_ptr& e);
// The same, from the application's event loop once the caller has returned.
void ReportExceptionLater(const std::exception_ptr& e);

// Runs f for a library whose own code cannot be unwound (the browser engine calls it): an
// exception is reported from the event loop instead of passing through that library.
template <class F> void ReportEscaping(F&& f) {
    try {
        f();
    } catch (...) {
        ReportExceptionLater(std::current_exception());
    }
}
