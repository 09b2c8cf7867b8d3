#pragma once
// A schema database for the configuration window's tests, with what the window reads besides its
// tables: the installation's pass phrase, the data module (the settings table), the per-user values
// in a folder of the test's own, and the program's globals reset around each test.

#include "catalogue/FicheConfigurationLogic.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/InstallSettings.h"
#include "platform/registry/Registry.h"

#include "tests/catalogue/records/SchemaDb.h"

#include <QFile>
#include <QTemporaryDir>

inline const QString ConfigPassPhrase = QStringLiteral("Tarsel.Brell-cle-de-chiffre.7");

class ConfigDbTest : public SchemaDbTest
{
protected:
    // False when the test was skipped (no database) or could not start.
    void openConfigDb(const QString &fixtureSql)
    {
        ASSERT_TRUE(home.isValid());
        QFile f(home.filePath(QStringLiteral("tarsel.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[cipher]\npassphrase=" + ConfigPassPhrase.toUtf8() + "\n");
        f.close();
        SetInstallSettingsFile(f.fileName());
        registry::setRootFolder(home.filePath(QStringLiteral("Brell")));
        ResetProgramGlobals();
        openSchemaDb(fixtureSql);
        pg::PgSettings s = pg::PgSettings::fromConninfo(db->conninfo());
        s.searchPath = QStringLiteral("tarsel,public");
        DM = new TDM();
        DM->PgConnection1->setSettings(s);
        DM->PgConnection1->open();
    }
    void TearDown() override
    {
        delete DM;
        DM = nullptr;
        SetConfigRealmsSource({});
        SchemaDbTest::TearDown();
        SetInstallSettingsFile(QString());
        registry::setRootFolder(QString());
        ResetProgramGlobals();
    }
    QVariant value(const QString &sql) { return conn->selectValue(sql); }
    QTemporaryDir home;
};
