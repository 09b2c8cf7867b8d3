/*
 * Copies query results into report tables and formats numbers for print with fixed French
 * separators, whatever the system locale.
 */
#include "catalogue/SheetTexts.h"

#include "platform/pg/PgResult.h"

#include <cmath>

namespace sheets {

report::Table TableOf(const pg::PgResult &result)
{
    report::Table t;
    t.columns = result.columnNames();
    const int columns = result.columnCount();
    t.rows.reserve(size_t(result.rowCount()));
    for (int r = 0; r < result.rowCount(); ++r) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << result.value(r, c);
        t.rows.push_back(std::move(row));
    }
    return t;
}

QString GroupedAmount(double value)
{
    // Rounded once, so that -0.004 prints as "0,00" and not "-0,00".
    const double cents = std::round(value * 100);
    const bool negative = cents < 0;
    // Padding to three digits keeps a whole part: 5 cents become "005", then "0" and "05", printed
    // "0,05".
    const QString digits = QString::number(std::fabs(cents), 'f', 0).rightJustified(3, u'0');
    QString whole = digits.left(digits.size() - 2);
    // Works from the right, so earlier positions stay valid: "1234567" becomes "1234 567", then "1
    // 234 567".
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, u' ');
    return (negative ? QStringLiteral("-") : QString()) + whole + u',' + digits.right(2);
}

QString MoneyText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    return GroupedAmount(value.toDouble()) + QStringLiteral(" €");
}

QString NumberText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    // Fifteen significant digits hide binary rounding noise, so 0.1 prints "0,1"; from 1e15 on the
    // text turns to exponent form.
    return QString::number(value.toDouble(), 'g', 15).replace(u'.', u',');
}

} // namespace sheets
