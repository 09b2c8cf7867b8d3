// A grid written through the exporter: what the user sees (visible columns, filtered rows, their
// order) is what the file holds, under the name the export rule gives.
#include "catalogue/brelldx.h"
#include "platform/grid/Grid.h"
#include "platform/messages/Messages.h"
#include "platform/workbook/Workbook.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace grid;

namespace {

// The tests fill a TGrid, export it into a temporary folder and reopen the workbook to compare
// cells. The rows built here carry the awkward values: a text starting with "=", a time with
// milliseconds, and nulls in the number, Boolean and date columns. appendRow takes values by
// position, so they must follow the order of defs(). The unknown-kind test builds its own rows,
// because its extra column shifts those positions.
void fill(TGrid &g, std::vector<ColumnDef> defs)
{
    g.setColumns(defs);
    GridData chunk(defs);
    chunk.appendRow({1, QStringLiteral("=SUM(A1)"), 10.5, true, QDateTime(QDate(2024, 1, 5), QTime(9, 0, 0, 125))});
    chunk.appendRow({2, QStringLiteral("Belgique"), 4.0, false, QVariant()});
    chunk.appendRow({3, QStringLiteral("France"), QVariant(), QVariant(), QDateTime(QDate(2023, 12, 31), QTime(23, 59))});
    g.model()->appendChunk(chunk);
}

std::vector<ColumnDef> defs()
{
    return {{QStringLiteral("id"), ColumnKind::Integer}, {QStringLiteral("nom"), ColumnKind::Text},
            {QStringLiteral("montant"), ColumnKind::Float}, {QStringLiteral("actif"), ColumnKind::Boolean},
            {QStringLiteral("cree"), ColumnKind::DateTime}};
}

} // namespace

TEST(ExportGridToXlsx, NameGetsXlsxUnlessItEndsInXlsOrXlsx)
{
    struct Case { const char *given, *written; };
    // Only the last extension counts, in any case: "out.XLS" stays as it is, while "out.xls.txt"
    // ends in .txt and becomes "out.xls.txt.xlsx".
    const Case cases[] = {
        {"out", "out.xlsx"},         {"out.csv", "out.csv.xlsx"}, {"out.XLS", "out.XLS"},
        {"out.Xlsx", "out.Xlsx"},    {"out.xls.txt", "out.xls.txt.xlsx"},
    };
    TGrid g;
    fill(g, defs());
    for (const Case &c : cases) {
        // A new folder for each case means the listing below shows that case's file alone, so a
        // stray second file would fail the comparison.
        QTemporaryDir dir;
        ExportGridToXlsx(dir.filePath(QString::fromLatin1(c.given)), g);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QString::fromLatin1(c.written)}) << c.given;
        // a workbook whatever the name says
        EXPECT_EQ(workbook::Workbook::open(dir.filePath(QString::fromLatin1(c.written)))->format(),
                  workbook::WorkbookFormat::Xlsx);
    }
}

TEST(ExportGridToXlsx, VisibleColumnsAndFilteredRowsInTheGridsOrder)
{
    QTemporaryDir dir;
    TGrid g;
    fill(g, defs());
    // Hiding "montant" moves the later columns left: "actif" is column 3 in the grid and cell 2 in
    // the sheet.
    g.setColumnVisible(2, false);
    g.model()->setSortColumn(0, Qt::DescendingOrder);
    ColumnFilter f;
    // The filter keeps ids 1 and 3, and the descending sort puts 3 first, so sheet row 1 holds id
    // 3 and row 2 holds id 1.
    f.values = {QStringLiteral("=SUM(A1)"), QStringLiteral("France")};
    g.model()->setFilter(1, f);
    ExportGridToXlsx(dir.filePath(QStringLiteral("l.xlsx")), g);

    const auto book = workbook::Workbook::open(dir.filePath(QStringLiteral("l.xlsx")));
    workbook::SheetRows rows(*book, 0);
    // Sheet rows count from 0 with the header at 0, so two data rows give a last row of 2.
    ASSERT_EQ(rows.lastDataRow(), 2);
    const workbook::Row &header = rows.row(0);
    ASSERT_EQ(header.columnCount(), 4);
    EXPECT_EQ(header.cell(0).text, QStringLiteral("id"));
    EXPECT_EQ(header.cell(2).text, QStringLiteral("actif")); // "montant" hidden
    EXPECT_EQ(rows.row(1).cell(0).text, QStringLiteral("3"));
    EXPECT_EQ(rows.row(1).cell(2).text, QStringLiteral("FALSE")); // a Null Boolean is False
    const workbook::Row &last = rows.row(2);
    EXPECT_EQ(last.cell(0).text, QStringLiteral("1"));
    // The text must arrive as text: written as a formula, the cell would show a computed result
    // instead of what the user saw.
    EXPECT_EQ(last.cell(1).type, workbook::CellType::Text);
    EXPECT_FALSE(last.cell(1).isFormula);
    EXPECT_EQ(last.cell(1).text, QStringLiteral("=SUM(A1)"));
    EXPECT_EQ(last.cell(3).dateTime().toString(Qt::ISODateWithMs), QStringLiteral("2024-01-05T09:00:00.125Z"));
}

TEST(ExportGridToXlsx, ColumnOfAnUnknownKindIsAnnouncedOnceAndLeftOut)
{
    // a kind added to the grid that the export does not map must not shift or break the others
    const auto unknown = static_cast<ColumnKind>(99);
    std::vector<ColumnDef> d = defs();
    // The unknown column goes between two mapped ones, so a wrong shift would show at once in
    // "nom" and "montant".
    d.insert(d.begin() + 1, ColumnDef{QStringLiteral("autre"), unknown});
    TGrid g;
    g.setColumns(d);
    GridData chunk(d);
    chunk.appendRow({1, QVariant(), QStringLiteral("A"), 1.5, true, QVariant()});
    chunk.appendRow({2, QVariant(), QStringLiteral("B"), 2.5, false, QVariant()});
    g.model()->appendChunk(chunk);
    QTemporaryDir dir;
    ui::ScopedRecordingMessages msgs;
    ExportGridToXlsx(dir.filePath(QStringLiteral("u")), g);
    // Two rows were exported but one message is expected: the warning is per column, not per row.
    EXPECT_EQ(msgs.rec.texts(), QStringList{QStringLiteral("Unknown field type 99 ")});

    const auto book = workbook::Workbook::open(dir.filePath(QStringLiteral("u.xlsx")));
    workbook::SheetRows rows(*book, 0);
    // Six grid columns give five in the sheet, so "nom" moves from grid column 2 to cell 1 and
    // "montant" from 3 to 2.
    EXPECT_EQ(rows.row(0).columnCount(), 5);
    EXPECT_EQ(rows.row(0).cell(1).text, QStringLiteral("nom"));
    EXPECT_EQ(rows.row(2).cell(1).text, QStringLiteral("B"));
    EXPECT_EQ(rows.row(2).cell(2).text, QStringLiteral("2.5"));
}
