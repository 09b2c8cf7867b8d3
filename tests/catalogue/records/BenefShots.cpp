// Pictures of the beneficiary and directory entry windows on the demonstration database, tab by tab
// (run by hand; not a test):
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-benef-shots <folder>
#include "catalogue/FicheAnnuaire.h"
#include "catalogue/FicheBeneficiaire.h"
#include "tests/support/Shots.h"

#include <QTabWidget>

#include <cstdio>

using shots::shoot;

int main(int argc, char **argv)
{
    return shots::runOnDemo(argc, argv, QStringLiteral("/tmp/tarsel-benef-shots"), [](pg::PgConnection &conn, const QString &out) {
        // The beneficiary with the most contracts, movements and directory entries.
        const int idb = conn.selectValue(QStringLiteral(
                                "SELECT b.idbeneficiaire FROM beneficiaires b ORDER BY "
                                "(SELECT count(*) FROM liencontratbenef l WHERE l.idbeneficiaire = b.idbeneficiaire) + "
                                "(SELECT count(*) FROM mvtsfin m WHERE m.idbeneficiaire = b.idbeneficiaire) + "
                                "(SELECT count(*) FROM benefcontrats s WHERE s.idbeneficiaire = b.idbeneficiaire) + "
                                "(SELECT count(*) FROM public.liensbenefsannuaire a WHERE a.idbeneficiaire = b.idbeneficiaire) "
                                "DESC, b.idbeneficiaire LIMIT 1"))
                            .toInt();
        {
            TFFicheBeneficiaire w(conn, idb);
            w.setAttribute(Qt::WA_DeleteOnClose, false);
            w.show();
            shots::shootTabs(&w, w.pc, out + QStringLiteral("/beneficiaire"));
            w.hide();
        }
        {
            // The main entry of that beneficiary, else any entry.
            const qint64 ida = conn.selectValue(QStringLiteral(
                                       "SELECT coalesce((SELECT idannuaire_main FROM beneficiaires WHERE idbeneficiaire = :id), "
                                       "(SELECT min(idannuaire) FROM public.annuaire))"),
                                   pg::PgParams().set(QStringLiteral("id"), idb))
                                   .toLongLong();
            TFFicheAnnuaire w(conn, ida, false, true);
            w.setAttribute(Qt::WA_DeleteOnClose, false);
            w.show();
            shots::shootTabs(&w, w.lgPageControl, out + QStringLiteral("/annuaire"));
            // A company abroad, being edited: the company's items and the buttons.
            w.lgPageControl->setCurrentIndex(TFicheAnnuaireLogic::liGeneralites);
            w.qAnnuaire().setValue(QStringLiteral("iscompany"), true);
            w.qAnnuaire().setValue(QStringLiteral("isforeign"), true);
            shoot(&w, out + QStringLiteral("/annuaire-societe.png"));
            w.logic().Cancel();
            w.hide();
        }
    });
}
