// Pictures of the statements wizard's pages on the demonstration database: welcome, progress,
// summary and errors.
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-decomptes-shots <folder>
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/MainWindow.h"
#include "platform/grid/GridEditing.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "statements/Decomptes.h"
#include "tests/support/Shots.h"
#include "tests/support/ShotsStartup.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QRadioButton>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using shots::settle;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = shots::start(argc, argv, QStringLiteral("/tmp/tarsel-decomptes-shots"));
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
        FMain->FormShow();
        FMain->setWindowState(Qt::WindowNoState);
        FMain->resize(1280, 860);
        FMain->show();
        FMain->aStatements->trigger();
        settle();
        QMdiSubWindow *sub = FMain->MdiArea->activeSubWindow();
        auto *w = sub ? qobject_cast<TFDecomptes *>(sub->widget()) : nullptr;
        if (!w) {
            std::fprintf(stderr, "no wizard: %s\n", qPrintable(msgs.rec.texts().join(" | ")));
            return 1;
        }
        sub->showMaximized();
        const auto shot = [&](const QString &name) {
            settle();
            if (!FMain->grab().save(out + "/decomptes-" + name + ".png"))
                rc = 1;
        };
        w->rbRecalculate->click();
        w->EDateMin->setDate(QDate(2000, 1, 1));
        w->EDateMax->setDate(QDate::currentDate());
        w->BPreAllClick();
        shot("1-welcome");
        // The progress page at the first notice that moved a bar.
        bool progressShot = false;
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (progressShot || !w->run().isRunning() || w->LAd->text() == u"-")
                return;
            progressShot = true;
            FMain->grab().save(out + "/decomptes-2-progress.png");
        });
        poll.start();
        w->NextClick();
        QDeadlineTimer deadline(300000);
        while (w->run().isRunning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        poll.stop();
        if (!progressShot) {
            std::fprintf(stderr, "no progress picture\n");
            rc = 1;
        }
        if (w->currentPage() != TWizardPage::Summary) {
            std::fprintf(stderr, "no summary: %s\n", qPrintable(w->LStatus->text()));
            rc = 1;
        }
        w->BAllClick();
        shot("3-summary");
        w->ShowErrorsClick();
        shot("4-errors");
        FreeStartupModules();
        std::printf("%s\n", qPrintable(msgs.rec.texts().join("\n")));
    }
    registry::setRootFolder(QString());
    std::printf("pictures in %s\n", qPrintable(out));
    return rc;
}
