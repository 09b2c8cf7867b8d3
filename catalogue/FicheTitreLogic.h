#pragma once
// What the title window does, without the window: its datasets, the ISRC code upkeep, the tab rule,
// saving and the close questions, the contracts and releases it links by drops. The window
// (TFFicheTitre) shows these datasets and calls these methods; tests drive them with plain data.
//
// Every change of the title's contract or release links recomputes the computed castings in the
// same transaction: the link and the castings are written together or not at all.

#include "catalogue/RecordCodes.h"
#include "foundation/ResourceStrings.h"
#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"
#include "platform/grid/GridDrop.h"
#include "platform/pg/PgConnection.h"

#include <QList>
#include <QObject>
#include <QString>

// The window's messages and questions (unit FicheTitre of the language files).
TARSEL_RESOURCESTRING(FicheTitre, Ask_SaveContractData, "Enregistrer les données des contrats ?")
TARSEL_RESOURCESTRING(FicheTitre, Ask_SaveTitleData, "Enregistrer les données du titre ?")
TARSEL_RESOURCESTRING(FicheTitre, Err_ContractIsAlreadyAttachedToThisTitle, "Le contrat %s est déjà présent sur ce titre.")
TARSEL_RESOURCESTRING(FicheTitre, Err_MustSaveFirst, "Vous devez d'abord enregistrer la fiche Titre.")
TARSEL_RESOURCESTRING(FicheTitre, Err_SaveTitleBeforeAttachingAContract,
                      "Vous devez enregistrer le titre avant de rattacher un contrat")
TARSEL_RESOURCESTRING(FicheTitre, Err_YouMustDragAContractHere, "Vous devez faire glisser un contrat ici")
TARSEL_RESOURCESTRING(FicheTitre, Err_YouMustDragAReleaseHere, "Vous devez faire glisser un support ici")

class TFicheTitreLogic : public QObject
{
    Q_OBJECT
public:
    enum Tab { lgGeneralites = 0, lgVentes = 1, lgCodes = 2, lgSupports = 3 };
    static QString tabCaption(int tab);
    static constexpr int tabCount = 4;

    // Opens the title (idTitre -1: no row; call Insert on qTitres for a new one), its contracts and
    // its codes.
    TFicheTitreLogic(pg::PgConnection &connection, int idTitre, QObject *parent = nullptr);

    pg::PgConnection &connection() const { return m_conn; }
    QVariant idTitre() const; // Null while the title is being created
    QString caption() const;  // "Titre " and the name

    // The ISRC as it was when the current edit began (the marker for a new title).
    QString SaveIsrc = kEmptyCodeMarker;

    // The contracts grid needs the title's key; the other tabs a title that is not being inserted.
    bool contractsEnabled() const;
    bool tabsEnabled() const;
    // Refused (information box) while the title has pending changes; otherwise opens the tab's data.
    void tabChanging(int newTabIndex, bool &allow);

    // "Valider": posts the title, the releases, the contracts, in that order; false (message shown)
    // when a post is refused, which stops there and keeps that dataset's changes.
    bool Save();
    // "Valider sans fermer": posts the title only, then re-reads its contracts.
    bool SaveWithoutClosing();
    void CancelAll();
    QList<dataset::CloseQuestion> closeQuestions();
    bool closeQuery(const dataset::CloseAnswerSource &answer);

    // Drops on the contracts grid: the message while dragging, or empty when the drag is accepted
    // (a source without an idcontrat column is accepted with its message, and the drop does nothing).
    QString contractDragMessage(const grid::GridDrop &drop) const;
    // Links the dropped contracts (their ratio when the source has one, else Null); a contract already
    // on the title is named in an error box and skipped. Returns the links made.
    int dropContracts(const grid::GridDrop &drop);
    // Deletes these contract links (idtitrecontrat) of the title, without a question.
    void deleteContractLinks(const QList<qint64> &idtitrecontrat);

    // Drops on the releases grid.
    static bool acceptsReleases(const grid::GridDrop &drop);
    int dropReleases(const grid::GridDrop &drop);

    dataset::EditableDataset qTitres;
    dataset::EditableDataset qTitreContrats;
    dataset::EditableDataset qCodes;
    dataset::EditableDataset qVentes;
    dataset::EditableDataset qTitreSupport;

private:
    void postTitre();
    void postTitreContrats();
    void refreshIfOpen(dataset::EditableDataset &d);

    pg::PgConnection &m_conn;
};
