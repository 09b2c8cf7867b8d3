/*
 * Makes a database backup by running pg_dump as a child process, for the backup window and for the
 * command line alike. MakeBackup leads the way: it settles the file name, finds the program, lists
 * the sequences to leave out, runs the dump and, for the zip format, packs the SQL file
 * afterwards. Failures in these steps come back as text in the result, and the two callers display
 * it. The idle callback keeps events flowing while the child runs. Connection data comes from the
 * program's global settings, so these must be set before a backup starts.
 */
#include "foundation/Backup.h"

#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/InstallSettings.h"
#include "foundation/LangConsts.h"
#include "foundation/MainWindow.h"
#include "foundation/PgConnect.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/zip/Zip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

bool isExecutable(const QString &path)
{
    // Folders usually carry the execute permission too, hence the isFile test.
    const QFileInfo fi(path);
    return fi.isFile() && fi.isExecutable();
}

QString sslModeText(pg::SslMode mode)
{
    switch (mode) {
    case pg::SslMode::Disable: return QStringLiteral("disable");
    case pg::SslMode::Allow: return QStringLiteral("allow");
    case pg::SslMode::Prefer: return QStringLiteral("prefer");
    case pg::SslMode::Require: return QStringLiteral("require");
    case pg::SslMode::VerifyCa: return QStringLiteral("verify-ca");
    case pg::SslMode::VerifyFull: return QStringLiteral("verify-full");
    // An empty text tells PgToolEnvironment to leave PGSSLMODE as the base environment has it.
    case pg::SslMode::Default: break;
    }
    return QString();
}

QString currentFolder()
{
    // Read anew at each call, so the result follows a change of the current folder. The slash lets
    // callers append a file name directly.
    return QDir::currentPath() + QLatin1Char('/');
}

// The backup's texts in the interface language, under "FBackup." keys, French by default.
QString backupText(const char *key, const char *french)
{
    return LanguageManager().LangText(QStringLiteral("FBackup.") + QLatin1String(key), QString::fromUtf8(french));
}

} // namespace

QString FindPgTool(const QString &name)
{
    // The name is appended without a separator, so AppDir has to end with a slash.
    if (!AppDir.isEmpty() && isExecutable(AppDir + name))
        return AppDir + name;
    {
        // Asking pg_config can block for up to 8 seconds, 3 to start and 5 to finish. A missing,
        // slow or failing pg_config is no error: the search goes on with the next place.
        QProcess p;
        p.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
        if (p.waitForStarted(3000) && p.waitForFinished(5000) && p.exitCode() == 0) {
            // pg_config ends its answer with a line break, which would otherwise become part of
            // the path.
            const QString dir = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
            if (!dir.isEmpty() && isExecutable(dir + QLatin1Char('/') + name))
                return dir + QLatin1Char('/') + name;
        }
    }
    // Debian's versioned folders, newest first (a client program must not be older than the server).
    QDir base(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, since as text "9" would come before "16". A name that is not a whole
    // number, such as "9.6", counts as 0 and goes to the end.
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : versions) {
        const QString path = base.filePath(v + QStringLiteral("/bin/") + name);
        if (isExecutable(path))
            return path;
    }
    // The last resort is PATH; an empty result tells the caller that the program was not found.
    return QStandardPaths::findExecutable(name);
}

QProcessEnvironment PgToolEnvironment(const QProcessEnvironment &base)
{
    // Works on a copy, so the password never enters this program's own environment. A setting that
    // is empty is not inserted, and a value already in base then stays in force.
    QProcessEnvironment env = base;
    const pg::PgSettings s = CurrentPgSettings();
    if (!s.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), s.password);
    const QString mode = sslModeText(s.sslMode);
    if (!mode.isEmpty())
        env.insert(QStringLiteral("PGSSLMODE"), mode);
    if (!s.sslCert.isEmpty())
        env.insert(QStringLiteral("PGSSLCERT"), s.sslCert);
    if (!s.sslKey.isEmpty())
        env.insert(QStringLiteral("PGSSLKEY"), s.sslKey);
    if (!s.sslRootCert.isEmpty())
        env.insert(QStringLiteral("PGSSLROOTCERT"), s.sslRootCert);
    if (!s.sslCrl.isEmpty())
        env.insert(QStringLiteral("PGSSLCRL"), s.sslCrl);
    if (!s.applicationName.isEmpty())
        env.insert(QStringLiteral("PGAPPNAME"), s.applicationName);
    return env;
}

QStringList PgToolConnectionArguments()
{
    return {QStringLiteral("--username=") + PgUser, QStringLiteral("--host=") + PgServer,
            QStringLiteral("--port=") + QString::number(PgPort)};
}

TPgToolResult RunPgTool(const TPgToolRun &run, const std::function<void()> &idle)
{
    TPgToolResult result;
    QProcess p;
    p.setProgram(run.program);
    p.setArguments(run.arguments);
    p.setProcessEnvironment(run.environment);
    if (!run.workingDir.isEmpty())
        p.setWorkingDirectory(run.workingDir);
    // Truncating makes the log hold this run alone, so an old error cannot be taken for a new one.
    // A stream sent to a file is not collected in the result.
    if (!run.stderrFile.isEmpty())
        p.setStandardErrorFile(run.stderrFile, QIODevice::Truncate);
    if (!run.stdoutFile.isEmpty())
        p.setStandardOutputFile(run.stdoutFile, QIODevice::Truncate);
    p.start();
    // A program that cannot start leaves started false and exitCode at -1; stderrText then carries
    // this message in place of tool output.
    if (!p.waitForStarted()) {
        result.stderrText = QStringLiteral("Error starting ") + run.program;
        return result;
    }
    result.started = true;
    // waitForFinished returns false on a timeout but also when the process has already ended,
    // which can be noticed while idle handles events. The state test below keeps that case from
    // looping forever.
    while (!p.waitForFinished(100)) {
        if (p.state() == QProcess::NotRunning)
            break;
        if (run.stderrFile.isEmpty())
            result.stderrText += QString::fromLocal8Bit(p.readAllStandardError());
        if (run.stdoutFile.isEmpty())
            result.stdoutText += p.readAllStandardOutput();
        if (idle)
            idle();
    }
    // Collects what arrived between the last read in the loop and the end of the process.
    if (run.stderrFile.isEmpty())
        result.stderrText += QString::fromLocal8Bit(p.readAllStandardError());
    if (run.stdoutFile.isEmpty())
        result.stdoutText += p.readAllStandardOutput();
    // After a crash exitCode() has no meaning, so -1 stands for it and cannot be mistaken for
    // success.
    result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return result;
}

QString DefaultBackupName(const QString &folder, const QVariant &prefixbackup, const QString &defaultPrefix,
                          const QString &database, const QDateTime &now)
{
    // A null field from the configuration row is treated like an empty prefix.
    const QString configured = (prefixbackup.isValid() && !prefixbackup.isNull()) ? prefixbackup.toString() : QString();
    // With folder "/data" and database "db", the prefix "abc" gives "/data/abc__db_" and the
    // default "tarsel" gives "/data/tarsel_db_", each followed by the time.
    const QString p = configured.isEmpty() ? defaultPrefix : configured + QLatin1Char('_');
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    // The time runs from year to second with fixed widths, so names with the same prefix and
    // database sort by age. Two calls within one second give the same name.
    return dir + p + QLatin1Char('_') + database + QLatin1Char('_') + now.toString(QStringLiteral("yyyyMMddhhmmss"));
}

QString BackupLogReason(const QString &logText)
{
    // pg_dump writes its progress lines ("pg_dump: reading ...") before the failure; the failure is the
    // first line naming an error, followed by its detail and hint lines.
    static const QRegularExpression errorLine(QStringLiteral("^[^:]*:\\s*(error|erreur|fatal|FATAL)\\s*:"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Accepts any style of line end. Empty lines are dropped, but lines of blanks remain, which is
    // why the fallback below trims before testing.
    const QStringList lines = logText.split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")), Qt::SkipEmptyParts);
    // For "pg_dump: reading x", "pg_dump: error: y", "HINT: z" the match is at index 1, and the
    // last two lines are returned. The error word must follow the first colon; one further along
    // the line does not count.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (errorLine.match(lines[i]).hasMatch())
            return lines.mid(i).join(QLatin1Char('\n')).trimmed();
    // With no recognised error line, the last line that has content is the best hint available.
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (!lines[i].trimmed().isEmpty())
            return lines[i].trimmed();
    return QString();
}

QString BackupExtension(TBackupFormat format)
{
    return format == TBackupFormat::Custom ? QStringLiteral(".backup") : QStringLiteral(".zip");
}

// The query starts from column defaults and follows their dependencies to sequences, marking each
// use as left out or kept. A sequence shared with a kept table is not returned, because that table
// needs it in the dump. The name tests for tmp and debug have to agree with the exclusion patterns
// in PgDumpRun.
QStringList SequencesOfExcludedTables(pg::PgConnection &connection)
{
    // Sequences the defaults of the left-out tables use, and no other table: dumped alone they would
    // be dropped by a restore while the left-out table still depends on them.
    const pg::PgResult r = connection.exec(QStringLiteral(
        "WITH uses AS (SELECT s.oid AS seq, sn.nspname AS seqschema, s.relname AS seqname, "
        "  (t.relname LIKE 'tmp%' OR t.relname = 'debug') AS leftout "
        "  FROM pg_attrdef d JOIN pg_class t ON t.oid = d.adrelid "
        "  JOIN pg_depend dep ON dep.classid = 'pg_attrdef'::regclass AND dep.objid = d.oid "
        "   AND dep.refclassid = 'pg_class'::regclass "
        "  JOIN pg_class s ON s.oid = dep.refobjid AND s.relkind = 'S' "
        "  JOIN pg_namespace sn ON sn.oid = s.relnamespace "
        "  WHERE sn.nspname NOT IN ('pg_catalog', 'information_schema')) "
        "SELECT DISTINCT seqschema, seqname FROM uses u WHERE leftout "
        "AND NOT EXISTS (SELECT 1 FROM uses o WHERE o.seq = u.seq AND NOT o.leftout) ORDER BY 1, 2"));
    QStringList out;
    // In a pg_dump pattern, quotes keep upper case and switch off wildcards. A quote inside a name
    // is doubled, so a"b becomes "a""b". The parameter is taken by value because replace changes
    // it.
    auto quoted = [](QString name) { return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'); };
    for (int i = 0; i < r.rowCount(); ++i)
        out << quoted(r.text(i, 0)) + QLatin1Char('.') + quoted(r.text(i, 1));
    return out;
}

// Only describes the run; RunPgTool carries it out. The password travels in the environment and is
// absent from the arguments.
TPgToolRun PgDumpRun(const QString &pgDump, TBackupFormat format, const QString &fileName,
                     const QStringList &excludedSequences)
{
    TPgToolRun run;
    run.program = pgDump;
    // The child works in AppDir, so a relative fileName in the custom format is resolved there.
    // The log gets an absolute path and stays in this program's current folder.
    run.workingDir = AppDir;
    run.environment = PgToolEnvironment();
    run.stderrFile = currentFolder() + QLatin1String("backup.log");
    run.arguments << QStringLiteral("--verbose");
    // Custom format writes straight to fileName. The plain form ignores fileName and writes
    // backup.sql, which MakeBackup packs under the final name.
    if (format == TBackupFormat::Custom) {
        run.arguments << QStringLiteral("--format=custom") << QStringLiteral("--file=") + fileName;
    } else {
        // Dropping before re-creating lets the dump replace what a restore finds in the database.
        run.arguments << QStringLiteral("--format=plain") << QStringLiteral("--clean") << QStringLiteral("--if-exists")
                      << QStringLiteral("--no-owner") << QStringLiteral("--file=") + AppDir + QLatin1String("backup.sql");
    }
    // Qualified patterns: pg_dump runs with an empty search path, so a bare "tmp*" would match nothing.
    run.arguments << QStringLiteral("--username=") + PgUser << QStringLiteral("--exclude-table=*.tmp*")
                  << QStringLiteral("--exclude-table=*.debug");
    // pg_dump applies table patterns to sequences as well, so the same option leaves them out.
    for (const QString &seq : excludedSequences)
        run.arguments << QStringLiteral("--exclude-table=") + seq;
    // The plain form must stay uncompressed SQL, as the zip step does its own compression.
    if (format == TBackupFormat::Custom)
        run.arguments << QStringLiteral("--compress=9");
    // The database name is the one argument without an option and closes the list.
    run.arguments << QStringLiteral("--host=") + PgServer << QStringLiteral("--port=") + QString::number(PgPort)
                  << PgDatabase;
    return run;
}

TBackupResult MakeBackup(const QString &baseName, TBackupFormat format,
                         const std::function<void(const QString &)> &status, const std::function<void()> &idle)
{
    // status may be an empty function, and calling that directly would throw.
    auto say = [&status](const QString &text) {
        if (status)
            status(text);
    };
    TBackupResult result;
    QString name = baseName;
    if (name.isEmpty()) {
        QVariant prefix;
        // Without a data module, or without this column in the configuration, prefix stays invalid
        // and the installation's default prefix is used.
        if (DM) {
            DM->fCFG.Open();
            if (DM->fCFG.HasField(QStringLiteral("prefixbackup")))
                prefix = DM->fCFG.FieldByName(QStringLiteral("prefixbackup"));
        }
        name = DefaultBackupName(QDir::currentPath(), prefix,
                                 InstallSetting(QStringLiteral("backup/defaultprefix"), QStringLiteral("tarsel")),
                                 PgDatabase, QDateTime::currentDateTime());
    }
    // The extension is added to a given name too, so "x.zip" would become "x.zip.zip". Callers
    // pass the name without it.
    name += BackupExtension(format);
    result.fileName = name;
    say(backupText("msgRunning", "Sauvegarde en cours..."));

    const QString pgDump = FindPgTool(QStringLiteral("pg_dump"));
    if (pgDump.isEmpty()) {
        result.error = backupText("errNoPgDump", "Le programme pg_dump est introuvable : la sauvegarde ne peut pas être faite.");
        return result;
    }
    QStringList sequences;
    // Without an open connection the list stays empty; the dump still goes ahead and still leaves
    // out the tables themselves.
    if (DM && DM->PgConnection1->isOpen()) {
        try {
            sequences = SequencesOfExcludedTables(*DM->PgConnection1);
        } catch (const pg::PgError &e) {
            result.error = tarsel::errorText(e);
            return result;
        }
    }
    const TPgToolRun dump = PgDumpRun(pgDump, format, name, sequences);
    const TPgToolResult run = RunPgTool(dump, idle);
    if (!run.started) {
        result.error = run.stderrText;
        return result;
    }
    // Set only once the program has run. Earlier failures leave the initial 0, so callers must
    // test ok and not exitCode.
    result.exitCode = run.exitCode;
    if (run.exitCode != 0) {
        result.error = backupText("errDumpFailed",
                                  "Il semble qu'une erreur se soit produite pendant la sauvegarde : résultat = %1\r\n"
                                  "Le fichier \"%2backup.log\" contient un diagnostic")
                           .arg(run.exitCode)
                           .arg(currentFolder());
        // The tool's own words, so that nobody has to open the log to learn what went wrong.
        QFile log(dump.stderrFile);
        // If the log cannot be opened, the general message with the exit code stands alone.
        if (log.open(QIODevice::ReadOnly)) {
            result.reason = BackupLogReason(QString::fromLocal8Bit(log.readAll()));
            if (!result.reason.isEmpty())
                result.error += QStringLiteral("\r\n\r\n") + result.reason;
        }
        return result;
    }
    // Packing starts only after a dump that ended with code 0. The SQL file stays beside the
    // executable, where the next plain dump overwrites it.
    if (format == TBackupFormat::Zip) {
        say(backupText("msgCompressing", "Compression..."));
        try {
            ziparchive::addFile(name, QStringLiteral("backup.sql"), AppDir + QLatin1String("backup.sql"));
        } catch (const ziparchive::ZipError &e) {
            result.error = e.message();
            return result;
        }
    }
    say(backupText("msgDone", "Sauvegarde effectuée"));
    // Set last, so every early return above reports failure.
    result.ok = true;
    return result;
}

// Completion goes to the main window's passing alert, never to a modal box: an unattended "backup="
// run must end by itself.
static void announceBackupDone(const QString &fileName)
{
    // Without a main window the message goes to standard output.
    if (FMain)
        FMain->Alert(backupText("msgDone", "Sauvegarde effectuée"), fileName);
    else
        std::printf("%s : %s\n", backupText("msgDone", "Sauvegarde effectuée").toLocal8Bit().constData(),
                    fileName.toLocal8Bit().constData());
}

bool RunCommandLineBackup(const QString &name, TBackupFormat format)
{
    // No status callback is passed, as there is no label to fill; events are still handled during
    // the dump.
    const TBackupResult r = MakeBackup(name, format, {}, [] { QCoreApplication::processEvents(); });
    if (r.ok)
        announceBackupDone(r.fileName);
    else
        ui::ShowError(r.error); // unattended: standard error (the start-up installed those messages)
    return r.ok;
}

TFBackup::TFBackup(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FBackup"));
    setWindowTitle(backupText("Caption", "Sauvegarde"));
    // The window is deleted once it closes, so it has to be created with new and not used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    BGo = new QPushButton(backupText("BGo", "Démarrer la sauvegarde"), this);
    BGo->setObjectName(QStringLiteral("BGo"));
    BGo->setDefault(true);
    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    pb->hide();
    lab = new QLabel(this);
    lab->setObjectName(QStringLiteral("lab"));
    lab->setAlignment(Qt::AlignCenter);
    layout->addWidget(BGo);
    layout->addStretch();
    layout->addWidget(pb);
    layout->addWidget(lab);
    connect(BGo, &QPushButton::clicked, this, &TFBackup::BGoClick);
    // Changes the title and button at once; the status label keeps its text until the next
    // message. With this as context, the connection ends with the window.
    connect(&LanguageManager(), &TLanguageManager::languageChanged, this, [this] {
        setWindowTitle(backupText("Caption", "Sauvegarde"));
        BGo->setText(backupText("BGo", "Démarrer la sauvegarde"));
    });
}

bool TFBackup::DoBackup(const QString &Filename)
{
    // The dump handles events while it waits, so an enabled button could start a second backup
    // inside the first.
    BGo->setEnabled(false);
    if (Format == TBackupFormat::Zip) {
        pb->setRange(0, 0); // the plain dump gives no percentage
        pb->show();
    }
    lastResult = MakeBackup(
        Filename, Format,
        [this](const QString &text) {
            lab->setText(text);
            // Paints at once, because packing the file does not call idle and the new text would
            // otherwise appear only afterwards.
            repaint();
        },
        [] { QCoreApplication::processEvents(); });
    pb->hide();
    BGo->setEnabled(true);
    if (!lastResult.ok) {
        ui::ShowError(lastResult.error);
        return false;
    }
    // lastResult belongs to the window, so it is read before close() sets the deletion in motion.
    announceBackupDone(lastResult.fileName);
    close();
    return true;
}

void TFBackup::BGoClick()
{
    DoBackup(QString());
}
