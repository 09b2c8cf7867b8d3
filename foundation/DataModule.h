#pragma once
// DataModule: TDM (global DM), the data module that holds the one database connection, the shared work
// query qAlter, the configuration row, the shared lookup lists and the import filter list, and runs the
// start-up routine (DMCreate). RunStartup is the program block without the event loop.

#include "foundation/Codes.h"
#include "foundation/ResourceStrings.h"
#include "platform/error/Error.h"
#include "platform/pg/PgConnection.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

// Start-up messages and progress texts, and the grid texts of the configuration block.
TARSEL_RESOURCESTRING(DataModule, btn_Clear, "Effacer")
TARSEL_RESOURCESTRING(DataModule, btn_Today, "Aujourd'hui")
TARSEL_RESOURCESTRING(DataModule, err_ConnectionFailed, "La connexion au serveur PostgreSQL a échoué : %s")
TARSEL_RESOURCESTRING(DataModule, Err_ErrorReadingFile, "Erreur de lecture du fichier %s :\r\n%s")
TARSEL_RESOURCESTRING(DataModule, Err_FileNotFound, "Fichier non trouvé : %s")
TARSEL_RESOURCESTRING(DataModule, Msg_AuditTrail, "Ajout des traces de suivi")
TARSEL_RESOURCESTRING(DataModule, msg_ConnectedToServer, "Connexion établie")
TARSEL_RESOURCESTRING(DataModule, msg_ConnectingToServer, "Connexion au serveur")
TARSEL_RESOURCESTRING(DataModule, Msg_DefiningFunctions1, "Définition des fonctions SQL 1/2")
TARSEL_RESOURCESTRING(DataModule, Msg_DefiningFunctions2, "Définition des fonctions SQL 2/2")
TARSEL_RESOURCESTRING(DataModule, Msg_DefiningFunctionsCommon, "Définition des fonctions communes")
TARSEL_RESOURCESTRING(DataModule, msg_GroupByCaption, "Déplacez un en-tête de colonne ici pour grouper par cette colonne.")
TARSEL_RESOURCESTRING(DataModule, msg_InstallingStatementsCode, "Mise en place du code des décomptes")
TARSEL_RESOURCESTRING(DataModule, msg_InstallingStatementsCodeNew, "Mise en place du code des décomptes nouveau")
TARSEL_RESOURCESTRING(DataModule, msg_LoadingDBUpgradeCode, "Loading upgrade code")
TARSEL_RESOURCESTRING(DataModule, msg_LoadingDBUpgradeCodeForDirectory, "Loading upgrade code for Annuaire")
TARSEL_RESOURCESTRING(DataModule, Msg_LoadingImportFilters, "Lecture des filtres d'import")
TARSEL_RESOURCESTRING(DataModule, Msg_LoadingTranslations, "Lecture des traductions")
TARSEL_RESOURCESTRING(DataModule, msg_NoDataToDisplay, "(Aucun élément à afficher)")
TARSEL_RESOURCESTRING(DataModule, Msg_OpeningGlobalTables, "Ouverture des tables globales")
TARSEL_RESOURCESTRING(DataModule, msg_ReadingParameters, "Lecture des paramètres")
TARSEL_RESOURCESTRING(DataModule, Msg_UpgradingDB, "Mise à jour de la base de données")
// The data module's other texts.
TARSEL_RESOURCESTRING(DataModule, err_Exception, "Exception : %s")
TARSEL_RESOURCESTRING(DataModule, err_Configuration, "Configuration: %s")
TARSEL_RESOURCESTRING(DataModule, err_SqlError, "Erreur SQL")
TARSEL_RESOURCESTRING(DataModule, err_ErrorInScript, "Erreur dans le script %s (ligne %d) :\r\n%s")
TARSEL_RESOURCESTRING(DataModule, Qst_EmptyDatabase, "Votre base de données semble vide, voulez-vous importer une base vierge ?")
TARSEL_RESOURCESTRING(DataModule, Err_EmptyDatabaseNoBackup,
                      "La base de données %s est vide : aucune sauvegarde n'est faite.")
TARSEL_RESOURCESTRING(DataModule, Info_CreatingDemo, "Création de la base vierge")
TARSEL_RESOURCESTRING(DataModule, Info_ImportingDemo, "Import de la base vierge")

// Errors of the data module's own checks (parameter arrays, values that cannot be bound, a closed row).
class EDataModuleError : public tarsel::Error
{
public:
    using Error::Error;
};

// A query on a connection whose result stays readable until the next use (the datasets of the windows).
class TPgQuery
{
public:
    explicit TPgQuery(pg::PgConnection *connection = nullptr, const QString &sql = QString())
        : m_conn(connection), SQL(sql) {}
    void setConnection(pg::PgConnection *connection) { m_conn = connection; }
    pg::PgConnection *connection() const { return m_conn; }

    void Open(const pg::PgParams &params = pg::PgParams());    // runs SQL and keeps its rows
    void ExecSQL(const pg::PgParams &params = pg::PgParams()); // runs SQL, keeps no rows
    void Close();
    bool Active() const { return m_active; }

    int RecordCount() const { return m_active ? m_result.rowCount() : 0; }
    bool Eof() const { return !m_active || m_row >= m_result.rowCount(); }
    void First() { m_row = 0; }
    void Next() { ++m_row; }
    int RecNo() const { return m_row; }
    // Value of a column in the current row (an invalid QVariant for NULL or when there is no row).
    QVariant FieldByName(const QString &name) const;
    QVariant Field(int index) const;
    const pg::PgResult &result() const { return m_result; }

private:
    pg::PgConnection *m_conn;
    pg::PgResult m_result;
    bool m_active = false;
    int m_row = 0;

public:
    QString SQL;
};

// The one row of table config, readable by field name and written back field by field.
class TConfigRow
{
public:
    void setConnection(pg::PgConnection *connection) { m_conn = connection; }
    void Open();
    void Close();
    bool Active() const { return m_active; }
    bool IsEmpty() const { return !m_active || m_result.rowCount() == 0; }
    // Throws EDataModuleError when the row is not open or the field does not exist.
    QVariant FieldByName(const QString &name) const;
    bool HasField(const QString &name) const;
    void Edit() { m_pending.clear(); }
    void SetFieldValue(const QString &name, const QVariant &value);
    void Post();   // writes the changed fields, then reads the row again
    void Cancel() { m_pending.clear(); }

private:
    pg::PgConnection *m_conn = nullptr;
    pg::PgResult m_result;
    bool m_active = false;
    QList<std::pair<QString, QVariant>> m_pending;
};

struct TSCPPGenre
{
    int code;
    QString libelle;
};

struct TFilterRow
{
    QString Name;
    QString Filename;      // folder and file name: what the import engine loads
    QString Type;
    QString comment;
    QString canonicalname; // file name without folder: the same filter across the two folders
    bool overloaded = false; // the row comes from the user's own folder
};

class TDM : public QObject
{
    Q_OBJECT
public:
    TDM();
    ~TDM() override;

    // The start-up routine (steps 1 to 22); args are the program arguments without the program name.
    void DMCreate(const QStringList &args);

    std::unique_ptr<pg::PgConnection> PgConnection1;
    TPgQuery qAlter;
    TPgQuery q;
    TConfigRow fCFG;
    TPgQuery qTranslations, qProjets, qTypesSupports, qPays, qDistributeurs, qTypeDistributeur,
        qCategoriesSupports, qTags, qLabels, qSocietes;
    QList<TSCPPGenre> vtSCPPGenres;
    bool vtSCPPGenresActive = false;
    QList<TFilterRow> vtFiltres;  // kept in the order of Name
    QString BackupName;           // "backup=": the main window makes that backup and closes

    // Query helpers on qAlter (error behaviour in DataModule.cpp).
    void ExecRequete(const QString &sql);
    void ExecRequeteP(const QString &sql, const QStringList &names, const QVariantList &values);
    // Opens qAlter for reading; false (after the message) when the statement failed.
    bool OpenRequeteP(const QString &sql, const QStringList &names, const QVariantList &values);
    // First field of the first row, null when there is no row; on failure the message is shown, the
    // result is empty and *ok is set to false.
    QVariant SelectValue(const QString &sql, const QStringList &names = {}, const QVariantList &values = {},
                         bool *ok = nullptr);
    bool TableExists(const QString &tableName);
    bool ConstraintExists(const QString &tableName, const QString &constraintName);
    void SetSkipAudit(bool on);

    // Codes and castings (foundation/Codes.h): the registry of this module's connection.
    int AddCodesForTitre(int idtitre, int idimport, const QString &signature, const QString &titre,
                         const QString &artiste, const QString &codes)
    {
        return CodesOf(*this).AddCodesForTitre(idtitre, idimport, signature, titre, artiste, codes);
    }
    int AddCodesForSupport(int idsupport, int idimport, const QString &signature, const QString &titre,
                           const QString &artiste, const QString &codes)
    {
        return CodesOf(*this).AddCodesForSupport(idsupport, idimport, signature, titre, artiste, codes);
    }
    void SyncCodesForTitles() { CodesOf(*this).SyncCodesForTitles(); }
    void UnsyncCodesForTitles() { CodesOf(*this).UnsyncCodesForTitles(); }
    void SyncCodesForReleases() { CodesOf(*this).SyncCodesForReleases(); }
    void UnsyncCodesForReleases() { CodesOf(*this).UnsyncCodesForReleases(); }
    void CleanupDuplicateCodes() { ::CleanupDuplicateCodes(*PgConnection1); }
    void RecalculCastings(int idsupport) { ::RecalculCastings(*PgConnection1, idsupport); }

    void OpenGlobalTables();
    void CloseGlobalTables();
    void RefreshFilterList();

    // Schema installation (SchemaInstall.cpp).
    void reloadsqlcode(const QString &fileName, const QString &message);
    void ReloadStatementsCode();
    void fixsequences();

    // Statement-text translations merged at every start; set by the unit that owns them.
    static std::function<void()> ImportTranslationsHook;

    // Upgrade state of this start.
    bool upgradeStarted = false;
    bool upgradeFailed = false;

private:
    void upgradeBlock();
    void configurationBlock();
    bool guardedCall(const QString &sql);
    void readFilterFile(const QString &folder, const QString &fileName, bool overloaded);
};

extern TDM *DM;

// Parameters of the helpers: parallel arrays checked and turned into bound values.
// dmqVariants: the second query module's wider choice (null, dates).
pg::PgParams DMBindParams(const QString &sql, const QStringList &names, const QVariantList &values,
                          bool dmqVariants);

// The program block without the message loop, callable headless.
struct TStartupOptions
{
    QStringList arguments;        // without the program name
    bool showSplash = false;
    bool createMainWindow = true;
    // Creates the modules of later subsystems after DMQ (the portal module); called whatever the outcome.
    std::function<void()> createLateModules;
};
struct TStartupResult
{
    bool startAborted = false;
    int exitStatus = 0; // the process's status when it ends here: non-zero when the start was aborted
    bool mainWindowCreated = false;
};
TStartupResult RunStartup(const TStartupOptions &options);
// Frees the main window and the data modules (the end of the process, or between tests).
void FreeStartupModules();
