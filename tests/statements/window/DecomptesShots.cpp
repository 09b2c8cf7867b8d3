// Pictures of the statements wizard's pages on the demonstration database: welcome, progress,
// summary and errors.
//   TARSEL_TEST_PG=... xvfb-run -a tarsel-decomptes-shots <folder>
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/MainWindow.h"
#include "platform/grid/GridEditing.h"
#include "statements/Decomptes.h"
#include "tests/support/Shots.h"
#include "tests/support/ShotsStartup.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateEdit>
#include <QRadioButton>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTimer>

#include <cstdio>

using shots::settle;

// Drives the statements wizard inside the real main window and saves a PNG of four stages to the
// output folder. Each picture needs the state left by the step before: period and beneficiaries
// are set, the run is started and caught midway, then the summary and errors are shown. A missing
// wizard ends the program at once, while later failures only set the exit code to 1, so the
// remaining pictures are still attempted.
int main(int argc, char **argv)
{
    return shots::runProgram(argc, argv, QStringLiteral("/tmp/tarsel-decomptes-shots"), true,
                             [](const QString &out, const QDir &) {
        int rc = 0;
        shots::showMainWindow();
        FMain->aStatements->trigger();
        settle();
        auto *w = qobject_cast<TFDecomptes *>(shots::activeChild());
        if (!w) {
            std::fprintf(stderr, "no wizard\n");
            return 1;
        }
        const auto shot = [&](const QString &name) {
            if (!shots::shoot(FMain, out + "/decomptes-" + name + ".png"))
                rc = 1;
        };
        // This mode enables the start date, which lets the period run from 2000 to today.
        w->rbRecalculate->click();
        w->EDateMin->setDate(QDate(2000, 1, 1));
        w->EDateMax->setDate(QDate::currentDate());
        w->BPreAllClick();
        shot("1-welcome");
        // The progress page at the first notice that moved a bar.
        bool progressShot = false;
        QTimer poll;
        // A zero interval fires on every pass of the event loop, so a short-lived progress state
        // is less likely to be missed.
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The timer keeps firing after the picture, hence the flag; a label still at "-" means
            // it is too early.
            if (progressShot || !w->run().isRunning() || w->LAd->text() == u"-")
                return;
            progressShot = true;
            FMain->grab().save(out + "/decomptes-2-progress.png");
        });
        poll.start();
        w->NextClick();
        // Five minutes at most; the page check below decides whether the run got to its summary.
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
        return rc;
    });
}
