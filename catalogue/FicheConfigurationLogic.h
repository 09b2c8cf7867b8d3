#pragma once
// What the configuration window does, without the window: the configuration row, the reference
// tables it edits, the companies with their mail password, the statement code versions offered,
// who may see the permissions page, the order of saving and the close questions. The window
// (TFConfiguration) shows these datasets and calls these methods; tests drive them with plain data.
//
// Secrets: the companies' mail password is never put in a row for display. The window shows a
// masked placeholder and hands a new password to setSmtpPassword, which stores it enciphered; a
// company posted without a new password keeps its stored value, except a legacy clear value, which
// is enciphered at that post. The other secrets (the task scheduler's mail password, the web-platform
// password, the issue-tracker token) follow the same rule through TConfigSecret.

#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"
#include "platform/pg/PgConnection.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The window's questions and messages. Not resource strings: the language files' fixed table of
// units has no unit for this window, and a string of another unit would never be looked up.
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
inline const QString Ask_SaveCurrencies = QStringLiteral("Voulez-vous enregistrer les modification apportées aux parités ?");
inline const QString Ask_SaveCountry = QStringLiteral("Voulez-vous enregistrer les modification apportées au pays ?");
inline const QString Ask_SavePermissions = QStringLiteral("Voulez-vous enregistrer les modification apportées aux permissions ?");
inline const QString Ask_SaveDealerType = QStringLiteral("Voulez-vous enregistrer les modification apportées à ce type de distributeur ?");
inline const QString Ask_SaveLabel = QStringLiteral("Voulez-vous enregistrer le label ?");
inline const QString Ask_DeleteDealer = QStringLiteral("Supprimer ce distributeur?");
inline const QString Ask_DeleteCompany = QStringLiteral("Supprimer cette société ?");
inline const QString Msg_ExportDone = QStringLiteral("Export terminé");
inline const QString Msg_ImportDone = QStringLiteral("Import terminé");
inline const QString Msg_CategoriesImported = QStringLiteral("%1 catégorie(s) importée(s)");
} // namespace configtexts

// A legacy clear value (anything but the stored cipher form) enciphered; nothing for an empty value
// or one in the stored form, which stays byte for byte (it may belong to another pass phrase).
std::optional<QString> ReencipheredLegacy(const QString &stored);

// A secret kept as text in the settings or the per-user values. Its stored text is never deciphered
// for display: the window shows whether one is stored and takes a new one. toStore() says what to
// write: the typed value enciphered, else a legacy clear value enciphered, else nothing.
class TConfigSecret
{
public:
    void load(const QString &stored);
    bool isStored() const { return !m_stored.isEmpty() || m_typed.has_value(); }
    void type(const QString &clear) { m_typed = clear; }
    std::optional<QString> toStore() const;
    void written(const QString &stored) { load(stored); }

private:
    QString m_stored;
    std::optional<QString> m_typed;
};

// One mail override of the task scheduler: its row caption and its installation-wide setting token.
struct TSchedulerOverride
{
    QString caption;
    QString token;
    bool secret = false;
};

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
    // For this login (the program's login role, at creation): the page can be shown and opened.
    bool permissionsAllowed() const { return m_permissionsAllowed; }

    // Companies: the portal rows and the solo-realm row of the current company.
    bool realmRowsVisible() const { return m_realms.reachable; }
    bool soloRealmRowVisible() const;
    const TConfigRealms &realms() const { return m_realms; }
    // A new mail password for the current company, stored enciphered when the company is posted.
    void setSmtpPassword(const QString &clear);
    // The current company has a stored password (the window shows it masked).
    bool hasSmtpPassword() const;
    // Asks "Supprimer cette société ?" (Yes, Cancel) and deletes the current company on Yes.
    bool deleteSociete();

    // Dealers: a copy of the current dealer named "<nom> (copie)" with its signature and type; the
    // filter, the analytic category and the other columns take their defaults. The copy becomes current.
    void duplicateDealer();
    // Asks "Supprimer ce distributeur?" (Yes, Cancel) and deletes the current dealer on Yes.
    bool deleteDealer();

    // Company pictures: the file read as a picture (format by its extension) and stored in imgtop or
    // imgbottom as a file image of that format, unscaled. A file that does not read raises its error
    // and leaves the former picture.
    void loadCompanyPicture(const QString &column, const QString &fileName);
    void clearCompanyPicture(const QString &column);
    // Attachments of the mails: the folder the dialog starts in (that of the current path; empty: the
    // dialog's default) and the chosen file's full path stored in the column.
    QString attachmentFolder(const QString &column) const;
    void setAttachment(const QString &column, const QString &fileName);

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

    // Values outside the datasets, read at creation. The web-platform account, the issue-tracker
    // token and the task scheduler's overrides are stored by Save and at every closing; the user
    // folder by Save only. Secrets are written only when typed (or a legacy clear value to encipher).
    static const QList<TSchedulerOverride> &schedulerOverrides();
    static QString apiToken(const QString &login, const QString &suffix); // "<login>.VelorinAPI<suffix>"
    QString userDir;                        // settings "<UserKeyPrefix>.userdir"
    TConfigSecret mantisToken;              // per-user value "MantisToken"
    QMap<QString, QString> overrideValues;  // by token, the clear overrides
    TConfigSecret overridePassword;         // "taskscheduler.overloads.smtppassword"
    QString apiEmail;                       // "<login>.VelorinAPI.email"
    TConfigSecret apiPassword;              // "<login>.VelorinAPI.password"
    void storeUnbound();

    dataset::EditableDataset fCFG;                // config, its one row
    dataset::EditableDataset fTS;                 // typessupports
    dataset::EditableDataset qSOC;                // societes
    dataset::EditableDataset TDistributeurs;      // distributeurs
    dataset::EditableDataset qCategoriesSupports; // categoriessupports
    dataset::EditableDataset TGroupesDePays;      // groupesdepays
    dataset::EditableDataset TPaysInGDP;          // paysingdp of the current group
    dataset::EditableDataset TCategPrix;          // categoriesprix
    dataset::EditableDataset qTranslations;       // translations
    dataset::EditableDataset qCurrencies;         // currencyrates
    dataset::EditableDataset qPays;               // pays: the weight only
    dataset::EditableDataset qPermissions;        // permissions
    dataset::EditableDataset qTypeDistributeur;   // typesdistributeurs: flags and category only
    dataset::EditableDataset qLabels;             // public.labels
    pg::PgResult qUsersSameOwner;                 // usename: the members of the owner role
    pg::PgResult luPays;                          // idpays, pays
    pg::PgResult vtBenefs;                        // idbeneficiaire, nom: beneficiaries with a main entry

    QList<dataset::EditableDataset *> saveOrder();
    // Pages built apart (their own logic) add their datasets: saved and cancelled after the others,
    // their questions asked after the others'.
    void addFrameDatasets(const QList<dataset::EditableDataset *> &datasets, const QList<dataset::CloseQuestion> &questions);

    // Called after any post or delete of a dataset that the data module's shared lists show (release
    // types, dealers, companies, release categories, translations, dealer types, labels, the
    // configuration row), whoever made it.
    std::function<void(dataset::EditableDataset &)> sharedListChanged;

private:
    void encipherLegacyPassword();
    void loadUnbound();
    pg::PgConnection &m_conn;
    QString m_login, m_owner;
    bool m_permissionsAllowed = false;
    TConfigRealms m_realms;
    QList<dataset::EditableDataset *> m_frameDatasets;
    QList<dataset::CloseQuestion> m_frameQuestions;
};
