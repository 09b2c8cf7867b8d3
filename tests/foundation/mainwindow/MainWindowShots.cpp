// Pictures of the main window with a child window open, in French and in English:
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-mainwindow-shots <folder>
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/LangConsts.h"
#include "foundation/MainWindow.h"
#include "foundation/WindowHelpers.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/Messages.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>

#include <clocale>
#include <cstdio>

namespace {

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/tarsel-shots");
    QDir().mkpath(out);
    if (testdb::unavailable()) {
        std::fprintf(stderr, "TARSEL_TEST_PG is not set\n");
        return 2;
    }
    QTemporaryDir home;
    registry::setRootFolder(home.path() + "/Brell");
    int rc = 0;
    {
        testdb::TestDatabase db;
        ui::ScopedRecordingMessages msgs;
        InitProgramGlobals();
        TStartupOptions o;
        o.arguments = {"db=" + db.name(), "srv=" + db.host(), "port=" + QString::number(db.port()),
                       "user=" + db.user()};
        if (!RunStartup(o).mainWindowCreated) {
            std::fprintf(stderr, "start-up failed: %s\n", qPrintable(msgs.rec.texts().join(" | ")));
            return 1;
        }
        FMain->FormShow();
        FMain->resize(1400, 800);
        OpenFormSingle(QTableWidget::staticMetaObject, [] {
            auto *t = new QTableWidget(4, 3);
            t->setWindowTitle(QStringLiteral("Titres"));
            t->setHorizontalHeaderLabels({QStringLiteral("Titre"), QStringLiteral("Interprète"), QStringLiteral("ISRC")});
            const char *rows[4][3] = {{"Marée basse", "Les Lanternes", "FRX202400001"},
                                      {"Nuit d'été", "Les Lanternes", "FRX202400002"},
                                      {"Le phare", "Anna Veil", "FRX202400003"},
                                      {"Ressac", "Anna Veil", "FRX202400004"}};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c)
                    t->setItem(r, c, new QTableWidgetItem(QString::fromUtf8(rows[r][c])));
            t->horizontalHeader()->setStretchLastSection(true);
            t->resize(520, 220);
            return t;
        });
        FMain->show();
        settle();
        if (!FMain->grab().save(out + "/mainwindow-fr.png"))
            rc = 1;
        FMain->dxRibbon1->setCurrentIndex(1);
        settle();
        FMain->grab().save(out + "/mainwindow-fr-utilitaires.png");
        FMain->dxRibbon1->setCurrentIndex(0);
        FMain->SetInterfaceLanguage(QStringLiteral("en"));
        settle();
        if (!FMain->grab().save(out + "/mainwindow-en.png"))
            rc = 1;
        FMain->dxRibbon1->setCurrentIndex(1);
        settle();
        FMain->grab().save(out + "/mainwindow-en-utilitaires.png");
        FMain->aToggleTabbedMDI->trigger();
        FMain->dxRibbon1->setCurrentIndex(0);
        settle();
        FMain->grab().save(out + "/mainwindow-en-tabs.png");
        FreeStartupModules();
    }
    registry::setRootFolder(QString());
    std::printf("pictures in %s\n", qPrintable(out));
    return rc;
}
