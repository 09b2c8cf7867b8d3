/*
 * Packs dragged grid rows into a JSON payload and reads such a payload back into keys for a drop
 * target. The source side goes from GridDrop through encodeGridDrop into the drag's mime data. The
 * target checks hasGridRows, decodes, then asks items or keys for the column it links by. Decoding
 * checks the shape of the payload and items checks the key values; both throw GridDropError rather
 * than return a partial result.
 */
#include "platform/grid/GridDrop.h"

#include "platform/grid/GridModel.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include <cmath>

namespace grid {

int GridDrop::columnIndex(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString GridDrop::firstColumn(const QStringList &names) const
{
    // The order of names decides, not the order of the columns: names b, a against columns A, B
    // give b, in the caller's spelling.
    for (const QString &n : names)
        if (hasColumn(n))
            return n;
    return QString();
}

QList<GridDropItem> GridDrop::items(const QString &keyColumn) const
{
    const int k = columnIndex(keyColumn);
    if (k < 0)
        throw GridDropError(QStringLiteral("Les lignes déposées n'ont pas de colonne %1").arg(keyColumn));
    // A missing ratio column is accepted and leaves the ratio of the items invalid, whereas a
    // missing key column throws above.
    const int r = columnIndex(QStringLiteral("ratio"));
    QList<GridDropItem> out;
    // The minimum with 1 keeps an empty drop at zero rows. In single selection a Null key in the
    // first row gives an empty list; the second row is not tried.
    const qsizetype taken = multipleSelection ? rows.size() : std::min<qsizetype>(rows.size(), 1);
    for (qsizetype i = 0; i < taken; ++i) {
        const QVariantList &row = rows[i];
        const QVariant v = row.value(k);
        if (v.isNull())
            continue;
        bool ok = false;
        qint64 key = 0;
        if (v.typeId() == QMetaType::Double) {
            // JSON numbers arrive as doubles: a key must be a whole number within the exact range.
            const double d = v.toDouble();
            // Past this limit, 2 to the power 53, neighbouring whole numbers share one double, so
            // the key could be another row's. 12.0 passes as 12, while 12.5 is refused.
            ok = std::isfinite(d) && d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0;
            if (ok)   // converting a double out of range is undefined
                key = qint64(d);
        } else {
            // Values of other types convert directly, so the text "42" gives 42 and the text "abc"
            // clears ok.
            key = v.toLongLong(&ok);
        }
        if (!ok)
            throw GridDropError(QStringLiteral("Valeur de %1 qui n'est pas une clé : %2").arg(keyColumn, v.toString()));
        GridDropItem item;
        item.key = key;
        if (r >= 0)
            item.ratio = row.value(r);
        out << item;
    }
    return out;
}

QList<qint64> GridDrop::keys(const QString &keyColumn) const
{
    QList<qint64> out;
    // Goes through items, so the same rows are left out and the same errors thrown; repeated keys
    // stay repeated.
    for (const GridDropItem &i : items(keyColumn))
        out << i.key;
    return out;
}

bool hasGridRows(const QMimeData *mime)
{
    // Looks at the format name alone and accepts a null pointer; a payload that passes can still
    // fail to decode.
    return mime && mime->hasFormat(GridModel::rowsMimeType());
}

QByteArray encodeGridDrop(const GridDrop &drop)
{
    QJsonArray cols, rows;
    for (const QString &c : drop.columns)
        cols.append(c);
    for (const QVariantList &r : drop.rows) {
        QJsonArray jr;
        // Dates become ISO text because JSON has no date type, and an invalid variant becomes
        // null. One row with id 7 gives columns ["id"] and rows [[7]].
        for (const QVariant &v : r)
            jr.append(QJsonValue::fromVariant(v.typeId() == QMetaType::QDate ? QVariant(v.toDate().toString(Qt::ISODate)) : v));
        rows.append(jr);
    }
    QJsonObject o{{QStringLiteral("columns"), cols}, {QStringLiteral("rows"), rows}};
    if (!drop.multipleSelection)
        o.insert(QStringLiteral("multiselect"), false);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QMimeData *gridRowsMimeData(const GridDrop &drop, const QString &text)
{
    // The object has no parent, so the caller owns it until it hands it on.
    auto *mime = new QMimeData;
    mime->setData(GridModel::rowsMimeType(), encodeGridDrop(drop));
    mime->setText(text);
    return mime;
}

GridDrop decodeGridDrop(const QByteArray &payload)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw GridDropError(QStringLiteral("Lignes déposées illisibles : %1").arg(err.errorString()));
    const QJsonObject o = doc.object();
    // An absent name reads as undefined, which is not an array, so this test covers missing
    // members too.
    if (!o.value(QStringLiteral("columns")).isArray() || !o.value(QStringLiteral("rows")).isArray())
        throw GridDropError(QStringLiteral("Lignes déposées sans colonnes ou sans lignes"));
    GridDrop drop;
    for (const QJsonValue &c : o.value(QStringLiteral("columns")).toArray()) {
        if (!c.isString())
            throw GridDropError(QStringLiteral("Nom de colonne déposé qui n'est pas un texte"));
        drop.columns << c.toString();
    }
    for (const QJsonValue &r : o.value(QStringLiteral("rows")).toArray()) {
        // Equal lengths let an index found in columns be used on any decoded row.
        if (!r.isArray() || r.toArray().size() != drop.columns.size())
            throw GridDropError(QStringLiteral("Ligne déposée dont les valeurs ne suivent pas les colonnes"));
        QVariantList values;
        for (const QJsonValue &v : r.toArray())
            values << (v.isNull() ? QVariant() : v.toVariant()); // Null is the invalid QVariant
        drop.rows << values;
    }
    const QJsonValue multi = o.value(QStringLiteral("multiselect"));
    // Absence keeps the default of true, matching the encoder, which writes the member when it is
    // false. A member that is present but null is refused.
    if (!multi.isUndefined()) {
        if (!multi.isBool())
            throw GridDropError(QStringLiteral("Indicateur de sélection multiple illisible"));
        drop.multipleSelection = multi.toBool();
    }
    return drop;
}

GridDrop decodeGridDrop(const QMimeData *mime)
{
    if (!hasGridRows(mime))
        throw GridDropError(QStringLiteral("Aucune ligne de grille dans ce qui est déposé"));
    return decodeGridDrop(mime->data(GridModel::rowsMimeType()));
}

} // namespace grid
