// The grid under the offscreen platform: what users filter, group, total and select must be what
// the list windows read back (selection keys, totals, exports).
#include "platform/grid/Grid.h"
#include "platform/grid/GridLayout.h"
#include "platform/grid/GridPgLoader.h"
#include "platform/registry/Registry.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>

using namespace grid;

namespace {

// The tests address these columns by number: 0 idvente, 1 pays, 2 montant, 3 isstream, 4
// datevente. Changing the order breaks the expectations below.
std::vector<ColumnDef> salesDefs()
{
    return {{QStringLiteral("idvente"), ColumnKind::Integer}, {QStringLiteral("pays"), ColumnKind::Text},
            {QStringLiteral("montant"), ColumnKind::Float}, {QStringLiteral("isstream"), ColumnKind::Boolean},
            {QStringLiteral("datevente"), ColumnKind::Date}};
}

// Gives the grid five rows whose id is the data row number plus one. It can be called again on the
// same grid: setting the columns drops the earlier rows, which the filter test relies on.
void fill(TGrid &g)
{
    g.setColumns(salesDefs());
    GridData chunk(salesDefs());
    chunk.appendRow({1, QStringLiteral("France"), 10.5, true, QDate(2024, 1, 5)});
    chunk.appendRow({2, QStringLiteral("Belgique"), 4.0, false, QDate(2024, 2, 1)});
    chunk.appendRow({3, QStringLiteral("France"), 1.25, false, QDate(2023, 12, 31)});
    // Only the id is set, so this row shows how Null behaves in filters, sorting, groups and
    // totals.
    chunk.appendRow({4, QVariant(), QVariant(), QVariant(), QVariant()});
    // The lower-case, longer name tells Contains from Equal and shows whether case counts.
    chunk.appendRow({5, QStringLiteral("france du sud"), 100.0, true, QDate(2024, 3, 1)});
    g.model()->appendChunk(chunk);
}

// Turns data row numbers into idvente values and keeps their order, so expectations can be written
// as ids.
std::vector<qint64> ids(const GridModel &m, const std::vector<qint64> &rows)
{
    std::vector<qint64> out;
    for (qint64 r : rows)
        out.push_back(m.data().value(r, 0).toLongLong());
    return out;
}

} // namespace

TEST(Grid, FilterRowOperatorsAndValueLists)
{
    TGrid g;
    fill(g);
    GridModel &m = *g.model();
    struct Case { int col; FilterOp op; const char *text; std::vector<qint64> expected; };
    // Text compares without regard to case: Equal "france" keeps 1 and 3 but not "france du sud".
    // Numbers take a decimal comma, so "4,0" keeps 4.0 and 1.25. A Null amount fails Greater and
    // LessEqual but passes NotEqual. Dates are read day first or as ISO: 01/02/2024 is 1 February,
    // which leaves out row 1 of 5 January.
    const Case cases[] = {
        {1, FilterOp::Contains, "FRANCE", {1, 3, 5}},
        {1, FilterOp::BeginsWith, "bel", {2}},
        {1, FilterOp::Equal, "france", {1, 3}},
        {1, FilterOp::IsNull, "", {4}},
        {1, FilterOp::NotNull, "", {1, 2, 3, 5}},
        {2, FilterOp::Greater, "4", {1, 5}},
        {2, FilterOp::LessEqual, "4,0", {2, 3}},
        {2, FilterOp::NotEqual, "4", {1, 3, 4, 5}},
        {4, FilterOp::GreaterEqual, "01/02/2024", {2, 5}},
        {4, FilterOp::Less, "2024-01-01", {3}},
        {0, FilterOp::Contains, "", {1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        // Filters on several columns add up, so one left by the case before would narrow this
        // case's rows too.
        m.clearFilters();
        g.setFilterOperator(c.col, c.op);
        g.setFilterText(c.col, QString::fromUtf8(c.text));
        EXPECT_EQ(ids(m, m.orderedRows()), c.expected) << "column " << c.col << " text " << c.text;
    }
    m.clearFilters();
    ColumnFilter f;
    f.values = {QStringLiteral("Belgique"), QStringLiteral("")};
    m.setFilter(1, f);
    EXPECT_EQ(ids(m, m.orderedRows()), (std::vector<qint64>{2, 4}));
    // criteria survive a rebuild of the columns by name
    const FilterCriteria saved = m.filterCriteria();
    // The criteria are taken before the columns are set again and put back after. Ids 2 and 4 come
    // back once each, so the second fill replaced the rows instead of adding to them.
    fill(g);
    m.setFilterCriteria(saved);
    EXPECT_EQ(ids(m, m.orderedRows()), (std::vector<qint64>{2, 4}));
    // The second number counts the rows the filter keeps, not all five; the first is 0 until a row
    // has the focus.
    EXPECT_EQ(g.navigatorText(), QStringLiteral("0 / 2"));
    g.focusFirstRow();
    EXPECT_EQ(g.navigatorText(), QStringLiteral("1 / 2"));
}

TEST(Grid, GroupingGroupFootersAndTotals)
{
    TGrid g;
    fill(g);
    GridModel &m = *g.model();
    g.applyFooterChoice(2, TotalKind::Sum);
    g.applyFooterChoice(0, TotalKind::Count);
    // 10.5 + 4.0 + 1.25 + 100.0 = 115.75; the Null amount adds nothing.
    EXPECT_DOUBLE_EQ(m.footerValue(2), 115.75);
    EXPECT_EQ(m.footerText(0), QStringLiteral("5"));
    g.applyFooterChoice(1, TotalKind::Sum); // not numeric: no sum
    EXPECT_EQ(m.footerTotal(1), TotalKind::None);

    m.addGroupColumn(3); // isstream: null, false, true
    // Groups start collapsed, so the visible rows are the three group rows alone.
    ASSERT_EQ(m.rowCount(), 3);
    EXPECT_EQ(m.rowKind(0), GridModel::GroupRow);
    // Rows 2 and 3 have isstream false, hence the count of 2 in the caption.
    EXPECT_TRUE(m.groupCaption(1).endsWith(QStringLiteral("False (2)")));
    m.setGroupFootersVisible(true);
    g.applyGroupFooterChoice(2, TotalKind::Sum);
    // The argument is a visible row, here the False group. Its rows take visible rows 2 and 3, its
    // footer 4, and the True group moves down to 5; the groups still collapsed show no footer.
    m.setGroupExpanded(1, true);
    ASSERT_EQ(m.rowCount(), 6); // group, group, 2 rows, its footer, group
    EXPECT_EQ(m.rowKind(4), GridModel::GroupFooterRow);
    // 4.0 + 1.25, the amounts of ids 2 and 3.
    EXPECT_EQ(m.groupTotalText(4, 2), QStringLiteral("5.25"));
    // "Compter" on a group footer removes the column's group totals and counts instead
    g.applyGroupFooterChoice(2, TotalKind::Count);
    // The new choice replaces the sum in the same cell, which now shows the group's two rows.
    EXPECT_EQ(m.groupTotalText(4, 2), QStringLiteral("2"));
    g.applyGroupFooterChoice(2, TotalKind::None);
    EXPECT_TRUE(m.groupTotals().isEmpty());

    // a group row's box selects its rows; totals and selection span collapsed groups
    m.selectVisibleRow(0, true);
    // Visible row 0 is the Null group, still collapsed, and its only row is id 4.
    EXPECT_EQ(ids(m, m.selectedRows()), (std::vector<qint64>{4}));
    // the filter applies inside groups and to the totals
    g.setFilterText(1, QStringLiteral("France"));
    // No operator is chosen for this column, and the text also keeps "france du sud": 10.5 + 1.25
    // + 100.0 = 111.75.
    EXPECT_DOUBLE_EQ(m.footerValue(2), 111.75);
    // Rows of a collapsed group have no visible row, so all groups are opened before the visible
    // rows are walked. Group rows and footers are then skipped by their kind.
    m.expandAll(true);
    std::vector<qint64> shown;
    for (int v = 0; v < m.rowCount(); ++v)
        if (m.rowKind(v) == GridModel::DataRow)
            shown.push_back(m.data().value(m.dataRowAt(v), 0).toLongLong());
    // Id 3 comes first because the False group precedes the True one, which holds 1 and 5.
    EXPECT_EQ(shown, (std::vector<qint64>{3, 1, 5}));
}

TEST(Grid, SortSelectionOrderAndDraggedRows)
{
    TGrid g;
    fill(g);
    GridModel &m = *g.model();
    m.setSortColumn(2, Qt::DescendingOrder);
    // The amounts run 100, 10.5, 4, 1.25, with the Null one last even in descending order.
    EXPECT_EQ(ids(m, m.orderedRows()), (std::vector<qint64>{5, 1, 2, 3, 4}));
    // setSelected takes data row numbers, which sorting does not change: data row 2 is id 3
    // wherever it is shown. The rows are selected out of order on purpose, to show that
    // selectedRows() follows the display.
    m.setSelected(2, true); // id 3
    m.setSelected(0, true); // id 1
    m.setSelected(4, true); // id 5
    EXPECT_EQ(ids(m, m.selectedRows()), (std::vector<qint64>{5, 1, 3})); // the grid's order
    m.setSelected(4, false);
    EXPECT_EQ(m.selectedCount(), 2);
    g.setFilterText(1, QStringLiteral("xyz"));
    m.selectAll(true); // every filtered row: none
    // Two rows were selected before the filter, yet the count is 0: selecting all under a filter
    // that keeps nothing leaves nothing selected.
    EXPECT_EQ(m.selectedCount(), 0);
    m.clearFilters();

    m.setSelected(0, true);
    m.setSelected(1, true);
    // The sort is still on, so data row 0 has to be mapped to its visible row. It is one of the
    // two selected rows, so the drag carries both.
    std::unique_ptr<QMimeData> mime(m.mimeData({m.index(m.visibleRowOfDataRow(0), 1)}));
    ASSERT_TRUE(mime);
    const QJsonObject o = QJsonDocument::fromJson(mime->data(GridModel::rowsMimeType())).object();
    EXPECT_EQ(o.value(QStringLiteral("columns")).toArray().at(0).toString(), QStringLiteral("idvente"));
    // Data rows 0 and 1. Id 3, selected earlier, did not come back when the filter was cleared.
    EXPECT_EQ(o.value(QStringLiteral("rows")).toArray().size(), 2);
}

TEST(Grid, LayoutRoundTripThroughTheRegistry)
{
    QTemporaryDir dir;
    // Sends the registry to a temporary folder, so the layout saved here touches no real settings.
    registry::setRootFolder(dir.path());
    {
        TGrid g;
        fill(g);
        g.setColumnVisible(1, false);
        // The header has one section ahead of the data columns, so data column 4 is section 5, and
        // position 1 is the first place a data column can take.
        g.view()->horizontalHeader()->moveSection(5, 1); // datevente first
        g.model()->setSortColumn(2, Qt::DescendingOrder);
        g.model()->addGroupColumn(3);
        g.applyFooterChoice(2, TotalKind::Sum);
        g.setFooterVisible(true);
        g.setFilterText(1, QStringLiteral("France")); // filters are never stored
        EXPECT_TRUE(g.saveLayout(QStringLiteral("Software\\Brell\\Tarsel\\ListVentes\\vlist|default")));
    }
    TGrid g;
    // The columns must exist before the layout is restored, since the stored settings are matched
    // to them by name.
    fill(g);
    g.restoreLayout(QStringLiteral("Software\\Brell\\Tarsel\\ListVentes\\vlist|default"));
    EXPECT_FALSE(g.isColumnVisible(1));
    // visibleColumns() gives data column numbers in display order, so datevente, moved to the
    // front, comes out as 4.
    EXPECT_EQ(g.visibleColumns().first(), 4);
    EXPECT_EQ(g.model()->sortColumn(), 2);
    EXPECT_EQ(g.model()->groupColumns(), QList<int>{3});
    EXPECT_EQ(g.model()->footerTotal(2), TotalKind::Sum);
    EXPECT_TRUE(g.footerVisible());
    EXPECT_FALSE(g.model()->filter(1).isActive());
    // a layout naming columns the list no longer has is applied to the others
    TGrid other;
    other.setColumns({{QStringLiteral("montant"), ColumnKind::Float}});
    other.restoreLayout(QStringLiteral("Software\\Brell\\Tarsel\\ListVentes\\vlist|default"));
    // montant was column 2 when the layout was saved and is column 0 here, so the total followed
    // the name and not the position.
    EXPECT_EQ(other.model()->footerTotal(0), TotalKind::Sum);
    // The root folder is a setting of the whole process, so it is set again before the temporary
    // folder goes and other tests run.
    registry::setRootFolder(QString());
}

TEST(Grid, NavigatorButtonsAndCustomButtons)
{
    TGrid g;
    fill(g);
    const int a = g.addNavButton(QStringLiteral("Enregistrer la configuration des colonnes"));
    const int b = g.addNavButton(QStringLiteral("Optimiser la largeur de toutes les colonnes"));
    EXPECT_EQ(a, 16);
    EXPECT_EQ(b, 17);
    // A text already added gives back its existing index, so adding a button twice does not make a
    // second one.
    EXPECT_EQ(g.addNavButton(QStringLiteral("Enregistrer la configuration des colonnes")), 16);
    QList<int> clicked;
    // The done flag is passed by reference: set to true, it tells the grid that the owner dealt
    // with the click. Here that happens for nbLast only.
    QObject::connect(&g, &TGrid::navButtonClicked, [&](int i, bool &done) { clicked << i; done = i == nbLast; });
    g.focusFirstRow();
    g.clickNavButton(nbNext);
    // nbNext was reported to the handler but not marked done, so the grid moved from row 1 to row
    // 2 itself.
    EXPECT_EQ(g.navigatorText(), QStringLiteral("2 / 5"));
    g.clickNavButton(nbLast); // handled by the owner: the grid does not move
    EXPECT_EQ(g.navigatorText(), QStringLiteral("2 / 5"));
    g.clickNavButton(17);
    // The handler saw each click, whether or not it took it over, the grid's own buttons and the
    // added one alike.
    EXPECT_EQ(clicked, (QList<int>{nbNext, nbLast, 17}));
}

TEST(Grid, OwnExportWritesGroupsRowsAndTotals)
{
    QTemporaryDir dir;
    TGrid g;
    fill(g);
    // The hidden column is the last one, so the exported cells 0 to 3 still match data columns 0
    // to 3.
    g.setColumnVisible(4, false);
    g.model()->addGroupColumn(1);
    g.model()->addGroupTotal(2, TotalKind::Sum);
    g.applyFooterChoice(2, TotalKind::Sum);
    const QString path = dir.filePath(QStringLiteral("g.xlsx"));
    g.exportToXlsx(path);
    auto book = workbook::Workbook::open(path);
    workbook::SheetRows rows(*book, 0);
    EXPECT_EQ(rows.row(0).cell(0).text, QStringLiteral("idvente"));
    // groups sorted: (null), Belgique, France, france du sud; every group expanded
    EXPECT_EQ(rows.row(1).cell(0).text, QStringLiteral("pays : "));
    // Sheet row 0 holds the headers and row 1 the Null group's caption, so this is the group's
    // only data row, id 4. Row 3 is its total, which puts the Belgique caption on row 4.
    EXPECT_EQ(rows.row(2).cell(0).text, QStringLiteral("4"));
    EXPECT_EQ(rows.row(4).cell(0).text, QStringLiteral("pays : Belgique"));
    EXPECT_EQ(rows.row(5).cell(2).text, QStringLiteral("4"));
    EXPECT_EQ(rows.row(5).cell(3).type, workbook::CellType::Boolean);
    EXPECT_EQ(rows.row(6).cell(2).text, QStringLiteral("4"));  // group total
    const int last = rows.lastDataRow();
    // The last line carries the footer over all groups, 115.75, and not the total of the last
    // group.
    EXPECT_EQ(rows.row(last).cell(2).text, QStringLiteral("115.75"));
}

TEST(Grid, OwnExportKeepsTheMillisecondsOfDateTimes)
{
    QTemporaryDir dir;
    TGrid g;
    const std::vector<ColumnDef> defs{{QStringLiteral("ts"), ColumnKind::DateTime}, {QStringLiteral("d"), ColumnKind::Date}};
    g.setColumns(defs);
    GridData chunk(defs);
    const QDateTime ts(QDate(2024, 1, 1), QTime(10, 20, 30, 500));
    chunk.appendRow({ts, QDate(2024, 2, 29)});
    g.model()->appendChunk(chunk);
    const QString path = dir.filePath(QStringLiteral("ms.xlsx"));
    g.exportToXlsx(path);
    const auto book = workbook::Workbook::open(path);
    workbook::SheetRows rows(*book, 0);
    const workbook::Cell &c = rows.row(1).cell(0);
    ASSERT_EQ(c.type, workbook::CellType::Date);
    // The clock time comes back unchanged and marked Z, so the cell holds the time as written,
    // with no time zone conversion.
    EXPECT_EQ(c.dateTime().toString(Qt::ISODateWithMs), QStringLiteral("2024-01-01T10:20:30.500Z")); // not 10:20:30
    // The cell's text is the ISO date, while the day-first form the user sees comes from the
    // number format alone.
    EXPECT_EQ(rows.row(1).cell(1).text, QStringLiteral("2024-02-29"));
    EXPECT_EQ(rows.row(1).cell(1).numberFormat, QStringLiteral("dd/mm/yyyy"));
}

TEST(GridPg, BackgroundLoadDeliversEveryRowInChunks)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db(false);
    auto conn = std::make_unique<pg::PgConnection>(pg::PgSettings::fromConninfo(db.conninfo()));
    TGrid g;
    int chunks = 0;
    // -1 means still running. 0 cannot serve for that, because it is a valid count for an empty
    // result.
    qint64 finished = -1;
    QString error;
    // Declared after the grid and the variables its handlers capture by reference, so it is
    // destroyed before them.
    GridPgLoader loader;
    // The columns are announced before the first chunk, and the grid must have them by then, since
    // chunks are appended to these columns.
    QObject::connect(&loader, &GridPgLoader::columnsReady, [&](const std::vector<ColumnDef> &defs) {
        g.setColumns(defs);
        g.model()->setLoading(true);
    });
    QObject::connect(&loader, &GridPgLoader::chunkReady, [&](const GridChunk &c) { ++chunks; g.model()->appendChunk(*c); });
    QObject::connect(&loader, &GridPgLoader::finished, [&](qint64 n) { finished = n; g.model()->setLoading(false); });
    QObject::connect(&loader, &GridPgLoader::failed, [&](const QString &m) { error = m; });
    // The connection is moved into the loader, which owns it from here on; conn is empty
    // afterwards. With :min at 0 the condition keeps every generated row.
    loader.start(std::move(conn),
                 QStringLiteral("SELECT i AS id, 'n' || i AS nom, i * 0.5::float8 AS montant, (i % 2 = 0) AS pair, "
                                "DATE '2024-01-01' + i AS d, TIMESTAMP '2024-01-01 10:20:30.5' AS ts, NULL::int AS vide "
                                "FROM generate_series(1, 2500) i WHERE i > :min"),
                 pg::PgParams({QStringLiteral("min")}, {0}), 1000);
    // The signals arrive through the event loop, so waiting has to process events. The loop also
    // ends on an error, otherwise a failed load would wait for a count that does not come.
    while (finished < 0 && error.isEmpty())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(finished, 2500);
    // 2500 rows at 1000 a chunk make 1000, 1000 and 500.
    EXPECT_EQ(chunks, 3);
    const GridModel &m = *g.model();
    EXPECT_EQ(m.totalRowCount(), 2500);
    EXPECT_EQ(m.data().def(2).kind, ColumnKind::Float);
    EXPECT_EQ(m.data().def(3).kind, ColumnKind::Boolean);
    // Data row 9 holds i = 10, hence "n10" and, below, 1 January plus ten days.
    EXPECT_EQ(m.data().value(9, 1).toString(), QStringLiteral("n10"));
    EXPECT_EQ(m.data().value(9, 4).toDate(), QDate(2024, 1, 11));
    EXPECT_EQ(m.data().value(0, 5).toDateTime(), QDateTime(QDate(2024, 1, 1), QTime(10, 20, 30, 500)));
    EXPECT_FALSE(m.data().value(0, 6).isValid());

    // an empty result still gives its columns; a failing statement reports its error
    finished = -1;
    // A new connection, since the first was handed over to the loader. The handlers stay connected
    // and now act on this second load.
    loader.start(std::make_unique<pg::PgConnection>(pg::PgSettings::fromConninfo(db.conninfo())),
                 QStringLiteral("SELECT 1 AS a, 'x'::text AS b WHERE false"), pg::PgParams(), 100);
    while (finished < 0 && error.isEmpty())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(finished, 0);
    // The grid took over the two columns of this statement although no chunk with rows followed.
    EXPECT_EQ(g.model()->dataColumnCount(), 2);
    loader.start(std::make_unique<pg::PgConnection>(pg::PgSettings::fromConninfo(db.conninfo())),
                 QStringLiteral("SELECT nocolumn FROM pg_class"), pg::PgParams(), 100);
    // Only the error is waited for: finished is still 0 from the load before, so the earlier
    // condition would end the loop at once.
    while (error.isEmpty())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(error.contains(QStringLiteral("nocolumn")));
}

// A plain view (the matching window's grids of earlier matches) keeps its columns by name: the model
// is refilled and its columns may come in another order or with others added, and the user's hidden
// columns, widths and order still come back.
TEST(Grid, PlainViewColumnsComeBackByName)
{
    QTemporaryDir dir;
    registry::setRootFolder(dir.path());
    const QString key = QStringLiteral("Software\\Brell\\Tarsel\\MatchSales\\vPrevTitlesMatch");
    // Makes a one-row model with the given headers. It has no parent, so the caller must delete
    // it.
    auto modelOf = [](const QStringList &names) {
        auto *m = new QStandardItemModel(1, int(names.size()));
        m->setHorizontalHeaderLabels(names);
        return m;
    };
    {
        QTableView v;
        v.setModel(modelOf({"idtitre", "Nom", "code", "Type"}));
        v.horizontalHeader()->setSectionHidden(0, true);
        v.horizontalHeader()->resizeSection(2, 177);
        // moveSection counts display positions, while hiding and resizing above use column
        // numbers. The order becomes idtitre, Type, Nom, code.
        v.horizontalHeader()->moveSection(3, 1); // "Type" before "Nom"
        EXPECT_TRUE(saveViewLayout(&v, key));
        // A view does not own its model, so this one is freed by hand, after the layout has been
        // saved from it.
        delete v.model();
    }
    QTableView v;
    // The same names at other positions plus a new one: idtitre goes from 0 to 4 and code from 2
    // to 3, so a restore by position would hide and resize the wrong columns.
    std::unique_ptr<QStandardItemModel> m(modelOf({"Nom", "Created", "Type", "code", "idtitre"}));
    v.setModel(m.get());
    restoreViewLayout(&v, key);
    QHeaderView *h = v.horizontalHeader();
    EXPECT_TRUE(h->isSectionHidden(4));  // idtitre
    EXPECT_EQ(h->sectionSize(3), 177);   // code
    QStringList order;
    // Walks the display positions and maps each to its column, so the list is the order on screen,
    // with the hidden idtitre included.
    for (int i = 0; i < h->count(); ++i)
        order << m->headerData(h->logicalIndex(i), Qt::Horizontal).toString();
    EXPECT_EQ(order, (QStringList{"idtitre", "Type", "Nom", "code", "Created"})); // the new column last
    restoreViewLayout(&v, key + "2"); // nothing stored: nothing changes
    EXPECT_EQ(h->sectionSize(3), 177);
    registry::setRootFolder(QString());
}
