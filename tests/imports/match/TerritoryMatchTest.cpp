// Territory matching of an import: the learned texts (corresppays), "Deviner", "Forcer" and "Apply",
// which must never clear a country nobody cleared and must learn one folded text per spelling.

#include "imports/MatchSales.h"
#include "tests/imports/match/MatchFixture.h"

namespace {

using matchtest::MatchDbTest;

TTerritoryRow *RowOf(QList<TTerritoryRow> &rows, const QString &text)
{
    for (TTerritoryRow &r : rows)
        if (r.country_text == text)
            return &r;
    return nullptr;
}

// France, FRANCE and Frànce are three rows but one learned text: the first row (in grid order) with a
// country gives it to the lines of all three, and corresppays holds "france" once.
TEST_F(MatchDbTest, SpellingsOfOneCountryLearnOneFoldedText)
{
    TARSEL_REQUIRE_DB();
    const int imp = Import();
    for (const char *t : {"France", "FRANCE", "Frànce", "France"})
        Line(imp, {{"country_text", QString::fromUtf8(t)}});
    TMatchSales m(*conn, imp);
    QList<TTerritoryRow> rows = m.LoadTerritories();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(m.countTerritories(), 3);
    // Grid order is by the displayed text: FRANCE, France, Frànce.
    EXPECT_EQ(rows[0].country_text, "FRANCE");
    rows[1].new_idpays = 1; // France
    rows[2].new_idpays = 2; // Frànce: a later row of the same folded text, ignored
    rows = m.ApplyTerritories(rows);
    EXPECT_EQ(Value("SELECT string_agg(DISTINCT idpays::text, ',') FROM ventes"), "1");
    EXPECT_EQ(Value("SELECT string_agg(pays || '=' || idpays, ',') FROM corresppays"), "france=1");
    EXPECT_EQ(m.nbTerritoriesMatchLeft, 0);
    for (const TTerritoryRow &r : rows)
        EXPECT_EQ(r.new_idpays.toInt(), 1) << r.country_text.toStdString();
}

// "Deviner" looks in the two-letter code, then the name, then the three-letter code, any case; a row
// that already has a country, and a text that is none of these, stay as they are.
TEST(TerritoryGuess, TwoLetterCodeThenNameThenThreeLetterCode)
{
    const QList<TCountry> countries = {{10, QStringLiteral("FR"), QStringLiteral("ZZ"), QStringLiteral("ZZZ")},
                                       {11, QStringLiteral("France"), QStringLiteral("FR"), QStringLiteral("FRA")},
                                       {12, QStringLiteral("Fra"), QStringLiteral("QQ"), QStringLiteral("QQQ")}};
    struct Case
    {
        const char *text;
        QVariant before;
        QVariant expected;
    } cases[] = {
        {"fr", {}, 11},         // code2l of France beats the name "FR"
        {"FRANCE", {}, 11},     // by name
        {"fra", {}, 12},        // the name "Fra" beats France's code3l
        {"zzz", {}, 10},        // by code3l
        {"Frankreich", {}, {}}, // nothing
        {"FR", 3, 3},           // a country already set is kept
    };
    QList<TTerritoryRow> rows;
    for (const Case &c : cases)
        rows.append({QString::fromUtf8(c.text), QString::fromUtf8(c.text), {}, c.before});
    TMatchSales::Deviner(rows, countries);
    for (qsizetype i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].new_idpays, cases[i].expected) << cases[i].text;

    TMatchSales::Forcer(rows, 2);
    EXPECT_EQ(rows[4].new_idpays.toInt(), 2);
    EXPECT_EQ(rows[5].new_idpays.toInt(), 3);
}

// After "Apply", another import whose text folds the same shows the learned country without action.
TEST_F(MatchDbTest, SecondImportIsPrefilledWithTheLearnedCountry)
{
    TARSEL_REQUIRE_DB();
    const int first = Import();
    Line(first, {{"country_text", "Belgique"}});
    TMatchSales m1(*conn, first);
    QList<TTerritoryRow> rows = m1.LoadTerritories();
    TMatchSales::Deviner(rows, m1.Countries());
    ASSERT_EQ(rows[0].new_idpays.toInt(), 2);
    m1.ApplyTerritories(rows);

    const int second = Import();
    Line(second, {{"country_text", "BELGIQUE"}});
    Line(second, {{"country_text", "belgiqué"}});
    TMatchSales m2(*conn, second);
    rows = m2.LoadTerritories();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].new_idpays.toInt(), 2);
    EXPECT_FALSE(rows[0].saved_idpays.isValid());
    m2.ApplyTerritories(rows);
    EXPECT_EQ(Int(QStringLiteral("SELECT count(*) FROM ventes WHERE idimport = %1 AND idpays = 2").arg(second)), 2);
}

// A country the filter gave is kept through "Apply" (the grid is pre-filled with it); the "not given"
// row gives its lines a country and learns a Null text; a row the user clears sets Null; an "Apply"
// with nothing to apply changes no line and is no error.
TEST_F(MatchDbTest, ApplyKeepsGivenCountriesAndClearsOnlyWhatTheUserCleared)
{
    TARSEL_REQUIRE_DB();
    const int imp = Import();
    const int fromFilter = Line(imp, {{"country_text", "Xyz"}, {"idpays", 3}});
    const int notGiven = Line(imp, {});
    const int cleared = Line(imp, {{"country_text", "BE"}, {"idpays", 2}});
    const int unknown = Line(imp, {{"country_text", "Nowhere"}});
    TMatchSales m(*conn, imp);

    // Nothing to apply: no branch, the lines keep their countries.
    QList<TTerritoryRow> none = m.LoadTerritories();
    for (TTerritoryRow &r : none)
        r.new_idpays = QVariant();
    EXPECT_NO_THROW(m.ApplyTerritories(none));
    EXPECT_EQ(Int(QStringLiteral("SELECT idpays FROM ventes WHERE idvente = %1").arg(fromFilter)), 3);

    QList<TTerritoryRow> rows = m.LoadTerritories();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].country_text_displayed, QStringLiteral("<--Pays non renseigné-->"));
    EXPECT_EQ(RowOf(rows, "Xyz")->new_idpays.toInt(), 3);
    RowOf(rows, "")->new_idpays = 1;
    RowOf(rows, "BE")->new_idpays = QVariant();
    m.ApplyTerritories(rows);
    const auto country = [&](int id) { return Value(QStringLiteral("SELECT coalesce(idpays::text, 'null') FROM ventes WHERE idvente = %1").arg(id)); };
    EXPECT_EQ(country(fromFilter), "3");
    EXPECT_EQ(country(notGiven), "1");
    EXPECT_EQ(country(cleared), "null");
    EXPECT_EQ(country(unknown), "null");
    EXPECT_EQ(Value("SELECT string_agg(coalesce(pays, '<null>') || '=' || coalesce(idpays::text, '-'), ',' ORDER BY pays NULLS FIRST) FROM corresppays"),
              "<null>=1,be=-,nowhere=-,xyz=3");
}

TEST_F(MatchDbTest, MissingImportOrDealerRefusesTheWindow)
{
    TARSEL_REQUIRE_DB();
    try {
        TMatchSales m(*conn, 999);
        FAIL();
    } catch (const EMatchSalesError &e) {
        EXPECT_EQ(e.message(), "Import 999 introuvable ?");
    }
    const int imp = Import(0);
    try {
        TMatchSales m(*conn, imp);
        FAIL();
    } catch (const EMatchSalesError &e) {
        EXPECT_EQ(e.message(), "Distributeur -1 introuvable, impossible d'établir des correspondances");
    }
    TMatchSales ok(*conn, Import());
    EXPECT_EQ(ok.caption(), QStringLiteral("Import %1, ventes.csv [Dealer]").arg(ok.idImport()));
}

} // namespace
