// HTTPS requests against a local peer with a test CA: verified peers only, statuses of 400 and more
// are failures carrying status and body.

#include "platform/net/Http.h"
#include "tests/support/peers/Peers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

namespace {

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
    ASSERT_EQ(records.count(), 2);
    EXPECT_EQ(records.bytes(2), post.body);
}

TEST_F(HttpPeer, ErrorStatusesAreFailuresWithStatusAndBody)
{
    startServer();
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
        FAIL() << "the request reached the server";
    } catch (const net::NetError &e) {
        EXPECT_EQ(e.curlCode(), 60) << e.message().toStdString();
    }
    // Nor is it trusted through the system's roots.
    net::HttpRequest r = request(QStringLiteral("/v3/realms"));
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
        EXPECT_EQ(e.curlCode(), 0);
        EXPECT_TRUE(e.message().contains(QStringLiteral("HTTPS")));
    }
}

TEST_F(HttpPeer, PumpingRequestKeepsServingEvents)
{
    startServer();
    bool timerFired = false;
    QTimer::singleShot(0, [&] { timerFired = true; });
    const net::HttpResponse r = net::httpRequestPumping(request(QStringLiteral("/v3/realms")));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(timerFired);
    // Failures cross the thread intact.
    writeRealms("STATUS 503\nbusy");
    EXPECT_THROW(net::httpRequestPumping(request(QStringLiteral("/v3/realms"))), net::HttpError);
}

}  // namespace
