/*
 * Holds the tags and, as their detail, the links of the focused tag to titles and releases, and
 * writes new links from dropped rows. OpenFrame opens both datasets; after that, changes of the
 * tags are passed on to the data module's shared list through sharedTagsChanged. Drops bypass the
 * detail dataset: they are inserted directly on the connection, and the detail is then read again.
 */
#include "catalogue/ConfigTagsLogic.h"

#include "catalogue/RecordLogic.h"
#include "foundation/DataModule.h"
#include "platform/messages/Messages.h"

using dataset::DatasetDef;
using dataset::EditableDataset;

namespace {

DatasetDef tagsDef()
{
    DatasetDef d;
    d.table = QStringLiteral("tags");
    d.key = QStringLiteral("idtag");
    // idtag settles the order of tags with the same name.
    d.orderBy = {QStringLiteral("name"), QStringLiteral("idtag")};
    return d;
}

// A link inserted here fills either idtitre or idsupport, hence the two left joins: an inner join
// would lose the links of the other kind. A set idsupport gives type 'S', otherwise 'T', so
// releases sort before titles.
DatasetDef linksDef()
{
    return recordlogic::detailDef(
        QStringLiteral("taglinks"), QStringLiteral("idtaglink"), QStringLiteral("idtag"),
        QStringLiteral("SELECT tl.*, COALESCE(s.nom,t.nom) AS assetname, "
                       "CASE WHEN tl.idsupport IS NULL THEN 'T' ELSE 'S' END AS assettype "
                       "FROM taglinks tl LEFT JOIN supports s ON s.idsupport = tl.idsupport "
                       "LEFT JOIN titres t ON t.idtitre = tl.idtitre"),
        {QStringLiteral("assetname"), QStringLiteral("assettype")},
        {QStringLiteral("assettype"), QStringLiteral("assetname"), QStringLiteral("idtaglink")});
}

} // namespace

TConfigTagsLogic::TConfigTagsLogic(pg::PgConnection &connection, QObject *parent)
    : QObject(parent), qTags(connection, tagsDef()), qTagLinks(connection, linksDef()), m_conn(connection)
{
    qTagLinks.setMaster(&qTags);
    // The program's other windows choose tags from the data module's list: it follows every change.
    connect(&qTags, &EditableDataset::stateChanged, this, [this](EditableDataset::State s) {
        // A return to Browse follows a saved insert or edit, and also a cancelled one, which costs
        // a needless but harmless reload.
        if (s == EditableDataset::State::Browse)
            sharedTagsChanged();
    });
    // Catches deletions by comparing row counts: going from 5 rows to 4 reloads the shared list,
    // going from 5 to 6 does not. A negative m_tagCount means no count has been recorded, so
    // nothing is compared.
    connect(&qTags, &EditableDataset::rowsReset, this, [this] {
        if (m_tagCount >= 0 && qTags.rowCount() < m_tagCount)
            sharedTagsChanged();
        m_tagCount = qTags.rowCount();
    });
}

void TConfigTagsLogic::OpenFrame()
{
    // The master opens first so that the links have a focused tag to follow.
    qTags.open();
    qTagLinks.open();
}

// Closing and opening makes the shared list run its query again. If it is not active it is left
// closed.
void TConfigTagsLogic::sharedTagsChanged()
{
    if (DM && DM->qTags.Active()) {
        DM->qTags.Close();
        DM->qTags.Open();
    }
}

bool TConfigTagsLogic::acceptsDrop(const grid::GridDrop &drop)
{
    return drop.hasColumn(QStringLiteral("idtitre")) || drop.hasColumn(QStringLiteral("idsupport"));
}

// Returns the number of inserts run, not of links created: three dropped titles, one of them
// already linked, give 3, because ON CONFLICT DO NOTHING skips the double without an error.
int TConfigTagsLogic::dropMembers(const grid::GridDrop &drop)
{
    if (!qTags.isOpen() || qTags.isEmpty()) {
        ui::ShowMessage(configtagstexts::Msg_CreateTagFirst);
        return 0;
    }
    // A link needs a stored idtag, which a tag still being inserted does not have.
    if (qTags.state() == EditableDataset::State::Insert || qTags.key().isNull()) {
        ui::ShowMessage(configtagstexts::Msg_SaveTagFirst);
        return 0;
    }
    const QVariant idtag = qTags.key();
    int statements = 0;
    // Both kinds are tried in turn, so a source showing both columns produces separate links for
    // its titles and for its releases.
    const struct {
        QString column;
        QString sql;
    } kinds[] = {
        {QStringLiteral("idtitre"),
         QStringLiteral("INSERT INTO taglinks (idtag, idtitre) VALUES (:idtag, :idtitre) ON CONFLICT DO NOTHING")},
        {QStringLiteral("idsupport"),
         QStringLiteral("INSERT INTO taglinks (idtag, idsupport) VALUES (:idtag, :idsupport) ON CONFLICT DO NOTHING")},
    };
    try {
        for (const auto &k : kinds) {
            if (!drop.hasColumn(k.column))
                continue;
            for (qint64 id : drop.keys(k.column)) {
                m_conn.exec(k.sql, pg::PgParams().set(QStringLiteral("idtag"), idtag).set(k.column, id));
                ++statements;
            }
        }
    } catch (...) {
        // The links written before the failure stay: show them with the error.
        if (statements > 0)
            qTagLinks.refresh();
        throw;
    }
    // One refresh after the whole drop, and none when it held no usable id.
    if (statements > 0)
        qTagLinks.refresh();
    return statements;
}

// Null means there is nothing to export: tags not open, no focused row, or a tag not saved yet.
// The page uses this both to enable its button and to check before opening the export.
QVariant TConfigTagsLogic::exportTag() const
{
    if (!qTags.isOpen() || qTags.currentRow() < 0 || qTags.state() == EditableDataset::State::Insert)
        return {};
    return qTags.key();
}

QList<dataset::CloseQuestion> TConfigTagsLogic::closeQuestions(int page)
{
    using dataset::CloseQuestion;
    return {CloseQuestion::forDataset(qTags, configtagstexts::Ask_SaveTag, page),
            CloseQuestion::forDataset(qTagLinks, configtagstexts::Ask_SaveTag, page)};
}
