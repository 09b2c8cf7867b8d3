// The import run over generated distributor files through the committed sales filters.
//
// Counters: items_per_second is records per second; peak_rss_mb the resident high-water mark of one
// run (VmHWM after resetting it through /proc/self/clear_refs); cycles_per_item the thread's CPU cycles
// per record or line, steadier than time on a shared machine. The *Reader benchmarks time our reader
// alone on the same file (text: read and split into fields; workbook: every row's cells), so the
// run's cost over the reader's own is BM_CsvRun over BM_CsvReader, BM_CsvRunStream over
// BM_CsvStreamReader and BM_XlsxRun over BM_XlsxReader, at the same size.

#include "bench/support/BenchSupport.h"
#include "importer/FilterScriptHost.h"
#include "importer/ImportRun.h"
#include "imports/SalesLevel.h"
#include "platform/text/Wtool32.h"
#include "platform/workbook/TextFile.h"
#include "platform/workbook/Workbook.h"

#include <QFile>

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

namespace {

using bench::generateCsv;
using bench::generateXlsx;

// One run as the sales import makes it: a log callback that keeps only the run's lines (detail lines
// are not built), a post callback that reads every field. Only DoImport is timed and counted.
struct RunResult
{
    long records = 0;
    bool ok = false;
    double seconds = 0;
};

RunResult importOnce(const QString &filter, const QString &file, bench::CpuCycles *cycles = nullptr)
{
    auto engine = std::make_unique<TImporter>();
    TSalesGlobals globals;
    RegisterSalesLevel(*engine, globals);
    InstallFilterScriptHost(*engine);
    engine->LoadFilter(QStringLiteral(TARSEL_BENCH_DIR "/") + filter);
    engine->AddFileName(file);
    engine->OnPrepareRun = [host = engine->OnPrepareRun](TImportRun &run) {
        host(run);
        run.DebugLog = false;
    };
    RunResult result;
    double sink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (cycles)
        cycles->start();
    const auto r = engine->DoImport(
        false, 0, [](TImporter *, const QString &, bool, int) {}, {},
        [&](TImporter *, TImpZone *z) {
            ++result.records;
            for (TImpZoneField *f : z->fFields)
                sink += f->Value.isValid() ? 1 : 0;
        });
    if (cycles)
        cycles->stop();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(sink);
    result.ok = r == prsOk;
    return result;
}

void runImport(benchmark::State &state, const QString &filter, const QString &file)
{
    bench::PeakRss peak;
    bench::CpuCycles cycles;
    long records = 0;
    // The time is DoImport's alone (manual time): building the engine and loading the filter are not
    // the run.
    for (auto _ : state) {
        peak.start();
        const RunResult r = importOnce(filter, file, &cycles);
        if (!r.ok)
            state.SkipWithError("run did not end with prsOk");
        state.SetIterationTime(r.seconds);
        records += r.records;
        peak.stop();
    }
    state.SetItemsProcessed(records);
    peak.report(state);
    cycles.report(state, double(records));
}

// Our readers alone: text read and split into fields, every cell of a workbook's rows.
long readCsvLines(const QString &path)
{
    long fields = 0;
    const QStringList lines = workbook::readTextLines(path, workbook::TextEncoding::utf8());
    for (const QString &l : lines)
        fields += SplitQuotedLine(l, u';', u'"').size();
    return fields;
}

long streamCsvLines(const QString &path)
{
    long fields = 0;
    workbook::TextLineReader reader(path, workbook::TextEncoding::utf8(), 4096); // the stream engine's buffer
    QString line;
    while (reader.next(line))
        fields += SplitQuotedLine(line, u';', u'"').size();
    return fields;
}

long readXlsxRows(const QString &path)
{
    long cells = 0;
    auto book = workbook::Workbook::open(path);
    auto rows = book->rows(0);
    workbook::Row row;
    while (rows->next(row))
        cells += row.columnCount();
    return cells;
}

// The reader alone and the run, side by side in each of 9 rounds: both meet the machine in the same
// state, so the ratio holds where a shared machine's speed drifts from one minute to the next.
// Counters: run_over_reader, the median of the rounds' ratios of times; and its lowest and highest.
void runOverReader(benchmark::State &state, const QString &filter, const QString &file, long (*reader)(const QString &))
{
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int round = 0; round < 9; ++round) {
            // Each goes first in turn: neither always finds the caches the other left.
            RunResult r;
            double alone = 0;
            for (int step = 0; step < 2; ++step) {
                if ((step == 0) == (round % 2 == 0)) {
                    const auto t0 = std::chrono::steady_clock::now();
                    benchmark::DoNotOptimize(reader(file));
                    alone = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                } else {
                    r = importOnce(filter, file);
                }
            }
            if (!r.ok) {
                state.SkipWithError("run did not end with prsOk");
                return;
            }
            ratios.push_back(r.seconds / alone);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["run_over_reader"] = ratios[ratios.size() / 2];
    state.counters["lowest"] = ratios.front();
    state.counters["highest"] = ratios.back();
}

// A reader alone over the file made for the row count.
void readerAlone(benchmark::State &state, const QString &path, long (*reader)(const QString &))
{
    bench::CpuCycles cycles;
    for (auto _ : state) {
        cycles.start();
        benchmark::DoNotOptimize(reader(path));
        cycles.stop();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    cycles.report(state, double(state.iterations() * state.range(0)));
}

void BM_CsvReader(benchmark::State &state)
{
    readerAlone(state, generateCsv(int(state.range(0))), readCsvLines);
}

// The stream reader alone: the base of the stream run's ratio.
void BM_CsvStreamReader(benchmark::State &state)
{
    readerAlone(state, generateCsv(int(state.range(0))), streamCsvLines);
}

void BM_CsvRun(benchmark::State &state)
{
    runImport(state, QStringLiteral("sales-csv.tarselsalesfilter"), generateCsv(int(state.range(0))));
}

// The same file read forward by the stream reader: memory stays flat whatever the file's length.
void BM_CsvRunStream(benchmark::State &state)
{
    runImport(state, QStringLiteral("sales-csv-stream.tarselsalesfilter"), generateCsv(int(state.range(0))));
}

// The same columns without transformer, helper or check: the engine's own cost.
void BM_CsvRunPlain(benchmark::State &state)
{
    runImport(state, QStringLiteral("sales-csv-plain.tarselsalesfilter"), generateCsv(int(state.range(0))));
}

// The line-list run again with an onpost script on every record.
void BM_CsvRunOnPost(benchmark::State &state)
{
    runImport(state, QStringLiteral("sales-csv-onpost.tarselsalesfilter"), generateCsv(int(state.range(0))));
}

void BM_XlsxReader(benchmark::State &state)
{
    readerAlone(state, generateXlsx(int(state.range(0))), readXlsxRows);
}

void BM_XlsxRun(benchmark::State &state)
{
    runImport(state, QStringLiteral("sales-xlsx.tarselsalesfilter"), generateXlsx(int(state.range(0))));
}

void BM_CsvRunOverReader(benchmark::State &state)
{
    runOverReader(state, QStringLiteral("sales-csv.tarselsalesfilter"), generateCsv(int(state.range(0))), readCsvLines);
}

void BM_CsvRunStreamOverReader(benchmark::State &state)
{
    runOverReader(state, QStringLiteral("sales-csv-stream.tarselsalesfilter"), generateCsv(int(state.range(0))),
                  streamCsvLines);
}

void BM_XlsxRunOverReader(benchmark::State &state)
{
    runOverReader(state, QStringLiteral("sales-xlsx.tarselsalesfilter"), generateXlsx(int(state.range(0))), readXlsxRows);
}

BENCHMARK(BM_CsvRunOverReader)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CsvRunStreamOverReader)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_XlsxRunOverReader)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CsvReader)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CsvStreamReader)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CsvRun)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_CsvRunStream)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_CsvRunPlain)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_CsvRunOnPost)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_XlsxReader)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_XlsxRun)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
