// An editable grid grouped on a column, against a real server: the groups and their sums as rows are
// edited, inserted and deleted; every view row reaching its own dataset row (edits, the current row,
// dragged rows) while caption and footer rows take no value and no selection.

#include "platform/grid/DatasetGrid.h"
#include "platform/grid/GridDrop.h"
#include "platform/grid/GridEditors.h"
#include "platform/messages/Messages.h"

#include "tests/platform/gridedit/EditSupport.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMimeData>

using namespace grid;
using namespace editsupport;
using dataset::DatasetDef;
using dataset::EditableDataset;

namespace {

class DatasetGrouping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        db = std::make_unique<testdb::TestDatabase>(false);
        conn = std::make_unique<pg::PgConnection>(pg::PgSettings::fromConninfo(db->conninfo()));
        conn->open();
        conn->execRaw(QStringLiteral(R"(
            CREATE TABLE mvts (idmvt serial PRIMARY KEY, idbenef int, idcontrat int, libelle text, montant numeric(20,4));
            INSERT INTO mvts (idbenef, idcontrat, libelle, montant)
                VALUES (1, 1, 'a', 10.5), (1, 2, 'b', 1), (1, 1, 'c', -0.25), (1, NULL, 'd', 3), (2, 2, 'autre', 7);
        )"));
        // The groups come in the order of the contracts' numbers, not of their keys.
        contracts = std::make_shared<LookupList>(QStringList{"idcontrat", "numero"}, "idcontrat", "numero");
        contracts->setRows({{1, "C1"}, {2, "B2"}, {3, "A3"}});
        DatasetDef d;
        d.table = "mvts";
        d.key = "idmvt";
        d.filterColumn = "idbenef";
        d.orderBy = {"idmvt"};
        ds = std::make_unique<EditableDataset>(*conn, d);
        ds->setFilterValue(1);
        ds->open();
        g = std::make_unique<DatasetGrid>(*ds, QList<EditColumn>{EditColumn::text("libelle", "Libellé"),
                                                                 EditColumn::lookupOf("idcontrat", "Contrat", contracts),
                                                                 EditColumn::amount("montant", "Montant")});
        m = g->model();
        libelle = m->columnOf("libelle");
        contrat = m->columnOf("idcontrat");
        montant = m->columnOf("montant");
        g->setFooterTotal(montant, TotalKind::Sum);
        g->setGroupColumn(contrat, {montant});
    }
    void TearDown() override
    {
        g.reset();
        ds.reset();
        conn.reset();
        db.reset();
    }
    // The rows as the view shows them: a caption, a record's label, "= sum" for a group footer.
    QStringList shown() const
    {
        QStringList rows;
        for (int r = 0; r < m->rowCount(); ++r) {
            switch (m->rowKind(r)) {
            case EditModel::GroupCaptionRow: rows << m->index(r, 0).data().toString(); break;
            case EditModel::GroupFooterRow: rows << "= " + m->index(r, montant).data().toString(); break;
            case EditModel::NewItemRow: rows << "*"; break;
            case EditModel::RecordRow: rows << m->index(r, libelle).data().toString(); break;
            }
        }
        return rows;
    }
    int rowOf(const QString &label) const
    {
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->rowKind(r) == EditModel::RecordRow && m->index(r, libelle).data().toString() == label)
                return r;
        return -1;
    }
    QString text(const QString &sql) { return conn->selectValue(sql).toString(); }

    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<pg::PgConnection> conn;
    std::shared_ptr<LookupList> contracts;
    std::unique_ptr<EditableDataset> ds;
    std::unique_ptr<DatasetGrid> g;
    DatasetGridModel *m = nullptr;
    int libelle = -1, contrat = -1, montant = -1;
    ui::ScopedRecordingMessages msgs;
};

} // namespace

// Groups are runs of one contract in the contracts' shown order (no contract first); their sums and
// captions follow an edited amount, a row moved to another contract, a row inserted and a row deleted.
TEST_F(DatasetGrouping, GroupsAndTheirSumsFollowEditsInsertsAndDeletes)
{
    EXPECT_EQ(shown(), (QStringList{"Contrat :  (1)", "d", "= 3,00", "Contrat : B2 (1)", "b", "= 1,00",
                                    "Contrat : C1 (2)", "a", "c", "= 10,25"}));
    EXPECT_EQ(g->footerText(montant), "14,25"); // the grid's footer counts records only

    editCell(m, m->index(rowOf("c"), montant), [](QWidget *w) { as<DecimalEdit>(w)->setText("0,25"); });
    EXPECT_EQ(shown().last(), "= 10,75"); // pending, not yet posted
    ds->post();

    ASSERT_TRUE(m->setData(m->index(rowOf("b"), contrat), 1, Qt::EditRole)); // b joins C1: B2 is gone
    EXPECT_EQ(shown(), (QStringList{"Contrat :  (1)", "d", "= 3,00", "Contrat : C1 (3)", "a", "b", "c", "= 11,75"}));
    ds->post();

    m->setNewItemRow(true);
    editCell(m, m->index(m->rowCount() - 1, libelle), [](QWidget *w) { as<QLineEdit>(w)->setText("e"); });
    // The row being typed stays at the foot, out of every group, until it has a contract.
    EXPECT_EQ(shown().mid(8), (QStringList{"e", "*"}));
    editCell(m, m->index(rowOf("e"), montant), [](QWidget *w) { as<DecimalEdit>(w)->setText("2"); });
    ASSERT_TRUE(m->setData(m->index(rowOf("e"), contrat), 3, Qt::EditRole));
    ds->post();
    EXPECT_EQ(shown(), (QStringList{"Contrat :  (1)", "d", "= 3,00", "Contrat : A3 (1)", "e", "= 2,00",
                                    "Contrat : C1 (3)", "a", "b", "c", "= 11,75", "*"}));
    EXPECT_EQ(text("SELECT idcontrat::text FROM mvts WHERE libelle = 'e'"), "3");

    ds->setCurrentRow(m->recordOfRow(rowOf("d")));
    ds->deleteCurrent();
    EXPECT_EQ(shown(), (QStringList{"Contrat : A3 (1)", "e", "= 2,00", "Contrat : C1 (3)", "a", "b", "c", "= 11,75", "*"}));
    EXPECT_EQ(g->footerText(montant), "13,75");
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join("\n").toStdString();
}

// A cell edited under a group writes the dataset row it shows, not the row of the same number.
TEST_F(DatasetGrouping, EditingARowUnderAGroupWritesItsOwnDatasetRow)
{
    struct Case { const char *label; const char *typed; };
    for (const Case &c : {Case{"d", "d2"}, Case{"b", "b2"}, Case{"a", "a2"}, Case{"c", "c2"}}) {
        SCOPED_TRACE(c.label);
        const int row = rowOf(c.label);
        ASSERT_GE(row, 0);
        editCell(m, m->index(row, libelle), [&](QWidget *w) { as<QLineEdit>(w)->setText(c.typed); });
        EXPECT_EQ(ds->value(ds->currentRow(), "libelle").toString(), c.typed);
        ds->post();
        EXPECT_EQ(text(QStringLiteral("SELECT count(*) FROM mvts WHERE libelle = '%1'").arg(c.label)), "0");
        EXPECT_EQ(text(QStringLiteral("SELECT count(*) FROM mvts WHERE libelle = '%1'").arg(c.typed)), "1");
        EXPECT_EQ(m->index(row, libelle).data().toString(), c.typed);
    }
    EXPECT_EQ(text("SELECT count(*) FROM mvts WHERE libelle = 'autre'"), "1");
}

TEST_F(DatasetGrouping, CaptionAndFooterRowsTakeNoValueAndNoSelection)
{
    m->setDragEnabled(true, true);
    for (int row : {0, 2, 3, 5, 6, 9}) {
        SCOPED_TRACE(row);
        ASSERT_NE(m->rowKind(row), EditModel::RecordRow);
        for (int col : {libelle, contrat, montant}) {
            EXPECT_EQ(m->flags(m->index(row, col)), Qt::ItemIsEnabled);
            EXPECT_FALSE(m->setData(m->index(row, col), "x", Qt::EditRole));
        }
        EXPECT_THROW(m->editValue(row, libelle, "x"), std::exception);
    }
    EXPECT_EQ(ds->state(), EditableDataset::State::Browse);
    EXPECT_TRUE(m->flags(m->index(rowOf("a"), libelle)) & Qt::ItemIsEditable);
    EXPECT_EQ(m->mimeData({m->index(0, 0), m->index(2, montant)}), nullptr);
}

// The view's focus and the dataset's current row stay on one record whichever side moves, also when
// the record changes group.
TEST_F(DatasetGrouping, CurrentRowFollowedThroughTheGroups)
{
    EditGridView *v = g->view();
    const auto idOfCurrent = [&] { return ds->value(ds->currentRow(), "libelle").toString(); };

    ds->setCurrentRow(2); // c
    QCoreApplication::processEvents();
    EXPECT_EQ(v->currentIndex().row(), rowOf("c"));
    EXPECT_EQ(m->headerData(rowOf("c"), Qt::Vertical).toString(), "▶");

    v->setCurrentIndex(m->index(rowOf("b"), libelle));
    EXPECT_EQ(idOfCurrent(), "b");
    v->setCurrentIndex(m->index(0, 0)); // a caption: no record to move to
    EXPECT_EQ(idOfCurrent(), "b");
    EXPECT_EQ(m->headerData(0, Qt::Vertical).toString(), "");

    ASSERT_TRUE(m->setData(m->index(rowOf("b"), contrat), 1, Qt::EditRole));
    QCoreApplication::processEvents();
    EXPECT_EQ(v->currentIndex().row(), rowOf("b"));
    EXPECT_EQ(idOfCurrent(), "b");
    EXPECT_EQ(v->columnSpan(rowOf("a") - 1, 0), m->columnCount()); // "Contrat : C1 (3)" across the row
}

// Dragged rows are the dataset rows shown, in the view's order, and never a caption or footer.
TEST_F(DatasetGrouping, DraggedRowsCarryTheirDatasetRows)
{
    m->setDragEnabled(true, true);
    std::unique_ptr<QMimeData> mime(
        m->mimeData({m->index(rowOf("c"), 0), m->index(rowOf("b"), 0), m->index(3, 0), m->index(5, montant)}));
    ASSERT_TRUE(mime);
    const GridDrop drop = decodeGridDrop(mime.get());
    const QList<qint64> keys = drop.keys("idmvt");
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(drop.rows[0][drop.columnIndex("libelle")], QVariant("b"));
    EXPECT_EQ(keys[0], conn->selectValue("SELECT idmvt FROM mvts WHERE libelle = 'b'").toLongLong());
    EXPECT_EQ(keys[1], conn->selectValue("SELECT idmvt FROM mvts WHERE libelle = 'c'").toLongLong());
}
