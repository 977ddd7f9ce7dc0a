#pragma once

#include "BookRewrite.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// The common part of the dialogs that rewrite one book file that is not open (password
// change, optimize): the activity bar, the OK and Cancel row, and the run on a worker
// thread. A run cannot be cancelled; while it runs the dialog cannot be left.
class TBookFileDialog : public QDialog {
    Q_OBJECT

public:
    ~TBookFileDialog() override;

    // The full path of the book file; set before the dialog is shown.
    QString BookFileName;

    QProgressBar* ProgressBar = nullptr;
    QPushButton* StartBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // Whether a run is in progress.
    bool Running() const { return FRunning; }

    // Leaves the dialog, except while a run is in progress.
    void reject() override;

signals:
    // A run has ended: the dialog is closed (success) or idle again.
    void RunFinished();

protected:
    explicit TBookFileDialog(QWidget* parent);

    // The dialog's own rows go into Rows(); the activity bar and the buttons follow them.
    QVBoxLayout* Rows() const { return FRows; }
    // The height of a row with a text box: the font's line height plus 10 pixels.
    int TextRowHeight() const;

    // Begins a run (on the calling, main thread), does work on a new thread and ends the run
    // on the main thread again, where RunFailed reports a failure while the thread waits.
    void StartRun(std::function<TRewriteResult()> work);
    // Reports a failed run; the default shows its message.
    virtual void RunFailed(const TRewriteResult& result);
    // Whether StartBtn may be enabled when the dialog is idle.
    virtual bool CanStart() const { return true; }
    // StartBtn's enabled state for the dialog's current state.
    void UpdateStartBtn();

    // A one-line box that shows "*" for every character; its accessible name is its label.
    QLineEdit* NewPasswordEdit(const char* name, const QString& label);
    // Puts the focus into a box, if it can take it.
    static void FocusEdit(QLineEdit* edit);

    // The message of a failure other than a wrong password.
    static QString FailureMessage(const TRewriteResult& result);

    void showEvent(QShowEvent* e) override;

private:
    void RunEnded(const TRewriteResult& result);
    void SetBusy(bool busy);

    QVBoxLayout* FRows = nullptr;
    bool FRunning = false;
    std::thread FWorker;
    std::atomic<bool> FWorkerDone{true};
};
