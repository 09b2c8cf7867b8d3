// The catalogue run on a real server: look-up order, update rules, missing rows, links, the notice,
// runs repeated, interrupted or stopped by an error.
#include "imports/CatalogueImport.h"
#include "imports/CatalogueReaders.h"
#include "platform/messages/Messages.h"
#include "tests/imports/catalogue/CatalogueTestDb.h"

namespace {

const QString Fixtures = QStringLiteral(TARSEL_FIXTURES "/catalogue/");

// Gives each test a run built on the base class's conn and registry, with its log lines and
// notices captured in journal and notices. A test either calls the step methods itself between
// BeginCatalogueImport and EndCatalogueImport, or hands the run to a reader, which makes those
// calls for it.
class CatalogueDb : public CatalogueTestDb
{
protected:
    void SetUp() override
    {
        CatalogueTestDb::SetUp();
        // A skip in the base SetUp only returns from that function, so without this test the lines
        // below would still run and use conn and registry.
        if (IsSkipped())
            return;
        run = std::make_unique<TCatalogueImport>(*conn, *registry);
        // Set apart from the path given to a reader: the imports row records this name even when a
        // fixture file is read.
        run->setFileName(QStringLiteral("/data/file.xlsx"));
        run->onLog = [this](const QString &l) { journal << l; };
        run->onNotice = [this](const QString &t, const QString &text) { notices << t + "|" + text; };
    }
    // Joins four row counts, so it shows rows added or removed but not changed values. The imports
    // table is left out because every run, even a repeated one, adds a row there.
    QString snapshot()
    {
        return value("SELECT (SELECT count(*) FROM titres)||'/'||(SELECT count(*) FROM supports)||'/'||"
                     "(SELECT count(*) FROM titresupport)||'/'||(SELECT count(*) FROM codes)");
    }
    std::unique_ptr<TCatalogueImport> run;
    QStringList journal, notices;
    ui::ScopedRecordingMessages messages;
};

TEST_F(CatalogueDb, ReleaseLookupOrderUpcUpc2RefOther)
{
    conn->exec("INSERT INTO supports (idsupport, nom) VALUES (10,'a'),(11,'b'),(12,'c'),(13,'d')");
    conn->exec("INSERT INTO codes (idsupport, codetype, code, provider) VALUES (10,'UPC','U1','X'),"
               "(11,'UPC','U2','X'),(12,'REF','R1','X'),(13,'IDOL_ID','I1','OTHER')");
    run->BeginCatalogueImport("IDOL");
    // All four codes match, each a different release (10, 11, 12, 13), so the result shows which
    // one is tried first.
    EXPECT_EQ(run->FindOrCreateRelease("IDOL", "U1", "U2", "I1", "n", "a", "l", "R1", -1), 10);
    // " A " is unknown, so UPC2 decides. The first UPC is then registered for release 11 without
    // its spaces, as the count on 'A' below checks.
    EXPECT_EQ(run->FindOrCreateRelease("IDOL", " A ", "U2", "I1", "n", "a", "l", "R1", -1), 11);
    EXPECT_EQ(run->FindOrCreateRelease("IDOL", "B", "C", "I1", "n", "a", "l", "R1", -1), 12);
    // I1 is stored under provider OTHER and still matches a call made for IDOL.
    EXPECT_EQ(run->FindOrCreateRelease("IDOL", "", "", "I1", "n", "a", "l", "", -1), 13);
    // Found through the reference, its UPCs are registered for it: the next row finds it by UPC.
    EXPECT_EQ(run->FindOrCreateRelease("IDOL", "C", "", "", "n", "a", "l", "", -1), 12);
    run->EndCatalogueImport();
    EXPECT_EQ(count("SELECT count(*) FROM codes WHERE idsupport=12 AND codetype='UPC' AND code IN ('B','C')"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM codes WHERE idsupport=11 AND codetype='UPC' AND code='A'"), 1);
    EXPECT_EQ(run->nbsnew(), 0);
    EXPECT_EQ(count("SELECT count(*) FROM supports"), 4);
}

TEST_F(CatalogueDb, ReleaseAndTitleUpdateRulesDiffer)
{
    // Release 20 mixes a null name, a filled label, an empty artist and a null track count;
    // release 21 has a name and nulls elsewhere.
    conn->exec("INSERT INTO supports (idsupport, nom, label, interprete, nbtitres) VALUES (20,NULL,'L0','',NULL),"
               "(21,'keep',NULL,NULL,NULL)");
    conn->exec("INSERT INTO codes (idsupport, codetype, code) VALUES (20,'UPC','U20'),(21,'UPC','U21')");
    conn->exec("INSERT INTO titres (idtitre, nom, interprete, version, label) VALUES (30,' ','P',NULL,NULL),"
               "(31,'t31',NULL,NULL,NULL)");
    // The combined key is the UPC, a plus sign and the ISRC: "U" and "I30" give "U+I30", which is
    // how the title calls below find their rows.
    conn->exec("INSERT INTO codes (idtitre, codetype, code) VALUES (30,'UPC+ISRC','U+I30'),(31,'UPC+ISRC','U+I31')");
    run->setUpdateMode(true);
    run->BeginCatalogueImport("BELIEVE");
    // Releases: only empty fields, only with a value; the track count when null and 0 or more.
    EXPECT_EQ(run->FindOrCreateRelease("BELIEVE", "U20", "", "", "N", "A", "L", "", 0), 20);
    // The call before filled the name and artist and set the count to 0. Nothing is empty any
    // more, and 0 is not null, so neither N2 nor 5 is written.
    EXPECT_EQ(run->FindOrCreateRelease("BELIEVE", "U20", "", "", "N2", "A2", "L2", "", 5), 20);
    // Empty texts and -1 leave nothing to write, so this release isn't counted and nbsupd stays at
    // 1.
    EXPECT_EQ(run->FindOrCreateRelease("BELIEVE", "U21", "", "", "", "", "", "", -1), 21);
    EXPECT_EQ(run->nbsupd(), 1);
    // Titles: a blank name and empty fields take the file's value, even an empty one.
    EXPECT_EQ(run->FindOrCreateTitle("BELIEVE", "I30", "", "U", "", "", "T", "", "", "v"), 30);
    EXPECT_EQ(run->nbtupd(), 1);
    run->EndCatalogueImport();
    EXPECT_EQ(value("SELECT nom||'/'||label||'/'||interprete||'/'||nbtitres FROM supports WHERE idsupport=20"), "N/L0/A/0");
    EXPECT_TRUE(conn->exec("SELECT nbtitres FROM supports WHERE idsupport=21").isNull(0, 0));
    // Joining a null in SQL makes the whole result null, so the trailing "/" also proves that the
    // null label became an empty string. The artist P was filled and stays.
    EXPECT_EQ(value("SELECT nom||'/'||interprete||'/'||version||'/'||label FROM titres WHERE idtitre=30"), "T/P/v/");

    // Update mode off: left untouched, but its missing codes are registered.
    run->setUpdateMode(false);
    run->BeginCatalogueImport("BELIEVE");
    EXPECT_EQ(run->FindOrCreateTitle("BELIEVE", "I31", "", "U", "", "", "new", "art", "lab", "ver"), 31);
    run->EndCatalogueImport();
    EXPECT_EQ(value("SELECT nom||'/'||coalesce(version,'null') FROM titres WHERE idtitre=31"), "t31/null");
    EXPECT_EQ(count("SELECT count(*) FROM codes WHERE idtitre=31 AND codetype='ISRC' AND code='I31'"), 1);
    // The first run left this at 1, so the counters start again with each run.
    EXPECT_EQ(run->nbtupd(), 0);
}

TEST_F(CatalogueDb, CodeOfADeletedRowLogsAndGivesZero)
{
    // No supports row has the id 999: the code points to nothing, as 888 does for the title below.
    conn->exec("INSERT INTO codes (idsupport, codetype, code) VALUES (999,'UPC','GONE')");
    conn->exec("INSERT INTO codes (idtitre, codetype, code) VALUES (888,'UPC+ISRC','GONE+I')");
    const QString before = snapshot();
    run->BeginCatalogueImport("BELIEVE");
    // The code is known, so no new release is made in its place; 0 tells the caller there is no
    // row.
    EXPECT_EQ(run->FindOrCreateRelease("BELIEVE", "GONE", "", "", "n", "a", "l", "", 1), 0);
    EXPECT_EQ(run->FindOrCreateTitle("BELIEVE", "I", "", "GONE", "", "", "t", "a", "l", ""), 0);
    // An id of 0 must write no link, since the find steps return it for a missing row. The
    // unchanged snapshot checks this.
    run->LinkReleaseAndTitle(0, 0);
    run->EndCatalogueImport();
    EXPECT_EQ(journal, (QStringList{"idsupport 999 non trouvé", "idtitre 888 non trouvé"}));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(CatalogueDb, LinkingTwiceWritesOneRow)
{
    conn->exec("INSERT INTO supports (idsupport) VALUES (1)");
    conn->exec("INSERT INTO titres (idtitre) VALUES (2),(3)");
    conn->exec("INSERT INTO titresupport (idtitre, idsupport) VALUES (3,1)");
    run->BeginCatalogueImport("BELIEVE");
    run->LinkReleaseAndTitle(1, 2);
    run->LinkReleaseAndTitle(1, 2);
    // The pair (3,1) is already stored, so with the new pair (2,1) the total is 2.
    run->LinkReleaseAndTitle(1, 3); // there before the run
    run->EndCatalogueImport();
    EXPECT_EQ(count("SELECT count(*) FROM titresupport WHERE idsupport=1"), 2);
}

TEST_F(CatalogueDb, NoticeAndSecondRunCreatesOnlyAnImportsRow)
{
    ImportBelieveWorkbook(Fixtures + "believe.xlsx", *run);
    // Must stop the test here on failure, because notices[0] is read next.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], "Import titres Believe/IDOL|Import terminé, titres : 12 nouveau(x), 0 mis à jour\r\n"
                          "supports : 1 nouveau(x), 0 mis à jour");
    EXPECT_EQ(value("SELECT nom||'/'||codeean||'/'||nbtitres FROM supports"), "Album Un/3760123456789/12");
    EXPECT_EQ(count("SELECT count(*) FROM titresupport"), 12);
    EXPECT_EQ(value("SELECT type||'/'||subtype||'/'||filename||'/'||(dateimport=current_date) FROM imports"),
              "CATALOGUE/BELIEVE//data/file.xlsx/true");
    // The subquery needs a single imports row, so this check has to come before the second run.
    EXPECT_EQ(count("SELECT count(*) FROM titres WHERE idimport=(SELECT idimport FROM imports)"), 12);
    const QString after = snapshot();

    ImportBelieveWorkbook(Fixtures + "believe.xlsx", *run);
    EXPECT_EQ(snapshot(), after);
    EXPECT_EQ(count("SELECT count(*) FROM imports"), 2);
    EXPECT_EQ(notices.value(1), "Import titres Believe/IDOL|Import terminé, titres : 0 nouveau(x), 0 mis à jour\r\n"
                                "supports : 0 nouveau(x), 0 mis à jour");
}

TEST_F(CatalogueDb, EveryFormatRunsTwiceWithoutDuplicates)
{
    // The three formats share one database and one run object, so rows pile up and each snapshot
    // is compared only within its own format.
    const std::pair<TCatalogueFormat, QString> files[] = {{TCatalogueFormat::BelieveCsv, "believe.csv"},
                                                          {TCatalogueFormat::Universal, "universal.xlsx"},
                                                          {TCatalogueFormat::Idol, "idol.xml"}};
    for (const auto &[format, file] : files) {
        ImportCatalogue(format, Fixtures + file, *run);
        const QString after = snapshot();
        ImportCatalogue(format, Fixtures + file, *run);
        EXPECT_EQ(snapshot(), after) << file.toStdString();
    }
    // IDOL: two ISRC-less tracks of one release stay two titles.
    EXPECT_EQ(count("SELECT count(*) FROM titres WHERE nom IN ('No ISRC one','No ISRC two')"), 2);
    // A key built without an ISRC would end in "+", and both tracks would share "3700000000100+"
    // and merge into one title.
    EXPECT_EQ(count("SELECT count(*) FROM codes WHERE codetype='UPC+ISRC' AND code LIKE '%+'"), 0);
    // The CSV's reference row: a release with that reference and an empty EAN, a REF code, no UPC code.
    EXPECT_EQ(value("SELECT codeean||'/'||ref FROM supports WHERE nom='Album Ref'"), "/REF-001");
    EXPECT_EQ(count("SELECT count(*) FROM codes c JOIN supports s USING (idsupport) WHERE s.nom='Album Ref' "
                    "AND c.codetype='UPC'"),
              0);
    // Universal: the padded display UPC as a code of empty type, provider UNIVERSAL.
    EXPECT_EQ(count("SELECT count(*) FROM codes WHERE codetype='' AND code='000445566778' AND provider='UNIVERSAL'"), 1);
    EXPECT_EQ(value("SELECT interprete FROM supports WHERE nom='Universal Album'"), "Alpha, Beta");
    EXPECT_EQ(count("SELECT count(*) FROM imports WHERE type='CATALOGUE'"), 6);
}

TEST_F(CatalogueDb, InterruptedRunStillShowsItsNotice)
{
    int rows = 0;
    // The interruption comes during the second progress call, when that row is already written,
    // hence 2 new titles out of a four-row file.
    run->onProgress = [&](int, int) {
        if (++rows == 2)
            run->interrupt();
    };
    ImportBelieveCsv(Fixtures + "believe.csv", *run);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("titres : 2 nouveau(x)")) << notices[0].toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM imports"), 1);
    EXPECT_FALSE(run->running());
}

TEST_F(CatalogueDb, ReaderErrorReleasesCachesAndJournalsTheCounts)
{
    // Codes already there, so the caches are in use during the run.
    conn->exec("INSERT INTO titres (idtitre, nom) VALUES (900,'x')");
    conn->exec("INSERT INTO codes (idtitre, codetype, code) VALUES (900,'ISRC','X')");
    conn->exec("INSERT INTO supports (idsupport, nom) VALUES (901,'x')");
    conn->exec("INSERT INTO codes (idsupport, codetype, code) VALUES (901,'UPC','X')");
    // Makes the write of the second row's title fail, so the first row, "Un", goes through
    // completely.
    failOn("titres", "nom", "Deux");
    bool cachesInUse = false, running = false;
    // Sampled during the run and kept once true. Without it, finding the caches unused afterwards
    // would prove nothing.
    run->onProgress = [&](int, int) { cachesInUse = cachesInUse || (codes->titlesCacheInUse() && codes->releasesCacheInUse()); };
    run->onRunning = [&](bool r) { running = r; };
    try {
        ImportBelieveCsv(Fixtures + "believe.csv", *run);
        FAIL() << "no error";
    } catch (const ECatalogueRow &e) {
        EXPECT_TRUE(e.message().contains("boom")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("isrc=FRZ031500002")) << e.message().toStdString();
    }
    EXPECT_TRUE(cachesInUse);
    EXPECT_FALSE(codes->titlesCacheInUse());
    EXPECT_FALSE(codes->releasesCacheInUse());
    EXPECT_FALSE(running);
    EXPECT_FALSE(run->running());
    EXPECT_TRUE(notices.isEmpty());
    // On an error the counts go to the journal, after the error line, and no notice is shown.
    ASSERT_EQ(journal.size(), 2);
    EXPECT_TRUE(journal[0].startsWith("Import arrêté par une erreur : ") && journal[0].contains("boom")) << journal[0].toStdString();
    EXPECT_EQ(journal[1], "Import terminé, titres : 1 nouveau(x), 0 mis à jour\r\nsupports : 1 nouveau(x), 0 mis à jour");
    // What was written before the error stays (no transaction encloses a run).
    EXPECT_EQ(count("SELECT count(*) FROM titres WHERE nom='Un'"), 1);
}

} // namespace
