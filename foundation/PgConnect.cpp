/*
 * Gathers connection values in globals, prepares the TLS files and hands the result to one
 * registered connection. Values start from the built-in defaults, are overridden by the command
 * line, and become a settings object each time CurrentPgSettings is called. TLS state is kept
 * apart from the globals: SetupSsl has to run after the arguments are parsed and after
 * InitPgConnect, which clears it, and before ConnectDatabase opens the session. After a connect,
 * PgAfterConnect writes the owner and schema into the session.
 */
#include "foundation/PgConnect.h"

#include "foundation/Globals.h"
#include "platform/error/Error.h"
#include "platform/messages/Messages.h"
#include "platform/text/Wtool32.h"
#include "platform/pg/PgConnection.h"
#include "platform/ui/WidgetMessages.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>

#include "foundation/InstallSettings.h"

const char *const MsgApiObsolete = "api= is no longer valid. Use v0api= and/or v1api= instead";

namespace {

// Null until InitPgConnect registers one. Nothing here deletes it, so the caller has to keep it
// alive for as long as it is registered.
pg::PgConnection *g_connection = nullptr;
QString g_applicationName;

// TLS part of the settings, prepared by SetupSsl.
struct SslState
{
    // Stays Disable until SetupSsl has found the files it needs, so a half-finished setup never
    // carries a TLS mode.
    pg::SslMode mode = pg::SslMode::Disable;
    QString rootCert;
    QString cert;
    QString key;
    QString keyPassword; // kept in memory only, for libpq
    QString crl;         // revocation list checked against the server's certificate
};

// The revocation list beside the root certificate, under the name libpq itself looks for; none with
// "nocrl" or when there is no such file.
QString revocationListBeside(const QString &rootCert)
{
    if (PgNoCrl || rootCert.isEmpty())
        return QString();
    // The folder of the root certificate decides: "certs/ca.crt" leads to "root.crl" in the
    // absolute path of "certs", whatever the certificate itself is called.
    const QString crl = QFileInfo(rootCert).absolutePath() + QLatin1String("/root.crl");
    return QFileInfo::exists(crl) ? crl : QString();
}
// Filled by SetupSsl, with the key password coming from ImportClientCertificate, and read by
// CurrentPgSettings.
SslState g_ssl;

// "name=" switch: the value when the argument starts with it (without regard to case).
bool switchValue(const QString &arg, const char *name, QString *value)
{
    // The value keeps its own case: "DB=Ventes" tested with "db=" yields "Ventes". A bare "db="
    // also matches and yields an empty value, so it overwrites a default. Without a match *value
    // is left alone.
    const QLatin1String n(name);
    if (!arg.startsWith(n, Qt::CaseInsensitive))
        return false;
    *value = arg.mid(n.size());
    return true;
}

bool isUsage(const QString &arg)
{
    return arg == QLatin1String("/?") || arg.compare(QLatin1String("/help"), Qt::CaseInsensitive) == 0;
}

// Splits at the first colon: "srv1:8080" gives host "srv1" and port 8080, while "srv1" alone gives
// port 0, meaning that no port was named.
void hostPort(const QString &value, QString *host, int *port)
{
    const int colon = value.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        *host = value;
        *port = 0;
    } else {
        *host = value.left(colon);
        *port = StrToIntZero(value.mid(colon + 1));
    }
}

// The codes are those ParsePgArguments stores, so both lists must change together. They are not in
// order of strictness: 1 is Require, 3 is Allow. A code outside 1 to 5 disables TLS.
pg::SslMode modeFromCode(int code)
{
    switch (code) {
    case 1: return pg::SslMode::Require;
    case 2: return pg::SslMode::Prefer;
    case 3: return pg::SslMode::Allow;
    case 4: return pg::SslMode::VerifyCa;
    case 5: return pg::SslMode::VerifyFull;
    default: return pg::SslMode::Disable;
    }
}

QString resolved(const QString &name)
{
    // An empty name must stay empty, because SetupSsl reads an empty prefix as "no client
    // certificate".
    if (name.isEmpty() || !QDir::isRelativePath(name))
        return name;
    // Plain concatenation: the base folder has to end with its own separator.
    return PgConnectBaseFolder() + name;
}

// OpenSSL calls this when the private key is encrypted. It wants the number of bytes copied, not a
// terminated string, and a password longer than its buffer is cut to size.
int passwordCallback(char *buf, int size, int, void *userdata)
{
    const QByteArray *pw = static_cast<const QByteArray *>(userdata);
    const int n = std::min<int>(size, pw->size());
    std::memcpy(buf, pw->constData(), n);
    return n;
}

} // namespace

// The caller fills v with its current values and only the switches present replace them; when a
// switch is repeated, the last one wins. usage may be null.
void ParsePgArguments(const QStringList &args, TPgConnectValues &v, bool *usage)
{
    // Unlike the other fields, these two are reset on each call, so a mode or "nocrl" from an
    // earlier parse does not linger.
    v.sslMode = 1;
    v.noCrl = false;
    if (usage)
        *usage = false;
    // An argument is tested against each switch in turn. The "=" belongs to the name, which keeps
    // "sslmode=..." from matching "ssl=".
    for (const QString &arg : args) {
        QString value;
        if (switchValue(arg, "db=", &value))
            v.database = value;
        if (switchValue(arg, "srv=", &value))
            v.server = value;
        // Dots are dropped from the user name: "a.b" connects as "ab".
        if (switchValue(arg, "user=", &value))
            v.user = value.remove(QLatin1Char('.'));
        if (switchValue(arg, "port=", &value))
            v.port = StrToIntZero(value);
        if (switchValue(arg, "owner=", &value))
            v.owner = value;
        // A bare word rather than a "name=" switch; anything that begins with it counts.
        if (arg.startsWith(QLatin1String("nocrl"), Qt::CaseInsensitive))
            v.noCrl = true;
        if (switchValue(arg, "pwd=", &value))
            v.password = value;
        if (switchValue(arg, "schema=", &value))
            v.schema = value;
        if (switchValue(arg, "ssl=", &value))
            v.sslPrefix = value;
        if (switchValue(arg, "sslmode=", &value)) {
            // Compared without regard to case. An unknown word keeps the mode reached so far,
            // which is 1 unless an earlier sslmode= changed it.
            const QString m = value.toUpper();
            if (m == QLatin1String("VERIFYCA"))
                v.sslMode = 4;
            else if (m == QLatin1String("REQUIRE"))
                v.sslMode = 1;
            else if (m == QLatin1String("PREFER"))
                v.sslMode = 2;
            else if (m == QLatin1String("ALLOW"))
                v.sslMode = 3;
            else if (m == QLatin1String("VERIFYFULL"))
                v.sslMode = 5;
        }
        if (switchValue(arg, "root=", &value))
            v.rootCA = value;
        if (isUsage(arg) && usage)
            *usage = true;
    }
}

TStartupSwitches ParseStartupSwitches(const QStringList &args, const QDateTime &now)
{
    TStartupSwitches s;
    for (const QString &arg : args) {
        QString value;
        // Only noted, its value is dropped. "v0api=" does not trigger it, since the name is
        // compared from the first character.
        if (switchValue(arg, "api=", &value))
            s.apiObsolete = true;
        if (switchValue(arg, "v0api=", &value))
            hostPort(value, &s.apiHost, &s.apiPort);
        if (switchValue(arg, "v1api=", &value))
            hostPort(value, &s.authHost, &s.authPort);
        if (switchValue(arg, "backup=", &value)) {
            // Only the first %DATE%, in capitals, is replaced; 6 is its length. "dump_%DATE%"
            // becomes "dump_" followed by eight date digits, a hyphen and six time digits. The
            // time comes from the caller, so the result is repeatable.
            const int at = value.indexOf(QLatin1String("%DATE%"));
            if (at >= 0)
                value.replace(at, 6, now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
            s.backupName = value;
        }
        if (isUsage(arg))
            s.usage = true;
    }
    return s;
}

static QString crlfLines(std::initializer_list<const char *> lines)
{
    QString text;
    for (const char *l : lines)
        text += QString::fromUtf8(l) + QLatin1String("\r\n");
    return text;
}

QString UsageTextA()
{
    return crlfLines({"db=<Database name>", "srv=<Server name or address>", "user=<User name>",
                      "schema=<Schema name>", "owner=<Role name for DDL>", "pwd=<Passwrd>", "root=<root-ca.crt>",
                      "ssl=<prefix>", "backup=<filename_%DATE%>",
                      "sslmode=VERIFYCA|REQUIRE|PREFER|ALLOW|VERIFYFULL", "nocrl"});
}

QString UsageTextB()
{
    return crlfLines({"db=<Database name>", "srv=<Server name or address>", "user=<User name>", "pwd=<Passwrd>",
                      "ssl=<prefix>", "schema=<schema>", "backup=xxx%DATE%"});
}

// Overwrites the globals, so it has to run before ParsePgCommandLine, which starts from them. The
// TLS globals are not touched.
void ApplyConnectionDefaults()
{
    PgServer = QStringLiteral("localhost");
    PgDatabase = QStringLiteral("tarsel");
    PgUser = QStringLiteral("postgres");
    PgOwner = QStringLiteral("postgres");
    PgSchema = QStringLiteral("tarsel,public");
    PgPort = 5432;
    // No password is compiled in: the installation's settings file holds the default (shipped empty).
    PgPassword = InstallSetting(QStringLiteral("database/defaultpassword"), QString());
}

QString PgConnectBaseFolder()
{
    return CurrentDir.isEmpty() ? AppDir : CurrentDir;
}

// Clears any TLS state prepared earlier, key password included, so SetupSsl must follow. The
// callback is installed before the first open so that it also serves the first session. A null
// connection just unregisters the previous one.
void InitPgConnect(pg::PgConnection *connection, const QString &applicationName)
{
    g_connection = connection;
    g_applicationName = applicationName;
    g_ssl = SslState();
    if (connection) {
        connection->setAfterConnect([](pg::PgConnection &c, bool) { PgAfterConnect(c); });
        connection->setSettings(CurrentPgSettings());
    }
}

pg::PgConnection *PgConnectConnection()
{
    return g_connection;
}

void ParsePgCommandLine(const QStringList &args)
{
    // Seeded from the globals so that a missing switch keeps its value. sslMode and noCrl are not
    // copied in, as ParsePgArguments resets them anyway.
    TPgConnectValues v;
    v.server = PgServer;
    v.database = PgDatabase;
    v.user = PgUser;
    v.owner = PgOwner;
    v.password = PgPassword;
    v.schema = PgSchema;
    v.port = PgPort;
    v.sslPrefix = PgSslPrefix;
    v.rootCA = PgRootCA;
    bool usage = false;
    ParsePgArguments(args, v, &usage);
    PgServer = v.server;
    PgDatabase = v.database;
    PgUser = v.user;
    PgOwner = v.owner;
    PgPassword = v.password;
    PgSchema = v.schema;
    PgPort = v.port;
    PgSslPrefix = v.sslPrefix;
    PgRootCA = v.rootCA;
    PgSslMode = v.sslMode;
    PgNoCrl = v.noCrl;
    if (usage)
        ui::ShowMessage(UsageTextA());
    // The host, user and similar values take effect here; a new TLS mode does not, because the
    // settings take it from g_ssl, which only SetupSsl fills.
    if (g_connection)
        g_connection->setSettings(CurrentPgSettings());
}

// Tests whether the password opens the private key and whether the key belongs to the certificate.
// The paths come from g_ssl, so SetupSsl sets them first. An unreadable file, a wrong password and
// a mismatched pair all return false.
bool ImportClientCertificate(const QString &password)
{
    QFile certFile(g_ssl.cert), keyFile(g_ssl.key);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray certPem = certFile.readAll();
    const QByteArray keyPem = keyFile.readAll();
    // A local copy in bytes, which can be overwritten with zeros once the key has been read.
    QByteArray pw = password.toUtf8();

    bool ok = false;
    // The memory BIO does not copy its buffer: certPem and keyPem must outlive the two BIOs.
    BIO *cb = BIO_new_mem_buf(certPem.constData(), int(certPem.size()));
    X509 *cert = cb ? PEM_read_bio_X509(cb, nullptr, nullptr, nullptr) : nullptr;
    BIO *kb = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    // Passing a callback also keeps OpenSSL from asking for the password on a terminal, its
    // default behaviour.
    EVP_PKEY *key = kb ? PEM_read_bio_PrivateKey(kb, nullptr, passwordCallback, &pw) : nullptr;
    if (cert && key)
        ok = X509_check_private_key(cert, key) == 1;
    // These free functions accept null, so a step that failed above needs no branch of its own.
    EVP_PKEY_free(key);
    X509_free(cert);
    BIO_free(kb);
    BIO_free(cb);
    pw.fill('\0');
    // Stored only once it has proved right, as libpq opens the key file again by path and needs it
    // then.
    if (ok)
        g_ssl.keyPassword = password;
    return ok;
}

// Returns whether start-up may go on: true when the TLS setup succeeded or was not demanded.
bool SetupSsl()
{
    g_ssl = SslState();
    // TLS the user asked for must not silently fall back to a clear connection.
    const bool tlsDemanded = !PgSslPrefix.isEmpty() || PgSslMode == 4 || PgSslMode == 5;
    // The demand is worked out above, before the checks, because a failed check clears PgSslPrefix
    // and would erase the trace of it.
    bool usable = true;
    try {
        PgRootCA = resolved(PgRootCA);
        // "ssl=client" stands for the pair client.crt and client.key in the base folder. The root
        // certificate is required as well.
        if (!PgSslPrefix.isEmpty()) {
            PgSslPrefix = resolved(PgSslPrefix);
            if (!QFileInfo::exists(PgRootCA)) {
                ui::ShowError(resstr::brellPgConnect::Err_CACertificateNotFound.format(PgRootCA));
                PgSslPrefix.clear();
                usable = false;
            } else if (!QFileInfo::exists(PgSslPrefix + QLatin1String(".crt"))) {
                ui::ShowError(resstr::brellPgConnect::Err_PersonnalCertificateNotFound.format(PgSslPrefix));
                PgSslPrefix.clear();
                usable = false;
            } else if (!QFileInfo::exists(PgSslPrefix + QLatin1String(".key"))) {
                ui::ShowError(resstr::brellPgConnect::Err_PrivateKeyNotFound.format(PgSslPrefix));
                PgSslPrefix.clear();
                usable = false;
            } else {
                g_ssl.rootCert = PgRootCA;
                g_ssl.crl = revocationListBeside(PgRootCA);
                g_ssl.cert = PgSslPrefix + QLatin1String(".crt");
                g_ssl.key = PgSslPrefix + QLatin1String(".key");
                // The empty password comes first, so an unencrypted key loads without a prompt.
                bool imported = ImportClientCertificate(QString());
                while (!imported) {
                    const QString pw = AskPassword(resstr::brellPgConnect::title_UnlockPrivateKey,
                                                   resstr::brellPgConnect::ask_EnterYourPassword);
                    // An empty answer, which a cancelled prompt also gives, is the way to give up;
                    // any other answer is tried and, if it fails, asked for again.
                    if (pw.isEmpty())
                        break;
                    imported = ImportClientCertificate(pw);
                }
                if (imported) {
                    // Set last, once the certificate and key have been accepted.
                    g_ssl.mode = modeFromCode(PgSslMode);
                } else {
                    // Drops the paths too, so no part of the refused certificate reaches the
                    // settings.
                    g_ssl = SslState();
                    usable = false;
                }
            }
        } else if (PgSslMode != 1) {
            // Without a client certificate only the server's side is set up, and the root
            // certificate is the one file needed.
            if (QFileInfo::exists(PgRootCA)) {
                g_ssl.rootCert = PgRootCA;
                g_ssl.crl = revocationListBeside(PgRootCA);
                g_ssl.mode = modeFromCode(PgSslMode);
            } else {
                ui::ShowError(resstr::brellPgConnect::Err_CACertificateNotFound.format(PgRootCA));
                usable = false;
            }
        }
    } catch (const std::exception &e) {
        ui::ShowError(resstr::brellPgConnect::Err_Error.format(tarsel::errorText(e)));
        usable = false;
    }
    // Pushed after a failure as well, so the connection does not keep TLS settings from an earlier
    // call.
    if (g_connection)
        g_connection->setSettings(CurrentPgSettings());
    // With a missing root certificate, PREFER shows the error but returns true with TLS disabled,
    // while VERIFYFULL returns false.
    return usable || !tlsDemanded;
}

// A snapshot of the globals and g_ssl at the time of the call. A later change reaches the
// connection only when a new snapshot is passed to setSettings.
pg::PgSettings CurrentPgSettings()
{
    pg::PgSettings s;
    s.host = PgServer;
    s.port = PgPort;
    s.database = PgDatabase;
    s.user = PgUser;
    s.password = PgPassword;
    s.applicationName = g_applicationName;
    s.connectTimeout = 15;
    s.searchPath = PgSchema;
    s.sslMode = g_ssl.mode;
    s.sslRootCert = g_ssl.rootCert;
    s.sslCert = g_ssl.cert;
    s.sslKey = g_ssl.key;
    s.sslKeyPassword = g_ssl.keyPassword;
    s.sslCrl = g_ssl.crl;
    return s;
}

// error is written only on failure, and an exception from opening becomes its text.
bool ConnectDatabase(QString &error)
{
    if (!g_connection) {
        error = QStringLiteral("no connection");
        return false;
    }
    // Tells PgAfterConnect that this is a start-up connect, not a reconnect to announce.
    PgConnecting = true;
    try {
        g_connection->setSettings(CurrentPgSettings());
        g_connection->open();
    } catch (const std::exception &e) {
        error = tarsel::errorText(e);
        return false; // PgConnecting stays set, as the failed start ends here
    }
    PgConnecting = false;
    g_connection->setSearchPath(PgSchema);
    return true;
}

void PgAfterConnect(pg::PgConnection &connection)
{
    if (!PgConnecting)
        ui::ShowMessage(resstr::brellPgConnect::Msg_Reconnect);
    // The false argument makes the values last for the session instead of the transaction. They
    // vanish with the session, hence the repeat after each connect. The names are bound as
    // parameters, so a quote in them cannot break the statement.
    connection.exec(QStringLiteral("SELECT set_config('myvars.owner', :owner, false), "
                                   "set_config('myvars.schema', :schema, false)"),
                    pg::PgParams{{QStringLiteral("owner"), PgOwner}, {QStringLiteral("schema"), PgSchema}});
}

// An empty result means a cancelled prompt or an empty entry; SetupSsl treats both as giving up.
QString AskPassword(const QString &caption, const QString &prompt)
{
    // A test (or any other front end) that replaced the message interface answers the prompt itself.
    if (!dynamic_cast<ui::WidgetMessages *>(&ui::messages())) {
        QString value;
        if (!ui::messages().inputQuery(caption, prompt, value, true))
            return QString();
        return value;
    }
    TFAskPassword dlg;
    dlg.setWindowTitle(caption);
    dlg.liPassword->setText(prompt);
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    return dlg.EPassword->text();
}

TFAskPassword::TFAskPassword(QWidget *parent) : QDialog(parent)
{
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    liPassword = new QLabel(QStringLiteral("Mot de passe"), this);
    EPassword = new QLineEdit(this);
    EPassword->setEchoMode(QLineEdit::Password);
    QAction *reveal = EPassword->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                           QLineEdit::TrailingPosition);
    reveal->setCheckable(true);
    // Only the display changes; the typed text stays in the field.
    connect(reveal, &QAction::toggled, this, [this](bool on) {
        EPassword->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    liPassword->setBuddy(EPassword);
    layout->addWidget(liPassword);
    layout->addWidget(EPassword);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *bOk = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    QPushButton *bCancel = buttons->addButton(QStringLiteral("Annuler"), QDialogButtonBox::RejectRole);
    // The object names let other code find the buttons, which are not kept as members.
    bOk->setObjectName(QStringLiteral("bOk"));
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bOk->setDefault(true);
    // The button box turns a click into accepted or rejected according to the button's role. These
    // links end exec(), whose result AskPassword checks before reading the field.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
