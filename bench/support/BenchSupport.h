#pragma once
// What the benchmarks share: a temporary folder for generated files, the sales workbook they read,
// and the process's peak resident memory.

#include "platform/pg/PgConnection.h"

#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace bench {

using Clock = std::chrono::steady_clock;
// Seconds from t0 until now.
double since(Clock::time_point t0);

// An open connection to conninfo on the program's search path ("tarsel,public").
std::unique_ptr<pg::PgConnection> connectTarsel(const QString &conninfo);

// Removed with its files when the benchmark ends.
QTemporaryDir &tempDir();

// A distributor's semicolon statement (made once per line count, in tempDir): two title lines, a
// header, `rows` lines of ISRC, title, artist, quantity, unit price, amount (decimal commas), country,
// date (dd/mm/yyyy) and platform, and a closing total line; read by bench/importer/sales-csv.
QString generateCsv(int rows);

// A sales sheet "Ventes" (made once per row count, in tempDir): two title rows, a header, then
// `rows` lines of UPC, ISRC, title, quantity, amount, percent rate and date.
QString generateXlsx(int rows);

// The resident high-water mark (VmHWM) in MB; resetPeak gives freed memory back to the system and
// starts it again from the current size (through /proc/self/clear_refs). 0 where /proc cannot be read.
void resetPeak();
double peakMb();

// Runs the registered benchmarks; without a --benchmark_filter argument, only those defaultFilter
// selects (the long sizes stay registered for an explicit filter).
int runBenchmarks(int argc, char **argv, const char *defaultFilter);

// The highest peak over a benchmark's iterations: start() before one, stop() after it; report()
// sets the counter peak_rss_mb.
class PeakRss
{
public:
    void start() const { resetPeak(); }
    void stop() { fMb = std::max(fMb, peakMb()); }
    void report(benchmark::State &state) const { state.counters["peak_rss_mb"] = fMb; }

private:
    double fMb = 0;
};

// CPU cycles of the calling thread (perf_event_open), counted only while it runs: on a shared
// virtual machine wall time swings with what the neighbours do, cycles much less. start()/stop()
// around the measured work; report() sets cycles_per_item (over `items`), or nothing where the
// kernel gives no counter.
class CpuCycles
{
public:
    CpuCycles();
    ~CpuCycles();
    CpuCycles(const CpuCycles &) = delete;
    CpuCycles &operator=(const CpuCycles &) = delete;
    void start();
    void stop();
    void report(benchmark::State &state, double items) const;

private:
    int fFd = -1, fInsFd = -1; // cycles; instructions, reported as instructions_per_item beside
    long long fTotal = 0, fAt = 0, fInsTotal = 0, fInsAt = 0;
    static long long read(int fd);
};

} // namespace bench
