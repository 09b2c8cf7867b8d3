// "Match automatique" and "Match auto" over one import of N lines (60 % release lines with a UPC,
// 40 % title lines with a UPC and an ISRC; most matchable, some ambiguous, some blank) against about
// N/5 codes, each run on a fresh copy of a generated database; beside it, the floor: two bare
// UPDATE ... FROM joining the same lines to the codes' DISTINCT ON (shortcode(code)).
// Lines: TARSEL_BENCH_LINES (default 1,000,000).

#include "bench/support/BenchSupport.h"
#include "imports/MatchSales.h"
#include "platform/pg/PgConnection.h"
#include "tests/support/TestDb.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>

namespace {

qint64 Lines()
{
    const qint64 n = qEnvironmentVariableIntValue("TARSEL_BENCH_LINES");
    return n > 0 ? n : 1000000;
}

// The generated database, made once; each run works on a copy of it.
testdb::TestDatabase &Source()
{
    static std::unique_ptr<testdb::TestDatabase> db;
    if (db)
        return *db;
    db = std::make_unique<testdb::TestDatabase>();
    auto c = bench::connectTarsel(db->conninfo());
    const qint64 lines = Lines(), codes = lines / 10;
    c->exec(QStringLiteral(
                "INSERT INTO distributeurs (iddistributeur, nom, signature, isrcisunique, upcisuniversal) VALUES (7, 'D', 'DL', false, false);"
                "INSERT INTO imports (idimport, type, iddistributeur) VALUES (1, 'VENTES', 7);"
                "INSERT INTO supports (idsupport, nom) SELECT g, 'R' || g FROM generate_series(1, :n) g;"
                "INSERT INTO titres (idtitre, nom) SELECT g, 'T' || g FROM generate_series(1, :n) g;")
                .replace(QStringLiteral(":n"), QString::number(codes)));
    // Release codes (1 % of them on a second release: ambiguous), title pairs.
    c->exec(QStringLiteral(
        "INSERT INTO codes (idsupport, codetype, code, provider) SELECT g, 'UPC', (3760000000000 + g)::text, 'DL' "
        "FROM generate_series(1, :n::integer) g;"
        "INSERT INTO codes (idsupport, codetype, code, provider) SELECT g + 1, 'UPC', (3760000000000 + g)::text, 'DL' "
        "FROM generate_series(1, :n::integer / 100) g;"
        "INSERT INTO codes (idtitre, codetype, code, provider) "
        "SELECT g, 'UPC+ISRC', (3760000000000 + g)::text || '+FRZ03' || lpad(g::text, 7, '0'), 'DL' FROM generate_series(1, :n::integer) g;")
                .replace(QStringLiteral(":n::integer"), QString::number(codes)));
    // Lines: release lines over 110 % of the codes (some match nothing), one in 50 blank; title lines
    // over 105 % of the pairs.
    c->exec(QStringLiteral(
        "INSERT INTO ventes (idimport, iddistributeur, tors, upc, qte, montant) "
        "SELECT 1, 7, 'S', CASE WHEN g % 50 = 0 THEN ' ' ELSE (3760000000000 + 1 + g % (%1 * 11 / 10))::text END, 1, 1 "
        "FROM generate_series(1, %2) g;"
        "INSERT INTO ventes (idimport, iddistributeur, tors, upc, isrc, qte, montant) "
        "SELECT 1, 7, 'T', (3760000000000 + 1 + g % (%1 * 21 / 20))::text, 'FRZ03' || lpad((1 + g % (%1 * 21 / 20))::text, 7, '0'), 1, 1 "
        "FROM generate_series(1, %3) g;"
        "ANALYZE;")
                   .arg(codes)
                   .arg(lines * 6 / 10)
                   .arg(lines * 4 / 10));
    c->close();
    return *db;
}

// A copy of the generated database for one run, dropped afterwards.
class Copy
{
public:
    Copy()
    {
        static int n = 0;
        m_name = QStringLiteral("%1_c%2").arg(Source().name()).arg(++n);
        testdb::adminExec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(m_name, Source().name()));
        QString info = Source().conninfo();
        info.replace(QStringLiteral("dbname=") + Source().name(), QStringLiteral("dbname=") + m_name);
        conn = bench::connectTarsel(info);
    }
    ~Copy()
    {
        conn.reset();
        testdb::adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_name));
    }
    std::unique_ptr<pg::PgConnection> conn;

private:
    QString m_name;
};

void BM_MatchRules(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = std::make_unique<Copy>();
        TMatchSales m(*copy->conn, 1);
        state.ResumeTiming();
        const TAutoMatchResult r = m.MatchReleases();
        const TAutoMatchResult t = m.MatchTitles();
        state.PauseTiming();
        state.counters["matched"] = double(r.matched + t.matched);
        state.counters["ambiguous"] = double(r.ambiguous + t.ambiguous);
        copy.reset();
        state.ResumeTiming();
    }
}

void BM_Floor(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = std::make_unique<Copy>();
        state.ResumeTiming();
        const qint64 a = copy->conn
                             ->exec(QStringLiteral(
                                 "UPDATE ventes v SET idsupport = c.idsupport, idcode = c.idcode FROM "
                                 "(SELECT DISTINCT ON (shortcode(code)) shortcode(code) AS sc, idsupport, idcode FROM codes "
                                 "WHERE idsupport IS NOT NULL ORDER BY shortcode(code), idcode) c "
                                 "WHERE v.idimport = 1 AND v.tors = 'S' AND v.idsupport IS NULL AND shortcode(v.upc) = c.sc"))
                             .affectedRows();
        const qint64 b = copy->conn
                             ->exec(QStringLiteral(
                                 "UPDATE ventes v SET idtitre = c.idtitre, idcode = c.idcode FROM "
                                 "(SELECT DISTINCT ON (shortcode(code)) shortcode(code) AS sc, idtitre, idcode FROM codes "
                                 "WHERE idtitre IS NOT NULL ORDER BY shortcode(code), idcode) c "
                                 "WHERE v.idimport = 1 AND v.tors = 'T' AND v.idtitre IS NULL AND shortcode(v.upc || v.isrc) = c.sc"))
                             .affectedRows();
        state.PauseTiming();
        state.counters["matched"] = double(a + b);
        copy.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MatchRules)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (testdb::unavailable()) {
        fprintf(stderr, "TARSEL_TEST_PG not set: the matching benchmark needs a server\n");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
