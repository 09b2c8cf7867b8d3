// Backup and restore with PostgreSQL's own programs on a real server: both backup forms, restore
// round trips, failures reported as failures, the password kept out of the child's arguments, the
// session put back after a plain restore.
#include "foundation/Backup.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/LangConsts.h"
#include "foundation/PgConnect.h"
#include "foundation/Restore.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/zip/Zip.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace {

// ASSERT_TRUE in a void helper returns from the helper alone: a file that cannot be opened marks
// the test as failed, but the calling test goes on.
void writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    // Closed before the permissions change and before anyone runs it: the content must be flushed,
    // and Linux refuses to execute a file that is still open for writing.
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}
// A missing file gives a null string instead of a failure here, so the caller's comparison with
// the expected text is what reports it.
QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Folders of a run: AppDir (where fake client programs may be put) and the current folder.
class Folders : public ::testing::Test
{
protected:
    // The reset comes first because it would wipe the values set below. Both folder globals end in
    // a slash since names are appended to them directly, as in AppDir + "pg_dump". The connection
    // values are placeholders that the tests look for in the arguments; BackupDb replaces them
    // with real ones.
    void SetUp() override
    {
        ASSERT_TRUE(app.isValid() && work.isValid());
        ResetProgramGlobals();
        AppDir = app.path() + "/";
        CurrentDir = work.path() + "/";
        // The current folder belongs to the whole process, so it is kept for TearDown. Moving into
        // the work folder makes backup.log land there.
        oldCwd = QDir::currentPath();
        QDir::setCurrent(work.path());
        PgServer = "127.0.0.1";
        PgPort = 5999;
        PgUser = "someone";
        PgDatabase = "tarsel";
        PgSchema = "tarsel,public";
    }
    // Runs before the two temporary folders are destroyed with the fixture, so the process is no
    // longer inside a folder about to be removed.
    void TearDown() override
    {
        QDir::setCurrent(oldCwd);
        ResetProgramGlobals();
    }
    // A stand-in client program that records its arguments and password variable, then exits.
    void fakeTool(const QString &name, int exitCode)
    {
        // The first redirection truncates the .seen file and the second appends, so it describes
        // the latest run. Each argument gets its own "arg:" line, which keeps one with spaces
        // whole. The two-argument arg() fills %1 and %2 together, then the exit code fills %3. The
        // word on the error output lets a test check where that stream goes.
        writeFile(app.filePath(name),
                  QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"arg:$a\"; done > \"%1/%2.seen\"\n"
                                 "echo \"env:$PGPASSWORD\" >> \"%1/%2.seen\"\necho diagnostic >&2\nexit %3\n")
                      .arg(work.path(), name)
                      .arg(exitCode)
                      .toUtf8(),
                  true);
    }
    QTemporaryDir app, work;
    QString oldCwd;
};

TEST(BackupNames, DefaultNameAndPrefixRules)
{
    // A fixed time makes the stamp predictable: 27 January 2025, 09:30:00 becomes 20250127093000.
    const QDateTime t(QDate(2025, 1, 27), QTime(9, 30, 0));
    // A configured prefix is followed by two underscores and the database name. When it is null or
    // empty, the third argument takes its place with a single underscore: "tarsel" and "prod" give
    // tarsel_prod_. A folder with or without its final slash gives the same path.
    EXPECT_EQ(DefaultBackupName("/data", QString("ACME"), "tarsel", "tarsel", t), "/data/ACME__tarsel_20250127093000");
    EXPECT_EQ(DefaultBackupName("/data/", QVariant(), "tarsel", "prod", t), "/data/tarsel_prod_20250127093000");
    EXPECT_EQ(DefaultBackupName("/data", QString(""), "lab", "prod", t), "/data/lab_prod_20250127093000");
    EXPECT_EQ(BackupExtension(TBackupFormat::Custom), ".backup");
    EXPECT_EQ(BackupExtension(TBackupFormat::Zip), ".zip");
}

TEST(RestoreRules, ArchiveOnlyForTheExactExtension)
{
    // The test is case-sensitive and looks at the end of the file name: a folder called x.backup
    // does not count, nor does a bare "backup" without its dot.
    EXPECT_TRUE(IsArchiveBackup("/x/nightly.backup"));
    EXPECT_TRUE(IsArchiveBackup("a.b.backup"));
    EXPECT_FALSE(IsArchiveBackup("/x/nightly.BACKUP"));
    EXPECT_FALSE(IsArchiveBackup("/x/nightly.zip"));
    EXPECT_FALSE(IsArchiveBackup("/x.backup/nightly"));
    EXPECT_FALSE(IsArchiveBackup("backup"));
}

TEST(RestoreRules, ExistingSchemasAndExtensionsAreLeftOutOfTheArchiveList)
{
    const QString list = "; Archive created\n5; 2615 16386 SCHEMA - tarsel postgres\n"
                         "6; 2615 16390 SCHEMA - fresh postgres\n2; 3079 16387 EXTENSION - hstore \n"
                         "300; 1259 17000 TABLE tarsel titres postgres\n";
    // A leading semicolon turns an entry of a pg_restore list into a comment, so that object is
    // skipped. Schema tarsel and extension hstore exist and get one; schema fresh does not exist
    // and stays active, and the table entry is untouched although it belongs to tarsel.
    const QString out = FilterRestoreList(list, {"tarsel", "public"}, {"hstore"});
    EXPECT_EQ(out, "; Archive created\n;5; 2615 16386 SCHEMA - tarsel postgres\n"
                   "6; 2615 16390 SCHEMA - fresh postgres\n;2; 3079 16387 EXTENSION - hstore \n"
                   "300; 1259 17000 TABLE tarsel titres postgres\n");
}

// The backup and restore windows had no English texts: the English interface showed them in French.
TEST(BackupWindows, FollowTheInterfaceLanguage)
{
    ASSERT_TRUE(SwitchInterfaceLanguage("en"));
    auto *backup = new TFBackup();
    auto *restore = new TFRestore();
    EXPECT_EQ(backup->windowTitle(), "Backup");
    EXPECT_EQ(backup->BGo->text(), "Start the backup");
    EXPECT_EQ(restore->windowTitle(), "Restore a backup");
    EXPECT_EQ(restore->Label1->text(), "Backup to restore...");
    EXPECT_EQ(restore->BRestore->text(), "Restore");
    // Both windows are still open here, so their texts must change in place; creating new windows
    // would not prove that.
    SwitchInterfaceLanguage("fr");
    EXPECT_EQ(backup->BGo->text(), "Démarrer la sauvegarde") << "an open window follows the switch";
    EXPECT_EQ(restore->BRestore->text(), "Restaurer");
    delete backup;
    delete restore;
}

// The dump program's reason: its error line and what follows, never its progress lines.
TEST(BackupRules, ReasonComesFromTheLogsErrorLines)
{
    // In order: the progress line before the error is dropped and the detail after it kept; the
    // French wording, with a space before its colon, is recognised and its CRLF trimmed; without
    // an error line, the line that is not progress is the reason; an empty log gives an empty
    // reason.
    const struct
    {
        const char *log;
        const char *reason;
    } cases[] = {
        {"pg_dump: reading extensions\npg_dump: error: connection to server failed\npg_dump: detail: no route\n",
         "pg_dump: error: connection to server failed\npg_dump: detail: no route"},
        {"pg_dump : erreur : n'a pas pu ouvrir le fichier\r\n", "pg_dump : erreur : n'a pas pu ouvrir le fichier"},
        {"pg_dump: reading schemas\nsomething went wrong\n\n", "something went wrong"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BackupLogReason(QString::fromUtf8(c.log)), QString::fromUtf8(c.reason)) << c.log;
}

TEST(RestoreRules, DumpPreparedForReplay)
{
    // The lower-case "alter table ... owner to" is there on purpose: owner statements must be
    // recognised in either case.
    const QString dump = "DROP TABLE IF EXISTS tarsel.codes;\nDROP EXTENSION IF EXISTS hstore;\n"
                         "DROP SCHEMA IF EXISTS tarsel;\nCREATE SCHEMA tarsel;\n"
                         "alter table tarsel.codes owner to someone;\nALTER TABLE x OWNER TO y;\n"
                         "CREATE TABLE tarsel.codes (id int);\n";
    // Dropped statements leave their line break behind, so seven lines stay seven. The schema and
    // the extension are not dropped, which is why CREATE SCHEMA must become IF NOT EXISTS: it
    // would fail on a schema already there. DROP TABLE stays, as the dump re-creates its tables.
    EXPECT_EQ(PrepareDumpForReplay(dump), "DROP TABLE IF EXISTS tarsel.codes;\n\n\n"
                                          "CREATE SCHEMA IF NOT EXISTS tarsel;\n\n\n"
                                          "CREATE TABLE tarsel.codes (id int);\n");
}

TEST_F(Folders, PasswordReachesTheDumpOnlyThroughItsEnvironment)
{
    PgPassword = "s3cret-Pw";
    fakeTool("pg_dump", 0);
    // Checked before the backup runs: if the lookup preferred an installed pg_dump to the one in
    // AppDir, nothing would be recorded and the checks below would mean little.
    ASSERT_EQ(FindPgTool("pg_dump"), AppDir + "pg_dump");
    const TBackupResult r = MakeBackup(work.filePath("nightly"), TBackupFormat::Custom);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.fileName, work.filePath("nightly.backup"));
    const QString seen = readFile(work.filePath("pg_dump.seen"));
    const QStringList args = seen.split('\n').filter(QRegularExpression("^arg:"));
    // The whole list is compared, order included, so an added or lost option shows up. The
    // database name comes last as a bare argument, and the exclusion patterns cover tmp and debug
    // tables in whatever schema they are.
    EXPECT_EQ(args, (QStringList{"arg:--verbose", "arg:--format=custom", "arg:--file=" + work.filePath("nightly.backup"),
                                 "arg:--username=someone", "arg:--exclude-table=*.tmp*", "arg:--exclude-table=*.debug",
                                 "arg:--compress=9", "arg:--host=127.0.0.1", "arg:--port=5999", "arg:tarsel"}));
    EXPECT_FALSE(args.join(' ').contains("s3cret-Pw"));
    EXPECT_TRUE(seen.contains("env:s3cret-Pw"));
    // The password must go into the child's environment without being set in this process. A
    // PGPASSWORD that was already there with another value is accepted.
    EXPECT_FALSE(qEnvironmentVariableIsSet("PGPASSWORD") && qEnvironmentVariable("PGPASSWORD") == "s3cret-Pw");
    EXPECT_EQ(readFile(work.filePath("backup.log")), "diagnostic\n"); // error output, current folder
}

TEST_F(Folders, TlsSettingsOfTheConnectionGoToTheChildEnvironment)
{
    QTemporaryDir certs;
    writeFile(certs.filePath("client.crt"), "x");
    writeFile(certs.filePath("client.key"), "x");
    writeFile(certs.filePath("root.crt"), "x");
    InitPgConnect(nullptr, "tarsel");
    // The mode and the root certificate must be in the globals before SetupSsl runs. Mode 5 is
    // expected to come out as verify-full in the child's environment.
    PgSslMode = 5;
    PgRootCA = certs.filePath("root.crt");
    ui::ScopedRecordingMessages msgs; // the key check fails on these stand-in files: no TLS key set
    SetupSsl();
    // Starting from an empty environment shows that the variables come from the function and not
    // from the machine running the test. With no password set, PGPASSWORD must be absent.
    const QProcessEnvironment env = PgToolEnvironment(QProcessEnvironment());
    EXPECT_EQ(env.value("PGSSLMODE"), "verify-full");
    EXPECT_EQ(env.value("PGSSLROOTCERT"), certs.filePath("root.crt"));
    EXPECT_FALSE(env.contains("PGPASSWORD"));
}

TEST_F(Folders, AFailingDumpIsReportedWithItsCodeItsReasonAndTheWindowStaysOpen)
{
    // The first line on the error output is mere progress and must not reach the message; the
    // second is the reason. Exit code 3 is the number the message has to quote.
    writeFile(app.filePath("pg_dump"),
              "#!/bin/sh\necho 'pg_dump: last built-in OID is 16383' >&2\n"
              "echo 'pg_dump: error: could not open output file \"/nonexistent/x.backup\": No such file or directory' >&2\n"
              "exit 3\n",
              true);
    ui::ScopedRecordingMessages msgs;
    auto *w = new TFBackup();
    w->show();
    // QPointer turns null when its window is deleted, so it can tell afterwards whether the failed
    // backup closed and freed the window.
    QPointer<TFBackup> guard(w);
    EXPECT_FALSE(w->DoBackup(work.filePath("n")));
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown[0].type, ui::MsgType::Error);
    EXPECT_EQ(msgs.rec.shown[0].text,
              "Il semble qu'une erreur se soit produite pendant la sauvegarde : résultat = 3\r\nLe fichier \""
                  + CurrentDir
                  + "backup.log\" contient un diagnostic\r\n\r\npg_dump: error: could not open output file "
                    "\"/nonexistent/x.backup\": No such file or directory")
        << "the Part's message, then the tool's own reason from backup.log";
    EXPECT_TRUE(guard);
    delete w;
}

TEST_F(Folders, ARestoreWhoseProgramFailsIsReportedAsFailed)
{
    DM = new TDM();
    fakeTool("pg_restore", 0); // --list succeeds...
    writeFile(app.filePath("pg_restore"),
              "#!/bin/sh\ncase \"$1\" in --list) exit 0;; esac\necho 'pg_restore: error: boom' >&2\nexit 1\n", true);
    // DM is not connected: closing the shared tables must fail cleanly, not report success.
    TRestoreResult r;
    // Without a connection the restore may either throw or return a failed result; both count as a
    // failure, and a result that says ok fails the test.
    try {
        r = RestoreBackup(work.filePath("x.backup"));
    } catch (const std::exception &) {
        r.ok = false;
    }
    EXPECT_FALSE(r.ok);
    delete DM;
    DM = nullptr;
}

// A database of the installed schema with the program's connection on it.
class BackupDb : public Folders
{
protected:
    // Folders::SetUp resets the globals and fills in placeholder values, so the real server's
    // values must be assigned after it. They must also be complete before ConnectDatabase, and the
    // connection must be open before the shared tables and the inserts that use it.
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        Folders::SetUp();
        db = std::make_unique<testdb::TestDatabase>();
        PgServer = db->host();
        PgPort = db->port();
        PgUser = db->user();
        PgOwner = PgUser;
        PgDatabase = db->name();
        PgSchema = "tarsel,public";
        PgPassword.clear();
        DM = new TDM();
        InitPgConnect(DM->PgConnection1.get(), "tarsel-tests");
        QString err;
        ASSERT_TRUE(ConnectDatabase(err)) << err.toStdString();
        DM->OpenGlobalTables();
        c().exec("INSERT INTO titres (idtitre, nom) VALUES (1,'Un'),(2,'Deux'),(3,'Trois')");
        c().exec("INSERT INTO supports (idsupport, nom) VALUES (10,'Album')");
        // No idcode is given, so the keys come from the table's sequence, which the archive test
        // then looks for in the backup.
        c().exec("INSERT INTO codes (idsupport, codetype, code, provider) VALUES (10,'UPC','1','D'),(10,'REF','R','D')");
        c().exec("INSERT INTO debug (t) VALUES ('kept')"); // left out of backups, kept by restores
    }
    void TearDown() override
    {
        // DM can still be null if SetUp stopped early. It goes before the database object because
        // PostgreSQL refuses to drop a database that still has a session on it.
        if (DM) {
            delete DM;
            DM = nullptr;
        }
        db.reset();
        Folders::TearDown();
    }
    pg::PgConnection &c() { return *DM->PgConnection1; }
    // Maps each quoted schema.table name to its row count, so comparing two maps finds missing or
    // extra tables as well as lost rows. Views are not listed. Changed values do not show, which
    // is why the round-trip tests also read back one title.
    QMap<QString, int> counts()
    {
        QMap<QString, int> out;
        const pg::PgResult r = c().exec("SELECT table_schema, table_name FROM information_schema.tables "
                                        "WHERE table_schema IN ('tarsel','audit','public') AND table_type='BASE TABLE'");
        for (int i = 0; i < r.rowCount(); ++i) {
            const QString t = pg::quoteIdent(r.text(i, 0)) + "." + pg::quoteIdent(r.text(i, 1));
            out[t] = c().selectValue("SELECT count(*) FROM " + t).toInt();
        }
        return out;
    }
    // One change of each kind: codes goes from 2 rows to 0, titres from 3 to 4, and the remaining
    // titles get another name. A restore has to undo all three.
    void spoil()
    {
        c().exec("DELETE FROM codes");
        c().exec("UPDATE titres SET nom='changed'");
        c().exec("INSERT INTO titres (idtitre, nom) VALUES (4,'Quatre')");
    }
    void expectSessionBack()
    {
        // A plain dump from pg_dump empties search_path for the session that replays it, so
        // unqualified names would stop working unless it is put back. Spaces are removed because
        // the way the server writes the list does not matter here.
        EXPECT_EQ(c().selectValue("SHOW search_path").toString().remove(' '), "tarsel,public");
        // The second argument makes a missing setting come back as NULL instead of an error, so a
        // lost setting shows as a failed comparison.
        EXPECT_EQ(c().selectValue("SELECT current_setting('myvars.owner', true)").toString(), PgOwner);
        EXPECT_EQ(c().selectValue("SELECT current_setting('myvars.schema', true)").toString(), PgSchema);
        EXPECT_EQ(c().selectValue("SELECT count(*) FROM titres").toInt() > 0, true); // unqualified names work
    }
    std::unique_ptr<testdb::TestDatabase> db;
};

TEST_F(BackupDb, CustomArchiveRoundTrip)
{
    const TBackupResult b = MakeBackup(work.filePath("full"), TBackupFormat::Custom);
    ASSERT_TRUE(b.ok) << b.error.toStdString() << readFile(work.filePath("backup.log")).toStdString();
    // Taken after the backup and before spoil, so it is the state the restore must bring back.
    const QMap<QString, int> before = counts();

    QProcess list;
    list.start(FindPgTool("pg_restore"), {"--list", b.fileName});
    ASSERT_TRUE(list.waitForFinished(60000));
    const QString toc = QString::fromUtf8(list.readAllStandardOutput());
    EXPECT_EQ(list.exitCode(), 0);
    EXPECT_TRUE(toc.contains("TABLE DATA tarsel titres"));
    // Covers both the table definitions and their data, for names that begin with tmp or debug.
    EXPECT_FALSE(toc.contains(QRegularExpression("TABLE( DATA)? tarsel (tmp|debug)")));
    EXPECT_TRUE(toc.contains("TABLE DATA tarsel codes"));
    // The sequence behind debug's key goes with it: a restore could not drop it while debug stays.
    EXPECT_FALSE(toc.contains("debug_ser_seq"));
    EXPECT_TRUE(toc.contains("SEQUENCE tarsel codes_idcode_seq"));

    spoil();
    const TRestoreResult r = RestoreBackup(b.fileName);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(counts(), before); // the tables left out of the backup are still there
    EXPECT_EQ(c().selectValue("SELECT nom FROM titres WHERE idtitre=2").toString(), "Deux");
    // The restore closes the shared tables, so it must have opened them again by the time it
    // returns.
    EXPECT_TRUE(DM->fCFG.Active());
    expectSessionBack();
}

TEST_F(BackupDb, ZipOfThePlainDumpRoundTripAndSessionPutBack)
{
    ui::ScopedRecordingMessages msgs;
    const TBackupResult b = MakeBackup(work.filePath("full"), TBackupFormat::Zip);
    ASSERT_TRUE(b.ok) << b.error.toStdString() << readFile(work.filePath("backup.log")).toStdString();
    EXPECT_EQ(b.fileName, work.filePath("full.zip"));
    // The dump is the single entry, under the fixed name by which the restore finds it in the zip.
    EXPECT_EQ(ziparchive::listEntries(b.fileName), QStringList{"backup.sql"});
    EXPECT_TRUE(QFile::exists(AppDir + "backup.sql")); // the work copy stays
    const QMap<QString, int> before = counts();

    spoil();
    const TRestoreResult r = RestoreBackup(b.fileName);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(c().selectValue("SELECT nom FROM titres WHERE idtitre=2").toString(), "Deux");
    expectSessionBack();
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join('\n').toStdString();
}

TEST_F(BackupDb, FailedRestoresAreReportedAndChangeNothing)
{
    const QMap<QString, int> before = counts();
    // A dump whose replay fails half-way: the statements before the failure are undone too.
    writeFile(work.filePath("backup.sql"), "DELETE FROM codes;\nINSERT INTO titres (idtitre, nom) VALUES (9,'x');\n"
                                           "INSERT INTO nosuchtable VALUES (1);\n");
    ziparchive::addFile(work.filePath("bad.zip"), "backup.sql", work.filePath("backup.sql"));
    TRestoreResult r = RestoreBackup(work.filePath("bad.zip"));
    EXPECT_FALSE(r.ok);
    // The replay stops at the first failing statement, so a single error is listed. The DELETE and
    // the INSERT before it had succeeded, and the unchanged counts show they were rolled back:
    // codes still has 2 rows and titres 3.
    ASSERT_EQ(r.statementErrors.size(), 1);
    EXPECT_TRUE(r.statementErrors[0].contains("nosuchtable"));
    EXPECT_EQ(counts(), before);
    expectSessionBack();

    // A zip without the dump: the extraction error, and the shared tables are open again.
    ziparchive::addFile(work.filePath("other.zip"), "readme.txt", work.filePath("backup.sql"));
    // The content is the same dump, but under another entry name: the name decides, not what is
    // inside.
    r = RestoreBackup(work.filePath("other.zip"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("backup.sql"));
    EXPECT_TRUE(DM->fCFG.Active());

    // An upper-case extension is a zip, not an archive.
    writeFile(work.filePath("nightly.BACKUP"), "PGDMP garbage");
    r = RestoreBackup(work.filePath("nightly.BACKUP"));
    EXPECT_FALSE(r.ok);
    // No statement errors, because the extraction fails before there is a dump to replay.
    EXPECT_TRUE(r.statementErrors.isEmpty());

    // A damaged archive: pg_restore fails, and so does the restore.
    writeFile(work.filePath("damaged.backup"), "PGDMP garbage");
    r = RestoreBackup(work.filePath("damaged.backup"));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(counts(), before);
    expectSessionBack();
}

TEST_F(BackupDb, ArchiveRestoreFailingInsideTheServerUndoesEverything)
{
    const TBackupResult b = MakeBackup(work.filePath("full"), TBackupFormat::Custom);
    ASSERT_TRUE(b.ok) << b.error.toStdString();
    spoil();
    // The state to keep is the spoiled one: titres with 4 rows and codes empty. A restore that got
    // part of the way would bring back codes or the old titles.
    const QMap<QString, int> spoiled = counts();
    // An object outside the backup that depends on a table it re-creates: the drop is refused.
    c().exec("CREATE VIEW public.blocker AS SELECT * FROM tarsel.titres");
    const TRestoreResult r = RestoreBackup(b.fileName);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("pg_restore")) << r.error.toStdString();
    // The blocking view does not disturb this comparison, as counts lists base tables only.
    EXPECT_EQ(counts(), spoiled);
    EXPECT_EQ(c().selectValue("SELECT nom FROM titres WHERE idtitre=2").toString(), "changed");
}

TEST_F(BackupDb, DefaultNameFromTheConfigurationPrefix)
{
    fakeTool("pg_dump", 0);
    c().exec("UPDATE config SET prefixbackup='ACME'");
    TBackupResult r = MakeBackup(QString(), TBackupFormat::Custom);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(work.path() + "/ACME__" + db->name() + "_")
                                   + "\\d{14}\\.backup$")
                    .match(r.fileName)
                    .hasMatch())
        << r.fileName.toStdString();
    c().exec("UPDATE config SET prefixbackup=NULL");
    r = MakeBackup(QString(), TBackupFormat::Zip);
    EXPECT_TRUE(QRegularExpression("/tarsel_" + QRegularExpression::escape(db->name()) + "_\\d{14}\\.zip$")
                    .match(r.fileName)
                    .hasMatch())
        << r.fileName.toStdString();
}

TEST_F(BackupDb, RestoreWindowAsksFirstAndReportsTheOutcome)
{
    const TBackupResult b = MakeBackup(work.filePath("w"), TBackupFormat::Zip);
    ASSERT_TRUE(b.ok);
    spoil();
    ui::ScopedRecordingMessages msgs;
    TFRestore *w = new TFRestore();
    w->EBackupFile->setText(b.fileName);
    // Answers are queued before the click because the window asks during it. After a cancel, codes
    // must still be empty as spoil left it; after OK its 2 rows are back.
    msgs.rec.answers = {ui::mrCancel};
    w->BRestoreClick();
    EXPECT_FALSE(w->lastRan);
    EXPECT_EQ(c().selectValue("SELECT count(*) FROM codes").toInt(), 0);

    msgs.rec.answers = {ui::mrOk};
    w->BRestoreClick();
    EXPECT_TRUE(w->lastResult.ok) << w->lastResult.error.toStdString();
    EXPECT_EQ(c().selectValue("SELECT count(*) FROM codes").toInt(), 2);
    EXPECT_EQ(w->LStatus->text(), "Terminé");
    ASSERT_FALSE(msgs.rec.shown.isEmpty());
    EXPECT_EQ(msgs.rec.shown.last().text, "Restauration effectuée");
    EXPECT_EQ(msgs.rec.shown.last().caption, "Restauration");
    delete w;
}

// A backup made where a role had rights, restored on a server without that role: every row comes
// back (the all-or-nothing restore used to stop at "role ... does not exist"), the grant is named, and
// the same object's grants to roles that do exist stay.
TEST_F(BackupDb, GrantsToARoleTheTargetLacksAreLeftOutAndNamed)
{
    for (const TBackupFormat format : {TBackupFormat::Custom, TBackupFormat::Zip}) {
        SCOPED_TRACE(format == TBackupFormat::Custom ? "archive" : "zipped plain dump");
        // Roles belong to the whole server, not to one database, so the process id keeps parallel
        // runs apart and the format number keeps the two rounds apart.
        const QString suffix = QString::number(QCoreApplication::applicationPid()) + "_" + QString::number(int(format));
        const QString gone = "clerk_" + suffix, kept = "keeper_" + suffix;
        c().exec("CREATE ROLE " + gone + "; CREATE ROLE " + kept);
        c().exec("GRANT SELECT ON tarsel.titres TO " + gone + "; GRANT SELECT, UPDATE ON tarsel.titres TO " + kept);
        const TBackupResult b = MakeBackup(work.filePath("roles"), format);
        ASSERT_TRUE(b.ok) << b.error.toStdString();
        const QMap<QString, int> before = counts();
        // PostgreSQL refuses to drop a role that still holds privileges, hence the REVOKE first.
        // The backup already contains the grant, so the restore now meets a role that is gone.
        c().exec("REVOKE ALL ON tarsel.titres FROM " + gone + "; DROP ROLE " + gone);

        spoil();
        const TRestoreResult r = RestoreBackup(b.fileName);
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(counts(), before);
        EXPECT_EQ(c().selectValue("SELECT nom FROM titres WHERE idtitre=2").toString(), "Deux");
        ASSERT_EQ(r.leftOutGrants.size(), 1) << r.leftOutGrants.join('\n').toStdString();
        EXPECT_TRUE(r.leftOutGrants[0].contains(gone) && r.leftOutGrants[0].contains("titres"))
            << r.leftOutGrants[0].toStdString();
        // The restore re-creates titres, which loses its grants, so this right can only come from
        // the backup's own GRANT.
        EXPECT_TRUE(c().selectValue("SELECT has_table_privilege(:r, 'tarsel.titres', 'UPDATE')",
                                    pg::PgParams({"r"}, {kept}))
                        .toBool())
            << "the grant to a role that exists is restored";
        EXPECT_TRUE(r.statementErrors.isEmpty()) << r.statementErrors.join('\n').toStdString();
        // Dropping the test database would not remove this role, so it is taken away here.
        c().exec("REVOKE ALL ON tarsel.titres FROM " + kept + "; DROP ROLE " + kept);
    }
}

TEST(RestoreRules, RolesNamedByPrivilegeStatements)
{
    // Unquoted names are folded to lower case as the server does, while quoted ones keep their
    // case and may contain a comma. PUBLIC is not a role and is never listed. Default privileges
    // name two roles, the one they are set for and the one that receives them. A table called
    // grants must not be taken for a GRANT.
    const struct
    {
        const char *statement;
        QStringList roles;
    } cases[] = {
        {"GRANT SELECT ON TABLE tarsel.titres TO clerk;", {"clerk"}},
        {"GRANT ALL ON SCHEMA tarsel TO clerk WITH GRANT OPTION;", {"clerk"}},
        {"GRANT SELECT ON TABLE tarsel.titres TO \"Clerk, Two\", bob;", {"Clerk, Two", "bob"}},
        {"GRANT USAGE ON SCHEMA public TO PUBLIC;", {}},
        {"REVOKE ALL ON SCHEMA public FROM PUBLIC;", {}},
        {"REVOKE ALL ON TABLE tarsel.titres FROM Clerk;", {"clerk"}},
        {"ALTER DEFAULT PRIVILEGES FOR ROLE owner IN SCHEMA tarsel GRANT SELECT ON TABLES TO reader;",
         {"owner", "reader"}},
        {"CREATE TABLE grants (a int);", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RolesNamedBy(QString::fromUtf8(c.statement)), c.roles) << c.statement;

    QStringList leftOut;
    const QString dump = LeaveOutGrantsToMissingRoles(
        "CREATE TABLE t (a int);\nREVOKE ALL ON TABLE t FROM PUBLIC;\nGRANT SELECT ON TABLE t TO gone;\n"
        "GRANT SELECT ON TABLE t TO here;\n",
        {"here", "postgres"}, &leftOut);
    // The statement for the missing role leaves an empty line and is reported word for word. The
    // one about PUBLIC stays although PUBLIC is not in the list of existing roles.
    EXPECT_EQ(dump, "CREATE TABLE t (a int);\nREVOKE ALL ON TABLE t FROM PUBLIC;\n\nGRANT SELECT ON TABLE t TO here;\n");
    EXPECT_EQ(leftOut, QStringList{"GRANT SELECT ON TABLE t TO gone;"});
}

TEST_F(BackupDb, CommandLineBackupAddsTheExtension)
{
    ui::ScopedRecordingMessages msgs;
    // The name is given without an extension and comes out as a custom archive, ending in .backup.
    EXPECT_TRUE(RunCommandLineBackup(work.filePath("nightly_20250127-093000")));
    EXPECT_TRUE(QFile::exists(work.filePath("nightly_20250127-093000.backup")));
    // A modal box here kept an unattended "backup=" run from ever ending.
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join("|").toStdString();
}

} // namespace
