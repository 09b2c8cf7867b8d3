/*
 * Stores grid cells column by column and turns them back into typed values or cell text. A column
 * keeps one null flag per row and fills one of three arrays: floats, offsets into a shared
 * character pool, or 64-bit integers, which also carry booleans, dates and times. The append calls
 * keep the flags and that array equally long, so one row number indexes both. A grid pairs its
 * columns with their definitions by position and counts rows separately, so code that fills
 * columns directly has to report the rows through finishRows.
 */
#include "platform/grid/GridData.h"

#include <QLocale>
#include <QTimeZone>

namespace grid {

// The text pool is left to grow by itself, because a row count says nothing about the length of
// the texts.
void GridColumn::reserve(qint64 rows)
{
    m_null.reserve(size_t(rows));
    if (m_kind == ColumnKind::Float)
        m_floats.reserve(size_t(rows));
    else if (m_kind == ColumnKind::Text)
        m_offsets.reserve(size_t(rows));
    else
        m_ints.reserve(size_t(rows));
}

// A null still pushes a filler so that later rows keep their index. For text the filler is the
// current pool end, which closes the previous text and gives the null row zero length.
void GridColumn::appendNull()
{
    m_null.push_back(true);
    switch (m_kind) {
    case ColumnKind::Float: m_floats.push_back(0); break;
    case ColumnKind::Text: m_offsets.push_back(qint64(m_pool.size())); break;
    default: m_ints.push_back(0); break;
    }
}

void GridColumn::appendInt(qint64 v)
{
    m_null.push_back(false);
    // In a text column appendText pushes a null flag of its own, so the one pushed above is taken
    // off again; otherwise the flags would run one ahead of the offsets.
    if (m_kind == ColumnKind::Float)
        m_floats.push_back(double(v));
    else if (m_kind == ColumnKind::Text)
        appendText(QString::number(v)), m_null.pop_back();
    else
        m_ints.push_back(v);
}

void GridColumn::appendFloat(double v)
{
    if (m_kind == ColumnKind::Float) {
        m_null.push_back(false);
        m_floats.push_back(v);
    } else if (m_kind == ColumnKind::Text) {
        appendText(QString::number(v, 'g', 15));
    } else {
        // The cast drops the fraction: 2.9 is stored as 2 and -2.9 as -2.
        appendInt(qint64(v));
    }
}

void GridColumn::appendText(const char16_t *s, qint64 len)
{
    m_null.push_back(false);
    // The offset is taken before the characters go in, so it marks where this text starts.
    m_offsets.push_back(qint64(m_pool.size()));
    m_pool.insert(m_pool.end(), s, s + len);
}

void GridColumn::appendText(const QString &s)
{
    appendText(reinterpret_cast<const char16_t *>(s.utf16()), s.size());
}

void GridColumn::append(const GridColumn &o)
{
    // The pool size before the insertion is the shift for the incoming offsets: with 5 units
    // already here, offsets 0 and 3 become 5 and 8. Both columns need the same kind, since the
    // arrays are joined without conversion.
    const qint64 base = qint64(m_pool.size());
    m_null.insert(m_null.end(), o.m_null.begin(), o.m_null.end());
    m_ints.insert(m_ints.end(), o.m_ints.begin(), o.m_ints.end());
    m_floats.insert(m_floats.end(), o.m_floats.begin(), o.m_floats.end());
    m_pool.insert(m_pool.end(), o.m_pool.begin(), o.m_pool.end());
    m_offsets.reserve(m_offsets.size() + o.m_offsets.size());
    for (qint64 off : o.m_offsets)
        m_offsets.push_back(off + base);
}

QString GridColumn::textAt(qint64 row) const
{
    const size_t r = size_t(row);
    const qint64 start = m_offsets[r];
    // The last text has no following offset, so it ends where the pool ends.
    const qint64 end = r + 1 < m_offsets.size() ? m_offsets[r + 1] : qint64(m_pool.size());
    return QString(reinterpret_cast<const QChar *>(m_pool.data() + start), qsizetype(end - start));
}

double GridColumn::numberAt(qint64 row) const
{
    // Null counts as 0, so a caller that must tell it from a real zero asks isNull first. Text
    // that does not parse as a number also gives 0.
    if (isNull(row))
        return 0;
    switch (m_kind) {
    case ColumnKind::Float: return m_floats[size_t(row)];
    case ColumnKind::Text: return textAt(row).toDouble();
    default: return double(m_ints[size_t(row)]);
    }
}

QVariant GridColumn::value(qint64 row) const
{
    if (isNull(row))
        return QVariant();
    switch (m_kind) {
    case ColumnKind::Text: return textAt(row);
    case ColumnKind::Integer: return intAt(row);
    case ColumnKind::Float: return floatAt(row);
    case ColumnKind::Boolean: return intAt(row) != 0;
    case ColumnKind::Date: return QDate::fromJulianDay(intAt(row));
    // The stored milliseconds are read back in local time.
    case ColumnKind::DateTime: return QDateTime::fromMSecsSinceEpoch(intAt(row));
    }
    return QVariant();
}

QString GridColumn::display(qint64 row) const
{
    if (isNull(row))
        return QString();
    switch (m_kind) {
    case ColumnKind::Text: return textAt(row);
    case ColumnKind::Integer: return QString::number(intAt(row));
    // Fifteen significant digits hide binary noise: the sum 0.1 + 0.2 shows as 0.3.
    case ColumnKind::Float: return QString::number(floatAt(row), 'g', 15);
    case ColumnKind::Boolean: return intAt(row) ? QStringLiteral("True") : QStringLiteral("False");
    case ColumnKind::Date: return QDate::fromJulianDay(intAt(row)).toString(QStringLiteral("dd/MM/yyyy"));
    case ColumnKind::DateTime:
        return QDateTime::fromMSecsSinceEpoch(intAt(row)).toString(dateTimeFormat());
    }
    return QString();
}

qint64 GridColumn::memoryBytes() const
{
    // Counts reserved capacity rather than used size, with the null map at one bit per row.
    return qint64(m_null.capacity() / 8 + m_ints.capacity() * 8 + m_floats.capacity() * 8 +
                  m_pool.capacity() * 2 + m_offsets.capacity() * 8);
}

GridData::GridData(const std::vector<ColumnDef> &defs) : m_defs(defs)
{
    for (const ColumnDef &d : defs)
        m_cols.emplace_back(d.kind);
}

int GridData::columnIndex(const QString &name) const
{
    // With duplicate names the leftmost column wins.
    for (int i = 0; i < columnCount(); ++i)
        if (m_defs[size_t(i)].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void GridData::append(const GridData &chunk)
{
    // A grid without columns takes over the chunk's definitions as well as its rows, so a loader
    // need not declare columns beforehand.
    if (m_defs.empty() && m_rows == 0) {
        *this = chunk;
        return;
    }
    for (int c = 0; c < columnCount() && c < chunk.columnCount(); ++c)
        m_cols[size_t(c)].append(chunk.m_cols[size_t(c)]);
    m_rows += chunk.m_rows;
}

void GridData::appendRow(const QVariantList &values)
{
    for (int c = 0; c < columnCount(); ++c) {
        GridColumn &col = m_cols[size_t(c)];
        // A list shorter than the columns is filled up with nulls, and surplus values are ignored.
        const QVariant v = c < values.size() ? values[c] : QVariant();
        if (!v.isValid() || v.isNull()) {
            col.appendNull();
            continue;
        }
        switch (col.kind()) {
        case ColumnKind::Text: col.appendText(v.toString()); break;
        case ColumnKind::Integer: col.appendInt(v.toLongLong()); break;
        case ColumnKind::Float: col.appendFloat(v.toDouble()); break;
        case ColumnKind::Boolean: col.appendInt(v.toBool() ? 1 : 0); break;
        case ColumnKind::Date: col.appendInt(v.toDate().toJulianDay()); break;
        case ColumnKind::DateTime: col.appendInt(v.toDateTime().toMSecsSinceEpoch()); break;
        }
    }
    ++m_rows;
}

void GridData::clear()
{
    // The definitions go too, which lets the next appended chunk bring different columns.
    m_defs.clear();
    m_cols.clear();
    m_rows = 0;
}

qint64 GridData::memoryBytes() const
{
    qint64 n = 0;
    for (const GridColumn &c : m_cols)
        n += c.memoryBytes();
    return n;
}

} // namespace grid
