// The program block: unit initialisation, splash, data modules, main window, message loop.
#include "app/ImportsRegistrations.h"
#include "app/Registrations.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/MainWindow.h"
#include "platform/ui/WidgetMessages.h"

#include <QApplication>

#include <clocale>

#include "statements/DMLunet.h"
#include "statements/WebPlatform.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Message boxes and prompts of every unit: the windowless default would answer them unseen.
    ui::setMessages(&ui::widgetMessages());
    // Qt sets the C locale from the environment; number conversions must not follow the workstation.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Tarsel"));
    QApplication::setOrganizationName(QStringLiteral("Brell"));

    InitProgramGlobals();
    // The windows behind the main window's actions, before it exists (it enables what is registered).
    RegisterApplicationWindows();
    RegisterImportsWindows();
    // The portal module logs in through this hook as soon as it is created.
    VL_OnGetBearer = SetBearerCallback;

    TStartupOptions options;
    options.arguments = QApplication::arguments().mid(1);
    options.showSplash = true;
    options.createMainWindow = true;
    options.createLateModules = [] {
        // Portal data module: created after DMQ and before the main window, whatever the outcome.
        new TDMLunet(); // sets DMLunet
    };
    const TStartupResult result = RunStartup(options);
    int rc = result.exitStatus; // non-zero: the start was aborted
    if (result.mainWindowCreated) {
        rc = app.exec();
        if (rc == 0)
            rc = ExitStatus; // an unattended backup that failed
    }
    delete DMLunet;
    FreeStartupModules();
    return rc;
}
