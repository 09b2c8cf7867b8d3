#pragma once
// Small stateless helpers shared by most units: delimited fields, padding, accent folding,
// conversions that never fail, cent rounding, path helpers, XML/JSON escaping, spreadsheet
// column names, the temporary folder and debugger output.
//
// Text positions and field indexes count from 1 unless a routine says otherwise. Path helpers
// accept both "\" (paths kept from the Windows installations) and "/" as folder separators.

#include "platform/text/Currency.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <type_traits>

// EConvertError (platform/text/Currency.h) reports a value that cannot be converted.

// --- Delimited fields ---------------------------------------------------------------------------
// Field n of text cut at sep; a backslash before sep puts sep into the field, before any other
// character both are kept, a trailing lone backslash is dropped. Empty for n < 1 or beyond the end.
QString GetEscapedField(const QString &text, int n, QChar sep);
// The same with a set of separators; "$hh" (three characters, value >= 1) names one character code.
QString GetEscapedFieldSeps(const QString &text, int n, const QString &seps);
// Field n of a line whose fields may be quoted with quote (QChar(0): no quoting); a doubled quote
// gives one quote. Empty for n < 1, beyond the last field and for an empty line.
QString icwq(const QString &line, int n, QChar sep, QChar quote);
// Every field of such a line at once, each as icwq gives it (an empty line is one empty field).
QStringList SplitQuotedLine(const QString &line, QChar sep, QChar quote);
// The text after the n-th sep, to the end (empty when there are fewer).
QString RestAfterField(const QString &text, int n, QChar sep);

// --- Text ---------------------------------------------------------------------------------------
bool BeginsWith(const QString &text, const QString &prefix);        // case-sensitive
QString RepeatChar(QChar c, int count);
QString TwoDigits(std::uint8_t v);                                   // "07"; "++" from 100
QString RemoveAccents(const QString &text);                          // "Éé" -> "Ee", "Œ" -> "OE"
QString PadLeftTo(const QString &text, QChar c, int length);         // cut, then fill on the left
QString PadRightTo(const QString &text, QChar c, int length);        // cut, then fill on the right
void AppendWithSeparator(QString &text, const QString &sep, const QString &item);
QString IfThenStr(bool cond, const QString &a, const QString &b);
QString StripQuotes(const QString &text);                            // one pair of double quotes
// Control characters and * / : < > ? \ | " become "_", then every "..." is removed repeatedly.
QString SafeFileName(const QString &text);
// Windows-1252 bytes of text, one byte per UTF-16 unit: "?" for what the code page lacks (its five
// undefined bytes 0x81 0x8D 0x8F 0x90 0x9D, characters beyond it, each half of a surrogate pair).
QByteArray StrToWindows1252(const QString &text);

// --- Tolerant conversions -----------------------------------------------------------------------
// Leading spaces, optional sign, decimal digits or hexadecimal after "$", "x", "X", "0x", "0X";
// the whole text must be read and fit 32 bits signed, otherwise 0.
std::int32_t StrToIntZero(const QString &text);
std::int32_t StrToIntZero(QStringView text); // the same over a part of a text, with no copy
// "," read as ".", leading spaces, sign, digits, point, fraction, exponent; otherwise 0.
double StrToFloatZero(const QString &text);
// The same readers telling a failure apart from a real 0 (for callers that must report bad input).
bool TryStrToIntZero(const QString &text, std::int32_t &value);
bool TryStrToIntZero(QStringView text, std::int32_t &value);
bool TryStrToFloatZero(const QString &text, double &value);
// Null (invalid or null QVariant) gives 0 / false; otherwise converted, EConvertError when the
// content is not a number / not a Boolean.
double VarToFloatZero(const QVariant &v);
bool VarToBoolFalse(const QVariant &v);
// The default when v is null or its text blank (only characters below 33); otherwise its text.
QString VarToStrDefault(const QVariant &v, const QString &def);
// Exactly two decimals and a point: 1234 -> "1234.00".
QString FloatToStr2(double d);

// Whether a variant is the Null of the original variants.
inline bool VarIsNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

// --- Rounding -----------------------------------------------------------------------------------
TCurrency RoundCents(TCurrency amount);                              // halves to the even cent
// x rounded to eight decimals (halves to even), then held as a currency amount (four decimals).
// EConvertError when x is not finite or out of the currency range.
TCurrency RoundTo8(double x);

// --- Paths --------------------------------------------------------------------------------------
QString ExtractDirNoSlash(const QString &path);    // "C:\a\b.txt" -> "C:\a", "/a/b" -> "/a"
QString ExcludeTrailingSlash(const QString &path); // keeps "\", "/" and drive roots "C:\"
QString IncludeTrailingSlash(const QString &path); // "" -> "./", "C:" -> "C:.\"
bool HasFileExt(const QString &path);
QString ExtractExtNoDot(const QString &name);      // "archive.tar.gz" -> "gz"
bool FolderExists(const QString &path);            // an existing folder that can be entered
QString GetTempDir();                              // the system temporary folder, with a trailing "/"

// --- Escaping -----------------------------------------------------------------------------------
// & < > ' " as entities; characters that XML 1.0 forbids (controls other than tab, LF, CR;
// U+FFFE, U+FFFF, unpaired surrogates) are dropped so the document stays readable.
QString XmlEscape(const QString &text);
QString JsonEscape(const QString &text);           // the inside of a JSON string

// --- Spreadsheet columns ------------------------------------------------------------------------
// 0 -> "A", 25 -> "Z", 26 -> "AA", 701 -> "ZZ", 702 -> "AAA"; "?" for a negative index.
QString SpreadsheetColumnName(int index);

// --- Time ---------------------------------------------------------------------------------------
// Whole seconds between the two moments (milliseconds dropped), whatever their order;
// EConvertError beyond 32 bits.
std::int32_t SecondsBetween(const QDateTime &start, const QDateTime &end);

// --- Debugger output (logging category "tarsel.debug") ------------------------------------------
void DebugOut(const QString &text);

namespace wtool_detail {
template <class T> decltype(auto) fmtHold(const T &v)
{
    if constexpr (std::is_same_v<T, QString>)
        return v.toUtf8();
    else
        return (v);
}
template <class T> auto fmtArg(const T &v)
{
    if constexpr (std::is_same_v<T, QByteArray>)
        return v.constData();
    else
        return v;
}
} // namespace wtool_detail

// printf-style format ("%s" takes a QString or a char text, "%d" an int...), then DebugOut.
template <class... A> void DebugOutFmt(const char *format, const A &...args)
{
    if constexpr (sizeof...(A) == 0)
        DebugOut(QString::fromUtf8(format));
    else
        DebugOut(QString::asprintf(format, wtool_detail::fmtArg(wtool_detail::fmtHold(args))...));
}
