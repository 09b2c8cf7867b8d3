// Pictures of the tags page, the campaigns, the correspondences, the UPC tool and the special rules
// on the demonstration database (run by hand; not a test):
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-configtools-shots <folder>
#include "catalogue/CampagnesPubs.h"
#include "catalogue/ConfigTags.h"
#include "catalogue/FicheConfiguration.h"
#include "catalogue/GestionCorrespondances.h"
#include "catalogue/ListeRegles.h"
#include "catalogue/Tool_ImportRefFromUPC.h"
#include "platform/messages/Messages.h"
#include "tests/support/Shots.h"

#include <QApplication>

#include <cstdio>

using shots::shoot;

namespace {

void shootWindow(QWidget &w, const QString &file, const QSize &size)
{
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.resize(size);
    w.show();
    shoot(&w, file);
    w.hide();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = shots::start(argc, argv, QStringLiteral("/tmp/tarsel-shots"));
    if (out.isEmpty())
        return 2;
    try {
        testdb::TestDatabase db(false);
        pg::PgConnection conn(shots::loadDemo(db));
        conn.open();
        ui::ScopedRecordingMessages msgs;
        {
            TFConfiguration w(conn);
            w.setAttribute(Qt::WA_DeleteOnClose, false);
            w.resize(1200, 760);
            w.show();
            w.showPage(TFicheConfigurationLogic::pgTags);
            shoot(&w, out + QStringLiteral("/configtools-tags.png"));
            w.logic().CancelAll();
            w.hide();
        }
        {
            TFCampagnesPubs w(conn);
            shootWindow(w, out + QStringLiteral("/configtools-campagnes.png"), {1000, 640});
        }
        {
            TFGestionCorrespondancesTitres w(conn);
            w.search();
            shootWindow(w, out + QStringLiteral("/configtools-corresp-titres.png"), {1200, 640});
        }
        {
            TFGestionCorrespondancesSupports w(conn);
            w.search();
            shootWindow(w, out + QStringLiteral("/configtools-corresp-supports.png"), {1200, 640});
        }
        {
            TFCorrespondancesPays w(conn);
            shootWindow(w, out + QStringLiteral("/configtools-corresp-pays.png"), {600, 600});
        }
        {
            TFTool_ImportRefFromUPC w(conn, nullptr);
            shootWindow(w, out + QStringLiteral("/configtools-upc.png"), {620, 520});
        }
        {
            TFRegles w(conn);
            shootWindow(w, out + QStringLiteral("/configtools-regles.png"), {1100, 500});
        }
        if (!msgs.rec.shown.isEmpty())
            std::fprintf(stderr, "messages: %s\n", qPrintable(msgs.rec.texts().join(QStringLiteral(" | "))));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
