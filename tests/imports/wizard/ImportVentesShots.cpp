// Pictures of each page of the sales import wizard on the demonstration database, first with the
// "Test" action's sample workbook, then with a small file in dollars for the currencies page:
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-importventes-shots <folder>
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/MainWindow.h"
#include "foundation/Settings.h"
#include "imports/ui/ImportVentes.h"
#include "tests/support/Shots.h"
#include "tests/support/ShotsStartup.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>

using shots::settle;

namespace {

void choose(TFImportVentes *w, const QString &dealer, const QString &filterName)
{
    w->EDistributeur->setCurrentIndex(w->EDistributeur->findText(dealer));
    for (int r = 0; r < w->gridFiltres->rowCount(); ++r)
        if (w->gridFiltres->item(r, 1)->text() == filterName)
            w->gridFiltres->setCurrentCell(r, 1);
    w->EDate->setDate(QDate(2024, 3, 31));
}

} // namespace

int main(int argc, char **argv)
{
    return shots::runProgram(argc, argv, QStringLiteral("/tmp/tarsel-wizard-shots"), true,
                             [](const QString &out, const QDir &home) {
        int rc = 0;
        home.mkpath("user/Filters");
        QFile::copy(TARSEL_FIXTURES "/sales/ventes.tarselsalesfilter", home.filePath("user/Filters/ventes.tarselsalesfilter"));
        SetSetting(UserKeyPrefix + ".userdir", home.filePath("user"));
        shots::showMainWindow();
        FMain->aTest->trigger(); // the wizard with Samples/ventes-test.xlsx
        settle();
        auto *w = qobject_cast<TFImportVentes *>(shots::activeChild());
        if (!w) {
            std::fprintf(stderr, "no wizard\n");
            return 1;
        }
        const auto shot = [&](const QString &name) {
            if (!shots::shoot(FMain, out + "/wizard-" + name + ".png"))
                rc = 1;
        };
        choose(w, QStringLiteral("Numéria Digital"), QStringLiteral("Exemple - Relevé Excel multi-onglets"));
        shot("1-welcome");
        // The progress page once the engine reads the file (the run processes events meanwhile).
        bool progressShot = false;
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (progressShot || w->lFichier->text().isEmpty())
                return;
            progressShot = true;
            FMain->grab().save(out + "/wizard-2-progress.png");
        });
        poll.start();
        w->NextClick();
        poll.stop();
        if (!progressShot)
            rc = 1;
        shot("3-summary");
        w->JournalClick();
        shot("4-journal");
        w->BackClick();
        w->PreviewFile(0);
        shot("5-preview");
        w->BackClick();
        w->NextClick(); // euros only: straight to the validation page
        shot("7-validate");
        w->NextClick();
        shot("8-finished");

        // A file in dollars for the currencies page.
        w->RecommencerClick();
        const QString usd = home.filePath("ventes-usd.csv");
        QFile f(usd);
        f.open(QIODevice::WriteOnly);
        f.write("Titre;Artiste;ISRC;Quantite;Montant;Prix;Devise;Provenance;Date\n"
                "Premier titre;Alice;FRAB12400001;10;12.5;1.25;USD;Store;2024-03-01\n"
                "Second titre;Alice;FRAB12400002;4;6;1.5;;Store;2024-03-01\n");
        f.close();
        w->AddFileOrDir(usd);
        choose(w, QStringLiteral("Disques Nord Distribution"), QStringLiteral("Ventes de test"));
        w->NextClick();
        w->NextClick();
        shot("6-currencies");
        if (w->state().state() != isAskCurrencies)
            rc = 1;
        return rc;
    });
}
