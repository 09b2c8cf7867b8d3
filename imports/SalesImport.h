#pragma once
// The sales road without its window: the pre-import (staging table, engine run through the level
// "sales", bulk load, invalid zones, totals), the dealer adjustments, the summary, the currency step and
// the validation into ventes. The wizard drives it page by page; tarsel-salesimport drives it in one go.
//
// One sales import at a time per database: begin() takes the server's session lock and re-creates
// tmpventes (refused, naming the holder, when another session imports); end() releases it. A second
// TSalesImport on the same connection is refused too (the session lock would be taken again).
// Everything runs on the caller's connection and thread; the progress interface keeps a window alive.
// The COPY and the validation hold the connection (pg::PgExclusiveUse): no other statement lands in them.

#include "importer/ImpTypes.h"
#include "imports/SalesLevel.h"
#include "imports/SalesRows.h"
#include "platform/error/Error.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <unordered_map>

namespace pg {
class PgConnection;
}
class TImporter;
class TImpZone;
class TImpLevel;
class TImpFieldDef;

class ESalesImportError : public tarsel::Error
{
public:
    using Error::Error;
};

// The file list (vtFiles) and sheet list (vtTabs) of the summary.
struct TSalesFileRow
{
    int idfile = 0;
    QString Filename; // full path
    int filenumber = -1;
    int nbLines = 0;
    QString ErrorMessage;
    double Montant = 0;
    QString ActiveZones;
};

struct TSalesTabRow
{
    int idtab = 0;
    int idFile = -1;
    QString name;
    QString lasterror;
    double amount = 0;
    QString activezones;
    int filenumber = -1;
    int SubSheetIndex = 0;
};

// The adjustment boxes of the preview page.
struct TSalesAdjustments
{
    QString sourceTemplate = QStringLiteral("*");
    bool forceStream = false;
    double keptPercent = 100;
    std::optional<double> counterValue; // given when its absolute value is above 0
};

struct TSalesSummary
{
    qint64 titleLines = 0, releaseLines = 0, streamLines = 0, syncLines = 0;
    qint64 uniqueIsrc = 0, uniqueUpc = 0;
    double totalAmount = 0;
    qint64 totalUnits = 0;
    QList<QPair<QString, qint64>> linesByDealerType; // label ("" for lines without type), lines
};

// One row of the currencies page.
struct TSalesCurrency
{
    QString Currency; // "" for lines without currency
    QString description;
    double AmountInCurrency = 0;
    double SavedRate = 1;
    // The rate to store as exact decimal text ("0.9"), as typed: it reaches the server as a literal.
    QString NewRate = QStringLiteral("1");
};

// What the run tells the window; every call may process pending events.
class ISalesImportProgress
{
public:
    virtual ~ISalesImportProgress() = default;
    virtual void status(const QString &text) {}
    virtual void fileLabel(const QString &text) {}
    virtual void sheet(const QString &name) {}
    virtual void lines(int current, int last) {}
    virtual void percent(int value) {}
    // Pending events processed; true when the user asked to stop ("Interrompre").
    virtual bool abortRequested() { return false; }
    // Called while the run holds the connection (the COPY): only paint and timer events may be
    // processed; any statement sent meanwhile on the connection is refused.
    virtual void paintOnly() {}
};

// The run's status texts and its validation message, French by default: the wizard gives them in the
// interface language. "%1" stands for the zone and for the error.
struct TSalesImportTexts
{
    QString loadingFilter = QStringLiteral("Chargement du filtre");
    QString loadingFile = QStringLiteral("Chargement du fichier");
    QString transferingToServer = QStringLiteral("Transfert au serveur");
    QString cleaningImport = QStringLiteral("Suppression des données invalides : %1");
    QString applyingDealerSpecifics = QStringLiteral("Application des spécificités du distributeur");
    QString loadingData = QStringLiteral("Chargement des données");
    QString importCompleted = QStringLiteral("Import terminé");
    QString validationError = QStringLiteral("Erreur: %1");
};

struct TSalesImportOptions
{
    int iddistributeur = 0;
    QDate saleDate;
    bool forceSaleDates = false; // "Forcer les dates de vente"
    bool debugMessages = false;  // "Messages de débogage"
    int maxLines = 0;            // "MaxLignes": 0 for all
    QString filterFile;
    QString filterName;          // imports.subtype
};

class TSalesImport
{
public:
    // Refused (ESalesImportError) when another sales import is open on this connection.
    explicit TSalesImport(pg::PgConnection &connection, ISalesImportProgress *progress = nullptr);
    ~TSalesImport(); // releases the session lock when it is still held
    TSalesImport(const TSalesImport &) = delete;
    TSalesImport &operator=(const TSalesImport &) = delete;

    // The session lock and a new tmpventes (PrepareTmpDb). Throws the server's refusal.
    void begin();
    // Releases the lock (after validation, "Recommencer" or closing).
    void end();

    // The whole pre-import over the files, in list order. prsOk when the lines are staged; another
    // result leaves the journal saying why. Throws for an error of the engine, the loader or a statement.
    impProcessResultStatus PreImport(const QStringList &files, const TSalesImportOptions &options,
                                     const TSalesAdjustments &adjustments);

    // The adjustments over the whole of tmpventes ("Appliquer"); kept for the next applications.
    void ApplyUserAdjustments(const TSalesAdjustments &adjustments);
    TSalesSummary Summary();

    // Currency step: the groups of tmpventes; empty when every line is in euros (no page).
    QList<TSalesCurrency> ListCurrencies();
    // Stores the rates (an insert for a new currency, an update otherwise) and, when a rate differs from
    // the saved one, applies the adjustments again, so the staged amounts are converted at the
    // confirmed rates.
    void StoreRates(const QList<TSalesCurrency> &rates);

    // The validation in one transaction; returns the new idimport values in file order. On failure
    // everything is rolled back (staged lines and adjustments as they were, connection idle) and
    // ESalesImportError "Erreur: ..." is thrown. focusedFile: the file row whose name a merged import
    // takes. The lock is released after a success.
    QList<int> ValidateImport(bool merge, std::optional<double> counterValue, int focusedFile = 0);

    void setTexts(const TSalesImportTexts &texts) { m_texts = texts; }

    const QStringList &journal() const { return m_journal; }
    const QList<TSalesFileRow> &files() const { return m_files; }
    const QList<TSalesTabRow> &tabs() const { return m_tabs; }
    const QStringList &zonesAVirer() const { return m_zonesAVirer; }

private:
    void Log(TImporter *sender, const QString &message, bool isDebug);
    void Status(const QString &text);
    void OnProgress(TImporter *e, impProgressEventType pet);
    void OnPost(TImporter *e, TImpZone *zone);
    bool OnReload(TImporter *e, TImpZone *zone, int serial);
    void OnResave(TImporter *e, TImpZone *zone);
    void StoreField(TSalesRow &row, int column, const QVariant &value, const QString &defName);
    int ColumnOf(const TImpFieldDef *def);
    void ReadColumnWidths();
    void LoadStaging();
    void ComputeTotals();
    TSalesFileRow *FileRowNamed(const QString &name);

    pg::PgConnection &m_conn;
    ISalesImportProgress *m_progress;
    ISalesImportProgress m_noProgress;
    bool m_locked = false;
    bool m_preimporting = false;
    TSalesImportOptions m_options;
    TSalesAdjustments m_adjustments;
    TSalesImportTexts m_texts;

    TSalesRowStore m_rows;
    TSalesRow m_current;
    int m_currentSerial = -1;
    TSalesGlobals m_globals;
    TImpLevel *m_salesLevel = nullptr;
    std::array<int, scColumnCount> m_widths{};
    std::unordered_map<const TImpFieldDef *, int> m_columnOf;

    QStringList m_journal;
    QStringList m_zonesAVirer;
    QList<TSalesFileRow> m_files;
    QList<TSalesTabRow> m_tabs;
    int m_idFileAutoInc = 0;
    int m_idTabAutoInc = 0;
    int m_currentTab = -1;
    double m_statAmountFile = 0;
    double m_statAmountTab = 0;
};
