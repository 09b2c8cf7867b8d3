/*
 * Exchanges JSON with the web platform over HTTP: logs in, lists realms, creates users and uploads
 * files. Endpoints, tokens and the last refusal text are global variables shared by the calls;
 * GetBearer fills the token that the other calls demand before they build a request. Requests go
 * out through sendRequest and, apart from the realm list, the answer is then read as a JSON
 * object. Refused requests and a missing token travel as exceptions, while an answer that arrives
 * but is unreadable or negative is shown to the user, stored in VL_LastError or returned as false.
 */
#include "statements/WebPlatform.h"

#include "foundation/InstallSettings.h"
#include "platform/messages/Messages.h"
#include "platform/net/Http.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>


// The endpoints are the installation's (tarsel.ini [webplatform]), read once the application object
// exists, before the command-line overrides are applied.
QString VL_ApiUrl;
int VL_ApiPort = 443;
QString VL_AuthUrl;
int VL_AuthPort = 443;
QString VL_Bearer;
QString VL_NewToken;
// Holds the platform's text from the latest refusal. A later success does not clear it, so it
// tells something only about a call that was just refused.
QString VL_LastError;
QString VL_CaFile;
TGetBearerFunc VL_OnGetBearer;

namespace {
// Missing, non-numeric and out-of-range values all fall back to 443: 8443 is kept, 0 and 70000 are
// not.
int portSetting(const QString &key)
{
    bool ok = false;
    const int port = InstallSetting(key).toInt(&ok);
    return ok && port > 0 && port < 65536 ? port : 443;
}

void loadEndpointSettings()
{
    VL_ApiUrl = InstallSetting(QStringLiteral("webplatform/apiurl"));
    VL_ApiPort = portSetting(QStringLiteral("webplatform/apiport"));
    VL_AuthUrl = InstallSetting(QStringLiteral("webplatform/authurl"));
    VL_AuthPort = portSetting(QStringLiteral("webplatform/authport"));
}
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(loadEndpointSettings)

// Off unless asked for (QT_LOGGING_RULES="tarsel.webplatform.debug=true").
Q_LOGGING_CATEGORY(lcWebPlatform, "tarsel.webplatform", QtInfoMsg)

namespace webplatform {

QByteArray jsonString(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            // char may be signed: without the cast, UTF-8 bytes from 0x80 up would be negative,
            // count as below 0x20 and be broken into escapes.
            if (static_cast<unsigned char>(c) < 0x20)
                out += QByteArray("\\u00") + QByteArray::number(int(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

QByteArray loginBody(const QString &email, const QString &password)
{
    return "{\"email\": " + jsonString(email) + ",\"password\": " + jsonString(password) + "}";
}

QByteArray userBody(const QString &name, const QString &email, const QString &maillanguage,
                    bool disableemailnotification)
{
    return "{\"name\": " + jsonString(name) + ",\"email\": " + jsonString(email) + ",\"maillanguage\": "
         + jsonString(maillanguage) + ",\"disableemailnotification\": "
         + (disableemailnotification ? "true" : "false") + ",\"update_on_match\": true }";
}

namespace {
// The platform's boundary, unless the content itself holds it.
QByteArray chooseBoundary(const QByteArray &metadata, const QByteArray &fileBytes)
{
    // A delimiter found inside the content would end a part early, so numbered candidates are
    // tried until neither text holds one. Content with --BOUNDARY in it leads to
    // BOUNDARY1x7Q3Tarsel, then to BOUNDARY2x7Q3Tarsel if that occurs as well.
    QByteArray boundary = "BOUNDARY";
    int n = 0;
    while (metadata.contains("--" + boundary) || fileBytes.contains("--" + boundary))
        boundary = "BOUNDARY" + QByteArray::number(++n) + "x7Q3Tarsel";
    return boundary;
}
}  // namespace

// Two parts, the metadata as JSON and then the raw file. An empty line ends each part's headers,
// and the last delimiter has two more dashes to close the body. The boundary must be the one named
// in the request's Content-Type header, or the receiver cannot split the parts; that is why
// VL_SendFile chooses it first and passes it in.
static QByteArray uploadBody(const QByteArray &boundary, const QString &metadata, const QString &fileName,
                             const QByteArray &fileBytes)
{
    QByteArray b;
    b.reserve(fileBytes.size() + metadata.size() + 512);
    b += "--" + boundary + "\r\n";
    b += "Content-Disposition: form-data; name=\"file_metadata\"; \r\n";
    b += "Content-Type: application/json\r\n";
    b += "\r\n";
    b += metadata.toUtf8() + "\r\n";
    b += "--" + boundary + "\r\n";
    b += "Content-Disposition: form-data; name=\"file\"; filename=" + jsonString(fileName) + "\r\n";
    b += "Content-Type: */*\r\n";
    b += "\r\n";
    b += fileBytes;
    b += "\r\n";
    b += "--" + boundary + "--\r\n";
    return b;
}

QByteArray uploadBody(const QString &metadata, const QString &fileName, const QByteArray &fileBytes)
{
    return uploadBody(chooseBoundary(metadata.toUtf8(), fileBytes), metadata, fileName, fileBytes);
}

static QString withScheme(const QString &base)
{
    // A host given without a scheme is HTTPS, never clear HTTP.
    return base.contains(QLatin1String("://")) ? base : QStringLiteral("https://") + base;
}

// The port goes straight after base, so base must stop at the host name, with no port, path or
// final slash of its own.
QString requestUrl(const QString &base, int port, const QString &path)
{
    return withScheme(base) + QLatin1Char(':') + QString::number(port) + path;
}

// Has to run after loadEndpointSettings, which would otherwise overwrite the overrides. An empty
// host or a port of 0 keeps the installation's value.
void applyOverrides()
{
    if (!ApiHostOverride.isEmpty())
        VL_ApiUrl = withScheme(ApiHostOverride);
    if (ApiPortOverride > 0)
        VL_ApiPort = ApiPortOverride;
    if (!AuthHostOverride.isEmpty())
        VL_AuthUrl = withScheme(AuthHostOverride);
    if (AuthPortOverride > 0)
        VL_AuthPort = AuthPortOverride;
}

QString stripQuotes(const QString &text)
{
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2);
    return text;
}

}  // namespace webplatform

namespace {

using webplatform::stripQuotes;

// The text of a JSON member as the platform's answers are compared: strings as they are, null as
// "null", numbers and Booleans written out, a missing member as empty.
QString jsonText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers are written without fraction or exponent, so a code sent as 5 or 5.0 gives
        // the text 5 that the callers compare with. Others get 17 digits, enough to restore the
        // same double.
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined: break;
    }
    return QString();
}

// On failure object is left untouched. Valid JSON whose top level is an array fails too, with a
// text of its own because the parser reports no error for it.
bool parseObject(const QByteArray &text, QJsonObject &object, QString *error = nullptr)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = pe.error != QJsonParseError::NoError ? pe.errorString() : QStringLiteral("not a JSON object");
        return false;
    }
    object = doc.object();
    return true;
}

// JSON keys are case-sensitive and the callers' keys differ: errorcode for refused requests,
// errorCode for answers that came through. A message Denied with code 7 gives Denied (7); an
// absent code puts noCode between the brackets.
QString messageAndCode(const QJsonObject &o, const QString &codeKey, const QString &noCode = QString())
{
    const QString code = o.contains(codeKey) ? stripQuotes(jsonText(o.value(codeKey))) : noCode;
    return QStringLiteral("%1 (%2)").arg(stripQuotes(jsonText(o.value(QStringLiteral("message")))), code);
}

void requireBearer()
{
    if (VL_Bearer.isEmpty())
        throw EWebPlatformError(QStringLiteral("Bearer not defined"));
}

net::HttpRequest CreateHTTPRequest(const QString &url, const QByteArray &method)
{
    qCDebug(lcWebPlatform, "Velorin:CreateHTTPRequest(url=%s)", qUtf8Printable(url));
    net::HttpRequest r;
    r.url = url;
    r.method = method;
    r.caFile = VL_CaFile;
    r.connectTimeoutMs = 15000;
    r.timeoutMs = 600000;   // an upload of a large statement on a slow line
    r.lowSpeedSeconds = 60;
    return r;
}

void addBearer(net::HttpRequest &r)
{
    r.addHeader("Authorization", "Bearer " + VL_Bearer.toUtf8());
}

// Which text of a refused request's answer goes to VL_LastError.
enum class RefusalText { MessageAndCode, Message };

// Sends the request and gives the answer's body. A refused request leaves the platform's own
// message in VL_LastError, then its error travels on.
QByteArray sendRequest(const net::HttpRequest &r, RefusalText refusal)
{
    try {
        return net::httpRequestPumping(r).body;
    } catch (const net::HttpError &e) {
        QJsonObject o;
        // A body that is not a JSON object leaves VL_LastError as it was; the exception is passed
        // on either way.
        if (parseObject(e.body(), o))
            VL_LastError = refusal == RefusalText::MessageAndCode
                               ? messageAndCode(o, QStringLiteral("errorcode"), QStringLiteral("No error code"))
                               : stripQuotes(jsonText(o.value(QStringLiteral("message"))));
        throw;
    }
}

// The answer as a JSON object; one that is not is shown under the caller's name (with the parser's
// reason when withReason) and gives false.
bool answerObject(const char *caller, const QByteArray &body, QJsonObject &o, bool withReason = true)
{
    QString parseError;
    if (parseObject(body, o, &parseError))
        return true;
    const QString text = QString::fromUtf8(body);
    ui::ShowError(withReason ? QStringLiteral("%1: invalid response: %2 (%3)").arg(QLatin1String(caller), text, parseError)
                             : QStringLiteral("%1: invalid response: %2").arg(QLatin1String(caller), text));
    return false;
}

}  // namespace

bool GetBearer(const QString &email, const QString &password)
{
    // Cleared before the request, so that a failed login leaves no token of an earlier one in use.
    VL_Bearer.clear();
    VL_NewToken.clear();
    net::HttpRequest r = CreateHTTPRequest(webplatform::requestUrl(VL_AuthUrl, VL_AuthPort, QStringLiteral("/auth/login")), "POST");
    r.addHeader("Content-Type", "application/json");
    r.body = webplatform::loginBody(email, password);
    const QByteArray answer = sendRequest(r, RefusalText::MessageAndCode);
    QJsonObject o;
    if (!answerObject("GetBearer", answer, o))
        return false;
    // Success is marked by a code of JSON null, which jsonText turns into the text null. A missing
    // code gives an empty text and counts as a refusal.
    if (jsonText(o.value(QStringLiteral("code"))).toLower() == QLatin1String("null")) {
        const QJsonObject data = o.value(QStringLiteral("data")).toObject();
        VL_Bearer = jsonText(data.value(QStringLiteral("token")));
        VL_NewToken = jsonText(data.value(QStringLiteral("newToken")));
        return true;
    }
    VL_LastError = messageAndCode(o, QStringLiteral("errorCode"));
    return false;
}

QString VL_GetRealms()
{
    requireBearer();
    net::HttpRequest r = CreateHTTPRequest(webplatform::requestUrl(VL_ApiUrl, VL_ApiPort, QStringLiteral("/v3/realms")), "GET");
    addBearer(r);
    return QString::fromUtf8(sendRequest(r, RefusalText::Message));
}

bool VL_CreateUser(int idrealm, int idannuaire, const QString &name, const QString &email,
                   const QString &maillanguage, bool disableemailnotification, int &errorCode)
{
    // Set before anything can throw. It stays 0 on success, and also when the answer is unreadable
    // or its code is not a number, so 0 beside a false result means that no usable code was
    // received.
    errorCode = 0;
    requireBearer();
    qCDebug(lcWebPlatform, "VL_CreateUser(idrealm=%d,idannuaire=%d,name=%s,email=%s)", idrealm, idannuaire,
            qUtf8Printable(name), qUtf8Printable(email));
    const QString path = QStringLiteral("/v3/users?realm_id=%1&idannuaire=%2").arg(idrealm).arg(idannuaire);
    net::HttpRequest r = CreateHTTPRequest(webplatform::requestUrl(VL_ApiUrl, VL_ApiPort, path), "PUT");
    addBearer(r);
    r.addHeader("Content-Type", "application/json");
    r.body = webplatform::userBody(name, email, maillanguage, disableemailnotification);
    const QByteArray answer = sendRequest(r, RefusalText::MessageAndCode);
    QJsonObject o;
    if (!answerObject("VL_CreateUser", answer, o))
        return false;
    const QString response = jsonText(o.value(QStringLiteral("response"))).toLower();
    if (response == QLatin1String("true"))
        return true;
    if (response != QLatin1String("false"))
        return false;
    const QString code = stripQuotes(jsonText(o.value(QStringLiteral("errorCode"))));
    if (code == QLatin1String("5"))   // the user already exists: that is what we wanted
        return true;
    VL_LastError = messageAndCode(o, QStringLiteral("errorCode"));
    bool ok = false;
    const int n = code.toInt(&ok);
    errorCode = ok ? n : 0;
    return false;
}

// A missing token, an unreadable file or a refused request reaches the caller as an exception. A
// response other than true is only shown to the user, since nothing is returned.
void VL_SendFile(const QString &metadata, const QString &fileName)
{
    requireBearer();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EWebPlatformError(QStringLiteral("Impossible de lire le fichier %1 : %2").arg(fileName, file.errorString()));
    // The file is read whole: the boundary search needs all its bytes, and the file can then be
    // closed before an upload that may take minutes.
    const QByteArray bytes = file.readAll();
    file.close();

    const QByteArray boundary = webplatform::chooseBoundary(metadata.toUtf8(), bytes);
    net::HttpRequest r = CreateHTTPRequest(webplatform::requestUrl(VL_ApiUrl, VL_ApiPort, QStringLiteral("/v3/file/upload")), "PUT");
    addBearer(r);
    r.addHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    r.addHeader("Connection", "keep-alive");
    r.body = webplatform::uploadBody(boundary, metadata, fileName, bytes);
    const QByteArray answer = sendRequest(r, RefusalText::Message);
    QJsonObject o;
    if (!answerObject("VL_SendFile", answer, o, false))
        return;
    if (jsonText(o.value(QStringLiteral("response"))).toLower() != QLatin1String("true"))
        ui::ShowError(QStringLiteral("VL_SendFile: upload error: %1").arg(QString::fromUtf8(answer)));
}
