// The main window enables the actions of these tools only while their windows are registered under
// the class names it asks for: a name spelt otherwise leaves an action dead.

#include "app/Registrations.h"
#include "foundation/WindowRegistry.h"

#include <gtest/gtest.h>

TEST(ConfigToolsRegistrations, EveryToolIsRegisteredUnderTheMainWindowsName)
{
    RegisterApplicationWindows();
    for (const char *name : {"TFCampagnesPubs", "TFGestionCorrespondancesTitres", "TFGestionCorrespondancesSupports",
                             "TFCorrespondancesPays", "TFTool_ImportRefFromUPC", "TFRegles", "TFConfiguration"})
        EXPECT_TRUE(IsWindowRegistered(QString::fromLatin1(name))) << name;
    UnregisterWindows();
}
