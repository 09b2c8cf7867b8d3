// The issue ticket: the JSON body byte for byte, the stored token, and the window against a local
// HTTPS issue tracker (test CA made at set-up) that keeps the bytes it received.

#include "foundation/Cipher.h"
#include "foundation/InstallSettings.h"
#include "foundation/IssueTicket.h"
#include "foundation/Utils_Registry.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "tests/support/peers/Peers.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// A short write counts as a failure too, because the number of bytes written is compared with the
// size asked for.
bool writeAll(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---- the body

TEST(MantisBody, JsonEscapeText)
{
    struct Case { QString in; const char *out; } cases[] = {
        {QStringLiteral("a\\b"), "a\\\\b"},
        {QStringLiteral("say \"hi\""), "say \\\"hi\\\""},
        {QStringLiteral("l1\r\nl2\tx"), "l1\\r\\nl2\\tx"},
        {QString(QChar(1)) + QChar(0x1F) + QChar(0) + QChar(8) + QChar(12), "\\u0001\\u001F\\u0000\\u0008\\u000C"},
        {QStringLiteral("Relevé / 100 € </script>"), "Relevé / 100 € </script>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(JsonEscapeText(c.in), QString::fromUtf8(c.out)) << c.out;
}

TEST(MantisBody, BodyIsWrittenByteForByte)
{
    // The expected text fixes the order of the members and the blanks between them, not just the
    // values. The blank at the end of the summary has to survive, and "private" turns into view
    // state 50.
    TMantisIssue i;
    i.summary = QStringLiteral("Le \"total\" est faux\nligne 2 ");
    i.description = QStringLiteral("  \n ");   // blank: the subject takes its place
    i.project = QStringLiteral("Tarsel 8");
    i.severity = 60;
    i.priority = 40;
    i.privateIssue = true;
    EXPECT_EQ(MantisIssueBody(i),
              QByteArray("{ \"summary\": \"Le \\\"total\\\" est faux\\nligne 2 \", "
                         "\"description\": \"Le \\\"total\\\" est faux\\nligne 2 \", "
                         "\"category\": { \"name\": \"General\" }, \"project\": { \"name\": \"Tarsel 8\" }, "
                         "\"severity\": { \"id\": 60 }, \"priority\": { \"id\": 40 }, \"view_state\": { \"id\": 50 } }"));

    // A description with visible text is used as typed, its closing line break included. Only one
    // that is all blank is replaced by the subject.
    i.description = QStringLiteral("Détail\r\n");
    i.privateIssue = false;
    const QByteArray body = MantisIssueBody(i);
    EXPECT_TRUE(body.contains("\"description\": \"D\xc3\xa9tail\\r\\n\", ")) << body.constData();   // UTF-8, no BOM
    EXPECT_TRUE(body.endsWith("\"view_state\": { \"id\": 10 } }"));
    EXPECT_FALSE(body.startsWith("\xef\xbb\xbf"));
    // A file name that names no file: no "files" member.
    i.attachedFile = QStringLiteral("/nonexistent/relevé.pdf");
    EXPECT_FALSE(MantisIssueBody(i).contains("\"files\""));
}

TEST(MantisBody, AttachmentIsBase64WithMimeLines)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Quotes and an accent in the file name make the test cover the escaping of the name as well
    // as the content.
    const QString file = dir.filePath(QStringLiteral("relevé \"1\".bin"));
    QByteArray bytes;
    // The products run up to 693 and wrap when cast to char, so the content has zero, control and
    // high-bit bytes that any treatment as text would damage.
    for (int k = 0; k < 100; ++k)
        bytes += char(k * 7);
    ASSERT_TRUE(writeAll(file, bytes));
    TMantisIssue i;
    i.summary = QStringLiteral("s");
    i.project = QStringLiteral("P");
    i.attachedFile = file;
    // 100 bytes make 34 groups of three, the last one padded, and 34 times 4 is 136. The first
    // line takes 76 characters and the second the remaining 60.
    const QByteArray b64 = bytes.toBase64();   // 136 characters: one line break after 76
    const QByteArray body = MantisIssueBody(i);
    // The name sent is the full path as given in attachedFile. The line break stands in the body
    // as the JSON escapes \r\n, not as raw bytes.
    EXPECT_TRUE(body.endsWith(", \"files\": [ { \"name\": \"" + JsonEscapeText(file).toUtf8() + "\", \"content\": \""
                              + b64.left(76) + "\\r\\n" + b64.mid(76) + "\" } ] }"))
        << body.constData();

    // An independent reader agrees on the whole document.
    QJsonParseError err;
    const QJsonObject o = QJsonDocument::fromJson(body, &err).object();
    ASSERT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString();
    const QJsonObject f = o.value(QLatin1String("files")).toArray().at(0).toObject();
    EXPECT_EQ(f.value(QLatin1String("name")).toString(), file);
    // The JSON reader has turned the escapes into a real CR LF, which is taken out before the
    // Base64 is decoded.
    EXPECT_EQ(QByteArray::fromBase64(f.value(QLatin1String("content")).toString().remove(QLatin1String("\r\n")).toLatin1()), bytes);
    EXPECT_EQ(o.value(QLatin1String("category")).toObject().value(QLatin1String("name")).toString(), QStringLiteral("General"));
    // Severity and priority were not set above, so 50 and 30 are the defaults of a new
    // TMantisIssue.
    EXPECT_EQ(o.value(QLatin1String("severity")).toObject().value(QLatin1String("id")).toInt(), 50);
    EXPECT_EQ(o.value(QLatin1String("priority")).toObject().value(QLatin1String("id")).toInt(), 30);
}

// ---- the stored token and the window against the tracker

class IssueTracker : public peers::PeerTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The registry store is moved into the temporary folder, so the token tests neither read
        // nor overwrite the settings of the user who runs them.
        registry::setRootFolder(dir.filePath(QStringLiteral("Brell")));
        ini = dir.filePath(QStringLiteral("tarsel.ini"));
        // A stand-by address on port 1, enough for the tests that read settings without contacting
        // a tracker. startServer replaces it.
        writeSettings(QStringLiteral("https://127.0.0.1:1/api/rest/issues"));
    }

    void TearDown() override
    {
        // Both settings point into the temporary folder, so they are cleared before a later test
        // could follow them there.
        registry::setRootFolder(QString());
        SetInstallSettingsFile(QString());
    }

    void writeSettings(const QString &url)
    {
        // The whole file is rewritten with the value certs.caFile has at this moment, so a change
        // to that field takes effect at the next call. The two-argument arg() fills both places in
        // one pass, and a percent sign in the path is not taken for a place marker.
        ASSERT_TRUE(writeAll(ini, QStringLiteral("[cipher]\npassphrase=Test-pass-phrase-of-29-chars!\n[https]\ncafile=%1\n"
                                                 "[mantis]\nissuesurl=%2\n")
                                      .arg(certs.caFile, url).toUtf8()));
        SetInstallSettingsFile(ini);
    }

    // Not in SetUp: the stored token needs no tracker.
    void startServer()
    {
        // The peer is given the token that the tests of a successful post use. If it cannot be
        // started, the address from SetUp stays in the file.
        if (!preparePeer() || !startPeer(QStringLiteral("mantis_peer.py"), {QStringLiteral("--token"), QStringLiteral("Tk-4f\"9")}))
            return;
        // The port is known only once the peer runs, so the settings are written a second time.
        writeSettings(QStringLiteral("https://127.0.0.1:%1/api/rest/issues").arg(server.port()));
    }

    QString ini;
};

TEST_F(IssueTracker, TokenIsStoredEncipheredAndReadBack)
{
    EXPECT_EQ(ReadMantisToken().state, TMantisTokenState::Missing);
    WriteMantisToken(QStringLiteral("Tk-4f\"9"));
    const QString stored = ReadUserConfigValue(QStringLiteral("MantisToken"));
    EXPECT_NE(stored, QStringLiteral("Tk-4f\"9"));
    EXPECT_EQ(DecipherText(stored), QStringLiteral("Tk-4f\"9"));
    // The text searched for stops before the quote, so that a quote escaped in the store file
    // could not hide the token.
    EXPECT_FALSE(readAll(registry::storeFile()).contains("Tk-4f"));
    const TMantisToken t = ReadMantisToken();
    EXPECT_EQ(t.state, TMantisTokenState::Ok);
    EXPECT_EQ(t.token, QStringLiteral("Tk-4f\"9"));

    // A value that is not a stored form (or of another pass phrase) is reported, never sent.
    for (const QString &bad : {QStringLiteral("plain-token-typed-by-hand"), EncipherTextWith(QStringLiteral("x"), QStringLiteral("other phrase"))}) {
        // The first value has no enciphered form at all. The second is well formed but made with
        // another pass phrase. Both have to end in the same state with an empty token.
        WriteUserConfigValue(QStringLiteral("MantisToken"), bad);
        const TMantisToken u = ReadMantisToken();
        EXPECT_EQ(u.state, TMantisTokenState::Undecipherable) << bad.toStdString();
        EXPECT_TRUE(u.token.isEmpty());
    }
    // Storing an empty token brings back the state Missing, not Undecipherable.
    WriteMantisToken(QString());
    EXPECT_EQ(ReadMantisToken().state, TMantisTokenState::Missing);
    EXPECT_EQ(MantisIssuesUrl(), QStringLiteral("https://127.0.0.1:1/api/rest/issues"));
}

TEST_F(IssueTracker, WindowPostsTheIssueWithTheToken)
{
    startServer();
    ui::ScopedRecordingMessages msgs;
    const QString attached = dir.filePath(QStringLiteral("capture.png"));
    // 300 bytes become 400 Base64 characters, five full lines of 76 and a last one of 20, so the
    // posted body contains several line breaks.
    ASSERT_TRUE(writeAll(attached, QByteArray(300, '\x89')));
    TFMantis dlg(nullptr, MantisIssuesUrl(), QStringLiteral("Tk-4f\"9"), MantisProjectName);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Créer un ticket Mantis - Tarsel 8"));
    EXPECT_EQ(dlg.cbSeverity->currentText(), QStringLiteral("Mineur"));
    EXPECT_EQ(dlg.cbPriority->currentText(), QStringLiteral("Normale"));
    EXPECT_EQ(dlg.cbSeverity->count(), 8);
    EXPECT_EQ(dlg.cbPriority->count(), 6);
    dlg.ESujet->setText(QStringLiteral("Import \"Believe\" bloqué\t!"));
    // findText returns -1 for an unknown label, which would clear the selection. The ids 80 and 60
    // checked in the received body show that both labels were found.
    dlg.cbSeverity->setCurrentIndex(dlg.cbSeverity->findText(QStringLiteral("Bloquant")));
    dlg.cbPriority->setCurrentIndex(dlg.cbPriority->findText(QStringLiteral("Immédiate")));
    dlg.ckPrivate->setChecked(true);
    dlg.EPieceJointe1->setText(attached);
    // The handler is called directly, with no event loop started by the test, so the answer must
    // have been dealt with by the time it returns.
    dlg.BCreateClick();

    // An ASSERT, since record 1 is read below; the records are numbered from 1.
    ASSERT_EQ(records.count(), 1);
    EXPECT_EQ(dlg.EDescriptif->toPlainText(), dlg.ESujet->text());   // empty description: the subject
    const QByteArray received = records.bytes(1);
    // The body is built again from the window after the post, so the attached file has to be still
    // there and the fields still as they were sent.
    EXPECT_EQ(received, MantisIssueBody(dlg.issue()));
    EXPECT_TRUE(received.startsWith("{ \"summary\": \"Import \\\"Believe\\\" bloqu\xc3\xa9\\t!\", \"description\": \"Import "));
    EXPECT_TRUE(received.contains("\"severity\": { \"id\": 80 }, \"priority\": { \"id\": 60 }, \"view_state\": { \"id\": 50 }, \"files\": [ { \"name\": "));
    const QJsonObject req = records.meta(1);
    EXPECT_EQ(req.value(QLatin1String("method")).toString(), QStringLiteral("POST"));
    EXPECT_EQ(req.value(QLatin1String("path")).toString(), QStringLiteral("/api/rest/issues"));
    const QJsonObject headers = req.value(QLatin1String("headers")).toObject();
    // The token is the entire header value, with no scheme word in front of it.
    EXPECT_EQ(headers.value(QLatin1String("authorization")).toString(), QStringLiteral("Tk-4f\"9"));
    EXPECT_EQ(headers.value(QLatin1String("content-type")).toString(), QStringLiteral("application/json; charset=utf-8"));

    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown[0].text, QStringLiteral("Ticket créé, merci !"));
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_TRUE(dlg.BCreate->isEnabled());
}

TEST_F(IssueTracker, RefusedTokenIsAFailure)
{
    startServer();
    ui::ScopedRecordingMessages msgs;
    TFMantis dlg(nullptr, MantisIssuesUrl(), QStringLiteral("wrong-token"), MantisProjectName);
    dlg.ESujet->setText(QStringLiteral("Sujet"));
    dlg.EDescriptif->setPlainText(QStringLiteral("Descriptif"));
    dlg.BCreateClick();
    ASSERT_EQ(records.count(), 1);
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown[0].type, ui::MsgType::Error);
    EXPECT_TRUE(msgs.rec.shown[0].text.contains(QStringLiteral("HTTP 401"))) << msgs.rec.shown[0].text.toStdString();
    EXPECT_TRUE(msgs.rec.shown[0].text.contains(QStringLiteral("API token not found")));
    EXPECT_FALSE(msgs.rec.shown[0].text.contains(QStringLiteral("wrong-token")));   // the secret is not shown
    // 0 is the result a QDialog has before it is accepted, so the user's text is still there for
    // another try.
    EXPECT_EQ(dlg.result(), 0);   // stays open
    EXPECT_TRUE(dlg.BCreate->isEnabled());

    // Another status (the path is wrong): a failure too, not a created ticket.
    msgs.rec.shown.clear();
    // The token is the right one here, so the failure can come from the path alone.
    TFMantis other(nullptr, MantisIssuesUrl() + QStringLiteral("/x"), QStringLiteral("Tk-4f\"9"), MantisProjectName);
    other.ESujet->setText(QStringLiteral("Sujet"));
    other.BCreateClick();
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_TRUE(msgs.rec.shown[0].text.contains(QStringLiteral("HTTP 404"))) << msgs.rec.shown[0].text.toStdString();
    EXPECT_EQ(other.result(), 0);
}

TEST_F(IssueTracker, EmptySubjectSendsNothing)
{
    startServer();
    ui::ScopedRecordingMessages msgs;
    TFMantis dlg(nullptr, MantisIssuesUrl(), QStringLiteral("Tk-4f\"9"), MantisProjectName);
    // Blanks alone count as an empty subject. The description is filled in to show that it does
    // not stand in for the subject.
    dlg.ESujet->setText(QStringLiteral("   "));
    dlg.EDescriptif->setPlainText(QStringLiteral("Descriptif"));
    dlg.BCreateClick();
    EXPECT_EQ(records.count(), 0);
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown[0].text, QStringLiteral("Le sujet ne peut pas être vide"));
    EXPECT_TRUE(dlg.BCreate->isEnabled());
    EXPECT_EQ(dlg.result(), 0);
}

TEST_F(IssueTracker, NoTrackerConfigured)
{
    ui::ScopedRecordingMessages msgs;
    // The address is emptied before the window is built, because MantisIssuesUrl() is read for the
    // constructor call. No peer is started, and the message has to name the setting to fill in.
    writeSettings(QString());
    TFMantis dlg(nullptr, MantisIssuesUrl(), QStringLiteral("t"), MantisProjectName);
    dlg.ESujet->setText(QStringLiteral("Sujet"));
    dlg.BCreateClick();
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_TRUE(msgs.rec.shown[0].text.contains(QStringLiteral("[mantis] issuesurl"))) << msgs.rec.shown[0].text.toStdString();
    EXPECT_EQ(dlg.result(), 0);
}

TEST_F(IssueTracker, UntrustedTrackerIsRefused)
{
    startServer();
    ui::ScopedRecordingMessages msgs;
    // The system's roots do not know the test CA: the connection is refused before anything is sent.
    const QString ca = certs.caFile;
    // The peer had to be started with the CA in place. Now the settings are written again with the
    // same address but no CA file, so trust is the one thing that differs from the successful
    // post.
    certs.caFile.clear();
    writeSettings(QStringLiteral("https://127.0.0.1:%1/api/rest/issues").arg(server.port()));
    TFMantis dlg(nullptr, MantisIssuesUrl(), QStringLiteral("Tk-4f\"9"), MantisProjectName);
    dlg.ESujet->setText(QStringLiteral("Sujet"));
    dlg.BCreateClick();
    EXPECT_EQ(records.count(), 0);
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown[0].type, ui::MsgType::Error);
    EXPECT_EQ(dlg.result(), 0);
    certs.caFile = ca;
}

} // namespace
