// The printed sheets read from the installed schema: the beneficiary's summary sheet (campaign
// brackets, tiers with quantity or amount limits, channels on countries and country groups, titles
// beside releases, a footer with the right page total on every sheet, a beneficiary without contracts)
// and the balances report ("Page x sur y" on every sheet); both PDFs read back; both opened through the
// window registry as the main window and the beneficiary list open them.

#include "app/Registrations.h"
#include "catalogue/BalancesReport.h"
#include "catalogue/BeneficiarySheet.h"
#include "catalogue/SheetTexts.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/WindowRegistry.h"
#include "platform/ui/ReportPreview.h"

#include "tests/catalogue/records/SchemaDb.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

namespace {

// Lays out the beneficiary sheet and the balances report from a seeded database and compares the
// result at three levels: the layout in memory, the PDF as read by the poppler tools, and the
// preview windows. Most layout tests go through bands(), which turns the placed boxes back into
// lines of text, and after(), which picks the rows under a heading. The PDF tests go through run()
// and pdfPage() instead. The print time is passed in as this fixed value, so footers and titles
// that show it can be compared to the second.
const QDateTime kPrinted(QDate(2026, 3, 14), QTime(9, 5, 7));

// The expected texts in the tests depend on this one set of rows, so a change to a row here has to
// be followed through the page counts, the row counts and the sort orders below.
class SheetsDb : public SchemaDbTest
{
protected:
    // Several rows are stored against the order they print in, so that sorting can be seen: the
    // link to C2 comes before the one to C1, the default tier has the higher key, and the channel
    // of the country group is inserted before the one of France. Beneficiary 2 has a balance and a
    // movement on C2 but no row in liencontratbenef, which is what makes it a beneficiary without
    // contracts.
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        // Beneficiary 1 holds C1 (brackets 1 and 3 used, 2 with a minimum of 0, 4 unset; a default tier
        // on quantities and one on amounts; a channel on a country group without price base and one
        // on a country) and C2, whose 70 titles run over several sheets. Beneficiary 2 has no contract.
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO artists (idad, nom) VALUES (1, 'Artiste A'), (2, 'Artiste B');
            INSERT INTO beneficiaires (idbeneficiaire, nom, adr1, adr2, proratan, proratad, issociete, calctva,
                                       numsecu, numerocomptable, email)
                VALUES (1, 'Dupont SARL', '1 rue Haute', '75001 Paris', 1, 2, true, true, '1234', '411DUP', 'd@x.fr'),
                       (2, 'Martin', NULL, NULL, NULL, NULL, false, false, NULL, NULL, NULL);
            INSERT INTO naturescontrats (idnaturecontrat, libelle) VALUES (901, 'Licence');
            INSERT INTO contrats (idcontrat, numero, idad, datedebut, idnaturecontrat, territoire, isactive, tauxmini,
                                  cp1montantmin, cp1montantmax, cp1abatpct, cp1maxqte, cp1maxabatpct, cp1maxabatpt,
                                  cp2montantmin, cp2montantmax, cp2abatpct, cp2maxqte, cp2maxabatpct, cp2maxabatpt,
                                  cp3montantmin, cp3montantmax, cp3abatpct, cp3maxqte, cp3maxabatpct, cp3maxabatpt)
                VALUES (1, 'C1', 1, '2020-01-06', 901, 'Monde', true, 8,
                        1000, 1234567.5, 10, 500, 20, true,
                        0, 9000, 15, 900, 30, true,
                        20000, 30000, 25, 700, 12.5, false),
                       (2, 'C2', 2, '2021-05-01', NULL, 'France', false, NULL,
                        NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
            INSERT INTO liencontratbenef (idcontrat, idbeneficiaire) VALUES (2, 1), (1, 1);
            INSERT INTO benefcontrats (idbeneficiaire, idcontrat, solde) VALUES (1, 1, 1500.25), (1, 2, -20), (2, 2, 7);
            INSERT INTO mvtsfin (idbeneficiaire, dateope, dateetat, libelle, montant, idcontrat)
                VALUES (1, '2024-02-03', '2024-06-30', 'Avance', 2500, 1), (2, '2024-01-01', NULL, 'Acompte', 100, 2);
            INSERT INTO paliers (idpalier, idcontrat, isdefault, name, assessonamounts,
                                 qpp1, qpp2, qpp3, qpp4, qpp5, qpp6, qpp7, qpp8, qpp9, qpp10,
                                 qtep1, qtep2, qtep3, qtep4, qtep5, qtep6, qtep7, qtep8, qtep9, qtep10,
                                 amountp1, amountp4)
                VALUES (2, 1, true, 'Default', false, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                        100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 11, 44),
                       (1, 1, false, 'Montants', true, 5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                        10, NULL, NULL, 40, NULL, NULL, NULL, NULL, NULL, NULL, 15000, 2500.5);
            INSERT INTO distributeurs (iddistributeur, nom) VALUES (1, 'Disques SA');
            INSERT INTO canauxvente (idcontrat, iddistributeur, idpays, idbaseprix, coeff, libelle, gererreserves)
                VALUES (1, 1, 10000, NULL, 1.5, 'Export', true), (1, 1, 1, 0, 1, 'Local', false);
            INSERT INTO lienscontratscategories (idcontrat, idcategoriesupport, abattement) VALUES (1, 1, 12.5), (1, 4, 30);
            INSERT INTO titres (idtitre, nom) SELECT n, 'Titre ' || lpad(n::text, 2, '0') FROM generate_series(1, 72) AS n;
            INSERT INTO titrecontrat (idtitre, idcontrat, ratio) VALUES (71, 1, 50), (72, 1, NULL);
            INSERT INTO titrecontrat (idtitre, idcontrat, ratio) SELECT n, 2, 100 FROM generate_series(1, 70) AS n;
            INSERT INTO supports (idsupport, nom, ref) VALUES (1, 'Album', 'REF1');
            INSERT INTO castings (idcontrat, idsupport, proratan, proratad) VALUES (1, 1, 1, 3);
        )"));
    }

    // The texts of every band named `band`, in print order: per band a line of texts per row of
    // boxes (boxes centred on the same height, top to bottom), each line left to right.
    static std::vector<std::vector<QStringList>> bands(const report::Layout &l, const QString &band)
    {
        // The result is indexed as [band][line][text]. Bands of the same name are gathered across
        // the pages, so a detail band that repeats per row gives one entry per printed row, and a
        // heading repeated on a new sheet gives one more entry.
        std::vector<std::vector<QStringList>> out;
        for (const report::LaidPage &p : l.pages)
            for (const report::LaidBand &b : p.bands) {
                if (b.name != band)
                    continue;
                // The layout keeps a page's texts in a list beside its bands, not inside them, so
                // a text is given to the band whose rectangle holds its centre. The centre is used
                // because it stays inside even when the edges of the box touch a neighbouring
                // band.
                std::vector<const report::LaidText *> inside;
                for (const report::LaidText &t : p.texts)
                    if (b.rect.contains(t.rect.center()))
                        inside.push_back(&t);
                // The grouping below compares each box with the first box of the current line,
                // which works only if the boxes arrive from top to bottom.
                std::stable_sort(inside.begin(), inside.end(),
                                 [](const report::LaidText *a, const report::LaidText *c) { return a->rect.top() < c->rect.top(); });
                // A box starting at most 0.6 mm under a line's first box belongs to that line (check boxes
                // sit a little lower than the texts beside them).
                std::vector<QStringList> lines;
                // Lies above any box placed on the page, so the first box opens a line; the flush
                // that comes with it finds nothing gathered and adds no empty line.
                double lineTop = -1;
                // Keyed by the left edge, so the map itself puts the line in left-to-right order.
                // Two boxes of one line with exactly the same left edge would leave only the later
                // one.
                std::map<double, QString> byX;
                auto flush = [&] {
                    if (byX.empty())
                        return;
                    QStringList line;
                    for (const auto &[x, text] : byX)
                        line << text;
                    lines.push_back(line);
                    byX.clear();
                };
                for (const report::LaidText *t : inside) {
                    // The distance is measured from the line's first box, not from the previous
                    // one, so small offsets do not add up. With boxes at 10.0, 10.5 and 10.7 mm
                    // the second joins the first (limit 10.6) and the third starts a new line.
                    if (t->rect.top() > lineTop + 0.6) {
                        flush();
                        lineTop = t->rect.top();
                    }
                    byX[t->rect.left()] = t->text;
                }
                // The loop closes a line only when the next one starts, so the last line has to be
                // closed here.
                flush();
                out.push_back(lines);
            }
        return out;
    }

    // The lines of a band that follow the line holding `start`, `count` of them.
    static std::vector<QStringList> after(const std::vector<QStringList> &lines, const QString &start, size_t count)
    {
        // The list's contains() compares whole texts, so `start` has to be the full text of a box,
        // not a part of it. The end is held to the size of the band: with the heading at index 2
        // of 5 lines and a count of 4, the two lines left are returned. Callers that index the
        // result therefore check its size first or compare it as a whole.
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].contains(start))
                return std::vector<QStringList>(lines.begin() + long(i) + 1, lines.begin() + long(std::min(lines.size(), i + 1 + count)));
        // Records the failure without stopping the test; the empty result then also fails the
        // caller's size check or comparison.
        ADD_FAILURE() << "no line holds " << start.toStdString();
        return {};
    }

    // Waits for the program with Qt's default limit of 30 seconds; one that cannot be started or
    // runs longer fails the test at this point but does not end it. Only standard output is
    // returned, which is why the PDF tools are asked to write there.
    static QString run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished()) << program.toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // Pages count from 1. The same number as first and last page limits the text to one sheet,
    // -layout keeps the columns of a printed row on one text line, and the final dash sends the
    // text to standard output.
    static QString pdfPage(const QString &pdf, int page)
    {
        return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                 QString::number(page), pdf, QStringLiteral("-")});
    }
};

// The footer of every sheet: the page's number over the final number of sheets.
QStringList footers(const report::Layout &l, const QRegularExpression &page)
{
    // Reads the texts of the whole page rather than one band, so the pattern has to be anchored at
    // both ends to pick out the page numbers alone. The result is in page order and lets the
    // caller see a missing or repeated number.
    QStringList out;
    for (const report::LaidPage &p : l.pages)
        for (const report::LaidText &t : p.texts)
            if (page.match(t.text).hasMatch())
                out << t.text;
    return out;
}

} // namespace

// Rounding to two decimals comes before the grouping and the sign: 999.999 becomes 1000.00 and so
// gains a thousands space, while -0.004 becomes zero and loses its minus.
TEST(SheetTexts, AmountsGroupThousandsWithSpacesAndADecimalComma)
{
    const std::pair<double, const char *> cases[] = {
        {0, "0,00"},          {5, "5,00"},           {999.999, "1 000,00"},        {1234567.5, "1 234 567,50"},
        {-1234.5, "-1 234,50"}, {-0.004, "0,00"},    {100000, "100 000,00"},       {0.07, "0,07"}};
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(sheets::GroupedAmount(value), QString::fromUtf8(expected)) << value;
    // A Null prints as nothing, unlike a zero, which prints as 0,00. MoneyText fills up to two
    // decimals and adds the euro sign; NumberText keeps 12,5 as it is.
    EXPECT_EQ(sheets::MoneyText(QVariant()), QString());
    EXPECT_EQ(sheets::MoneyText(12.5), QStringLiteral("12,50 €"));
    EXPECT_EQ(sheets::NumberText(12.5), QStringLiteral("12,5"));
    EXPECT_EQ(sheets::NumberText(QVariant()), QString());
}

TEST_F(SheetsDb, CampaignBracketsAreEmptyWhenTheirMinimumIsZero)
{
    const report::Layout l = LayoutBeneficiarySheet(*conn, 1, kPrinted);
    const auto contracts = bands(l, QStringLiteral("contract"));
    ASSERT_EQ(contracts.size(), 2u);
    // C1 starts first (2020), C2 after it, whatever the link order.
    EXPECT_TRUE(contracts[0][0].contains(QStringLiteral("Contrat : C1"))) << contracts[0][0].join('|').toStdString();
    // The start date as day-month-year, not a day name in front of the month.
    EXPECT_TRUE(contracts[0][0].contains(QStringLiteral("Date : 06-01-2020"))) << contracts[0][0].join('|').toStdString();
    // One entry per bracket: the range, the discount, then the quantity limit with its own
    // discount. Bracket 2 has 0 as its minimum, so its range and its limit (900 or 30%) stay blank
    // although they are stored, while its discount of 15 still prints. Bracket 3 differs from
    // bracket 1 in cp3maxabatpt being false, which gives "Prix facturé" instead of "Prix tarif".
    // Bracket 4 has no values in the fixture.
    const std::vector<QStringList> brackets{
        {QStringLiteral("1 000,00 € à 1 234 567,50 €"), QStringLiteral("10"), QStringLiteral("Qté 500  ou  20%  Prix tarif")},
        {QString(), QStringLiteral("15"), QString()},
        {QStringLiteral("20 000,00 € à 30 000,00 €"), QStringLiteral("25"), QStringLiteral("Qté 700  ou  12,5%  Prix facturé")},
        {QString(), QString(), QString()},
    };
    EXPECT_EQ(after(contracts[0], QStringLiteral("Montant de la campagne"), 4), brackets);
    // C2 has Null in its brackets, yet the four rows are still printed, each with three empty
    // boxes.
    const std::vector<QStringList> none(4, QStringList{QString(), QString(), QString()});
    EXPECT_EQ(after(contracts[1], QStringLiteral("Montant de la campagne"), 4), none);
}

// Both tiers store quantities and amounts side by side, so a limit read from the wrong set would
// show: row 4 of the default tier has 400 as quantity and 44 as amount, row 4 of the other has 40
// and 2500.5.
TEST_F(SheetsDb, TierLimitsAreQuantitiesOrAmountsAsTheTierIsAssessed)
{
    const auto tiers = bands(LayoutBeneficiarySheet(*conn, 1, kPrinted), QStringLiteral("tier"));
    ASSERT_EQ(tiers.size(), 2u); // C2 has no tier
    // The default tier first; its rows show the limit of their own number, row 10 none.
    EXPECT_EQ(tiers[0][0], QStringList{QStringLiteral("Default")});
    const auto quantities = after(tiers[0], QStringLiteral("Limite"), 10);
    ASSERT_EQ(quantities.size(), 10u);
    EXPECT_EQ(quantities[3], (QStringList{QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("400")}));
    EXPECT_EQ(quantities[6], (QStringList{QStringLiteral("7"), QStringLiteral("7"), QStringLiteral("700")}));
    EXPECT_EQ(quantities[8], (QStringList{QStringLiteral("9"), QStringLiteral("9"), QStringLiteral("900")}));
    // The fixture stores 1000 as the tenth quantity, so the empty text shows that the last row
    // leaves its limit out, not that there was none to print.
    EXPECT_EQ(quantities[9], (QStringList{QStringLiteral("10"), QStringLiteral("10"), QString()}));
    // Assessed on amounts: the amount limits, not the quantities stored beside them.
    EXPECT_EQ(tiers[1][0], QStringList{QStringLiteral("Montants")});
    const auto amounts = after(tiers[1], QStringLiteral("Limite"), 10);
    ASSERT_EQ(amounts.size(), 10u);
    EXPECT_EQ(amounts[0], (QStringList{QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("15 000,00 €")}));
    EXPECT_EQ(amounts[1], (QStringList{QStringLiteral("2"), QString(), QString()}));
    // The rate and the limit are blank independently of each other: row 4 has no rate but still
    // prints its amount.
    EXPECT_EQ(amounts[3], (QStringList{QStringLiteral("4"), QString(), QStringLiteral("2 500,50 €")}));
}

// The price base has two cases that must not be mixed up: 0 is a real key and prints as PPD, while
// Null prints as question marks. A country key that stands for a group prints the group's name
// with "(Groupe)" after it.
TEST_F(SheetsDb, ChannelsNameCountryGroupsAndMissingPriceBases)
{
    const auto channels = bands(LayoutBeneficiarySheet(*conn, 1, kPrinted), QStringLiteral("channel"));
    ASSERT_EQ(channels.size(), 2u);
    // Same dealer: by country name (the seeded France and group 10000); the flags as check boxes.
    EXPECT_EQ(channels[0][0].mid(0, 3), (QStringList{QStringLiteral("France"), QString(), QStringLiteral("PPD")}));
    // Index 6 is the reserves box. The channel of France has gererreserves false and the group's
    // has it true, so the same position is empty here and X in the list below.
    EXPECT_EQ(channels[0][0][6], QString()); // no reserves on this one
    // The whole row is compared, so a new or moved column in this band changes the list. The
    // insert sets only the reserves flag; the other boxes show what the table gives a row by
    // default.
    const QStringList group{QStringLiteral("Union européenne (Groupe)"), QString(), QStringLiteral("???"), QStringLiteral("1,5"),
                             QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("X"), QString(), QStringLiteral("X"),
                             QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("Disques SA"), QStringLiteral("Export"),
                             QStringLiteral("0")};
    EXPECT_EQ(channels[1][0], group);
}

// Category 1 is linked first and has the 12.5 discount, category 4 has the 30. Budget printing
// first therefore shows an order by name and not by key or by insertion.
TEST_F(SheetsDb, CategoryDiscountsListByCategoryName)
{
    const auto categories = bands(LayoutBeneficiarySheet(*conn, 1, kPrinted), QStringLiteral("category"));
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[0][0], (QStringList{QStringLiteral("Budget"), QStringLiteral("30")}));
    EXPECT_EQ(categories[1][0], (QStringList{QStringLiteral("Nouveauté"), QStringLiteral("12,5")}));
}

// Titles and releases are two separate lists printed side by side, so a contract takes as many
// rows as the longer of them. C1 has two titles and one release, which gives two rows, the second
// with empty release columns; C2 has 70 titles and no release, which gives 70.
TEST_F(SheetsDb, TitlesPrintBesideReleasesAndRunOverSheetsWithTheRightPageTotal)
{
    const report::Layout l = LayoutBeneficiarySheet(*conn, 1, kPrinted);
    // Sheet 1: the beneficiary, C1 and its default tier; sheet 2: C1's second tier, channels,
    // discounts and titles, then C2 and its first titles; sheets 3 and 4: the rest of C2's titles.
    ASSERT_EQ(l.pages.size(), 4u);
    const auto attached = bands(l, QStringLiteral("attached"));
    ASSERT_EQ(attached.size(), 72u); // 2 rows for C1, 70 for C2
    EXPECT_EQ(attached[0][0], (QStringList{QStringLiteral("Titre 71"), QStringLiteral("50"), QStringLiteral("REF1"),
                                           QStringLiteral("Album"), QStringLiteral("1,00 / 3,00")}));
    // Title 72 has a Null ratio, which leaves that column blank too.
    EXPECT_EQ(attached[1][0], (QStringList{QStringLiteral("Titre 72"), QString(), QString(), QString(), QString()}));
    // The fixture pads title numbers to two digits, so order by name and order by number agree and
    // title 70 is the last of C2's either way.
    EXPECT_EQ(attached.back()[0][0], QStringLiteral("Titre 70"));

    // The headings of the titles continue on each sheet they run over.
    EXPECT_EQ(bands(l, QStringLiteral("attachedHeading")).size(), 4u); // C1's, C2's, C2's again on sheets 3 and 4

    // The expected footers are built from the page count of the layout itself, so this comparison
    // checks the numbering, while the assertion above fixes how many sheets there are.
    const int n = int(l.pages.size());
    const QStringList pages = footers(l, QRegularExpression(QStringLiteral("^Page \\d+ / \\d+$")));
    QStringList expected;
    for (int i = 1; i <= n; ++i)
        expected << QStringLiteral("Page %1 / %2").arg(i).arg(n);
    EXPECT_EQ(pages, expected);
    for (const auto &footer : bands(l, QStringLiteral("pageFooter")))
        EXPECT_EQ(footer[0][0], QStringLiteral("Fiche de synthèse pour Dupont SARL - Imprimée le 14/03/2026 à 09:05:07"));
    // Only the name is bold, and the rest of the line follows it whatever its length.
    for (const report::LaidPage &page : l.pages)
        for (const report::LaidText &t : page.texts)
            if (t.text.startsWith(QStringLiteral("Fiche de synthèse pour"))) {
                // The line is placed as three runs: the words before the name, the name, and the
                // rest. The size is asserted first because the checks below index the runs
                // directly.
                ASSERT_EQ(t.runs.size(), 3u);
                EXPECT_EQ(t.runs[1].text, QStringLiteral("Dupont SARL"));
                EXPECT_TRUE(t.runs[1].bold && !t.runs[0].bold && !t.runs[2].bold);
                // The third run has to start where the name ends, within rounding, so a longer
                // name pushes it along instead of printing over it.
                EXPECT_NEAR(t.runs[2].rect.left(), t.runs[1].rect.right(), 1e-6);
            }
    // One footer per sheet; without this count, the loops above would also pass on a layout that
    // has no footer at all.
    EXPECT_EQ(bands(l, QStringLiteral("pageFooter")).size(), size_t(n));
}

// The list of band names is compared in full and in order, so a heading printed for an absent
// contract, tier or title list would fail here. Balances and movements are found by beneficiary,
// which is why they print without a link to the contract.
TEST_F(SheetsDb, BeneficiaryWithoutContractsPrintsItsBlockBalancesAndMovementsOnly)
{
    const report::Layout l = LayoutBeneficiarySheet(*conn, 2, kPrinted);
    ASSERT_EQ(l.pages.size(), 1u);
    QStringList names;
    for (const report::LaidBand &b : l.pages[0].bands)
        names << b.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("beneficiary"), QStringLiteral("balanceHeading"), QStringLiteral("balance"),
                                  QStringLiteral("movementsHeading"), QStringLiteral("movement"), QStringLiteral("pageFooter")}));
    // The state date is Null in the fixture and leaves an empty second column; the contract is
    // shown by its number, C2, not by its key.
    const auto movement = bands(l, QStringLiteral("movement"));
    EXPECT_EQ(movement[0][0], (QStringList{QStringLiteral("01-01-24"), QString(), QStringLiteral("C2"), QStringLiteral("100,00 €"),
                                           QStringLiteral("Acompte")}));
    EXPECT_EQ(bands(l, QStringLiteral("balance"))[0][0], (QStringList{QStringLiteral("C2"), QStringLiteral("7,00 €")}));
}

// The line's texts are joined with a bar, so an unticked box, being an empty text, shows as two
// bars in a row. In "X|Est une société||Calculer cotisations sociales" the company box is ticked
// and the contributions box is not.
TEST_F(SheetsDb, BeneficiaryBlockShowsItsFlagsAsCheckBoxes)
{
    const auto block = bands(LayoutBeneficiarySheet(*conn, 1, kPrinted), QStringLiteral("beneficiary"));
    ASSERT_EQ(block.size(), 1u);
    QStringList all;
    for (const QStringList &line : block[0])
        all << line.join(u'|');
    const QString text = all.join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("X|Est une société||Calculer cotisations sociales"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("X|Calculer TVA||Réside à l'étranger"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Prorata : 1 / 2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("EMail : d@x.fr"))) << text.toStdString();
}

TEST_F(SheetsDb, BeneficiarySheetPdfReadsBack)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("fiche.pdf"));
    WriteBeneficiarySheetPdf(*conn, 1, pdf, kPrinted);
    // The page count comes from a second layout of the same data at the same print time, so the
    // PDF is held to the layout instead of to a fixed number.
    const int n = int(LayoutBeneficiarySheet(*conn, 1, kPrinted).pages.size());
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    // The word boundary keeps a count of 4 from matching 40.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\b").arg(n)))) << info.toStdString();
    // A4 upright, in PDF points.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842")))) << info.toStdString();
    const QString first = pdfPage(pdf, 1);
    EXPECT_TRUE(first.contains(QStringLiteral("Contrat : C1"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("Fiche de synthèse pour Dupont SARL - Imprimée le 14/03/2026 à 09:05:07")))
        << first.toStdString();
    // The gaps between the texts become runs of spaces of varying length in the extracted text, so
    // the pattern accepts any white space there.
    EXPECT_TRUE(first.contains(QRegularExpression(QStringLiteral("Qté 500\\s+ou\\s+20%\\s+Prix tarif")))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("Page 1 / %1").arg(n))) << first.toStdString();
    const QString all = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(all.contains(QStringLiteral("(Groupe)"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("???"))) << all.toStdString();
    const QString last = pdfPage(pdf, n);
    EXPECT_TRUE(last.contains(QStringLiteral("Titre 70"))) << last.toStdString();
    // QString::arg replaces both %1 markers with the same value, so with four pages this looks for
    // "Page 4 / 4".
    EXPECT_TRUE(last.contains(QStringLiteral("Page %1 / %1").arg(n))) << last.toStdString();
}

TEST_F(SheetsDb, BalancesCarryTheirPageTotalOnEverySheet)
{
    // 120 more balances than the fixture's, enough for three sheets.
    conn->execRaw(QStringLiteral(R"(
        INSERT INTO beneficiaires (idbeneficiaire, nom) SELECT 100 + n, 'B' || lpad(n::text, 3, '0') FROM generate_series(1, 120) AS n;
        INSERT INTO benefcontrats (idbeneficiaire, idcontrat, solde) SELECT 100 + n, 2, n * 1000.5 FROM generate_series(1, 120) AS n;
    )"));
    const report::Layout l = LayoutBalances(*conn, kPrinted);
    const int n = int(l.pages.size());
    // The literals from here on assume three sheets, so a different count stops the test instead
    // of failing it many times over.
    ASSERT_EQ(n, 3);
    const QStringList pages = footers(l, QRegularExpression(QStringLiteral("^Page \\d+ sur \\d+$")));
    EXPECT_EQ(pages, (QStringList{QStringLiteral("Page 1 sur 3"), QStringLiteral("Page 2 sur 3"), QStringLiteral("Page 3 sur 3")}));
    // Headings on every sheet; by artist then beneficiary, the balance in money format.
    EXPECT_EQ(bands(l, QStringLiteral("heading")).size(), 3u);
    // 120 added balances and the fixture's 3 make 123 rows.
    const auto lines = bands(l, QStringLiteral("balance"));
    ASSERT_EQ(lines.size(), 123u);
    EXPECT_EQ(lines[0][0], (QStringList{QStringLiteral("Artiste A"), QStringLiteral("Dupont SARL"), QStringLiteral("C1"),
                                        QStringLiteral("1 500,25 €")}));
    // C1 belongs to the first artist and has one balance; the rest are on C2. Within the second
    // artist, B001 sorts before Dupont and Martin, and the numbers padded to three digits keep
    // B001 to B120 in order. Its balance is 1 x 1000.5.
    EXPECT_EQ(lines[1][0], (QStringList{QStringLiteral("Artiste B"), QStringLiteral("B001"), QStringLiteral("C2"),
                                        QStringLiteral("1 000,50 €")}));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("comptes.pdf"));
    WriteBalancesPdf(*conn, pdf, kPrinted);
    for (int page = 1; page <= 3; ++page) {
        const QString text = pdfPage(pdf, page);
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 sur 3").arg(page))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Solde des comptes au 14/03/2026 à 09:05:07"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Ayant droit\\s+Bénéficiaire\\s+Numéro de contrat\\s+Solde"))));
    }
    // The balance of B120, 120 x 1000.5, stands near the end of the list, so finding it on sheet 3
    // shows that the later rows reached the PDF.
    EXPECT_TRUE(pdfPage(pdf, 3).contains(QStringLiteral("120 060,00 €")));
}

TEST_F(SheetsDb, LongBalanceNamesWrapInsteadOfLosingTheirEnd)
{
    const QString name = QStringLiteral("Association des ayants droit ").repeated(3).trimmed(); // 89 characters
    conn->exec(QStringLiteral("UPDATE beneficiaires SET nom = :nom WHERE idbeneficiaire = 2"), {{QStringLiteral("nom"), name}});
    const report::Layout l = LayoutBalances(*conn, kPrinted);
    ASSERT_EQ(l.pages.size(), 1u);
    const report::LaidPage &p = l.pages[0];
    // A placed text keeps its whole string whatever the number of lines it is drawn on, so the
    // name is found by equality and the wrapping has to be read from the height of its box.
    const auto found = std::find_if(p.texts.begin(), p.texts.end(), [&](const report::LaidText &t) { return t.text == name; });
    ASSERT_NE(found, p.texts.end());
    // Its row grows to hold it; the other rows keep their height.
    int rows = 0;
    for (const report::LaidBand &b : p.bands)
        if (b.name == QStringLiteral("balance")) {
            ++rows;
            // The row holding the name must be exactly as high as the name's box, so nothing is
            // cut off and no space is added; the rows of the other two balances stay at 5.
            EXPECT_DOUBLE_EQ(b.rect.height(), b.rect.contains(found->rect.center()) ? found->rect.height() : 5);
        }
    EXPECT_EQ(rows, 3);
    // Without this, the equality above would also hold for a name left on a single line of normal
    // height.
    EXPECT_GT(found->rect.height(), 5);
}

TEST_F(SheetsDb, PreviewsOpenOnTheirSheets)
{
    QWidget parent;
    ui::ReportPreview *balances = ShowBalances(&parent, *conn);
    ASSERT_NE(balances, nullptr);
    EXPECT_EQ(balances->windowTitle(), QStringLiteral("Impression des comptes bénéficiaires"));
    // The preview has its own wording for the page counter, with a slash, even for the report
    // whose footers say "sur".
    EXPECT_EQ(balances->lPage->text(), QStringLiteral("Page 1 / 1"));
    ui::ReportPreview *sheet = ShowBeneficiarySheet(&parent, *conn, 2);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->reportLayout().pages.size(), 1u);
}

TEST_F(SheetsDb, AFailingQueryThrowsBeforeAnyPreview)
{
    // Movements are one of the queries behind the beneficiary sheet, so removing their table makes
    // the sheet's data fail to load.
    conn->execRaw(QStringLiteral("DROP TABLE mvtsfin"));
    QWidget parent;
    EXPECT_ANY_THROW(ShowBeneficiarySheet(&parent, *conn, 1));
    // A preview would be a child of the parent passed in, so an empty search shows that the data
    // is read before the window is created.
    EXPECT_TRUE(parent.findChildren<ui::ReportPreview *>().isEmpty());
}

TEST_F(SheetsDb, RegisteredOpenersShowTheSheetsOwnedByTheirCaller)
{
    // The program's data module on the fixture, and every window registered, undone on the way out.
    struct Program
    {
        // The globals are cleared first so that nothing from an earlier test remains, and the data
        // module is connected before the windows are registered, since their openers work without
        // being given a connection. It opens its own connection, using the fixture's settings.
        explicit Program(const pg::PgSettings &settings)
        {
            ResetProgramGlobals();
            DM = new TDM();
            DM->PgConnection1->setSettings(settings);
            DM->PgConnection1->open();
            RegisterApplicationWindows();
        }
        // Undoes the constructor in reverse. As a destructor it also runs when a failed ASSERT
        // leaves the test early, so the global pointer and the registrations do not reach the next
        // test.
        ~Program()
        {
            UnregisterWindows();
            delete DM;
            DM = nullptr;
            ResetProgramGlobals();
        }
    } program(conn->settings());
    // Declared after the program object and so destroyed before it: the previews, being children
    // of this widget, are gone by the time the data module is deleted.
    QWidget owner;
    // The registry passes windows as plain QObject pointers inside a QVariant, so the owner is
    // wrapped as QObject and the result is cast back; a window of another type gives null and is
    // caught by the assertion below.
    auto *sheet = qobject_cast<ui::ReportPreview *>(
        OpenRegisteredWindow(QStringLiteral("TFImprimeFicheBenef"),
                             {{QStringLiteral("owner"), QVariant::fromValue<QObject *>(&owner)}, {QStringLiteral("idbeneficiaire"), 2}})
            .value<QObject *>());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), &owner);
    EXPECT_EQ(bands(sheet->reportLayout(), QStringLiteral("beneficiary"))[0][0], QStringList{QStringLiteral("Martin")});
    auto *balances = qobject_cast<ui::ReportPreview *>(
        OpenRegisteredWindow(QStringLiteral("TFImprimeComptes"), {{QStringLiteral("owner"), QVariant::fromValue<QObject *>(&owner)}})
            .value<QObject *>());
    ASSERT_NE(balances, nullptr);
    EXPECT_EQ(balances->parentWidget(), &owner);
    // One row for each of the fixture's three balances, which shows that the opener read the same
    // data through the data module's connection.
    EXPECT_EQ(bands(balances->reportLayout(), QStringLiteral("balance")).size(), 3u);
}
