/*
 * Runs one HTTP request on a libcurl handle and returns its answer, or throws NetError or
 * HttpError. httpRequest() checks the scheme, sets the options, blocks in curl_easy_perform()
 * while the static callbacks fill the response, then turns the outcome into a result or an
 * exception. httpRequestPumping() runs that same function on a worker thread under a local event
 * loop and relays progress to the calling thread. Exceptions are carried as exception_ptr across
 * libcurl's frames and across the thread boundary, and are rethrown to the caller.
 */
#include "platform/net/Http.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace net {

NetError::NetError(QString message, int curlCode)
    : Error(message), curlCode_(curlCode)
{
}

// The curl code stays 0 here, because the transfer itself succeeded.
HttpError::HttpError(long status, QByteArray body, const QString &url)
    : NetError(QStringLiteral("HTTP %1 (%2)").arg(status).arg(url)), status_(status), body_(std::move(body))
{
}

void ensureCurlInit()
{
    // Requests may start on several threads at once; call_once makes the later ones wait until the
    // first has finished the set-up.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

namespace {

size_t writeBody(char *data, size_t size, size_t n, void *user)
{
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * n));
    // libcurl treats a count different from the one it passed as a write error and ends the
    // transfer.
    return size * n;
}

// libcurl hands over one header line per call, line ending included. "Content-Type: text/plain"
// has its colon at 12 and splits into "Content-Type" and "text/plain"; the closing blank line has
// no colon and adds nothing.
size_t writeHeader(char *data, size_t size, size_t n, void *user)
{
    auto *headers = static_cast<HeaderList *>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * n)).trimmed();
    if (line.startsWith("HTTP/"))
        headers->clear();   // a new response (after a 100 Continue, for instance)
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        headers->append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return size * n;
}

struct CurlEasy
{
    CURL *h = curl_easy_init();
    // libcurl keeps a pointer to this list without copying it, so the list has to live until the
    // transfer is over.
    curl_slist *headers = nullptr;
    ~CurlEasy()
    {
        curl_slist_free_all(headers);
        if (h)
            curl_easy_cleanup(h);
    }
};

// The caller's progress callback behind libcurl's: only growing counts reach it, and its exception is
// kept to be rethrown once libcurl has returned (it must not cross libcurl's C frames).
struct Progress
{
    Progress(const ProgressFunction &report, CURL *h) : report(report), h(h) {}

    const ProgressFunction &report;
    CURL *h;
    qint64 reported = -1;
    std::exception_ptr failure;

    qint64 total() const
    {
        curl_off_t length = -1;
        if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
            length = -1;
        return qint64(length);
    }
};

int onTransferInfo(void *user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto *p = static_cast<Progress *>(user);
    // With counts 0, 1000, 1000, 2500 the caller hears of 1000 and 2500. A body that stays empty
    // is reported after the transfer, in httpRequest().
    if (received <= 0 || qint64(received) <= p->reported)
        return 0;
    try {
        p->reported = qint64(received);
        p->report(p->reported, p->total());
    } catch (...) {
        p->failure = std::current_exception();
        return 1;   // aborts the transfer
    }
    return 0;
}

}  // namespace

HttpResponse httpRequest(const HttpRequest &request)
{
    ensureCurlInit();
    const QString scheme = request.url.section(QLatin1Char(':'), 0, 0).toLower();
    if (scheme != QLatin1String("https") && !(request.allowPlainHttp && scheme == QLatin1String("http")))
        throw NetError(QStringLiteral("Adresse refusée, HTTPS requis : %1").arg(request.url));

    CurlEasy c;
    if (!c.h)
        throw NetError(QStringLiteral("libcurl indisponible"));
    char errbuf[CURL_ERROR_SIZE] = {0};
    HttpResponse response;
    const QByteArray url = request.url.toUtf8();
    const QByteArray caFile = request.caFile.toLocal8Bit();

    curl_easy_setopt(c.h, CURLOPT_URL, url.constData());
    curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, request.allowPlainHttp ? "https,http" : "https");
    curl_easy_setopt(c.h, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps libcurl from using signals for its time-outs, which suits transfers running on worker
    // threads.
    curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c.h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c.h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!caFile.isEmpty())
        curl_easy_setopt(c.h, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutMs));
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, long(request.timeoutMs));
    curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_TIME, long(request.lowSpeedSeconds));
    // A redirect is not followed: a 302 comes back to the caller as a normal response with its
    // Location header.
    curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(c.h, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(c.h, CURLOPT_HEADERDATA, &response.headers);

    const QByteArray method = request.method.toUpper();
    // A GET that carries a body takes the other branch, where the body is set as for a POST and
    // the method name is then put back to GET.
    if (method == "GET" && request.body.isEmpty()) {
        curl_easy_setopt(c.h, CURLOPT_HTTPGET, 1L);
    } else {
        if (method != "POST")
            curl_easy_setopt(c.h, CURLOPT_CUSTOMREQUEST, method.constData());
        // The explicit size lets the body hold zero bytes. libcurl does not copy the data of
        // POSTFIELDS, so request.body must stay unchanged until the transfer ends.
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, request.body.constData());
    }

    // No "Expect: 100-continue" round trip; the body goes at once.
    c.headers = curl_slist_append(c.headers, "Expect:");
    for (const auto &h : request.headers) {
        // A line break inside a name or value would start another header line, so the request is
        // refused before anything is sent.
        if (h.first.contains('\r') || h.first.contains('\n') || h.second.contains('\r') || h.second.contains('\n'))
            throw NetError(QStringLiteral("En-tête HTTP invalide : %1").arg(QString::fromUtf8(h.first)));
        c.headers = curl_slist_append(c.headers, (h.first + ": " + h.second).constData());
    }
    curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);

    std::unique_ptr<Progress> progress;
    if (request.onProgress) {
        progress = std::make_unique<Progress>(request.onProgress, c.h);
        curl_easy_setopt(c.h, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
        curl_easy_setopt(c.h, CURLOPT_XFERINFODATA, progress.get());
        curl_easy_setopt(c.h, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode rc = curl_easy_perform(c.h);
    // Looked at before rc: a throwing callback also makes libcurl return an abort code, which
    // would otherwise hide the caller's own exception behind a NetError.
    if (progress && progress->failure)
        std::rethrow_exception(progress->failure);
    if (rc != CURLE_OK) {
        // The buffer holds the more precise text when libcurl wrote one; otherwise the general
        // text of the code serves.
        const QString text = errbuf[0] ? QString::fromUtf8(errbuf) : QString::fromUtf8(curl_easy_strerror(rc));
        throw NetError(QStringLiteral("%1 (%2)").arg(text, request.url), int(rc));
    }
    curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &response.status);
    if (progress) {
        // libcurl may not call back after the last bytes (nor at all for an empty body): the whole count.
        curl_off_t received = 0;
        curl_easy_getinfo(c.h, CURLINFO_SIZE_DOWNLOAD_T, &received);
        // An empty body gives 0 > -1 and so one call with 0; a body of 5000 bytes already reported
        // in full gives none.
        if (qint64(received) > progress->reported)
            request.onProgress(qint64(received), progress->total());
    }
    // Comes after the last progress call, so the count is completed for an error answer too.
    if (response.status >= 400)
        throw HttpError(response.status, response.body, request.url);
    return response;
}

HttpResponse httpRequestPumping(const HttpRequest &request)
{
    // Without an application object, or on a thread other than its own, the caller can simply
    // block.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return httpRequest(request);

    // Progress crosses to this thread: the worker stores the latest figure and posts one delivery at a
    // time, so a fast transfer cannot flood the event queue and the callback never runs on the worker.
    struct Relay
    {
        // Guards received, total and posted, which both threads use. delivered and failure are
        // touched on the calling thread alone, and stop is atomic.
        std::mutex lock;
        qint64 received = -1;
        qint64 total = -1;
        bool posted = false;
        qint64 delivered = -1;
        std::atomic<bool> stop{false};
        std::exception_ptr failure;   // thrown by the caller's callback
    } relay;
    // Thrown on the worker to end the transfer after the caller's callback has failed; the caller
    // gets relay.failure in its place.
    struct Stopped
    {
    };
    QObject context;   // the deliveries still queued when it goes are dropped
    const auto deliver = [&relay, &request] {
        qint64 received, total;
        {
            std::lock_guard<std::mutex> g(relay.lock);
            // Cleared under the same lock that reads the figures, so a later figure posts a new
            // delivery. If the worker stores 100, 200 and 300 before the loop gets here, one call
            // reports 300.
            relay.posted = false;
            received = relay.received;
            total = relay.total;
        }
        if (received <= relay.delivered || relay.failure)
            return;
        relay.delivered = received;
        try {
            request.onProgress(received, total);
        } catch (...) {
            relay.failure = std::current_exception();
            relay.stop = true;
        }
    };

    // A copy, so that its callback can be replaced by the relaying one. The lambdas refer to
    // locals of this function, which is sound because wait() comes before any of them goes away.
    HttpRequest workerRequest = request;
    if (request.onProgress)
        workerRequest.onProgress = [&relay, &context, &deliver](qint64 received, qint64 total) {
            if (relay.stop)
                throw Stopped{};
            std::lock_guard<std::mutex> g(relay.lock);
            relay.received = received;
            relay.total = total;
            if (!relay.posted) {
                relay.posted = true;
                QMetaObject::invokeMethod(&context, deliver, Qt::QueuedConnection);
            }
        };

    HttpResponse response;
    std::exception_ptr failure;
    // An exception must not leave the thread's function, so it is kept for the calling thread.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            response = httpRequest(workerRequest);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    // Connected before the start so that the signal cannot be missed. It comes from the worker and
    // is queued to this thread, so even a very short request ends the loop once exec() runs.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // User input is held back so that nothing can close the caller's window mid-request.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // finished is emitted slightly before the thread has really ended, and a QThread must not be
    // destroyed while running. After this, response and failure can be read without a lock.
    worker->wait();
    if (request.onProgress)
        deliver();   // the last figure, which the loop may have ended before serving
    // Goes first, since the worker's failure may then be just the Stopped it caused.
    if (relay.failure)
        std::rethrow_exception(relay.failure);
    if (failure)
        std::rethrow_exception(failure);
    return response;
}

}  // namespace net
