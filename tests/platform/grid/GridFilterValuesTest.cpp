// The value lists of a column's filter pop-up: over every row, or (the sales list's "Surfiltrage")
// only over the rows the other columns' filters keep, the column's own filter left aside.
#include "platform/grid/Grid.h"

#include <gtest/gtest.h>

using namespace grid;

TEST(GridFilterValues, FromAllRowsOrFromTheRowsTheOtherFiltersKeep)
{
    const std::vector<ColumnDef> defs{{QStringLiteral("pays"), ColumnKind::Text},
                                      {QStringLiteral("distributeur"), ColumnKind::Text}};
    TGrid g;
    g.setColumns(defs);
    GridData chunk(defs);
    chunk.appendRow({QStringLiteral("France"), QStringLiteral("Alpha")});
    chunk.appendRow({QStringLiteral("Belgique"), QStringLiteral("Beta")});
    chunk.appendRow({QStringLiteral("France"), QStringLiteral("Gamma")});
    chunk.appendRow({QStringLiteral("Suisse"), QStringLiteral("Alpha")});
    g.model()->appendChunk(chunk);

    g.setFilterOperator(0, FilterOp::Equal);
    g.setFilterText(0, QStringLiteral("France"));
    ColumnFilter own;
    own.values = {QStringLiteral("Alpha")};
    g.model()->setFilter(1, own);

    const QStringList all{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
    EXPECT_FALSE(g.filterValuesFromFilteredRows());
    EXPECT_EQ(g.distinctValues(1), all);

    g.setFilterValuesFromFilteredRows(true);
    // the country filter keeps France: Beta goes; the column's own choice (Alpha) does not hide Gamma
    EXPECT_EQ(g.distinctValues(1), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma")}));
    // and the other way: the dealer choice Alpha keeps France and Suisse
    EXPECT_EQ(g.distinctValues(0), (QStringList{QStringLiteral("France"), QStringLiteral("Suisse")}));

    g.setFilterValuesFromFilteredRows(false);
    EXPECT_EQ(g.distinctValues(1), all);
}
