// The portal data module and its login hook against the local platform peer: the realms list, the
// reachability flag, and silent failures at start.

#include "platform/messages/Messages.h"
#include "statements/DMLunet.h"
#include "statements/WebPlatform.h"
#include "tests/support/peers/Peers.h"

#include <gtest/gtest.h>

namespace {

// Runs the portal data module and its login hook against a local peer that plays both the login
// and the realms service. SetUp starts the peer, points the address overrides at it, installs
// SetBearerCallback and puts lambdas in place of the credential source. Creating a TDMLunet then
// sets off the chain: read the stored password, decipher it, log in, request the realms, fill the
// sorted table. The tests change one link of that chain and look at the table, LunetReachable and
// the recorded messages. All these settings are process globals, so TearDown has to put them back
// for the next test.
class PortalModule : public peers::PlatformPeerTest
{
protected:
    void SetUp() override
    {
        if (!preparePlatform())
            return;
        writeRealms(kRealms);
        if (!startPlatform(QStringLiteral("compta@label.test"), QStringLiteral("clear-pw")))
            return;
        // The start-up's command-line overrides point the client at the peer.
        ApiHostOverride = AuthHostOverride = QStringLiteral("127.0.0.1");
        // The port is known only once startPlatform has run, so this cannot move above it. One
        // server answers for both services.
        ApiPortOverride = AuthPortOverride = server.port();
        VL_CaFile = certs.caFile;
        VL_OnGetBearer = SetBearerCallback;
        storedPassword = QStringLiteral("ENC(clear-pw)");
        LunetCredentialSource().loginName = [] { return QStringLiteral("jdupont"); };
        // Capturing this makes the next login read the current storedPassword, so a test can
        // change it after the module exists. It also ties the lambda to the fixture, which is why
        // TearDown replaces the whole source.
        LunetCredentialSource().getSetting = [this](const QString &token) {
            if (token == QLatin1String("jdupont.VelorinAPI.email"))
                return QStringLiteral("compta@label.test");
            if (token == QLatin1String("jdupont.VelorinAPI.password"))
                return storedPassword;
            return QString();
        };
        LunetCredentialSource().decipher = [](const QString &s) {
            if (!s.startsWith(QLatin1String("ENC(")))
                throw std::runtime_error("mot de passe illisible");
            // Drops "ENC(" and the closing parenthesis: "ENC(clear-pw)" has 13 characters, so
            // mid(4, 8) gives "clear-pw".
            return s.mid(4, s.size() - 5);
        };
        // Starts from false so that a true flag in a test proves that the module set it.
        LunetReachable = false;
    }

    void TearDown() override
    {
        VL_OnGetBearer = nullptr;
        LunetCredentialSource() = TLunetCredentialSource();
        ApiHostOverride.clear(), AuthHostOverride.clear(), ApiPortOverride = 0, AuthPortOverride = 0;
        // Clearing the overrides does not undo addresses that applyOverrides has already copied
        // into these globals, so they are reset too.
        VL_ApiUrl = QStringLiteral("https://api.velorin.com"), VL_AuthUrl = QStringLiteral("https://auth.velorin.com");
        VL_ApiPort = VL_AuthPort = 443;
        VL_CaFile.clear();
        VL_Bearer.clear();
        LunetReachable = false;
    }

    static QStringList names(const TRealmsTable &t)
    {
        QStringList out;
        for (int i = 0; i < t.count(); ++i)
            out << t.at(i).Name;
        return out;
    }

    static constexpr const char *kRealms =
        "{\"data\": ["
        "{\"idrealm\": 7, \"name\": \"  Zebra Records \"},"                 // no pricetag: not solo
        "{\"idrealm\": 3, \"name\": \"\\\"alpha\\\"\", \"pricetag\": null},"  // null: not solo
        "{\"idrealm\": \"11\", \"name\": \"Moon\", \"pricetag\": 0},"           // 0 is a price: solo
        "{\"idrealm\": \"x\", \"name\": \"Beta\", \"pricetag\": \"9.90\"},"     // id not a number: 0
        "{\"idrealm\": 5, \"name\": \"Null text\", \"pricetag\": \"null\"}"
        "]}";

    QString storedPassword;
};

TEST_F(PortalModule, CreationLoadsTheRealmsInNameOrder)
{
    ui::ScopedRecordingMessages msgs;
    TDMLunet module;
    EXPECT_EQ(DMLunet, &module);
    EXPECT_TRUE(LunetReachable);
    const TRealmsTable &t = *module.vtRealms;
    // The order shows that names are cleaned and compared without regard to case: by character
    // code "alpha" would come last, after "Zebra Records".
    EXPECT_EQ(names(t), (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("Moon"),
                                     QStringLiteral("Null text"), QStringLiteral("Zebra Records")}));
    struct Expect { int id; bool solo; } expected[] = {{3, false}, {0, true}, {11, true}, {5, false}, {7, false}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(t.at(i).idRealm, expected[i].id) << i;
        EXPECT_EQ(t.at(i).issolo, expected[i].solo) << i;
    }
    EXPECT_EQ(t.data(t.index(2, TRealmsTable::colName)).toString(), QStringLiteral("Moon"));
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
}

TEST_F(PortalModule, FailedLoginKeepsTheOldListAndFlag)
{
    TDMLunet module;
    ASSERT_EQ(module.vtRealms->count(), 5);
    ui::ScopedRecordingMessages msgs;
    storedPassword = QStringLiteral("ENC(wrong)");
    // The peer would now answer with no realms at all, so five rows afterwards prove that the
    // refused login stopped the refresh before the realms request.
    writeRealms("{\"data\": []}");
    module.RefreshRealmsList();
    EXPECT_EQ(module.vtRealms->count(), 5);
    EXPECT_TRUE(LunetReachable);
    EXPECT_TRUE(msgs.rec.shown.isEmpty());   // the refresh never shows anything
}

TEST_F(PortalModule, RealmsAnswerThatIsNotAnObjectLeavesAnEmptyListButReachable)
{
    writeRealms("[1, 2]");
    TDMLunet module;
    EXPECT_EQ(module.vtRealms->count(), 0);
    EXPECT_TRUE(LunetReachable);
}

TEST_F(PortalModule, FailingRealmsRequestMarksThePlatformUnreachable)
{
    TDMLunet module;
    ASSERT_TRUE(LunetReachable);
    // The first line sets the HTTP status of the answer and the rest is its body. Here the login
    // succeeds and the request itself fails, which empties the list, whereas a refused login keeps
    // it.
    writeRealms("STATUS 502\n{\"message\": \"gateway\"}");
    ui::ScopedRecordingMessages msgs;
    module.RefreshRealmsList();
    EXPECT_FALSE(LunetReachable);
    EXPECT_EQ(module.vtRealms->count(), 0);
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
}

TEST_F(PortalModule, NoStoredCredentialsMeansNoRequestAndNoMessage)
{
    LunetCredentialSource().getSetting = [](const QString &) { return QString(); };
    ui::ScopedRecordingMessages msgs;
    TDMLunet module;
    EXPECT_EQ(module.vtRealms->count(), 0);
    EXPECT_FALSE(LunetReachable);
    // Not even a login reached the peer: empty settings end the chain before the network.
    EXPECT_EQ(records.count(), 0);
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
}

TEST_F(PortalModule, LoginHookMessagesWhenAsked)
{
    ui::ScopedRecordingMessages msgs;
    EXPECT_TRUE(SetBearerCallback(true));
    EXPECT_TRUE(msgs.rec.shown.isEmpty());

    storedPassword = QStringLiteral("ENC(wrong)");
    EXPECT_FALSE(SetBearerCallback(true));
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown.at(0).text, QStringLiteral("Définition du bearer Lunet impossible: Invalid credentials (A12)"));

    storedPassword = QStringLiteral("garbled");   // does not decipher
    EXPECT_FALSE(SetBearerCallback(true));
    ASSERT_EQ(msgs.rec.shown.size(), 2);
    EXPECT_EQ(msgs.rec.shown.at(1).text,
              QStringLiteral("mot de passe illisible\r\nAvez-vous défini votre email + mot de passe dans la configuration / APIs ?"));

    // The password is still the garbled one, so this fails like the call before; only the argument
    // differs, and the count of messages stays at 2.
    EXPECT_FALSE(SetBearerCallback(false));
    EXPECT_EQ(msgs.rec.shown.size(), 2);
}

TEST_F(PortalModule, NoPlatformAtStartIsSilent)
{
    // The overrides still hold the old port, so creating the module meets a failed connection,
    // which must not escape the constructor.
    server.stop();   // nothing listens on that port any more
    ui::ScopedRecordingMessages msgs;
    TDMLunet module;
    EXPECT_EQ(module.vtRealms->count(), 0);
    EXPECT_FALSE(LunetReachable);
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
}

}  // namespace
