/*
 * Converts the texts an import reads into variant values and back, by fixed rules that do not
 * consult the workstation's locale. The Into functions test the null marker first, then parse a
 * view of the text without copying it, and write the result over the variant the caller keeps.
 * StrToTypedValue picks one of these conversions by field type, and ValueToText goes the other way
 * after ValueFieldType has classified the content. Unreadable numbers become Null, while
 * impossible dates raise EConvertError.
 */
#include "importer/ImpValue.h"

#include "platform/text/Wtool32.h"

#include <QVarLengthArray>

#include <charconv>
#include <cstdint>
#include <cmath>
#include <optional>
#include <string>

namespace {

// Shifts the ASCII letters of one case by `shift`; the text is copied only when one of them occurs.
void AsciiShiftInPlace(QString &s, char16_t from, char16_t to, int shift)
{
    // The search reads through constData, which never detaches. Only once a letter to change is
    // found does data() below give the string its own copy, so a text already in the right case
    // stays shared.
    const qsizetype n = s.size();
    const QChar *p = s.constData();
    qsizetype i = 0;
    while (i < n && !(p[i].unicode() >= from && p[i].unicode() <= to))
        ++i;
    if (i == n)
        return;
    QChar *q = s.data();
    for (; i < n; ++i)
        if (q[i].unicode() >= from && q[i].unicode() <= to)
            q[i] = QChar(q[i].unicode() + shift);
}

// The copy shares the original's text until a letter changes.
QString AsciiShift(const QString &s, char16_t from, char16_t to, int shift)
{
    QString r = s;
    AsciiShiftInPlace(r, from, to, shift);
    return r;
}

} // namespace

void AsciiLowerInPlace(QString &s)
{
    // 32 is the distance between the two ASCII cases: 'A' is 65 and 'a' is 97. Accented letters
    // lie outside the range and stay as they are.
    AsciiShiftInPlace(s, u'A', u'Z', 32);
}

void AsciiUpperInPlace(QString &s)
{
    AsciiShiftInPlace(s, u'a', u'z', -32);
}

QString AsciiLower(const QString &s)
{
    return AsciiShift(s, u'A', u'Z', 32);
}

QString AsciiUpper(const QString &s)
{
    return AsciiShift(s, u'a', u'z', -32);
}

bool AsciiSameText(QStringView a, QStringView b)
{
    // Letter by letter, without upper-cased copies: lookups and name searches ask it often.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Both sides are folded to upper case, ASCII letters only: "Nom" equals "NOM", but "é" and
        // "É" differ.
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

QString TrimControls(const QString &s)
{
    const QStringView t = TrimControlsView(s);
    // Trimming can only shorten, so an equal size means nothing was removed and the original is
    // returned, still sharing its text.
    return t.size() == s.size() ? s : t.toString();
}

QStringView TrimControlsView(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    // The test e > b stops this loop on a text made of blanks only, where b has already reached
    // the end; the result is then an empty view.
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.sliced(b, e - b);
}

namespace {

// ASCII case folded, the word given in lower case.
bool AsciiIsWord(QStringView s, const char *lowerWord)
{
    qsizetype i = 0;
    for (; lowerWord[i]; ++i) {
        if (i >= s.size())
            return false;
        char16_t c = s[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != char16_t(lowerWord[i]))
            return false;
    }
    // The text must end together with the word: "nullx" matches the four letters but is refused
    // here, while "nul" is refused inside the loop.
    return i == s.size();
}

// Restricted to 0-9 because the callers subtract '0' or narrow to char; QChar's own digit test
// also accepts the digits of other scripts.
bool IsAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

} // namespace

bool IsNullMarker(QStringView text)
{
    return AsciiIsWord(text, "null");
}

namespace {

// Walks the text once, checking its grammar and building two readings of it: a normalised copy for
// from_chars and an integer of its digits for the short path. An empty result stands for Null.
std::optional<double> ParseFloat(QStringView text)
{
    if (IsNullMarker(text))
        return std::nullopt;
    // The comma reads as the point; trimming first changes nothing, it only removes controls.
    const QStringView s = TrimControlsView(text);
    if (s.isEmpty())
        return std::nullopt;

    // sign, digits, optional point and digits, optional exponent; the whole text.
    qsizetype i = 0;
    const qsizetype n = s.size();
    // from_chars takes neither a leading plus nor a comma, so the number is rewritten: "+1,5"
    // becomes "1.5", "-,5" becomes "-0.5" and "12" becomes "12.0".
    QVarLengthArray<char, 64> out;
    const auto isPoint = [](QChar c) { return c == u'.' || c == u','; };
    bool negative = false;
    if (s[i] == u'+' || s[i] == u'-') {
        if (s[i] == u'-') {
            out.append('-');
            negative = true;
        }
        ++i;
    }
    // The digits as one integer too, for the exact case below.
    std::uint64_t mantissa = 0;
    int digits = 0;
    const auto digit = [&](QChar c) {
        out.append(char(c.unicode()));
        // Beyond 19 digits this may wrap, which is defined for an unsigned integer and has no
        // effect, since the value is used only up to 15 digits.
        mantissa = mantissa * 10 + (c.unicode() - u'0');
        ++digits;
    };
    const qsizetype intAt = i;
    while (i < n && IsAsciiDigit(s[i]))
        digit(s[i++]);
    const bool intEmpty = i == intAt;
    bool point = false;
    if (intEmpty)
        out.append('0');
    out.append('.');
    if (i < n && isPoint(s[i])) {
        point = true;
        ++i;
    }
    // Without digits there must at least be a point: "-" and "abc" stop here, while "." goes on
    // and reads as 0.
    if (intEmpty && !point)
        return std::nullopt;
    const qsizetype fracAt = i;
    if (point)
        while (i < n && IsAsciiDigit(s[i]))
            digit(s[i++]);
    const int fracDigits = int(i - fracAt);
    if (i == fracAt)
        out.append('0');
    const bool exponent = i < n && (s[i] == u'e' || s[i] == u'E');
    if (exponent) {
        ++i;
        out.append('e');
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            out.append(char(s[i++].unicode()));
        const qsizetype digitsAt = i;
        while (i < n && IsAsciiDigit(s[i]))
            out.append(char(s[i++].unicode()));
        // An exponent mark needs digits after it, so "1e" and "1e+" are unreadable.
        if (i == digitsAt)
            return std::nullopt;
    }
    // Anything left over makes the whole text unreadable: "1.2.3" stops at the second point and
    // "12 000" at the inner space.
    if (i != n)
        return std::nullopt;
    // Up to 15 digits and no exponent (amounts, prices): the integer and the power of ten are both
    // exact doubles, and one correctly rounded division gives the nearest double, as from_chars does.
    if (!exponent && digits <= 15) {
        static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        // "12,50" has the mantissa 1250 and 2 fraction digits, so 1250 / 100 gives 12.5. The
        // fraction digits are among the 15 counted at most, which keeps the index inside the
        // table.
        const double d = double(mantissa) / kPow10[fracDigits];
        return negative ? -d : d;
    }
    double d = 0;
    const char *first = out.constData();
    const char *last = first + out.size();
    const auto res = std::from_chars(first, last, d, std::chars_format::general);
    // A magnitude beyond the range of a double, such as "1e999", comes back with an error code and
    // gives Null rather than infinity.
    if (res.ec != std::errc() || res.ptr != last)
        return std::nullopt;
    return d;
}

} // namespace

void StrToFloatValueInto(QStringView text, QVariant &out)
{
    if (const std::optional<double> d = ParseFloat(text))
        impSetPlain(out, *d);
    else
        out = QVariant();
}

void StrToIntegerValueInto(QStringView text, QVariant &out)
{
    std::int32_t v = 0;
    if (IsNullMarker(text) || !TryStrToIntZero(text, v))
        out = QVariant();
    else
        impSetPlain(out, int(v));
}

void StrToDateValueInto(QStringView text, QVariant &out)
{
    if (IsNullMarker(text)) {
        out = QVariant();
        return;
    }
    QStringView ys, ms, ds;
    // The shape is chosen by length and separators alone, on the untrimmed text: "20240229" splits
    // into 2024, 02 and 29, whereas "19991231" fits no shape and gives Null.
    if (text.size() == 8 && text.startsWith(QLatin1String("20"))) {
        ys = text.sliced(0, 4);
        ms = text.sliced(4, 2);
        ds = text.sliced(6, 2);
    } else if (text.size() == 10 && text[4] == u'-' && text[7] == u'-') {
        ys = text.sliced(0, 4);
        ms = text.sliced(5, 2);
        ds = text.sliced(8, 2);
    } else if (text.size() == 10 && text[2] == u'/' && text[5] == u'/') {
        ds = text.sliced(0, 2);
        ms = text.sliced(3, 2);
        ys = text.sliced(6, 4);
    } else {
        out = QVariant();
        return;
    }
    // A part that does not read counts as 0, so "2024-xx-01" has the month 0 and is refused as an
    // impossible date instead of giving Null.
    const int y = StrToIntZero(ys), m = StrToIntZero(ms), d = StrToIntZero(ds);
    if (y < 0 || m < 0 || d < 0)
        throw EConvertError(QStringLiteral("Range check error"));
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); // the Gregorian calendar of QDate
    // The month is checked before it indexes the table, and the order of the tests must stay so.
    // 29 February passes in 2024 and 2000 but is refused in 2023 and 1900. Both throws come before
    // out is written.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days[m - 1] + (m == 2 && leap ? 1 : 0))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    impSetPlain(out, QDate(y, m, d));
}

void StrToBooleanValueInto(QStringView text, QVariant &out)
{
    if (IsNullMarker(text)) {
        out = QVariant();
        return;
    }
    const QStringView s = TrimControlsView(text);
    if (s.size() == 1) {
        // One character ("1", "0", "x"): the one-letter words of the list.
        char16_t c = s[0].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        impSetPlain(out, c == u'x' || c == u'y' || c == u'o' || c == u'1' || c == u't');
        return;
    }
    static const char *const yes[] = {"x", "y", "o", "true", "oui", "yes", "1", "t"};
    for (const char *y : yes)
        if (AsciiIsWord(s, y)) {
            impSetPlain(out, true);
            return;
        }
    // Words outside the list, and the empty text, are false; only the null marker gives Null.
    impSetPlain(out, false);
}

void StrToTypedValue(impFieldType type, const QString &text, QVariant &value)
{
    if (IsNullMarker(text)) {
        value = QVariant();
        return;
    }
    switch (type) {
    case iftString:
        value = QVariant(text);
        break;
    case iftInteger: {
        // The conversion itself reports a bad integer as Null. It is turned into an error here
        // because a real null marker has already returned above, so Null can now only mean an
        // unreadable text.
        const QVariant v = StrToIntegerValue(text);
        if (impIsNull(v))
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
        value = v;
        break;
    }
    case iftFloat:
        // Unlike the integer case, an unreadable float is stored as Null without an error.
        value = StrToFloatValue(text);
        break;
    case iftBoolean:
        value = StrToBooleanValue(text);
        break;
    case iftDate:
        // Read like a date cell, so a date default or forced value takes effect.
        value = StrToDateValue(text);
        break;
    case iftNull:
        break;
    }
}

impFieldType ValueFieldType(const QVariant &v)
{
    if (impIsNull(v))
        return iftNull;
    const int id = impTypeId(v);
    switch (id) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
        return iftString;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return iftInteger;
    case QMetaType::Double:
    case QMetaType::Float:
        return iftFloat;
    case QMetaType::Bool:
        return iftBoolean;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return iftDate;
    default:
        break;
    }
    // The id of TCurrency is given by Qt at run time, so it cannot be a case label of the switch
    // above.
    if (id == QMetaType::fromType<TCurrency>().id())
        return iftFloat;
    return iftNull;
}

namespace {
// Shortest general form with up to 15 significant digits, exponent written "E20" / "E-5".
QString FloatText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NAN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Qt writes the exponent with a sign and at least two digits. The steps below reduce "1e+20"
    // to "1E20" and "1e-05" to "1E-5".
    QString s = QString::number(d, 'g', 15);
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        bool neg = exp.startsWith(u'-');
        if (exp.startsWith(u'-') || exp.startsWith(u'+'))
            exp.remove(0, 1);
        // Leading zeros go, but one digit is kept so that the exponent never becomes empty.
        while (exp.size() > 1 && exp.startsWith(u'0'))
            exp.remove(0, 1);
        s = mant + u'E' + (neg ? QStringLiteral("-") : QString()) + exp;
    }
    s.replace(u'.', u',');
    return s;
}
} // namespace

QString ValueToText(const QVariant &v)
{
    switch (ValueFieldType(v)) {
    case iftString:
        return v.toString();
    case iftInteger:
        return QString::number(v.toLongLong());
    case iftFloat:
        if (v.metaType() == QMetaType::fromType<TCurrency>())
            return FloatText(v.value<TCurrency>().toDouble());
        return FloatText(v.toDouble());
    case iftBoolean:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case iftDate:
        // A date-time is cut to its date, as the engine's dates carry no time.
        return (v.metaType().id() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate())
            .toString(QStringLiteral("yyyy-MM-dd"));
    case iftNull:
        break;
    }
    return QString();
}

int ColumnLettersToIndex(const QString &text)
{
    const QString u = AsciiUpper(text);
    auto isLetter = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    if (u.size() == 1 && isLetter(u[0]))
        return u[0].unicode() - 'A' + 1;
    // Base 26 with digits from 1 to 26 and no zero: "AB" is 1 * 26 + 2 = 28.
    if (u.size() == 2 && isLetter(u[0]) && isLetter(u[1]))
        return (u[0].unicode() - 'A' + 1) * 26 + (u[1].unicode() - 'A' + 1);
    return StrToIntZero(u);
}
