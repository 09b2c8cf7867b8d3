// Number formats, number text and date serials shared by the workbook readers.

#include "platform/workbook/Workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace workbook {

// Fixed notation covers magnitudes from 1e-5 up to, but not including, 1e17: 5901234123457 is
// written in full, while 1e17 becomes 1e+17. The bounds also keep the fixed text well inside the
// 64-byte buffer. Negative zero compares equal to 0 and gives "0". to_chars writes no terminator,
// so the length comes from res.ptr.
QString numberText(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NaN") : (value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF"));
    if (value == 0)
        return QStringLiteral("0");
    char buf[64];
    const double mag = std::fabs(value);
    // Shortest round-trip digits; fixed notation keeps UPC/EAN codes stored as numbers readable.
    const auto fmt = (mag >= 1e-5 && mag < 1e17) ? std::chars_format::fixed : std::chars_format::general;
    auto res = std::to_chars(buf, buf + sizeof buf, value, fmt);
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

namespace {

// Walks a format code's first section, skipping quoted text, escaped characters, fill/padding
// characters and bracketed sections, and calls f on every remaining character.
template <typename F>
void walkFormat(const QString &code, F f)
{
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u';')
            return;
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            if (end < 0)
                return;
            i = end;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // Skips the following character too: in "0_)" the bracket is only padding.
            ++i;
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i + 1);
            if (end < 0)
                return;
            // Elapsed time [h], [mm], [ss] is a time format; colours and locales are not.
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            // Every character must equal the first, so [hh] passes an h on, while [magenta] starts
            // with m but is skipped as a colour.
            if (!inner.isEmpty() && (inner.at(0) == u'h' || inner.at(0) == u'm' || inner.at(0) == u's')
                && inner.count(inner.at(0)) == inner.size())
                f(inner.at(0));
            i = end;
        } else {
            f(c);
        }
    }
}

}  // namespace

// One date or time letter in the first section is enough. "[h]:mm:ss" is a date format; a code of
// 0.00 followed by "days" in quotes is not, because walkFormat drops quoted text.
bool isDateFormat(const QString &code)
{
    if (code.isEmpty() || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return false;
    bool date = false;
    walkFormat(code, [&](QChar c) {
        switch (c.toLower().unicode()) {
        case 'd': case 'm': case 'y': case 'h': case 's':
            date = true;
            break;
        default:
            break;
        }
    });
    return date;
}

// Doesn't use walkFormat, which stops at the first semicolon: "0;-0%" counts as percent here. An
// escaped sign, as in "0\%", does not.
bool isPercentFormat(const QString &code)
{
    bool percent = false;
    // A percent sign anywhere outside quotes counts, in any section.
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            if (end < 0)
                break;
            i = end;
        } else if (c == u'\\') {
            ++i;
        } else if (c == u'%') {
            percent = true;
        }
    }
    return percent;
}

QString builtinFormatCode(int id)
{
    switch (id) {
    case 0: return QStringLiteral("General");
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: return QStringLiteral("#,##0");
    case 4: return QStringLiteral("#,##0.00");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 11: return QStringLiteral("0.00E+00");
    case 12: return QStringLiteral("# ?/?");
    case 13: return QStringLiteral("# ?\?/?\?");
    case 14: return QStringLiteral("mm-dd-yy");
    case 15: return QStringLiteral("d-mmm-yy");
    case 16: return QStringLiteral("d-mmm");
    case 17: return QStringLiteral("mmm-yy");
    case 18: return QStringLiteral("h:mm AM/PM");
    case 19: return QStringLiteral("h:mm:ss AM/PM");
    case 20: return QStringLiteral("h:mm");
    case 21: return QStringLiteral("h:mm:ss");
    case 22: return QStringLiteral("m/d/yy h:mm");
    case 37: return QStringLiteral("#,##0 ;(#,##0)");
    case 38: return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39: return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40: return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 45: return QStringLiteral("mm:ss");
    case 46: return QStringLiteral("[h]:mm:ss");
    case 47: return QStringLiteral("mmss.0");
    case 48: return QStringLiteral("##0.0E+0");
    case 49: return QStringLiteral("@");
    // An id without a listed code gives a null string, which isDateFormat reports as no date;
    // isBuiltinDateFormat decides by the id instead.
    default: return {};
    }
}

bool isBuiltinDateFormat(int id)
{
    // 27-36 and 50-58 are the East Asian built-in date formats, which have no fixed code.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

namespace {
// Day 0 is chosen so that serial 61 falls on 1900-03-01, and serials from there on need no
// correction.
const QDate kEpoch(1899, 12, 30);
}

bool isDateSerial(double serial)
{
    // The upper bound is exclusive, so a time on 9999-12-31 still passes. NaN fails both
    // comparisons and gives false.
    return serial >= 0 && serial < 2958466;   // 2958466 is 10000-01-01
}

QDateTime serialToDateTime(double serial)
{
    // Days before 1899 come from ISO dates (.ods, .xlsx "d" cells); past year 9999, or not a number,
    // converting the day count would overflow.
    if (!(serial > -693594 && serial < 2958466))
        return QDateTime();
    // Serials below 61 count Excel's phantom 1900-02-29; 60 itself has no real day and reads as 02-28.
    double s = serial;
    // Serial 1 becomes day 2, which is 1900-01-01, and 59 becomes day 60, 1900-02-28. Serials
    // below 1 are left alone, so a bare time stays on day 0.
    if (serial >= 1 && serial < 60)
        s += 1;
    // Floor keeps the time part positive for negative serials: -1.25 splits into day -2 and 0.75,
    // giving 18:00 on 1899-12-28.
    double days = std::floor(s);
    double frac = s - days;
    qint64 ms = qint64(std::llround(frac * 86400000.0));
    // Rounding to milliseconds can reach a full day: 45000.9999999999 rounds to 86400000 ms, which
    // must become midnight of day 45001 because QTime would wrap to 00:00 on the old day.
    if (ms >= 86400000) {
        days += 1;
        ms -= 86400000;
    }
    // UTC has no daylight-saving gaps, so each time of day exists and stays as computed.
    return QDateTime(kEpoch.addDays(qint64(days)), QTime(0, 0).addMSecs(int(ms)), Qt::UTC);
}

// Takes date and time as they stand, without converting the time zone. Undoes the shift made in
// serialToDateTime: 1900-01-01 is day 2 and gives 1, 1900-02-28 is day 60 and gives 59. Serial 60
// therefore doesn't survive a round trip; it comes back as 59.
double dateTimeToSerial(const QDateTime &dt)
{
    const qint64 days = kEpoch.daysTo(dt.date());
    double serial = double(days) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    if (days >= 2 && days < 61)
        serial -= 1;
    return serial;
}

// The shape follows the value: 0.5 gives "12:00:00", 45000 gives "2023-03-15" and 45000.75 gives
// "2023-03-15T18:00:00". Milliseconds are left out of the text.
QString serialText(double serial)
{
    const QDateTime dt = serialToDateTime(serial);
    const QTime t = dt.time();
    if (serial < 1 && serial >= 0)
        return t.toString(QStringLiteral("HH:mm:ss"));
    if (t == QTime(0, 0))
        return dt.date().toString(Qt::ISODate);
    return dt.date().toString(Qt::ISODate) + u'T' + t.toString(QStringLiteral("HH:mm:ss"));
}

QDateTime Cell::dateTime() const
{
    return serialToDateTime(number);
}

static const Cell kEmptyCell;

const Cell &Row::cell(int column) const
{
    // The binary search relies on cells being sorted by column, which put() maintains. Code that
    // fills cells directly must keep that order.
    auto it = std::lower_bound(cells.begin(), cells.end(), column, [](const Cell &c, int col) { return c.column < col; });
    return it != cells.end() && it->column == column ? *it : kEmptyCell;
}

void Row::put(int column, Cell cell)
{
    cell.column = column;
    // Columns arriving in ascending order are appended without a search.
    if (cells.empty() || cells.back().column < column) {
        cells.push_back(std::move(cell));
        return;
    }
    // An earlier column is put in its place: with columns 1 and 3 present, 2 goes between them,
    // while a second 3 replaces the first.
    auto it = std::lower_bound(cells.begin(), cells.end(), column, [](const Cell &c, int col) { return c.column < col; });
    if (it != cells.end() && it->column == column)
        *it = std::move(cell);
    else
        cells.insert(it, std::move(cell));
}

// A non-empty cell of any type but text counts at once. Text counts only with a character above
// code 32, so spaces, tabs and line breaks alone leave the row without data.
bool Row::holdsData() const
{
    for (const Cell &c : cells) {
        if (c.type == CellType::Empty)
            continue;
        if (c.type != CellType::Text)
            return true;
        for (QChar ch : c.text)
            if (ch.unicode() > 32)
                return true;
    }
    return false;
}

}  // namespace workbook
