#pragma once
// A result set: column names and types, rows, exact values.
//
// value() reads by the column's type: int2/int4 -> int, int8 -> qint64, oid -> uint, float4/8 -> double,
// numeric -> QString (the exact decimal text; use toCurrencyRaw() or decimalText() for amounts),
// bool -> bool, date -> QDate, time -> QTime, timestamp -> QDateTime (local), timestamptz -> QDateTime
// (local time of the same instant), bytea -> QByteArray, everything else -> QString; SQL NULL -> an
// invalid QVariant. Copies share the same underlying result.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

struct pg_result;

namespace pg {

class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result *res); // takes ownership

    bool isNull() const { return !m_res; } // no result at all (default-constructed)

    int rowCount() const;
    int columnCount() const;
    QString columnName(int col) const;
    QStringList columnNames() const;
    int columnIndex(const QString &name) const; // without regard to case; -1 when missing
    unsigned int columnType(int col) const;     // OID

    bool isNull(int row, int col) const;
    QVariant value(int row, int col) const;
    QVariant value(int row, const QString &column) const; // throws PgError(Usage) for an unknown column
    QString text(int row, int col) const;                  // the server's text, empty for NULL
    // The server's text in place, valid while the result lives: false for NULL. For readers that
    // convert every cell of large results themselves.
    bool rawText(int row, int col, const char *&data, int &length) const;

    // Exact decimal text of a numeric, integer or float column ("12345678901234.5678"), empty for NULL.
    QString decimalText(int row, int col) const;
    // The value as a fixed-point integer scaled by 10^scale (currency: scale 4), rounded half to even;
    // 0 for NULL. Throws PgError(Usage) when the value is not a number or does not fit.
    qint64 toCurrencyRaw(int row, int col, int scale = 4) const;

    // Rows touched by INSERT/UPDATE/DELETE/COPY..., 0 when not given.
    qint64 affectedRows() const;
    QString commandStatus() const;

    pg_result *raw() const { return m_res.get(); }

private:
    std::shared_ptr<pg_result> m_res;
};

// Decimal text to a fixed-point integer scaled by 10^scale, rounded half to even. False when the text
// is not a plain decimal number or the result does not fit in 64 bits.
bool decimalToScaled(const QString &text, int scale, qint64 *out);

} // namespace pg
