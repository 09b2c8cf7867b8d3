/*
 * Adds up values of mixed types as a scaled 128-bit integer and keeps a binary floating point sum
 * beside it. Integers go in directly, while floats and texts pass through addText, which parses
 * the decimal digits and brings the new value and the stored sum to one scale. Once a step would
 * exceed the digit limit, m_exact turns false for good and the results come from m_float, which is
 * why that sum is kept up from the first value on.
 */
#include "platform/grid/GridTotals.h"

#include <charconv>
#include <cmath>

namespace grid {

namespace {

constexpr int kMaxDigits = 36; // what a signed 128-bit mantissa holds with room for a carry

__int128 pow10(int n)
{
    __int128 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Zero has 0 digits here, so an empty sum can take on a larger scale without reaching the limit.
int digitCount(__int128 v)
{
    if (v < 0)
        v = -v;
    int n = 0;
    while (v != 0) {
        v /= 10;
        ++n;
    }
    return n;
}

} // namespace

void TotalAccumulator::add(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
        addInteger(value.toLongLong());
        return;
    case QMetaType::Bool:
        addInteger(value.toBool() ? 1 : 0);
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        addFloat(value.toDouble());
        return;
    case QMetaType::QString:
        addDecimal(value.toString());
        return;
    default:
        ++m_count; // counted (a date, a text of another kind): nothing to add
        return;
    }
}

void TotalAccumulator::addInteger(qint64 v)
{
    ++m_count;
    if (m_kind != TotalKind::Sum)
        return;
    m_float += double(v);
    if (m_exact) {
        // Tested before the multiplication, which could otherwise overflow. With m_scale 2, the
        // integer 5 is added as 500. On failure nothing is lost, as m_float already holds v.
        if (digitCount(v) + m_scale > kMaxDigits) {
            m_exact = false;
            return;
        }
        m_mantissa += __int128(v) * pow10(m_scale);
        m_exact = digitCount(m_mantissa) <= kMaxDigits;
    }
}

void TotalAccumulator::addFloat(double v)
{
    if (m_kind != TotalKind::Sum) {
        ++m_count;
        return;
    }
    // The shortest text that reads back as v: what the server sent for a float column.
    char buf[400];
    // Fixed notation is required because addText knows no exponent. Infinity and NaN are given an
    // error result, so they take the floating point path below.
    const auto res = std::isfinite(v) ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                                      : std::to_chars_result{buf, std::errc::value_too_large};
    ++m_count;
    if (res.ec != std::errc() || !addText(buf, res.ptr)) {
        m_float += v;
        m_exact = false;
    }
}

void TotalAccumulator::addDecimal(QStringView text)
{
    ++m_count;
    if (m_kind != TotalKind::Sum)
        return;
    const QByteArray t = text.trimmed().toLatin1();
    // False means that addText has changed neither sum, so adding to m_float here does not count
    // the value twice.
    if (!addText(t.constData(), t.constData() + t.size())) {
        // Out of the exact range: the rest of the sum is binary floating point.
        bool ok = false;
        const double d = QString::fromLatin1(t).replace(u',', u'.').toDouble(&ok);
        if (ok) {
            m_float += d;
            m_exact = false;
        }
    }
}

bool TotalAccumulator::addText(const char *p, const char *end)
{
    // [+-]digits[(.|,)digits]; anything else adds nothing (a text that is no number).
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    __int128 m = 0;
    int digits = 0, scale = 0;
    bool point = false, any = false;
    for (; p < end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            any = true;
            if (point)
                ++scale;
            // The scale has already grown at this point: "0.05" ends with m = 5, one digit and
            // scale 2.
            if (m == 0 && c == '0') {
                continue; // leading zeros add no digits
            }
            if (++digits > kMaxDigits)
                return false;
            m = m * 10 + (c - '0');
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            return true; // not a number: counted only
        }
    }
    if (!any)
        return true;
    // Trailing zeros of the decimals add no precision.
    while (scale > 0 && m != 0 && m % 10 == 0) {
        m /= 10;
        --scale;
    }
    if (m == 0)
        scale = 0;
    if (scale > kMaxDigits)
        return false;
    if (negative)
        m = -m;
    // Added before the m_exact test, so the binary sum is complete whichever way the exact part
    // ends.
    m_float += double(m) / std::pow(10.0, scale);
    if (!m_exact)
        return true;
    // The smaller scale is raised to the larger. A sum of 12 plus 0.25 turns 12 into 1200 at scale
    // 2 and ends as 1225; adding 3 next brings in 300.
    if (scale > m_scale) {
        if (digitCount(m_mantissa) + (scale - m_scale) > kMaxDigits) {
            m_exact = false;
            return true;
        }
        m_mantissa *= pow10(scale - m_scale);
        m_scale = scale;
    } else if (scale < m_scale) {
        if (digitCount(m) + (m_scale - scale) > kMaxDigits) {
            m_exact = false;
            return true;
        }
        m *= pow10(m_scale - scale);
    }
    m_mantissa += m;
    if (digitCount(m_mantissa) > kMaxDigits)
        m_exact = false;
    return true;
}

double TotalAccumulator::value() const
{
    if (m_kind == TotalKind::Count)
        return double(m_count);
    if (m_kind != TotalKind::Sum)
        return 0;
    // Going through the decimal text rounds once at the end, so 0.1 and 0.2 give 0.3 and not
    // 0.30000000000000004.
    return m_exact ? sumText().toDouble() : m_float;
}

QString TotalAccumulator::sumText() const
{
    if (!m_exact)
        return QString::number(m_float, 'g', 17);
    __int128 v = m_mantissa < 0 ? -m_mantissa : m_mantissa;
    QString digits;
    while (v != 0) {
        digits.prepend(QChar(u'0' + int(v % 10)));
        v /= 10;
    }
    // At least one digit must remain before the point: mantissa 5 at scale 2 is filled to "005"
    // and becomes "0.05". A zero sum gets its "0" here.
    while (digits.size() <= m_scale)
        digits.prepend(u'0');
    QString out = digits.left(digits.size() - m_scale);
    QString frac = digits.right(m_scale);
    while (frac.endsWith(u'0'))
        frac.chop(1);
    if (!frac.isEmpty())
        out += u'.' + frac;
    if (m_mantissa < 0)
        out.prepend(u'-');
    return out;
}

} // namespace grid
