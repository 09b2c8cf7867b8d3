#pragma once
// Run-time values of filter scripts. One representation serves typed variables and Variants: the static
// type of a variable decides which tags it may hold; a Variant may hold any of them, plus Empty and Null.

#include "platform/error/Error.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace pascalscript {

enum class Tag : quint8 {
    Empty,     // Variant Unassigned
    Null,      // Variant Null
    Int,       // every integer type and enumerations (i)
    Float,     // Single, Double, Extended, Currency (d)
    Date,      // TDateTime: day count since 1899-12-30 (d); a Float that remembers it is a date
    Bool,      // i is 0 or 1
    Char,      // i is the UTF-16 code unit
    Str,       // s
    Aggregate, // arrays and records (agg; a nil dynamic array has agg == nullptr)
    Set,       // agg->bits
};

class Value;

// Storage of arrays and records, and the bits of a set. Dynamic arrays share it by reference, static
// arrays and records are copied on assignment.
struct Aggregate
{
    std::vector<Value> items;
    quint64 bits[4] = {0, 0, 0, 0}; // sets of ordinals 0..255
};

class Value
{
public:
    Value() = default;
    static Value empty() { return Value(); }
    static Value null() { Value v; v.tag = Tag::Null; return v; }
    static Value fromInt(qint64 x) { Value v; v.tag = Tag::Int; v.i = x; return v; }
    static Value fromFloat(double x) { Value v; v.tag = Tag::Float; v.d = x; return v; }
    static Value fromDate(double x) { Value v; v.tag = Tag::Date; v.d = x; return v; }
    static Value fromBool(bool x) { Value v; v.tag = Tag::Bool; v.i = x ? 1 : 0; return v; }
    static Value fromChar(char16_t c) { Value v; v.tag = Tag::Char; v.i = c; return v; }
    static Value fromString(const QString &s) { Value v; v.tag = Tag::Str; v.s = s; return v; }
    // QVariant() and null QVariants give Null; strings, numbers, booleans, dates (as TDateTime) map across.
    static Value fromQVariant(const QVariant &q);

    Tag tag = Tag::Empty;
    union {
        qint64 i = 0;
        double d;
    };
    QString s;
    std::shared_ptr<Aggregate> agg;

    bool isNull() const { return tag == Tag::Null; }
    bool isEmpty() const { return tag == Tag::Empty; }
    bool isNumeric() const { return tag == Tag::Int || tag == Tag::Float || tag == Tag::Date; }

    // Conversions by Variant rules; they throw ConversionError for Null, Empty-to-Boolean... as Delphi does
    // with strict Null conversion. Empty converts to 0, '' and false.
    QString toString() const;
    qint64 toInt() const;
    double toFloat() const;
    bool toBool() const;
    // Null and Empty give QVariant(); a Date gives a double (the day count), never a QDateTime.
    QVariant toQVariant() const;

    QString typeName() const; // Delphi's variant type names, as in conversion messages
};

// A Variant conversion that cannot be done ("Could not convert variant of type (Null) into type (Integer)").
class ConversionError : public tarsel::Error
{
public:
    using Error::Error;
};

// Text of a float as FloatToStr writes it: 15 significant digits, exponent form "1E20" when large.
QString floatToText(double d, QChar decimalSeparator = QLatin1Char('.'));
// StrToFloat: optional blanks, sign, digits with "." or "," as decimal separator, optional exponent.
bool textToFloat(const QString &s, double *out);
// StrToInt: optional blanks, sign, decimal digits or $hex.
bool textToInt(const QString &s, qint64 *out);

} // namespace pascalscript
