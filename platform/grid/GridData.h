#pragma once
// Rows of a grid kept column by column: integers, floats, dates as plain arrays with a null map and
// texts in one UTF-16 pool with offsets, so a million-row list costs about what its text costs and
// no QVariant is kept per cell. Chunks built on a loading thread are appended on the UI thread.

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <vector>

namespace grid {

enum class ColumnKind { Text, Integer, Float, Boolean, Date, DateTime };

// How every grid shows a date and time ("31/12/2026 23:59:58"); its editors read the same form.
inline QString dateTimeFormat() { return QStringLiteral("dd/MM/yyyy HH:mm:ss"); }

// Numeric kinds offer "Additionner".
inline bool isNumeric(ColumnKind k) { return k == ColumnKind::Integer || k == ColumnKind::Float; }

struct ColumnDef
{
    QString name;
    ColumnKind kind = ColumnKind::Text;
};

class GridColumn
{
public:
    explicit GridColumn(ColumnKind kind = ColumnKind::Text) : m_kind(kind) {}
    ColumnKind kind() const { return m_kind; }
    qint64 size() const { return qint64(m_null.size()); }
    bool isNull(qint64 row) const { return m_null[size_t(row)]; }

    void appendNull();
    void appendInt(qint64 v);        // Integer, Boolean (0/1), Date (julian day), DateTime (ms since epoch)
    void appendFloat(double v);
    void appendText(const QString &s);
    void appendText(const char16_t *s, qint64 len);
    void append(const GridColumn &other);
    void reserve(qint64 rows);

    qint64 intAt(qint64 row) const { return m_ints[size_t(row)]; }
    double floatAt(qint64 row) const { return m_floats[size_t(row)]; }
    QString textAt(qint64 row) const;
    // The value as a number (sums and comparisons): integer, float, Boolean 0/1.
    double numberAt(qint64 row) const;
    QVariant value(qint64 row) const;     // typed; invalid QVariant for null
    QString display(qint64 row) const;    // what a cell shows
    qint64 memoryBytes() const;

private:
    ColumnKind m_kind;
    std::vector<bool> m_null;
    std::vector<qint64> m_ints;
    std::vector<double> m_floats;
    std::vector<char16_t> m_pool;
    std::vector<qint64> m_offsets; // start of each text row in m_pool; end = next start
};

class GridData
{
public:
    GridData() = default;
    explicit GridData(const std::vector<ColumnDef> &defs);

    int columnCount() const { return int(m_defs.size()); }
    qint64 rowCount() const { return m_rows; }
    const ColumnDef &def(int col) const { return m_defs[size_t(col)]; }
    const std::vector<ColumnDef> &defs() const { return m_defs; }
    int columnIndex(const QString &name) const; // without regard to case; -1 when missing
    GridColumn &column(int col) { return m_cols[size_t(col)]; }
    const GridColumn &column(int col) const { return m_cols[size_t(col)]; }

    QVariant value(qint64 row, int col) const { return m_cols[size_t(col)].value(row); }
    QString display(qint64 row, int col) const { return m_cols[size_t(col)].display(row); }

    // Appends the rows of a chunk of the same columns.
    void append(const GridData &chunk);
    // Appends one row of typed values (tests and small lists); values converted to the column kind.
    void appendRow(const QVariantList &values);
    // Marks the end of a row appended column by column.
    void finishRows(qint64 n) { m_rows += n; }
    void clear();
    qint64 memoryBytes() const;

private:
    std::vector<ColumnDef> m_defs;
    std::vector<GridColumn> m_cols;
    qint64 m_rows = 0;
};

using GridChunk = std::shared_ptr<GridData>;

} // namespace grid

Q_DECLARE_METATYPE(grid::GridChunk)
Q_DECLARE_METATYPE(std::vector<grid::ColumnDef>)
