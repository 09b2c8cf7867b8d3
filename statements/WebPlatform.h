#pragma once
// Client of the web platform that receives the statements: a login that exchanges an e-mail address and a
// password for a bearer token, then the realms list, portal users and file uploads, all JSON over HTTPS.
// The request bodies are written by hand, byte for byte, because the platform is sensitive to their form.

// The command-line endpoint overrides (ApiHostOverride, ApiPortOverride, AuthHostOverride,
// AuthPortOverride, from "v0api=" and "v1api=") are program-wide values of the foundation.
#include "foundation/Globals.h"

#include "platform/error/Error.h"

#include <QByteArray>
#include <QString>

#include <functional>

// A refusal of this client itself ("Bearer not defined", a file that cannot be read).
class EWebPlatformError : public tarsel::Error
{
public:
    using Error::Error;
};

extern QString VL_ApiUrl;      // base of the API requests, with its scheme
extern int VL_ApiPort;
extern QString VL_AuthUrl;     // base of the login request
extern int VL_AuthPort;
extern QString VL_Bearer;      // token of the current login
extern QString VL_NewToken;    // second token of the last login (kept, unused)
extern QString VL_LastError;   // error text of the last failed call
// Trusted roots of the HTTPS requests: empty for the system's, else a PEM file (tests name their own CA).
extern QString VL_CaFile;

// The login hook: logs in with the stored credentials; true when a token is held afterwards.
using TGetBearerFunc = std::function<bool(bool ShowError)>;
extern TGetBearerFunc VL_OnGetBearer;

// Every call but GetBearer raises EWebPlatformError("Bearer not defined") without a token, and sends
// nothing. Network and TLS failures raise net::NetError, HTTP statuses of 400 or more net::HttpError
// (status and body kept), VL_LastError being set first when the error body is a JSON object.

bool GetBearer(const QString &email, const QString &password);
QString VL_GetRealms();
bool VL_CreateUser(int idrealm, int idannuaire, const QString &name, const QString &email,
                   const QString &maillanguage, bool disableemailnotification, int &errorCode);
void VL_SendFile(const QString &metadata, const QString &fileName);

// Building blocks, public for the tests and for the publishing code.
namespace webplatform {
// A JSON string literal, quotes included; every control character escaped.
QByteArray jsonString(const QString &text);
QByteArray loginBody(const QString &email, const QString &password);
QByteArray userBody(const QString &name, const QString &email, const QString &maillanguage,
                    bool disableemailnotification);
QByteArray uploadBody(const QString &metadata, const QString &fileName, const QByteArray &fileBytes);
// base + ":" + port + path; a base without a scheme is taken as https://.
QString requestUrl(const QString &base, int port, const QString &path);
// Applies the command-line overrides to the endpoint values.
void applyOverrides();
QString stripQuotes(const QString &text);
}
