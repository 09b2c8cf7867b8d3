#pragma once
// What the beneficiary window does, without the window: the beneficiary and its details (directory
// links, contract links, balances, financial movements), the lookups they choose from, the main
// directory entry, the directory entry created from the beneficiary, the contract and movement
// copies, saving and the close questions. The window (TFFicheBeneficiaire) shows these datasets and
// calls these methods; tests drive them with plain data.

#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"
#include "platform/grid/GridDrop.h"
#include "platform/grid/GridEditing.h"
#include "platform/pg/PgConnection.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class TFicheAnnuaireLogic;

class TFicheBeneficiaireLogic : public QObject
{
    Q_OBJECT
public:
    enum Tab { tsCoordonnees = 0, tsContrats = 1, tsSoldes = 2, tsMvts = 3 };

    // Opens the beneficiary (idBeneficiaire -1: no row, the first change inserts one), its directory
    // links and the artist and directory lookups.
    TFicheBeneficiaireLogic(pg::PgConnection &connection, int idBeneficiaire, QObject *parent = nullptr);

    pg::PgConnection &connection() const { return m_conn; }
    QVariant idBeneficiaire() const; // Null until the beneficiary is written

    // Opens what the tab shows; the linked contracts are read again for the balance and movement
    // lookups, so that contracts linked meanwhile are offered.
    void tabChanging(int newTabIndex);

    // Directory links.
    void refreshDirectoryLinks(); // the links and the directory lookup
    // Makes the focused link's entry the beneficiary's only main entry.
    void setMainEntry();
    // Creates, in entry (a directory entry window's logic opened on no row), an entry named after the
    // beneficiary and links it; false (information box) when the beneficiary has no name. A new
    // beneficiary is written first, since the link needs its key.
    bool createDirectoryEntry(TFicheAnnuaireLogic &entry);

    // Rows dragged onto the directory links (idannuaire) or the contract links (idcontrat): each
    // entity not yet linked is linked; one already linked is named in an error box and skipped.
    // Returns the links made.
    static bool acceptsDirectoryEntries(const grid::GridDrop &drop);
    int dropDirectoryEntries(const grid::GridDrop &drop);
    static bool acceptsContracts(const grid::GridDrop &drop);
    int dropContracts(const grid::GridDrop &drop);

    // Contract links.
    void refreshContracts(); // the contracts lookup, then the links
    // Copies the focused link's contract (its beneficiary links with it); the new id, -1 when none.
    int duplicateContract();

    // Balances and financial movements: "Ajouter" and "Supprimer" (after its question).
    void addBalance();
    bool deleteBalance();
    void addMovement();
    bool deleteMovement();
    // A copy of the focused movement, without its "Masquer" (the copy's statements show the contract
    // name); the new movement's key, Null when there was none to copy.
    QVariant duplicateMovement();

    // "Enregistrer sans fermer" and "Valider": posts, when pending, the beneficiary, the movements,
    // the balances and the contract links, in that order; false (message shown) at the first refusal,
    // which keeps that dataset's values.
    bool Save();
    void CancelAll();
    QList<dataset::CloseQuestion> closeQuestions();
    bool closeQuery(const dataset::CloseAnswerSource &answer);

    dataset::EditableDataset qBenef;
    dataset::EditableDataset qLiensBenefsAnnuaire;
    dataset::EditableDataset qLienContratBenef;
    dataset::EditableDataset TBenefContrats;
    dataset::EditableDataset qMVTS;

    // Lookups (read only); the grids' editors hold these lists, re-read in place.
    const std::shared_ptr<grid::LookupList> qArtists;
    const std::shared_ptr<grid::LookupList> qluAnnuaire;
    const std::shared_ptr<grid::LookupList> qContrats;
    const std::shared_ptr<grid::LookupList> ql_contrats;

    void reopenLinkedContracts(); // ql_contrats
    void refreshDirectoryLookup(); // qluAnnuaire

private:
    void reload(grid::LookupList &list, const QString &sql, const pg::PgParams &params = pg::PgParams());
    bool writeNewBeneficiary();
    // A kind of link made by drops: the key column beside idbeneficiaire in table, the name of an
    // entity already linked (nameSql, for the error text), and what is re-read after new links.
    struct LinkKind
    {
        QString key, table, nameSql, alreadyLinked;
        void (TFicheBeneficiaireLogic::*refresh)();
    };
    int dropLinks(const grid::GridDrop &drop, const LinkKind &kind);

    pg::PgConnection &m_conn;
};
