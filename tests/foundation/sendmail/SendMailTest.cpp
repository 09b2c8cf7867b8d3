// The SMTP sender against a local aiosmtpd: STARTTLS with a test CA, AUTH PLAIN with a known login,
// one refused recipient prefix. Messages are decoded on the server side by Python's mail package, so
// the encoding is checked by an independent reader.

#include "foundation/SendMail.h"
#include "tests/support/peers/Peers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// ---- building the message (no server)

TEST(SendMailMessage, BareAddressAndSplitting)
{
    // The bare address is the text between the angle brackets, or the whole trimmed input when
    // there are none. The quoted comma in the third case must not end the address early, and the
    // encoded name in the fourth is dropped without needing to be decoded.
    struct Case { const char *in; const char *bare; } cases[] = {
        {"jean@example.org", "jean@example.org"},
        {"  Jean Dupont <jean@example.org> ", "jean@example.org"},
        {"\"Dupont, Jean\" <jean@example.org>", "jean@example.org"},
        {"=?UTF-8?B?w4lsb2RpZQ==?= <elodie@example.org>", "elodie@example.org"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TFSendMail::BareAddress(QString::fromUtf8(c.in)), QString::fromUtf8(c.bare)) << c.in;

    // Both ";" and "," separate addresses, except inside quotes, so "Dupont, Jean" stays whole.
    // The blank piece in " , ," is dropped, the others are trimmed, and display names are kept
    // because the headers still need them.
    EXPECT_EQ(TFSendMail::SplitAddresses(QStringLiteral("\"Dupont, Jean\" <j@x.org>; a@x.org , ,b@x.org")),
              (QStringList{QStringLiteral("\"Dupont, Jean\" <j@x.org>"), QStringLiteral("a@x.org"),
                           QStringLiteral("b@x.org")}));
}

TEST(SendMailMessage, HeadersWithLineBreaksAreRefused)
{
    // Five header fields and "Rcpt", the envelope recipient, which is sent as an SMTP command
    // rather than a header. The sender is created anew for each field with valid values elsewhere,
    // so an exception can only come from the field under test.
    const char *fields[] = {"Subject", "To", "Cc", "From", "Reply-To", "Rcpt"};
    for (const char *field : fields) {
        TFSendMail m;
        m.smtpcli.FromName = QStringLiteral("a@x.org");
        m.smtpcli.HdrTo = QStringLiteral("b@x.org");
        m.smtpcli.RcptName = {QStringLiteral("b@x.org")};
        // The CR LF would end the header line here and make the rest a Bcc header of its own.
        const QString evil = QStringLiteral("x@x.org\r\nBcc: victim@x.org");
        const QString f = QString::fromLatin1(field);
        if (f == "Subject") m.smtpcli.HdrSubject = evil;
        if (f == "To") m.smtpcli.HdrTo = evil;
        if (f == "Cc") m.smtpcli.HdrCc = evil;
        if (f == "From") m.smtpcli.FromName = evil;
        if (f == "Reply-To") m.smtpcli.HdrReplyTo = evil;
        if (f == "Rcpt") m.smtpcli.RcptName = {evil};
        EXPECT_THROW(m.BuildMessage(), ESendMail) << field;
    }
}

TEST(SendMailMessage, AccentedHeadersAreEncodedWordsAndAsciiStaysAsWritten)
{
    // In UTF-8 "Relevé" is seven bytes, the last two being C3 A9 for "é", and they give
    // UmVsZXbDqQ== in base64. The next check passes that result back in and must get it unchanged,
    // not encoded twice.
    EXPECT_EQ(TFSendMail::EncodeHeaderText(QStringLiteral("Relevé")), QByteArray("=?UTF-8?B?UmVsZXbDqQ==?="));
    EXPECT_EQ(TFSendMail::EncodeHeaderText(QStringLiteral("=?UTF-8?B?UmVsZXbDqQ==?=")),
              QByteArray("=?UTF-8?B?UmVsZXbDqQ==?="));   // already encoded by the caller
    // A long subject becomes several words, none longer than 75 characters, no character cut in two.
    const QString longSubject = QString(40, QChar(0x00E9)) + QStringLiteral(" 😀 ") + QString(40, QChar(0x00E8));
    // The subject is 80 + 6 + 80 = 166 bytes in UTF-8. A word of 75 characters loses 12 to its
    // markers, which leaves room for 60 base64 characters or 45 bytes, so at least four words are
    // needed. As the accented letters take two bytes each and the emoji four, a plain cut every 45
    // bytes would split a character.
    const QByteArray enc = TFSendMail::EncodeHeaderText(longSubject);
    QString decoded;
    // The words are folded over several lines, and trimming removes the line break and the leading
    // space of each. Readers ignore white space between neighbouring encoded words, so the decoded
    // parts are joined with nothing between them.
    for (const QByteArray &w : enc.split('\n')) {
        const QByteArray word = w.trimmed();
        ASSERT_LE(word.size(), 75);
        ASSERT_TRUE(word.startsWith("=?UTF-8?B?") && word.endsWith("?="));
        // Ten characters of "=?UTF-8?B?" in front and two of "?=" behind make the 12 taken off;
        // the assertion above guarantees that both are there.
        const QByteArray bytes = QByteArray::fromBase64(word.mid(10, word.size() - 12));
        // Each word is decoded alone, so half a character at either end would show up as U+FFFD.
        ASSERT_FALSE(QString::fromUtf8(bytes).contains(QChar::ReplacementCharacter));
        decoded += QString::fromUtf8(bytes);
    }
    EXPECT_EQ(decoded, longSubject);
}

TEST(SendMailMessage, BccNeverInHeadersButInEnvelope)
{
    TFSendMail m;
    m.smtpcli.FromName = QStringLiteral("Label <label@x.org>");
    // The three lists are To, Cc and Bcc, in that order. They fill both the headers and RcptName.
    m.SetRecipients({QStringLiteral("Ana <ana@x.org>")}, {QStringLiteral("cc@x.org")}, {QStringLiteral("hidden@x.org")});
    const QByteArray msg = m.BuildMessage();
    EXPECT_FALSE(msg.contains("hidden@x.org"));
    // The leading line break ties the match to the start of a header line, and lower-casing finds
    // the header however it is written.
    EXPECT_FALSE(msg.toLower().contains("\nbcc:"));
    EXPECT_TRUE(msg.contains("\r\nCc: cc@x.org\r\n"));
    // One entry for each of To, Cc and Bcc: the envelope is the only place where the hidden
    // recipient may appear.
    EXPECT_EQ(m.smtpcli.RcptName.size(), 3);
}

// ---- against the server

constexpr const char *kUser = "mailer@label.test";
// The quotes and the space are deliberate test data: startServer gives this text to the server and
// prepare gives it to the client, so the login works only if both ends get it unaltered.
constexpr const char *kPassword = "s3cret \"pass\"";

// Each test calls startServer first and prepare second, because prepare needs the port of the
// running server. It then changes only the fields it is about, sends, and reads what the server
// recorded.
class SendMailServer : public peers::PeerTest
{
protected:
    void SetUp() override { preparePeer(QStringLiteral("aiosmtpd")); }

    // The delay is in seconds, as text for the script's command line. With rogue set, the client
    // must find the server's certificate untrusted. Any recipient beginning with "nobody" is
    // refused.
    void startServer(const QString &mode, bool rogue = false, const QString &delay = QStringLiteral("0"))
    {
        startPeer(QStringLiteral("smtp_peer.py"),
                  {QStringLiteral("--mode"), mode, QStringLiteral("--delay"), delay, QStringLiteral("--user"), QString::fromUtf8(kUser),
                   QStringLiteral("--password"), QString::fromUtf8(kPassword), QStringLiteral("--refuse"), QStringLiteral("nobody")},
                  rogue);
    }

    // Fills in a complete message that the server accepts, so that a failure in a test comes from
    // the one thing it altered.
    void prepare(TFSendMail &m, const QString &password = QString::fromUtf8(kPassword))
    {
        m.smtpcli.Host = QStringLiteral("127.0.0.1");
        m.smtpcli.Port = QString::number(server.port());
        m.smtpcli.Username = QString::fromUtf8(kUser);
        m.smtpcli.Password = password;
        m.smtpcli.AuthType = smtpAuthPlain;
        m.smtpcli.CaFile = certs.caFile;
        m.smtpcli.FromName = QStringLiteral("Éditions Brûlées <label@label.test>");
        m.smtpcli.HdrSubject = QStringLiteral("Relevé de droits – 2e semestre");
        // Each line has a purpose: the empty string must arrive as a blank line, the leading dot
        // must survive SMTP's dot doubling, and the last line, at 125 characters, exceeds the 76
        // allowed in an encoded line and must be joined again by the reader.
        m.smtpcli.MailMessage = {QStringLiteral("Bonjour Héloïse,"), QString(),
                                 QStringLiteral("Veuillez trouver ci-joint votre relevé. Ça coûte 12 €."),
                                 QStringLiteral(".a line that starts with a dot"), QStringLiteral("Long ") + QString(120, QLatin1Char('x'))};
        m.SetRecipients({QStringLiteral("Héloïse Müller <heloise@artist.test>")}, {QStringLiteral("manager@artist.test")},
                        {QStringLiteral("archive@label.test")});
    }

    // What the server accepted: one record per mail (N.eml and N.json).
    int received() const { return records.count(); }
    // Records are numbered from 1, so the first mail is receivedMail(1).
    QJsonObject receivedMail(int n) const { return records.meta(n); }
};

TEST_F(SendMailServer, MailWithAttachmentCcAndBccArrivesWhole)
{
    startServer(QStringLiteral("normal"));
    const QString attachPath = dir.filePath(QStringLiteral("Relevé 2024.pdf"));
    // As 7 and 256 have no common factor, i * 7 % 256 runs through all 256 byte values, including
    // NUL, CR and LF, before repeating. Any text conversion of the attachment would therefore
    // alter it.
    QByteArray pdf = "%PDF-1.4\n";
    for (int i = 0; i < 5000; ++i)
        pdf += char(i * 7 % 256);
    {
        // The block closes the file, which writes its buffer to disk before DoSend reads the
        // attachment.
        QFile f(attachPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pdf);
    }
    TFSendMail m;
    prepare(m);
    m.smtpcli.HdrReplyTo = QStringLiteral("Comptabilité <compta@label.test>");
    m.smtpcli.EmailFiles = {attachPath};
    // This attachment comes from memory as a name and its bytes, while EmailFiles takes a path.
    // The files come first in the message, as the checks on the attachments below rely on.
    m.smtpcli.Attachments = {{QStringLiteral("notes.txt"), QByteArray("plain notes\n")}};
    // The callback gets the time left, which can never exceed the limit it started from.
    ASSERT_TRUE(m.DoSend([&](qint32 left, const QString &) { EXPECT_LE(left, m.TimeOut); }))
        << m.lasterror.toStdString();
    EXPECT_EQ(m.lasterrornum, 0);

    ASSERT_EQ(received(), 1);
    const QJsonObject mail = receivedMail(1);
    // The envelope carries the bare address, though FromName also holds a display name.
    EXPECT_EQ(mail.value("mail_from").toString(), QStringLiteral("label@label.test"));
    // Recipients are announced in the order To, Cc, Bcc. The archive address is listed here
    // although has_bcc below must be false.
    const QJsonArray rcpts = mail.value("rcpt_tos").toArray();
    ASSERT_EQ(rcpts.size(), 3);
    EXPECT_EQ(rcpts.at(0).toString(), QStringLiteral("heloise@artist.test"));
    EXPECT_EQ(rcpts.at(1).toString(), QStringLiteral("manager@artist.test"));
    EXPECT_EQ(rcpts.at(2).toString(), QStringLiteral("archive@label.test"));
    EXPECT_TRUE(mail.value("tls").toBool());
    EXPECT_EQ(mail.value("login").toString(), QString::fromUtf8(kUser));

    const QJsonObject p = mail.value("parsed").toObject();
    // An empty object means that Python could not parse the mail; its own error is then printed.
    ASSERT_FALSE(p.isEmpty()) << mail.value("parse_error").toString().toStdString();
    EXPECT_EQ(p.value("defects").toArray().size(), 0);
    EXPECT_EQ(p.value("subject").toString(), QStringLiteral("Relevé de droits – 2e semestre"));
    EXPECT_EQ(p.value("from").toString(), QStringLiteral("Éditions Brûlées <label@label.test>"));
    EXPECT_EQ(p.value("to").toString(), QStringLiteral("Héloïse Müller <heloise@artist.test>"));
    EXPECT_EQ(p.value("cc").toString(), QStringLiteral("manager@artist.test"));
    EXPECT_EQ(p.value("reply_to").toString(), QStringLiteral("Comptabilité <compta@label.test>"));
    EXPECT_FALSE(p.value("has_bcc").toBool());
    EXPECT_EQ(p.value("body_type").toString(), QStringLiteral("text/plain"));
    // Carriage returns are removed so that the expected text can use plain line feeds.
    const QString body = p.value("body").toString().remove(QLatin1Char('\r'));
    EXPECT_TRUE(body.startsWith(QStringLiteral("Bonjour Héloïse,\n\nVeuillez trouver ci-joint votre relevé. Ça coûte 12 €.\n"
                                               ".a line that starts with a dot\n")))
        << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Long ") + QString(120, QLatin1Char('x'))));

    const QJsonArray att = p.value("attachments").toArray();
    ASSERT_EQ(att.size(), 2);
    // Only the last part of the path becomes the file name, and its accent must survive the
    // encoding.
    EXPECT_EQ(att.at(0).toObject().value("filename").toString(), QStringLiteral("Relevé 2024.pdf"));
    EXPECT_EQ(QByteArray::fromBase64(att.at(0).toObject().value("data_b64").toString().toLatin1()), pdf);
    EXPECT_EQ(att.at(1).toObject().value("filename").toString(), QStringLiteral("notes.txt"));
}

TEST_F(SendMailServer, HtmlBodyIsSentAsHtml)
{
    startServer(QStringLiteral("normal"));
    TFSendMail m;
    prepare(m);
    m.smtpcli.ContentType = smtpHtml;
    m.smtpcli.MailMessage = {QStringLiteral("<html><body><p>Relevé : <b>12,50 €</b></p></body></html>")};
    ASSERT_TRUE(m.DoSend());
    const QJsonObject p = receivedMail(1).value("parsed").toObject();
    EXPECT_EQ(p.value("body_type").toString(), QStringLiteral("text/html"));
    EXPECT_TRUE(p.value("body").toString().contains(QStringLiteral("<b>12,50 €</b>")));
}

TEST_F(SendMailServer, WrongPasswordIsAnError)
{
    startServer(QStringLiteral("normal"));
    TFSendMail m;
    prepare(m, QStringLiteral("wrong"));
    // The exception is caught by hand because its text matters: it has to name the failed step,
    // smtpAuth, and the server's reply code.
    try {
        m.DoSend();
        FAIL() << "no error";
    } catch (const ESendMail &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Erreur: smtpAuth: 535"))) << e.message().toStdString();
    }
    // The reply code is also kept as a number, so callers need not take it out of the text.
    EXPECT_EQ(m.lasterrornum, 535);
    EXPECT_EQ(received(), 0);
}

TEST_F(SendMailServer, RefusedRecipientGivesFalseAndSendsNothing)
{
    startServer(QStringLiteral("normal"));
    TFSendMail m;
    prepare(m);
    // One good address and one refused, the latter in Bcc. A refusal is reported by a false result
    // and lasterror, not by an exception, and the good recipient gets nothing either.
    m.SetRecipients({QStringLiteral("ok@artist.test")}, {}, {QStringLiteral("Nobody <nobody@artist.test>")});
    EXPECT_FALSE(m.DoSend());
    EXPECT_TRUE(m.lasterror.startsWith(QStringLiteral("RcptTo: 550"))) << m.lasterror.toStdString();
    EXPECT_EQ(received(), 0);
}

TEST_F(SendMailServer, ServerWithoutStartTlsIsRefusedBeforeAnyPassword)
{
    startServer(QStringLiteral("no-starttls"));
    TFSendMail m;
    prepare(m);
    try {
        m.DoSend();
        FAIL() << "sent without TLS";
    } catch (const ESendMail &e) {
        // The message names the StartTls step, not smtpAuth: the attempt ended before the login.
        // Its code also differs from the one for an untrusted certificate.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Erreur: smtpStartTls: 64"))) << e.message().toStdString();
    }
    EXPECT_EQ(received(), 0);
}

TEST_F(SendMailServer, CertificateOfAnotherAuthorityIsRefused)
{
    startServer(QStringLiteral("normal"), true);
    TFSendMail m;
    prepare(m);
    try {
        m.DoSend();
        FAIL() << "untrusted certificate accepted";
    } catch (const ESendMail &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Erreur: smtpStartTls: 60"))) << e.message().toStdString();
    }
    EXPECT_EQ(received(), 0);
}

TEST_F(SendMailServer, SilentServerTimesOut)
{
    startServer(QStringLiteral("silent"));
    TFSendMail m;
    prepare(m);
    m.TimeOut = 1500;
    QList<qint32> left;
    // The inner handler checks the message and throws again, so that EXPECT_THROW still sees the
    // exception. Without the rethrow the test would fail even on a correct time-out.
    EXPECT_THROW(
        {
            try {
                m.DoSend([&](qint32 l, const QString &) { left << l; });
            } catch (const ESendMail &e) {
                EXPECT_EQ(e.message(), QStringLiteral("smtp timeout"));
                throw;
            }
        },
        ESendMail);
    // The fields are worded differently from the exception: "TimeOut" with -1, a number that no
    // SMTP reply can have.
    EXPECT_EQ(m.lasterror, QStringLiteral("TimeOut"));
    EXPECT_EQ(m.lasterrornum, -1);
    // A limit of 1500 ms allows about 15 calls; asking for only 5 leaves room for a slow machine.
    ASSERT_GE(left.size(), 5);   // called about every 100 ms
    EXPECT_GT(left.first(), left.last());
}

TEST_F(SendMailServer, SlowButSteadyServerSucceedsBecauseTheLimitIsPerStep)
{
    // Three slow steps of 0.7 s each: far over the limit together, each well within it.
    startServer(QStringLiteral("normal"), false, QStringLiteral("0.7"));
    TFSendMail m;
    prepare(m);
    // Together the steps take 3 × 0.7 = 2.1 s, more than the 1.5 s allowed here, so a single limit
    // for the whole mail would fail.
    m.TimeOut = 1500;
    m.SetRecipients({QStringLiteral("a@artist.test")}, {}, {});
    EXPECT_TRUE(m.DoSend()) << m.lasterror.toStdString();
    EXPECT_EQ(received(), 1);
}

TEST_F(SendMailServer, SameSenderCanSendAgain)
{
    startServer(QStringLiteral("normal"));
    TFSendMail m;
    prepare(m);
    ASSERT_TRUE(m.DoSend());
    // The second send uses the same object without another prepare, so nothing left by the first
    // may get in its way.
    ASSERT_TRUE(m.DoSend());
    EXPECT_EQ(received(), 2);
}

}  // namespace
