#pragma once
// Currency amounts: signed 64-bit fixed point with four decimals (value times 10,000), so cents stay exact.

#include <QMetaType>
#include <QString>

#include <cmath>
#include <cstdint>

struct TCurrency
{
    std::int64_t raw = 0; // the amount times 10,000

    static constexpr std::int64_t Scale = 10000;

    static TCurrency fromRaw(std::int64_t r) { TCurrency c; c.raw = r; return c; }
    // Nearest ten-thousandth, halves to the even neighbour.
    static TCurrency fromDouble(double d)
    {
        TCurrency c;
        c.raw = static_cast<std::int64_t>(std::nearbyint(d * Scale)); // default FE_TONEAREST: ties to even
        return c;
    }
    static TCurrency fromInt(std::int64_t i) { return fromRaw(i * Scale); }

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
