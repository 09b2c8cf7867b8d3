#include "tests/support/ShotsStartup.h"

#include "app/Registrations.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/MainWindow.h"

#include <cstdio>

namespace shots {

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

void showMainWindow()
{
    FMain->FormShow();
    FMain->setWindowState(Qt::WindowNoState);
    FMain->resize(1280, 860);
    FMain->show();
}

} // namespace shots
