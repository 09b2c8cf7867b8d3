// HTTPS requests against a local peer with a test CA: verified peers only, statuses of 400 and more
// are failures carrying status and body.

#include "platform/net/Http.h"
#include "tests/support/peers/Peers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

// Runs the HTTP client over real TLS on the loopback interface, through the direct call and
// through the pumping one, which hands answers, errors and progress back to the calling thread.
// This fixture leaves starting the server to each test, so that a test can choose a rogue
// certificate or no server. DownloadPeer starts its peer in SetUp and records progress calls
// instead. Both request builders read the server's port and the CA file, so the peer must be
// running before a request is built.
class HttpPeer : public peers::PlatformPeerTest
{
protected:
    void SetUp() override { preparePlatform(); }

    void startServer(bool rogue = false) { startPlatform(QStringLiteral("a@b.c"), QStringLiteral("pw"), rogue); }

    net::HttpRequest request(const QString &path, const QByteArray &method = "GET")
    {
        net::HttpRequest r;
        r.method = method;
        r.url = QStringLiteral("https://127.0.0.1:%1%2").arg(server.port()).arg(path);
        r.caFile = certs.caFile;
        // The peer hands out this same token at login and answers 401 without it, so a test of a
        // missing login has to clear the headers.
        r.addHeader("Authorization", "Bearer tok-9f3b");
        return r;
    }
};

TEST_F(HttpPeer, VerifiedGetAndPostCarryHeadersAndBody)
{
    startServer();
    writeRealms("{\"data\": [{\"idrealm\": 1}]}");
    const net::HttpResponse get = net::httpRequest(request(QStringLiteral("/v3/realms")));
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, QByteArray("{\"data\": [{\"idrealm\": 1}]}"));
    EXPECT_EQ(get.header("content-type"), QByteArray("application/json"));

    net::HttpRequest post = request(QStringLiteral("/auth/login"), "POST");
    post.addHeader("Content-Type", "application/json");
    post.body = "{\"email\": \"a@b.c\",\"password\": \"pw\"}";
    const net::HttpResponse login = net::httpRequest(post);
    EXPECT_TRUE(login.body.contains("tok-9f3b"));
    // The peer records the GET as well, which makes the POST record number 2, counted from 1.
    ASSERT_EQ(records.count(), 2);
    EXPECT_EQ(records.bytes(2), post.body);
}

TEST_F(HttpPeer, ErrorStatusesAreFailuresWithStatusAndBody)
{
    startServer();
    // A first line of STATUS and a number sets the status of the answer; only what follows the
    // line break is sent as its body.
    writeRealms("STATUS 500\n{\"message\": \"Internal failure\"}");
    try {
        net::httpRequest(request(QStringLiteral("/v3/realms")));
        FAIL() << "a 500 taken as success";
    } catch (const net::HttpError &e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(e.body(), QByteArray("{\"message\": \"Internal failure\"}"));
    }
    net::HttpRequest noBearer = request(QStringLiteral("/v3/realms"));
    noBearer.headers.clear();
    try {
        net::httpRequest(noBearer);
        FAIL() << "a 401 taken as success";
    } catch (const net::HttpError &e) {
        EXPECT_EQ(e.status(), 401);
    }
}

TEST_F(HttpPeer, CertificateNotSignedByTheGivenAuthorityIsRefused)
{
    startServer(true);
    try {
        net::httpRequest(request(QStringLiteral("/v3/realms")));
        FAIL() << "untrusted certificate accepted";
    } catch (const net::HttpError &) {
        // An HttpError carries the status of an answer, so getting one here means the handshake
        // went through with the wrong certificate.
        FAIL() << "the request reached the server";
    } catch (const net::NetError &e) {
        // 60 is libcurl's code for a peer certificate that failed verification; another code would
        // mean the request failed for an unrelated reason.
        EXPECT_EQ(e.curlCode(), 60) << e.message().toStdString();
    }
    // Nor is it trusted through the system's roots.
    net::HttpRequest r = request(QStringLiteral("/v3/realms"));
    // An empty caFile must not turn verification off.
    r.caFile.clear();
    EXPECT_THROW(net::httpRequest(r), net::NetError);
}

TEST_F(HttpPeer, ClearHttpIsRefusedWithoutConnecting)
{
    net::HttpRequest r;
    r.url = QStringLiteral("http://127.0.0.1:9/x");
    try {
        net::httpRequest(r);
        FAIL();
    } catch (const net::NetError &e) {
        // Code 0 shows that the refusal did not come from libcurl: a failed connection attempt
        // would have left a code such as 7.
        EXPECT_EQ(e.curlCode(), 0);
        EXPECT_TRUE(e.message().contains(QStringLiteral("HTTPS")));
    }
}

TEST_F(HttpPeer, PumpingRequestKeepsServingEvents)
{
    startServer();
    bool timerFired = false;
    // A zero timer fires only when this thread's event loop runs, and nothing but the pumping
    // request runs it before the check.
    QTimer::singleShot(0, [&] { timerFired = true; });
    const net::HttpResponse r = net::httpRequestPumping(request(QStringLiteral("/v3/realms")));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(timerFired);
    // Failures cross the thread intact.
    writeRealms("STATUS 503\nbusy");
    EXPECT_THROW(net::httpRequestPumping(request(QStringLiteral("/v3/realms"))), net::HttpError);
}

// ---- progress of a download, against the update service peer serving the files of a folder

class DownloadPeer : public peers::PeerTest
{
protected:
    void SetUp() override
    {
        if (!preparePeer())
            return;
        root = dir.filePath(QStringLiteral("root"));
        ASSERT_TRUE(QDir().mkpath(root));
        // Large enough to arrive in many reads; not a repetition, so that a byte out of place shows.
        for (int i = 0; big.size() < 6 * 1024 * 1024; ++i)
            big += QByteArray::number(i) + '\n';
        // The loop writes whole lines, so big ends slightly past 6 MiB (6291456): the last line is
        // 914652 and the size 6291461 bytes.
        publish(QStringLiteral("big.bin"), big);
        publish(QStringLiteral("empty.bin"), QByteArray());
        startPeer(QStringLiteral("update_peer.py"), {QStringLiteral("--root"), root});
    }

    void publish(const QString &name, const QByteArray &bytes)
    {
        QFile f(QDir(root).filePath(name));
        // A failed ASSERT leaves only this function, so SetUp carries on, but googletest then
        // skips the test body.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // One progress call as the client made it. A total of -1 stands for a size not known yet.
    struct Call
    {
        qint64 received;
        qint64 total;
        QThread *thread;
    };

    // A request whose progress calls are recorded in calls.
    net::HttpRequest request(const QString &name, QList<Call> &calls)
    {
        net::HttpRequest r;
        r.url = QStringLiteral("https://127.0.0.1:%1/%2").arg(server.port()).arg(name);
        r.caFile = certs.caFile;
        // The list is captured by reference and must outlive the request and each copy of it.
        r.onProgress = [&calls](qint64 received, qint64 total) { calls.append({received, total, QThread::currentThread()}); };
        return r;
    }

    // Counts never go down and end at the size; every call on the thread that made the request.
    static void expectProgress(const QList<Call> &calls, qint64 size, QThread *thread)
    {
        // Returns early on an empty list, which calls.last() below could not handle.
        ASSERT_FALSE(calls.isEmpty());
        for (qsizetype i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].thread, thread) << "call " << i;
            if (i > 0) {
                // Equal counts are allowed, since progress may be reported again without new
                // bytes.
                EXPECT_GE(calls[i].received, calls[i - 1].received) << "call " << i;
            }
            EXPECT_LE(calls[i].received, size);
            EXPECT_TRUE(calls[i].total == size || calls[i].total == -1) << calls[i].total;
        }
        EXPECT_EQ(calls.last().received, size);
        EXPECT_EQ(calls.last().total, size);   // the peer announces its Content-Length
    }

    QString root;
    QByteArray big;
};

TEST_F(DownloadPeer, ProgressOfAWorkerThreadRequestRunsOnThatThread)
{
    QList<Call> calls;
    net::HttpResponse response;
    QThread *requester = nullptr;
    // The worker object lives to the end of the test, so the pointer kept in requester is still
    // valid when it is compared.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        requester = QThread::currentThread();
        response = net::httpRequest(request(QStringLiteral("big.bin"), calls));
    }));
    worker->start();
    // The wait also orders memory: calls, response and requester are written by the worker and
    // read here without a lock, only once it has finished.
    ASSERT_TRUE(worker->wait(60000));
    EXPECT_EQ(response.status, 200);
    // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of body.
    EXPECT_TRUE(response.body == big) << "body of " << response.body.size() << " bytes";
    // A single report at the end would satisfy expectProgress too; this proves there were reports
    // along the way.
    EXPECT_GT(calls.size(), 1);
    expectProgress(calls, big.size(), requester);
}

TEST_F(DownloadPeer, PumpingRequestDeliversProgressToTheCallingThread)
{
    QList<Call> calls;
    const net::HttpResponse response = net::httpRequestPumping(request(QStringLiteral("big.bin"), calls));
    EXPECT_TRUE(response.body == big) << "body of " << response.body.size() << " bytes";
    EXPECT_GT(calls.size(), 1);
    // The thread expected is the one that called, not the one doing the transfer, so a callback
    // may touch the caller's data without locking.
    expectProgress(calls, big.size(), QThread::currentThread());
}

TEST_F(DownloadPeer, EmptyBodyGivesOneCallWithZero)
{
    QList<Call> direct, pumped;
    net::httpRequest(request(QStringLiteral("empty.bin"), direct));
    net::httpRequestPumping(request(QStringLiteral("empty.bin"), pumped));
    for (const QList<Call> *calls : {&direct, &pumped}) {
        // Even without a byte to receive, the callback runs once, with a known total of 0 and not
        // -1. The ASSERT also guards at(0).
        ASSERT_EQ(calls->size(), 1);
        EXPECT_EQ(calls->at(0).received, 0);
        EXPECT_EQ(calls->at(0).total, 0);
    }
}

TEST_F(DownloadPeer, ProgressExceptionEndsTheTransferAndReachesTheCaller)
{
    for (const bool pumping : {false, true}) {
        QList<Call> calls;
        net::HttpRequest r = request(QStringLiteral("big.bin"), calls);
        // Replaces the recorder set by request() with one that records first and then throws, so
        // the call that threw is counted.
        r.onProgress = [&calls](qint64 received, qint64 total) {
            calls.append({received, total, QThread::currentThread()});
            throw std::runtime_error("stopped by the caller");
        };
        try {
            pumping ? net::httpRequestPumping(r) : net::httpRequest(r);
            FAIL() << "the transfer went on, pumping " << pumping;
        } catch (const std::runtime_error &e) {
            // Checking the text as well as the type shows that the callback's own exception
            // arrived, in pumping mode too, and not an error made up from it.
            EXPECT_STREQ(e.what(), "stopped by the caller");
        }
        ASSERT_EQ(calls.size(), 1) << "pumping " << pumping;   // never called again once it threw
        // The first report must come before the whole body is in, otherwise the throw would have
        // had no transfer to stop.
        EXPECT_LT(calls[0].received, big.size());
        EXPECT_EQ(calls[0].thread, QThread::currentThread());
    }
    // A failed answer still fails as before, progress or not.
    QList<Call> calls;
    EXPECT_THROW(net::httpRequestPumping(request(QStringLiteral("missing.bin"), calls)), net::HttpError);
}

}  // namespace
