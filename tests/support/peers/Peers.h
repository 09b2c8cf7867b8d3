#pragma once
// Local test peers: a test CA with a server certificate made by the openssl command, and the Python peer
// scripts of this folder run as child processes on 127.0.0.1.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace peers {

struct TestCerts
{
    QString caFile;       // the test CA, which the clients are told to trust
    QString serverCert;   // signed by the test CA, for localhost and 127.0.0.1
    QString serverKey;
    QString rogueCert;    // self-signed, same names: must be refused
    QString rogueKey;
};

// Makes the certificates in dir; false with the reason in error.
bool makeCerts(const QString &dir, TestCerts &certs, QString *error);

// Runs a tool (openssl...) in dir and waits for it; false with its output in error when it fails.
bool runTool(const QString &program, const QStringList &args, const QString &dir, QString *error);

// The folder of the peer scripts.
QString scriptDir();
// /usr/bin/python3 can import the module.
bool pythonHas(const QString &module);

class Peer
{
public:
    ~Peer() { stop(); }
    // Runs the script with the arguments and waits for its "ready PORT" line.
    bool start(const QString &script, const QStringList &args, QString *error);
    void stop();
    int port() const { return port_; }

private:
    QProcess proc_;
    int port_ = 0;
};

}  // namespace peers

// Skips the test when the tools of the peers are missing, except under CI where it fails.
#define TARSEL_REQUIRE_PEER_TOOLS(module)                                                              \
    do {                                                                                               \
        if (!peers::pythonHas(QStringLiteral(module))) {                                               \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                                   \
                FAIL() << "/usr/bin/python3 with " module " is required";                              \
            GTEST_SKIP() << "/usr/bin/python3 with " module " not available";                          \
        }                                                                                              \
    } while (0)
