// The castings summary of a release read from the installed schema: the title line with the
// release's nbtitres (0 for a Null or a missing release), the cross-table of its titles × contract
// numbers with a Null or 0 ratio counted as 100, on landscape sheets, the contracts that do not fit
// continued on a second sheet; and the PDF it writes read back.

#include "catalogue/InfoCastingsReport.h"
#include "platform/ui/ReportPreview.h"

#include "tests/catalogue/records/SchemaDb.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>

namespace {

class InfoCastingsDb : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        // Release 1 (nbtitres Null) holds Alpha, Beta and Gamma (no contract); nine contracts, more
        // than a landscape sheet holds next to the titles. Delta and C99 belong to release 2 only.
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO contrats (idcontrat, numero)
                SELECT n, 'C0' || n FROM generate_series(1, 9) AS n;
            INSERT INTO contrats (idcontrat, numero) VALUES (99, 'C99');
            INSERT INTO supports (idsupport, nom, nbtitres) VALUES (1, 'S1', NULL), (2, 'S2', 12);
            INSERT INTO titres (idtitre, nom) VALUES (1, 'Beta'), (2, 'Alpha'), (3, 'Gamma'), (4, 'Delta');
            INSERT INTO titresupport (idtitre, idsupport) VALUES (1, 1), (2, 1), (3, 1), (4, 2);
            INSERT INTO titrecontrat (idtitre, idcontrat, ratio) VALUES
                (2, 1, NULL), (2, 2, 0), (2, 3, 50), (2, 4, 33.333),
                (1, 5, 25), (1, 6, 25), (1, 7, 25), (1, 8, 12.5), (1, 9, 100),
                (4, 99, 100);
        )"));
    }

    // The cross-table as printed: per sheet, the heading row and each title's row, texts left to right.
    static std::vector<std::vector<QStringList>> grid(const report::Layout &l)
    {
        std::vector<std::vector<QStringList>> sheets;
        for (const report::LaidPage &p : l.pages) {
            std::vector<QStringList> rows;
            for (const report::LaidBand &b : p.bands) {
                if (!b.name.startsWith(QStringLiteral("crossTab")))
                    continue;
                std::map<double, QString> byX;
                for (const report::LaidText &t : p.texts)
                    if (b.rect.contains(t.rect.center()))
                        byX[t.rect.left()] = t.text;
                QStringList row;
                for (const auto &[x, text] : byX)
                    row << text;
                rows.push_back(row);
            }
            sheets.push_back(rows);
        }
        return sheets;
    }

    static QString run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished()) << program.toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

} // namespace

TEST_F(InfoCastingsDb, CrossTableOfTitlesAndContractsOverflowsOntoASecondLandscapeSheet)
{
    const report::Layout l = LayoutInfoCastings(*conn, 1);
    ASSERT_EQ(l.pages.size(), 2u);
    for (const report::LaidPage &p : l.pages) {
        EXPECT_EQ(p.orientation, QPageLayout::Landscape);
        EXPECT_EQ(p.size, QSizeF(297, 210));
        for (const report::LaidText &t : p.texts)
            EXPECT_LE(t.rect.right(), 287 + 1e-9) << t.text.toStdString(); // within the right margin
    }
    ASSERT_FALSE(l.pages[0].texts.empty());
    EXPECT_EQ(l.pages[0].texts.front().text, QStringLiteral("NbTitres forcé : 0"));

    // Null and 0 count as 100; titles and contracts sorted; a title without contract keeps its row.
    const std::vector<std::vector<QStringList>> expected{
        {{"", "C01", "C02", "C03", "C04", "C05", "C06", "C07"},
         {"Alpha", "100", "100", "50", "33,33", "", "", ""},
         {"Beta", "", "", "", "", "25", "25", "25"},
         {"Gamma", "", "", "", "", "", "", ""}},
        {{"", "C08", "C09"}, {"Alpha", "", ""}, {"Beta", "12,5", "100"}, {"Gamma", "", ""}},
    };
    EXPECT_EQ(grid(l), expected);
}

TEST_F(InfoCastingsDb, TitleLineShowsTheReleasesTitleCount)
{
    struct Case
    {
        int idsupport;
        const char *line;
        size_t crossTabBands;
    } cases[] = {
        {1, "NbTitres forcé : 0", 8},  // Null: 0; heading and three rows on each of two sheets
        {2, "NbTitres forcé : 12", 2}, // Delta under C99 alone
        {999, "NbTitres forcé : 0", 0} // no such release: no table
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.idsupport);
        const report::Layout l = LayoutInfoCastings(*conn, c.idsupport);
        ASSERT_FALSE(l.pages.empty());
        EXPECT_EQ(l.pages[0].texts.front().text, QString::fromUtf8(c.line));
        size_t bands = 0;
        for (const auto &sheet : grid(l))
            bands += sheet.size();
        EXPECT_EQ(bands, c.crossTabBands);
    }
}

TEST_F(InfoCastingsDb, WrittenPdfReadsBack)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("castings.pdf"));
    WriteInfoCastingsPdf(*conn, 1, pdf);
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\b")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+842 x 595")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Info castings")))) << info.toStdString();

    const QString first = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), QStringLiteral("1"),
                                                             QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(first.contains(QStringLiteral("NbTitres forcé : 0"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QRegularExpression(QStringLiteral("C01\\s+C02\\s+C03\\s+C04\\s+C05\\s+C06\\s+C07"))));
    EXPECT_TRUE(first.contains(QRegularExpression(QStringLiteral("Alpha\\s+100\\s+100\\s+50\\s+33,33")))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("C08")));
    const QString second = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), QStringLiteral("2"),
                                                              QStringLiteral("-l"), QStringLiteral("2"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(second.contains(QRegularExpression(QStringLiteral("Beta\\s+12,5\\s+100")))) << second.toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("Delta")));
}

TEST_F(InfoCastingsDb, PreviewOpensOnTheSummary)
{
    QWidget parent;
    ui::ReportPreview *preview = ShowInfoCastings(&parent, *conn, 1);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Info castings"));
    EXPECT_EQ(preview->reportLayout().pages.size(), 2u);
    EXPECT_EQ(preview->lPage->text(), QStringLiteral("Page 1 / 2"));
}
