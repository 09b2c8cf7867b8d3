// The sales road end to end beside its floor, in the same run, on the same generated file.
//
// End to end: tarsel-salesimport (a child process: its wall time and its peak resident memory from
// wait4) pre-imports and validates the file into a fresh database. Floor, in that database: the engine
// alone over the file (every field of every record read, nothing kept), a COPY of the same rows from a
// prepared text file into tmpventes made by sales_import_begin and given its indexes before the COPY,
// one UPDATE shaped like the road's adjustments, and one INSERT ... SELECT into a copy of ventes
// (LIKE ventes INCLUDING ALL). The audit trail is off for the database in both.
// The staging load's own rows per second comes from the road run in-process (TSalesImport, between its
// "Transfert au serveur" and the load's 100 %: its COPY into the bare table and the index build that
// follows), beside the floor COPY's into a table that has its indexes from the start.
//
// Counters: e2e_s, floor_s and ratio (e2e over floor); engine_s, copy_s, update_s, insert_s (the
// floor's parts); load_rows_per_s, copy_rows_per_s and load_vs_copy; peak_mb and peak_kb_per_line of
// the tool; base_mb, the tool's peak over a file of one line of the same kind (what any run costs), and
// net_kb_per_line, the peak above that base per line: the figure to compare between sizes.
//   TARSEL_TEST_PG=... salesimport_bench [--benchmark_filter=...]
// Default sizes: 200,000 lines of text and 200,000 workbook rows; 1,000,000 lines with
// --benchmark_filter=Csv/1000000 (registered, several minutes on a shared machine).

#include "bench/support/BenchSupport.h"
#include "importer/FilterScriptHost.h"
#include "importer/brellImporter.h"
#include "imports/SalesImport.h"
#include "imports/SalesLevel.h"
#include "imports/SalesRows.h"
#include "platform/pg/PgConnection.h"
#include "platform/pg/PgCopy.h"
#include "tests/support/TestDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace {

using bench::Clock;
using bench::since;

std::unique_ptr<pg::PgConnection> connect(const testdb::TestDatabase &db)
{
    return bench::connectTarsel(db.conninfo());
}

// A fresh database with the schema, a dealer, and the audit trail off for every session.
std::unique_ptr<testdb::TestDatabase> freshDatabase()
{
    auto db = std::make_unique<testdb::TestDatabase>();
    testdb::adminExec(QStringLiteral("ALTER DATABASE %1 SET myvars.skipaudit TO 'TRUE'").arg(db->name()));
    auto c = connect(*db);
    c->exec(QStringLiteral("INSERT INTO distributeurs (iddistributeur, nom, signature, modeleprovenance, tauxagarder) "
                           "VALUES (7, 'Bench', 'BN', '*', 100)"));
    return db;
}

struct ChildRun
{
    double seconds = 0;
    long maxRssKb = 0;
    int status = -1;
};

ChildRun runTool(const QStringList &args)
{
    const QByteArray program = (QCoreApplication::applicationDirPath() + QStringLiteral("/tarsel-salesimport")).toLocal8Bit();
    std::vector<QByteArray> bytes{program};
    for (const QString &a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    ChildRun r;
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) {
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    struct rusage ru {};
    int status = 0;
    wait4(pid, &status, 0, &ru);
    r.seconds = since(t0);
    r.maxRssKb = ru.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The rows the road staged, in the column list of its COPY, as COPY text.
QString prepareCopyFile(pg::PgConnection &c, const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const QString cols = SalesColumnNames().join(QStringLiteral(", "));
    c.stream(QStringLiteral("SELECT %1 FROM ventes ORDER BY idvente").arg(cols), {}, 20000, [&](const pg::PgResult &chunk) {
        QVariantList values;
        for (int i = 0; i < chunk.rowCount(); ++i) {
            values.clear();
            for (int k = 0; k < chunk.columnCount(); ++k)
                values << chunk.value(i, k);
            f.write(pg::PgCopyIn::formatRow(values));
        }
        return true;
    });
    return path;
}

double engineAlone(const QString &filter, const QString &file)
{
    TImporter engine;
    TSalesGlobals globals;
    RegisterSalesLevel(engine, globals);
    InstallFilterScriptHost(engine);
    engine.LoadFilter(filter);
    engine.AddFileName(file);
    double sink = 0;
    const auto t0 = Clock::now();
    engine.DoImport(false, 0, [](TImporter *, const QString &, bool, int) {}, {}, [&](TImporter *, TImpZone *z) {
        for (TImpZoneField *f : z->fFields)
            sink += f->Value.isValid() ? 1 : 0;
    });
    benchmark::DoNotOptimize(sink);
    return since(t0);
}

// The road in-process: how long its staging load takes, from "Transfert au serveur" to the load's 100 %
// (the staged table then has its indexes).
struct LoadClock : ISalesImportProgress
{
    Clock::time_point start;
    double seconds = 0;
    bool loading = false;
    void status(const QString &text) override
    {
        if (text == QLatin1String("Transfert au serveur")) {
            loading = true;
            start = Clock::now();
        }
    }
    void percent(int value) override
    {
        if (loading && value == 100) {
            seconds = since(start);
            loading = false;
        }
    }
};

void roadVsFloor(benchmark::State &state, const QString &filter, const QString &file, const QString &oneLineFile)
{
    if (testdb::unavailable()) {
        state.SkipWithError("TARSEL_TEST_PG is not set");
        return;
    }
    const double lines = double(state.range(0));
    for (auto _ : state) {
        const auto toolOn = [&](const testdb::TestDatabase &on, const QString &path) {
            return runTool({QStringLiteral("--db"), on.conninfo(), QStringLiteral("--filter"), filter,
                            QStringLiteral("--dealer"), QStringLiteral("7"), QStringLiteral("--date"),
                            QStringLiteral("2024-03-31"), path});
        };
        ChildRun base;
        {
            auto small = freshDatabase();
            base = toolOn(*small, oneLineFile);
        }
        auto db = freshDatabase();
        const ChildRun e2e = toolOn(*db, file);
        if (e2e.status != 0 || base.status != 0) {
            state.SkipWithError("tarsel-salesimport failed");
            return;
        }
        auto c = connect(*db);
        const qint64 rows = c->selectValue(QStringLiteral("SELECT count(*) FROM ventes")).toLongLong();
        const QString copyFile = prepareCopyFile(*c, bench::tempDir().filePath(QStringLiteral("staged.copy")));

        const double engine = engineAlone(filter, file);

        // The floor's staging table is tmpventes itself, made by the road's own server functions (its
        // storage as the road has it), with its indexes from the start.
        c->exec(QStringLiteral("SELECT sales_import_begin(); SELECT sales_import_index_staging(); "
                               "CREATE TABLE floor_ventes (LIKE ventes INCLUDING ALL)"));
        auto t0 = Clock::now();
        {
            QFile in(copyFile);
            in.open(QIODevice::ReadOnly);
            pg::PgCopyIn copy(*c, QStringLiteral("tmpventes"), SalesColumnNames());
            while (!in.atEnd()) {
                QByteArray block = in.read(1 << 20);
                if (!block.endsWith('\n'))
                    block += in.readLine();
                copy.writeRaw(block);
            }
            copy.finish();
        }
        const double copySeconds = since(t0);
        t0 = Clock::now();
        c->exec(QStringLiteral(
            "UPDATE tmpventes SET source = left('' || originalsource || '', 60), isstream = isstream, "
            "currency = nullif(btrim(currency), ''), ppd = originalppd * coalesce(NULL::float8, 1), "
            "montant = originalamount * currency_rate(currency) * coalesce(NULL::float8, 1) * 1"));
        const double update = since(t0);
        t0 = Clock::now();
        const QString cols = SalesColumnNames().join(QStringLiteral(", "));
        c->exec(QStringLiteral("INSERT INTO floor_ventes (%1) SELECT %1 FROM tmpventes ORDER BY idvente").arg(cols));
        const double insert = since(t0);
        c.reset();
        db.reset();

        // The staging load of the road itself, on a database of its own.
        auto db2 = freshDatabase();
        auto c2 = connect(*db2);
        LoadClock clock;
        {
            TSalesImport road(*c2, &clock);
            TSalesImportOptions o;
            o.iddistributeur = 7;
            o.saleDate = QDate(2024, 3, 31);
            o.filterFile = filter;
            o.filterName = QStringLiteral("bench");
            road.PreImport({file}, o, {});
        }
        c2.reset();
        db2.reset();

        const double floor = engine + copySeconds + update + insert;
        state.SetIterationTime(e2e.seconds);
        state.counters["e2e_s"] = e2e.seconds;
        state.counters["floor_s"] = floor;
        state.counters["ratio"] = e2e.seconds / floor;
        state.counters["engine_s"] = engine;
        state.counters["copy_s"] = copySeconds;
        state.counters["update_s"] = update;
        state.counters["insert_s"] = insert;
        state.counters["rows"] = double(rows);
        state.counters["load_rows_per_s"] = clock.seconds > 0 ? double(rows) / clock.seconds : 0;
        state.counters["copy_rows_per_s"] = double(rows) / copySeconds;
        state.counters["load_vs_copy"] = clock.seconds > 0 ? copySeconds / clock.seconds : 0;
        state.counters["peak_mb"] = double(e2e.maxRssKb) / 1024;
        state.counters["peak_kb_per_line"] = double(e2e.maxRssKb) / lines;
        state.counters["base_mb"] = double(base.maxRssKb) / 1024;
        state.counters["net_kb_per_line"] = double(e2e.maxRssKb - base.maxRssKb) / lines;
    }
}

void BM_SalesRoadCsv(benchmark::State &state)
{
    roadVsFloor(state, QStringLiteral(TARSEL_FILTER_DIR "/sales-csv.tarselsalesfilter"), bench::generateCsv(int(state.range(0))),
                bench::generateCsv(1));
}

void BM_SalesRoadXlsx(benchmark::State &state)
{
    roadVsFloor(state, QStringLiteral(TARSEL_FILTER_DIR "/sales-xlsx.tarselsalesfilter"), bench::generateXlsx(int(state.range(0))),
                bench::generateXlsx(1));
}

BENCHMARK(BM_SalesRoadCsv)->Arg(200000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SalesRoadXlsx)->Arg(200000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Without a filter the 1,000,000-line run is left out (see the header).
    return bench::runBenchmarks(argc, argv, "/200000");
}
