#pragma once
// TFFicheVente: the sale record window (caption "Fiche vente") over FicheVenteLogic.h.

#include "catalogue/FicheVenteLogic.h"

#include <QWidget>

#include <memory>

class QPushButton;
namespace grid {
class PropertyEditor;
}

class TFFicheVente : public QWidget
{
    Q_OBJECT
public:
    TFFicheVente(QObject *AOwner, int idVente); // on the data module's connection
    TFFicheVente(pg::PgConnection &connection, int idVente, QWidget *parent = nullptr);
    ~TFFicheVente() override;

    TFicheVenteLogic &logic() { return *m_logic; }
    dataset::EditableDataset &qVEN() { return m_logic->qVEN; }
    QPushButton *BAnnuler = nullptr;
    QPushButton *BValider = nullptr;
    grid::PropertyEditor *vgVente = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override; // placed as stored from the first time on

private:
    std::unique_ptr<TFicheVenteLogic> m_logic;
    TPgQuery m_pays, m_distributeurs, m_typesDistributeurs;
    bool m_closing = false;
    bool m_placed = false;
};
