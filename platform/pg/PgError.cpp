#include "platform/pg/PgError.h"

namespace pg {

PgError::PgError(Kind kind, const QString &message, const QString &sql)
    : m_kind(kind), m_message(message), m_sql(sql), m_what(message.toUtf8())
{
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
