#pragma once
// TFFicheTitre: the title record window, four tabs over the logic of FicheTitreLogic.h. Created on a
// title id (-1: a new title, in insert state); freed when it closes.

#include "catalogue/FicheTitreLogic.h"
#include "catalogue/RecordWindowParts.h"
#include "foundation/DataModule.h"

#include <QSet>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QTabWidget;
namespace grid {
class DatasetGrid;
class GridDropTarget;
class PropertyEditor;
}

class TFFicheTitre : public QWidget
{
    Q_OBJECT
public:
    // On the data module's connection.
    TFFicheTitre(QObject *AOwner, int AIdTitre);
    TFFicheTitre(pg::PgConnection &connection, int AIdTitre, QWidget *parent = nullptr);
    ~TFFicheTitre() override;

    TFicheTitreLogic &logic() { return *m_logic; }

    // Tabs; a caller selecting a tab by code calls the handler afterwards with Sender nullptr.
    QTabWidget *lgOnglets = nullptr;
    void lgOngletsTabChanging(QObject *Sender, int ANewTabIndex, bool &Allow);

    // The sales grid; a caller (the statements' error list) shows only one sale with
    // setSalesFilter(idvente): the filter applies when the "Ventes" tab opens the sales.
    grid::DatasetGrid *vVentes = nullptr;
    void setSalesFilter(const QVariant &idvente, const QString &caption);

    grid::DatasetGrid *tvContrats = nullptr, *vCodes = nullptr, *vSupports = nullptr;
    grid::PropertyEditor *cxDBTextEdit1 = nullptr, *vgTitre = nullptr;
    QPushButton *aValNoClose = nullptr, *aCancel = nullptr, *aVal = nullptr;
    grid::GridDropTarget *contractsDrop = nullptr, *releasesDrop = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *buildGeneralites();
    QWidget *buildVentes();
    QWidget *buildCodes();
    QWidget *buildSupports();
    void updateState();
    void applySalesFilter();
    void run(const std::function<void()> &action);

    std::unique_ptr<TFicheTitreLogic> m_logic;
    TPgQuery m_labels, m_projets;
    QLabel *m_key = nullptr;
    recordparts::RowFilter m_salesFilter{QStringLiteral("idvente")};
    int m_shownTab = 0;
    bool m_closing = false;
    bool m_placed = false;
    QSet<int> m_fitted;
};
