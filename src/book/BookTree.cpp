// The tree page of a book window: building and loading it, the messages it sends,
// and the eight tree operations of the toolbar and the page's context menu.
#include "BookFrm.h"

#include "AttachmentPane.h"
#include "BookStore.h"
#include "Browser.h"
#include "LangUtils.h"
#include "MessageBoxes.h"
#include "PageAssets.h"
#include "ToolImages.h"
#include "TreePage.h"
#include "Utils.h"
#include "WindowMessages.h"

#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// A memo id of a page message: decimal digits only, above 0; else 0.
qint64 ParseId(const QString& text) {
    if (text.isEmpty() || text.size() > 18)
        return 0;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    return text.toLongLong();
}

// A parent of a move message: "#" is the top level (0); otherwise a memo id.
bool ParseParent(const QString& text, qint64& parent) {
    if (text == QLatin1String("#")) {
        parent = 0;
        return true;
    }
    parent = ParseId(text);
    return parent > 0;
}

// A position of a move message: text that is no number counts as 0.
qint64 ParsePosition(const QString& text) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok && n >= 0 ? n : 0;
}

TBookForm::TTreePageLoader& TreePageLoader() {
    static TBookForm::TTreePageLoader loader;
    return loader;
}

} // namespace

void TBookForm::SetTreePageLoader(TTreePageLoader loader) {
    TreePageLoader() = std::move(loader);
}

void TBookForm::ConnectTreeBrowser() {
    TreeChromium->OnAfterCreated = [this](TChromium*) {
        TreeReady = true;
        PostWindowMessage(this, WM_BOOK_TREECREATED);
    };
    TreeChromium->OnJsdialog = [this](TChromium*, TJsDialogType, const QString& text) {
        TreeChromiumJsdialog(text);
    };
    // The tree browser shows the program's tree page and nothing else, in no frame.
    TreeChromium->OnBeforeBrowse = [](TChromium*, const QUrl&, QWebEnginePage::NavigationType,
                                      bool) { return true; };
    // Only the page's own menu shows.
    TreeChromium->OnBeforeContextMenu = [](TChromium*, QMenu* menu,
                                           const QWebEngineContextMenuRequest*) { menu->clear(); };
    // Nothing from outside may be dropped onto the tree.
    TreeChromium->OnDragEnter = [](TChromium*, const QMimeData*) { return true; };
    TreeChromium->OnClose = [this](TChromium*) {
        TreeCanClose = true;
        BrowserClosed();
    };
}

qint64 TBookForm::CurrentMemo() const {
    return ParseId(CurrentID);
}

void TBookForm::RunTreeScript(const QString& script) {
    TreeChromium->ExecuteJavaScript(script);
}

void TBookForm::ChooseCurrentMemo() {
    CurrentID = GetBookSetting(*Database, QStringLiteral("currentid"));
    if (CurrentID.isEmpty() || CurrentID == QLatin1String("0")) {
        if (const qint64 first = Tree->FirstRoot())
            CurrentID = QString::number(first);
    }
    NewCurrentID = CurrentID;
}

void TBookForm::LoadTreePage() {
    Tree = std::make_unique<TMemoTree>(*Database);
    Tree->Load();
    Panel4->LoadIndex();
    Tree->SetAttachmentIndex(&Panel4->Index());
    ChooseCurrentMemo();

    TTreePageOptions o;
    o.BookName = QFileInfo(BookFileName).completeBaseName();
    o.FontName = WindowFontFamily();
    o.FontSizePt = font().pointSize() > 0 ? font().pointSize() : 9;
    o.Writable = !BookReadOnly;
    // The menu items take the toolbar buttons' hints and images as they are now.
    const auto buttons = TreeButtons();
    for (int i = 0; i < kTreeCommandCount; ++i) {
        const QToolButton* b = buttons[size_t(i)];
        o.Menu[size_t(i)] = {b->toolTip(),
                             ImageDataUri(b->icon().pixmap(QSize(24, 24), 1.0).toImage())};
    }
    o.Style = TreeStyle();
    o.Jquery = JqueryScript();
    o.TreeJs = TreeScript();
    // Never as a data URL: every row is a link, and the engine would resolve each one
    // against an address as long as the whole page.
    TreeProgress->show();
    if (TreePageLoader())
        TreePageLoader()(TreeChromium, BuildTreePage(*Tree, o));
    else
        TreeChromium->LoadHtml(BuildTreePage(*Tree, o));

    Panel2->hide();
    UpdateNodeButtons();
}

void TBookForm::UpdateNodeButtons() {
    const bool writable = FOpen && !BookReadOnly;
    // A remembered memo that is gone selects nothing: no button may work on it (a sub
    // memo under it would be stored where the tree never shows it).
    const bool current = writable && Tree && Tree->Node(CurrentMemo());
    CreateSiblingNodeBtn->setEnabled(writable);
    for (QToolButton* b : {CreateSubNodeBtn, RenameNodeBtn, DeleteNodeBtn, UpNodeBtn, DownNodeBtn,
                           ParentNodeBtn, SubNodeBtn})
        b->setEnabled(current);
}

void TBookForm::TreeChromiumJsdialog(const QString& text) {
    if (!Tree || DeferWhileBusy([this, text] { TreeChromiumJsdialog(text); }))
        return;
    if (text == QLatin1String("ready")) {
        TreeReadyMessage();
        return;
    }
    const QString arg = text.section(QLatin1Char(':'), 1);
    if (text.startsWith(QLatin1String("select_node:"))) {
        TreeSelect(arg);
        return;
    }
    if (BookReadOnly)
        return;
    if (text.startsWith(QLatin1String("open_node:"))) {
        if (const qint64 id = ParseId(arg))
            Tree->SetExpanded(id, true);
    } else if (text.startsWith(QLatin1String("close_node:"))) {
        if (const qint64 id = ParseId(arg))
            Tree->SetExpanded(id, false);
    } else if (text.startsWith(QLatin1String("move_node:"))) {
        const QStringList v = arg.split(QLatin1Char(','));
        if (v.size() != 5)
            return;
        // Only ids and "#" reach the store; a message of any other form changes nothing.
        const qint64 id = ParseId(v[0]);
        qint64 newParent = 0, oldParent = 0;
        if (!id || !ParseParent(v[1], newParent) || !ParseParent(v[2], oldParent))
            return;
        Tree->ApplyMove(id, newParent, oldParent, ParsePosition(v[3]), ParsePosition(v[4]));
    } else {
        for (int i = 0; i < kTreeCommandCount; ++i)
            if (text == TreeCommandText(TTreeCommand(i))) {
                PostWindowMessage(this, kTreeCommandMessages[size_t(i)]);
                break;
            }
    }
}

void TBookForm::TreeReadyMessage() {
    TreeProgress->hide();
    if (const qint64 id = CurrentMemo()) {
        RunTreeScript(ScriptSelectNode(id));
        RunTreeScript(ScriptScrollIntoView(id));
    }
}

void TBookForm::TreeSelect(const QString& arg) {
    const qint64 id = ParseId(arg);
    if (!id)
        return;
    NewCurrentID = QString::number(id);
    if (HasPendingEdit()) {
        if (NewCurrentID == CurrentID)
            return;
        BookPanel->setEnabled(false);
        RequestSave();
        return;
    }
    // The page reports a selection the window made itself (the page cannot select without
    // reporting it): the memo is shown already.
    if (NewCurrentID == CurrentID && FShownMemo == id)
        return;
    CurrentID = NewCurrentID;
    PostWindowMessage(this, WM_BOOK_SHOWMEMO);
}

void TBookForm::ShowCurrentMemo() {
    if (CurrentID.isEmpty() || DeferWhileBusy([this] { ShowCurrentMemo(); }) || !LoadMemoPage())
        return;
    Panel4->ListAttachments();
    UpdateNodeButtons();
    if (!BookReadOnly)
        SetBookSetting(*Database, QStringLiteral("currentid"), CurrentID);
}

// Marks a memo selected in the page without the page reporting it.
void TBookForm::SelectWithoutEvent(const QString& id) {
    RunTreeScript(ScriptDeselectAll());
    if (const qint64 n = ParseId(id))
        RunTreeScript(ScriptSelectNodeSilently(n));
}

// ---- Operations ---------------------------------------------------------------------

void TBookForm::CreateSiblingNodeBtnClick() {
    QString name;
    if (!InputTextDialog(CurrentLanguage.CreateMemo, CurrentLanguage.Name + QLatin1Char(':'), name,
                         this))
        return;
    const auto c = Tree->CreateMemo(CurrentMemo(), name);
    RunTreeScript(ScriptCreateNode(c.Parent, c.Id, name, c.Position));
    RunTreeScript(ScriptDeselectAll());
    RunTreeScript(ScriptSelectNode(c.Id));
    RunTreeScript(ScriptScrollIntoView(c.Id));
}

void TBookForm::CreateSubNodeBtnClick() {
    const qint64 parent = CurrentMemo();
    if (!Tree->Node(parent))
        return;
    QString name;
    if (!InputTextDialog(CurrentLanguage.CreateSubMemo, CurrentLanguage.Name + QLatin1Char(':'),
                         name, this))
        return;
    const auto c = Tree->CreateSubMemo(parent, name);
    RunTreeScript(ScriptCreateNode(parent, c.Id, name, 0));
    RunTreeScript(ScriptDeselectAll());
    RunTreeScript(ScriptSelectNode(c.Id));
    RunTreeScript(ScriptScrollIntoView(c.Id));
}

void TBookForm::RenameNodeBtnClick() {
    const qint64 id = CurrentMemo();
    const TMemoTree::TNode* node = Tree->Node(id);
    if (!node)
        return;
    QString name = node->Name;
    if (!InputTextDialog(CurrentLanguage.Rename, CurrentLanguage.Name + QLatin1Char(':'), name,
                         this))
        return;
    Tree->Rename(id, name);
    RunTreeScript(ScriptRenameNode(id, name));
}

void TBookForm::DeleteNodeBtnClick() {
    const qint64 id = CurrentMemo();
    if (!Tree->Node(id))
        return;
    if (!AskYesNo(this, CurrentLanguage.ConfirmDeleteMemo))
        return;
    // The page changes only once the book has: a failed delete leaves both as they were.
    const auto d = Tree->DeleteMemo(id);
    // Unstored edits of a memo that went away are dropped; the page, still showing it
    // until the next memo loads, has nothing to store and marks no changes any more.
    if (std::find(d.Removed.begin(), d.Removed.end(), FShownMemo) != d.Removed.end())
        DiscardPendingEdit();
    RunTreeScript(ScriptDeleteNode(id));
    CurrentID = d.NextCurrent ? QString::number(d.NextCurrent) : QString();
    NewCurrentID = CurrentID;
    if (d.NextCurrent) {
        RunTreeScript(ScriptSelectNode(d.NextCurrent));
        RunTreeScript(ScriptScrollIntoView(d.NextCurrent));
    } else {
        SetBookSetting(*Database, QStringLiteral("currentid"), QString());
        Panel2->hide();
        UpdateNodeButtons();
    }
}

void TBookForm::SendMove(const std::optional<TMemoTree::TMoveTarget>& target) {
    if (target)
        RunTreeScript(ScriptMoveNode(CurrentMemo(), target->Parent, target->Position));
}

void TBookForm::UpNodeBtnClick() {
    SendMove(Tree->MoveUpTarget(CurrentMemo()));
}
void TBookForm::DownNodeBtnClick() {
    SendMove(Tree->MoveDownTarget(CurrentMemo()));
}
void TBookForm::ParentNodeBtnClick() {
    SendMove(Tree->MoveParentTarget(CurrentMemo()));
}
void TBookForm::SubNodeBtnClick() {
    SendMove(Tree->MoveChildTarget(CurrentMemo()));
}
