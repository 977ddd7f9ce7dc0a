/*
 * Keeps each book's memo tree in memory as nodes in a slot vector, an id-to-slot index and
 * per-parent lists of child slots, and writes every change to the memos table by id. Load fills
 * all three from one query. Each edit then changes the rows first and the nodes after, inside
 * Atomically, which wraps the statements in a savepoint and reloads the whole picture if any step
 * throws. Sibling order is the idx column: RenumberSiblings shifts the idx of siblings in a range
 * to open or close a place, then resorts the list. Freed slots are reused, so a slot means
 * something only while its memo exists.
 */
#include "MemoTree.h"

#include "AttachmentStore.h"

#include <algorithm>
#include <unordered_set>

namespace {
// Returned by reference for a parent that is not in the tree, so callers get an empty list without
// a null check.
const std::vector<TMemoTree::TSlot> kNoChildren;
}

template <class F> auto TMemoTree::Atomically(F&& operation) {
    // The connection stays ours for the whole operation: statements of other
    // threads must not end up inside this unit.
    auto lock = FDatabase.Lock();
    // SAVEPOINT opens a transaction when none is open, and RELEASE then commits it, so the
    // operation is stored as one unit either way.
    FDatabase.ExecSQL(QStringLiteral("SAVEPOINT memotree"));
    try {
        // A void operation has no result to hold, so the two shapes need separate branches.
        if constexpr (std::is_void_v<decltype(operation())>) {
            operation();
            FDatabase.ExecSQL(QStringLiteral("RELEASE memotree"));
        } else {
            auto result = operation();
            FDatabase.ExecSQL(QStringLiteral("RELEASE memotree"));
            return result;
        }
    } catch (...) {
        try {
            FDatabase.ExecSQL(QStringLiteral("ROLLBACK TO memotree"));
            FDatabase.ExecSQL(QStringLiteral("RELEASE memotree"));
            // The in-memory nodes may already hold part of the failed change; reading the book
            // again puts them back in step with the rolled-back rows.
            Load();
        } catch (...) {
            // The first failure is the one to report.
        }
        // Rethrows the operation's exception, not one from the rollback.
        throw;
    }
}

void TMemoTree::Load() {
    FNodes.clear();
    FFree.clear();
    FSlots.Clear();
    FRoots.clear();
    // One scan of the table. Ids go into FSlots as rows arrive, so the second pass can find any
    // parent.
    auto t = FDatabase.GetTable(QStringLiteral("SELECT id,pid,idx,exp,nme FROM memos"));
    for (; !t->Eof(); t->Next()) {
        const TSlot slot = TSlot(FNodes.size());
        TNode& n = FNodes.emplace_back();
        n.Id = t->FieldAsInteger(0);
        n.Pid = t->FieldAsInteger(1);
        n.Idx = t->FieldAsInteger(2);
        n.Exp = t->FieldAsInteger(3) == 1;
        n.Name = t->FieldAsString(4);
        FSlots.Insert(n.Id, slot);
    }
    // Children are attached once every memo is known: a child's row may come first.
    for (TSlot slot = 0; slot < TSlot(FNodes.size()); ++slot)
        if (std::vector<TSlot>* group = Group(FNodes[slot].Pid))
            group->push_back(slot);
    // Sorting here gives each list its (idx, id) order once, before any edit relies on it.
    SortGroup(FRoots);
    for (TNode& n : FNodes)
        SortGroup(n.ChildSlots);
}

void TMemoTree::SortGroup(std::vector<TSlot>& group) const {
    // Ties (only in damaged books) fall back to id order, as a table scan yields them.
    const auto before = [this](TSlot a, TSlot b) {
        const TNode &x = FNodes[a], &y = FNodes[b];
        return x.Idx != y.Idx ? x.Idx < y.Idx : x.Id < y.Id;
    };
    // Lists read from the table or renumbered in place are usually sorted already, and the check
    // skips the sort then. Example: (idx 2, id 5) and (idx 2, id 3) sort as id 3, then id 5.
    if (!std::is_sorted(group.begin(), group.end(), before))
        std::sort(group.begin(), group.end(), before);
}

TMemoTree::TSlot TMemoTree::SlotOf(qint64 id) const {
    return FSlots.Find(id);
}

std::vector<TMemoTree::TSlot>* TMemoTree::Group(qint64 parent) {
    // Parent 0 means the top level.
    if (parent == 0)
        return &FRoots;
    const TSlot slot = SlotOf(parent);
    return slot == kNoSlot ? nullptr : &FNodes[slot].ChildSlots;
}

const std::vector<TMemoTree::TSlot>& TMemoTree::ChildSlots(qint64 parent) const {
    if (parent == 0)
        return FRoots;
    const TSlot slot = SlotOf(parent);
    return slot == kNoSlot ? kNoChildren : FNodes[slot].ChildSlots;
}

// Reuses the last freed slot before growing the vector, and registers the id so SlotOf finds the
// node at once. The node is placed in no sibling list; Attach does that.
TMemoTree::TSlot TMemoTree::AddNode(TNode node) {
    const qint64 id = node.Id;
    TSlot slot;
    if (FFree.empty()) {
        slot = TSlot(FNodes.size());
        FNodes.push_back(std::move(node));
    } else {
        slot = FFree.back();
        FFree.pop_back();
        FNodes[slot] = std::move(node);
    }
    FSlots.Insert(id, slot);
    return slot;
}

void TMemoTree::FreeNode(TSlot slot) {
    FSlots.Erase(FNodes[slot].Id);
    // Resetting drops the name and child list; the id was erased from the index first, while it
    // could still be read.
    FNodes[slot] = TNode{};
    FFree.push_back(slot);
}

const TMemoTree::TNode* TMemoTree::Node(qint64 id) const {
    const TSlot slot = SlotOf(id);
    return slot == kNoSlot ? nullptr : &FNodes[slot];
}

std::vector<qint64> TMemoTree::Children(qint64 parent) const {
    std::vector<qint64> ids;
    for (TSlot slot : ChildSlots(parent))
        ids.push_back(FNodes[slot].Id);
    return ids;
}

qint64 TMemoTree::FirstRoot() const {
    return FRoots.empty() ? 0 : FNodes[FRoots.front()].Id;
}

// Appends without sorting: callers run RenumberSiblings on that group afterwards, which sorts it.
// A parent that does not exist leaves the memo in no list.
void TMemoTree::Attach(TSlot slot, qint64 parent) {
    FNodes[slot].Pid = parent;
    if (std::vector<TSlot>* group = Group(parent))
        group->push_back(slot);
}

void TMemoTree::Detach(TSlot slot) {
    if (std::vector<TSlot>* group = Group(FNodes[slot].Pid))
        group->erase(std::remove(group->begin(), group->end(), slot), group->end());
}

void TMemoTree::RenumberSiblings(qint64 parent, qint64 excluded, qint64 from, qint64 to,
                                 qint64 start) {
    // The siblings whose stored idx lies in [from, to], in idx order, get start, start+1, …
    std::vector<TSlot>* group = Group(parent);
    if (!group)
        return;
    // Rows are chosen before any idx changes, so a renumbered sibling cannot fall into the range a
    // second time.
    std::vector<TSlot> rows;
    for (TSlot slot : *group) {
        const TNode& n = FNodes[slot];
        if (n.Id != excluded && n.Idx >= from && n.Idx <= to)
            rows.push_back(slot);
    }
    qint64 next = start;
    // Visited in the group's (idx, id) order, so the moved siblings keep their order relative to
    // each other.
    for (TSlot slot : rows) {
        TNode& n = FNodes[slot];
        FDatabase.ExecSQL(
            QStringLiteral("UPDATE memos SET idx=%1 WHERE id=%2").arg(next).arg(n.Id));
        n.Idx = next++;
    }
    // Resorts the whole group, which also places a memo just appended by Attach.
    SortGroup(*group);
}

TMemoTree::TCreated TMemoTree::CreateMemo(qint64 current, const QString& name) {
    return Atomically([&] {
        TCreated c;
        // Without a current memo (0 or unknown), the new memo becomes the first root: parent 0,
        // position 0.
        if (const TNode* cur = Node(current)) {
            c.Parent = cur->Pid;
            c.Position = cur->Idx + 1;
        }
        // The name goes in as a bound parameter; only the numbers are formatted into the SQL text.
        FDatabase.AddParamText(QStringLiteral(":param"), name);
        FDatabase.ExecSQL(QStringLiteral("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES "
                                         "(%1,%2,1,:param,\"\")")
                              .arg(c.Parent)
                              .arg(c.Position));
        FDatabase.ParamsClear();
        // Read while Atomically still holds the connection, so no other thread's insert can
        // replace the row id.
        c.Id = FDatabase.LastInsertRowID();
        Attach(AddNode(TNode{c.Id, c.Parent, c.Position, true, name, {}}), c.Parent);
        // Opens the place: siblings from the new position on move up by one. Example: a current
        // memo at idx 2 gives the new memo idx 3, and the siblings at 3 and 4 become 4 and 5.
        RenumberSiblings(c.Parent, c.Id, c.Position, kOpenEnd, c.Position + 1);
        return c;
    });
}

TMemoTree::TCreated TMemoTree::CreateSubMemo(qint64 parent, const QString& name) {
    return Atomically([&] {
        TCreated c;
        c.Parent = parent;
        FDatabase.AddParamText(QStringLiteral(":param"), name);
        FDatabase.ExecSQL(QStringLiteral("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES "
                                         "(%1,0,1,:param,\"\")")
                              .arg(parent));
        FDatabase.ParamsClear();
        c.Id = FDatabase.LastInsertRowID();
        Attach(AddNode(TNode{c.Id, parent, 0, true, name, {}}), parent);
        // Every existing child moves down one place, e.g. idx 0 and 1 become 1 and 2, so the new
        // memo is first.
        RenumberSiblings(parent, c.Id, 0, kOpenEnd, 1);
        return c;
    });
}

void TMemoTree::Rename(qint64 id, const QString& name) {
    // One statement: a failure changes nothing, in the book or here.
    {
        auto lock = FDatabase.Lock();
        FDatabase.AddParamText(QStringLiteral(":param"), name);
        FDatabase.ExecSQL(QStringLiteral("UPDATE memos SET nme=:param WHERE id=%1").arg(id));
        FDatabase.ParamsClear();
    }
    // The node changes only after the statement succeeded; a throw skips this line.
    if (const TSlot slot = SlotOf(id); slot != kNoSlot)
        FNodes[slot].Name = name;
}

TMemoTree::TDeleted TMemoTree::DeleteMemo(qint64 id) {
    TDeleted deleted = Atomically([&] {
        TDeleted d;
        const TSlot top = SlotOf(id);
        if (top == kNoSlot)
            return d;
        d.Parent = FNodes[top].Pid;
        d.Position = FNodes[top].Idx;

        // Closes the gap before the subtree goes. Example: with siblings at 0, 1 and 2 and idx 1
        // deleted, the sibling at 2 becomes 1.
        RenumberSiblings(d.Parent, id, d.Position, kOpenEnd, d.Position);

        // The memo and its descendants, parents before children as a walk from the top
        // meets them.
        std::vector<TSlot> pending{top}, removed;
        std::unordered_set<TSlot> seen; // a damaged book may hold a cycle
        while (!pending.empty()) {
            const TSlot slot = pending.back();
            pending.pop_back();
            if (!seen.insert(slot).second)
                continue;
            const TNode& n = FNodes[slot];
            d.Removed.push_back(n.Id);
            removed.push_back(slot);
            // Children are pushed in reverse so they pop in their shown order, which gives a
            // parent-first walk.
            pending.insert(pending.end(), n.ChildSlots.rbegin(), n.ChildSlots.rend());
        }
        QString ids;
        for (qint64 m : d.Removed)
            ids += (ids.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(m);
        // Every removed id is deleted in one statement.
        FDatabase.ExecSQL(QStringLiteral("DELETE FROM memos WHERE id IN (%1)").arg(ids));
        // The attachments table has no index on pid: a statement by owner reads all of it
        // (blobs included), so the owners known in memory are deleted by id.
        if (FAttachments)
            DeleteAttachments(FDatabase, FAttachments->OfMemos(d.Removed));
        else
            FDatabase.ExecSQL(QStringLiteral("DELETE FROM attachments WHERE pid IN (%1)").arg(ids));
        // Detach reads the memo's parent, so it must come before FreeNode clears the node.
        Detach(top);
        for (TSlot slot : removed)
            FreeNode(slot);

        // After renumbering, the sibling holding the freed idx is the one that followed the
        // deleted memo. When there was none, the last sibling is taken instead, and 0 remains when
        // no sibling is left.
        const auto& siblings = ChildSlots(d.Parent);
        for (TSlot slot : siblings)
            if (FNodes[slot].Idx == d.Position) {
                d.NextCurrent = FNodes[slot].Id;
                break;
            }
        if (!d.NextCurrent && !siblings.empty())
            d.NextCurrent = FNodes[siblings.back()].Id;
        return d;
    });
    // The attachment index is updated only after the unit was stored, so a failed delete leaves it
    // matching the book.
    if (FAttachments)
        FAttachments->RemoveMemos(deleted.Removed);
    return deleted;
}

std::optional<TMemoTree::TMoveTarget> TMemoTree::MoveUpTarget(qint64 id) const {
    const TNode* n = Node(id);
    if (!n)
        return std::nullopt;
    // Any sibling with a lower idx means the memo is not first.
    for (TSlot s : ChildSlots(n->Pid))
        if (FNodes[s].Idx < n->Idx)
            return TMoveTarget{n->Pid, n->Idx - 1};
    return std::nullopt;
}

std::optional<TMemoTree::TMoveTarget> TMemoTree::MoveDownTarget(qint64 id) const {
    const TNode* n = Node(id);
    if (!n)
        return std::nullopt;
    // The page counts the target place before the memo leaves its old one.
    for (TSlot s : ChildSlots(n->Pid))
        if (FNodes[s].Idx > n->Idx)
            return TMoveTarget{n->Pid, n->Idx + 2};
    return std::nullopt;
}

std::optional<TMemoTree::TMoveTarget> TMemoTree::MoveParentTarget(qint64 id) const {
    const TNode* n = Node(id);
    if (!n || n->Pid == 0)
        return std::nullopt;
    const TNode* parent = Node(n->Pid);
    // The parent is not in the tree, so the memo goes to the top level at position 0.
    if (!parent)
        return TMoveTarget{0, 0};
    // The memo goes to the grandparent, at the parent's own idx.
    return TMoveTarget{parent->Pid, parent->Idx};
}

std::optional<TMemoTree::TMoveTarget> TMemoTree::MoveChildTarget(qint64 id) const {
    const TNode* n = Node(id);
    if (!n)
        return std::nullopt;
    // The sibling with the lowest id after the memo, else the one with the lowest id before it.
    qint64 later = 0, earlier = 0;
    for (TSlot s : ChildSlots(n->Pid)) {
        const TNode& sibling = FNodes[s];
        if (sibling.Idx > n->Idx && (later == 0 || sibling.Id < later))
            later = sibling.Id;
        else if (sibling.Idx < n->Idx && (earlier == 0 || sibling.Id < earlier))
            earlier = sibling.Id;
    }
    const qint64 target = later ? later : earlier;
    if (!target)
        return std::nullopt;
    // Position 0: the memo becomes that sibling's first child.
    return TMoveTarget{target, 0};
}

void TMemoTree::ApplyMove(qint64 id, qint64 newParent, qint64 oldParent, qint64 newPosition,
                          qint64 oldPosition) {
    return Atomically([&] {
        // The memo's own row takes its final idx and parent; the siblings are renumbered around it
        // below.
        FDatabase.ExecSQL(QStringLiteral("UPDATE memos SET idx=%1,pid=%2 WHERE id=%3")
                              .arg(newPosition)
                              .arg(newParent)
                              .arg(id));
        if (const TSlot slot = SlotOf(id); slot != kNoSlot) {
            Detach(slot);
            FNodes[slot].Idx = newPosition;
            Attach(slot, newParent);
        }
        // Within one parent, only the siblings between the two positions shift. Example: old 1,
        // new 3 moves the siblings at 2 and 3 to 1 and 2; old 3, new 1 moves those at 1 and 2 to 2
        // and 3.
        if (newParent == oldParent) {
            if (newPosition >= oldPosition)
                RenumberSiblings(newParent, id, oldPosition, newPosition, oldPosition);
            else
                RenumberSiblings(newParent, id, newPosition, oldPosition, newPosition + 1);
        } else {
            // Across parents, the old list closes its gap and the new list opens one at the new
            // position.
            RenumberSiblings(oldParent, id, oldPosition, kOpenEnd, oldPosition);
            RenumberSiblings(newParent, id, newPosition, kOpenEnd, newPosition + 1);
        }
    });
}

void TMemoTree::SetExpanded(qint64 id, bool expanded) {
    // One statement, run without Atomically; the node follows only on success.
    FDatabase.ExecSQL(
        QStringLiteral("UPDATE memos SET exp=%1 WHERE id=%2").arg(expanded ? 1 : 0).arg(id));
    if (const TSlot slot = SlotOf(id); slot != kNoSlot)
        FNodes[slot].Exp = expanded;
}
