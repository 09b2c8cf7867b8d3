// The update check against a local HTTPS update service (test CA made at set-up), with installers
// signed by a key pair the test makes with the openssl tool. The installer's start is observed
// through the starter hook: nothing is ever run.

#include "foundation/InstallSettings.h"
#include "foundation/UpgradeApp.h"
#include "platform/messages/Messages.h"
#include "tests/support/peers/Peers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// A file that cannot be opened reads as empty, the same as a file with no bytes. requests() relies
// on this when the service has not written its log yet.
QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when every byte was accepted. Truncating matters because the tests write the same path
// several times, and a shorter "latest" must not keep the tail of a longer one. The file is closed
// on return, so the openssl tool and the service then read the complete content.
bool writeAll(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// ---- without a server

TEST(UpgradeNames, InstallerNameIsReducedToAPlainFileName)
{
    // Both separators cut the name whatever the platform, so "a\\b" (the characters a, backslash,
    // b) gives "b". An empty result means no usable name is left: the dot names, a path ending in
    // a separator, and a name holding a control character, which is dropped whole rather than
    // repaired.
    struct Case { const char *in; const char *out; } cases[] = {
        {"Tarsel Setup 8.013.exe", "Tarsel Setup 8.013.exe"},
        {"../../x", "x"},
        {"/etc/x", "x"},
        {"a\\b", "b"},
        {"..\\..\\Windows\\evil.exe", "evil.exe"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"dir/", ""},
        {"x\ny", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(upgradeapp::SafeInstallerName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(UpgradeNames, InstallerUrlEncodesTheName)
{
    // The name is appended straight to the base, so the base has to end with a slash. Each of the
    // two spaces becomes %20, while the dots stay as they are.
    EXPECT_EQ(upgradeapp::InstallerUrl(QStringLiteral("https://u.test/dl/"), QStringLiteral("Tarsel Setup 8.013.exe")),
              QStringLiteral("https://u.test/dl/Tarsel%20Setup%208.013.exe"));
    // Characters that would change what the URL names stay in the file name.
    EXPECT_EQ(upgradeapp::InstallerUrl(QStringLiteral("https://u.test/"), QStringLiteral("a?b#c%d.exe")),
              QStringLiteral("https://u.test/a%3Fb%23c%25d.exe"));
}

// ---- signatures made with the openssl tool

class Signatures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can take the
        // folder and the file for granted.
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("setup.bin"));
        // 5009 bytes in all, ending in the letter r.
        ASSERT_TRUE(writeAll(file, QByteArray(5000, 'z') + "installer"));
    }

    // Makes a key pair of the algorithm; the public key goes to name.pub.
    void makeKey(const QString &name, const QStringList &genArgs)
    {
        QString error;
        // The tool runs inside the temporary folder, so the bare names given to -out and -in
        // resolve there. A fatal assertion here leaves this helper only, not the test that called
        // it; the caller goes on and fails at its next step.
        ASSERT_TRUE(peers::runTool(QStringLiteral("openssl"),
                                   QStringList{QStringLiteral("genpkey")} + genArgs
                                       + QStringList{QStringLiteral("-out"), name + QStringLiteral(".key")},
                                   dir.path(), &error))
            << error.toStdString();
        // The public half is derived from the private key file just written, so the order of the
        // two calls is fixed.
        ASSERT_TRUE(peers::runTool(QStringLiteral("openssl"),
                                   {QStringLiteral("pkey"), QStringLiteral("-in"), name + QStringLiteral(".key"),
                                    QStringLiteral("-pubout"), QStringLiteral("-out"), name + QStringLiteral(".pub")},
                                   dir.path(), &error))
            << error.toStdString();
    }

    // The flag has to match the kind of key. Ed25519 signs the message itself, hence pkeyutl with
    // -rawin, while RSA and EC keys sign a SHA-256 digest that dgst computes from the target file.
    void sign(const QString &key, const QString &target, const QString &sig, bool ed)
    {
        QString error;
        const QStringList args = ed ? QStringList{QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"),
                                                  QStringLiteral("-inkey"), key, QStringLiteral("-in"), target,
                                                  QStringLiteral("-out"), sig}
                                    : QStringList{QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), key,
                                                  QStringLiteral("-out"), sig, target};
        ASSERT_TRUE(peers::runTool(QStringLiteral("openssl"), args, dir.path(), &error)) << error.toStdString();
    }

    // Removed with its content when the fixture is destroyed, so the keys and signatures of one
    // test never reach another.
    QTemporaryDir dir;
    QString file;
};

TEST_F(Signatures, RsaEcdsaAndEd25519SignaturesAreCheckedOverTheWholeFile)
{
    // One entry for each kind of key, with the genpkey arguments that make it; the flag is handed
    // on to sign().
    struct Alg { const char *name; QStringList gen; bool ed; } algs[] = {
        {"rsa", {QStringLiteral("-algorithm"), QStringLiteral("RSA"), QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048")}, false},
        {"ec", {QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256")}, false},
        {"ed", {QStringLiteral("-algorithm"), QStringLiteral("ED25519")}, true},
    };
    for (const auto &a : algs) {
        const QString name = QString::fromLatin1(a.name);
        // The files are named after the algorithm and stay in the folder, because the checks after
        // the loop mix them, for example rsa.sig against ec.pub.
        makeKey(name, a.gen);
        const QString sig = dir.filePath(name + QStringLiteral(".sig"));
        sign(dir.filePath(name + QStringLiteral(".key")), file, sig, a.ed);
        QString error;
        EXPECT_TRUE(upgradeapp::VerifyFileSignature(file, sig, dir.filePath(name + QStringLiteral(".pub")), &error))
            << a.name << ": " << error.toStdString();

        // One byte changed at the end of the file: refused.
        const QString tampered = dir.filePath(name + QStringLiteral(".tampered"));
        // The length stays 5009 and only the final r becomes X, so a check that stopped early or
        // compared sizes alone would still accept this copy.
        QByteArray bytes = readAll(file);
        bytes[bytes.size() - 1] = 'X';
        ASSERT_TRUE(writeAll(tampered, bytes));
        EXPECT_FALSE(upgradeapp::VerifyFileSignature(tampered, sig, dir.filePath(name + QStringLiteral(".pub")), &error)) << a.name;
        EXPECT_FALSE(error.isEmpty());
    }
    // Another key's signature, a missing signature, a missing or unreadable key: refused with a reason.
    QString error;
    // Both files are well formed here; they simply do not belong together.
    EXPECT_FALSE(upgradeapp::VerifyFileSignature(file, dir.filePath(QStringLiteral("rsa.sig")), dir.filePath(QStringLiteral("ec.pub")), &error));
    EXPECT_FALSE(upgradeapp::VerifyFileSignature(file, dir.filePath(QStringLiteral("none.sig")), dir.filePath(QStringLiteral("ec.pub")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("signature absente"))) << error.toStdString();
    // An empty key path stands for a setting left blank and has its own reason, distinct from a
    // key that cannot be parsed.
    EXPECT_FALSE(upgradeapp::VerifyFileSignature(file, dir.filePath(QStringLiteral("ec.sig")), QString(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("aucune clé"))) << error.toStdString();
    // The installer itself is passed as the key: it exists and can be read, but it holds no public
    // key.
    EXPECT_FALSE(upgradeapp::VerifyFileSignature(file, dir.filePath(QStringLiteral("ec.sig")), file, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("clé publique invalide"))) << error.toStdString();
}

// ---- against the update service

class UpdateService : public peers::PeerTest
{
protected:
    void SetUp() override
    {
        if (!preparePeer())
            return;
        root = dir.filePath(QStringLiteral("root"));
        // Creates root as well as dl, and has to come before the service is pointed at that root.
        QDir().mkpath(root + QStringLiteral("/dl"));
        log = QDir(records.folder()).filePath(QStringLiteral("requests.log"));
        QString error;
        // This pair plays the maker of the installers: publish() signs with sign.key, and the
        // settings name sign.pub as the key to check against.
        ASSERT_TRUE(peers::runTool(QStringLiteral("openssl"),
                                   {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("EC"), QStringLiteral("-pkeyopt"),
                                    QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-out"), QStringLiteral("sign.key")},
                                   dir.path(), &error))
            << error.toStdString();
        ASSERT_TRUE(peers::runTool(QStringLiteral("openssl"),
                                   {QStringLiteral("pkey"), QStringLiteral("-in"), QStringLiteral("sign.key"), QStringLiteral("-pubout"),
                                    QStringLiteral("-out"), QStringLiteral("sign.pub")},
                                   dir.path(), &error))
            << error.toStdString();
        if (!startPeer(QStringLiteral("update_peer.py"), {QStringLiteral("--root"), root}))
            return;
        // The port is known only once the service runs, so base is set after startPeer() and
        // before writeSettings(), which copies it into the settings. The trailing slash is needed
        // because "latest" and the installer names are appended directly.
        base = QStringLiteral("https://127.0.0.1:%1/dl/").arg(server.port());
        // The key is named relative to the settings file's folder.
        writeSettings(QStringLiteral("sign.pub"));

        upgradeapp::ResetInstallerStarted();
        // Stands in for launching a program. Content and permissions are captured during the call,
        // since they must describe the file at the moment it would have run, not what is left of
        // it afterwards. Returning true reports a successful start.
        upgradeapp::SetInstallerStarter([this](const QString &program, const QStringList &args, QString *) {
            started.append(program);
            startedArgs = args;
            startedBytes = readAll(program);
            startedPermissions = QFileInfo(program).permissions();
            return true;
        });
        // Counts the requests to quit instead of ending the test process.
        upgradeapp::SetTerminateRequest([this] { ++terminations; });
    }

    void TearDown() override
    {
        // Both hooks capture this fixture, and they are held outside it. They have to be cleared
        // before it is destroyed, or a later call would reach a dead object. The started flag and
        // the settings path also outlive a test and would leak into the next one.
        upgradeapp::SetInstallerStarter(nullptr);
        upgradeapp::SetTerminateRequest(nullptr);
        upgradeapp::ResetInstallerStarted();
        SetInstallSettingsFile(QString());
    }

    // May be called again in the middle of a test to change the key. An empty argument writes
    // "publickeyfile=" with no value. The CA file of the test certificates goes in too, so that
    // the HTTPS connection to the local service can be verified.
    void writeSettings(const QString &publicKey)
    {
        const QString ini = dir.filePath(QStringLiteral("tarsel.ini"));
        // The three values are substituted in one pass, so a percent sequence inside one of them
        // is not taken for a placeholder.
        ASSERT_TRUE(writeAll(ini, QStringLiteral("[update]\nbaseurl=%1\npublickeyfile=%2\n[https]\ncafile=%3\n")
                                      .arg(base, publicKey, certs.caFile).toUtf8()));
        SetInstallSettingsFile(ini);
    }

    // The bytes are written untouched, which lets a test choose the tabs, padding and line ends
    // the client has to cope with.
    void setLatest(const QByteArray &text) { ASSERT_TRUE(writeAll(root + QStringLiteral("/dl/latest"), text)); }

    // An installer on the service; signature: "good", "bad" (over other bytes) or "none".
    void publish(const QString &name, const QByteArray &bytes, const QString &signature = QStringLiteral("good"))
    {
        // With "none" no .sig file is written, but one left by an earlier call is not deleted
        // either; a caller that reuses a name has to remove it first.
        const QString file = root + QStringLiteral("/dl/") + name;
        ASSERT_TRUE(writeAll(file, bytes));
        if (signature == QLatin1String("none"))
            return;
        // A "bad" signature is a genuine one from the right key, made over the same bytes plus an
        // exclamation mark. It therefore fails on the content, not on its format or its key.
        const QString signedFile = signature == QLatin1String("bad") ? dir.filePath(QStringLiteral("other")) : file;
        if (signature == QLatin1String("bad")) {
            ASSERT_TRUE(writeAll(signedFile, bytes + "!"));
        }
        QString error;
        ASSERT_TRUE(peers::runTool(QStringLiteral("openssl"),
                                   {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"), QStringLiteral("sign.key"),
                                    QStringLiteral("-out"), file + QStringLiteral(".sig"), signedFile},
                                   dir.path(), &error))
            << error.toStdString();
    }

    QStringList requests() const
    {
        QStringList out;
        // The log ends with a line feed, so splitting it leaves an empty last piece: two logged
        // lines give three pieces, and the empty one is dropped.
        for (const QByteArray &l : readAll(log).split('\n'))
            if (!l.isEmpty())
                out.append(QString::fromUtf8(l));
        return out;
    }

    QString info(const TFUpgradeApp &dlg) const { return dlg.MInfo->toPlainText(); }

    QString root, log, base;   // log: the request lines the service appends
    // A list rather than a flag, so the tests can also tell that the starter ran exactly once.
    QStringList started;
    QStringList startedArgs;
    QByteArray startedBytes;
    QFile::Permissions startedPermissions;
    int terminations = 0;
};

TEST_F(UpdateService, LatestLineIsTrimmedFirstLine)
{
    ui::ScopedRecordingMessages msgs;
    // Only the ends of the first line are trimmed: the leading space and tab, then the trailing
    // space and carriage return. The inner tab has to survive because it separates the version
    // from the installer's name.
    setLatest(" \t8.013\tTarsel Setup 8.013.exe \r\nsecond line\n");
    EXPECT_EQ(GetLatestVersionInfo(base), QStringLiteral("8.013\tTarsel Setup 8.013.exe"));
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
    EXPECT_EQ(UpdateBaseUrl(), base);
}

TEST_F(UpdateService, ErrorPageIsNeverAVersion)
{
    ui::ScopedRecordingMessages msgs;   // no "latest" on the service: 404 with an HTML page
    // The body of the error page must not be mistaken for a version line, so the result is empty
    // and the status goes into a message along with the full address.
    EXPECT_EQ(GetLatestVersionInfo(base), QString());
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_TRUE(msgs.rec.shown[0].text.contains(QStringLiteral("404 Not Found ") + base + QStringLiteral("latest")))
        << msgs.rec.shown[0].text.toStdString();

    // Nothing listens there any more: a transport error, reported too.
    msgs.rec.shown.clear();
    server.stop();
    EXPECT_EQ(GetLatestVersionInfo(base), QString());
    EXPECT_EQ(msgs.rec.shown.size(), 1);
}

TEST_F(UpdateService, StartAnnouncesOnlyANewerVersion)
{
    ui::ScopedRecordingMessages msgs;
    // All compared with 8.013 below. The equal version is the boundary: it must not be announced.
    struct Case { const char *latest; bool announced; } cases[] = {
        {"8.014", true}, {"9.000", true}, {"8.013", false}, {"8.012", false}, {"7.999", false},
    };
    for (const auto &c : cases) {
        setLatest(QByteArray(c.latest) + "\tsetup.exe\n");
        // Only the part before the tab comes back: "8.014\tsetup.exe" gives "8.014".
        const QString latest = LatestVersionAtStart(true, base);
        EXPECT_EQ(latest, QString::fromLatin1(c.latest));
        EXPECT_EQ(NewVersionAvailable(latest, QStringLiteral("8.013")), c.announced) << c.latest;
    }
    // Without CheckAutoUpdate nothing is asked; a failed lookup announces nothing.
    const qsizetype asked = requests().size();
    EXPECT_FALSE(NewVersionAvailable(LatestVersionAtStart(false, base), QStringLiteral("8.013")));
    EXPECT_EQ(requests().size(), asked);
    QFile::remove(root + QStringLiteral("/dl/latest"));
    EXPECT_FALSE(NewVersionAvailable(LatestVersionAtStart(true, base), QStringLiteral("8.013")));
    // A single message for the whole test: the successful lookups and the disabled one are silent,
    // and the failed one reports once.
    EXPECT_TRUE(msgs.rec.shown.size() == 1);
}

TEST_F(UpdateService, NoServiceConfigured)
{
    ui::ScopedRecordingMessages msgs;
    EXPECT_EQ(GetLatestVersionInfo(QString()), QString());
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_TRUE(msgs.rec.shown[0].text.contains(QStringLiteral("[update] baseurl")));
    EXPECT_EQ(msgs.rec.shown[0].type, ui::MsgType::Information) << "a missing service is no error";
    // Unlike the direct lookup above, the one made at start stays silent when the base is empty,
    // so the message count remains at one.
    EXPECT_EQ(LatestVersionAtStart(true, QString()), QString());
    EXPECT_EQ(msgs.rec.shown.size(), 1);   // nothing asked at start without a service
}

TEST_F(UpdateService, UnknownLatestHidesTheButton)
{
    ui::ScopedRecordingMessages msgs;
    // Creating the dialog already asks for the latest version; with none on the service it shows
    // the placeholder text.
    TFUpgradeApp dlg(nullptr, QStringLiteral("8.013"), base);
    EXPECT_EQ(dlg.LCurrent->text(), QStringLiteral("8.013"));
    EXPECT_EQ(dlg.LLatest->text(), QStringLiteral("Inconnue"));
    // isHidden() tells whether the button itself was hidden. isVisible() would be false in any
    // case, because the dialog is never shown.
    EXPECT_TRUE(dlg.BUpgrade->isHidden());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Mise à jour automatique"));
}

TEST_F(UpdateService, SameVersionDownloadsNothing)
{
    ui::ScopedRecordingMessages msgs;
    setLatest("8.013\tsetup.exe\n");
    publish(QStringLiteral("setup.exe"), "binary");
    TFUpgradeApp dlg(nullptr, QStringLiteral("8.013"), base);
    EXPECT_EQ(dlg.LLatest->text(), QStringLiteral("8.013"));
    EXPECT_FALSE(dlg.BUpgrade->isHidden());
    dlg.BUpgradeClick();
    EXPECT_TRUE(info(dlg).endsWith(QStringLiteral("Vous utilisez déjà la dernière version."))) << info(dlg).toStdString();
    // One request comes from creating the dialog and one from the click, which asks again instead
    // of trusting the version on display. Neither the installer nor its signature is fetched.
    EXPECT_EQ(requests(), (QStringList{QStringLiteral("GET /dl/latest"), QStringLiteral("GET /dl/latest")}));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(dlg.result(), 0);   // still open
    EXPECT_FALSE(upgradeapp::InstallerStarted());
}

TEST_F(UpdateService, NewerVersionIsDownloadedUnderItsNameCheckedAndStarted)
{
    ui::ScopedRecordingMessages msgs;
    // 70000 bytes plus 3, hence the 70003 in the texts expected below.
    const QByteArray bytes = QByteArray(70000, 'i') + "end";
    setLatest("  8.014\tTarsel Setup 8.014.exe\r\n");
    publish(QStringLiteral("Tarsel Setup 8.014.exe"), bytes);
    TFUpgradeApp dlg(nullptr, QStringLiteral("8.013"), base);
    dlg.BUpgradeClick();

    // The order counts: the installer comes first and its signature after it, each with the spaces
    // encoded.
    EXPECT_EQ(requests(), (QStringList{QStringLiteral("GET /dl/latest"), QStringLiteral("GET /dl/latest"),
                                       QStringLiteral("GET /dl/Tarsel%20Setup%208.014.exe"),
                                       QStringLiteral("GET /dl/Tarsel%20Setup%208.014.exe.sig")}));
    ASSERT_EQ(started.size(), 1) << info(dlg).toStdString();
    // On disk the name has its plain spaces again; the encoding belongs to the URL alone.
    EXPECT_EQ(started[0], QDir(dlg.downloadFolder()).filePath(QStringLiteral("Tarsel Setup 8.014.exe")));
    EXPECT_TRUE(started[0].startsWith(QDir::tempPath() + QLatin1Char('/')));
    EXPECT_TRUE(startedArgs.isEmpty());
    EXPECT_EQ(startedBytes, bytes);
    // A downloaded file is not executable by itself, so the owner's execute bit has to be set
    // before the starter is called.
    EXPECT_TRUE(startedPermissions & QFileDevice::ExeOwner);
    // The folder is the user's own: nobody else can swap the file before it runs.
    EXPECT_EQ(QFileInfo(dlg.downloadFolder()).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::WriteGroup),
              QFileDevice::Permissions());
    EXPECT_TRUE(info(dlg).contains(QStringLiteral("Recherche de nouvelle version...\nTéléchargement de la nouvelle version...\n70003 octet(s) reçu(s)")))
        << info(dlg).toStdString();
    EXPECT_EQ(dlg.LReceived->text(), QStringLiteral("70003 octet(s) reçu(s)"));
    EXPECT_TRUE(upgradeapp::InstallerStarted());
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
    const QString folder = dlg.downloadFolder();
    // The folder is still there after a successful start, since the installer runs from it, so the
    // test clears it away.
    QDir(folder).removeRecursively();
}

TEST_F(UpdateService, LabelFollowsTheInstallerWhileItDownloads)
{
    ui::ScopedRecordingMessages msgs;
    QByteArray bytes;
    // Numbered lines up to the first one that reaches 6291456 bytes. The size makes the transfer
    // span many turns of the event loop, which the progress check needs.
    for (int i = 0; bytes.size() < 6 * 1024 * 1024; ++i)
        bytes += QByteArray::number(i) + '\n';
    setLatest("8.014\tbig-setup.bin\n");
    publish(QStringLiteral("big-setup.bin"), bytes);
    TFUpgradeApp dlg(nullptr, QStringLiteral("8.013"), base);
    EXPECT_TRUE(dlg.LReceived->text().isEmpty());

    // What the label reads each time the dialog's events are served during the click.
    QStringList seen;
    QTimer sampler;
    // A zero interval fires whenever the event loop has nothing else waiting, so the label is
    // sampled often, provided the click serves events while it downloads.
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        // Only changes are kept; otherwise the same count would be stored again at every tick and
        // the strict increase checked below would fail.
        if (!dlg.LReceived->text().isEmpty() && (seen.isEmpty() || seen.last() != dlg.LReceived->text()))
            seen.append(dlg.LReceived->text());
    });
    sampler.start();
    dlg.BUpgradeClick();
    sampler.stop();

    ASSERT_EQ(startedBytes.size(), bytes.size()) << info(dlg).toStdString();
    const QString final = QStringLiteral("%1 octet(s) reçu(s)").arg(bytes.size());
    EXPECT_EQ(dlg.LReceived->text(), final);   // the signature's download leaves it alone
    EXPECT_TRUE(info(dlg).contains(final));
    // Counts before the last one: the label moved while the transfer ran, not only at its end.
    ASSERT_GT(seen.size(), 1) << "no progress shown while the installer downloaded";
    EXPECT_EQ(seen.last(), final);
    qlonglong previous = 0;
    for (const QString &text : seen) {
        ASSERT_TRUE(text.endsWith(QStringLiteral(" octet(s) reçu(s)"))) << text.toStdString();
        // The digits before the first space: "70003 octet(s) reçu(s)" gives 70003.
        const qlonglong n = text.section(QLatin1Char(' '), 0, 0).toLongLong();
        // Strictly rising from zero, so a count of zero, a repeat or a step backwards all fail.
        EXPECT_GT(n, previous) << text.toStdString();
        EXPECT_LE(n, bytes.size());
        previous = n;
    }
    QDir(dlg.downloadFolder()).removeRecursively();
}

TEST_F(UpdateService, FailedDownloadLeavesNoCount)
{
    ui::ScopedRecordingMessages msgs;
    setLatest("8.014\tmissing.exe\n");   // the service answers with its 404 page
    TFUpgradeApp dlg(nullptr, QStringLiteral("8.013"), base);
    dlg.BUpgradeClick();
    EXPECT_TRUE(info(dlg).endsWith(QStringLiteral("Erreur : 404 Not Found"))) << info(dlg).toStdString();
    // The error page has a body too, but its bytes must not be shown as a received installer.
    EXPECT_TRUE(dlg.LReceived->text().isEmpty()) << dlg.LReceived->text().toStdString();
}

TEST_F(UpdateService, OlderAnnouncedVersionIsOfferedByTheDialog)
{
    // The dialog compares texts: a release the maker withdrew can be replaced by an older one.
    ui::ScopedRecordingMessages msgs;
    setLatest("8.012\tsetup-8.012.bin\n");
    publish(QStringLiteral("setup-8.012.bin"), "older");
    TFUpgradeApp dlg(nullptr, QStringLiteral("8.013"), base);
    // 8.012 differs from the running 8.013, and that is enough for the click to download it,
    // although NewVersionAvailable() would not announce it at start.
    dlg.BUpgradeClick();
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(startedBytes, QByteArray("older"));
    QDir(dlg.downloadFolder()).removeRecursively();
}

TEST_F(UpdateService, HostileInstallerNamesStayInsideTheDownloadFolder)
{
    struct Case { const char *announced; const char *stored; } cases[] = {
        {"../../x", "x"}, {"/etc/x", "x"}, {"a\\b", "b"},
    };
    // A precondition: if the file existed already, the same check after the loop would prove
    // nothing.
    ASSERT_FALSE(QFile::exists(QStringLiteral("/etc/x")));
    // Beside the temporary folder something else may already hold that name (the guard is that no
    // installer lands there, not that the name is free).
    const QString besideTemp = QDir::tempPath() + QStringLiteral("/../x");
    const bool besideTempBefore = QFileInfo::exists(besideTemp);
    for (const auto &c : cases) {
        ui::ScopedRecordingMessages msgs;
        // Without the old log the positions start again at zero for each name: entries 0 and 1 are
        // the two lookups of "latest", and entry 2 is the installer. value(2) gives an empty
        // string instead of failing hard when there are fewer.
        QFile::remove(log);
        started.clear();
        upgradeapp::ResetInstallerStarted();
        const QString stored = QString::fromLatin1(c.stored);
        setLatest(QByteArray("8.014\t") + c.announced + "\n");
        // Published under the reduced name, because that is what the client must ask for. The
        // prefix is what later identifies a stray copy.
        publish(stored, QByteArray("payload of ") + c.stored);
        TFUpgradeApp dlg(nullptr, QStringLiteral("8.013"), base);
        dlg.BUpgradeClick();
        EXPECT_EQ(requests().value(2), QStringLiteral("GET /dl/") + stored) << c.announced;
        ASSERT_EQ(started.size(), 1) << c.announced << info(dlg).toStdString();
        // The parent folder of the started file must be the download folder itself, not one above
        // or below it.
        EXPECT_EQ(QFileInfo(started[0]).absolutePath(), QFileInfo(dlg.downloadFolder()).absoluteFilePath()) << c.announced;
        EXPECT_EQ(QFileInfo(started[0]).fileName(), stored);
        EXPECT_EQ(QDir(dlg.downloadFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                  (QStringList{stored, stored + QStringLiteral(".sig")}));
        QDir(dlg.downloadFolder()).removeRecursively();
    }
    EXPECT_FALSE(QFile::exists(QStringLiteral("/etc/x")));
    EXPECT_EQ(QFileInfo::exists(besideTemp), besideTempBefore);
    // When the name was taken beforehand, its existence says nothing about an overwrite, so the
    // content is examined for the test's own payload.
    if (QFileInfo(besideTemp).isFile()) {
        QFile f(besideTemp);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().startsWith("payload of ")) << "an installer was written beside the temporary folder";
    }

    // Names with nothing left to name a file: refused, nothing requested but "latest".
    for (const char *name : {"..", "dir/", "/"}) {
        ui::ScopedRecordingMessages msgs;
        QFile::remove(log);
        started.clear();
        setLatest(QByteArray("8.014\t") + name + "\n");
        TFUpgradeApp dlg(nullptr, QStringLiteral("8.013"), base);
        dlg.BUpgradeClick();
        // Both requests are lookups of "latest", from the creation and from the click; the name is
        // refused before any download.
        EXPECT_EQ(requests().size(), 2) << name;
        EXPECT_TRUE(started.isEmpty());
        EXPECT_TRUE(info(dlg).contains(QStringLiteral("refusé"))) << name;
    }
}

TEST_F(UpdateService, UncheckedInstallerIsNeverStarted)
{
    // One case for each way the check can fail: a signature over other bytes, no signature on the
    // service, no key in the settings, and a key file that is not there. Each has its own reason,
    // so the user is told which it was.
    struct Case { const char *signature; const char *key; const char *reason; } cases[] = {
        {"bad", "sign.pub", "ne correspond pas"},
        {"none", "sign.pub", "Erreur : 404 Not Found"},
        {"good", "", "aucune clé publique"},
        {"good", "missing.pub", "clé publique illisible"},
    };
    for (const auto &c : cases) {
        ui::ScopedRecordingMessages msgs;
        started.clear();
        writeSettings(QString::fromLatin1(c.key));
        setLatest("8.014\tsetup.bin\n");
        // publish() leaves an existing signature alone, so without this the "none" case would be
        // served the one from the "bad" case and fail for the wrong reason.
        QFile::remove(root + QStringLiteral("/dl/setup.bin.sig"));
        publish(QStringLiteral("setup.bin"), "unsigned payload", QString::fromLatin1(c.signature));
        // Kept outside the block so that the folder can be looked for once the dialog has been
        // destroyed.
        QString folder;
        {
            TFUpgradeApp dlg(nullptr, QStringLiteral("8.013"), base);
            dlg.BUpgradeClick();
            folder = dlg.downloadFolder();
            EXPECT_TRUE(info(dlg).contains(QString::fromUtf8(c.reason))) << c.signature << c.key << info(dlg).toStdString();
            EXPECT_TRUE(info(dlg).contains(QStringLiteral("n'est pas lancé"))) << c.signature << c.key;
        }
        EXPECT_TRUE(started.isEmpty()) << c.signature << c.key;
        EXPECT_FALSE(upgradeapp::InstallerStarted());
        EXPECT_EQ(terminations, 0);
        // Exactly one error box, in addition to the reason and the notice in the dialog's own
        // text.
        ASSERT_EQ(msgs.rec.shown.size(), 1);
        EXPECT_EQ(msgs.rec.shown[0].type, ui::MsgType::Error);
        EXPECT_TRUE(msgs.rec.shown[0].text.contains(QStringLiteral("n'a pas été lancé")));
        // The unchecked file is not left behind.
        EXPECT_FALSE(folder.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(folder)) << c.signature << c.key;
    }
}

TEST_F(UpdateService, FailedDownloadStartsNothing)
{
    ui::ScopedRecordingMessages msgs;
    setLatest("8.014\tmissing.exe\n");
    TFUpgradeApp dlg(nullptr, QStringLiteral("8.013"), base);
    dlg.BUpgradeClick();
    EXPECT_TRUE(info(dlg).endsWith(QStringLiteral("Erreur : 404 Not Found"))) << info(dlg).toStdString();
    // Two lookups of "latest" and the installer; the sequence stops at the failed download.
    EXPECT_EQ(requests().size(), 3);   // no signature asked for
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(dlg.result(), 0);

    // The service gone between the creation and the click: the click's own message.
    server.stop();
    msgs.rec.shown.clear();
    // The same dialog is clicked a second time, which is possible because the failed download left
    // it open.
    dlg.BUpgradeClick();
    // The first message is the lookup's own transport error, the second is the one the click adds
    // with the full address.
    ASSERT_EQ(msgs.rec.shown.size(), 2);
    EXPECT_EQ(msgs.rec.shown[1].text, QStringLiteral("Information de nouvelle version indisponible : %1latest").arg(base));
}

TEST_F(UpdateService, StarterFailureIsShown)
{
    ui::ScopedRecordingMessages msgs;
    // Replaces the recording starter from SetUp, so started stays empty here and the outcome is
    // read from the message instead. TearDown clears this one as well.
    upgradeapp::SetInstallerStarter([](const QString &, const QStringList &, QString *error) {
        *error = QStringLiteral("cannot start");
        return false;
    });
    setLatest("8.014\tsetup.bin\n");
    publish(QStringLiteral("setup.bin"), "payload");
    TFUpgradeApp dlg(nullptr, QStringLiteral("8.013"), base);
    dlg.BUpgradeClick();
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    // The starter's text is shown word for word.
    EXPECT_EQ(msgs.rec.shown[0].text, QStringLiteral("cannot start"));
    // The signature was good and the starter was called, yet a failed start must neither set the
    // flag nor ask the application to quit.
    EXPECT_FALSE(upgradeapp::InstallerStarted());
    EXPECT_EQ(terminations, 0);
}

} // namespace
