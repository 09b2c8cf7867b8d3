#include "platform/net/Http.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace net {

NetError::NetError(QString message, int curlCode)
    : message_(std::move(message)), utf8_(message_.toUtf8()), curlCode_(curlCode)
{
}

HttpError::HttpError(long status, QByteArray body, const QString &url)
    : NetError(QStringLiteral("HTTP %1 (%2)").arg(status).arg(url)), status_(status), body_(std::move(body))
{
}

void ensureCurlInit()
{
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
    return size * n;
}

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
    curl_slist *headers = nullptr;
    ~CurlEasy()
    {
        curl_slist_free_all(headers);
        if (h)
            curl_easy_cleanup(h);
    }
};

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
    curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(c.h, CURLOPT_HEADERFUNCTION, writeHeader);
    curl_easy_setopt(c.h, CURLOPT_HEADERDATA, &response.headers);

    const QByteArray method = request.method.toUpper();
    if (method == "GET" && request.body.isEmpty()) {
        curl_easy_setopt(c.h, CURLOPT_HTTPGET, 1L);
    } else {
        if (method != "POST")
            curl_easy_setopt(c.h, CURLOPT_CUSTOMREQUEST, method.constData());
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(c.h, CURLOPT_POSTFIELDS, request.body.constData());
    }

    // No "Expect: 100-continue" round trip; the body goes at once.
    c.headers = curl_slist_append(c.headers, "Expect:");
    for (const auto &h : request.headers) {
        if (h.first.contains('\r') || h.first.contains('\n') || h.second.contains('\r') || h.second.contains('\n'))
            throw NetError(QStringLiteral("En-tête HTTP invalide : %1").arg(QString::fromUtf8(h.first)));
        c.headers = curl_slist_append(c.headers, (h.first + ": " + h.second).constData());
    }
    curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);

    const CURLcode rc = curl_easy_perform(c.h);
    if (rc != CURLE_OK) {
        const QString text = errbuf[0] ? QString::fromUtf8(errbuf) : QString::fromUtf8(curl_easy_strerror(rc));
        throw NetError(QStringLiteral("%1 (%2)").arg(text, request.url), int(rc));
    }
    curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &response.status);
    if (response.status >= 400)
        throw HttpError(response.status, response.body, request.url);
    return response;
}

HttpResponse httpRequestPumping(const HttpRequest &request)
{
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return httpRequest(request);

    HttpResponse response;
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            response = httpRequest(request);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // User input is held back so that nothing can close the caller's window mid-request.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    if (failure)
        std::rethrow_exception(failure);
    return response;
}

}  // namespace net
