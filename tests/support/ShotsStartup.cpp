/*
 * Brings up the whole program for pictures, on a temporary settings folder and a fresh database.
 * runProgram builds on run: it redirects the settings, creates the database, has startProgram
 * perform the start-up and then calls the body. showMainWindow and activeChild use FMain without a
 * check, so they belong inside that body.
 */
#include "tests/support/ShotsStartup.h"

#include "app/Registrations.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/MainWindow.h"
#include "platform/registry/Registry.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstdio>

namespace shots {

namespace {

// Runs the program's start-up on db (its globals, its windows registered), msgs answering its
// questions; false, with the messages on stderr, when no main window came up.
bool startProgram(const testdb::TestDatabase &db, const ui::ScopedRecordingMessages &msgs)
{
    InitProgramGlobals();
    RegisterApplicationWindows();
    TStartupOptions o;
    o.arguments = {"db=" + db.name(), "srv=" + db.host(), "port=" + QString::number(db.port()), "user=" + db.user()};
    if (RunStartup(o).mainWindowCreated)
        return true;
    std::fprintf(stderr, "start-up failed: %s\n", qPrintable(msgs.rec.texts().join(" | ")));
    return false;
}

} // namespace

int runProgram(int &argc, char **argv, const QString &fallback, bool offerDemo, const ProgramBody &body)
{
    return run(argc, argv, fallback, [&](const QString &out, ui::ScopedRecordingMessages &msgs) {
        QTemporaryDir home;
        registry::setRootFolder(home.path() + "/Brell");
        // Guards and objects go in reverse order of declaration: the modules are freed, the
        // database is dropped, the settings root is reset and home is deleted last.
        const auto resetRoot = qScopeGuard([] { registry::setRootFolder(QString()); });
        testdb::TestDatabase db(!offerDemo);
        // The answer has to be in place before startProgram, since the offer comes up during
        // start-up.
        if (offerDemo)
            msgs.rec.answers = {ui::mrYes};
        if (!startProgram(db, msgs))
            return 1;
        // Set up after a successful start-up, so a failed one returns 1 without this call.
        const auto freeModules = qScopeGuard([] { FreeStartupModules(); });
        const int rc = body(out, QDir(home.path()));
        std::printf("pictures in %s\n", qPrintable(out));
        return rc;
    });
}

void showMainWindow()
{
    FMain->FormShow();
    FMain->setWindowState(Qt::WindowNoState);
    FMain->resize(1280, 860);
    FMain->show();
}

QWidget *activeChild()
{
    QMdiSubWindow *sub = FMain->MdiArea->activeSubWindow();
    if (!sub)
        return nullptr;
    // Maximizing comes before the widget is returned, so a picture taken of it has the full child
    // area.
    sub->showMaximized();
    return sub->widget();
}

} // namespace shots
