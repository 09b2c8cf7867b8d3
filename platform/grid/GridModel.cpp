/*
 * Turns column-stored rows into what a table view shows: a filtered, sorted list of data row
 * numbers, and from it a flat list of visible lines with group rows and group footers mixed in. A
 * change of filter, sort or group columns goes through rebuild(), which makes the row order first,
 * then the visible lines, then the footer totals. Expanding or collapsing groups redoes only the
 * visible lines, because the order stays valid. Selection is kept per data row, not per visible
 * line, so it outlives these rebuilds. Methods taking a visible row decode it through the visible
 * list, while data columns are one less than model columns.
 */
#include "platform/grid/GridModel.h"
#include "platform/grid/GridGroups.h"

#include "platform/grid/GridDrop.h"

#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPalette>
#include <QApplication>

#include <algorithm>

namespace grid {

// The switch has no default branch, so a value outside the enumeration falls through to the empty
// string at the end.
QString filterOpName(FilterOp op)
{
    switch (op) {
    case FilterOp::Contains: return QStringLiteral("Contient");
    case FilterOp::Equal: return QStringLiteral("Égal à");
    case FilterOp::NotEqual: return QStringLiteral("Différent de");
    case FilterOp::Less: return QStringLiteral("Inférieur à");
    case FilterOp::LessEqual: return QStringLiteral("Inférieur ou égal à");
    case FilterOp::Greater: return QStringLiteral("Supérieur à");
    case FilterOp::GreaterEqual: return QStringLiteral("Supérieur ou égal à");
    case FilterOp::BeginsWith: return QStringLiteral("Commence par");
    case FilterOp::EndsWith: return QStringLiteral("Finit par");
    case FilterOp::NotContains: return QStringLiteral("Ne contient pas");
    case FilterOp::IsNull: return QStringLiteral("Est vide");
    case FilterOp::NotNull: return QStringLiteral("N'est pas vide");
    }
    return QString();
}

GridModel::GridModel(QObject *parent) : QAbstractTableModel(parent) {}

void GridModel::setColumns(const std::vector<ColumnDef> &defs)
{
    beginResetModel();
    // Replacing the data drops the rows too, so everything holding row or column numbers is reset
    // before endResetModel() lets the views read again.
    m_data = GridData(defs);
    m_captions.clear();
    m_hints.clear();
    for (const ColumnDef &d : defs) {
        m_captions << d.name;
        m_hints << QString();
    }
    // Filters, footer kinds and footer totals run parallel to the columns: other methods index
    // them by data column and take their size as the column count.
    m_filters.assign(defs.size(), ColumnFilter());
    m_footerKinds.assign(defs.size(), TotalKind::None);
    m_footerTotals.assign(defs.size(), TotalAccumulator());
    m_sortCol = -1;
    m_groupCols.clear();
    m_groupTotals.clear();
    m_expanded.clear();
    m_strikeCol = -1;
    m_selected.clear();
    m_selectedCount = 0;
    m_order.clear();
    m_visible.clear();
    m_groups.clear();
    endResetModel();
    Q_EMIT rebuilt();
    Q_EMIT totalsChanged();
}

void GridModel::setLoading(bool loading)
{
    m_loading = loading;
    // Chunks that came in during a load may have left the order stale. One rebuild here replaces
    // one per chunk; without a postponed chunk nothing is recomputed.
    if (!loading && m_deferred) {
        m_deferred = false;
        rebuild();
    }
}

// Adds rows at the end of the data. In load order without groups the new rows can only land at the
// end of the view, so they are inserted there; a sort or grouping may place them anywhere and
// needs a full rebuild.
void GridModel::appendChunk(const GridData &chunk)
{
    const qint64 base = m_data.rowCount();
    m_data.append(chunk);
    // Done before the early returns, so that the selection flags cover every data row even while
    // the rebuild is postponed.
    m_selected.resize(size_t(m_data.rowCount()), false);
    if (m_sortCol >= 0 || !m_groupCols.isEmpty()) {
        if (m_loading) {
            m_deferred = true;
            return;
        }
        rebuild();
        return;
    }
    // The passing rows are collected first because beginInsertRows() needs their exact number
    // before the lists change.
    std::vector<qint64> added;
    for (qint64 r = base; r < m_data.rowCount(); ++r)
        if (passes(r))
            added.push_back(r);
    if (!added.empty()) {
        // The range is inclusive: with 100 visible rows and 3 added, it announces 100 to 102. The
        // lists grow only after this call, as rowCount() reads m_visible.
        beginInsertRows(QModelIndex(), int(m_visible.size()), int(m_visible.size() + added.size()) - 1);
        m_order.insert(m_order.end(), added.begin(), added.end());
        m_visible.insert(m_visible.end(), added.begin(), added.end());
        endInsertRows();
        // Only the new rows are added to the running totals, which already hold the earlier ones.
        for (qint64 r : added)
            addToFooter(r);
        Q_EMIT totalsChanged();
    }
}

// --- filtering -----------------------------------------------------------------------------------

namespace {

// Accepts a decimal comma and spaces between digit groups: "1 234,5" becomes "1234.5" and reads as
// 1234.5. Text with both separators, such as "1.234,5", ends up with two dots and fails, and the
// caller then compares as text.
bool parseNumber(const QString &t, double &d)
{
    bool ok = false;
    QString s = t.trimmed();
    s.replace(u',', u'.');
    s.remove(u' ');
    d = s.toDouble(&ok);
    return ok;
}

// Tries the formats in turn and takes the first valid date, returned as a Julian day so that days
// compare as plain integers. On failure jd is left untouched.
bool parseDay(const QString &t, qint64 &jd)
{
    const QString s = t.trimmed();
    for (const char *fmt : {"dd/MM/yyyy", "yyyy-MM-dd", "d/M/yyyy", "dd/MM/yy"}) {
        const QDate d = QDate::fromString(s, QString::fromLatin1(fmt));
        if (d.isValid()) {
            jd = d.toJulianDay();
            return true;
        }
    }
    return false;
}

} // namespace

// Tests one row against one column's filter. The value list and the typed condition must both
// hold, except that IsNull decides alone and NotNull ignores the typed text.
bool GridModel::matches(int col, const ColumnFilter &f, qint64 row) const
{
    const GridColumn &c = m_data.column(col);
    const bool null = c.isNull(row);
    // An empty text counts as empty just like a null, so both tests for emptiness treat the two
    // alike.
    if (f.op == FilterOp::IsNull)
        return null || (c.kind() == ColumnKind::Text && c.textAt(row).isEmpty());
    if (f.op == FilterOp::NotNull && (null || (c.kind() == ColumnKind::Text && c.textAt(row).isEmpty())))
        return false;
    // The list holds displayed texts, so the comparison is exact and case-sensitive on what the
    // cell shows, not on the stored value.
    if (!f.values.isEmpty() && !f.values.contains(c.display(row)))
        return false;
    if (f.text.isEmpty() || f.op == FilterOp::NotNull)
        return true;
    // Ordered comparisons on numbers and days where the value reads as one; texts otherwise.
    const bool ordered = f.op == FilterOp::Equal || f.op == FilterOp::NotEqual || f.op == FilterOp::Less ||
                         f.op == FilterOp::LessEqual || f.op == FilterOp::Greater || f.op == FilterOp::GreaterEqual;
    if (ordered) {
        int cmp = 0;
        bool done = false;
        if (isNumeric(c.kind())) {
            double d;
            if (parseNumber(f.text, d)) {
                // A null has no place in the order: it differs from every number, so it passes
                // NotEqual and fails the other five comparisons.
                if (null)
                    return f.op == FilterOp::NotEqual;
                const double v = c.numberAt(row);
                cmp = v < d ? -1 : (v > d ? 1 : 0);
                done = true;
            }
        } else if (c.kind() == ColumnKind::Date || c.kind() == ColumnKind::DateTime) {
            qint64 jd;
            if (parseDay(f.text, jd)) {
                if (null)
                    return f.op == FilterOp::NotEqual;
                // A date column already stores the Julian day, while a date-time stores
                // milliseconds and is cut down to its local day. A cell at 14:30 on 5 March
                // therefore equals a filter on 5 March.
                const qint64 v = c.kind() == ColumnKind::Date ? c.intAt(row)
                                                               : QDateTime::fromMSecsSinceEpoch(c.intAt(row)).date().toJulianDay();
                cmp = v < jd ? -1 : (v > jd ? 1 : 0);
                done = true;
            }
        }
        // Reached for text columns and for filter text that does not read as a number or day; the
        // displayed texts are then compared without regard to case.
        if (!done)
            cmp = QString::compare(c.display(row), f.text, Qt::CaseInsensitive);
        // The null tests matter for the text fallback, where a null would otherwise be ordered by
        // its displayed text.
        switch (f.op) {
        case FilterOp::Equal: return cmp == 0;
        case FilterOp::NotEqual: return cmp != 0;
        case FilterOp::Less: return !null && cmp < 0;
        case FilterOp::LessEqual: return !null && cmp <= 0;
        case FilterOp::Greater: return !null && cmp > 0;
        case FilterOp::GreaterEqual: return !null && cmp >= 0;
        default: break;
        }
    }
    const QString v = c.display(row);
    switch (f.op) {
    case FilterOp::Contains: return v.contains(f.text, Qt::CaseInsensitive);
    case FilterOp::NotContains: return !v.contains(f.text, Qt::CaseInsensitive);
    case FilterOp::BeginsWith: return v.startsWith(f.text, Qt::CaseInsensitive);
    case FilterOp::EndsWith: return v.endsWith(f.text, Qt::CaseInsensitive);
    default: return true;
    }
}

// A row must satisfy every active filter; inactive ones are skipped, so a row passes when none is
// set.
bool GridModel::passes(qint64 row) const
{
    for (int c = 0; c < int(m_filters.size()); ++c)
        if (m_filters[size_t(c)].isActive() && !matches(c, m_filters[size_t(c)], row))
            return false;
    return true;
}

bool GridModel::passesOtherFilters(qint64 row, int exceptCol) const
{
    for (int c = 0; c < int(m_filters.size()); ++c)
        if (c != exceptCol && m_filters[size_t(c)].isActive() && !matches(c, m_filters[size_t(c)], row))
            return false;
    return true;
}

void GridModel::setFilter(int col, const ColumnFilter &f)
{
    if (col < 0 || col >= int(m_filters.size()))
        return;
    m_filters[size_t(col)] = f;
    rebuild();
}

ColumnFilter GridModel::filter(int col) const
{
    return col >= 0 && col < int(m_filters.size()) ? m_filters[size_t(col)] : ColumnFilter();
}

void GridModel::clearFilters()
{
    // Assigning by the current size keeps one entry per column, which the indexing in passes()
    // relies on.
    m_filters.assign(m_filters.size(), ColumnFilter());
    rebuild();
}

FilterCriteria GridModel::filterCriteria() const
{
    FilterCriteria out;
    for (int c = 0; c < int(m_filters.size()); ++c)
        if (m_filters[size_t(c)].isActive())
            out.append({m_data.def(c).name, m_filters[size_t(c)]});
    return out;
}

void GridModel::setFilterCriteria(const FilterCriteria &criteria)
{
    // The criteria replace the whole filter state: columns they do not name lose their filter, and
    // if a name comes twice the last entry wins. The view is rebuilt once, after all are set.
    m_filters.assign(m_filters.size(), ColumnFilter());
    for (const auto &[name, f] : criteria) {
        const int c = m_data.columnIndex(name);
        if (c >= 0)
            m_filters[size_t(c)] = f;
    }
    rebuild();
}

// --- sorting and grouping ------------------------------------------------------------------------

int GridModel::compareRows(int col, qint64 a, qint64 b) const
{
    // Three-way comparison used for sorting and for splitting groups. Nulls equal each other and
    // come before any value, so they lead an ascending sort and end a descending one.
    const GridColumn &c = m_data.column(col);
    const bool na = c.isNull(a), nb = c.isNull(b);
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    switch (c.kind()) {
    // Follows the user's locale, so accented letters sort where the language puts them rather than
    // by character code.
    case ColumnKind::Text: return QString::localeAwareCompare(c.textAt(a), c.textAt(b));
    case ColumnKind::Float: {
        const double x = c.floatAt(a), y = c.floatAt(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
        const qint64 x = c.intAt(a), y = c.intAt(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    }
}

void GridModel::setSortColumn(int col, Qt::SortOrder order)
{
    m_sortCol = col;
    m_sortOrder = order;
    rebuild();
}

void GridModel::sort(int modelColumn, Qt::SortOrder order)
{
    // Model column 0 is the selection column, so sorting on it gives -1 and brings back the load
    // order.
    setSortColumn(modelColumn - 1, order);
}

void GridModel::setGroupColumns(const QList<int> &cols)
{
    m_groupCols = cols;
    // Expanded paths consist of the values of the group columns in order, so they lose their
    // meaning when the list is replaced.
    m_expanded.clear();
    rebuild();
}

// Ignores an unknown column or one already grouped; a position out of range appends. Expanded
// paths are kept: with "Lyon" open in a grouping by city, adding the year after it leaves Lyon
// open, whereas putting the year first makes the old path match no top-level group.
void GridModel::addGroupColumn(int col, int position)
{
    if (col < 0 || col >= dataColumnCount() || m_groupCols.contains(col))
        return;
    if (position < 0 || position > m_groupCols.size())
        m_groupCols.append(col);
    else
        m_groupCols.insert(position, col);
    rebuild();
}

void GridModel::removeGroupColumn(int col)
{
    // removeAll() returns the number removed, so a column that was not grouped costs no rebuild.
    if (m_groupCols.removeAll(col))
        rebuild();
}

void GridModel::setGroupFootersVisible(bool on)
{
    m_groupFooters = on;
    // Footers only add or remove visible lines; the row order and the totals stay as they are, so
    // the full rebuild is not needed.
    beginResetModel();
    rebuildVisible();
    endResetModel();
    Q_EMIT rebuilt();
}

void GridModel::setStrikeOutColumn(int col)
{
    m_strikeCol = col;
    if (!m_visible.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::FontRole});
}

// Recomputes everything derived from the data and the view state. The steps depend on each other:
// the groups are ranges in m_order, and the footer totals add up the rows it holds, so both come
// after filtering and ordering.
void GridModel::rebuild()
{
    beginResetModel();
    m_order.clear();
    const qint64 n = m_data.rowCount();
    bool anyFilter = false;
    for (const ColumnFilter &f : m_filters)
        anyFilter = anyFilter || f.isActive();
    m_order.reserve(size_t(n));
    for (qint64 r = 0; r < n; ++r)
        if (!anyFilter || passes(r))
            m_order.push_back(r);
    if (m_sortCol >= 0 && m_sortCol < dataColumnCount()) {
        const int col = m_sortCol;
        const bool desc = m_sortOrder == Qt::DescendingOrder;
        // The sort is stable, so equal rows keep their load order. Descending tests c > 0 rather
        // than negating the ascending test, which would call equal rows smaller than each other
        // and break the strict order std::stable_sort requires.
        std::stable_sort(m_order.begin(), m_order.end(), [&](qint64 a, qint64 b) {
            const int c = compareRows(col, a, b);
            return desc ? c > 0 : c < 0;
        });
    }
    // Runs after the sort to bring the rows of each group together, since rebuildVisible() starts
    // a new group wherever the value changes.
    if (!m_groupCols.isEmpty())
        orderForGroups(m_order, int(m_groupCols.size()), [this](int level, qint64 a, qint64 b) {
            return compareRows(m_groupCols[level], a, b);
        });
    rebuildVisible();
    computeFooter();
    endResetModel();
    Q_EMIT rebuilt();
    Q_EMIT totalsChanged();
}

// Lays out the visible lines from m_order and the set of expanded paths. Callers wrap it in a
// model reset, as the number and meaning of the rows change.
void GridModel::rebuildVisible()
{
    m_groups.clear();
    if (m_groupCols.isEmpty()) {
        m_visible = m_order;
        return;
    }
    m_visible.clear();
    // Recursive walk: each level splits its range where the group column's value changes.
    std::function<void(int, qint64, qint64, const QString &)> walk = [&](int level, qint64 first, qint64 last,
                                                                        const QString &parentPath) {
        const int col = m_groupCols[level];
        // Hands on the result of compareRows(), so 0 stands for the same group and any other value
        // for a different one.
        const auto sameGroup = [this](int lv, qint64 a, qint64 b) { return compareRows(m_groupCols[lv], a, b); };
        for (const GroupRun &run : groupRuns(m_order, first, last, level, sameGroup)) {
            const qint64 start = run.first, end = run.last;
            // The first row of the run supplies the value for the caption and the path, as the
            // rows of a run compare equal in this column.
            const QString value = m_data.display(m_order[size_t(start)], col);
            // The path joins the values from the top level down, each preceded by the separator
            // '\x1f'. Year 2024 and city Lyon give "\x1f2024\x1fLyon", so a Lyon under another
            // year expands on its own.
            Group g{level, start, end, grid::groupCaption(m_captions.value(col), value, end - start),
                    parentPath + u'\x1f' + value, false};
            const QString path = g.path;
            m_groups.push_back(g);
            // Taken after the push, the negated size is -(index + 1): the first group is stored as
            // -1, the second as -2, and -v - 1 turns -2 back into index 1. The offset keeps group
            // 0 apart from data row 0. The cast comes first because negating an unsigned size
            // would wrap.
            m_visible.push_back(-qint64(m_groups.size()));
            // A collapsed group adds only its own line. An expanded one adds its subgroups, or its
            // data rows at the last level, and then its footer if footers are on.
            if (m_expanded.contains(path)) {
                if (level + 1 < m_groupCols.size())
                    walk(level + 1, start, end, path);
                else
                    m_visible.insert(m_visible.end(), m_order.begin() + start, m_order.begin() + end);
                if (m_groupFooters) {
                    // The footer is a copy with the same range, level and path, so totals and
                    // selection work on it as on the group row.
                    Group f = g;
                    f.footer = true;
                    m_groups.push_back(f);
                    m_visible.push_back(-qint64(m_groups.size()));
                }
            }
        }
    };
    walk(0, 0, qint64(m_order.size()), QString());
}

void GridModel::setGroupExpanded(int visibleRow, bool expanded)
{
    if (rowKind(visibleRow) != GroupRow)
        return;
    // The reference points into m_groups, which rebuildVisible() clears, so the path must be used
    // before that call. Visible row numbers held by a caller may no longer fit afterwards.
    const Group &g = m_groups[size_t(-m_visible[size_t(visibleRow)] - 1)];
    if (expanded)
        m_expanded.insert(g.path);
    else
        m_expanded.remove(g.path);
    beginResetModel();
    rebuildVisible();
    endResetModel();
    Q_EMIT rebuilt();
}

bool GridModel::isGroupExpanded(int visibleRow) const
{
    if (rowKind(visibleRow) != GroupRow)
        return false;
    return m_expanded.contains(m_groups[size_t(-m_visible[size_t(visibleRow)] - 1)].path);
}

void GridModel::expandAll(bool expanded)
{
    m_expanded.clear();
    // Builds the paths exactly as rebuildVisible() does, or they would not match. Only rows that
    // pass the filter contribute, and the set absorbs the repeats.
    if (expanded && !m_groupCols.isEmpty()) {
        // every path of every level
        for (qint64 r : m_order) {
            QString path;
            for (int g : m_groupCols) {
                path += u'\x1f' + m_data.display(r, g);
                m_expanded.insert(path);
            }
        }
    }
    beginResetModel();
    rebuildVisible();
    endResetModel();
    Q_EMIT rebuilt();
}

GridModel::RowKind GridModel::rowKind(int visibleRow) const
{
    // A row out of range is reported as a data row, which keeps callers from indexing m_groups
    // with it; dataRowAt() then gives -1 for it.
    if (visibleRow < 0 || size_t(visibleRow) >= m_visible.size())
        return DataRow;
    const qint64 v = m_visible[size_t(visibleRow)];
    if (v >= 0)
        return DataRow;
    return m_groups[size_t(-v - 1)].footer ? GroupFooterRow : GroupRow;
}

qint64 GridModel::dataRowAt(int visibleRow) const
{
    if (visibleRow < 0 || size_t(visibleRow) >= m_visible.size())
        return -1;
    const qint64 v = m_visible[size_t(visibleRow)];
    return v >= 0 ? v : -1;
}

int GridModel::visibleRowOfDataRow(qint64 dataRow) const
{
    const auto it = std::find(m_visible.begin(), m_visible.end(), dataRow);
    return it == m_visible.end() ? -1 : int(it - m_visible.begin());
}

int GridModel::groupLevel(int visibleRow) const
{
    // Data rows lie one level below the deepest group: with two group columns the groups have
    // levels 0 and 1 and the data rows 2.
    if (rowKind(visibleRow) == DataRow)
        return int(m_groupCols.size());
    return m_groups[size_t(-m_visible[size_t(visibleRow)] - 1)].level;
}

QString GridModel::groupCaption(int visibleRow) const
{
    if (rowKind(visibleRow) == DataRow)
        return QString();
    return m_groups[size_t(-m_visible[size_t(visibleRow)] - 1)].caption;
}

std::pair<qint64, qint64> GridModel::groupRange(int visibleRow) const
{
    if (rowKind(visibleRow) == DataRow)
        return {0, 0};
    const Group &g = m_groups[size_t(-m_visible[size_t(visibleRow)] - 1)];
    return {g.first, g.last};
}

// --- totals ----------------------------------------------------------------------------------------

void GridModel::addCell(TotalAccumulator &t, int col, qint64 row) const
{
    // Feeds one cell to the accumulator in the form its column stores, so that integers and texts
    // are not first turned into doubles.
    const GridColumn &c = m_data.column(col);
    if (c.isNull(row))
        return t.addNull();
    switch (c.kind()) {
    case ColumnKind::Float: return t.addFloat(c.floatAt(row));
    case ColumnKind::Text: return t.addDecimal(c.textAt(row));
    default: return t.addInteger(c.intAt(row));
    }
}

// Starts every total afresh from the filtered rows. The accumulators are reset even when no total
// is wanted, so an old value does not linger; the walk over the rows is then skipped.
void GridModel::computeFooter()
{
    for (size_t c = 0; c < m_footerKinds.size(); ++c)
        m_footerTotals[c] = TotalAccumulator(m_footerKinds[c]);
    bool any = false;
    for (TotalKind k : m_footerKinds)
        any = any || k != TotalKind::None;
    if (!any)
        return;
    for (qint64 r : m_order)
        addToFooter(r);
}

void GridModel::addToFooter(qint64 r)
{
    for (int c = 0; c < int(m_footerKinds.size()); ++c)
        if (m_footerKinds[size_t(c)] != TotalKind::None)
            addCell(m_footerTotals[size_t(c)], c, r);
}

void GridModel::setFooterTotal(int col, TotalKind kind)
{
    if (col < 0 || col >= int(m_footerKinds.size()))
        return;
    // A sum over a column that is not numeric is turned into no total, whereas a count is allowed
    // on any column.
    if (kind == TotalKind::Sum && !isNumeric(m_data.def(col).kind))
        kind = TotalKind::None;
    m_footerKinds[size_t(col)] = kind;
    computeFooter();
    Q_EMIT totalsChanged();
}

TotalKind GridModel::footerTotal(int col) const
{
    return col >= 0 && col < int(m_footerKinds.size()) ? m_footerKinds[size_t(col)] : TotalKind::None;
}

double GridModel::footerValue(int col) const
{
    return col >= 0 && col < int(m_footerTotals.size()) ? m_footerTotals[size_t(col)].value() : 0;
}

// A count prints without decimals and a sum with two: 3 gives "3" and 1234.5 gives "1234.50".
static QString totalText(TotalKind k, double v)
{
    if (k == TotalKind::None)
        return QString();
    if (k == TotalKind::Count)
        return QString::number(qint64(v));
    return QString::number(v, 'f', 2);
}

QString GridModel::footerText(int col) const
{
    return totalText(footerTotal(col), footerValue(col));
}

void GridModel::setGroupTotals(const QList<QPair<int, TotalKind>> &totals)
{
    m_groupTotals.clear();
    // Drops unknown columns and sums over non-numeric ones, and keeps the rest in the given order,
    // which is also the order groupTotalText() shows them in.
    for (const auto &t : totals)
        if (t.first >= 0 && t.first < dataColumnCount() && (t.second != TotalKind::Sum || isNumeric(m_data.def(t.first).kind)))
            m_groupTotals.append(t);
    // Group totals are computed when a cell is asked for, so a repaint is enough. Where there are
    // groups there is at least one visible row, which makes both corner indexes valid.
    if (!m_groups.empty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    Q_EMIT totalsChanged();
}

void GridModel::addGroupTotal(int col, TotalKind kind)
{
    // Works on a copy because setGroupTotals() clears the member before it reads its argument.
    auto t = m_groupTotals;
    t.append({col, kind});
    setGroupTotals(t);
}

void GridModel::removeGroupTotals(int col)
{
    auto t = m_groupTotals;
    if (col < 0)
        t.clear();
    else
        t.erase(std::remove_if(t.begin(), t.end(), [col](const auto &p) { return p.first == col; }), t.end());
    setGroupTotals(t);
}

// Walks the group's whole range on each call, including rows in collapsed subgroups; nothing is
// cached, so the cost grows with the size of the group.
double GridModel::groupValue(const Group &g, int col, TotalKind kind) const
{
    TotalAccumulator t(kind);
    for (qint64 i = g.first; i < g.last; ++i)
        addCell(t, col, m_order[size_t(i)]);
    return t.value();
}

QString GridModel::groupTotalText(int visibleRow, int col) const
{
    if (rowKind(visibleRow) == DataRow)
        return QString();
    const Group &g = m_groups[size_t(-m_visible[size_t(visibleRow)] - 1)];
    // One column may carry several totals: a count of 3 and a sum of 150 show as "3 / 150.00".
    QStringList parts;
    for (const auto &t : m_groupTotals)
        if (t.first == col)
            parts << totalText(t.second, groupValue(g, col, t.second));
    return parts.join(QStringLiteral(" / "));
}

// --- selection -------------------------------------------------------------------------------------

void GridModel::setSelected(qint64 dataRow, bool on)
{
    // An unchanged state returns early, which keeps the count exact and sends no signals.
    if (dataRow < 0 || size_t(dataRow) >= m_selected.size() || m_selected[size_t(dataRow)] == on)
        return;
    m_selected[size_t(dataRow)] = on;
    m_selectedCount += on ? 1 : -1;
    // the views repaint what they show; no search for the row's position
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    Q_EMIT selectionChanged();
}

void GridModel::selectVisibleRow(int visibleRow, bool on)
{
    if (rowKind(visibleRow) == DataRow) {
        setSelected(dataRowAt(visibleRow), on);
        return;
    }
    const auto [first, last] = groupRange(visibleRow);
    // The range covers rows hidden in collapsed groups too. Only flags that really change move the
    // count, so a partly selected group is not counted twice.
    for (qint64 i = first; i < last; ++i) {
        const qint64 r = m_order[size_t(i)];
        if (m_selected[size_t(r)] != on) {
            m_selected[size_t(r)] = on;
            m_selectedCount += on ? 1 : -1;
        }
    }
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    Q_EMIT selectionChanged();
}

void GridModel::selectAll(bool on)
{
    // Clears the flags of all data rows, also those the filter hides, so that the count can simply
    // be set to the number of filtered rows.
    std::fill(m_selected.begin(), m_selected.end(), false);
    m_selectedCount = 0;
    if (on) {
        for (qint64 r : m_order)
            m_selected[size_t(r)] = true;
        m_selectedCount = qint64(m_order.size());
    }
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    Q_EMIT selectionChanged();
}

std::vector<qint64> GridModel::selectedRows() const
{
    std::vector<qint64> out;
    if (m_selectedCount == 0)
        return out;
    // Going through m_order gives the view's order and leaves out selected rows that the filter
    // hides, though their flags stay set.
    for (qint64 r : m_order)
        if (m_selected[size_t(r)])
            out.push_back(r);
    return out;
}

// --- model interface -------------------------------------------------------------------------------

int GridModel::rowCount(const QModelIndex &parent) const
{
    // The model is a flat table, so an item has no children, even a group row.
    return parent.isValid() ? 0 : int(m_visible.size());
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : dataColumnCount() + 1;
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_visible.size())
        return QVariant();
    const int vr = index.row();
    const int col = index.column() - 1;
    const RowKind kind = rowKind(vr);
    // Answered before the split by row kind, so a view can ask any column of any row what it is.
    if (role == RowKindRole)
        return int(kind);
    if (kind != DataRow) {
        const Group &g = m_groups[size_t(-m_visible[size_t(vr)] - 1)];
        if (role == Qt::CheckStateRole && index.column() == 0 && kind == GroupRow) {
            // The box of a group row is derived from its rows: with 5 rows, 0 selected is
            // unchecked, 5 checked and 2 partly checked. The count runs again at each request.
            qint64 n = 0;
            for (qint64 i = g.first; i < g.last; ++i)
                n += m_selected[size_t(m_order[size_t(i)])] ? 1 : 0;
            return n == 0 ? Qt::Unchecked : (n == g.last - g.first ? Qt::Checked : Qt::PartiallyChecked);
        }
        if (role == Qt::DisplayRole) {
            // The caption stands in the first data column, indented by four spaces per level,
            // behind an arrow for open or closed. Totals appear in the footer rows only.
            if (kind == GroupRow && index.column() == 1)
                return QString(g.level * 4, u' ') + (m_expanded.contains(g.path) ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + g.caption;
            if (kind == GroupFooterRow && col >= 0)
                return groupTotalText(vr, col);
        }
        if (role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        if (role == Qt::BackgroundRole)
            return QApplication::palette().alternateBase();
        return QVariant();
    }
    const qint64 r = m_visible[size_t(vr)];
    if (index.column() == 0)
        return role == Qt::CheckStateRole ? QVariant(m_selected[size_t(r)] ? Qt::Checked : Qt::Unchecked) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        // Booleans are drawn as check boxes, so they give no display text; the tooltip still does.
        // A null boolean has no box either, which tells it from false.
        if (m_data.def(col).kind == ColumnKind::Boolean)
            return QVariant();
        return m_data.display(r, col);
    case Qt::ToolTipRole:
        return m_data.display(r, col);
    case Qt::CheckStateRole:
        if (m_data.def(col).kind == ColumnKind::Boolean && !m_data.column(col).isNull(r))
            return m_data.column(col).intAt(r) ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::EditRole:
    case ValueRole:
        return m_data.value(r, col);
    case DataRowRole:
        return r;
    case Qt::TextAlignmentRole:
        return isNumeric(m_data.def(col).kind) ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::FontRole:
        // A null in the strike-out column counts as false and leaves the row as it is.
        if (m_strikeCol >= 0 && !m_data.column(m_strikeCol).isNull(r) && m_data.column(m_strikeCol).numberAt(r) != 0) {
            QFont f;
            f.setStrikeOut(true);
            return f;
        }
        return QVariant();
    case Qt::BackgroundRole:
        if (m_selected[size_t(r)])
            return QApplication::palette().highlight().color().lighter(170);
        return QVariant();
    default:
        return QVariant();
    }
}

bool GridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || index.column() != 0)
        return false;
    // Only a full check selects; any other state deselects. On a group row this sets all its rows.
    selectVisibleRow(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (section == 0) {
        if (role == Qt::DisplayRole) {
            const bool all = !m_order.empty() && m_selectedCount == qint64(m_order.size());
            return all ? QStringLiteral("☑") : (m_selectedCount ? QStringLiteral("◩") : QStringLiteral("☐"));
        }
        return QVariant();
    }
    const int col = section - 1;
    if (role == Qt::DisplayRole)
        return m_captions.value(col);
    // Without a hint the caption serves as tooltip, which helps where a narrow column cuts it off.
    if (role == Qt::ToolTipRole)
        return m_hints.value(col).isEmpty() ? m_captions.value(col) : m_hints.value(col);
    return QVariant();
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0 && rowKind(index.row()) != GroupFooterRow)
        f |= Qt::ItemIsUserCheckable;
    // Group rows and footers cannot start a drag, as they stand for no single data row.
    if (rowKind(index.row()) == DataRow)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList GridModel::mimeTypes() const
{
    return {rowsMimeType(), QStringLiteral("text/plain")};
}

QMimeData *GridModel::mimeData(const QModelIndexList &indexes) const
{
    // The selected rows when the dragged row is one of them, otherwise the dragged rows.
    std::vector<qint64> rows;
    bool draggedSelected = false;
    for (const QModelIndex &i : indexes) {
        const qint64 r = dataRowAt(i.row());
        // A view passes one index per cell, so a selected row of five columns comes five times and
        // must be kept once. Group rows give -1 and are skipped.
        if (r >= 0 && std::find(rows.begin(), rows.end(), r) == rows.end())
            rows.push_back(r);
        draggedSelected = draggedSelected || isSelected(r);
    }
    if (draggedSelected)
        rows = selectedRows();
    // A null result tells the view that there is nothing to drag.
    if (rows.empty())
        return nullptr;
    GridDrop drop;
    QStringList lines;
    // The columns go by their defined names, not the captions, which can be changed. Every data
    // column is included, whatever the view shows.
    for (int c = 0; c < dataColumnCount(); ++c)
        drop.columns << m_data.def(c).name;
    for (qint64 r : rows) {
        QVariantList values;
        QStringList cells;
        for (int c = 0; c < dataColumnCount(); ++c) {
            // Each row is carried twice: as typed values for the grid format, and as displayed
            // texts, separated by tabs and line breaks, for the plain text.
            values << m_data.value(r, c);
            cells << m_data.display(r, c);
        }
        drop.rows << values;
        lines << cells.join(u'\t');
    }
    QMimeData *mime = gridRowsMimeData(drop, lines.join(u'\n'));
    return mime;
}

void GridModel::setColumnCaption(int col, const QString &caption)
{
    if (col < 0 || col >= m_captions.size())
        return;
    m_captions[col] = caption;
    // Header sections count the selection column, hence the shift by one.
    Q_EMIT headerDataChanged(Qt::Horizontal, col + 1, col + 1);
}

QString GridModel::columnCaption(int col) const
{
    return m_captions.value(col);
}

void GridModel::setColumnHint(int col, const QString &hint)
{
    if (col >= 0 && col < m_hints.size())
        m_hints[col] = hint;
}

} // namespace grid
