// .ods reading from a hand-written content.xml: value types, paragraphs, repeats and covered cells.

#include "platform/workbook/Workbook.h"
#include "tests/platform/workbook/WorkbookTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace workbook;

// The tests read .ods sheets and compare positions, types and texts with what the XML holds. The
// fixture zips the sample folder and opens it anew before each test, so no reader state passes
// from one test to the next. Rows come back as a list of those with content: the place in the list
// differs from Row::index, the zero-based row in the sheet. The last test builds its own content
// to see repeats cut at lowered limits.
class OdsSample : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.path() + "/sample.ods";
        wbtest::zipFolder(wbtest::fixture("sample_ods"), path);
        book = Workbook::open(path);
    }
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<Workbook> book;
};

TEST_F(OdsSample, SheetsAndTitleRows)
{
    EXPECT_EQ(book->format(), WorkbookFormat::Ods);
    EXPECT_EQ(book->sheetNames(), (QStringList{"Résumé", "Ventes"}));
    const auto first = wbtest::readAll(*book, 0);
    ASSERT_EQ(first.size(), 1u);   // a million repeated empty rows give nothing
    EXPECT_EQ(first[0].cell(0).text, "Relevé des ventes");

    const auto rows = wbtest::readAll(*book, 1);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].index, 0);
    EXPECT_EQ(rows[1].index, 3);   // two repeated empty rows between
    EXPECT_EQ(rows[1].cell(3).text, "Date");
}

TEST_F(OdsSample, TypedValuesNotDisplayText)
{
    const auto rows = wbtest::readAll(*book, 1);
    // The third row with content is sheet row 4, because the empty rows before it are not in the
    // list.
    const Row &r = rows.at(2);
    EXPECT_EQ(r.index, 4);
    EXPECT_EQ(r.cell(0).type, CellType::Number);
    EXPECT_EQ(r.cell(0).text, "3760123456789");
    EXPECT_EQ(r.cell(1).text, "Été   indien\ndeuxième ligne\tfin");   // comment left out
    EXPECT_TRUE(r.cell(2).isPercent);
    // A percentage keeps its stored fraction, 0.25 for 25%, and only the flag tells it apart from
    // a plain number.
    EXPECT_EQ(r.cell(2).number, 0.25);
    EXPECT_EQ(r.cell(3).type, CellType::Date);
    EXPECT_EQ(r.cell(3).text, "2024-03-15");
    EXPECT_EQ(r.cell(3).dateTime().date(), QDate(2024, 3, 15));
    EXPECT_EQ(r.cell(4).text, "2024-03-15T10:30:00");
    // A time of day has the Date type too, but its text carries no date.
    EXPECT_EQ(r.cell(5).type, CellType::Date);
    EXPECT_EQ(r.cell(5).text, "10:30:00");
    EXPECT_EQ(r.cell(6).type, CellType::Boolean);
    EXPECT_EQ(r.cell(6).number, 1);
    EXPECT_EQ(r.cell(7).number, -12.5);
    EXPECT_TRUE(r.cell(8).isFormula);
    // Twice the number in column 0: 2 x 3760123456789. All thirteen digits must come out, without
    // an exponent.
    EXPECT_EQ(r.cell(8).text, "7520246913578");
    EXPECT_EQ(r.cell(9).type, CellType::Error);
    EXPECT_EQ(r.cell(9).text, "#DIV/0!");
}

TEST_F(OdsSample, RepeatsCoveredCellsAndRepeatedRows)
{
    const auto rows = wbtest::readAll(*book, 1);
    const Row &r = rows.at(3);
    EXPECT_EQ(r.cell(0).text, "fusion");
    EXPECT_TRUE(r.cell(1).isEmpty());   // covered by the merge
    for (int c = 2; c <= 4; ++c)
        EXPECT_EQ(r.cell(c).text, "1") << c;
    EXPECT_TRUE(r.cell(5).isEmpty());
    EXPECT_EQ(r.cell(5005).text, "loin");
    // The width is the last filled column plus one, 5005 + 1, whatever gaps lie between.
    EXPECT_EQ(r.columnCount(), 5006);
    EXPECT_EQ(rows.at(4).index, 6);
    EXPECT_EQ(rows.at(5).index, 7);
    EXPECT_EQ(rows.at(5).cell(0).text, "même");

    // SheetRows is addressed by sheet row, so row(4) is what rows.at(2) gave above. Asking for row
    // 4 and then row 0 also checks that going backwards works.
    SheetRows access(*book, 1);
    EXPECT_EQ(access.lastDataRow(), 7);
    EXPECT_EQ(access.row(4).cell(0).text, "3760123456789");
    EXPECT_EQ(access.row(0).cell(0).text, "Distributeur Exemple");
}

TEST(OdsRepeats, HugeRepeatOfARowWithContentIsHeldOnce)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/repeat.ods";
    const QByteArray content =
        "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
        "<office:body><office:spreadsheet><table:table table:name=\"T\">"
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>top</text:p></table:table-cell></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1000000000\"><table:table-cell table:number-columns-repeated=\"1000000000\" "
        "office:value-type=\"float\" office:value=\"2\"/></table:table-row>"
        "</table:table></office:spreadsheet></office:body></office:document-content>";
    wbtest::zipParts({{"content.xml", content}}, path, wbtest::fixture("sample_ods"));
    OpenOptions small;
    // With these limits the "top" row leaves room for 999 of the billion repeated rows, and each
    // keeps 50 of its billion columns. The last row is therefore index 999 and its last cell index
    // 49, still holding the value.
    small.maxRows = 1000;
    small.maxColumns = 50;
    auto book = Workbook::open(path, small);
    const auto rows = wbtest::readAll(*book, 0);
    ASSERT_EQ(rows.size(), 1000u);   // the repeat stops at the sheet's limit
    EXPECT_EQ(rows[999].index, 999);
    EXPECT_EQ(rows[999].columnCount(), 50);
    EXPECT_EQ(rows[999].cell(49).text, "2");
}
