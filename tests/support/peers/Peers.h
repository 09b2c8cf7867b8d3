#pragma once
// Local test peers: a test CA with a server certificate made by the openssl command, and the Python peer
// scripts of this folder run as child processes on 127.0.0.1 (their shared part is peerlib.py).

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonObject>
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
    // Closes the peer's stdin, on which it ends; killed if it lingers.
    void stop();
    int port() const { return port_; }

private:
    QProcess proc_;
    int port_ = 0;
};

// What a recording peer stored in its folder, numbered from 1: N.json (the request's method, path and
// headers, or a mail's envelope) written last, beside the raw bytes (N.body, or N.eml for a mail).
class Records
{
public:
    void setFolder(const QString &folder) { folder_ = folder; }
    const QString &folder() const { return folder_; }
    int count() const;
    QByteArray bytes(int n, const QString &suffix = QStringLiteral(".body")) const;
    QJsonObject meta(int n) const;   // empty when there is no such record

private:
    QString folder_;
};

// Fixture of the tests against a peer: a private folder with the test certificates, and the peer's records
// in its "out" folder.
class PeerTest : public ::testing::Test
{
protected:
    // Skips the test when /usr/bin/python3 lacks the module (fails under CI), then makes the certificates and
    // the records folder. False when the test cannot go on: return from the caller.
    bool preparePeer(const QString &module = QStringLiteral("ssl"));
    // Runs the script with the server certificate (the self-signed one when rogue), the records folder and
    // the arguments. False, with the failure recorded, when it did not start.
    bool startPeer(const QString &script, const QStringList &args, bool rogue = false);

    QTemporaryDir dir;
    TestCerts certs;
    Records records;
    Peer server;
};

// Fixture of the tests against https_peer.py, the web platform: it knows one login and answers the realms
// with the text of a file the test rewrites.
class PlatformPeerTest : public PeerTest
{
protected:
    // preparePeer() and an empty realms list.
    bool preparePlatform();
    void writeRealms(const QByteArray &text);
    bool startPlatform(const QString &email, const QString &password, bool rogue = false);

    QString realms;
};

}  // namespace peers
