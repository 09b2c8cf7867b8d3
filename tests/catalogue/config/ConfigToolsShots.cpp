// Pictures of the tags page, the campaigns, the correspondences, the UPC tool and the special rules
// on the demonstration database (run by hand; not a test):
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-configtools-shots <folder>
#include "catalogue/CampagnesPubs.h"
#include "catalogue/ConfigTags.h"
#include "catalogue/FicheConfiguration.h"
#include "catalogue/GestionCorrespondances.h"
#include "catalogue/ListeRegles.h"
#include "catalogue/Tool_ImportRefFromUPC.h"
#include "platform/workbook/WorkbookWriter.h"
#include "tests/catalogue/config/ShotDataModule.h"
#include "tests/support/Shots.h"

#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

using shots::shoot;
using shots::shootWindow;

// Seeds a few rows through the connection it is handed, then opens one window after another on
// that same connection and saves a PNG of each into the output folder. Each window lives in its
// own block, so it is destroyed before the next is built. The seeding has to come first, since the
// windows read the database as they are built or searched. Nothing is compared: the pictures are
// meant to be looked at.
int main(int argc, char **argv)
{
    // The campaign is inserted before its links because currval returns the idcpub last drawn in
    // this session and raises an error if none was drawn.
    return shots::runOnDemo(argc, argv, QStringLiteral("/tmp/tarsel-shots"), [](pg::PgConnection &conn, const QString &out) {
        // The demonstration holds no campaign, country text nor rule: a few, to see them drawn.
        conn.execRaw(QStringLiteral(R"(
            INSERT INTO cpubs (libelle, prixnet, prixtarif, datedebut, datefin)
                VALUES ('Printemps 2024', 9.99, 14.99, '2024-03-01', '2024-05-31');
            INSERT INTO pubssupp (idcpub, idsupport)
                SELECT currval(pg_get_serial_sequence('cpubs','idcpub')), idsupport FROM supports ORDER BY idsupport LIMIT 3;
            INSERT INTO pubstitles (idcpub, idtitre)
                SELECT currval(pg_get_serial_sequence('cpubs','idcpub')), idtitre FROM titres ORDER BY idtitre LIMIT 4;
            INSERT INTO corresppays (pays, idpays) SELECT 'FRANCE', idpays FROM pays ORDER BY idpays LIMIT 1;
            INSERT INTO corresppays (pays, idpays) VALUES ('Atlantide', NULL);
            INSERT INTO rules (libelle, iddistributeur, targettype, salesfield, valuestr)
                SELECT 'Exemple', iddistributeur, 'G', 'CodeClient', 'X' FROM distributeurs ORDER BY iddistributeur LIMIT 1;
        )"));
        {
            // The configuration window reads its settings through the data module.
            ShotDataModule dataModule(conn);
            TFConfiguration w(conn);
            // The window is a local variable, so Qt must not delete it on close.
            w.setAttribute(Qt::WA_DeleteOnClose, false);
            w.resize(1200, 760);
            w.show();
            w.showPage(TFicheConfigurationLogic::pgTags);
            shoot(&w, out + QStringLiteral("/configtools-tags.png"));
            // Pending edits are dropped, and hide() sends no close event, so no close question can
            // hold up the run.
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
            // The seeded rows give one text tied to a country and one, Atlantide, whose idpays is
            // null.
            shootWindow(w, out + QStringLiteral("/configtools-corresp-pays.png"), {600, 600});
        }
        {
            // A run over a known UPC, an unknown one and a row without reference.
            QTemporaryDir dir;
            workbook::WorkbookWriter book;
            workbook::WorksheetWriter &sheet = book.addSheet();
            sheet.text(0, 0, QStringLiteral("UPC"));
            sheet.text(0, 1, QStringLiteral("Ref"));
            sheet.text(1, 0, conn.selectValue(QStringLiteral("SELECT min(code) FROM codes WHERE codetype = 'UPC'")).toString());
            sheet.text(1, 1, QStringLiteral("NOUVELLE-REF"));
            // Written as a numeric cell, unlike the text UPC above; a double holds 13 digits
            // exactly.
            sheet.number(2, 0, 9999999999999.0);
            sheet.text(2, 1, QStringLiteral("X"));
            sheet.number(3, 0, 3760999001125.0);
            // The file must be on disk before the run reads it; dir, declared before the window,
            // outlives it and then removes the folder.
            book.save(dir.filePath(QStringLiteral("upc.xlsx")));
            TFTool_ImportRefFromUPC w(conn, nullptr);
            w.eFileName->setText(dir.filePath(QStringLiteral("upc.xlsx")));
            w.bGoClick();
            shootWindow(w, out + QStringLiteral("/configtools-upc.png"), {620, 520});
        }
        {
            // The seeded rule takes its dealer from distributeurs, so with that table empty no
            // rule is added.
            TFRegles w(conn);
            shootWindow(w, out + QStringLiteral("/configtools-regles.png"), {1100, 500});
        }
    });
}
