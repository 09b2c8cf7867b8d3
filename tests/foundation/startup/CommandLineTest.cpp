// Command line, usage texts and TLS set-up decisions of the connection unit.
#include "foundation/Globals.h"
#include "foundation/InstallSettings.h"
#include "foundation/PgConnect.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// Parses argument lists into a plain TPgConnectValues, without touching the program's globals.
// Each row holds its arguments, a check on the result and the reason, which is printed if the
// check fails.
TEST(CommandLine, ConnectionSwitches)
{
    struct Case
    {
        QStringList args;
        std::function<void(const TPgConnectValues &)> check;
        const char *why;
    };
    // A leading "$" marks hexadecimal: 1F90 is 4096 + 3840 + 144 = 8080. The TLS modes are
    // numbers: 1 for REQUIRE, 2 for PREFER, 4 for VERIFYCA and 5 for VERIFYFULL. The unknown mode
    // leaves the 2 set by the argument before it, rather than going back to the default of 1.
    const QList<Case> cases = {
        {{"user=jean.dupont"}, [](auto &v) { EXPECT_EQ(v.user, "jeandupont"); }, "dots removed from the login"},
        {{"USER=a.b.c"}, [](auto &v) { EXPECT_EQ(v.user, "abc"); }, "switch names ignore case"},
        {{"port=$1F90"}, [](auto &v) { EXPECT_EQ(v.port, 8080); }, "hexadecimal port"},
        {{"port=abc"}, [](auto &v) { EXPECT_EQ(v.port, 0); }, "a port that is not a number is 0"},
        {{"port=5433"}, [](auto &v) { EXPECT_EQ(v.port, 5433); }, "decimal port"},
        {{"sslmode=verifyfull"}, [](auto &v) { EXPECT_EQ(v.sslMode, 5); }, "lower-case mode"},
        {{"sslmode=VerifyCA"}, [](auto &v) { EXPECT_EQ(v.sslMode, 4); }, "mixed-case mode"},
        {{"sslmode=prefer", "sslmode=bogus"}, [](auto &v) { EXPECT_EQ(v.sslMode, 2); }, "unknown mode ignored"},
        {{}, [](auto &v) { EXPECT_EQ(v.sslMode, 1); EXPECT_FALSE(v.noCrl); }, "REQUIRE by default"},
        {{"nocrlplease"}, [](auto &v) { EXPECT_TRUE(v.noCrl); }, "any argument beginning with nocrl"},
        {{"db=a", "db=b"}, [](auto &v) { EXPECT_EQ(v.database, "b"); }, "the last switch wins"},
        {{"srv=Host1", "owner=Own", "pwd=Secret", "schema=x,public", "ssl=me", "root=ca.pem", "other"},
         [](auto &v) {
             // All these switches are given in one call, and the unknown "other" must not disturb
             // them. "ssl=" sets the file prefix and is distinct from "sslmode=".
             EXPECT_EQ(v.server, "Host1");
             EXPECT_EQ(v.owner, "Own");
             EXPECT_EQ(v.password, "Secret");
             EXPECT_EQ(v.schema, "x,public");
             EXPECT_EQ(v.sslPrefix, "me");
             EXPECT_EQ(v.rootCA, "ca.pem");
         },
         "values keep their case"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // A new object for each row, so that the defaults apply and nothing carries over from the
        // row before.
        TPgConnectValues v;
        ParsePgArguments(c.args, v);
        c.check(v);
    }
}

TEST(CommandLine, StartupSwitches)
{
    // A fixed time makes the names predictable: %DATE% becomes year, month and day, a hyphen, then
    // hours, minutes and seconds.
    const QDateTime now(QDate(2025, 1, 27), QTime(9, 30, 0));
    EXPECT_EQ(ParseStartupSwitches({"backup=save_%DATE%.zip"}, now).backupName, "save_20250127-093000.zip");
    EXPECT_EQ(ParseStartupSwitches({"backup=%DATE%"}, now).backupName, "20250127-093000");
    EXPECT_EQ(ParseStartupSwitches({"backup=%DATE%_%DATE%"}, now).backupName, "20250127-093000_%DATE%")
        << "only the first %DATE% is replaced";
    EXPECT_EQ(ParseStartupSwitches({"backup=%date%"}, now).backupName, "%date%") << "exact case";
    EXPECT_EQ(ParseStartupSwitches({"backup=plain"}, now).backupName, "plain");
    EXPECT_TRUE(ParseStartupSwitches({"backup="}, now).backupName.isEmpty());

    // The value is split into host and port at the colon. A missing port and one that is not a
    // number, as in "h:x", both give 0.
    const TStartupSwitches s = ParseStartupSwitches({"v0api=api.local:8443", "v1api=auth.local"}, now);
    EXPECT_EQ(s.apiHost, "api.local");
    EXPECT_EQ(s.apiPort, 8443);
    EXPECT_EQ(s.authHost, "auth.local");
    EXPECT_EQ(s.authPort, 0);
    EXPECT_EQ(ParseStartupSwitches({"v0api=h:x"}, now).apiPort, 0);
    // Only a switch named exactly "api" counts as obsolete; "v0api=a:1" also contains "api=" and
    // must not set the flag.
    EXPECT_TRUE(ParseStartupSwitches({"api=old"}, now).apiObsolete);
    EXPECT_FALSE(ParseStartupSwitches({"v0api=a:1"}, now).apiObsolete);
}

TEST(CommandLine, UsageTexts)
{
    // The texts are compared whole, including their CR LF line ends, so a change to a switch or
    // its wording has to be repeated here.
    EXPECT_EQ(UsageTextA(),
              "db=<Database name>\r\nsrv=<Server name or address>\r\nuser=<User name>\r\nschema=<Schema name>\r\n"
              "owner=<Role name for DDL>\r\npwd=<Passwrd>\r\nroot=<root-ca.crt>\r\nssl=<prefix>\r\n"
              "backup=<filename_%DATE%>\r\nsslmode=VERIFYCA|REQUIRE|PREFER|ALLOW|VERIFYFULL\r\nnocrl\r\n");
    EXPECT_EQ(UsageTextB(),
              "db=<Database name>\r\nsrv=<Server name or address>\r\nuser=<User name>\r\npwd=<Passwrd>\r\n"
              "ssl=<prefix>\r\nschema=<schema>\r\nbackup=xxx%DATE%\r\n");

    // Both parsers must recognise both spellings, since each reads the arguments on its own.
    for (const char *sw : {"/?", "/HELP"}) {
        bool usage = false;
        TPgConnectValues v;
        ParsePgArguments({sw}, v, &usage);
        EXPECT_TRUE(usage) << sw;
        EXPECT_TRUE(ParseStartupSwitches({sw}, QDateTime::currentDateTime()).usage) << sw;
    }

    // "/?" through the connection unit shows text A (the start-up routine then shows text B).
    ResetProgramGlobals();
    // The recorder has to exist before the call, as it collects the messages the call shows.
    ui::ScopedRecordingMessages msgs;
    ParsePgCommandLine({"/?"});
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown[0].text, UsageTextA());
}

// TLS set-up: files are made by the openssl program in a temporary folder.
class SslSetup : public ::testing::Test
{
protected:
    // The trailing slash on CurrentDir matters because the expected paths are this folder followed
    // directly by the file name. No connection object is given, since these tests stop at the
    // settings.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ResetProgramGlobals();
        CurrentDir = dir.path() + "/";
        InitPgConnect(nullptr, "Tarsel test");
    }
    // The settings are global, so they are reset here to keep them from reaching the next test.
    void TearDown() override { ResetProgramGlobals(); }

    // Runs in the test folder, so relative file names end up there. A program that cannot start,
    // runs for more than 30 seconds or returns an error code gives false.
    bool openssl(const QStringList &args)
    {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start("openssl", args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    }
    // Makes a self-signed certificate and its key. As such a certificate is its own issuer, a copy
    // of it can serve as the root certificate. An empty password leaves the key unencrypted; any
    // other encrypts it.
    void makeClient(const QString &keyPassword)
    {
        QStringList key{"req", "-x509", "-newkey", "rsa:2048", "-days", "1", "-subj", "/CN=test",
                        "-keyout", "me.key", "-out", "me.crt"};
        if (keyPassword.isEmpty())
            key << "-nodes";
        else
            key << "-passout" << "pass:" + keyPassword;
        ASSERT_TRUE(openssl(key));
        QFile::copy(dir.path() + "/me.crt", dir.path() + "/rootca.crt");
    }

    QTemporaryDir dir;
};

TEST_F(SslSetup, DefaultStaysInClear)
{
    // With neither a prefix nor a mode set, missing certificates are no error: the set-up succeeds
    // silently with TLS off.
    ui::ScopedRecordingMessages msgs;
    EXPECT_TRUE(SetupSsl());
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
    EXPECT_EQ(CurrentPgSettings().sslMode, pg::SslMode::Disable);
}

TEST_F(SslSetup, MissingFilesFailWhenTlsWasAskedFor)
{
    struct Case
    {
        QStringList files; // made before the set-up
        QString prefix;
        int mode;
        QString message;
        bool connects;
    };
    const QString d = dir.path() + "/";
    // The first three rows add one file at a time and so show the order of the search: root
    // certificate, personal certificate, key. The last three have no prefix and differ only in
    // mode: 5 and 4 refuse to connect without the root certificate, while 2 goes on.
    const QList<Case> cases = {
        {{}, "me", 1, "Certificat de la CA non trouvé : " + d + "rootca.crt", false},
        {{"rootca.crt"}, "me", 1, "Certificat personnel non trouvé : " + d + "me.crt", false},
        {{"rootca.crt", "me.crt"}, "me", 1, "Clé privée \"" + d + "me.key\" non trouvée", false},
        {{}, "", 5, "Certificat de la CA non trouvé : " + d + "rootca.crt", false},
        {{}, "", 4, "Certificat de la CA non trouvé : " + d + "rootca.crt", false},
        {{}, "", 2, "Certificat de la CA non trouvé : " + d + "rootca.crt", true}, // PREFER: as before, in clear
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString() + " mode " + std::to_string(c.mode));
        // The rows share one folder, so files from the previous row must go first or they would
        // hide a missing one.
        for (const char *f : {"rootca.crt", "me.crt", "me.key"})
            QFile::remove(d + QLatin1String(f));
        for (const QString &f : c.files) {
            QFile out(d + f);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("x");
        }
        // The reset comes before the two assignments, which it would otherwise undo.
        ResetProgramGlobals();
        PgSslPrefix = c.prefix;
        PgSslMode = c.mode;
        ui::ScopedRecordingMessages msgs;
        EXPECT_EQ(SetupSsl(), c.connects);
        // Exactly one message: the search stops at the first missing file, even when others are
        // missing too.
        ASSERT_EQ(msgs.rec.shown.size(), 1);
        EXPECT_EQ(msgs.rec.shown[0].text, c.message);
        // The mode is Disable in every row, so only the result of SetupSsl tells a refusal from
        // going on in clear.
        EXPECT_EQ(CurrentPgSettings().sslMode, pg::SslMode::Disable);
    }
}

TEST_F(SslSetup, ClientCertificateWithoutPassword)
{
    makeClient("");
    PgSslPrefix = "me";
    // Mode 4 must come out as VerifyCa. The prefix "me" gives the names of the certificate and the
    // key, while the root certificate keeps its own default name.
    PgSslMode = 4;
    ui::ScopedRecordingMessages msgs;
    EXPECT_TRUE(SetupSsl());
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
    const pg::PgSettings s = CurrentPgSettings();
    EXPECT_EQ(s.sslMode, pg::SslMode::VerifyCa);
    EXPECT_EQ(s.sslCert, dir.path() + "/me.crt");
    EXPECT_EQ(s.sslKey, dir.path() + "/me.key");
    EXPECT_EQ(s.sslRootCert, dir.path() + "/rootca.crt");
}

TEST_F(SslSetup, KeyPasswordPromptRepeatsUntilTheKeyOpens)
{
    makeClient("s3cret");
    PgSslPrefix = "me";
    ui::ScopedRecordingMessages msgs;
    // The prompts take these answers in order: the first does not open the key, so a second prompt
    // follows.
    msgs.rec.inputs = QStringList{"wrong", "s3cret"};
    EXPECT_TRUE(SetupSsl());
    EXPECT_TRUE(msgs.rec.inputs.isEmpty()) << "asked twice";
    // No mode was set in this test, so Require comes from the default of 1.
    EXPECT_EQ(CurrentPgSettings().sslMode, pg::SslMode::Require);
    EXPECT_EQ(CurrentPgSettings().sslKeyPassword, "s3cret");
}

TEST_F(SslSetup, CancelledKeyPasswordFailsInsteadOfGoingOnInClear)
{
    makeClient("s3cret");
    PgSslPrefix = "me";
    ui::ScopedRecordingMessages msgs;
    msgs.rec.inputs = QStringList{"wrong"}; // then the prompt is cancelled
    EXPECT_FALSE(SetupSsl());
    EXPECT_EQ(CurrentPgSettings().sslMode, pg::SslMode::Disable);
    // The rejected password must not stay in the settings after the failure.
    EXPECT_TRUE(CurrentPgSettings().sslKeyPassword.isEmpty());
    for (const auto &m : msgs.rec.shown)
        EXPECT_FALSE(m.text.contains("wrong")) << "a password is never shown";
}

TEST(ConnectionDefaults, PasswordComesFromTheInstallationFile)
{
    QTemporaryDir dir;
    QFile ini(dir.filePath("tarsel.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[database]\ndefaultpassword=FromIni\n");
    // Closing the file writes its content to disk before the settings are read from it.
    ini.close();
    SetInstallSettingsFile(ini.fileName());
    ResetProgramGlobals();
    ApplyConnectionDefaults();
    EXPECT_EQ(PgServer, "localhost");
    EXPECT_EQ(PgDatabase, "tarsel");
    EXPECT_EQ(PgUser, "postgres");
    EXPECT_EQ(PgOwner, "postgres");
    EXPECT_EQ(PgSchema, "tarsel,public");
    EXPECT_EQ(PgPort, 5432);
    EXPECT_EQ(PgPassword, "FromIni");
    // Parsed after the defaults, as at start-up the later value replaces the earlier one.
    ParsePgCommandLine({"pwd=Given"});
    EXPECT_EQ(PgPassword, "Given") << "pwd= overrides the installation's default";
    EXPECT_FALSE(CurrentPgSettings().describe().contains("Given")) << "never in a description";
    // The path is global and its folder is deleted at the end of this test, so it is cleared for
    // the tests that follow.
    SetInstallSettingsFile(QString());
    ResetProgramGlobals();
}
