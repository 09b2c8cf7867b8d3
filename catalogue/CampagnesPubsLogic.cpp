/*
 * Holds the campaigns and their attached releases and titles as one master dataset with two detail
 * datasets, and carries out the operations that touch several rows. The details follow fCP through
 * idcpub, so what a caller sees and attaches depends on the campaign current there. attachReleases
 * and attachTitles differ only in table and column and share attach. Duplicating and deleting a
 * campaign each run in one transaction on the shared connection, so campaign and attachments
 * change together.
 */
#include "catalogue/CampagnesPubsLogic.h"

#include "catalogue/RecordLogic.h"
#include "platform/messages/Messages.h"

using dataset::DatasetDef;
using dataset::EditableDataset;
using recordlogic::detailDef;

namespace {

// Serves as key, sort order, link of the details and SQL parameter name, so the literal :idcpub in
// the statements below has to match it.
const QString kIdCpub = QStringLiteral("idcpub");

DatasetDef campaignsDef()
{
    DatasetDef d;
    d.table = QStringLiteral("cpubs");
    d.key = kIdCpub;
    d.orderBy = {kIdCpub};
    return d;
}

} // namespace

TCampagnesPubsLogic::TCampagnesPubsLogic(pg::PgConnection &connection, QObject *parent)
    : QObject(parent), fCP(connection, campaignsDef()),
      qPubsSupp(connection,
                detailDef(QStringLiteral("pubssupp"), QStringLiteral("idpubssupp"), kIdCpub,
                          QStringLiteral("SELECT ps.idpubssupp, ps.idcpub, ps.idsupport, s.nom, s.ref, "
                                         "COALESCE(p.nom,'')::VARCHAR(50) AS nomprojet "
                                         "FROM pubssupp ps JOIN supports s ON s.idsupport = ps.idsupport "
                                         "LEFT JOIN projets p ON p.idprojet = s.idprojet"),
                          {QStringLiteral("nom"), QStringLiteral("ref"), QStringLiteral("nomprojet")})),
      qPubsTitles(connection,
                  detailDef(QStringLiteral("pubstitles"), QStringLiteral("idpubstitles"), kIdCpub,
                            QStringLiteral("SELECT pt.idpubstitles, pt.idcpub, pt.idtitre, t.nom, t.interprete "
                                           "FROM pubstitles pt JOIN titres t ON t.idtitre = pt.idtitre"),
                            {QStringLiteral("nom"), QStringLiteral("interprete")})),
      m_conn(connection)
{
    // The details get their master before anything opens, and the master opens first, so that they
    // find a current campaign to load for.
    qPubsSupp.setMaster(&fCP);
    qPubsTitles.setMaster(&fCP);
    fCP.open();
    qPubsSupp.open();
    qPubsTitles.open();
}

bool TCampagnesPubsLogic::acceptsReleases(const grid::GridDrop &drop)
{
    return drop.hasColumn(QStringLiteral("idsupport"));
}

bool TCampagnesPubsLogic::acceptsTitles(const grid::GridDrop &drop)
{
    return drop.hasColumn(QStringLiteral("idtitre"));
}

QVariant TCampagnesPubsLogic::currentCampaign()
{
    // Attachments need the campaign's key: one being typed is written first.
    if (fCP.hasPendingChanges())
        fCP.post();
    return fCP.currentRow() >= 0 ? fCP.key() : QVariant();
}

// Links each dropped key to the current campaign and returns how many were new. With 4 and 7
// dropped and 7 already attached, 4 is inserted and the result is 1.
int TCampagnesPubsLogic::attach(const grid::GridDrop &drop, const QString &table, const QString &column,
                                EditableDataset &detail)
{
    if (!drop.hasColumn(column))
        return 0;
    const QVariant idcpub = currentCampaign();
    if (idcpub.isNull())
        return 0;
    // Table and column are quoted as identifiers, while %3 takes the bare column name because it
    // must equal the parameter name set in p.
    const QString t = m_conn.quoteIdent(table), c = m_conn.quoteIdent(column);
    int inserted = 0;
    for (qint64 id : drop.keys(column)) {
        const pg::PgParams p = pg::PgParams().set(kIdCpub, idcpub).set(column, id);
        const int n = m_conn.selectValue(QStringLiteral("SELECT COUNT(*) AS c FROM %1 WHERE idcpub=:idcpub AND %2=:%3")
                                             .arg(t, c, column),
                                         p)
                          .toInt();
        // Counting anew for each key also catches a key that occurs twice in the same drop.
        if (n != 0)
            continue;
        m_conn.exec(QStringLiteral("INSERT INTO %1 (idcpub,%2) VALUES (:idcpub,:%3)").arg(t, c, column), p);
        ++inserted;
    }
    if (inserted > 0)
        detail.refresh();
    return inserted;
}

int TCampagnesPubsLogic::attachReleases(const grid::GridDrop &drop)
{
    return attach(drop, QStringLiteral("pubssupp"), QStringLiteral("idsupport"), qPubsSupp);
}

int TCampagnesPubsLogic::attachTitles(const grid::GridDrop &drop)
{
    return attach(drop, QStringLiteral("pubstitles"), QStringLiteral("idtitre"), qPubsTitles);
}

QVariant TCampagnesPubsLogic::duplicateCampaign()
{
    if (fCP.currentRow() < 0 || fCP.state() == EditableDataset::State::Insert)
        return {};
    const QVariant oldId = fCP.key();
    QVariant newId;
    try {
        pg::PgTransaction tx(m_conn);
        // The hstore operator #= replaces just idcpub in the copied row with the next sequence
        // value. Columns are not named, so one added to cpubs is copied too.
        newId = m_conn.selectValue(
            QStringLiteral("INSERT INTO cpubs SELECT (subalias).* FROM ("
                           "   SELECT t #= hstore('idcpub', nextval(pg_get_serial_sequence('cpubs','idcpub'))::TEXT)"
                           "   AS subalias"
                           "   FROM cpubs t"
                           "   WHERE idcpub = :oldid "
                           ") sub RETURNING idcpub "),
            pg::PgParams().set(QStringLiteral("oldid"), oldId));
        const pg::PgParams p = pg::PgParams().set(QStringLiteral("oldid"), oldId).set(QStringLiteral("newid"), newId);
        // Each attachment gets a key of its own and the new campaign's id: with campaign 5 copied
        // as 9, its rows are inserted again with idcpub 9 and the originals stay with 5.
        for (const auto &[table, key] : {std::pair{QStringLiteral("pubssupp"), QStringLiteral("idpubssupp")},
                                         std::pair{QStringLiteral("pubstitles"), QStringLiteral("idpubstitles")}})
            m_conn.exec(QStringLiteral("INSERT INTO %1 SELECT (subalias).* FROM ("
                                       "   SELECT t #= hstore('%2', nextval(pg_get_serial_sequence('%1','%2'))::TEXT)"
                                       "            #= hstore('idcpub', (:newid)::TEXT)"
                                       "   AS subalias"
                                       "   FROM %1 t"
                                       "   WHERE idcpub = :oldid "
                                       ") sub")
                            .arg(table, key),
                        p);
        tx.commit();
    } catch (const std::exception &e) {
        ui::ShowError(campagnestexts::Msg_Error.arg(tarsel::errorText(e)));
        return {};
    }
    // Reload first, since the copy was inserted behind the dataset's back; then make it the
    // current row, which the details follow.
    fCP.refresh();
    for (int row = 0; row < fCP.rowCount(); ++row)
        if (fCP.value(row, kIdCpub) == newId) {
            fCP.setCurrentRow(row);
            break;
        }
    return newId;
}

void TCampagnesPubsLogic::deleteCampaign()
{
    if (fCP.state() == EditableDataset::State::Insert) {
        fCP.cancel();
        return;
    }
    if (fCP.currentRow() < 0)
        return;
    const QVariant id = fCP.key();
    pg::PgTransaction tx(m_conn);
    // The attachments go before the campaign, so none ever refers to a missing one. deleteCurrent
    // works on the same connection and therefore inside tx.
    for (const QString &table : {QStringLiteral("pubssupp"), QStringLiteral("pubstitles")})
        m_conn.exec(QStringLiteral("DELETE FROM %1 WHERE idcpub = :idcpub").arg(table), pg::PgParams().set(kIdCpub, id));
    fCP.deleteCurrent();
    tx.commit();
}
