#pragma once
// What the sale window does, without the window: the sale's dataset and lookups, the validation
// (a sale belongs to exactly one release or one title) and the close question.

#include "foundation/DataModule.h"
#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"
#include "platform/pg/PgConnection.h"

#include <QObject>

class TFicheVenteLogic : public QObject
{
    Q_OBJECT
public:
    // Opens the sale (idVente -1: no row; call Insert on qVEN for a new one) and the lookups.
    TFicheVenteLogic(pg::PgConnection &connection, int idVente, QObject *parent = nullptr);

    // "Valider": with exactly one of release and title (Null or -1 is missing) posts the pending
    // changes and gives true (the window closes); otherwise tells "Vous devez choisir un support OU
    // un titre" and gives false, the changes kept. A refused post shows the server's message: false.
    bool Valider();
    // "Annuler": drops the pending changes.
    void Annuler();
    // Closing: with pending changes asks whether to save; Yes validates (closing only when the
    // validation succeeds), No drops the changes, Cancel keeps the window open.
    bool closeQuery(const dataset::CloseAnswerSource &answer);

    static bool isMissing(const QVariant &id) { return id.isNull() || id.toLongLong() == -1; }

    dataset::EditableDataset qVEN;
    TPgQuery qSupports, qTitres;
};
