// Files that must be refused with a clear error rather than read: zip bombs, entity expansion,
// corrupt archives, files that only carry a workbook's name.

#include "platform/workbook/Workbook.h"
#include "tests/platform/workbook/WorkbookTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace workbook;

namespace {

// The tests build damaged or oversized workbook files in a temporary folder and check that opening
// or reading them ends in a particular error text. Most files come from one intact fixture in
// which a single part, often this sheet, is replaced, so the refusal can only be due to that part.
// errorOf turns a call into its message, with "<no error>" standing for success. Problems in the
// small parts must show in Workbook::open already, while those in a sheet's XML are looked for by
// reading its rows. A few tests instead check that extreme but legal sheets are still read, cell
// for cell.
const QString kSheet = QStringLiteral("xl/worksheets/sheet2.xml");

using wbtest::errorOf;
using wbtest::readEverything;

// The filler sits in one inline string of a well-formed sheet, so size is the only thing a reader
// can object to. The entry inflates to fillerBytes plus the short markup around it.
QByteArray sheetWithFiller(qint64 fillerBytes)
{
    QByteArray xml = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                     "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>";
    xml.append(QByteArray(fillerBytes, 'a'));
    xml.append("</t></is></c></row></sheetData></worksheet>");
    return xml;
}

// lol3 stands for ten lol2 and each of those for ten lol, so it expands to 100 times three
// letters, 300 characters. That is far below the size limits, so a refusal must come from the
// declaration itself. The text stops after the DOCTYPE: callers append the root element.
const QByteArray kLaughs =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
    "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>\n";

}  // namespace

class Hostile : public ::testing::Test {
protected:
    // Parts given here replace or join those of the fixture folder; an empty list gives the intact
    // workbook. Calls that use the same name within a test write to the same path, so files needed
    // side by side must be given different names.
    QString make(const std::vector<std::pair<QString, QByteArray>> &parts, const char *name = "x.xlsx")
    {
        const QString path = dir.path() + "/" + name;
        wbtest::zipParts(parts, path, wbtest::fixture("handmade_xlsx"));
        return path;
    }
    // GoogleTest builds a new fixture object for each test, so each starts with an empty folder,
    // which QTemporaryDir deletes at the end.
    QTemporaryDir dir;
};

TEST_F(Hostile, ZipBombRefusedOnBytesReallyInflated)
{
    OpenOptions small;
    // 1 << 20 is 1,048,576, the number expected in the message below.
    small.maxEntryBytes = 1 << 20;
    // 32 MiB of one letter compresses to a few tens of KiB.
    const QString sheetBomb = make({{kSheet, sheetWithFiller(32 << 20)}});
    // The archive on disk is smaller than the entry limit, so a check of the file's size alone
    // would let it through.
    EXPECT_LT(QFile(sheetBomb).size(), 1 << 20);
    EXPECT_TRUE(errorOf([&] { readEverything(sheetBomb, small); }).contains("inflates beyond 1048576 bytes"));
    // The same file must pass without the lowered limit, which shows that the sheet is otherwise
    // valid.
    EXPECT_EQ(errorOf([&] { readEverything(sheetBomb); }), "<no error>");   // within the default limits

    // The small parts are read whole at opening: their running total is bounded too.
    OpenOptions total;
    // The part holds 64 << 10 = 65,536 spaces, sixteen times this limit, and no string at all. The
    // error must come from open, before any row is asked for.
    total.maxTotalBytes = 4096;
    const QString sst = make({{"xl/sharedStrings.xml", "<sst>" + QByteArray(64 << 10, ' ') + "</sst>"}}, "sst.xlsx");
    EXPECT_TRUE(errorOf([&] { Workbook::open(sst, total); }).contains("inflates beyond 4096 bytes"));
}

TEST_F(Hostile, DeclaredSizeThatLiesIsNoWayPastTheLimit)
{
    // 4 MiB of filler against a limit of 1 MiB: only the size written in the headers is going to
    // look harmless.
    const QString path = make({{kSheet, sheetWithFiller(4 << 20)}});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // Claim 100 bytes in both the local and the central header.
    const QByteArray name = kSheet.toLatin1();
    // The part's name follows a fixed header of 30 bytes in the local entry and of 46 bytes in the
    // central directory, so both headers are found by stepping back from each occurrence of the
    // name. The replacement has the same length, which keeps all later offsets valid.
    for (qsizetype at = bytes.indexOf(name); at >= 0; at = bytes.indexOf(name, at + 1)) {
        // 100 as a little-endian 32-bit number, the byte order of zip headers.
        const char small[4] = {100, 0, 0, 0};
        // The signature check makes sure that the name belongs to a local header. The uncompressed
        // size is at offset 22 of its 30 bytes, hence 8 before the name.
        if (at >= 30 && bytes.mid(at - 30, 4) == "PK\x03\x04")
            bytes.replace(at - 8, 4, small, 4);
        // In the central directory the same field is at offset 24 of 46 bytes, 22 before the name.
        if (at >= 46 && bytes.mid(at - 46, 4) == "PK\x01\x02")
            bytes.replace(at - 22, 4, small, 4);
    }
    // readAll left the position at the end, where a write would append a second copy of the
    // archive.
    f.seek(0);
    f.write(bytes);
    f.close();
    OpenOptions small;
    small.maxEntryBytes = 1 << 20;
    // The wording is left open: the reader may stop at the limit or at the mismatch between
    // declared and real size. Only a successful read is wrong.
    EXPECT_NE(errorOf([&] { readEverything(path, small); }), "<no error>");
}

TEST_F(Hostile, EntityDeclarationsRefusedInEveryPart)
{
    const QByteArray laughsSheet = kLaughs + "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&lol3;</t></is></c></row></sheetData></worksheet>";
    EXPECT_TRUE(errorOf([&] { readEverything(make({{kSheet, laughsSheet}})); }).contains("document type declarations are refused"));

    const QByteArray laughsSst = kLaughs + "<sst><si><t>&lol3;</t></si></sst>";
    // Shared strings are read while opening, so open alone must refuse; the sheet above needed its
    // rows read.
    EXPECT_TRUE(errorOf([&] { Workbook::open(make({{"xl/sharedStrings.xml", laughsSst}}, "s.xlsx")); })
                    .contains("document type declarations are refused"));

    // An external entity (file disclosure) is refused the same way.
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&x;</t></is></c></row></sheetData></worksheet>";
    EXPECT_TRUE(errorOf([&] { readEverything(make({{kSheet, external}}, "e.xlsx")); }).contains("document type declarations are refused"));

    const QString ods = dir.path() + "/laughs.ods";
    wbtest::zipParts({{"content.xml", kLaughs + "<office:document-content/>"}}, ods, wbtest::fixture("sample_ods"));
    EXPECT_TRUE(errorOf([&] { Workbook::open(ods); }).contains("document type declarations are refused"));
}

TEST_F(Hostile, CorruptOrMisnamedFilesGiveClearErrors)
{
    const QString garbage = dir.path() + "/garbage.xlsx";
    // The zip signature at the start makes the file pass for an archive, and the 200 bytes after
    // it are no valid entry.
    wbtest::writeFile(garbage, QByteArray("PK\x03\x04") + QByteArray(200, '\x17'));
    EXPECT_TRUE(errorOf([&] { Workbook::open(garbage); }).contains("not a readable workbook (broken zip archive"));

    const QString good = make({});
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString truncated = dir.path() + "/truncated.xlsx";
    // A zip archive keeps its central directory at the end, so the first half of a good file has
    // lost it.
    wbtest::writeFile(truncated, f.read(f.size() / 2));
    EXPECT_TRUE(errorOf([&] { Workbook::open(truncated); }).contains("broken zip archive"));

    const QString html = dir.path() + "/export.xls";
    wbtest::writeFile(html, "<html><body><table><tr><td>1</td></tr></table></body></html>");
    EXPECT_TRUE(errorOf([&] { Workbook::open(html); }).contains("not an Excel 97-2003 workbook (it looks like an HTML"));

    const QString empty = dir.path() + "/empty.xlsx";
    wbtest::writeFile(empty, "");
    EXPECT_TRUE(errorOf([&] { Workbook::open(empty); }).contains("the file is empty"));

    EXPECT_TRUE(errorOf([&] { Workbook::open(dir.path() + "/missing.xlsx"); }).contains("cannot be opened"));

    const QString ole = dir.path() + "/broken.xls";
    // The signature of an OLE2 compound file followed by zeros: the container is recognised, but
    // its header describes nothing usable.
    wbtest::writeFile(ole, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0'));
    EXPECT_TRUE(errorOf([&] { Workbook::open(ole); }).contains("not a readable Excel 97-2003 workbook"));

    // With t="s" the value is an index into the shared strings, and 99 lies past the end of the
    // fixture's table. This shows only when the cell is read.
    const QString badIndex = make({{kSheet, "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>99</v></c></row></sheetData></worksheet>"}}, "idx.xlsx");
    EXPECT_TRUE(errorOf([&] { readEverything(badIndex); }).contains("shared string 99, which does not exist"));

    // The v element is closed by the tag of c, and the outer elements are never closed.
    const QString badXml = make({{kSheet, "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</c></row>"}}, "xml.xlsx");
    EXPECT_TRUE(errorOf([&] { readEverything(badXml); }).contains("malformed XML"));

    // 99999999 fits a 32-bit integer, so it is the sheet's limit of 1,048,576 rows that must catch
    // it.
    const QString farRow = make({{kSheet, "<worksheet><sheetData><row r=\"99999999\"><c><v>1</v></c></row></sheetData></worksheet>"}}, "far.xlsx");
    EXPECT_TRUE(errorOf([&] { readEverything(farRow); }).contains("beyond the sheet's limit"));

    const QString noWorkbook = dir.path() + "/plain.zip.xlsx";
    // No fixture folder is passed, so the archive is valid but contains nothing except the text
    // file.
    wbtest::zipParts({{"readme.txt", "hello"}}, noWorkbook);
    EXPECT_TRUE(errorOf([&] { Workbook::open(noWorkbook); }).contains("holds no workbook"));
}

TEST_F(Hostile, RowNumbersThatOverflowOrMakeNoSenseAreRefused)
{
    // atoi("-2147483648") - 1 overflowed; a number of twenty digits wrapped.
    const struct { const char *r; const char *message; } cases[] = {
        {"-2147483648", "a row is numbered \"-2147483648\""},
        {"0", "a row is numbered \"0\""},
        {"12abc", "a row is numbered \"12abc\""},
        {"99999999999999999999", "row 99999999999999999999 is beyond the sheet's limit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.r);
        // The cell has no reference of its own, which leaves the row's number as the only position
        // to go by.
        const QString path = make({{kSheet, QByteArray("<worksheet><sheetData><row r=\"") + c.r + "\"><c><v>1</v></c></row></sheetData></worksheet>"}});
        // The second errorOf runs only when the check fails, to print the message that came
        // instead.
        EXPECT_TRUE(errorOf([&] { readEverything(path); }).contains(c.message)) << errorOf([&] { readEverything(path); }).toStdString();
    }
}

TEST_F(Hostile, RowsHoldOnlyTheirCells)
{
    // 20,000 rows with one cell at XFD each: a dense row would be 16,384 cells, 1.8 GB in all.
    QByteArray xml = "<worksheet><sheetData>";
    for (int r = 1; r <= 20000; ++r)
        xml += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"XFD" + QByteArray::number(r) + "\"><v>" + QByteArray::number(r) + "</v></c></row>";
    xml += "</sheetData></worksheet>";
    auto book = Workbook::open(make({{kSheet, xml}}));
    auto reader = book->rows(0);   // "Données", in sheet2.xml
    Row row;
    int count = 0;
    while (reader->next(row)) {
        // XFD is column 16,384, index 16383. The row must store one cell, report the width up to
        // it, and find it by column index rather than by its place in the vector. Each value
        // equals its row number, so the running count also proves the order.
        ASSERT_EQ(row.cells.size(), 1u);
        ASSERT_EQ(row.columnCount(), 16384);
        ASSERT_EQ(row.cell(16383).number, ++count);
    }
    EXPECT_EQ(count, 20000);
}

TEST_F(Hostile, SharedStringsBeyondTheirLimitAreRefused)
{
    QByteArray sst = "<sst>";
    // 2,000 strings of 100 letters make 200,000 bytes, twice the limit. Only 26 of them differ,
    // 2,600 bytes in all, so the limit must count every entry and not just distinct texts.
    for (int i = 0; i < 2000; ++i)
        sst += "<si><t>" + QByteArray(100, 'a' + i % 26) + "</t></si>";
    sst += "</sst>";
    const QString path = make({{"xl/sharedStrings.xml", sst}}, "sst.xlsx");
    OpenOptions small;
    small.maxSharedStringBytes = 100000;
    EXPECT_TRUE(errorOf([&] { Workbook::open(path, small); }).contains("the shared strings hold more than 100000 bytes of text"));
    EXPECT_EQ(errorOf([&] { Workbook::open(path); }), "<no error>");
}

TEST_F(Hostile, OdsRepeatBombCostsOnlyTheCellsThatHoldSomething)
{
    // One content cell, then 16,383 empty columns, the row repeated to the sheet's end: each row
    // read is one cell. Repeats given as the largest 64-bit number must not overflow either.
    const auto ods = [&](const QByteArray &rows, const char *name) {
        const QByteArray content =
            "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
            "<office:body><office:spreadsheet><table:table table:name=\"T\">" + rows +
            "</table:table></office:spreadsheet></office:body></office:document-content>";
        const QString path = dir.path() + "/" + name;
        wbtest::zipParts({{"content.xml", content}}, path, wbtest::fixture("sample_ods"));
        return path;
    };
    // One filled and 16,383 empty columns fill the full width of 16,384.
    const QString bomb = ods("<table:table-row table:number-rows-repeated=\"1048575\"><table:table-cell office:value-type=\"string\"><text:p>x</text:p>"
                             "</table:table-cell><table:table-cell table:number-columns-repeated=\"16383\"/></table:table-row>", "bomb.ods");
    auto book = Workbook::open(bomb);
    auto reader = book->rows(0);
    Row row;
    qint64 rows = 0, cells = 0;
    while (reader->next(row)) {
        ++rows;
        cells += qint64(row.cells.size());
    }
    EXPECT_EQ(rows, 1048575);
    // As many cells as rows: the empty repeats were not stored.
    EXPECT_EQ(cells, 1048575);

    // The repeats are 2^63 - 1, so adding even one to a position already reached would overflow.
    // The only value comes after both an endless row and an endless column.
    const QString huge = ods("<table:table-row table:number-rows-repeated=\"9223372036854775807\"><table:table-cell table:number-columns-repeated=\"9223372036854775807\"/>"
                             "</table:table-row><table:table-row><table:table-cell table:number-columns-repeated=\"9223372036854775807\"/>"
                             "<table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row>", "huge.ods");
    auto hugeBook = Workbook::open(huge);
    EXPECT_TRUE(wbtest::readAll(*hugeBook, 0).empty());   // both repeats run to the sheet's limit: nothing lies beyond
}
