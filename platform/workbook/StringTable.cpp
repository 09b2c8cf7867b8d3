// What the workbook readers share: the compact shared-string table and the number styles.

#include "platform/workbook/Readers.h"

#include <algorithm>

namespace workbook::detail {

// Once n reaches limit, further digits are read but no longer added: 9999 with limit 1000 goes 9,
// 99, 999, 1000. Ten times limit must fit in 64 bits. Blanks between digits, as in "1 2", give -1.
std::int64_t parseCount(const char *text, std::int64_t limit)
{
    if (!text)
        return -1;
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    const char *digits = p;
    std::int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (n < limit)
            n = std::min(limit, n * 10 + (*p - '0'));
    if (p == digits)
        return -1;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    return *p == '\0' ? n : -1;
}

void StringTable::add(const QByteArray &utf8)
{
    // Tested before anything is appended, so a refused string leaves the table unchanged, and each
    // end offset fits 32 bits.
    if (m_text.size() + utf8.size() > m_maxBytes)
        throw WorkbookError(QStringLiteral("%1: the shared strings hold more than %2 bytes of text, beyond the limit this program reads")
                                .arg(m_path).arg(m_maxBytes));
    m_text.append(utf8);
    m_ends.push_back(quint32(m_text.size()));
}

QString StringTable::at(std::size_t i) const
{
    // A string starts where the one before it ends: after "ab" and "cde" the ends are 2 and 5, so
    // string 1 spans 2 to 5. The index must be below size().
    const qsizetype begin = i == 0 ? 0 : qsizetype(m_ends[i - 1]);
    return QString::fromUtf8(m_text.constData() + begin, qsizetype(m_ends[i]) - begin);
}

NumberStyle numberStyle(int numFmtId, const QHash<int, QString> &custom)
{
    NumberStyle s;
    s.numFmtId = numFmtId;
    // The workbook's own code wins, even for an id that also has a built-in one.
    const auto it = custom.constFind(numFmtId);
    if (it != custom.constEnd()) {
        s.code = *it;
        s.date = isDateFormat(s.code);
        s.percent = isPercentFormat(s.code);
    } else {
        s.code = builtinFormatCode(numFmtId);
        s.date = isBuiltinDateFormat(numFmtId);
        s.percent = numFmtId == 9 || numFmtId == 10;
    }
    return s;
}

void setNumberCell(Cell &c, double value, const NumberStyle *style, bool date1904)
{
    c.number = value;
    if (style) {
        c.numFmtId = style->numFmtId;
        c.numberFormat = style->code;
        c.isPercent = style->percent;
    }
    // The 1904 system starts 1462 days later, so its serial 0 becomes 1462. A serial that
    // isDateSerial refuses is kept as a Number with the unshifted value.
    const double serial = date1904 ? value + 1462 : value;
    if (style && style->date && isDateSerial(serial)) {
        c.type = CellType::Date;
        c.number = serial;
        c.text = serialText(c.number);
    } else {
        c.type = CellType::Number;
        c.text = numberText(value);
    }
}

}  // namespace workbook::detail
