#pragma once
// Settings: the token/value table "settings" (tokens compared without regard to case) and the
// per-workstation id. All on DM's work query.

#include <QString>

bool SettingExists(const QString &token);
QString GetSetting(const QString &token);      // empty when there is no row or the value is null
void SetSetting(const QString &token, const QString &value);
bool GetSettingBool(const QString &token);     // "1", "OUI", "YES" or "TRUE" in any case

// Total size of the file system holding the home folder, in bytes, as 16 upper-case hexadecimal
// digits ("FFFFFFFFFFFFFFFF" when it cannot be read).
QString WorkstationId();
