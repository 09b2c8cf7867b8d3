// Streaming read speed and memory of the workbook and text-file readers.
//
// Peak memory is the resident high-water mark over one read (VmHWM after resetting it through
// /proc/self/clear_refs), reported as the counter peak_rss_mb; rows/s is items_per_second.

#include "bench/support/BenchSupport.h"
#include "platform/workbook/TextFile.h"
#include "platform/workbook/Workbook.h"
#include "tests/platform/workbook/Biff8Writer.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

using bench::generateXlsx;

// The sheet of generateXlsx as .xls, through the tests' BIFF8 writer: numbers as NUMBER or RK as
// Excel stores them, texts in the shared strings, the rate and the date in formatted cells.
QString generateXls(int rows)
{
    static std::map<int, QString> made;
    if (auto it = made.find(rows); it != made.end())
        return it->second;
    const QString path = bench::tempDir().path() + QStringLiteral("/sales_%1.xls").arg(rows);
    wbtest::Biff8Writer w;
    const int pct = w.addXf(w.addFormat(QStringLiteral("0.00%")));
    const int date = w.addXf(w.addFormat(QStringLiteral("dd/mm/yyyy")));
    const int s = w.addSheet(QStringLiteral("Ventes"));
    w.text(s, 0, 0, QStringLiteral("Distributeur Exemple"));
    w.text(s, 1, 0, QStringLiteral("Relevé mensuel"));
    const char *headers[] = {"UPC", "ISRC", "Titre", "Quantité", "Montant", "Taux", "Date"};
    for (int c = 0; c < 7; ++c)
        w.text(s, 2, c, QString::fromUtf8(headers[c]));
    for (int r = 0; r < rows; ++r) {
        const int row = 3 + r;
        w.number(s, row, 0, 3760000000000.0 + r);
        w.text(s, row, 1, QStringLiteral("FRX%1").arg(r, 9, 10, QChar(u'0')));
        w.text(s, row, 2, QStringLiteral("Titre numéro %1").arg(r % 5000));
        w.rk(s, row, 3, wbtest::Biff8Writer::rkInteger(r % 17));
        w.number(s, row, 4, (r % 1000) / 7.0);
        w.rk(s, row, 5, wbtest::Biff8Writer::rkDouble(0.25), pct);
        w.rk(s, row, 6, wbtest::Biff8Writer::rkInteger(45000 + r % 365), date);
    }
    w.save(path);
    made[rows] = path;
    return path;
}

// UTF-8 with a byte order mark, or (bom false) the same bytes without one, read as CP1252.
QString generateCsv(int rows, bool bom = true)
{
    static std::map<std::pair<int, bool>, QString> made;
    if (auto it = made.find({rows, bom}); it != made.end())
        return it->second;
    const QString path = bench::tempDir().path() + QStringLiteral("/sales_%1%2.csv").arg(rows).arg(bom ? "" : "_nobom");
    std::ofstream out(path.toStdString(), std::ios::binary);
    if (bom)
        out << "\xEF\xBB\xBF";
    out << "Distributeur Exemple\r\n\r\nUPC;ISRC;Titre;Quantité;Montant;Taux;Date\r\n";
    char line[200];
    for (int r = 0; r < rows; ++r) {
        const int n = std::snprintf(line, sizeof line, "%lld;FRX%09d;\"Titre numéro %d; édition\";%d;%d,%02d;25%%;%02d/%02d/2024\r\n",
                                    3760000000000LL + r, r, r % 5000, r % 17, r % 1000, r % 100, 1 + r % 28, 1 + r % 12);
        out.write(line, n);
    }
    made[{rows, bom}] = path;
    return path;
}

// Times `read` once per iteration (it returns a count to keep), under the peak meter.
template <class Read> void measureRows(benchmark::State &state, int rows, Read read)
{
    bench::PeakRss peak;
    for (auto _ : state) {
        peak.start();
        benchmark::DoNotOptimize(read());
        peak.stop();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    peak.report(state);
}

// The same sheet as .xls and as .xlsx in one run: rows per second of each, and the peak memory at
// 20,000 and 60,000 rows (an .xls sheet stops at 65,536), which should grow by no more than the
// shared strings (every ISRC is its own string).
template <workbook::WorkbookFormat Format>
void BM_WorkbookFormatRows(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QString path = Format == workbook::WorkbookFormat::Xls ? generateXls(rows) : generateXlsx(rows);
    measureRows(state, rows, [&] {
        auto book = workbook::Workbook::open(path);
        auto reader = book->rows(0);
        workbook::Row row;
        qint64 cells = 0;
        while (reader->next(row))
            cells += qint64(row.cells.size());
        if (cells != qint64(rows) * 7 + 9)
            state.SkipWithError("the sheet read does not hold the cells written");
        return cells;
    });
}
BENCHMARK_TEMPLATE(BM_WorkbookFormatRows, workbook::WorkbookFormat::Xls)->Name("BM_XlsStreamRows")->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_WorkbookFormatRows, workbook::WorkbookFormat::Xlsx)->Name("BM_XlsxStreamRows")->Arg(20000)->Arg(60000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XlsxSheetRowsRandomAccess(benchmark::State &state)
{
    // Header search going back: every 1000th row asks again for the row 10 above it.
    const int rows = int(state.range(0));
    const QString path = generateXlsx(rows);
    measureRows(state, rows, [&] {
        auto book = workbook::Workbook::open(path);
        workbook::SheetRows access(*book, 0);
        qint64 cells = 0;
        for (int i = 0; i < rows + 3; ++i) {
            cells += access.row(i).columnCount();
            if (i % 1000 == 999)
                cells += access.row(i - 10).columnCount();
        }
        return cells;
    });
}
BENCHMARK(BM_XlsxSheetRowsRandomAccess)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);

template <int Kind>
void BM_CsvLines(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QString path = generateCsv(rows);
    measureRows(state, rows, [&] {
        qint64 chars = 0;
        if (Kind == 0) {
            workbook::TextLineReader reader(path, workbook::TextEncoding::utf8());
            QString line;
            while (reader.next(line))
                chars += line.size();
        } else if (Kind == 1) {
            workbook::MappedTextFile map(path, workbook::TextEncoding::utf8());
            for (int i = 0; i < map.lineCount(); ++i)
                chars += map.line(i).size();
        } else {
            const QStringList lines = workbook::readTextLines(path, workbook::TextEncoding::utf8());
            for (const QString &l : lines)
                chars += l.size();
        }
        return chars;
    });
}
BENCHMARK_TEMPLATE(BM_CsvLines, 0)->Name("BM_CsvStreamLines")->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_CsvLines, 1)->Name("BM_CsvMappedLines")->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_CsvLines, 2)->Name("BM_CsvLineList")->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_Cp1252MappedLines(benchmark::State &state)
{
    // The map decodes each line with the file's code page (not only UTF-8).
    const int rows = int(state.range(0));
    const QString path = generateCsv(rows, false);
    for (auto _ : state) {
        workbook::MappedTextFile map(path, workbook::TextEncoding::cp(1252));
        qint64 chars = 0;
        for (int i = 0; i < map.lineCount(); ++i)
            chars += map.line(i).size();
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_Cp1252MappedLines)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
