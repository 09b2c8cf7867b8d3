// The web-platform client: request bodies byte for byte, and the calls against a local HTTPS peer that
// plays the platform (login, realms, users, upload, errors).

#include "platform/messages/Messages.h"
#include "platform/net/Http.h"
#include "statements/DMLunet.h"
#include "statements/WebPlatform.h"
#include "tests/support/peers/Peers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// ---- bodies (no server)

TEST(WebPlatformBodies, LoginBodyIsExactAndValidWithHostilePassword)
{
    // The password holds a quote, a backslash, a tab and a control character, each of which JSON
    // requires to be escaped inside a string.
    const QByteArray body = webplatform::loginBody(QStringLiteral("éd@label.test"), QStringLiteral("a\"b\\c\td\x01"));
    // The literal is split after \xa9 because a hex escape takes every hex digit that follows, and
    // the "d" of the address would become part of it.
    EXPECT_EQ(body, QByteArray("{\"email\": \"\xc3\xa9" "d@label.test\",\"password\": \"a\\\"b\\\\c\\td\\u0001\"}"));
    QJsonParseError pe;
    const QJsonObject o = QJsonDocument::fromJson(body, &pe).object();
    ASSERT_EQ(pe.error, QJsonParseError::NoError);
    // Reading the value back shows that the escapes stand for the original password, which the
    // byte comparison alone does not prove.
    EXPECT_EQ(o.value("password").toString(), QStringLiteral("a\"b\\c\td\x01"));
}

TEST(WebPlatformBodies, UserBodyKeepsOrderAndTheBlankBeforeTheBrace)
{
    EXPECT_EQ(webplatform::userBody(QStringLiteral("Zoé \"Z\""), QStringLiteral("z@x.org"), QStringLiteral("fr"), false),
              QByteArray("{\"name\": \"Zo\xc3\xa9 \\\"Z\\\"\",\"email\": \"z@x.org\",\"maillanguage\": \"fr\","
                         "\"disableemailnotification\": false,\"update_on_match\": true }"));
    // The other value of the flag, to show that the last argument goes into the body as it is, not
    // inverted.
    EXPECT_TRUE(webplatform::userBody(QString(), QString(), QStringLiteral("en"), true).contains("\"disableemailnotification\": true,"));
}

TEST(WebPlatformBodies, UploadBodyIsExact)
{
    // The length is given because the content has a zero byte: "PDF\0x" is 5 bytes, but would end
    // after 3 if read as a C string.
    const QByteArray body = webplatform::uploadBody(QStringLiteral("{\"a\":1}"), QStringLiteral("/tmp/Relevé\\1.pdf"), QByteArray("PDF\0x", 5));
    const QByteArray expected = "--BOUNDARY\r\n"
                                "Content-Disposition: form-data; name=\"file_metadata\"; \r\n"
                                "Content-Type: application/json\r\n"
                                "\r\n"
                                "{\"a\":1}\r\n"
                                "--BOUNDARY\r\n"
                                "Content-Disposition: form-data; name=\"file\"; filename=\"/tmp/Relev\xc3\xa9\\\\1.pdf\"\r\n"
                                "Content-Type: */*\r\n"
                                "\r\n"
                                + QByteArray("PDF\0x", 5) + "\r\n"
                                "--BOUNDARY--\r\n";
    EXPECT_EQ(body, expected);
    // A file that happens to hold the boundary gets another one, or the server would cut it short.
    const QByteArray tricky = webplatform::uploadBody(QStringLiteral("{}"), QStringLiteral("f"), QByteArray("x\r\n--BOUNDARY--\r\n"));
    // The delimiter opens the body, so its first bytes are enough to tell which boundary was
    // chosen.
    EXPECT_FALSE(tricky.startsWith("--BOUNDARY\r\n"));
}

TEST(WebPlatformBodies, AddressesAndOverrides)
{
    // The port is written out even when it is 443, and an address without a scheme gets https, as
    // the next check shows.
    EXPECT_EQ(webplatform::requestUrl(QStringLiteral("https://api.x"), 443, QStringLiteral("/v3/realms")),
              QStringLiteral("https://api.x:443/v3/realms"));
    EXPECT_EQ(webplatform::requestUrl(QStringLiteral("api.x"), 8443, QStringLiteral("/p")), QStringLiteral("https://api.x:8443/p"));

    // These tests have no fixture, and applyOverrides writes to the globals, so the values are
    // kept here and put back at the end. The EXPECT checks in between do not leave the test on
    // failure, so the restore is still reached.
    const QString api = VL_ApiUrl, auth = VL_AuthUrl;
    const int apiPort = VL_ApiPort, authPort = VL_AuthPort;
    ApiHostOverride = QStringLiteral("test-api.local");   // "v0api=test-api.local": no port
    ApiPortOverride = 0;
    AuthHostOverride.clear();
    // The reverse of the API case: a port without a host. Each half is applied by itself, so the
    // login address stays and only its port changes.
    AuthPortOverride = 9443;
    webplatform::applyOverrides();
    EXPECT_EQ(VL_ApiUrl, QStringLiteral("https://test-api.local"));   // never clear HTTP
    EXPECT_EQ(VL_ApiPort, 443);
    EXPECT_EQ(VL_AuthUrl, auth);
    EXPECT_EQ(VL_AuthPort, 9443);
    ApiHostOverride.clear();
    AuthPortOverride = 0;
    VL_ApiUrl = api, VL_AuthUrl = auth, VL_ApiPort = apiPort, VL_AuthPort = authPort;
}

TEST(WebPlatformBodies, StripQuotesRemovesOnePair)
{
    EXPECT_EQ(webplatform::stripQuotes(QStringLiteral("\"\"x\"\"")), QStringLiteral("\"x\""));
    // A lone quote is both first and last character but not a pair, so it stays.
    EXPECT_EQ(webplatform::stripQuotes(QStringLiteral("\"")), QStringLiteral("\""));
    EXPECT_EQ(webplatform::stripQuotes(QStringLiteral("x")), QStringLiteral("x"));
}

// ---- against the peer

class PlatformPeer : public peers::PlatformPeerTest
{
protected:
    void SetUp() override
    {
        // Taken before startServer overwrites the globals. The values are assigned by position and
        // must follow the member order of Saved.
        saved = {VL_ApiUrl, VL_AuthUrl, VL_ApiPort, VL_AuthPort, VL_CaFile};
        preparePlatform();
    }

    void TearDown() override
    {
        VL_ApiUrl = saved.api, VL_AuthUrl = saved.auth, VL_ApiPort = saved.apiPort, VL_AuthPort = saved.authPort;
        VL_CaFile = saved.ca;
        // The token and the last error outlive a call, so without these resets the next test would
        // start logged in or with an old error text.
        VL_Bearer.clear();
        VL_LastError.clear();
        VL_OnGetBearer = nullptr;
        LunetCredentialSource() = TLunetCredentialSource();
        ApiHostOverride.clear(), AuthHostOverride.clear(), ApiPortOverride = 0, AuthPortOverride = 0;
        LunetReachable = false;
    }

    // Called by the tests rather than by SetUp, so that one test can stop the first server and
    // start a second one. With rogue set, the peer presents a certificate that the client must
    // refuse.
    void startServer(bool rogue = false)
    {
        // The quote and the backslash in the password mean that a login succeeds only if the body
        // was escaped properly.
        if (!startPlatform(QStringLiteral("compta@label.test"), QStringLiteral("p\"w\\1"), rogue))
            return;
        VL_ApiUrl = VL_AuthUrl = QStringLiteral("https://127.0.0.1");
        // Read after each start, since the port belongs to the server just started.
        VL_ApiPort = VL_AuthPort = server.port();
        VL_CaFile = certs.caFile;
    }

    struct Saved { QString api, auth; int apiPort, authPort; QString ca; } saved;
};

TEST_F(PlatformPeer, LoginHoldsTheTokenAndARefusalClearsIt)
{
    startServer();
    ASSERT_TRUE(GetBearer(QStringLiteral("compta@label.test"), QStringLiteral("p\"w\\1")));
    EXPECT_EQ(VL_Bearer, QStringLiteral("tok-9f3b"));
    EXPECT_EQ(VL_NewToken, QStringLiteral("nt-1"));
    // Records are numbered from 1, so this is the first request the peer received, and
    // records.count() is the number of the latest one.
    EXPECT_EQ(records.bytes(1), webplatform::loginBody(QStringLiteral("compta@label.test"), QStringLiteral("p\"w\\1")));
    EXPECT_EQ(records.meta(1).value("headers").toObject().value("content-type").toString(), QStringLiteral("application/json"));
    EXPECT_FALSE(records.meta(1).value("headers").toObject().contains("authorization"));

    EXPECT_FALSE(GetBearer(QStringLiteral("compta@label.test"), QStringLiteral("wrong")));
    EXPECT_TRUE(VL_Bearer.isEmpty());
    EXPECT_EQ(VL_LastError, QStringLiteral("Invalid credentials (A12)"));
    // After a refused login no API call goes out.
    const int before = records.count();
    try {
        VL_GetRealms();
        FAIL();
    } catch (const EWebPlatformError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Bearer not defined"));
    }
    int code = 0;
    EXPECT_THROW(VL_CreateUser(1, 2, QStringLiteral("n"), QStringLiteral("e@x"), QStringLiteral("fr"), false, code), EWebPlatformError);
    // The CA file merely serves as a file that exists. A missing file raises the same exception
    // type, so with one the check would not show that the absent token is the cause.
    EXPECT_THROW(VL_SendFile(QStringLiteral("{}"), certs.caFile), EWebPlatformError);
    EXPECT_EQ(records.count(), before);
}

TEST_F(PlatformPeer, CreateUserOutcomes)
{
    startServer();
    ASSERT_TRUE(GetBearer(QStringLiteral("compta@label.test"), QStringLiteral("p\"w\\1")));
    struct Case { const char *email; bool ok; int code; const char *lastError; } cases[] = {
        {"new@artist.test", true, 0, ""},
        {"exists@artist.test", true, 0, ""},          // already there: what we wanted
        {"refused@artist.test", false, 2, "Realm closed (2)"},
    };
    for (const auto &c : cases) {
        // Cleared for each case, so that the text compared below comes from this call and not from
        // an earlier one.
        VL_LastError.clear();
        // Starts at -1, a value no case expects, so a 0 afterwards proves that the call wrote it.
        int code = -1;
        EXPECT_EQ(VL_CreateUser(12, 345, QStringLiteral("Héloïse"), QString::fromLatin1(c.email), QStringLiteral("fr"), true, code), c.ok) << c.email;
        EXPECT_EQ(code, c.code) << c.email;
        EXPECT_EQ(VL_LastError, QString::fromUtf8(c.lastError)) << c.email;
    }
    // The latest record belongs to the last case, the refused address, which is why the body below
    // is built with that address.
    const int n = records.count();
    EXPECT_EQ(records.meta(n).value("path").toString(), QStringLiteral("/v3/users?realm_id=12&idannuaire=345"));
    EXPECT_EQ(records.meta(n).value("method").toString(), QStringLiteral("PUT"));
    EXPECT_EQ(records.meta(n).value("headers").toObject().value("authorization").toString(), QStringLiteral("Bearer tok-9f3b"));
    EXPECT_EQ(records.bytes(n), webplatform::userBody(QStringLiteral("Héloïse"), QStringLiteral("refused@artist.test"), QStringLiteral("fr"), true));

    int code = 0;
    // A refusal by the platform returns false with a code, but an HTTP error status throws.
    // VL_LastError is filled in before the exception leaves, so a caller that catches it can still
    // show the server's text.
    try {
        VL_CreateUser(1, 1, QStringLiteral("x"), QStringLiteral("crash@x"), QStringLiteral("en"), false, code);
        FAIL() << "a 503 taken as success";
    } catch (const net::HttpError &e) {
        EXPECT_EQ(e.status(), 503);
    }
    EXPECT_EQ(VL_LastError, QStringLiteral("Service down (S503)"));
}

TEST_F(PlatformPeer, UploadRoundTrip)
{
    startServer();
    ASSERT_TRUE(GetBearer(QStringLiteral("compta@label.test"), QStringLiteral("p\"w\\1")));
    const QString path = dir.filePath(QStringLiteral("Relevé Müller.pdf"));
    // The explicit length keeps the zero byte and what follows it. Together with \r\n and \xff it
    // shows that the file is sent as raw bytes, without text conversion.
    QByteArray bytes("%PDF-1.4\r\n\x00\xff binary", 20);
    {
        // The inner scope closes the file, which flushes it to disk before VL_SendFile reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString metadata = QStringLiteral("{\"idrealm\": 12,\"title\": \"Relevé\"}");
    ui::ScopedRecordingMessages msgs;
    VL_SendFile(metadata, path);
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
    const int n = records.count();
    EXPECT_EQ(records.bytes(n), webplatform::uploadBody(metadata, path, bytes));
    const QJsonObject headers = records.meta(n).value("headers").toObject();
    // The boundary named in the header has to be the one used in the body, or the server cannot
    // split the parts.
    EXPECT_EQ(headers.value("content-type").toString(), QStringLiteral("multipart/form-data; boundary=BOUNDARY"));
    EXPECT_EQ(headers.value("authorization").toString(), QStringLiteral("Bearer tok-9f3b"));

    // A refusal inside the answer is shown and the caller goes on.
    VL_SendFile(QStringLiteral("{\"reject\": true}"), path);
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_TRUE(msgs.rec.shown.at(0).text.startsWith(QStringLiteral("VL_SendFile: upload error: ")));

    // A file that cannot be read throws, unlike a refused upload, which only shows a message.
    EXPECT_THROW(VL_SendFile(metadata, dir.filePath(QStringLiteral("missing.pdf"))), EWebPlatformError);
}

TEST_F(PlatformPeer, RealmsErrorsAndUntrustedServer)
{
    startServer();
    ASSERT_TRUE(GetBearer(QStringLiteral("compta@label.test"), QStringLiteral("p\"w\\1")));
    // The message carries its own pair of quotes inside the JSON string, and VL_LastError is
    // expected without them.
    writeRealms("STATUS 500\n{\"message\": \"\\\"Database away\\\"\"}");
    EXPECT_THROW(VL_GetRealms(), net::HttpError);
    EXPECT_EQ(VL_LastError, QStringLiteral("Database away"));
    server.stop();

    startServer(true);
    try {
        GetBearer(QStringLiteral("compta@label.test"), QStringLiteral("p\"w\\1"));
        FAIL() << "untrusted certificate accepted";
    } catch (const net::NetError &e) {
        // 60 is libcurl's code for a peer certificate that failed verification. The handshake ends
        // before the login body is sent, so the second server records nothing.
        EXPECT_EQ(e.curlCode(), 60);
    }
    EXPECT_EQ(records.count(), 2);   // the login and the realms of the first server only
}

}  // namespace
