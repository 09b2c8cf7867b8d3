// The group loops of the matching window with a scripted dialog and the real code registry: what is
// created, what each group's lines get, what a stop leaves, and that a second run or a second import
// of the same lines creates nothing.

#include "foundation/Codes.h"
#include "imports/MatchSales.h"
#include "tests/imports/match/MatchFixture.h"

#include <functional>

namespace {

using matchtest::MatchDbTest;

class Registry : public IMatchCodes
{
public:
    explicit Registry(pg::PgConnection &c) : codes(c) {}
    int addCodesForSupport(int id, int imp, const QString &sig, const QString &t, const QString &a, const QString &list) override
    {
        if (failOn && failOn(t))
            throw tarsel::Error(QStringLiteral("registration refused"));
        return codes.AddCodesForSupport(id, imp, sig, t, a, list);
    }
    int addCodesForTitre(int id, int imp, const QString &sig, const QString &t, const QString &a, const QString &list) override
    {
        return codes.AddCodesForTitre(id, imp, sig, t, a, list);
    }
    TCodes codes;
    std::function<bool(const QString &)> failOn;
};

// Answers from a script, one per group asked; records the groups' titles.
class Script : public IMatchIdentify
{
public:
    explicit Script(QList<TIdentifyAnswer> a = {}) : answers(std::move(a)) {}
    TIdentifyAnswer askRelease(const TMatchGroup &g, int pos, int count, const QString &) override
    {
        asked.append(g.releasetitle.toString());
        positions.append(QStringLiteral("%1 / %2").arg(pos).arg(count));
        return answers.isEmpty() ? TIdentifyAnswer{} : answers.takeFirst();
    }
    TIdentifyAnswer askTitle(const TMatchGroup &g, int pos, int count) override
    {
        asked.append(g.title.toString());
        positions.append(QStringLiteral("%1 / %2").arg(pos).arg(count));
        return answers.isEmpty() ? TIdentifyAnswer{} : answers.takeFirst();
    }
    QList<TIdentifyAnswer> answers;
    QStringList asked, positions;
};

TEST(IdentifyAnswer, DialogResultsOneAndFourAcceptAnUnknownOneSkips)
{
    struct
    {
        int result;
        TIdentifyAnswer::Kind kind;
    } cases[] = {{1, TIdentifyAnswer::Accept}, {4, TIdentifyAnswer::Accept}, {6, TIdentifyAnswer::Create},
                 {5, TIdentifyAnswer::Skip},   {3, TIdentifyAnswer::Stop},   {2, TIdentifyAnswer::Skip},
                 {0, TIdentifyAnswer::Skip}};
    for (const auto &c : cases) {
        const TIdentifyAnswer a = TIdentifyAnswer::fromDialogResult(c.result, 42);
        EXPECT_EQ(a.kind, c.kind) << c.result;
        EXPECT_EQ(a.id, c.kind == TIdentifyAnswer::Accept ? 42 : 0) << c.result;
    }
}

// The code lists registered for a group: chosen and created differ for titles; an ISRC without UPC is
// registered as "+ISRC" on creation; nothing but ISRC for a dealer with non-unique ISRCs gives an
// empty list (the title and artist); separators inside codes are escaped.
TEST(GroupCodeLists, ChosenAndCreated)
{
    TMatchGroup r;
    r.upc = "3760123456789";
    r.rcode1type = "REF";
    r.rcode1 = "CAT,01";
    r.rcode2type = "LABELID";
    EXPECT_EQ(ReleaseCodeList(r), "UPC:3760123456789,REF:CAT\\,01");

    TMatchGroup t;
    t.isrc = "FRZ031400123";
    EXPECT_EQ(TitleCodeListChosen(t, false), "");
    EXPECT_EQ(TitleCodeListChosen(t, true), "ISRC:FRZ031400123");
    EXPECT_EQ(TitleCodeListCreated(t), "UPC+ISRC:+FRZ031400123");
    t.upc = "3760123456789";
    t.tcode1type = "SCLOUDID";
    t.tcode1 = "a:b";
    EXPECT_EQ(TitleCodeListChosen(t, true), "UPC+ISRC:3760123456789+FRZ031400123,ISRC:FRZ031400123,SCLOUDID:a\\:b");
    EXPECT_EQ(TitleCodeListCreated(t), "UPC+ISRC:3760123456789+FRZ031400123,SCLOUDID:a\\:b");
}

// Two groups that differ only by their label give two releases, each with the lines of its label.
TEST_F(MatchDbTest, CreateModeMakesOneReleasePerGroup)
{
    TARSEL_REQUIRE_DB();
    const int imp = Import();
    for (const char *label : {"L1", "L2", "L1"})
        Line(imp, {{"releasetitle", "Album"}, {"releaseartists", "Art"}, {"label", label}});
    TMatchSales m(*conn, imp);
    Registry reg(*conn);
    Script none;
    const TManualMatchResult r = m.MatchReleasesManually(true, none, reg);
    EXPECT_EQ(r.created, 2);
    EXPECT_TRUE(none.asked.isEmpty());
    EXPECT_EQ(Value("SELECT string_agg(s.label || ':' || n, ',' ORDER BY s.label) FROM supports s "
                    "JOIN (SELECT idsupport, count(*) AS n FROM ventes GROUP BY idsupport) v USING (idsupport)"),
              "L1:2,L2:1");
    EXPECT_EQ(Int("SELECT count(*) FROM ventes v JOIN supports s USING (idsupport) WHERE s.label = v.label AND v.idcode IS NOT NULL"), 3);
    EXPECT_EQ(r.caption(), "Correspondance de supports");
    EXPECT_EQ(r.text(), "2 support(s) créé(s)");
    EXPECT_EQ(m.nbReleasesMatchLeft, 0);
}

// A group whose release title is Null is matched once (its lines compared Null-safe) and is not
// created again by a second run; a second import of the same lines is matched by the rules alone.
TEST_F(MatchDbTest, NullReleaseTitleGroupIsCreatedOnce)
{
    TARSEL_REQUIRE_DB();
    const int imp = Import();
    Line(imp, {{"upc", "3760123456789"}});
    Line(imp, {{"upc", "3760123456789"}});
    TMatchSales m(*conn, imp);
    Registry reg(*conn);
    Script none;
    EXPECT_EQ(m.MatchReleasesManually(true, none, reg).created, 1);
    EXPECT_EQ(Int("SELECT count(*) FROM ventes WHERE idsupport IS NULL"), 0);
    const TManualMatchResult again = m.MatchReleasesManually(true, none, reg);
    EXPECT_EQ(again.groups, 0);
    EXPECT_EQ(again.created, 0);

    const int second = Import();
    Line(second, {{"upc", "3760123456789"}});
    TMatchSales m2(*conn, second);
    EXPECT_EQ(m2.MatchReleasesManually(true, none, reg).created, 0);
    EXPECT_EQ(Int("SELECT count(*) FROM supports"), 1);
    EXPECT_EQ(Int("SELECT count(DISTINCT idsupport) FROM ventes"), 1);
}

// "Annuler" on the third of five groups: the first two are done (one accepted, one created), the rest
// stay unmatched, the notice counts the one created; a group skipped in a later run stays unmatched.
TEST_F(MatchDbTest, StopOnTheThirdOfFiveGroups)
{
    TARSEL_REQUIRE_DB();
    conn->execRaw(QStringLiteral("INSERT INTO supports (idsupport, nom) VALUES (500, 'Existing')"));
    const int imp = Import();
    for (const char *t : {"A", "B", "C", "D", "E"})
        Line(imp, {{"releasetitle", t}, {"title", t}});
    TMatchSales m(*conn, imp);
    Registry reg(*conn);
    Script script({{TIdentifyAnswer::Accept, 500}, {TIdentifyAnswer::Create, 0}, {TIdentifyAnswer::Stop, 0}});
    const TManualMatchResult r = m.MatchReleasesManually(false, script, reg);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.done, 2);
    EXPECT_EQ(r.created, 1);
    EXPECT_EQ(r.text(), "1 support(s) créé(s)");
    EXPECT_EQ(script.asked, QStringList({"A", "B", "C"}));
    EXPECT_EQ(script.positions.first(), "1 / 5");
    EXPECT_EQ(Value("SELECT string_agg(releasetitle || '=' || coalesce(idsupport::text, '-'), ',' ORDER BY releasetitle) FROM ventes "
                    "WHERE idsupport IS NULL OR idsupport = 500"),
              "A=500,C=-,D=-,E=-");
    EXPECT_EQ(m.nbReleasesMatchLeft, 3);

    Script skipAll({{TIdentifyAnswer::Skip, 0}, TIdentifyAnswer::fromDialogResult(2, 0), {TIdentifyAnswer::Skip, 0}});
    const TManualMatchResult again = m.MatchReleasesManually(false, skipAll, reg);
    EXPECT_FALSE(again.stopped);
    EXPECT_EQ(again.done, 3);
    EXPECT_EQ(Int("SELECT count(*) FROM ventes WHERE idsupport IS NULL"), 3);
}

// A group's insert, codes and line update stand or fall together: a failing registration leaves no
// release behind, and what earlier groups made stays.
TEST_F(MatchDbTest, FailedGroupLeavesNoOrphanRelease)
{
    TARSEL_REQUIRE_DB();
    const int imp = Import();
    Line(imp, {{"releasetitle", "A"}});
    Line(imp, {{"releasetitle", "B"}});
    TMatchSales m(*conn, imp);
    Registry reg(*conn);
    reg.failOn = [](const QString &t) { return t == "B"; };
    Script none;
    EXPECT_THROW(m.MatchReleasesManually(true, none, reg), tarsel::Error);
    EXPECT_EQ(Value("SELECT string_agg(nom, ',') FROM supports"), "A");
    EXPECT_EQ(Int("SELECT count(*) FROM ventes WHERE idsupport IS NULL"), 1);
    EXPECT_FALSE(conn->inTransaction());
}

// Titles created for ISRC groups without UPC are registered as "+ISRC" and a second import of the same
// lines (dealer without unique ISRCs) is matched by "Match auto" alone; a group without any code gets a
// "T+A" row that matches its texts next time.
TEST_F(MatchDbTest, CreatedTitlesMatchTheNextImportWithoutDialog)
{
    TARSEL_REQUIRE_DB();
    const auto fill = [&](int imp) {
        Line(imp, {{"tors", "T"}, {"isrc", "FRZ031400123"}, {"title", "Song"}, {"artists", "Singer"}, {"releasetitle", "R1"}});
        Line(imp, {{"tors", "T"}, {"isrc", "FRZ031400123"}, {"title", "Song"}, {"artists", "Singer"}, {"releasetitle", "R2"}});
        Line(imp, {{"tors", "T"}, {"title", "Other"}, {"artists", "Singer"}});
    };
    const int first = Import();
    fill(first);
    TMatchSales m(*conn, first);
    Registry reg(*conn);
    Script none;
    const TManualMatchResult r = m.MatchTitlesManually(true, none, reg);
    EXPECT_EQ(r.groups, 2); // the release title is not part of a title group
    EXPECT_EQ(r.created, 2);
    EXPECT_EQ(r.caption(), "Création de titres");
    EXPECT_EQ(Value("SELECT string_agg(codetype || ':' || code, ',' ORDER BY idcode) FROM codes"), "T+A:,UPC+ISRC:+FRZ031400123");
    EXPECT_EQ(Int("SELECT count(*) FROM ventes WHERE idtitre IS NULL"), 0);

    const int second = Import();
    fill(second);
    TMatchSales m2(*conn, second);
    const TAutoMatchResult a = m2.MatchTitles();
    EXPECT_EQ(a.matched, 3);
    EXPECT_EQ(m2.nbTitlesMatchLeft, 0);
    EXPECT_EQ(Int("SELECT count(*) FROM titres"), 2);
}

} // namespace
