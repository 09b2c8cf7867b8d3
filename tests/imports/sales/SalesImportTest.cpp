// The sales road without its window, on the throwaway server: staged rows and their COPY text, the
// dealer adjustments, totals, currency rates, the validation, calculateimports, and what must never
// happen to an accountant's data (lines lost, mixed between imports or half written).

#include "imports/SalesImport.h"
#include "platform/pg/PgConnection.h"
#include "platform/pg/PgCopy.h"
#include "platform/workbook/WorkbookWriter.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace {

const QString kFilter = QStringLiteral(TARSEL_FIXTURES "/sales/ventes.tarselsalesfilter");
const QString kHeader = QStringLiteral("Titre;Artiste;ISRC;Quantite;Montant;Prix;Devise;Provenance;Date\n");

std::unique_ptr<pg::PgConnection> Connect(const testdb::TestDatabase &db)
{
    pg::PgSettings s = pg::PgSettings::fromConninfo(db.conninfo());
    s.searchPath = QStringLiteral("tarsel,public");
    auto c = std::make_unique<pg::PgConnection>(s);
    c->open();
    return c;
}

class SalesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (testdb::unavailable())
            return;
        db = std::make_unique<testdb::TestDatabase>();
        conn = Connect(*db);
        conn->exec(QStringLiteral("INSERT INTO distributeurs (iddistributeur, nom, signature, modeleprovenance, tauxagarder) "
                                  "VALUES (7, 'Dealer', 'DL', '*', 100)"));
        ASSERT_TRUE(dir.isValid());
    }

    QString File(const QString &name, const QString &body)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((kHeader + body).toUtf8());
        return path;
    }

    TSalesImportOptions Options() const
    {
        TSalesImportOptions o;
        o.iddistributeur = 7;
        o.saleDate = QDate(2024, 3, 31);
        o.filterFile = kFilter;
        o.filterName = QStringLiteral("Ventes de test");
        return o;
    }

    QString Value(const QString &sql) { return conn->selectValue(sql).toString(); }

    // Count and digest of a table, the "unchanged" measure of the failure tests.
    QString Snapshot(const QString &table, const QString &key)
    {
        return Value(QStringLiteral("SELECT count(*) || ':' || coalesce(md5(string_agg(t::text, '|' ORDER BY %2)), '') FROM %1 t")
                         .arg(table, key));
    }

    QTemporaryDir dir;
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<pg::PgConnection> conn;
};

// Staged rows go to the server as COPY text: a tab, a line break or a backslash inside a text must not
// shift columns or split lines, the literal text "\N" must not become Null, and Null must stay apart
// from the empty text, both ways (the load, and the decoding a filter's reload uses).
TEST_F(SalesTest, CopyTextKeepsHostileTextsAndNullApartFromEmpty)
{
    TARSEL_REQUIRE_DB();
    TSalesImport sales(*conn);
    sales.begin();
    const QStringList texts = {QStringLiteral("a\tb"), QStringLiteral("ligne1\nligne2\r\n"), QStringLiteral("C:\\dossier\\"),
                               QStringLiteral("\\N"), QStringLiteral("Frànçoise Œuvre été ß"), QString(200, u'é'),
                               QString(), QStringLiteral("")};
    TSalesRowStore store;
    for (int i = 0; i < texts.size(); ++i) {
        TSalesRow row;
        row[scTitle] = i == texts.size() - 2 ? QVariant() : QVariant(texts[i]);
        row[scLinenumber] = i;
        row[scMontant] = 1.0 / 3;
        row[scDatevente] = QDate(2024, 2, 29);
        store.append(i + 1, row);
        TSalesRow back;
        ASSERT_TRUE(store.find(i + 1, back));
        EXPECT_EQ(back[scTitle].isValid(), row[scTitle].isValid()) << i;
        EXPECT_EQ(back[scTitle].toString(), row[scTitle].toString()) << i;
        EXPECT_EQ(back[scDatevente].toDate(), QDate(2024, 2, 29));
        EXPECT_DOUBLE_EQ(back[scMontant].toDouble(), 1.0 / 3);
    }
    {
        pg::PgCopyIn copy(*conn, QStringLiteral("tmpventes"), SalesColumnNames());
        for (qsizetype i = 0; i < store.count(); ++i)
            copy.writeRaw(store.line(i));
        EXPECT_EQ(copy.finish(), texts.size());
    }
    const pg::PgResult r = conn->exec(QStringLiteral(
        "SELECT title, title IS NULL, montant, datevente FROM tmpventes ORDER BY linenumber"));
    ASSERT_EQ(r.rowCount(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        const bool null = i == texts.size() - 2;
        EXPECT_EQ(r.value(i, 1).toBool(), null) << i;
        if (!null) {
            EXPECT_EQ(r.text(i, 0), texts[i]) << i;
        }
        EXPECT_DOUBLE_EQ(r.value(i, 2).toDouble(), 1.0 / 3);
        EXPECT_EQ(r.value(i, 3).toDate(), QDate(2024, 2, 29));
    }
}

// The store keeps its lines in chunks of a fixed size: a line never straddles two chunks and is never
// moved by a later one, a line longer than a chunk is kept whole, and a resave's new text is the one read
// back (by line and by serial) while its neighbours keep theirs.
TEST(SalesRowStore, LinesAcrossChunksStayExactAndInPlace)
{
    TSalesRowStore store;
    std::vector<QByteArray> expected;
    std::vector<const char *> firstBytes;
    const auto rowOf = [](int i, int width) {
        TSalesRow row;
        row[scTitle] = QString(width, QChar(u'a' + i % 26));
        row[scLinenumber] = i;
        return row;
    };
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const int width = i == 7000 ? int(TSalesRowStore::kChunkBytes) + 10 : 40 + i % 200;
        store.append(i + 1, rowOf(i, width));
        expected.push_back(TSalesRowStore::encode(rowOf(i, width)));
        firstBytes.push_back(store.line(i).constData());
    }
    store.replace(5001, rowOf(999999, 30));
    expected[5000] = TSalesRowStore::encode(rowOf(999999, 30));
    ASSERT_EQ(store.count(), n);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(store.line(i), expected[size_t(i)]) << i;
        if (i != 5000)
            ASSERT_EQ(store.line(i).constData(), firstBytes[size_t(i)]) << i; // never moved
    }
    TSalesRow back;
    ASSERT_TRUE(store.find(5001, back));
    EXPECT_EQ(back[scLinenumber].toInt(), 999999);
    ASSERT_TRUE(store.find(7001, back));
    EXPECT_EQ(back[scTitle].toString().size(), TSalesRowStore::kChunkBytes + 10);
    EXPECT_FALSE(store.find(n + 1, back));
}

// The adjustments recompute source, montant and ppd from the file's values each time: source
// templates, forced stream, kept percentage, counter-value, and a currency written with blanks
// converted at its rate from the first application.
TEST_F(SalesTest, AdjustmentsTable)
{
    TARSEL_REQUIRE_DB();
    conn->exec(QStringLiteral("INSERT INTO currencyrates (currency, rate) VALUES ('USD', 0.5)"));
    struct Case
    {
        const char *name;
        QString tpl;
        bool stream;
        double kept;
        std::optional<double> cv;
        // expected, for the lines (origin "web", 1000 EUR, ppd 2), (origin Null, 2000 EUR), (" USD ", 2000)
        QStringList sources; // "<null>" for Null
        double m1, m2, m3;
        double ppd1;
    };
    const QString null = QStringLiteral("<null>");
    const Case cases[] = {
        {"star", QStringLiteral("*"), false, 100, {}, {"web", null, "web"}, 1000, 2000, 1000, 2},
        {"prefix", QStringLiteral("CD-*"), false, 100, {}, {"CD-web", null, "CD-web"}, 1000, 2000, 1000, 2},
        {"no star", QStringLiteral("Web"), false, 100, {}, {"Web", "Web", "Web"}, 1000, 2000, 1000, 2},
        {"empty", QString(), false, 100, {}, {"", "", ""}, 1000, 2000, 1000, 2},
        {"stream and half", QStringLiteral("*"), true, 50, {}, {"web", null, "web"}, 500, 1000, 500, 2},
        // converted total 1000 + 2000 + 2000 x 0.5 = 4000
        {"counter-value", QStringLiteral("*"), false, 100, 1000.0, {"web", null, "web"}, 250, 500, 250, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSalesImport sales(*conn);
        sales.begin();
        conn->exec(QStringLiteral(
            "INSERT INTO tmpventes (originalsource, originalamount, montant, originalppd, ppd, currency, isstream) VALUES "
            "('web', 1000, 1000, 2, 2, NULL, false), (NULL, 2000, 2000, NULL, NULL, '', false), "
            "('web', 2000, 2000, NULL, NULL, ' USD ', false)"));
        TSalesAdjustments a;
        a.sourceTemplate = c.tpl;
        a.forceStream = c.stream;
        a.keptPercent = c.kept;
        a.counterValue = c.cv;
        sales.ApplyUserAdjustments(a);
        sales.ApplyUserAdjustments(a); // a second application gives the same
        const pg::PgResult r = conn->exec(QStringLiteral(
            "SELECT coalesce(source, '<null>'), montant, ppd, isstream, currency FROM tmpventes ORDER BY idvente"));
        ASSERT_EQ(r.rowCount(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(r.text(i, 0), c.sources[i]) << i;
            EXPECT_EQ(r.value(i, 3).toBool(), c.stream) << i;
        }
        EXPECT_NEAR(r.value(0, 1).toDouble(), c.m1, 1e-9);
        EXPECT_NEAR(r.value(1, 1).toDouble(), c.m2, 1e-9);
        EXPECT_NEAR(r.value(2, 1).toDouble(), c.m3, 1e-9);
        EXPECT_NEAR(r.value(0, 2).toDouble(), c.ppd1, 1e-9);
        EXPECT_TRUE(r.isNull(1, 4)) << "an empty currency becomes Null";
        EXPECT_EQ(r.text(2, 4), QStringLiteral("USD"));
    }
}

// A counter-value over lines whose converted total is 0 has no coefficient: refused, nothing changed.
TEST_F(SalesTest, CounterValueOnZeroTotalIsRefused)
{
    TARSEL_REQUIRE_DB();
    TSalesImport sales(*conn);
    sales.begin();
    conn->exec(QStringLiteral("INSERT INTO tmpventes (originalamount, montant) VALUES (0, 0)"));
    TSalesAdjustments a;
    a.counterValue = 100.0;
    EXPECT_THROW(sales.ApplyUserAdjustments(a), ESalesImportError);
    EXPECT_EQ(Value(QStringLiteral("SELECT montant FROM tmpventes")), QStringLiteral("0"));
}

// The rate rule: 1 for Null or blank, the stored rate of the trimmed code, 1 for an unknown code.
TEST_F(SalesTest, CurrencyRateRule)
{
    TARSEL_REQUIRE_DB();
    conn->exec(QStringLiteral("INSERT INTO currencyrates (currency, rate) VALUES ('USD', 0.9)"));
    EXPECT_EQ(Value(QStringLiteral("SELECT currency_rate(NULL) || ',' || currency_rate('') || ',' || currency_rate('  ') || ',' "
                                   "|| currency_rate('USD') || ',' || currency_rate(' USD  ') || ',' || currency_rate('GBP')")),
              QStringLiteral("1,1,1,0.9,0.9,1"));
}

// The pre-import stages every line with the file's values, fills the dates and the file totals; the
// currency step lists euros and USD, and the confirmed rate reaches the staged amounts (a new "USD"
// at 0.9 with 50 % kept is stored as original x 0.9 x 0.5; "USD " with blanks gets the same rate).
TEST_F(SalesTest, PreImportTotalsAndCurrencyStep)
{
    TARSEL_REQUIRE_DB();
    const QString f1 = File(QStringLiteral("a.csv"), QStringLiteral("Un;A;FRZ031400001;1;10.5;1;;web;2024-01-15\n"
                                                                     "Deux;B;FRZ031400002;2;20;2;USD;shop;1949-12-31\n"));
    const QString f2 = File(QStringLiteral("b.csv"), QStringLiteral("Trois;C;FRZ031400003;3;40;;USD ;;1950-01-01\n"));
    TSalesImport sales(*conn);
    TSalesAdjustments a;
    a.keptPercent = 50;
    ASSERT_EQ(sales.PreImport({f1, f2}, Options(), a), prsOk) << sales.journal().join(u'\n').toStdString();
    ASSERT_EQ(sales.files().size(), 2);
    EXPECT_DOUBLE_EQ(sales.files()[0].Montant, 30.5);
    EXPECT_DOUBLE_EQ(sales.files()[1].Montant, 40);
    EXPECT_EQ(Value(QStringLiteral("SELECT string_agg(datevente::text, ',' ORDER BY idvente) FROM tmpventes")),
              QStringLiteral("2024-01-15,2024-03-31,1950-01-01"));
    EXPECT_EQ(Value(QStringLiteral("SELECT string_agg(tmpzoneid, ',' ORDER BY idvente) FROM tmpventes")),
              QStringLiteral("0||0|Ventes,0||0|Ventes,1||0|Ventes"));

    QList<TSalesCurrency> cur = sales.ListCurrencies();
    ASSERT_EQ(cur.size(), 2);
    EXPECT_EQ(cur[0].Currency, QString());
    EXPECT_EQ(cur[1].Currency, QStringLiteral("USD"));
    EXPECT_DOUBLE_EQ(cur[1].AmountInCurrency, 60);
    EXPECT_DOUBLE_EQ(cur[1].SavedRate, 1);
    // A rate cell emptied on the currencies page is refused, not stored as Null or 0.
    const QString usdRow = QStringLiteral("SELECT count(*) || '/' || coalesce(max(rate)::text, '') FROM currencyrates WHERE currency = 'USD'");
    const QString before = Value(usdRow);
    cur[1].NewRate = QString();
    EXPECT_THROW(sales.StoreRates(cur), ESalesImportError);
    EXPECT_EQ(Value(usdRow), before);
    cur[1].NewRate = QStringLiteral("0.9");
    sales.StoreRates(cur);
    EXPECT_EQ(Value(QStringLiteral("SELECT rate FROM currencyrates WHERE currency = 'USD'")), QStringLiteral("0.9"));
    EXPECT_EQ(Value(QStringLiteral("SELECT string_agg(round(montant::numeric, 4)::text, ',' ORDER BY idvente) FROM tmpventes")),
              QStringLiteral("5.2500,9.0000,18.0000"));

    const TSalesSummary s = sales.Summary();
    EXPECT_EQ(s.titleLines, 3);
    EXPECT_EQ(s.totalUnits, 6);
    EXPECT_EQ(s.uniqueIsrc, 3);
    EXPECT_NEAR(s.totalAmount, 32.25, 1e-9);

    const QList<int> ids = sales.ValidateImport(false, {});
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(Value(QStringLiteral("SELECT string_agg(round(montant::numeric, 4)::text, ',' ORDER BY idvente) FROM ventes")),
              QStringLiteral("5.2500,9.0000,18.0000"));
}

// Lines in euros only: no currency page.
TEST_F(SalesTest, EurosOnlyNeedNoCurrencyPage)
{
    TARSEL_REQUIRE_DB();
    const QString f = File(QStringLiteral("e.csv"), QStringLiteral("Un;A;FRZ031400001;1;10;;;;\n"));
    TSalesImport sales(*conn);
    ASSERT_EQ(sales.PreImport({f}, Options(), {}), prsOk);
    EXPECT_TRUE(sales.ListCurrencies().isEmpty());
}

// tmpventes gets its indexes only after the bulk load: once loaded it must have every index ventes has
// and its primary key on its own idvente, whether the run staged lines or stopped without any.
TEST_F(SalesTest, StagedTableHasTheIndexesOfVentesAfterTheLoad)
{
    TARSEL_REQUIRE_DB();
    const auto indexes = [&](const QString &table) {
        return Value(QStringLiteral(
            "SELECT string_agg(regexp_replace(pg_get_indexdef(indexrelid), '^CREATE (UNIQUE )?INDEX \\S+ ON \\S+ ', "
            "'CREATE \\1INDEX ON t '), ' | ' ORDER BY 1) FROM pg_index "
            "WHERE indrelid = '%1'::regclass AND NOT indisprimary").arg(table));
    };
    const auto primaryKey = [&] {
        return Value(QStringLiteral("SELECT string_agg(a.attname, ',') FROM pg_index i JOIN pg_attribute a "
                                    "ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey) "
                                    "WHERE i.indrelid = 'tmpventes'::regclass AND i.indisprimary"));
    };
    const QString ofVentes = indexes(QStringLiteral("ventes"));
    ASSERT_GE(ofVentes.count(QStringLiteral("CREATE")), 5);

    const QString f = File(QStringLiteral("e.csv"), QStringLiteral("Un;A;FRZ031400001;1;10;;;;\nDeux;B;FRZ031400002;1;5;;;;\n"));
    {
        TSalesImport sales(*conn);
        ASSERT_EQ(sales.PreImport({f}, Options(), {}), prsOk);
        EXPECT_EQ(indexes(QStringLiteral("tmpventes")), ofVentes);
        EXPECT_EQ(primaryKey(), QString("idvente"));
        EXPECT_EQ(Value(QStringLiteral("SELECT string_agg(idvente::text, ',' ORDER BY idvente) FROM tmpventes")), QString("1,2"));
    }
    {
        // A run that stops before staging anything (the engine refuses the missing file).
        TSalesImport sales(*conn);
        EXPECT_NE(sales.PreImport({dir.filePath(QStringLiteral("missing.csv"))}, Options(), {}), prsOk);
        EXPECT_EQ(indexes(QStringLiteral("tmpventes")), ofVentes);
        EXPECT_EQ(primaryKey(), QString("idvente"));
    }
}

// While the staged lines stream to the server, the window may repaint but another window's statement
// on the main connection must not land inside the COPY: it is refused, and the load completes.
TEST_F(SalesTest, StatementDuringTheLoadIsRefused)
{
    TARSEL_REQUIRE_DB();
    struct Intruder : ISalesImportProgress
    {
        pg::PgConnection *conn = nullptr;
        QStringList refusals;
        void paintOnly() override
        {
            try {
                conn->exec(QStringLiteral("SELECT 1"));
            } catch (const pg::PgError &e) {
                refusals << e.message();
            }
        }
    } intruder;
    intruder.conn = conn.get();
    const QString f = File(QStringLiteral("e.csv"), QStringLiteral("Un;A;FRZ031400001;1;10;;;;\nDeux;B;FRZ031400002;1;5;;;;\n"));
    TSalesImport sales(*conn, &intruder);
    ASSERT_EQ(sales.PreImport({f}, Options(), {}), prsOk);
    ASSERT_FALSE(intruder.refusals.isEmpty());
    EXPECT_TRUE(intruder.refusals.first().contains(QStringLiteral("l'import de ventes")));
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM tmpventes")), QStringLiteral("2"));
}

// Three files, the second without any line: one import per file in list order, each with its own
// lines and the chosen dealer; merged, one import named after the focused file + 2, with a
// counter-value that the import then totals (the kept percentage plays no part).
TEST_F(SalesTest, ValidationWithAndWithoutMerge)
{
    TARSEL_REQUIRE_DB();
    const QStringList files = {File(QStringLiteral("one.csv"), QStringLiteral("Un;A;FRZ031400001;1;100;;;;\n")),
                               File(QStringLiteral("two.csv"), QString()),
                               File(QStringLiteral("three.csv"), QStringLiteral("Trois;C;FRZ031400003;3;300;;;;\n"
                                                                                "Quatre;D;FRZ031400004;4;1600;;;;\n"))};
    {
        TSalesImport sales(*conn);
        ASSERT_EQ(sales.PreImport(files, Options(), {}), prsOk) << sales.journal().join(u'\n').toStdString();
        const QList<int> ids = sales.ValidateImport(false, {});
        ASSERT_EQ(ids.size(), 3);
        const pg::PgResult r = conn->exec(QStringLiteral(
            "SELECT i.filename, i.type, i.subtype, i.iddistributeur, i.datevente::text, count(v.idvente), "
            "       string_agg(v.title, ',' ORDER BY v.idvente), bool_and(v.iddistributeur = 7) "
            "FROM imports i LEFT JOIN ventes v USING (idimport) GROUP BY i.idimport ORDER BY i.idimport"));
        ASSERT_EQ(r.rowCount(), 3);
        EXPECT_EQ(r.text(0, 0), QStringLiteral("one.csv"));
        EXPECT_EQ(r.text(1, 0), QStringLiteral("two.csv"));
        EXPECT_EQ(r.text(2, 0), QStringLiteral("three.csv"));
        EXPECT_EQ(r.text(0, 1), QStringLiteral("VENTES"));
        EXPECT_EQ(r.text(0, 2), QStringLiteral("Ventes de test"));
        EXPECT_EQ(r.text(0, 4), QStringLiteral("2024-03-31"));
        EXPECT_EQ(r.value(1, 5).toInt(), 0);
        EXPECT_EQ(r.text(2, 6), QStringLiteral("Trois,Quatre"));
        EXPECT_TRUE(r.value(2, 7).toBool());
        EXPECT_EQ(Value(QStringLiteral("SELECT to_regclass('tmpventes') IS NULL")), QStringLiteral("true"));
        EXPECT_EQ(Value(QStringLiteral("SELECT sales_import_lock_held()")), QStringLiteral("false"));
    }
    {
        TSalesImport sales(*conn);
        TSalesAdjustments a;
        a.keptPercent = 50;
        ASSERT_EQ(sales.PreImport(files, Options(), a), prsOk);
        const QList<int> ids = sales.ValidateImport(true, 500.0, 1);
        ASSERT_EQ(ids.size(), 1);
        EXPECT_EQ(Value(QStringLiteral("SELECT filename FROM imports WHERE idimport = %1").arg(ids[0])),
                  QStringLiteral("two.csv + 2"));
        EXPECT_EQ(Value(QStringLiteral("SELECT count(*) || ' ' || round(sum(montant)::numeric, 6) FROM ventes WHERE idimport = %1")
                            .arg(ids[0])),
                  QStringLiteral("3 500.000000"));
    }
}

// calculateimports gives one row, the totals and the "a/b/c" counts of unmatched countries, release
// groups and title groups; a second call writes nothing since nothing changed.
TEST_F(SalesTest, CalculateImportsStatus)
{
    TARSEL_REQUIRE_DB();
    conn->exec(QStringLiteral(
        "INSERT INTO imports (idimport, type) VALUES (1, 'VENTES'), (2, 'VENTES');"
        "INSERT INTO ventes (idimport, tors, country_text, idpays, upc, title, artists, idsupport, isrc, idtitre, montant, originalamount) VALUES "
        "(1, 'S', 'France', NULL, '111', 'R1', 'A', NULL, NULL, NULL, 10, 20),"
        "(1, 'S', 'France', NULL, '111', 'R1', 'A', NULL, NULL, NULL, 5, 10),"
        "(1, 'S', NULL, NULL, '222', 'R2', 'A', NULL, NULL, NULL, 1, 1),"
        "(1, 'T', 'Belgique', 2, NULL, 'T1', 'B', NULL, 'X1', NULL, 1, 1),"
        "(1, 'T', 'Belgique', 2, NULL, 'T2', 'B', NULL, 'X2', 9, 1, 1),"
        "(2, 'S', 'France', 1, '333', 'R3', 'C', 4, NULL, NULL, 2, 2)"));
    EXPECT_EQ(conn->exec(QStringLiteral("SELECT * FROM calculateimports()")).rowCount(), 1);
    const pg::PgResult r = conn->exec(QStringLiteral(
        "SELECT saved_status, saved_amount, saved_amount_original FROM imports ORDER BY idimport"));
    EXPECT_EQ(r.text(0, 0), QStringLiteral("2/2/1"));
    EXPECT_DOUBLE_EQ(r.value(0, 1).toDouble(), 18);
    EXPECT_DOUBLE_EQ(r.value(0, 2).toDouble(), 33);
    EXPECT_EQ(r.text(1, 0), QStringLiteral("0/0/0"));
    EXPECT_EQ(Value(QStringLiteral("SELECT * FROM calculateimports()")), QStringLiteral("0"));
}

// Nothing is lost: a failure on the third file's line, after the counter-value update and the first
// two files' inserts ran in the transaction, leaves ventes, imports and the staged lines exactly as
// they were and the connection idle; once the fault is gone the same validation succeeds.
TEST_F(SalesTest, FailedValidationLeavesEverythingAsItWas)
{
    TARSEL_REQUIRE_DB();
    conn->exec(QStringLiteral(
        "INSERT INTO imports (idimport, type, filename) VALUES (100, 'VENTES', 'older.csv');"
        "INSERT INTO ventes (idimport, title, montant) VALUES (100, 'older', 1);"
        "CREATE FUNCTION raise_boom() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'boom'; END $$;"
        "CREATE TRIGGER boom BEFORE INSERT ON ventes FOR EACH ROW WHEN (NEW.title = 'BOOM') EXECUTE FUNCTION raise_boom()"));
    const QStringList files = {File(QStringLiteral("one.csv"), QStringLiteral("Un;A;FRZ031400001;1;100;;;;\n")),
                               File(QStringLiteral("two.csv"), QStringLiteral("Deux;B;FRZ031400002;1;100;;;;\n")),
                               File(QStringLiteral("three.csv"), QStringLiteral("BOOM;C;FRZ031400003;1;200;;;;\n"))};
    TSalesImport sales(*conn);
    ASSERT_EQ(sales.PreImport(files, Options(), {}), prsOk);
    const QString staged = Snapshot(QStringLiteral("tmpventes"), QStringLiteral("idvente"));
    const QString ventes = Snapshot(QStringLiteral("ventes"), QStringLiteral("idvente"));
    const QString imports = Snapshot(QStringLiteral("imports"), QStringLiteral("idimport"));
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge);
        try {
            sales.ValidateImport(merge, merge ? std::optional<double>(1000) : std::nullopt);
            FAIL() << "the validation went through";
        } catch (const ESalesImportError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Erreur: "))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("boom"))) << e.message().toStdString();
        }
        EXPECT_FALSE(conn->inTransaction());
        EXPECT_EQ(Snapshot(QStringLiteral("tmpventes"), QStringLiteral("idvente")), staged);
        EXPECT_EQ(Snapshot(QStringLiteral("ventes"), QStringLiteral("idvente")), ventes);
        EXPECT_EQ(Snapshot(QStringLiteral("imports"), QStringLiteral("idimport")), imports);
        EXPECT_EQ(Value(QStringLiteral("SELECT sales_import_lock_held()")), QStringLiteral("true"));
    }
    conn->exec(QStringLiteral("DROP TRIGGER boom ON ventes"));
    const QList<int> ids = sales.ValidateImport(true, 1000.0);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) || ' ' || round(sum(montant)::numeric, 6) FROM ventes WHERE idimport = %1")
                        .arg(ids[0])),
              QStringLiteral("3 1000.000000"));
}

// Two workstations: the second pre-import is refused while the first holds the lock, in French and
// naming the holder's login; the first one's validation then writes exactly its own lines.
TEST_F(SalesTest, SecondSessionIsRefusedWhileOneImports)
{
    TARSEL_REQUIRE_DB();
    auto other = Connect(*db);
    const QString fa = File(QStringLiteral("a.csv"), QStringLiteral("Un;A;FRZ031400001;1;100;;;MARK-A;\n"
                                                                    "Deux;A;FRZ031400002;1;100;;;MARK-A;\n"));
    const QString fb = File(QStringLiteral("b.csv"), QStringLiteral("Trois;B;FRZ031400003;1;100;;;MARK-B;\n"));
    TSalesImport a(*conn);
    ASSERT_EQ(a.PreImport({fa}, Options(), {}), prsOk);
    {
        TSalesImport b(*other);
        try {
            b.PreImport({fb}, Options(), {});
            FAIL() << "a second pre-import ran beside the first";
        } catch (const std::exception &e) {
            const QString text = tarsel::errorText(e);
            EXPECT_TRUE(text.contains(QStringLiteral("Un import de ventes est déjà en cours"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("(utilisateur %1)").arg(conn->currentUser()))) << text.toStdString();
        }
    }
    a.ValidateImport(false, {});
    EXPECT_EQ(Value(QStringLiteral("SELECT string_agg(DISTINCT source, ',') || ' ' || count(*) FROM ventes")),
              QStringLiteral("MARK-A 2"));
    // Once the first has validated, the other session may import.
    TSalesImport b(*other);
    EXPECT_EQ(b.PreImport({fb}, Options(), {}), prsOk);
}

// A second sales import on the same connection is refused in the program: the server's session lock
// would be granted to it again.
TEST_F(SalesTest, SecondImportOnOneConnectionIsRefused)
{
    TARSEL_REQUIRE_DB();
    TSalesImport a(*conn);
    EXPECT_THROW(TSalesImport b(*conn), ESalesImportError);
}

// A validation after the lock was lost (a reconnection ends the session) is refused: tmpventes may be
// another workstation's by then. Nothing is written and the staged lines stay.
TEST_F(SalesTest, ValidationAfterLostLockIsRefused)
{
    TARSEL_REQUIRE_DB();
    const QString f = File(QStringLiteral("a.csv"), QStringLiteral("Un;A;FRZ031400001;1;100;;;;\n"));
    TSalesImport sales(*conn);
    ASSERT_EQ(sales.PreImport({f}, Options(), {}), prsOk);
    conn->reconnect();
    try {
        sales.ValidateImport(false, {});
        FAIL() << "validated without the lock";
    } catch (const ESalesImportError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("verrou"))) << e.message().toStdString();
    }
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM ventes")), QStringLiteral("0"));
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM imports")), QStringLiteral("0"));
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM tmpventes")), QStringLiteral("1"));
    EXPECT_FALSE(conn->inTransaction());
}

// What a record becomes: a release line without title takes the release's texts and a title line
// without release texts gives its own; a code type is set even when the code is empty; a dealer type
// of 0 is none; a text longer than its column is cut and named in the journal, never cut silently;
// the "POST/sales" detail lines only with the debug messages.
TEST_F(SalesTest, PostedRecordsBecomeStagedLines)
{
    TARSEL_REQUIRE_DB();
    const QString path = dir.filePath(QStringLiteral("post.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("Type;Titre;Artiste;Album;ArtisteAlbum;Ref;TypeDist;UPC;Montant\n"
                "S;;;Album A;Groupe A;REF-1;0;3760000000017;1\n"
                "T;Titre B;Artiste B;;;;3;;2\n"
                "T;Titre C;Artiste C;Album C;;;;" + QString(45, u'9') + ";3\n").toUtf8());
    file.close();
    TSalesImportOptions o = Options();
    o.filterFile = QStringLiteral(TARSEL_FIXTURES "/sales/post.tarselsalesfilter");
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        o.debugMessages = debug;
        TSalesImport sales(*conn);
        ASSERT_EQ(sales.PreImport({path}, o, {}), prsOk) << sales.journal().join(u'\n').toStdString();
        const pg::PgResult r = conn->exec(QStringLiteral(
            "SELECT tors, title, artists, releasetitle, coalesce(releaseartists, '<null>'), coalesce(rcode1, '<null>'), "
            "       coalesce(rcode1type, '<null>'), coalesce(idtypedistributeur::text, '<null>'), length(upc) "
            "FROM tmpventes ORDER BY idvente"));
        ASSERT_EQ(r.rowCount(), 3);
        const QStringList row0 = {"S", "Album A", "Groupe A", "Album A", "Groupe A", "REF-1", "REF", "<null>", "13"};
        const QStringList row1 = {"T", "Titre B", "Artiste B", "Titre B", "Artiste B", "<null>", "REF", "3", ""};
        const QStringList row2 = {"T", "Titre C", "Artiste C", "Album C", "Artiste C", "<null>", "REF", "<null>", "40"};
        for (int c = 0; c < 9; ++c) {
            EXPECT_EQ(r.text(0, c), row0[c]) << c;
            EXPECT_EQ(r.text(1, c), row1[c]) << c;
            EXPECT_EQ(r.text(2, c), row2[c]) << c;
        }
        const QString journal = sales.journal().join(u'\n');
        EXPECT_TRUE(journal.contains(QStringLiteral("Texte coupé à 40 caractères (colonne upc) : \"%1\"").arg(QString(45, u'9'))))
            << journal.toStdString();
        EXPECT_EQ(journal.contains(QStringLiteral("POST/sales : Lignes #1")), debug) << journal.toStdString();
    }
}

// A zone found invalid on a workbook sheet loses the lines it had already staged there, and the
// totals count only what remains; the same zone in another sheet keeps its lines.
TEST_F(SalesTest, InvalidZoneOfASheetIsRemovedBeforeTheTotals)
{
    TARSEL_REQUIRE_DB();
    workbook::WorkbookWriter book;
    const auto fill = [](workbook::WorksheetWriter &ws, const QList<QPair<QString, double>> &lines) {
        ws.text(0, 0, QStringLiteral("isrc"));
        ws.text(0, 1, QStringLiteral("title"));
        ws.text(0, 2, QStringLiteral("amount"));
        for (int i = 0; i < lines.size(); ++i) {
            ws.text(i + 1, 0, lines[i].first);
            ws.text(i + 1, 1, QStringLiteral("T%1").arg(i));
            ws.number(i + 1, 2, lines[i].second);
        }
    };
    fill(book.addSheet(QStringLiteral("Janvier")),
         {{QStringLiteral("FRZ031400001"), 10}, {QStringLiteral("FRZ031400002"), 20}, {QStringLiteral("REFUSÉ"), 40}});
    fill(book.addSheet(QStringLiteral("Février")), {{QStringLiteral("FRZ031400003"), 5}, {QStringLiteral("FRZ031400004"), 7}});
    const QString path = dir.filePath(QStringLiteral("mois.xlsx"));
    book.save(path);

    TSalesImportOptions o = Options();
    o.filterFile = QStringLiteral(TARSEL_FIXTURES "/sales/sheets.tarselsalesfilter");
    TSalesImport sales(*conn);
    ASSERT_EQ(sales.PreImport({path}, o, {}), prsOk) << sales.journal().join(u'\n').toStdString();
    EXPECT_EQ(sales.zonesAVirer(), QStringList{QStringLiteral("0|Janvier|0|Ventes")});
    EXPECT_EQ(Value(QStringLiteral("SELECT string_agg(tmpzoneid || '=' || montant, ',' ORDER BY idvente) FROM tmpventes")),
              QStringLiteral("0|Février|0|Ventes=5,0|Février|0|Ventes=7"));
    ASSERT_EQ(sales.files().size(), 1);
    EXPECT_DOUBLE_EQ(sales.files()[0].Montant, 12);
    ASSERT_EQ(sales.tabs().size(), 2);
    EXPECT_EQ(sales.tabs()[0].name, QStringLiteral("Janvier"));
    EXPECT_DOUBLE_EQ(sales.tabs()[0].amount, 0);
    EXPECT_EQ(sales.tabs()[1].name, QStringLiteral("Février"));
    EXPECT_DOUBLE_EQ(sales.tabs()[1].amount, 12);
    EXPECT_TRUE(sales.journal().contains(QStringLiteral("Suppression de la zone \"0|Janvier|0|Ventes\"")));
}

// A filter script reloads a record it posted and saves it again: the staged line carries the new
// values, the file's values (originalamount) follow them, and an unknown serial is not found.
TEST_F(SalesTest, ScriptReloadAndResaveRewriteTheStagedLine)
{
    TARSEL_REQUIRE_DB();
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Titre;Montant\nUn;1\nDeux;2\n");
    file.close();
    TSalesImportOptions o = Options();
    o.filterFile = QStringLiteral(TARSEL_FIXTURES "/sales/reload.tarselsalesfilter");
    o.debugMessages = true;
    TSalesImport sales(*conn);
    ASSERT_EQ(sales.PreImport({path}, o, {}), prsOk) << sales.journal().join(u'\n').toStdString();
    EXPECT_EQ(Value(QStringLiteral("SELECT string_agg(title || '=' || montant || '/' || originalamount, ',' ORDER BY idvente) FROM tmpventes")),
              QStringLiteral("Un (repris)=99/99,Deux=2/2"));
    EXPECT_FALSE(sales.journal().join(u'\n').contains(QStringLiteral("absent record found")));
}

// An importing user who is not the schema owner needs no role switch: the owner's functions re-create
// the staging table with the privileges ventes has, so the user loads, adjusts and validates it, and
// the validation drops it.
TEST_F(SalesTest, UserWithTheRightsOfVentesImportsWithoutOwnerRole)
{
    TARSEL_REQUIRE_DB();
    const QString role = db->name() + QStringLiteral("_imp");
    conn->exec(QStringLiteral("CREATE ROLE %1 LOGIN; GRANT USAGE ON SCHEMA tarsel TO %1;"
                              "GRANT SELECT, INSERT, UPDATE, DELETE ON ventes, imports, currencyrates TO %1;"
                              "GRANT SELECT ON distributeurs, typesdistributeurs TO %1;"
                              "GRANT USAGE ON SEQUENCE ventes_idvente_seq, imports_id_seq TO %1")
                   .arg(role));
    {
        pg::PgSettings s = pg::PgSettings::fromConninfo(db->conninfo());
        s.searchPath = QStringLiteral("tarsel,public");
        s.user = role;
        pg::PgConnection user(s);
        user.open();
        ASSERT_EQ(user.selectValue(QStringLiteral("SELECT pg_has_role(current_user, 'postgres', 'USAGE')")).toBool(), false);
        const QString f = File(QStringLiteral("a.csv"), QStringLiteral("Un;A;FRZ031400001;1;100;;;;\n"));
        TSalesImport sales(user);
        ASSERT_EQ(sales.PreImport({f}, Options(), {}), prsOk) << sales.journal().join(u'\n').toStdString();
        EXPECT_EQ(sales.ValidateImport(false, {}).size(), 1);
        EXPECT_EQ(user.selectValue(QStringLiteral("SELECT count(*) FROM ventes")).toInt(), 1);
        EXPECT_EQ(user.selectValue(QStringLiteral("SELECT to_regclass('tmpventes') IS NULL")).toBool(), true);
    }
    conn->exec(QStringLiteral("REVOKE ALL ON ventes, imports, currencyrates, distributeurs, typesdistributeurs FROM %1;"
                              "REVOKE ALL ON SEQUENCE ventes_idvente_seq, imports_id_seq FROM %1;"
                              "REVOKE ALL ON SCHEMA tarsel FROM %1").arg(role));
    testdb::adminExec(QStringLiteral("DROP ROLE %1").arg(role));
}

// A backend terminated in the middle of the validation writes nothing; the program reconnects and the
// staged lines are still there for another try.
TEST_F(SalesTest, BackendTerminatedMidValidationWritesNothing)
{
    TARSEL_REQUIRE_DB();
    conn->exec(QStringLiteral(
        "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_sleep(3); RETURN NEW; END $$;"
        "CREATE TRIGGER slow BEFORE INSERT ON ventes FOR EACH ROW WHEN (NEW.title = 'SLOW') EXECUTE FUNCTION slow()"));
    const QString f = File(QStringLiteral("a.csv"), QStringLiteral("Un;A;FRZ031400001;1;100;;;;\nSLOW;B;FRZ031400002;1;1;;;;\n"));
    TSalesImport sales(*conn);
    ASSERT_EQ(sales.PreImport({f}, Options(), {}), prsOk);
    const int pid = conn->selectValue(QStringLiteral("SELECT pg_backend_pid()")).toInt();
    auto killer = Connect(*db);
    std::thread t([&] {
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (killer->selectValue(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = :p AND wait_event = 'PgSleep'"),
                                    {{QStringLiteral("p"), pid}}).toInt() > 0)
                break;
        }
        killer->exec(QStringLiteral("SELECT pg_terminate_backend(:p)"), {{QStringLiteral("p"), pid}});
    });
    EXPECT_THROW(sales.ValidateImport(false, {}), ESalesImportError);
    t.join();
    EXPECT_EQ(killer->selectValue(QStringLiteral("SELECT count(*) FROM ventes")).toInt(), 0);
    EXPECT_EQ(killer->selectValue(QStringLiteral("SELECT count(*) FROM imports")).toInt(), 0);
    EXPECT_EQ(killer->selectValue(QStringLiteral("SELECT count(*) FROM tmpventes")).toInt(), 2);
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT 1")).toInt(), 1);
}

} // namespace
