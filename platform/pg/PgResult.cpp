/*
 * Reads a libpq result in text form and turns its cells into Qt types according to the column's
 * OID. value() is the typed path: it checks the range, gives an invalid QVariant for NULL and
 * falls back to a QString where a date or time cannot be parsed. toCurrencyRaw() instead takes the
 * cell's text through decimalToScaled(), so amounts never pass through a double. Without a result
 * the counts are 0 and isNull() is true, while value() throws.
 */
#include "platform/pg/PgResult.h"

#include "platform/pg/PgError.h"

#include <libpq-fe.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <limits>

namespace pg {

namespace {

enum : Oid {
    kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
    kDate = 1082, kTime = 1083, kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700
};

// "HH:MM:SS[.ffffff]" from position pos; returns the index after it.
int parseTime(const char *s, int len, int pos, QTime *out)
{
    // Reads a fixed number of digits, or gives -1 at the end of the text or on another character,
    // so short input is never read past len.
    auto num = [&](int at, int digits) {
        int v = 0;
        for (int k = 0; k < digits; ++k) {
            if (at + k >= len || s[at + k] < '0' || s[at + k] > '9')
                return -1;
            v = v * 10 + (s[at + k] - '0');
        }
        return v;
    };
    // PostgreSQL can send 24:00:00, but QTime has no hour 24; the last millisecond of the day
    // stands for it below.
    const int h = num(pos, 2), m = num(pos + 3, 2), sec = num(pos + 6, 2);
    if (h < 0 || m < 0 || sec < 0)
        return -1;
    pos += 8;
    int ms = 0;
    if (pos < len && s[pos] == '.') {
        ++pos;
        int digits = 0;
        while (pos < len && s[pos] >= '0' && s[pos] <= '9') {
            // Digits after the third are dropped, not rounded: .123987 gives 123. Short fractions
            // are filled up afterwards, so .5 reads 5 and ends as 500.
            if (digits < 3)
                ms = ms * 10 + (s[pos] - '0');
            ++digits;
            ++pos;
        }
        for (; digits < 3; ++digits)
            ms *= 10;
    }
    *out = h == 24 ? QTime(23, 59, 59, 999) : QTime(h, m, sec, ms);
    return pos;
}

QVariant parseTimestamp(const char *s, int len, bool withZone)
{
    // 19 is the length of "YYYY-MM-DD HH:MM:SS"; in that layout the time starts at index 11.
    if (len < 19)
        return QString::fromLatin1(s, len); // infinity, -infinity
    const QDate d = QDate::fromString(QString::fromLatin1(s, 10), Qt::ISODate);
    QTime t;
    int pos = parseTime(s, len, 11, &t);
    if (!d.isValid() || pos < 0)
        return QString::fromLatin1(s, len);
    if (!withZone)
        return QDateTime(d, t);
    int offset = 0;
    if (pos < len && (s[pos] == '+' || s[pos] == '-')) {
        const int sign = s[pos] == '-' ? -1 : 1;
        // Missing parts count as 0: "+05:30" gives 5 * 3600 + 30 * 60 = 19800 seconds. The sign is
        // applied to the sum so that it covers the minutes too: "-03:30" gives -12600.
        const QByteArray zone(s + pos + 1, len - pos - 1); // "01", "05:30", "00:00:00"
        const QList<QByteArray> parts = zone.split(':');
        offset = parts.value(0).toInt() * 3600 + parts.value(1).toInt() * 60 + parts.value(2).toInt();
        offset *= sign;
    }
    // The offset fixes the instant, which is then expressed in the local zone.
    return QDateTime(d, t, Qt::OffsetFromUTC, offset).toLocalTime();
}

} // namespace

// Takes over res: PQclear is its deleter, so the caller must not clear it as well.
PgResult::PgResult(pg_result *res) : m_res(res, PQclear) {}

int PgResult::rowCount() const { return m_res ? PQntuples(m_res.get()) : 0; }
int PgResult::columnCount() const { return m_res ? PQnfields(m_res.get()) : 0; }

QString PgResult::columnName(int col) const
{
    const char *name = m_res ? PQfname(m_res.get(), col) : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

QStringList PgResult::columnNames() const
{
    QStringList names;
    for (int c = 0; c < columnCount(); ++c)
        names.append(columnName(c));
    return names;
}

// When several columns share a name, the first one is returned.
int PgResult::columnIndex(const QString &name) const
{
    for (int c = 0; c < columnCount(); ++c)
        if (columnName(c).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

unsigned int PgResult::columnType(int col) const { return m_res ? PQftype(m_res.get(), col) : 0; }

bool PgResult::isNull(int row, int col) const
{
    return !m_res || PQgetisnull(m_res.get(), row, col);
}

QString PgResult::text(int row, int col) const
{
    if (isNull(row, col))
        return QString();
    return QString::fromUtf8(PQgetvalue(m_res.get(), row, col), PQgetlength(m_res.get(), row, col));
}

// data points into the libpq result and is valid only as long as that result lives. For NULL both
// outputs are left untouched.
bool PgResult::rawText(int row, int col, const char *&data, int &length) const
{
    pg_result *r = m_res.get();
    if (!r || PQgetisnull(r, row, col))
        return false;
    data = PQgetvalue(r, row, col);
    length = PQgetlength(r, row, col);
    return true;
}

QVariant PgResult::value(int row, int col) const
{
    // Checked here because libpq reports a cell out of range as null, which would hide the
    // mistake.
    if (!m_res || row < 0 || row >= rowCount() || col < 0 || col >= columnCount())
        throw PgError(PgError::Kind::Usage,
                      QStringLiteral("Valeur hors du résultat : ligne %1, colonne %2").arg(row).arg(col));
    // Must precede the conversions: PQgetvalue() gives an empty string for NULL, which they would
    // turn into false, 0 or an empty text.
    if (PQgetisnull(m_res.get(), row, col))
        return QVariant();
    const char *s = PQgetvalue(m_res.get(), row, col);
    const int len = PQgetlength(m_res.get(), row, col);
    switch (PQftype(m_res.get(), col)) {
    case kBool:
        return QVariant(s[0] == 't');
    case kInt2:
    case kInt4:
        return QVariant(QByteArray::fromRawData(s, len).toInt());
    case kInt8:
        return QVariant(QByteArray::fromRawData(s, len).toLongLong());
    case kOid:
        return QVariant(QByteArray::fromRawData(s, len).toUInt());
    case kFloat4:
    case kFloat8: {
        const QByteArray t(s, len);
        if (t == "NaN")
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        if (t == "Infinity")
            return QVariant(std::numeric_limits<double>::infinity());
        if (t == "-Infinity")
            return QVariant(-std::numeric_limits<double>::infinity());
        return QVariant(t.toDouble());
    }
    case kNumeric:
        // Stays text so that no digit is lost; toCurrencyRaw() gives an exact integer.
        return QVariant(QString::fromLatin1(s, len));
    case kDate: {
        const QDate d = QDate::fromString(QString::fromLatin1(s, len), Qt::ISODate);
        return d.isValid() ? QVariant(d) : QVariant(QString::fromLatin1(s, len));
    }
    case kTime: {
        QTime t;
        return parseTime(s, len, 0, &t) < 0 ? QVariant(QString::fromLatin1(s, len)) : QVariant(t);
    }
    case kTimestamp:
        return parseTimestamp(s, len, false);
    case kTimestampTz:
        return parseTimestamp(s, len, true);
    case kBytea: {
        size_t n = 0;
        // libpq allocates the decoded bytes. They are copied with their length, since they may
        // contain zeros, and then released with PQfreemem().
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(s), &n);
        if (!bytes)
            throw PgError(PgError::Kind::Usage, QStringLiteral("Mémoire insuffisante"));
        QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(n));
        PQfreemem(bytes);
        return out;
    }
    default:
        return QVariant(QString::fromUtf8(s, len));
    }
}

QVariant PgResult::value(int row, const QString &column) const
{
    const int col = columnIndex(column);
    if (col < 0)
        throw PgError(PgError::Kind::Usage, QStringLiteral("Colonne inconnue : %1").arg(column));
    return value(row, col);
}

QString PgResult::decimalText(int row, int col) const
{
    return text(row, col).trimmed();
}

// NULL counts as 0, so a caller that must tell them apart asks isNull() first. At scale 4, "12.34"
// gives 123400.
qint64 PgResult::toCurrencyRaw(int row, int col, int scale) const
{
    if (isNull(row, col))
        return 0;
    qint64 out = 0;
    const QString t = decimalText(row, col);
    if (!decimalToScaled(t, scale, &out))
        throw PgError(PgError::Kind::Usage,
                      QStringLiteral("Montant illisible dans la colonne %1 : %2").arg(columnName(col), t));
    return out;
}

qint64 PgResult::affectedRows() const
{
    return m_res ? QByteArray(PQcmdTuples(m_res.get())).toLongLong() : 0;
}

QString PgResult::commandStatus() const
{
    return m_res ? QString::fromUtf8(PQcmdStatus(m_res.get())) : QString();
}

// Returns false for malformed text or overflow, and writes *out only on success. At scale 4,
// "-1.23455" collects 12345, drops a 5, rounds the odd magnitude up to 12346 and gives -12346.
bool decimalToScaled(const QString &textIn, int scale, qint64 *out)
{
    const QString text = textIn.trimmed();
    int i = 0;
    const int n = text.size();
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    // The magnitude in an unsigned 64-bit integer, every step checked for overflow.
    quint64 mag = 0;
    bool anyDigit = false;
    auto push = [&](int digit) {
        // Tested before multiplying: 1844674407370955161 still accepts a 5, which reaches the
        // largest quint64, but refuses a 6.
        if (mag > (std::numeric_limits<quint64>::max() - quint64(digit)) / 10)
            return false;
        mag = mag * 10 + quint64(digit);
        return true;
    };
    for (; i < n && text.at(i).isDigit(); ++i) {
        anyDigit = true;
        if (!push(text.at(i).digitValue()))
            return false;
    }
    int fracDigits = 0;
    int firstDropped = -1;
    bool droppedNonZero = false;
    if (i < n && text.at(i) == QLatin1Char('.')) {
        for (++i; i < n && text.at(i).isDigit(); ++i) {
            anyDigit = true;
            const int digit = text.at(i).digitValue();
            // Digits beyond the scale stay out of mag; rounding needs only the first of them and
            // whether a later one is not zero.
            if (fracDigits < scale) {
                if (!push(digit))
                    return false;
                ++fracDigits;
            } else if (firstDropped < 0) {
                firstDropped = digit;
            } else if (digit != 0) {
                droppedNonZero = true;
            }
        }
    }
    if (!anyDigit)
        return false;
    int exponent = 0;
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        bool ok = false;
        exponent = text.mid(i + 1).toInt(&ok);
        // The bound also limits how many zeros are added below.
        if (!ok || exponent < -40 || exponent > 40)
            return false;
        i = n;
    }
    if (i != n)
        return false;
    if (exponent != 0) {
        // Rare (float columns): go through the exact text once more without the exponent.
        QString plain = text.left(text.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive));
        const bool neg = plain.startsWith(QLatin1Char('-'));
        if (neg || plain.startsWith(QLatin1Char('+')))
            plain.remove(0, 1);
        int dot = plain.indexOf(QLatin1Char('.'));
        if (dot < 0)
            dot = plain.size();
        QString digits = plain;
        digits.remove(QLatin1Char('.'));
        // Moves the point instead of multiplying: "1.5e-3" has the digits 15 and point 1 - 3 = -2,
        // so two zeros go in front and ".0015" is read; "1.5e3" is filled up to "1500.". The new
        // text has no exponent, so the recursion ends there.
        int point = dot + exponent;
        if (point < 0) {
            digits.prepend(QString(-point, QLatin1Char('0')));
            point = 0;
        }
        if (point > digits.size())
            digits.append(QString(point - digits.size(), QLatin1Char('0')));
        digits.insert(point, QLatin1Char('.'));
        return decimalToScaled((neg ? QStringLiteral("-") : QString()) + digits, scale, out);
    }
    // Short fractions are scaled up: "12.3" at scale 4 pushes three zeros onto 123 and gives
    // 123000.
    for (; fracDigits < scale; ++fracDigits)
        if (!push(0))
            return false;
    // Round half to even on the dropped digits.
    if (firstDropped > 5 || (firstDropped == 5 && (droppedNonZero || (mag & 1)))) {
        // At scale 0, 2.5 stays 2, while 3.5 becomes 4 and 2.51 becomes 3. At the largest quint64
        // the increment would wrap to 0.
        if (mag == std::numeric_limits<quint64>::max())
            return false;
        ++mag;
    }
    // The negative range is one larger: at scale 0, -9223372036854775808 is accepted and
    // 9223372036854775808 is not.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    if (mag > limit)
        return false;
    *out = negative ? qint64(quint64(0) - mag) : qint64(mag);
    return true;
}

} // namespace pg
