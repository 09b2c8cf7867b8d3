// Pictures of the windows that follow a sales import, on the demonstration database: the import list,
// the matching window (territories, releases, titles) of a fresh import of the "Test" action's sample
// workbook, and the duplicates window after a search over every import:
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-salesroad-shots <folder>
#include "app/ImportsRegistrations.h"
#include "foundation/DataModule.h"
#include "foundation/MainWindow.h"
#include "foundation/WindowRegistry.h"
#include "imports/ui/ImportVentes.h"
#include "imports/ui/ListeImports.h"
#include "imports/ui/MatchSales.h"
#include "imports/ui/SalesDuplicates.h"
#include "tests/support/Shots.h"
#include "tests/support/ShotsStartup.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <cstdio>

using shots::settle;

int main(int argc, char **argv)
{
    return shots::runProgram(argc, argv, QStringLiteral("/tmp/tarsel-salesroad-shots"), true,
                             [](const QString &out, const QDir &) {
        int rc = 0;
        RegisterImportsWindows(); // as the program's own start does
        shots::showMainWindow();
        const auto shot = [&](const QString &name) {
            if (!shots::shoot(FMain, out + "/salesroad-" + name + ".png"))
                rc = 1;
        };

        // A fresh import of the sample, its lines not matched yet.
        FMain->aTest->trigger();
        settle();
        auto *wizard = qobject_cast<TFImportVentes *>(shots::activeChild());
        if (!wizard) {
            std::fprintf(stderr, "no wizard\n");
            return 1;
        }
        wizard->EDistributeur->setCurrentIndex(wizard->EDistributeur->findText(QStringLiteral("Numéria Digital")));
        for (int r = 0; r < wizard->gridFiltres->rowCount(); ++r)
            if (wizard->gridFiltres->item(r, 1)->text() == QLatin1String("Exemple - Relevé Excel multi-onglets"))
                wizard->gridFiltres->setCurrentCell(r, 1);
        wizard->EDate->setDate(QDate(2025, 3, 31));
        for (int i = 0; i < 4 && wizard->state().state() != isFinished; ++i)
            wizard->NextClick();
        if (wizard->state().state() != isFinished) {
            std::fprintf(stderr, "import not validated\n");
            return 1;
        }
        const int idimport = DM->PgConnection1->selectValue(QStringLiteral("SELECT max(idimport) FROM imports")).toInt();
        // The sample gives no country: its lines get the texts a dealer writes, so that the territory
        // grid shows learned, guessed and unknown texts.
        DM->PgConnection1->exec(QStringLiteral("UPDATE ventes SET country_text = (ARRAY['FRANCE', 'Belgique', 'Frankreich', "
                                               "'Suisse'])[1 + idvente % 4] WHERE idimport = :id"),
                                {{QStringLiteral("id"), idimport}});
        DM->PgConnection1->exec(QStringLiteral("SELECT calculateimports()"));
        FMain->MdiArea->activeSubWindow()->close();
        settle();

        OpenRegisteredWindow(QStringLiteral("TFImports"), {});
        if (!qobject_cast<TFImports *>(shots::activeChild()))
            rc = 1;
        shot("1-imports");

        OpenRegisteredWindow(QStringLiteral("TFMatchSales"), {{QStringLiteral("idimport"), idimport}});
        auto *match = qobject_cast<TFMatchSales *>(shots::activeChild());
        if (!match) {
            std::fprintf(stderr, "no matching window\n");
            return 1;
        }
        shot("2-match-territories");
        match->Deviner();
        shot("3-match-territories-guessed");
        match->tabs->setCurrentIndex(1);
        shot("4-match-releases");
        match->tabs->setCurrentIndex(2);
        match->MatchManually(true, true); // "Match and create all unknown titles"
        shot("5-match-titles");
        match->tabs->setCurrentIndex(4);
        shot("6-match-created-titles");
        match->close();
        settle();

        OpenRegisteredWindow(QStringLiteral("TFSalesDuplicates"), {});
        auto *duplicates = qobject_cast<TFSalesDuplicates *>(shots::activeChild());
        if (!duplicates)
            return 1;
        duplicates->BSearchClick();
        shot("7-duplicates");
        return rc;
    });
}
