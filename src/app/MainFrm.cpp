/*
 * Runs the program's main window: a black top strip with a menu button and a tab bar. Tab 0 is the
 * recent-books page, and each further tab is a book window kept in FBookTabs at tab index minus
 * one. Start-up is deferred by two timers. Books arrive from the menu, the recent list, the
 * command line or a second start, and all of them pass through OpenBook. Closing is a sequence:
 * the first close is refused, every book window and the hidden browser are closed, and
 * GrantCloseWhenDone lets the real close through only when all have reported.
 */
#include "MainFrm.h"

#include "AboutFrm.h"
#include "AppSettings.h"
#include "Browser.h"
#include "CreateFrm.h"
#include "LangUtils.h"
#include "MessageBoxes.h"
#include "OptionsFrm.h"
#include "RecentFrm.h"
#include "Recents.h"
#include "SingleInstance.h"
#include "ToolImages.h"
#include "Utils.h"
#include "ViewerFrm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeDatabase>
#include <QScreen>
#include <QSessionManager>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

bool IsBookFileName(const QString& fileName) {
    // QFileInfo::suffix takes the text after the last dot, and it is lowercased, so "a.QN" counts
    // while "a.qn.bak" does not.
    return QFileInfo(fileName).suffix().toLower() == QLatin1String("qn");
}

QString CommandLineBook(const QStringList& arguments) {
    // Arguments are scanned in order; the first match wins and every other argument is skipped.
    for (const QString& a : arguments)
        if (IsBookFileName(a))
            return a;
    return {};
}

namespace {

// Rounded to the nearest integer, ties to even.
int RoundEven(double v) {
    // std::nearbyint uses the current rounding mode, which is round-half-to-even by default: 2.5
    // gives 2 and 3.5 gives 4.
    return int(std::nearbyint(v));
}

} // namespace

TMainForm::TMainForm(std::unique_ptr<SingleInstanceGuard> guard, const QStringList& arguments,
                     const QString& programFolder, QWidget* parent)
    : QMainWindow(parent), FGuard(std::move(guard)), FArguments(arguments) {
    setWindowTitle(QStringLiteral("Folionest"));
    setMinimumSize(500, 300);
    // Closing does not delete the window, so the object outlives its close and can still emit
    // Closed.
    setAttribute(Qt::WA_DeleteOnClose, false);

    // An empty programFolder falls back to the executable's folder.
    RecentManager = std::make_unique<TRecentManager>(
        DataFolder(),
        programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder);
    CreateControls();

    // Without a guard, which is the default, nothing from later starts reaches this window.
    if (FGuard) {
        FGuard->AllowShow = true;
        // Paths from a second start go through HandOver, which filters them and holds them back
        // while the close sequence runs.
        FGuard->OnFile = [this](SingleInstanceGuard*, const QString& f) { HandOver(f); };
        FGuard->OnBringToFront = [this] {
            // While closing, the window stays hidden even if a second start asks for it.
            if (!FClosing)
                ShowFromTray();
        };
    }

    ListFontFamilies(FontList);
    // Sorted case-insensitively; the book windows read this list through FontFamilies.
    FontList.sort(Qt::CaseInsensitive);
    ApplyPlacement();

    // The tray icon exists only when the system has a tray and the TrayIcon setting (true by
    // default) is on; without it, changeEvent never hides a minimized window.
    if (QSystemTrayIcon::isSystemTrayAvailable() && ReadRegBool(QStringLiteral("TrayIcon"), true)) {
        TrayIcon = new QSystemTrayIcon(AppIcon(), this);
        TrayIcon->setToolTip(windowTitle());
        TrayIcon->setContextMenu(TrayMenu);
        connect(TrayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason r) {
                    if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                        ShowFromTray();
                });
        TrayIcon->show();
    }

    // The desktop session ends: store what is pending, then close in order.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        // Edits are stored at once inside the session request, while the close is queued so that
        // it runs after the handler returns and goes through the normal close sequence.
        StorePendingEdits();
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    // Stores pending edits again for any book window still open when the application quits.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { StorePendingEdits(); });

    HiddenBrowser = new TChromium(this);
    // The hidden browser's close report is one of the two conditions GrantCloseWhenDone waits for.
    HiddenBrowser->OnClose = [this](TChromium*) {
        FHiddenBrowserClosed = true;
        GrantCloseWhenDone();
    };

    Timer1 = new QTimer(this);
    // Retry interval for creating the hidden browser in Timer1Timer.
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    Timer8 = new QTimer(this);
    // The single shot moves start-up work out of the constructor to the first pass of the event
    // loop.
    Timer8->setInterval(1);
    Timer8->setSingleShot(true);
    connect(Timer8, &QTimer::timeout, this, &TMainForm::Timer8Timer);
    Timer8->start();
}

TMainForm::~TMainForm() = default;

void TMainForm::CreateControls() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TopStrip = new QWidget(central);
    TopStrip->setObjectName(QStringLiteral("TopStrip"));
    TopStrip->setFixedHeight(36);
    TopStrip->setAutoFillBackground(true);
    TopStrip->setStyleSheet(QStringLiteral("#TopStrip { background: black; }"));
    auto* strip = new QHBoxLayout(TopStrip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    MenuBtn = new QToolButton(TopStrip);
    MenuBtn->setObjectName(QStringLiteral("MenuBtn"));
    MenuBtn->setFixedSize(37, 36);
    MenuBtn->setAutoRaise(true);
    MenuBtn->setIcon(ToolIcon(TToolImage::MenuBtn));
    MenuBtn->setIconSize(QSize(24, 24));
    strip->addWidget(MenuBtn);

    TabControl = new QTabBar(TopStrip);
    TabControl->setObjectName(QStringLiteral("TabControl"));
    TabControl->setDrawBase(false);
    TabControl->setExpanding(false);
    TabControl->setUsesScrollButtons(true);
    TabControl->setMovable(false);
    TabControl->setTabsClosable(true);
    TabControl->setElideMode(Qt::ElideNone);
    TabControl->setIconSize(QSize(24, 24));
    TabControl->setStyleSheet(QStringLiteral(
        "QTabBar { background: black; }"
        "QTabBar::tab { height: 32px; margin-right: 1px; margin-top: 4px; padding: 0 14px;"
        " color: black; background: silver; border: 1px solid rgb(160,160,160);"
        " border-bottom: none; border-top-left-radius: 8px; border-top-right-radius: 8px; }"
        "QTabBar::tab:selected { background: palette(button); }"
        "QTabBar::tab:hover:!selected { background: #87CEEB; }"));
    TabControl->addTab(ToolIcon(TToolImage::BooksTab), CurrentLanguage.Books);
    // Removing both tab buttons keeps the Books tab from being closed, even though the bar's tabs
    // are closable.
    TabControl->setTabButton(0, QTabBar::RightSide, nullptr);
    TabControl->setTabButton(0, QTabBar::LeftSide, nullptr);
    // The bar stays hidden while only the Books tab exists; OpenBook shows it, and RemoveBookTab
    // hides it again when fewer than two tabs remain.
    TabControl->hide();
    strip->addWidget(TabControl, 1);
    strip->addStretch(0);
    // setCurrentIndex calls elsewhere also come through here via currentChanged.
    connect(TabControl, &QTabBar::currentChanged, this, &TMainForm::TabControlTabClick);
    connect(TabControl, &QTabBar::tabCloseRequested, this, &TMainForm::TabControlTabClose);
    layout->addWidget(TopStrip);

    Pages = new QStackedWidget(central);
    BooksPage = new QWidget(Pages);
    BooksPage->setObjectName(QStringLiteral("BooksPage"));
    auto* books = new QVBoxLayout(BooksPage);
    books->setContentsMargins(0, 0, 0, 0);
    RecentScrollBox = new TRecentList(BooksPage);
    books->addWidget(RecentScrollBox);
    Pages->addWidget(BooksPage);
    layout->addWidget(Pages, 1);
    setCentralWidget(central);
    connect(RecentScrollBox, &TRecentList::OpenRecent, this,
            [this](int id) { OpenBook(RecentManager->GetRecentFileName(id)); });
    connect(RecentScrollBox, &TRecentList::BookDropped, this,
            [this](const QString& path) { OpenBook(path); });
    OptionsForm = new TOptionsForm(this);
    connect(RecentScrollBox, &TRecentList::OptionsRequested, this,
            [this](int id) { OptionsForm->ShowFor(id); });

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setSizeGripEnabled(true);

    MainMenu = new QMenu(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    NewMenu = MainMenu->addAction(ToolIcon(TToolImage::NewMenu), CurrentLanguage.New);
    NewMenu->setObjectName(QStringLiteral("NewMenu"));
    connect(NewMenu, &QAction::triggered, this, &TMainForm::NewMenuClick);
    OpenMenu = MainMenu->addAction(ToolIcon(TToolImage::OpenMenu), CurrentLanguage.Open);
    OpenMenu->setObjectName(QStringLiteral("OpenMenu"));
    connect(OpenMenu, &QAction::triggered, this, &TMainForm::OpenMenuClick);
    InfoMenu = MainMenu->addAction(ToolIcon(TToolImage::InfoMenu), CurrentLanguage.Info);
    InfoMenu->setObjectName(QStringLiteral("InfoMenu"));
    connect(InfoMenu, &QAction::triggered, this, &TMainForm::InfoMenuClick);
    connect(MenuBtn, &QToolButton::clicked, this,
            [this] { MainMenu->popup(MenuBtn->mapToGlobal(QPoint(0, MenuBtn->height()))); });

    TrayMenu = new QMenu(this);
    ShowMenu = TrayMenu->addAction(ToolIcon(TToolImage::OpenMenu), CurrentLanguage.Open);
    TrayMenu->addSeparator();
    CloseMenu = TrayMenu->addAction(ToolIcon(TToolImage::CloseMenu), CurrentLanguage.Close);
    connect(ShowMenu, &QAction::triggered, this, &TMainForm::ShowFromTray);
    // Close from the tray menu runs the same refused-first close sequence as the window's own
    // close button.
    connect(CloseMenu, &QAction::triggered, this, &QWidget::close);
}

// ---- Placement ----------------------------------------------------------------------

void TMainForm::ApplyPlacement() {
    // With no stored left edge (the -1 default), the window is centred at 80% of the primary
    // screen's width and 90% of its height: on 1920×1080 that gives 1536×972 at (192, 54).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int sw = screen.width(), sh = screen.height();
    int left = ReadRegInteger(QStringLiteral("MainFormLeft"), -1);
    if (left == -1) {
        const int w = RoundEven(sw * 0.8), h = RoundEven(sh * 0.9);
        setGeometry(RoundEven(sw / 2.0 - w / 2.0), RoundEven(sh / 2.0 - h / 2.0), w, h);
        return;
    }
    const QRect g = geometry();
    // Each value falls back to the current geometry. A stored edge at or beyond the screen's right
    // or bottom is pulled back so the window ends at that edge: left 2000 with width 800 on a
    // 1920-wide screen becomes 1120.
    left = ReadRegInteger(QStringLiteral("MainFormLeft"), g.x());
    int top = ReadRegInteger(QStringLiteral("MainFormTop"), g.y());
    const int width = ReadRegInteger(QStringLiteral("MainFormWidth"), g.width());
    const int height = ReadRegInteger(QStringLiteral("MainFormHeight"), g.height());
    if (left >= sw)
        left = sw - width;
    if (top >= sh)
        top = sh - height;
    setGeometry(left, top, width, height);
}

void TMainForm::StorePlacement() {
    // Geometry is stored only for a normal window, so a maximized or minimized one keeps the
    // normal bounds stored earlier; the maximized flag is written in every case.
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
        const QRect g = geometry();
        WriteRegInteger(QStringLiteral("MainFormLeft"), g.x());
        WriteRegInteger(QStringLiteral("MainFormTop"), g.y());
        WriteRegInteger(QStringLiteral("MainFormWidth"), g.width());
        WriteRegInteger(QStringLiteral("MainFormHeight"), g.height());
    }
    WriteRegBool(QStringLiteral("MainFormWindowState"), isMaximized());
}

void TMainForm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Only the first show, before the deferred start-up step has run.
    if (IsLoaded && ReadRegBool(QStringLiteral("MainFormWindowState"), isMaximized()))
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    // Minimizing hides the window into the tray only after start-up has run (IsLoaded false) and
    // while a tray icon is visible. The hide is queued so it runs after the state change has been
    // handled.
    if (e->type() == QEvent::WindowStateChange && isMinimized() && TrayIcon &&
        TrayIcon->isVisible() && !IsLoaded)
        QTimer::singleShot(0, this, &QWidget::hide);
}

void TMainForm::ShowFromTray() {
    // Clears only the minimized bit, so a maximized window comes back maximized.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    BringWindowToFront(this);
}

// ---- Start-up -------------------------------------------------------------------------

void TMainForm::Timer8Timer() {
    // Runs once. It applies the texts and loads the recent panels; from then on RecentLoaded lets
    // OpenBook and NewMenuClick add panels directly. Clearing IsLoaded stops showEvent from
    // reapplying the stored maximized state and lets changeEvent hide into the tray.
    SetLanguage();
    RecentLoaded = true;
    RecentScrollBox->LoadRecentList(*RecentManager);
    IsLoaded = false;
    Timer1->start();
}

void TMainForm::Timer1Timer() {
    Timer1->stop();
    // A close that starts before the browser is ready ends the retries.
    if (FClosing)
        return;
    // The command-line book opens only once the hidden browser exists; otherwise the timer
    // restarts for another 10 ms, with no limit on retries.
    if (HiddenBrowser->Initialized() || HiddenBrowser->CreateBrowser(nullptr))
        OpenCommandLineBook();
    else
        Timer1->start();
}

void TMainForm::OpenCommandLineBook() {
    const QString book = CommandLineBook(FArguments);
    if (!book.isEmpty())
        OpenBook(book);
}

void TMainForm::HandOver(const QString& fileName) {
    // A second start makes its paths absolute before it sends them; a relative one would be
    // taken from this process's folder, which is not the folder it was meant in.
    if (!IsBookFileName(fileName) || QDir::isRelativePath(fileName))
        return;
    // The close may still be refused, and the program then goes on with this book; if it is
    // granted, the program stays for it (GrantCloseWhenDone).
    if (FClosing)
        FHandedOverWhileClosing << fileName;
    else
        OpenBook(fileName);
}

void TMainForm::OpenHandedOverBooks() {
    // The member list is emptied before the loop, so a later call starts from an empty list.
    const QStringList books = std::exchange(FHandedOverWhileClosing, {});
    for (const QString& book : books)
        OpenBook(book);
}

// ---- Books and tabs -------------------------------------------------------------------

void TMainForm::OpenBook(const QString& name) {
    // Ignored while closing; books that arrive then are kept by HandOver instead.
    if (FClosing || name.isEmpty())
        return;
    // One file, one tab, one connection: "book.qn", "./book.qn" and a link to it are one
    // book, "BOOK.qn" is another. The recent list keeps the same form, valid from any folder.
    const QString fileName = CanonicalFilePath(name);
    // An already open book only switches tabs, at list index plus one because tab 0 is Books.
    // Entries whose window is gone are skipped.
    for (int i = 0; i < FBookTabs.size(); ++i)
        if (FBookTabs[i] && FBookTabs[i]->BookFileName == fileName) {
            TabControl->setCurrentIndex(i + 1);
            return;
        }
    // Existence is checked only after the duplicate search, so a tab whose file has since vanished
    // is still selected.
    if (!QFileInfo::exists(fileName)) {
        ShowErrorMessage(this, CurrentLanguage.FileNotFound);
        return;
    }
    // Only a file without a recent entry (ID 0) is added. Its panel is created here only once
    // Timer8Timer has loaded the list.
    if (RecentManager->GetRecentID(fileName) == 0) {
        const int id = RecentManager->AddRecent(fileName);
        if (RecentLoaded)
            RecentScrollBox->AddRecentPanel(id, fileName, true);
    }
    auto* form = new TBookForm(this, Pages);
    form->BookFileName = fileName;
    Pages->addWidget(form);
    FBookTabs << form;
    // A window is done once it has closed for good (its browsers are gone).
    connect(form, &TBookForm::BookClosed, this, [this](TBookForm* done) {
        // Drops the finished window and any entries already destroyed, then checks whether the
        // close sequence can end.
        FClosingForms.removeIf([done](const QPointer<TBookForm>& f) { return !f || f == done; });
        GrantCloseWhenDone();
    });
    // completeBaseName drops only the last suffix: "my.book.qn" is titled "my.book".
    const int index = TabControl->addTab(QFileInfo(fileName).completeBaseName());
    if (QWidget* close = TabControl->tabButton(index, QTabBar::RightSide))
        close->setToolTip(CurrentLanguage.Close);
    TabControl->setCurrentIndex(index);
    TabControl->show();
    TabControlTabClick(index);
}

void TMainForm::CloseBookFirst(const QString& fileName, std::function<void()> then) {
    TBookForm* form = nullptr;
    // Matches the exact stored path, and only the first window with that path is closed.
    for (TBookForm* f : BookForms())
        if (f->BookFileName == fileName) {
            form = f;
            break;
        }
    if (!form) {
        then();
        return;
    }
    // The file is rewritten or renamed next: the window must have stored its edit and closed
    // its connection, which it has once it is gone. A close it refuses (the edit could not be
    // stored) drops the action.
    auto settled = std::make_shared<bool>(false);
    connect(form, &TBookForm::PendingEditStored, this, [settled](bool ok) {
        if (!ok)
            *settled = true;
    });
    connect(form, &QObject::destroyed, this, [this, settled, then] {
        if (std::exchange(*settled, true))
            return;
        // Queued so that then runs after the window's destruction has finished, not inside the
        // destroyed signal.
        QMetaObject::invokeMethod(this, then, Qt::QueuedConnection);
    });
    form->close();
}

QList<TBookForm*> TMainForm::BookForms() const {
    QList<TBookForm*> forms;
    for (const auto& f : FBookTabs)
        if (f)
            forms << f;
    return forms;
}

void TMainForm::TabControlTabClick(int index) {
    // Index 0, -1 (no current tab) or a tab whose window is gone shows the Books page with an
    // empty status bar.
    if (index <= 0 || index > FBookTabs.size() || !FBookTabs[index - 1]) {
        Pages->setCurrentWidget(BooksPage);
        statusBar()->clearMessage();
        return;
    }
    TBookForm* form = FBookTabs[index - 1];
    Pages->setCurrentWidget(form);
    statusBar()->showMessage(form->StatusBarText);
}

void TMainForm::TabControlTabClose(int index) {
    // The Books tab and out-of-range indexes are ignored.
    if (index <= 0 || index > FBookTabs.size())
        return;
    // The window removes its tab once it closes for good (BookClosing); a refused
    // close (its edit could not be stored) keeps the tab.
    if (TBookForm* form = FBookTabs[index - 1])
        form->close();
}

void TMainForm::RemoveBookTab(TBookForm* form) {
    const qsizetype i = FBookTabs.indexOf(form);
    if (i < 0)
        return;
    FBookTabs.removeAt(i);
    // Tab positions are list positions plus one.
    TabControl->removeTab(int(i) + 1);
    if (TabControl->count() < 2)
        TabControl->hide();
    // Resyncs the page and status bar to whichever tab the bar made current after the removal.
    TabControlTabClick(TabControl->currentIndex());
}

void TMainForm::BookStatusChanged(TBookForm* form) {
    const qsizetype i = FBookTabs.indexOf(form);
    // Only the visible book's status reaches the status bar.
    if (i >= 0 && TabControl->currentIndex() == i + 1)
        statusBar()->showMessage(form->StatusBarText);
}

void TMainForm::NewMenuClick() {
    TCreateForm dialog(this);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    // Listed first and left closed: the user opens it like any other book. An entry of an
    // earlier file of that name stays; the new book gets its own.
    const QString fileName = CanonicalFilePath(dialog.FileName());
    const int id = RecentManager->AddRecent(fileName);
    if (RecentLoaded)
        RecentScrollBox->AddRecentPanel(id, fileName, true);
}

void TMainForm::InfoMenuClick() {
    TAboutForm dialog(this);
    ExecDialog(dialog);
}

void TMainForm::OpenMenuClick() {
    // The start folder defaults to the user's folder; after a pick, the chosen file's folder is
    // stored with a trailing separator.
    const QString initial = ReadRegString(QStringLiteral("InitialDir"), UserDirectory());
    QFileDialog dialog(this, CurrentLanguage.Open, initial, QStringLiteral("Folionest (*.qn)"));
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setDefaultSuffix(QStringLiteral("qn"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().first();
    WriteRegString(QStringLiteral("InitialDir"), WithTrailingSeparator(QFileInfo(file).path()));
    OpenBook(file);
}

void TMainForm::SetLanguage() {
    const TLanguageTexts& t = CurrentLanguage;
    // Tab 0 gets the Books title; close-button tooltips exist only on book tabs, starting at 1.
    TabControl->setTabText(0, t.Books);
    for (int i = 1; i < TabControl->count(); ++i)
        if (QWidget* close = TabControl->tabButton(i, QTabBar::RightSide))
            close->setToolTip(t.Close);
    NewMenu->setText(t.New);
    OpenMenu->setText(t.Open);
    InfoMenu->setText(t.Info);
    ShowMenu->setText(t.Open);
    CloseMenu->setText(t.Close);
    for (TBookForm* form : BookForms())
        form->SetLanguage();
    RecentScrollBox->SetLanguage();
    OptionsForm->SetLanguage();
}

// ---- File-type icons ------------------------------------------------------------------

int TMainForm::AddToImageList(const QString& fileName) {
    // The cache key is the lowercased extension with a dot: "a.PDF" gives ".pdf", a name with no
    // extension gives ".***", and a path ending in "/" gives an empty key, which stands for a
    // folder.
    QString key;
    if (!fileName.endsWith(QLatin1Char('/'))) {
        const QString suffix = QFileInfo(fileName).suffix().toLower();
        key = suffix.isEmpty() ? QStringLiteral(".***") : QLatin1Char('.') + suffix;
    }
    if (auto it = FileExtList.constFind(key); it != FileExtList.constEnd())
        return *it;

    // Built once and shared by every call.
    static const QMimeDatabase mimes;
    QIcon icon;
    if (key.isEmpty()) {
        icon =
            QIcon::fromTheme(QStringLiteral("folder"), style()->standardIcon(QStyle::SP_DirIcon));
    } else {
        const QMimeType type = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
        // The theme icon for the extension's MIME type comes first, then its generic icon, and a
        // text-file icon or the style's file icon after that.
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"),
                                style()->standardIcon(QStyle::SP_FileIcon));
    // If even the fallbacks are null, the key maps to 0 and nothing is added to the pixmap lists.
    if (icon.isNull()) {
        FileExtList.insert(key, 0);
        return 0;
    }
    ShellIcons16 << icon.pixmap(16, 16);
    ShellIcons32 << icon.pixmap(32, 32);
    // Both lists grow together, so one index addresses the 16- and 32-pixel versions of the same
    // icon.
    const int index = int(ShellIcons32.size()) - 1;
    FileExtList.insert(key, index);
    return index;
}

QIcon TMainForm::FileIcon(const QString& fileName) {
    const int index = AddToImageList(fileName);
    QIcon icon;
    // The bounds check makes the result an empty icon while the lists are empty.
    if (index >= 0 && index < ShellIcons16.size() && index < ShellIcons32.size()) {
        icon.addPixmap(ShellIcons16[index]);
        icon.addPixmap(ShellIcons32[index]);
    }
    return icon;
}

// ---- Closing --------------------------------------------------------------------------

void TMainForm::StorePendingEdits() {
    for (TBookForm* form : BookForms())
        form->StorePendingEdit();
}

void TMainForm::closeEvent(QCloseEvent* e) {
    // FCanClose is set only by GrantCloseWhenDone, and only the queued close it sends passes here.
    if (FCanClose) {
        StorePlacement();
        if (TrayIcon)
            TrayIcon->hide();
        e->accept();
        emit Closed();
        return;
    }
    // Every other close is refused. The first one starts the sequence, and repeats while it runs
    // are ignored.
    e->ignore();
    if (FClosing)
        return;
    FClosing = true;
    Timer1->stop();
    // The window stays hidden while the book windows and the browser close.
    hide();
    TViewerForm::CloseViewer();
    // First tab first; each window stores its pending edit before it goes.
    for (TBookForm* form : BookForms()) {
        FClosingForms << form;
        form->close();
    }
    if (HiddenBrowser->Initialized())
        HiddenBrowser->CloseBrowser(true);
    else
        FHiddenBrowserClosed = true; // never created: nothing will report its close
    // Checked once here as well, in case nothing is left to wait for, such as no open books and no
    // browser.
    GrantCloseWhenDone();
}

void TMainForm::BookCloseFailed(TBookForm* form) {
    // A book could not store its edit: the program stays, so nothing is lost.
    if (!FClosing)
        return;
    // Resets the sequence so that a later close starts afresh. Windows that did close stay gone,
    // and the failing book's tab becomes current.
    FClosing = false;
    FClosingForms.clear();
    const qsizetype i = FBookTabs.indexOf(form);
    if (i >= 0)
        TabControl->setCurrentIndex(int(i) + 1);
    show();
    // Not from inside the book's own handler that reported the failure.
    QMetaObject::invokeMethod(this, &TMainForm::OpenHandedOverBooks, Qt::QueuedConnection);
}

void TMainForm::GrantCloseWhenDone() {
    // Both conditions must hold: the hidden browser has reported its close, and every window in
    // FClosingForms is gone (its QPointer is null).
    if (!FClosing || !FHiddenBrowserClosed)
        return;
    for (const auto& f : FClosingForms)
        if (f)
            return;
    // A second start that has written its book into the socket was told that it was handed
    // over: take in what is there, and stay for it instead of losing it with the program.
    if (FGuard)
        FGuard->TakeWaiting();
    // A handed-over book cancels the close: the window comes back and opens the books once this
    // call has returned.
    if (!FHandedOverWhileClosing.isEmpty()) {
        FClosing = false;
        ShowFromTray();
        QMetaObject::invokeMethod(this, &TMainForm::OpenHandedOverBooks, Qt::QueuedConnection);
        return;
    }
    // Only now, and at once: a close a book refuses keeps the program as the first instance,
    // and from here on the next start must become the first instance itself.
    FGuard.reset();
    // The flag lets the queued close pass closeEvent, which stores the placement, hides the tray
    // icon and emits Closed.
    FCanClose = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}
