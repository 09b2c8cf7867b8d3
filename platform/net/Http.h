#pragma once
// HTTPS requests on libcurl. The server's certificate chain and host name are always verified, against
// the system's roots or a CA file the caller names; an HTTP status of 400 or more is a failure.
// The calls are synchronous: from a worker thread call httpRequest; from the user-interface thread call
// httpRequestPumping, which runs the transfer on a worker and keeps serving events meanwhile.
// A request may carry a progress callback; it always runs on the thread that called the function.

#include "platform/error/Error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <exception>
#include <functional>

namespace net {

// Transport failure (name resolution, connection, TLS, time-out): the curl code and its text.
class NetError : public tarsel::Error
{
public:
    NetError(QString message, int curlCode = 0);
    int curlCode() const { return curlCode_; }

private:
    int curlCode_;
};

// The server answered with a status of 400 or more; its body is kept for the caller to read.
class HttpError : public NetError
{
public:
    HttpError(long status, QByteArray body, const QString &url);
    long status() const { return status_; }
    const QByteArray &body() const { return body_; }

private:
    long status_;
    QByteArray body_;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Bytes of the answer's body received so far, and its announced length (-1 while unknown). Counts never
// decrease; the last call, once the transfer completed, gives the whole body. An exception thrown by the
// callback ends the transfer and reaches the caller of the request.
using ProgressFunction = std::function<void(qint64 received, qint64 total)>;

struct HttpRequest
{
    QByteArray method = "GET";      // GET, POST, PUT, DELETE...
    QString url;                    // https://host:port/path?query
    HeaderList headers;             // sent as given ("Authorization", "Content-Type"...)
    QByteArray body;                // sent with its Content-Length when not empty or method is not GET
    QString caFile;                 // empty: the system's trusted roots
    int connectTimeoutMs = 15000;
    int timeoutMs = 120000;         // whole request
    int lowSpeedSeconds = 30;       // fails when under 1 byte/s for this long
    bool allowPlainHttp = false;    // only https:// unless the caller explicitly allows http://
    ProgressFunction onProgress;    // optional

    void addHeader(const QByteArray &name, const QByteArray &value) { headers.append(qMakePair(name, value)); }
};

struct HttpResponse
{
    long status = 0;
    QByteArray body;
    HeaderList headers;
    QByteArray header(const QByteArray &name) const;   // first header of that name, case ignored
};

// Throws NetError or HttpError.
HttpResponse httpRequest(const HttpRequest &request);
// Same, on a worker thread while this thread keeps processing events (user input excluded).
HttpResponse httpRequestPumping(const HttpRequest &request);

// Global libcurl set-up; called by the functions above, safe to call more than once.
void ensureCurlInit();

}  // namespace net
