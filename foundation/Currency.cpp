/*
 * Writes a fixed-point amount as text using integer arithmetic only.
 */
#include "foundation/Currency.h"

QString TCurrency::toString() const
{
    const bool neg = raw < 0;
    // Negated as unsigned, so the lowest 64-bit value does not overflow.
    const std::uint64_t a = neg ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
    QString s = QString::number(a / Scale);
    std::uint64_t frac = a % Scale;
    if (frac) {
        // raw 10500: frac 500 is padded to "0500", giving "1.05".
        QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        s += QLatin1Char('.') + f;
    }
    return neg ? QLatin1Char('-') + s : s;
}
