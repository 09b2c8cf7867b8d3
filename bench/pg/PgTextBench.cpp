// Client-side costs of the layer on the hot paths of imports: COPY row formatting (one call per sales
// line) and parameter rewriting (one call per statement).

#include "platform/pg/PgCopy.h"
#include "platform/pg/PgParams.h"

#include <benchmark/benchmark.h>

#include <QDate>

static void BM_CopyFormatRow(benchmark::State &state)
{
    const QVariantList row{12345, QStringLiteral("Titre avec\ttabulation et accents éèà"), QVariant(),
                           QVariant::fromValue(pg::PgNumeric::fromScaled(1234567, 4)), QDate(2025, 1, 27), 3.25,
                           true, QStringLiteral("FR1234567890")};
    for (auto _ : state)
        benchmark::DoNotOptimize(pg::PgCopyIn::formatRow(row));
}
BENCHMARK(BM_CopyFormatRow);

static void BM_RewriteNamedParams(benchmark::State &state)
{
    const QString sql = QStringLiteral(
        "SELECT v.idvente, v.montant::numeric(12,4), 'texte :pas' FROM ventes v /* :non */ "
        "WHERE v.idimport = :idimport AND v.idvente = ANY(:ids::int[]) AND v.datevente BETWEEN :debut AND :fin "
        "AND v.idimport = :IDIMPORT -- :encore");
    for (auto _ : state)
        benchmark::DoNotOptimize(pg::rewriteNamedParams(sql));
}
BENCHMARK(BM_RewriteNamedParams);

BENCHMARK_MAIN();
