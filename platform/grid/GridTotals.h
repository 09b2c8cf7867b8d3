#pragma once
// Counting and summing for the footers of every grid: the list grid's footer and group footers, and
// the footers of the editable grids. A sum is exact in decimal: decimal texts, integers and binary
// floats (taken at their shortest decimal form, the text the server sent) add without rounding, so a
// column of shares 0.1, 0.2 totals 0.3. Only a value beyond 36 digits falls back to binary floating point.

#include <QString>
#include <QStringView>
#include <QVariant>

namespace grid {

enum class TotalKind { None, Count, Sum };

class TotalAccumulator
{
public:
    explicit TotalAccumulator(TotalKind kind = TotalKind::None) : m_kind(kind) {}
    TotalKind kind() const { return m_kind; }

    // Null counts nothing and adds nothing; a text that is not a decimal number is counted, not added.
    void add(const QVariant &value);
    void addNull() {}
    void addInteger(qint64 v);
    void addFloat(double v);
    void addDecimal(QStringView text);

    qint64 count() const { return m_count; }
    // The count, or the sum as a number.
    double value() const;
    // The sum as exact decimal text ("1234.5", "-0.25", "0"), without trailing zeros.
    QString sumText() const;

private:
    // false: beyond the exact range, nothing added
    bool addText(const char *begin, const char *end);
    TotalKind m_kind;
    qint64 m_count = 0;
    __int128 m_mantissa = 0; // the sum is m_mantissa / 10^m_scale while m_exact
    int m_scale = 0;
    bool m_exact = true;
    double m_float = 0;      // the same sum in binary floating point, for what exceeds the exact range
};

} // namespace grid
