#pragma once
// Read-only settings of the installation: the file "tarsel.ini" beside the executable (data/tarsel.ini
// in the sources). Keys are "group/name"; the keys in use and their meaning are documented in the
// file itself:
//   database/defaultpassword   default password of the database login (empty)
//   cipher/passphrase          pass phrase of the stored-password cipher
//   backup/defaultprefix       backup file-name prefix when the configuration has none
//   update/baseurl             update service base URL (HTTPS, ending with "/")
//   https/cafile               CA bundle trusted by the HTTPS and SMTP clients (empty: system bundle)

#include <QString>

// The value of key, or def when the file or the key is missing.
QString InstallSetting(const QString &key, const QString &def = QString());

// The file read (default: the executable's folder + "/tarsel.ini"). Setting another file (tests,
// a packaged installation) drops the values read so far; an empty name restores the default.
void SetInstallSettingsFile(const QString &path);
QString InstallSettingsFile();
