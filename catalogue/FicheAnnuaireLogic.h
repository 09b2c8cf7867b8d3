#pragma once
// What the directory entry window does, without the window: the entry and its linked beneficiaries
// or actors (as the product it was opened for wants), the visibility rules of the tax items, saving,
// detaching an actor and the close question. The directory is shared with a sibling product: its
// actor links may be missing from a database that product never used.

#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"
#include "platform/pg/PgConnection.h"

#include <QList>
#include <QObject>
#include <QString>

class TFicheAnnuaireLogic : public QObject
{
    Q_OBJECT
public:
    enum Tab { liGeneralites = 0, liBancaires = 1, liActeursLies = 2, liBenefsLies = 3 };

    // Opens the entry (idAnnuaire -1: no row; call Insert on qAnnuaire for a new one) and the links of
    // the products asked for.
    TFicheAnnuaireLogic(pg::PgConnection &connection, qint64 idAnnuaire, bool AIsQuorel, bool AIsTarsel,
                        QObject *parent = nullptr);

    const bool IsQuorel;
    const bool IsTarsel;

    QVariant idAnnuaire() const; // Null until the entry is written
    // The validation buttons show while the entry has pending changes.
    bool buttonsVisible() const { return qAnnuaire.hasPendingChanges(); }

    // Which tax items show for the entry's "Réside à l'étranger" and "Est une société".
    struct Visibility
    {
        bool withholdingTax = true; // the withholding-tax group and its separator
        bool vatNumber = true;      // "N° TVA intracommunautaire"
        bool legalDescription = true;
        bool personGroup = true;    // social-security number and the three exemptions
    };
    static Visibility visibilityFor(const QVariant &isforeign, const QVariant &iscompany);
    Visibility visibility() const;

    // Posts the pending entry; false (message shown) when the server refuses, keeping the values.
    bool Save();
    void Cancel();
    QList<dataset::CloseQuestion> closeQuestions();
    bool closeQuery(const dataset::CloseAnswerSource &answer);

    // Removes the focused actor link after "Yes" to the question; true when it was removed.
    bool detachActor();

    dataset::EditableDataset qAnnuaire;
    dataset::EditableDataset qLiensBeneficiairesAnnuaire;
    dataset::EditableDataset qLiensActeursAnnuaire;
    const bool hasActorLinks; // the sibling product's link table exists

private:
    pg::PgConnection &m_conn;
};
