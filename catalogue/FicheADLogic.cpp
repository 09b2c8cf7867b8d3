/*
 * Loads one artist into an editable dataset and handles saving, dropping and the question on
 * closing. The id filter is set before the dataset opens, so the window starts on that record
 * alone. Exceptions from posting or from the close questions are shown to the user and become
 * false, which callers take as a reason to stay open.
 */
#include "catalogue/FicheADLogic.h"

#include "platform/messages/Messages.h"

namespace {

dataset::DatasetDef artistsDef()
{
    dataset::DatasetDef d;
    d.table = QStringLiteral("artists");
    d.key = QStringLiteral("idad");
    d.filterColumn = QStringLiteral("idad");
    d.insertDefaults = {{QStringLiteral("ensommeil"), false}};
    return d;
}

} // namespace

TFicheADLogic::TFicheADLogic(pg::PgConnection &connection, int idAd, QObject *parent)
    : QObject(parent), qAd(connection, artistsDef())
{
    qAd.setFilterValue(idAd);
    qAd.open();
}

bool TFicheADLogic::Save()
{
    // Nothing pending counts as success, so a closing button can go on without a post.
    if (!qAd.hasPendingChanges())
        return true;
    try {
        qAd.post();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
    return true;
}

void TFicheADLogic::Annuler()
{
    qAd.cancel();
}

bool TFicheADLogic::closeQuery(const dataset::CloseAnswerSource &answer)
{
    const QList<dataset::CloseQuestion> qs{dataset::CloseQuestion::forDataset(
        qAd, resstr::FicheAd::ask_SaveArtist, 0)};
    try {
        return dataset::askCloseQuestions(qs, answer).close;
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
}
