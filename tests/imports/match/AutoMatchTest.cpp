// The automatic release and title rules, one table: which code row a line takes (or none), under the
// dealer's settings; blank and junk codes never match; a line matched by an earlier rule is untouched;
// several qualifying releases give the lowest idcode and are counted; no code is ever rewritten.

#include "imports/MatchSales.h"
#include "tests/imports/match/MatchFixture.h"

#include <QList>

namespace {

using matchtest::MatchDbTest;

// A table of cases feeds one loop: for each case it stores the code rows, inserts a single sales
// line, runs either the release or the title pass, and compares the line, the counters and the
// stored codes with what the case expects. The supports, titres and dealer rows are shared by all
// cases, while lines and codes are emptied before each. A second test matches lines of two imports
// through one code row and then undoes that match from one of them.
struct Code
{
    const char *type;
    const char *code;
    // In the cases DL marks a code of the line's own dealer and OT one of another dealer.
    const char *provider;
    int target; // idsupport (releases) or idtitre (titles)
    // Null is stored as SQL NULL, unlike an empty code, which is stored as empty text.
    const char *title = nullptr;
    const char *artist = nullptr;
};

// One row of the table: the dealer's settings, the codes on file, the line to match and the
// outcome.
struct RuleCase
{
    const char *name;
    // Chooses the pass to run and also the column, idtitre or idsupport, that receives each code's
    // target and is read back afterwards.
    bool titles;
    bool isrcUnique;
    bool upcUniversal;
    QList<Code> codes;
    // Pairs of ventes column and value. The names go into the SQL text and serve as placeholder
    // names too, so they must be real column names.
    QList<std::pair<const char *, QVariant>> line;
    int expected; // 0: stays unmatched
    // Position in codes, not an idcode; checked only when a match is expected.
    int expectedCodeIndex = 0; // which code row it takes
    // Expected count of lines for which several different targets qualified. Two codes of the same
    // release leave it at 0.
    qint64 ambiguous = 0;
};

// Targets must be ids that the test inserts: 101 and 102 for releases, 201 and 202 for titles.
const QList<RuleCase> &Cases()
{
    // Codes are inserted in the order written, and some cases depend on it. In "several releases"
    // the row for 102 comes first and so has the lower idcode: 102 is expected at index 0,
    // although 101 is the smaller release id. Spelling is varied on purpose: the stored pair
    // 3760-1234-56789+FR-Z03-14-00123 has to match a line with upc 3760123456789 and isrc
    // FRZ031400123.
    static const QList<RuleCase> cases = {
        {"own UPC", false, false, false, {{"UPC", "3760123456789", "DL", 101}}, {{"upc", "3760123456789"}}, 101},
        {"UPC spelled otherwise", false, false, false, {{"UPC", "3760123456789", "DL", 101}}, {{"upc", "3760123456789.0"}}, 101},
        {"other dealer's UPC, not universal", false, false, false, {{"UPC", "3760123456789", "OT", 101}}, {{"upc", "3760123456789"}}, 0},
        {"other dealer's UPC, universal", false, false, true, {{"UPC", "3760123456789", "OT", 101}}, {{"upc", "3760123456789"}}, 101},
        {"REF of any provider by ref", false, false, false, {{"REF", "CAT-01", "OT", 101}}, {{"ref", "cat01"}}, 101},
        {"REF of any provider by rcode1 of type REF", false, false, false, {{"REF", "CAT-01", "OT", 101}},
         {{"rcode1", "CAT01"}, {"rcode1type", "REF"}}, 101},
        {"own rcode1 type", false, false, false, {{"BELIEVEID", "12345", "DL", 101}}, {{"rcode1", "12345"}, {"rcode1type", "BELIEVEID"}}, 101},
        {"rcode1 type of another dealer", false, false, false, {{"BELIEVEID", "12345", "OT", 101}},
         {{"rcode1", "12345"}, {"rcode1type", "BELIEVEID"}}, 0},
        {"own rcode2 type", false, false, false, {{"LABELID", "X9", "DL", 101}},
         {{"rcode1", "nothing"}, {"rcode1type", "BELIEVEID"}, {"rcode2", "x-9"}, {"rcode2type", "LABELID"}}, 101},
        {"title and artist without codes", false, false, false, {{"T+A", "", "DL", 101, "Album", "Art"}},
         {{"releasetitle", "Album"}, {"releaseartists", "Art"}}, 101},
        {"a present UPC that matches nothing blocks title and artist", false, false, false,
         {{"T+A", "", "DL", 101, "Album", "Art"}}, {{"upc", "999"}, {"releasetitle", "Album"}, {"releaseartists", "Art"}}, 0},
        {"empty title and artist identify nothing", false, false, false, {{"UPC", "", "DL", 101}, {"T+A", "", "DL", 102}}, {}, 0},
        {"empty title identifies no title either", true, false, false, {{"T+A", "", "DL", 201}}, {{"tors", "T"}, {"artists", ""}}, 0},
        {"blank and junk codes never match", false, false, false,
         {{"REF", "", "DL", 101}, {"REF", "N/A", "DL", 102}, {"UPC", "-", "DL", 101}}, {{"ref", "-"}, {"upc", " / "}}, 0},
        {"blank ref against an empty REF code", false, false, false, {{"REF", "", "DL", 101, "Album"}}, {{"ref", "  "}}, 0},
        {"an earlier rule wins over a later one", false, false, false,
         {{"REF", "CAT01", "DL", 102}, {"UPC", "3760123456789", "DL", 101}}, {{"upc", "3760123456789"}, {"ref", "CAT01"}}, 101, 1},
        {"several releases: lowest idcode, counted", false, false, false,
         {{"UPC", "3760123456789", "DL", 102}, {"UPC", "3760123456789", "DL", 101}}, {{"upc", "3760123456789"}}, 102, 0, 1},
        {"one release twice is not ambiguous", false, false, false,
         {{"UPC", "3760123456789", "DL", 101}, {"UPC", "376-0123456789", "DL", 101}}, {{"upc", "3760123456789"}}, 101},

        {"unique ISRC: ISRC part of a UPC+ISRC code", true, true, false, {{"UPC+ISRC", "3760123456789+FRZ031400123", "OT", 201}},
         {{"tors", "T"}, {"isrc", "FR-Z03-14-00123"}}, 201},
        {"unique ISRC: ISRC code", true, true, false, {{"ISRC", "FRZ031400123", "OT", 201}}, {{"tors", "T"}, {"isrc", "frz031400123"}}, 201},
        {"pair: line with UPC takes the exact pair", true, false, false,
         {{"ISRC", "FRZ031400123", "DL", 202}, {"UPC+ISRC", "3760-1234-56789+FR-Z03-14-00123", "DL", 201}},
         {{"tors", "T"}, {"upc", "3760123456789"}, {"isrc", "FRZ031400123"}}, 201, 1},
        {"pair: another UPC does not match", true, false, false, {{"UPC+ISRC", "3760123456780+FRZ031400123", "DL", 201}},
         {{"tors", "T"}, {"upc", "3760123456789"}, {"isrc", "FRZ031400123"}}, 0},
        {"pair: line without UPC takes an ISRC code", true, false, false,
         {{"UPC+ISRC", "3760123456789+FRZ031400123", "DL", 202}, {"ISRC", "FRZ031400123", "DL", 201}},
         {{"tors", "T"}, {"isrc", "FRZ031400123"}}, 201, 1},
        {"pair: line without UPC takes a pair with a blank UPC", true, false, false, {{"UPC+ISRC", "+FRZ031400123", "DL", 201}},
         {{"tors", "T"}, {"upc", " "}, {"isrc", "FRZ031400123"}}, 201},
        {"own title code", true, false, false, {{"SCLOUDID", "abc-1", "DL", 201}}, {{"tors", "T"}, {"tcode1", "ABC1"}, {"tcode1type", "SCLOUDID"}}, 201},
        {"title code of another dealer", true, false, false, {{"SCLOUDID", "abc-1", "OT", 201}}, {{"tors", "T"}, {"tcode1", "ABC1"}, {"tcode1type", "SCLOUDID"}}, 0},
        {"title and artist", true, false, false, {{"T+A", "", "DL", 201, "Song", "Singer"}},
         {{"tors", "T"}, {"title", "Song"}, {"artists", "Singer"}}, 201},
        {"an ISRC blocks title and artist", true, false, false, {{"T+A", "", "DL", 201, "Song", "Singer"}},
         {{"tors", "T"}, {"isrc", "FRZ031400999"}, {"title", "Song"}, {"artists", "Singer"}}, 0},
        {"blank ISRC against an empty ISRC code", true, true, false, {{"ISRC", "", "DL", 201, "Song"}}, {{"tors", "T"}, {"isrc", ""}}, 0},
    };
    return cases;
}

TEST_F(MatchDbTest, AutomaticRulesTable)
{
    TARSEL_REQUIRE_DB();
    // Inserted once, before the loop, since the cleaning of each case leaves these two tables
    // alone.
    conn->execRaw(QStringLiteral("INSERT INTO supports (idsupport, nom) VALUES (101, 'A'), (102, 'B');"
                                 "INSERT INTO titres (idtitre, nom) VALUES (201, 'A'), (202, 'B');"));
    for (const RuleCase &c : Cases()) {
        // Adds the case name to a failure message, as all cases share the same checks.
        SCOPED_TRACE(c.name);
        // A code left from the case before could match this line, and a left line would break the
        // check below, which reads ventes without a filter.
        conn->execRaw(QStringLiteral("DELETE FROM ventes; DELETE FROM codes;"));
        // Both settings are written for every case, so none carries over. Dealer 7 is the one the
        // line is given below.
        conn->exec(QStringLiteral("UPDATE distributeurs SET isrcisunique = :u, upcisuniversal = :v WHERE iddistributeur = 7"),
                   {{QStringLiteral("u"), c.isrcUnique}, {QStringLiteral("v"), c.upcUniversal}});
        const int imp = Import();
        // Keeps the generated ids in the order of c.codes, so that expectedCodeIndex can be turned
        // into an idcode.
        QList<int> idcodes;
        for (const Code &k : c.codes)
            idcodes.append(conn->selectValue(QStringLiteral("INSERT INTO codes (%1, codetype, code, provider, title, artist) "
                                                            "VALUES (:t, :type, :code, :p, :title, :artist) RETURNING idcode")
                                                 .arg(c.titles ? "idtitre" : "idsupport"),
                                             {{QStringLiteral("t"), k.target}, {QStringLiteral("type"), k.type},
                                              {QStringLiteral("code"), k.code}, {QStringLiteral("p"), k.provider},
                                              {QStringLiteral("title"), k.title ? QVariant(k.title) : QVariant()},
                                              {QStringLiteral("artist"), k.artist ? QVariant(k.artist) : QVariant()}})
                               .toInt());
        // Taken after the inserts and before the pass; the fixed order by idcode makes the two
        // texts comparable.
        const QString codesBefore = Value("SELECT string_agg(code, '|' ORDER BY idcode) FROM codes");
        pg::PgParams p{{QStringLiteral("idimport"), imp}};
        // Columns and values grow in step. A line of only upc 999 becomes INSERT INTO ventes
        // (idimport,iddistributeur,upc,tors) VALUES (:idimport,7,:upc,'S').
        QStringList cols{QStringLiteral("idimport"), QStringLiteral("iddistributeur")}, vals{":idimport", "7"};
        bool tors = false;
        for (const auto &[n, v] : c.line) {
            cols.append(QString::fromLatin1(n));
            vals.append(QStringLiteral(":") + n);
            p.set(QString::fromLatin1(n), v);
            tors = tors || QLatin1String(n) == QLatin1String("tors");
        }
        // Release cases leave tors out and get 'S'; title cases give 'T' themselves.
        if (!tors) {
            cols.append("tors");
            vals.append("'S'");
        }
        conn->exec(QStringLiteral("INSERT INTO ventes (%1) VALUES (%2)").arg(cols.join(','), vals.join(',')), p);

        // Created once the line is stored, for this case's import only.
        TMatchSales m(*conn, imp);
        const TAutoMatchResult r = c.titles ? m.MatchTitles() : m.MatchReleases();
        const pg::PgResult line = conn->exec(QStringLiteral("SELECT %1, idcode FROM ventes").arg(c.titles ? "idtitre" : "idsupport"));
        // A NULL target reads as 0, so the same comparison covers a line that must stay unmatched.
        EXPECT_EQ(line.value(0, 0).toInt(), c.expected);
        EXPECT_EQ(r.matched, c.expected ? 1 : 0);
        // Two codes may lead to the same target, so the code row taken is checked as well as the
        // target.
        if (c.expected)
            EXPECT_EQ(line.value(0, 1).toInt(), idcodes.value(c.expectedCodeIndex));
        EXPECT_EQ(r.ambiguous, c.ambiguous);
        // Covers added and deleted rows too, as either would change the joined text.
        EXPECT_EQ(Value("SELECT string_agg(code, '|' ORDER BY idcode) FROM codes"), codesBefore);
        // With one line in the import, what is left is 0 after a match and 1 without.
        EXPECT_EQ(c.titles ? m.nbTitlesMatchLeft : m.nbReleasesMatchLeft, c.expected ? 0 : 1);
    }
}

// Undo clears the release, the title and the code of every line matched through that code row, in any
// import, and deletes the row; the grid of earlier matches lists the rows of this import only.
TEST_F(MatchDbTest, UndoUnmatchesLinesOfEveryImportAndDeletesTheCode)
{
    TARSEL_REQUIRE_DB();
    conn->execRaw(QStringLiteral("INSERT INTO supports (idsupport, nom) VALUES (101, 'A');"));
    const int a = Import(), b = Import();
    // The code row belongs to import a, which decides below whose list of earlier matches shows
    // it.
    const int idcode = conn->selectValue(QStringLiteral("INSERT INTO codes (idsupport, idimport, codetype, code, provider) "
                                                        "VALUES (101, %1, 'UPC', '3760123456789', 'DL') RETURNING idcode").arg(a))
                           .toInt();
    Line(a, {{"upc", "3760123456789"}});
    // This line already has a title, so the undo can be seen to clear idtitre as well as the
    // release.
    Line(b, {{"upc", "3760123456789"}, {"idtitre", 5}});
    TMatchSales ma(*conn, a), mb(*conn, b);
    ma.MatchReleases();
    // Import b's line is matched through the code row that import a owns: matching is not limited
    // to an import's own codes.
    mb.MatchReleases();
    EXPECT_EQ(Int("SELECT count(*) FROM ventes WHERE idsupport = 101"), 2);
    EXPECT_EQ(ma.PreviousReleaseMatches().rowCount(), 1);
    EXPECT_EQ(mb.PreviousReleaseMatches().rowCount(), 0);
    // Asked through import a's object, yet the line of import b must be cleared too.
    ma.UndoMatch(idcode);
    // The three conditions apply to the same row, so 2 means that both lines lost release, title
    // and code together.
    EXPECT_EQ(Int("SELECT count(*) FROM ventes WHERE idsupport IS NULL AND idtitre IS NULL AND idcode IS NULL"), 2);
    EXPECT_EQ(Int("SELECT count(*) FROM codes"), 0);
}

} // namespace
