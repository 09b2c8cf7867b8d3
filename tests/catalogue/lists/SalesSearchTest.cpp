// The sales search page's inputs turned into list conditions with bound parameters.
#include "catalogue/SalesOps.h"

#include <gtest/gtest.h>

#include <functional>

using namespace catalogue;

namespace {

// Flattens the conditions into one line, so a case can check them with a single string comparison.
// The order is fixed: WHERE terms, joins, parameters, then the three-letter needs mark, which is
// present even when everything else is empty.
QString describe(const TSalesConditions &c)
{
    QStringList parts = c.where;
    // The tag shows which side of the query the join goes to, so a join moved between the two
    // fails the test even if its SQL is unchanged.
    for (const auto &j : c.joins)
        parts << QStringLiteral("JOIN[%1]:%2").arg(j.addToWith ? QStringLiteral("with") : QStringLiteral("outer"), j.sql);
    // Values are compared as text: a number and a string that print alike look the same here, and
    // a date prints as 2024-01-01.
    for (const auto &p : c.params)
        parts << QStringLiteral(":%1=%2").arg(p.first, p.second.toString());
    // One position per flag, with a dash when unset: needing titles and releases but not projects
    // gives "TS-".
    QString needs;
    needs += c.needTitres ? QLatin1Char('T') : QLatin1Char('-');
    needs += c.needSupports ? QLatin1Char('S') : QLatin1Char('-');
    needs += c.needProjets ? QLatin1Char('P') : QLatin1Char('-');
    parts << needs;
    return parts.join(QStringLiteral(" ; "));
}

} // namespace

// The match is exact, so rewording the SQL or reordering conditions or parameters in
// BuildSalesConditions means updating the expected strings.
TEST(SalesSearch, InputsToConditions)
{
    struct Case
    {
        const char *name;
        std::function<void(TSalesSearch &)> set;
        const char *expected;
    };
    // Some pairs pin a boundary: idpays 9999 is compared directly, while 10000 goes through the
    // group join. "  Love " is trimmed and gets a % suffix, whereas "*lo+ve$" loses its star and
    // is bound as a regex without %.
    const QList<Case> cases{
        {"nothing", [](TSalesSearch &) {}, "---"},
        {"title prefix, any case", [](TSalesSearch &s) { s.titre = QStringLiteral("  Love "); },
         "t.nom ILIKE :titre ; :titre=Love% ; T--"},
        {"title leading star: regex anywhere", [](TSalesSearch &s) { s.titre = QStringLiteral("*lo+ve$"); },
         "t.nom ~* :titre ; :titre=lo+ve$ ; T--"},
        {"release prefix", [](TSalesSearch &s) { s.support = QStringLiteral("Best of"); },
         "s.nom ILIKE :support ; :support=Best of% ; -S-"},
        {"release star", [](TSalesSearch &s) { s.support = QStringLiteral("*live"); }, "s.nom ~* :support ; :support=live ; -S-"},
        {"country", [](TSalesSearch &s) { s.idpays = 9999; }, "v.idpays=:idpays ; :idpays=9999 ; ---"},
        {"country group", [](TSalesSearch &s) { s.idpays = 10000; },
         "JOIN[outer]:JOIN paysingdp pig ON pig.idpays=v.idpays AND pig.idgroupedepays=:idgdp ; :idgdp=10000 ; ---"},
        {"project on the release or the title", [](TSalesSearch &s) { s.idprojet = 4; },
         "(pr1.idprojet=:idprojet OR pr2.idprojet=:idprojet) ; :idprojet=4 ; --P"},
        {"tag as a condition, never a join", [](TSalesSearch &s) { s.idtag = 2; },
         "EXISTS (SELECT 1 FROM taglinks tl WHERE tl.idtag=:idtag AND (tl.idsupport=v.idsupport OR tl.idtitre=v.idtitre)) ; "
         ":idtag=2 ; ---"},
        {"artist regex on release or title", [](TSalesSearch &s) { s.interprete = QStringLiteral(" Bach "); },
         "COALESCE(s.interprete,t.interprete) ~* :interprete ; :interprete=Bach ; TS-"},
        {"dates, import, dealer, dealer type",
         [](TSalesSearch &s) {
             // Both date bounds are inclusive. The dealer is set before its type but comes out
             // after it: the order is the builder's, not that of these assignments.
             s.dateMin = QDate(2024, 1, 1);
             s.dateMax = QDate(2024, 12, 31);
             s.idimport = 7;
             s.iddistributeur = 3;
             s.idtypedistributeur = 2;
         },
         "(v.datevente >= :datemin) ; (v.datevente <= :datemax) ; (v.idimport = :idimport) ; "
         "(v.idtypedistributeur=:idtypedistributeur) ; v.iddistributeur=:iddistributeur ; :datemin=2024-01-01 ; "
         ":datemax=2024-12-31 ; :idimport=7 ; :idtypedistributeur=2 ; :iddistributeur=3 ; ---"},
        {"releases only, stream only, non-sync only",
         [](TSalesSearch &s) {
             // No is spelled with COALESCE so that a sale whose flag is null counts as non-sync; a
             // bare NOT would drop it.
             s.tors = TSalesSearch::TitlesOrReleases::ReleasesOnly;
             s.stream = TSalesSearch::Flag::Yes;
             s.sync = TSalesSearch::Flag::No;
         },
         "v.idsupport IS NOT NULL ; v.isstream ; NOT COALESCE(v.issynchro,FALSE) ; ---"},
        {"titles only, non-stream, sync",
         [](TSalesSearch &s) {
             s.tors = TSalesSearch::TitlesOrReleases::TitlesOnly;
             s.stream = TSalesSearch::Flag::No;
             s.sync = TSalesSearch::Flag::Yes;
         },
         "v.idtitre IS NOT NULL ; NOT COALESCE(v.isstream,FALSE) ; v.issynchro ; ---"},
    };
    for (const Case &c : cases) {
        // A fresh search for each case, so no input carries over to the next.
        TSalesSearch s;
        c.set(s);
        EXPECT_EQ(describe(BuildSalesConditions(s)).toStdString(), c.expected) << c.name;
    }
}

// Guards the reset that put 1900 and 2099 in the dates, which dropped every sale without a sale date.
TEST(SalesSearch, ResetClearsTheDatesAndKeepsTextsAndChoices)
{
    TSalesSearch s;
    s.dateMin = QDate(2020, 1, 1);
    s.dateMax = QDate(2020, 2, 1);
    s.idpays = 12;
    s.idimport = 3;
    s.interprete = QStringLiteral("x");
    s.titre = QStringLiteral("keep");
    s.idtag = 5;
    s.stream = TSalesSearch::Flag::Yes;
    s.reset();
    // The artist would have added its own condition and turned the mark into "TS-", so "T--" also
    // shows that it was cleared. Country, import and dates leave no trace either.
    EXPECT_EQ(describe(BuildSalesConditions(s)).toStdString(),
              "t.nom ILIKE :titre ; EXISTS (SELECT 1 FROM taglinks tl WHERE tl.idtag=:idtag AND (tl.idsupport=v.idsupport "
              "OR tl.idtitre=v.idtitre)) ; v.isstream ; :titre=keep% ; :idtag=5 ; T--");
}
