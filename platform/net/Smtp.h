#pragma once
// One SMTP exchange on libcurl: STARTTLS is required (never optional: without it curl would skip the
// authentication and send the mail in clear), the certificate is verified, AUTH PLAIN when a user name
// is given. The message is given whole (headers and body, CRLF line ends); the envelope takes bare
// addresses only. Each step (a command and its reply) has its own time limit.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

namespace net {

struct SmtpJob
{
    QString host;
    int port = 25;
    QString userName;               // empty: no authentication
    QString password;
    QString caFile;                 // empty: the system's trusted roots
    QString heloName;               // name given in EHLO; empty: the machine's host name
    QString mailFrom;               // bare address
    QStringList recipients;         // bare addresses
    QByteArray message;             // the whole message, CRLF line ends
    int stepTimeoutMs = 30000;      // the clock restarts at each completed request
};

// The dialogue's steps, named as the callers report them.
enum class SmtpStep { Connect, Ehlo, Helo, StartTls, Auth, MailFrom, RcptTo, Data, Quit };
QString smtpStepName(SmtpStep step);   // "smtpConnect", "smtpEhlo"...

struct SmtpResult
{
    enum Outcome { Sent, ServerRefused, RecipientRefused, TransportError, TimedOut, Cancelled };
    Outcome outcome = TransportError;
    SmtpStep step = SmtpStep::Connect;  // the step that ended the dialogue
    int replyCode = 0;                  // the server's reply code when it refused, else 0
    QString reply;                      // the server's reply text when it refused
    int curlCode = 0;
    QString curlMessage;                // curl's own error text
    bool dataAccepted = false;          // the server took the message (250 after the data)
};

// Shared between the thread that runs the exchange and the one that watches it.
class SmtpProgress
{
public:
    SmtpProgress();
    qint64 msLeft() const;              // time left for the current step
    SmtpStep step() const { return step_.load(); }
    QString lastEvent() const;          // the last completed request, as "smtpEhlo: 250 ..."
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_.load(); }

    // Used by the exchange.
    void startStep(SmtpStep step);
    void completeStep(const QString &event);
    void setStepTimeout(int ms) { timeoutMs_ = ms; }
    bool expired() const { return msLeft() <= 0; }

private:
    std::atomic<SmtpStep> step_;
    std::atomic<qint64> stepStartMs_;
    std::atomic<int> timeoutMs_{30000};
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    QString lastEvent_;
};

// Runs the whole exchange on the calling thread; never throws. progress may be null.
SmtpResult smtpSend(const SmtpJob &job, SmtpProgress *progress = nullptr);

}  // namespace net
