/*
 * Turns the fields of smtpcli into a MIME message and sends it over SMTP from a worker thread. The
 * caller fills smtpcli, with SetRecipients for the address fields, then calls DoSend, which builds
 * the envelope, gets the text from BuildMessage and waits for the worker while reporting progress.
 * SplitAddresses and BareAddress serve both the headers and the envelope, so both read an address
 * list the same way. The outcome stays in lasterror and lasterrornum; depending on its kind, a
 * failure is returned as false or thrown as ESendMail.
 */
#include "foundation/SendMail.h"

#include "platform/net/Smtp.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QPointer>
#include <QThread>
#include <QUuid>

#include <memory>

TFSendMail::TFSendMail(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("FSendMail"));
    // Milliseconds allowed for one step of the exchange, not for the whole sending.
    TimeOut = 30000;
}

// ---- addresses

QStringList TFSendMail::SplitAddresses(const QString &list)
{
    // Cuts at commas and semicolons that stand outside quotes and angle brackets: "North, Sales"
    // <n>; s gives two items, the comma in the quoted name being kept. Empty items are dropped, so
    // a;;b also gives two.
    QStringList out;
    QString current;
    bool quoted = false;
    int angle = 0;
    for (int i = 0; i < list.size(); ++i) {
        const QChar c = list.at(i);
        // Inside quotes a backslash takes the next character along unread, so an escaped quote
        // does not end the quoted name.
        if (c == QLatin1Char('\\') && quoted && i + 1 < list.size()) {
            current += c;
            current += list.at(++i);
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('<'))
            ++angle;
        else if (!quoted && c == QLatin1Char('>') && angle > 0)
            --angle;
        if (!quoted && angle == 0 && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

QString TFSendMail::BareAddress(const QString &mailbox)
{
    const QString t = mailbox.trimmed();
    const int close = t.lastIndexOf(QLatin1Char('>'));
    // The last bracket pair is used, so brackets earlier in a display name do no harm. The test on
    // close is needed because lastIndexOf takes a start of -1 as the last character. Without a
    // pair the whole trimmed text is the address.
    const int open = close < 0 ? -1 : t.lastIndexOf(QLatin1Char('<'), close);
    if (open >= 0)
        return t.mid(open + 1, close - open - 1).trimmed();
    return t;
}

// Bcc mailboxes go into RcptName only, the list the envelope is made from, so no header of the
// message shows them.
void TFSendMail::SetRecipients(const QStringList &to, const QStringList &cc, const QStringList &bcc)
{
    smtpcli.HdrTo = to.join(QStringLiteral(", "));
    smtpcli.HdrCc = cc.join(QStringLiteral(", "));
    smtpcli.RcptName = to + cc + bcc;
}

// ---- message

namespace {

// Accepts codes 32 to 126. Tabs and other control characters count as not plain, and an empty text
// counts as plain.
bool isPlainAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 32 || c.unicode() > 126)
            return false;
    return true;
}

// A line break inside a value would end the header there and make the rest read as another header
// or as the body.
void refuseLineBreaks(const char *header, const QString &value)
{
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
        throw ESendMail(QStringLiteral("Erreur: l'en-tête %1 contient un saut de ligne").arg(QLatin1String(header)));
}

// A mailbox with only its display name encoded; the address and its brackets stay as written.
QByteArray encodeMailbox(const QString &mailbox)
{
    const QString t = mailbox.trimmed();
    const int open = t.lastIndexOf(QLatin1Char('<'));
    if (open <= 0 || isPlainAscii(t.left(open)))
        return isPlainAscii(t) ? t.toUtf8() : TFSendMail::EncodeHeaderText(t);
    QString name = t.left(open).trimmed();
    // The quotes and their escapes are only header syntax. Inside an encoded word they would be
    // shown as part of the name, so they are removed before encoding.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2).replace(QStringLiteral("\\\""), QStringLiteral("\""));
    return TFSendMail::EncodeHeaderText(name) + ' ' + t.mid(open).toUtf8();
}

QByteArray encodeAddressList(const QString &list)
{
    QByteArrayList parts;
    for (const QString &m : TFSendMail::SplitAddresses(list))
        parts << encodeMailbox(m);
    // Puts each mailbox on its own line; the leading space marks the line as a continuation of the
    // same header.
    return parts.join(",\r\n ");
}

// Works on bytes, so a UTF-8 é becomes =C3=A9. The input may use LF or CRLF: the CR before a break
// is dropped and CRLF written for both.
QByteArray quotedPrintable(const QByteArray &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    const QByteArrayList lines = text.split('\n');
    for (int li = 0; li < lines.size(); ++li) {
        QByteArray line = lines.at(li);
        if (line.endsWith('\r'))
            line.chop(1);
        int col = 0;
        for (int i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line.at(i));
            const bool last = i == line.size() - 1;
            QByteArray piece;
            // A space or tab that ends a line is escaped ("a " becomes "a=20"), because whitespace
            // at a line end may be lost in transport.
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
                piece = QByteArray(1, char(c));
            else
                piece = QByteArray("=") + hex[c >> 4] + hex[c & 15];
            // A line may hold 76 characters including the "=" of a soft break, which leaves 75 for
            // content. Pieces are added whole, so an escape is never cut: at column 73 a
            // three-character escape moves to the next line.
            if (col + piece.size() > 75) {
                out += "=\r\n";
                col = 0;
            }
            out += piece;
            col += int(piece.size());
        }
        if (li < lines.size() - 1)
            out += "\r\n";
    }
    return out;
}

// Writes lines of 76 characters, each ended by CRLF: 100 bytes become 136 characters, in lines of
// 76 and 60. Empty data gives no line.
QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

// Parameter value of a MIME header: a quoted ASCII name, or an encoded word for other names.
QByteArray quotedParam(const QString &value)
{
    if (!isPlainAscii(value))
        return '"' + TFSendMail::EncodeHeaderText(value) + '"';
    QString v = value;
    // Backslashes are doubled first; the other way round, those added before the quotes would be
    // doubled too.
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return '"' + v.toUtf8() + '"';
}

// RFC 2231 form of a file name, read by the mail programs that ignore encoded words in parameters.
QByteArray extendedParam(const QString &value)
{
    // Percent-encodes the UTF-8 bytes, so é becomes %C3%A9. The language between the two
    // apostrophes is left empty.
    return "UTF-8''" + value.toUtf8().toPercentEncoding();
}

// Takes the names smtp and submission or a number from 1 to 65535, and an empty value means 25.
// Other input, such as 0 or 70000, throws.
int portNumber(const QString &port)
{
    const QString p = port.trimmed().toLower();
    if (p.isEmpty() || p == QLatin1String("smtp"))
        return 25;
    if (p == QLatin1String("submission"))
        return 587;
    bool ok = false;
    const int n = p.toInt(&ok);
    if (!ok || n <= 0 || n > 65535)
        throw ESendMail(QStringLiteral("Erreur: port SMTP invalide : %1").arg(port));
    return n;
}

}  // namespace

QByteArray TFSendMail::EncodeHeaderText(const QString &text)
{
    if (isPlainAscii(text))
        return text.toUtf8();
    // Words of at most 75 characters, cut between characters, never inside one.
    QByteArrayList words;
    QByteArray chunk;
    for (int i = 0; i < text.size(); ++i) {
        QString ch = text.at(i);
        // Both halves of a surrogate pair are converted together, since one half alone has no
        // valid UTF-8 form.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            ch += text.at(++i);
        const QByteArray bytes = ch.toUtf8();
        // 45 bytes give 60 base64 characters; with the 10 before and the 2 after them a word has
        // 72, below the limit of 75.
        if (chunk.size() + bytes.size() > 45) {
            words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty())
        words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
    // Mail readers drop the white space between neighbouring encoded words, so the folding adds no
    // gap to the text.
    return words.join("\r\n ");
}

// Checks the header values and loads the attachments before writing the first header, and throws
// if one of these steps fails, so no partial message is returned.
QByteArray TFSendMail::BuildMessage() const
{
    const TSmtpCli &c = smtpcli;
    refuseLineBreaks("From", c.FromName);
    refuseLineBreaks("Reply-To", c.HdrReplyTo);
    refuseLineBreaks("Subject", c.HdrSubject);
    refuseLineBreaks("To", c.HdrTo);
    refuseLineBreaks("Cc", c.HdrCc);
    // These entries appear in no header as such, but DoSend makes the envelope recipients from
    // them.
    for (const QString &r : c.RcptName)
        refuseLineBreaks("RCPT TO", r);

    QList<TSmtpAttachment> attachments;
    for (const QString &path : c.EmailFiles) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw ESendMail(QStringLiteral("Erreur: pièce jointe illisible %1 : %2").arg(path, f.errorString()));
        // Only the file name goes into the message, not its path.
        attachments.append({QFileInfo(path).fileName(), f.readAll()});
    }
    attachments += c.Attachments;
    // Runs after both lists are merged, so it covers the names of files and of attachments held in
    // memory.
    for (const TSmtpAttachment &a : attachments)
        refuseLineBreaks("Content-Disposition", a.name);

    // The part after the last @ completes the Message-ID, with localhost when the sender has none.
    // The uid is used again in the boundary.
    const QString sender = BareAddress(c.FromName);
    const QString domain = sender.contains(QLatin1Char('@')) ? sender.section(QLatin1Char('@'), -1) : QStringLiteral("localhost");
    const QByteArray uid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);

    QByteArray m;
    // The C locale gives the English day and month names that the mail format requires, whatever
    // the user's language.
    m += "Date: " + QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toUtf8()
       + QDateTime::currentDateTime().toString(QStringLiteral("t")).toUtf8().replace(":", "") + "\r\n";
    m += "From: " + encodeMailbox(c.FromName) + "\r\n";
    if (!c.HdrTo.trimmed().isEmpty())
        m += "To: " + encodeAddressList(c.HdrTo) + "\r\n";
    if (!c.HdrCc.trimmed().isEmpty())
        m += "Cc: " + encodeAddressList(c.HdrCc) + "\r\n";
    if (!c.HdrReplyTo.trimmed().isEmpty())
        m += "Reply-To: " + encodeAddressList(c.HdrReplyTo) + "\r\n";
    m += "Subject: " + EncodeHeaderText(c.HdrSubject) + "\r\n";
    m += "Message-ID: <" + uid + "@" + domain.toUtf8() + ">\r\n";
    m += "MIME-Version: 1.0\r\n";

    const QByteArray textType = c.ContentType == smtpHtml ? "text/html" : "text/plain";
    const QByteArray body = quotedPrintable(c.MailMessage.join(QLatin1Char('\n')).toUtf8());
    if (attachments.isEmpty()) {
        m += "Content-Type: " + textType + "; charset=UTF-8\r\n";
        m += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
        m += body + "\r\n";
        return m;
    }
    // The characters "=_" cannot occur in the encoded parts: quoted-printable follows "=" with a
    // hex digit or a line end, and base64 has no underscore. The boundary therefore cannot be
    // mistaken for content.
    const QByteArray boundary = "=_tarsel_" + uid;
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "This is a multi-part message in MIME format.\r\n";
    m += "--" + boundary + "\r\n";
    m += "Content-Type: " + textType + "; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    m += body + "\r\n";
    QMimeDatabase mimeDb;
    for (const TSmtpAttachment &a : attachments) {
        const QByteArray type = mimeDb.mimeTypeForFileNameAndData(a.name, a.data).name().toUtf8();
        m += "--" + boundary + "\r\n";
        m += "Content-Type: " + (type.isEmpty() ? QByteArray("application/octet-stream") : type)
           + "; name=" + quotedParam(a.name) + "\r\n";
        m += "Content-Transfer-Encoding: base64\r\n";
        m += "Content-Disposition: attachment; filename=" + quotedParam(a.name);
        if (!isPlainAscii(a.name))
            m += ";\r\n filename*=" + extendedParam(a.name);
        m += "\r\n\r\n";
        // The separator that follows must begin a line; the CRLF ending the base64 text, or the
        // blank line above it for an empty attachment, ensures that.
        m += base64Lines(a.data);
    }
    m += "--" + boundary + "--\r\n";
    return m;
}

// ---- the dialogue

bool TFSendMail::DoSend(const TSendmailCallback &callback)
{
    // The wait loop below processes events, and one of them may call DoSend again on the same
    // object; this refuses the second call while the first is running.
    if (sending_)
        throw ESendMail(QStringLiteral("Erreur: un envoi est déjà en cours"));
    lasterrornum = 0;
    lasterror.clear();

    // portNumber and BuildMessage can throw, so the job is completed before sending_ is set; a bad
    // port or an unreadable file leaves the object ready for another call.
    net::SmtpJob job;
    job.host = smtpcli.Host.trimmed();
    job.port = portNumber(smtpcli.Port);
    if (smtpcli.AuthType == smtpAuthPlain) {
        job.userName = smtpcli.Username;
        job.password = smtpcli.Password;
    }
    job.caFile = smtpcli.CaFile;
    job.heloName = smtpcli.HeloName;
    job.mailFrom = BareAddress(smtpcli.FromName);
    // An entry may itself hold several mailboxes. Addresses that differ only in case are taken
    // once, so somebody listed in both To and Cc is one recipient.
    for (const QString &item : smtpcli.RcptName)
        for (const QString &mailbox : SplitAddresses(item)) {
            const QString addr = BareAddress(mailbox);
            if (!job.recipients.contains(addr, Qt::CaseInsensitive))
                job.recipients << addr;
        }
    job.message = BuildMessage();
    job.stepTimeoutMs = TimeOut;

    sending_ = true;
    QPointer<TFSendMail> self(this);
    // The worker gets a copy of the job and shared ownership of progress and result, and nothing
    // of this object, so it can finish even if the object is destroyed during the wait.
    auto progress = std::make_shared<net::SmtpProgress>();
    auto result = std::make_shared<net::SmtpResult>();
    progress->setStepTimeout(TimeOut);
    std::unique_ptr<QThread> worker(QThread::create([job, progress, result] { *result = net::smtpSend(job, progress.get()); }));
    worker->start();
    QElapsedTimer clock;
    clock.start();
    const bool onUiThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    // Wakes about every 100 ms until the worker ends. On the interface thread, events are handled
    // so that windows repaint, but clicks and keys are held back.
    while (!worker->wait(100)) {
        if (onUiThread)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!self) {   // freed by an event handler meanwhile: let the exchange end, touch nothing
            progress->cancel();
            worker->wait();
            return false;
        }
        const qint64 left = qMax<qint64>(0, progress->msLeft());
        // The time on this clock at which the current step began: with 12000 elapsed, a TimeOut of
        // 30000 and 25000 left, the step has used 5000 and began at 7000.
        TimeStart = clock.elapsed() - (TimeOut - left);
        lasterror = progress->lastEvent();
        if (callback)
            callback(qint32(left), lasterror);
    }
    // The worker has ended here, so its result can be read without a lock.
    sending_ = false;

    const net::SmtpResult &r = *result;
    const QString stepName = net::smtpStepName(r.step);
    switch (r.outcome) {
    case net::SmtpResult::Sent:
        lasterrornum = 0;
        lasterror = progress->lastEvent();
        return true;
    // Reported by returning false instead of throwing; lasterrornum stays 0 and lasterror holds
    // the server's reply.
    case net::SmtpResult::RecipientRefused:
        lasterror = QStringLiteral("RcptTo: ") + r.reply;
        return false;
    case net::SmtpResult::ServerRefused:
        lasterrornum = r.replyCode;
        lasterror = stepName + QStringLiteral(": ") + r.reply;
        break;
    case net::SmtpResult::TimedOut:
        // Throws its own text here, while lasterror keeps the word TimeOut and lasterrornum is -1.
        lasterror = QStringLiteral("TimeOut");
        lasterrornum = -1;
        throw ESendMail(QStringLiteral("smtp timeout"));
    case net::SmtpResult::TransportError:
    case net::SmtpResult::Cancelled:
        // A failure without a curl code is stored as 1, so the number is never 0, the value that
        // goes with success.
        lasterrornum = r.curlCode > 0 ? r.curlCode : 1;
        lasterror = QStringLiteral("%1: %2 (%3)").arg(stepName).arg(r.curlCode).arg(r.curlMessage);
        break;
    }
    // Reached by the cases that break out of the switch. Both error fields are already set, so
    // whoever catches the exception can still read them.
    throw ESendMail(QStringLiteral("Erreur: %1").arg(lasterror));
}
