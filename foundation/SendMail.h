#pragma once
// The SMTP sender: drives one message through the whole dialogue (connect, EHLO, STARTTLS, EHLO, AUTH,
// MAIL FROM, RCPT TO, DATA, QUIT) while the user interface stays alive. One TFSendMail per message:
// create it, fill smtpcli, call DoSend, read the outcome, free it.
//
// The message goes out in UTF-8 (encoded words in headers, quoted-printable text, base64 attachments).
// STARTTLS is always required and the server's certificate verified; the password never travels in clear.

#include "platform/error/Error.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Called about every 100 ms with the milliseconds left for the current step and the last event text.
using TSendmailCallback = std::function<void(qint32 TimeLeft, const QString &lastmessage)>;

enum TSmtpAuthType { smtpAuthNone, smtpAuthPlain };
enum TSmtpContentType { smtpPlainText, smtpHtml };

struct TSmtpAttachment
{
    QString name;        // the name the recipient sees
    QByteArray data;
};

// What the caller sets before DoSend.
struct TSmtpCli
{
    QString Host;
    QString Port = QStringLiteral("smtp");   // a number, or "smtp" (25) / "submission" (587)
    QString Username;
    QString Password;
    TSmtpAuthType AuthType = smtpAuthNone;
    QString FromName;            // From header ("Name <addr>" or addr); its bare address is the envelope sender
    QString HdrReplyTo;
    QString HdrSubject;
    QString HdrTo;
    QString HdrCc;
    QStringList RcptName;        // envelope recipients as written; several per item allowed ("," or ";")
    QStringList MailMessage;     // body lines
    TSmtpContentType ContentType = smtpPlainText;
    QStringList EmailFiles;      // files to attach, each named after its file
    QList<TSmtpAttachment> Attachments;   // attachments from memory, after the files
    QString CaFile;              // trusted roots for the server's certificate; empty: the system's
    QString HeloName;            // name given in EHLO; empty: this machine's name
};

class ESendMail : public tarsel::Error
{
public:
    using Error::Error;
};

class TFSendMail : public QObject
{
    Q_OBJECT
public:
    explicit TFSendMail(QObject *owner = nullptr);

    TSmtpCli smtpcli;
    qint64 TimeStart = 0;     // monotonic milliseconds at which the current step began
    int TimeOut = 30000;      // milliseconds allowed per step
    QString lasterror;        // text of the last event
    int lasterrornum = 0;     // 0 success, the server's reply code or curl's code on failure, -1 time-out

    // True once the server accepted the message. False when a recipient was refused ("RcptTo: " and the
    // server's reply in lasterror). Raises ESendMail "Erreur: %s" on any other failure, "smtp timeout"
    // when one step took longer than TimeOut.
    bool DoSend(const TSendmailCallback &callback = TSendmailCallback());

    // Header To and Cc from the lists, every address of the three lists as envelope recipients; Bcc
    // addresses appear in no header.
    void SetRecipients(const QStringList &to, const QStringList &cc, const QStringList &bcc);

    // The message exactly as it is sent (headers and body, CRLF line ends). Raises ESendMail when a
    // header value holds a line break or an attachment cannot be read.
    QByteArray BuildMessage() const;

    // "Name <addr>" → "addr"; a bare address is returned trimmed.
    static QString BareAddress(const QString &mailbox);
    // Splits on "," and ";" outside quotes and angle brackets; empty items dropped.
    static QStringList SplitAddresses(const QString &list);
    // The text as one or more RFC 2047 encoded words when it holds anything outside printable ASCII.
    static QByteArray EncodeHeaderText(const QString &text);

private:
    bool sending_ = false;
};
