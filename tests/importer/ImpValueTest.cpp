// Conversions of the texts the engine reads into its values, and back to text.

#include "importer/ImpValue.h"

#include <gtest/gtest.h>

#include <QDate>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs tables of texts through the converters that turn cells into typed values, then checks the
// way back to text. The helper show writes a variant as its type and its text, or "null", so that
// one string comparison catches a wrong type as well as a wrong value. A conversion can end in
// three ways, and the tests keep them apart: a value, a null for an unreadable text, or an
// EConvertError. Which of the last two applies depends on the target type, and for dates on
// whether the text has the right shape.
std::string show(const QVariant &v)
{
    if (impIsNull(v))
        return "null";
    if (v.metaType() == QMetaType::fromType<TCurrency>())
        return "currency:" + v.value<TCurrency>().toString().toStdString();
    return std::string(v.typeName()) + ":" + v.toString().toStdString();
}

struct FloatCase { const char *text; const char *expected; };

TEST(StrToFloatValue, CommaOrPointExponentAndRefusals)
{
    // Both separators mean the decimal point, so a text holding two of them is refused. Blanks
    // around the number are dropped. A lone separator reads as 0, but an exponent needs digits, so
    // "1e" is null. "1e999" exceeds the range of a double and gives null, not infinity.
    const FloatCase cases[] = {
        {"1,5", "double:1.5"},      {"1.5", "double:1.5"},      {"-0,25", "double:-0.25"},
        {"1,5e2", "double:150"},    {" 12 ", "double:12"},      {"\t3\r\n", "double:3"},
        {"+7", "double:7"},         {".", "double:0"},          {",", "double:0"},
        {"1E-2", "double:0.01"},    {"5.", "double:5"},         {",5", "double:0.5"},
        // A thousands separator or a currency sign is not a number: the cell is unreadable, not 0.
        {"1 234,50", "null"},       {"1.234,50", "null"},       {"12 €", "null"},
        {"", "null"},               {"   ", "null"},            {"1e", "null"},
        {"e5", "null"},             {"1e999", "null"},          {"abc", "null"},
        {"NULL", "null"},           {"null", "null"},           {" null", "null"},
        {"0x10", "null"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(StrToFloatValue(QString::fromUtf8(c.text))), c.expected) << c.text;
}

TEST(StrToFloatValue, EveryDecimalReadsAsTheNearestDouble)
{
    // Short decimals take a quicker road than the general conversion: both must give the same double
    // to the last bit, on either side of 15 digits, with signs, zeros and both separators.
    std::mt19937_64 random(20261221);
    // Chosen edges: negative zeros, whose sign only a comparison of bits can see, and
    // 9007199254740993, which is 2^53 + 1 and has no exact double, so it must round to
    // 9007199254740992. Others have exactly 15 digits or one more.
    const char *fixed[] = {"-0", "-0,0", "0,1", "0,3", "9007199254740993", "999999999999999",
                           "0,000000000000001", "123456789012345,6", "4,35", "-1,015", "0,07"};
    std::vector<std::string> texts(std::begin(fixed), std::end(fixed));
    for (int k = 0; k < 20000; ++k) {
        std::string t = random() % 4 == 0 ? "-" : "";
        // Up to 9 digits before the separator and 11 after it, hence as many as 20 in all: the
        // texts fall on both sides of the limit of 15.
        const int intDigits = int(random() % 10), fracDigits = int(random() % 12);
        for (int d = 0; d < intDigits; ++d)
            t += char('0' + random() % 10);
        // Without this, a draw of no digits on either side would leave an empty text or a lone
        // "-", which from_chars cannot read.
        if (intDigits == 0)
            t += '0';
        if (fracDigits) {
            t += random() % 2 ? ',' : '.';
            for (int d = 0; d < fracDigits; ++d)
                t += char('0' + random() % 10);
        }
        texts.push_back(t);
    }
    for (const std::string &t : texts) {
        std::string point = t;
        // from_chars accepts only the point, whatever the locale, so the reference works on a copy
        // and the converter still gets the original separator.
        std::replace(point.begin(), point.end(), ',', '.');
        double expected = 0;
        std::from_chars(point.data(), point.data() + point.size(), expected);
        const QVariant v = StrToFloatValue(QString::fromStdString(t));
        ASSERT_EQ(v.metaType(), QMetaType::fromType<double>()) << t;
        const double got = v.toDouble();
        // The bytes are compared because == holds 0.0 and -0.0 to be equal and would miss a lost
        // sign.
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << t << " gave " << got;
    }
}

struct IntCase { const char *text; const char *expected; };

TEST(StrToIntegerValue, StrictWholeTextAndNullWhenUnreadable)
{
    // A blank is accepted in front but not behind: " 12" is 12, "12 " is null. "$", "0x" and "X"
    // start a hexadecimal number, where 1F is 16 + 15 = 31, and a prefix without digits is null.
    // 2147483648 is one past the largest 32-bit integer and gives null instead of wrapping round
    // to a negative number.
    const IntCase cases[] = {
        {"12", "int:12"},     {" 12", "int:12"},        {"12 ", "null"},  {"$1F", "int:31"},
        {"0x1F", "int:31"},   {"X1f", "int:31"},        {"-5", "int:-5"}, {"+5", "int:5"},
        {"0", "int:0"},       {"-0", "int:0"},          {"000", "int:0"}, {"$0", "int:0"},
        {"2147483647", "int:2147483647"}, {"-2147483648", "int:-2147483648"},
        {"2147483648", "null"}, {"1.0", "null"},        {"1,0", "null"},  {"", "null"},
        {"0x", "null"},       {"NULL", "null"},         {" null", "null"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(StrToIntegerValue(QString::fromUtf8(c.text))), c.expected) << c.text;
}

TEST(StrToDateValue, ThreeShapesOnly)
{
    const QVariant jan31 = QDate(2024, 1, 31);
    EXPECT_EQ(StrToDateValue("20240131"), jan31);
    EXPECT_EQ(StrToDateValue("2024-01-31"), jan31);
    EXPECT_EQ(StrToDateValue("31/01/2024"), jan31);
    EXPECT_EQ(StrToDateValue("2000-02-29"), QVariant(QDate(2000, 2, 29)));
    // A text that fits none of the shapes is null and raises nothing: the wrong separator for the
    // order, a blank at either end, a missing leading zero or a time after the date.
    for (const char *t : {"19991231", "2024/01/31", "31-01-2024", " 2024-01-31", "2024-01-31 ", "2024-01-31T00:00",
                          "2024-1-31", "", "NULL", " null"})
        EXPECT_TRUE(impIsNull(StrToDateValue(QString::fromUtf8(t)))) << t;
}

TEST(StrToDateValue, ImpossibleDatesRaise)
{
    // These have the length and separators of a date, so they count as dates and raise when the
    // parts name no real day. 2023 is not a leap year, and letters in the month end in the same
    // message.
    for (const char *t : {"2024-02-30", "2024-13-01", "2024-04-31", "2023-02-29", "0000-01-01", "2024-00-10",
                          "2024-ab-01", "31/04/2024", "20241301"}) {
        try {
            StrToDateValue(QString::fromUtf8(t));
            ADD_FAILURE() << t << " gave a date";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid argument to date encode")) << t;
        }
    }
    try {
        // Ten characters with a dash in fifth and eighth place, so the shape fits and the month
        // part is "-1". That is refused with a message of its own.
        StrToDateValue(QStringLiteral("2024--1-01"));
        ADD_FAILURE() << "negative month gave a date";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Range check error"));
    }
}

TEST(StrToBooleanValue, FrenchAndEnglishWords)
{
    for (const char *t : {"Oui", "oui", " YES ", "x", "X", "1", "t", "True", "o", "y", " T ", "O", "Y", "\t1\n"})
        EXPECT_EQ(StrToBooleanValue(QString::fromUtf8(t)), QVariant(true)) << t;
    // Any other text is false, not null, even an empty one. The null marker is compared without
    // trimming, so " null" with its blank is just another unknown word, while "Null" below is
    // null.
    for (const char *t : {"non", "Non", "", "2", "false", "no", "n", "0", "vrai", " null", "-", "é", "\x01"})
        EXPECT_EQ(StrToBooleanValue(QString::fromUtf8(t)), QVariant(false)) << t;
    EXPECT_TRUE(impIsNull(StrToBooleanValue("Null")));
}

TEST(StrToTypedValue, DefaultsAndForcedValues)
{
    // A value is there from the start so that the first conversion has something to empty.
    QVariant v = 99;
    StrToTypedValue(iftString, "null", v);
    EXPECT_TRUE(impIsNull(v)) << "the null marker empties every type";
    // Text is taken as it stands: its blanks are not trimmed, unlike those around a number.
    StrToTypedValue(iftString, " texte ", v);
    EXPECT_EQ(v, QVariant(QStringLiteral(" texte ")));
    StrToTypedValue(iftInteger, "$10", v);
    EXPECT_EQ(v, QVariant(16));
    StrToTypedValue(iftFloat, "2,5", v);
    EXPECT_EQ(v, QVariant(2.5));
    StrToTypedValue(iftFloat, "n/a", v);
    EXPECT_TRUE(impIsNull(v)) << "an unreadable float default is no default";
    StrToTypedValue(iftBoolean, "oui", v);
    EXPECT_EQ(v, QVariant(true));
    StrToTypedValue(iftDate, "2024-03-01", v);
    EXPECT_EQ(v, QVariant(QDate(2024, 3, 1))) << "date defaults take effect";
    // With iftNull the target is left alone: the 7 stays and "12" is not read.
    v = 7;
    StrToTypedValue(iftNull, "12", v);
    EXPECT_EQ(v, QVariant(7));
    try {
        // Integers and floats differ here: the converter's null becomes an error for an integer
        // default, while for a float it stays a null.
        StrToTypedValue(iftInteger, "douze", v);
        ADD_FAILURE() << "an unreadable integer default must stop the load";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'douze' is not a valid integer value"));
    }
    EXPECT_THROW(StrToTypedValue(iftDate, "2024-02-30", v), EConvertError);
}

TEST(ValueToText, FrenchDecimalCommaWhateverTheLocale)
{
    EXPECT_EQ(ValueToText(QVariant(1234.5)), QStringLiteral("1234,5"));
    // The sum is stored as 0.30000000000000004. The stray digit is the seventeenth, so rounding to
    // 15 drops it.
    EXPECT_EQ(ValueToText(QVariant(0.1 + 0.2)), QStringLiteral("0,3")) << "15 significant digits";
    EXPECT_EQ(ValueToText(QVariant(-2.0)), QStringLiteral("-2"));
    // The exponent is a capital E without a plus sign or leading zeros.
    EXPECT_EQ(ValueToText(QVariant(1e20)), QStringLiteral("1E20"));
    EXPECT_EQ(ValueToText(QVariant(1.5e-7)), QStringLiteral("1,5E-7"));
    // The raw count is in ten-thousandths: 123456 / 10000 = 12.3456.
    EXPECT_EQ(ValueToText(impCurrency(TCurrency::fromRaw(123456))), QStringLiteral("12,3456"));
    EXPECT_EQ(ValueToText(QVariant(42)), QStringLiteral("42"));
    EXPECT_EQ(ValueToText(QVariant(qlonglong(-7))), QStringLiteral("-7"));
    EXPECT_EQ(ValueToText(QVariant(true)), QStringLiteral("true"));
    EXPECT_EQ(ValueToText(QVariant(false)), QStringLiteral("false"));
    EXPECT_EQ(ValueToText(QVariant(QDate(2024, 1, 31))), QStringLiteral("2024-01-31"));
    // The time of day is dropped, so a date with a time gives the same text as the date alone.
    EXPECT_EQ(ValueToText(QVariant(QDateTime(QDate(2024, 1, 31), QTime(13, 5)))), QStringLiteral("2024-01-31"));
    EXPECT_EQ(ValueToText(QVariant()), QString());
    EXPECT_EQ(ValueToText(QVariant(QStringLiteral("abc"))), QStringLiteral("abc"));
    EXPECT_EQ(ValueToText(QVariant(std::nan(""))), QStringLiteral("NAN"));
}

TEST(ValueFieldType, KindsOfContent)
{
    EXPECT_EQ(ValueFieldType(QVariant()), iftNull);
    // An empty text still counts as a text. Only a variant without content gives iftNull.
    EXPECT_EQ(ValueFieldType(QVariant(QString())), iftString);
    EXPECT_EQ(ValueFieldType(QVariant(QByteArray("x"))), iftString);
    EXPECT_EQ(ValueFieldType(QVariant(1)), iftInteger);
    EXPECT_EQ(ValueFieldType(QVariant(qlonglong(1))), iftInteger);
    EXPECT_EQ(ValueFieldType(QVariant(uint(1))), iftNull) << "unsigned 32 bits is not a kind the engine holds";
    EXPECT_EQ(ValueFieldType(QVariant(1.0)), iftFloat);
    // Currency and double share one kind, so code that needs to tell them apart has to look at the
    // metatype.
    EXPECT_EQ(ValueFieldType(impCurrency(TCurrency())), iftFloat);
    EXPECT_EQ(ValueFieldType(QVariant(true)), iftBoolean);
    EXPECT_EQ(ValueFieldType(QVariant(QDate(2024, 1, 1))), iftDate);
}

TEST(ColumnLettersToIndex, LettersOrNumber)
{
    // Letters count in base 26 with A as 1: "ab" is 1 * 26 + 2 = 28 and "ZZ" is 26 * 26 + 26 =
    // 702. Three letters give 0, as do an empty text and letters mixed with digits. A number is
    // taken as the index itself, in hexadecimal too, so "$1f" is 31.
    const std::pair<const char *, int> cases[] = {{"a", 1},  {"A", 1},   {"Z", 26},  {"ab", 28}, {"AA", 27},
                                                  {"AZ", 52}, {"BA", 53}, {"ZZ", 702}, {"AAA", 0}, {"7", 7},
                                                  {"12", 12}, {"", 0},    {"é", 0},    {"A1", 0}, {"$1f", 31}};
    for (const auto &[t, n] : cases)
        EXPECT_EQ(ColumnLettersToIndex(QString::fromUtf8(t)), n) << t;
}

TEST(NameHelpers, AsciiOnlyCaseFolding)
{
    // Only A to Z change: the É keeps its case, which is why the accented names below are not the
    // same text.
    EXPECT_EQ(AsciiLower(QStringLiteral("ÉtéABC")), QStringLiteral("Étéabc"));
    EXPECT_TRUE(AsciiSameText(QStringLiteral("Detail"), QStringLiteral("DETAIL")));
    EXPECT_FALSE(AsciiSameText(QStringLiteral("Été"), QStringLiteral("été")));
    // Blanks and control characters go from both ends, while the blank inside stays.
    EXPECT_EQ(TrimControls(QStringLiteral("\t a b \r\n")), QStringLiteral("a b"));
}

} // namespace
