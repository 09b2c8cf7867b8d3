/*
 * Replaces one code of a record in table codes by deleting the former row and inserting the
 * current one, or only deletes when the current code is empty.
 */
#include "catalogue/RecordCodes.h"

#include "platform/pg/PgConnection.h"

const QString kEmptyCodeMarker = QStringLiteral("/*\\ Empty \\*/");

void ReplaceRecordCode(pg::PgConnection &connection, const QString &idColumn, const QVariant &id,
                       const QString &codetype, const QString &former, const QString &current)
{
    if (former == current)
        return;
    // A column name cannot be a bound parameter, so it is quoted and put into the text; the values
    // stay bound.
    const QString column = connection.quoteIdent(idColumn);
    const auto p = pg::PgParams().set(QStringLiteral("id"), id).set(QStringLiteral("codetype"), codetype);
    connection.exec(QStringLiteral("DELETE FROM codes WHERE %1 = :id AND codetype = :codetype AND code = :code").arg(column),
                    pg::PgParams(p).set(QStringLiteral("code"), former));
    if (!current.isEmpty())
        connection.exec(
            QStringLiteral("INSERT INTO codes (codetype, code, %1) VALUES (:codetype, :code, :id)").arg(column),
            pg::PgParams(p).set(QStringLiteral("code"), current));
}
