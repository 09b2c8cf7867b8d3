#pragma once
// SchemaInstall: the server scripts run at every start, the offer to fill an empty database from the
// demonstration backup, and the re-loading of the statement code (TDM's members defined here:
// reloadsqlcode, ReloadStatementsCode, fixsequences).

#include <QString>

// When neither "castings" nor "baseprix" exists, asks whether to restore the demonstration database
// and restores it on Yes. Returns true when a restore ran.
bool OfferDemoDatabase();

// Restores a plain SQL dump (the demonstration's "backup.sql") statement by statement; a failing
// statement is reported with its SQL and the next one runs. Returns the number of failures.
int RestorePlainDump(const QString &sqlFile);

// Extracts one entry of a zip archive to a file; throws EDataModuleError on failure.
void ExtractZipEntry(const QString &zipFile, const QString &entry, const QString &destFile);

// Lines "ALTER ... OWNER TO ..." blanked, so restored objects belong to the current role.
QString BlankOwnerLines(const QString &dump);
