#pragma once
// The learned correspondences without their windows: the dealers' codes of titles and of releases,
// listed newest first for one signature or for all, deleted one at a time after a question; and the
// country texts of the sales files with the country each stands for.

#include "platform/dataset/EditableDataset.h"
#include "platform/pg/PgConnection.h"

#include <QString>
#include <QVariant>

namespace correspondancestexts {
inline const QString Caption_Titles = QStringLiteral("Gestion des correspondances de titres");
inline const QString Caption_Releases = QStringLiteral("Gestion des correspondances de supports");
inline const QString Caption_Countries = QStringLiteral("Correspondances de pays");
inline const QString Msg_Filter = QStringLiteral(
    "Pour limiter la liste à une signature particulière, indiquez-la ici ou laissez ce champ vide si vous "
    "souhaitez voir toutes les correspondances.");
inline const QString Hint_Delete = QStringLiteral("Supprimer la correspondance sélectionnée");
inline const QString Ask_DeleteCode = QStringLiteral("Supprimer la correspondance sélectionnée ?");
inline const QString Ask_DeleteCountry = QStringLiteral("Supprimer cette correspondance ?");
inline const QString Title_Export = QStringLiteral("Nom du fichier à créer");
} // namespace correspondancestexts

enum class TCodeKind { Titles, Releases };

struct TCodesQuery
{
    QString sql;
    pg::PgParams params;
};

// The codes of titles (releases) of the dealer whose signature is given; every one when it is empty.
TCodesQuery CorrespondancesSearch(TCodeKind kind, const QString &signature);

// Asks "Supprimer la correspondance sélectionnée ?" and deletes the code on Yes; true when deleted.
// Nothing is asked without a code.
bool DeleteCorrespondance(pg::PgConnection &conn, const QVariant &idcode);

// The country texts, newest first.
class TCorrespondancesPaysLogic
{
public:
    explicit TCorrespondancesPaysLogic(pg::PgConnection &connection);
    // Asks "Supprimer cette correspondance ?" (Yes, Cancel) and deletes the current text on Yes.
    bool deleteCurrent();
    dataset::EditableDataset qCorrespPays; // id_corresppays, cor_pays, pays
};
