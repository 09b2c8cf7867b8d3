// tarsel-salesimport, the headless sales import: a currency found without a given rate is refused
// before anything is written; with its rate the lines are converted, the summary block and the new
// idimport printed; any failure exits non-zero with the message.

#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <libpq-fe.h>

namespace {

struct ToolRun
{
    int code = -1;
    QString out, err;
};

// Runs the tool found beside the test executable. A run longer than 60 seconds records a failure
// without stopping the test, because a function that returns a value cannot use ASSERT.
ToolRun Tool(const QStringList &args)
{
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tarsel-salesimport"), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// Returns the first cell as text, or the server's error between < and >. A failed query therefore
// shows its cause in the comparison, and a result without rows gives <>.
QString Query(PGconn *c, const char *sql)
{
    PGresult *r = PQexec(c, sql);
    const QString v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? QString::fromUtf8(PQgetvalue(r, 0, 0))
                                                                                : QStringLiteral("<%1>").arg(PQresultErrorMessage(r));
    PQclear(r);
    return v;
}

TEST(SalesImportTool, RefusesAMissingRateThenImportsWithIt)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db;
    PGconn *c = PQconnectdb(db.conninfo().toUtf8().constData());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK);
    // The dealer named by --dealer 3. The star of its CD-* pattern takes the provenance of the
    // line, hence the source CD-web expected below.
    PQclear(PQexec(c, "INSERT INTO tarsel.distributeurs (iddistributeur, nom, signature, modeleprovenance, tauxagarder) "
                      "VALUES (3, 'D', 'D', 'CD-*', 100)"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f.csv"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first line has no currency and needs no rate. The second writes USD with a trailing
    // blank, which must still match the code in the message and in --rate. The Date column is
    // empty, so --date supplies it.
    f.write("Titre;Artiste;ISRC;Quantite;Montant;Prix;Devise;Provenance;Date\n"
            "Un;A;FRZ031400001;1;10;;;web;\n"
            "Deux;B;FRZ031400002;2;20;;USD ;web;\n");
    f.close();
    const QStringList base = {QStringLiteral("--db"), db.conninfo(), QStringLiteral("--filter"),
                              QStringLiteral(TARSEL_FIXTURES "/sales/ventes.tarselsalesfilter"), QStringLiteral("--dealer"),
                              QStringLiteral("3"), QStringLiteral("--date"), QStringLiteral("2024-06-30")};

    ToolRun r = Tool(base + QStringList{file});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Aucun taux donné pour la devise USD"))) << r.err.toStdString();
    // The line without a currency must be absent too: the refusal covers the whole file.
    EXPECT_EQ(Query(c, "SELECT count(*) FROM tarsel.ventes"), QStringLiteral("0"));

    // Half is kept: 10 gives 5, and 20 USD at 0.5 gives 10, then 5. The total is 10.00, and the
    // 100 stored for the dealer gives way to --kept.
    r = Tool(base + QStringList{QStringLiteral("--rate"), QStringLiteral("USD=0.5"), QStringLiteral("--kept"),
                                QStringLiteral("50"), file});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Nb. lignes \"titre\"\t2\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Total montants\t10.00\n"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("idimport\t1\n"))) << r.out.toStdString();
    EXPECT_EQ(Query(c, "SELECT string_agg(montant || ' ' || source || ' ' || datevente, ',' ORDER BY idvente) FROM tarsel.ventes"),
              QStringLiteral("5 CD-web 2024-06-30,5 CD-web 2024-06-30"));

    r = Tool(base + QStringList{dir.filePath(QStringLiteral("absent.csv"))});
    EXPECT_NE(r.code, 0);
    EXPECT_FALSE(r.err.isEmpty());
    PQfinish(c);
}

} // namespace
