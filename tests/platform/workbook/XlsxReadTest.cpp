// .xlsx reading: a workbook written by libxlsxwriter (shared and inline strings) and a hand-written
// one for what a writer library does not produce (rich text, phonetic runs, 1904 dates, prefixed
// elements, cached formula values of every kind, custom formats that look like dates or percents).

#include "platform/workbook/Workbook.h"
#include "tests/platform/workbook/WorkbookTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

using namespace workbook;

namespace {

// Two sheets; the second has two title rows, an empty row, the header on row 4 and two data rows.
QString writeSalesWorkbook(const QString &dir, bool constantMemory, int extraRows = 0)
{
    const QString path = dir + (constantMemory ? "/sales_cm.xlsx" : "/sales.xlsx");
    lxw_workbook_options opts = {};
    opts.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *wb = workbook_new_opt(path.toUtf8().constData(), &opts);
    lxw_worksheet *summary = workbook_add_worksheet(wb, "Résumé");
    lxw_worksheet *sales = workbook_add_worksheet(wb, "Ventes");
    lxw_format *pct = workbook_add_format(wb);
    format_set_num_format(pct, "0.00%");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format *stamp = workbook_add_format(wb);
    format_set_num_format(stamp, "dd/mm/yyyy hh:mm");

    worksheet_write_string(summary, 0, 0, "Relevé des ventes", nullptr);
    worksheet_write_string(sales, 0, 0, "Distributeur Exemple", nullptr);
    worksheet_write_string(sales, 1, 0, "Ventes du trimestre", nullptr);
    const char *headers[] = {"UPC", "Titre", "Quantité", "Montant", "Taux", "Date", "Total", "Code", "Payé"};
    for (int c = 0; c < 9; ++c)
        worksheet_write_string(sales, 3, lxw_col_t(c), headers[c], nullptr);
    lxw_datetime d1 = {2024, 3, 15, 0, 0, 0};
    lxw_datetime d2 = {2024, 1, 2, 10, 30, 0};
    worksheet_write_number(sales, 4, 0, 3760123456789.0, nullptr);
    worksheet_write_string(sales, 4, 1, "Été indien", nullptr);
    worksheet_write_number(sales, 4, 2, 12, nullptr);
    worksheet_write_number(sales, 4, 3, 34.5, nullptr);
    worksheet_write_number(sales, 4, 4, 0.25, pct);
    worksheet_write_datetime(sales, 4, 5, &d1, date);
    worksheet_write_formula_num(sales, 4, 6, "=C5*D5", nullptr, 414);
    worksheet_write_formula_str(sales, 4, 7, "=\"FR\"&\"-1\"", nullptr, "FR-1");
    worksheet_write_boolean(sales, 4, 8, 1, nullptr);
    worksheet_write_number(sales, 5, 0, 3616540123456.0, nullptr);
    worksheet_write_string(sales, 5, 1, "Nuit € blanche", nullptr);
    worksheet_write_datetime(sales, 5, 5, &d2, stamp);
    worksheet_write_boolean(sales, 5, 8, 0, nullptr);
    for (int r = 0; r < extraRows; ++r)
        worksheet_write_number(sales, lxw_row_t(6 + r), 2, r, nullptr);
    if (workbook_close(wb) != LXW_NO_ERROR)
        throw std::runtime_error("libxlsxwriter failed");
    return path;
}

}  // namespace

class XlsxGenerated : public ::testing::TestWithParam<bool> {};

TEST_P(XlsxGenerated, TwoSheetsTitleRowsTypedCells)
{
    QTemporaryDir dir;
    auto book = Workbook::open(writeSalesWorkbook(dir.path(), GetParam()));
    EXPECT_EQ(book->format(), WorkbookFormat::Xlsx);
    EXPECT_EQ(book->sheetNames(), (QStringList{"Résumé", "Ventes"}));
    EXPECT_EQ(book->dateSystem(), DateSystem::D1900);

    const auto rows = wbtest::readAll(*book, 1);
    ASSERT_EQ(rows.size(), 5u);   // the empty row 2 is not produced
    EXPECT_EQ(rows[0].index, 0);
    EXPECT_EQ(rows[0].cell(0).text, "Distributeur Exemple");
    EXPECT_EQ(rows[2].index, 3);
    EXPECT_EQ(rows[2].cell(2).text, "Quantité");

    const Row &r = rows[3];
    EXPECT_EQ(r.index, 4);
    EXPECT_EQ(r.cell(0).type, CellType::Number);
    EXPECT_EQ(r.cell(0).text, "3760123456789");
    EXPECT_EQ(r.cell(1).text, "Été indien");
    EXPECT_EQ(r.cell(3).number, 34.5);
    EXPECT_EQ(r.cell(4).type, CellType::Number);
    EXPECT_TRUE(r.cell(4).isPercent);
    EXPECT_EQ(r.cell(4).number, 0.25);
    EXPECT_EQ(r.cell(4).numberFormat, "0.00%");
    EXPECT_EQ(r.cell(5).type, CellType::Date);
    EXPECT_EQ(r.cell(5).text, "2024-03-15");
    EXPECT_EQ(r.cell(5).dateTime().date(), QDate(2024, 3, 15));
    EXPECT_EQ(r.cell(5).numberFormat, "dd/mm/yyyy");
    EXPECT_TRUE(r.cell(6).isFormula);
    EXPECT_EQ(r.cell(6).type, CellType::Number);
    EXPECT_EQ(r.cell(6).number, 414);
    EXPECT_TRUE(r.cell(7).isFormula);
    EXPECT_EQ(r.cell(7).type, CellType::Text);
    EXPECT_EQ(r.cell(7).text, "FR-1");
    EXPECT_EQ(r.cell(8).type, CellType::Boolean);
    EXPECT_EQ(r.cell(8).number, 1);
    EXPECT_FALSE(r.cell(2).isPercent);
    EXPECT_TRUE(r.cell(20).isEmpty());

    EXPECT_EQ(rows[4].cell(0).text, "3616540123456");
    EXPECT_EQ(rows[4].cell(5).text, "2024-01-02T10:30:00");
    EXPECT_EQ(rows[4].cell(8).text, "FALSE");
    EXPECT_TRUE(rows[4].cell(2).isEmpty());

    const auto first = wbtest::readAll(*book, 0);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].cell(0).text, "Relevé des ventes");
}

INSTANTIATE_TEST_SUITE_P(SharedAndInlineStrings, XlsxGenerated, ::testing::Values(false, true));

TEST(XlsxHandmade, CellKindsAWriterLibraryDoesNotMake)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/handmade.xlsx";
    wbtest::zipFolder(wbtest::fixture("handmade_xlsx"), path);
    auto book = Workbook::open(path);
    // Order of workbook.xml, not of the parts or relationship ids.
    EXPECT_EQ(book->sheetNames(), (QStringList{"Données", "Notes"}));
    EXPECT_EQ(book->dateSystem(), DateSystem::D1904);

    const auto rows = wbtest::readAll(*book, 0);
    ASSERT_EQ(rows.size(), 4u);   // rows 1, 3, 4, 7; row 6 holds styled empty cells only
    EXPECT_EQ(rows[0].cell(0).text, "Titre");
    EXPECT_EQ(rows[0].cell(1).text, "Inline");
    EXPECT_TRUE(rows[0].cell(2).isEmpty());
    EXPECT_EQ(rows[0].cell(3).text, "rich");          // runs joined, phonetic reading left out

    EXPECT_EQ(rows[1].index, 2);
    EXPECT_EQ(rows[1].cell(0).text, "Été indien");    // cells without a reference follow each other
    EXPECT_EQ(rows[1].cell(1).text, "  deux\nlignes");

    const Row &r = rows[2];
    EXPECT_EQ(r.cell(0).text, "3760123456789");
    EXPECT_EQ(r.cell(1).type, CellType::Date);        // 1904 serial moved to the 1900 system
    EXPECT_EQ(r.cell(1).text, "2023-03-15");
    EXPECT_EQ(r.cell(1).number, 45000);
    EXPECT_TRUE(r.cell(2).isPercent);                 // built-in 9
    EXPECT_EQ(r.cell(2).numFmtId, 9);
    EXPECT_FALSE(r.cell(3).isPercent);                // a quoted "%" is text of the format
    EXPECT_EQ(r.cell(3).numberFormat, "0.0\"%\"");
    EXPECT_EQ(r.cell(4).type, CellType::Number);      // [Red] is no day
    EXPECT_EQ(r.cell(5).text, "7520246913578");
    EXPECT_TRUE(r.cell(5).isFormula);
    EXPECT_EQ(r.cell(6).text, "ab");
    EXPECT_EQ(r.cell(7).type, CellType::Boolean);
    EXPECT_TRUE(r.cell(7).isFormula);
    EXPECT_EQ(r.cell(8).type, CellType::Error);
    EXPECT_EQ(r.cell(8).text, "#DIV/0!");
    EXPECT_EQ(r.cell(9).type, CellType::Date);
    EXPECT_EQ(r.cell(9).text, "2024-03-15T10:30:00");
    EXPECT_TRUE(r.cell(10).isEmpty());                // a formula never calculated
    EXPECT_TRUE(r.cell(10).isFormula);
    EXPECT_EQ(r.cell(11).type, CellType::Number);
    EXPECT_EQ(r.cell(11).text, "-1234.5");

    EXPECT_FALSE(rows[3].holdsData());                // blanks only

    const auto notes = wbtest::readAll(*book, 1);     // elements with a namespace prefix
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].index, 1);
    EXPECT_EQ(notes[0].cell(1).text, "note");
    EXPECT_EQ(notes[0].cell(2).text, "1904-01-01T12:00:00");
}

TEST(SheetRowsAccess, GoesBackAndFindsTheLastDataRow)
{
    QTemporaryDir dir;
    auto book = Workbook::open(writeSalesWorkbook(dir.path(), false, 500));
    SheetRows rows(*book, 1, 8);
    EXPECT_EQ(rows.row(4).cell(0).text, "3760123456789");
    EXPECT_EQ(rows.row(3).cell(0).text, "UPC");       // in the window
    EXPECT_TRUE(rows.row(2).cells.empty());           // an empty row reads as empty
    EXPECT_EQ(rows.row(2).index, 2);
    EXPECT_EQ(rows.row(400).cell(2).text, "394");
    EXPECT_EQ(rows.row(399).cell(2).text, "393");
    EXPECT_EQ(rows.row(0).cell(0).text, "Distributeur Exemple");   // before the window: read again
    EXPECT_EQ(rows.row(505).cell(2).text, "499");
    EXPECT_TRUE(rows.row(506).cells.empty());
    EXPECT_TRUE(rows.row(-1).cells.empty());
    EXPECT_EQ(rows.lastDataRow(), 505);

    QTemporaryDir dir2;
    const QString path = dir2.path() + "/handmade.xlsx";
    wbtest::zipFolder(wbtest::fixture("handmade_xlsx"), path);
    auto handmade = Workbook::open(path);
    SheetRows h(*handmade, 0);
    EXPECT_EQ(h.lastDataRow(), 3);   // row 6 styled only, row 7 blanks only
    EXPECT_EQ(h.columnCount(), 12);  // A..L on row 4
    EXPECT_EQ(rows.columnCount(), 9);
}

// Writers escape what XML cannot hold as "_xHHHH_" (Excel writes a cell's CR LF as "_x000D_\n"): left
// undecoded, an address or a title read from a workbook kept the escape as text.
TEST(XlsxHandmade, EscapedCharactersReadAsTheCharacters)
{
    struct Case { QByteArray written; QString read; };
    const std::vector<Case> cases{
        {"rue des Lilas_x000D_\n75001 Paris", QStringLiteral("rue des Lilas\r\n75001 Paris")},
        {"tab_x0009_here", QStringLiteral("tab\there")},
        {"_x005F_x000D_", QStringLiteral("_x000D_")},                        // the escape of the escape
        {"_x00e9_t_x00C9_", QStringLiteral("\u00e9t\u00c9")},               // hex in either case
        {"_xD83C__xDFB5_", QStringLiteral("\U0001F3B5")},                   // a pair of surrogates
        {"_xD83C_ alone", QStringLiteral("_xD83C_ alone")},                  // half a pair stays as written
        {"_x12_ _xZZZZ_ _x0041", QStringLiteral("_x12_ _xZZZZ_ _x0041")},   // not escapes
        {"plain_text", QStringLiteral("plain_text")},
    };
    QByteArray sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    QByteArray first = "<row r=\"1\">", second = "<row r=\"2\">";
    for (size_t i = 0; i < cases.size(); ++i) {
        const QByteArray col(1, char('A' + i));
        sst += "<si><t xml:space=\"preserve\">" + cases[i].written + "</t></si>";
        first += "<c r=\"" + col + "1\" t=\"s\"><v>" + QByteArray::number(qulonglong(i)) + "</v></c>";
        second += "<c r=\"" + col + "2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + cases[i].written + "</t></is></c>";
    }
    sst += "</sst>";
    const QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        + first + "</row>" + second + "</row></sheetData></worksheet>";

    QTemporaryDir dir;
    const QString path = dir.path() + "/escapes.xlsx";
    // The fixture's first sheet ("Données") is sheet2.xml.
    wbtest::zipParts({{"xl/sharedStrings.xml", sst}, {"xl/worksheets/sheet2.xml", sheet}}, path, wbtest::fixture("handmade_xlsx"));
    auto book = Workbook::open(path);
    const auto rows = wbtest::readAll(*book, 0);
    ASSERT_EQ(rows.size(), 2u);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].written.constData());
        EXPECT_EQ(rows[0].cell(int(i)).text, cases[i].read) << "shared string";
        EXPECT_EQ(rows[1].cell(int(i)).text, cases[i].read) << "inline string";
    }
}
