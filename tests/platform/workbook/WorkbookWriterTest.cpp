// The workbook writer, read back through our own reader: what a cell is written as is what a
// spreadsheet (and our imports) will read.
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookWriter.h"
#include "tests/platform/workbook/ZipEntry.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>
#include <functional>

using namespace workbook;

using wbtest::zipEntry;

// Every case writes column 0 of the row equal to its index, and all of them are saved in one file,
// so a failing check is traced to its case by `what` alone.
TEST(WorkbookWriter, CellsReadBackByType)
{
    QTemporaryDir dir;
    WorkbookWriter book;
    WorksheetWriter &ws = book.addSheet(QStringLiteral("Données"));
    const FormatId dateTimeMs = book.addFormat({QStringLiteral("yyyy-mm-dd hh:mm:ss.000")});
    const FormatId day = book.addFormat({QStringLiteral("dd/mm/yyyy")});
    const QString accountingCode = QStringLiteral("_(* #,##0.00 \"€\"_);_(-* #,##0.00 \"€\";_(* \"-\"?? \"€\"_);_(@_)");
    const FormatId accounting = book.addFormat({accountingCode});
    const FormatId bold = book.addFormat({QString(), true});

    // `write` takes the row because the table is filled before the loop hands out rows; `formula`
    // defaults to false so that only the formula cases state it.
    struct Case {
        const char *what;
        std::function<void(int row)> write;
        CellType type;
        QString text;      // Cell::text as the reader gives it
        bool formula = false;
    };
    const QDateTime withMs(QDate(2024, 1, 31), QTime(18, 30, 15, 250)); // local time: its wall clock is written
    const Case cases[] = {
        {"text", [&](int r) { ws.text(r, 0, QStringLiteral("Été à Noël")); }, CellType::Text, QStringLiteral("Été à Noël")},
        // a name the user typed must never run as a formula
        {"text beginning with =", [&](int r) { ws.text(r, 0, QStringLiteral("=SUM(A1:A2)")); }, CellType::Text, QStringLiteral("=SUM(A1:A2)")},
        {"text with line feed", [&](int r) { ws.text(r, 0, QStringLiteral("a\nb")); }, CellType::Text, QStringLiteral("a\nb")},
        {"number", [&](int r) { ws.number(r, 0, 1234.5); }, CellType::Number, QStringLiteral("1234.5")},
        {"negative fraction", [&](int r) { ws.number(r, 0, -0.1); }, CellType::Number, QStringLiteral("-0.1")},
        {"large integer", [&](int r) { ws.number(r, 0, 3760123456789.0); }, CellType::Number, QStringLiteral("3760123456789")},
        {"accounting format", [&](int r) { ws.number(r, 0, -12.5, accounting); }, CellType::Number, QStringLiteral("-12.5")},
        {"true", [&](int r) { ws.boolean(r, 0, true); }, CellType::Boolean, QStringLiteral("TRUE")},
        {"false", [&](int r) { ws.boolean(r, 0, false); }, CellType::Boolean, QStringLiteral("FALSE")},
        {"date-time with milliseconds", [&](int r) { ws.dateTime(r, 0, withMs, dateTimeMs); }, CellType::Date, QStringLiteral("2024-01-31T18:30:15")},
        {"date", [&](int r) { ws.date(r, 0, QDate(2024, 2, 29), day); }, CellType::Date, QStringLiteral("2024-02-29")},
        // before Excel's phantom 1900-02-29 the serial shifts by one day
        {"date before March 1900", [&](int r) { ws.date(r, 0, QDate(1900, 1, 1), day); }, CellType::Date, QStringLiteral("1900-01-01")},
        {"formula with its cached value", [&](int r) { ws.formula(r, 0, QStringLiteral("=ROUND(2.5*4.94,2)"), 12.35); }, CellType::Number, QStringLiteral("12.35"), true},
        {"formula without =", [&](int r) { ws.formula(r, 0, QStringLiteral("SUM(1,2)"), 3); }, CellType::Number, QStringLiteral("3"), true},
        {"blank", [&](int r) { ws.blank(r, 0, bold); }, CellType::Empty, QString()},
        // a Null written over a value must not leave the value behind
        {"blank over a number", [&](int r) { ws.number(r, 0, 7); ws.blank(r, 0, bold); }, CellType::Empty, QString()},
        {"empty text", [&](int r) { ws.text(r, 0, QString()); }, CellType::Empty, QString()},
    };
    const int n = int(std::size(cases));
    for (int i = 0; i < n; ++i) {
        cases[i].write(i);
        ws.text(i, 1, QStringLiteral("after")); // the neighbour tells a missing row from an empty cell
    }
    const QString path = dir.filePath(QStringLiteral("cells.xlsx"));
    book.save(path);

    auto read = Workbook::open(path);
    ASSERT_EQ(read->sheetNames(), QStringList{QStringLiteral("Données")});
    SheetRows rows(*read, 0);
    for (int i = 0; i < n; ++i) {
        const Case &c = cases[i];
        const Cell &cell = rows.row(i).cell(0);
        EXPECT_EQ(cell.type, c.type) << c.what;
        EXPECT_EQ(cell.text, c.text) << c.what;
        EXPECT_EQ(cell.isFormula, c.formula) << c.what;
        EXPECT_EQ(rows.row(i).cell(1).text, QStringLiteral("after")) << c.what;
    }
    // Finds a case's cell by its label, comparing the characters since the labels are pointers. An
    // unknown label throws, so renaming a case fails the test instead of dropping a check. The
    // written return type keeps the lambda from returning a copy of the cell.
    auto cellOf = [&](const char *what) -> const Cell & {
        for (int i = 0; i < n; ++i)
            if (std::strcmp(cases[i].what, what) == 0)
                return rows.row(i).cell(0);
        throw std::logic_error(what);
    };
    // The text checked above stops at whole seconds, so the 250 milliseconds show only here. The
    // time comes back as UTC with the same clock, 18:30:15.250, whatever the time zone of the
    // machine.
    EXPECT_EQ(cellOf("date-time with milliseconds").dateTime().toString(Qt::ISODateWithMs),
              QStringLiteral("2024-01-31T18:30:15.250Z"));
    EXPECT_EQ(cellOf("date-time with milliseconds").numberFormat, QStringLiteral("yyyy-mm-dd hh:mm:ss.000"));
    // The code holds quotes, a euro sign and several sections, all of which must survive the trip
    // through the styles part unchanged.
    EXPECT_EQ(cellOf("accounting format").numberFormat, accountingCode);
    EXPECT_DOUBLE_EQ(cellOf("formula with its cached value").number, 12.35);
}

TEST(WorkbookWriter, SheetsFormatsAndWidths)
{
    QTemporaryDir dir;
    WorkbookWriter book;
    // A format with nothing set is id 0, not a new style.
    EXPECT_EQ(book.addFormat({}), 0);
    const FormatId bold = book.addFormat({QString(), true});
    EXPECT_EQ(book.addFormat({QString(), true}), bold); // one style per distinct format
    // The number format takes part in the comparison: bold with "0.00" is not the plain bold
    // format.
    EXPECT_NE(book.addFormat({QStringLiteral("0.00"), true}), bold);
    WorksheetWriter &first = book.addSheet();
    first.text(0, 0, QStringLiteral("Titre"), bold);
    // Columns count from 0 and both ends are included: 1 to 2 means B and C, which the sheet's XML
    // counts from 1 as min 2 and max 3.
    first.setColumnWidth(1, 2, 12);
    WorksheetWriter &second = book.addSheet(QStringLiteral("temporaire"));
    second.number(2, 3, 5);
    second.setName(QStringLiteral("Bénéficiaires")); // renamed after its cells were written
    const QString path = dir.filePath(QStringLiteral("sheets.xlsx"));
    book.save(path);

    auto read = Workbook::open(path);
    EXPECT_EQ(read->sheetNames(), (QStringList{QStringLiteral("Sheet1"), QStringLiteral("Bénéficiaires")}));
    // Sheet 1 is the renamed one; the 5 written to D3 under the old name must still belong to it.
    SheetRows rows(*read, 1);
    EXPECT_EQ(rows.row(2).cell(3).text, QStringLiteral("5"));

    // Bold and the column width are checked in the XML parts themselves, not through the reader.
    const QString styles = QString::fromUtf8(zipEntry(path, "xl/styles.xml"));
    EXPECT_TRUE(styles.contains(QStringLiteral("<b/>"))) << qPrintable(styles);
    const QString sheet = QString::fromUtf8(zipEntry(path, "xl/worksheets/sheet1.xml"));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("<col min=\"2\" max=\"3\" width=\"([0-9.]+)\"")).match(sheet);
    ASSERT_TRUE(m.hasMatch()) << qPrintable(sheet);
    // The file format counts the cell's padding in the width, so 12 characters are stored as
    // slightly more than 12. The range allows for the padding but not for a whole extra character.
    EXPECT_GE(m.captured(1).toDouble(), 12.0);
    EXPECT_LT(m.captured(1).toDouble(), 13.0);
}

// A frozen header row stays in view: a frozen pane below row 1 on its own sheet only.
TEST(WorkbookWriter, FrozenPanesPerSheet)
{
    QTemporaryDir dir;
    WorkbookWriter book;
    WorksheetWriter &frozen = book.addSheet(QStringLiteral("Bénéficiaires"));
    frozen.freezePanes(1, 0);
    frozen.text(0, 0, QStringLiteral("Société"));
    // The second sheet is never frozen and serves as the control for the last check.
    book.addSheet(QStringLiteral("Libre")).text(0, 0, QStringLiteral("x"));
    // A negative row is refused at the call, not at save. It comes after the valid freeze on
    // purpose: the checks below show that the refused call left the earlier setting in place.
    EXPECT_THROW(frozen.freezePanes(-1, 0), WorkbookError);
    const QString path = dir.filePath(QStringLiteral("frozen.xlsx"));
    book.save(path);
    const QString first = QString::fromUtf8(zipEntry(path, "xl/worksheets/sheet1.xml"));
    // One row stays above the split and the scrolling part starts at A2. The pattern wants ySplit
    // as the first attribute, so an xSplit written before it, from a column frozen by mistake,
    // would not match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("<pane ySplit=\"1\" topLeftCell=\"A2\"[^>]*state=\"frozen\"")).match(first).hasMatch())
        << qPrintable(first);
    EXPECT_FALSE(QString::fromUtf8(zipEntry(path, "xl/worksheets/sheet2.xml")).contains(QStringLiteral("<pane")));
}

// A failed save must neither use up the writer nor lose its cells: the same object then saves to a
// good path, and the number is read back from there.
TEST(WorkbookWriter, SavedAgainUnderAnotherNameAfterAFailure)
{
    QTemporaryDir dir;
    WorkbookWriter book;
    book.addSheet().number(0, 0, 1);
    // The temporary directory is new and has no such subfolder, so the file cannot be created.
    EXPECT_THROW(book.save(dir.filePath(QStringLiteral("missing/folder/a.xlsx"))), WorkbookError);
    const QString path = dir.filePath(QStringLiteral("a.xlsx"));
    book.save(path);
    const auto saved = Workbook::open(path);
    SheetRows rows(*saved, 0);
    EXPECT_EQ(rows.row(0).cell(0).text, QStringLiteral("1"));
}

// Bad values and positions throw at the call that writes them, while bad sheet names are accepted
// by setName and throw only at save. A change that moves either check has to move the expectations
// here as well.
TEST(WorkbookWriter, RefusesWhatNoSpreadsheetHolds)
{
    QTemporaryDir dir;
    WorkbookWriter book;
    WorksheetWriter &ws = book.addSheet();
    // written as is, each would make a file the spreadsheet refuses or a cell silently missing
    EXPECT_THROW(ws.number(0, 0, std::numeric_limits<double>::quiet_NaN()), WorkbookError);
    EXPECT_THROW(ws.number(0, 0, std::numeric_limits<double>::infinity()), WorkbookError);
    // Indexes count from 0 and a sheet has 1048576 rows and 16384 columns, so the last valid ones
    // are 1048575 and 16383; both calls are one step too far.
    EXPECT_THROW(ws.text(1048576, 0, QStringLiteral("x")), WorkbookError);
    EXPECT_THROW(ws.text(0, 16384, QStringLiteral("x")), WorkbookError);
    EXPECT_THROW(ws.text(0, 0, QString(32768, u'x')), WorkbookError);
    // A default QDateTime is invalid and has no serial number to write.
    EXPECT_THROW(ws.dateTime(0, 0, QDateTime(), 0), WorkbookError);
    ws.text(0, 0, QString(32767, u'x')); // the limit itself fits

    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    // This good save is the file that the failing saves below must leave untouched, which is why
    // they all aim at the same path.
    book.save(path);
    // One name holds a slash, which sheet names may not contain; the other has 41 characters where
    // 31 are allowed.
    for (const QString &name : {QStringLiteral("a/b"), QStringLiteral("un nom de plus de trente et un caractères")}) {
        ws.setName(name);
        EXPECT_THROW(book.save(path), WorkbookError) << qPrintable(name);
    }
    book.addSheet(QStringLiteral("Même"));
    // This also replaces the overlong name left by the loop; with that name still set, save would
    // throw for its length and the clash between the two names would go untested.
    ws.setName(QStringLiteral("même"));
    EXPECT_THROW(book.save(path), WorkbookError); // sheet names are told apart without regard to case
    // a failed save leaves the file saved before whole
    const auto saved = Workbook::open(path);
    SheetRows rows(*saved, 0);
    // The full-length text is what the first save wrote.
    EXPECT_EQ(rows.row(0).cell(0).text.size(), 32767);
}
