/*
 * Holds the program-wide settings as plain global variables with their start values.
 * InitProgramGlobals fills in the folders, the registry prefix and the developer flag, while
 * ResetProgramGlobals restores start values so that start-up can run again in the same process.
 * Nothing here locks the variables.
 */
#include "foundation/Globals.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QLocale>

#include "foundation/Utils_Registry.h"

QString ProgramVersion;
QString FullVersion;
QString BuildDate;
QString AppDir;
QString CurrentDir;
bool DeveloperMode = false;
bool IsSuperUser = false;
bool StartAborted = false;
int ExitStatus = 0;
QString UserKeyPrefix = QStringLiteral("NotUniqueYet");
QString InterfaceLanguage = QStringLiteral("fr");

QString PgServer = QStringLiteral("localhost");
QString PgDatabase;
QString PgUser = QStringLiteral("postgres");
QString PgOwner = QStringLiteral("postgres");
QString PgPassword;
QString PgSchema;
int PgPort = 5432;
QString PgSslPrefix;
QString PgRootCA = QStringLiteral("rootca.crt");
int PgSslMode = 1;
bool PgNoCrl = false;
bool PgConnecting = false;

QString ApiHostOverride;
int ApiPortOverride = 0;
QString AuthHostOverride;
int AuthPortOverride = 0;

QString FirstSchema()
{
    // Takes the text before the first comma and trims it: " tarsel , public" gives "tarsel". An
    // empty list gives an empty name.
    return PgSchema.section(QLatin1Char(','), 0, 0).trimmed();
}

static QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

void InitProgramGlobals()
{
    CurrentDir = withSlash(QDir::currentPath());
    // Qt needs the application object to exist before it can tell the executable's folder.
    AppDir = withSlash(QCoreApplication::applicationDirPath());
    RegistryPrefix = QStringLiteral("Software\\Brell\\Tarsel");
    DeveloperMode = ReadDeveloperFlag();
}

// These values repeat the initialisers at the top, so a changed default has to be changed in both
// places.
void ResetProgramGlobals()
{
    ProgramVersion.clear();
    FullVersion.clear();
    BuildDate.clear();
    IsSuperUser = false;
    StartAborted = false;
    ExitStatus = 0;
    UserKeyPrefix = QStringLiteral("NotUniqueYet");
    InterfaceLanguage = QStringLiteral("fr");
    PgServer = QStringLiteral("localhost");
    PgDatabase.clear();
    PgUser = QStringLiteral("postgres");
    PgOwner = QStringLiteral("postgres");
    PgPassword.clear();
    PgSchema.clear();
    PgPort = 5432;
    PgSslPrefix.clear();
    PgRootCA = QStringLiteral("rootca.crt");
    PgSslMode = 1;
    PgNoCrl = false;
    PgConnecting = false;
    ApiHostOverride.clear();
    ApiPortOverride = 0;
    AuthHostOverride.clear();
    AuthPortOverride = 0;
}
