/*
 * Gives network tests a local server to talk to: it makes certificates with openssl, runs a Python
 * script as a child process and reads the records that script leaves behind. A PeerTest must call
 * preparePeer first, which fills the certificates and the records folder that startPeer passes on
 * the command line. Peer then learns the port from the script's first output line, and Records
 * finds the results by number. PlatformPeerTest adds a realms file, so preparePlatform comes
 * before startPlatform there.
 */
#include "tests/support/peers/Peers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace peers {

namespace {

bool run(const QString &program, const QStringList &args, const QString &dir, QString *error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    // Merging the channels lets readAll below return error output together with normal output.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // The tests stop at the first failure: 10 s to start, 60 s to finish, no crash, exit code 0.
    // On a timeout the destructor of p kills the child.
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit
        || p.exitCode() != 0) {
        if (error)
            *error = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
                   + QString::fromLocal8Bit(p.readAll()) + p.errorString();
        return false;
    }
    return true;
}

}  // namespace

bool runTool(const QString &program, const QStringList &args, const QString &dir, QString *error)
{
    return run(program, args, dir, error);
}

bool makeCerts(const QString &dir, TestCerts &c, QString *error)
{
    const QDir d(dir);
    c.caFile = d.filePath(QStringLiteral("ca.pem"));
    c.serverCert = d.filePath(QStringLiteral("server.pem"));
    c.serverKey = d.filePath(QStringLiteral("server.key"));
    c.rogueCert = d.filePath(QStringLiteral("rogue.pem"));
    c.rogueKey = d.filePath(QStringLiteral("rogue.key"));
    const QString ext = d.filePath(QStringLiteral("server.ext"));
    QFile f(ext);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
            "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n");
    // Closing flushes the text to disk before openssl reads it.
    f.close();
    const QString ossl = QStringLiteral("openssl");
    // With -nodes the keys are stored without a passphrase, so openssl has nothing to ask for.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The four commands run in this order and stop at the first failure: the CA, the server's key
    // and request, the request signed with the CA's key, then the rogue pair. Bare names such as
    // ca.key and server.csr land in dir, the working directory run sets. The rogue certificate
    // carries the same host names but signs itself, so a client that trusts ca.pem refuses it for
    // its issuer and not for its name.
    return run(ossl, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                   + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), c.caFile,
                                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                 QStringLiteral("/CN=Tarsel Test CA"), QStringLiteral("-addext"),
                                 QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                                 QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
               dir, error)
        && run(ossl, QStringList{QStringLiteral("req")} + ec
                   + QStringList{QStringLiteral("-keyout"), c.serverKey, QStringLiteral("-out"), QStringLiteral("server.csr"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=localhost")},
               dir, error)
        && run(ossl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                      QStringLiteral("-CA"), c.caFile, QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                      QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), c.serverCert, QStringLiteral("-days"),
                      QStringLiteral("2"), QStringLiteral("-extfile"), ext},
               dir, error)
        && run(ossl, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                   + QStringList{QStringLiteral("-keyout"), c.rogueKey, QStringLiteral("-out"), c.rogueCert,
                                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                 QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                                 QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")},
               dir, error);
}

QString scriptDir()
{
    // The fixtures folder and support are siblings: "/s/tests/fixtures" gives
    // "/s/tests/support/peers" once cleanPath has resolved the "..".
    return QDir::cleanPath(QStringLiteral(TARSEL_FIXTURES) + QStringLiteral("/../support/peers"));
}

bool pythonHas(const QString &module)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        return false;
    // Python exits with a non-zero code when the import raises, so the exit code answers the
    // question.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import ") + module});
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool Peer::start(const QString &script, const QStringList &args, QString *error)
{
    // The script's errors appear in the test's own output, while its standard output stays
    // readable here for the ready line.
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -B: no bytecode of peerlib.py left in the source tree.
    proc_.start(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral("-B"), scriptDir() + QLatin1Char('/') + script} + args);
    if (!proc_.waitForStarted(10000)) {
        if (error)
            *error = proc_.errorString();
        return false;
    }
    // The line may arrive in pieces, so the loop waits for a complete one. The 20 s apply to each
    // wait and not to the whole start; a script that ends early also makes the wait fail.
    while (!proc_.canReadLine()) {
        if (!proc_.waitForReadyRead(20000)) {
            if (error)
                *error = QStringLiteral("the peer %1 did not start").arg(script);
            stop();
            return false;
        }
    }
    const QByteArray line = proc_.readLine().trimmed();
    if (!line.startsWith("ready ")) {
        if (error)
            *error = QString::fromUtf8(line);
        stop();
        return false;
    }
    // "ready " is six characters, so "ready 40123" gives 40123. Text that is no number gives 0,
    // which counts as a failed start.
    port_ = line.mid(6).toInt();
    return port_ > 0;
}

void Peer::stop()
{
    // Lets stop be called twice, as happens when start has failed and the destructor follows.
    if (proc_.state() == QProcess::NotRunning)
        return;
    proc_.closeWriteChannel();   // the peer ends on end-of-file
    if (!proc_.waitForFinished(5000)) {
        proc_.kill();
        // After the kill this wait collects the child, so proc_ is not destroyed while it is still
        // running.
        proc_.waitForFinished(3000);
    }
}

int Records::count() const
{
    // The .json file of a record is written last, so a record counted here already has its raw
    // bytes in place.
    return int(QDir(folder_).entryList({QStringLiteral("*.json")}, QDir::Files).size());
}

QByteArray Records::bytes(int n, const QString &suffix) const
{
    // With n = 3 and the suffix ".eml" this reads "3.eml". A missing file and an empty one both
    // give an empty array.
    QFile f(QDir(folder_).filePath(QString::number(n) + suffix));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject Records::meta(int n) const
{
    // Empty or malformed bytes parse to a null document, whose object() is empty.
    return QJsonDocument::fromJson(bytes(n, QStringLiteral(".json"))).object();
}

namespace {

// FAIL() and GTEST_SKIP() return from a void function only.
void failNow(const QString &why)
{
    // The return leaves just this helper, so callers must still return false themselves.
    FAIL() << why.toStdString();
}

void skipNow(const QString &why)
{
    GTEST_SKIP() << why.toStdString();
}

}  // namespace

bool PeerTest::preparePeer(const QString &module)
{
    // Python is checked first, so a skipped test spends no time on certificates.
    if (!pythonHas(module)) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            failNow(QStringLiteral("/usr/bin/python3 with %1 is required").arg(module));
        else
            skipNow(QStringLiteral("/usr/bin/python3 with %1 not available").arg(module));
        return false;
    }
    if (!dir.isValid()) {
        failNow(QStringLiteral("no temporary folder: ") + dir.errorString());
        return false;
    }
    QString error;
    if (!makeCerts(dir.path(), certs, &error)) {
        failNow(error);
        return false;
    }
    // The folder is set before it is made, because mkpath and the later --outdir argument both
    // take it from records.
    records.setFolder(dir.filePath(QStringLiteral("out")));
    if (!QDir().mkpath(records.folder())) {
        failNow(QStringLiteral("cannot make ") + records.folder());
        return false;
    }
    return true;
}

bool PeerTest::startPeer(const QString &script, const QStringList &args, bool rogue)
{
    QString error;
    // The caller's arguments follow the common ones. server is the last member of the fixture, so
    // it is destroyed first and the peer ends before dir is deleted.
    if (!server.start(script,
                      QStringList{QStringLiteral("--cert"), rogue ? certs.rogueCert : certs.serverCert, QStringLiteral("--key"),
                                  rogue ? certs.rogueKey : certs.serverKey, QStringLiteral("--outdir"), records.folder()}
                          + args,
                      &error)) {
        failNow(error);
        return false;
    }
    return true;
}

bool PlatformPeerTest::preparePlatform()
{
    if (!preparePeer())
        return false;
    realms = dir.filePath(QStringLiteral("realms.txt"));
    writeRealms("{\"data\": []}");
    // A failed ASSERT in writeRealms returns from that method alone, so its failure is picked up
    // here.
    return !HasFatalFailure();
}

void PlatformPeerTest::writeRealms(const QByteArray &text)
{
    QFile f(realms);
    // The old text is replaced as a whole. f closes on return, so the new text is on disk when the
    // test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

bool PlatformPeerTest::startPlatform(const QString &email, const QString &password, bool rogue)
{
    // The peer gets the path of the realms file and not its text, which is why a test can change
    // the answer while the peer runs.
    return startPeer(QStringLiteral("https_peer.py"),
                     {QStringLiteral("--email"), email, QStringLiteral("--password"), password, QStringLiteral("--realms-file"),
                      realms},
                     rogue);
}

}  // namespace peers
