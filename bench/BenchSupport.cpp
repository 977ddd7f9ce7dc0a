/*
 * Helpers shared by the benchmark programs: a temporary folder for the whole process, HOME and the
 * XDG folders pointed into it, memory figures read from /proc/self/status, and a wait that keeps
 * the Qt event loop running. RunBenchmarksWithRatios runs every selected benchmark through
 * TRatioReporter, which keeps one time per short name. Only after all runs have ended does it
 * print the requested ratios from those times.
 */
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

QString BenchFolder() {
    // A function-local static, so it is created on the first call and removed at exit. Every
    // caller gets the same path.
    static QTemporaryDir dir;
    return dir.path();
}

namespace {

// "BM_X/1/iterations:5/repeats:5" -> "BM_X/1": ratios name benchmarks without run options.
std::string ShortName(const std::string& name) {
    size_t cut = name.size();
    // find returns npos when an option is absent, so min keeps the cut at the full length.
    for (const char* option : {"/iterations:", "/repeats:", "/min_time:"})
        cut = std::min(cut, name.find(option));
    return name.substr(0, cut);
}

// Keeps each benchmark's real time per iteration besides the normal console
// output; of a benchmark run several times, the median: one slow run on a busy
// machine should not decide a ratio.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = ShortName(r.run_name.str());
            // A benchmark with one repetition keeps its mean per iteration: 2.0 s of real time
            // over 4 iterations gives 0.5 s. With repetitions, the single runs are skipped and
            // only the median aggregate is stored.
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && r.repetitions <= 1)
                Times[name] = r.real_accumulated_time / double(r.iterations);
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                Times[name] =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int RunBenchmarksWithRatios(int argc, char** argv,
                            const std::vector<std::pair<std::string, std::string>>& ratios) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [a, b] : ratios) {
        auto ia = reporter.Times.find(a), ib = reporter.Times.find(b);
        // A pair is skipped when either side did not run, for instance when a filter left it out,
        // or when the divisor is not positive.
        if (ia == reporter.Times.end() || ib == reporter.Times.end() || ib->second <= 0)
            continue;
        std::printf("ratio %s / %s: %.3f\n", a.c_str(), b.c_str(), ia->second / ib->second);
    }
    benchmark::Shutdown();
    return 0;
}

void UseBenchHome() {
    const QByteArray home = QFile::encodeName(BenchFolder()) + "/home";
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    QDir().mkpath(QString::fromLocal8Bit(home));
}

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

void ResetPeakRss() {
    // Writing 5 to clear_refs makes Linux reset the peak (VmHWM) to the current resident size. A
    // failed write goes unnoticed.
    std::ofstream("/proc/self/clear_refs") << "5";
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        // Blocks for at most 5 ms while waiting for events, so the loop does not spin. The timeout
        // is only checked between waits, so the wait can run a little past it.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}
