/*
 * Converts amounts to and from decimal text using integers only, so no binary fraction can disturb
 * a decimal. Both directions work on an unsigned magnitude and apply the sign last.
 */
#include "platform/text/Currency.h"

QString TCurrency::toString() const
{
    const bool neg = raw < 0;
    // Negating as unsigned also holds for the lowest int64, whose magnitude has no signed form.
    const std::uint64_t a = neg ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
    QString s = QString::number(a / Scale);
    std::uint64_t frac = a % Scale;
    if (frac) {
        // Padding keeps leading zeros: raw 10005 gives "1.0005", and 125000 gives "12.5000", cut
        // to "12.5".
        QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        s += QLatin1Char('.') + f;
    }
    return neg ? QLatin1Char('-') + s : s;
}

std::optional<TCurrency> TCurrency::fromString(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        neg = t[i++] == u'-';
    constexpr std::uint64_t limit = 9223372036854775807ull / 10;
    std::uint64_t whole = 0;
    int digits = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i, ++digits) {
        // Stops early enough that whole * Scale below cannot wrap; the exact range is checked at
        // the end.
        if (whole > limit / Scale)
            return std::nullopt;
        whole = whole * 10 + (t[i].unicode() - u'0');
    }
    std::uint64_t frac = 0;
    int fracDigits = 0;
    int nextDigit = -1;      // the fifth decimal, for rounding
    bool beyondNonZero = false;
    if (i < t.size() && (t[i] == u'.' || t[i] == u',')) {
        for (++i; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i, ++digits) {
            const int d = t[i].unicode() - u'0';
            if (fracDigits < 4) {
                frac = frac * 10 + d;
                ++fracDigits;
            } else if (nextDigit < 0) {
                nextDigit = d;
            } else if (d) {
                beyondNonZero = true;
            }
        }
    }
    // Digits on either side suffice: ".5" and "5." are read, "-" and "1 000" are not.
    if (i != t.size() || digits == 0)
        return std::nullopt;
    for (; fracDigits < 4; ++fracDigits)
        frac *= 10;
    std::uint64_t r = whole * Scale + frac;
    // An exact half rounds up only from an odd r: "0.00025" stays 2, "0.00035" becomes 4,
    // "0.000251" becomes 3.
    if (nextDigit > 5 || (nextDigit == 5 && (beyondNonZero || (r & 1))))
        ++r;
    if (r > 9223372036854775807ull)
        return std::nullopt;
    return fromRaw(neg ? -static_cast<std::int64_t>(r) : static_cast<std::int64_t>(r));
}
