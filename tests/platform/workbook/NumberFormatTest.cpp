// Number text, format classification and date serials: the rules every reader shares.

#include "platform/workbook/Workbook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace workbook;

TEST(NumberText, ShortestExactDigitsWithoutExponentForCodes)
{
    const struct { double v; const char *text; } cases[] = {
        {3760123456789.0, "3760123456789"},   // EAN-13 stored as a number
        {36165401234567.0, "36165401234567"},  // 14 digits (GTIN)
        {9007199254740993.0, "9007199254740992"},  // beyond 2^53 the double holds the neighbour
        {0.25, "0.25"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-1234.5, "-1234.5"},
        {12.0, "12"},
        {0.0, "0"},
        {1e20, "1e+20"},
        {1.5e-7, "1.5e-07"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(numberText(c.v), QString::fromLatin1(c.text)) << c.text;
}

TEST(NumberFormats, DateDetectionSkipsQuotesEscapesAndColours)
{
    const struct { const char *code; bool date; } cases[] = {
        {"dd/mm/yyyy", true}, {"yyyy-mm-dd hh:mm", true}, {"[h]:mm:ss", true}, {"mm:ss", true},
        {"General", false}, {"0.00", false}, {"[Red]0.00", false}, {"#,##0.00 \"€\"", false},
        {"0.00\" days\"", false}, {"\\d0", false}, {"0.00E+00", false}, {"[$-40C]d mmmm yyyy", true},
        {"_-* #,##0.00_-", false}, {"@", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isDateFormat(QString::fromUtf8(c.code)), c.date) << c.code;
}

TEST(NumberFormats, PercentOnlyOutsideQuotes)
{
    EXPECT_TRUE(isPercentFormat(QStringLiteral("0%")));
    EXPECT_TRUE(isPercentFormat(QStringLiteral("0.00%;-0.00%")));
    EXPECT_FALSE(isPercentFormat(QStringLiteral("0.0\"%\"")));
    EXPECT_FALSE(isPercentFormat(QStringLiteral("0.0\\%")));
    EXPECT_FALSE(isPercentFormat(QStringLiteral("0.00")));
    EXPECT_TRUE(isBuiltinDateFormat(14));
    EXPECT_TRUE(isBuiltinDateFormat(22));
    EXPECT_FALSE(isBuiltinDateFormat(9));
    EXPECT_EQ(builtinFormatCode(10), QStringLiteral("0.00%"));
}

TEST(DateSerials, ExcelLeapYearQuirkAndRoundTrip)
{
    const struct { double serial; const char *text; } cases[] = {
        {1, "1900-01-01"}, {59, "1900-02-28"}, {61, "1900-03-01"}, {45000, "2023-03-15"},
        {45366.4375, "2024-03-15T10:30:00"}, {0.5, "12:00:00"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(serialText(c.serial), QString::fromLatin1(c.text)) << c.serial;
        if (c.serial >= 1 && c.serial != 60) {
            EXPECT_DOUBLE_EQ(dateTimeToSerial(serialToDateTime(c.serial)), c.serial) << c.serial;
        }
    }
}

// A number in a date format far outside the calendar (a damaged .xls gave -8e23) overflowed the day
// count: it stays a number, and the conversion itself refuses what it cannot hold.
TEST(DateSerials, OutOfCalendarSerialsAreNoDates)
{
    for (double s : {-1.0, -8.09093e+23, 2958466.0, 1e300, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(s);
        EXPECT_FALSE(workbook::isDateSerial(s));
    }
    for (double s : {0.0, 1.0, 45000.5, 2958465.99})
        EXPECT_TRUE(workbook::isDateSerial(s));
    EXPECT_FALSE(workbook::serialToDateTime(-8.09093e+23).isValid());
    EXPECT_FALSE(workbook::serialToDateTime(std::nan("")).isValid());
    const QDateTime early(QDate(1850, 1, 1), QTime(0, 0), Qt::UTC);   // ISO dates before 1899 still read
    EXPECT_EQ(workbook::serialToDateTime(workbook::dateTimeToSerial(early)), early);
    EXPECT_EQ(workbook::serialToDateTime(2958465).date(), QDate(9999, 12, 31));
}
