#pragma once
// TFFicheBeneficiaire: the beneficiary record window, four tabs over the logic of
// FicheBeneficiaireLogic.h. Created on a beneficiary id (-1: a new beneficiary, inserted by the first
// change); freed when it closes.

#include "catalogue/FicheBeneficiaireLogic.h"

#include <QSet>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QTabWidget;
class TFFicheAnnuaire;
namespace grid {
class DatasetGrid;
class GridDropTarget;
class PropertyEditor;
}

class TFFicheBeneficiaire : public QWidget
{
    Q_OBJECT
public:
    // On the data module's connection.
    TFFicheBeneficiaire(QObject *AOwner, int Aidbeneficiaire);
    TFFicheBeneficiaire(pg::PgConnection &connection, int Aidbeneficiaire, QWidget *parent = nullptr);
    ~TFFicheBeneficiaire() override;

    TFicheBeneficiaireLogic &logic() { return *m_logic; }
    void focusName(); // ENom, for the beneficiary being created

    QTabWidget *pc = nullptr;
    grid::PropertyEditor *ENom = nullptr, *EComment = nullptr, *vgBenef = nullptr;
    grid::DatasetGrid *vAnnuaire = nullptr, *vContrats = nullptr, *vSoldes = nullptr, *vMvts = nullptr;
    QPushButton *BSave = nullptr, *Bannuler = nullptr, *BOk = nullptr;
    QPushButton *aAjouterMvt = nullptr, *aSupprimerMvt = nullptr, *aDupliquerMvt = nullptr;
    QPushButton *aAjouterSolde = nullptr, *aSupprimerSolde = nullptr;
    grid::GridDropTarget *directoryDrop = nullptr, *contractsDrop = nullptr;
    int btnMainEntry = -1, btnNewEntry = -1, btnDuplicateContract = -1; // custom navigator buttons

    // "Créer une nouvelle fiche annuaire": the new entry's window, left open for completion (nullptr
    // when refused). The window's own connection serves it.
    TFFicheAnnuaire *createDirectoryEntry();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *buildCoordonnees();
    QWidget *buildContrats();
    QWidget *buildSoldes();
    QWidget *buildMvts();
    void updateState();
    void openDirectoryEntry(const QVariant &idannuaire);

    std::unique_ptr<TFicheBeneficiaireLogic> m_logic;
    QLabel *m_key = nullptr;
    bool m_closing = false;
    bool m_placed = false;
    QSet<int> m_fitted;
};
