// The import list's actions: un-import re-checks the lock under a row lock (a lock taken by another
// workstation after the button was enabled refuses it), the counter-value is spread with the rates on
// the one selected import, and every change is all-or-nothing and never fails silently.

#include "imports/ImportList.h"
#include "tests/imports/match/MatchFixture.h"

#include <chrono>
#include <thread>

namespace {

using matchtest::MatchDbTest;

TEST(ImportListRows, StylesAndUnimportEnablement)
{
    // The status is three slash-separated counts, and the flag alone greys a row. A count that is
    // not zero wins over the flag: "1/0/0" with true gives Error, not Greyed, so an import with
    // work left stays marked as such.
    EXPECT_EQ(TImportList::RowStyle("0/0/0", false), TImportRowStyle::Default);
    EXPECT_EQ(TImportList::RowStyle("1/0/0", true), TImportRowStyle::Error);
    EXPECT_EQ(TImportList::RowStyle("0/0/0", true), TImportRowStyle::Greyed);
    // Enabled for exactly one selected row with the last flag off. Two rows, no row, or that flag
    // set on a single row each disable it. This only decides the button; Unimport makes its own
    // checks, tested below.
    EXPECT_TRUE(TImportList::CanUnimport(true, true, 1, false));
    EXPECT_FALSE(TImportList::CanUnimport(true, true, 2, false));
    EXPECT_FALSE(TImportList::CanUnimport(true, true, 1, true));
    EXPECT_FALSE(TImportList::CanUnimport(false, false, 0, false));
}

TEST_F(MatchDbTest, RefreshComputesStatusAndAmounts)
{
    TARSEL_REQUIRE_DB();
    const int imp = Import();
    // The first line, a release sale, has a country text but neither idpays nor idsupport, so it
    // counts once as a territory and once as a release. The second has its idpays and idtitre, and
    // its missing idsupport is not counted because it is a title sale. Hence "1/1/0".
    Line(imp, {{"country_text", "FR"}, {"montant", 2.5}, {"originalamount", 3.0}});
    Line(imp, {{"tors", "T"}, {"idpays", 1}, {"idtitre", 4}, {"montant", 1.5}, {"originalamount", 1.0}});
    TImportList list(*conn);
    const pg::PgResult r = list.Refresh();
    ASSERT_EQ(r.rowCount(), 1);
    EXPECT_EQ(r.value(0, "saved_status").toString(), "1/1/0");
    // Both totals run over the two lines: 2.5 + 1.5 for montant and 3.0 + 1.0 for originalamount.
    EXPECT_DOUBLE_EQ(r.value(0, "saved_amount").toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(r.value(0, "saved_amount_original").toDouble(), 4.0);
    EXPECT_EQ(r.value(0, "nomdistributeur").toString(), "Dealer");
    EXPECT_FALSE(r.value(0, "islocked").toBool());
}

TEST_F(MatchDbTest, UnimportDeletesASalesImportOnlyAndLockToggles)
{
    TARSEL_REQUIRE_DB();
    const int sales = Import(), catalogue = Import(7, "CATALOGUE"), other = Import();
    Line(sales, {});
    Line(other, {});
    Line(catalogue, {});
    TImportList list(*conn);
    // An import of another type is refused by returning false, while a locked one is refused
    // further down by an exception. A caller has to handle both.
    EXPECT_FALSE(list.Unimport(catalogue));
    EXPECT_TRUE(list.Unimport(sales));
    EXPECT_EQ(Int(QStringLiteral("SELECT count(*) FROM ventes WHERE idimport = %1").arg(sales)), 0);
    // The catalogue and the other sales import remain, so the deletion was limited to the one
    // import given.
    EXPECT_EQ(Int("SELECT count(*) FROM imports"), 2);

    // The selection starts mixed, the catalogue locked and the other import not. ToggleLock flips
    // each import by its own state instead of giving the whole selection one value, so the two end
    // up exchanged.
    conn->exec(QStringLiteral("UPDATE imports SET lockeddate = now() WHERE idimport = %1").arg(catalogue));
    list.ToggleLock({catalogue, other});
    EXPECT_EQ(Value("SELECT string_agg(idimport || '=' || (lockeddate IS NOT NULL), ',' ORDER BY idimport) FROM imports"),
              QStringLiteral("%1=false,%2=true").arg(catalogue).arg(other));
    // The lock just set by ToggleLock is enough to refuse the un-import, and the sales line must
    // still be there afterwards.
    EXPECT_THROW(list.Unimport(other), EImportListError);
    EXPECT_EQ(Int(QStringLiteral("SELECT count(*) FROM ventes WHERE idimport = %1").arg(other)), 1);
}

// Another workstation locks the import while this one waits on the row: the lock it committed is seen
// inside the un-import's transaction, which refuses and deletes nothing.
TEST_F(MatchDbTest, UnimportRaceWithALockTakenElsewhere)
{
    TARSEL_REQUIRE_DB();
    const int imp = Import();
    Line(imp, {});
    // A second session on the same database plays the other workstation. Its update stays
    // uncommitted for now, which keeps the row of the import locked in PostgreSQL.
    auto other = matchtest::Connect(*db);
    other->begin();
    other->exec(QStringLiteral("UPDATE imports SET lockeddate = now() WHERE idimport = %1").arg(imp));
    QString error;
    // The un-import needs its own thread because it blocks until the other session commits. The
    // main thread leaves conn and error alone until join, so neither is used by two threads at
    // once.
    std::thread t([&] {
        TImportList list(*conn);
        try {
            list.Unimport(imp);
        } catch (const EImportListError &e) {
            error = e.message();
        }
    });
    // Gives the thread time to reach the locked row and wait there, so that the commit below falls
    // in the middle of its un-import.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other->commit();
    t.join();
    // The message has to name the lock, which tells this refusal apart from another failure of the
    // same exception type.
    EXPECT_TRUE(error.contains("verrouillé")) << error.toStdString();
    EXPECT_EQ(Int("SELECT count(*) FROM ventes"), 1);
    EXPECT_EQ(Int("SELECT count(*) FROM imports"), 1);
}

// k = cv / sum(original x rate): the import totals the counter-value in euros whatever its currencies.
TEST_F(MatchDbTest, CounterValueIsSpreadWithTheRates)
{
    TARSEL_REQUIRE_DB();
    // Lines without a currency count at a rate of 1, so only the USD line of the mixed import is
    // weighted.
    conn->execRaw(QStringLiteral("INSERT INTO currencyrates (currency, rate) VALUES ('USD', 0.5)"));
    const int euros = Import(), mixed = Import(), empty = Import();
    Line(euros, {{"originalamount", 500.0}, {"originalppd", 5.0}});
    Line(euros, {{"originalamount", 300.0}, {"originalppd", 3.0}});
    Line(mixed, {{"originalamount", 100.0}, {"originalppd", 1.0}});
    Line(mixed, {{"originalamount", 200.0}, {"originalppd", 2.0}, {"currency", "USD"}});
    // This line has a montant but no originalamount, so the sum to divide by is nil and no factor
    // can be worked out.
    Line(empty, {{"montant", 7.0}});
    TImportList list(*conn);
    // k = 1000 / (500 + 300) = 1.25, so the amounts become 625 and 375, and ppd follows with the
    // same factor: 5 gives 6.25 and 3 gives 3.75.
    list.ChangeCounterValue({euros}, 1000);
    EXPECT_EQ(Value(QStringLiteral("SELECT string_agg(montant || '/' || ppd, ',' ORDER BY montant) FROM ventes WHERE idimport = %1").arg(euros)),
              "375/3.75,625/6.25");
    list.ChangeCounterValue({mixed}, 400);
    EXPECT_EQ(Value(QStringLiteral("SELECT string_agg(montant || '/' || ppd, ',' ORDER BY currency NULLS FIRST) FROM ventes WHERE idimport = %1").arg(mixed)),
              "200/2,200/2");

    try {
        list.ChangeCounterValue({euros, mixed}, 10);
        FAIL();
    } catch (const EImportListError &e) {
        EXPECT_EQ(e.message(), "SelectedRecordCount <> 1");
    }
    try {
        list.ChangeCounterValue({empty}, 10);
        FAIL();
    } catch (const EImportListError &e) {
        EXPECT_EQ(e.message(), "Le montant original est nul, opération impossible.");
    }
    // The refusal leaves the old montant in place and no transaction open, so the connection can
    // be used for the next action.
    EXPECT_EQ(Int(QStringLiteral("SELECT montant FROM ventes WHERE idimport = %1").arg(empty)), 7);
    EXPECT_FALSE(conn->inTransaction());
}

// A failure on the third import rolls back the dates of all three, and is reported.
TEST_F(MatchDbTest, DateChangesAreAllOrNothing)
{
    TARSEL_REQUIRE_DB();
    const int a = Import(), b = Import(), c = Import();
    for (int imp : {a, b, c})
        Line(imp, {{"datevente", QDate(2024, 3, 31)}, {"montant", 1.0}, {"originalamount", 1.0}});
    // The trigger raises only for lines of the third import. The lines of the first two can be
    // updated normally, so a change that was not undone as a whole would show on them.
    conn->execRaw(QStringLiteral(
        "CREATE FUNCTION boom() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'boom'; END $$;"
        "CREATE TRIGGER boom BEFORE UPDATE ON ventes FOR EACH ROW WHEN (NEW.idimport = %1) EXECUTE FUNCTION boom();").arg(c));
    // Casting the whole row to text puts every column of both tables in the snapshot, so a stray
    // change to something other than a date is caught too.
    const QString before = Value("SELECT string_agg(t::text, '|' ORDER BY idvente) FROM ventes t") +
                           Value("SELECT string_agg(t::text, '|' ORDER BY idimport) FROM imports t");
    TImportList list(*conn);
    // The counter-value takes one import only, so it runs on c, the one with the trigger. Its
    // originalamount of 1.0 gets it past the check for a nil sum and as far as the failing update.
    for (int action = 0; action < 3; ++action) {
        try {
            if (action == 0)
                list.ChangeSaleDate({a, b, c}, QDate(2025, 1, 31));
            else if (action == 1)
                list.ChangeOriginDate({a, b, c}, QDate(2025, 1, 31));
            else
                list.ChangeCounterValue({c}, 5);
            FAIL() << action;
        } catch (const EImportListError &e) {
            // The database error reaches the caller as an EImportListError that keeps the server's
            // own text after the prefix.
            EXPECT_TRUE(e.message().startsWith("Erreur: ")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("boom"));
        }
        EXPECT_EQ(Value("SELECT string_agg(t::text, '|' ORDER BY idvente) FROM ventes t") +
                      Value("SELECT string_agg(t::text, '|' ORDER BY idimport) FROM imports t"),
                  before);
    }
    // With the trigger gone the same call goes through on the same connection, so the three
    // failures left nothing behind that blocks it. The sale date is written to the lines and to
    // the imports alike.
    conn->execRaw(QStringLiteral("DROP TRIGGER boom ON ventes"));
    list.ChangeSaleDate({a, b, c}, QDate(2025, 1, 31));
    EXPECT_EQ(Int("SELECT count(*) FROM ventes WHERE datevente = '2025-01-31'"), 3);
    EXPECT_EQ(Int("SELECT count(*) FROM imports WHERE datevente = '2025-01-31'"), 3);
    list.ChangeOriginDate({a}, QDate(2020, 1, 1));
    EXPECT_EQ(Int("SELECT count(*) FROM ventes WHERE dateorigin = '2020-01-01'"), 1);
}

} // namespace
