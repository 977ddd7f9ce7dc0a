#pragma once

#include "BookFrm.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QMenu;
class QAction;
class QStackedWidget;
class QSystemTrayIcon;
class QTabBar;
class QTimer;
class QToolButton;
class SingleInstanceGuard;
class TChromium;
class TOptionsForm;
class TRecentList;
class TRecentManager;

// The program's only top-level window: the Books tab with the recent books and
// one tab per open book.
class TMainForm : public QMainWindow, public TBookHost {
    Q_OBJECT

public:
    // guard: the single-instance guard of the program start, which already holds the
    // instance's lock and listens; the window takes it over.
    // programFolder: where "Example.qn" ships (the executable's folder when empty).
    explicit TMainForm(std::unique_ptr<SingleInstanceGuard> guard = nullptr,
                       const QStringList& arguments = {}, const QString& programFolder = {},
                       QWidget* parent = nullptr);
    ~TMainForm() override;

    // Opens the book in a tab, or switches to its tab.
    void OpenBook(const QString& name);
    void SetLanguage();
    // The index of a file type's icon in ShellIcons16 and ShellIcons32.
    int AddToImageList(const QString& fileName);

    // TBookHost
    void RemoveBookTab(TBookForm* form) override;
    void BookStatusChanged(TBookForm* form) override;
    void BookCloseFailed(TBookForm* form) override;
    // Editing commands: the font list of the book windows is the window's FontList.
    QStringList FontFamilies() const override { return FontList; }
    // Attachments: file-type icons from the window's icon cache.
    QIcon FileIcon(const QString& fileName) override;

    // Closes the tab of the book (exactly this path) and runs then once its window has stored
    // its edit and let go of the file (at once when the book is not open). When the window
    // refuses to close (its edit could not be stored), then never runs. The book is not opened
    // again afterwards.
    void CloseBookFirst(const QString& fileName, std::function<void()> then);

    // The book windows in tab order.
    QList<TBookForm*> BookForms() const;
    // Stores every book's pending memo edit at once (the desktop session ends).
    void StorePendingEdits();

    bool RecentLoaded = false;
    bool IsLoaded = true;
    QStringList FontList;
    std::unique_ptr<TRecentManager> RecentManager;
    QList<QPixmap> ShellIcons16;
    QList<QPixmap> ShellIcons32;

    QWidget* TopStrip = nullptr;
    QToolButton* MenuBtn = nullptr;
    QTabBar* TabControl = nullptr;
    QStackedWidget* Pages = nullptr;
    QWidget* BooksPage = nullptr;
    TRecentList* RecentScrollBox = nullptr;
    QMenu* MainMenu = nullptr;
    QAction* NewMenu = nullptr;
    QAction* OpenMenu = nullptr;
    QAction* InfoMenu = nullptr;
    QMenu* TrayMenu = nullptr;
    QAction* ShowMenu = nullptr;
    QAction* CloseMenu = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    TChromium* HiddenBrowser = nullptr;
    TOptionsForm* OptionsForm = nullptr;

signals:
    // The close sequence has ended: every book and browser is closed.
    void Closed();

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void CreateControls();
    void ApplyPlacement();
    void StorePlacement();
    void Timer8Timer();
    void Timer1Timer();
    void OpenCommandLineBook();
    void NewMenuClick();
    void OpenMenuClick();
    void InfoMenuClick();
    void TabControlTabClick(int index);
    void TabControlTabClose(int index);
    void ShowFromTray();
    void GrantCloseWhenDone();
    void HandOver(const QString& fileName);
    void OpenHandedOverBooks();

    std::unique_ptr<SingleInstanceGuard> FGuard;
    QStringList FArguments;
    QList<QPointer<TBookForm>> FBookTabs; // tab i + 1
    QList<QPointer<TBookForm>> FClosingForms;
    QHash<QString, int> FileExtList;
    QTimer* Timer1 = nullptr;
    QTimer* Timer8 = nullptr;
    bool FCanClose = false;
    bool FClosing = false;
    bool FHiddenBrowserClosed = false;
    // Books handed over while the close sequence runs, opened when the program stays.
    QStringList FHandedOverWhileClosing;
};

// Whether the name's extension is ".qn" (any case).
bool IsBookFileName(const QString& fileName);
// The first argument whose extension is ".qn" (any case), or empty.
QString CommandLineBook(const QStringList& arguments);
