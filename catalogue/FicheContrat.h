#pragma once
// TFFicheContrat: the contract record window (caption "Contrat"), eight tabs over the contract
// logic of FicheContratLogic.h. Created on a contract id (-1, then Insert on qContrats, for a new
// one); freed when it closes.

#include "catalogue/FicheContratLogic.h"

#include <QSet>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QTabWidget;
namespace grid {
class DatasetGrid;
class GridDropTarget;
class LookupList;
class PropertyEditor;
}

class TFFicheContrat : public QWidget
{
    Q_OBJECT
public:
    // On the data module's connection.
    TFFicheContrat(QObject *AOwner, int AIdContrat);
    TFFicheContrat(pg::PgConnection &connection, int AIdContrat, QWidget *parent = nullptr);
    ~TFFicheContrat() override;

    TFicheContratLogic &logic() { return *m_logic; }
    dataset::EditableDataset &qContrats() { return m_logic->qContrats; }

    // The tab group and its tab-changing handler: a caller that selects a tab by code calls the
    // handler afterwards with Sender nullptr, so that the tab's datasets open.
    QTabWidget *lgOnglets = nullptr;
    void lgOngletsTabChanging(QObject *Sender, int ANewTabIndex, bool &Allow);

    QPushButton *BSave = nullptr;
    QPushButton *Bannuler = nullptr;
    QPushButton *BOk = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override; // placed as stored from the first time on

public:
    // The window's grids, by their names.
    grid::DatasetGrid *vBeneficiaires = nullptr, *vPaliers = nullptr, *vCanaux = nullptr, *vCategories = nullptr,
                      *vEquivalences = nullptr, *vProvisions = nullptr, *VSupports = nullptr, *vTitres = nullptr;
    grid::PropertyEditor *vgContrat = nullptr, *vgTaux = nullptr, *vgLimites = nullptr;
    // Rows dragged from any grid of the program onto any part of the window.
    grid::GridDropTarget *dropTarget = nullptr;

private:
    void build();
    QWidget *buildGeneralites();
    QWidget *buildCanaux();
    QWidget *buildNotes();
    QWidget *buildCampagnes();
    QWidget *buildEquivalences();
    QWidget *buildProvisions();
    QWidget *buildSupports();
    QWidget *buildTitres();
    void updateState();
    void refreshLookups(int tab);
    void refreshTierList();
    void showTierLimits();
    void run(const std::function<void()> &action); // database errors end in the error box

    std::unique_ptr<TFicheContratLogic> m_logic;
    TPgQuery m_distributeurs, m_typesDistributeurs, m_typesSupports, m_categories, m_societes;
    QLabel *m_key = nullptr;
    int m_shownTab = 0;
    QSet<int> m_fitted; // tabs whose grids took their rows' widths
    bool m_closing = false;
    bool m_placed = false;
    QList<QWidget *> m_needContract; // grids usable once the contract exists
    std::shared_ptr<grid::LookupList> m_lkPays, m_lkBasePrix, m_lkPaliers, m_lkSup, m_lkSupRef, m_lkSupInterprete, m_lkTitres;
};
