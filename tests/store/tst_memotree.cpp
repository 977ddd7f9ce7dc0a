/*
 * Tests the in-memory memo tree against the memos table. Each test builds a fresh book in a
 * temporary folder and drives TMemoTree through create, create sub-memo, delete, rename, move
 * targets, apply move and load. It then checks both the rows left in the table (Rows, Idx,
 * OrderIsGapFree) and the tree's own children order (Names). TReferenceTree repeats the same
 * operations with plain per-row SQL. The randomized test runs both side by side on two books and
 * compares the table dumps after every step.
 */
#include "BookStore.h"
#include "MemoTree.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// The tree operations written the plain way: every sibling query asks the table.
// The in-memory tree must leave exactly the same rows behind.
class TReferenceTree {
public:
    // Holds a reference only, so the database must outlive this object.
    explicit TReferenceTree(TSQLiteDatabase& db) : D(db) {}

    // Collects the ids of the siblings under parent whose idx lies in [from, to], skipping
    // excluded, in idx order. It then gives them consecutive idx values starting at start. All ids
    // are read before any update runs, so the writes never touch rows the cursor is still walking.
    // Example: siblings at idx 1, 2, 3 with from=1, to=3, start=2 end up at 2, 3, 4.
    void Renumber(qint64 parent, qint64 excluded, qint64 from, qint64 to, qint64 start) {
        QList<qint64> ids;
        for (auto t = D.GetTable(QString("SELECT id FROM memos WHERE pid=\"%1\" AND id<>%2 AND "
                                         "idx>=%3 AND idx<=%4 ORDER BY idx")
                                     .arg(parent)
                                     .arg(excluded)
                                     .arg(from)
                                     .arg(to));
             !t->Eof(); t->Next())
            ids << t->FieldAsInteger(0);
        for (qint64 id : ids)
            D.ExecSQL(QString("UPDATE memos SET idx=%1 WHERE id=%2").arg(start++).arg(id));
    }
    // Puts the new memo just after current in current's sibling group. With current 0 the memo
    // goes to the top level at idx 0.
    qint64 Create(qint64 current, const QString& name) {
        qint64 parent = 0, pos = 0;
        if (current) {
            auto t = D.GetTable(QString("SELECT pid,idx FROM memos WHERE id=%1").arg(current));
            parent = t->FieldAsInteger(0);
            pos = t->FieldAsInteger(1) + 1;
        }
        D.AddParamText(":param", name);
        D.ExecSQL(QString("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES (%1,%2,1,:param,\"\")")
                      .arg(parent)
                      .arg(pos));
        const qint64 id = D.LastInsertRowID();
        // Opens a gap for the new memo by shifting every other sibling at pos or later up by one;
        // 2147483647 serves as an open upper bound. Example: siblings at 0, 1, 2 with the new memo
        // at 1 leave the old 1 and 2 at 2 and 3.
        Renumber(parent, id, pos, 2147483647, pos + 1);
        return id;
    }
    // Makes the new memo the first child of current and pushes all existing children up by one, so
    // the last one created always sits at idx 0.
    qint64 CreateSub(qint64 current, const QString& name) {
        D.AddParamText(":param", name);
        D.ExecSQL(QString("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES (%1,0,1,:param,\"\")")
                      .arg(current));
        const qint64 id = D.LastInsertRowID();
        Renumber(current, id, 0, 2147483647, 1);
        return id;
    }
    // Deletes every descendant of id and its attachments, depth first. Each level's children are
    // listed before any row is deleted.
    void DeleteSub(qint64 id) {
        QList<qint64> kids;
        for (auto t = D.GetTable(QString("SELECT id FROM memos WHERE pid=%1").arg(id)); !t->Eof();
             t->Next())
            kids << t->FieldAsInteger(0);
        for (qint64 k : kids) {
            D.ExecSQL(QString("DELETE FROM memos WHERE id=%1").arg(k));
            D.ExecSQL(QString("DELETE FROM attachments WHERE pid=%1").arg(k));
            DeleteSub(k);
        }
    }
    // Closes the sibling gap first, then deletes the memo, its attachments and its whole subtree.
    // It returns the memo now at the deleted position, or else the last remaining sibling.
    qint64 Delete(qint64 id) {
        auto t = D.GetTable(QString("SELECT pid,idx FROM memos WHERE id=%1").arg(id));
        const qint64 parent = t->FieldAsInteger(0), pos = t->FieldAsInteger(1);
        // Drops the cursor before any write runs on the same connection.
        t.reset();
        // Pulls every later sibling down by one. Example: deleting idx 1 from 0, 1, 2, 3 turns the
        // old 2 and 3 into 1 and 2.
        Renumber(parent, id, pos, 2147483647, pos);
        D.ExecSQL(QString("DELETE FROM memos WHERE id=%1").arg(id));
        D.ExecSQL(QString("DELETE FROM attachments WHERE pid=%1").arg(id));
        DeleteSub(id);
        auto n = D.GetTable(
            QString("SELECT id FROM memos WHERE pid=%1 AND idx=%2").arg(parent).arg(pos));
        if (!n->Eof())
            return n->FieldAsInteger(0);
        auto l = D.GetTable(
            QString("SELECT id FROM memos WHERE pid=%1 ORDER BY idx DESC LIMIT 1").arg(parent));
        // With no sibling left the cursor is empty and reads 0, which matches the tree reporting
        // no next current memo.
        return l->FieldAsInteger(0);
    }
    // Writes the moved memo's new parent and idx first, then renumbers the others around it,
    // always excluding the moved id. Within one parent, moving down from 1 to 3 renumbers old 2
    // and 3 as 1 and 2, and moving up from 3 to 0 renumbers old 0 to 2 as 1 to 3. Across parents
    // it closes the gap in the old group and opens one in the new group.
    void Move(qint64 id, qint64 np, qint64 op, qint64 npos, qint64 opos) {
        D.ExecSQL(QString("UPDATE memos SET idx=%1,pid=%2 WHERE id=%3").arg(npos).arg(np).arg(id));
        if (np == op) {
            if (npos >= opos)
                Renumber(np, id, opos, npos, opos);
            else
                Renumber(np, id, npos, opos, npos + 1);
        } else {
            Renumber(op, id, opos, 2147483647, opos);
            Renumber(np, id, npos, 2147483647, npos + 1);
        }
    }

private:
    // The connection every query goes through; it is not owned here.
    TSQLiteDatabase& D;
};

// Dumps each memo as "id:pid:idx:exp:nme", one line each, sorted by id. Two books with the same
// rows therefore give equal strings. The dat column is left out.
QString Rows(TSQLiteDatabase& db) {
    QStringList rows;
    for (auto t = db.GetTable("SELECT id,pid,idx,exp,nme FROM memos ORDER BY id"); !t->Eof();
         t->Next())
        rows << QString("%1:%2:%3:%4:%5")
                    .arg(t->FieldAsInteger(0))
                    .arg(t->FieldAsInteger(1))
                    .arg(t->FieldAsInteger(2))
                    .arg(t->FieldAsInteger(3))
                    .arg(t->FieldAsString(4));
    return rows.join('\n');
}

// idx runs 0, 1, 2, … in every sibling group.
bool OrderIsGapFree(TSQLiteDatabase& db) {
    // Groups idx values by pid, each group already ascending from the ORDER BY. A group passes
    // only if its i-th value equals i, so 0,1,3 fails at i=2 and a duplicate 0,0 fails at i=1.
    QMap<qint64, QList<qint64>> groups;
    for (auto t = db.GetTable("SELECT pid,idx FROM memos ORDER BY pid,idx"); !t->Eof(); t->Next())
        groups[t->FieldAsInteger(0)] << t->FieldAsInteger(1);
    for (const auto& g : groups)
        for (int i = 0; i < g.size(); ++i)
            if (g[i] != i)
                return false;
    return true;
}

// Children of a parent by name, in tree order (from the in-memory picture).
QStringList Names(const TMemoTree& tree, qint64 parent) {
    QStringList names;
    for (qint64 id : tree.Children(parent))
        names << tree.Node(id)->Name;
    return names;
}

// A fresh test book, one connection to it and a tree loaded from it. Members are destroyed in
// reverse order, so Tree goes before Db and Db before the folder is removed.
struct TBook {
    TTempFolder Folder;
    std::unique_ptr<TSQLiteDatabase> Db;
    std::unique_ptr<TMemoTree> Tree;
    TBook() {
        CreateTestBook(Folder.File("t.qn"));
        Db = std::make_unique<TSQLiteDatabase>(Folder.File("t.qn"));
        Tree = std::make_unique<TMemoTree>(*Db);
        Tree->Load();
    }
    // Looks memos up by name, so every test keeps names unique. An unknown name reads 0 from the
    // empty cursor.
    qint64 Id(const QString& name) {
        Db->AddParamText(":n", name);
        return Db->GetTable("SELECT id FROM memos WHERE nme=:n")->FieldAsInteger(0);
    }
    // Reads idx straight from the table rather than from the tree, to check what was stored.
    qint64 Idx(const QString& name) {
        Db->AddParamText(":n", name);
        return Db->GetTable("SELECT idx FROM memos WHERE nme=:n")->FieldAsInteger(0);
    }
};

} // namespace

// Each private slot runs as one QtTest test function.
class TestMemoTree : public QObject {
    Q_OBJECT

private slots:
    void createInEmptyBook();
    void createPositions();
    void createSubMemoGoesFirst();
    void namesStoredAsTyped();
    void deleteChoosesNextCurrent();
    void deleteRemovesSubtreeAndAttachments();
    void moveTargets();
    void applyMoveSameParent();
    void applyMoveOtherParent();
    void loadOrdersByIdx();
    void deleteInsideACycle();
    void failedOperationChangesNothing();
    void randomOperationsMatchPlainQueries();
};

// An empty book has no first root. The first memo lands at top level idx 0, expanded, with an
// empty dat that must be stored with type text.
void TestMemoTree::createInEmptyBook() {
    TBook b;
    QCOMPARE(b.Tree->FirstRoot(), 0);
    const auto c = b.Tree->CreateMemo(0, "first");
    QCOMPARE(c.Parent, 0);
    QCOMPARE(c.Position, 0);
    QCOMPARE(Rows(*b.Db), QString("%1:0:0:1:first").arg(c.Id));
    auto t = b.Db->GetTable("SELECT typeof(dat), length(dat) FROM memos");
    QCOMPARE(t->FieldAsString(0), QString("text"));
    QCOMPARE(b.Tree->FirstRoot(), c.Id);
}

// a, b, c and d are each created after the previous one, giving top-level idx 0 to 3.
void TestMemoTree::createPositions() {
    TBook b;
    const qint64 a = b.Tree->CreateMemo(0, "a").Id;
    const qint64 bb = b.Tree->CreateMemo(a, "b").Id;
    const qint64 c = b.Tree->CreateMemo(bb, "c").Id;
    // After the last of three: idx 3, nothing renumbered.
    const auto d = b.Tree->CreateMemo(c, "d");
    QCOMPARE(d.Position, 3);
    QCOMPARE(Names(*b.Tree, 0), (QStringList{"a", "b", "c", "d"}));
    // After the first: idx 1, the others move down.
    b.Tree->CreateMemo(a, "x");
    QCOMPARE(Names(*b.Tree, 0), (QStringList{"a", "x", "b", "c", "d"}));
    QCOMPARE(b.Idx("b"), 2);
    QCOMPARE(b.Idx("d"), 4);
    QVERIFY(OrderIsGapFree(*b.Db));
    // A current memo that no longer exists counts as none.
    QCOMPARE(b.Tree->CreateMemo(9999, "top").Position, 0);
    QCOMPARE(Names(*b.Tree, 0).first(), QString("top"));
}

void TestMemoTree::createSubMemoGoesFirst() {
    TBook b;
    const qint64 p = b.Tree->CreateMemo(0, "p").Id;
    // The parent is collapsed directly in the table and the tree reloaded, so the check below
    // shows that sub-memo creation writes no exp change to the parent.
    b.Db->ExecSQL(QString("UPDATE memos SET exp=0 WHERE id=%1").arg(p));
    b.Tree->Load();
    b.Tree->CreateSubMemo(p, "one");
    b.Tree->CreateSubMemo(p, "two");
    const auto c = b.Tree->CreateSubMemo(p, "three");
    QCOMPARE(c.Position, 0);
    // Each sub-memo goes first, so the order is the reverse of creation and "one" has been pushed
    // to idx 2.
    QCOMPARE(Names(*b.Tree, p), (QStringList{"three", "two", "one"}));
    QCOMPARE(b.Idx("one"), 2);
    // The parent's expand state is not changed.
    QCOMPARE(b.Db->GetTable(QString("SELECT exp FROM memos WHERE id=%1").arg(p))->FieldAsInteger(0),
             0);
}

void TestMemoTree::namesStoredAsTyped() {
    TBook b;
    // Markup, both quote kinds and a backslash must come back byte for byte. The empty rename
    // below must read back as an empty string.
    const QString name = "<b>\"quoted\" it's & more\\";
    const qint64 id = b.Tree->CreateMemo(0, name).Id;
    QCOMPARE(b.Db->GetTable("SELECT nme FROM memos")->FieldAsString(0), name);
    b.Tree->Rename(id, "");
    QCOMPARE(b.Db->GetTable("SELECT nme FROM memos")->FieldAsString(0), QString());
    b.Tree->Rename(id, "x'); DROP TABLE memos; --");
    // Reloads from the table so the name is checked as stored, not as cached.
    b.Tree->Load();
    QCOMPARE(b.Tree->Node(id)->Name, QString("x'); DROP TABLE memos; --"));
}

void TestMemoTree::deleteChoosesNextCurrent() {
    TBook b;
    const qint64 p = b.Tree->CreateMemo(0, "p").Id;
    const qint64 c1 = b.Tree->CreateSubMemo(p, "c3").Id;
    const qint64 c2 = b.Tree->CreateSubMemo(p, "c2").Id;
    // The names are chosen so that the order reads c1, c2, c3, while the variables hold ids in
    // creation order: c3 is the memo named "c1".
    const qint64 c3 = b.Tree->CreateSubMemo(p, "c1").Id;
    Q_UNUSED(c1);
    // The middle one of three: the third takes its place.
    auto d = b.Tree->DeleteMemo(c2);
    QCOMPARE(d.NextCurrent, b.Id("c3"));
    QCOMPARE(Names(*b.Tree, p), (QStringList{"c1", "c3"}));
    QCOMPARE(b.Idx("c3"), 1);
    // The last: the new last.
    d = b.Tree->DeleteMemo(b.Id("c3"));
    // "c3" was last, so the new last memo, named "c1" (id c3), is chosen.
    QCOMPARE(d.NextCurrent, c3);
    // The only child: nothing, never the parent.
    d = b.Tree->DeleteMemo(c3);
    QCOMPARE(d.NextCurrent, 0);
    QCOMPARE(d.Parent, p);
    QVERIFY(b.Tree->Children(p).empty());
}

// top has the children c0 and c, c has gc and gc has ggc, so deleting top removes five memos. Each
// memo but c0 owns one attachment; only keep's row and keep's attachment may remain.
void TestMemoTree::deleteRemovesSubtreeAndAttachments() {
    TBook b;
    const qint64 keep = b.Tree->CreateMemo(0, "keep").Id;
    const qint64 top = b.Tree->CreateMemo(keep, "top").Id;
    const qint64 c = b.Tree->CreateSubMemo(top, "c").Id;
    const qint64 gc = b.Tree->CreateSubMemo(c, "gc").Id;
    const qint64 ggc = b.Tree->CreateSubMemo(gc, "ggc").Id;
    b.Tree->CreateSubMemo(top, "c0");
    for (qint64 owner : {keep, top, c, gc, ggc})
        b.Db->ExecSQL(QString("INSERT INTO attachments (pid,sze,nme,dat) VALUES (%1,1,\"f\",x'00')")
                          .arg(owner));
    const auto d = b.Tree->DeleteMemo(top);
    QCOMPARE(d.Removed.size(), size_t(5));
    QCOMPARE(Rows(*b.Db), QString("%1:0:0:1:keep").arg(keep));
    auto t = b.Db->GetTable("SELECT pid FROM attachments");
    QCOMPARE(t->FieldAsInteger(0), keep);
    QVERIFY(!t->Next());
    // top sat at idx 1 and after the delete nothing is at idx 1, so the last remaining sibling is
    // chosen.
    QCOMPARE(d.NextCurrent, keep); // the last sibling
    QCOMPARE(b.Tree->Count(), 1);
}

void TestMemoTree::moveTargets() {
    TBook b;
    // Top level is a(0), m(1), z(2), and "only" is m's sole child.
    const qint64 a = b.Tree->CreateMemo(0, "a").Id;
    const qint64 m = b.Tree->CreateMemo(a, "m").Id;
    const qint64 z = b.Tree->CreateMemo(m, "z").Id;
    const qint64 only = b.Tree->CreateSubMemo(m, "only").Id;

    QCOMPARE(b.Tree->MoveUpTarget(a).has_value(), false);
    QCOMPARE(b.Tree->MoveUpTarget(m)->Position, 0);
    QCOMPARE(b.Tree->MoveDownTarget(z).has_value(), false);
    // m at idx 1 gives 3: the position is counted in the list that still contains m, so it lands
    // after z once m is taken out.
    QCOMPARE(b.Tree->MoveDownTarget(m)->Position, 3); // idx + 2: counted before it leaves
    QCOMPARE(b.Tree->MoveParentTarget(a).has_value(), false);
    const auto up = b.Tree->MoveParentTarget(only);
    QCOMPARE(up->Parent, 0);
    // Position 1 is m's own idx, so "only" is placed just before m.
    QCOMPARE(up->Position, 1); // just before its former parent
    // A memo with no siblings has no memo to move under.
    QCOMPARE(b.Tree->MoveChildTarget(only).has_value(), false);
    // The later sibling with the lowest id comes first, else the earlier one.
    QCOMPARE(b.Tree->MoveChildTarget(m)->Parent, z);
    QCOMPARE(b.Tree->MoveChildTarget(z)->Parent, a);
    QCOMPARE(b.Tree->MoveChildTarget(z)->Position, 0);
}

void TestMemoTree::applyMoveSameParent() {
    TBook b;
    qint64 prev = 0;
    // Five top-level memos, m0 to m4 at idx 0 to 4. ApplyMove takes id, new parent, old parent,
    // new position, old position.
    for (const char* n : {"m0", "m1", "m2", "m3", "m4"})
        prev = b.Tree->CreateMemo(prev, n).Id;
    // From 1 to 3: it gets 3, the two between get 1 and 2.
    b.Tree->ApplyMove(b.Id("m1"), 0, 0, 3, 1);
    QCOMPARE(Names(*b.Tree, 0), (QStringList{"m0", "m2", "m3", "m1", "m4"}));
    QCOMPARE(b.Idx("m2"), 1);
    QCOMPARE(b.Idx("m3"), 2);
    QCOMPARE(b.Idx("m1"), 3);
    // And back down from 3 to 0.
    b.Tree->ApplyMove(b.Id("m1"), 0, 0, 0, 3);
    QCOMPARE(Names(*b.Tree, 0), (QStringList{"m1", "m0", "m2", "m3", "m4"}));
    QVERIFY(OrderIsGapFree(*b.Db));
    // Reloading from the table gives the same order, so the stored idx values and the in-memory
    // order agree.
    b.Tree->Load();
    QCOMPARE(Names(*b.Tree, 0), (QStringList{"m1", "m0", "m2", "m3", "m4"}));
}

void TestMemoTree::applyMoveOtherParent() {
    TBook b;
    // p has the children p0, p1, p2 at idx 0 to 2; q has q0 and q1.
    const qint64 p = b.Tree->CreateMemo(0, "p").Id;
    const qint64 q = b.Tree->CreateMemo(p, "q").Id;
    b.Tree->CreateSubMemo(p, "p2");
    b.Tree->CreateSubMemo(p, "p1");
    b.Tree->CreateSubMemo(p, "p0");
    b.Tree->CreateSubMemo(q, "q1");
    b.Tree->CreateSubMemo(q, "q0");
    // Moving p1 from p idx 1 to q idx 1 pulls p2 down to 1 and pushes q1 up to 2.
    b.Tree->ApplyMove(b.Id("p1"), q, p, 1, 1);
    QCOMPARE(Names(*b.Tree, p), (QStringList{"p0", "p2"}));
    QCOMPARE(Names(*b.Tree, q), (QStringList{"q0", "p1", "q1"}));
    QVERIFY(OrderIsGapFree(*b.Db));
    // To the top level, at the end.
    b.Tree->ApplyMove(b.Id("q1"), 0, q, 2, 2);
    QCOMPARE(Names(*b.Tree, 0), (QStringList{"p", "q", "q1"}));
    QVERIFY(OrderIsGapFree(*b.Db));
    // The expand state is untouched by moves.
    b.Tree->SetExpanded(b.Id("p2"), false);
    b.Tree->ApplyMove(b.Id("p2"), q, p, 0, 1);
    QCOMPARE(b.Tree->Node(b.Id("p2"))->Exp, false);
}

void TestMemoTree::loadOrdersByIdx() {
    TBook b;
    // Ids are set by hand, so id order differs from idx order: the tree must sort siblings by idx.
    // Memo 4 names a parent 77 that does not exist, and it must not appear at the top level.
    b.Db->ExecSQL("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (5,0,1,1,\"second\",\"\")");
    b.Db->ExecSQL("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (9,0,0,0,\"first\",\"\")");
    b.Db->ExecSQL("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (3,5,0,1,\"child\",\"\")");
    b.Db->ExecSQL("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (4,77,0,1,\"orphan\",\"\")");
    b.Tree->Load();
    QCOMPARE(Names(*b.Tree, 0), (QStringList{"first", "second"}));
    // The first root is the top-level memo with idx 0, here id 9, not the lowest id.
    QCOMPARE(b.Tree->FirstRoot(), 9);
    QCOMPARE(Names(*b.Tree, 5), QStringList{"child"});
    QCOMPARE(b.Tree->Node(9)->Exp, false);
}

// A damaged book whose memos are each other's parents: the page never shows
// them, but deleting one must end and leave the rest of the tree usable.
void TestMemoTree::deleteInsideACycle() {
    TBook b;
    // Memos 2 and 3 are each other's parent, so neither is reachable from the top level.
    b.Db->ExecSQL("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (1,0,0,1,\"top\",\"\")");
    b.Db->ExecSQL("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (2,3,0,1,\"a\",\"\")");
    b.Db->ExecSQL("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (3,2,0,1,\"b\",\"\")");
    b.Tree->Load();
    const auto d = b.Tree->DeleteMemo(2);
    // Both memos of the cycle are removed, 2 first, and the walk through the cycle ends.
    QCOMPARE(d.Removed, (std::vector<qint64>{2, 3}));
    QCOMPARE(b.Tree->Count(), 1);
    QCOMPARE(b.Db->GetTable("SELECT count(*) FROM memos")->FieldAsInteger(0), 1);
    const qint64 id = b.Tree->CreateSubMemo(1, "new").Id;
    QCOMPARE(Names(*b.Tree, 1), QStringList{"new"});
    QCOMPARE(b.Tree->Node(id)->Pid, 1);
}

void TestMemoTree::failedOperationChangesNothing() {
    TBook b;
    const qint64 a = b.Tree->CreateMemo(0, "a").Id;
    // Top level holds a, top and after; top has the child c, and c has gc.
    const qint64 top = b.Tree->CreateMemo(a, "top").Id;
    b.Tree->CreateMemo(top, "after");
    const qint64 c = b.Tree->CreateSubMemo(top, "c").Id;
    const qint64 gc = b.Tree->CreateSubMemo(c, "gc").Id;
    // The store refuses half way through the subtree.
    b.Db->ExecSQL(QString("CREATE TRIGGER refuse BEFORE DELETE ON memos WHEN old.id=%1 BEGIN "
                          "SELECT RAISE(ABORT, 'refused'); END")
                      .arg(gc));
    // Taken after the trigger exists; a trigger adds no row to memos, so the snapshot stays
    // comparable.
    const QString before = Rows(*b.Db);
    // The abort on gc happens after some of the subtree could already be gone. The table must
    // still equal the snapshot and the tree must still show every memo.
    QVERIFY_THROWS_EXCEPTION(ESQLiteException, b.Tree->DeleteMemo(top));
    QCOMPARE(Rows(*b.Db), before);
    QCOMPARE(Names(*b.Tree, 0), (QStringList{"a", "top", "after"}));
    QCOMPARE(Names(*b.Tree, c), QStringList{"gc"});
    // A failed move leaves the order as it was, too.
    b.Db->ExecSQL(QString("CREATE TRIGGER refuse2 BEFORE UPDATE OF idx ON memos WHEN old.id=%1 "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                      .arg(b.Id("after")));
    // Moving a from idx 0 to 2 must renumber "after", which the trigger refuses. Both the table
    // and the tree order must stay as they were.
    QVERIFY_THROWS_EXCEPTION(ESQLiteException, b.Tree->ApplyMove(a, 0, 0, 2, 0));
    QCOMPARE(Rows(*b.Db), before);
    QCOMPARE(Names(*b.Tree, 0), (QStringList{"a", "top", "after"}));
    // The connection is usable afterwards.
    b.Tree->Rename(a, "A");
    QCOMPARE(Names(*b.Tree, 0).first(), QString("A"));
}

// Runs 400 random steps on two books made the same way, one through TMemoTree and one through
// TReferenceTree. The table dumps are compared after every step. The fixed seed makes every run
// take the same steps.
void TestMemoTree::randomOperationsMatchPlainQueries() {
    // The same operations on two books: one through the tree, one through plain queries.
    TBook mine;
    TTempFolder refFolder;
    CreateTestBook(refFolder.File("r.qn"));
    TSQLiteDatabase refDb(refFolder.File("r.qn"));
    TReferenceTree ref(refDb);
    QRandomGenerator rng(20261212);
    QList<qint64> ids;
    // Picks a random live memo id, or 0 when none exist. While fewer than five ids exist every
    // step creates, so a step with cur 0 is always a create.
    auto pick = [&] { return ids.isEmpty() ? 0 : ids[rng.bounded(int(ids.size()))]; };
    for (int step = 0; step < 400; ++step) {
        // op 0 creates after cur and op 1 creates a sub-memo. op 2 deletes one time in three and
        // otherwise falls through to a move, as ops 3 to 5 do.
        const int op = ids.size() < 5 ? 0 : rng.bounded(6);
        const qint64 cur = pick();
        const QString name = QString("n%1").arg(step);
        if (op == 0) {
            const qint64 id = mine.Tree->CreateMemo(cur, name).Id;
            // Comparing ids requires both books to hand out the same new id for the same step.
            QCOMPARE(ref.Create(cur, name), id);
            ids << id;
        } else if (op == 1) {
            const qint64 id = mine.Tree->CreateSubMemo(cur, name).Id;
            QCOMPARE(ref.CreateSub(cur, name), id);
            ids << id;
        } else if (op == 2 && rng.bounded(3) == 0) {
            const auto d = mine.Tree->DeleteMemo(cur);
            QCOMPARE(ref.Delete(cur), d.NextCurrent);
            // Every removed id, descendants included, leaves the pool so it is never picked again.
            for (qint64 r : d.Removed)
                ids.removeAll(r);
        } else {
            // A move as the page would report it: to a random place under a random
            // parent that is not inside the moved subtree.
            qint64 parent = rng.bounded(4) == 0 ? 0 : pick();
            for (qint64 p = parent; p; p = mine.Tree->Node(p)->Pid)
                if (p == cur)
                    parent = 0;
            const auto* node = mine.Tree->Node(cur);
            const qint64 oldParent = node->Pid, oldPos = node->Idx;
            qint64 count = qint64(mine.Tree->Children(parent).size());
            // Under the same parent the moved memo is already counted among the children, so there
            // is one fewer place. newPos then lies in [0, count], where count means the end.
            if (parent == oldParent)
                --count;
            const qint64 newPos = rng.bounded(int(count + 1));
            mine.Tree->ApplyMove(cur, parent, oldParent, newPos, oldPos);
            ref.Move(cur, parent, oldParent, newPos, oldPos);
        }
        QCOMPARE(Rows(*mine.Db), Rows(refDb));
    }
    // Besides matching the reference, every sibling group must still run 0, 1, 2, and so on.
    QVERIFY(OrderIsGapFree(*mine.Db));
    // The picture in memory is the book's tree.
    TMemoTree fresh(*mine.Db);
    fresh.Load();
    for (qint64 id : ids)
        QCOMPARE(Names(fresh, id), Names(*mine.Tree, id));
    QCOMPARE(Names(fresh, 0), Names(*mine.Tree, 0));
}

FOLIONEST_TEST_MAIN_CORE(TestMemoTree)
#include "tst_memotree.moc"
