#pragma once
// Bulk loading through COPY ... FROM STDIN (text format). Values are written like bound parameters
// (see PgParams.h): NULL as \N, the empty text as nothing, tabs, line breaks and backslashes escaped,
// numbers and dates independent of the locale.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace pg {

class PgConnection;

class PgCopyIn
{
public:
    // Starts "COPY table (columns) FROM STDIN"; table may be "schema.table" (each part quoted).
    PgCopyIn(PgConnection &connection, const QString &table, const QStringList &columns);
    // Starts the caller's own COPY ... FROM STDIN statement (text format).
    PgCopyIn(PgConnection &connection, const QString &copyStatement);
    ~PgCopyIn(); // aborts the COPY when finish() was not reached
    PgCopyIn(const PgCopyIn &) = delete;
    PgCopyIn &operator=(const PgCopyIn &) = delete;

    void writeRow(const QVariantList &values); // throws PgError(Usage) for a value that cannot be written
    void writeRaw(const QByteArray &lines);    // lines already in COPY text format
    qint64 finish();                           // ends the COPY; returns the rows loaded; throws PgError
    void abort(const QString &reason);         // the server discards every row; connection stays usable
    qint64 rowsWritten() const { return m_rows; }

    static QByteArray formatRow(const QVariantList &values); // one line of text-format COPY, with "\n"
    static QString statementFor(const QString &table, const QStringList &columns);

private:
    void start();
    void flush();

    PgConnection &m_conn;
    QString m_sql;
    QByteArray m_buffer;
    qint64 m_rows = 0;
    bool m_open = false;
};

} // namespace pg
