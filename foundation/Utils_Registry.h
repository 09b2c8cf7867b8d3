#pragma once
// Per-user values of the program (platform/registry): the "userconfig" texts and the developer flag.

#include "platform/error/Error.h"

#include <QString>

// A failed precondition of a reusable unit; the message names it.
class EAssertionFailed : public tarsel::Error
{
public:
    using Error::Error;
};

// Root key of the program's per-user values: "Software\Brell\Tarsel".
extern QString RegistryPrefix;
// Root of the data module's layout storage (windows' sizes, positions, grid layouts): the same key
// by default; start-up sets it to RegistryPrefix again.
extern QString RegistryStorageRoot;

// RegistryPrefix + "\userconfig": named texts ("language", "MantisToken", "ImportsVentes_Last_Filter",
// "<window>\ActiveTemplate"). Store errors are ignored; a missing value reads as empty.
// Both throw EAssertionFailed("RegistryPrefix is not defined") when RegistryPrefix is empty.
void WriteUserConfigValue(const QString &name, const QString &value);
QString ReadUserConfigValue(const QString &name);

// The same under RegistryStorageRoot + "\userconfig", without the check (TDM's ReadUserConfig and
// WriteUserConfig).
void WriteUserConfig(const QString &name, const QString &value);
QString ReadUserConfig(const QString &name);

// Developer mode: the value "ChezTobry" of the key "\Software\Brell" equals "OUI" (exact case).
bool ReadDeveloperFlag();
