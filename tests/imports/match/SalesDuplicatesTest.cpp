// Duplicate release sales: which lines are candidates, and the merge that keeps one line with the sums.

#include "imports/SalesDuplicates.h"
#include "tests/imports/match/MatchFixture.h"

namespace {

using matchtest::MatchDbTest;

// Names are sorted so that the tests do not depend on the order of the search. Digests are added
// in row order and stay unsorted, so they do not line up with the returned names.
QStringList Listed(const pg::PgResult &r, QStringList *digests = nullptr)
{
    QStringList l;
    for (int i = 0; i < r.rowCount(); ++i) {
        l.append(r.value(i, "codeclient").toString());
        if (digests)
            digests->append(r.value(i, "digest").toString());
    }
    l.sort();
    return l;
}

TEST_F(MatchDbTest, DuplicateCandidates)
{
    TARSEL_REQUIRE_DB();
    const int imp = Import(), other = Import();
    const auto sale = [&](int i, const char *name, int qte, QVariant dealer, QDate d = QDate(2024, 3, 1)) {
        Line(i, {{"codeclient", name}, {"idsupport", 1}, {"qte", qte}, {"idpays", 1}, {"iddistributeur", dealer},
                 {"datevente", d}, {"montant", 1.0}});
    };
    // a1 and a2 agree on release, quantity, country and dealer but differ in import and date, and
    // a search without criteria still lists both.
    sale(imp, "a1", 10, 7);
    sale(other, "a2", 10, 7, QDate(2024, 6, 1));
    sale(imp, "b", 11, 7);                 // another quantity
    sale(imp, "n1", 12, QVariant());       // two sales without dealer are alike
    sale(imp, "n2", 12, QVariant());
    Line(imp, {{"codeclient", "t"}, {"tors", "T"}, {"idsupport", 1}, {"qte", 10}, {"idpays", 1}}); // a title sale
    Line(imp, {{"codeclient", "p"}, {"idsupport", 1}, {"qte", 10}});                              // no country

    TSalesDuplicates d(*conn);
    QStringList digests;
    const pg::PgResult all = d.Search({});
    EXPECT_EQ(Listed(all, &digests), QStringList({"a1", "a2", "n1", "n2"}));
    EXPECT_EQ(all.value(0, "digest").toString().size(), 32);
    // The rows without a digest come last, after those of the dealer's sales.
    EXPECT_TRUE(all.value(all.rowCount() - 1, "digest").isNull()) << "a sale without dealer has no digest";

    TDuplicateCriteria c;
    // a1 is still listed although its twin a2 belongs to the other import. This criterion limits
    // the lines shown, not the lines they are compared with.
    c.idimport = imp;
    EXPECT_EQ(Listed(d.Search(c)), QStringList({"a1", "n1", "n2"}));
    c.idimport = QVariant();
    c.iddistributeur = 7;
    EXPECT_EQ(Listed(d.Search(c)), QStringList({"a1", "a2"}));
    // The date window works the other way: a2, sold in June, is left out of the comparison itself,
    // so a1 has no twin and disappears too.
    TDuplicateCriteria dates;
    dates.dateMin = QDate(2024, 1, 1);
    dates.dateMax = QDate(2024, 3, 31);
    EXPECT_EQ(Listed(d.Search(dates)), QStringList({"n1", "n2"})) << "a2 lies outside the window";
    dates.dateMax = QDate();
    EXPECT_EQ(Listed(d.Search(dates)).size(), 4) << "one date alone sets no condition";
    EXPECT_EQ(d.Imports().rowCount(), 2);
}

TEST_F(MatchDbTest, MergeKeepsTheFirstLineWithTheSums)
{
    TARSEL_REQUIRE_DB();
    const int imp = Import();
    const auto sale = [&](double montant, double original, int qte) {
        return Line(imp, {{"idsupport", 1}, {"qte", qte}, {"idpays", 1}, {"montant", montant}, {"originalamount", original}, {"ppd", 2.0}});
    };
    // The first two share quantity 3 and are duplicates of each other; the third, with quantity 4,
    // stands apart.
    const int kept = sale(10, 12, 3), merged = sale(5, 6, 3), apart = sale(1, 1, 4);
    TSalesDuplicates d(*conn);
    const pg::PgResult r = d.Search({});
    // Keyed by line id because Merge takes each line together with the digest the search gave it.
    // The line that stands apart is not found, hence the made-up digest used for it below.
    QHash<int, QString> digest;
    for (int i = 0; i < r.rowCount(); ++i)
        digest[r.value(i, "idvente").toInt()] = r.value(i, "digest").toString();
    // A single line has nothing to be merged with and gives false, whereas lines with different
    // digests throw. Neither call may remove a line.
    EXPECT_FALSE(d.Merge({{kept, digest[kept]}}));
    EXPECT_THROW(d.Merge({{kept, digest[kept]}, {apart, "another"}}), ESalesDuplicatesError);
    EXPECT_EQ(Int("SELECT count(*) FROM ventes"), 3);
    // The first line keeps its id and takes the sums, 10 + 5 = 15 and 12 + 6 = 18. The quantity
    // stays 3 and is not added up, and the third line is untouched.
    EXPECT_TRUE(d.Merge({{kept, digest[kept]}, {merged, digest[merged]}}));
    EXPECT_EQ(Value("SELECT string_agg(idvente || ':' || montant || '/' || originalamount || '/' || qte, ',' ORDER BY idvente) FROM ventes"),
              QStringLiteral("%1:15/18/3,%2:1/1/4").arg(kept).arg(apart));
}

} // namespace
