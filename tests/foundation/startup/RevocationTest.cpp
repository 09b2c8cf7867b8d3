// The revocation list beside the root certificate: a server whose certificate the CA revoked is
// refused, unless "nocrl" turns the check off. A local server of its own with TLS on, and
// certificates made by the openssl program.
#include "foundation/Globals.h"
#include "foundation/PgConnect.h"
#include "platform/pg/PgConnection.h"
#include "platform/messages/Messages.h"
#include "tests/support/TestDb.h"
#include "tests/support/peers/Peers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

QString scriptsDir()
{
    return QString::fromUtf8(TARSEL_FIXTURES) + QStringLiteral("/../../scripts");
}

class Revocation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The server runs as the postgres user when the test runs as root: it must enter the folder.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                              | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QString error;
        ASSERT_TRUE(peers::makeCerts(dir.path(), certs, &error)) << error.toStdString();
        // The CA revokes the server's certificate and publishes its list as root.crl beside itself.
        QFile cnf(dir.filePath("ca.cnf"));
        ASSERT_TRUE(cnf.open(QIODevice::WriteOnly));
        cnf.write("[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\ncertificate=ca.pem\nprivate_key=ca.key\n"
                  "default_md=sha256\ndefault_crl_days=2\n");
        cnf.close();
        QFile(dir.filePath("index.txt")).open(QIODevice::WriteOnly);
        ASSERT_TRUE(peers::runTool("openssl", {"ca", "-config", "ca.cnf", "-gencrl", "-out", "clean.crl"}, dir.path(), &error))
            << error.toStdString();
        ASSERT_TRUE(peers::runTool("openssl", {"ca", "-config", "ca.cnf", "-revoke", certs.serverCert}, dir.path(), &error))
            << error.toStdString();
        ASSERT_TRUE(peers::runTool("openssl", {"ca", "-config", "ca.cnf", "-gencrl", "-out", "revoked.crl"}, dir.path(), &error))
            << error.toStdString();

        // A server of its own with TLS on, its key owned by the server's user.
        QProcess start;
        start.start("bash", {scriptsDir() + "/pg-cluster", "start", dir.filePath("pg"), "tcp"});
        ASSERT_TRUE(start.waitForFinished(120000) && start.exitCode() == 0) << start.readAllStandardError().constData();
        started = true;
        const QStringList portSock = QString::fromUtf8(start.readAllStandardOutput()).split(' ', Qt::SkipEmptyParts);
        ASSERT_EQ(portSock.size(), 2);
        port = portSock[0].toInt();
        const QString data = dir.filePath("pg/db");
        ASSERT_TRUE(QFile::copy(certs.serverCert, data + "/server.crt") && QFile::copy(certs.serverKey, data + "/server.key"));
        QFile::setPermissions(data + "/server.key", QFile::ReadOwner | QFile::WriteOwner);
        if (geteuid() == 0)
            ASSERT_TRUE(peers::runTool("chown", {"postgres", data + "/server.crt", data + "/server.key"}, dir.path(), &error))
                << error.toStdString();
        pg::PgConnection admin(pg::PgSettings::fromConninfo(QStringLiteral("host=127.0.0.1 port=%1 user=postgres dbname=postgres").arg(port)));
        admin.open();
        admin.exec("ALTER SYSTEM SET ssl = on");
        admin.exec("SELECT pg_reload_conf()");
        ResetProgramGlobals();
        CurrentDir = dir.path() + "/";
    }
    void TearDown() override
    {
        ResetProgramGlobals();
        if (started) {
            QProcess stop;
            stop.start("bash", {scriptsDir() + "/pg-cluster", "stop", dir.filePath("pg")});
            stop.waitForFinished(60000);
        }
    }
    // Sets up TLS the program's way (root certificate, revocation list) and connects.
    bool connects(bool nocrl, QString &error)
    {
        PgServer = "127.0.0.1";
        PgPort = port;
        PgUser = "postgres";
        PgDatabase = "postgres";
        PgRootCA = certs.caFile;
        PgSslMode = 4; // VERIFYCA
        PgNoCrl = nocrl;
        pg::PgConnection connection;
        InitPgConnect(&connection, "tarsel-tests");
        ui::ScopedRecordingMessages msgs;
        if (!SetupSsl()) {
            error = msgs.rec.texts().join('|');
            return false;
        }
        EXPECT_EQ(CurrentPgSettings().sslCrl, nocrl ? QString() : dir.filePath("root.crl"));
        const bool ok = ConnectDatabase(error);
        if (ok)
            EXPECT_TRUE(connection.selectValue("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()").toBool());
        InitPgConnect(nullptr, QString());
        return ok;
    }

    void publish(const QString &crl)
    {
        QFile::remove(dir.filePath("root.crl"));
        ASSERT_TRUE(QFile::copy(dir.filePath(crl), dir.filePath("root.crl")));
    }

    QTemporaryDir dir;
    peers::TestCerts certs;
    int port = 0;
    bool started = false;
};

TEST_F(Revocation, RevokedServerCertificateIsRefusedUnlessNocrl)
{
    QString error;
    publish("clean.crl");
    EXPECT_TRUE(connects(false, error)) << "a list that does not name the certificate: " << error.toStdString();
    publish("revoked.crl");
    error.clear();
    EXPECT_FALSE(connects(false, error)) << "the CA revoked the server's certificate";
    EXPECT_TRUE(error.contains("certificate verify failed")) << error.toStdString();
    error.clear();
    EXPECT_TRUE(connects(true, error)) << "nocrl: " << error.toStdString();
}

} // namespace
