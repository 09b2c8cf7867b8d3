// Editing through the dataset adapter, the navigator and the property editor against a real server:
// each editor kind's value as the server stores it (amounts exact, percents in points), the new-item
// row's insert, the navigator's buttons per dataset state, a refused post, property rows posting.

#include "platform/grid/DatasetGrid.h"
#include "platform/grid/DatasetNavigator.h"
#include "platform/grid/GridFooter.h"
#include "platform/grid/GridEditors.h"
#include "platform/grid/PropertyEditor.h"
#include "platform/messages/Messages.h"
#include "platform/ui/NullableDateEdit.h"

#include "tests/platform/gridedit/EditSupport.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QSpinBox>
#include <QTreeView>

using namespace grid;
using namespace editsupport;
using dataset::DatasetDef;
using dataset::EditableDataset;
using State = dataset::EditableDataset::State;

namespace {

// Gives each test a database of its own with the same rows. Contract 1 has three rows, idcanal 1
// to 3, and contract 2 has one that must stay out of every dataset opened on contract 1.
class DatasetEditing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        db = std::make_unique<testdb::TestDatabase>(false);
        conn = std::make_unique<pg::PgConnection>(pg::PgSettings::fromConninfo(db->conninfo()));
        conn->open();
        // Parts of this table serve single tests. nbmois has a default to read back after an
        // insert and a check that makes the server refuse 0. montant is numeric and montantf a
        // float, so one typed amount can be followed into both. The serial key lets the tests know
        // each row's idcanal in advance.
        conn->execRaw(QStringLiteral(R"(
            CREATE TABLE distributeurs (iddistributeur serial PRIMARY KEY, nom text, pays text);
            INSERT INTO distributeurs (nom, pays) VALUES ('Rock Alpha', 'FR'), ('alpha Beta', 'BE'), ('Jazz', 'FR');
            CREATE TABLE canaux (
                idcanal serial PRIMARY KEY,
                idcontrat int,
                libelle varchar(40),
                iddistributeur int REFERENCES distributeurs,
                gerer boolean DEFAULT true,
                datedebut date,
                nbmois int DEFAULT 6 CHECK (nbmois >= 1),
                taux float,
                montant numeric(20,4),
                montantf float,
                idbaseprix int,
                coeff float);
            INSERT INTO canaux (idcontrat, libelle, taux) VALUES (1, 'un', 100), (1, 'deux', 50), (1, 'trois', 0), (2, 'autre', 1);
        )"));
        // The list is read once here and shared by the lookup columns; iddistributeur is the value
        // stored, nom the text shown.
        lookup = LookupList::fromResult(conn->exec("SELECT iddistributeur, nom, pays FROM distributeurs ORDER BY nom"),
                                        "iddistributeur", "nom", {"nom", "pays"});
    }
    void TearDown() override
    {
        // The connection goes first, because it is a session on the database that db holds.
        // Resetting an empty pointer does nothing, so this also holds when SetUp stopped early.
        conn.reset();
        db.reset();
    }
    // Describes a detail dataset: the filter value picks the contract, and inserted rows receive
    // it. Ordering by the key makes dataset row n of contract 1 the row with idcanal n + 1.
    static DatasetDef canauxDef()
    {
        DatasetDef d;
        d.table = "canaux";
        d.key = "idcanal";
        d.filterColumn = "idcontrat";
        d.orderBy = {"idcanal"};
        return d;
    }
    // One column per editor kind. The order counts, as the refused-post test picks nbmois as the
    // fifth entry. Its range starts at 0, which the table's check forbids, so a wrong value can
    // pass the editor and reach the server.
    QList<EditColumn> columns()
    {
        return {EditColumn::text("libelle", "Libellé"), EditColumn::lookupOf("iddistributeur", "Distributeur", lookup),
                EditColumn::check("gerer", "Gérer"), EditColumn::date("datedebut", "Début"),
                EditColumn::spin("nbmois", "Mois", 0, 120), EditColumn::percent("taux", "Taux", 2, 3),
                EditColumn::amount("montant", "Montant"), EditColumn::amount("montantf", "Montant (float)")};
    }
    // The dataset on contract 1's three rows, shown through every editor kind.
    void openOnContract1(EditableDataset &ds, DatasetGridModel &m)
    {
        ds.setFilterValue(1);
        ds.open();
        m.setEditColumns(columns());
    }
    // Reads back what the server stores. Queries cast to text in SQL, so the comparison is with
    // the server's own form of the value and not with a client conversion.
    QString text(const QString &sql) { return conn->selectValue(sql).toString(); }

    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<pg::PgConnection> conn;
    std::shared_ptr<LookupList> lookup;
    // Collects the messages a test raises in rec.shown, and answers questions from rec.answers in
    // the order given there.
    ui::ScopedRecordingMessages msgs;
};

} // namespace

TEST_F(DatasetEditing, EachEditorKindPostsItsValueExactly)
{
    EditableDataset ds(*conn, canauxDef());
    DatasetGridModel m(ds);
    openOnContract1(ds, m);
    // Finds the cell afresh at each call, by column name, so no index is kept across an edit or a
    // post that may change the model.
    auto cell = [&](int row, const char *col) { return m.index(row, m.columnOf(col)); };

    editCell(&m, cell(1, "libelle"), [](QWidget *w) { as<QLineEdit>(w)->setText("Deux bis"); });
    EXPECT_EQ(ds.currentRow(), 1);   // editing a cell moves the dataset to its row
    EXPECT_EQ(ds.state(), State::Edit);
    // Part of the name is enough, in any case: "JAZ" picks Jazz, which the join below confirms.
    editCell(&m, cell(1, "iddistributeur"), [](QWidget *w) { typeText(w, "JAZ"); });
    // A check column has no editor to open; it is set through the check state role.
    EXPECT_TRUE(m.setData(cell(1, "gerer"), Qt::Unchecked, Qt::CheckStateRole));
    editCell(&m, cell(1, "datedebut"), [](QWidget *w) { as<ui::TNullableDateEdit>(w)->setValue(QDate(2024, 2, 29)); });
    editCell(&m, cell(1, "nbmois"), [](QWidget *w) { as<QSpinBox>(w)->setValue(18); });
    // The text uses a decimal comma, and the number is kept in points: 12,125 is stored as 12.125
    // and not divided by 100.
    editCell(&m, cell(1, "taux"), [](QWidget *w) { as<DecimalEdit>(w)->setText("12,125"); });
    // The space between the thousands is accepted and dropped.
    editCell(&m, cell(1, "montant"), [](QWidget *w) { as<DecimalEdit>(w)->setText("1 234,56"); });
    editCell(&m, cell(1, "montantf"), [](QWidget *w) { as<DecimalEdit>(w)->setText("1234,56"); });
    // Nothing has gone to the server yet. The edits wait in the dataset's row, and a message here
    // would mean that an editor refused its text.
    ASSERT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join("\n").toStdString();
    ds.post();

    // The row is found by its new libelle, so the queries that use it also need the first edit to
    // have been stored.
    const QString where = " FROM canaux WHERE libelle = 'Deux bis'";
    EXPECT_EQ(text("SELECT d.nom FROM canaux c JOIN distributeurs d USING (iddistributeur) WHERE libelle = 'Deux bis'"), "Jazz");
    EXPECT_EQ(text("SELECT gerer::text" + where), "false");
    EXPECT_EQ(text("SELECT datedebut::text" + where), "2024-02-29");
    EXPECT_EQ(text("SELECT nbmois::text" + where), "18");
    EXPECT_EQ(text("SELECT taux::text" + where), "12.125");       // points: 12.125 means 12.125 %
    EXPECT_EQ(text("SELECT montant::text" + where), "1234.5600"); // exact numeric
    // Compared as numbers in SQL, so the check does not depend on how the server prints a float.
    EXPECT_EQ(text("SELECT (montantf = 1234.56)::text" + where), "true");
    EXPECT_EQ(text("SELECT count(*) FROM canaux WHERE libelle IN ('un', 'trois')"), "2"); // other rows untouched

    // After the post the cells show what the server returned.
    EXPECT_EQ(cell(1, "montant").data().toString(), QString("1") + QChar(0x00A0) + "234,56");
    EXPECT_EQ(cell(1, "taux").data().toString(), "12,125 %");
    EXPECT_EQ(cell(1, "iddistributeur").data().toString(), "Jazz");
}

TEST_F(DatasetEditing, NewItemRowInsertsIntoTheDetailAndPostReturnsTheKey)
{
    EditableDataset ds(*conn, canauxDef());
    DatasetGridModel m(ds);
    openOnContract1(ds, m);
    m.setNewItemRow(true);
    // Three dataset rows plus the empty row at the end, which exists in the model only.
    ASSERT_EQ(m.rowCount(), 4);
    EXPECT_TRUE(m.isNewItemRow(3));

    editCell(&m, m.index(3, m.columnOf("libelle")), [](QWidget *w) { as<QLineEdit>(w)->setText("quatre"); });
    // Writing into the new-item row starts the insert. The pending row takes position 3, and the
    // new-item row moves on to 4.
    EXPECT_EQ(ds.state(), State::Insert);
    EXPECT_EQ(ds.rowCount(), 4);
    EXPECT_EQ(m.rowCount(), 5); // the inserted row, then the new-item row again
    EXPECT_TRUE(m.isNewItemRow(4));
    editCell(&m, m.index(3, m.columnOf("montant")), [](QWidget *w) { as<DecimalEdit>(w)->setText("0,1"); });
    EXPECT_EQ(ds.rowCount(), 4); // the second cell edits the same pending row
    ds.post();

    // The test did not set idcontrat. A fourth row under contract 1 shows that the insert took it
    // from the filter value.
    EXPECT_EQ(text("SELECT count(*) FROM canaux WHERE idcontrat = 1"), "4");
    EXPECT_EQ(text("SELECT montant::text FROM canaux WHERE libelle = 'quatre'"), "0.1000");
    // The key is made by the server's serial, so the dataset can only know it from what the post
    // returned.
    EXPECT_EQ(ds.key().toInt(), conn->selectValue("SELECT idcanal FROM canaux WHERE libelle = 'quatre'").toInt());
    EXPECT_EQ(m.index(3, m.columnOf("nbmois")).data().toString(), "6"); // server default came back
}

TEST_F(DatasetEditing, RefusedPostOnChangeShowsTheServerMessageAndKeepsTheEdit)
{
    EditableDataset ds(*conn, canauxDef());
    ds.setFilterValue(1);
    ds.open();
    DatasetGridModel m(ds);
    auto cols = columns();
    // With this flag, leaving the editor also posts the row, instead of only changing the pending
    // value.
    cols[4].postOnChange = true; // nbmois
    m.setEditColumns(cols);

    // 0 is within the spin box's 0 to 120 but breaks the table's check, so it is the server that
    // refuses.
    editCell(&m, m.index(0, m.columnOf("nbmois")), [](QWidget *w) { as<QSpinBox>(w)->setValue(0); });
    // An ASSERT, because the next line reads the first message and must not do so on an empty
    // list.
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    // PostgreSQL names an unnamed column check after its table and column, which is where this
    // name comes from.
    EXPECT_TRUE(msgs.rec.shown[0].text.contains("canaux_nbmois_check")) << msgs.rec.shown[0].text.toStdString();
    EXPECT_EQ(ds.state(), State::Edit);          // the value stays pending for the user to mend
    EXPECT_EQ(ds.value("nbmois"), QVariant(0));
    // The server still has the default, so the refused post changed nothing there.
    EXPECT_EQ(text("SELECT nbmois FROM canaux WHERE libelle = 'un'"), "6");

    // The edit left pending by the refusal is corrected in place, without a cancel in between.
    editCell(&m, m.index(0, m.columnOf("nbmois")), [](QWidget *w) { as<QSpinBox>(w)->setValue(9); });
    EXPECT_EQ(ds.state(), State::Browse);        // a value the server takes posts at once
    EXPECT_EQ(text("SELECT nbmois FROM canaux WHERE libelle = 'un'"), "9");
}

TEST_F(DatasetEditing, NavigatorButtonsFollowTheDatasetsStateAndPosition)
{
    EditableDataset ds(*conn, canauxDef());
    DatasetNavigator nav;
    nav.setDataset(&ds);
    // Also fixes the order in which enabled() lists the buttons, so each expected list below must
    // follow it.
    const QList<int> all{nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh};
    auto enabled = [&] {
        QList<int> on;
        for (int b : all)
            if (nav.isButtonEnabled(b))
                on << b;
        return on;
    };
    EXPECT_EQ(enabled(), QList<int>{}); // closed

    ds.setFilterValue(1);
    ds.open(); // browse, first of three rows
    // On the first row there is nothing before it to move to, and with no pending change neither
    // Post nor Cancel is offered.
    EXPECT_EQ(enabled(), (QList<int>{nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbRefresh}));
    nav.clickButton(nbNext);
    EXPECT_EQ(ds.currentRow(), 1);
    EXPECT_EQ(enabled(), (QList<int>{nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbRefresh}));
    nav.clickButton(nbLast);
    EXPECT_EQ(enabled(), (QList<int>{nbFirst, nbPrior, nbInsert, nbDelete, nbEdit, nbRefresh}));

    // Setting a value while browsing is enough to start an edit. Post and Cancel come on and Edit
    // goes off; the moves stay as on the last row.
    ds.setValue("libelle", "x"); // edit
    EXPECT_EQ(enabled(), (QList<int>{nbFirst, nbPrior, nbInsert, nbDelete, nbPost, nbCancel, nbRefresh}));
    nav.clickButton(nbPost);
    EXPECT_EQ(ds.state(), State::Browse);
    // idcanal 3 is the last row of contract 1, where nbLast left the dataset.
    EXPECT_EQ(text("SELECT libelle FROM canaux WHERE idcanal = 3"), "x");

    nav.clickButton(nbInsert);
    EXPECT_EQ(ds.state(), State::Insert);
    EXPECT_EQ(enabled(), (QList<int>{nbFirst, nbPrior, nbInsert, nbDelete, nbPost, nbCancel, nbRefresh}));
    nav.clickButton(nbCancel);
    EXPECT_EQ(ds.state(), State::Browse);
    // Cancelling an insert removes the pending row altogether, so the count is back to the three
    // stored ones.
    EXPECT_EQ(ds.rowCount(), 3);

    // Delete asks first; No keeps the row, Yes deletes it on the server.
    msgs.rec.answers = {ui::mrNo, ui::mrYes};
    nav.clickButton(nbDelete);
    EXPECT_EQ(ds.rowCount(), 3);
    nav.clickButton(nbDelete);
    EXPECT_EQ(ds.rowCount(), 2);
    // Checked on the server as well, since the dataset's own count alone would not show that the
    // row is gone there.
    EXPECT_EQ(text("SELECT count(*) FROM canaux WHERE idcontrat = 1"), "2");

    // An empty dataset: nothing to move to, delete or edit.
    ds.close();
    // No contract has this number, so the dataset opens without rows. The filter is changed while
    // the dataset is closed.
    ds.setFilterValue(-1);
    ds.open();
    // Insert, Edit and Refresh stay on without any row; the moves and Delete go off.
    EXPECT_EQ(enabled(), (QList<int>{nbInsert, nbEdit, nbRefresh}));
    nav.setReadOnly(true);
    // Read-only takes away whatever changes data and leaves the reload.
    EXPECT_EQ(enabled(), (QList<int>{nbRefresh}));

    // A window's own handling of a button replaces the navigator's.
    bool seen = false;
    QObject::connect(&nav, &DatasetNavigator::buttonClicked, [&](int index, bool &done) { seen = index == nbRefresh; done = true; });
    nav.clickButton(nbRefresh);
    EXPECT_TRUE(seen);
    const int dup = nav.addButton("Dupliquer le canal sélectionné");
    // Added buttons are numbered from nbCustom on, and the same text gives back the same number.
    EXPECT_EQ(dup, int(nbCustom));
    EXPECT_EQ(nav.addButton("Dupliquer le canal sélectionné"), dup);
}

TEST_F(DatasetEditing, PropertyEditorRowsEditTheCurrentRowAndPost)
{
    EditableDataset ds(*conn, canauxDef());
    ds.setFilterValue(1);
    ds.open();
    ds.setCurrentRow(2);
    PropertyEditor pe;
    EditColumn coeff = EditColumn::percent("coeff", "Coefficient", 2, 3);
    // Chooses the editor from the values of the row being shown. A Null idbaseprix reads as 0 and
    // so gives the percent editor; only 4 gives the amount.
    coeff.editorOfRow = [](const RowValues &row) { return row("idbaseprix").toInt() == 4 ? EditorKind::Amount : EditorKind::Percent; };
    EditColumn id = EditColumn::spin("idcanal", "N°");
    id.readOnly = true;
    // Each entry pairs a category with a column. The "Conditions" rows are split by "Base prix" on
    // purpose, to show that they are gathered under the place where the category first appears.
    pe.setRows({{QString(), EditColumn::text("libelle", "Libellé")},
                {"Conditions", EditColumn::lookupOf("iddistributeur", "Distributeur", lookup)},
                {"Conditions", EditColumn::amount("montant", "Montant")},
                {QString(), EditColumn::spin("idbaseprix", "Base prix")},
                {"Conditions", coeff},
                {"Origine", id}});
    pe.setDataset(&ds);
    PropertyModel *pm = pe.model();

    // Top level: "Libellé", "Conditions" (its three rows, gathered), "Base prix", "Origine".
    ASSERT_EQ(pm->rowCount(), 4);
    EXPECT_EQ(pm->index(1, 0).data().toString(), "Conditions");
    EXPECT_EQ(pm->rowCount(pm->index(1, 0)), 3);
    // Column 0 of a property row is its label. Without that argument indexOfColumn gives the value
    // cell.
    EXPECT_EQ(pm->indexOfColumn("coeff", 0).data().toString(), "Coefficient");
    EXPECT_EQ(pm->indexOfColumn("libelle").data().toString(), "trois");
    // The first check is for a column marked read-only, the second for a label, which cannot be
    // edited even when its value can.
    EXPECT_FALSE(pm->flags(pm->indexOfColumn("idcanal")) & Qt::ItemIsEditable);
    EXPECT_FALSE(pm->flags(pm->indexOfColumn("libelle", 0)) & Qt::ItemIsEditable);

    editCell(pm, pm->indexOfColumn("montant"), [](QWidget *w) { as<DecimalEdit>(w)->setText("1234,56"); });
    // The typed part may stand inside the name: "beta" finds "alpha Beta", again without regard to
    // case.
    editCell(pm, pm->indexOfColumn("iddistributeur"), [](QWidget *w) { typeText(w, "beta"); });
    editCell(pm, pm->indexOfColumn("coeff"), [](QWidget *w) { as<DecimalEdit>(w)->setText("33,333"); });
    EXPECT_EQ(ds.state(), State::Edit);
    // idbaseprix is still Null at this point, so the coefficient shows as a percent.
    EXPECT_EQ(pm->indexOfColumn("coeff").data().toString(), "33,333 %");
    // Changing this pending value alone switches how the coefficient is shown and edited, before
    // any post.
    editCell(pm, pm->indexOfColumn("idbaseprix"), [](QWidget *w) { as<QSpinBox>(w)->setValue(4); });
    EXPECT_EQ(pm->indexOfColumn("coeff").data().toString(), "33,333"); // an amount on price base 4
    ASSERT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join("\n").toStdString();
    ds.post();

    EXPECT_EQ(text("SELECT montant::text FROM canaux WHERE libelle = 'trois'"), "1234.5600");
    EXPECT_EQ(text("SELECT d.nom FROM canaux c JOIN distributeurs d USING (iddistributeur) WHERE libelle = 'trois'"), "alpha Beta");
    // The switch from percent to amount left the number itself at 33.333; only its display
    // changed.
    EXPECT_EQ(text("SELECT coeff::text FROM canaux WHERE libelle = 'trois'"), "33.333");

    // Moving the dataset shows the other row's values.
    ds.setCurrentRow(0);
    EXPECT_EQ(pm->indexOfColumn("libelle").data().toString(), "un");

    pe.setRowVisible("montant", false);
    EXPECT_FALSE(pe.isRowVisible("montant"));
    // Hiding one row of "Conditions" does not hide the others in that category.
    EXPECT_TRUE(pe.isRowVisible("coeff"));
}

TEST_F(DatasetEditing, PropertyEditorOnAnEmptyMasterInsertsAtTheFirstEdit)
{
    EditableDataset ds(*conn, canauxDef());
    // Contract 7 has no rows, as for a master whose detail is not filled in yet.
    ds.setFilterValue(7);
    ds.open();
    ASSERT_TRUE(ds.isEmpty());
    PropertyEditor pe;
    pe.setRows({{QString(), EditColumn::text("libelle", "Libellé")}, {QString(), EditColumn::percent("taux", "Taux")}});
    pe.setDataset(&ds);
    EXPECT_TRUE(pe.model()->indexOfColumn("libelle").data().toString().isEmpty());

    editCell(pe.model(), pe.model()->indexOfColumn("taux"), [](QWidget *w) { as<DecimalEdit>(w)->setText("100"); });
    // There is no row to edit, so the first value starts an insert in place of an edit.
    EXPECT_EQ(ds.state(), State::Insert);
    ds.post();
    // Found through idcontrat = 7, which only the filter value can have supplied.
    EXPECT_EQ(text("SELECT taux::text FROM canaux WHERE idcontrat = 7"), "100");
}

// In a shown view: typing into the new-item row and pressing Enter inserts (the dataset's reset in the
// middle of the commit must not lose the editor's value), and moving the focus to another row posts.
TEST_F(DatasetEditing, ViewCommitsThroughTheNewItemRowAndPostsWhenTheFocusMoves)
{
    EditableDataset ds(*conn, canauxDef());
    ds.setFilterValue(1);
    ds.open();
    DatasetGrid g(ds, columns());
    // Model and view belong to the grid and are only borrowed here.
    DatasetGridModel &m = *g.model();
    EditGridView &view = *g.view();
    m.setNewItemRow(true);
    g.resize(900, 300);
    g.show();
    // Lets the view be shown and laid out before an editor is opened in it.
    QApplication::processEvents();

    // Rows 0 to 2 are the stored ones of contract 1, so row 3 is the new-item row.
    const QModelIndex newCell = m.index(3, m.columnOf("libelle"));
    view.setCurrentIndex(newCell);
    view.edit(newCell);
    // Gives the editor the view has opened on that cell; the ASSERT stops the test if there is
    // none, since it is used directly below.
    auto *editor = qobject_cast<QLineEdit *>(view.indexWidget(newCell));
    ASSERT_TRUE(editor);
    editor->setText("par la vue");
    pressKey(editor, Qt::Key_Return);
    for (int i = 0; i < 3; ++i) // the commit and the focus move are both queued
        QApplication::processEvents();
    EXPECT_EQ(ds.state(), State::Insert);
    EXPECT_EQ(ds.value("libelle"), QVariant("par la vue"));
    EXPECT_EQ(view.currentIndex().row(), 3); // the focus stays on the inserted row
    EXPECT_TRUE(g.navigator()->isButtonEnabled(nbPost));

    view.setCurrentIndex(m.index(0, 0)); // leaving the row posts it
    // The post is read only after the pending events have run, as the view may act on the move
    // through them.
    QApplication::processEvents();
    EXPECT_EQ(ds.state(), State::Browse);
    EXPECT_EQ(ds.currentRow(), 0);
    EXPECT_EQ(text("SELECT count(*) FROM canaux WHERE libelle = 'par la vue' AND idcontrat = 1"), "1");

    // A row the server refuses keeps the focus and its pending value.
    ds.setValue("nbmois", 0);
    // The pending 0 breaks the table's check, so the post that leaving the row calls for is
    // refused.
    view.setCurrentIndex(m.index(1, 0));
    QApplication::processEvents();
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    // Both the dataset and the view must still be on row 0. If only one stayed, the user would see
    // another row than the one being edited.
    EXPECT_EQ(ds.currentRow(), 0);
    EXPECT_EQ(view.currentIndex().row(), 0);
    EXPECT_EQ(ds.state(), State::Edit);
    // Drops the refused value, so the test does not end with an edit still open.
    ds.cancel();
}

// The detail grid's footer and record count follow what the dataset does: an edit, an insert, a
// delete; exact numeric text sums exactly; rows the view hides are left out.
TEST_F(DatasetEditing, GridFooterAndRecordCountFollowTheDataset)
{
    // Gives rows 1 to 3 the amounts 0.1, 0.2 and 0.3. Added as binary floats they make slightly
    // more than 0.6, so the total below shows that the sum is exact. It runs before the dataset is
    // opened, so these amounts are the ones loaded.
    conn->execRaw("UPDATE canaux SET montant = idcanal * 0.1 WHERE idcontrat = 1");
    EditableDataset ds(*conn, canauxDef());
    ds.setFilterValue(1);
    ds.open();
    DatasetGrid g(ds, columns());
    g.navigator()->setRecordCountVisible(true);
    EXPECT_FALSE(g.footer()->isVisibleTo(&g)); // no total yet
    const int libelle = g.model()->columnOf("libelle"), taux = g.model()->columnOf("taux"),
              montant = g.model()->columnOf("montant");
    g.setFooterTotal(libelle, TotalKind::Count);
    g.setFooterTotal(taux, TotalKind::Sum);
    g.setFooterTotal(montant, TotalKind::Sum);
    // The footer came into view with the first total set, without a call to show it.
    EXPECT_TRUE(g.footer()->isVisibleTo(&g));
    EXPECT_EQ(g.footerText(libelle), "3");
    // 100 + 50 + 0, shown with two decimals and the column's percent sign.
    EXPECT_EQ(g.footerText(taux), "150,00 %");
    EXPECT_EQ(g.model()->footerTotalOf(montant).sumText(), "0.6");
    // sumText() gives the bare exact number, while the footer shows it in the column's own format,
    // with a decimal comma and two places.
    EXPECT_EQ(g.footer()->text(montant), "0,60");
    EXPECT_EQ(g.navigator()->recordCountText(), "1 / 3");

    ds.setCurrentRow(1);
    ds.setValue("taux", "12.5");
    // Row 1 goes from 50 to 12.5, so 100 + 12.5 + 0 = 112.5.
    EXPECT_EQ(g.footerText(taux), "112,50 %"); // pending, not yet posted
    ds.post();

    ds.insert();
    ds.setValue("libelle", "quatre");
    ds.setValue("taux", "1");
    ds.post();
    EXPECT_EQ(g.footerText(libelle), "4");
    // 112.5 plus the 1 of the new row, whose amount is left Null.
    EXPECT_EQ(g.footerText(taux), "113,50 %");
    // After the post the new row is the current one, in last place.
    EXPECT_EQ(g.navigator()->recordCountText(), "4 / 4");

    ds.setCurrentRow(0);
    ds.deleteCurrent();
    EXPECT_EQ(g.footerText(libelle), "3");
    // The deleted row held 100, which leaves 12.5 + 0 + 1.
    EXPECT_EQ(g.footerText(taux), "13,50 %");
    // 0.2 + 0.3: the deleted row took its 0.1 with it, and the inserted row's Null amount adds
    // nothing.
    EXPECT_EQ(g.model()->footerTotalOf(montant).sumText(), "0.5");

    g.view()->setRowHidden(0, true); // the 12.5 row
    // Hiding a row changes the view and not the dataset, so the footer is asked to recount.
    g.refreshFooter();
    // What remains visible is the 0 of 'trois' and the 1 of 'quatre'.
    EXPECT_EQ(g.footerText(taux), "1,00 %");
    EXPECT_EQ(g.footerText(libelle), "2");
}

// A timestamp under a date-and-time property row: shown to the second, left as the server has it
// (microseconds included) when its editor only opens and closes, posted as typed, emptied to Null,
// and a text that is no date and time refused without starting an edit.
TEST_F(DatasetEditing, DateTimePropertyRowPostsTypedTimesAndKeepsAnUntouchedOne)
{
    // A table of one row, with a fraction finer than the milliseconds a QDateTime can hold.
    // Passing the value through the editor and back would therefore lose digits.
    conn->execRaw(QStringLiteral(R"(
        CREATE TABLE saisies (idsaisie serial PRIMARY KEY, date_saisie timestamp);
        INSERT INTO saisies (date_saisie) VALUES ('2025-01-20 10:00:00.123456');
    )"));
    DatasetDef d;
    d.table = "saisies";
    d.key = "idsaisie";
    d.orderBy = {"idsaisie"};
    EditableDataset ds(*conn, d);
    ds.open();
    PropertyEditor pe;
    pe.setRows({{QString(), EditColumn::dateTime("date_saisie", "Saisie")}});
    pe.setDataset(&ds);
    PropertyModel *pm = pe.model();
    // Turns Null into the word NULL, so that it cannot be taken for an empty text.
    const auto stored = [this] { return text("SELECT coalesce(date_saisie::text, 'NULL') FROM saisies"); };
    // Replaces the editor's whole text and commits it; posting is left to the caller.
    const auto type = [pm](const QString &typed) {
        editCell(pm, pm->indexOfColumn("date_saisie"), [&](QWidget *w) { as<DateTimeEdit>(w)->setText(typed); });
    };

    EXPECT_EQ(pm->indexOfColumn("date_saisie").data().toString(), "20/01/2025 10:00:00");
    editCell(pm, pm->indexOfColumn("date_saisie"), [](QWidget *) {});
    // No edit was started, so there is nothing to post and the shorter text on display cannot
    // overwrite the stored microseconds.
    EXPECT_EQ(ds.state(), State::Browse);

    type("21/01/2025 11:12:13");
    ds.post();
    EXPECT_EQ(stored(), "2025-01-21 11:12:13");
    type("");
    ds.post();
    EXPECT_EQ(stored(), "NULL");

    type("demain");
    // The text is refused by the editor's side, before the dataset is touched, so there is no edit
    // to cancel.
    EXPECT_EQ(ds.state(), State::Browse);
    // This one message also shows that the valid times typed before raised none.
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_TRUE(msgs.rec.shown[0].text.contains("demain"));
}
