// The tree page in the real book window, for generated books of 100 memos, 3,000 memos at one
// level, 20,020 in three levels (all expanded) and 100,000 collapsed: open until the tree is
// painted, select, move up and create at the top level, rename, and expanding a memo of 999
// children. Each is timed from C++ (the action until the page has painted its result) and
// inside the page (from just before the host's script until that frame). Every book is opened
// in a new window with new browsers, once the program's way and once the earlier one (the page
// as a data URL, as long as it fits one, and the tree control's own redraws), interleaved round
// by round; medians are printed with the ratios the tree page is judged by. Also timed: an
// empty page shown in a new browser, the floor of every open.
//
// Needs a display: xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/bench/bench_treepage
// FOLIONEST_BENCH_ROUNDS sets the rounds (default 3); FOLIONEST_BENCH_BEFORE=0 skips the
// earlier way.
#include "Application.h"
#include "BenchSupport.h"
#include "BookFrm.h"
#include "BookStore.h"
#include "Browser.h"
#include "BrowserRuntime.h"
#include "MessageBoxes.h"
#include "TreePage.h"
#include "Utils.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Big books take minutes to open in the earlier way the benchmark compares with.
bool WaitLong(const std::function<bool()>& pred) {
    return WaitFor(pred, 180000);
}

QElapsedTimer& Clock() {
    static QElapsedTimer clock;
    return clock;
}
double NowMs() {
    return double(Clock().nsecsElapsed()) / 1e6;
}

// After the page's next frame: its time since benchT0 (the document's start when unset), and
// how much of it the scripts before this one took, as a message.
const char* const kFrameScript = "(function(){var t0=window.benchT0||0,s=performance.now()-t0;"
                                 "requestAnimationFrame(function(){setTimeout(function(){"
                                 "alert('bench:frame:'+(performance.now()-t0)+':'+s);},0);});})();";

struct TBookSpec {
    const char* Name;
    int Top;      // memos at the top level
    int Children; // below each top memo
    int Grand;    // below each child
    bool Expanded;
};

const TBookSpec kBooks[] = {
    {"100", 100, 0, 0, false},
    {"3000 flat", 3000, 0, 0, false},
    {"20020 expanded", 20, 20, 49, true},
    {"100000 collapsed", 100, 999, 0, false},
};

QString BookPath(const TBookSpec& spec) {
    return BenchFolder() + QStringLiteral("/%1.qn").arg(QString::fromLatin1(spec.Name));
}

void MakeBook(const TBookSpec& spec) {
    const QString path = BookPath(spec);
    QFile::remove(path);
    TSQLiteDatabase db(path);
    CreateBookTables(db);
    db.ExecSQL(QStringLiteral("BEGIN"));
    qint64 id = 0;
    auto add = [&](qint64 parent, int idx) {
        db.AddParamText(QStringLiteral(":nme"), QStringLiteral("Memo number %1").arg(id + 1));
        db.ExecSQL(QStringLiteral("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES "
                                  "(%1,%2,%3,%4,:nme,\"\")")
                       .arg(++id)
                       .arg(parent)
                       .arg(idx)
                       .arg(spec.Expanded ? 1 : 0));
        return id;
    };
    std::vector<qint64> top, children;
    for (int i = 0; i < spec.Top; ++i)
        top.push_back(add(0, i));
    for (qint64 t : top)
        for (int i = 0; i < spec.Children; ++i)
            children.push_back(add(t, i));
    for (qint64 c : children)
        for (int i = 0; i < spec.Grand; ++i)
            add(c, i);
    db.ExecSQL(QStringLiteral("COMMIT"));
}

class TBenchHost : public QWidget, public TBookHost {
public:
    void RemoveBookTab(TBookForm*) override {}
    void BookStatusChanged(TBookForm*) override {}
};

// Times of one kind: from C++, inside the page, and of that the page's scripts.
struct TSamples {
    std::vector<double> Host, Page, Script;
};
std::map<std::string, TSamples> Results;

void Record(const std::string& key, double hostMs, double pageMs, double scriptMs = 0) {
    Results[key].Host.push_back(hostMs);
    Results[key].Page.push_back(pageMs);
    Results[key].Script.push_back(scriptMs);
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One book open in a new window with new browsers.
class TOpenBook {
public:
    TBenchHost Host;
    QPointer<TBookForm> Form;
    QStringList Messages;
    std::vector<double> MessageTimes;
    double Navigation = 0; // the tree page's load started

    bool Open(const TBookSpec& spec, const std::string& key) {
        Host.setLayout(new QVBoxLayout);
        Host.layout()->setContentsMargins(0, 0, 0, 0);
        Host.resize(1200, 800);
        const double start = NowMs();
        Form = new TBookForm(&Host, &Host);
        Form->BookFileName = BookPath(spec);
        QObject::connect(Form->TreeChromium, &TChromium::JsDialogDelivered,
                         [this](const QString& m) {
                             Messages << m;
                             MessageTimes.push_back(NowMs());
                         });
        Host.layout()->addWidget(Form);
        Host.show();
        if (QWebEnginePage* page = Form->TreeChromium->Page())
            QObject::connect(page, &QWebEnginePage::loadStarted, [this] { Navigation = NowMs(); });
        if (!WaitLong([&] { return Messages.contains(QStringLiteral("ready")); }))
            return false;
        const double ready = MessageTimes[size_t(Messages.indexOf(QStringLiteral("ready")))];
        double page = 0, script = 0;
        if (!Frame(page, script))
            return false;
        const double painted = NowMs();
        Record(key + "|open", painted - start, page, script);
        Record(key + "|open: to navigation", Navigation - start, 0);
        Record(key + "|open: navigation to ready", ready - Navigation, 0);
        // The first memo is selected and shown once the page is ready.
        return WaitLong([&] { return Form->CurrentID == QLatin1String("1"); });
    }

    void Close() {
        if (!Form)
            return;
        Form->close();
        WaitFor([&] { return Form.isNull(); });
    }

    // Waits for the page's next frame; page: its time since benchT0, script: the part the
    // scripts before took.
    bool Frame(double& page, double& script) {
        const qsizetype from = Messages.size();
        Form->TreeChromium->ExecuteJavaScript(QString::fromLatin1(kFrameScript));
        qsizetype at = -1;
        if (!WaitLong([&] {
                for (qsizetype i = from; i < Messages.size(); ++i)
                    if (Messages[i].startsWith(QLatin1String("bench:frame:"))) {
                        at = i;
                        return true;
                    }
                return false;
            }))
            return false;
        const QStringList v = Messages[at].mid(12).split(QLatin1Char(':'));
        page = v.value(0).toDouble();
        script = v.value(1).toDouble();
        return true;
    }

    // Waits for a message of the page that starts with prefix, after the first `from`.
    bool WaitMessage(qsizetype from, const QString& prefix) {
        return WaitLong([&] {
            for (qsizetype i = from; i < Messages.size(); ++i)
                if (Messages[i].startsWith(prefix))
                    return true;
            return false;
        });
    }

    void MarkPageStart() {
        Form->TreeChromium->ExecuteJavaScript(QStringLiteral("window.benchT0=performance.now();"));
    }

    bool Select(qint64 id) {
        if (!Form->TreeChromium->Initialized())
            return false;
        const qsizetype from = Messages.size();
        Form->TreeChromium->ExecuteJavaScript(
            QStringLiteral("window.benchT0=performance.now();"
                           "$('#tree').jstree(true).deselect_all(true);"
                           "$('#tree').jstree(true).select_node('%1');")
                .arg(id));
        return WaitMessage(from, QStringLiteral("select_node:%1").arg(id));
    }

    // The memo is shown and the tree buttons follow it.
    bool Current(qint64 id) {
        return WaitLong(
            [&] { return Form->CurrentID == QString::number(id) && Form->UpNodeBtn->isEnabled(); });
    }

    // Times the step from start (host time) until the page has painted after it.
    bool Timed(const std::string& key, double start) {
        double page = 0, script = 0;
        if (!Frame(page, script))
            return false;
        Record(key, NowMs() - start, page, script);
        return true;
    }

    // Answers the next text input with name, taking the time just before it is confirmed.
    void AnswerInput(const QString& name, double* at) {
        QueueDialogAnswer([name, at](QDialog* d) {
            if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("Edit")))
                edit->setText(name);
            *at = NowMs();
            d->accept();
        });
    }
};

bool RunBook(const TBookSpec& spec, bool before, int repeats) {
    const std::string key = std::string(spec.Name) + (before ? "|before" : "|after");
    TOpenBook b;
    bool ok = b.Open(spec, key);
    // A top-level memo in the middle, and one next to it.
    const qint64 middle = spec.Top / 2 + 1, other = middle + 1;
    for (int r = 0; ok && r < repeats; ++r) {
        double start = NowMs();
        ok = b.Select(r % 2 ? middle : other) && b.Timed(key + "|select", start) &&
             b.Select(middle) && b.Current(middle);
        if (!ok)
            break;

        const qsizetype from = b.Messages.size();
        b.MarkPageStart();
        start = NowMs();
        b.Form->UpNodeBtn->click();
        ok = b.WaitMessage(from, QStringLiteral("move_node:")) && b.Timed(key + "|move up", start);
        if (!ok)
            break;

        double at = 0;
        const qsizetype created = b.Messages.size();
        b.MarkPageStart();
        b.AnswerInput(QStringLiteral("Created %1").arg(r), &at);
        b.Form->CreateSiblingNodeBtn->click();
        ok = b.WaitMessage(created, QStringLiteral("select_node:")) && b.Timed(key + "|create", at);
        if (!ok)
            break;

        ok = b.Select(middle) && b.Current(middle);
        if (!ok)
            break;
        b.MarkPageStart();
        b.AnswerInput(QStringLiteral("Renamed %1").arg(r), &at);
        b.Form->RenameNodeBtn->click();
        ok = b.Timed(key + "|rename", at);

        if (ok && spec.Children >= 999 && !spec.Expanded) {
            const qsizetype before = b.Messages.size();
            start = NowMs();
            b.Form->TreeChromium->ExecuteJavaScript(
                QStringLiteral("window.benchT0=performance.now();"
                               "$('#tree').jstree(true).open_node('1');"));
            ok = b.WaitMessage(before, QStringLiteral("open_node:1")) &&
                 b.Timed(key + "|expand 999 children", start);
            const qsizetype closing = b.Messages.size();
            b.Form->TreeChromium->ExecuteJavaScript(
                QStringLiteral("$('#tree').jstree(true).close_node('1',false);"));
            ok = ok && b.WaitMessage(closing, QStringLiteral("close_node:1"));
        }
    }
    b.Close();
    return ok;
}

// An empty page in a new browser: from creating it until its first frame.
bool RunEmptyPage() {
    QWidget host;
    host.resize(1200, 800);
    host.show();
    QStringList messages;
    bool created = false, loaded = false;
    TChromium browser;
    browser.OnAfterCreated = [&](TChromium*) { created = true; };
    browser.OnLoadEnd = [&](TChromium*, const QUrl&) { loaded = true; };
    QObject::connect(&browser, &TChromium::JsDialogDelivered,
                     [&](const QString& m) { messages << m; });
    const double start = NowMs();
    browser.CreateBrowser(&host);
    if (!WaitLong([&] { return created; }))
        return false;
    browser.LoadHtml(QStringLiteral("<!DOCTYPE html><html><body></body></html>"));
    if (!WaitLong([&] { return loaded; }))
        return false;
    browser.ExecuteJavaScript(QString::fromLatin1(kFrameScript));
    if (!WaitLong([&] { return !messages.isEmpty(); }))
        return false;
    const QStringList v = messages.first().mid(12).split(QLatin1Char(':'));
    Record("empty page|after|open", NowMs() - start, v.value(0).toDouble(), v.value(1).toDouble());
    bool closed = false;
    browser.OnClose = [&](TChromium*) { closed = true; };
    browser.CloseBrowser(true);
    return WaitFor([&] { return closed; });
}

// The earlier way: the page as a data URL while it fits one, and the tree control's own
// redraws.
void LoadTreePageAsBefore(TChromium* browser, const QString& html) {
    QString page = html;
    page.remove(TreeRedrawScript());
    browser->LoadPage(page);
}

void PrintResults() {
    std::printf("\n%-18s %-7s %-26s %9s %9s %9s %3s\n", "book", "way", "step", "host ms", "page ms",
                "script ms", "n");
    for (const auto& [key, samples] : Results) {
        const QStringList parts = QString::fromStdString(key).split(QLatin1Char('|'));
        std::printf("%-18s %-7s %-26s %9.1f %9.1f %9.1f %3zu\n", qPrintable(parts.value(0)),
                    qPrintable(parts.value(1)), qPrintable(parts.value(2)), Median(samples.Host),
                    Median(samples.Page), Median(samples.Script), samples.Host.size());
    }
    auto host = [](const std::string& key) {
        auto it = Results.find(key);
        return it == Results.end() ? 0.0 : Median(it->second.Host);
    };
    auto ratio = [&](const std::string& a, const std::string& b, double goal) {
        const double x = host(a), y = host(b);
        if (x > 0 && y > 0)
            std::printf("ratio %s / %s: %.2f (goal at most %.1f)\n", a.c_str(), b.c_str(), x / y,
                        goal);
    };
    std::printf("\n");
    for (const std::string way : {"|after|", "|before|"}) {
        for (const char* step : {"select", "move up", "create", "rename"})
            for (const char* big : {"3000 flat", "20020 expanded"})
                ratio(big + way + step, "100" + way + step, 2.0);
        ratio("3000 flat" + way + "open", "100" + way + "open", 1.5);
        ratio("100000 collapsed" + way + "open", "100" + way + "open", 2.0);
        ratio("100" + way + "open", "empty page|after|open", 1.5);
    }
}

} // namespace

int main(int argc, char** argv) {
    UseBenchHome();
    ConfigureBrowserRuntime(argc, argv);
    int result = 0;
    {
        TApplication app(argc, argv);
        Clock().start();
        // Design mode off: the memo page plays no part in the tree's times.
        WriteRegBool(QStringLiteral("ReadOnly"), false);
        const int rounds = qEnvironmentVariableIsSet("FOLIONEST_BENCH_ROUNDS")
                               ? qMax(1, qEnvironmentVariableIntValue("FOLIONEST_BENCH_ROUNDS"))
                               : 3;
        const bool withBefore =
            qEnvironmentVariable("FOLIONEST_BENCH_BEFORE") != QLatin1String("0");
        for (const TBookSpec& spec : kBooks)
            MakeBook(spec);
        // A browser shown once before the first round: the engine's own start is no one's.
        RunEmptyPage();
        Results.clear();
        for (int round = 0; round < rounds && result == 0; ++round) {
            std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
            if (!RunEmptyPage()) {
                std::fprintf(stderr, "the empty page did not finish\n");
                result = 1;
            }
            for (const TBookSpec& spec : kBooks) {
                for (const bool before : {false, true}) {
                    if (before && !withBefore)
                        continue;
                    TBookForm::SetTreePageLoader(before ? LoadTreePageAsBefore
                                                        : TBookForm::TTreePageLoader());
                    // The book is made again: every round starts from the same tree.
                    MakeBook(spec);
                    if (!RunBook(spec, before, 3)) {
                        std::fprintf(stderr, "%s (%s) did not finish\n", spec.Name,
                                     before ? "before" : "after");
                        result = 1;
                    }
                }
            }
        }
        TBookForm::SetTreePageLoader({});
        PrintResults();
        ShutdownBrowserRuntime();
    }
    return result;
}
