// Start-up against a real server: the failure table, session values, settings, query helpers,
// windows opened once. The server scripts are small stand-ins written into a temporary AppDir.
#include "foundation/DMQ.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/MainWindow.h"
#include "foundation/Settings.h"
#include "foundation/WindowHelpers.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/text/Currency.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextEdit>

namespace {

// Tables the start-up reads, made by the fixture so that the scripts only define functions.
const char *const Schema = R"SQL(
CREATE SCHEMA tarsel;
CREATE TABLE tarsel.config (lastversiondbupdate varchar(15), listmultiinstances boolean,
                            statementsversion varchar(100));
INSERT INTO tarsel.config VALUES ('old', false, '');
CREATE TABLE tarsel.settings (token text, value text);
CREATE TABLE tarsel.translations (idtrad serial, language varchar(2), context text, token text, translation text);
CREATE TABLE tarsel.projets (idprojet serial, nom varchar(50));
CREATE TABLE tarsel.typessupports (idtypesupport serial, nom text);
CREATE TABLE tarsel.pays (idpays serial, pays varchar(50));
CREATE TABLE tarsel.distributeurs (iddistributeur serial, nom varchar(40));
CREATE TABLE tarsel.typesdistributeurs (idtypedistributeur serial, libelle varchar(30));
CREATE TABLE tarsel.categoriessupports (id_categoriesupport serial, libelle varchar(30));
CREATE TABLE tarsel.tags (idtag serial, name text);
CREATE TABLE tarsel.societes (idsociete serial, nom text);
CREATE TABLE tarsel.castings (id int);
CREATE TABLE tarsel.tmp_a (id int);
CREATE TABLE public.labels (idlabel serial, name varchar(100), scpp_labelid int);
)SQL";

// Builds a script that defines a function leaving a marker row when called. QString::arg fills
// every %1 in the text, so okFunction("upgradedb") defines upgradedb() and the row token
// 'ran.upgradedb', which ran() looks for. CREATE OR REPLACE lets the same script run again when a
// test starts the program several times on one database.
QString okFunction(const char *name)
{
    return QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS void LANGUAGE plpgsql AS $$ BEGIN "
                          "INSERT INTO settings VALUES ('ran.%1', current_user); END $$;\n")
        .arg(QLatin1String(name));
}
// The marker row is written before the exception is raised, so its absence afterwards shows that
// the call was undone. Qt replaces %1 before the server sees the text, so RAISE receives the plain
// message 'upgradedb failed' with no placeholder of its own.
QString failingFunction(const char *name)
{
    return QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS void LANGUAGE plpgsql AS $$ BEGIN "
                          "INSERT INTO settings VALUES ('ran.%1', current_user); "
                          "RAISE EXCEPTION '%1 failed'; END $$;\n")
        .arg(QLatin1String(name));
}

// The tests work through two sessions: the program's own, opened by RunStartup, and admin, which
// prepares data and checks results. As admin is a separate session, it sees nothing that the
// program has not committed, which is what makes the marker rows proof of a commit.
class Startup : public ::testing::Test
{
protected:
    // If a check stops this method early, TearDown still runs, with the pointers below still null.
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        ASSERT_TRUE(appDir.isValid());
        db = std::make_unique<testdb::TestDatabase>(false);
        admin = std::make_unique<pg::PgConnection>(pg::PgSettings::fromConninfo(db->conninfo()));
        admin->open();
        admin->exec(QString::fromUtf8(Schema));
        // This is the full set with which a start succeeds without a message. A test changes or
        // removes entries before calling start(), which writes the files.
        scripts = {
            {"brellCommonFunctions.sql", "SELECT 1;\n"},
            {"sql-functions.sql", "SELECT 1;\n"},
            {"upgradedb-tarsel.sql", okFunction("upgradedb")},
            {"upgradedb-annuaire.sql", okFunction("upgradedb_annuaire")},
            {"sql-functions2.sql", "SELECT 1;\n"},
            {"brellaudittrail.sql", okFunction("addaudittrailsupport")},
            {"decomptes-1.0.sql", "INSERT INTO settings VALUES ('ran.decomptes-1.0', current_user);\n"},
            {"decomptes-new.sql", "INSERT INTO settings VALUES ('ran.decomptes-new', current_user);\n"},
        };
        ResetProgramGlobals();
    }
    // The program's modules go first, since they hold a connection of their own. The admin
    // connection follows and the database object goes last, so that neither connection outlives
    // it.
    void TearDown() override
    {
        FreeStartupModules();
        ResetProgramGlobals();
        admin.reset();
        db.reset();
    }

    // Existing files are truncated and rewritten, but a file whose entry has left the map is not
    // deleted. An entry must therefore be removed before the first write. A failed ASSERT leaves
    // this method only, so the caller goes on with the test marked as failed.
    void writeScripts()
    {
        for (auto it = scripts.cbegin(); it != scripts.cend(); ++it) {
            QFile f(appDir.filePath(it.key()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(it.value().toUtf8());
        }
    }
    // Gives the command line as name=value items that point the program at the test database. The
    // extra items come after the fixture's own four.
    QStringList args(const QStringList &extra = {}) const
    {
        return QStringList{"db=" + db->name(), "srv=" + db->host(), "port=" + QString::number(db->port()),
                           "user=" + db->user()}
            + extra;
    }
    // Writes the scripts, points AppDir at them and runs the whole start-up. To call it twice in
    // one test, free the modules and reset the globals in between.
    TStartupResult start(const QStringList &extra = {})
    {
        writeScripts();
        // QTemporaryDir::path() has no trailing separator, and AppDir is expected to end with one.
        AppDir = appDir.path() + "/";
        TStartupOptions o;
        o.arguments = args(extra);
        o.createLateModules = [this] { lateModulesCreated = true; };
        return RunStartup(o);
    }
    QVariant adminValue(const QString &sql) { return admin->selectValue(sql); }
    // The name is pasted into the SQL text, so pass plain literals without quotes. A count above
    // zero is enough, as repeated starts may leave the same marker several times.
    bool ran(const QString &what)
    {
        return adminValue("SELECT count(*) FROM tarsel.settings WHERE token='ran." + what + "'").toInt() > 0;
    }

    // Plays the program's folder; Qt deletes it with its content when the fixture is destroyed.
    QTemporaryDir appDir;
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<pg::PgConnection> admin;
    // File name to script text, as written by writeScripts().
    QMap<QString, QString> scripts;
    // Set by the createLateModules callback. GoogleTest builds a new fixture for each test, so it
    // begins false, but a second start() within a test does not clear it.
    bool lateModulesCreated = false;
};

} // namespace

TEST_F(Startup, NormalStartRecordsTheVersionAndOpensTheMainWindow)
{
    // The recorder must be in place before the start so that the messages shown during it can be
    // counted.
    ui::ScopedRecordingMessages msgs;
    const TStartupResult r = start();
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join("|").toStdString();
    EXPECT_FALSE(r.startAborted);
    EXPECT_TRUE(r.mainWindowCreated);
    EXPECT_TRUE(lateModulesCreated);
    ASSERT_NE(DM, nullptr);
    ASSERT_NE(DMQ, nullptr);
    // Read through the admin session, so the version must have been committed and not merely set
    // in the program's own transaction.
    EXPECT_EQ(adminValue("SELECT lastversiondbupdate FROM tarsel.config").toString(), ProgramVersion);
    EXPECT_TRUE(ran("upgradedb") && ran("upgradedb_annuaire") && ran("addaudittrailsupport"));
    EXPECT_TRUE(ran("decomptes-1.0")) << "an empty statementsversion runs decomptes-1.0.sql";
    EXPECT_TRUE(ran("decomptes-new"));
    EXPECT_TRUE(IsSuperUser);
    // The session ends the start-up as the login role, with its session values.
    pg::PgConnection &c = *DM->PgConnection1;
    // current_user is the role in effect, not the one that logged in, so it would show a role
    // switch that was never undone. If the login role is postgres itself this check cannot tell
    // the two apart, which is why a later test uses a separate owner.
    EXPECT_EQ(c.selectValue("SELECT current_user").toString(), db->user());
    // No owner argument was given, so the session value is the default.
    EXPECT_EQ(c.selectValue("SELECT current_setting('myvars.owner')").toString(), "postgres");
    EXPECT_EQ(c.selectValue("SELECT current_setting('myvars.schema')").toString(), "tarsel,public");
    EXPECT_EQ(c.selectValue("SELECT current_setting('application_name')").toString(), "Tarsel " + ProgramVersion);
    EXPECT_TRUE(DM->fCFG.Active());
    // The fixture creates no table of genres, so this count follows the program's own list and
    // changes with it.
    EXPECT_EQ(DM->vtSCPPGenres.size(), 22);
    // The prefix is sixteen upper-case hexadecimal digits, a dot and the user name, such as
    // 00000000DEADBEEF.postgres. The anchors refuse anything before or after.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{16}\\.postgres$").match(UserKeyPrefix).hasMatch());
}

TEST_F(Startup, FailingUpgradeDbStillOpensWithoutRecordingTheVersion)
{
    // Replaces the good script before start() writes it. This failure is tolerated, whereas the
    // same failure in upgradedb_annuaire ends the start-up in the next test.
    scripts["upgradedb-tarsel.sql"] = failingFunction("upgradedb");
    ui::ScopedRecordingMessages msgs;
    const TStartupResult r = start();
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join("|").toStdString();
    EXPECT_FALSE(r.startAborted);
    EXPECT_TRUE(r.mainWindowCreated);
    // 'old' is the value the fixture inserted, so the row was left untouched.
    EXPECT_EQ(adminValue("SELECT lastversiondbupdate FROM tarsel.config").toString(), "old");
    EXPECT_FALSE(ran("upgradedb")) << "the failed call is undone alone";
    EXPECT_TRUE(ran("upgradedb_annuaire") && ran("addaudittrailsupport") && ran("decomptes-new"))
        << "the rest of the upgrade still ran and was committed";
}

TEST_F(Startup, FailingUpgradeDbAnnuaireAbortsWithoutMessage)
{
    scripts["upgradedb-annuaire.sql"] = failingFunction("upgradedb_annuaire");
    ui::ScopedRecordingMessages msgs;
    const TStartupResult r = start();
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join("|").toStdString();
    EXPECT_TRUE(r.startAborted);
    EXPECT_FALSE(r.mainWindowCreated);
    // Checks the global itself as well as the result flag, since other code reaches the window
    // through it.
    EXPECT_EQ(FMain, nullptr);
    EXPECT_TRUE(lateModulesCreated) << "the portal module is created whatever the outcome";
    EXPECT_NE(DMQ, nullptr);
    // upgradedb succeeded here, unlike in the previous test. Its marker is missing because the
    // whole upgrade transaction was undone, not just the failed call.
    EXPECT_FALSE(ran("upgradedb"));
    EXPECT_EQ(adminValue("SELECT lastversiondbupdate FROM tarsel.config").toString(), "old");
}

TEST_F(Startup, UnreachableServerShowsOneMessageAndNoMainWindow)
{
    const int closedPort = 1; // nothing listens on a privileged port here: connection refused
    // The steps of start() are repeated by hand because args() would add the address of the
    // working server.
    writeScripts();
    AppDir = appDir.path() + "/";
    TStartupOptions o;
    o.arguments = {"srv=127.0.0.1", "port=" + QString::number(closedPort), "user=jean.dupont", "pwd=Secret1"};
    o.createLateModules = [this] { lateModulesCreated = true; };
    ui::ScopedRecordingMessages msgs;
    const TStartupResult r = RunStartup(o);
    // An ASSERT and not an EXPECT, because the next lines read shown[0], which must exist.
    ASSERT_EQ(msgs.rec.shown.size(), 1) << msgs.rec.texts().join("|").toStdString();
    // Only the beginning is compared, as the connection error text that follows depends on the
    // system and its language.
    EXPECT_TRUE(msgs.rec.shown[0].text.startsWith("La connexion au serveur PostgreSQL a échoué : "));
    EXPECT_FALSE(msgs.rec.shown[0].text.contains("Secret1")) << "the password is never shown";
    EXPECT_TRUE(r.startAborted);
    EXPECT_FALSE(r.mainWindowCreated);
    EXPECT_TRUE(lateModulesCreated);
    EXPECT_NE(DMQ, nullptr);
    // The dot in the user argument is dropped from the name.
    EXPECT_EQ(PgUser, "jeandupont");
    EXPECT_TRUE(UserKeyPrefix.endsWith(".postgres")) << "the prefix is taken before the command line";
    // libpq reads PGPASSWORD from the environment, and child processes inherit it, so the password
    // must not stay there.
    EXPECT_FALSE(qEnvironmentVariable("PGPASSWORD").contains("Secret1"));
}

TEST_F(Startup, MissingAndFailingScriptsAreReportedByNameAndStartUpGoesOn)
{
    // Removed before the first write, so the file never exists in the folder.
    scripts.remove("sql-functions2.sql");
    // The first statement succeeds and the second fails. Whether the table exists afterwards tells
    // if the script was undone as a whole or only from the failing statement on.
    scripts["sql-functions.sql"] = "CREATE TABLE made_by_script (id int);\nSELECT no_such_function();\n";
    ui::ScopedRecordingMessages msgs;
    const TStartupResult r = start();
    // Two messages in the order in which the scripts are run: the failing sql-functions.sql, then
    // the missing sql-functions2.sql.
    ASSERT_EQ(msgs.rec.shown.size(), 2) << msgs.rec.texts().join("|").toStdString();
    EXPECT_TRUE(msgs.rec.shown[0].text.contains("sql-functions.sql"));
    EXPECT_TRUE(msgs.rec.shown[0].text.contains("no_such_function"));
    EXPECT_EQ(msgs.rec.shown[1].text, "Fichier non trouvé : " + appDir.path() + "/sql-functions2.sql");
    EXPECT_TRUE(r.mainWindowCreated);
    EXPECT_TRUE(ran("upgradedb")) << "the failed script does not abort the upgrade transaction";
    EXPECT_EQ(adminValue("SELECT lastversiondbupdate FROM tarsel.config").toString(), ProgramVersion);
    // to_regclass gives null for an unknown table instead of raising an error, and null arrives
    // here as an empty QVariant.
    EXPECT_EQ(adminValue("SELECT to_regclass('tarsel.made_by_script')::text"), QVariant())
        << "the failing script is undone as a whole";
}

// The statement-code file named by the database runs as the owner: a name that leaves the program's
// folder (or names nothing there) is refused by name and runs nothing, and the start-up goes on.
TEST_F(Startup, StatementCodeFileMustBeAPlainFileBesideTheProgram)
{
    // A script outside the program's folder that would record its run if it were taken.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    {
        // The inner block destroys the QFile, which flushes and closes it before any start could
        // read it.
        QFile f(outside.filePath("evil.sql"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("INSERT INTO settings VALUES ('ran.evil', current_user);\n");
    }
    // Both temporary folders are made under the same parent, so this gives a path of the form
    // ../name/evil.sql that does lead to the existing script.
    const QString up = QDir(appDir.path()).relativeFilePath(outside.filePath("evil.sql"));
    // taken says whether the named file must run; when it is false, one message naming it is
    // expected instead.
    struct Case { QString name; bool taken; };
    // The refused paths that lead to evil.sql or into sub name files that exist and would leave
    // the marker 'ran.evil'. A refusal is thus told apart from a file that was simply not found,
    // which the last case covers.
    const QList<Case> cases = {
        {"decomptes-1.2.sql", true},
        {outside.filePath("evil.sql"), false},   // an absolute path
        {up, false},                             // "../…" out of the folder
        {"sub/decomptes-1.2.sql", false},        // a directory part
        {"..\\evil.sql", false},                 // a Windows separator
        {"..", false},
        {"decomptes-9.9.sql", false},            // a plain name of no file
    };
    // Each round is a complete start on the same database, so what the previous one left must be
    // cleared or set again. After a good start lastversiondbupdate already holds the current
    // version, and the statement files are still expected to run.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // This file is beside the program in every round, so its marker depends on the name in the
        // config row alone.
        scripts["decomptes-1.2.sql"] = "INSERT INTO settings VALUES ('ran.decomptes-1.2', current_user);\n";
        QDir(appDir.path()).mkpath("sub");
        {
            QFile f(appDir.filePath("sub/decomptes-1.2.sql"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Same file name as the accepted script but another marker, so running the copy in the
            // subfolder would show up as 'ran.evil'.
            f.write("INSERT INTO settings VALUES ('ran.evil', current_user);\n");
        }
        // Without this, the markers of the previous round would still be found by ran().
        admin->exec("DELETE FROM tarsel.settings");
        admin->exec("UPDATE tarsel.config SET statementsversion = :v", {{"v", c.name}});
        ui::ScopedRecordingMessages msgs;
        const TStartupResult r = start();
        EXPECT_TRUE(r.mainWindowCreated);
        EXPECT_FALSE(ran("evil"));
        EXPECT_EQ(ran("decomptes-1.2"), c.taken);
        EXPECT_TRUE(ran("decomptes-new")) << "the second statement file still runs";
        if (c.taken) {
            EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join("|").toStdString();
        } else {
            ASSERT_EQ(msgs.rec.shown.size(), 1) << msgs.rec.texts().join("|").toStdString();
            // The message quotes the refused name exactly as the database gave it, between French
            // quotation marks.
            EXPECT_TRUE(msgs.rec.shown[0].text.contains("« " + c.name + " »")) << msgs.rec.shown[0].text.toStdString();
        }
        // The next start() creates the modules and fills the globals anew. TearDown makes the same
        // two calls after the last round, so both must accept being called with nothing left to
        // free.
        FreeStartupModules();
        ResetProgramGlobals();
    }
}

TEST_F(Startup, ExceptionRollsBackWithoutVersionAndReturnsToTheLoginRole)
{
    // A separate owner role, so that "back to the login role" can be seen.
    const QString owner = "tarsel_owner_" + db->name();
    // Roles belong to the whole server and not to one database, so the database name is part of
    // the role's name to avoid a clash. With NOLOGIN the role can only be taken on by switching to
    // it from another session.
    admin->exec("CREATE ROLE " + admin->quoteIdent(owner) + " NOLOGIN");
    admin->exec("GRANT ALL ON SCHEMA tarsel TO " + admin->quoteIdent(owner));
    // This covers the tables that exist now, so it must come after the fixture's Schema.
    admin->exec("GRANT ALL ON ALL TABLES IN SCHEMA tarsel TO " + admin->quoteIdent(owner));
    admin->exec("INSERT INTO tarsel.settings VALUES ('audit_active', 'oui')"); // no audit schema: fails
    {
        // The block ends the recording before the role is cleaned up.
        ui::ScopedRecordingMessages msgs;
        const TStartupResult r = start({"owner=" + owner});
        ASSERT_EQ(msgs.rec.shown.size(), 1) << msgs.rec.texts().join("|").toStdString();
        EXPECT_TRUE(msgs.rec.shown[0].text.startsWith("Exception : ")) << msgs.rec.shown[0].text.toStdString();
        EXPECT_TRUE(r.mainWindowCreated);
        EXPECT_FALSE(ran("upgradedb")) << "rolled back";
        EXPECT_EQ(adminValue("SELECT lastversiondbupdate FROM tarsel.config").toString(), "old")
            << "nothing was upgraded: the version is not recorded";
        // The session must return to the login role on the failure path too; otherwise later
        // queries would run with the owner's rights.
        EXPECT_EQ(DM->PgConnection1->selectValue("SELECT current_user").toString(), db->user());
        // Going back to the login role does not clear the session value, which still names the
        // owner.
        EXPECT_EQ(DM->PgConnection1->selectValue("SELECT current_setting('myvars.owner')").toString(), owner);
    }
    // The modules are freed here and not left to TearDown, so that the program's session is closed
    // before the role is dropped.
    FreeStartupModules();
    // DROP ROLE is refused while the role still holds privileges, so the grants made above are
    // removed first.
    admin->exec("DROP OWNED BY " + admin->quoteIdent(owner));
    admin->exec("DROP ROLE " + admin->quoteIdent(owner));
}

TEST_F(Startup, AuditedTablesSkipTmpAndTheExcludedNames)
{
    admin->exec("CREATE SCHEMA audit; CREATE TABLE audit.tableslist (auditedtable text);"
                "CREATE TABLE tarsel.pays2 (id int); CREATE TABLE tarsel.\"Tmpx\" (id int);"
                "CREATE TABLE tarsel.debug (id int);"
                "CREATE FUNCTION audit.audit_table(t text) RETURNS void LANGUAGE sql AS "
                "$$ INSERT INTO audit.tableslist VALUES (t) $$;"
                "INSERT INTO audit.tableslist VALUES ('societes');"
                "INSERT INTO tarsel.settings VALUES ('AUDIT_ACTIVE', 'Yes')");
    ui::ScopedRecordingMessages msgs;
    start();
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join("|").toStdString();
    // The names come back as one sorted, comma-separated text.
    const QString audited = adminValue("SELECT string_agg(auditedtable, ',' ORDER BY auditedtable) "
                                       "FROM audit.tableslist").toString();
    EXPECT_TRUE(audited.contains("Tmpx")) << audited.toStdString();
    EXPECT_TRUE(audited.contains("pays2"));
    EXPECT_TRUE(audited.contains("castings"));
    EXPECT_FALSE(audited.contains("tmp_a"));
    EXPECT_FALSE(audited.contains("debug"));
    // The commas are needed because "pays" alone would also be found inside pays2. Tables sort
    // before and after it, so a listed pays would have a comma on both sides.
    EXPECT_FALSE(audited.contains(",pays,"));
    // A table already in the list is not audited again, which would give a count of 2.
    EXPECT_EQ(audited.count("societes"), 1);
}

TEST_F(Startup, ForcedReconnectionSetsTheSessionValuesAgain)
{
    ui::ScopedRecordingMessages msgs;
    ASSERT_TRUE(start({"schema=tarsel,public"}).mainWindowCreated);
    ASSERT_TRUE(msgs.rec.shown.isEmpty());
    // Ends all other sessions on this database, the program's included. The pid test spares the
    // admin session that sends the query.
    admin->exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname=:d AND pid<>pg_backend_pid()",
                {{"d", db->name()}});
    pg::PgConnection &c = *DM->PgConnection1;
    QVariant owner;
    // The first query may fail on the dead connection before it is restored, so one PgError is
    // tolerated. A second failure leaves owner invalid and the check below fails.
    for (int attempt = 0; attempt < 2 && !owner.isValid(); ++attempt) {
        try {
            owner = c.selectValue("SELECT current_setting('myvars.owner')");
        } catch (const pg::PgError &) {
        }
    }
    // Custom session values vanish with the session, so finding this one means that it was set
    // again on the new connection.
    EXPECT_EQ(owner.toString(), "postgres");
    EXPECT_EQ(c.selectValue("SELECT current_setting('myvars.schema')").toString(), "tarsel,public");
    EXPECT_TRUE(c.selectValue("SHOW search_path").toString().startsWith("tarsel"));
    // One loss of connection gives exactly one message, however many queries follow.
    EXPECT_EQ(msgs.rec.texts(), QStringList{"Reconnect !"});
}

TEST_F(Startup, SettingsTokensIgnoreCase)
{
    ui::ScopedRecordingMessages msgs;
    ASSERT_TRUE(start().mainWindowCreated);
    EXPECT_FALSE(SettingExists("X.Token"));
    // A missing token reads as an empty text, so SettingExists() is needed to tell it from a
    // setting stored empty.
    EXPECT_EQ(GetSetting("X.Token"), "");
    SetSetting("X.Token", "one");
    // Differs from the previous token only in case, so it must replace that row's value and not
    // add a second row.
    SetSetting("x.token", "two");
    EXPECT_EQ(adminValue("SELECT count(*) FROM tarsel.settings WHERE lower(token)='x.token'").toInt(), 1);
    EXPECT_EQ(GetSetting("X.TOKEN"), "two");
    EXPECT_TRUE(SettingExists("x.TOKEN"));
    // Each value is stored under one case of the token and read back under another, so both rules
    // are tested together.
    const std::pair<const char *, bool> bools[] = {{"oui", true}, {"Yes", true}, {"1", true}, {"TRUE", true},
                                                   {"non", false}, {"0", false}, {"", false}};
    for (const auto &[v, expected] : bools) {
        SetSetting("AUDIT_ACTIVE", v);
        EXPECT_EQ(GetSettingBool("audit_active"), expected) << v;
    }
    EXPECT_FALSE(GetSettingBool("missing.token"));
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
}

TEST_F(Startup, QueryHelpersErrorBehaviour)
{
    ui::ScopedRecordingMessages msgs;
    ASSERT_TRUE(start().mainWindowCreated);
    // The placeholder is bound correctly, so the error comes from the server and not from the
    // parameter checks.
    const QString bad = "SELECT * FROM no_such_table WHERE id=:id";

    EXPECT_THROW(DM->ExecRequeteP(bad, {"id"}, {1}), pg::PgError);
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_TRUE(msgs.rec.shown[0].text.startsWith("Erreur SQL\r\n" + bad + "\r\n"));

    // Unlike ExecRequeteP, this helper returns false after its message, and it leaves qAlter
    // closed.
    EXPECT_FALSE(DM->OpenRequeteP(bad, {"id"}, {1}));
    EXPECT_FALSE(DM->qAlter.Active());
    bool ok = true;
    // The ok flag is what separates a failed query from one without a row, as both return an empty
    // QVariant.
    EXPECT_FALSE(DM->SelectValue(bad, {"id"}, {1}, &ok).isValid());
    EXPECT_FALSE(ok);
    // One message from each of the three helpers so far.
    EXPECT_EQ(msgs.rec.shown.size(), 3);

    EXPECT_EQ(DM->SelectValue("SELECT 1 WHERE false", {}, {}, &ok), QVariant());
    EXPECT_TRUE(ok);
    // The parser must take :a as the parameter and leave the cast's double colon alone; 41 + 1
    // gives 42.
    EXPECT_EQ(DM->SelectValue("SELECT :a::int + 1", {"a"}, {41}).toInt(), 42);

    // Binding mistakes are raised before anything reaches the server, without a message.
    msgs.rec.shown.clear();
    // Two names but one value. The exception is caught by hand because its exact text is checked.
    try {
        DM->ExecRequeteP("SELECT :a, :b", {"a", "b"}, {1});
        FAIL();
    } catch (const EDataModuleError &e) {
        EXPECT_EQ(e.message(), "ExecRequete: Nombre de paramètres incohérent SELECT :a, :b");
    }
    // 2 to the power 40 is 1099511627776, far beyond the 32-bit maximum of 2147483647.
    EXPECT_THROW(DM->ExecRequeteP("SELECT :a", {"a"}, {qint64(1) << 40}), EDataModuleError);
    EXPECT_THROW(DM->ExecRequeteP("SELECT :a", {"a"}, {QVariant()}), EDataModuleError) << "null: DMQ only";
    // The raw value counts ten-thousandths, so 12345 reaches the server as 1.2345.
    EXPECT_EQ(DM->SelectValue("SELECT :c::numeric", {"c"}, {QVariant::fromValue(TCurrency::fromRaw(12345))})
                  .toString(),
              "1.2345");
    EXPECT_TRUE(msgs.rec.shown.isEmpty());

    // The second module swallows server errors with their SQLSTATE and binds null.
    EXPECT_FALSE(DMQ->ExecRequeteP(bad, {"id"}, {1}));
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    // 42P01 is PostgreSQL's code for an undefined table.
    EXPECT_TRUE(msgs.rec.shown[0].text.startsWith("Erreur SQL (42P01) : ")) << msgs.rec.shown[0].text.toStdString();
    // The cast gives the server a type for the parameter, which a bare null does not carry.
    EXPECT_TRUE(DMQ->GetValueP("SELECT :n::int IS NULL", {"n"}, {QVariant()}).toBool());
    EXPECT_EQ(DMQ->GetValueP("SELECT :d::date", {"d"}, {QDate(2025, 1, 27)}).toDate(), QDate(2025, 1, 27));
    // A QSize has no SQL counterpart, so even this module raises an exception for the bad
    // parameter, unlike its handling of server errors.
    EXPECT_THROW(DMQ->ExecRequeteP("SELECT :a", {"a"}, {QVariant::fromValue(QSize(1, 1))}), EDataModuleError);
}

// The server's detail and hint follow its message in every helper's error box, not only in some.
TEST_F(Startup, QueryHelpersShowTheServerDetailAndHint)
{
    ui::ScopedRecordingMessages msgs;
    ASSERT_TRUE(start().mainWindowCreated);
    const QString raise = "DO $$ BEGIN RAISE EXCEPTION 'refus' USING DETAIL = 'le détail', HINT = 'un indice'; END $$";
    // The three server texts are joined by a bare line feed, while the heading and the statement
    // before them end with a carriage return and line feed.
    const QString tail = "refus\nle détail\nun indice";

    EXPECT_THROW(DM->ExecRequeteP(raise, {}, {}), pg::PgError);
    EXPECT_FALSE(DM->OpenRequeteP(raise, {}, {}));
    EXPECT_FALSE(DMQ->OpenRequeteP(raise, {}, {}));
    // One box for each call, whether the helper throws or returns false.
    ASSERT_EQ(msgs.rec.shown.size(), 3);
    for (const auto &shown : msgs.rec.shown)
        EXPECT_EQ(shown.text, "Erreur SQL\r\n" + raise + "\r\n" + tail) << shown.text.toStdString();
}

TEST_F(Startup, TableAndConstraintExists)
{
    ui::ScopedRecordingMessages msgs;
    ASSERT_TRUE(start().mainWindowCreated);
    // Added by the admin session after the start and committed at once, so the lookup has to ask
    // the server.
    admin->exec("ALTER TABLE tarsel.tags ADD CONSTRAINT tags_pk PRIMARY KEY (idtag)");
    EXPECT_TRUE(DM->TableExists("public.labels"));
    EXPECT_FALSE(DM->TableExists("labels")) << "a bare name is looked up in the first schema";
    // The name is matched without regard to case.
    EXPECT_TRUE(DM->TableExists("CASTINGS"));
    EXPECT_FALSE(DM->TableExists("baseprix"));
    EXPECT_TRUE(DM->ConstraintExists("tags", "tags_pk"));
    EXPECT_FALSE(DM->ConstraintExists("tags", "nope"));
}

TEST_F(Startup, OpenFormSingleOnceUnlessMultiInstances)
{
    ui::ScopedRecordingMessages msgs;
    ASSERT_TRUE(start().mainWindowCreated);
    // Counts the sub-windows that hold a QPlainTextEdit, adding 1 or 0 for each. QTextEdit does
    // not derive from that class, so opening one leaves the count unchanged.
    auto count = [] {
        int n = 0;
        for (QMdiSubWindow *s : FMain->MdiArea->subWindowList())
            n += s->widget() && s->widget()->inherits("QPlainTextEdit");
        return n;
    };
    QWidget *a = OpenFormSingle<QPlainTextEdit>();
    // With listmultiinstances false, the second call returns the window that is already open.
    QWidget *b = OpenFormSingle<QPlainTextEdit>();
    EXPECT_EQ(a, b);
    EXPECT_EQ(count(), 1);
    OpenFormSingle<QTextEdit>(); // another class opens its own
    EXPECT_EQ(count(), 1);

    admin->exec("UPDATE tarsel.config SET listmultiinstances=true");
    // The flag was changed by another session, so the program's copy of the row must be read again
    // before it has an effect.
    DM->fCFG.Open();
    EXPECT_NE(OpenFormSingle<QPlainTextEdit>(), a);
    EXPECT_EQ(count(), 2);
}

TEST_F(Startup, ConfigRowWritesOnlyItsRow)
{
    ui::ScopedRecordingMessages msgs;
    ASSERT_TRUE(start().mainWindowCreated);
    // The table has no key, so an update that did not single out its row would write to both.
    admin->exec("INSERT INTO tarsel.config VALUES ('second', false, '')");
    DM->fCFG.Open();
    const QString first = DM->fCFG.FieldByName("lastversiondbupdate").toString();
    DM->fCFG.Edit();
    // The field name is given in another case than the column's, and is still found.
    DM->fCFG.SetFieldValue("LastVersionDbUpdate", "x.1");
    DM->fCFG.Post();
    EXPECT_EQ(DM->fCFG.FieldByName("lastversiondbupdate").toString(), "x.1");
    // Counted on the server: one of the two rows has the new value.
    EXPECT_EQ(adminValue("SELECT count(*) FROM tarsel.config WHERE lastversiondbupdate='x.1'").toInt(), 1);
    EXPECT_THROW(DM->fCFG.FieldByName("nosuchfield"), EDataModuleError);
    (void)first;
}

// The installation's own scripts on an empty database, the demonstration offer declined: the upgrade
// functions create the schema and a second start changes nothing.
TEST(StartupWithInstalledScripts, EmptyDatabaseDeclinedDemoThenSecondStart)
{
    TARSEL_REQUIRE_DB();
    if (!QFile::exists(QCoreApplication::applicationDirPath() + "/upgradedb-tarsel.sql"))
        GTEST_SKIP() << "installation scripts not beside the executable";
    testdb::TestDatabase db(false);
    ResetProgramGlobals();
    AppDir = QCoreApplication::applicationDirPath() + "/";
    TStartupOptions o;
    o.arguments = {"db=" + db.name(), "srv=" + db.host(), "port=" + QString::number(db.port()), "user=" + db.user()};
    QString schemaAfterFirst;
    // Both runs use the same database. The first has to create the schema, and the second finds it
    // in place.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ui::ScopedRecordingMessages msgs;
        // Declines the demonstration offer. The recorder is new in each run, so the counts below
        // do not add up.
        msgs.rec.answers = {ui::mrNo};
        const TStartupResult r = RunStartup(o);
        const QStringList texts = msgs.rec.texts();
        // The offer is the single message of the first run, and it is not made again once the
        // database has been set up.
        EXPECT_EQ(texts.size(), run == 0 ? 1 : 0) << texts.join("|").toStdString();
        EXPECT_TRUE(r.mainWindowCreated);
        ASSERT_NE(DM, nullptr);
        EXPECT_TRUE(DM->TableExists("castings"));
        EXPECT_EQ(DM->fCFG.FieldByName("lastversiondbupdate").toString(), ProgramVersion);
        // Ends the program's session before the dump is taken.
        FreeStartupModules();
        // Only definitions are compared, so rows written by the second start do not count as a
        // change.
        const QString schema = testdb::pgDump(db, QStringLiteral("--schema-only"));
        if (run == 0)
            schemaAfterFirst = schema;
        else
            EXPECT_EQ(schema, schemaAfterFirst) << "the second start changed the schema";
    }
    ResetProgramGlobals();
}
