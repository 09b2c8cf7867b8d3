#pragma once
// TFDecomptes: the statements wizard, a child window of the main window. The run itself is
// TStatementRun's (its own connection and thread); the window shows its progress and results, keeps
// the welcome page's choices, and leads from the choice of beneficiaries to the summary, the error
// and debug lists. The actions on the ticked rows come with the statement outputs.

#include "statements/StatementRun.h"
#include "statements/WizardRules.h"

#include <QDate>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableView;
class QStandardItemModel;
class QSortFilterProxyModel;
class TSummaryGroupModel;

namespace grid {
class EditGridView;
class MemoryTableModel;
}

class TFDecomptes : public QWidget
{
    Q_OBJECT
public:
    explicit TFDecomptes(QWidget *parent = nullptr);
    ~TFDecomptes() override;

    // Today's date for the period shortcuts (a test sets another day).
    std::function<QDate()> Today = [] { return QDate::currentDate(); };

    // The wizard's buttons.
    void BackClick();
    void NextClick();
    void ShowErrorsClick();   // custom button 0 and the information panel's link
    void SummaryWorkbookClick();
    void DebugClick();
    void ReloadCodeClick();
    void LoadLastResults();   // the header button of "Mode de calcul"

    // Pre-selection.
    void BPreAllClick();
    void BPreSelectedClick();
    void BPreNoneClick();
    void BLastQuarterClick();
    void BLastSemesterClick();
    QList<int> ChosenBeneficiaries() const;

    // Summary.
    void BAllClick();
    void BNoneClick();
    void BSelectedClick();
    void SetPayChoice(int summaryRow, int doWePay); // -1 "Ne pas payer", 0 "Selon seuil", 1 "Payer"

    // Errors.
    void OpenErrorCell(int row, const QString &column);
    void PostponeSales();

    TWizardPage currentPage() const { return m_current; }
    bool isPageShown(TWizardPage page) const { return m_shown[int(page)]; }
    QWidget *pageWidget(TWizardPage page) const;
    const TStatementRun &run() const { return *m_run; }
    int summaryTickedCount() const;

    // Welcome page.
    QRadioButton *rbPrintFromLastClosure, *rbRecalculate;
    QPushButton *BLastResults;
    QDateEdit *EDateMin, *EDateMax;
    QPushButton *BLastQuarter, *BLastSemester;
    QLineEdit *EPreFilter;
    grid::EditGridView *VPreBenef;
    grid::MemoryTableModel *qPreBenef;
    QPushButton *BPreAll, *BPreSelected, *BPreNone;
    QCheckBox *ckUseNewCalculator;
    // Progress page.
    QLabel *LStatus, *lSubStatus, *LAd, *LCtr, *LTime;
    QProgressBar *ProgBar, *pbCtr, *pbPrj, *pbVentes, *Jauge;
    QPushButton *BInterrupt;
    // Summary page.
    QTableView *VResume;               // over summaryGroups
    grid::MemoryTableModel *qBenef;    // the summary rows, their ticks, pay choices and order numbers
    TSummaryGroupModel *summaryGroups; // qBenef under its companies' captions and footers
    QPushButton *BAll, *BSelected, *BNone, *BPayNon, *BPaySeuil, *BPayPayer;
    QLabel *lTime2, *lSummaryTotals;
    QDateEdit *EDateDecompte;
    QLineEdit *ESousTitre, *ESousTitreEn;
    QComboBox *cbMode;
    QCheckBox *ckMasquerLignesATauxZero, *ckMasquerLignesARemunerationNulle, *ckShowSummary, *ckViewPeriods,
        *ckSendEmailToRealAddress;
    QPushButton *BPreview, *BPreviewPdf;
    // Actions page.
    QLabel *lActions;
    QComboBox *cbFormatsExport;
    QLineEdit *EPdfPath;
    // Debug page.
    QLineEdit *EDebugSearch;
    QTableView *vDebug;
    QStandardItemModel *qDebugList;
    QSortFilterProxyModel *qDebugFilter;
    // Error page.
    QTableView *vErrors;
    QStandardItemModel *qErrors;
    QLabel *lErrorTotals;
    // Wizard buttons.
    QPushButton *bBack, *bNext, *bCancel, *bFinish;
    QPushButton *bShowErrors, *bSummaryWorkbook, *bDebug, *bReloadCode, *bPreFlight;
    QLabel *lInfoPanel, *lTitle;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildWelcome();
    QWidget *buildProgress();
    QWidget *buildSummary();
    QWidget *buildActions();
    QWidget *buildDebug();
    QWidget *buildErrors();
    void openPreBenef();
    void applyPreFilter();
    void applyModeRule();
    void showPage(TWizardPage page);
    void setShown(TWizardPage page, bool shown);
    void pageChanged();
    void updateNextButton();
    void showProgress();
    void onFinished();
    void onAborted(const QString &error);
    void fillSummary(const pg::PgResult &summary);
    void updateSummaryTotals();
    void openErrors();
    void openDebug();
    void restoreValues();
    void storeValues();
    bool canReloadCode();
    void guarded(const std::function<void()> &action);

    std::unique_ptr<TStatementRun> m_run;
    QStackedWidget *m_pages;
    TWizardPage m_current = TWizardPage::Welcome;
    bool m_shown[8] = {true, false, false, true, true, true, false, false};
    int m_errorCount = 0;
    bool m_placed = false;
};
