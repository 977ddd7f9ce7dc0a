#pragma once

#include "MemoTree.h"
#include "SQLiteWrap.h"
#include "TreePage.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QBoxLayout;
class QIcon;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;
class QMenu;
class QWebEngineContextMenuRequest;
class TAttachmentPane;
class TChromium;
class TBookForm;
class TBookSearch;
class TLinkedFileForm;
struct TDecodedPicture;
enum class TToolImage;

// Book window messages: posted events with these numbers.
enum : int {
    WM_BOOK_TREECREATED = 0x8100,
    WM_BOOK_TEXTCREATED = 0x8101,
    WM_BOOK_SHOWMEMO = 0x8102,
    WM_BOOK_FOCUSTEXT = 0x8103,
    WM_BOOK_LAYOUT = 0x8104,
    WM_BOOK_CREATESIBLING = 0x8105,
    WM_BOOK_CREATECHILD = 0x8106,
    WM_BOOK_RENAME = 0x8107,
    WM_BOOK_DELETE = 0x8108,
    WM_BOOK_MOVEUP = 0x8109,
    WM_BOOK_MOVEDOWN = 0x8110,
    WM_BOOK_MOVEPARENT = 0x8111,
    WM_BOOK_MOVECHILD = 0x8112,
};

// The window message of each context-menu command of the tree page, in command order.
inline constexpr std::array<int, kTreeCommandCount> kTreeCommandMessages = {
    WM_BOOK_CREATESIBLING, WM_BOOK_CREATECHILD, WM_BOOK_RENAME,     WM_BOOK_DELETE,
    WM_BOOK_MOVEUP,        WM_BOOK_MOVEDOWN,    WM_BOOK_MOVEPARENT, WM_BOOK_MOVECHILD};

// What a book window needs of the window that holds it (the main window).
class TBookHost {
public:
    virtual ~TBookHost() = default;
    // Removes the tab of this book window (the window closes itself).
    virtual void RemoveBookTab(TBookForm* form) = 0;
    // The window's StatusBarText changed.
    virtual void BookStatusChanged(TBookForm* form) = 0;
    // The window has begun to close for good (its edits are stored); it goes away
    // once its browsers have closed.
    virtual void BookClosing(TBookForm* form) { RemoveBookTab(form); }
    // A close was refused because the pending edit could not be stored.
    virtual void BookCloseFailed(TBookForm*) {}

    // Editing commands: the sorted font families the font list offers (the main window
    // lists them once; this default lists them at each call).
    virtual QStringList FontFamilies() const;
    // Attachments: the icon of a file type by the file's name (the main window keeps them
    // in its icon cache; this default asks the desktop's theme at each call).
    virtual QIcon FileIcon(const QString& fileName);
};

// One open book: its connection, the tree browser with the tree page and the memo
// browser with the memo page. The code is split by concern: lifecycle and opening
// (BookFrm.cpp), the tree page and its messages (BookTree.cpp), the memo page and
// its save cycle (BookMemo.cpp).
class TBookForm : public QWidget {
    Q_OBJECT

public:
    explicit TBookForm(TBookHost* host, QWidget* parent = nullptr);
    ~TBookForm() override;

    // ---- State ---------------------------------------------------------------------
    QString BookFileName;
    std::unique_ptr<TSQLiteDatabase> Database;
    std::unique_ptr<TMemoTree> Tree;
    QString CurrentID;
    QString NewCurrentID;
    bool TreeReady = false;
    bool TextReady = false;
    bool TreeClosing = false;
    bool TextClosing = false;
    bool TreeCanClose = false;
    bool TextCanClose = false;
    bool BookReadOnly = false;
    bool SaveHtml = false;
    QString StatusBarText;

    // True once the open sequence has succeeded.
    bool IsOpen() const { return FOpen; }
    // Relabels the controls from the current language.
    void SetLanguage();
    // Stores a pending memo edit at once, waiting for the page text at most timeoutMs
    // (used when the desktop session ends). True when nothing is pending any more.
    bool StorePendingEdit(int timeoutMs = 5000);
    // Whether the memo page holds changes that are not stored yet.
    bool HasPendingEdit() const;
    // The font family of the window's font as it is drawn (the pages use it).
    QString WindowFontFamily() const;

    // How a built tree page reaches the tree browser; replaceable, so that a benchmark can
    // set other ways of loading it against the program's. Unset: served from memory.
    using TTreePageLoader = std::function<void(TChromium* browser, const QString& html)>;
    static void SetTreePageLoader(TTreePageLoader loader);

    // ---- Controls ------------------------------------------------------------------
    QWidget* BookPanel = nullptr;
    QWidget* Panel1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QWidget* TreeCEF = nullptr;
    QWidget* TreeProgress = nullptr; // busy from loading the tree page until it is ready
    QSplitter* HorzSplitter = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    QToolBar* TextToolBar = nullptr;
    QWidget* TextCEF = nullptr;
    QWidget* PasswordPanel = nullptr;
    QLineEdit* PasswordEdit = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    QToolButton* CreateSiblingNodeBtn = nullptr;
    QToolButton* CreateSubNodeBtn = nullptr;
    QToolButton* RenameNodeBtn = nullptr;
    QToolButton* DeleteNodeBtn = nullptr;
    QToolButton* UpNodeBtn = nullptr;
    QToolButton* DownNodeBtn = nullptr;
    QToolButton* ParentNodeBtn = nullptr;
    QToolButton* SubNodeBtn = nullptr;
    QToolButton* DesignModeBtn = nullptr;
    QToolButton* SpellCheckBtn = nullptr;

    TChromium* TreeChromium = nullptr;
    TChromium* TextChromium = nullptr;
    // The window that shows a local file a memo links to (none until a link is followed).
    QPointer<TLinkedFileForm> LinkedFileForm;

    // Search above the tree and find within the memo (BookSearch.cpp).
    TBookSearch* Search = nullptr;

    // ---- Editing commands (BookEdit.cpp) -----------------------------------------------
    // TextToolBar is the memo toolbar's first row, TextToolBar2 its second.
    QToolBar* TextToolBar2 = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* PdfBtn = nullptr;
    QToolButton* ExportBtn = nullptr;
    QToolButton* CopyBtn = nullptr;
    QToolButton* PasteBtn = nullptr;
    QToolButton* UndoBtn = nullptr;
    QToolButton* RedoBtn = nullptr;
    QToolButton* BoldBtn = nullptr;
    QToolButton* ItalicBtn = nullptr;
    QToolButton* UnderlineBtn = nullptr;
    QToolButton* StrikethroughBtn = nullptr;
    QToolButton* JustifyLeftBtn = nullptr;
    QToolButton* JustifyCenterBtn = nullptr;
    QToolButton* JustifyRightBtn = nullptr;
    QToolButton* JustifyFullBtn = nullptr;
    QToolButton* UnorderedListBtn = nullptr;
    QToolButton* OrderedListBtn = nullptr;
    QToolButton* ForeColorBtn = nullptr;
    QToolButton* BackColorBtn = nullptr;
    QToolButton* FontNameBtn = nullptr;
    QToolButton* FontSizeBtn = nullptr;
    QToolButton* IndentBtn = nullptr;
    QToolButton* OutdentBtn = nullptr;
    QToolButton* LinkBtn = nullptr;
    QToolButton* ImageBtn = nullptr;
    QToolButton* LineBtn = nullptr;
    QToolButton* FormatBtn = nullptr;
    QToolButton* TableBtn = nullptr;
    QToolButton* RemoveFormatBtn = nullptr;
    QMenu* FormatMenu = nullptr;
    QMenu* FontSizeMenu = nullptr;
    // A picture is being decoded or scaled for insertion.
    bool PictureBusy() const { return FPictureJobs > 0; }

    // ---- Attachments (BookAttachments.cpp, AttachmentPane.cpp) -------------------------
    QSplitter* VertSplitter = nullptr;
    TAttachmentPane* Panel4 = nullptr;
    QToolButton* AttachmentBtn = nullptr;
    // The icon of a file type, from the window's host.
    QIcon FileIcon(const QString& fileName);

    QTimer* Timer1 = nullptr; // waits for both browsers, then opens the book
    QTimer* Timer3 = nullptr; // the change mark: the memo page holds unstored changes
    QTimer* Timer4 = nullptr; // puts the focus into the password field

signals:
    // The window has closed both browsers and is about to be freed.
    void BookClosed(TBookForm* form);
    // A requested store of the memo page's text has ended (ok: stored or nothing to store).
    void PendingEditStored(bool ok);

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    friend class TBookSearch;

    // Lifecycle (BookFrm.cpp)
    void CreateControls();
    QToolButton* AddToolButton(QToolBar* bar, const char* name, TToolImage image,
                               bool checkable = false);
    // The tree toolbar's buttons in the order of the page's commands.
    std::array<QToolButton*, kTreeCommandCount> TreeButtons() const;
    void FormShow();
    void ApplyLayout();
    void Timer1Timer();
    void OpenBookFile();
    void OkBtnClick();
    void CancelBtnClick();
    void Timer4Timer();
    void CloseAndRemoveTab();
    void BeginClose();
    void BrowserClosed();
    void SetStatusBarText(const QString& text);

    // Tree page and messages (BookTree.cpp)
    void ConnectTreeBrowser();
    void ChooseCurrentMemo();
    void LoadTreePage();
    void TreeChromiumJsdialog(const QString& text);
    void TreeReadyMessage();
    void TreeSelect(const QString& arg);
    void ShowCurrentMemo();
    void UpdateNodeButtons();
    void RunTreeScript(const QString& script);
    void CreateSiblingNodeBtnClick();
    void CreateSubNodeBtnClick();
    void RenameNodeBtnClick();
    void DeleteNodeBtnClick();
    void UpNodeBtnClick();
    void DownNodeBtnClick();
    void ParentNodeBtnClick();
    void SubNodeBtnClick();
    void SendMove(const std::optional<TMemoTree::TMoveTarget>& target);
    void SelectWithoutEvent(const QString& id);
    qint64 CurrentMemo() const;

    // Memo page and save cycle (BookMemo.cpp)
    void ConnectTextBrowser();
    // False when the memo could not be read: the page, CurrentID and the tree keep the memo
    // shown before, and the error has been reported.
    bool LoadMemoPage();
    void TextChromiumLoadEnd();
    void TextChromiumJsdialog(const QString& text);
    void TextChromiumTextResultAvailable(const QString& html);
    // Stores the page's text into the shown memo; throws when the book refuses it or the
    // memo's row has gone.
    void StoreShownMemo(const QString& html);
    // A store of the page's text failed: keep the edit, or drop it when the user gives it up
    // so that the switch or close that waited for it goes ahead.
    void SaveFailed(const QString& message);
    void DiscardPendingEdit();
    void TextChromiumLinkClicked(const QUrl& url);
    void ShowLinkedFile(const QString& path);
    void TextChromiumBeforeContextMenu(QMenu* menu);
    void DesignModeBtnClick();
    void SpellCheckBtnClick();
    void Timer3Timer();
    void RequestSave();
    void FocusText();
    void ApplySpellCheck(bool push);
    void SetEditButtonsEnabled(bool on);

    // Editing commands (BookEdit.cpp)
    struct TTextButton;
    static std::span<const TTextButton> TextButtons();
    void CreateTextToolBar(QBoxLayout* layout);
    void SetTextToolBarLanguage();
    void RunEditScript(const QString& script);
    void CopyBtnClick();
    void PasteBtnClick();
    void UndoBtnClick();
    void RedoBtnClick();
    void ForeColorBtnClick();
    void BackColorBtnClick();
    void FontNameBtnClick();
    void FontSelected();
    void FontSizeBtnClick();
    void FormatBtnClick();
    void LinkBtnClick();
    void ImageBtnClick();
    void PictureDecoded(const TDecodedPicture& picture, const QString& type);
    void TableBtnClick();
    // Runs the work off the main thread, then done(result) on it, unless the window has gone,
    // is closing or has left design mode meanwhile.
    template <class T, class Work, class Done> void RunPictureJob(Work work, Done done);
    int FPictureJobs = 0; // pictures being decoded or scaled off the main thread

    // Print and export (BookExport.cpp)
    void ConnectExport();
    void PrintBtnClick();
    void PdfBtnClick();
    void ExportBtnClick();
    // The second half of the HTML export: the page text has arrived.
    void SaveHtmlFile(const QString& html);
    // The name of the memo the page shows.
    QString ShownMemoName();

    // Attachments (BookAttachments.cpp)
    void CreateAttachmentPane(QWidget* memoSide);
    void AttachmentBtnClick();
    void ApplyAttachmentLayout();
    // While an attachment worker runs, the window's own statements wait for it (they would
    // land in its transaction, or stall the window behind it): true when action was put off
    // until the worker has ended.
    bool DeferWhileBusy(std::function<void()> action);
    void AttachmentWorkerFinished();
    std::vector<std::function<void()>> FAfterWorker;
    bool FCloseAfterWorker = false; // a close waits for the worker it cancelled

    // Older-format conversion (BookConvert.cpp)
    // Converts a book of the older format that the password opens into a book of this
    // format with the same password, after asking. True when the book was converted.
    bool ConvertOlderFormat(const QString& password);

    TBookHost* FHost;
    bool FOpen = false;
    bool FCloseRequested = false; // a close waits for the pending edit to be stored
    bool FTextRequested = false;  // the memo page's text is on its way (to be stored, exported)
    bool FSaveRequested = false;  // the text on its way is to be stored
    int FFailedAttempts = 0;
    // The memo whose text the memo page holds (0: none, or it was deleted). The page's
    // text is stored into this memo, which CurrentID can run ahead of.
    qint64 FShownMemo = 0;
};
