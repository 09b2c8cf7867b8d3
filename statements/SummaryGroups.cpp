/*
 * Presents an ordered source model as groups. It stores no cell values, but a list of display rows
 * that point at ranges of source rows, plus the reverse map from source row to display row. Both
 * are filled in one pass and rebuilt together whenever source rows come, go or are reset. Reads
 * and edits of data rows are translated and passed to the source, while captions and footer sums
 * are worked out from the source on each request. A changed data cell is forwarded under its
 * display row, followed by a change for the footer that sums it.
 */
#include "statements/SummaryGroups.h"

#include "platform/grid/GridEditing.h"

#include <QFont>

TCurrency resultAmount(const QVariant &v)
{
    return v.isNull() ? TCurrency() : TCurrency::fromDouble(v.toDouble());
}

namespace {

QString money(const TCurrency &c)
{
    return grid::formatDecimal(c.toString(), 2, 2);
}

} // namespace

TSummaryGroupModel::TSummaryGroupModel(grid::EditModel *source, QString groupColumn, QObject *parent)
    : QAbstractTableModel(parent), m_source(source), m_groupColumn(std::move(groupColumn))
{
    // Display rows shift as a whole when source rows change, so views get a full reset.
    // groupsRebuilt comes after endResetModel so that its receivers already see the new rows.
    connect(m_source, &QAbstractItemModel::modelReset, this, [this] {
        beginResetModel();
        rebuild();
        endResetModel();
        Q_EMIT groupsRebuilt();
    });
    connect(m_source, &QAbstractItemModel::rowsInserted, this, [this] {
        beginResetModel();
        rebuild();
        endResetModel();
        Q_EMIT groupsRebuilt();
    });
    connect(m_source, &QAbstractItemModel::rowsRemoved, this, [this] {
        beginResetModel();
        rebuild();
        endResetModel();
        Q_EMIT groupsRebuilt();
    });
    // A changed cell changes its group's footer too.
    connect(m_source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &tl, const QModelIndex &br, const QList<int> &roles) {
                for (int r = tl.row(); r <= br.row(); ++r) {
                    const int row = rowOfSource(r);
                    if (row < 0)
                        continue;
                    Q_EMIT dataChanged(index(row, tl.column()), index(row, br.column()), roles);
                    const Row *g = groupOf(row);
                    // The footer stands after the caption and its last - source + 1 data rows. A
                    // caption at display row 0 over source rows 0 to 2 has its footer at 0 + 2 + 2
                    // = 4.
                    const int footer = int(g - m_rows.constData()) + (g->last - g->source) + 2;
                    Q_EMIT dataChanged(index(footer, 0), index(footer, columnCount() - 1));
                }
            });
    rebuild();
}

// Only neighbouring rows with equal keys form a group, so the source has to be ordered by the
// group column or one company would get several captions. Keys A, A, B give seven rows: caption,
// two data rows, footer, caption, one data row, footer; m_rowOfSource is then 1, 2, 5. An empty
// source leaves both lists empty.
void TSummaryGroupModel::rebuild()
{
    m_rows.clear();
    m_rowOfSource.clear();
    const int n = m_source->recordCount();
    for (int first = 0; first < n;) {
        const QVariant key = m_source->value(first, m_groupColumn);
        int last = first;
        while (last + 1 < n && m_source->value(last + 1, m_groupColumn) == key)
            ++last;
        m_rows << Row{GroupRow, first, last};
        for (int r = first; r <= last; ++r) {
            // Must run before the append: the size at this point is the index the data row is
            // about to take.
            m_rowOfSource << int(m_rows.size());
            m_rows << Row{DataRow, r, r};
        }
        m_rows << Row{FooterRow, first, last};
        first = last + 1;
    }
}

int TSummaryGroupModel::sourceRow(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows[row].kind == DataRow ? m_rows[row].source : -1;
}

int TSummaryGroupModel::rowOfSource(int sourceRow) const
{
    return m_rowOfSource.value(sourceRow, -1);
}

// Walks up to the nearest caption, which owns the data rows and the footer below it. Row must be
// below m_rows.size(). The pointer leads into m_rows and is invalid after the next rebuild().
const TSummaryGroupModel::Row *TSummaryGroupModel::groupOf(int row) const
{
    for (int r = row; r >= 0; --r)
        if (m_rows[r].kind == GroupRow)
            return &m_rows[r];
    return nullptr;
}

QString TSummaryGroupModel::groupCaption(int row) const
{
    const Row *g = row >= 0 && row < m_rows.size() ? groupOf(row) : nullptr;
    return g ? m_source->value(g->source, m_groupColumn).toString() : QString();
}

TSummaryTotals TSummaryGroupModel::sum(int first, int last) const
{
    TSummaryTotals t;
    for (int r = first; r <= last; ++r) {
        t.ticked += m_source->value(r, QStringLiteral("checked")).toBool() ? 1 : 0;
        t.brutp = t.brutp + resultAmount(m_source->value(r, QStringLiteral("brutp")));
        t.reserves = t.reserves + resultAmount(m_source->value(r, QStringLiteral("reserves")));
        t.soldectr = t.soldectr + resultAmount(m_source->value(r, QStringLiteral("soldectr")));
        t.brut = t.brut + resultAmount(m_source->value(r, QStringLiteral("brut")));
    }
    return t;
}

TSummaryTotals TSummaryGroupModel::groupTotals(int row) const
{
    const Row *g = row >= 0 && row < m_rows.size() ? groupOf(row) : nullptr;
    return g ? sum(g->source, g->last) : TSummaryTotals();
}

TSummaryTotals TSummaryGroupModel::totals() const
{
    // With an empty source the range is 0 to -1, and sum() returns its initial totals without
    // reading a row.
    return sum(0, m_source->recordCount() - 1);
}

int TSummaryGroupModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TSummaryGroupModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_source->columnCount();
}

QVariant TSummaryGroupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const Row &row = m_rows[index.row()];
    if (row.kind == DataRow)
        return m_source->data(m_source->index(row.source, index.column()), role);
    if (role == Qt::FontRole) {
        QFont f;
        f.setBold(true);
        return f;
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    if (row.kind == GroupRow)
        return index.column() == 0 ? QStringLiteral("Société : %1").arg(m_source->value(row.source, m_groupColumn).toString())
                                   : QVariant();
    const QString name = m_source->editColumn(index.column()).name;
    const TSummaryTotals t = sum(row.source, row.last);
    if (name == u"checked")
        return t.ticked;
    if (name == u"brut")
        return money(t.brut);
    if (name == u"nom")
        return QStringLiteral("Brut + : %1    Réserves : %2    Solde : %3")
            .arg(money(t.brutp), money(t.reserves), money(t.soldectr));
    return QVariant();
}

bool TSummaryGroupModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int source = sourceRow(index.row());
    // Caption and footer rows have source -1 and refuse edits. No dataChanged is emitted here: the
    // source's own signal comes back through the constructor's handler, which also refreshes the
    // footer.
    return source >= 0 && m_source->setData(m_source->index(source, index.column()), value, role);
}

Qt::ItemFlags TSummaryGroupModel::flags(const QModelIndex &index) const
{
    const int source = sourceRow(index.row());
    if (source >= 0)
        return m_source->flags(m_source->index(source, index.column()));
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant TSummaryGroupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return orientation == Qt::Horizontal ? m_source->headerData(section, orientation, role) : QVariant();
}
