// Pictures of the titles, releases, contracts and sales lists on the demonstration database, with a
// template switch, the filter row and a grouping with footers (run by hand under xvfb-run with
// TARSEL_TEST_PG set; not a test). Argument: the output folder.
#include "catalogue/ListWindows.h"
#include "platform/grid/Grid.h"
#include "platform/pg/PgConnection.h"
#include "platform/registry/Registry.h"
#include "tests/support/Shots.h"

#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

using shots::settle;

namespace {

// Waits for the list's load to end before the picture is taken, so the file shows the rows and not
// a list still filling.
void shoot(TFListeBase &w, const QString &file)
{
    w.frmSmartList1->waitLoaded();
    shots::shoot(&w, file);
}

} // namespace

int main(int argc, char **argv)
{
    return shots::runOnDemo(argc, argv, QStringLiteral("/tmp/tarsel-list-shots"), [](pg::PgConnection &conn, const QString &out) {
        // The registry root sits in a temporary folder for the whole run, so what the windows
        // store there stays apart from the user's own settings and goes away with the folder.
        QTemporaryDir home;
        registry::setRootFolder(home.path() + "/Brell");
        // a second titles template, for the template switch
        conn.execRaw(QStringLiteral(
            "WITH t AS (INSERT INTO listtemplates (name, maintable, virtualtablename) VALUES ('court', 'titres', 'titres') "
            "RETURNING idlisttemplate) INSERT INTO ltfields (idlisttemplate, fieldname) "
            "SELECT idlisttemplate, f FROM t, unnest(ARRAY['idtitre','nom','isrc']) AS f"));
        // Holds the connection by reference, so each window using it has to be gone before this
        // lambda returns.
        auto getter = [&conn]() -> pg::PgConnection & { return conn; };

        {
            TFListeTitres w(nullptr, getter);
            w.resize(1200, 700);
            w.show();
            shoot(w, out + "/titres-default.png");
            w.Template = QStringLiteral("court");
            // Setting Template is followed by Refresh so that the list is loaded again with the
            // new choice.
            w.Refresh();
            shoot(w, out + "/titres-court.png");
            w.Template = QStringLiteral("default");
            w.Refresh();
            // The filter goes on a column found by name, so the reloaded list has to be in place
            // first.
            w.frmSmartList1->waitLoaded();
            w.frmSmartList1->GList->setFilterText(w.frmSmartList1->GList->columnOf(QStringLiteral("nom")), QStringLiteral("la"));
            shoot(w, out + "/titres-filterrow.png");
            w.close();
        }
        {
            TFListeSupports w(nullptr, getter);
            w.resize(1200, 700);
            w.show();
            shoot(w, out + "/supports.png");
            w.close();
        }
        {
            TFListeContrats w(nullptr, getter);
            w.resize(1200, 700);
            w.show();
            shoot(w, out + "/contrats.png");
            w.close();
        }
        {
            TFListeVentes w(nullptr, getter);
            w.resize(1300, 750);
            w.show();
            settle();
            // The sales window opens on its search page with no query running, so it is grabbed
            // directly, without waiting for a load.
            w.grab().save(out + "/ventes-recherche.png");
            // With no condition entered, the search lists the sales unfiltered.
            w.Refresh();
            w.frmSmartList1->waitLoaded();
            grid::TGrid *g = w.frmSmartList1->GList;
            const int pays = g->columnOf(QStringLiteral("nompays"));
            g->model()->setGroupColumns({pays});
            g->model()->setGroupFootersVisible(true);
            g->applyGroupFooterChoice(g->columnOf(QStringLiteral("qte")), grid::TotalKind::Sum);
            g->applyGroupFooterChoice(g->columnOf(QStringLiteral("montant")), grid::TotalKind::Sum);
            g->applyFooterChoice(g->columnOf(QStringLiteral("montant")), grid::TotalKind::Sum);
            g->setFooterVisible(true);
            // every group closed but the smallest one, so that its footer shows
            int smallest = -1;
            qint64 fewest = 0;
            // Goes from the bottom up because closing a group takes away the rows under it: the
            // indexes still to visit, all above, don't move.
            for (int r = g->model()->rowCount() - 1; r >= 0; --r) {
                if (g->model()->data(g->model()->index(r, 0), grid::GridModel::RowKindRole).toInt() != grid::GridModel::GroupRow)
                    continue;
                if (g->model()->isGroupExpanded(r))
                    g->model()->setGroupExpanded(r, false);
            }
            for (int r = 0; r < g->model()->rowCount(); ++r) {
                const QString caption = g->model()->data(g->model()->index(r, 1)).toString();
                // Reads the count from the last parentheses of the caption: "Congo (RDC) (3)"
                // gives "3)", then 3. A caption without a number gives 0 and is passed over below.
                const qint64 n = caption.section(u'(', -1).section(u')', 0, 0).toLongLong();
                if (n > 0 && (smallest < 0 || n < fewest)) {
                    smallest = r;
                    fewest = n;
                }
            }
            if (smallest >= 0) {
                g->model()->setGroupExpanded(smallest, true);
                settle();
                // An open group takes its own row, its sales, then its footer: group row 5 with 3
                // sales has its footer at 5 + 3 + 1 = 9. The minimum keeps the index within the
                // last row.
                g->view()->scrollTo(g->model()->index(int(qMin<qint64>(smallest + fewest + 1, g->model()->rowCount() - 1)), 1));
            }
            shoot(w, out + "/ventes-groupes.png");
            w.close();
        }
        registry::setRootFolder(QString());
    });
}
