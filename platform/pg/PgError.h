#pragma once
// Errors of the PostgreSQL layer. One class, told apart by kind(): callers that must treat server errors
// differently from binding mistakes or a lost connection look at kind() and sqlState().

#include "platform/error/Error.h"

#include <QString>

namespace pg {

// message() is the server's primary message for Sql errors; details() adds its detail and hint.
class PgError : public tarsel::Error
{
public:
    enum class Kind {
        Sql,        // the server refused the statement: sqlState(), detail(), hint() are the server's
        Bind,       // parameters and SQL do not match; raised before anything is sent
        Connection, // could not connect, or the connection was lost
        Usage,      // the layer was used wrongly (no connection, COPY outside a COPY writer, bad value...)
    };

    PgError(Kind kind, const QString &message, const QString &sql = QString());

    Kind kind() const { return m_kind; }
    const QString &sqlState() const { return m_sqlState; } // five-character SQLSTATE, empty when none
    const QString &detail() const { return m_detail; }
    const QString &hint() const { return m_hint; }
    const QString &severity() const { return m_severity; } // "ERROR", "FATAL"... (not localised)
    const QString &sql() const { return m_sql; }           // the statement as the caller gave it

    // The statement was stopped by cancel() or a statement time-out (SQLSTATE 57014).
    bool isCancelled() const { return m_sqlState == QLatin1String("57014"); }
    bool isConnectionLost() const { return m_connectionLost; }

    QStringList details() const override;

    // Filled by the layer.
    void setServerFields(const QString &sqlState, const QString &detail, const QString &hint,
                         const QString &severity);
    void setSql(const QString &sql) { m_sql = sql; }
    void setConnectionLost(bool lost) { m_connectionLost = lost; }

private:
    Kind m_kind;
    QString m_sqlState;
    QString m_detail;
    QString m_hint;
    QString m_severity;
    QString m_sql;
    bool m_connectionLost = false;
};

} // namespace pg
