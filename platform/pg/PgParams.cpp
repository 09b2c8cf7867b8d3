/*
 * Turns SQL with named parameters and macros into the text, values and type OIDs of a bound
 * statement. bindStatement() drives the work: substituteMacros() runs first, rewriteNamedParams()
 * then numbers the names, and valueToText() writes each value that is not null. Both text passes
 * walk the SQL from left to right and first ask skipInert() what to copy unchanged, so a colon
 * inside a literal is never a parameter. Names are lower-cased before they are looked up.
 */
#include "platform/pg/PgParams.h"

#include "platform/pg/PgError.h"
#include "platform/pg/PgLex.h"

#include <QDate>
#include <QDateTime>
#include <QSequentialIterable>
#include <QTime>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace pg {

namespace {
constexpr unsigned int kBool = 16, kBytea = 17, kInt8 = 20, kInt4 = 23, kFloat8 = 701, kDate = 1082,
                       kTime = 1083, kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700;
} // namespace

namespace lex {

int skipInert(const QString &s, int i)
{
    const int n = s.size();
    if (i >= n)
        return i;
    const QChar c = s.at(i);
    const QChar next = i + 1 < n ? s.at(i + 1) : QChar();
    // An E or '$' inside a word opens nothing: in a$b$ the dollars belong to the identifier, and
    // the e of type'x' is no E-string prefix.
    const bool afterIdent = i > 0 && isIdentChar(s.at(i - 1));

    if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
        int j = s.indexOf(QLatin1Char('\n'), i);
        return j < 0 ? n : j;
    }
    if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
        // PostgreSQL nests block comments, so the depth is counted; stopping at the first closing
        // mark would expose the rest of the outer comment as live SQL.
        int depth = 1;
        int j = i + 2;
        while (j < n && depth > 0) {
            if (s.at(j) == QLatin1Char('/') && j + 1 < n && s.at(j + 1) == QLatin1Char('*')) {
                ++depth;
                j += 2;
            } else if (s.at(j) == QLatin1Char('*') && j + 1 < n && s.at(j + 1) == QLatin1Char('/')) {
                --depth;
                j += 2;
            } else {
                ++j;
            }
        }
        return j;
    }
    if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && next == QLatin1Char('\'') && !afterIdent) {
        int j = i + 2;
        while (j < n) {
            const QChar d = s.at(j);
            // A backslash takes the next character with it, so \' does not close the string. After
            // a final backslash j can pass n, which is why the unclosed case returns n and not j.
            if (d == QLatin1Char('\\')) {
                j += 2;
            } else if (d == QLatin1Char('\'')) {
                if (j + 1 < n && s.at(j + 1) == QLatin1Char('\''))
                    j += 2;
                else
                    return j + 1;
            } else {
                ++j;
            }
        }
        return n;
    }
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
        int j = i + 1;
        while (j < n) {
            if (s.at(j) == c) {
                if (j + 1 < n && s.at(j + 1) == c)
                    j += 2;
                else
                    return j + 1;
            } else {
                ++j;
            }
        }
        return n;
    }
    if (c == QLatin1Char('$') && !afterIdent) {
        // $tag$ ... $tag$ ; "$1" is a positional parameter, not a quote.
        int j = i + 1;
        if (j < n && s.at(j) != QLatin1Char('$')) {
            if (!isIdentStart(s.at(j)))
                return i;
            while (j < n && isIdentChar(s.at(j)) && s.at(j) != QLatin1Char('$'))
                ++j;
            if (j >= n || s.at(j) != QLatin1Char('$'))
                return i;
        }
        // The tag keeps both dollars, so $fn$ is closed only by the next $fn$ and a $$ in the body
        // is passed over. Searching from j + 1 keeps the opening tag from matching itself.
        const QString tag = s.mid(i, j - i + 1);
        const int close = s.indexOf(tag, j + 1);
        return close < 0 ? n : close + tag.size();
    }
    return i;
}

} // namespace lex

// Places the point in the text, without division or double: (-1234500, 4) gives "-123.4500". Short
// numbers are padded so that a digit stays before the point: 5 at scale 4 becomes 00005, then
// "0.0005".
PgNumeric PgNumeric::fromScaled(qint64 raw, int scale)
{
    const bool negative = raw < 0;
    // Work on the unsigned magnitude so that INT64_MIN is written too.
    quint64 mag = negative ? quint64(0) - quint64(raw) : quint64(raw);
    QString digits = QString::number(mag);
    if (scale > 0) {
        if (digits.size() <= scale)
            digits = QString(scale - digits.size() + 1, QLatin1Char('0')) + digits;
        digits.insert(digits.size() - scale, QLatin1Char('.'));
    }
    return PgNumeric{negative ? QLatin1Char('-') + digits : digits};
}

PgParams::PgParams(const QStringList &names, const QVariantList &values) : m_names(names), m_values(values)
{
}

PgParams::PgParams(std::initializer_list<std::pair<QString, QVariant>> values)
{
    for (const auto &[name, value] : values)
        set(name, value);
}

// Appends even when the name is already there; bindStatement() lets the later entry win. The
// caller's spelling is kept for the error message.
PgParams &PgParams::set(const QString &name, const QVariant &value)
{
    m_names.append(name);
    m_values.append(value);
    return *this;
}

PgParams &PgParams::setMacro(const QString &name, const QString &sqlFragment)
{
    m_macros.insert(name.toLower(), sqlFragment);
    return *this;
}

// "a = :id or b = :Id or c = :x" becomes "a = $1 or b = $1 or c = $2" with the names id and x.
// First use fixes the number, and bindStatement() appends the values in that same order.
PgRewrittenSql rewriteNamedParams(const QString &sql)
{
    PgRewrittenSql out;
    out.sql.reserve(sql.size() + 8);
    const int n = sql.size();
    int i = 0;
    while (i < n) {
        // Must come before the identifier branch below, which would otherwise swallow the E of an
        // E-string.
        const int skip = lex::skipInert(sql, i);
        if (skip > i) {
            out.sql += QStringView(sql).mid(i, skip - i);
            i = skip;
            continue;
        }
        const QChar c = sql.at(i);
        if (c == QLatin1Char(':')) {
            // Both colons of a cast are consumed at once; taken singly, the second colon of
            // x::date would start a parameter named date.
            if (i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
                out.sql += QLatin1String("::");
                i += 2;
                continue;
            }
            if (i + 1 < n && lex::isIdentStart(sql.at(i + 1))) {
                int j = i + 1;
                while (j < n && lex::isIdentChar(sql.at(j)) && sql.at(j) != QLatin1Char('$'))
                    ++j;
                const QString name = sql.mid(i + 1, j - i - 1).toLower();
                int index = out.names.indexOf(name);
                if (index < 0) {
                    out.names.append(name);
                    index = out.names.size() - 1;
                }
                out.sql += QLatin1Char('$') + QString::number(index + 1);
                i = j;
                continue;
            }
        }
        // Keep identifiers whole so that a '$' or 'E' inside one is never taken for a quote.
        if (lex::isIdentStart(c)) {
            int j = i + 1;
            while (j < n && lex::isIdentChar(sql.at(j)))
                ++j;
            out.sql += QStringView(sql).mid(i, j - i);
            i = j;
            continue;
        }
        out.sql += c;
        ++i;
    }
    return out;
}

// An inserted fragment is not scanned again, so one macro cannot expand another. A :name inside it
// still becomes a parameter, because bindStatement() rewrites the names afterwards.
QString substituteMacros(const QString &sql, const QHash<QString, QString> &macros)
{
    if (macros.isEmpty())
        return sql;
    QString out;
    out.reserve(sql.size());
    const int n = sql.size();
    int i = 0;
    while (i < n) {
        const int skip = lex::skipInert(sql, i);
        if (skip > i) {
            out += QStringView(sql).mid(i, skip - i);
            i = skip;
            continue;
        }
        const QChar c = sql.at(i);
        if (c == QLatin1Char('&') && i + 1 < n && sql.at(i + 1) == QLatin1Char('&')) {
            out += QLatin1String("&&");
            i += 2;
            continue;
        }
        if (c == QLatin1Char('&') && i + 1 < n && lex::isIdentStart(sql.at(i + 1))) {
            int j = i + 1;
            while (j < n && lex::isIdentChar(sql.at(j)) && sql.at(j) != QLatin1Char('$'))
                ++j;
            const auto it = macros.constFind(sql.mid(i + 1, j - i - 1).toLower());
            if (it != macros.constEnd()) {
                out += *it;
                i = j;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// Decides what is sent as SQL NULL. A QVariant can hold an invalid date or time without being null
// itself; such a value has no usable text, so it counts as NULL too.
static bool isNullValue(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return true;
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        return !v.toDate().isValid();
    case QMetaType::QTime:
        return !v.toTime().isValid();
    case QMetaType::QDateTime:
        return !v.toDateTime().isValid();
    default:
        return false;
    }
}

// Writes one element of an array literal. It and valueToText() call each other for nested lists.
// *ok is only ever cleared here, so the caller must set it to true beforehand.
static QByteArray arrayElement(const QVariant &v, bool *ok)
{
    if (isNullValue(v))
        return QByteArrayLiteral("NULL");
    QByteArray text;
    unsigned int type = 0;
    if (!valueToText(v, &text, &type)) {
        *ok = false;
        return {};
    }
    // An inner list must go in without quotes to remain an array, as in {{"1","2"}}. A string that
    // happens to begin with '{' is excluded and quoted as data.
    if (text.startsWith('{') && v.metaType().id() != QMetaType::QString)
        return text; // nested array
    // Quoting every scalar covers commas, braces, spaces, the empty text and the word NULL as
    // text; within the quotes only '"' and the backslash need escaping.
    QByteArray quoted = "\"";
    for (char ch : std::as_const(text)) {
        if (ch == '"' || ch == '\\')
            quoted += '\\';
        quoted += ch;
    }
    quoted += '"';
    return quoted;
}

bool valueToText(const QVariant &v, QByteArray *text, unsigned int *type)
{
    *type = 0;
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        *text = v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
        *type = kBool;
        return true;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULong: {
        // The OID follows the value and not the C++ type: a qint64 holding 5 goes out as int4,
        // 2147483648 as int8.
        const qint64 x = v.toLongLong();
        *text = QByteArray::number(x);
        *type = (x >= std::numeric_limits<qint32>::min() && x <= std::numeric_limits<qint32>::max())
                    ? kInt4
                    : kInt8;
        return true;
    }
    case QMetaType::ULongLong: {
        const quint64 x = v.toULongLong();
        *text = QByteArray::number(x);
        *type = x <= quint64(std::numeric_limits<qint64>::max()) ? kInt8 : kNumeric;
        return true;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (std::isnan(d))
            *text = QByteArrayLiteral("NaN");
        else if (std::isinf(d))
            *text = d > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
        else
            *text = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        *type = kFloat8;
        return true;
    }
    case QMetaType::QDate:
        *text = v.toDate().toString(Qt::ISODate).toLatin1();
        *type = kDate;
        return true;
    case QMetaType::QTime:
        *text = v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
        *type = kTime;
        return true;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // A local time is written without an offset and typed timestamp; the other kinds keep
        // their offset so that the server can place the instant.
        if (dt.timeSpec() == Qt::LocalTime) {
            *text = dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
            *type = kTimestamp;
        } else {
            *text = dt.toString(Qt::ISODateWithMs).toLatin1();
            if (dt.timeSpec() == Qt::UTC && text->endsWith('Z'))
                text->chop(1), text->append("+00:00");
            *type = kTimestampTz;
        }
        return true;
    }
    case QMetaType::QString:
        *text = v.toString().toUtf8();
        return true;
    case QMetaType::QChar:
        *text = QString(v.toChar()).toUtf8();
        return true;
    case QMetaType::Char:
        *text = QString(QChar::fromLatin1(v.value<char>())).toUtf8();
        return true;
    case QMetaType::QByteArray:
        *text = QByteArrayLiteral("\\x") + v.toByteArray().toHex();
        *type = kBytea;
        return true;
    default:
        break;
    }
    if (v.metaType() == QMetaType::fromType<PgNumeric>()) {
        *text = v.value<PgNumeric>().text.toLatin1();
        *type = kNumeric;
        return true;
    }
    // Builds "{...}" from the elements; an empty list gives "{}", and one element that cannot be
    // written fails the whole list. *type stays 0, leaving the array type to the SQL.
    if (v.canConvert<QSequentialIterable>()) {
        const QSequentialIterable items = v.value<QSequentialIterable>();
        QByteArray out = "{";
        bool ok = true;
        bool first = true;
        for (const QVariant &item : items) {
            if (!first)
                out += ',';
            first = false;
            out += arrayElement(item, &ok);
            if (!ok)
                return false;
        }
        out += '}';
        *text = out;
        return true;
    }
    return false;
}

// The first failed check throws, and the error carries the caller's SQL, not the rewritten text.
// Lengths are compared first because the code below indexes the values with positions taken from
// the names.
PgBoundStatement bindStatement(const QString &sql, const PgParams &params)
{
    if (params.names().size() != params.values().size())
        throw PgError(PgError::Kind::Bind,
                      QStringLiteral("ExecRequete: Nombre de paramètres incohérent ") + sql, sql);

    // Macros go first so that a fragment may bring in its own parameters.
    const PgRewrittenSql rewritten = rewriteNamedParams(substituteMacros(sql, params.macros()));

    QHash<QString, int> given; // lower-cased name -> index of its (last) value
    // insert() overwrites: the names Id, id with the values 1, 2 leave id at index 1, so 2 is
    // bound.
    for (int i = 0; i < params.names().size(); ++i)
        given.insert(params.names().at(i).toLower(), i);
    // A name that occurs only inside a literal or a comment was never collected, so it is reported
    // as absent. Unused macros are not reported.
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        if (!rewritten.names.contains(it.key()))
            throw PgError(PgError::Kind::Bind,
                          QStringLiteral("ExecRequete: paramètre \"%1\" absent de la requête")
                              .arg(params.names().at(it.value())),
                          sql);
    }

    PgBoundStatement st;
    st.sql = rewritten.sql.toUtf8();
    for (const QString &name : rewritten.names) {
        const auto it = given.constFind(name);
        if (it == given.constEnd())
            throw PgError(PgError::Kind::Bind,
                          QStringLiteral("ExecRequete: paramètre \":%1\" sans valeur").arg(name), sql);
        const QVariant &v = params.values().at(*it);
        // All three lists get an entry even for NULL, or the later parameters would shift against
        // their $n. The nulls flag, not the empty value, is what marks it.
        if (isNullValue(v)) {
            st.values.append(QByteArray());
            st.nulls.append(true);
            st.types.append(0);
            continue;
        }
        QByteArray text;
        unsigned int type = 0;
        if (!valueToText(v, &text, &type))
            throw PgError(PgError::Kind::Bind,
                          QStringLiteral("doPrepareRequeteP: paramValues[%1] : type inconnu %2")
                              .arg(*it)
                              .arg(QString::fromLatin1(v.typeName())),
                          sql);
        st.values.append(text);
        st.nulls.append(false);
        st.types.append(type);
    }
    return st;
}

} // namespace pg
