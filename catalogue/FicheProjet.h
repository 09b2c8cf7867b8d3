#pragma once
// TFFicheProjet: the project record window, four tabs over the logic of FicheProjetLogic.h.
// Created on a project id (-1: a new project, in insert state); freed when it closes.

#include "catalogue/FicheProjetLogic.h"
#include "foundation/DataModule.h"

#include <QSet>
#include <QWidget>

#include <memory>

class QPushButton;
class QTabWidget;
namespace grid {
class DatasetGrid;
class GridDropTarget;
class PropertyEditor;
}

class TFFicheProjet : public QWidget
{
    Q_OBJECT
public:
    // On the data module's connection.
    TFFicheProjet(QObject *AOwner, int AIdProjet);
    TFFicheProjet(pg::PgConnection &connection, int AIdProjet, QWidget *parent = nullptr);
    ~TFFicheProjet() override;

    TFicheProjetLogic &logic() { return *m_logic; }

    QTabWidget *lgTab = nullptr;
    grid::DatasetGrid *vSupports = nullptr, *vTitres = nullptr, *vCumul = nullptr;
    grid::PropertyEditor *vgNom = nullptr, *vgProjet = nullptr;
    QPushButton *BSave = nullptr, *BAnnuler = nullptr, *BValider = nullptr;
    grid::GridDropTarget *releasesDrop = nullptr, *titlesDrop = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *buildGeneralites();
    QWidget *buildSupports();
    QWidget *buildTitres();
    QWidget *buildCumul();
    void updateState();

    std::unique_ptr<TFicheProjetLogic> m_logic;
    TPgQuery m_genres, m_contrats;
    bool m_closing = false;
    bool m_placed = false;
    QSet<int> m_fitted;
};
