#pragma once
// The configuration's "Tags" page without its widgets: the tags, the members (titles and releases)
// of the current tag, members linked by dropping grid rows, and the tag the declaration export opens
// on. Linking relies on the unique indexes of taglinks: a link that exists is skipped by the server.

#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"
#include "platform/grid/GridDrop.h"
#include "platform/pg/PgConnection.h"

#include <QObject>
#include <QString>
#include <QVariant>

namespace configtagstexts {
inline const QString Msg_CreateTagFirst = QStringLiteral("Vous devriez d'abord créer un tag...");
inline const QString Msg_SaveTagFirst = QStringLiteral("Vous devez d'abord enregistrer le tag");
inline const QString Ask_SaveTag = QStringLiteral("Voulez-vous enregistrer les modification apportées à ce tag ?");
inline const QString Hint_ExportScpp = QStringLiteral("Export SCPP");
// The declaration export window, opened through the window registry with {"idtag": id}.
inline const QString ExportWindow = QStringLiteral("TFExports");
} // namespace configtagstexts

class TConfigTagsLogic : public QObject
{
    Q_OBJECT
public:
    explicit TConfigTagsLogic(pg::PgConnection &connection, QObject *parent = nullptr);

    // Opens the tags and the members of the current tag (the page's first display).
    void OpenFrame();

    // A drop is taken from a grid that shows title or release ids.
    static bool acceptsDrop(const grid::GridDrop &drop);
    // Links the dropped rows' titles (column "idtitre") and releases ("idsupport") to the current
    // tag, both when the source has both; rows whose id is Null are left out. Without a tag, or with
    // one not yet saved, says so and links nothing. Returns the statements run (existing links count
    // too); the members are read again when there was one.
    int dropMembers(const grid::GridDrop &drop);

    // The saved tag the declaration export opens on; Null when none is focused.
    QVariant exportTag() const;

    // The page's close questions (tags, then their links), showing page while asked.
    QList<dataset::CloseQuestion> closeQuestions(int page);

    dataset::EditableDataset qTags;     // tags, by name
    dataset::EditableDataset qTagLinks; // taglinks of the current tag, with assetname and assettype

private:
    void sharedTagsChanged();
    pg::PgConnection &m_conn;
    int m_tagCount = -1;
};
