#pragma once
// TFFicheAnnuaire: the directory entry record window over the logic of FicheAnnuaireLogic.h, a plain
// child window that keeps no place or size. Created on an entry id (-1: no row; call Insert on
// qAnnuaire() for a new entry) for this product or its sibling; freed when it closes.

#include "catalogue/FicheAnnuaireLogic.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QTabWidget;
namespace grid {
class DatasetGrid;
class DatasetMemo;
class PropertyEditor;
}

class TFFicheAnnuaire : public QWidget
{
    Q_OBJECT
public:
    // On the data module's connection.
    TFFicheAnnuaire(QObject *AOwner, qint64 AIdannuaire, bool AIsQuorel, bool AIsTarsel);
    TFFicheAnnuaire(pg::PgConnection &connection, qint64 AIdannuaire, bool AIsQuorel, bool AIsTarsel,
                    QWidget *parent = nullptr);
    ~TFFicheAnnuaire() override;

    TFicheAnnuaireLogic &logic() { return *m_logic; }
    dataset::EditableDataset &qAnnuaire() { return m_logic->qAnnuaire; }

    QTabWidget *lgPageControl = nullptr;
    QWidget *lgValidationButtons = nullptr;
    QPushButton *BCancel = nullptr, *BOk = nullptr;
    grid::PropertyEditor *vgNoms = nullptr, *vgCalculs = nullptr, *vgBanque = nullptr, *vgCompte = nullptr;
    QWidget *liRetenues = nullptr;     // the withholding-tax group and its separator
    QWidget *liLegalDescription = nullptr;
    grid::DatasetGrid *vActeurs = nullptr, *vBeneficiaires = nullptr;

    // Re-applies the visibility rules of the tax items (after "Réside à l'étranger" or "Est une société").
    void applyVisibility();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    QWidget *buildGeneralites();
    QWidget *buildBanque();
    // The actors' grid detaches with its delete button; the beneficiaries' is read only.
    QWidget *buildLinks(dataset::EditableDataset &ds, grid::DatasetGrid *&g, const QString &name, bool detach);
    void updateState();

    std::unique_ptr<TFicheAnnuaireLogic> m_logic;
    QLabel *m_key = nullptr;
    bool m_closing = false;
};
