#pragma once
// What the contract window does, without the window: its datasets, the order it saves them in, its
// tab rule, the close questions, the drops it accepts, the links it makes and the channel and tier
// rules. The window (TFFicheContrat) shows these datasets and calls these methods; tests drive them
// with plain data (a drop payload, a list of keys, an answer sequence).
//
// Every method that ends at the user shows its messages through ui::messages(); database errors of
// the link statements travel to the caller, which shows them.

#include "foundation/DataModule.h"
#include "foundation/ResourceStrings.h"
#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"
#include "platform/grid/GridDrop.h"
#include "platform/pg/PgConnection.h"

#include <QList>
#include <QObject>
#include <QString>

// The window's messages and questions (unit FicheContrat of the language files).
TARSEL_RESOURCESTRING(FicheContrat, Ask_DeleteThisChannel, "Supprimer ce canal ?")
TARSEL_RESOURCESTRING(FicheContrat, Ask_DeleteThisEquivalence, "Supprimer cette équivalence ?")
TARSEL_RESOURCESTRING(FicheContrat, Ask_DetachThisRelease, "Détacher ce support ?")
TARSEL_RESOURCESTRING(FicheContrat, Ask_RemoveThisDiscountOnReleaseCategories,
                      "Supprimer cet abattement sur les catégories de supports ?")
TARSEL_RESOURCESTRING(FicheContrat, Ask_SaveChangesToCastings,
                      "Voulez-vous enregistrer les modifications apportées aux supports (castings) ?")
TARSEL_RESOURCESTRING(FicheContrat, Ask_SaveChangesToComplements,
                      "Voulez-vous enregistrer les modifications apportées aux compléments ?")
TARSEL_RESOURCESTRING(FicheContrat, Ask_SaveChangesToEquivalences,
                      "Voulez-vous enregistrer les modifications apportées aux équivalences ?")
TARSEL_RESOURCESTRING(FicheContrat, Ask_SaveChangesToProvisions,
                      "Voulez-vous enregistrer les modifications apportées aux provisions ?")
TARSEL_RESOURCESTRING(FicheContrat, Ask_SaveChangesToSalesChannels,
                      "Voulez-vous enregistrer les modifications apportées aux canaux de vente ?")
TARSEL_RESOURCESTRING(FicheContrat, Ask_SaveChangesToThisContract,
                      "Voulez-vous enregistrer les modifications apportées à ce contrat ?")
TARSEL_RESOURCESTRING(FicheContrat, Ask_SaveChangesToTitles, "Voulez-vous enregistrer les modifications apportées aux titres ?")
TARSEL_RESOURCESTRING(FicheContrat, Err_TitleIsAlreadyLinkedToThisContract, "Le titre %s est déjà présent sur ce contrat.")
TARSEL_RESOURCESTRING(FicheContrat, Err_YouMustDragAChannelHere, "Vous devez faire glisser un canal de vente ici")
TARSEL_RESOURCESTRING(FicheContrat, Err_YouMustDragATitleHere, "Vous devez faire glisser un titre ici")
TARSEL_RESOURCESTRING(FicheContrat, Err_YouMustFirstSaveTheContract, "Vous devez d'abord enregistrer le contrat")

class TFicheContratLogic : public QObject
{
    Q_OBJECT
public:
    // Tabs of lgOnglets, by index.
    enum Tab {
        lgGeneralites = 0,
        lgCanauxDeVente = 1,
        lgNotes = 2,
        lgCampagnesPub = 3,
        lgEquivalences = 4,
        lgProvisions = 5,
        lgSupports = 6,
        lgTitres = 7,
    };
    static QString tabCaption(int tab);
    static constexpr int tabCount = 8;

    // Opens the contract (idContrat -1: no row; call Insert on qContrats for a new one) and what the
    // window opens at creation.
    TFicheContratLogic(pg::PgConnection &connection, int idContrat, QObject *parent = nullptr);

    pg::PgConnection &connection() const { return m_conn; }
    // The contract's key; Null while it is being created.
    QVariant idContrat() const;

    // True from the contract's entering insert state until its default tier exists.
    bool IsCreation = false;

    // Tab rule: while the contract is being created only "Généralités" may be shown (the refusal is
    // told in an information box); otherwise the tab's datasets are opened. Opening an open dataset
    // does nothing.
    void tabChanging(int newTabIndex, bool &allow);
    // The other tabs, the beneficiaries and the tiers are usable once the contract exists.
    bool tabsEnabled() const;
    QString saveCaption() const; // "Créer" while creating, "Enregistrer sans fermer" otherwise

    // Posts the pending datasets in the window's order. The first post of a new contract inserts its
    // default tier in the same transaction. A refused post keeps that dataset as it was, shows the
    // server's message and stops there: false.
    bool Save();
    // Drops the pending changes of the same datasets, in the same order.
    void CancelAll();
    // The questions asked at closing, in the window's order (Yes posts as Save does).
    QList<dataset::CloseQuestion> closeQuestions();
    // Asks them; true when the window may close. A refused post shows its message and keeps it open.
    bool closeQuery(const dataset::CloseAnswerSource &answer);

    // Drops onto the window (any of its grids): false when the drag would not be accepted.
    bool acceptsDrop(const grid::GridDrop &drop) const;
    // Makes the links of a drop; ctrl is the Ctrl key's state at the drop. Returns the rows created.
    int drop(const grid::GridDrop &drop, bool ctrl);

    // Beneficiaries: equal shares 1/n on every link of the contract.
    void equalShares();
    // Titles: 100 % on every link whose ratio is Null ("Attribuer 100%"), castings recomputed.
    void fillEmptyRatios();
    // Titles: deletes these title links (idtitrecontrat) of the contract, castings recomputed.
    void deleteTitleLinks(const QList<qint64> &idtitrecontrat);

    // Channels: the focused channel copied in its contract, with its tier ("Dupliquer le canal").
    void duplicateChannel();
    // Asks "Supprimer ce canal ?" and deletes the focused channel on Yes.
    bool deleteChannel();

    // Tiers: the default tier is never deleted (nothing happens). A tier still named by channels is
    // deleted only when the user agrees to the question naming them; they go back to the default tier.
    bool deleteTier();

    // Castings: "Détacher" asks and deletes the focused casting on Yes.
    bool detachCasting();
    // Equivalences: "Supprimer" asks and deletes the focused one on Yes.
    bool deleteEquivalence();

    // Datasets written by the window.
    dataset::EditableDataset qContrats;
    dataset::EditableDataset qLienContratBenef;
    dataset::EditableDataset qPaliers;
    dataset::EditableDataset fCAN;
    dataset::EditableDataset qLienContratCategorie;
    dataset::EditableDataset fEQ;
    dataset::EditableDataset qProvisions;
    dataset::EditableDataset qCast;
    dataset::EditableDataset qTitreContrat;

    // Lookups (read only).
    TPgQuery qNaturesContrats, qContratsParents, qArtists, qBeneficiaires, qBasePrix, qPays, qSup, qTitres;

    // The datasets in the save order, and the tab each belongs to.
    QList<dataset::EditableDataset *> saveOrder();

private:
    void postContrat();
    void postTitreContrat();
    void recalculCastings();
    int dropReleases(const grid::GridDrop &drop);
    int dropBeneficiaries(const grid::GridDrop &drop);
    int dropChannels(const grid::GridDrop &drop, bool ctrl);
    int dropTitles(const grid::GridDrop &drop);
    void copyChannel(qint64 idcanalvente, const QVariant &idcontrat, bool keepTier);
    static void openLookup(TPgQuery &q);

    pg::PgConnection &m_conn;
};
