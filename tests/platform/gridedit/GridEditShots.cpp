// Pictures of an editable grid in edit mode (a lookup's drop-down open on typed text, a percent and an
// amount column, the new-item row, the navigator) and of the property editor on a dataset's row:
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-gridedit-shots <folder>
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/DatasetNavigator.h"
#include "platform/grid/GridEditors.h"
#include "platform/grid/PropertyEditor.h"
#include "platform/messages/Messages.h"

#include "tests/platform/gridedit/EditSupport.h"
#include "tests/support/Shots.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHeaderView>
#include <QPainter>
#include <QTreeView>
#include <QVBoxLayout>


using namespace grid;

using shots::settle;

namespace {

// The window with a drop-down popup painted where it stands on the screen.
QPixmap withPopup(QWidget *window, QWidget *popup)
{
    // A drop-down popup is a top-level window of its own, so grabbing the window leaves it out; it
    // has to be grabbed separately and painted on top. A null or hidden popup leaves the plain
    // picture of the window.
    QPixmap shot = window->grab();
    if (popup && popup->isVisible()) {
        QPainter p(&shot);
        // The popup's corner goes through screen coordinates into the window's own. With the
        // window at (100, 100) and the popup at (300, 180), it is drawn at (200, 80). The pixmap
        // keeps the window's size, so whatever hangs past its edge is cut off.
        p.drawPixmap(window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    }
    return shot;
}

} // namespace

int main(int argc, char **argv)
{
    return shots::run(argc, argv, QStringLiteral("/tmp/tarsel-shots"), [](const QString &out, ui::ScopedRecordingMessages &) {
        // Locals are destroyed in reverse order: the editors and the grid go before the dataset
        // they point to, the dataset before its connection, and the connection before the
        // database. Keep the declarations in this order.
        testdb::TestDatabase db(false);
        pg::PgConnection conn(pg::PgSettings::fromConninfo(db.conninfo()));
        conn.open();
        // The rows are picked for the pictures. Two dealers contain "alpha", so the typed text
        // leaves a choice to list; the third channel has no start date, a price base of 4 and an
        // amount with four decimals. The serial keys number the dealers from 1 in insertion order,
        // which the channels' iddistributeur values rely on.
        conn.execRaw(QStringLiteral(R"(
            CREATE TABLE distributeurs (iddistributeur serial PRIMARY KEY, nom text, pays text);
            INSERT INTO distributeurs (nom, pays) VALUES ('Disques Alpha', 'France'), ('Alphaville Music', 'Belgique'),
                ('Jazz & Co', 'France'), ('Été Records', 'Suisse'), ('Nordic Sound', 'Suède');
            CREATE TABLE canaux (idcanal serial PRIMARY KEY, libelle varchar(40), iddistributeur int, gererstream boolean DEFAULT true,
                datedebut date, nbmois int DEFAULT 6, idbaseprix int, coeff float, baseredevance float DEFAULT 100, montant numeric(20,4));
            INSERT INTO canaux (libelle, iddistributeur, datedebut, idbaseprix, coeff, montant, gererstream) VALUES
                ('Physique France', 1, '2024-01-01', 1, 12.5, 1234.56, false),
                ('Streaming monde', 2, '2024-03-15', 2, 33.333, 0, true),
                ('Forfait synchro', 3, NULL, 4, 1500, 98765.4321, true);
        )"));
        auto dealers = LookupList::fromResult(conn.exec("SELECT iddistributeur, nom, pays FROM distributeurs ORDER BY nom"),
                                              "iddistributeur", "nom", {"nom", "pays"});
        // One caption for each shown column, in the same order as the {"nom", "pays"} list above.
        dealers->captions = {QStringLiteral("Nom"), QStringLiteral("Pays")};

        dataset::DatasetDef def;
        def.table = "canaux";
        def.key = "idcanal";
        // Ordering by the key keeps the records in insertion order, and the steps below address
        // them by number.
        def.orderBy = {"idcanal"};
        dataset::EditableDataset ds(conn, def);
        ds.open();

        EditColumn coeff = EditColumn::percent("coeff", QStringLiteral("Coefficient"), 2, 3);
        // The row's price base decides how its coefficient is edited and shown: 4 makes it an
        // amount, another value a percentage. Here 12.5 with base 1 reads "12,50 %", while 1500
        // with base 4 carries no percent sign.
        coeff.editorOfRow = [](const RowValues &row) { return row("idbaseprix").toInt() == 4 ? EditorKind::Amount : EditorKind::Percent; };
        // The label must stay first, because the pending edit below writes to column 0; the other
        // cells are found by column name.
        const QList<EditColumn> cols{EditColumn::text("libelle", QStringLiteral("Libellé")),
                                     EditColumn::lookupOf("iddistributeur", QStringLiteral("Distributeur"), dealers),
                                     EditColumn::check("gererstream", QStringLiteral("Stream")),
                                     EditColumn::date("datedebut", QStringLiteral("Début")),
                                     EditColumn::spin("nbmois", QStringLiteral("Mois"), 1, 120),
                                     EditColumn::spin("idbaseprix", QStringLiteral("Base prix")),
                                     coeff,
                                     EditColumn::percent("baseredevance", QStringLiteral("BaseRedevance")),
                                     EditColumn::amount("montant", QStringLiteral("Montant"))};
        DatasetGrid window(ds, cols);
        window.setWindowTitle(QStringLiteral("Canaux de vente"));
        DatasetGridModel &model = *window.model();
        model.setNewItemRow(true);
        EditGridView *view = window.view();
        window.navigator()->addButton(QStringLiteral("Dupliquer le canal sélectionné"));
        window.resize(1100, 330);
        window.show();
        view->resizeColumnsToContents();
        view->horizontalHeader()->setStretchLastSection(true);
        settle();

        // Edit mode: a changed label pending on row 1, the lookup of row 2 open on "alpha".
        model.setData(model.index(0, 0), QStringLiteral("Physique France (modifié)"));
        const QModelIndex lookupCell = model.index(1, model.columnOf("iddistributeur"));
        view->setCurrentIndex(lookupCell);
        view->edit(lookupCell);
        settle();
        // Without an editor registered for the cell, the first LookupEdit under the window is
        // taken. If there is none either, popup stays null and the picture shows the grid alone.
        auto *editor = qobject_cast<LookupEdit *>(view->indexWidget(lookupCell));
        if (!editor)
            editor = window.findChild<LookupEdit *>();
        QWidget *popup = nullptr;
        if (editor) {
            // The editor opens on the row's dealer, "Alphaville Music"; selecting it all makes the
            // typed letters replace that name instead of being inserted into it.
            editor->selectAll();
            // Key presses are sent because setText() would not emit textEdited. The capitals also
            // show that matching ignores case.
            editsupport::typeText(editor, QStringLiteral("ALPHA"));
            settle();
            popup = editor->dropDown()->popup();
        }
        withPopup(&window, popup).save(out + "/grid-edit-lookup.png");
        if (popup)
            popup->hide();
        view->closePersistentEditor(lookupCell);
        // The third record holds 98765.4321: the cell displays two decimals, but its editor shows
        // all four.
        view->setCurrentIndex(model.index(2, model.columnOf("montant")));
        view->edit(model.index(2, model.columnOf("montant")));
        settle();
        window.grab().save(out + "/grid-edit-amount.png");

        // The property editor on row 1.
        ds.cancel();
        // Focusing the third record in the grid moved the dataset's current row too, so it is put
        // back on the first, whose price base of 1 gives the coefficient a percent editor.
        ds.setCurrentRow(0);
        PropertyEditor pe;
        pe.setWindowTitle(QStringLiteral("Propriétés"));
        pe.setRows({{QString(), EditColumn::text("libelle", QStringLiteral("Libellé"))},
                    {QStringLiteral("Conditions"), EditColumn::lookupOf("iddistributeur", QStringLiteral("Distributeur"), dealers)},
                    {QStringLiteral("Conditions"), EditColumn::spin("idbaseprix", QStringLiteral("Base prix"))},
                    {QStringLiteral("Conditions"), coeff},
                    {QStringLiteral("Conditions"), EditColumn::percent("baseredevance", QStringLiteral("BaseRedevance"))},
                    {QStringLiteral("Conditions"), EditColumn::amount("montant", QStringLiteral("Montant"))},
                    {QStringLiteral("Gestion"), EditColumn::check("gererstream", QStringLiteral("Stream"))},
                    {QStringLiteral("Gestion"), EditColumn::date("datedebut", QStringLiteral("Début"))},
                    {QStringLiteral("Gestion"), EditColumn::spin("nbmois", QStringLiteral("Mois"), 1, 120)}});
        pe.setDataset(&ds);
        pe.setHeaderWidth(150);
        pe.resize(420, 300);
        pe.show();
        settle();
        pe.grab().save(out + "/property-editor.png");
        // Fields are laid out as rows here, so the cell is looked up by its dataset column name
        // rather than by a fixed row number.
        const QModelIndex amount = pe.model()->indexOfColumn("montant");
        pe.view()->setCurrentIndex(amount);
        pe.view()->edit(amount);
        settle();
        pe.grab().save(out + "/property-editor-edit.png");
        return 0;
    });
}
