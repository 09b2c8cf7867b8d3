/*
 * Runs SQL from files on the program's connection: the statement-code scripts, and a plain dump
 * taken out of a zip. Scripts stop at their first failure, while the dump replay goes on past
 * failures and counts them. For an empty database the path is OfferDemoDatabase, then
 * ExtractZipEntry to put the dump on disk, then RestorePlainDump, which passes the text through
 * BlankOwnerLines before running it. ReloadStatementsCode wraps its two script loads in a role
 * switch, so the order of its steps matters. Failures of single statements are shown to the user;
 * file and zip trouble on the dump path is thrown.
 */
#include "foundation/SchemaInstall.h"

#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/Info.h"
#include "platform/error/Error.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgScript.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QRegularExpression>

#include <zip.h>

#include <memory>

// A missing file, an unreadable file and a failing statement each end in a message and a plain
// return, so the caller goes on to its next step and gets no sign of the failure.
void TDM::reloadsqlcode(const QString &fileName, const QString &message)
{
    ProgressInfo(message);
    QFile f(fileName);
    if (!f.exists()) {
        ui::ShowError(resstr::DataModule::Err_FileNotFound.format(fileName));
        return;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        ui::ShowError(resstr::DataModule::Err_ErrorReadingFile.format(fileName, f.errorString()));
        return;
    }
    const QString text = QString::fromUtf8(f.readAll());
    pg::PgConnection &c = *PgConnection1;
    // Inside the upgrade transaction a failing script is undone alone, so the following steps still run.
    const bool inTx = c.inTransaction();
    // One fixed name is enough because the savepoint is released on both the success and the
    // failure path before the next script sets its own.
    static const QString sp = QStringLiteral("tarsel_script");
    if (inTx)
        c.savepoint(sp);
    // The first failing statement ends the run, which is why only the first entry of the failure
    // list is shown below.
    pg::PgScriptOptions options;
    options.stopOnError = true;
    const pg::PgScriptReport report = pg::runScript(c, text, options);
    if (!report.failures.isEmpty()) {
        if (inTx) {
            // PostgreSQL refuses further commands in a transaction after an error until it is
            // rolled back to a savepoint. That rollback keeps the savepoint itself, so it still
            // has to be released.
            c.rollbackToSavepoint(sp);
            c.releaseSavepoint(sp);
        }
        const pg::PgScriptFailure &fail = report.failures.first();
        ui::ShowError(resstr::DataModule::err_ErrorInScript.format(QFileInfo(fileName).fileName(), fail.line,
                                                                   tarsel::errorText(fail.error)));
    } else if (inTx) {
        // Releasing keeps the script's changes as part of the surrounding transaction; they become
        // permanent only when that one commits.
        c.releaseSavepoint(sp);
    }
}

// The statement-code file is named by database content and runs as the owner: only a plain file name
// of the program's own folder is taken, so that nobody who can write `config` picks another file.
static bool isPlainFileBesideProgram(const QString &file)
{
    // Both separators are refused whatever the platform, so "decomptes-1.0.sql" can pass while
    // "sub/x.sql" and "..\x.sql" cannot.
    if (file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) || file.contains(QChar(0)))
        return false;
    return QFileInfo(AppDir + file).isFile(); // also refuses "." and ".."
}

// The role is switched first so that what the scripts create belongs to PgOwner. Because
// reloadsqlcode shows script errors instead of throwing them, a failed script still leads on to
// the RESET ROLE at the end.
void TDM::ReloadStatementsCode()
{
    ExecRequete(QStringLiteral("SET ROLE ") + pg::quoteIdent(PgOwner));
    QString file = SelectValue(QStringLiteral("SELECT statementsversion FROM config LIMIT 1")).toString().trimmed();
    qAlter.Close();
    if (file.isEmpty())
        file = QStringLiteral("decomptes-1.0.sql");
    // The default name goes through the same check as a configured one. A refused name skips only
    // this script; the second one below is still loaded.
    if (isPlainFileBesideProgram(file))
        reloadsqlcode(AppDir + file, resstr::DataModule::msg_InstallingStatementsCode);
    else
        ui::ShowError(QStringLiteral("Fichier de code des décomptes refusé : « %1 » n'est pas un fichier présent "
                                     "dans le dossier du programme")
                          .arg(file));
    reloadsqlcode(AppDir + QLatin1String("decomptes-new.sql"),
                  resstr::DataModule::msg_InstallingStatementsCodeNew);
    ExecRequete(QStringLiteral("RESET ROLE"));
}

// Calls the server function fixsequence once for each base table of the first schema; views are
// left out by the table_type condition.
void TDM::fixsequences()
{
    qAlter.SQL = QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema=:schemaname "
                                "AND table_type='BASE TABLE' ORDER BY table_name");
    qAlter.Open({{QStringLiteral("schemaname"), FirstSchema()}});
    QStringList tables;
    for (qAlter.First(); !qAlter.Eof(); qAlter.Next())
        tables << qAlter.FieldByName(QStringLiteral("table_name")).toString();
    // The names are already copied into the list, so the result set can be closed before the loop
    // runs its own queries.
    qAlter.Close();
    TPgQuery fix(PgConnection1.get(), QStringLiteral("SELECT fixsequence(:tablename)"));
    for (const QString &t : tables)
        fix.ExecSQL({{QStringLiteral("tablename"), t}});
}

// Each matching line becomes empty but keeps its line break, so the dump's line count does not
// change. "ALTER TABLE x OWNER TO y;" leaves a blank line, and x then belongs to the role running
// the replay.
QString BlankOwnerLines(const QString &dump)
{
    static const QRegularExpression owner(QStringLiteral("^Alter .* owner to .*$"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::MultilineOption);
    QString text = dump;
    text.replace(owner, QString());
    return text;
}

void ExtractZipEntry(const QString &zipFile, const QString &entry, const QString &destFile)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &err);
    // Without an open archive there is no handle to ask for the error text, so the code is turned
    // into text through a temporary zip_error_t, released once the text is copied.
    if (!z) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        const QString msg = QStringLiteral("%1 : %2").arg(zipFile, QString::fromUtf8(zip_error_strerror(&ze)));
        zip_error_fini(&ze);
        throw EDataModuleError(msg);
    }
    // Declared before the entry's guard, so it is destroyed after it: the entry is closed first,
    // then the archive, also when an exception leaves the function.
    std::unique_ptr<zip_t, int (*)(zip_t *)> guard(z, zip_close);
    zip_file_t *zf = zip_fopen(z, entry.toUtf8().constData(), 0);
    if (!zf)
        throw EDataModuleError(QStringLiteral("%1 : %2 absent").arg(zipFile, entry));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> fguard(zf, zip_fclose);
    QFile out(destFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EDataModuleError(QStringLiteral("%1 : %2").arg(destFile, out.errorString()));
    char buf[65536];
    zip_int64_t n;
    // zip_fread gives 0 at the end of the entry and a negative value on error. Both end the loop,
    // and the test after it tells them apart.
    while ((n = zip_fread(zf, buf, sizeof buf)) > 0)
        if (out.write(buf, n) != n)
            throw EDataModuleError(QStringLiteral("%1 : %2").arg(destFile, out.errorString()));
    if (n < 0)
        throw EDataModuleError(QStringLiteral("%1 : %2").arg(zipFile, QString::fromUtf8(zip_file_strerror(zf))));
}

int RestorePlainDump(const QString &sqlFile)
{
    QFile f(sqlFile);
    if (!f.open(QIODevice::ReadOnly))
        throw EDataModuleError(QStringLiteral("%1 : %2").arg(sqlFile, f.errorString()));
    const QString text = BlankOwnerLines(QString::fromUtf8(f.readAll()));
    std::unique_ptr<TFInfo> window(new TFInfo());
    window->pb->show();
    window->pb->setRange(0, 100);
    window->show();
    window->NewInfo(resstr::DataModule::Info_ImportingDemo);
    pg::PgScriptOptions options;
    options.stopOnError = false;
    options.progress = [&window](int done, int total, const pg::PgScriptStatement &) {
        // Updates the window at every fiftieth statement only: 150 of 1200 gives 12 percent. The
        // test on total prevents a division by zero, and the 64-bit product cannot overflow on a
        // long dump.
        if (total > 0 && done % 50 == 0) {
            window->SetProgress(int(qint64(done) * 100 / total));
            QCoreApplication::processEvents();
        }
        return true;
    };
    pg::PgConnection &c = *DM->PgConnection1;
    const pg::PgScriptReport report = pg::runScript(c, text, options);
    // Shown after the replay has ended, one message per failure, so the run is not held up by
    // dialogs.
    for (const pg::PgScriptFailure &fail : report.failures)
        ui::ShowError(tarsel::errorText(fail.error) + QLatin1String("\r\n") + fail.sql);
    // A plain dump empties the search path of the session it runs on.
    c.setSearchPath(PgSchema);
    return int(report.failures.size());
}

// True means that the replay ran, not that each statement succeeded, since the failure count is
// not used. False covers a database that has one of the two tables, an unattended run and a
// declined offer.
bool OfferDemoDatabase()
{
    if (DM->TableExists(QStringLiteral("castings")) || DM->TableExists(QStringLiteral("baseprix")))
        return false;
    if (!DM->BackupName.isEmpty()) {
        // Unattended: nothing to back up, and nobody to accept the demonstration database.
        ui::ShowError(resstr::DataModule::Err_EmptyDatabaseNoBackup.format(PgDatabase));
        // The return value is the same as for a declined offer; this flag is what sets the
        // unattended case apart.
        StartAborted = true;
        return false;
    }
    if (!ui::Confirm(resstr::DataModule::Qst_EmptyDatabase))
        return false;
    ProgressInfo(resstr::DataModule::Info_CreatingDemo);
    const QString sqlFile = AppDir + QLatin1String("backup.sql");
    // Throws on failure, so the replay starts only from a completely extracted dump. The file is
    // written to the program's folder, replacing an earlier one.
    ExtractZipEntry(AppDir + QLatin1String("tarseldemo.zip"), QStringLiteral("backup.sql"), sqlFile);
    RestorePlainDump(sqlFile);
    return true;
}
