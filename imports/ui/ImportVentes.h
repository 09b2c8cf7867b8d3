#pragma once
// TFImportVentes: the sales import wizard, a child window of the main window. Its page flow is
// TSalesWizardState's, its work TSalesImport's (on the data module's connection); the window shows
// them, keeps the file list and the choices, and stays alive during the runs without letting itself be
// closed or started twice (ui::TRunGuard).

#include "foundation/ResourceStrings.h"
#include "imports/SalesFileList.h"
#include "imports/SalesImport.h"
#include "imports/SalesWizardState.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTableWidget;
class QTimer;
class TSalesPreviewModel;
namespace grid {
class EditGridView;
class MemoryTableModel;
}
namespace ui {
class TRunGuard;
}

TARSEL_RESOURCESTRING(ImportVentes, Err_DealerHasNoSignature, "Le distributeur choisi n'a pas de signature associée")
TARSEL_RESOURCESTRING(ImportVentes, Err_MustChooseDealer, "Vous devez choisir un distributeur")
TARSEL_RESOURCESTRING(ImportVentes, Err_MustChooseFilter, "Vous devez choisir un filtre")
TARSEL_RESOURCESTRING(ImportVentes, Err_MustChooseSalesDate, "Vous devez choisir une date de vente")
TARSEL_RESOURCESTRING(ImportVentes, Err_ValidationError, "Erreur: %s")
TARSEL_RESOURCESTRING(ImportVentes, Msg_ApplyingDealerSpecifics, "Application des spécificités du distributeur")
TARSEL_RESOURCESTRING(ImportVentes, Msg_CleaningImport, "Suppression des données invalides : %s")
TARSEL_RESOURCESTRING(ImportVentes, Msg_ImportCompleted, "Import terminé")
TARSEL_RESOURCESTRING(ImportVentes, Msg_LoadingData, "Chargement des données")
TARSEL_RESOURCESTRING(ImportVentes, Msg_LoadingFile, "Chargement du fichier")
TARSEL_RESOURCESTRING(ImportVentes, Msg_LoadingFilter, "Chargement du filtre")
TARSEL_RESOURCESTRING(ImportVentes, Msg_PreImportCompleted,
                      "Le pré-import est terminé, cliquez sur \"Suivant\" pour établir les correspondances avec les "
                      "titres, les supports et les pays")
TARSEL_RESOURCESTRING(ImportVentes, Msg_TransferingToServer, "Transfert au serveur")
TARSEL_RESOURCESTRING(ImportVentes, Msg_ValidatingImport, "Validation de l'import")

class TFImportVentes : public QWidget, private ISalesWizardSteps, private ISalesImportProgress
{
    Q_OBJECT
public:
    explicit TFImportVentes(QWidget *parent = nullptr);
    ~TFImportVentes() override;

    void AddFileOrDir(const QString &path);

    // The buttons of the wizard (also what the window test presses).
    void NextClick();
    void BackClick();
    void JournalClick();
    void RecommencerClick();
    void PreviewFile(int fileRow); // double click on a file row of the summary

    const TSalesWizardState &state() const { return m_state; }
    const TSalesFileList &fileList() const { return m_fileList; }
    QWidget *pageWidget(TSalesWizardPage page) const;

    // First page.
    QComboBox *EDistributeur;
    QTableWidget *gridFiltres;
    QLabel *lFilterComment;
    QListWidget *lstFiles;
    QLabel *lFileCount;
    QCheckBox *ckForceDates;
    QDateEdit *EDate;
    QCheckBox *ckDebug;
    QLineEdit *EMaxLignes;
    // Progress page.
    QLabel *lEtat, *lOnglet, *lLigne, *lDuree, *lFichier;
    QProgressBar *pbProgress;
    QPushButton *bInterrompre;
    // Summary page.
    // vtFiles: the files of the pre-import; vtTabs: the sheets of the focused file, the detail level.
    grid::EditGridView *gridFiles, *gridTabs;
    grid::MemoryTableModel *vtFiles, *vtTabs;
    QLabel *lFilesTotals, *lTabsTotals; // the grids' totals of Montant and amount
    QLabel *lSynthese;
    QTableWidget *gridDealerTypes;
    // Currencies page.
    // vtCurrencies: Currency, description, AmountInCurrency, SavedRate, NewRate (exact decimal text), Amount.
    grid::EditGridView *gridCurrencies;
    grid::MemoryTableModel *vtCurrencies;
    QLabel *lCurrencyTotals; // the grid's totals of AmountInCurrency and Amount
    // Preview page.
    QTableView *gridPreview;
    TSalesPreviewModel *qPreview; // reads the lines the grid shows
    QLabel *lPreviewTotals, *lPreviewDescription;
    QLineEdit *EModeleProvenance;
    QCheckBox *ckForceStream;
    QLineEdit *ETauxAGarder, *EContreValeur;
    QPushButton *bAppliquer;
    // Validation page.
    QCheckBox *ckMerge;
    QLineEdit *EContreValeurGlobale;
    // Journal page.
    QPlainTextEdit *memoLogs;
    // Buttons.
    QPushButton *bBack, *bNext, *bCancel, *bFinish, *bJournal, *bRecommencer;
    QLabel *lTitle, *lDescription;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // ISalesWizardSteps
    bool checkChoices() override;
    bool hasFiles() override;
    impProcessResultStatus preImport() override;
    bool listCurrencies() override;
    void storeRates() override;
    bool validate() override;
    // ISalesImportProgress
    void status(const QString &text) override;
    void fileLabel(const QString &text) override;
    void sheet(const QString &name) override;
    void lines(int current, int last) override;
    void percent(int value) override;
    bool abortRequested() override;
    void paintOnly() override;

    QWidget *buildWelcome();
    QWidget *buildProgress();
    QWidget *buildSummary();
    QWidget *buildCurrencies();
    QWidget *buildPreview();
    QWidget *buildValidate();
    QWidget *buildFinished();
    void runButton(const std::function<void()> &action);
    void showState();
    void setWizardButtonsEnabled(bool on);
    void refreshFileList();
    void refreshDealers();
    void refreshFilters(const QString &focusFile);
    void dealerChanged();
    void focusFilter(const QString &fileName);
    int focusedFilter() const;
    void fillSummary();
    void showSheetsOf(int fileRow); // the detail grid follows the focused file row
    void applyAdjustments();
    void showPreviewTotals();
    TSalesAdjustments adjustments() const;
    void timerTick();
    void showJournalText();
    // The window's captions in the interface language (keys "FImportVentes." + key, the French text by
    // default): given now and again after every language switch.
    void caption(const char *key, const char *french, std::function<void(const QString &)> set);
    template <class W> W *captioned(W *widget, const char *key, const char *french)
    {
        caption(key, french, [widget](const QString &text) { widget->setText(text); });
        return widget;
    }
    void retranslate();

    struct Dealer
    {
        int id = 0;
        QString nom, signature, modeleprovenance, filterfilename;
        double tauxagarder = 100;
        bool forcestream = false;
    };
    QList<Dealer> m_dealers;
    TSalesWizardState m_state;
    TSalesFileList m_fileList;
    std::unique_ptr<TSalesImport> m_sales;
    ui::TRunGuard *m_guard;
    QStackedWidget *m_pages;
    QTimer *m_timer;
    bool AskUserAbort = false;
    int m_currentLine = 0, m_lastLine = 0, m_progressPos = 0;
    QElapsedTimer m_started, m_lastTick;
    std::vector<std::function<void()>> m_captions;
};
