/*
 * Converts tagged script values to and from Qt variants, text, numbers and booleans. toString(),
 * toInt(), toFloat() and toBool() switch on the tag, read the field that tag uses, and throw the
 * error built by cannotConvert() when the target has no meaning for it. Strings pass through
 * textToInt() and textToFloat(), which return false on failure and leave their output untouched,
 * so a caller can try one after the other. Dates are day counts held as doubles.
 */
#include "platform/pascalscript/Value.h"

#include <QDate>
#include <QDateTime>

#include <cmath>
#include <limits>

namespace pascalscript {

namespace {

ConversionError cannotConvert(const Value &v, const char *target)
{
    return ConversionError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                               .arg(v.typeName(), QLatin1String(target)));
}

// The time fraction moves away from zero, as in TDateTime: 31/12/1899 18:00 is 1 + 0.75 = 1.75,
// but 29/12/1899 06:00 is -1 - 0.25 = -1.25.
double dateTimeToDays(const QDateTime &dt)
{
    static const QDate epoch(1899, 12, 30);
    const qint64 days = epoch.daysTo(dt.date());
    const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    return days >= 0 ? days + frac : days - frac;
}

} // namespace

Value Value::fromQVariant(const QVariant &q)
{
    // Comes before the switch because a typed null would otherwise convert to a value such as 0.
    if (!q.isValid() || q.isNull())
        return Value::null();
    switch (q.typeId()) {
    case QMetaType::Bool:
        return fromBool(q.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
        return fromInt(q.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // Values above the signed range wrap: 18446744073709551615 becomes -1.
        return fromInt(static_cast<qint64>(q.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return fromFloat(q.toDouble());
    case QMetaType::QDate:
        return fromDate(dateTimeToDays(q.toDate().startOfDay()));
    case QMetaType::QDateTime:
        return fromDate(dateTimeToDays(q.toDateTime()));
    case QMetaType::QChar:
        return fromString(QString(q.toChar()));
    default:
        return fromString(q.toString());
    }
}

QString Value::typeName() const
{
    switch (tag) {
    case Tag::Empty: return QStringLiteral("Empty");
    case Tag::Null: return QStringLiteral("Null");
    // Named by magnitude, as a value does not know its declared type: 2147483647 is Integer,
    // 2147483648 is Int64.
    case Tag::Int: return (i >= INT32_MIN && i <= INT32_MAX) ? QStringLiteral("Integer") : QStringLiteral("Int64");
    case Tag::Float: return QStringLiteral("Double");
    case Tag::Date: return QStringLiteral("Date");
    case Tag::Bool: return QStringLiteral("Boolean");
    case Tag::Char:
    case Tag::Str: return QStringLiteral("UnicodeString");
    case Tag::Aggregate: return QStringLiteral("Array");
    case Tag::Set: return QStringLiteral("Set");
    }
    return QString();
}

QString floatToText(double d, QChar sep)
{
    if (std::isnan(d))
        return QStringLiteral("NAN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (d == 0)
        return QStringLiteral("0");
    // Qt switches to exponent form below 1e-4 and from 1e15. So 0.00001 arrives as "1e-05", is
    // printed again with 14 + 5 = 19 decimals and trimmed to "0.00001", while 1e20 arrives as
    // "1e+20" and leaves as "1E20".
    QString t = QString::number(d, 'g', 15);
    const int e = t.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString mant = t.left(e);
        int exp = t.mid(e + 1).toInt();
        // Delphi's general format keeps plain digits for exponents from -5 to 14.
        if (exp >= -5 && exp < 15) {
            t = QString::number(d, 'f', qMax(0, 14 - exp));
            if (t.contains(QLatin1Char('.'))) {
                while (t.endsWith(QLatin1Char('0')))
                    t.chop(1);
                if (t.endsWith(QLatin1Char('.')))
                    t.chop(1);
            }
        } else {
            t = mant + QLatin1Char('E') + QString::number(exp);
        }
    }
    if (sep != QLatin1Char('.'))
        t.replace(QLatin1Char('.'), sep);
    return t;
}

bool textToFloat(const QString &src, double *out)
{
    QString s = src.trimmed();
    if (s.isEmpty())
        return false;
    // Either mark works, but just one of them: "1,234.5" becomes "1.234.5", where the scan stops
    // at the second point and fails.
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    // Only the digits, sign, one point and an exponent: QString::toDouble also takes "inf" and "nan".
    int k = 0;
    const int n = s.size();
    if (k < n && (s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-')))
        ++k;
    int digits = 0;
    // The limit of 128 keeps out digits of other scripts, which isDigit() accepts.
    while (k < n && s[k].isDigit() && s[k].unicode() < 128) { ++k; ++digits; }
    if (k < n && s[k] == QLatin1Char('.')) {
        ++k;
        while (k < n && s[k].isDigit() && s[k].unicode() < 128) { ++k; ++digits; }
    }
    if (digits == 0)
        return false;
    if (k < n && (s[k] == QLatin1Char('e') || s[k] == QLatin1Char('E'))) {
        ++k;
        if (k < n && (s[k] == QLatin1Char('+') || s[k] == QLatin1Char('-')))
            ++k;
        int ed = 0;
        while (k < n && s[k].isDigit() && s[k].unicode() < 128) { ++k; ++ed; }
        if (ed == 0)
            return false;
    }
    if (k != n)
        return false;
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (!ok)
        return false;
    *out = d;
    return true;
}

bool textToInt(const QString &src, qint64 *out)
{
    int k = 0;
    const int n = src.size();
    // Blanks are skipped in front only; one after the digits makes the parse fail.
    while (k < n && src[k].unicode() <= 32)
        ++k;
    bool neg = false;
    if (k < n && (src[k] == QLatin1Char('+') || src[k] == QLatin1Char('-'))) {
        neg = src[k] == QLatin1Char('-');
        ++k;
    }
    int base = 10;
    if (k < n && src[k] == QLatin1Char('$')) {
        base = 16;
        ++k;
    } else if (k + 1 < n && src[k] == QLatin1Char('0') && (src[k + 1] == QLatin1Char('x') || src[k + 1] == QLatin1Char('X'))) {
        base = 16;
        k += 2;
    }
    if (k >= n)
        return false;
    quint64 acc = 0;
    for (; k < n; ++k) {
        const char16_t c = src[k].unicode();
        int dgt;
        if (c >= '0' && c <= '9') dgt = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') dgt = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') dgt = c - 'A' + 10;
        else return false;
        // Tests before multiplying, since unsigned arithmetic would wrap silently and hide the
        // overflow.
        if (acc > (std::numeric_limits<quint64>::max() - dgt) / base)
            return false;
        acc = acc * base + dgt;
    }
    // Decimal text must fit the signed range, with one more on the negative side for
    // -9223372036854775808. Hex may fill all 64 bits, so "$FFFFFFFFFFFFFFFF" reads as -1.
    if (base == 10) {
        if (!neg && acc > quint64(INT64_MAX))
            return false;
        if (neg && acc > quint64(INT64_MAX) + 1)
            return false;
    }
    *out = neg ? static_cast<qint64>(0 - acc) : static_cast<qint64>(acc);
    return true;
}

QString Value::toString() const
{
    switch (tag) {
    case Tag::Empty: return QString();
    case Tag::Null: throw cannotConvert(*this, "UnicodeString");
    case Tag::Int: return QString::number(i);
    case Tag::Float: return floatToText(d);
    case Tag::Date: {
        // A date as DateToStr writes it, with the time when there is one.
        static const QDate epoch(1899, 12, 30);
        const double whole = std::floor(d);
        QDate day = epoch.addDays(static_cast<qint64>(whole));
        QString t = day.toString(QStringLiteral("dd/MM/yyyy"));
        // 1.75 splits into day 1 and 0.75 * 86400000 = 64800000 ms, giving "31/12/1899 18:00:00".
        // A whole number prints the date alone.
        const int ms = static_cast<int>(std::llround((d - whole) * 86400000.0));
        if (ms > 0)
            t += QLatin1Char(' ') + QTime::fromMSecsSinceStartOfDay(ms % 86400000).toString(QStringLiteral("HH:mm:ss"));
        return t;
    }
    case Tag::Bool: return i ? QStringLiteral("True") : QStringLiteral("False");
    case Tag::Char: return QString(QChar(char16_t(i)));
    case Tag::Str: return s;
    case Tag::Aggregate:
    case Tag::Set: throw cannotConvert(*this, "UnicodeString");
    }
    return QString();
}

qint64 Value::toInt() const
{
    switch (tag) {
    case Tag::Empty: return 0;
    case Tag::Int:
    case Tag::Bool:
    // True counts as -1 in numbers, the Variant convention, though it is stored as 1; toFloat()
    // does the same.
    case Tag::Char: return tag == Tag::Bool && i ? -1 : i;
    case Tag::Float:
    case Tag::Date: {
        // Variant-to-integer conversion rounds (banker's rounding, like the FPU).
        if (!std::isfinite(d) || d > 9.2e18 || d < -9.2e18)
            throw cannotConvert(*this, "Int64");
        // Halves go to the even neighbour in the default rounding mode: 2.5 gives 2, 3.5 gives 4.
        // The range test precedes the cast because casting a double that does not fit qint64 is
        // undefined.
        return static_cast<qint64>(std::nearbyint(d));
    }
    case Tag::Str: {
        qint64 x;
        // The integer parser goes first to keep large numbers exact: 9007199254740993 has no exact
        // double. Text it refuses, like "2.5" or "12 " with a trailing blank, gets a second chance
        // as a float and gives 2 and 12.
        if (textToInt(s, &x))
            return x;
        double f;
        if (textToFloat(s, &f) && std::isfinite(f) && std::fabs(f) < 9.2e18)
            return static_cast<qint64>(std::nearbyint(f));
        throw cannotConvert(*this, "Integer");
    }
    default: throw cannotConvert(*this, "Integer");
    }
}

double Value::toFloat() const
{
    switch (tag) {
    case Tag::Empty: return 0;
    case Tag::Int:
    case Tag::Char: return static_cast<double>(i);
    case Tag::Bool: return i ? -1.0 : 0.0;
    case Tag::Float:
    case Tag::Date: return d;
    case Tag::Str: {
        double f;
        // Float text has no hex form, so "$10" gives 16 in toInt() but throws here.
        if (textToFloat(s, &f))
            return f;
        throw cannotConvert(*this, "Double");
    }
    default: throw cannotConvert(*this, "Double");
    }
}

bool Value::toBool() const
{
    switch (tag) {
    case Tag::Empty: return false;
    case Tag::Int:
    case Tag::Bool:
    case Tag::Char: return i != 0;
    case Tag::Float:
    case Tag::Date: return d != 0;
    case Tag::Str: {
        // The words are compared untrimmed; after them, numeric text is true when non-zero. An
        // empty string is neither and throws, unlike the Empty tag, which is false.
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        double f;
        if (textToFloat(s, &f))
            return f != 0;
        throw cannotConvert(*this, "Boolean");
    }
    default: throw cannotConvert(*this, "Boolean");
    }
}

QVariant Value::toQVariant() const
{
    switch (tag) {
    case Tag::Empty:
    // fromQVariant() turns this result into Null, so Empty does not survive a round trip.
    case Tag::Null: return QVariant();
    case Tag::Int: return QVariant(static_cast<qlonglong>(i));
    case Tag::Float:
    case Tag::Date: return QVariant(d);
    case Tag::Bool: return QVariant(i != 0);
    case Tag::Char: return QVariant(QString(QChar(char16_t(i))));
    case Tag::Str: return QVariant(s);
    // Arrays, records and sets give an invalid QVariant instead of throwing.
    default: return QVariant();
    }
}

} // namespace pascalscript
