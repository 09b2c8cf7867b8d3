/*
 * Makes the input files the benchmarks read and takes the measurements they report. The generators
 * write a file once per row count into one shared temporary folder and return the remembered path
 * afterwards, so only the first call for a size pays for it. Peak memory comes from resetting a
 * kernel mark and reading it back. CPU work comes from two hardware counters, bracketed by start()
 * and stop() and divided by the items in report().
 */
#include "bench/support/BenchSupport.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <linux/perf_event.h>
#include <malloc.h>
#include <map>
#include <vector>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xlsxwriter.h>

namespace bench {

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::unique_ptr<pg::PgConnection> connectTarsel(const QString &conninfo)
{
    pg::PgSettings s = pg::PgSettings::fromConninfo(conninfo);
    // Set after parsing and before open(), so it replaces whatever search path conninfo gave.
    s.searchPath = QStringLiteral("tarsel,public");
    auto c = std::make_unique<pg::PgConnection>(s);
    c->open();
    return c;
}

QTemporaryDir &tempDir()
{
    // One folder for the whole process: the paths the generators remember stay valid because it
    // lives until normal exit.
    static QTemporaryDir dir;
    return dir;
}

QString generateCsv(int rows)
{
    static std::map<int, QString> made;
    if (auto it = made.find(rows); it != made.end())
        return it->second;
    const QString path = tempDir().path() + QStringLiteral("/sales_%1.csv").arg(rows);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("Distributeur Exemple;;;;;;;;\nRelev\xc3\xa9 mensuel;;;;;;;;\n");
    f.write("ISRC;Titre;Artiste;Quantit\xc3\xa9;Prix unitaire;Montant;Pays;Date;Plateforme\n");
    static const char *countries[] = {"France", "Belgique", "Suisse", "Canada"};
    static const char *platforms[] = {"Spotify", "Deezer", "Qobuz", "Apple Music"};
    QByteArray line;
    for (int r = 0; r < rows; ++r) {
        // Every field depends on r alone, so a given size has the same content in each run. For r
        // = 1234: FRX000001234, title 1234, artist 34, quantity 10, amount 234 / 7 = "33,43",
        // Suisse, 03/01/2024, Qobuz.
        line = QByteArray("FRX") + QByteArray::number(r).rightJustified(9, '0') + ";Titre num\xc3\xa9ro "
            + QByteArray::number(r % 5000) + ";Artiste " + QByteArray::number(r % 300) + ";"
            + QByteArray::number(r % 17) + ";0,99;" + QByteArray::number((r % 1000) / 7.0, 'f', 2).replace('.', ',')
            + ";" + countries[r % 4] + ";" + QByteArray::number(1 + r % 28).rightJustified(2, '0') + "/01/2024;"
            + platforms[r % 4] + "\n";
        f.write(line);
    }
    f.write("Total;;;;;;;;\n");
    f.close();
    made[rows] = path;
    return path;
}

QString generateXlsx(int rows)
{
    static std::map<int, QString> made;
    if (auto it = made.find(rows); it != made.end())
        return it->second;
    const QString path = tempDir().path() + QStringLiteral("/sales_%1.xlsx").arg(rows);
    lxw_workbook_options opts = {};
    // In this mode the library flushes a row once a later one begins, so cells must be written in
    // increasing row order, as the loops below do.
    opts.constant_memory = LXW_TRUE;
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
        // The codes stay far below 2^53, so a double holds each one exactly.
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

void resetPeak()
{
    // Memory an earlier benchmark freed goes back to the system first: otherwise it stays resident
    // and every later peak starts from it.
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double peakMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmHWM:   204800 kB" loses its label, then its first word 204800 is divided
    // by 1024 to give 200.
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

namespace {

// Returns a stopped counter, or a negative value if both attempts fail. Process 0 with CPU -1
// means the calling thread on whichever CPU it runs, so a CpuCycles must be built on the thread it
// measures.
int OpenCounter(unsigned long long config)
{
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = config;
    attr.disabled = 1;
    attr.exclude_hv = 1;
    // Kernel time (reading the file) counts where allowed; user time alone otherwise.
    int fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    if (fd < 0) {
        attr.exclude_kernel = 1;
        fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    return fd;
}

} // namespace

CpuCycles::CpuCycles() : fFd(OpenCounter(PERF_COUNT_HW_CPU_CYCLES)), fInsFd(OpenCounter(PERF_COUNT_HW_INSTRUCTIONS)) {}

CpuCycles::~CpuCycles()
{
    for (int fd : {fFd, fInsFd})
        if (fd >= 0)
            close(fd);
}

// A missing or unreadable counter reads as 0, so its differences add nothing and report() leaves
// its figure out.
long long CpuCycles::read(int fd)
{
    long long v = 0;
    if (fd < 0 || ::read(fd, &v, sizeof v) != sizeof v)
        return 0;
    return v;
}

void CpuCycles::start()
{
    for (int fd : {fFd, fInsFd})
        if (fd >= 0)
            ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
    // The counters are not zeroed between runs, so the value here is the base that stop()
    // subtracts: from 1000 to 5000 adds 4000.
    fAt = read(fFd);
    fInsAt = read(fInsFd);
}

void CpuCycles::stop()
{
    fTotal += read(fFd) - fAt;
    fInsTotal += read(fInsFd) - fInsAt;
    for (int fd : {fFd, fInsFd})
        if (fd >= 0)
            ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
}

// The totals add up over all start()/stop() pairs, so items must cover them all too: three passes
// over 20000 rows need 60000.
void CpuCycles::report(benchmark::State &state, double items) const
{
    if (items <= 0)
        return;
    if (fFd >= 0 && fTotal > 0)
        state.counters["cycles_per_item"] = double(fTotal) / items;
    if (fInsFd >= 0 && fInsTotal > 0)
        state.counters["instructions_per_item"] = double(fInsTotal) / items;
}

int runBenchmarks(int argc, char **argv, const char *defaultFilter)
{
    std::vector<char *> args(argv, argv + argc);
    bool filtered = false;
    for (int i = 1; i < argc; ++i)
        filtered = filtered || QByteArray(argv[i]).startsWith("--benchmark_filter");
    // A named variable because args keeps a pointer into its bytes, which must stay valid through
    // Initialize.
    QByteArray filter = QByteArray("--benchmark_filter=") + defaultFilter;
    if (!filtered)
        args.push_back(filter.data());
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
