#pragma once

#include "MemoTree.h"
#include "PageEncoding.h"

#include <QString>

#include <array>

// The tree page: the HTML that shows a book's memo tree with the tree control,
// and the scripts that keep it in step with the book.

// The eight commands of the tree's context menu, in menu order.
enum class TTreeCommand {
    CreateSibling,
    CreateChild,
    Rename,
    Delete,
    MoveUp,
    MoveDown,
    MoveParent,
    MoveChild
};
constexpr int kTreeCommandCount = 8;

struct TTreeMenuItem {
    QString Label;   // the button's hint in the current language
    QString IconUri; // the button's image as a PNG data URI
};

struct TTreePageOptions {
    // Plain texts; the page encodes each for the place it goes.
    QString BookName; // file name without folder and extension
    QString FontName;
    int FontSizePt = 9;
    bool Writable = true;
    std::array<TTreeMenuItem, kTreeCommandCount> Menu;
    // The library texts the page includes (static data, not copied).
    QLatin1StringView Style;
    QLatin1StringView Jquery;
    QLatin1StringView TreeJs;
};

// The menu key and the alert() command of a context-menu item.
QString TreeCommandKey(TTreeCommand c);
QString TreeCommandText(TTreeCommand c);

// The page's script that lets the tree control redraw only the rows a move, create or
// delete changes (placed right after the control is set up). One line of text.
QLatin1StringView TreeRedrawScript();

// The whole page, one line of text.
QString BuildTreePage(const TMemoTree& tree, const TTreePageOptions& options);
// The nested lists of the memos under `parent` (nothing when it has none).
void AppendMemoList(const TMemoTree& tree, qint64 parent, QString& out);

// ---- Scripts sent to the page ----------------------------------------------------
// The page's node reference of a memo id: "#" for the top level.
QString NodeRef(qint64 id);

QString ScriptCreateNode(qint64 parent, qint64 id, const QString& name, qint64 position);
QString ScriptDeselectAll();
QString ScriptSelectNode(qint64 id);
// Selects without the page reporting the selection.
QString ScriptSelectNodeSilently(qint64 id);
QString ScriptScrollIntoView(qint64 id);
QString ScriptRenameNode(qint64 id, const QString& name);
QString ScriptDeleteNode(qint64 id);
QString ScriptMoveNode(qint64 id, qint64 parent, qint64 position);
