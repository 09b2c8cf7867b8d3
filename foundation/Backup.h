#pragma once
// Backup: the window TFBackup and the routines behind it. The whole database goes into one file made
// by PostgreSQL's pg_dump: a custom-format archive (".backup", without the tables tmp* and debug), or a
// plain SQL dump written to "backup.sql" beside the executable and zipped (".zip", one entry
// "backup.sql"). The dump's diagnostics go to "backup.log" in the current folder.
//
// The PostgreSQL programs get the connection's host, port, user and database as arguments; the
// password and the TLS settings reach them only through their own environment, never the program's
// own nor the command line.

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace pg {
class PgConnection;
}
class QLabel;
class QProgressBar;
class QPushButton;

enum class TBackupFormat { Custom, Zip };

// A PostgreSQL client program: beside the executable, else in the folder "pg_config --bindir" names,
// else the newest of Debian's versioned folders, else on PATH. Empty when there is none.
QString FindPgTool(const QString &name);

// The environment of a PostgreSQL client program: base plus PGPASSWORD (when there is a password),
// the TLS settings of the main connection (PGSSLMODE, PGSSLCERT, PGSSLKEY, PGSSLROOTCERT, PGSSLCRL)
// and the application name.
QProcessEnvironment PgToolEnvironment(const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment());

// Connection arguments: host, port and user of the main connection.
QStringList PgToolConnectionArguments();

// One run of a client program.
struct TPgToolRun
{
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
    QString workingDir;
    QString stderrFile; // empty: the error output is kept in stderrText
    QString stdoutFile; // empty: the standard output is kept in stdoutText
};
struct TPgToolResult
{
    bool started = false;
    int exitCode = -1; // -1 when it did not start or crashed
    QString stderrText;
    QByteArray stdoutText;
    bool ok() const { return started && exitCode == 0; }
};
// Runs the program and waits for it, calling idle about every 100 ms (the window repaints).
TPgToolResult RunPgTool(const TPgToolRun &run, const std::function<void()> &idle = {});

// The default name without extension: folder + "/" + P + "_" + database + "_" + now as
// yyyyMMddhhmmss, where P is prefixbackup + "_" when that is neither null nor empty (two underscores
// in the name), otherwise defaultPrefix (one underscore).
QString DefaultBackupName(const QString &folder, const QVariant &prefixbackup, const QString &defaultPrefix,
                          const QString &database, const QDateTime &now);
QString BackupExtension(TBackupFormat format); // ".backup" / ".zip"

// The pg_dump run that writes fileName (custom format) or AppDir + "backup.sql" (plain form), without
// the tables tmp* and debug of every schema and the given sequences (exact, quoted patterns).
TPgToolRun PgDumpRun(const QString &pgDump, TBackupFormat format, const QString &fileName,
                     const QStringList &excludedSequences = {});
// The sequences used only by the left-out tables, as exact pg_dump patterns ("\"schema\".\"name\"").
QStringList SequencesOfExcludedTables(pg::PgConnection &connection);

struct TBackupResult
{
    bool ok = false;
    QString fileName; // with its extension
    int exitCode = 0;
    QString error;    // the message shown for a failure, the tool's reason included
    QString reason;   // the dump program's own message from backup.log (empty when it gave none)
};
// The reason a failed dump program gives in its error output: from its first error line to the end,
// else its last line.
QString BackupLogReason(const QString &logText);
// Makes a backup into baseName + extension (an empty baseName: the default name, from the
// configuration row's prefixbackup). status receives the status texts.
TBackupResult MakeBackup(const QString &baseName, TBackupFormat format,
                         const std::function<void(const QString &)> &status = {},
                         const std::function<void()> &idle = {});

// The command line's "backup=" run ("%DATE%" already replaced at start-up; the extension is added).
// Shows the outcome as the window does and returns whether the backup was made.
bool RunCommandLineBackup(const QString &name, TBackupFormat format = TBackupFormat::Custom);

class TFBackup : public QWidget
{
    Q_OBJECT
public:
    explicit TFBackup(QWidget *parent = nullptr);

    // An empty name asks for the default name. Closes the window after a successful backup.
    bool DoBackup(const QString &Filename);
    void BGoClick();

    TBackupFormat Format = TBackupFormat::Custom;
    QPushButton *BGo;
    QLabel *lab;
    QProgressBar *pb;
    TBackupResult lastResult;
};
