// Rows dragged from a grid, read back by a drop target: the drag's own encoding, the keys of the
// linking column, the ratio column, single-selection sources, and payloads that must be refused.

#include "platform/grid/GridDrop.h"
#include "platform/grid/GridModel.h"

#include <gtest/gtest.h>

#include <QMimeData>

#include <memory>

using namespace grid;

namespace {

// Column positions matter below: the drag starts on column 1, and "NOM" is expected to resolve to
// index 1. The same list builds both the model and the chunk, so values appended by position line
// up.
std::vector<ColumnDef> titleLinkDefs()
{
    return {{QStringLiteral("idtitre"), ColumnKind::Integer}, {QStringLiteral("nom"), ColumnKind::Text},
            {QStringLiteral("Ratio"), ColumnKind::Float}, {QStringLiteral("datevente"), ColumnKind::Date}};
}

// A model of four data rows, each standing for one case: a plain row, a Null ratio, a key too big
// for 32 bits, and a Null key.
struct Source
{
    GridModel model;
    Source()
    {
        model.setColumns(titleLinkDefs());
        GridData chunk(titleLinkDefs());
        chunk.appendRow({101, QStringLiteral("Un"), 50.0, QDate(2024, 1, 5)});
        chunk.appendRow({102, QStringLiteral("Deux"), QVariant(), QVariant()});
        chunk.appendRow({3000000000LL, QStringLiteral("Trois"), 12.5, QDate(2024, 2, 1)});
        chunk.appendRow({QVariant(), QStringLiteral("sans clé"), 1.0, QVariant()});
        model.appendChunk(chunk);
    }
    GridDrop drag(qint64 dataRow)
    {
        // A drag takes view indexes, so the data row is first turned into its visible row.
        // QMimeData from mimeData() belongs to the caller, hence the unique_ptr, and it stays
        // alive until decoding is done.
        std::unique_ptr<QMimeData> mime(model.mimeData({model.index(model.visibleRowOfDataRow(dataRow), 1)}));
        EXPECT_TRUE(hasGridRows(mime.get()));
        return decodeGridDrop(mime.get());
    }
};

} // namespace

TEST(GridDrop, SelectedRowsRoundTripWithKeysAndRatios)
{
    Source s;
    s.model.setSelected(0, true);
    s.model.setSelected(1, true);
    s.model.setSelected(2, true);
    s.model.setSelected(3, true);
    // The dragged row is itself selected, so the drag carries the whole selection: four rows in
    // d.rows, of which items() then keeps three.
    const GridDrop d = s.drag(2);
    EXPECT_TRUE(d.multipleSelection);
    ASSERT_EQ(d.rows.size(), 4);
    EXPECT_EQ(d.columnIndex(QStringLiteral("NOM")), 1);
    EXPECT_TRUE(d.hasRatio()); // the column is "Ratio": names compare without regard to case

    // The row without key is left out; a key beyond 32 bits survives; a Null ratio stays Null.
    const QList<GridDropItem> items = d.items(QStringLiteral("idtitre"));
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].key, 101);
    EXPECT_DOUBLE_EQ(items[0].ratio.toDouble(), 50.0);
    EXPECT_EQ(items[1].key, 102);
    EXPECT_FALSE(items[1].ratio.isValid());
    EXPECT_EQ(items[2].key, 3000000000LL);
    EXPECT_DOUBLE_EQ(items[2].ratio.toDouble(), 12.5);
    EXPECT_EQ(d.keys(QStringLiteral("idtitre")), (QList<qint64>{101, 102, 3000000000LL}));
}

TEST(GridDrop, UnselectedDraggedRowIsTheOnlyOne)
{
    Source s;
    s.model.setSelected(0, true);
    const GridDrop d = s.drag(1);
    // Row 0 is selected but the drag starts on row 1, so the payload holds key 102 alone and the
    // selection is ignored.
    EXPECT_EQ(d.keys(QStringLiteral("idtitre")), QList<qint64>{102});
}

TEST(GridDrop, KindOfLinkIsTheFirstColumnFoundInTheTargetsOrder)
{
    GridDrop d = decodeGridDrop(QByteArrayLiteral(R"({"columns":["idtitre","idsupport","nom"],"rows":[[1,2,"x"]]})"));
    // The payload lists idtitre before idsupport, yet idsupport wins because the caller's list is
    // walked first.
    EXPECT_EQ(d.firstColumn({QStringLiteral("idsupport"), QStringLiteral("idbeneficiaire"), QStringLiteral("idcanalvente"),
                             QStringLiteral("idtitre")}),
              QStringLiteral("idsupport"));
    EXPECT_TRUE(d.firstColumn({QStringLiteral("idbeneficiaire")}).isEmpty());
    EXPECT_FALSE(d.hasRatio());
    EXPECT_FALSE(d.items(QStringLiteral("idtitre")).at(0).ratio.isValid());
    // A column the payload lacks throws instead of giving an empty list, so a caller can tell a
    // wrong link from a drop without keys.
    EXPECT_THROW(d.items(QStringLiteral("idbeneficiaire")), GridDropError);
}

TEST(GridDrop, SingleSelectionSourceGivesItsFocusedRowOnly)
{
    const GridDrop d = decodeGridDrop(
        QByteArrayLiteral(R"({"columns":["idsupport"],"rows":[[7],[8],[9]],"multiselect":false})"));
    EXPECT_FALSE(d.multipleSelection);
    // All three rows are in the payload, but with multiselect false only the first one, 7, is
    // returned.
    EXPECT_EQ(d.keys(QStringLiteral("idsupport")), QList<qint64>{7});
}

TEST(GridDrop, PayloadsThatAreNotGridRowsAreRefused)
{
    // In order: no JSON at all, an array at the top level, rows missing, a column name that is a
    // number, a row shorter than the columns, and a flag that is not a boolean.
    const char *bad[] = {
        "not json",
        R"([1,2])",
        R"({"columns":["a"]})",
        R"({"columns":[1],"rows":[]})",
        R"({"columns":["a","b"],"rows":[[1]]})",
        R"({"columns":["a"],"rows":[[1]],"multiselect":"no"})",
    };
    for (const char *p : bad)
        EXPECT_THROW(decodeGridDrop(QByteArray(p)), GridDropError) << p;

    // Keys that are not whole numbers are refused rather than truncated into another row's key.
    for (const char *p : {R"({"columns":["id"],"rows":[[1.5]]})", R"({"columns":["id"],"rows":[["12abc"]]})",
                          R"({"columns":["id"],"rows":[[1e300]]})"})
        EXPECT_THROW(decodeGridDrop(QByteArray(p)).keys(QStringLiteral("id")), GridDropError) << p;

    // The text looks like a column name and a key, but it is plain text and not the grid's own
    // format, so it is refused both by the test and by the decoder.
    QMimeData other;
    other.setText(QStringLiteral("idtitre\n1"));
    EXPECT_FALSE(hasGridRows(&other));
    EXPECT_THROW(decodeGridDrop(&other), GridDropError);
}
