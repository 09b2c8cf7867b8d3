/*
 * Reads and writes named texts under the userconfig subkey of one of two global roots, and one
 * flag under a fixed key. Each call builds its own short-lived TRegistry from the root's current
 * value, so a changed root takes effect on the next call.
 */
#include "foundation/Utils_Registry.h"

#include "platform/registry/Registry.h"

QString RegistryPrefix = QStringLiteral("Software\\Brell\\Tarsel");
QString RegistryStorageRoot = QStringLiteral("Software\\Brell\\Tarsel");

namespace {

void checkPrefix()
{
    if (RegistryPrefix.isEmpty())
        throw EAssertionFailed(QStringLiteral("RegistryPrefix is not defined"));
}

QString userConfigKey(const QString &root)
{
    return root + QLatin1String("\\userconfig");
}

} // namespace

void WriteUserConfigValue(const QString &name, const QString &value)
{
    checkPrefix();
    registry::TRegistry(userConfigKey(RegistryPrefix)).writeString(name, value);
}

QString ReadUserConfigValue(const QString &name)
{
    checkPrefix();
    return registry::TRegistry(userConfigKey(RegistryPrefix)).readString(name);
}

void WriteUserConfig(const QString &name, const QString &value)
{
    registry::TRegistry(userConfigKey(RegistryStorageRoot)).writeString(name, value);
}

QString ReadUserConfig(const QString &name)
{
    return registry::TRegistry(userConfigKey(RegistryStorageRoot)).readString(name);
}

bool ReadDeveloperFlag()
{
    // This key is not built from RegistryPrefix, so changing the prefix leaves the flag where it
    // is.
    return registry::TRegistry(QStringLiteral("\\Software\\Brell")).readString(QStringLiteral("ChezTobry"))
           == QLatin1String("OUI");
}
