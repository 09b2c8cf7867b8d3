/*
 * Loads rows through COPY ... FROM STDIN. The constructor puts the connection in copy mode;
 * writeRow() and writeRaw() collect bytes in m_buffer, and flush() hands them to libpq. The copy
 * must be closed by finish(), which returns the server's row count, or by abort(), which the
 * destructor calls if neither has run. Until then the connection can run no other statement.
 * m_open tells whether the copy is still running.
 */
#include "platform/pg/PgCopy.h"

#include "platform/pg/PgConnection.h"
#include "platform/pg/PgParams.h"

#include <libpq-fe.h>

namespace pg {

namespace {
// A threshold, not a limit: the row that crosses it is sent whole with the rest.
constexpr qsizetype kFlushSize = 64 * 1024;
}

PgCopyIn::PgCopyIn(PgConnection &connection, const QString &table, const QStringList &columns)
    : m_conn(connection), m_sql(statementFor(table, columns))
{
    start();
}

PgCopyIn::PgCopyIn(PgConnection &connection, const QString &copyStatement)
    : m_conn(connection), m_sql(copyStatement)
{
    start();
}

PgCopyIn::~PgCopyIn()
{
    if (m_open) {
        try {
            abort(QStringLiteral("COPY interrompu"));
        } catch (...) {
        }
    }
}

// Each dot separates two names, quoted one by one: "sales.items" with columns id and qty gives
// COPY "sales"."items" ("id", "qty") FROM STDIN. Without columns the list is omitted and the
// server expects all of the table's columns in order.
QString PgCopyIn::statementFor(const QString &table, const QStringList &columns)
{
    QStringList parts;
    for (const QString &part : table.split(QLatin1Char('.')))
        parts.append(quoteIdent(part));
    QStringList cols;
    for (const QString &c : columns)
        cols.append(quoteIdent(c));
    QString sql = QStringLiteral("COPY ") + parts.join(QLatin1Char('.'));
    if (!cols.isEmpty())
        sql += QStringLiteral(" (") + cols.join(QStringLiteral(", ")) + QLatin1Char(')');
    return sql + QStringLiteral(" FROM STDIN");
}

// Calls PQexec() directly because PgConnection::exec() treats the copy state as an error.
// ensureUsable() comes first, so a lost connection is found before the copy begins.
void PgCopyIn::start()
{
    m_conn.ensureUsable(m_sql);
    PGresult *res = PQexec(m_conn.raw(), m_sql.toUtf8().constData());
    const ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status == PGRES_COPY_IN) {
        PQclear(res);
        m_open = true;
        return;
    }
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        PQclear(res);
        throw PgError(PgError::Kind::Usage, QStringLiteral("Ce n'est pas une instruction COPY ... FROM STDIN"),
                      m_sql);
    }
    m_conn.throwResultError(res, m_sql);
}

QByteArray PgCopyIn::formatRow(const QVariantList &values)
{
    QByteArray line;
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += '\t';
        const QVariant &v = values.at(i);
        // An invalid date or date-time inside a valid QVariant is sent as NULL too.
        const bool null = !v.isValid() || v.isNull()
                          || (v.metaType().id() == QMetaType::QDate && !v.toDate().isValid())
                          || (v.metaType().id() == QMetaType::QDateTime && !v.toDateTime().isValid());
        if (null) {
            line += "\\N";
            continue;
        }
        QByteArray text;
        unsigned int type = 0;
        if (!valueToText(v, &text, &type))
            throw PgError(PgError::Kind::Usage, QStringLiteral("COPY : valeur %1 de type inconnu %2")
                                                    .arg(i)
                                                    .arg(QString::fromLatin1(v.typeName())));
        // Tab, line end and backslash have a meaning in the format, so they are escaped. A text
        // that is itself \N becomes \\N and is not taken for NULL. Working byte by byte suits
        // UTF-8, whose multi-byte characters contain none of these bytes.
        for (char ch : std::as_const(text)) {
            switch (ch) {
            case '\\': line += "\\\\"; break;
            case '\t': line += "\\t"; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            default: line += ch;
            }
        }
    }
    line += '\n';
    return line;
}

void PgCopyIn::writeRow(const QVariantList &values)
{
    if (!m_open)
        throw PgError(PgError::Kind::Usage, QStringLiteral("COPY terminé"), m_sql);
    // formatRow() throws before the buffer or m_rows changes, so after a value of unknown type the
    // copy is still open and holds only whole rows.
    m_buffer += formatRow(values);
    ++m_rows;
    if (m_buffer.size() >= kFlushSize)
        flush();
}

// The bytes go out unchanged: the caller supplies the escaping and line ends that the COPY
// statement's format requires. They are not counted in m_rows.
void PgCopyIn::writeRaw(const QByteArray &lines)
{
    if (!m_open)
        throw PgError(PgError::Kind::Usage, QStringLiteral("COPY terminé"), m_sql);
    m_buffer += lines;
    if (m_buffer.size() >= kFlushSize)
        flush();
}

void PgCopyIn::flush()
{
    if (m_buffer.isEmpty())
        return;
    // A 1 means only that libpq accepted the data; a row that the server rejects usually shows up
    // in finish().
    if (PQputCopyData(m_conn.raw(), m_buffer.constData(), int(m_buffer.size())) != 1) {
        m_open = false;
        m_conn.throwResultError(nullptr, m_sql);
    }
    m_buffer.clear();
}

qint64 PgCopyIn::finish()
{
    if (!m_open)
        throw PgError(PgError::Kind::Usage, QStringLiteral("COPY terminé"), m_sql);
    flush();
    // Cleared before the end is sent, so that an error below does not make the destructor abort a
    // copy already ended.
    m_open = false;
    PGconn *c = m_conn.raw();
    if (PQputCopyEnd(c, nullptr) != 1)
        m_conn.throwResultError(nullptr, m_sql);
    // The first result carries the outcome of the COPY; reading on to null frees the connection
    // for the next statement.
    PGresult *res = PQgetResult(c);
    while (PGresult *extra = PQgetResult(c))
        PQclear(extra);
    if (!res || PQresultStatus(res) != PGRES_COMMAND_OK)
        m_conn.throwResultError(res, m_sql);
    // For "COPY 1200" PQcmdTuples() gives "1200". The text belongs to res, so it is converted
    // before PQclear().
    const qint64 loaded = QByteArray(PQcmdTuples(res)).toLongLong();
    PQclear(res);
    return loaded;
}

// Rows not yet sent are dropped, and the message makes the server fail the COPY and discard those
// it received. The resulting error is read and ignored, but a surrounding transaction is left
// failed and needs a rollback.
void PgCopyIn::abort(const QString &reason)
{
    if (!m_open)
        return;
    m_open = false;
    m_buffer.clear();
    PGconn *c = m_conn.raw();
    PQputCopyEnd(c, reason.toUtf8().constData());
    while (PGresult *r = PQgetResult(c))
        PQclear(r);
}

} // namespace pg
