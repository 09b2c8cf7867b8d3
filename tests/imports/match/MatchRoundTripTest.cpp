// The sales road and its matching end to end: a file imported, "Deviner", "Apply", "Match automatique"
// and "create all" leave the import fully matched ("0/0/0"); the same file imported again is matched
// by "Apply", "Match automatique" and "Match auto" alone, with no dialog and nothing created.

#include "foundation/Codes.h"
#include "imports/ImportList.h"
#include "imports/MatchSales.h"
#include "imports/SalesImport.h"
#include "tests/imports/match/MatchFixture.h"

namespace {

using matchtest::MatchDbTest;

// Passes registrations straight to TCodes on the connection the matching also uses, so the codes
// are written in the same transaction as the rest of a group.
class Registry : public IMatchCodes
{
public:
    explicit Registry(pg::PgConnection &c) : codes(c) {}
    int addCodesForSupport(int id, int imp, const QString &sig, const QString &t, const QString &a, const QString &l) override
    {
        return codes.AddCodesForSupport(id, imp, sig, t, a, l);
    }
    int addCodesForTitre(int id, int imp, const QString &sig, const QString &t, const QString &a, const QString &l) override
    {
        return codes.AddCodesForTitre(id, imp, sig, t, a, l);
    }
    TCodes codes;
};

// Being asked at all fails the test. Answering Stop ends the loop at the first group instead of
// reporting the same failure for each one.
class NoDialog : public IMatchIdentify
{
public:
    TIdentifyAnswer askRelease(const TMatchGroup &, int, int, const QString &) override
    {
        ADD_FAILURE() << "a dialog was asked for";
        return {TIdentifyAnswer::Stop, 0};
    }
    TIdentifyAnswer askTitle(const TMatchGroup &, int, int) override
    {
        ADD_FAILURE() << "a dialog was asked for";
        return {TIdentifyAnswer::Stop, 0};
    }
};

TEST_F(MatchDbTest, ImportMatchAndImportAgain)
{
    TARSEL_REQUIRE_DB();
    // Runs the whole import for dealer 7 and returns the id of the one import it makes. The
    // journal is printed if the first stage fails, and value(0) yields 0 for an empty list instead
    // of reading past its end.
    const auto import = [&] {
        TSalesImport sales(*conn);
        TSalesImportOptions o;
        o.iddistributeur = 7;
        o.saleDate = QDate(2024, 3, 31);
        o.filterFile = QStringLiteral(TARSEL_FIXTURES "/sales/matching.tarselsalesfilter");
        o.filterName = QStringLiteral("Ventes a rapprocher");
        EXPECT_EQ(sales.PreImport({QStringLiteral(TARSEL_FIXTURES "/sales/matching.csv")}, o, {}), prsOk)
            << sales.journal().join(u'\n').toStdString();
        const QList<int> ids = sales.ValidateImport(false, {});
        EXPECT_EQ(ids.size(), 1);
        return ids.value(0);
    };
    // Refreshes the list on each call, so the status reflects the lines as they are now. An
    // unknown id gives an empty string, which matches no expected status.
    const auto status = [&](int imp) {
        const pg::PgResult r = TImportList(*conn).Refresh();
        for (int i = 0; i < r.rowCount(); ++i)
            if (r.value(i, "idimport").toInt() == imp)
                return r.value(i, "saved_status").toString();
        return QString();
    };
    Registry reg(*conn);
    NoDialog none;

    const int first = import();
    // Territories, releases and titles left to match, in that order, as the text checked just
    // below spells out.
    EXPECT_EQ(status(first), "7/2/3");
    TMatchSales m(*conn, first);
    m.countAll();
    EXPECT_EQ(m.resteText(), "Reste : 7 territoire(s), 2 support(s), 3 titre(s)");
    // Deviner works on the loaded rows only; the lines get their countries when ApplyTerritories
    // is given those rows. Leaving out that call would lose the guesses.
    QList<TTerritoryRow> rows = m.LoadTerritories();
    TMatchSales::Deviner(rows, m.Countries());
    m.ApplyTerritories(rows);
    m.MatchReleases();
    // The first argument asks for creation without a dialog. The rules found nothing to match, so
    // the 2 releases and 3 titles counted at the start are all created.
    EXPECT_EQ(m.MatchReleasesManually(true, none, reg).created, 2);
    EXPECT_EQ(m.MatchTitlesManually(true, none, reg).created, 3);
    EXPECT_EQ(status(first), "0/0/0");

    // Counts of releases, titles and codes in one string, compared again after the second import:
    // even an extra code for a known release would show.
    const QString catalogue = Value("SELECT (SELECT count(*) FROM supports) || '/' || (SELECT count(*) FROM titres) || '/' || "
                                    "(SELECT count(*) FROM codes)");
    const int second = import();
    TMatchSales m2(*conn, second);
    // Deviner is left out on purpose. The rows are applied just as they were loaded, so the
    // countries must come from what the first import taught.
    m2.ApplyTerritories(m2.LoadTerritories());
    m2.MatchReleases();
    m2.MatchTitles();
    EXPECT_EQ(status(second), "0/0/0");
    // Creation is off here, so a group still left would go to NoDialog and fail the test. Zero
    // groups means there was nothing to ask.
    EXPECT_EQ(m2.MatchReleasesManually(false, none, reg).groups, 0);
    EXPECT_EQ(m2.MatchTitlesManually(false, none, reg).groups, 0);
    EXPECT_EQ(Value("SELECT (SELECT count(*) FROM supports) || '/' || (SELECT count(*) FROM titres) || '/' || "
                    "(SELECT count(*) FROM codes)"),
              catalogue);
    // Every line of the second import got what the same line of the first got.
    const QString matched = QStringLiteral("SELECT string_agg(concat_ws(':', idpays, idsupport, idtitre), ',' ORDER BY idvente) "
                                           "FROM ventes WHERE idimport = %1");
    // Ordering by idvente lines up the two imports, since the same file is written in the same
    // order. The line ids themselves are not compared, only what each line was matched to.
    EXPECT_EQ(Value(matched.arg(second)), Value(matched.arg(first)));
}

} // namespace
