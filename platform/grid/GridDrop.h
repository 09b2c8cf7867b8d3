#pragma once
// The receiving side of rows dragged from a grid (GridModel::rowsMimeType(): JSON
// {"columns":[names], "rows":[[values]]}, optionally "multiselect": false when the source view takes
// only its focused row). A drop target asks for the column it links by and reads the keys (and the
// "ratio" of each row when the source has that column).

#include "platform/error/Error.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>

class QMimeData;

namespace grid {

// A payload of the grid rows type that cannot be read.
class GridDropError : public tarsel::Error
{
public:
    using tarsel::Error::Error;
};

struct GridDropItem
{
    qint64 key = 0;
    QVariant ratio; // the row's "ratio"; invalid when Null or when the source has no such column
};

struct GridDrop
{
    QStringList columns;
    QList<QVariantList> rows; // values as the source grid held them; dates as ISO text
    bool multipleSelection = true;

    int columnIndex(const QString &name) const; // without regard to case; -1 when missing
    bool hasColumn(const QString &name) const { return columnIndex(name) >= 0; }
    // The first of names that the source has (the drop's kind of link); empty when none.
    QString firstColumn(const QStringList &names) const;
    bool hasRatio() const { return hasColumn(QStringLiteral("ratio")); }

    // Rows taken by the drop: every row when the source allows multiple selection, else the first
    // (the focused one). Rows whose key is Null are left out; a key that is not an integer raises.
    QList<GridDropItem> items(const QString &keyColumn) const;
    QList<qint64> keys(const QString &keyColumn) const;
};

bool hasGridRows(const QMimeData *mime);
// The payload of dragged rows (dates as ISO text; "multiselect" written only when false), and the
// drag's data with it and a plain-text form (one line per row).
QByteArray encodeGridDrop(const GridDrop &drop);
QMimeData *gridRowsMimeData(const GridDrop &drop, const QString &text);
// Throws GridDropError for a payload that is not the grid rows format.
GridDrop decodeGridDrop(const QByteArray &payload);
GridDrop decodeGridDrop(const QMimeData *mime);

} // namespace grid
