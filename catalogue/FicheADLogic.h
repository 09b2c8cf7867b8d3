#pragma once
// What the artist window does, without the window: the artist's dataset, saving and the close
// question.

#include "foundation/ResourceStrings.h"
#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"
#include "platform/pg/PgConnection.h"

#include <QObject>

// The window's texts (unit FicheAd of the language files).
TARSEL_RESOURCESTRING(FicheAd, ask_SaveArtist, "Voulez-vous enregistrer les modifications apportées à cette fiche artiste ?")
TARSEL_RESOURCESTRING(FicheAd, msg_YouMustFirstSaveArtist, "Vous devez d'abord enregistrer l'artiste")

class TFicheADLogic : public QObject
{
    Q_OBJECT
public:
    // Opens the artist (idAd -1: no row; call Insert on qAd for a new one).
    TFicheADLogic(pg::PgConnection &connection, int idAd, QObject *parent = nullptr);

    // "Enregistrer sans fermer" (and "Valider" before closing): posts pending changes; a refused post
    // shows the server's message and gives false.
    bool Save();
    void Annuler(); // drops the pending changes
    // Closing: with pending changes asks whether to save; Yes posts, No drops, Cancel keeps it open.
    bool closeQuery(const dataset::CloseAnswerSource &answer);

    dataset::EditableDataset qAd;
};
