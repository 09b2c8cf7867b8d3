#pragma once
// The advertising campaigns without their window: the campaigns, the releases and titles attached to
// the current one, attaching dropped rows (a pair already attached is skipped), a campaign's copy
// with its attachments, and a campaign's deletion with them.

#include "platform/dataset/EditableDataset.h"
#include "platform/grid/GridDrop.h"
#include "platform/pg/PgConnection.h"

#include <QObject>
#include <QString>
#include <QVariant>

namespace campagnestexts {
inline const QString Caption = QStringLiteral("Campagnes publicitaires");
inline const QString Hint_Duplicate = QStringLiteral("Dupliquer une campagne");
inline const QString Msg_DragRelease = QStringLiteral("Vous devez faire glisser un support ici");
inline const QString Msg_DragTitle = QStringLiteral("Vous devez faire glisser un titre ici");
inline const QString Msg_Error = QStringLiteral("Erreur : %1");
} // namespace campagnestexts

class TCampagnesPubsLogic : public QObject
{
    Q_OBJECT
public:
    // Opens the campaigns and the attachments of the first one.
    explicit TCampagnesPubsLogic(pg::PgConnection &connection, QObject *parent = nullptr);

    static bool acceptsReleases(const grid::GridDrop &drop); // the source shows "idsupport"
    static bool acceptsTitles(const grid::GridDrop &drop);   // the source shows "idtitre"
    // Attaches the dropped releases (titles) to the current campaign, each once: returns the rows
    // added; the attachments are read again when there was one. A campaign being typed is saved
    // first; rows whose id is Null are left out.
    int attachReleases(const grid::GridDrop &drop);
    int attachTitles(const grid::GridDrop &drop);

    // Copies the current campaign (every column, a new key) and its attachments in one transaction
    // and makes the copy current; returns its id. A failure undoes everything and is shown as
    // "Erreur : <message>": Null. Null too when no campaign is focused.
    QVariant duplicateCampaign();

    // Deletes the current campaign with its attachments, in one transaction.
    void deleteCampaign();

    dataset::EditableDataset fCP;         // cpubs
    dataset::EditableDataset qPubsSupp;   // pubssupp of the current campaign, with nom, ref, nomprojet
    dataset::EditableDataset qPubsTitles; // pubstitles of the current campaign, with nom, interprete

private:
    int attach(const grid::GridDrop &drop, const QString &table, const QString &column, dataset::EditableDataset &detail);
    QVariant currentCampaign();
    pg::PgConnection &m_conn;
};
