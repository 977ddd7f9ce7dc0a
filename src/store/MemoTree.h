#pragma once

#include "SQLiteWrap.h"
#include "SlotIndex.h"

#include <QString>

#include <optional>
#include <vector>

// The memo tree of one book, kept in memory beside the book's rows.
//
// A book file has no index, so every "WHERE pid=…" query scans the whole memos
// table. The tree is read once in one pass; afterwards each operation finds the
// rows it touches (siblings to renumber, descendants to delete) here and writes
// them by id, so its cost does not grow with the size of the book. The rows
// written and their final values are the same as if the siblings had been
// queried from the table. Each operation is stored as a whole or not at all, so a
// failure half way never leaves a half-deleted subtree or a gap in the order.
class TAttachmentIndex;

class TMemoTree {
public:
    // Where a memo lives in the picture. Slots stay put while the memo exists, so
    // sibling lists hold slots and walking or sorting them needs no id lookups.
    using TSlot = quint32;

    struct TNode {
        qint64 Id = 0;
        qint64 Pid = 0;
        qint64 Idx = 0;
        bool Exp = true;
        QString Name;
        // The children, in the order the tree shows them: by (idx, id).
        std::vector<TSlot> ChildSlots;
    };

    // Where a move of a memo goes, in the page's terms: target parent (0 = top
    // level) and the position the page's move_node is given.
    struct TMoveTarget {
        qint64 Parent = 0;
        qint64 Position = 0;
    };

    struct TCreated {
        qint64 Id = 0;
        qint64 Parent = 0;
        qint64 Position = 0;
    };

    struct TDeleted {
        qint64 Parent = 0;
        qint64 Position = 0;
        qint64 NextCurrent = 0; // the memo that took the freed place, or the last sibling; 0: none
        std::vector<qint64> Removed; // the memo and all its descendants
    };

    static constexpr qint64 kOpenEnd = 2147483647;

    explicit TMemoTree(TSQLiteDatabase& db) : FDatabase(db) {}

    // The owners of the book's attachments. With it, deleting memos deletes their
    // attachments by id and keeps the index in step; without it, by owner.
    void SetAttachmentIndex(TAttachmentIndex* index) { FAttachments = index; }

    // Reads the whole tree with one query.
    void Load();

    const TNode* Node(qint64 id) const;
    // The children of a memo (0: the root memos), in the order the tree shows them.
    // A memo whose parent is missing (a damaged book) is nobody's child: the tree
    // never shows it.
    std::vector<qint64> Children(qint64 parent) const;
    const std::vector<TSlot>& ChildSlots(qint64 parent) const;
    const TNode& At(TSlot slot) const { return FNodes[slot]; }
    // The first root memo, 0 when the book has none.
    qint64 FirstRoot() const;
    qint64 Count() const { return qint64(FNodes.size() - FFree.size()); }

    // A new memo after `current` (0: none, then a first root memo).
    TCreated CreateMemo(qint64 current, const QString& name);
    // A new first child of `parent`.
    TCreated CreateSubMemo(qint64 parent, const QString& name);
    void Rename(qint64 id, const QString& name);
    // Deletes the memo, all its descendants and the attachments of all of them.
    TDeleted DeleteMemo(qint64 id);

    std::optional<TMoveTarget> MoveUpTarget(qint64 id) const;
    std::optional<TMoveTarget> MoveDownTarget(qint64 id) const;
    std::optional<TMoveTarget> MoveParentTarget(qint64 id) const;
    std::optional<TMoveTarget> MoveChildTarget(qint64 id) const;

    // Stores a move the page reports: memo, new and old parent (0 = top level),
    // new and old final 0-based positions.
    void ApplyMove(qint64 id, qint64 newParent, qint64 oldParent, qint64 newPosition,
                   qint64 oldPosition);
    void SetExpanded(qint64 id, bool expanded);

private:
    static constexpr TSlot kNoSlot = TSlotIndex::kNone;

    // Runs one operation's statements as one unit: all of them are stored, or
    // none and the picture is read again from the book.
    template <class F> auto Atomically(F&& operation);
    TSlot SlotOf(qint64 id) const;
    // The sibling list under `parent`; null when no such memo exists.
    std::vector<TSlot>* Group(qint64 parent);
    TSlot AddNode(TNode node);
    void FreeNode(TSlot slot);
    void RenumberSiblings(qint64 parent, qint64 excluded, qint64 from, qint64 to, qint64 start);
    void Attach(TSlot slot, qint64 parent);
    void Detach(TSlot slot);
    void SortGroup(std::vector<TSlot>& group) const;

    TSQLiteDatabase& FDatabase;
    TAttachmentIndex* FAttachments = nullptr;
    std::vector<TNode> FNodes; // by slot; freed slots are listed in FFree and used again
    std::vector<TSlot> FFree;
    TSlotIndex FSlots;
    std::vector<TSlot> FRoots;
};
