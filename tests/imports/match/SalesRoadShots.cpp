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
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "tests/support/Shots.h"
#include "tests/support/ShotsStartup.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>

using shots::settle;

namespace {

template <class W> W *activeWindow()
{
    QMdiSubWindow *sub = FMain->MdiArea->activeSubWindow();
    W *w = sub ? qobject_cast<W *>(sub->widget()) : nullptr;
    if (sub)
        sub->showMaximized();
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = shots::start(argc, argv, QStringLiteral("/tmp/tarsel-salesroad-shots"));
    if (out.isEmpty())
        return 2;
    QTemporaryDir home;
    registry::setRootFolder(home.path() + "/Brell");
    int rc = 0;
    {
        testdb::TestDatabase db(false); // empty: the start-up offers the demonstration database
        ui::ScopedRecordingMessages msgs;
        msgs.rec.answers = {ui::mrYes};
        if (!shots::startProgram(db, msgs))
            return 1;
        RegisterImportsWindows(); // as the program's own start does
        shots::showMainWindow();
        const auto shot = [&](const QString &name) {
            settle();
            if (!FMain->grab().save(out + "/salesroad-" + name + ".png"))
                rc = 1;
        };

        // A fresh import of the sample, its lines not matched yet.
        FMain->aTest->trigger();
        settle();
        auto *wizard = activeWindow<TFImportVentes>();
        if (!wizard) {
            std::fprintf(stderr, "no wizard: %s\n", qPrintable(msgs.rec.texts().join(" | ")));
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
            std::fprintf(stderr, "import not validated: %s\n", qPrintable(msgs.rec.texts().join(" | ")));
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
        if (!activeWindow<TFImports>())
            rc = 1;
        shot("1-imports");

        OpenRegisteredWindow(QStringLiteral("TFMatchSales"), {{QStringLiteral("idimport"), idimport}});
        auto *match = activeWindow<TFMatchSales>();
        if (!match) {
            std::fprintf(stderr, "no matching window: %s\n", qPrintable(msgs.rec.texts().join(" | ")));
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
        auto *duplicates = activeWindow<TFSalesDuplicates>();
        if (!duplicates)
            return 1;
        duplicates->BSearchClick();
        shot("7-duplicates");

        FreeStartupModules();
        std::printf("%s\n", qPrintable(msgs.rec.texts().join("\n")));
    }
    registry::setRootFolder(QString());
    std::printf("pictures in %s\n", qPrintable(out));
    return rc;
}
