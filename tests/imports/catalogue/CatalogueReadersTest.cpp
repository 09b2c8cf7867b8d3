// The catalogue readers without a database: header recognition and refusals, value cleaning, and the
// calls each format makes, recorded by a fake sink.
#include "imports/CatalogueReaders.h"
#include "imports/SheetImports.h"
#include "platform/workbook/WorkbookWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

void PrintTo(const QString &s, std::ostream *os) { *os << s.toStdString(); }

namespace {

const QString Fixtures = QStringLiteral(TARSEL_FIXTURES "/catalogue/");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Records every call as a line; ids count up from 1 per kind.
class RecordingSink : public ICatalogueSink
{
public:
    QStringList calls;
    QString subtype;
    int begun = 0, ended = 0, abandoned = 0, max = -1, lastPosition = -1, lastCount = -1, positions = 0;
    int interruptAfterProgress = -1;
    int failOnTitle = -1;
    bool stop = false;
    int nextRelease = 0, nextTitle = 0;

    void BeginCatalogueImport(const QString &s) override { subtype = s, ++begun; }
    void EndCatalogueImport() override { ++ended; }
    void AbandonCatalogueImport(const QString &) noexcept override { ++abandoned; }
    int FindOrCreateRelease(const QString &sig, const QString &upc, const QString &upc2, const QString &other,
                            const QString &name, const QString &artist, const QString &label, const QString &ref,
                            int tracks) override
    {
        calls << QStringList{"R", sig, upc, upc2, other, name, artist, label, ref, QString::number(tracks)}.join('|');
        return ++nextRelease;
    }
    int FindOrCreateTitle(const QString &sig, const QString &isrc, const QString &isrc2, const QString &upc,
                          const QString &upc2, const QString &other, const QString &title, const QString &artist,
                          const QString &label, const QString &version) override
    {
        if (++nextTitle == failOnTitle)
            throw tarsel::Error(QStringLiteral("refused"));
        calls << QStringList{"T", sig, isrc, isrc2, upc, upc2, other, title, artist, label, version}.join('|');
        return nextTitle;
    }
    void LinkReleaseAndTitle(int s, int t) override { calls << QStringLiteral("L|%1|%2").arg(s).arg(t); }
    void progressMax(int m) override { max = m; }
    void progress(int position, int count) override
    {
        lastPosition = position, lastCount = count, ++positions;
        if (interruptAfterProgress >= 0 && positions >= interruptAfterProgress)
            stop = true;
    }
    bool interrupted() const override { return stop; }
    QStringList logs;
    void log(const QString &l) override { logs << l; }
    QStringList of(const QString &kind) const { return calls.filter(QRegularExpression("^" + kind + "\\|")); }
};

TEST(CatalogueFormat, ChosenByTypeAndLowerCasedExtension)
{
    EXPECT_EQ(CatalogueFormatFor(0, "a/B.XLSX"), TCatalogueFormat::BelieveWorkbook);
    EXPECT_EQ(CatalogueFormatFor(0, "b.xls"), TCatalogueFormat::BelieveWorkbook);
    EXPECT_EQ(CatalogueFormatFor(0, "c.csv"), TCatalogueFormat::BelieveCsv);
    EXPECT_EQ(CatalogueFormatFor(0, "noext"), TCatalogueFormat::BelieveCsv);
    EXPECT_EQ(CatalogueFormatFor(1, "x.xlsx"), TCatalogueFormat::Idol);
    EXPECT_EQ(CatalogueFormatFor(2, "x.csv"), TCatalogueFormat::Universal);
}

// Format x header row -> the slots found, or the exact refusal.
TEST(CatalogueHeader, SlotsFoundOrExactRefusal)
{
    const QString head = QStringLiteral("Ce fichier n'est pas au bon format, colonnes non trouvées : ");
    const QString tail = QStringLiteral("\r\ncontactez le support technique");
    const QStringList believeFull{"UPC", "Release name", "Artist", "Label", "ISRC", "Track name", "Track artist",
                                  "Track version"};
    struct Case
    {
        TCatalogueFormat format;
        QStringList header;
        QString refusal; // empty: accepted
        std::vector<std::pair<int, int>> slots; // (slot, column) to check
    };
    const Case cases[] = {
        // no "Track version": refused, every absent slot named, one per line
        {TCatalogueFormat::BelieveWorkbook,
         {"UPC", "Release name", "Artist", "Label", "ISRC", "Track name", "Track artist"},
         head + "TrackVersion\r\nDisplayUPC\r\nPhysicalISRC\r\nNumberOfTracks" + tail,
         {}},
        // complete: "# Tracks" first is read like any other column
        {TCatalogueFormat::BelieveWorkbook,
         QStringList{"# Tracks"} + believeFull,
         {},
         {{slNumberOfTracks, 0}, {slUPC, 1}, {slTrackVersion, 8}, {slDisplayUPC, -1}}},
        // case and extra characters matter; a blank header matches nothing
        {TCatalogueFormat::BelieveWorkbook,
         QStringList{"upc", "UPC ", ""} + believeFull.mid(1),
         head + "UPC\r\nDisplayUPC\r\nPhysicalISRC\r\nNumberOfTracks" + tail,
         {}},
        // text format: names joined by ",", three printed their own way; the reference is optional
        {TCatalogueFormat::BelieveCsv,
         {"UPC", "Title", "Artist", "ISRC", "Track title", "Track artist", "Track version"},
         head + "Release label,Display UPC,PhysicalISRC,NumberOfTracks,Réf album" + tail,
         {}},
        // the rightmost of two ISRC columns wins
        {TCatalogueFormat::BelieveCsv,
         {"DATA_ALBUM::CV_DIGITAL_UPC", "D_ALBUM_TITLE_EX", "D_ALBUM_ARTIST_EX", "D_TRACK_LABEL_EX", "ISRC",
          "D_TRACK_TITLE_EX", "D_TRACK_ARTIST_EX", "EMPTY_02", "D_TRACK_ISRC_EX"},
         {},
         {{slISRC, 8}, {slRefAlbum, -1}, {slTrackVersion, 7}}},
        // Universal: no version nor physical ISRC column exists, so both are always named
        {TCatalogueFormat::Universal,
         {"RELEASES UPC", "RELEASES TITLE", "RELEASES ARTIST LIST", "ISRC", "ARTIST", "RESOURCE TITLE"},
         head + "ReleaseLabel,TrackVersion,DisplayUPC,PhysicalISRC,NumberOfTracks" + tail,
         {}},
        {TCatalogueFormat::Universal,
         {"RELEASES UPC", "RELEASES TITLE", "RELEASES ARTIST LIST", "RELEASES P NOTICE COMPANY NAME", "ISRC",
          "ARTIST", "RESOURCE TITLE", "Track version"},
         {},
         {{slTrackVersion, -1}, {slReleaseLabel, 3}}},
    };
    for (const Case &c : cases) {
        const TCatalogueColumns cols = FindCatalogueColumns(c.format, c.header);
        EXPECT_EQ(MissingCatalogueColumns(c.format, cols), c.refusal) << c.header.join('|').toStdString();
        for (const auto &[slot, col] : c.slots)
            EXPECT_EQ(cols[slot], col) << c.header.join('|').toStdString() << " slot " << slot;
    }
}

TEST(CatalogueValues, UnquoteTrimAndIsrcCleaning)
{
    EXPECT_EQ(UnquoteTrim("\" a b \""), "a b");
    EXPECT_EQ(UnquoteTrim(" x "), " x ");   // not quoted: untouched, untrimmed
    EXPECT_EQ(UnquoteTrim("\""), "\"");
    EXPECT_EQ(UnquoteTrim("\"\""), "");
    EXPECT_EQ(CleanIsrc("fr-z03-14-00123"), "FRZ031400123");
    EXPECT_EQ(CleanIsrc("\" fr z03 14 00123 \""), "FRZ031400123");
    EXPECT_EQ(CleanIsrc("FRé.Z03"), "FRZ03");   // letters outside A-Z go too
}

TEST(SheetValues, BeneficiaryAddressLines)
{
    EXPECT_EQ(SplitBeneficiaryAddress("1 rue A\r\nParis\r\nFrance"), (QStringList{"1 rue A", "Paris", "France"}));
    EXPECT_EQ(SplitBeneficiaryAddress("a\n\nb"), (QStringList{"a", "b"}));
    EXPECT_EQ(SplitBeneficiaryAddress("a\r\r\rb"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(SplitBeneficiaryAddress(""), QStringList{""});
}

TEST(CatalogueReaders, MissingColumnsRefusedBeforeTheRun)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.csv");
    writeFile(path, "UPC;Title\n1;x\n");
    RecordingSink sink;
    EXPECT_THROW(ImportBelieveCsv(path, sink), ECatalogueFormat);
    EXPECT_EQ(sink.begun, 0);
    EXPECT_TRUE(sink.calls.isEmpty());
}

TEST(CatalogueReaders, BelieveWorkbookRows)
{
    RecordingSink sink;
    ImportBelieveWorkbook(Fixtures + "believe.xlsx", sink);
    EXPECT_EQ(sink.subtype, "BELIEVE");
    EXPECT_EQ(sink.begun, 1);
    EXPECT_EQ(sink.ended, 1);
    EXPECT_EQ(sink.max, 12);
    EXPECT_EQ(sink.positions, 1); // every tenth row only
    ASSERT_EQ(sink.of("T").size(), 12);
    // A number cell gives the UPC as plain digits; the ISRC cleaned; the quoted title kept for the step.
    EXPECT_EQ(sink.calls[0], "T|BELIEVE|FRZ031400001|FRZ031400001|3760123456789|3760123456789||Piste 1|Groupe|Label A|Radio edit");
    EXPECT_EQ(sink.calls[1], "R|BELIEVE|3760123456789|3760123456789||\"Album Un\"|Groupe|Label A||12");
    EXPECT_EQ(sink.calls[2], "L|1|1");
}

TEST(CatalogueReaders, BelieveCsvRows)
{
    RecordingSink sink;
    ImportBelieveCsv(Fixtures + "believe.csv", sink);
    EXPECT_EQ(sink.max, 4);
    // The "Display UPC" column is there but empty: the second UPC is empty (the step falls back).
    const QStringList expected{
        "T|BELIEVE|FRZ031500001|FRZ031500001|3760000000011|||Un|Artiste CSV|Label C|",
        "R|BELIEVE|3760000000011|||Album \"CSV\"|Artiste CSV|Label C||2",
        "L|1|1",
        "T|BELIEVE|FRZ031500002|FRZ031500002|3760000000011|||Deux|Artiste CSV|Label C|Live",
        "R|BELIEVE|3760000000011|||Album \"CSV\"|Artiste CSV|Label C||2",
        "L|2|2",
        // a reference without UPC: the release is found or made through the reference
        "T|BELIEVE|FRZ031500003|FRZ031500003||||Trois|Artiste Ref|Label C|",
        "R|BELIEVE||||Album Ref|Artiste Ref|Label C|REF-001|1",
        "L|3|3",
        // a short line: the missing fields read as empty, so no ISRC: the release only
        "R|BELIEVE|3760000000028|||Court||||0",
        "L|4|0",
    };
    EXPECT_EQ(sink.calls, expected);
}

TEST(CatalogueReaders, UniversalPrefixAndDisplayUpc)
{
    RecordingSink sink;
    ImportUniversalWorkbook(Fixtures + "universal.xlsx", sink);
    EXPECT_EQ(sink.subtype, "UNIVERSAL");
    ASSERT_EQ(sink.calls.size(), 3 * 2 + 2);
    // "Artist: " removed everywhere, the 9-digit display UPC padded to 12 as the other code; the
    // display UPC is the title's second UPC, the release gets none.
    EXPECT_EQ(sink.calls[0], "T|UNIVERSAL|GBUM72400001|GBUM72400001|602445566778|445566778||Track 1|Alpha|Major Records|");
    EXPECT_EQ(sink.calls[1], "R|UNIVERSAL|602445566778||000445566778|Universal Album|Alpha, Beta|Major Records||2");
    // a row without ISRC: the release only
    EXPECT_EQ(sink.calls[6], "R|UNIVERSAL|602445566778||000445566778|Universal Album|Alpha, Beta|Major Records||2");
    EXPECT_EQ(sink.calls[7], "L|3|0");
}

TEST(CatalogueReaders, RowErrorStopsWithTheRowsValuesAndAbandons)
{
    RecordingSink sink;
    sink.failOnTitle = 2;
    try {
        ImportBelieveCsv(Fixtures + "believe.csv", sink);
        FAIL() << "no error";
    } catch (const ECatalogueRow &e) {
        EXPECT_EQ(e.message(), "refused\r\nisrc=FRZ031500002 upc=3760000000011 DisplayUPC= "
                               "PhysicalISRC=FRZ031500002\r\n titre=Deux artiste=Artiste CSV\r\n"
                               " support=Album \"CSV\" artiste=Artiste CSV");
    }
    EXPECT_EQ(sink.ended, 0);
    EXPECT_EQ(sink.abandoned, 1);
}

TEST(CatalogueReaders, InterruptionSkipsTheRestAndStillEnds)
{
    RecordingSink sink;
    sink.interruptAfterProgress = 1;
    ImportBelieveCsv(Fixtures + "believe.csv", sink);
    EXPECT_EQ(sink.of("L").size(), 1);
    EXPECT_EQ(sink.ended, 1);
}

TEST(CatalogueReaders, IdolReleasesTracksAndComment)
{
    RecordingSink sink;
    ImportIdolXml(Fixtures + "idol.xml", sink);
    EXPECT_EQ(sink.subtype, "IDOL");
    EXPECT_EQ(sink.max, 2);          // three nodes: two releases and a comment
    EXPECT_EQ(sink.lastCount, 2);
    EXPECT_EQ(sink.lastPosition, 2);
    const QStringList expected{
        "R|IDOL|3700000000100||R100|Idol Album|Idol Artist|77||-1",
        "T|IDOL|FRIDL2400001||3700000000100||T1|First|Idol Artist|77|",
        "L|1|1",
        "T|IDOL|||3700000000100||T2|No ISRC one|Idol Artist|77|",
        "L|1|2",
        // the second tracks element of the same release
        "T|IDOL|||3700000000100||T3|No ISRC two|Idol Artist|77|",
        "L|1|3",
        // no upc element: found through its idol_id only
        "R|IDOL|||R200|Second|Other|78||-1",
        "T|IDOL|FRIDL2400004||||T4|Only|Other|78|",
        "L|2|4",
    };
    EXPECT_EQ(sink.calls, expected);
}

TEST(CatalogueReaders, IdolWithoutAnyKeyOrMalformedFile)
{
    QTemporaryDir dir;
    const QString keyless = dir.filePath("k.xml"), bad = dir.filePath("b.xml");
    writeFile(keyless, "<c><release><title>Nothing</title><tracks><track><title>t</title></track></tracks></release>"
                       "<release idol_id=\"R\"><tracks><track><title>no key</title></track>"
                       "<track idol_id=\"T\"><title>kept</title></track></tracks></release></c>");
    RecordingSink sink;
    ImportIdolXml(keyless, sink);
    // Neither upc nor idol_id (a release), neither isrc_code nor idol_id (a track): nothing could find
    // them again, so they are left out rather than made anew at every run.
    EXPECT_EQ(sink.calls, (QStringList{"R|IDOL|||R|||||-1", "T|IDOL|||||T|kept|||", "L|1|1"}));
    EXPECT_EQ(sink.logs.mid(2), (QStringList{"1 support(s) sans UPC ni idol_id ignoré(s)",
                                             "1 titre(s) sans ISRC ni idol_id ignoré(s)"}));
    EXPECT_EQ(sink.ended, 1);

    writeFile(bad, "<c><release></c>");
    RecordingSink sink2;
    EXPECT_THROW(ImportIdolXml(bad, sink2), ECatalogueXml);
    EXPECT_EQ(sink2.begun, 0);
}

// An entity declared in the document to read a local file is never expanded.
TEST(CatalogueReaders, IdolExternalEntityNotResolved)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath("secret.txt"), path = dir.filePath("x.xml");
    writeFile(secret, "SECRET");
    writeFile(path, QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY x SYSTEM \"file://%1\">]>"
                           "<c><release idol_id=\"R\"><title>&x;</title></release></c>")
                .arg(secret)
                .toUtf8());
    RecordingSink sink;
    try {
        ImportIdolXml(path, sink);
    } catch (const ECatalogueXml &) {
    }
    for (const QString &c : sink.calls)
        EXPECT_FALSE(c.contains("SECRET")) << c.toStdString();
}

} // namespace
