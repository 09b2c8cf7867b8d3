// Code registration (with and without the caches), duplicate clean-up and castings, on a real server.
#include "foundation/Codes.h"
#include "foundation/DataModule.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives each test its own database, a connection to it and a registry built on that connection.
// The registry refers to the connection, so the connection has to outlive it.
class CodesDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        db = std::make_unique<testdb::TestDatabase>();
        pg::PgSettings s = pg::PgSettings::fromConninfo(db->conninfo());
        // The tests name their tables without a schema, so the search path has to lead to them.
        s.searchPath = QStringLiteral("tarsel,public");
        conn = std::make_unique<pg::PgConnection>(s);
        conn->open();
        codes = std::make_unique<TCodes>(*conn);
    }
    // The condition is pasted into the SQL as it stands, so pass only literals written in the
    // tests.
    int count(const QString &where)
    {
        return conn->selectValue(QStringLiteral("SELECT count(*) FROM codes WHERE ") + where).toInt();
    }
    // Members are destroyed in reverse order: the registry first, then its connection, then the
    // database. Keep this order, or the connection would still be open when its database goes.
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<pg::PgConnection> conn;
    std::unique_ptr<TCodes> codes;
};

// Parsing needs no database, so this is a plain test without the fixture. Each entry is compared
// as type, colon, code, which is why a lone "UPC" shows up as "UPC:" with an empty code.
TEST(CodeList, EntriesAsRegistrationReadsThem)
{
    struct Case { const char *list; QStringList expected; };
    const Case cases[] = {
        {"", {"T+A:"}},
        {",UPC:1", {}},
        {"UPC:123,REF:AB-1", {"UPC:123", "REF:AB-1"}},
        {"UPC:1,,REF:2", {"UPC:1"}},                 // stops at the first empty entry
        {"REF:A\\,B,ISRC:X:extra", {"REF:A,B", "ISRC:X"}}, // escaped comma kept, further ":" dropped
        {"REF:A\\:B", {"REF:A:B"}},
        {"UPC", {"UPC:"}},
    };
    for (const Case &c : cases) {
        QStringList got;
        for (const TCodeEntry &e : ParseCodeList(QString::fromUtf8(c.list)))
            got << e.codetype + ":" + e.code;
        EXPECT_EQ(got, c.expected) << c.list;
    }
    QStringList sixty;
    for (int i = 0; i < 60; ++i)
        sixty << QStringLiteral("REF:%1").arg(i);
    // Entries past the fiftieth are dropped without an error.
    EXPECT_EQ(ParseCodeList(sixty.join(',')).size(), 50);
}

// Every registration case runs with the caches off and on: the rows must be the same.
class Registration : public CodesDb, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        CodesDb::SetUp();
        // A skip in the base SetUp leaves only that function, and conn is still null then, so the
        // inserts below must not run.
        if (IsSkipped())
            return;
        conn->exec("INSERT INTO titres (idtitre, nom) VALUES (1,'T1'),(2,'T2')");
        conn->exec("INSERT INTO supports (idsupport, nom) VALUES (10,'S10'),(11,'S11')");
        // The title gets two equal rows, so that a later lookup has to choose between them. The
        // release row sits on release 11 to keep the counts for release 10 the same in both
        // variants.
        if (GetParam()) {
            // A code already there before the caches are filled, so they are in use.
            conn->exec("INSERT INTO codes (idtitre,codetype,code,provider) VALUES (2,'ISRC','PRE',''),"
                       "(2,'ISRC','PRE','')");
            conn->exec("INSERT INTO codes (idsupport,codetype,code,provider) VALUES (11,'UPC','PRE','X')");
            codes->SyncCodesForTitles();
            codes->SyncCodesForReleases();
            ASSERT_TRUE(codes->titlesCacheInUse());
            ASSERT_TRUE(codes->releasesCacheInUse());
        }
    }
};

// The same code is registered under two providers. For UPC the second call returns the first row's
// id; for ISRC the provider is part of the match, so a second row appears.
TEST_P(Registration, ReleaseUpcAndRefIgnoreTheProviderOtherTypesDoNot)
{
    const int a = codes->AddCodesForSupport(10, 0, "DEAL1", "Album", "Artist", "UPC:3700000000001");
    const int b = codes->AddCodesForSupport(10, 0, "DEAL2", "Album", "Artist", "UPC:3700000000001");
    EXPECT_EQ(a, b);
    EXPECT_EQ(count("idsupport=10 AND codetype='UPC'"), 1);
    const int c = codes->AddCodesForSupport(10, 0, "DEAL1", "Album", "Artist", "ISRC:FR0000000001");
    const int d = codes->AddCodesForSupport(10, 0, "DEAL2", "Album", "Artist", "ISRC:FR0000000001");
    EXPECT_NE(c, d);
    EXPECT_EQ(count("idsupport=10 AND codetype='ISRC'"), 2);
    // Title and artist are empty here, yet the row is found again: they take no part in the match.
    EXPECT_EQ(codes->AddCodesForSupport(10, 0, "DEAL1", "", "", "ISRC:FR0000000001"), c);
    // The same code on another release is another row.
    EXPECT_NE(codes->AddCodesForSupport(11, 0, "DEAL1", "", "", "UPC:3700000000001"), a);
}

// The first registration wins: the second call returns its id and leaves the stored provider and
// import number at DEAL1 and 5.
TEST_P(Registration, TitlesNeverCompareTheProvider)
{
    const int a = codes->AddCodesForTitre(1, 5, "DEAL1", "Song", "Singer", "ISRC:FR0000000002");
    const int b = codes->AddCodesForTitre(1, 6, "DEAL2", "Song", "Singer", "ISRC:FR0000000002");
    EXPECT_EQ(a, b);
    EXPECT_EQ(count("idtitre=1"), 1);
    EXPECT_EQ(conn->selectValue("SELECT provider||'/'||idimport FROM codes WHERE idcode=" + QString::number(a)).toString(),
              "DEAL1/5");
    // Two equal rows were seeded, and the cache must answer with the lower id.
    if (GetParam()) { // the row present before Sync is found, not duplicated
        EXPECT_EQ(codes->AddCodesForTitre(2, 0, "Z", "", "", "ISRC:PRE"),
                  conn->selectValue("SELECT min(idcode) FROM codes WHERE idtitre=2").toInt());
    }
    // Still the two seeded rows when cached, so the lookup added none; without the caches nothing
    // was seeded for title 2.
    EXPECT_EQ(count("idtitre=2"), GetParam() ? 2 : 0);
}

TEST_P(Registration, ListRulesAndReturnedId)
{
    // The list ends at its empty first entry, so the UPC after it is not stored and -1 says that
    // nothing was registered.
    EXPECT_EQ(codes->AddCodesForSupport(10, 0, "D", "", "", ",UPC:1"), -1);
    EXPECT_EQ(count("idsupport=10"), 0);

    // An empty list records title and artist once, as "T+A" with an empty code.
    const int ta = codes->AddCodesForSupport(10, 3, "D", "Album", "Artist", "");
    EXPECT_EQ(codes->AddCodesForSupport(10, 3, "D", "Album", "Artist", ""), ta);
    EXPECT_EQ(count("idsupport=10 AND codetype='T+A' AND code='' AND title='Album' AND artist='Artist'"), 1);

    // With several entries the id returned is that of the first one, here R1, not of the last one
    // inserted.
    const int first = codes->AddCodesForSupport(10, 0, "D", "", "", "REF:R1,UPC:U1");
    EXPECT_EQ(first, conn->selectValue("SELECT idcode FROM codes WHERE idsupport=10 AND code='R1'").toInt());

    QStringList sixty;
    for (int i = 0; i < 60; ++i)
        sixty << QStringLiteral("REF:N%1").arg(i);
    codes->AddCodesForTitre(1, 0, "D", "", "", sixty.join(','));
    // The parser's limit of 50 holds for stored rows too: of N0 to N59 only the first fifty are
    // kept.
    EXPECT_EQ(count("idtitre=1 AND code LIKE 'N%'"), 50);
}

TEST_P(Registration, StoredValuesAreCutAndImportBelowOneIsNull)
{
    // The signature has 16 characters and is cut to 10; the texts have 250 and are cut to 200.
    const QString longSig = "ABCDEFGHIJKLMNOP", longText = QString(250, 'x');
    const int r = codes->AddCodesForSupport(10, 0, longSig, longText, longText, "GRID:G1");
    const pg::PgResult row = conn->exec("SELECT provider, length(title), length(artist), idimport IS NULL "
                                        "FROM codes WHERE idcode=" + QString::number(r));
    EXPECT_EQ(row.text(0, 0), "ABCDEFGHIJ");
    EXPECT_EQ(row.value(0, 1).toInt(), 200);
    EXPECT_EQ(row.value(0, 2).toInt(), 200);
    EXPECT_TRUE(row.value(0, 3).toBool());
    // The cut signature is what later registrations compare.
    EXPECT_EQ(codes->AddCodesForSupport(10, -4, longSig + "Q", "", "", "GRID:G1"), r);
    // A title's provider has the same width: a long signature must not make the insert fail.
    EXPECT_GT(codes->AddCodesForTitre(1, 9, longSig, longText, longText, "ISRC:L1"), 0);
    EXPECT_EQ(count("idtitre=1 AND idimport=9 AND provider='ABCDEFGHIJ'"), 1);
}

// Joined with a bare "|", both pairs would give the same key, UPC|x|y, and the second code would
// be taken for the first.
TEST_P(Registration, SeparatorInsideATypeOrCodeMakesNoCollision)
{
    const int a = codes->AddCodesForSupport(10, 0, "D", "", "", "UPC:x|y");
    const int b = codes->AddCodesForSupport(10, 0, "D", "", "", "UPC|x:y");
    EXPECT_NE(a, b);
    EXPECT_EQ(count("idsupport=10"), 2);
}

// Runs each Registration test twice; the suffix "database" or "cached" in the test name tells
// which variant failed.
INSTANTIATE_TEST_SUITE_P(CacheOffAndOn, Registration, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "cached" : "database"; });

TEST_F(CodesDb, CachesFillFromTableGrowWithInsertsAndEmptyOnUnsync)
{
    TARSEL_REQUIRE_DB();
    conn->exec("INSERT INTO codes (idsupport,codetype,code,provider) VALUES "
               "(10,'UPC','1',NULL),(10,'GRID','2',NULL),(10,'GRID','3','P'),(10,'REF','4','Q')");
    // Only the first row has both a type and a code, so the title cache holds one entry.
    conn->exec("INSERT INTO codes (idtitre,codetype,code) VALUES (1,'ISRC','A'),(1,NULL,'B'),(1,'ISRC',NULL)");
    codes->SyncCodesForReleases();
    EXPECT_EQ(codes->releasesCacheSize(), 3); // GRID without provider skipped
    codes->SyncCodesForTitles();
    EXPECT_EQ(codes->titlesCacheSize(), 1);
    // UPC registered under any provider finds the cached row whose provider is null.
    EXPECT_EQ(codes->AddCodesForSupport(10, 0, "NEW", "", "", "UPC:1"),
              conn->selectValue("SELECT idcode FROM codes WHERE code='1'").toInt());
    // A new row must enter the filled cache as well as the table, or the next registration of the
    // same code would miss it: the size goes from 1 to 2.
    codes->AddCodesForTitre(1, 0, "D", "", "", "ISRC:Z");
    EXPECT_EQ(codes->titlesCacheSize(), 2);
    codes->UnsyncCodesForTitles();
    codes->UnsyncCodesForReleases();
    EXPECT_FALSE(codes->titlesCacheInUse());
    EXPECT_FALSE(codes->releasesCacheInUse());
}

// The data module opens a second connection to the same database, so the row inserted through conn
// is there for its cache to read.
TEST_F(CodesDb, DataModuleKeepsOneRegistryOnItsConnection)
{
    TARSEL_REQUIRE_DB();
    TDM dm;
    pg::PgSettings s = pg::PgSettings::fromConninfo(db->conninfo());
    s.searchPath = QStringLiteral("tarsel,public");
    dm.PgConnection1->setSettings(s);
    dm.PgConnection1->open();
    conn->exec("INSERT INTO codes (idtitre,codetype,code) VALUES (1,'ISRC','A')");
    dm.SyncCodesForTitles();
    EXPECT_TRUE(CodesOf(dm).titlesCacheInUse());
    // Each call must give the same registry, or the cache filled by one call would be lost to the
    // next.
    EXPECT_EQ(&CodesOf(dm), &CodesOf(dm));
    const int id = dm.AddCodesForTitre(1, 0, "D", "", "", "ISRC:B");
    EXPECT_EQ(CodesOf(dm).titlesCacheSize(), 2);
    dm.UnsyncCodesForTitles();
    // With the cache dropped, the lookup goes to the table and must still find the row added while
    // the cache was in use.
    EXPECT_EQ(dm.AddCodesForTitre(1, 0, "D", "", "", "ISRC:B"), id);
    // The order in which the two calls run doesn't matter: whichever comes first inserts the row,
    // and the other finds it, as UPC ignores the provider.
    EXPECT_EQ(dm.AddCodesForSupport(5, 0, "D", "", "", "UPC:1"), dm.AddCodesForSupport(5, 0, "E", "", "", "UPC:1"));
}

// Rows 2 and 3 equal row 1 and go; 4 differs in artist and 7 in release. Rows 5 and 6 are alike
// but have a null provider, and both stay. A null code does not protect a row in that way: 21 goes
// as a duplicate of 20.
TEST_F(CodesDb, CleanupKeepsTheLowestOfEqualRowsOnly)
{
    TARSEL_REQUIRE_DB();
    // Has to be in place before the clean-up runs, so that its closing message is recorded and can
    // be checked below.
    ui::ScopedRecordingMessages msgs;
    conn->exec("INSERT INTO codes (idcode,idsupport,codetype,code,provider,title,artist) VALUES "
               "(1,10,'UPC','1','P','t','a'),(2,10,'UPC','1','P','t','a'),(3,10,'UPC','1','P','t','a'),"
               "(4,10,'UPC','1','P','t','other'),(5,10,'UPC','1',NULL,'t','a'),(6,10,'UPC','1',NULL,'t','a'),"
               "(7,11,'UPC','1','P','t','a'),(8,NULL,'X',NULL,'P','t','a')");
    conn->exec("INSERT INTO codes (idcode,idtitre,codetype,code,provider,title,artist) VALUES "
               "(20,1,'ISRC',NULL,'P','t','a'),(21,1,'ISRC',NULL,'P','t','a')");
    CleanupDuplicateCodes(*conn);
    const pg::PgResult r = conn->exec("SELECT string_agg(idcode::text, ',' ORDER BY idcode) FROM codes");
    EXPECT_EQ(r.text(0, 0), "1,4,5,6,7,8,20");
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown[0].caption, "Nettoyage des codes");
    EXPECT_EQ(msgs.rec.shown[0].text, "Nettoyage effectué");
}

// Release 100: titles 1, 2, 3. Release 200: title 1 only, forced count 4. Release 300: no title.
// Contract 7 holds title 1 (ratio 50) and title 2 (ratio 100); contract 8 holds title 3 (ratio 100).
class Castings : public CodesDb
{
protected:
    void SetUp() override
    {
        CodesDb::SetUp();
        if (IsSkipped())
            return;
        conn->exec("INSERT INTO titres (idtitre, nom) VALUES (1,'a'),(2,'b'),(3,'c')");
        conn->exec("INSERT INTO supports (idsupport, nom, forcenbtitrescontrolled) VALUES "
                   "(100,'S',NULL),(200,'F',4),(300,'E',0)");
        conn->exec("INSERT INTO titresupport (idtitre, idsupport) VALUES (1,100),(2,100),(3,100),(1,200)");
        conn->exec("INSERT INTO contrats (idcontrat, numero) VALUES (7,'C7'),(8,'C8'),(9,'C9')");
        conn->exec("INSERT INTO titrecontrat (idtitre, idcontrat, ratio) VALUES (1,7,50),(2,7,100),(3,8,100)");
        // A hand-entered casting (kept) and a stale computed one (replaced).
        conn->exec("INSERT INTO castings (idcontrat, idsupport, proratan, proratad, nbtitres) VALUES "
                   "(9,300,12,100,NULL),(9,200,30,100,0),(7,100,99,100,5)");
    }
    // Puts the whole table into one ordered string, such as "7/100:99.0000/100/5" for contract,
    // release, numerator, denominator and title count, so that one comparison covers every row.
    // The numeric cast is needed because round with a number of digits exists only for that type,
    // and coalesce because format prints a null as nothing.
    QString castings()
    {
        return conn->selectValue("SELECT string_agg(format('%s/%s:%s/%s/%s', idcontrat, idsupport, "
                                 "round(proratan::numeric, 4), proratad, coalesce(nbtitres::text,'null')), ' ' "
                                 "ORDER BY idcontrat, idsupport) FROM castings")
            .toString();
    }
};

TEST_F(Castings, SharesMatchHandComputedValuesAndHandEnteredRowsStay)
{
    TARSEL_REQUIRE_DB();
    // The last figure counts the contract's own titles on the release, not all of them: 7/200 has
    // 1 although the forced count is 4. Release 300 has no title and gets no computed row.
    RecalculCastings(*conn, 100);
    // 7/100: (50+100)/3 over 2 titles; 8/100: 100/3; 7/200: 50/4 (forced count).
    EXPECT_EQ(castings(), "7/100:50.0000/100/2 7/200:12.5000/100/1 8/100:33.3333/100/1 "
                          "9/200:30.0000/100/0 9/300:12.0000/100/null");
    // Passing true makes an unset parameter come back as null instead of raising an error.
    EXPECT_EQ(conn->selectValue("SELECT current_setting('myvars.skipaudit', true)").toString(), "FALSE");
    EXPECT_FALSE(conn->inTransaction());
}

TEST_F(Castings, AFailedRecomputeLeavesEveryCastingAsItWas)
{
    TARSEL_REQUIRE_DB();
    const QString before = castings();
    // The function lives in this session's temporary schema, so the recompute must use the same
    // connection, and the name always needs its pg_temp prefix. Only release 200 is refused; rows
    // for other releases pass, so the failure can strike after part of the work is done.
    conn->exec("CREATE FUNCTION pg_temp.refuse() RETURNS trigger LANGUAGE plpgsql AS "
               "$$ BEGIN IF NEW.idsupport = 200 THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$");
    conn->exec("CREATE TRIGGER refuse BEFORE INSERT ON castings FOR EACH ROW EXECUTE FUNCTION pg_temp.refuse()");

    // Without a transaction of the caller.
    EXPECT_THROW(RecalculCastings(*conn, 0), pg::PgError);
    EXPECT_FALSE(conn->inTransaction());
    // The stale 7/100 row with 99 must be back too, which shows that removing old rows is undone
    // along with the inserts.
    EXPECT_EQ(castings(), before);
    EXPECT_EQ(conn->selectValue("SELECT current_setting('myvars.skipaudit', true)").toString(), "FALSE");

    // Inside the caller's transaction: only the recompute is undone, the caller's work goes on.
    conn->begin();
    conn->exec("INSERT INTO contrats (idcontrat, numero) VALUES (10,'C10')");
    EXPECT_THROW(RecalculCastings(*conn, 0), pg::PgError);
    EXPECT_TRUE(conn->inTransaction());
    // PostgreSQL refuses further statements in a transaction after an error until it is rolled
    // back, at least to a savepoint. That this query works shows the recompute has already done
    // so.
    EXPECT_EQ(castings(), before);
    conn->commit();
    // Contract 10 was inserted before the failure, so finding it after the commit proves that the
    // caller's earlier work survived.
    EXPECT_EQ(conn->selectValue("SELECT count(*) FROM contrats WHERE idcontrat=10").toInt(), 1);
}

TEST_F(Castings, RunsInsideTheCallersTransaction)
{
    TARSEL_REQUIRE_DB();
    conn->begin();
    RecalculCastings(*conn, 0);
    EXPECT_TRUE(conn->inTransaction());
    conn->rollback();
    // 99 is the stale value from SetUp; had the recompute committed by itself, 7/100 would now
    // read 50.0000.
    EXPECT_NE(castings().indexOf("7/100:99.0000"), -1); // the caller's rollback undid it
}

} // namespace
