/*
 * Sends one mail through libcurl on the calling thread while another thread may watch or cancel
 * it. smtpSend checks the job, sets up a single transfer and drives it in a loop. The transfer's
 * debug stream goes to an Exchange, which reads the commands sent and the replies received, moves
 * the shared progress from step to step and notes refusals and the acceptance of the message.
 * Between rounds the loop asks the progress whether to stop. The outcome is then decided from this
 * collected state together with curl's own result code.
 */
#include "platform/net/Smtp.h"

#include "platform/net/Http.h"

#include <QElapsedTimer>
#include <QSysInfo>
#include <QRegularExpression>

#include <curl/curl.h>

namespace net {

// There is no default case, so a compiler can warn when a new step has no name here; a value
// outside the enumeration falls through to a null string.
QString smtpStepName(SmtpStep step)
{
    switch (step) {
    case SmtpStep::Connect: return QStringLiteral("smtpConnect");
    case SmtpStep::Ehlo: return QStringLiteral("smtpEhlo");
    case SmtpStep::Helo: return QStringLiteral("smtpHelo");
    case SmtpStep::StartTls: return QStringLiteral("smtpStartTls");
    case SmtpStep::Auth: return QStringLiteral("smtpAuth");
    case SmtpStep::MailFrom: return QStringLiteral("smtpMailFrom");
    case SmtpStep::RcptTo: return QStringLiteral("smtpRcptTo");
    case SmtpStep::Data: return QStringLiteral("smtpData");
    case SmtpStep::Quit: return QStringLiteral("smtpQuit");
    }
    return QString();
}

namespace {

// One monotonic clock for the whole process: the step limits never depend on the wall clock.
qint64 nowMs()
{
    // The static is set up on the first call, so times count from about 0 there and mean something
    // only when compared with each other.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

SmtpProgress::SmtpProgress() : step_(SmtpStep::Connect), stepStartMs_(nowMs()) {}

// Goes negative once the step is overdue; expired() tests for zero or less. A step begun at 5000
// with a limit of 30000 has 23000 left at 12000. The operands are atomics, so the watching thread
// needs no lock.
qint64 SmtpProgress::msLeft() const
{
    return stepStartMs_.load() + timeoutMs_.load() - nowMs();
}

QString SmtpProgress::lastEvent() const
{
    // The text is not atomic like the other fields, so it is copied out under the same mutex that
    // completeStep takes to write it.
    std::lock_guard<std::mutex> lock(mutex_);
    return lastEvent_;
}

// Changes the step but not its clock: the time runs from the previous completeStep, so whatever
// passes between a reply and the next command counts against the new step.
void SmtpProgress::startStep(SmtpStep step)
{
    step_ = step;
}

void SmtpProgress::completeStep(const QString &event)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastEvent_ = event;
    }
    // Restarting the clock here gives the next command its full limit. The step itself stays as it
    // is until startStep names another one.
    stepStartMs_ = nowMs();
}

namespace {

// What the libcurl callbacks share during one smtpSend. It lives on that function's stack and curl
// holds its address, so it has to outlive both curl handles.
struct Exchange
{
    SmtpProgress *progress = nullptr;
    SmtpResult result;
    QByteArray message;
    qsizetype sent = 0;
    bool dataStarted = false;     // 354 received: the body is going
    QStringList replyLines;       // lines of the reply being read
    QByteArray pendingIn;

    // Restarts the clock while keeping the last event. lastEvent() has released the mutex before
    // completeStep locks it again; the mutex is not recursive, so the two must not be nested.
    void touch() { progress->completeStep(progress->lastEvent()); }

    void onCommand(const QByteArray &line)
    {
        // Only the verb is looked at: the AUTH line carries the credentials.
        const QByteArray verb = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')).trimmed().toUpper();
        SmtpStep step = progress->step();
        if (verb == "EHLO") step = SmtpStep::Ehlo;
        else if (verb == "HELO") step = SmtpStep::Helo;
        else if (verb == "STARTTLS") step = SmtpStep::StartTls;
        else if (verb == "AUTH") step = SmtpStep::Auth;
        else if (verb == "MAIL") step = SmtpStep::MailFrom;
        else if (verb == "RCPT") step = SmtpStep::RcptTo;
        else if (verb == "DATA") step = SmtpStep::Data;
        else if (verb == "QUIT") step = SmtpStep::Quit;
        progress->startStep(step);
    }

    void onReplyData(const QByteArray &data)
    {
        // Received bytes need not end on a line boundary: an unfinished line waits in pendingIn
        // for the next call, and one call may also bring several lines.
        pendingIn += data;
        qsizetype nl;
        while ((nl = pendingIn.indexOf('\n')) >= 0) {
            const QByteArray line = pendingIn.left(nl).trimmed();
            pendingIn.remove(0, nl + 1);
            onReplyLine(QString::fromUtf8(line));
        }
    }

    void onReplyLine(const QString &line)
    {
        // The end of line is accepted in place of the space because onReplyData trims: "250 "
        // arrives here as "250". "250-SIZE" is an intermediate line, kept in replyLines until the
        // final one comes; other text is ignored.
        static const QRegularExpression finalLine(QStringLiteral("^(\\d{3})(?: |$)"));
        static const QRegularExpression moreLine(QStringLiteral("^\\d{3}-"));
        if (moreLine.match(line).hasMatch()) {
            replyLines << line;
            return;
        }
        const auto m = finalLine.match(line);
        if (!m.hasMatch())
            return;
        replyLines << line;
        const int code = m.captured(1).toInt();
        const SmtpStep step = progress->step();
        const QString text = replyLines.join(QLatin1Char(' '));
        replyLines.clear();
        // A refusal is recorded with the step it answers and does not complete it, so the clock
        // keeps running. A later refusal replaces an earlier one.
        if (code >= 400) {
            result.replyCode = code;
            result.reply = text;
            result.step = step;
            return;
        }
        // DATA gets two good replies: 354 asks for the body, and the next one below 400 means that
        // the message was taken. Both arrive while the step is still Data, since QUIT has not been
        // sent yet.
        if (step == SmtpStep::Data) {
            if (code == 354)
                dataStarted = true;
            else if (dataStarted)
                result.dataAccepted = true;
        }
        progress->completeStep(smtpStepName(step) + QStringLiteral(": 0"));
    }
};

int debugCallback(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    auto *ex = static_cast<Exchange *>(user);
    // The bytes come with a length and no terminating zero, hence the explicit size.
    const QByteArray bytes(data, qsizetype(size));
    switch (type) {
    case CURLINFO_HEADER_OUT:
        ex->onCommand(bytes);
        break;
    case CURLINFO_HEADER_IN:
        ex->onReplyData(bytes);
        break;
    case CURLINFO_DATA_OUT:
        // A large attachment on a slow line is progress, not a stalled step.
        ex->touch();
        break;
    default:
        break;
    }
    return 0;
}

// Hands the message over piece by piece and returns 0 at its end, which tells curl that the upload
// is complete. With 40000 bytes and room for 16384, the calls return 16384, 16384, 7232 and then
// 0.
size_t readMessage(char *buffer, size_t size, size_t n, void *user)
{
    auto *ex = static_cast<Exchange *>(user);
    const qsizetype room = qsizetype(size * n);
    const qsizetype len = qMin(room, ex->message.size() - ex->sent);
    memcpy(buffer, ex->message.constData() + ex->sent, size_t(len));
    ex->sent += len;
    return size_t(len);
}

bool isBareAddress(const QString &addr)
{
    static const QRegularExpression bare(QStringLiteral("^[^\\s<>()\\[\\],;:\"]+@[^\\s<>()\\[\\],;:\"@]+$"));
    return bare.match(addr).hasMatch();
}

QString localHeloName()
{
    QString name = QSysInfo::machineHostName();
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9.-]+$"));
    // A machine name such as "my_pc" holds a character outside the pattern and is replaced by
    // "localhost".
    if (name.isEmpty() || !valid.match(name).hasMatch())
        name = QStringLiteral("localhost");
    return name;
}

}  // namespace

SmtpResult smtpSend(const SmtpJob &job, SmtpProgress *progressArg)
{
    ensureCurlInit();
    SmtpProgress localProgress;
    Exchange ex;
    ex.progress = progressArg ? progressArg : &localProgress;
    ex.progress->setStepTimeout(job.stepTimeoutMs);
    ex.progress->startStep(SmtpStep::Connect);
    ex.progress->completeStep(QString());   // the connect step's clock starts now
    ex.message = job.message;

    // The checks that use this run before the curl handles exist, so returning early leaves
    // nothing to free.
    auto fail = [&](SmtpStep step, const QString &text) {
        ex.result.outcome = SmtpResult::TransportError;
        ex.result.step = step;
        ex.result.curlMessage = text;
        return ex.result;
    };
    if (!isBareAddress(job.mailFrom))
        return fail(SmtpStep::MailFrom, QStringLiteral("adresse d'expéditeur invalide : %1").arg(job.mailFrom));
    if (job.recipients.isEmpty())
        return fail(SmtpStep::RcptTo, QStringLiteral("aucun destinataire"));
    for (const QString &r : job.recipients)
        if (!isBareAddress(r))
            return fail(SmtpStep::RcptTo, QStringLiteral("adresse de destinataire invalide : %1").arg(r));
    // The host is pasted into a URL below, where these characters would end the host part or be
    // read as a user name, path, query or fragment.
    if (job.host.isEmpty() || job.host.contains(QRegularExpression(QStringLiteral("[\\s/@?#]"))))
        return fail(SmtpStep::Connect, QStringLiteral("serveur invalide : %1").arg(job.host));

    // From here to the cleanup there is no early return: the handles and the recipient list are
    // released in one place at the end.
    CURL *h = curl_easy_init();
    CURLM *multi = curl_multi_init();
    curl_slist *rcpts = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {0};

    const QString helo = job.heloName.isEmpty() ? localHeloName() : job.heloName;
    // libcurl takes the path of an smtp URL as the name to give in EHLO.
    const QByteArray url = QStringLiteral("smtp://%1:%2/%3").arg(job.host).arg(job.port).arg(helo).toUtf8();
    const QByteArray from = ('<' + job.mailFrom + '>').toUtf8();
    for (const QString &r : job.recipients)
        rcpts = curl_slist_append(rcpts, ('<' + r + '>').toUtf8().constData());
    const QByteArray user = job.userName.toUtf8();
    const QByteArray password = job.password.toUtf8();
    const QByteArray caFile = job.caFile.toLocal8Bit();
    // Rounded up to whole seconds plus one, so the loop's own limit is reached before curl's:
    // 30000 ms gives 31 and 1500 ms gives 3.
    const long stepSeconds = long((job.stepTimeoutMs + 999) / 1000) + 1;

    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    if (!user.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
    }
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpts);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(h, CURLOPT_READDATA, &ex);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(job.message.size()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(job.stepTimeoutMs));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, stepSeconds);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    // The debug stream is how the steps are followed; it is never written anywhere.
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    // curl calls this only with CURLOPT_VERBOSE on; without it no step would advance and
    // dataAccepted would stay false.
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, debugCallback);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &ex);

    curl_multi_add_handle(multi, h);
    CURLcode rc = CURLE_OK;
    bool done = false, timedOut = false, cancelled = false;
    while (!done) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                rc = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0)
            break;
        // Looked at after the finished transfers, so a cancel that comes too late does not hide a
        // result, and before the time limit, so a cancel wins over an expiry.
        if (ex.progress->cancelled()) {
            cancelled = true;
            break;
        }
        if (ex.progress->expired()) {
            timedOut = true;
            break;
        }
        // Waits for network activity for 100 ms at most, which bounds how long a cancel or an
        // expiry goes unnoticed on a silent connection.
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }

    // The order of the tests below matters: acceptance by the server comes first, then the loop's
    // own reasons to stop, since rc is still CURLE_OK when the loop was left early.
    SmtpResult &r = ex.result;
    r.curlCode = int(rc);
    r.curlMessage = errbuf[0] ? QString::fromUtf8(errbuf).trimmed() : QString::fromUtf8(curl_easy_strerror(rc));
    if (r.dataAccepted) {
        // The server took the message: whatever happens to the quit, it must not be sent twice.
        r.outcome = SmtpResult::Sent;
    } else if (timedOut) {
        r.outcome = SmtpResult::TimedOut;
        r.step = ex.progress->step();
    } else if (cancelled) {
        r.outcome = SmtpResult::Cancelled;
        r.step = ex.progress->step();
    } else if (done && rc == CURLE_OK) {
        r.outcome = SmtpResult::Sent;
    } else if (r.replyCode >= 400) {
        // r.step was set by onReplyLine to the command that was refused, so it is kept here rather
        // than read from the progress.
        r.outcome = r.step == SmtpStep::RcptTo ? SmtpResult::RecipientRefused : SmtpResult::ServerRefused;
    } else {
        r.outcome = rc == CURLE_OPERATION_TIMEDOUT ? SmtpResult::TimedOut : SmtpResult::TransportError;
        // When the server does not offer STARTTLS the command is not sent and the progress still
        // shows an earlier step, so the step is named from curl's code.
        r.step = rc == CURLE_USE_SSL_FAILED ? SmtpStep::StartTls : ex.progress->step();
    }
    if (r.outcome != SmtpResult::Sent)
        r.dataAccepted = false;

    // The easy handle leaves the multi handle before it is destroyed, and the recipient list goes
    // last because curl uses it without copying it.
    curl_multi_remove_handle(multi, h);
    curl_easy_cleanup(h);
    curl_multi_cleanup(multi);
    curl_slist_free_all(rcpts);
    return r;
}

}  // namespace net
