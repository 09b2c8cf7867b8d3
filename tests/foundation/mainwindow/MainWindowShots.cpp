// Pictures of the main window with a child window open, in French and in English, at 1400x900,
// 1280x800 and 800x600, both ribbon pages, and a collapsed group's drop-down; the window after a style
// round trip in each palette, a French question box, the backup window before and after a backup:
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-mainwindow-shots <folder>
#include "foundation/Backup.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/LangConsts.h"
#include "foundation/MainWindow.h"
#include "foundation/WindowHelpers.h"
#include "platform/messages/Messages.h"
#include "platform/ui/Ribbon.h"
#include "tests/support/Shots.h"
#include "tests/support/ShotsStartup.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPainter>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>

using shots::settle;

int main(int argc, char **argv)
{
    return shots::runProgram(argc, argv, QStringLiteral("/tmp/tarsel-shots"), false,
                             [](const QString &out, const QDir &) {
        int rc = 0;
        FMain->FormShow();
        FMain->setWindowState(Qt::WindowNoState);
        FMain->resize(1400, 900);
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
        // Each size in both languages, each page of the ribbon.
        const QSize sizes[] = {{1400, 900}, {1280, 800}, {800, 600}};
        for (const char *lang : {"fr", "en"}) {
            FMain->SetInterfaceLanguage(QLatin1String(lang));
            for (const QSize &size : sizes) {
                FMain->resize(size);
                for (int page = 0; page < 2; ++page) {
                    FMain->dxRibbon1->setCurrentIndex(page);
                    settle();
                    const QString name = QStringLiteral("%1/mainwindow-%2-%3x%4%5.png")
                                             .arg(out, QLatin1String(lang))
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(page == 0 ? QString() : QStringLiteral("-utilitaires"));
                    if (!FMain->grab().save(name))
                        rc = 1;
                }
            }
        }
        // A collapsed group's drop-down, at the narrowest size.
        FMain->dxRibbon1->setCurrentIndex(0);
        settle();
        for (ui::TRibbonGroup *g : FMain->dxRibbon1->page(0)->groups())
            if (g->reduction() == ui::TRibbonGroup::Reduction::Collapsed && g->isVisible()) {
                g->showPopup();
                settle();
                QPixmap shot = FMain->grab();
                QPainter p(&shot);
                const QPoint at = FMain->mapFromGlobal(g->popup()->mapToGlobal(QPoint(0, 0)));
                p.drawPixmap(at, g->popup()->grab());
                p.end();
                shot.save(out + QStringLiteral("/mainwindow-en-800x600-dropdown.png"));
                g->hidePopup();
                break;
            }
        FMain->aToggleTabbedMDI->trigger();
        FMain->resize(1280, 800);
        settle();
        FMain->grab().save(out + "/mainwindow-en-tabs.png");
        FMain->aToggleTabbedMDI->trigger();

        // After a style round trip, in each palette: disabled actions still drawn disabled.
        FMain->SetInterfaceLanguage(QStringLiteral("fr"));
        for (const QString &palette : TFMain::PaletteNames(QStringLiteral("Fusion"))) {
            FMain->ApplySkin(QStringLiteral("Windows"), QStringLiteral("Standard"));
            settle();
            FMain->ApplySkin(QStringLiteral("Fusion"), palette);
            settle();
            FMain->grab().save(out + "/mainwindow-roundtrip-" + palette + ".png");
        }
        FMain->ApplySkin(QStringLiteral("Fusion"), QStringLiteral("Standard"));

        // A question in the French interface: Qt's own buttons in French.
        {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Tarsel"), QStringLiteral("Voulez-vous continuer ?"),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, FMain);
            box.show();
            settle();
            box.grab().save(out + "/question-fr.png");
            box.hide();
        }

        // The backup window before and after its backup: no empty frame stays behind.
        for (QMdiSubWindow *sub : FMain->MdiArea->subWindowList())
            sub->close();
        settle();
        if (auto *backup = qobject_cast<TFBackup *>(OpenFormSingle<TFBackup>())) {
            settle();
            FMain->grab().save(out + "/backup-before.png");
            QTemporaryDir target;
            if (!backup->DoBackup(target.filePath(QStringLiteral("shot"))))
                rc = 1;
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                settle();
            }
            FMain->grab().save(out + "/backup-after.png");
        }
        return rc;
    });
}
