#pragma once
// brellUpgradeApp: asks the update service which version is current, and on request downloads the
// installer, checks its detached signature and starts it; the program then ends.
//
// The service (tarsel.ini "update/baseurl", an HTTPS URL ending with "/") answers "latest" with one
// line: version, TAB, installer file name. The installer is fetched beside it under its name, with its
// signature (the same name + ".sig": the raw signature over the file's bytes, SHA-256 with RSA or
// ECDSA, or Ed25519) checked against the public key of "update/publickeyfile". A file without a
// valid signature is never started.

#include "foundation/ResourceStrings.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

TARSEL_RESOURCESTRING(brellUpgradeApp, Err_ErrorDownloading, "Erreur : %d %s")
TARSEL_RESOURCESTRING(brellUpgradeApp, Err_LatestVersionNumberUnavailable,
                      "Information de nouvelle version indisponible : %slatest")
TARSEL_RESOURCESTRING(brellUpgradeApp, Msg_AlreadyHaveLatestVersion, "Vous utilisez déjà la dernière version.")
TARSEL_RESOURCESTRING(brellUpgradeApp, Msg_BytesReceived, "%d octet(s) reçu(s)")
TARSEL_RESOURCESTRING(brellUpgradeApp, Msg_DownloadingNewVersion, "Téléchargement de la nouvelle version...")
TARSEL_RESOURCESTRING(brellUpgradeApp, Msg_UnknownLatestVersion, "Inconnue")

// The service's base address from the installation settings (empty: no update service).
QString UpdateBaseUrl();

// The trimmed first line of the answer of baseUrl + "latest"; empty after a failure, which is shown
// (error text, status, reason, URL). Only a 200 answer counts: an error page is never read as a version.
QString GetLatestVersionInfo(const QString &baseUrl);

// The latest version known at start: with checkAutoUpdate (and a service configured) the first field of
// the service's line, empty when the lookup failed (after its message); otherwise ProgramVersion.
QString LatestVersionAtStart(bool checkAutoUpdate, const QString &baseUrl);
// The same with the configuration row's CheckAutoUpdate (false when the row is not open) and
// UpdateBaseUrl.
QString StartupLatestVersion();
// A new version is to be announced: latest is not empty and newer than current (IsNewerVersion).
bool NewVersionAvailable(const QString &latest, const QString &current);

// Shows the update dialog modally; true when the installer was started (the caller then closes the
// main window, which ends the program).
bool ShowUpgradeDialog(const QString &ACurrentVersion, const QString &AURLUpdate);

namespace upgradeapp {

// The installer's name reduced to a plain file name: the part after the last "/" or "\"; empty for a
// name that is then empty, "." or "..", or holds a control character (refused).
QString SafeInstallerName(const QString &name);
// baseUrl + the name percent-encoded (a space as "%20").
QString InstallerUrl(const QString &baseUrl, const QString &fileName);

// Checks the detached signature of a file with a PEM public key file. False with the reason in error
// when the key or the signature cannot be read, or the signature does not match.
bool VerifyFileSignature(const QString &fileName, const QString &signatureFile, const QString &publicKeyFile,
                         QString *error);
// The key file of the installation settings, a relative name taken from the settings file's folder;
// empty when none is configured.
QString PublicKeyFile();

// Starting the installer and ending the program; tests replace them. The starter gets the program and
// its arguments (never a shell) and returns false with the reason in error.
using TInstallerStarter = std::function<bool(const QString &program, const QStringList &arguments, QString *error)>;
void SetInstallerStarter(TInstallerStarter starter);        // nullptr: QProcess::startDetached
using TTerminateRequest = std::function<void()>;
void SetTerminateRequest(TTerminateRequest terminate);      // nullptr: the application quits

// True once an installer was started in this process.
bool InstallerStarted();
void ResetInstallerStarted();

} // namespace upgradeapp

class TFUpgradeApp : public QDialog
{
    Q_OBJECT
public:
    TFUpgradeApp(QWidget *AOwner, const QString &ACurrentVersion, const QString &AURLUpdate);
    ~TFUpgradeApp() override;

    QString URLUpdate;
    QString CurrentVersion;

    QLabel *LCurrent;
    QLabel *LLatest;
    QPushButton *BUpgrade;
    QLabel *LReceived;      // bytes of the installer received so far, while it downloads
    QPlainTextEdit *MInfo;

    void FormCreate();
    void BUpgradeClick();
    // The folder the installer was downloaded into (private to this user), empty before a download.
    QString downloadFolder() const { return m_folder; }

private:
    bool download(const QString &url, const QString &target, bool logSize);
    QString m_folder;
    bool m_keepFolder = false;
};
