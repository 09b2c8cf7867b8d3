/*
 * Holds one sale in an editable dataset, next to the lists of releases and titles to choose from,
 * and decides when the sale may be saved. The constructor opens all three. Valider checks the
 * choice before it posts, and closeQuery goes through it for a Yes, so both ways of saving obey
 * the same rule.
 */
#include "catalogue/FicheVenteLogic.h"

#include "platform/messages/Messages.h"

namespace {

dataset::DatasetDef ventesDef()
{
    dataset::DatasetDef d;
    d.table = QStringLiteral("ventes");
    d.key = QStringLiteral("idvente");
    d.filterColumn = QStringLiteral("idvente");
    return d;
}

} // namespace

TFicheVenteLogic::TFicheVenteLogic(pg::PgConnection &connection, int idVente, QObject *parent)
    : QObject(parent), qVEN(connection, ventesDef()),
      qSupports(&connection,
                QStringLiteral("SELECT s.idsupport, s.nom, s.ref, s.iscoffret, coalesce(p.nom, '') AS nomprojet, "
                               "ts.nom AS typesupport FROM supports s "
                               "LEFT JOIN projets p ON p.idprojet = s.idprojet "
                               "LEFT JOIN typessupports ts ON ts.idtypesupport = s.idtypesupport ORDER BY s.nom")),
      qTitres(&connection, QStringLiteral("SELECT t.idtitre, t.isrc, t.nom, t.interprete, t.version, "
                                          "coalesce(p.nom, '') AS nomprojet FROM titres t "
                                          "LEFT JOIN projets p ON p.idprojet = t.idprojet ORDER BY t.nom, t.isrc"))
{
    // The filter is set before opening, since open reads the row it selects. As the filter column
    // is also the key, at most one sale is loaded.
    qVEN.setFilterValue(idVente);
    qVEN.open();
    qSupports.Open();
    qTitres.Open();
}

bool TFicheVenteLogic::Valider()
{
    // Without a current row both ids count as missing and the sale is refused. Release 12 with a
    // Null title gives false and true, which differ, so it passes; release 12 with title 40 gives
    // false twice and is refused.
    const bool noRelease = isMissing(qVEN.currentRow() >= 0 ? qVEN.value(QStringLiteral("idsupport")) : QVariant());
    const bool noTitle = isMissing(qVEN.currentRow() >= 0 ? qVEN.value(QStringLiteral("idtitre")) : QVariant());
    if (noRelease == noTitle) {
        ui::ShowMessage(QStringLiteral("Vous devez choisir un support OU un titre"));
        return false;
    }
    if (qVEN.hasPendingChanges()) {
        try {
            qVEN.post();
        } catch (const std::exception &e) {
            ui::ShowError(tarsel::errorText(e));
            return false;
        }
    }
    return true;
}

void TFicheVenteLogic::Annuler()
{
    qVEN.cancel();
}

bool TFicheVenteLogic::closeQuery(const dataset::CloseAnswerSource &answer)
{
    // With nothing pending the window closes at once, without the check on release and title.
    if (!qVEN.hasPendingChanges())
        return true;
    dataset::CloseQuestion q = dataset::CloseQuestion::forDataset(
        qVEN, QStringLiteral("Voulez-vous enregistrer les modifications apportées à cette vente ?"));
    switch (answer(q)) {
    case dataset::CloseAnswer::Yes:
        return Valider();
    case dataset::CloseAnswer::No:
        qVEN.cancel();
        return true;
    case dataset::CloseAnswer::Cancel:
        break;
    }
    return false;
}
