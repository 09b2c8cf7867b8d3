/*
 * Looks up the latest version on the update service, and downloads, verifies and starts its
 * installer from a dialog. The service answers with a line of TAB-separated fields, the version
 * and then the installer's file name; startup uses the first field, the dialog both. The installer
 * is started only after its signature file has been fetched and checked against the configured
 * public key. A started installer sets a process-wide flag and asks the program to end, while a
 * failed attempt leaves its folder to be removed by the dialog's destructor.
 */
#include "foundation/UpgradeApp.h"

#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/InstallSettings.h"
#include "foundation/WindowHelpers.h"
#include "platform/messages/Messages.h"
#include "platform/net/Http.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// Both hooks are empty until set. The dialog then starts the installer through QProcess, and
// requestTerminate quits the Qt application.
upgradeapp::TInstallerStarter installerStarter;
upgradeapp::TTerminateRequest terminateRequest;
// Outlives the dialog, which is how ShowUpgradeDialog can report the outcome after exec. It stays
// true until ResetInstallerStarted is called.
bool installerStarted = false;

// The common basis of the version lookup and both downloads, so they share the certificate file,
// headers and connection limits. A download adds its own overall time limit.
net::HttpRequest serviceRequest(const QString &url)
{
    net::HttpRequest r;
    r.url = url;
    r.caFile = InstallSetting(QStringLiteral("https/cafile"));
    r.addHeader("User-Agent", "Mozilla/4.0");
    r.addHeader("Accept", "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    r.connectTimeoutMs = 30000;
    r.lowSpeedSeconds = 30;
    return r;
}

// Gives an empty text for a status not listed, so messages then show the number alone.
QString reasonPhrase(long status)
{
    switch (status) {
    case 200: return QStringLiteral("OK");
    case 301: return QStringLiteral("Moved Permanently");
    case 302: return QStringLiteral("Found");
    case 303: return QStringLiteral("See Other");
    case 304: return QStringLiteral("Not Modified");
    case 307: return QStringLiteral("Temporary Redirect");
    case 308: return QStringLiteral("Permanent Redirect");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 500: return QStringLiteral("Internal Server Error");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    default: return {};
    }
}

// Redirections are not followed by the HTTP layer: anything but 200 is a failure, so that an
// error or redirection page is never taken for a version line or an installer.
struct EUnexpectedStatus
{
    // Not derived from std::exception, so a handler for that type does not catch it. Whoever calls
    // getOk needs a handler of its own for this struct.
    long status;
};

net::HttpResponse getOk(const net::HttpRequest &r)
{
    net::HttpResponse resp = net::httpRequestPumping(r);
    if (resp.status != 200)
        throw EUnexpectedStatus{resp.status};
    return resp;
}

void requestTerminate()
{
    // The default quit waits for the next pass of the event loop, so the click handler that asked
    // for it can still close its dialog with accept().
    if (terminateRequest)
        terminateRequest();
    else
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

} // namespace

QString UpdateBaseUrl()
{
    return InstallSetting(QStringLiteral("update/baseurl"));
}

// Returns the first line of the service's "latest" resource. An empty result stands for every
// failure handled here, and the user has already seen a message by then, so callers need only test
// for empty.
QString GetLatestVersionInfo(const QString &baseUrl)
{
    if (baseUrl.isEmpty()) {
        ui::ShowMessage(QStringLiteral("Aucun service de mise à jour n'est configuré (tarsel.ini, [update] baseurl)."));
        return {};
    }
    // The parts are joined as they are, so the base must end with its separator: a base ending in
    // "/upd/" gives "/upd/latest", but "/upd" gives "/updlatest".
    const QString url = baseUrl + QLatin1String("latest");
    try {
        const net::HttpResponse resp = getOk(serviceRequest(url));
        const QByteArray &body = resp.body;
        qsizetype end = body.indexOf('\n');
        if (end < 0)
            end = body.size();
        // Trimming drops the carriage return of a CRLF file: "2.5\tsetup.exe\r\nnotes" yields
        // "2.5\tsetup.exe". It removes outer blanks only, so the TAB between the fields survives.
        return QString::fromUtf8(body.left(end)).trimmed();
    } catch (const net::HttpError &e) {
        ui::ShowError(QStringLiteral("%1: %2 %3 %4").arg(e.message()).arg(e.status()).arg(reasonPhrase(e.status()), url));
    } catch (const net::NetError &e) {
        ui::ShowError(QStringLiteral("%1: 0  %2").arg(e.message(), url));
    } catch (const EUnexpectedStatus &e) {
        ui::ShowError(QStringLiteral("Réponse inattendue: %1 %2 %3").arg(e.status).arg(reasonPhrase(e.status), url));
    }
    return {};
}

// With the check switched off, the running version is returned as the latest and nothing is
// requested. An empty base address is answered here because GetLatestVersionInfo would put up a
// message box, which must not greet the user at each start.
QString LatestVersionAtStart(bool checkAutoUpdate, const QString &baseUrl)
{
    if (!checkAutoUpdate)
        return ProgramVersion;
    if (baseUrl.isEmpty())
        return {};
    return GetLatestVersionInfo(baseUrl).section(QLatin1Char('\t'), 0, 0);
}

QString StartupLatestVersion()
{
    bool check = false;
    try {
        // The check stays off unless the configuration query is open, has a row and has the field,
        // so a database without that column simply does no lookup.
        if (DM && DM->fCFG.Active() && !DM->fCFG.IsEmpty() && DM->fCFG.HasField(QStringLiteral("CheckAutoUpdate")))
            check = DM->fCFG.FieldByName(QStringLiteral("CheckAutoUpdate")).toBool();
    } catch (const std::exception &) {
        // A configuration row that could not be opened was reported at start: no lookup then.
        check = false;
    }
    return LatestVersionAtStart(check, UpdateBaseUrl());
}

bool NewVersionAvailable(const QString &latest, const QString &current)
{
    // An empty text means the lookup failed or was not made; it counts as no new version and is
    // never passed to the comparison.
    return !latest.isEmpty() && IsNewerVersion(latest, current);
}

bool ShowUpgradeDialog(const QString &ACurrentVersion, const QString &AURLUpdate)
{
    // The constructor already performs the version lookup, so the dialog appears only once that
    // has ended.
    TFUpgradeApp dlg(qobject_cast<QWidget *>(QApplication::activeWindow()), ACurrentVersion, AURLUpdate);
    dlg.exec();
    return upgradeapp::InstallerStarted();
}

namespace upgradeapp {

// Reduces an announced name to its last path component, and returns an empty text when the name is
// refused. For example "..\tmp/setup.exe" gives "setup.exe", while "setup/" leaves nothing and is
// refused, as are "." and "..".
QString SafeInstallerName(const QString &name)
{
    QString n = name;
    // Both separators count on every platform. lastIndexOf gives -1 when one is absent, so the
    // larger value is the last separator of either kind, or -1 for none.
    const qsizetype cut = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        n = n.mid(cut + 1);
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String(".."))
        return {};
    for (const QChar c : n)
        if (c.unicode() < 32 || c.unicode() == 127)
            return {};
    return n;
}

QString InstallerUrl(const QString &baseUrl, const QString &fileName)
{
    // Encoding keeps the name a single path segment: "setup 2.exe" becomes "setup%202.exe", and a
    // "?" or "#" cannot start a query or fragment.
    return baseUrl + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
}

QString PublicKeyFile()
{
    const QString key = InstallSetting(QStringLiteral("update/publickeyfile"));
    if (key.isEmpty() || QDir::isAbsolutePath(key))
        return key;
    // A relative key path is resolved against the folder of the settings file, so it does not
    // depend on the directory the program was started from.
    return QFileInfo(InstallSettingsFile()).absoluteDir().filePath(key);
}

// Returns true only when OpenSSL confirms the signature over the whole file. Key, signature and
// file are tried in that order, and the first problem ends the check with its reason in error.
bool VerifyFileSignature(const QString &fileName, const QString &signatureFile, const QString &publicKeyFile,
                         QString *error)
{
    // Lets each check record its reason and return false in one statement. The caller may pass a
    // null error when only the result matters.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (publicKeyFile.isEmpty())
        return fail(QStringLiteral("aucune clé publique de vérification n'est configurée"));
    QFile keyFile(publicKeyFile);
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("clé publique illisible : %1").arg(publicKeyFile));
    const QByteArray pem = keyFile.readAll();
    // The memory BIO reads from pem without copying it, so pem has to stay alive and unchanged
    // while the BIO is in use.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (!key)
        return fail(QStringLiteral("clé publique invalide : %1").arg(publicKeyFile));

    QFile sigFile(signatureFile);
    if (!sigFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("signature absente : %1").arg(QFileInfo(signatureFile).fileName()));
    const QByteArray signature = sigFile.readAll();
    if (signature.isEmpty())
        return fail(QStringLiteral("signature vide : %1").arg(QFileInfo(signatureFile).fileName()));

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("fichier illisible : %1").arg(fileName));

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx)
        return fail(QStringLiteral("OpenSSL indisponible"));
    // The key decides the method: Ed25519 and Ed448 take the complete message, other types a
    // SHA-256 digest built up in pieces.
    const int type = EVP_PKEY_get_base_id(key.get());
    int rc;
    if (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) {
        // These keys sign the message itself, in one pass.
        const QByteArray data = file.readAll();
        // The digest argument is null because these algorithms fix their own hashing. OpenSSL
        // offers no update and final steps for them here, hence the whole file in memory.
        rc = EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1
                 ? EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                    size_t(signature.size()), reinterpret_cast<const unsigned char *>(data.constData()),
                                    size_t(data.size()))
                 : 0;
    } else {
        // Reads at most 1 MiB at a time, so a large installer is not held in memory: 2.5 MiB
        // passes in three rounds. A failing OpenSSL call changes rc, which ends the loop and skips
        // the final step.
        rc = EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get());
        while (rc == 1 && !file.atEnd()) {
            const QByteArray chunk = file.read(1 << 20);
            // An empty read before the end of the file is a read error. Without this test the loop
            // would go round forever on a file that no longer advances.
            if (chunk.isEmpty() && !file.atEnd())
                return fail(QStringLiteral("fichier illisible : %1").arg(fileName));
            rc = EVP_DigestVerifyUpdate(ctx.get(), chunk.constData(), size_t(chunk.size()));
        }
        if (rc == 1)
            rc = EVP_DigestVerifyFinal(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                       size_t(signature.size()));
    }
    // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for other
    // errors. Testing for anything but 1 refuses them all, where a plain truth test would accept a
    // negative value.
    if (rc != 1)
        return fail(QStringLiteral("la signature ne correspond pas au fichier"));
    return true;
}

// Replaces the way the dialog launches the installer. Passing an empty function brings back the
// start through QProcess.
void SetInstallerStarter(TInstallerStarter starter)
{
    installerStarter = std::move(starter);
}

void SetTerminateRequest(TTerminateRequest terminate)
{
    terminateRequest = std::move(terminate);
}

bool InstallerStarted()
{
    return installerStarted;
}

void ResetInstallerStarted()
{
    installerStarted = false;
}

} // namespace upgradeapp

TFUpgradeApp::TFUpgradeApp(QWidget *AOwner, const QString &ACurrentVersion, const QString &AURLUpdate)
    : QDialog(AOwner), URLUpdate(AURLUpdate), CurrentVersion(ACurrentVersion)
{
    setWindowTitle(QStringLiteral("Mise à jour automatique"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    QFont bold = font();
    bold.setBold(true);
    LCurrent = new QLabel(this);
    LCurrent->setFont(bold);
    LLatest = new QLabel(this);
    LLatest->setFont(bold);
    form->addRow(QStringLiteral("Vous utilisez la version "), LCurrent);
    form->addRow(QStringLiteral("Dernière version disponible"), LLatest);
    layout->addLayout(form);
    BUpgrade = new QPushButton(QStringLiteral("Mettre à jour"), this);
    layout->addWidget(BUpgrade);
    LReceived = new QLabel(this);
    layout->addWidget(LReceived);
    MInfo = new QPlainTextEdit(this);
    MInfo->setReadOnly(true);
    MInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    MInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(MInfo);
    connect(BUpgrade, &QPushButton::clicked, this, &TFUpgradeApp::BUpgradeClick);
    resize(460, 300);
    // Relies on the resize above. With an available area of 1920 by 1080 at the origin, the centre
    // (959, 539) less (229, 149) puts the top left corner at (730, 390).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Comes last because it fills the labels and may hide the button, all of which must exist by
    // then.
    FormCreate();
}

TFUpgradeApp::~TFUpgradeApp()
{
    // An installer that was not started (failed download or signature) is not left behind.
    if (!m_folder.isEmpty() && !m_keepFolder)
        QDir(m_folder).removeRecursively();
}

void TFUpgradeApp::FormCreate()
{
    LCurrent->setText(CurrentVersion);
    // When the lookup fails, the label shows the text for an unknown version and the button is
    // hidden, so no upgrade can be started from this dialog.
    const QString line = GetLatestVersionInfo(URLUpdate);
    LLatest->setText(line.section(QLatin1Char('\t'), 0, 0));
    if (LLatest->text().isEmpty()) {
        LLatest->setText(resstr::brellUpgradeApp::Msg_UnknownLatestVersion);
        BUpgrade->hide();
    }
}

// Fetches url into target and returns true only after a 200 reply whose body was completely
// written. Failures go to the log pane, not to a box. The target is truncated first, so a repeated
// attempt replaces the earlier file; after a failure it may remain, empty or partial. logSize
// turns on the byte counter, used for the installer but not for its signature.
bool TFUpgradeApp::download(const QString &url, const QString &target, bool logSize)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        MInfo->appendPlainText(QStringLiteral("Impossible d'écrire %1 : %2").arg(target, out.errorString()));
        return false;
    }
    try {
        net::HttpRequest r = serviceRequest(url);
        r.timeoutMs = 60 * 60 * 1000;   // a large installer on a slow line; stalls end at lowSpeedSeconds
        if (logSize) {
            LReceived->clear();
            r.onProgress = [this](qint64 received, qint64) {
                LReceived->setText(resstr::brellUpgradeApp::Msg_BytesReceived.format(qlonglong(received)));
            };
        }
        const net::HttpResponse resp = getOk(r);
        // QFile buffers its writes, so a full disk may show only at the flush; testing both keeps
        // a truncated file from being reported as received.
        if (out.write(resp.body) != resp.body.size() || !out.flush()) {
            MInfo->appendPlainText(QStringLiteral("Impossible d'écrire %1 : %2").arg(target, out.errorString()));
            return false;
        }
        if (logSize)
            MInfo->appendPlainText(resstr::brellUpgradeApp::Msg_BytesReceived.format(qlonglong(resp.body.size())));
        return true;
    } catch (const net::HttpError &e) {
        MInfo->appendPlainText(resstr::brellUpgradeApp::Err_ErrorDownloading.format(int(e.status()), reasonPhrase(e.status())));
    } catch (const net::NetError &e) {
        MInfo->appendPlainText(resstr::brellUpgradeApp::Err_ErrorDownloading.format(0, e.message()));
    } catch (const EUnexpectedStatus &e) {
        MInfo->appendPlainText(resstr::brellUpgradeApp::Err_ErrorDownloading.format(int(e.status), reasonPhrase(e.status)));
    }
    // The bytes of an error page or of a broken transfer are no installer received.
    if (logSize)
        LReceived->clear();
    return false;
}

// Asks the service again instead of relying on the label, since the announcement may have changed
// while the dialog was open. Returns up to and including a failed installer download leave the
// dialog open for another attempt; from the signature check on, it closes whatever the outcome.
void TFUpgradeApp::BUpgradeClick()
{
    MInfo->appendPlainText(QStringLiteral("Recherche de nouvelle version..."));
    const QString line = GetLatestVersionInfo(URLUpdate);
    if (line.isEmpty()) {
        ui::ShowMessage(resstr::brellUpgradeApp::Err_LatestVersionNumberUnavailable.format(URLUpdate));
        return;
    }
    const QString version = line.section(QLatin1Char('\t'), 0, 0);
    const QString announced = line.section(QLatin1Char('\t'), 1, 1);
    if (version == CurrentVersion) {
        MInfo->appendPlainText(resstr::brellUpgradeApp::Msg_AlreadyHaveLatestVersion);
        return;
    }
    // The name comes from the network: it only ever names a file inside our own folder.
    const QString file = upgradeapp::SafeInstallerName(announced);
    if (file.isEmpty()) {
        MInfo->appendPlainText(QStringLiteral("Nom de programme d'installation refusé : \"%1\"").arg(announced));
        return;
    }

    // A folder of our own (mode 0700) in the temporary folder: nobody else can plant or swap the file
    // between the check and the start.
    if (m_folder.isEmpty()) {
        QTemporaryDir dir(QDir::tempPath() + QLatin1String("/tarsel-update-XXXXXX"));
        if (!dir.isValid()) {
            MInfo->appendPlainText(QStringLiteral("Dossier temporaire indisponible : %1").arg(dir.errorString()));
            return;
        }
        // The QTemporaryDir is local and would delete the folder at the end of this block. From
        // here m_folder owns it: later attempts reuse it and the dialog's destructor removes it.
        dir.setAutoRemove(false);
        m_folder = dir.path();
    }
    const QString target = QDir(m_folder).filePath(file);
    const QString signature = target + QLatin1String(".sig");
    MInfo->appendPlainText(resstr::brellUpgradeApp::Msg_DownloadingNewVersion);
    const QString url = upgradeapp::InstallerUrl(URLUpdate, file);
    if (!download(url, target, true))
        return;

    QString why;
    // The signature must be on disk before it can be verified, and the short circuit ensures that.
    // If its download fails, why is still empty and gets a general reason below.
    if (!download(url + QLatin1String(".sig"), signature, false)
        || !upgradeapp::VerifyFileSignature(target, signature, upgradeapp::PublicKeyFile(), &why)) {
        if (why.isEmpty())
            why = QStringLiteral("signature introuvable");
        MInfo->appendPlainText(QStringLiteral("Vérification de la signature refusée (%1) : le programme d'installation n'est pas lancé.").arg(why));
        ui::ShowError(QStringLiteral("Le programme d'installation téléchargé n'a pas pu être vérifié (%1). Il n'a pas été lancé.").arg(why));
        accept();
        return;
    }

    // The right to execute is given only after the signature has been accepted. On Unix a newly
    // written file does not have it, and the start would fail.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString error;
    bool started;
    // Works on a copy, so the function being called stays alive even if it replaces the installed
    // starter.
    if (upgradeapp::TInstallerStarter starter = installerStarter)
        started = starter(target, QStringList(), &error);
    else {
        QProcess p;
        p.setProgram(target);
        p.setWorkingDirectory(m_folder);
        // Detached, because the installer has to go on running after this program has quit.
        started = p.startDetached();
        if (!started)
            error = QStringLiteral("Impossible de lancer %1 : %2").arg(target, p.errorString());
    }
    if (started) {
        // Without this the dialog's destructor would delete the folder from which the installer is
        // running.
        m_keepFolder = true;
        installerStarted = true;
        requestTerminate();
    } else {
        ui::ShowError(error);
    }
    accept();
}
