/*
 * Feeds the preview grid in two stages. Opening a file number reads its column names, the ordered
 * ids of its lines and its totals; the text of the cells is fetched later, when the grid asks for
 * a cell, in blocks kept in a small cache. A row number is an index into the id list, so the list
 * fixes both the row count and the id range each block query covers. The connection pointer
 * doubles as the "open" flag: while it is null, cells are empty and a refresh does nothing.
 */
#include "imports/ui/ImportVentesPreview.h"

#include "platform/error/Error.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"

#include <QTimer>

namespace {

// The "|" after the number ends the match: zid 12 takes "12|..." but not "123|...".
const QString kLines = QStringLiteral(
    "SELECT t.*, td.libelle AS typedistributeur FROM tmpventes t "
    "LEFT JOIN typesdistributeurs td ON td.idtypedistributeur = t.idtypedistributeur "
    "WHERE t.tmpzoneid LIKE :zid || '|%' ");

} // namespace

TSalesPreviewModel::TSalesPreviewModel(QObject *parent) : QAbstractTableModel(parent) {}

void TSalesPreviewModel::open(pg::PgConnection &connection, int zid)
{
    // Each path out of here, the rethrow included, must call endResetModel, or the attached views
    // stay in the middle of a reset.
    beginResetModel();
    m_conn = &connection;
    m_zid = zid;
    m_cache.clear();
    m_fetched = 0;
    m_ids.clear();
    m_columns.clear();
    m_totals = {};
    try {
        const pg::PgParams zidParam{{QStringLiteral("zid"), QString::number(zid)}};
        // "AND false" returns no line but still gives the column names, so the headers are known
        // even for a file without lines.
        m_columns = connection.exec(kLines + QStringLiteral("AND false"), zidParam).columnNames();
        const pg::PgResult keys = connection.exec(
            QStringLiteral("SELECT idvente FROM tmpventes WHERE tmpzoneid LIKE :zid || '|%' ORDER BY idvente"), zidParam);
        m_ids.reserve(size_t(keys.rowCount()));
        for (int i = 0; i < keys.rowCount(); ++i)
            m_ids.push_back(keys.value(i, 0).toInt());
        const pg::PgResult t = connection.exec(
            QStringLiteral("SELECT count(*), coalesce(sum(montant), 0), coalesce(sum(qte), 0), coalesce(sum(originalamount), 0) "
                           "FROM tmpventes WHERE tmpzoneid LIKE :zid || '|%'"),
            zidParam);
        m_totals.lines = t.value(0, 0).toLongLong();
        m_totals.montant = t.value(0, 1).toDouble();
        m_totals.qte = t.value(0, 2).toLongLong();
        m_totals.originalamount = t.value(0, 3).toDouble();
    } catch (...) {
        // A failed open leaves the model closed and without rows before the error goes on to the
        // caller.
        m_conn = nullptr;
        m_ids.clear();
        m_columns.clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

void TSalesPreviewModel::refresh()
{
    if (m_conn)
        open(*m_conn, m_zid);
}

void TSalesPreviewModel::close()
{
    beginResetModel();
    m_conn = nullptr;
    m_ids.clear();
    m_columns.clear();
    m_cache.clear();
    m_totals = {};
    endResetModel();
}

int TSalesPreviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int TSalesPreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TSalesPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_columns.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant TSalesPreviewModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || !m_conn || index.row() >= int(m_ids.size()))
        return QVariant();
    try {
        const Block &b = block(index.row());
        const size_t r = size_t(index.row() - b.first);
        return r < b.rows.size() ? b.rows[r].value(index.column()) : QString();
    } catch (const std::exception &e) {
        // Read while painting: the error is shown once the paint is over, and the grid stops reading.
        const QString text = tarsel::errorText(e);
        // Clearing m_conn at once makes the other cells of the same paint return empty instead of
        // repeating the query and queuing more messages. The rows themselves go later, in close(),
        // because a model must not be reset while a view is painting it.
        auto *self = const_cast<TSalesPreviewModel *>(this);
        QTimer::singleShot(0, self, [self, text] {
            self->close();
            ui::ShowError(text);
        });
        self->m_conn = nullptr;
        return QVariant();
    }
}

const TSalesPreviewModel::Block &TSalesPreviewModel::block(int row) const
{
    // With 700 lines, row 600 gives first = 600 - 88 = 512 and last = min(768, 700) - 1 = 699.
    const int first = row - row % kBlockRows;
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        if (it->first == first) {
            // splice moves the node without copying it, which keeps the list in order of use, so
            // pop_back drops the block unused for longest. The returned reference holds only until
            // a later call evicts that block or the cache is cleared.
            m_cache.splice(m_cache.begin(), m_cache, it);
            return m_cache.front();
        }
    const int last = std::min(first + kBlockRows, int(m_ids.size())) - 1;
    const pg::PgResult r = m_conn->exec(kLines + QStringLiteral("AND t.idvente BETWEEN :first AND :last ORDER BY t.idvente"),
                                        {{QStringLiteral("zid"), QString::number(m_zid)},
                                         {QStringLiteral("first"), m_ids[size_t(first)]},
                                         {QStringLiteral("last"), m_ids[size_t(last)]}});
    Block b;
    b.first = first;
    b.rows.reserve(size_t(r.rowCount()));
    for (int i = 0; i < r.rowCount(); ++i) {
        QStringList row;
        row.reserve(r.columnCount());
        for (int c = 0; c < r.columnCount(); ++c)
            row << r.text(i, c);
        b.rows.push_back(std::move(row));
    }
    ++m_fetched;
    m_cache.push_front(std::move(b));
    if (m_cache.size() > kCachedBlocks)
        m_cache.pop_back();
    return m_cache.front();
}
