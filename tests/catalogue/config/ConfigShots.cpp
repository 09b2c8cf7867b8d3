// Pictures of the configuration window's pages on the demonstration database (run by hand; not a test):
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-config-shots <folder>
#include "catalogue/FicheConfiguration.h"
#include "foundation/Globals.h"
#include "tests/catalogue/config/ShotDataModule.h"
#include "tests/support/Shots.h"

#include <QListWidget>

#include <cstdio>

using shots::shoot;

int main(int argc, char **argv)
{
    return shots::runOnDemo(argc, argv, QStringLiteral("/tmp/tarsel-shots"), [](pg::PgConnection &conn, const QString &out) {
        // The settings and per-user values the window reads go through the data module.
        ShotDataModule dataModule(conn);
        IsSuperUser = true; // every page, "Permissions" included
        TFConfiguration w(conn);
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.resize(1200, 760);
        w.show();
        for (int row = 0; row < w.NB->count(); ++row) {
            if (w.NB->item(row)->isHidden())
                continue;
            w.NB->setCurrentRow(row);
            shoot(&w, QStringLiteral("%1/config-%2.png").arg(out).arg(w.NB->item(row)->data(Qt::UserRole).toInt()));
        }
        w.logic().CancelAll();
        w.hide();
    });
}
