#pragma once
// TFFicheAD: the artist record window (caption "Fiche artiste") over FicheADLogic.h.

#include "catalogue/FicheADLogic.h"

#include <QWidget>

#include <memory>

class QPushButton;
class QTabWidget;
namespace grid {
class PropertyEditor;
}

class TFFicheAD : public QWidget
{
    Q_OBJECT
public:
    TFFicheAD(QObject *AOwner, int AIdAd); // on the data module's connection
    TFFicheAD(pg::PgConnection &connection, int AIdAd, QWidget *parent = nullptr);
    ~TFFicheAD() override;

    TFicheADLogic &logic() { return *m_logic; }
    dataset::EditableDataset &qAd() { return m_logic->qAd; }
    QTabWidget *pc = nullptr;
    QPushButton *BSave = nullptr;
    QPushButton *BAnnuler = nullptr;
    QPushButton *BOk = nullptr;
    grid::PropertyEditor *vgAd = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override; // placed as stored from the first time on

private:
    std::unique_ptr<TFicheADLogic> m_logic;
    bool m_closing = false;
    bool m_placed = false;
};
