// Footer totals: the one counting and summing of every grid, exact in decimal whatever form the
// values come in, and the editable grids' footers following edits, inserts, deletes and hidden rows.

#include "platform/grid/GridEditing.h"
#include "platform/grid/GridModel.h"
#include "platform/grid/GridTotals.h"

#include <gtest/gtest.h>

#include <QDate>

using namespace grid;

namespace {

const QString nbsp(QChar(0x00A0));

TotalAccumulator sumOf(const QVariantList &values, TotalKind kind = TotalKind::Sum)
{
    TotalAccumulator t(kind);
    for (const QVariant &v : values)
        t.add(v);
    return t;
}

} // namespace

// Binary floating point would give 0.30000000000000004 for 0.1 + 0.2, and lose the cents of large
// amounts; shares and amounts are exact decimals and their totals must be too.
TEST(TotalAccumulator, SumsDecimalTextsIntegersAndFloatsExactly)
{
    struct Case { const char *what; QVariantList values; QString sum; qint64 count; };
    const Case cases[] = {
        {"decimal texts", {"0.1", "0.2"}, "0.3", 2},
        {"floats at their shortest decimal form", {0.1, 0.2}, "0.3", 2},
        {"mixed scales and signs", {"1.005", 2, "-0.005", qint64(-3)}, "0", 4},
        {"Null neither counted nor added", {QVariant(), "5", QVariant()}, "5", 1},
        {"beyond double precision", {"12345678901234567890.5", "0.5"}, "12345678901234567891", 2},
        {"cents of large amounts", {"9999999999999.99", "9999999999999.99", "9999999999999.99"}, "29999999999999.97", 3},
        {"trailing zeros dropped", {"1.50", "2.250"}, "3.75", 2},
        {"a text that is no number is counted only", {"n/a", "2"}, "2", 2},
        {"nothing", {}, "0", 0},
    };
    for (const Case &c : cases) {
        const TotalAccumulator t = sumOf(c.values);
        EXPECT_EQ(t.sumText(), c.sum) << c.what;
        EXPECT_EQ(t.count(), c.count) << c.what;
    }
    EXPECT_DOUBLE_EQ(sumOf({"0.1", "0.2"}).value(), 0.3);
}

TEST(TotalAccumulator, OutOfTheExactRangeFallsBackToFloatingPoint)
{
    const TotalAccumulator t = sumOf({1e300, 1.0});
    EXPECT_DOUBLE_EQ(t.value(), 1e300);
    EXPECT_EQ(t.count(), 2);
    // once inexact, every later value still adds
    const TotalAccumulator u = sumOf({QString(40, u'9'), QString(40, u'9'), "2"});
    EXPECT_NEAR(u.value(), 2e40, 1e25);
}

TEST(TotalAccumulator, CountCountsValuesThatAreNotNull)
{
    const TotalAccumulator t = sumOf({"a", QVariant(), QDate(2024, 1, 1), 0, ""}, TotalKind::Count);
    EXPECT_EQ(t.count(), 4);
    EXPECT_DOUBLE_EQ(t.value(), 4);
}

// The list grid's footer goes through the same accumulator: a float column of shares sums exactly.
TEST(TotalAccumulator, ListGridFooterSumsFloatColumnsExactly)
{
    GridModel m;
    m.setColumns({{"nom", ColumnKind::Text}, {"ratio", ColumnKind::Float}});
    GridData chunk(m.data().defs());
    for (double r : {0.1, 0.2})
        chunk.appendRow({"t", r});
    m.appendChunk(chunk);
    m.setFooterTotal(1, TotalKind::Sum);
    EXPECT_EQ(m.footerValue(1), 0.3); // 0.30000000000000004 in binary floating point
}

class EditFooter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m.setTableColumns({"id", "nom", "qte", "montant", "ratio"});
        m.setEditColumns({EditColumn::text("nom", "Nom"), EditColumn::spin("qte", "Qté"),
                          EditColumn::amount("montant", "Montant"), EditColumn::percent("ratio", "Ratio", 2, 3)});
        m.setRows({{1, "a", 3, "0.1", 33.333}, {2, "b", 4, "0.2", 33.333}, {3, QVariant(), -2, "1000", 33.334}});
        m.setFooterTotal(m.columnOf("nom"), TotalKind::Count);
        m.setFooterTotal(m.columnOf("qte"), TotalKind::Sum);
        m.setFooterTotal(m.columnOf("montant"), TotalKind::Sum);
        m.setFooterTotal(m.columnOf("ratio"), TotalKind::Sum);
    }
    QString text(const QString &col, const std::function<bool(int)> &counted = {}) { return m.footerText(m.columnOf(col), counted); }
    MemoryTableModel m;
};

TEST_F(EditFooter, TotalsShowInTheColumnsFormat)
{
    EXPECT_EQ(text("nom"), "2"); // the Null name is not counted
    EXPECT_EQ(text("qte"), "5");
    EXPECT_EQ(text("montant"), "1" + nbsp + "000,30");
    EXPECT_EQ(text("ratio"), "100,00 %");
    EXPECT_EQ(m.footerTotalOf(m.columnOf("ratio")).sumText(), "100");
    EXPECT_TRUE(m.hasFooterTotals());
    EXPECT_EQ(text("id"), QString()); // not an edit column
}

TEST_F(EditFooter, TotalsFollowEditsInsertsAndDeletes)
{
    m.editValue(0, m.columnOf("montant"), "0.15");
    EXPECT_EQ(text("montant"), "1" + nbsp + "000,35");

    m.setNewItemRow(true);
    m.editValue(3, m.columnOf("qte"), 10); // typed into the new-item row: a row inserted
    ASSERT_EQ(m.recordCount(), 4);
    EXPECT_EQ(text("qte"), "15");
    EXPECT_EQ(text("nom"), "2"); // the new row has no name yet

    m.removeRecord(2);
    EXPECT_EQ(text("qte"), "17");
    EXPECT_EQ(text("montant"), "0,35");
    EXPECT_EQ(text("ratio"), "66,666 %");
}

TEST_F(EditFooter, RowsLeftOutAreNeitherCountedNorAdded)
{
    const auto onlyFirst = [](int row) { return row == 0; };
    EXPECT_EQ(text("nom", onlyFirst), "1");
    EXPECT_EQ(text("qte", onlyFirst), "3");
    m.setFooterTotal(m.columnOf("qte"), TotalKind::None);
    EXPECT_EQ(text("qte"), QString());
}
