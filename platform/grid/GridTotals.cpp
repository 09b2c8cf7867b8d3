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
    if (!std::isfinite(v)) {
        ++m_count;
        m_float += v;
        m_exact = false;
        return;
    }
    // The shortest text that reads back as v: what the server sent for a float column.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (res.ec != std::errc()) {
        ++m_count;
        m_float += v;
        m_exact = false;
        return;
    }
    addDecimal(QString::fromLatin1(buf, int(res.ptr - buf)));
}

void TotalAccumulator::addDecimal(QStringView text)
{
    ++m_count;
    if (m_kind != TotalKind::Sum)
        return;
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        ++i;
    }
    QString digits;
    int scale = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= u'0' && c <= u'9') {
            digits += c;
            if (point)
                ++scale;
        } else if ((c == u'.' || c == u',') && !point) {
            point = true;
        } else {
            return; // not a decimal number: counted, not added
        }
    }
    if (digits.isEmpty())
        return;
    if (!addParts(negative, digits, scale)) {
        // Out of the exact range: the rest of the sum is binary floating point.
        m_float += (negative ? -1 : 1) * QStringView(digits).toDouble() / std::pow(10.0, scale);
        m_exact = false;
    }
}

bool TotalAccumulator::addParts(bool negative, QStringView digits, int scale)
{
    // Trailing zeros of the decimals add no precision.
    while (scale > 0 && digits.endsWith(u'0')) {
        digits.chop(1);
        --scale;
    }
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits = digits.mid(1);
    if (digits.size() > kMaxDigits || scale > kMaxDigits)
        return false;
    __int128 m = 0;
    for (QChar c : digits)
        m = m * 10 + (c.unicode() - u'0');
    if (negative)
        m = -m;
    m_float += double(m) / std::pow(10.0, scale);
    if (!m_exact)
        return true;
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
