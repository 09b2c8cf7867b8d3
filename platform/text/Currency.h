#pragma once
// Currency amounts: signed 64-bit fixed point with four decimals (value times 10,000), so cents stay exact.

#include "platform/error/Error.h"

#include <QMetaType>
#include <QString>

#include <cmath>
#include <cstdint>
#include <optional>

// A value that cannot be converted (not a number, out of range, a variant of the wrong kind).
class EConvertError : public tarsel::Error
{
public:
    using Error::Error;
};

struct TCurrency
{
    std::int64_t raw = 0; // the amount times 10,000

    static constexpr std::int64_t Scale = 10000;

    static TCurrency fromRaw(std::int64_t r) { TCurrency c; c.raw = r; return c; }
    // Nearest ten-thousandth, halves to the even neighbour. A NaN, an infinity or a value beyond the
    // range (about 9.2e14) has no amount: tryFromDouble returns false, fromDouble throws EConvertError
    // (a bare cast would be undefined behaviour and yield a garbage amount).
    static bool tryFromDouble(double d, TCurrency &out)
    {
        const double scaled = std::nearbyint(d * Scale); // default FE_TONEAREST: ties to even
        if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0)
            return false;
        out.raw = static_cast<std::int64_t>(scaled);
        return true;
    }
    static TCurrency fromDouble(double d)
    {
        TCurrency c;
        if (!tryFromDouble(d, c))
            throw EConvertError(QStringLiteral("%1 is not a valid currency amount").arg(d));
        return c;
    }
    static TCurrency fromInt(std::int64_t i) { return fromRaw(i * Scale); }
    // Exact reading of a decimal text: optional sign, digits, "." or "," and up to four decimals
    // (more decimals are rounded half to even); surrounding spaces allowed. Nothing for other texts.
    static std::optional<TCurrency> fromString(const QString &text);

    double toDouble() const { return static_cast<double>(raw) / Scale; }
    // Plain "-1234.5678" form with the trailing zeros of the four decimals removed ("12.5", "3").
    QString toString() const;

    friend bool operator==(TCurrency a, TCurrency b) { return a.raw == b.raw; }
    friend auto operator<=>(TCurrency a, TCurrency b) { return a.raw <=> b.raw; }
    TCurrency operator+(TCurrency o) const { return fromRaw(raw + o.raw); }
    TCurrency operator-(TCurrency o) const { return fromRaw(raw - o.raw); }
    TCurrency operator-() const { return fromRaw(-raw); }
};

Q_DECLARE_METATYPE(TCurrency)
