// .xls through freexl, from legacy.xls (written by make_legacy_xls.py beside it).

#include "platform/workbook/Workbook.h"
#include "tests/platform/workbook/WorkbookTestSupport.h"

#include <gtest/gtest.h>

using namespace workbook;

TEST(XlsLegacy, SheetsAndTypedCells)
{
    auto book = Workbook::open(wbtest::fixture("legacy.xls"));
    EXPECT_EQ(book->format(), WorkbookFormat::Xls);
    EXPECT_EQ(book->sheetNames(), (QStringList{"Résumé", "Ventes"}));
    EXPECT_EQ(book->dateSystem(), DateSystem::D1900);

    const auto rows = wbtest::readAll(*book, 1);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].cell(0).text, "Distributeur Exemple");
    EXPECT_EQ(rows[2].index, 3);
    EXPECT_EQ(rows[2].cell(2).text, "Quantité");
    const Row &r = rows[3];
    EXPECT_EQ(r.cell(0).type, CellType::Number);
    EXPECT_EQ(r.cell(0).text, "3760123456789");
    EXPECT_EQ(r.cell(1).text, "Été indien");
    EXPECT_EQ(r.cell(2).text, "12");
    EXPECT_EQ(r.cell(3).number, 34.5);
    EXPECT_EQ(r.cell(4).number, 0.25);
    EXPECT_EQ(r.cell(5).type, CellType::Date);
    EXPECT_EQ(r.cell(5).text, "2024-03-15");
    EXPECT_EQ(rows[4].cell(1).text, "Nuit € blanche");
}

TEST(XlsLegacy, WhatFreexlCannotTell)
{
    // freexl gives no number format, so the percent rule cannot apply; Booleans arrive as numbers;
    // formula cells are skipped by freexl, cached value included.
    auto book = Workbook::open(wbtest::fixture("legacy.xls"));
    const auto rows = wbtest::readAll(*book, 1);
    const Row &r = rows.at(3);
    EXPECT_FALSE(r.cell(4).isPercent);
    EXPECT_TRUE(r.cell(4).numberFormat.isEmpty());
    EXPECT_EQ(r.cell(7).type, CellType::Number);
    EXPECT_EQ(r.cell(7).number, 1);
    EXPECT_TRUE(r.cell(6).isEmpty());
}
