// Pictures of the configuration window's pages on the demonstration database (run by hand; not a test):
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-config-shots <folder>
#include "catalogue/FicheConfiguration.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "platform/messages/Messages.h"
#include "tests/support/Shots.h"

#include <QApplication>
#include <QListWidget>

#include <cstdio>

using shots::shoot;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = shots::start(argc, argv, QStringLiteral("/tmp/tarsel-shots"));
    if (out.isEmpty())
        return 2;
    try {
        testdb::TestDatabase db(false);
        const pg::PgSettings settings = shots::loadDemo(db);
        pg::PgConnection conn(settings);
        conn.open();
        // The settings and per-user values the window reads go through the data module.
        DM = new TDM();
        DM->PgConnection1->setSettings(settings);
        DM->PgConnection1->open();
        IsSuperUser = true; // every page, "Permissions" included
        ui::ScopedRecordingMessages msgs;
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
        delete DM;
        DM = nullptr;
        if (!msgs.rec.shown.isEmpty())
            std::fprintf(stderr, "messages: %s\n", qPrintable(msgs.rec.texts().join(QStringLiteral(" | "))));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
