/*
 * Feeds literal inputs to helpers for text, conversion, rounding, paths, escaping and time, and
 * compares the answers with literal results. Larger tests loop over a table of cases and stream
 * the row's name or input into the message, so a failing row can be told from its neighbours.
 * Conversions are checked for three ways of failing: a zero result, a false return from the Try
 * forms, and EConvertError. The tests share the constant Q and the helper cur but no changing
 * state, so they can run in any order.
 */
#include "platform/text/Wtool32.h"
#include "platform/workbook/TextFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

// Stands for the double quote in the tables below, where QChar(0) means that there is no quote
// character.
const QChar Q(u'"');

// Field numbers n count from 1. The texts are UTF-16 and end at their first zero unit, so a row
// cannot hold an embedded NUL.
struct FieldCase { const char16_t *text; int n; const char16_t *expected; };

// A backslash before the separator turns it into text and is itself dropped: "a;b\;c;d" has the
// three fields "a", "b;c" and "d". An empty result does not tell an empty field from a missing
// one: "a;;b" at 2 and "a;b" at 3 both give "".
TEST(Wtool32Fields, GetEscapedField)
{
    const FieldCase cases[] = {
        {u"a;b\\;c;d", 2, u"b;c"},
        {u"a;b\\;c;d", 3, u"d"},
        {u"a\\nb;c", 1, u"a\\nb"},     // backslash before another character: both kept
        {u"a\\\\;b", 1, u"a\\\\"},     // an escaped backslash does not escape the separator
        {u"a\\\\;b", 2, u"b"},
        {u"ab\\", 1, u"ab"},           // a trailing lone backslash is dropped
        {u"", 1, u""},
        {u"a;b", 0, u""},
        {u"a;b", 3, u""},
        {u"a;;b", 2, u""},
        {u"a;;b", 3, u"b"},
        {u"é;ŒЖ中", 2, u"ŒЖ中"},        // no narrowing to an 8-bit code page
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetEscapedField(QString::fromUtf16(c.text), c.n, u';'), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.text).toStdString() << " #" << c.n;
}

TEST(Wtool32Fields, GetEscapedFieldSeps)
{
    // A "$" with two hexadecimal digits names one character by its code. $09 is the tab, so the
    // semicolon in "b;c" is plain text here.
    EXPECT_EQ(GetEscapedFieldSeps(u"a\tb;c\td"_qs, 2, u"$09"_qs), u"b;c"_qs);
    // The last argument is a set: each of its characters ends a field, so this text splits into a,
    // b and c.
    EXPECT_EQ(GetEscapedFieldSeps(u"a;b,c"_qs, 2, u";,"_qs), u"b"_qs);
    EXPECT_EQ(GetEscapedFieldSeps(u"a;b,c"_qs, 3, u";,"_qs), u"c"_qs);
    // A backslash protects a separator from the set in the same way, and is dropped from the
    // result.
    EXPECT_EQ(GetEscapedFieldSeps(u"a\\,b;c"_qs, 1, u";,"_qs), u"a,b"_qs);
    EXPECT_EQ(GetEscapedFieldSeps(u"x;y"_qs, 2, u"$3B"_qs), u"y"_qs);
    // "$00" and "$" with non-hexadecimal letters are sets of their three characters
    EXPECT_EQ(GetEscapedFieldSeps(u"a0b$c"_qs, 2, u"$00"_qs), u"b"_qs);
    // G and Z both cut, giving a, b and c. Taken as one character, the set would leave this text
    // without a third field.
    EXPECT_EQ(GetEscapedFieldSeps(u"aGbZc"_qs, 3, u"$GZ"_qs), u"c"_qs);
}

// One reading of quoted fields for the field-at-a-time icwq (start-up files, header texts) and the
// whole-line SplitQuotedLine (every delimited line of an import): each case gives the fields of the
// line, and icwq must give the same field at every index, "" at 0 and beyond the last.
TEST(Wtool32Fields, QuotedFields)
{
    const struct
    {
        const char *name;
        const char16_t *line;
        QChar sep, quote;
        // The complete list expected, whose size also sets the range of indexes tried with icwq.
        // An empty line is one empty field, not an empty list, and a trailing separator opens one
        // more field.
        QStringList fields;
    } cases[] = {
        {"plain", u"a,b,c", u',', Q, {"a", "b", "c"}},
        {"separator inside quotes", u"a,\"b,c\",d", u',', Q, {"a", "b,c", "d"}},
        {"whole line quoted", u"\"a,b\"", u',', Q, {"a,b"}},
        {"doubled quote inside quotes", u"\"x\"\"y\",z", u',', Q, {"x\"y", "z"}},
        {"quote after text kept", u"ab\"c", u',', Q, {"ab\"c"}},
        {"doubled quote after text gives one", u"ab\"\"c", u',', Q, {"ab\"c"}},
        {"text after the closing quote", u"\"ab\"cd,e", u',', Q, {"abcd", "e"}},
        {"unterminated quote", u"\"ab", u',', Q, {"ab"}},
        {"unterminated quote swallows separators", u"\"a,b", u',', Q, {"a,b"}},
        {"empty quoted field", u"\"\",x", u',', Q, {"", "x"}},
        {"empty fields", u";\"b;c\";;x\"y", u';', Q, {"", "b;c", "", "x\"y"}},
        {"trailing separator", u"a,\"b\",", u',', Q, {"a", "b", ""}},
        {"sales line", u"a;\"b;c\";\"d\"\"e\";;x\"y", u';', Q, {"a", "b;c", "d\"e", "", "x\"y"}},
        {"quotes are text without a quote character", u"a;'b;c'", u';', QChar(0), {"a", "'b", "c'"}},
        // the utility routines' own rule: a one-character line is one field like any other
        {"one character", u"a", u',', Q, {"a"}},
        {"one quote", u"\"", u',', Q, {""}},
        {"empty line", u"", u',', Q, {""}},
        {"no quote character", u"\"a,b\",c", u',', QChar(0), {"\"a", "b\"", "c"}},
        {"other quote, tab separator", u"a\t'b\tc'", u'\t', u'\'', {"a", "b\tc"}},
        {"double quote is text with a single-quote filter", u"\"a;b\";'c;d'", u';', u'\'', {"\"a", "b\"", "c;d"}},
    };
    for (const auto &c : cases) {
        const QString line = QString::fromUtf16(c.line);
        // EXPECT rather than ASSERT, so the indexes below are still checked when the whole-line
        // split is wrong.
        EXPECT_EQ(SplitQuotedLine(line, c.sep, c.quote), c.fields) << c.name;
        // Runs one past each end: for three fields n goes from 0 to 4, and 0 and 4 must give
        // nothing.
        for (int n = 0; n <= c.fields.size() + 1; ++n) {
            // Fields count from 1 and the list from 0. The range test has to come first, because
            // indexing outside a QStringList is not allowed. The null QString compares equal to an
            // empty one.
            const QString expected = n >= 1 && n <= c.fields.size() ? c.fields[n - 1] : QString();
            EXPECT_EQ(icwq(line, n, c.sep, c.quote), expected) << c.name << ", field " << n;
        }
    }
}

// What comes after the n-th separator is returned whole, with the separators still in it. When the
// text has fewer than n separators, or n is 0, the result is empty and not the full text.
TEST(Wtool32Fields, RestAfterField)
{
    EXPECT_EQ(RestAfterField(u"abc~def~g"_qs, 1, u'~'), u"def~g"_qs);
    EXPECT_EQ(RestAfterField(u"abc~def~g"_qs, 2, u'~'), u"g"_qs);
    EXPECT_EQ(RestAfterField(u"a~b"_qs, 2, u'~'), u""_qs);
    // The separator exists but nothing follows it, which gives the same empty result as a missing
    // separator.
    EXPECT_EQ(RestAfterField(u"a~"_qs, 1, u'~'), u""_qs);
    EXPECT_EQ(RestAfterField(u"a~b"_qs, 0, u'~'), u""_qs);
}

TEST(Wtool32Text, SmallTextHelpers)
{
    EXPECT_TRUE(BeginsWith(u"Tarsel"_qs, u"Tar"_qs));
    EXPECT_FALSE(BeginsWith(u"Tarsel"_qs, u"tar"_qs));
    EXPECT_TRUE(BeginsWith(u"x"_qs, QString()));
    EXPECT_FALSE(BeginsWith(u"ab"_qs, u"abc"_qs));
    EXPECT_EQ(RepeatChar(u'-', 3), u"---"_qs);
    EXPECT_EQ(RepeatChar(u'-', 0), QString());
    EXPECT_EQ(RepeatChar(u'-', -2), QString());
    EXPECT_EQ(TwoDigits(5), u"05"_qs);
    EXPECT_EQ(TwoDigits(0), u"00"_qs);
    EXPECT_EQ(TwoDigits(99), u"99"_qs);
    // The result stays two characters wide: a value that needs three digits becomes "++".
    EXPECT_EQ(TwoDigits(100), u"++"_qs);
    EXPECT_EQ(TwoDigits(255), u"++"_qs);
    // These pad to an exact width, so longer text is cut. Both directions keep the first
    // characters: "abcdef" at width 3 is "abc" from either one.
    EXPECT_EQ(PadLeftTo(u"abcdef"_qs, u'0', 3), u"abc"_qs);
    EXPECT_EQ(PadLeftTo(u"7"_qs, u'0', 3), u"007"_qs);
    EXPECT_EQ(PadRightTo(u"7"_qs, u'.', 3), u"7.."_qs);
    EXPECT_EQ(PadRightTo(u"abcdef"_qs, u'.', 3), u"abc"_qs);
    EXPECT_EQ(PadLeftTo(u"abc"_qs, u'0', 0), QString());
    EXPECT_EQ(PadRightTo(u"abc"_qs, u'0', -1), QString());
    QString s;
    AppendWithSeparator(s, u", "_qs, u"a"_qs);
    // The separator depends on what has been gathered so far, not on the piece added. The first
    // call adds none because s is empty; this one turns "a" into "a, ", and the next appends
    // another separator and "b".
    AppendWithSeparator(s, u", "_qs, QString());
    AppendWithSeparator(s, u", "_qs, u"b"_qs);
    EXPECT_EQ(s, u"a, , b"_qs);
    EXPECT_EQ(IfThenStr(true, u"a"_qs, u"b"_qs), u"a"_qs);
    EXPECT_EQ(IfThenStr(false, u"a"_qs, u"b"_qs), u"b"_qs);
    EXPECT_EQ(StripQuotes(u"\"abc\""_qs), u"abc"_qs);
    // One pair is removed, not all: four quotes leave two.
    EXPECT_EQ(StripQuotes(u"\"\"\"\""_qs), u"\"\""_qs);
    // A single quote cannot serve as both the opening and the closing one, so it stays.
    EXPECT_EQ(StripQuotes(u"\""_qs), u"\""_qs);
    EXPECT_EQ(StripQuotes(u"\"abc"_qs), u"\"abc"_qs);
}

// The result can be longer than the input, because ligatures become two letters: the six
// characters ŒœŠšŽž give eight.
TEST(Wtool32Text, RemoveAccents)
{
    EXPECT_EQ(RemoveAccents(u"ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝŶŸ"_qs), u"AAAAAAAECEEEEIIIIDNOOOOOOUUUUYYY"_qs);
    EXPECT_EQ(RemoveAccents(u"àáâãäåæçèéêëìíîïðñòóôõöøùúûüýÿŷ"_qs), u"aaaaaaaeceeeeiiiidnoooooouuuuyyy"_qs);
    EXPECT_EQ(RemoveAccents(u"ŒœŠšŽž"_qs), u"OEoeSsZz"_qs);
    EXPECT_EQ(RemoveAccents(u"×÷ÞßþЖ中 a-1"_qs), u"×÷ÞßþЖ中 a-1"_qs);   // copied unchanged
    EXPECT_EQ(RemoveAccents(u"Noël à l'Opéra"_qs), u"Noel a l'Opera"_qs);
}

TEST(Wtool32Text, SafeFileName)
{
    // A forbidden or control character becomes one underscore, while each group of three dots is
    // removed. Four dots therefore leave one, five leave two and six leave none; a pair of dots
    // stays.
    const struct { const char16_t *in, *out; } cases[] = {
        {u"a/b:c..d", u"a_b_c..d"},
        {u"x...y", u"xy"},
        {u"....", u"."},
        {u"......", u""},
        {u".....", u".."},
        {u"a*b?c\"d<e>f|g\\h", u"a_b_c_d_e_f_g_h"},
        {u"tab\there\nline", u"tab_here_line"},
        {u"Décompte 2024", u"Décompte 2024"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafeFileName(QString::fromUtf16(c.in)), QString::fromUtf16(c.out));
}

TEST(Wtool32Text, StrToWindows1252)
{
    // Output is one byte per UTF-16 unit, with "?" for a unit that has no byte, so a surrogate
    // pair gives two. The NUL row passes its length explicitly, since a QByteArray built from a
    // plain literal would stop at the NUL.
    const struct { const char *name; QString in; QByteArray out; } cases[] = {
        {"empty", QString(), QByteArray()},
        {"ASCII with controls", u"a\tB;1\r\n"_qs, "a\tB;1\r\n"},
        {"NUL kept", QString(QChar(0)) + u"x"_qs, QByteArray("\0x", 2)},
        {"Latin-1 range", u"\u00A0é£ÿ"_qs, "\xA0\xE9\xA3\xFF"},
        {"0x80..0x9F from their code points", u"€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ"_qs,
         "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x93\x94\x95\x96\x97\x98\x99"
         "\x9A\x9B\x9C\x9E\x9F"},
        // C1 controls are not the characters those bytes stand for.
        {"C1 controls", u"\u0080\u0081\u008D\u009F"_qs, "????"},
        {"outside the code page", u"Ж中ő"_qs, "???"},
        {"surrogate pair gives two", u"a\U0001F3B5b"_qs, "a??b"},
        {"mixed", u"Relevé 5 € – Noël"_qs, "Relev\xE9 5 \x80 \x96 No\xEBl"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StrToWindows1252(c.in), c.out) << c.name;
    // Against the system's own code page (iconv): every byte it decodes comes back, and the bytes it
    // leaves undefined are exactly the five that never come out.
    QByteArray undefined;
    for (int b = 0; b < 256; ++b) {
        // A new decoder for each byte, so nothing kept from one byte can affect the next.
        workbook::TextDecoder decoder(workbook::TextEncoding::cp(1252));
        QString decoded;
        const char byte = char(b);
        decoder.decode(&byte, 1, decoded);
        decoder.finish(decoded);
        if (decoded == QString(QChar::ReplacementCharacter))
            undefined.append(byte);
        else
            EXPECT_EQ(StrToWindows1252(decoded), QByteArray(1, byte)) << "byte " << b;
    }
    // The loop runs upwards, so the bytes were gathered in ascending order and one comparison
    // checks both which they are and how many.
    EXPECT_EQ(undefined, QByteArray("\x81\x8D\x8F\x90\x9D"));
}

TEST(Wtool32Conversions, StrToIntZero)
{
    // Leading spaces are accepted, but not a leading tab or trailing space. A sign may stand
    // before a hexadecimal prefix. The limit is the signed 32-bit range also for hexadecimal:
    // $80000000 gives 0 and does not wrap to the negative minimum.
    const struct { const char16_t *in; std::int32_t out; } cases[] = {
        {u"42", 42}, {u"  42", 42}, {u"-17", -17}, {u"+8", 8},
        {u"$1F", 31}, {u"x1F", 31}, {u"X1f", 31}, {u"0x10", 16}, {u"0X10", 16}, {u"-$10", -16},
        {u"2147483647", 2147483647}, {u"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {u"2147483648", 0}, {u"$80000000", 0}, {u"42 ", 0}, {u"4.2", 0}, {u"4,2", 0}, {u"", 0},
        {u"$", 0}, {u"0x", 0}, {u"-", 0}, {u"12a", 0}, {u"\t4", 0}, {u"0", 0}, {u"007", 7},
        {u"999999999", 999999999}, {u"1234567890", 1234567890}, {u"000000001", 1}, {u"12345678a", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StrToIntZero(QString::fromUtf16(c.in)), c.out) << QString::fromUtf16(c.in).toStdString();
    // Starts at a value other than 0, so the check below proves that the call wrote its result.
    std::int32_t v = -1;
    EXPECT_TRUE(TryStrToIntZero(u"0"_qs, v));
    EXPECT_EQ(v, 0);
    // StrToIntZero would give 0 for this text as well as for "0"; the returned bool tells them
    // apart.
    EXPECT_FALSE(TryStrToIntZero(u"zero"_qs, v));
}

TEST(Wtool32Conversions, StrToFloatZero)
{
    // Comma and point are both decimal signs, so there is no thousands separator: "1,234.56" has
    // two decimal signs and gives 0. An exponent needs digits before and after it, and a value too
    // large for a double also gives 0.
    const struct { const char16_t *in; double out; } cases[] = {
        {u"1,5", 1.5}, {u"1.5", 1.5}, {u"  -2.25", -2.25}, {u"+3", 3}, {u"1e3", 1000}, {u"2.5E-1", 0.25},
        {u".5", 0.5}, {u"5.", 5}, {u"1.5 ", 0}, {u"", 0}, {u"abc", 0}, {u"1,234.56", 0}, {u"1e", 0},
        {u"e5", 0}, {u".", 0}, {u"1e999", 0}, {u"12 34", 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(StrToFloatZero(QString::fromUtf16(c.in)), c.out) << QString::fromUtf16(c.in).toStdString();
    // Starts away from 0 so that the last check cannot pass on an untouched variable.
    double d = 9;
    EXPECT_FALSE(TryStrToFloatZero(u"1,234.56"_qs, d));   // a caller can tell a bad amount from 0
    EXPECT_TRUE(TryStrToFloatZero(u"0,00"_qs, d));
    EXPECT_EQ(d, 0.0);
}

TEST(Wtool32Conversions, Variants)
{
    EXPECT_EQ(VarToFloatZero(QVariant()), 0.0);
    EXPECT_EQ(VarToFloatZero(QVariant(3)), 3.0);
    EXPECT_EQ(VarToFloatZero(QVariant(u"2,5"_qs)), 2.5);
    // A trailing space is accepted here, although StrToFloatZero gives 0 for "1.5 ".
    EXPECT_EQ(VarToFloatZero(QVariant(u" 2.5 "_qs)), 2.5);
    // Dates turn into day counts in which 30 December 1899 is day 0, so 1 January 1900 is day 2.
    EXPECT_EQ(VarToFloatZero(QVariant(QDate(1900, 1, 1))), 2.0);
    // raw counts ten-thousandths: 12345 is 1.2345.
    EXPECT_EQ(VarToFloatZero(QVariant::fromValue(TCurrency::fromRaw(12345))), 1.2345);
    // An unset variant gives 0, but text that is no number throws, unlike the conversions from
    // strings above.
    EXPECT_THROW(VarToFloatZero(QVariant(u"abc"_qs)), EConvertError);

    EXPECT_FALSE(VarToBoolFalse(QVariant()));
    EXPECT_TRUE(VarToBoolFalse(QVariant(true)));
    EXPECT_FALSE(VarToBoolFalse(QVariant(0)));
    EXPECT_TRUE(VarToBoolFalse(QVariant(-1)));
    EXPECT_TRUE(VarToBoolFalse(QVariant(u"True"_qs)));
    EXPECT_FALSE(VarToBoolFalse(QVariant(u"false"_qs)));
    EXPECT_TRUE(VarToBoolFalse(QVariant(u"1"_qs)));
    EXPECT_THROW(VarToBoolFalse(QVariant(u"peut-être"_qs)), EConvertError);

    EXPECT_EQ(VarToStrDefault(QVariant(), u"def"_qs), u"def"_qs);
    // Text made up of white space counts as no value and gives the default.
    EXPECT_EQ(VarToStrDefault(QVariant(u" \t\r\n"_qs), u"def"_qs), u"def"_qs);
    EXPECT_EQ(VarToStrDefault(QVariant(u" x "_qs), u"def"_qs), u" x "_qs);   // untrimmed
    EXPECT_EQ(VarToStrDefault(QVariant(12), u"def"_qs), u"12"_qs);
    EXPECT_EQ(VarToStrDefault(QVariant(QString()), u"def"_qs), u"def"_qs);
}

TEST(Wtool32Conversions, FloatToStr2)
{
    EXPECT_EQ(FloatToStr2(3.14159), u"3.14"_qs);
    EXPECT_EQ(FloatToStr2(-0.5), u"-0.50"_qs);
    EXPECT_EQ(FloatToStr2(1234), u"1234.00"_qs);
    EXPECT_EQ(FloatToStr2(1234567.891), u"1234567.89"_qs);   // no thousands separator
    EXPECT_EQ(FloatToStr2(0), u"0.00"_qs);
}

// Makes an amount from decimal text, which avoids the binary error of a double such as 2.345. The
// result is dereferenced without a check, so the text must be one that fromString accepts.
TCurrency cur(const char *s) { return *TCurrency::fromString(QString::fromLatin1(s)); }

TEST(Wtool32Rounding, RoundCentsHalvesToEven)
{
    // A tie goes to the even cent, whatever the sign. 2.345 lies halfway between 234 and 235 cents
    // and becomes 2.34; 2.355 lies between 235 and 236 and becomes 2.36. Anything past the half is
    // no tie: 0.0051 gives 0.01.
    const struct { const char *in, *out; } cases[] = {
        {"2.345", "2.34"}, {"2.355", "2.36"}, {"-2.345", "-2.34"}, {"-2.355", "-2.36"},
        {"0.005", "0"}, {"0.015", "0.02"}, {"0.0051", "0.01"}, {"-0.0049", "0"}, {"2.3449", "2.34"},
        {"12.3456", "12.35"}, {"100", "100"}, {"-0.015", "-0.02"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RoundCents(cur(c.in)), cur(c.out)) << c.in;
}

TEST(Wtool32Rounding, RoundTo8KeepsFourDecimals)
{
    EXPECT_EQ(RoundTo8(0.123456789), cur("0.1235"));
    EXPECT_EQ(RoundTo8(-0.123456789), cur("-0.1235"));
    EXPECT_EQ(RoundTo8(2.5), cur("2.5"));
    EXPECT_EQ(RoundTo8(0.03125), cur("0.0312"));   // exact ties at the fourth decimal go to even
    EXPECT_EQ(RoundTo8(0.09375), cur("0.0938"));
    EXPECT_EQ(RoundTo8(-0.03125), cur("-0.0312"));
    // no amount for values that are not numbers or beyond the range (masked FP faults give these)
    EXPECT_THROW(RoundTo8(std::numeric_limits<double>::quiet_NaN()), EConvertError);
    EXPECT_THROW(RoundTo8(std::numeric_limits<double>::infinity()), EConvertError);
    EXPECT_THROW(RoundTo8(1e18), EConvertError);
}

TEST(Wtool32Rounding, CurrencyFromText)
{
    EXPECT_EQ(TCurrency::fromString(u"12,5"_qs)->raw, 125000);
    // Half a unit is a tie and goes to the even 0, while the 1.5 units below go to 2. With 0.51
    // units the later digits count, giving 1. Outer spaces are accepted, but not one between
    // digits.
    EXPECT_EQ(TCurrency::fromString(u" -0.00005 "_qs)->raw, 0);
    EXPECT_EQ(TCurrency::fromString(u"0.00015"_qs)->raw, 2);
    EXPECT_EQ(TCurrency::fromString(u"0.000051"_qs)->raw, 1);
    EXPECT_FALSE(TCurrency::fromString(u"1 234"_qs));
    EXPECT_FALSE(TCurrency::fromString(u""_qs));
    EXPECT_FALSE(TCurrency::fromString(u"99999999999999999"_qs));
}

TEST(Wtool32Paths, WindowsAndNativeForms)
{
    // A root keeps its slash, since "C:\" without it would mean the current folder of that drive.
    // "C:b.txt" is such a drive-relative path and gives "C:".
    const struct { const char16_t *in, *out; } dirs[] = {
        {u"C:\\a\\b.txt", u"C:\\a"}, {u"C:\\b.txt", u"C:\\"}, {u"C:b.txt", u"C:"}, {u"b.txt", u""},
        {u"/home/u/b.txt", u"/home/u"}, {u"/b.txt", u"/"},
    };
    for (const auto &c : dirs)
        EXPECT_EQ(ExtractDirNoSlash(QString::fromUtf16(c.in)), QString::fromUtf16(c.out));
    // The three characters of "/x/" and 300 letters remain; the file name goes together with its
    // slash.
    EXPECT_EQ(ExtractDirNoSlash(u"/x/"_qs + QString(300, u'a') + u"/f.txt"_qs).size(), 303); // no 255 limit

    EXPECT_EQ(ExcludeTrailingSlash(u"C:\\"_qs), u"C:\\"_qs);
    EXPECT_EQ(ExcludeTrailingSlash(u"C:\\a\\"_qs), u"C:\\a"_qs);
    EXPECT_EQ(ExcludeTrailingSlash(u"\\"_qs), u"\\"_qs);
    EXPECT_EQ(ExcludeTrailingSlash(u"/"_qs), u"/"_qs);
    EXPECT_EQ(ExcludeTrailingSlash(u"/tmp/"_qs), u"/tmp"_qs);
    EXPECT_EQ(ExcludeTrailingSlash(u"a\\\\"_qs), u"a\\"_qs);   // one only

    // Adding just a backslash would change the meaning from the drive's current folder to its
    // root, so a dot goes in between. The empty path below becomes "./" for the same reason.
    EXPECT_EQ(IncludeTrailingSlash(u"C:"_qs), u"C:.\\"_qs);
    EXPECT_EQ(IncludeTrailingSlash(u"C:\\a"_qs), u"C:\\a\\"_qs);
    EXPECT_EQ(IncludeTrailingSlash(u"C:\\a\\"_qs), u"C:\\a\\"_qs);
    // The kind of slash follows the path given, so both forms can be checked on one system.
    EXPECT_EQ(IncludeTrailingSlash(u"/tmp"_qs), u"/tmp/"_qs);
    EXPECT_EQ(IncludeTrailingSlash(u"/tmp/"_qs), u"/tmp/"_qs);
    EXPECT_EQ(IncludeTrailingSlash(u""_qs), u"./"_qs);

    EXPECT_TRUE(HasFileExt(u"C:\\a.b\\c.txt"_qs));
    // The point belongs to the folder, so it does not count here. ExtractExtNoDot below differs:
    // it takes what follows the last point even when that crosses a backslash.
    EXPECT_FALSE(HasFileExt(u"C:\\a.b\\c"_qs));
    EXPECT_FALSE(HasFileExt(u"/a.b/c"_qs));
    EXPECT_FALSE(HasFileExt(u"abc"_qs));
    EXPECT_TRUE(HasFileExt(u"abc."_qs));

    EXPECT_EQ(ExtractExtNoDot(u"archive.tar.gz"_qs), u"gz"_qs);
    EXPECT_EQ(ExtractExtNoDot(u"dir.d\\file"_qs), u"d\\file"_qs);   // a point in a folder name counts
    EXPECT_EQ(ExtractExtNoDot(u"name."_qs), u""_qs);
    EXPECT_EQ(ExtractExtNoDot(u"name"_qs), u""_qs);
}

TEST(Wtool32Paths, FoldersAndTemp)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Kept to show at the end that testing for folders leaves the working directory as it was.
    const QString before = QDir::currentPath();
    EXPECT_TRUE(FolderExists(tmp.path()));
    EXPECT_FALSE(FolderExists(tmp.path() + u"/missing"_qs));
    QFile f(tmp.path() + u"/file"_qs);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // An existing path is not enough: a plain file is no folder.
    EXPECT_FALSE(FolderExists(f.fileName()));
    EXPECT_FALSE(FolderExists(QString()));
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_TRUE(GetTempDir().endsWith(u'/'));
    EXPECT_TRUE(FolderExists(GetTempDir()));
}

// The literals with control characters are split after the escape, because \x would otherwise take
// the following b or c as another hexadecimal digit.
TEST(Wtool32Escaping, Xml)
{
    EXPECT_EQ(XmlEscape(u"a&b<c>d'e\"f"_qs), u"a&amp;b&lt;c&gt;d&apos;e&quot;f"_qs);
    EXPECT_EQ(XmlEscape(QString()), QString());
    EXPECT_EQ(XmlEscape(u"é\t\n\r中"_qs), u"é\t\n\r中"_qs);
    // characters that XML 1.0 forbids would make the document unreadable: dropped
    EXPECT_EQ(XmlEscape(u"a\x01" "b\x1f" "c"_qs), u"abc"_qs);
    EXPECT_EQ(XmlEscape(u"x"_qs + QChar(0xFFFF) + QChar(0xD800) + u"y"_qs), u"xy"_qs);
    EXPECT_EQ(XmlEscape(u"🎵"_qs), u"🎵"_qs);   // a surrogate pair stays
}

TEST(Wtool32Escaping, Json)
{
    EXPECT_EQ(JsonEscape(u"\b\t\n\f\r\"\\/é"_qs), u"\\b\\t\\n\\f\\r\\\"\\\\/é"_qs);
    EXPECT_EQ(JsonEscape(QString(QChar(0x01)) + QChar(0x1F)), u"\\u0001\\u001F"_qs);
    EXPECT_EQ(JsonEscape(u"plain"_qs), u"plain"_qs);
}

TEST(Wtool32Columns, SpreadsheetColumnName)
{
    // Indexes start at 0, and there is no letter for zero, so AA follows Z directly. One letter
    // covers 26 columns, two cover 676 (26 to 701) and three cover 17576 (702 to 18277); the rows
    // sit on both sides of these limits.
    const struct { int i; const char *name; } cases[] = {
        {-1, "?"}, {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"},
        {702, "AAA"}, {703, "AAB"}, {18277, "ZZZ"}, {18278, "AAAA"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpreadsheetColumnName(c.i), QString::fromLatin1(c.name)) << c.i;
}

TEST(Wtool32Time, SecondsBetween)
{
    const QDateTime a(QDate(2024, 1, 1), QTime(10, 0, 0, 0));
    // Whole seconds are counted and the rest is cut: 61.999 gives 61.
    EXPECT_EQ(SecondsBetween(a, a.addMSecs(61999)), 61);
    EXPECT_EQ(SecondsBetween(a, a), 0);
    // The order of the two times does not matter; the result is not negative.
    EXPECT_EQ(SecondsBetween(a.addSecs(5), a), 5);
    // Seventy years are about 2.2 billion seconds, more than a signed 32-bit number holds, and
    // this throws instead of wrapping.
    EXPECT_THROW(SecondsBetween(a, a.addYears(70)), EConvertError);
}

// There is no output to compare, so the test passes when the calls return. A QString goes straight
// in for %s, and a format without arguments must work too.
TEST(Wtool32Debug, OutputDoesNotFail)
{
    DebugOut(u"trace é"_qs);
    DebugOutFmt("%s = %d", u"n"_qs, 3);
    DebugOutFmt("plain");
}

} // namespace
