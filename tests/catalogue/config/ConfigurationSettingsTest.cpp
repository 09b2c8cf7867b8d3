// The configuration window's values outside its datasets and its small reference pages: the secrets
// of the settings and of the per-user values (written only when typed, a foreign stored form kept, a
// legacy clear value enciphered), the web-platform account per login, the task scheduler's
// overrides, the user folder, the owner role's users, countries, dealer types, labels and currencies,
// the company pictures and attachments, and a legacy company password posted by a move.

#include "catalogue/FicheConfigurationLogic.h"
#include "foundation/Cipher.h"
#include "foundation/Settings.h"
#include "foundation/Utils_Registry.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/config/ConfigDb.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <functional>

using dataset::CloseAnswer;
using Logic = TFicheConfigurationLogic;

namespace {

const QString OverridePassword = QStringLiteral("taskscheduler.overloads.smtppassword");

class ConfigSettings : public ConfigDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        openConfigDb(QStringLiteral(R"(
            INSERT INTO societes (idsociete, nom, smtppassword) VALUES (1, 'Alpha', NULL), (2, 'Beta', 'clair'),
                                                                        (3, 'Gamma', NULL);
            SELECT fixsequence('societes');
        )"));
        PgUser = QStringLiteral("alice");
    }
    static bool closeAll(Logic &w)
    {
        return w.closeQuery([](const dataset::CloseQuestion &) { return CloseAnswer::No; });
    }
};

// One secret of the window: where it is stored and how the window takes a typed value.
struct Secret
{
    const char *name;
    std::function<void(const QString &)> store;
    std::function<QString()> read;
    std::function<TConfigSecret &(Logic &)> of;
};

QList<Secret> secrets()
{
    const auto setting = [](const QString &token) {
        return std::pair{std::function<void(const QString &)>([token](const QString &v) { SetSetting(token, v); }),
                         std::function<QString()>([token] { return GetSetting(token); })};
    };
    const auto [apiStore, apiRead] = setting(QStringLiteral("alice.VelorinAPI.password"));
    const auto [ovStore, ovRead] = setting(OverridePassword);
    return {
        {"web-platform password", apiStore, apiRead, [](Logic &w) -> TConfigSecret & { return w.apiPassword; }},
        {"task scheduler password", ovStore, ovRead, [](Logic &w) -> TConfigSecret & { return w.overridePassword; }},
        {"issue-tracker token", [](const QString &v) { WriteUserConfig(QStringLiteral("MantisToken"), v); },
         [] { return ReadUserConfig(QStringLiteral("MantisToken")); },
         [](Logic &w) -> TConfigSecret & { return w.mantisToken; }},
    };
}

} // namespace

// Opening and closing (with Valider or without) never writes over a stored value of another pass
// phrase, nor an enciphered empty text over anything; a legacy clear value is enciphered; a typed
// value is stored enciphered.
TEST_F(ConfigSettings, SecretsAreWrittenOnlyWhenTypedOrLegacy)
{
    ui::ScopedRecordingMessages msgs;
    const QString foreign = EncipherTextWith(QStringLiteral("autre"), QStringLiteral("another pass phrase"));
    for (const Secret &k : secrets()) {
        SCOPED_TRACE(k.name);
        k.store(foreign);
        {
            Logic w(*conn);
            EXPECT_TRUE(k.of(w).isStored());
            ASSERT_TRUE(w.Save());
            EXPECT_TRUE(closeAll(w));
        }
        EXPECT_EQ(k.read(), foreign);

        k.store(QStringLiteral("clair"));
        {
            Logic w(*conn);
            EXPECT_TRUE(closeAll(w));
        }
        EXPECT_TRUE(IsStoredCipherForm(k.read()));
        EXPECT_EQ(DecipherText(k.read()), QStringLiteral("clair"));

        k.store(QString());
        {
            Logic w(*conn);
            EXPECT_FALSE(k.of(w).isStored());
            EXPECT_TRUE(closeAll(w));
        }
        EXPECT_EQ(k.read(), QString());

        {
            Logic w(*conn);
            k.of(w).type(QStringLiteral("n0uveau"));
            ASSERT_TRUE(w.Save());
            EXPECT_TRUE(closeAll(w));
        }
        EXPECT_FALSE(k.read().contains(QStringLiteral("n0uveau")));
        EXPECT_EQ(DecipherText(k.read()), QStringLiteral("n0uveau"));
    }
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral(" | ")).toStdString();
}

// Two logins of the same database keep two web-platform accounts; closing stores the e-mail, Annuler
// included.
TEST_F(ConfigSettings, WebPlatformAccountIsKeptPerLogin)
{
    ui::ScopedRecordingMessages msgs;
    for (const char *login : {"alice", "bob"}) {
        PgUser = QString::fromLatin1(login);
        Logic w(*conn);
        EXPECT_TRUE(w.apiEmail.isEmpty());
        w.apiEmail = PgUser + QStringLiteral("@label.example");
        w.apiPassword.type(PgUser + QStringLiteral("-pw"));
        w.CancelAll();
        EXPECT_TRUE(closeAll(w));
    }
    for (const char *login : {"alice", "bob"}) {
        PgUser = QString::fromLatin1(login);
        EXPECT_EQ(GetSetting(PgUser + QStringLiteral(".VelorinAPI.email")), PgUser + QStringLiteral("@label.example"));
        EXPECT_EQ(DecipherText(GetSetting(PgUser + QStringLiteral(".VelorinAPI.password"))), PgUser + QStringLiteral("-pw"));
        Logic w(*conn);
        EXPECT_EQ(w.apiEmail, PgUser + QStringLiteral("@label.example"));
    }
}

// Each override under its own installation-wide token; an emptied one is stored empty (no override).
TEST_F(ConfigSettings, TaskSchedulerOverridesAreStoredUnderTheirTokens)
{
    ui::ScopedRecordingMessages msgs;
    SetSetting(QStringLiteral("taskscheduler.overloads.smtphost"), QStringLiteral("old.example"));
    {
        Logic w(*conn);
        EXPECT_EQ(w.overrideValues.value(QStringLiteral("taskscheduler.overloads.smtphost")), QStringLiteral("old.example"));
        w.overrideValues[QStringLiteral("taskscheduler.overloads.smtphost")] = QString();
        w.overrideValues[QStringLiteral("taskscheduler.overloads.smtplogin")] = QStringLiteral("robot");
        w.overrideValues[QStringLiteral("taskscheduler.overloads.smtpreplyto")] = QStringLiteral("reply@label.example");
        w.overrideValues[QStringLiteral("taskscheduler.overloads.smtpfrom")] = QStringLiteral("Label <from@label.example>");
        ASSERT_TRUE(w.Save());
    }
    EXPECT_TRUE(SettingExists(QStringLiteral("taskscheduler.overloads.smtphost")));
    EXPECT_EQ(GetSetting(QStringLiteral("taskscheduler.overloads.smtphost")), QString());
    EXPECT_EQ(GetSetting(QStringLiteral("taskscheduler.overloads.smtplogin")), QStringLiteral("robot"));
    EXPECT_EQ(GetSetting(QStringLiteral("taskscheduler.overloads.smtpreplyto")), QStringLiteral("reply@label.example"));
    EXPECT_EQ(GetSetting(QStringLiteral("taskscheduler.overloads.smtpfrom")), QStringLiteral("Label <from@label.example>"));
    EXPECT_FALSE(SettingExists(OverridePassword)); // never typed, nothing stored
}

// The user folder is the workstation's, and only Valider stores it.
TEST_F(ConfigSettings, UserFolderIsStoredByValiderOnly)
{
    ui::ScopedRecordingMessages msgs;
    UserKeyPrefix = QStringLiteral("WS1");
    SetSetting(QStringLiteral("WS1.userdir"), QStringLiteral("/home/a"));
    {
        Logic w(*conn);
        EXPECT_EQ(w.userDir, QStringLiteral("/home/a"));
        w.userDir = QStringLiteral("/home/b");
        EXPECT_TRUE(closeAll(w));
    }
    EXPECT_EQ(GetSetting(QStringLiteral("WS1.userdir")), QStringLiteral("/home/a"));
    Logic w(*conn);
    w.userDir = QStringLiteral("/home/c");
    ASSERT_TRUE(w.Save());
    EXPECT_EQ(GetSetting(QStringLiteral("WS1.userdir")), QStringLiteral("/home/c"));
}

// A company posted only because the user moved to another company gets its legacy password enciphered.
TEST_F(ConfigSettings, LegacyCompanyPasswordIsEncipheredWhenPostedByAMove)
{
    ui::ScopedRecordingMessages msgs;
    Logic w(*conn);
    for (int r = 0; r < w.qSOC.rowCount(); ++r)
        if (w.qSOC.value(r, QStringLiteral("nom")).toString() == QLatin1String("Beta"))
            w.qSOC.setCurrentRow(r);
    w.qSOC.setValue(QStringLiteral("ville"), QStringLiteral("Lille"));
    w.qSOC.setCurrentRow(w.qSOC.currentRow() == 0 ? 1 : 0);
    const QString stored = value(QStringLiteral("SELECT smtppassword FROM societes WHERE idsociete = 2")).toString();
    EXPECT_TRUE(IsStoredCipherForm(stored)) << stored.toStdString();
    EXPECT_EQ(DecipherText(stored), QStringLiteral("clair"));
    EXPECT_EQ(value(QStringLiteral("SELECT ville FROM societes WHERE idsociete = 2")).toString(), QStringLiteral("Lille"));
}

// The users offered are the members of the owner role, and only they.
TEST_F(ConfigSettings, PermissionUsersAreTheOwnerRolesMembers)
{
    ui::ScopedRecordingMessages msgs;
    const QString tag = db->name().toLower();
    const QString owner = QStringLiteral("own_") + tag, a = QStringLiteral("ua_") + tag, b = QStringLiteral("ub_") + tag,
                  other = QStringLiteral("uo_") + tag;
    const auto roles = [&](const char *verb) {
        for (const QString &r : {a, b, other, owner})
            conn->execRaw(QStringLiteral("%1 ROLE %2").arg(QString::fromLatin1(verb), conn->quoteIdent(r)));
    };
    roles("CREATE");
    conn->execRaw(QStringLiteral("ALTER ROLE %1 LOGIN; ALTER ROLE %2 LOGIN; ALTER ROLE %3 LOGIN; GRANT %4 TO %1, %2")
                      .arg(conn->quoteIdent(b), conn->quoteIdent(a), conn->quoteIdent(other),
                           conn->quoteIdent(owner)));
    PgOwner = owner;
    IsSuperUser = true;
    {
        Logic w(*conn);
        w.pageChanging(Logic::pgPermissions);
        QStringList users;
        for (int i = 0; i < w.qUsersSameOwner.rowCount(); ++i)
            users << w.qUsersSameOwner.value(i, 0).toString();
        EXPECT_EQ(users, (QStringList{a, b}));
        w.qPermissions.insert();
        w.qPermissions.setValue(QStringLiteral("username"), a);
        ASSERT_TRUE(w.Save());
        EXPECT_FALSE(w.qPermissions.value(QStringLiteral("candosql")).toBool());
        EXPECT_FALSE(w.qPermissions.value(QStringLiteral("candosql")).isNull());
    }
    roles("DROP");
}

// Countries come in the order of their priority; dealer types by id; both write only what changed.
TEST_F(ConfigSettings, CountriesAndDealerTypesInTheirOrderAndTheirChangesWritten)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral(R"(
        DELETE FROM pays;
        INSERT INTO pays (idpays, pays, code2l, highlightweight, priorite) VALUES
            (1, 'Zambie', 'ZM', 0, 2), (2, 'Allemagne', 'DE', 5, 3), (3, 'France', 'FR', 9, 1);
        DELETE FROM typesdistributeurs;
        INSERT INTO typesdistributeurs (idtypedistributeur, libelle) VALUES (3, 'A'), (1, 'C'), (2, 'B');
    )"));
    Logic w(*conn);
    w.pageChanging(Logic::pgPays);
    QStringList order;
    for (int r = 0; r < w.qPays.rowCount(); ++r)
        order << w.qPays.value(r, QStringLiteral("code2l")).toString();
    EXPECT_EQ(order, (QStringList{QStringLiteral("FR"), QStringLiteral("ZM"), QStringLiteral("DE")}));
    w.qPays.setCurrentRow(1);
    w.qPays.setValue(QStringLiteral("highlightweight"), 7);
    QList<int> ids;
    for (int r = 0; r < w.qTypeDistributeur.rowCount(); ++r)
        ids << w.qTypeDistributeur.value(r, QStringLiteral("idtypedistributeur")).toInt();
    EXPECT_EQ(ids, (QList<int>{1, 2, 3}));
    w.qTypeDistributeur.setValue(QStringLiteral("idcategorieanalytique"), 4);
    w.qTypeDistributeur.setValue(QStringLiteral("isdigital"), true);
    ASSERT_TRUE(w.Save());
    EXPECT_EQ(value(QStringLiteral("SELECT highlightweight FROM pays WHERE idpays = 1")).toInt(), 7);
    EXPECT_EQ(value(QStringLiteral("SELECT idcategorieanalytique::text || isdigital::text || libelle FROM typesdistributeurs "
                                   "WHERE idtypedistributeur = 1")).toString(),
              QStringLiteral("4trueC"));
}

// Pending rows of the small pages are asked about in the window's order, each with its own question,
// and Yes writes them.
TEST_F(ConfigSettings, CloseQuestionsOfTheSmallPages)
{
    ui::ScopedRecordingMessages msgs;
    Logic w(*conn);
    w.pageChanging(Logic::pgDevises);
    w.qLabels.insert();
    w.qLabels.setValue(QStringLiteral("name"), QStringLiteral("Disques Nuit"));
    w.qCurrencies.insert();
    w.qCurrencies.setValue(QStringLiteral("currency"), QStringLiteral("CHF"));
    w.qCurrencies.setValue(QStringLiteral("rate"), QStringLiteral("0.9412345678"));
    QStringList asked;
    EXPECT_TRUE(w.closeQuery([&](const dataset::CloseQuestion &q) {
        asked << q.question;
        return CloseAnswer::Yes;
    }));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Voulez-vous enregistrer les modification apportées aux parités ?"),
                                  QStringLiteral("Voulez-vous enregistrer le label ?")}));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM public.labels WHERE name = 'Disques Nuit'")).toInt(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT rate::text FROM currencyrates WHERE currency = 'CHF'")).toString(),
              QStringLiteral("0.9412345678"));
}

namespace {
QByteArray imageFile(const char *format, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}
} // namespace

// A picture is stored as a file image of its own format, at its own size; a file that does not read
// raises and leaves the former picture.
TEST_F(ConfigSettings, CompanyPicturesKeepTheirFormatAndSize)
{
    ui::ScopedRecordingMessages msgs;
    struct Case
    {
        const char *file;
        const char *format;
        const char *column;
    } cases[] = {{"top.jpg", "jpeg", "imgtop"}, {"bottom.png", "png", "imgbottom"}, {"old.bmp", "bmp", "imgtop"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        QFile f(home.filePath(QString::fromLatin1(c.file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(imageFile(c.format, 640, 90));
        f.close();
        Logic w(*conn);
        w.loadCompanyPicture(QString::fromLatin1(c.column), f.fileName());
        ASSERT_TRUE(w.Save());
        QByteArray stored = conn->selectValue(QStringLiteral("SELECT %1 FROM societes WHERE idsociete = %2")
                                                  .arg(QString::fromLatin1(c.column))
                                                  .arg(w.qSOC.key().toInt()))
                                .toByteArray();
        QBuffer buf(&stored);
        QImageReader r(&buf);
        EXPECT_EQ(r.format(), QByteArray(c.format));
        EXPECT_EQ(r.size(), QSize(640, 90));
    }

    QFile bad(home.filePath(QStringLiteral("broken.png")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    Logic w(*conn);
    const QVariant before = w.qSOC.value(QStringLiteral("imgbottom"));
    EXPECT_ANY_THROW(w.loadCompanyPicture(QStringLiteral("imgbottom"), bad.fileName()));
    EXPECT_EQ(w.qSOC.value(QStringLiteral("imgbottom")), before);
    w.clearCompanyPicture(QStringLiteral("imgbottom"));
    ASSERT_TRUE(w.Save());
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM societes WHERE imgbottom IS NOT NULL")).toInt(), 0);
}

// The attachment dialog starts in the folder of the stored path, or in its default one; the chosen
// file's full path is stored.
TEST_F(ConfigSettings, AttachmentStartsInTheStoredFilesFolder)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral("UPDATE societes SET smtpattachmentfile = '/srv/docs/conditions.pdf'"));
    Logic w(*conn);
    EXPECT_EQ(w.attachmentFolder(QStringLiteral("smtpattachmentfile")), QStringLiteral("/srv/docs"));
    EXPECT_EQ(w.attachmentFolder(QStringLiteral("smtpattachmentfileen")), QString());
    QDir::setCurrent(home.path());
    w.setAttachment(QStringLiteral("smtpattachmentfileen"), QStringLiteral("terms.pdf"));
    ASSERT_TRUE(w.Save());
    EXPECT_EQ(value(QStringLiteral("SELECT smtpattachmentfileen FROM societes WHERE idsociete = %1").arg(w.qSOC.key().toInt()))
                  .toString(),
              home.filePath(QStringLiteral("terms.pdf")));
}

// The data module's lists follow every write of their tables, also a grid's own post, a post by a
// move and the navigator's delete, not only the window's saving.
TEST_F(ConfigSettings, SharedListsFollowEveryWrite)
{
    ui::ScopedRecordingMessages msgs;
    Logic w(*conn);
    QStringList tables;
    w.sharedListChanged = [&](dataset::EditableDataset &ds) { tables << ds.definition().table; };
    w.fTS.insert();
    w.fTS.setValue(QStringLiteral("nom"), QStringLiteral("Cassette"));
    w.fTS.post();
    w.fTS.deleteCurrent();
    w.qSOC.setCurrentRow(0);
    w.qSOC.setValue(QStringLiteral("ville"), QStringLiteral("Brest"));
    w.qSOC.setCurrentRow(1);
    w.qLabels.insert();
    w.qLabels.setValue(QStringLiteral("name"), QStringLiteral("Nouveau label"));
    w.qLabels.cancel();
    EXPECT_EQ(tables, (QStringList{QStringLiteral("typessupports"), QStringLiteral("typessupports"),
                                   QStringLiteral("societes")}));
}

// Another user's rate, written after the page was read, is what an edit starts from: the stale rate
// is neither shown in the edit nor put back by a cancel; a rate deleted meanwhile cannot be edited.
TEST_F(ConfigSettings, CurrencyEditStartsFromTheServersRate)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral("DELETE FROM currencyrates; INSERT INTO currencyrates (currency, description, rate) VALUES "
                                 "('CHF', 'Franc suisse', 0.9), ('USD', 'Dollar', 1.1)"));
    Logic w(*DM->PgConnection1); // not the test's connection, which plays the other user
    w.pageChanging(Logic::pgDevises);
    ASSERT_EQ(w.qCurrencies.value(QStringLiteral("currency")).toString(), QStringLiteral("CHF"));
    conn->execRaw(QStringLiteral("UPDATE currencyrates SET rate = 0.95, description = 'Franc' WHERE currency = 'CHF'"));

    w.qCurrencies.edit();
    EXPECT_DOUBLE_EQ(w.qCurrencies.value(QStringLiteral("rate")).toDouble(), 0.95);
    w.qCurrencies.cancel();
    EXPECT_DOUBLE_EQ(w.qCurrencies.value(QStringLiteral("rate")).toDouble(), 0.95);

    // An edit begun by typing in another column keeps the other user's rate too.
    conn->execRaw(QStringLiteral("UPDATE currencyrates SET rate = 0.97 WHERE currency = 'CHF'"));
    w.qCurrencies.setValue(QStringLiteral("description"), QStringLiteral("Franc suisse"));
    EXPECT_DOUBLE_EQ(w.qCurrencies.value(QStringLiteral("rate")).toDouble(), 0.97);
    ASSERT_TRUE(w.Save());
    EXPECT_EQ(value(QStringLiteral("SELECT rate::text || ' ' || description FROM currencyrates WHERE currency = 'CHF'"))
                  .toString(),
              QStringLiteral("0.97 Franc suisse"));

    w.qCurrencies.setCurrentRow(1);
    conn->execRaw(QStringLiteral("DELETE FROM currencyrates WHERE currency = 'USD'"));
    EXPECT_THROW(w.qCurrencies.edit(), dataset::DatasetError);
    EXPECT_EQ(w.qCurrencies.state(), dataset::EditableDataset::State::Browse);
}
