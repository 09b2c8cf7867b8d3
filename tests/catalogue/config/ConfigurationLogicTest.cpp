// The configuration window's logic: the statement code versions offered and preselected, who sees
// the permissions page, what Save and the close questions write, the companies' mail password (never
// clear in the table, a foreign stored value kept, a legacy clear value enciphered), the new-row
// defaults, the solo-realm row and the dealer copy.

#include "catalogue/BrellExporter.h"
#include "catalogue/FicheConfigurationLogic.h"
#include "foundation/Cipher.h"
#include "foundation/InstallSettings.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/config/ConfigDb.h"

#include <QFile>
#include <QTemporaryDir>

using dataset::CloseAnswer;

namespace {

void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

class ConfigDb : public ConfigDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        openConfigDb(QStringLiteral(R"(
            INSERT INTO societes (idsociete, nom, smtppassword, idrealm) VALUES
                (1, 'Alpha', NULL, 7), (2, 'Beta', NULL, 8), (3, 'Gamma', NULL, NULL);
            INSERT INTO distributeurs (iddistributeur, idtypedistributeur, nom, signature, modeleprovenance,
                                       tauxagarder, isrcisunique, isdigital, forcestream, idcategorieanalytique,
                                       filterfilename, upcisuniversal)
                VALUES (1, 2, 'Dealer', 'DLR', 'x*', 90, true, true, true, 3, 'Filters/dlr.xml', false);
            INSERT INTO beneficiaires (idbeneficiaire, nom, idannuaire_main) VALUES
                (1, 'Zoé', 11), (2, 'Sans entrée', NULL), (3, 'Anne', 12);
            SELECT fixsequence(t) FROM unnest(ARRAY['societes', 'distributeurs', 'beneficiaires']) AS t;
        )"));
    }
    void setPassword(int idsociete, const QString &stored)
    {
        pg::PgParams p;
        p.set(QStringLiteral("v"), stored);
        p.set(QStringLiteral("id"), idsociete);
        conn->exec(QStringLiteral("UPDATE societes SET smtppassword = :v WHERE idsociete = :id"), p);
    }
    static void selectCompany(TFicheConfigurationLogic &w, const QString &nom)
    {
        for (int r = 0; r < w.qSOC.rowCount(); ++r)
            if (w.qSOC.value(r, QStringLiteral("nom")).toString() == nom)
                w.qSOC.setCurrentRow(r);
        ASSERT_EQ(w.qSOC.value(QStringLiteral("nom")).toString(), nom);
    }
};

} // namespace

// Only files whose name holds the pattern are offered, also inside a longer name; folders never.
TEST(ConfigurationVersions, ListsTheMatchingFilesOfTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *name : {"decomptes-1.0.sql", "decomptes-1.12.sql", "x-decomptes-1.3.sql.bak", "decomptes-new.sql",
                             "decomptes-1.sql", "Decomptes-1.4.sql", "tarsel"})
        touch(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("decomptes-1.5.sql")));
    QStringList got = TFicheConfigurationLogic::statementVersions(dir.path());
    got.sort();
    EXPECT_EQ(got, (QStringList{QStringLiteral("decomptes-1.0.sql"), QStringLiteral("decomptes-1.12.sql"),
                                QStringLiteral("x-decomptes-1.3.sql.bak")}));

    QTemporaryDir empty;
    EXPECT_TRUE(TFicheConfigurationLogic::statementVersions(empty.path()).isEmpty());
}

// The configured version is preselected whatever the listing order; empty means "decomptes-1.0.sql";
// an absent one selects nothing.
TEST(ConfigurationVersions, PreselectsTheConfiguredVersion)
{
    const QStringList list{QStringLiteral("decomptes-1.2.sql"), QStringLiteral("decomptes-1.0.sql")};
    struct Case
    {
        QVariant configured;
        int expected;
    } cases[] = {
        {QVariant(), 1},
        {QString(), 1},
        {QStringLiteral("decomptes-1.2.sql"), 0},
        {QStringLiteral("decomptes-1.0.sql"), 1},
        {QStringLiteral("decomptes-1.7.sql"), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TFicheConfigurationLogic::preselectedVersion(list, c.configured), c.expected) << c.configured.toString().toStdString();
    EXPECT_EQ(TFicheConfigurationLogic::preselectedVersion({QStringLiteral("decomptes-1.2.sql")}, QVariant()), -1);
}

// "Permissions" only for a superuser or the administrator login, compared exactly.
TEST(ConfigurationPermissions, PageShownToSuperuserOrAdministratorOnly)
{
    EXPECT_TRUE(TFicheConfigurationLogic::permissionsVisible(true, QStringLiteral("bob"), QStringLiteral("admin")));
    EXPECT_TRUE(TFicheConfigurationLogic::permissionsVisible(false, QStringLiteral("admin"), QStringLiteral("admin")));
    EXPECT_FALSE(TFicheConfigurationLogic::permissionsVisible(false, QStringLiteral("Admin"), QStringLiteral("admin")));
    EXPECT_FALSE(TFicheConfigurationLogic::permissionsVisible(false, QStringLiteral("bob"), QStringLiteral("admin")));
    EXPECT_FALSE(TFicheConfigurationLogic::permissionsVisible(false, QString(), QString()));
}

// Save writes the configuration row by its key and the chosen statement version with it.
TEST_F(ConfigDb, SaveWritesTheConfigurationRowAndTheChosenVersion)
{
    ui::ScopedRecordingMessages msgs;
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("decomptes-1.0.sql")));
    touch(dir.filePath(QStringLiteral("decomptes-1.1.sql")));
    TFicheConfigurationLogic w(*conn);
    w.FillStatementVersions(dir.path());
    ASSERT_GE(w.selectedVersion, 0);
    EXPECT_EQ(w.versions[w.selectedVersion], QStringLiteral("decomptes-1.0.sql"));

    w.fCFG.setValue(QStringLiteral("tauxtva"), 5.5);
    w.selectedVersion = int(w.versions.indexOf(QStringLiteral("decomptes-1.1.sql")));
    ASSERT_TRUE(w.Save());
    EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT tauxtva FROM config WHERE id = 1")).toDouble(), 5.5);
    EXPECT_EQ(value(QStringLiteral("SELECT statementsversion FROM config")).toString(), QStringLiteral("decomptes-1.1.sql"));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM config")).toInt(), 1);

    // No version offered: the stored one stays.
    TFicheConfigurationLogic w2(*conn);
    w2.FillStatementVersions(QTemporaryDir().path());
    EXPECT_EQ(w2.selectedVersion, -1);
    ASSERT_TRUE(w2.Save());
    EXPECT_EQ(value(QStringLiteral("SELECT statementsversion FROM config")).toString(), QStringLiteral("decomptes-1.1.sql"));
}

// A refused post stops the saving there, shows the server's message and leaves the later datasets pending.
TEST_F(ConfigDb, RefusedPostStopsSavingAndKeepsLaterChangesPending)
{
    ui::ScopedRecordingMessages msgs;
    TFicheConfigurationLogic w(*conn);
    w.pageChanging(TFicheConfigurationLogic::pgCategoriesPrix);
    w.TCategPrix.insert();
    w.TCategPrix.setValue(QStringLiteral("prix"), 9.99); // nom is required
    w.qTranslations.insert();
    w.qTranslations.setValue(QStringLiteral("token"), QStringLiteral("t"));
    w.fTS.insert();
    w.fTS.setValue(QStringLiteral("nom"), QStringLiteral("Vinyle 10\""));

    EXPECT_FALSE(w.Save());
    EXPECT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(w.fTS.state(), dataset::EditableDataset::State::Browse); // before the refused one: written
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM typessupports WHERE nom = 'Vinyle 10\"'")).toInt(), 1);
    EXPECT_TRUE(w.TCategPrix.hasPendingChanges());
    EXPECT_TRUE(w.qTranslations.hasPendingChanges());
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM translations WHERE token = 't'")).toInt(), 0);
}

// Any Cancel keeps the window open and its dataset's changes, even when later questions get Yes or No.
TEST_F(ConfigDb, CancelToAnyCloseQuestionKeepsTheWindowOpen)
{
    ui::ScopedRecordingMessages msgs;
    TFicheConfigurationLogic w(*conn);
    w.fCFG.setValue(QStringLiteral("prefixbackup"), QStringLiteral("Nouveau"));
    w.TDistributeurs.setValue(QStringLiteral("nom"), QStringLiteral("Renommé"));
    QStringList asked;
    auto queue = std::make_shared<QList<CloseAnswer>>(QList<CloseAnswer>{CloseAnswer::Cancel, CloseAnswer::Yes});
    EXPECT_FALSE(w.closeQuery([&](const dataset::CloseQuestion &q) {
        asked << q.question;
        return queue->takeFirst();
    }));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Voulez-vous enregistrer les paramètres de configuration ?"),
                                  QStringLiteral("Voulez-vous enregistrer ce distributeur ?")}));
    EXPECT_TRUE(w.fCFG.hasPendingChanges());
    EXPECT_EQ(value(QStringLiteral("SELECT nom FROM distributeurs WHERE iddistributeur = 1")).toString(),
              QStringLiteral("Renommé"));
}

// A new mail password is stored enciphered, never clear, and reads back to what was typed.
TEST_F(ConfigDb, NewMailPasswordIsStoredEnciphered)
{
    ui::ScopedRecordingMessages msgs;
    TFicheConfigurationLogic w(*conn);
    selectCompany(w, QStringLiteral("Alpha"));
    EXPECT_FALSE(w.hasSmtpPassword());
    w.setSmtpPassword(QStringLiteral("s3cret-pw"));
    ASSERT_TRUE(w.Save());
    const QString stored = value(QStringLiteral("SELECT smtppassword FROM societes WHERE idsociete = 1")).toString();
    EXPECT_FALSE(stored.contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(IsStoredCipherForm(stored));
    EXPECT_EQ(DecipherText(stored), QStringLiteral("s3cret-pw"));
    EXPECT_TRUE(w.hasSmtpPassword());
}

// Opening, editing another company and closing leaves a stored value of another pass phrase byte for
// byte; a legacy clear value is enciphered when its company is posted, and only then.
TEST_F(ConfigDb, StoredPasswordsSurviveOpenAndCloseAndLegacyClearIsEnciphered)
{
    ui::ScopedRecordingMessages msgs;
    const QString foreign = EncipherTextWith(QStringLiteral("autre"), QStringLiteral("another pass phrase"));
    setPassword(1, foreign);
    setPassword(2, QStringLiteral("clair"));
    setPassword(3, QStringLiteral("clair3"));
    {
        TFicheConfigurationLogic w(*conn);
        selectCompany(w, QStringLiteral("Alpha"));
        w.qSOC.setValue(QStringLiteral("ville"), QStringLiteral("Lyon"));
        selectCompany(w, QStringLiteral("Beta"));  // posts Alpha on the move
        w.qSOC.setValue(QStringLiteral("ville"), QStringLiteral("Paris"));
        ASSERT_TRUE(w.Save());
        ASSERT_TRUE(w.closeQuery([](const dataset::CloseQuestion &) { return CloseAnswer::No; }));
    }
    EXPECT_EQ(value(QStringLiteral("SELECT smtppassword FROM societes WHERE idsociete = 1")).toString(), foreign);
    EXPECT_EQ(value(QStringLiteral("SELECT ville FROM societes WHERE idsociete = 1")).toString(), QStringLiteral("Lyon"));
    const QString beta = value(QStringLiteral("SELECT smtppassword FROM societes WHERE idsociete = 2")).toString();
    EXPECT_TRUE(IsStoredCipherForm(beta));
    EXPECT_EQ(DecipherText(beta), QStringLiteral("clair"));
    // Not posted: left for its next post.
    EXPECT_EQ(value(QStringLiteral("SELECT smtppassword FROM societes WHERE idsociete = 3")).toString(),
              QStringLiteral("clair3"));
}

// A new company takes the server's defaults for the port, the threshold rule and the licence flag.
TEST_F(ConfigDb, NewCompanyGetsServerDefaults)
{
    ui::ScopedRecordingMessages msgs;
    TFicheConfigurationLogic w(*conn);
    w.qSOC.insert();
    w.qSOC.setValue(QStringLiteral("nom"), QStringLiteral("Delta"));
    ASSERT_TRUE(w.Save());
    EXPECT_EQ(w.qSOC.value(QStringLiteral("smtpport")).toInt(), 587);
    EXPECT_EQ(w.qSOC.value(QStringLiteral("seuilsurbrut")).toBool(), false);
    EXPECT_FALSE(w.qSOC.value(QStringLiteral("seuilsurbrut")).isNull());
    EXPECT_EQ(w.qSOC.value(QStringLiteral("scpp_islicensed")).toBool(), false);
    EXPECT_FALSE(w.qSOC.value(QStringLiteral("scpp_islicensed")).isNull());
    EXPECT_TRUE(w.qSOC.value(QStringLiteral("smtppassword")).isNull());
}

// Unreachable portal: no realm rows and no beneficiary list. Reachable: the solo row follows the
// current company's realm; the candidates are the beneficiaries with a main entry, by name.
TEST_F(ConfigDb, RealmRowsFollowThePortalAndTheCompanysRealm)
{
    ui::ScopedRecordingMessages msgs;
    {
        TFicheConfigurationLogic w(*conn);
        EXPECT_FALSE(w.realmRowsVisible());
        EXPECT_FALSE(w.soloRealmRowVisible());
        EXPECT_EQ(w.vtBenefs.rowCount(), 0);
    }
    SetConfigRealmsSource([] {
        TConfigRealms r;
        r.reachable = true;
        r.realms = {{7, QStringLiteral("Solo"), true}, {8, QStringLiteral("Shared"), false}};
        return r;
    });
    TFicheConfigurationLogic w(*conn);
    EXPECT_TRUE(w.realmRowsVisible());
    struct Case
    {
        QString company;
        bool solo;
    } cases[] = {{QStringLiteral("Alpha"), true}, {QStringLiteral("Beta"), false}, {QStringLiteral("Gamma"), false}};
    for (const Case &c : cases) {
        selectCompany(w, c.company);
        EXPECT_EQ(w.soloRealmRowVisible(), c.solo) << c.company.toStdString();
    }
    ASSERT_EQ(w.vtBenefs.rowCount(), 2);
    EXPECT_EQ(w.vtBenefs.value(0, QStringLiteral("nom")).toString(), QStringLiteral("Anne"));
    EXPECT_EQ(w.vtBenefs.value(1, QStringLiteral("nom")).toString(), QStringLiteral("Zoé"));
}

// A new dealer starts with "*" and 100 %; its copy keeps name, signature and type but not the filter
// nor the analytic category, and takes the server's default for upcisuniversal.
TEST_F(ConfigDb, DealerNewRowAndDuplicate)
{
    ui::ScopedRecordingMessages msgs;
    TFicheConfigurationLogic w(*conn);
    w.duplicateDealer();
    EXPECT_EQ(w.TDistributeurs.value(QStringLiteral("nom")).toString(), QStringLiteral("Dealer (copie)"));
    const auto copy = conn->exec(QStringLiteral(
        "SELECT idtypedistributeur, signature, modeleprovenance, tauxagarder, isrcisunique, isdigital, forcestream, "
        "filterfilename, idcategorieanalytique, upcisuniversal FROM distributeurs WHERE nom = 'Dealer (copie)'"));
    ASSERT_EQ(copy.rowCount(), 1);
    EXPECT_EQ(copy.value(0, QStringLiteral("idtypedistributeur")).toInt(), 2);
    EXPECT_EQ(copy.value(0, QStringLiteral("signature")).toString(), QStringLiteral("DLR"));
    EXPECT_EQ(copy.value(0, QStringLiteral("modeleprovenance")).toString(), QStringLiteral("x*"));
    EXPECT_DOUBLE_EQ(copy.value(0, QStringLiteral("tauxagarder")).toDouble(), 90);
    EXPECT_TRUE(copy.value(0, QStringLiteral("forcestream")).toBool());
    EXPECT_TRUE(copy.value(0, QStringLiteral("filterfilename")).isNull());
    EXPECT_TRUE(copy.value(0, QStringLiteral("idcategorieanalytique")).isNull());
    EXPECT_TRUE(copy.value(0, QStringLiteral("upcisuniversal")).toBool());

    w.TDistributeurs.insert();
    EXPECT_EQ(w.TDistributeurs.value(QStringLiteral("modeleprovenance")).toString(), QStringLiteral("*"));
    EXPECT_EQ(w.TDistributeurs.value(QStringLiteral("tauxagarder")).toInt(), 100);
    w.TDistributeurs.cancel();

    // Deleting asks first; Cancel keeps the dealer.
    msgs.rec.answers = {ui::mrCancel};
    EXPECT_FALSE(w.deleteDealer());
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM distributeurs")).toInt(), 2);
}

namespace {
// A workbook of price categories written by the one writer: header row, then the rows given.
void writeCategories(const QString &file, const QStringList &headers, const QList<QVariantList> &rows)
{
    TBrellExporter e;
    e.FWantExcel = true;
    e.FFileName = file;
    e.AddInteger(QStringLiteral("a"), headers[0]);
    e.AddString(QStringLiteral("b"), headers[1]);
    e.AddFloat(QStringLiteral("c"), headers[2]);
    e.WriteHeader();
    for (const QVariantList &r : rows) {
        e.NewLine();
        e.SetValue(QStringLiteral("a"), r[0]);
        e.SetValue(QStringLiteral("b"), r[1]);
        e.SetValue(QStringLiteral("c"), r[2]);
    }
    e.SaveFile();
}
} // namespace

// Export then import: every exported row comes back as a new category (ids not read), names and prices kept.
TEST_F(ConfigDb, PriceCategoriesRoundTripThroughTheWorkbook)
{
    ui::ScopedRecordingMessages msgs;
    conn->exec(QStringLiteral("INSERT INTO categoriesprix (nom, prix) VALUES ('Budget', 4.99), ('Full', 12.5)"));
    TFicheConfigurationLogic w(*conn);
    w.pageChanging(TFicheConfigurationLogic::pgCategoriesPrix);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cat.xlsx"));
    w.exportPriceCategories(file);
    EXPECT_EQ(w.importPriceCategories(file), 2);
    EXPECT_EQ(w.TCategPrix.rowCount(), 4);
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM categoriesprix WHERE nom = 'Full' AND prix = 12.5")).toInt(), 2);
    EXPECT_EQ(value(QStringLiteral("SELECT count(DISTINCT idcatprix) FROM categoriesprix")).toInt(), 4);
}

// Headers other than the three exact ones import nothing; a row with an empty name is skipped, not counted.
TEST_F(ConfigDb, PriceCategoryImportChecksHeadersAndSkipsEmptyNames)
{
    ui::ScopedRecordingMessages msgs;
    TFicheConfigurationLogic w(*conn);
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.xlsx"));
    writeCategories(bad, {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("price")}, {{1, QStringLiteral("A"), 1.0}});
    EXPECT_EQ(w.importPriceCategories(bad), 0);
    const QString good = dir.filePath(QStringLiteral("good.xlsx"));
    writeCategories(good, {QStringLiteral("idcatprix"), QStringLiteral("name"), QStringLiteral("price")},
                    {{1, QStringLiteral("A"), 1.5}, {2, QString(), 3.0}, {3, QStringLiteral("C"), 2.0}});
    EXPECT_EQ(w.importPriceCategories(good), 2);
    EXPECT_EQ(value(QStringLiteral("SELECT string_agg(nom || '=' || prix, ',' ORDER BY nom) FROM categoriesprix")).toString(),
              QStringLiteral("A=1.5,C=2"));
}

// A row the server refuses (no price) imports nothing, the rows before it included.
TEST_F(ConfigDb, PriceCategoryImportIsAllOrNothing)
{
    ui::ScopedRecordingMessages msgs;
    TFicheConfigurationLogic w(*conn);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("partial.xlsx"));
    writeCategories(file, {QStringLiteral("idcatprix"), QStringLiteral("name"), QStringLiteral("price")},
                    {{1, QStringLiteral("A"), 1.5}, {2, QStringLiteral("B"), QVariant()}});
    EXPECT_ANY_THROW(w.importPriceCategories(file));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM categoriesprix")).toInt(), 0);
}
