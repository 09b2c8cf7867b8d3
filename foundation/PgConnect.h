#pragma once
// brellPgConnect: the connection's settings and defaults, the command line, the TLS client certificate
// with its password prompt, the opening of the main connection and what follows every connection.

#include "foundation/ResourceStrings.h"

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

TARSEL_RESOURCESTRING(brellPgConnect, ask_EnterYourPassword, "Entrez le mot de passe de votre clé privée")
TARSEL_RESOURCESTRING(brellPgConnect, Err_CACertificateNotFound, "Certificat de la CA non trouvé : %s")
TARSEL_RESOURCESTRING(brellPgConnect, Err_Error, "Erreur: %s")
TARSEL_RESOURCESTRING(brellPgConnect, Err_PersonnalCertificateNotFound, "Certificat personnel non trouvé : %s.crt")
TARSEL_RESOURCESTRING(brellPgConnect, Err_PrivateKeyNotFound, "Clé privée \"%s.key\" non trouvée")
TARSEL_RESOURCESTRING(brellPgConnect, title_UnlockPrivateKey, "Déchiffrer votre clé privée")
TARSEL_RESOURCESTRING(brellPgConnect, Msg_Reconnect, "Reconnect !")

class QLineEdit;
class QLabel;

namespace pg {
class PgConnection;
struct PgSettings;
}

// Connection values as the command line changes them (the globals of Globals.h in one piece).
struct TPgConnectValues
{
    QString server = QStringLiteral("localhost");
    QString database = QStringLiteral("tarsel");
    QString user = QStringLiteral("postgres");
    QString owner = QStringLiteral("postgres");
    QString password;
    QString schema = QStringLiteral("tarsel,public");
    int port = 5432;
    QString sslPrefix;
    QString rootCA = QStringLiteral("rootca.crt");
    int sslMode = 1;
    bool noCrl = false;
};

// Connection switches ("db=", "srv=", "user=", "port=", "owner=", "nocrl", "pwd=", "schema=", "ssl=",
// "sslmode=", "root="); names compared without regard to case, other arguments ignored, the last of a
// repeated switch wins. Sets sslMode to 1 and noCrl to false first. *usage: "/?" or "/help" was given.
void ParsePgArguments(const QStringList &args, TPgConnectValues &values, bool *usage = nullptr);

// Switches the start-up routine reads itself.
struct TStartupSwitches
{
    bool apiObsolete = false; // "api=" given
    bool usage = false;       // "/?" or "/help"
    QString backupName;       // "backup=", first "%DATE%" replaced by the time as yyyymmdd-hhnnss
    QString apiHost;          // "v0api=" host:port
    int apiPort = 0;
    QString authHost;         // "v1api=" host:port
    int authPort = 0;
};
TStartupSwitches ParseStartupSwitches(const QStringList &args, const QDateTime &now);

QString UsageTextA(); // connection switches
QString UsageTextB(); // start-up switches
extern const char *const MsgApiObsolete;

// Start-up step 7: server "localhost", database "tarsel", login and owner "postgres", the installation's
// default password, schema list "tarsel,public" (and port 5432, TLS REQUIRE, CA "rootca.crt").
void ApplyConnectionDefaults();

// Keeps the connection for the routines below, installs the after-connect handling and the name the
// server shows for the session.
void InitPgConnect(pg::PgConnection *connection, const QString &applicationName);
pg::PgConnection *PgConnectConnection();

// Reads the connection switches into the globals (showing usage text A for "/?"), then the settings
// of the connection are rebuilt from them.
void ParsePgCommandLine(const QStringList &args);

// Prepares the TLS settings from PgSslPrefix, PgRootCA and PgSslMode. Messages for a missing CA,
// certificate or key. Returns false when TLS was asked for ("ssl=" given, or VERIFYCA/VERIFYFULL)
// and cannot be set up: the connection must then not be attempted in clear.
bool SetupSsl();

// Folder for relative certificate names: the current folder at start, or the executable's folder.
QString PgConnectBaseFolder();

// The connection settings made of the globals and the TLS set-up.
pg::PgSettings CurrentPgSettings();

// Opens the main connection; false with the driver's message on failure.
bool ConnectDatabase(QString &error);

// After every connection: "Reconnect !" when nobody asked for it, then the session values
// myvars.owner and myvars.schema.
void PgAfterConnect(pg::PgConnection &connection);

// Checks that the certificate and key files open with that password (what libpq will be given).
bool ImportClientCertificate(const QString &password);

// Password prompt; empty when cancelled.
QString AskPassword(const QString &caption, const QString &prompt);

// Modal password prompt with a masked field and a reveal action.
class TFAskPassword : public QDialog
{
    Q_OBJECT
public:
    explicit TFAskPassword(QWidget *parent = nullptr);
    QLabel *liPassword;
    QLineEdit *EPassword;
};
