// Pictures of the contract, title, release and project windows on the demonstration database, tab by
// tab, and of the sale and artist windows (run by hand; not a test):
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-records-shots <folder>
#include "catalogue/FicheAD.h"
#include "catalogue/FicheContrat.h"
#include "catalogue/FicheProjet.h"
#include "catalogue/FicheSupport.h"
#include "catalogue/FicheTitre.h"
#include "catalogue/FicheVente.h"
#include "tests/support/Shots.h"

#include <QTabWidget>

#include <cstdio>

using shots::shoot;

// Opens the record windows one after another on the connection handed over by runOnDemo and saves
// their pictures under the output folder. Contracts, titles, releases and projects are picked by
// SQL that ranks them by linked rows, so the tabs have something to show, with the lowest id
// settling ties so that the same data gives the same choice. Sales and artists simply take the
// lowest id. An id of -1 opens a window for a new record. Each window lives in its own block and
// is destroyed before the next one is built.
int main(int argc, char **argv)
{
    return shots::runOnDemo(argc, argv, QStringLiteral("/tmp/tarsel-shots"), [](pg::PgConnection &conn, const QString &out) {
        // The contract with the most channels and beneficiaries.
        const int id = conn.selectValue(QStringLiteral(
                               "SELECT c.idcontrat FROM contrats c ORDER BY (SELECT count(*) FROM canauxvente cv WHERE "
                               "cv.idcontrat = c.idcontrat) DESC, (SELECT count(*) FROM liencontratbenef l WHERE "
                               "l.idcontrat = c.idcontrat) DESC, c.idcontrat LIMIT 1"))
                           .toInt();
        {
            TFFicheContrat w(conn, id);
            // The window is a local variable, so Qt must not delete it on a close: the end of the
            // block destroys it. The same holds for the other windows below that clear this
            // attribute.
            w.setAttribute(Qt::WA_DeleteOnClose, false);
            w.resize(1200, 760);
            w.show();
            shots::shootTabs(&w, w.lgOnglets, out + QStringLiteral("/contrat"));
            // Hiding sends no close event, so the window's closing code does not run and cannot
            // stop the sequence with a question.
            w.hide();
        }
        {
            TFFicheContrat w(conn, -1);
            w.setAttribute(Qt::WA_DeleteOnClose, false);
            // The insert comes before show() so that the picture has a new contract row in it. The
            // row is never posted, and is cancelled once the picture is taken.
            w.qContrats().insert();
            w.resize(1200, 760);
            w.show();
            shoot(&w, out + QStringLiteral("/contrat-nouveau.png"));
            w.qContrats().cancel();
            w.hide();
        }
        {
            // On an empty table min() gives Null, which toInt() turns into 0.
            const int idvente = conn.selectValue(QStringLiteral("SELECT min(idvente) FROM ventes")).toInt();
            TFFicheVente w(conn, idvente);
            shots::shootWindow(w, out + QStringLiteral("/vente.png"));
        }
        {
            const int idad = conn.selectValue(QStringLiteral("SELECT min(idad) FROM artists")).toInt();
            TFFicheAD w(conn, idad);
            shots::shootWindow(w, out + QStringLiteral("/artiste.png"));
        }
        {
            // The title under the most contracts, with sales.
            const int idtitre = conn.selectValue(QStringLiteral(
                                    "SELECT t.idtitre FROM titres t ORDER BY (SELECT count(*) FROM titrecontrat tc "
                                    "WHERE tc.idtitre = t.idtitre) DESC, (SELECT count(*) FROM ventes v WHERE "
                                    "v.idtitre = t.idtitre) DESC, t.idtitre LIMIT 1"))
                                    .toInt();
            // Contract links rank first and sales only separate equals: a title with 3 contracts
            // and no sale comes before one with 2 contracts and 50 sales.
            TFFicheTitre w(conn, idtitre);
            w.setAttribute(Qt::WA_DeleteOnClose, false);
            w.show();
            shots::shootTabs(&w, w.lgOnglets, out + QStringLiteral("/titre"));
            w.hide();
        }
        {
            TFFicheTitre w(conn, -1);
            w.setAttribute(Qt::WA_DeleteOnClose, false);
            w.show();
            shoot(&w, out + QStringLiteral("/titre-nouveau.png"));
            // The new title is dropped unsaved, after the picture, so the database gains no row
            // from it.
            w.logic().CancelAll();
            w.hide();
        }
        {
            // The release with the most castings and titles, then the box set with the most content.
            const int idsupport = conn.selectValue(QStringLiteral(
                                      "SELECT s.idsupport FROM supports s ORDER BY (SELECT count(*) FROM castings c "
                                      "WHERE c.idsupport = s.idsupport) DESC, (SELECT count(*) FROM titresupport ts "
                                      "WHERE ts.idsupport = s.idsupport) DESC, s.idsupport LIMIT 1"))
                                      .toInt();
            // The demonstration holds no box set: the last release becomes one of the first three (this
            // database is a throwaway copy).
            if (conn.selectValue(QStringLiteral("SELECT count(*) FROM coffrets")).toInt() == 0)
                conn.execRaw(QStringLiteral(
                    "UPDATE supports SET iscoffret = true WHERE idsupport = (SELECT max(idsupport) FROM supports);"
                    "INSERT INTO coffrets (idcoffret, idsupport, coeffcoffret) SELECT (SELECT max(idsupport) FROM "
                    "supports), idsupport, 0.5 FROM supports ORDER BY idsupport LIMIT 3;"));
            // Read after the insert above so that a box set just made is found too. With coffrets
            // still empty the query returns no row, a case the loop below skips.
            const QVariant idcoffret = conn.selectValue(QStringLiteral(
                "SELECT idcoffret FROM coffrets GROUP BY idcoffret ORDER BY count(*) DESC, idcoffret LIMIT 1"));
            // Both ids go through the same release window, since a box set is itself a row of
            // supports. This id hides the contract's id of the outer scope.
            for (const QVariant &id : {QVariant(idsupport), idcoffret}) {
                if (id.isNull())
                    continue;
                TFFicheSupport w(conn, id.toInt());
                w.setAttribute(Qt::WA_DeleteOnClose, false);
                w.show();
                // The name keeps the two sets of pictures apart: with idsupport 4 and idcoffret 9,
                // the first pass saves under "support" and the second under "coffret".
                const QString name = id == idcoffret ? QStringLiteral("coffret") : QStringLiteral("support");
                shots::shootTabs(&w, w.LCOnglets, out + u'/' + name);
                w.hide();
            }
        }
        {
            TFFicheSupport w(conn, -1);
            w.setAttribute(Qt::WA_DeleteOnClose, false);
            w.show();
            shoot(&w, out + QStringLiteral("/support-nouveau.png"));
            // As for the new title, the release is given up once pictured, and only then is the
            // window hidden.
            w.logic().CancelAll();
            w.hide();
        }
        {
            // The project with the most releases.
            const int idprojet = conn.selectValue(QStringLiteral(
                                     "SELECT p.idprojet FROM projets p ORDER BY (SELECT count(*) FROM supports s "
                                     "WHERE s.idprojet = p.idprojet) DESC, p.idprojet LIMIT 1"))
                                     .toInt();
            // Projects are ranked by the releases that point to them; with no release attached
            // anywhere, all count 0 and the lowest idprojet is taken.
            TFFicheProjet w(conn, idprojet);
            w.setAttribute(Qt::WA_DeleteOnClose, false);
            w.show();
            shots::shootTabs(&w, w.lgTab, out + QStringLiteral("/projet"));
            w.hide();
        }
    });
}
