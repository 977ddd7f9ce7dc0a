#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>

#include <benchmark/benchmark.h>

// A temporary folder for benchmark books, removed at exit.
QString BenchFolder();

// Settings and data of the benchmark's own, never the user's: HOME and the XDG folders
// point into BenchFolder().
void UseBenchHome();

// Resident memory of this process in kB, read from /proc/self/status: "VmRSS" now,
// "VmHWM" the peak since the last ResetPeakRss(); -1 when the field is missing.
long StatusKb(const char* field);
void ResetPeakRss();

// Runs the event loop until pred holds; false after timeoutMs.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 60000);

// Runs the registered benchmarks, then prints the ratios a benchmark file
// asks for (pairs of benchmark names) as "ratio <a>/<b>: <x>".
int RunBenchmarksWithRatios(int argc, char** argv,
                            const std::vector<std::pair<std::string, std::string>>& ratios);
