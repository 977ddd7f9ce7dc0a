#pragma once

#include "AttachmentStore.h"

#include <QIcon>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class QAction;
class QActionGroup;
class QItemSelectionModel;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QToolBar;
class QToolButton;
class QTreeView;
class TBookForm;

// The attachment pane under the memo page (Panel4): the list of the current memo's files,
// its toolbar and menus, adding (dialog or drop), exporting, renaming, deleting and opening
// in the viewer. Imports and exports run on a worker thread while the progress panel covers
// the book window; the window's own statements wait until the worker has ended (see Busy).
class TAttachmentPane : public QWidget {
    Q_OBJECT

public:
    explicit TAttachmentPane(TBookForm* form);
    ~TAttachmentPane() override;

    // Refills the list with the attachments of the form's current memo.
    void ListAttachments();
    // Reads the owners of the book's attachments (the book has just been opened).
    void LoadIndex();
    TAttachmentIndex& Index() { return FIndex; }
    // The book is open: enables adding in a writable book.
    void BookOpened();
    // Applies the stored view style and visibility (the window is first shown).
    void ApplyLayout();
    void SetLanguage();

    // Starts the background import of ImportList into the current memo.
    void ImportFiles();
    // Starts the background export of ExportList to ExportFilePath.
    void ExportFiles();
    // A worker is running: the window's own statements must wait until it has ended.
    bool Busy() const { return FWorker.joinable(); }
    // Asks a running worker to stop after its current chunk.
    void Cancel();
    // Cancels a running worker and waits for it (the window is going away).
    void StopWorker();

    // ---- Controls ----------------------------------------------------------------------
    QToolBar* ToolBar3 = nullptr;
    QToolButton* AddAttachmentBtn = nullptr;
    QToolButton* OpenAttachmentBtn = nullptr;
    QToolButton* ExportAttachmentBtn = nullptr;
    QToolButton* RenameAttachmentBtn = nullptr;
    QToolButton* DeleteAttachmentBtn = nullptr;
    QToolButton* ViewAttachmentBtn = nullptr;
    // The list: a details view and an icon view over one model and one selection.
    QStackedWidget* ListView = nullptr;
    QTreeView* ReportView = nullptr;
    QListView* IconView = nullptr;
    QStandardItemModel* ListModel = nullptr;
    QItemSelectionModel* Selection = nullptr;
    QMenu* AttachmentMenu = nullptr;
    QAction* OpenAttachmentMenu = nullptr;
    QAction* ExportAttachmentMenu = nullptr;
    QAction* RenameAttachmentMenu = nullptr;
    QAction* DeleteAttachmentMenu = nullptr;
    QMenu* ViewStyleMenu = nullptr;
    QAction* ReportMenu = nullptr;
    QAction* SmallIconsMenu = nullptr;
    QAction* LargeIconsMenu = nullptr;
    // Covers the whole book window while a worker runs.
    QWidget* ProgressPanel = nullptr;
    QLabel* ProgressActionLabel = nullptr;
    QLabel* ProgressFileLabel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* ProgressCancelBtn = nullptr;

    QStringList ImportList;
    std::vector<qint64> ExportList;
    QString ExportFilePath;

    // The ids of the selected attachments, in list order.
    std::vector<qint64> SelectedIds() const;

    // Handlers (public for the window's toolbar button and the tests' drops).
    void AddAttachmentBtnClick();
    void ExportAttachmentBtnClick();
    void RenameAttachmentBtnClick();
    void DeleteAttachmentBtnClick();
    void ListViewDblClick();
    void ListViewChange();
    void ViewAttachmentBtnClick();
    void ReportMenuClick();
    void SmallIconsMenuClick();
    void LargeIconsMenuClick();
    // Files dropped onto the list, in the order of the drop.
    void ListViewDropFiles(const QStringList& paths);

signals:
    // A worker has ended and its progress panel is gone.
    void WorkerFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateProgressPanel();
    QToolButton* AddButton(const char* name, int image);
    void SetViewStyle(int style);
    void AddListItem(const TAttachmentRow& row);
    bool Writable() const;
    // Runs work on the worker thread with the progress panel shown.
    void StartWorker(const QString& action, std::function<void()> work);
    void WorkerEnded();
    // Steps of a worker that the GUI thread carries out.
    void ShowProgressFile(const QString& name);
    void ShowProgress(qint64 done, qint64 total);
    void ShowWorkerError(const QString& text);
    TTransferControl WorkerControl();

    TBookForm* FForm;
    TAttachmentIndex FIndex;
    std::thread FWorker;
    std::atomic<bool> FCanceled{false};
    int FViewStyle = 0;
    QString FWorkerError; // the first failure of the running worker
    bool FPanelWasEnabled = true;
};

// The icon of a file type by the file's name (the desktop theme's icon for its MIME type).
QIcon FileTypeIcon(const QString& fileName);
