// The summary workbook on the worked-case fixture: blocks per (company, beneficiary), subtotal
// formulas with their cached values, balances on their side, names as plain text, a safe file name.
#include "platform/workbook/Workbook.h"
#include "statements/SummaryWorkbook.h"
#include "tests/statements/engine/EngineSupport.h"
#include "tests/statements/run/MainConnection.h"
#include "tests/platform/workbook/ZipEntry.h"

#include <QTemporaryDir>

using namespace engine;

namespace {

QString zipEntry(const QString &path, const char *name)
{
    return QString::fromUtf8(wbtest::zipEntry(path, name));
}

using SummaryWorkbook = FixtureTest;

} // namespace

// Marc (two contracts), a second Marc of the same company, Hugo with a negative balance and a name
// that looks like a formula: each its own block, its subtotal summing its own rows.
TEST_F(SummaryWorkbook, BlocksSubtotalsAndNames)
{
    s().exec(QStringLiteral("SELECT fx_benef(60, 'Marc'); SELECT fx_contract(601, 'MARC-BIS', 1, 10); SELECT fx_channel(6011, 601, 2);"
                            "SELECT fx_release(601, 601); SELECT fx_link(601, 60); SELECT fx_sale(60101, 'S', 601, 1, NULL, 10, 4);"
                            "SELECT fx_benef(61, '=HYPERLINK(\"http://x\")'); SELECT fx_contract(611, '=1+1', 1, 10); SELECT fx_link(611, 61);"
                            "UPDATE config SET prefixbackup = 'Lab/el:1'"));
    s().exec(run(QStringLiteral("{13,60,61,8}")));
    auto main = stmttest::openMain(*m_db);
    QTemporaryDir dir;
    const QString path = SummaryWorkbookPath(*main, dir.path() + QLatin1Char('/'));
    EXPECT_EQ(path, dir.path() + QStringLiteral("/Lab_el_1_Synthèse bénéficiaires.xlsx"));
    WriteSummaryWorkbook(*main, path);

    auto book = workbook::Workbook::open(path);
    EXPECT_EQ(book->sheetNames(), QStringList{QStringLiteral("Bénéficiaires")});
    workbook::SheetRows rows(*book, 0);
    const auto text = [&](int r, int c) { return rows.row(r).cell(c).text; };
    EXPECT_EQ(rows.lastDataRow(), 9);
    EXPECT_EQ(text(0, 0), QStringLiteral("Société"));
    EXPECT_EQ(text(0, 27), QStringLiteral("CAPS RSA"));
    // Blocks: rows 2-3, 4-5, 6-8, 9-10 (1-based), in the order of the names.
    const struct { int row; const char *b, *d, *e, *f; } layout[] = {
        {1, "", "61", "=HYPERLINK(\"http://x\")", "=1+1"},
        {2, "=HYPERLINK(\"http://x\")", "", "", ""},
        {3, "", "8", "Hugo", "HUGO-1"},
        {4, "Hugo", "", "", ""},
        {5, "", "13", "Marc", "MARC-1"},
        {6, "", "13", "Marc", "MARC-2"},
        {7, "Marc", "", "", ""},
        {8, "", "60", "Marc", "MARC-BIS"},
        {9, "Marc", "", "", ""},
    };
    for (const auto &l : layout) {
        SCOPED_TRACE(l.row);
        EXPECT_EQ(text(l.row, 0), QStringLiteral("Label Un"));
        EXPECT_EQ(text(l.row, 1), QString::fromUtf8(l.b));
        EXPECT_EQ(text(l.row, 3), QString::fromUtf8(l.d));
        EXPECT_EQ(text(l.row, 4), QString::fromUtf8(l.e));
        EXPECT_EQ(text(l.row, 5), QString::fromUtf8(l.f));
    }
    EXPECT_EQ(rows.row(1).cell(4).type, workbook::CellType::Text);
    EXPECT_FALSE(rows.row(1).cell(4).isFormula);
    EXPECT_FALSE(rows.row(1).cell(5).isFormula);

    // Hugo: -180 carried (S), nothing to pay (T).
    EXPECT_EQ(text(3, 18), QStringLiteral("-180"));
    EXPECT_EQ(text(3, 19), QStringLiteral("0"));
    // Marc's two contracts: 0.02 and 0.04 (half a cent to even), summed by the subtotal.
    EXPECT_EQ(text(5, 15), QStringLiteral("0.02"));
    EXPECT_EQ(text(6, 15), QStringLiteral("0.04"));
    EXPECT_TRUE(rows.row(7).cell(15).isFormula);
    EXPECT_EQ(text(7, 15), QStringLiteral("0.06"));
    EXPECT_EQ(text(7, 19), QStringLiteral("0.06"));
    EXPECT_EQ(text(7, 20), QStringLiteral("0.06"));
    // The other Marc's block sums only its own row.
    EXPECT_EQ(text(9, 15), QStringLiteral("1"));
    EXPECT_EQ(text(8, 11), QStringLiteral("1"));
    EXPECT_TRUE(rows.row(8).cell(11).isPercent);

    const QString xml = zipEntry(path, "xl/worksheets/sheet1.xml");
    for (const char *f : {"<f>ROUND(I6*L6,2)</f>", "<f>M6+N6+O6</f>", "<f>SUM(P6:P7)</f>", "<f>SUM(T6:T7)</f>",
                          "<f>SUM(P9:P9)</f>", "<f>SUM(T9:T9)</f>"})
        EXPECT_TRUE(xml.contains(QString::fromUtf8(f))) << f;
    EXPECT_EQ(xml.count(QStringLiteral("<f>SUM(T6:T7)</f>")), 2); // T and U of Marc's subtotal
    EXPECT_FALSE(xml.contains(QStringLiteral("HYPERLINK(&quot;http://x&quot;)</f>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("state=\"frozen\"")));
}

// Without results only the header row is written.
TEST_F(SummaryWorkbook, NoResultsGiveTheHeaderAlone)
{
    auto main = stmttest::openMain(*m_db);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vide.xlsx"));
    WriteSummaryWorkbook(*main, path);
    auto book = workbook::Workbook::open(path);
    workbook::SheetRows rows(*book, 0);
    EXPECT_EQ(rows.lastDataRow(), 0);
}
