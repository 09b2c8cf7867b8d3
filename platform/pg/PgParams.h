#pragma once
// Named parameters (":name") and "&" macros of SQL texts, and the typing of bound values.
//
// Values are QVariants:
//   invalid QVariant (or a null one)       -> SQL NULL (kept apart from the empty text)
//   bool                                   -> boolean
//   int, short, qint64, unsigned kinds     -> integer (int4, or int8 beyond the 32-bit range)
//   double, float                          -> float8 (shortest exact text)
//   PgNumeric                              -> numeric, exact decimal text (amounts: never via double)
//   QDate / QTime                          -> date / time
//   QDateTime                              -> timestamp (local time) or timestamptz (UTC or offset)
//   QString, QChar, char                   -> text (type left to the server, as for a quoted literal)
//   QByteArray                             -> bytea
//   QVariantList, QStringList, QList<int>  -> array literal ("{...}"; cast it in SQL, e.g. :ids::int[])
// Currency amounts of the application (int64 times 10,000) travel as PgNumeric::fromScaled(raw, 4).

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <initializer_list>
#include <utility>

namespace pg {

// Exact decimal value bound as numeric.
struct PgNumeric
{
    QString text; // "-123.4500": digits, optional sign and point
    static PgNumeric fromScaled(qint64 raw, int scale); // raw / 10^scale, written exactly
    bool operator==(const PgNumeric &o) const { return text == o.text; }
};

// Parameter values by name, plus "&" macros (SQL fragments of the caller, substituted as text).
// Names are compared without regard to case; setting a name twice keeps the last value.
class PgParams
{
public:
    PgParams() = default;
    // Parallel arrays as the query helpers receive them; unequal lengths are refused when bound.
    PgParams(const QStringList &names, const QVariantList &values);
    PgParams(std::initializer_list<std::pair<QString, QVariant>> values);

    PgParams &set(const QString &name, const QVariant &value);
    PgParams &setMacro(const QString &name, const QString &sqlFragment);

    bool isEmpty() const { return m_names.isEmpty() && m_macros.isEmpty(); }
    const QStringList &names() const { return m_names; }
    const QVariantList &values() const { return m_values; }
    const QHash<QString, QString> &macros() const { return m_macros; } // keys lower-cased

private:
    QStringList m_names;
    QVariantList m_values;
    QHash<QString, QString> m_macros;
};

// ":name" turned into "$n". Casts ("::"), quoted strings, E-strings, quoted identifiers, dollar quotes
// and comments are left alone; a name used twice is one parameter.
struct PgRewrittenSql
{
    QString sql;       // with $1..$n
    QStringList names; // lower-cased, index i is $(i+1)
};
PgRewrittenSql rewriteNamedParams(const QString &sql);

// "&name" replaced by the macro's text, outside quotes and comments; "&&" and unknown names stay.
QString substituteMacros(const QString &sql, const QHash<QString, QString> &macros);

// A statement ready for PQexecParams: macros substituted, names rewritten, values in text form.
struct PgBoundStatement
{
    QByteArray sql;
    QList<QByteArray> values; // text form
    QList<bool> nulls;
    QList<unsigned int> types; // OIDs, 0 = left to the server
};
// Throws PgError(Kind::Bind) for unequal arrays, a name without value, a value without name or a value
// of a kind that cannot be bound.
PgBoundStatement bindStatement(const QString &sql, const PgParams &params);

// Text form of a value as PostgreSQL reads it (used for parameters and COPY); sets *type to its OID.
// Returns false for a value of a kind that cannot be bound. Null values are the caller's business.
bool valueToText(const QVariant &value, QByteArray *text, unsigned int *type);

} // namespace pg

Q_DECLARE_METATYPE(pg::PgNumeric)
