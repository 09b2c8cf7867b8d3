/*
 * Holds the failed statement with the server's own error fields, which stay empty until
 * setServerFields() replaces all four at once; details() lists the detail before the hint and
 * leaves out empty ones.
 */
#include "platform/pg/PgError.h"

namespace pg {

PgError::PgError(Kind kind, const QString &message, const QString &sql)
    : Error(message), m_kind(kind), m_sql(sql)
{
}

QStringList PgError::details() const
{
    QStringList lines;
    if (!m_detail.isEmpty())
        lines << m_detail;
    if (!m_hint.isEmpty())
        lines << m_hint;
    return lines;
}

void PgError::setServerFields(const QString &sqlState, const QString &detail, const QString &hint,
                              const QString &severity)
{
    m_sqlState = sqlState;
    m_detail = detail;
    m_hint = hint;
    m_severity = severity;
}

} // namespace pg
