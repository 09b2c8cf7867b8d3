// The statement computation for everyone on a generated year of sales, beside its floor, in the same run.
//
// The database: the engine tests' reference rows (their fixture), then 3,000 beneficiaries (every tenth
// foreign, every fifth with social charges), 2,000 contracts in two companies, a third of them in one
// cross-collateralisation group, each with a three-tier default tier set, a project that tiers, four
// channels (physical with returns, streams, a country group, the wildcard), five releases and
// twenty-five titles (50,000); half the contracts are shared 50/50 with a second beneficiary. The sales
// fall over 2025, skewed towards the first contracts: releases sold physically or downloaded (some
// returns), titles streamed or downloaded, three countries.
//
// Engine: processdecomptesnew for every beneficiary, run twice as the wizard runs it (notices received,
// REPEATABLE READ), the second run timed. Floor, in the same database: delete the previous rows, then
// one INSERT ... SELECT writing one row per (sale, contract) into a copy of tmpven (LIKE tmpven
// INCLUDING ALL: the same indexes), joining the sale, the channel the measured run chose, the release or
// title, the dealer, its type and the country; also run twice, the second timed.
//
// Counters: engine_s, floor_s, ratio (engine over floor); lines_s (from the first beneficiary to the
// last one's lines) and balances_s (balances, groups and the beneficiary list) from the notices'
// arrival times; one_benef_s and one_benef_rows for the beneficiary with the most lines alone (what a
// user waits for when reviewing one statement); after_one_s for everyone again after that run, on the
// statistics it left in the result tables; tmpven_rows, sales.
//   TARSEL_TEST_PG=... statements_bench [--benchmark_filter=...]
// Default size: 2,000,000 sales; --benchmark_filter=/200000 for a quicker run while working on the SQL.
// With TARSEL_BENCH_KEEPDB set, the generated database stays as statements_bench_kept (for EXPLAIN).

#include "bench/support/BenchSupport.h"
#include "platform/pg/PgConnection.h"
#include "tests/support/TestDb.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using bench::Clock;
using bench::since;

std::unique_ptr<pg::PgConnection> connect(const testdb::TestDatabase &db)
{
    return bench::connectTarsel(db.conninfo());
}

QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return QString::fromUtf8(f.readAll());
}

constexpr int kBenefs = 3000;
constexpr int kContracts = 2000;

// Ids of the generated rows start above the fixture's.
void generate(pg::PgConnection &c, int sales)
{
    c.exec(readFile(QStringLiteral(TARSEL_STATEMENTS_FIXTURE)));
    const QList<QPair<QString, QVariant>> sizes{{QStringLiteral("benefs"), kBenefs},
                                                {QStringLiteral("contracts"), kContracts},
                                                {QStringLiteral("sales"), sales}};
    const QStringList steps = {
        QStringLiteral("INSERT INTO beneficiaires (idbeneficiaire, nom, calcchargessociales, calctva) "
                       "SELECT 100000 + i, 'Bénéficiaire ' || i, i % 5 = 0, i % 7 = 0 FROM generate_series(1, :benefs::int) i"),
        QStringLiteral("INSERT INTO public.annuaire (idannuaire, fullname, isforeign, iscompany, withholdingtax, idbeneficiaire) "
                       "SELECT 100000 + i, 'Bénéficiaire ' || i, i % 10 = 0, false, CASE WHEN i % 10 = 0 THEN 15 END, 100000 + i "
                       "FROM generate_series(1, :benefs::int) i"),
        QStringLiteral("INSERT INTO public.liensbenefsannuaire (idannuaire, idbeneficiaire, ismain) "
                       "SELECT 100000 + i, 100000 + i, true FROM generate_series(1, :benefs::int) i"),
        QStringLiteral("INSERT INTO contrats (idcontrat, numero, idsociete, isactive, lettrage, baseredevance, "
                       "tauxcotisationsdrmfr, tauxcotisationsdrmetr, pctretours, pctretourssupcourts, "
                       "nbmoisreintegrationreserves, datedernierecloture, equivstream) "
                       "SELECT 100000 + k, 'BENCH-' || k, 1 + k % 2, true, CASE WHEN k % 3 = 0 THEN 'A' END, 100, 2, 1, 10, 15, 6, "
                       "'2024-12-31', 1000 FROM generate_series(1, :contracts::int) k"),
        QStringLiteral("INSERT INTO paliers (idcontrat, isdefault, name, qpp1, qtep1, qpp2, qtep2, qpp3) "
                       "SELECT 100000 + k, true, 'Default', 8, 1000, 10, 5000, 12 FROM generate_series(1, :contracts::int) k"),
        QStringLiteral("INSERT INTO projets (idprojet, nom, gererpaliers) "
                       "SELECT 100000 + k, 'Projet ' || k, true FROM generate_series(1, :contracts::int) k"),
        QStringLiteral("INSERT INTO canauxvente (idcanalvente, idcontrat, idbaseprix, idtypedistributeur, idpays, coeff, "
                       "gererreserves, gerercpubs, libelle) "
                       "SELECT 1000000 + 10 * k + n, 100000 + k, CASE WHEN n = 1 THEN 0 ELSE 2 END, "
                       "CASE n WHEN 1 THEN 1 WHEN 2 THEN 30 END, CASE WHEN n = 3 THEN 10000 END, "
                       "CASE n WHEN 3 THEN 80 WHEN 4 THEN 50 ELSE 100 END, n = 1, false, "
                       "(ARRAY['Physique', 'Streaming', 'Europe', 'Monde'])[n] "
                       "FROM generate_series(1, :contracts::int) k, generate_series(1, 4) n"),
        QStringLiteral("INSERT INTO liencontratbenef (idcontrat, idbeneficiaire, proratan, proratad) "
                       "SELECT 100000 + k, 100000 + k, 1, CASE WHEN k <= :benefs::int - :contracts::int THEN 2 ELSE 1 END "
                       "FROM generate_series(1, :contracts::int) k "
                       "UNION ALL SELECT 100000 + k, 100000 + :contracts::int + k, 1, 2 "
                       "FROM generate_series(1, :benefs::int - :contracts::int) k"),
        QStringLiteral("INSERT INTO benefcontrats (idbeneficiaire, idcontrat, solde, datecloture) "
                       "SELECT idbeneficiaire, idcontrat, CASE WHEN idcontrat % 11 = 0 THEN -100 ELSE 0 END, '2024-12-31' "
                       "FROM liencontratbenef WHERE idcontrat > 100000"),
        QStringLiteral("INSERT INTO supports (idsupport, nom, ref, idtypesupport, idprojet, declarsdrm) "
                       "SELECT 100000 + 5 * (k - 1) + n, 'Album ' || k || '-' || n, 'BREF' || k || '-' || n, 1, 100000 + k, k % 4 = 0 "
                       "FROM generate_series(1, :contracts::int) k, generate_series(1, 5) n"),
        QStringLiteral("INSERT INTO castings (idcontrat, idsupport, proratan, proratad, nbtitres) "
                       "SELECT 100000 + k, 100000 + 5 * (k - 1) + n, 100, 100, 0 "
                       "FROM generate_series(1, :contracts::int) k, generate_series(1, 5) n"),
        QStringLiteral("INSERT INTO titres (idtitre, nom, isrc, idprojet) "
                       "SELECT 100000 + 25 * (k - 1) + n, 'Titre ' || k || '-' || n, 'FRB00' || (100000 + 25 * (k - 1) + n), 100000 + k "
                       "FROM generate_series(1, :contracts::int) k, generate_series(1, 25) n"),
        QStringLiteral("INSERT INTO titrecontrat (idtitre, idcontrat, ratio) "
                       "SELECT 100000 + 25 * (k - 1) + n, 100000 + k, CASE WHEN n % 5 = 0 THEN 50 ELSE 100 END "
                       "FROM generate_series(1, :contracts::int) k, generate_series(1, 25) n"),
        QStringLiteral("SELECT setseed(0.42)"),
        // r1 picks the contract (skewed towards the first ones), r2 the kind and dealer, r3 the item.
        QStringLiteral(
            "INSERT INTO ventes (idvente, datevente, dateorigin, tors, idsupport, idtitre, qte, ppd, montant, iddistributeur, "
            "                    idpays, isstream, issynchro, ispub, source) "
            "SELECT 1000000 + n, DATE '2025-01-01' + (n::bigint * 7919 % 365)::int, DATE '2025-01-01', "
            "       CASE WHEN r2 < 0.5 THEN 'S' ELSE 'T' END, "
            "       CASE WHEN r2 < 0.5 THEN 100000 + 5 * k + (n % 5) + 1 END, "
            "       CASE WHEN r2 >= 0.5 THEN 100000 + 25 * k + (n % 25) + 1 END, "
            "       CASE WHEN r2 < 0.02 THEN -(1 + n % 3) WHEN r2 < 0.5 THEN 1 + n % 20 WHEN r2 < 0.8 THEN 1 + n % 2000 ELSE 1 + n % 3 END, "
            "       CASE WHEN r2 < 0.3 THEN 9.99 WHEN r2 < 0.4 THEN 14.99 END, "
            "       round((CASE WHEN r2 < 0.02 THEN -(1 + n % 3) WHEN r2 < 0.5 THEN 1 + n % 20 WHEN r2 < 0.8 THEN 1 + n % 2000 ELSE 1 + n % 3 END) "
            "             * CASE WHEN r2 < 0.5 THEN 7.0 WHEN r2 < 0.8 THEN 0.003 ELSE 0.7 END, 2), "
            "       CASE WHEN r2 < 0.35 THEN 1 WHEN r2 < 0.5 THEN 4 WHEN r2 < 0.8 THEN 2 ELSE 4 END, "
            "       1 + n % 3, r2 >= 0.5 AND r2 < 0.8, false, false, 'Bench' "
            "FROM (SELECT n, floor(:contracts::int * power(random(), 1.5))::int AS k, random() AS r2 "
            "      FROM generate_series(1, :sales::int) n) AS g"),
        QStringLiteral("ANALYZE"),
    };
    for (const QString &sql : steps) {
        QStringList names;
        QVariantList values;
        for (const auto &[name, value] : sizes)
            if (sql.contains(QLatin1Char(':') + name + QLatin1String("::"))) {
                names << name;
                values << value;
            }
        c.exec(sql, names, values);
    }
}

// Arrival times of the notices that mark the parts of a run.
struct RunClock
{
    Clock::time_point start, firstBenef, lastBalances, done;
    bool seenBenef = false;
    long notices = 0;
    void reset()
    {
        start = Clock::now();
        seenBenef = false;
        notices = 0;
    }
    void notice(const pg::PgNotice &n)
    {
        ++notices;
        if (!seenBenef && n.message.startsWith(u"benef: ")) {
            seenBenef = true;
            firstBenef = Clock::now();
        } else if (n.message == u"status: Soldes et compensations") {
            lastBalances = Clock::now();
        } else if (n.message == u"status: Calcul terminé") {
            done = Clock::now();
        }
    }
};

double span(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void compute(pg::PgConnection &c, const QString &benefs)
{
    c.exec(QStringLiteral("SELECT processdecomptesnew(CAST(:b AS int[]), CAST('{}' AS int[]), false, "
                          "CAST('1900-01-01' AS date), CAST('2025-12-31' AS date))"),
           {{QStringLiteral("b"), benefs}});
}

const char *const kFloor =
    "INSERT INTO floor_tmpven (id, idcontrat, idprojet, iddistributeur, idtypedistributeur, uniqueobjectid, provenance, "
    "    typedistrib, taux, isstream, issynchro, pubindicator, qte, qteiszero, qteaj, qteinitiale, qteeqtoadd, "
    "    capourventesanterieures, montant, brutad, retours, brut, ajustsup, prix, prixu, coeff, equivalence, baseprix, "
    "    prorata, refsupport, typesupport, nomsupport, supportcourt, datevente, dateorigin, pays, libellecanal, "
    "    numpalier, cumulventes, poidspays, drm, assiettesdrm_fr, assiettesdrm_etr, assiettesdrm_fr_special, "
    "    assiettesdrm_etr_special, idsupport, idtitre, idcanalvente) "
    "SELECT v.idvente, f.idcontrat, COALESCE(sp.idprojet, t.idprojet), v.iddistributeur, d.idtypedistributeur, "
    "       CASE WHEN v.tors = 'S' THEN 'S' || f.idsupport ELSE 'T' || f.idtitre END || '/' || f.idcontrat, v.source, "
    "       td.libelle, ch.coeff / 10, v.isstream, v.issynchro, v.ispub, v.qte, false, v.qte, v.qte, v.qte, "
    "       v.montant, v.montant, v.montant * ch.coeff / 1000, 0, v.montant, 0, v.ppd, v.ppd, ch.coeff, 1, ch.idbaseprix, "
    "       '100/100', COALESCE(sp.ref, t.isrc), ts.nom, COALESCE(sp.nom, t.nom), ts.supportcourt, v.datevente, "
    "       v.dateorigin, py.code2l, ch.libelle, 1, v.qte, py.highlightweight, 0, 0, 0, 0, 0, "
    "       f.idsupport, f.idtitre, f.idcanalvente "
    "FROM floor_choice f JOIN ventes v ON v.idvente = f.id "
    "     LEFT JOIN canauxvente ch ON ch.idcanalvente = f.idcanalvente "
    "     LEFT JOIN supports sp ON sp.idsupport = f.idsupport "
    "     LEFT JOIN typessupports ts ON ts.idtypesupport = sp.idtypesupport "
    "     LEFT JOIN titres t ON t.idtitre = f.idtitre "
    "     LEFT JOIN distributeurs d ON d.iddistributeur = v.iddistributeur "
    "     LEFT JOIN typesdistributeurs td ON td.idtypedistributeur = d.idtypedistributeur "
    "     LEFT JOIN pays py ON py.idpays = v.idpays";

double floorRun(pg::PgConnection &c)
{
    const auto t0 = Clock::now();
    c.exec(QStringLiteral("DELETE FROM floor_tmpven"));
    c.exec(QString::fromLatin1(kFloor));
    return since(t0);
}

void BM_StatementsForEveryone(benchmark::State &state)
{
    if (testdb::unavailable()) {
        state.SkipWithError("TARSEL_TEST_PG is not set");
        return;
    }
    const int sales = int(state.range(0));
    for (auto _ : state) {
        testdb::TestDatabase db;
        testdb::adminExec(QStringLiteral("ALTER DATABASE %1 SET myvars.skipaudit TO 'TRUE'").arg(db.name()));
        auto c = connect(db);
        generate(*c, sales);
        RunClock clock;
        c->setNoticeHandler([&clock](const pg::PgNotice &n) { clock.notice(n); });
        c->exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
        const QString everyone = QStringLiteral("{%1}").arg(
            c->selectValue(QStringLiteral("SELECT string_agg(idbeneficiaire::text, ',' ORDER BY idbeneficiaire) "
                                          "FROM beneficiaires WHERE idbeneficiaire > 100000")).toString());

        clock.reset();
        compute(*c, everyone);
        clock.reset();
        const auto t0 = Clock::now();
        compute(*c, everyone);
        const double engine = since(t0);
        const double lines = clock.seenBenef ? span(clock.firstBenef, clock.lastBalances) : 0;
        const double balances = span(clock.lastBalances, clock.done);
        const long notices = clock.notices;

        const qint64 rows = c->selectValue(QStringLiteral("SELECT count(*) FROM tmpven")).toLongLong();
        c->exec(QStringLiteral("CREATE TABLE floor_choice AS SELECT DISTINCT ON (id, idcontrat) id, idcontrat, idcanalvente, "
                               "idsupport, idtitre FROM tmpven ORDER BY id, idcontrat, idtmpven; "
                               "CREATE TABLE floor_tmpven (LIKE tmpven INCLUDING ALL); ANALYZE floor_choice"));
        floorRun(*c);
        const double floor = floorRun(*c);

        // The beneficiary with the most lines, alone.
        const QString busiest = c->selectValue(QStringLiteral(
            "SELECT b.idbeneficiaire FROM tmpbenef b JOIN tmpven v ON v.idcontrat = b.idcontrat "
            "GROUP BY b.idbeneficiaire ORDER BY count(*) DESC, b.idbeneficiaire LIMIT 1")).toString();
        const auto t1 = Clock::now();
        compute(*c, QStringLiteral("{%1}").arg(busiest));
        const double one = since(t1);
        const qint64 oneRows = c->selectValue(QStringLiteral("SELECT count(*) FROM tmpven")).toLongLong();

        // Everyone again once the result tables hold the statistics of that one beneficiary, as
        // autovacuum leaves them while the user reviews the statement.
        c->exec(QStringLiteral("ANALYZE tmpven, tmpctr, tmpbenef, tmplistebenefs, tmpprojets"));
        const auto t2 = Clock::now();
        compute(*c, everyone);
        const double afterOne = since(t2);

        state.SetIterationTime(engine);
        state.counters["engine_s"] = engine;
        state.counters["floor_s"] = floor;
        state.counters["ratio"] = engine / floor;
        state.counters["lines_s"] = lines;
        state.counters["balances_s"] = balances;
        state.counters["one_benef_s"] = one;
        state.counters["one_benef_rows"] = double(oneRows);
        state.counters["after_one_s"] = afterOne;
        state.counters["tmpven_rows"] = double(rows);
        state.counters["notices"] = double(notices);
        state.counters["sales"] = double(sales);
        c.reset();
        if (qEnvironmentVariableIsSet("TARSEL_BENCH_KEEPDB")) {
            testdb::adminExec(QStringLiteral("DROP DATABASE IF EXISTS statements_bench_kept"));
            testdb::adminExec(QStringLiteral("ALTER DATABASE %1 RENAME TO statements_bench_kept").arg(db.name()));
        }
    }
}

BENCHMARK(BM_StatementsForEveryone)->Arg(200000)->Arg(2000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Without a filter the full size runs (see the header).
    return bench::runBenchmarks(argc, argv, "/2000000");
}
