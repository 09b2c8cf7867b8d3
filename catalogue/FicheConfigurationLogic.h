#pragma once
// What the configuration window does, without the window: the configuration row, the reference
// tables it edits, the companies with their mail password, the statement code versions offered,
// who may see the permissions page, the order of saving and the close questions. The window
// (TFConfiguration) shows these datasets and calls these methods; tests drive them with plain data.
//
// Secrets: the companies' mail password is never put in a row for display. The window shows a
// masked placeholder and hands a new password to setSmtpPassword, which stores it enciphered; a
// company posted without a new password keeps its stored value, except a legacy clear value, which
// is enciphered at that post.

#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"
#include "platform/pg/PgConnection.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The window's questions.
namespace configtexts {
inline const QString Ask_SaveConfiguration = QStringLiteral("Voulez-vous enregistrer les paramètres de configuration ?");
inline const QString Ask_SaveReleaseType = QStringLiteral("Voulez-vous enregistrer ce type de support ?");
inline const QString Ask_SaveCompany = QStringLiteral("Voulez-vous enregistrer cette société ?");
inline const QString Ask_SaveReleaseCategory = QStringLiteral("Voulez-vous enregistrer cette catégorie de support ?");
inline const QString Ask_SaveDealer = QStringLiteral("Voulez-vous enregistrer ce distributeur ?");
inline const QString Ask_SaveCountryGroup = QStringLiteral("Voulez-vous enregistrer ce groupe de pays ?");
inline const QString Ask_SaveCountryInGroup = QStringLiteral("Voulez-vous enregistrer le pays dans ce groupe de pays ?");
inline const QString Ask_SavePriceCategory = QStringLiteral("Voulez-vous enregistrer la catégorie de prix ?");
inline const QString Ask_SaveTranslation = QStringLiteral("Voulez-vous enregistrer la traduction ?");
inline const QString Ask_DeleteDealer = QStringLiteral("Supprimer ce distributeur?");
inline const QString Msg_ExportDone = QStringLiteral("Export terminé");
inline const QString Msg_ImportDone = QStringLiteral("Import terminé");
inline const QString Msg_CategoriesImported = QStringLiteral("%1 catégorie(s) importée(s)");
inline const QString Ask_DeleteCompany = QStringLiteral("Supprimer cette société ?");
} // namespace configtexts

// The statement-portal realms the companies page offers. The portal module lives in a later folder:
// the application sets realmsSource; until then the portal counts as unreachable.
struct TConfigRealm
{
    int idRealm = 0;
    QString name;
    bool isSolo = false;
};
struct TConfigRealms
{
    bool reachable = false;
    QList<TConfigRealm> realms;
};
using TConfigRealmsSource = std::function<TConfigRealms()>;
void SetConfigRealmsSource(TConfigRealmsSource source);

class TFicheConfigurationLogic : public QObject
{
    Q_OBJECT
public:
    // Pages of lgPageControl, by index.
    enum Page {
        pgGeneral = 0,
        pgSocietes = 1,
        pgTypesSupports = 2,
        pgDecomptes = 3,
        pgDistributeurs = 4,
        pgCategoriesSupports = 5,
        pgGroupesDePays = 6,
        pgCategoriesPrix = 7,
        pgDevises = 8,
        pgTranslations = 9,
        pgPays = 10,
        pgPermissions = 11,
        pgTypesDistributeurs = 12,
        pgTags = 13,
        pgTaskScheduler = 14,
        pgLunet = 15,
        pgLabels = 16,
    };

    // Opens what the window opens at creation: the configuration row, the release types, the
    // companies (and the realms), the dealers, the release categories and the translations.
    explicit TFicheConfigurationLogic(pg::PgConnection &connection, QObject *parent = nullptr);

    // Opens the datasets of a page on its first display.
    void pageChanging(int page);

    // The statement code versions: names of the files of folder that contain a match of
    // "decomptes-1\.\d+\.sql", in the order the folder lists them.
    static QStringList statementVersions(const QString &folder);
    // The index to preselect for the configured version (Null or empty: "decomptes-1.0.sql"); -1: none.
    static int preselectedVersion(const QStringList &versions, const QVariant &statementsversion);
    void FillStatementVersions(const QString &folder);
    QStringList versions;
    int selectedVersion = -1;

    // "Permissions" is shown to a database superuser and to the installation's administrator login.
    static bool permissionsVisible(bool superUser, const QString &login, const QString &adminLogin);
    static QString adminLogin(); // tarsel.ini [configuration] adminlogin, default "admin"

    // Companies: the portal rows and the solo-realm row of the current company.
    bool realmRowsVisible() const { return m_realms.reachable; }
    bool soloRealmRowVisible() const;
    const TConfigRealms &realms() const { return m_realms; }
    // A new mail password for the current company, stored enciphered when the company is posted.
    void setSmtpPassword(const QString &clear);
    // The current company has a stored password (the window shows it masked).
    bool hasSmtpPassword() const;
    void postSocietes();
    // Asks "Supprimer cette société ?" (Yes, Cancel) and deletes the current company on Yes.
    bool deleteSociete();

    // Dealers: a copy of the current dealer named "<nom> (copie)" with its signature and type; the
    // filter, the analytic category and the other columns take their defaults. The copy becomes current.
    void duplicateDealer();
    // Asks "Supprimer ce distributeur?" (Yes, Cancel) and deletes the current dealer on Yes.
    bool deleteDealer();

    // Price categories as a workbook: first sheet, headers "idcatprix", "name", "price" in row 1, one
    // category a row, in the dataset's order.
    void exportPriceCategories(const QString &fileName);
    // Appends the named rows of such a workbook as new categories (the id column is not read), all
    // in one transaction: a row the server refuses imports nothing. Headers other than those: 0.
    int importPriceCategories(const QString &fileName);

    // Posts the pending datasets in the window's order; a refused post shows its message, stops the
    // saving there and keeps the later datasets pending: false. On success the chosen statement
    // version is stored with the configuration row.
    bool Save();
    void CancelAll();
    // The questions asked at closing. Any Cancel keeps the window open.
    QList<dataset::CloseQuestion> closeQuestions();
    bool closeQuery(const dataset::CloseAnswerSource &answer);

    dataset::EditableDataset fCFG;                // config, its one row
    dataset::EditableDataset fTS;                 // typessupports
    dataset::EditableDataset qSOC;                // societes
    dataset::EditableDataset TDistributeurs;      // distributeurs
    dataset::EditableDataset qCategoriesSupports; // categoriessupports
    dataset::EditableDataset TGroupesDePays;      // groupesdepays
    dataset::EditableDataset TPaysInGDP;          // paysingdp of the current group
    dataset::EditableDataset TCategPrix;          // categoriesprix
    dataset::EditableDataset qTranslations;       // translations
    pg::PgResult luPays;                          // idpays, pays
    pg::PgResult vtBenefs;                        // idbeneficiaire, nom: beneficiaries with a main entry

    QList<dataset::EditableDataset *> saveOrder();
    // Pages built apart (their own logic) add their datasets: saved and cancelled after the others,
    // their questions asked after the others'.
    void addFrameDatasets(const QList<dataset::EditableDataset *> &datasets, const QList<dataset::CloseQuestion> &questions);

    // Called after a post or delete that the data module's shared lists show (release types,
    // dealers, companies, release categories, translations, the configuration row).
    std::function<void(dataset::EditableDataset &)> sharedListChanged;

private:
    void postDataset(dataset::EditableDataset &ds);
    void encipherLegacyPassword();
    pg::PgConnection &m_conn;
    TConfigRealms m_realms;
    QList<dataset::EditableDataset *> m_frameDatasets;
    QList<dataset::CloseQuestion> m_frameQuestions;
};
