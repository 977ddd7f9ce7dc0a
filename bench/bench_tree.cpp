// Tree operations and page building in a book of 100,000 memos against one of
// 100 memos. The ratio large/small of each shows whether its cost grows with
// the book; page building is also set against one bare scan of the memos table.
#include "BenchSupport.h"
#include "BookStore.h"
#include "MemoTree.h"
#include "TreePage.h"

#include <QFile>

#include <map>
#include <memory>

namespace {

const QString kPassword = QStringLiteral("bench password");

struct TBenchBook {
    std::unique_ptr<TSQLiteDatabase> Db;
    std::unique_ptr<TMemoTree> Tree;
    std::vector<std::vector<qint64>> Levels; // memo ids per level
};

struct TLevel {
    int Count;   // memos on this level
    int Parents; // spread over the first this many memos of the level above (0: all)
};

// Five levels; each level's memos spread evenly over (some of) the level above.
TBenchBook MakeBook(const char* name, const std::vector<TLevel>& levels) {
    const QString path = BenchFolder() + QLatin1Char('/') + QLatin1String(name);
    QFile::remove(path);
    TBenchBook b;
    b.Db = std::make_unique<TSQLiteDatabase>(path);
    KeyBook(*b.Db, kPassword);
    CreateBookTables(*b.Db);
    const QString markup =
        QStringLiteral("<p>Memo text with <b>some</b> markup.</p>").repeated(50).left(2048);
    const QByteArray blob = Utf16LeBytes(markup);
    b.Db->ExecSQL(QStringLiteral("BEGIN"));
    std::vector<qint64> above{0};
    for (const TLevel& l : levels) {
        std::vector<qint64> level;
        std::map<qint64, int> nextIdx;
        const size_t parents = l.Parents ? size_t(l.Parents) : above.size();
        for (int i = 0; i < l.Count; ++i) {
            const qint64 parent = above[size_t(i) % parents];
            b.Db->AddParamText(QStringLiteral(":nme"), QStringLiteral("Memo %1").arg(i));
            b.Db->AddParamBlob(QStringLiteral(":dat"), blob);
            b.Db->ExecSQL(QStringLiteral("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES "
                                         "(%1,%2,1,:nme,:dat)")
                              .arg(parent)
                              .arg(nextIdx[parent]++));
            level.push_back(b.Db->LastInsertRowID());
        }
        b.Levels.push_back(level);
        above = level;
    }
    b.Db->ExecSQL(QStringLiteral("COMMIT"));
    b.Tree = std::make_unique<TMemoTree>(*b.Db);
    b.Tree->Load();
    return b;
}

TBenchBook& Large() {
    static TBenchBook b =
        MakeBook("large.qn", {{10, 0}, {100, 0}, {1000, 0}, {10000, 0}, {88890, 0}});
    return b;
}
// Shaped so that the memos the operations touch have groups of the same size as
// in the large book: ten siblings, ten siblings of the parent, children below.
TBenchBook& Small() {
    static TBenchBook b = MakeBook("small.qn", {{1, 0}, {10, 1}, {10, 1}, {70, 10}, {9, 10}});
    return b;
}
TBenchBook& Book(const benchmark::State& state) {
    return state.range(0) ? Large() : Small();
}

TTreePageOptions PageOptions() {
    TTreePageOptions o;
    o.BookName = QStringLiteral("Bench");
    o.FontName = QStringLiteral("Sans");
    // Library texts of the real sizes.
    static const QByteArray style(20495, 's'), jquery(86841, 'j'), treeJs(141869, 't');
    o.Style = QLatin1StringView(style);
    o.Jquery = QLatin1StringView(jquery);
    o.TreeJs = QLatin1StringView(treeJs);
    return o;
}

// A memo of the middle level, whose sibling group has the same size in both books.
qint64 MiddleMemo(TBenchBook& b) {
    // In the large book the tenth memo of level 2 is the fifth child of its parent.
    return b.Levels[2][b.Levels[2].size() > 100 ? 400 : 5];
}

void BM_BuildPage(benchmark::State& state) {
    TBenchBook& b = Book(state);
    const TTreePageOptions o = PageOptions();
    const auto build = [&] {
        TMemoTree tree(*b.Db);
        tree.Load();
        benchmark::DoNotOptimize(BuildTreePage(tree, o));
    };
    // The first builds after the book was written run slower on their own (whichever
    // benchmark comes first pays for it), so one untimed build goes first.
    build();
    for (auto _ : state)
        build();
}

// The two halves of page building, to see where its time goes.
void BM_LoadTree(benchmark::State& state) {
    TBenchBook& b = Book(state);
    for (auto _ : state) {
        TMemoTree tree(*b.Db);
        tree.Load();
        benchmark::DoNotOptimize(tree.Count());
    }
}

void BM_PageText(benchmark::State& state) {
    TBenchBook& b = Book(state);
    const TTreePageOptions o = PageOptions();
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildTreePage(*b.Tree, o));
}

void BM_BareSelect(benchmark::State& state) {
    TBenchBook& b = Book(state);
    for (auto _ : state) {
        qint64 n = 0;
        // Fetching the values is part of any use of the query.
        for (auto t = b.Db->GetTable(QStringLiteral("SELECT id,pid,nme,exp FROM memos")); !t->Eof();
             t->Next())
            n += t->FieldAsInteger(0) + t->FieldAsInteger(1) + t->FieldAsString(2).size() +
                 t->FieldAsInteger(3);
        benchmark::DoNotOptimize(n);
    }
}

void BM_Create(benchmark::State& state) {
    TBenchBook& b = Book(state);
    const qint64 at = MiddleMemo(b);
    for (auto _ : state) {
        const auto c = b.Tree->CreateMemo(at, QStringLiteral("new"));
        benchmark::DoNotOptimize(
            ScriptCreateNode(c.Parent, c.Id, QStringLiteral("new"), c.Position));
        state.PauseTiming();
        b.Tree->DeleteMemo(c.Id);
        state.ResumeTiming();
    }
}

void BM_CreateSub(benchmark::State& state) {
    TBenchBook& b = Book(state);
    const qint64 at = MiddleMemo(b);
    for (auto _ : state) {
        const auto c = b.Tree->CreateSubMemo(at, QStringLiteral("new"));
        benchmark::DoNotOptimize(ScriptCreateNode(c.Parent, c.Id, QStringLiteral("new"), 0));
        state.PauseTiming();
        b.Tree->DeleteMemo(c.Id);
        state.ResumeTiming();
    }
}

void BM_Rename(benchmark::State& state) {
    TBenchBook& b = Book(state);
    const qint64 at = MiddleMemo(b);
    int n = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("renamed %1").arg(n++);
        b.Tree->Rename(at, name);
        benchmark::DoNotOptimize(ScriptRenameNode(at, name));
    }
}

void BM_Delete50(benchmark::State& state) {
    TBenchBook& b = Book(state);
    const qint64 at = MiddleMemo(b);
    for (auto _ : state) {
        state.PauseTiming();
        // A memo with 50 descendants: 5 children with 9 grandchildren each.
        const qint64 top = b.Tree->CreateMemo(at, QStringLiteral("doomed")).Id;
        for (int i = 0; i < 5; ++i) {
            const qint64 c = b.Tree->CreateSubMemo(top, QStringLiteral("c")).Id;
            for (int j = 0; j < 9; ++j)
                b.Tree->CreateSubMemo(c, QStringLiteral("g"));
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(b.Tree->DeleteMemo(top));
    }
}

// A move button: find the target, then store the move the page reports back.
using TMoveTargetOf = std::optional<TMemoTree::TMoveTarget> (TMemoTree::*)(qint64) const;

void MoveAndBack(TMemoTree& tree, qint64 id, TMoveTargetOf target) {
    const auto* n = tree.Node(id);
    const qint64 oldParent = n->Pid, oldPos = n->Idx;
    const auto t = (tree.*target)(id);
    if (!t)
        return;
    // The page reports final positions; moving down counts the old place too.
    qint64 finalPos = t->Position;
    if (t->Parent == oldParent && finalPos > oldPos)
        --finalPos;
    benchmark::DoNotOptimize(ScriptMoveNode(id, t->Parent, t->Position));
    tree.ApplyMove(id, t->Parent, oldParent, finalPos, oldPos);
    // Put it back so that every iteration does the same work.
    tree.ApplyMove(id, oldParent, t->Parent, oldPos, finalPos);
}

// One of the four move buttons, named by the benchmark's capture.
void BM_Move(benchmark::State& state, TMoveTargetOf target) {
    TBenchBook& b = Book(state);
    const qint64 at = MiddleMemo(b);
    for (auto _ : state)
        MoveAndBack(*b.Tree, at, target);
}

void BM_Drag(benchmark::State& state) {
    TBenchBook& b = Book(state);
    const qint64 at = MiddleMemo(b);
    const qint64 other = b.Levels[2][0];
    for (auto _ : state) {
        const auto* n = b.Tree->Node(at);
        const qint64 oldParent = n->Pid, oldPos = n->Idx;
        b.Tree->ApplyMove(at, other, oldParent, 1, oldPos);
        b.Tree->ApplyMove(at, oldParent, other, oldPos, 1);
    }
}

} // namespace

#define TREE_BENCH(fn) BENCHMARK(fn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)
// A scan of the large book takes long enough to be disturbed by anything else
// the machine does: five runs each, compared by their medians.
TREE_BENCH(BM_BuildPage)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
TREE_BENCH(BM_BareSelect)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
TREE_BENCH(BM_LoadTree)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
TREE_BENCH(BM_PageText)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
TREE_BENCH(BM_Create);
TREE_BENCH(BM_CreateSub);
TREE_BENCH(BM_Rename);
TREE_BENCH(BM_Delete50);
#define MOVE_BENCH(name, target)                                                                   \
    BENCHMARK_CAPTURE(BM_Move, name, target)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)
MOVE_BENCH(up, &TMemoTree::MoveUpTarget);
MOVE_BENCH(down, &TMemoTree::MoveDownTarget);
MOVE_BENCH(above, &TMemoTree::MoveParentTarget);
MOVE_BENCH(below, &TMemoTree::MoveChildTarget);
TREE_BENCH(BM_Drag);

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> ratios;
    for (const char* n : {"BM_Create", "BM_CreateSub", "BM_Rename", "BM_Delete50", "BM_Move/up",
                          "BM_Move/down", "BM_Move/above", "BM_Move/below", "BM_Drag"})
        ratios.emplace_back(std::string(n) + "/1", std::string(n) + "/0");
    ratios.emplace_back("BM_BuildPage/1", "BM_BareSelect/1");
    return RunBenchmarksWithRatios(argc, argv, ratios);
}
