// Streaming read speed and memory of the workbook and text-file readers.
//
// Peak memory is the resident high-water mark over one read (VmHWM after resetting it through
// /proc/self/clear_refs), reported as the counter peak_rss_mb; rows/s is items_per_second.

#include "platform/workbook/TextFile.h"
#include "platform/workbook/Workbook.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fstream>
#include <map>
#include <string>
#include <xlsxwriter.h>

namespace {

QTemporaryDir &tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A sales sheet: two title rows, a header, then `rows` lines of UPC, ISRC, title, quantity,
// amount, percent rate and date.
QString generateXlsx(int rows)
{
    static std::map<int, QString> made;
    if (auto it = made.find(rows); it != made.end())
        return it->second;
    const QString path = tempDir().path() + QStringLiteral("/sales_%1.xlsx").arg(rows);
    lxw_workbook_options opts = {};
    opts.constant_memory = LXW_TRUE;
    opts.tmpdir = nullptr;
    lxw_workbook *wb = workbook_new_opt(path.toUtf8().constData(), &opts);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Ventes");
    lxw_format *pct = workbook_add_format(wb);
    format_set_num_format(pct, "0.00%");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    worksheet_write_string(ws, 0, 0, "Distributeur Exemple", nullptr);
    worksheet_write_string(ws, 1, 0, "Relevé mensuel", nullptr);
    const char *headers[] = {"UPC", "ISRC", "Titre", "Quantité", "Montant", "Taux", "Date"};
    for (int c = 0; c < 7; ++c)
        worksheet_write_string(ws, 2, lxw_col_t(c), headers[c], nullptr);
    char isrc[32], title[64];
    for (int r = 0; r < rows; ++r) {
        const lxw_row_t row = lxw_row_t(3 + r);
        std::snprintf(isrc, sizeof isrc, "FRX%09d", r);
        std::snprintf(title, sizeof title, "Titre numéro %d", r % 5000);
        worksheet_write_number(ws, row, 0, 3760000000000.0 + r, nullptr);
        worksheet_write_string(ws, row, 1, isrc, nullptr);
        worksheet_write_string(ws, row, 2, title, nullptr);
        worksheet_write_number(ws, row, 3, r % 17, nullptr);
        worksheet_write_number(ws, row, 4, (r % 1000) / 7.0, nullptr);
        worksheet_write_number(ws, row, 5, 0.25, pct);
        worksheet_write_number(ws, row, 6, 45000 + r % 365, date);
    }
    workbook_close(wb);
    made[rows] = path;
    return path;
}

// UTF-8 with a byte order mark, or (bom false) the same bytes without one, read as CP1252.
QString generateCsv(int rows, bool bom = true)
{
    static std::map<std::pair<int, bool>, QString> made;
    if (auto it = made.find({rows, bom}); it != made.end())
        return it->second;
    const QString path = tempDir().path() + QStringLiteral("/sales_%1%2.csv").arg(rows).arg(bom ? "" : "_nobom");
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

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double peakMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void BM_XlsxStreamRows(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QString path = generateXlsx(rows);
    double peak = 0;
    for (auto _ : state) {
        resetPeak();
        auto book = workbook::Workbook::open(path);
        auto reader = book->rows(0);
        workbook::Row row;
        qint64 cells = 0;
        while (reader->next(row))
            cells += row.columnCount();
        benchmark::DoNotOptimize(cells);
        peak = std::max(peak, peakMb());
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["peak_rss_mb"] = peak;
}
BENCHMARK(BM_XlsxStreamRows)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XlsxSheetRowsRandomAccess(benchmark::State &state)
{
    // Header search going back: every 1000th row asks again for the row 10 above it.
    const int rows = int(state.range(0));
    const QString path = generateXlsx(rows);
    double peak = 0;
    for (auto _ : state) {
        resetPeak();
        auto book = workbook::Workbook::open(path);
        workbook::SheetRows access(*book, 0);
        qint64 cells = 0;
        for (int i = 0; i < rows + 3; ++i) {
            cells += access.row(i).columnCount();
            if (i % 1000 == 999)
                cells += access.row(i - 10).columnCount();
        }
        benchmark::DoNotOptimize(cells);
        peak = std::max(peak, peakMb());
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["peak_rss_mb"] = peak;
}
BENCHMARK(BM_XlsxSheetRowsRandomAccess)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);

template <int Kind>
void BM_CsvLines(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const QString path = generateCsv(rows);
    double peak = 0;
    for (auto _ : state) {
        resetPeak();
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
        benchmark::DoNotOptimize(chars);
        peak = std::max(peak, peakMb());
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["peak_rss_mb"] = peak;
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
