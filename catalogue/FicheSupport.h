#pragma once
// TFFicheSupport: the release record window, six tabs over the logic of FicheSupportLogic.h. Created
// on a release id (-1: a new release, in insert state); freed when it closes, after storing the
// layout of its sales grid.

#include "catalogue/FicheSupportLogic.h"
#include "catalogue/RecordWindowParts.h"
#include "foundation/DataModule.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPushButton;
class QTabWidget;
namespace grid {
class DatasetGrid;
class GridDropTarget;
class PropertyEditor;
}

class TFFicheSupport : public QWidget
{
    Q_OBJECT
public:
    // On the data module's connection.
    TFFicheSupport(QObject *AOwner, int AIdSupport);
    TFFicheSupport(pg::PgConnection &connection, int AIdSupport, QWidget *parent = nullptr);
    ~TFFicheSupport() override;

    TFicheSupportLogic &logic() { return *m_logic; }

    // "Info castings" shows the castings summary of the window's release; unset, the button does nothing.
    static std::function<void(TFFicheSupport &)> onInfoCastings;

    QTabWidget *LCOnglets = nullptr;

    // The sales grid; a caller (the statements' error list) shows only one sale with
    // setSalesFilter(idvente): the filter applies when the "Ventes" tab opens the sales.
    grid::DatasetGrid *vVentes = nullptr;
    void setSalesFilter(const QVariant &idvente, const QString &caption);
    static QString salesLayoutKey(); // where the sales grid's layout is kept

    grid::DatasetGrid *vCategories = nullptr, *vCastings = nullptr, *vCoffrets = nullptr, *VTitres = nullptr,
                      *vCodes = nullptr, *vCoffretsLies = nullptr;
    grid::PropertyEditor *eNom = nullptr, *vgSupport = nullptr, *eCoffret = nullptr;
    QAction *aRattacherContrat = nullptr, *aDetacherContrat = nullptr, *aRecalcParTitres = nullptr,
            *aInfoCastings = nullptr, *aOuvrirContrat = nullptr, *aColonnesVentes = nullptr;
    QPushButton *BSave = nullptr, *Bannuler = nullptr, *BValider = nullptr;
    grid::GridDropTarget *contractsDrop = nullptr, *titlesDrop = nullptr, *boxSetDrop = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *buildGeneralites();
    QWidget *buildCoffret();
    QWidget *buildTitres();
    QWidget *buildCodes();
    QWidget *buildVentes();
    QWidget *buildCoffretsLies();
    void tabChanged(int index);
    void updateState();
    void applySalesFilter();
    void restoreSalesLayout();
    void storeSalesLayout();
    void chooseSalesColumns();

    std::unique_ptr<TFicheSupportLogic> m_logic;
    TPgQuery m_typesSupports, m_projets, m_labels, m_categPrix, m_categories, m_contrats, m_luSupports,
        m_typesDistributeurs;
    QLabel *m_key = nullptr;
    recordparts::RowFilter m_salesFilter{QStringLiteral("idvente")};
    bool m_closing = false;
    bool m_placed = false;
    bool m_layoutStored = false;
    bool m_salesLayoutRestored = false;
    QSet<int> m_fitted;
};
