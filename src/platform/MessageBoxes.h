#pragma once

#include <QString>

#include <exception>
#include <functional>

class QDialog;
class QWidget;

// Every message box of the program is captioned with the application's title.
inline constexpr const char* kAppTitle = "Folionest";

// Every modal dialog of the program runs through ExecDialog, which shows it and waits for
// its result. An answer queued with QueueDialogAnswer is given to the next dialog once it
// is shown, from inside its event loop; it must close the dialog (a button's click,
// accept() or reject()). Tests answer dialogs this way instead of looking for windows.
int ExecDialog(QDialog& dialog);
void QueueDialogAnswer(std::function<void(QDialog*)> answer);
// Answers queued and not yet used (a test checks that its dialogs really came).
int PendingDialogAnswers();
void ClearDialogAnswers();

void ShowErrorMessage(QWidget* parent, const QString& text);
// A question with Yes and No; true only for Yes.
bool AskYesNo(QWidget* parent, const QString& text);

// The text the error report shows for an exception.
QString ExceptionMessage(const std::exception_ptr& e);
