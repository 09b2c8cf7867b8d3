/*
 * Backs editable grids: it parses and formats decimals and dates, maps lookup keys to texts, and
 * presents records as a Qt table model with optional groups, footer totals and a new-item row.
 * EditModel tells rows, which views see, from records, which the storage holds; the numbers match
 * without grouping, and m_layout and m_rowOfRecord translate between them otherwise. An edit
 * enters through setData, goes by editValue to the storage's setValue, and returns as cellChanged,
 * which repaints cells or lays the groups out anew. MemoryTableModel is a storage held in memory
 * that wraps its changes in the model's begin and end calls.
 */
#include "platform/grid/GridEditing.h"

#include "platform/error/Error.h"
#include "platform/grid/GridDrop.h"
#include "platform/grid/GridGroups.h"
#include "platform/grid/GridModel.h"
#include "platform/messages/Messages.h"

#include <QColor>
#include <QFont>
#include <QDate>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace grid {

namespace {

const QChar kNoBreakSpace(0x00A0);

class EditError : public tarsel::Error
{
public:
    using tarsel::Error::Error;
};

// Covers the plain, no-break and narrow no-break spaces, so the grouping that formatDecimal writes
// can be read back.
bool isGroupSpace(QChar c)
{
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

} // namespace

// --- decimal text --------------------------------------------------------------------------------------

std::optional<QString> normalizeDecimal(const QString &typed, int maxDecimals)
{
    // Yields one canonical text with a point and no grouping, working on characters so that no
    // digit is lost to a double. With two decimals allowed, "1 234,50" gives "1234.5" and ",5"
    // gives "0.5".
    const QString t = typed.trimmed();
    QString intPart, frac;
    bool neg = false, point = false;
    int i = 0;
    // A sign is accepted in first place; further on it falls to the refusal at the end of the
    // loop.
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        neg = t[i] == u'-';
        ++i;
    }
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        // The first point or comma switches the digits over to the fraction. A comma is thus never
        // a thousands separator, and a second separator refuses the text.
        if (c >= u'0' && c <= u'9')
            (point ? frac : intPart) += c;
        else if ((c == u'.' || c == u',') && !point)
            point = true;
        else if (isGroupSpace(c) && !point && !intPart.isEmpty())
            continue;
        else
            return std::nullopt;
    }
    // A lone sign or separator, or empty input, holds no digit and is no number.
    if (intPart.isEmpty() && frac.isEmpty())
        return std::nullopt;
    // Trailing zeros go before the length test, so "1,230" fits two decimals while "1,234" is
    // refused instead of rounded.
    while (frac.endsWith(u'0'))
        frac.chop(1);
    if (frac.size() > maxDecimals)
        return std::nullopt;
    // One digit is kept so that "000" becomes "0" and not an empty text.
    while (intPart.size() > 1 && intPart.startsWith(u'0'))
        intPart.remove(0, 1);
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    QString out = intPart;
    if (!frac.isEmpty())
        out += u'.' + frac;
    // Zero carries no sign: "-0,00" has become "0" by now and stays so.
    if (neg && out != QLatin1String("0"))
        out.prepend(u'-');
    return out;
}

QString formatDecimal(const QVariant &value, int minDecimals, int maxDecimals)
{
    if (value.isNull() || !value.isValid())
        return QString();
    // Display only: rounding to the shown decimals goes through the C locale's fixed notation.
    bool ok = false;
    const double d = value.typeId() == QMetaType::QString ? value.toString().trimmed().toDouble(&ok) : value.toDouble(&ok);
    // Text that is not a number is shown as it stands rather than hidden.
    if (!ok)
        return value.toString();
    QString s = QLocale::c().toString(d, 'f', maxDecimals);
    const int dot = s.indexOf(u'.');
    if (dot >= 0) {
        int keep = s.size();
        while (keep > dot + 1 + minDecimals && s[keep - 1] == u'0')
            --keep;
        // When no decimal is left the point goes as well, so 3 with a minimum of 0 shows "3".
        if (keep == dot + 1)
            keep = dot;
        s.truncate(keep);
    }
    const bool neg = s.startsWith(u'-');
    if (neg)
        s.remove(0, 1);
    // The sign is already off, so end counts digits alone. For 1234 it is 4, and the separator
    // falls before index 1, where three digits remain.
    const int end = s.indexOf(u'.') >= 0 ? s.indexOf(u'.') : s.size();
    QString grouped;
    for (int i = 0; i < end; ++i) {
        if (i > 0 && (end - i) % 3 == 0)
            grouped += kNoBreakSpace;
        grouped += s[i];
    }
    if (end < s.size())
        grouped += u',' + s.mid(end + 1);
    // A negative value rounded to nothing loses its sign: -0.004 at two fixed decimals shows
    // "0,00". Some digit from 1 to 9 has to remain for the minus to return.
    if (neg && grouped.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        grouped.prepend(u'-');
    return grouped;
}

// --- lookup lists ----------------------------------------------------------------------------------------

LookupList::LookupList(const QStringList &columns, const QString &keyColumn, const QString &displayColumn)
    : m_columns(columns)
{
    // Both columns are resolved once here, and the constructor throws if either is missing, so
    // later lookups can rely on the two indexes. Until setShownColumns is called the list shows
    // the display column alone.
    m_key = columnIndex(keyColumn);
    m_display = columnIndex(displayColumn);
    if (m_key < 0 || m_display < 0)
        throw EditError(QStringLiteral("Liste de choix sans colonne %1 ou %2").arg(keyColumn, displayColumn));
    m_shown = {m_columns[m_display]};
}

std::shared_ptr<LookupList> LookupList::fromResult(const pg::PgResult &r, const QString &keyColumn,
                                                   const QString &displayColumn, const QStringList &shown)
{
    auto list = std::make_shared<LookupList>(r.columnNames(), keyColumn, displayColumn);
    QList<QVariantList> rows;
    rows.reserve(r.rowCount());
    // Cells are copied out in the result's column order, the order in which the key and display
    // indexes were resolved.
    for (int i = 0; i < r.rowCount(); ++i) {
        QVariantList row;
        for (int c = 0; c < r.columnCount(); ++c)
            row << r.value(i, c);
        rows << row;
    }
    list->setRows(rows);
    if (!shown.isEmpty())
        list->setShownColumns(shown);
    return list;
}

int LookupList::columnIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void LookupList::setShownColumns(const QStringList &columns)
{
    // The names are checked before the assignment, so a refused call leaves the former choice in
    // place.
    for (const QString &c : columns)
        if (columnIndex(c) < 0)
            throw EditError(QStringLiteral("Liste de choix sans colonne %1").arg(c));
    m_shown = columns;
}

void LookupList::setRows(const QList<QVariantList> &rows)
{
    m_rows = rows;
}

void LookupList::appendRow(const QVariantList &row)
{
    m_rows << row;
}

// Scans from the top and returns the first match. The text comparison lets a key held as the
// integer 5 match one given as the text "5".
int LookupList::rowOfKey(const QVariant &key) const
{
    if (key.isNull() || !key.isValid())
        return -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        const QVariant k = this->key(i);
        if (k == key || (!k.isNull() && k.toString() == key.toString()))
            return i;
    }
    return -1;
}

// A key absent from the list gives an empty text, the same as a Null key.
QString LookupList::displayOfKey(const QVariant &key) const
{
    const int r = rowOfKey(key);
    return r < 0 ? QString() : display(r);
}

// Returns row numbers in list order. The typed text may stand anywhere in the display, so "ea"
// finds "Pear", and empty input keeps the whole list.
QList<int> LookupList::matching(const QString &typed) const
{
    QList<int> out;
    for (int i = 0; i < m_rows.size(); ++i)
        if (typed.isEmpty() || display(i).contains(typed, Qt::CaseInsensitive))
            out << i;
    return out;
}

// --- columns ---------------------------------------------------------------------------------------------

namespace {
EditColumn makeColumn(const QString &name, const QString &caption, EditorKind kind)
{
    EditColumn c;
    c.name = name;
    c.caption = caption;
    c.kind = kind;
    return c;
}
} // namespace

EditColumn EditColumn::text(const QString &name, const QString &caption) { return makeColumn(name, caption, EditorKind::Text); }
EditColumn EditColumn::check(const QString &name, const QString &caption) { return makeColumn(name, caption, EditorKind::Check); }
EditColumn EditColumn::date(const QString &name, const QString &caption) { return makeColumn(name, caption, EditorKind::Date); }
EditColumn EditColumn::dateTime(const QString &name, const QString &caption) { return makeColumn(name, caption, EditorKind::DateTime); }

EditColumn EditColumn::spin(const QString &name, const QString &caption, int minimum, int maximum)
{
    EditColumn c = makeColumn(name, caption, EditorKind::Spin);
    c.minimum = minimum;
    c.maximum = maximum;
    return c;
}

EditColumn EditColumn::percent(const QString &name, const QString &caption, int decimals, int maxDecimals)
{
    EditColumn c = makeColumn(name, caption, EditorKind::Percent);
    c.decimals = decimals;
    // The maximum is raised to the minimum when it is lower: 4 and 2 give 4 and 4. formatDecimal
    // writes the maximum first and can only cut zeros, so it could not reach four decimals from
    // two.
    c.maxDecimals = std::max(decimals, maxDecimals);
    return c;
}

EditColumn EditColumn::amount(const QString &name, const QString &caption, int decimals, int maxDecimals)
{
    EditColumn c = makeColumn(name, caption, EditorKind::Amount);
    c.decimals = decimals;
    c.maxDecimals = std::max(decimals, maxDecimals);
    return c;
}

EditColumn EditColumn::lookupOf(const QString &name, const QString &caption, std::shared_ptr<LookupList> list)
{
    EditColumn c = makeColumn(name, caption, EditorKind::Lookup);
    // The list is held by shared pointer, so columns given the same pointer see the same rows.
    c.lookup = std::move(list);
    return c;
}

// The kind is passed apart from the column because editorAt may choose another one per row, and
// totals choose their own.
QString displayText(const EditColumn &column, EditorKind kind, const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return kind == EditorKind::Check ? QString() : column.nullText;
    switch (kind) {
    case EditorKind::Lookup:
        // Without a list the raw key is shown.
        return column.lookup ? column.lookup->displayOfKey(value) : value.toString();
    case EditorKind::Check:
        // The tick is drawn from the check state, so the cell has no text.
        return QString();
    case EditorKind::Date: {
        // A date with a time is cut to its day; a value that is no date falls back to its own
        // text.
        const QDate d = value.typeId() == QMetaType::QDateTime ? value.toDateTime().date() : value.toDate();
        return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : value.toString();
    }
    case EditorKind::DateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? dt.toString(dateTimeFormat()) : value.toString();
    }
    case EditorKind::Percent:
        // The sign is appended without scaling: with two decimals 5.5 shows "5,50 %", not 550.
        return formatDecimal(value, column.decimals, column.maxDecimals) + QStringLiteral(" %");
    case EditorKind::Amount:
        return formatDecimal(value, column.decimals, column.maxDecimals);
    case EditorKind::Spin:
    case EditorKind::Text:
        break;
    }
    return value.toString();
}

QDateTime parseDateTime(const QString &typed)
{
    const QString t = typed.simplified();
    const QString full = dateTimeFormat();
    // Tries the full form, then the form without seconds, then the date alone, the shorter ones
    // being cut from the full one. "31/12/2026 23:59" matches the second, and "31/12/2026" matches
    // the third and means midnight.
    for (const QString &format : {full, full.left(full.lastIndexOf(u':')), full.left(full.indexOf(u' '))}) {
        const QDateTime dt = QDateTime::fromString(t, format);
        if (dt.isValid())
            return dt;
    }
    return QDateTime();
}

bool editedValue(const QVariant &value, int role, QVariant &out)
{
    // A check state becomes a boolean, with a partial check counting as false. For roles other
    // than these two, out is left untouched.
    if (role == Qt::CheckStateRole)
        out = value.toInt() == Qt::Checked;
    else if (role == Qt::EditRole)
        out = value;
    else
        return false;
    return true;
}

// --- the editable models ---------------------------------------------------------------------------------

EditModel::EditModel(QObject *parent) : QAbstractTableModel(parent) {}

void EditModel::setEditColumns(const QList<EditColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    // The footer lists are remade at the new column count, since they are indexed by column.
    // Footer totals and grouping are lost here, so they have to be set after the columns.
    m_footerKinds = QList<TotalKind>(columns.size(), TotalKind::None);
    m_footerFormats = QStringList(columns.size(), QString());
    m_groupCol = -1;
    m_groupSums.clear();
    m_unplaced.clear();
    // The group column is already off at this point, so setLayout also empties the record-to-row
    // map.
    setLayout({});
    endResetModel();
    Q_EMIT footerTotalsChanged();
}

void EditModel::setFooterTotal(int col, TotalKind kind, const QString &format)
{
    // A column out of range is ignored without an error.
    if (col < 0 || col >= m_footerKinds.size())
        return;
    m_footerKinds[col] = kind;
    m_footerFormats[col] = format;
    Q_EMIT footerTotalsChanged();
}

bool EditModel::hasFooterTotals() const
{
    return std::any_of(m_footerKinds.cbegin(), m_footerKinds.cend(), [](TotalKind k) { return k != TotalKind::None; });
}

TotalAccumulator EditModel::footerTotalOf(int col, const std::function<bool(int row)> &counted) const
{
    // Adds up the raw values by record, so caption, footer and new-item rows never enter a total.
    // An empty counted function takes the records without a filter.
    TotalAccumulator t(footerTotal(col));
    if (t.kind() == TotalKind::None)
        return t;
    const QString &name = m_columns[col].name;
    const int n = recordCount();
    for (int r = 0; r < n; ++r)
        if (!counted || counted(r))
            t.add(value(r, name));
    return t;
}

QString EditModel::totalText(int col, const TotalAccumulator &t) const
{
    switch (t.kind()) {
    case TotalKind::None: return QString();
    case TotalKind::Count: return QString::number(t.count());
    case TotalKind::Sum: {
        const EditColumn &c = m_columns[col];
        // Amount and percent sums keep the column's decimals. Other columns use plain text, since
        // a lookup column would otherwise search its list for the sum as if it were a key.
        const EditorKind kind = c.kind == EditorKind::Percent || c.kind == EditorKind::Amount ? c.kind : EditorKind::Text;
        return displayText(c, kind, t.sumText());
    }
    }
    return QString();
}

QString EditModel::footerText(int col, const std::function<bool(int row)> &counted) const
{
    const TotalAccumulator t = footerTotalOf(col, counted);
    if (t.kind() == TotalKind::None)
        return QString();
    const QString text = totalText(col, t);
    const QString &format = m_footerFormats[col];
    // A non-empty format carries %1 where the total goes, as in "Total : %1".
    return format.isEmpty() ? text : format.arg(text);
}

// --- grouping ----------------------------------------------------------------------------------------------

void EditModel::setGroupColumn(int col, const QList<int> &sumColumns)
{
    // A column out of range turns grouping off. The group column and sums are set before
    // layoutRecords reads them, and the reset shows views the change in one step.
    beginResetModel();
    m_groupCol = col >= 0 && col < m_columns.size() ? col : -1;
    m_groupSums = sumColumns;
    layoutRecords();
    endResetModel();
}

int EditModel::compareGroupValues(int a, int b) const
{
    const EditColumn &c = m_columns[m_groupCol];
    const QVariant va = value(a, c.name), vb = value(b, c.name);
    const bool na = va.isNull(), nb = vb.isNull();
    // Nulls sort before other values and equal one another, so they gather in one group at the
    // front.
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    if (c.kind == EditorKind::Lookup && c.lookup) {
        // In the order of the texts shown; two keys that show alike still make two groups.
        if (const int t = QString::localeAwareCompare(c.lookup->displayOfKey(va), c.lookup->displayOfKey(vb)))
            return t;
    }
    // Lookup keys with equal texts come down here and are told apart by the key itself.
    const QPartialOrdering o = QVariant::compare(va, vb);
    if (o == QPartialOrdering::Less)
        return -1;
    if (o == QPartialOrdering::Greater)
        return 1;
    if (o == QPartialOrdering::Equivalent)
        return 0;
    return QString::compare(va.toString(), vb.toString()); // values of kinds that do not compare
}

// Works the rows out without touching the model, so regroup can compare the result with the
// current layout. Values B, A, B in records 0 to 2 give, with A first, seven rows: caption, 1,
// footer, caption, 0, 2, footer.
EditModel::Layout EditModel::computeLayout() const
{
    Layout l;
    if (m_groupCol < 0)
        return l;
    const int n = recordCount();
    std::vector<int> order;
    order.reserve(size_t(n));
    // Records not yet placed are held back from the groups and listed at the end.
    for (int r = 0; r < n; ++r)
        if (!m_unplaced.contains(r))
            order.push_back(r);
    const auto compare = [this](int, int a, int b) { return compareGroupValues(a, b); };
    orderForGroups(order, 1, compare);
    const EditColumn &c = m_columns[m_groupCol];
    const QString caption = c.caption.isEmpty() ? c.name : c.caption;
    // A run is a range of order whose end is exclusive, so last minus first is its number of
    // records. The first record speaks for the run, because its records compare equal.
    for (const GroupRun &run : groupRuns(order, 0, qint64(order.size()), 0, compare)) {
        const int g = int(l.groups.size());
        l.groups.emplace_back(order.begin() + run.first, order.begin() + run.last);
        l.captions.push_back(groupCaption(caption, displayText(c, c.kind, value(order[size_t(run.first)], c.name)),
                                          run.last - run.first));
        // Captions and footers carry record -1, which is how rowKind and recordOfRow recognise
        // them.
        l.rows.push_back({-1, g, false});
        for (int r : l.groups.back())
            l.rows.push_back({r, g, false});
        l.rows.push_back({-1, g, true});
    }
    // Group -1 marks a row outside the groups, with neither caption nor footer. The test drops
    // numbers that no longer exist in the storage.
    for (int r : m_unplaced)
        if (r < n)
            l.rows.push_back({r, -1, false});
    return l;
}

// Sends no signal, so callers wrap it in a reset. It also rebuilds the inverse map, where -1 means
// that a record has no row.
void EditModel::setLayout(Layout layout)
{
    m_layout = std::move(layout);
    m_rowOfRecord.assign(m_groupCol >= 0 ? size_t(recordCount()) : 0, -1);
    for (size_t i = 0; i < m_layout.rows.size(); ++i)
        if (const int r = m_layout.rows[i].record; r >= 0 && size_t(r) < m_rowOfRecord.size())
            m_rowOfRecord[size_t(r)] = int(i);
}

// Returns true when it has reset the model, and callers then skip their own dataChanged. The
// layout is computed in full even for one changed cell. With placed false, a newly inserted record
// stays at the bottom.
bool EditModel::regroup(int record, bool placed)
{
    if (placed)
        m_unplaced.removeAll(record);
    Layout l = computeLayout();
    if (l == m_layout)
        return false;
    // The record moved to another group, or a group came or went: the rows are laid out anew and
    // the views follow the current record.
    beginResetModel();
    setLayout(std::move(l));
    endResetModel();
    return true;
}

void EditModel::groupFooterChanged(int row)
{
    if (m_groupCol < 0 || row < 0 || row >= int(m_layout.rows.size()) || m_columns.isEmpty())
        return;
    // A group's footer comes after its records, so searching downwards from the row finds it. Rows
    // outside the groups have group -1 and end the search at once.
    const int g = m_layout.rows[size_t(row)].group;
    for (size_t i = size_t(row); g >= 0 && i < m_layout.rows.size(); ++i)
        if (m_layout.rows[i].footer && m_layout.rows[i].group == g) {
            Q_EMIT dataChanged(index(int(i), 0), index(int(i), int(m_columns.size()) - 1));
            return;
        }
}

EditModel::RowKind EditModel::rowKind(int row) const
{
    // The new-item row lies past the layout, so it is tested before the layout is indexed.
    if (isNewItemRow(row))
        return NewItemRow;
    if (m_groupCol >= 0 && row >= 0 && row < int(m_layout.rows.size()) && m_layout.rows[size_t(row)].record < 0)
        return m_layout.rows[size_t(row)].footer ? GroupFooterRow : GroupCaptionRow;
    return RecordRow;
}

int EditModel::recordOfRow(int row) const
{
    // Without grouping, rows and records share their numbers. With it, captions and footers give
    // -1, and the new-item row gives the number that the next record will have.
    if (m_groupCol < 0)
        return row;
    if (row >= 0 && row < int(m_layout.rows.size()))
        return m_layout.rows[size_t(row)].record;
    return isNewItemRow(row) ? recordCount() : -1;
}

int EditModel::rowOfRecord(int record) const
{
    if (m_groupCol < 0)
        return record >= 0 && record < rowCount() ? record : -1;
    if (record >= 0 && size_t(record) < m_rowOfRecord.size())
        return m_rowOfRecord[size_t(record)];
    // The record about to be created maps to the new-item row, just past the layout.
    return m_newItemRow && record == recordCount() ? int(m_layout.rows.size()) : -1;
}

QVariant EditModel::groupRowData(const LayoutRow &r, int col, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        // The caption text sits in the first column and the other cells of the row stay empty.
        if (!r.footer)
            return col == 0 ? QVariant(m_layout.captions[size_t(r.group)]) : QVariant();
        if (m_groupSums.contains(col)) {
            // The sum is taken afresh from the group's records at each request, so repainting the
            // footer is enough after an edit.
            TotalAccumulator t(TotalKind::Sum);
            for (int rec : m_layout.groups[size_t(r.group)])
                t.add(value(rec, m_columns[col].name));
            return totalText(col, t);
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        return r.footer ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::FontRole: {
        QFont f;
        f.setBold(true);
        return f;
    }
    case Qt::BackgroundRole:
        return QColor(236, 236, 236);
    default:
        return QVariant();
    }
}

// Call it before the storage grows. The row goes to the end of the laid-out rows, ahead of any
// new-item row, and the flag silences rowChanged and cellChanged until endInsertRecord.
void EditModel::beginInsertRecord(int record)
{
    Q_UNUSED(record);
    const int row = layoutRowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_insertingRecord = true;
}

void EditModel::endInsertRecord(int record)
{
    m_insertingRecord = false;
    if (m_groupCol >= 0) {
        // The new record still has an empty group value, so it waits at the bottom until that
        // column is set or the whole row is announced. Otherwise it would jump into the Null group
        // while being typed.
        m_unplaced << record;
        // The layout and its map have to include the row before endInsertRows, because views then
        // ask for its data.
        m_layout.rows.push_back({record, -1, false});
        if (size_t(record) >= m_rowOfRecord.size())
            m_rowOfRecord.resize(size_t(record) + 1, -1);
        m_rowOfRecord[size_t(record)] = int(m_layout.rows.size()) - 1;
    }
    endInsertRows();
}

// Forgets which records were waiting, so they take their groups too. It sends no signal and has to
// run inside a model reset.
void EditModel::layoutRecords()
{
    m_unplaced.clear();
    setLayout(computeLayout());
}

void EditModel::lookupsChanged()
{
    // New list contents can change captions, group order and row positions, so a grouped model is
    // laid out again. Ungrouped cells just need repainting.
    if (m_groupCol >= 0)
        resetRows();
    else if (rowCount() > 0 && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, int(m_columns.size()) - 1));
}

void EditModel::resetRows()
{
    beginResetModel();
    layoutRecords();
    endResetModel();
}

int EditModel::columnOf(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

EditorKind EditModel::editorAt(int row, int col) const
{
    const EditColumn &c = m_columns[col];
    // The row here is a record number. The callback gets a reader for that record's values, and
    // the new-item row, whose number equals recordCount, keeps the column's own kind.
    if (c.editorOfRow && row >= 0 && row < recordCount())
        return c.editorOfRow([this, row](const QString &column) { return value(row, column); });
    return c.kind;
}

const EditColumn *EditModel::editColumnAt(const QModelIndex &index) const
{
    // The pointer leads into m_columns and does not outlive a call to setEditColumns.
    return index.isValid() && index.column() < m_columns.size() ? &m_columns[index.column()] : nullptr;
}

void EditModel::setNewItemRow(bool on)
{
    if (on == m_newItemRow)
        return;
    // The row count changes with the flag, hence the reset; setting the same value again returns
    // early and keeps the views' state.
    beginResetModel();
    m_newItemRow = on;
    endResetModel();
}

// A value typed in the new-item row first creates the record and is then stored in it. Columns
// marked postOnChange post the record straight after, and a caption or footer row throws.
void EditModel::editValue(int row, int col, const QVariant &value)
{
    const EditColumn &c = m_columns[col];
    int record = recordOfRow(row);
    if (isNewItemRow(row))
        record = insertRecord();
    else if (record < 0)
        throw EditError(QStringLiteral("Une ligne de groupe ne prend pas de valeur"));
    setValue(record, c.name, value);
    if (c.postOnChange)
        postRecord();
}

int EditModel::rowCount(const QModelIndex &parent) const
{
    // A table has no children, so any valid parent has no rows.
    return parent.isValid() ? 0 : layoutRowCount() + (m_newItemRow ? 1 : 0);
}

int EditModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant EditModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return QVariant();
    const EditColumn &c = m_columns[index.column()];
    const int row = index.row();
    // Group rows leave before any value is read, since they have no record.
    if (rowKind(row) == GroupCaptionRow || rowKind(row) == GroupFooterRow)
        return groupRowData(m_layout.rows[size_t(row)], index.column(), role);
    const int record = recordOfRow(row);
    const bool newItem = isNewItemRow(row);
    const EditorKind kind = editorAt(record, index.column());
    // The new-item row has no stored record yet, and asking the storage for one would go past its
    // end.
    const QVariant v = newItem ? QVariant() : value(record, c.name);
    switch (role) {
    case Qt::DisplayRole:
        return newItem ? QVariant() : QVariant(displayText(c, kind, v));
    case Qt::EditRole:
    case ValueRole:
        return v;
    case Qt::CheckStateRole:
        if (kind == EditorKind::Check && !newItem)
            return v.toBool() ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::TextAlignmentRole:
        if (kind == EditorKind::Percent || kind == EditorKind::Amount || kind == EditorKind::Spin)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    case Qt::ForegroundRole:
        // Grey sets the null text apart from a value the record really holds.
        if (!newItem && v.isNull() && !c.nullText.isEmpty())
            return QColor(112, 112, 112);
        return QVariant();
    case Qt::BackgroundRole:
        return !newItem && m_rowBackground ? m_rowBackground(record) : QVariant();
    default:
        return QVariant();
    }
}

bool EditModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Checks the flags again because setData can be called without a view, and so refuses
    // read-only cells and group rows.
    if (!index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    QVariant v;
    if (!editedValue(value, role, v))
        return false;
    try {
        editValue(index.row(), index.column(), v);
    } catch (const std::exception &e) {
        // The edit ends here, at the user: the cell keeps the value the row holds.
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
    return true;
}

QVariant EditModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A column without a caption is headed by its name.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns[section].caption.isEmpty() ? m_columns[section].name : m_columns[section].caption;
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section >= 0 && section < m_columns.size() &&
        !m_columns[section].hint.isEmpty())
        return m_columns[section].hint;
    // The row header marks the new-item row with a star and the current record with an arrow.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return isNewItemRow(section) ? QStringLiteral("*")
               : (rowKind(section) == RecordRow && recordOfRow(section) == currentRecord() ? QStringLiteral("▶") : QString());
    return QVariant();
}

Qt::ItemFlags EditModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const RowKind kind = rowKind(index.row());
    if (kind == GroupCaptionRow || kind == GroupFooterRow)
        return Qt::ItemIsEnabled; // neither a record to select nor a value to edit
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The drag flag is set before the read-only test, so read-only cells can start a drag as well.
    if (m_drag && kind == RecordRow)
        f |= Qt::ItemIsDragEnabled;
    const EditColumn &c = m_columns[index.column()];
    if (c.readOnly || !isColumnWritable(c.name))
        return f;
    // A check cell is ticked in place; leaving out the editable flag keeps a text editor from
    // opening on it.
    if (editorAt(recordOfRow(index.row()), index.column()) == EditorKind::Check)
        return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

void EditModel::setDragEnabled(bool on, bool multipleSelection)
{
    // The multiple-selection flag does not limit the selection here; mimeData writes it into the
    // payload for the target to apply.
    m_drag = on;
    m_multi = multipleSelection;
}

QStringList EditModel::mimeTypes() const
{
    return {GridModel::rowsMimeType(), QStringLiteral("text/plain")};
}

QMimeData *EditModel::mimeData(const QModelIndexList &indexes) const
{
    // Indexes arrive per cell, so a selected row shows up once per column and is kept once. Group
    // and new-item rows are left out.
    QList<int> rows;
    for (const QModelIndex &i : indexes)
        if (i.isValid() && rowKind(i.row()) == RecordRow && !rows.contains(i.row()))
            rows << i.row();
    if (rows.isEmpty())
        return nullptr;
    // Rows go out from top to bottom, whatever order they were selected in.
    std::sort(rows.begin(), rows.end());
    GridDrop drop;
    // The payload takes the record's own columns with raw values, while the plain text below takes
    // the grid columns as displayed.
    drop.columns = recordColumns();
    drop.multipleSelection = m_multi;
    QStringList lines;
    for (int r : rows) {
        QVariantList values;
        for (const QString &c : drop.columns)
            values << value(recordOfRow(r), c);
        drop.rows << values;
        QStringList cells;
        for (int c = 0; c < m_columns.size(); ++c)
            cells << index(r, c).data().toString();
        lines << cells.join(u'\t');
    }
    return gridRowsMimeData(drop, lines.join(u'\n'));
}

void EditModel::rowChanged(int record)
{
    if (m_insertingRecord)
        return; // the row being inserted is announced whole once it is in
    // True means the reset has already refreshed the views.
    if (m_groupCol >= 0 && regroup(record, true))
        return;
    const int row = rowOfRecord(record);
    if (row < 0 || row >= rowCount() || m_columns.isEmpty())
        return;
    Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    // The row may count in its group's sums, so the footer is repainted with it.
    groupFooterChanged(row);
}

void EditModel::cellChanged(int record, const QString &column)
{
    if (m_insertingRecord)
        return;
    if (m_groupCol >= 0) {
        // A waiting record joins a group when the group column itself changes; edits to its other
        // cells leave it at the bottom.
        if (regroup(record, column.compare(m_columns[m_groupCol].name, Qt::CaseInsensitive) == 0))
            return;
        groupFooterChanged(rowOfRecord(record));
    }
    // A column that decides other cells' editors (the price base) changes the whole row.
    bool decides = false;
    for (const EditColumn &c : m_columns)
        decides = decides || bool(c.editorOfRow);
    const int col = columnOf(column);
    const int row = rowOfRecord(record);
    // A name that is not a grid column repaints the whole row too, since no single cell can be
    // singled out.
    if (col < 0 || decides) {
        if (row >= 0 && row < rowCount() && !m_columns.isEmpty())
            Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
        return;
    }
    if (row >= 0)
        Q_EMIT dataChanged(index(row, col), index(row, col));
}

// --- in-memory tables ------------------------------------------------------------------------------------

MemoryTableModel::MemoryTableModel(QObject *parent) : EditModel(parent) {}

// Dropping the rows with the old names keeps a value from being read under a column it was not
// stored for.
void MemoryTableModel::setTableColumns(const QStringList &names)
{
    beginResetModel();
    m_names = names;
    m_rows.clear();
    endResetModel();
}

// Throws where columnOf returns -1, so callers can index with the result directly.
int MemoryTableModel::requireColumn(const QString &name) const
{
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    throw EditError(QStringLiteral("Colonne inconnue %1 de la table").arg(name));
}

void MemoryTableModel::setRows(const QList<QVariantList> &rows)
{
    beginResetModel();
    m_rows = rows;
    // Short rows are padded with invalid values so that any known column can be indexed: two
    // values under three names gain one.
    for (QVariantList &r : m_rows)
        while (r.size() < m_names.size())
            r << QVariant();
    layoutRecords();
    endResetModel();
}

void MemoryTableModel::removeRecord(int row)
{
    if (row < 0 || row >= m_rows.size())
        throw EditError(QStringLiteral("Ligne %1 hors de la table").arg(row));
    if (groupColumn() >= 0) {
        beginResetModel(); // the records after it are numbered anew in the groups
        m_rows.removeAt(row);
        layoutRecords();
        endResetModel();
        return;
    }
    // Without grouping the record number is the row number, so views can be told of exactly one
    // removed row.
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

void MemoryTableModel::clear()
{
    // The column names stay, so rows can be added again at once.
    setRows({});
}

QVariant MemoryTableModel::value(int row, const QString &column) const
{
    const int c = requireColumn(column);
    if (row < 0 || row >= m_rows.size())
        throw EditError(QStringLiteral("Ligne %1 hors de la table").arg(row));
    return m_rows[row][c];
}

void MemoryTableModel::setValue(int row, const QString &column, const QVariant &value)
{
    const int c = requireColumn(column);
    if (row < 0 || row >= m_rows.size())
        throw EditError(QStringLiteral("Ligne %1 hors de la table").arg(row));
    // The value is stored before the signals, because cellChanged may regroup by reading it back.
    m_rows[row][c] = value;
    cellChanged(row, column);
    Q_EMIT valueEdited(row, column);
}

int MemoryTableModel::insertRecord()
{
    // The old size is the number of the new record; the row is added between the begin and end
    // calls, as Qt models require.
    const int row = int(m_rows.size());
    // The new row takes the new-item row's place, and a new-item row follows it.
    beginInsertRecord(row);
    QVariantList values;
    for (int i = 0; i < m_names.size(); ++i)
        values << QVariant();
    m_rows << values;
    endInsertRecord(row);
    return row;
}

} // namespace grid
