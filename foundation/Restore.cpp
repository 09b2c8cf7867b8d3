/*
 * Restores the database from a backup, either an archive replayed by the external pg_restore or a
 * zip whose backup.sql is run over the main connection, and provides the window that starts this.
 * RestoreBackup chooses the path by file extension, closes the shared tables first and reopens
 * them afterwards, even when the restore failed. Both paths first adapt the content to the server:
 * schemas that exist are not created again, and privileges for roles the server lacks are left out
 * and reported. Each path applies the main content in one transaction. The outcome travels in a
 * TRestoreResult, which the window turns into messages.
 */
#include "foundation/Restore.h"

#include "foundation/Backup.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/LangConsts.h"
#include "foundation/PgConnect.h"
#include "foundation/SchemaInstall.h"
#include "platform/error/Error.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/pg/PgScript.h"
#include "platform/zip/Zip.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryFile>
#include <QVBoxLayout>

// Looks only at the text after the last dot, with case respected: "db.2.backup" is an archive,
// while "db.BACKUP" or a name without a dot takes the zip path.
bool IsArchiveBackup(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && name.mid(dot + 1) == QLatin1String("backup");
}

// Works on the table of contents printed by pg_restore --list. A leading semicolon makes a line a
// comment for --use-list, so pg_restore skips that entry: with schema tarsel present, "12; 2615
// 16386 SCHEMA - tarsel postgres" becomes ";12; 2615 ...". Other kinds of entry pass through
// unchanged.
QString FilterRestoreList(const QString &list, const QStringList &existingSchemas,
                          const QStringList &existingExtensions)
{
    // "12; 2615 16386 SCHEMA - tarsel postgres", "2; 3079 16387 EXTENSION - hstore "
    static const QRegularExpression entry(QStringLiteral("^\\d+; \\d+ \\d+ (SCHEMA|EXTENSION) - (\\S+)"));
    QStringList lines = list.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        const QRegularExpressionMatch m = entry.match(line);
        if (!m.hasMatch())
            continue;
        const QStringList &existing = m.captured(1) == QLatin1String("SCHEMA") ? existingSchemas : existingExtensions;
        if (existing.contains(m.captured(2)))
            line.prepend(QLatin1Char(';'));
    }
    return lines.join(QLatin1Char('\n'));
}

// Lets the dump run on a database that already has its schemas and extensions. "DROP SCHEMA IF
// EXISTS tarsel;" becomes an empty line and "CREATE SCHEMA tarsel;" becomes "CREATE SCHEMA IF NOT
// EXISTS tarsel;". These two replacements keep the line breaks, so they do not shift the line
// numbers reported for a failing statement.
QString PrepareDumpForReplay(const QString &dump)
{
    static const QRegularExpression drops(
        QStringLiteral("^DROP (SCHEMA|EXTENSION) (IF EXISTS )?[^;\\s]+;[ \\t\\r]*$"), QRegularExpression::MultilineOption);
    static const QRegularExpression creates(QStringLiteral("^CREATE SCHEMA ([^;\\s]+);"),
                                            QRegularExpression::MultilineOption);
    QString text = BlankOwnerLines(dump);
    text.replace(drops, QString());
    text.replace(creates, QStringLiteral("CREATE SCHEMA IF NOT EXISTS \\1;"));
    return text;
}

namespace {

// Splits a role list ("a, \"B c\", GROUP d") at the commas outside quotes, each name as the server
// spells it (quotes removed, unquoted names in lower case).
QStringList splitRoles(const QString &text)
{
    QStringList out;
    QString current;
    bool quoted = false, wasQuoted = false;
    // Ends one name. Only an unquoted name loses its "GROUP " prefix and is lowered, because
    // quotes make the server keep the spelling: the list a, "B c", GROUP d gives a, B c and d.
    auto flush = [&] {
        QString name = current.trimmed();
        if (!wasQuoted) {
            if (name.startsWith(QLatin1String("GROUP "), Qt::CaseInsensitive))
                name = name.mid(6).trimmed();
            name = name.toLower();
            // These words are not roles listed in pg_roles; kept, they would make every grant to
            // PUBLIC look like one to a missing role.
            static const QStringList special{QStringLiteral("public"), QStringLiteral("current_user"),
                                             QStringLiteral("session_user"), QStringLiteral("current_role")};
            if (special.contains(name))
                name.clear();
        }
        if (!name.isEmpty())
            out << name;
        current.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == QLatin1Char('"')) {
            // Inside quotes a doubled quote stands for one quote character and does not end the
            // name.
            if (quoted && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                current += ch;
                ++i;
            } else {
                quoted = !quoted;
                wasQuoted = true;
            }
        } else if (ch == QLatin1Char(',') && !quoted) {
            flush();
        } else {
            current += ch;
        }
    }
    // The last name has no comma after it; for an empty text this adds nothing.
    flush();
    return out;
}

} // namespace

// Collects the roles from three places: after FOR ROLE, after TO and after FROM. "ALTER DEFAULT
// PRIVILEGES FOR ROLE bob GRANT SELECT ON TABLES TO amy, PUBLIC;" gives bob and amy. The groups
// that took no part in the match are empty and add no role. A statement of another form gives an
// empty list, which namesMissingRole counts as naming no missing role.
QStringList RolesNamedBy(const QString &statement)
{
    static const QRegularExpression grant(
        QStringLiteral("^(?:ALTER DEFAULT PRIVILEGES (?:FOR (?:ROLE|USER) (.+?) )?(?:IN SCHEMA \\S+ )?)?"
                       "(?:GRANT .+ TO (.+?)(?: WITH GRANT OPTION)?(?: GRANTED BY .+)?"
                       "|REVOKE .+ FROM (.+?)(?: GRANTED BY .+)?(?: CASCADE| RESTRICT)?)\\s*;\\s*$"));
    const QRegularExpressionMatch m = grant.match(statement.trimmed());
    if (!m.hasMatch())
        return {};
    QStringList roles = splitRoles(m.captured(1));
    roles << splitRoles(m.captured(2)) << splitRoles(m.captured(3));
    return roles;
}

static bool isPrivilegeStatement(const QString &line)
{
    return line.startsWith(QLatin1String("GRANT ")) || line.startsWith(QLatin1String("REVOKE "))
           || line.startsWith(QLatin1String("ALTER DEFAULT PRIVILEGES "));
}

// One unknown role is enough, since the server rejects the whole statement for it.
static bool namesMissingRole(const QString &statement, const QStringList &roles)
{
    for (const QString &r : RolesNamedBy(statement))
        if (!roles.contains(r))
            return true;
    return false;
}

// Goes through the dump line by line, so a privilege statement is recognised when it starts its
// line and stands on it entirely.
QString LeaveOutGrantsToMissingRoles(const QString &dump, const QStringList &roles, QStringList *leftOut)
{
    QStringList lines = dump.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (isPrivilegeStatement(line) && namesMissingRole(line, roles)) {
            if (leftOut)
                *leftOut << line.trimmed();
            // Emptied rather than removed, so that the following lines keep their numbers in error
            // messages.
            line.clear();
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// A list file can only leave out a whole entry, though an entry may hold several statements. An
// entry with at least one missing role is therefore dropped completely, and its statements are
// divided into those to report and those to run later. If entry 3412 grants to amy and to bob and
// only bob is missing, leftOutEntries gets 3412, leftOut the grant to bob and kept the grant to
// amy.
TArchiveGrants ArchiveGrantsToLeaveOut(const QString &aclScript, const QStringList &roles)
{
    // "-- TOC entry 3412 (class 0 OID 0)" opens each entry of a verbose script.
    static const QRegularExpression entry(QStringLiteral("^-- TOC entry (\\d+) "));
    struct Entry
    {
        int id;
        QStringList statements;
        bool missing = false;
    };
    QList<Entry> entries;
    for (const QString &raw : aclScript.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const QRegularExpressionMatch m = entry.match(line);
        if (m.hasMatch()) {
            entries.append(Entry{m.captured(1).toInt(), {}});
            continue;
        }
        // Lines before the first entry header belong to no entry, and comments or SET lines are of
        // no interest here.
        if (entries.isEmpty() || !isPrivilegeStatement(line))
            continue;
        entries.last().statements << line;
        entries.last().missing = entries.last().missing || namesMissingRole(line, roles);
    }
    TArchiveGrants out;
    for (const Entry &e : entries) {
        // Entries whose roles all exist stay in the list, so pg_restore applies them itself and
        // they must not be repeated in kept.
        if (!e.missing)
            continue;
        out.leftOutEntries << e.id;
        for (const QString &s : e.statements)
            (namesMissingRole(s, roles) ? out.leftOut : out.kept) << s;
    }
    return out;
}

// Matches the number that opens a list line. A line already commented out starts with a semicolon,
// so it does not match and gets no second one; the function can thus follow FilterRestoreList.
QString CommentOutListEntries(const QString &list, const QList<int> &entries)
{
    static const QRegularExpression id(QStringLiteral("^(\\d+);"));
    QStringList lines = list.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        const QRegularExpressionMatch m = id.match(line);
        if (m.hasMatch() && entries.contains(m.captured(1).toInt()))
            line.prepend(QLatin1Char(';'));
    }
    return lines.join(QLatin1Char('\n'));
}

// Needed after a script has run on the main connection, since the script may have changed the
// session's search path. It sets the path from PgSchema, then has PgAfterConnect set the session
// values again. PgConnecting goes back to its earlier value on an exception too; left at true, it
// would hide later unexpected reconnections.
void RestoreSessionSettings(pg::PgConnection &connection)
{
    connection.setSearchPath(PgSchema);
    const bool was = PgConnecting;
    PgConnecting = true; // not an unexpected reconnection
    try {
        PgAfterConnect(connection);
    } catch (...) {
        PgConnecting = was;
        throw;
    }
    PgConnecting = was;
}

namespace {

// The restore window's texts in the interface language, under "FRestore." keys, French by default.
QString restoreText(const char *key, const char *french)
{
    return LanguageManager().LangText(QStringLiteral("FRestore.") + QLatin1String(key), QString::fromUtf8(french));
}

QStringList column(pg::PgConnection &c, const QString &sql)
{
    const pg::PgResult r = c.exec(sql);
    QStringList out;
    for (int i = 0; i < r.rowCount(); ++i)
        out << r.text(i, 0);
    return out;
}

QString lastLines(const QString &text, int count)
{
    QStringList lines = text.trimmed().split(QLatin1Char('\n'));
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines.join(QLatin1Char('\n'));
}

// Runs pg_restore up to three times: to list the archive, to write its privilege entries as a
// script if it has any, and to restore with the filtered list. A failure in any of these returns
// at once with the end of the tool's error output.
TRestoreResult restoreArchive(const QString &fileName, const QString &pgRestore,
                              const std::function<void()> &idle)
{
    TRestoreResult result;
    pg::PgConnection &c = *DM->PgConnection1;
    TPgToolRun list;
    list.program = pgRestore;
    list.workingDir = AppDir;
    list.environment = PgToolEnvironment();
    list.arguments = QStringList{QStringLiteral("--list"), fileName};
    const TPgToolResult listed = RunPgTool(list, idle);
    if (!listed.ok()) {
        // A tool that did not start has its message in stderrText, taken whole; output of one that
        // ran is cut to the last lines.
        result.error = listed.started ? lastLines(listed.stderrText, 5) : listed.stderrText;
        return result;
    }
    const QString toc = QString::fromUtf8(listed.stdoutText);

    // Privileges of roles this server lacks would stop the whole restore: their entries are left out
    // and named; the other privileges of those entries are given again once the restore is done.
    TArchiveGrants grants;
    {
        static const QRegularExpression acl(QStringLiteral("^\\d+; \\d+ \\d+ (DEFAULT )?ACL "));
        QStringList aclEntries;
        for (const QString &line : toc.split(QLatin1Char('\n')))
            if (acl.match(line).hasMatch())
                aclEntries << line;
        // Without privilege entries the extra run is skipped and grants stays empty, so nothing is
        // left out or repeated later.
        if (!aclEntries.isEmpty()) {
            QTemporaryFile aclList;
            if (!aclList.open()) {
                result.error = aclList.errorString();
                return result;
            }
            aclList.write(aclEntries.join(QLatin1Char('\n')).toUtf8() + '\n');
            // Closing writes the buffered list out before pg_restore reads it; the file itself
            // remains until aclList is destroyed, after the run.
            aclList.close();
            TPgToolRun script;
            script.program = pgRestore;
            script.workingDir = AppDir;
            script.environment = PgToolEnvironment();
            // --verbose makes pg_restore write the "-- TOC entry" headers that
            // ArchiveGrantsToLeaveOut relies on, and --file=- sends the script to standard output,
            // so this run changes no database.
            script.arguments = QStringList{QStringLiteral("--verbose"), QStringLiteral("--use-list=") + aclList.fileName(),
                                           QStringLiteral("--file=-"), fileName};
            const TPgToolResult written = RunPgTool(script, idle);
            if (!written.ok()) {
                result.error = written.started ? lastLines(written.stderrText, 5) : written.stderrText;
                return result;
            }
            grants = ArchiveGrantsToLeaveOut(QString::fromUtf8(written.stdoutText),
                                             column(c, QStringLiteral("SELECT rolname FROM pg_roles")));
        }
    }

    // Declared at function level because the file must still exist while the restore below reads
    // it.
    QTemporaryFile listFile;
    if (!listFile.open()) {
        result.error = listFile.errorString();
        return result;
    }
    // The schemas and extensions are read from the server now, before pg_restore drops anything,
    // then the privilege entries found above are commented out as well.
    listFile.write(CommentOutListEntries(FilterRestoreList(toc,
                                                           column(c, QStringLiteral("SELECT nspname FROM pg_namespace")),
                                                           column(c, QStringLiteral("SELECT extname FROM pg_extension"))),
                                         grants.leftOutEntries)
                       .toUtf8());
    listFile.close();

    TPgToolRun run;
    run.program = pgRestore;
    run.workingDir = AppDir;
    run.environment = PgToolEnvironment();
    // --clean drops the listed objects before creating them again, and --single-transaction with
    // --exit-on-error undoes those drops if a later step fails. --no-owner leaves the new objects
    // to the login user, so the owners recorded in the archive need not exist here.
    run.arguments = QStringList{QStringLiteral("--clean"), QStringLiteral("--if-exists")}
                    << QStringLiteral("--username=") + PgUser << QStringLiteral("--no-owner")
                    << QStringLiteral("--single-transaction") << QStringLiteral("--exit-on-error")
                    << QStringLiteral("--use-list=") + listFile.fileName() << QStringLiteral("--host=") + PgServer
                    << QStringLiteral("--port=") + QString::number(PgPort) << QStringLiteral("--dbname=") + PgDatabase
                    << fileName;
    const TPgToolResult done = RunPgTool(run, idle);
    if (!done.ok()) {
        result.error = done.started ? QStringLiteral("pg_restore : résultat = %1\r\n%2")
                                          .arg(done.exitCode)
                                          .arg(lastLines(done.stderrText, 10))
                                    : done.stderrText;
        return result;
    }
    // These come after pg_restore has committed, when the objects they name exist again. A failing
    // one is noted and the others still run; the result stays ok, so statementErrors can be filled
    // on success.
    for (const QString &statement : grants.kept) {
        try {
            c.exec(statement);
        } catch (const pg::PgError &e) {
            result.statementErrors << e.message();
        }
    }
    result.leftOutGrants = grants.leftOut;
    result.ok = true;
    return result;
}

// Extracts backup.sql into the program folder, adapts the text and replays it. Exceptions from
// extraction, file access or queries are left to RestoreBackup, which turns them into the result's
// error.
TRestoreResult restoreZip(const QString &fileName, const std::function<void(const QString &)> &say,
                          const std::function<void(int)> &progress)
{
    TRestoreResult result;
    say(resstr::Restore::Msg_ExtractingData);
    const QString sqlFile = AppDir + QLatin1String("backup.sql");
    ziparchive::extractEntry(fileName, QStringLiteral("backup.sql"), sqlFile);
    say(resstr::Restore::Msg_AlertTitle);
    QFile f(sqlFile);
    if (!f.open(QIODevice::ReadOnly))
        throw EDataModuleError(QStringLiteral("%1 : %2").arg(sqlFile, f.errorString()));
    pg::PgConnection &c = *DM->PgConnection1;
    // Privileges of roles this server lacks would stop the whole replay: left out and named.
    const QString script = LeaveOutGrantsToMissingRoles(PrepareDumpForReplay(QString::fromUtf8(f.readAll())),
                                                        column(c, QStringLiteral("SELECT rolname FROM pg_roles")),
                                                        &result.leftOutGrants);
    f.close();

    pg::PgScriptOptions options;
    options.stopOnError = true;
    options.progress = [&progress](int done, int total, const pg::PgScriptStatement &) {
        // Reports at every twentieth statement only: 40 of 160 gives 25 percent. The 64-bit
        // product keeps a large statement count from overflowing before the division.
        if (progress && total > 0 && done % 20 == 0)
            progress(int(qint64(done) * 100 / total));
        return true;
    };
    pg::PgScriptReport report;
    {
        // The block ends the transaction before the session settings are applied; PostgreSQL would
        // refuse those statements in a transaction that had already failed.
        pg::PgTransaction tx(c);
        report = pg::runScript(c, script, options);
        if (report.ok())
            tx.commit();
        // otherwise the guard rolls everything back: the database stays as it was
    }
    // Done before the report is examined, so the session is set up again after a failed replay
    // too.
    RestoreSessionSettings(c);
    if (!report.ok()) {
        for (const pg::PgScriptFailure &fail : report.failures)
            result.statementErrors << QStringLiteral("%1 (ligne %2)").arg(fail.error.message()).arg(fail.line);
        result.error = result.statementErrors.isEmpty() ? restoreText("msgInterrupted", "Restauration interrompue")
                                                        : result.statementErrors.join(QLatin1Char('\n'));
        return result;
    }
    if (progress)
        progress(100);
    result.ok = true;
    return result;
}

} // namespace

// Outcomes come back in the result, with one exception: an error while closing the shared tables
// is thrown on to the caller, before any restore has begun.
TRestoreResult RestoreBackup(const QString &fileName, const std::function<void(const QString &)> &status,
                             const std::function<void(int)> &progress, const std::function<void()> &idle)
{
    auto say = [&status](const QString &text) {
        if (status)
            status(text);
    };
    TRestoreResult result;
    const bool archive = IsArchiveBackup(fileName);
    const QString pgRestore = archive ? FindPgTool(QStringLiteral("pg_restore")) : QString();
    // Checked before the shared tables are closed, so returning here leaves nothing to reopen.
    if (archive && pgRestore.isEmpty()) {
        result.toolMissing = true;
        result.error = resstr::Restore::Err_BadBackupFormat;
        return result;
    }
    {
        // Raised as in RestoreSessionSettings, so that a connection made meanwhile is not
        // announced as unexpected, and put back on both ways out.
        const bool was = PgConnecting;
        PgConnecting = true;
        try {
            DM->CloseGlobalTables();
        } catch (...) {
            PgConnecting = was;
            throw;
        }
        PgConnecting = was;
    }
    try {
        if (archive) {
            say(resstr::Restore::Msg_RestoringBackup);
            result = restoreArchive(fileName, pgRestore, idle);
        } else {
            result = restoreZip(fileName, say, progress);
        }
    } catch (const std::exception &e) {
        result = TRestoreResult();
        result.error = tarsel::errorText(e);
    }
    // The shared tables come back whatever happened.
    try {
        DM->OpenGlobalTables();
    } catch (const std::exception &e) {
        // A failed reopening turns a success into a failure, but does not replace the error of a
        // restore that failed already.
        if (result.ok) {
            result.ok = false;
            result.error = tarsel::errorText(e);
        }
    }
    return result;
}

TFRestore::TFRestore(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FRestore"));
    setWindowTitle(restoreText("Caption", "Restaurer une sauvegarde"));
    // The window deletes itself when closed, so it has to be created with new, and pointers to it
    // end with the close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    Label1 = new QLabel(restoreText("Label1", "Sauvegarde à restaurer..."), this);
    EBackupFile = new QLineEdit(this);
    EBackupFile->setObjectName(QStringLiteral("EBackupFile"));
    QAction *browse = EBackupFile->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton),
                                             QLineEdit::TrailingPosition);
    connect(browse, &QAction::triggered, this, &TFRestore::EBackupFilePropertiesButtonClick);
    auto *panel = new QHBoxLayout();
    LStatus = new QLabel(restoreText("LStatus", "État"), this);
    LStatus->setObjectName(QStringLiteral("LStatus"));
    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setRange(0, 100);
    pb->setValue(0);
    BRestore = new QPushButton(restoreText("BRestore", "Restaurer"), this);
    BRestore->setObjectName(QStringLiteral("BRestore"));
    panel->addWidget(LStatus, 1);
    panel->addWidget(pb, 1);
    panel->addWidget(BRestore);
    m = new QPlainTextEdit(this);
    m->setObjectName(QStringLiteral("m"));
    m->setReadOnly(true);
    layout->addWidget(Label1);
    layout->addWidget(EBackupFile);
    layout->addLayout(panel);
    layout->addWidget(m, 1);
    connect(BRestore, &QPushButton::clicked, this, &TFRestore::BRestoreClick);
    // Texts are set again at a language switch. LStatus is left alone and keeps what the last run
    // wrote there. With this as context, the connection ends with the window.
    connect(&LanguageManager(), &TLanguageManager::languageChanged, this, [this] {
        setWindowTitle(restoreText("Caption", "Restaurer une sauvegarde"));
        Label1->setText(restoreText("Label1", "Sauvegarde à restaurer..."));
        BRestore->setText(restoreText("BRestore", "Restaurer"));
    });
}

void TFRestore::EBackupFilePropertiesButtonClick()
{
    const QString file = QFileDialog::getOpenFileName(this, QString(), AppDir);
    // Cancelling the dialog gives an empty name and keeps the path already entered.
    if (!file.isEmpty())
        EBackupFile->setText(QFileInfo(file).absoluteFilePath());
}

// The restore runs in the user interface thread, so the callbacks process pending events to keep
// the window painted. lastRan becomes true only once the question is confirmed, which tells a
// cancelled click from a run whose outcome is in lastResult.
void TFRestore::BRestoreClick()
{
    lastRan = false;
    if (ui::MessageDlg(resstr::Restore::Ask_SureYouWantToRestoreDB, ui::MsgType::Warning, ui::mbOKCancel)
        != ui::mrOk)
        return;
    lastRan = true;
    // Processing events during the run also delivers clicks; the disabled button keeps them from
    // starting a second restore.
    BRestore->setEnabled(false);
    auto processEvents = [] { QCoreApplication::processEvents(); };
    lastResult = RestoreBackup(
        EBackupFile->text(),
        [this, processEvents](const QString &text) {
            LStatus->setText(text);
            processEvents();
        },
        [this, processEvents](int percent) {
            pb->setValue(percent);
            processEvents();
        },
        processEvents);
    BRestore->setEnabled(true);
    // Nothing was touched in this case, so a plain message is enough and the status label stays
    // unchanged.
    if (lastResult.toolMissing) {
        ui::ShowMessage(lastResult.error);
        return;
    }
    // Listed before the check of ok, because a successful archive restore can still carry errors
    // from the repeated privileges.
    for (const QString &e : lastResult.statementErrors)
        m->appendPlainText(e);
    if (!lastResult.ok) {
        LStatus->setText(restoreText("msgFailed", "Échec"));
        ui::ShowError(lastResult.error);
        return;
    }
    LStatus->setText(restoreText("msgFinished", "Terminé"));
    // Lets the final status be painted before the message box opens.
    processEvents();
    QString done = resstr::Restore::Msg_RestoringDone;
    if (!lastResult.leftOutGrants.isEmpty()) {
        m->appendPlainText(resstr::Restore::Msg_GrantsLeftOut);
        for (const QString &g : lastResult.leftOutGrants)
            m->appendPlainText(g);
        // The statements left out are shown in both the log and the closing message, so they can
        // be granted by hand once the roles exist.
        done += QStringLiteral("\r\n\r\n") + resstr::Restore::Msg_GrantsLeftOut.text() + QStringLiteral("\r\n")
                + lastResult.leftOutGrants.join(QStringLiteral("\r\n"));
    }
    ui::MessageDlg(done, ui::MsgType::Information, ui::mbOK, resstr::Restore::Msg_AlertTitle);
}
