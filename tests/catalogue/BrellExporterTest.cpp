// The exporter's bytes are read by the statements' CSV files and by users' spreadsheets: every
// case here pins a byte or a cell type that a reader depends on.
#include "catalogue/BrellExporter.h"
#include "foundation/Utils_Registry.h"
#include "platform/text/Currency.h"
#include "platform/workbook/Workbook.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

namespace {

// ASSERT cannot stand in a function that returns a value, so a file that fails to open is reported
// and then compared as empty bytes.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The UTF-8 byte order mark expected at the head of the UTF-8 files; the explicit length takes
// exactly three bytes.
const QByteArray BOM("\xEF\xBB\xBF", 3);

QString fieldText(QChar type, const QVariant &v)
{
    TExportField f;
    f.FType = type;
    f.FValue = v;
    return f.Write();
}

} // namespace

TEST(BrellExporterValues, CsvTextOfEachKind)
{
    struct Case { QChar type; QVariant value; const char *expected; };
    // Floats use a point, and 1e15 is written without an exponent. Tiny remainders are rounded
    // away, so 2.000000004 gives 2 and -0.000000001 gives 0 without its sign. Halves in integer
    // fields go to the even neighbour: 2.5 gives 2, 3.5 gives 4. A raw currency counts
    // ten-thousandths, so 123456 is 12.3456. Dates lose their time.
    const Case cases[] = {
        {u'F', 1234.5, "1234.5"}, {u'F', 3, "3"}, {u'F', 10.0, "10"}, {u'F', 0.1, "0.1"},
        {u'F', 2.000000004, "2"}, {u'F', -2.5, "-2.5"}, {u'F', 0.000000004, "0"}, {u'F', 12.50, "12.5"},
        {u'F', -0.000000001, "0"}, {u'F', 1e15, "1000000000000000"}, {u'F', QStringLiteral("7.25"), "7.25"},
        {u'F', QVariant::fromValue(TCurrency::fromRaw(123456)), "12.3456"},
        {u'I', 42, "42"}, {u'I', -7, "-7"}, {u'I', QStringLiteral("15"), "15"}, {u'I', 2.5, "2"}, {u'I', 3.5, "4"},
        {u'I', qint64(5000000000LL), "5000000000"},
        {u'D', QDateTime(QDate(2024, 1, 31), QTime(18, 30)), "2024-01-31"}, {u'D', QDate(2023, 2, 3), "2023-02-03"},
        {u'B', true, "True"}, {u'B', false, "False"},
        {u'S', QStringLiteral("abc"), "abc"}, {u'S', 12, "12"}, {u'S', true, "True"},
        // Null gives the empty text whatever the type
        {u'S', QVariant(), ""}, {u'I', QVariant(), ""}, {u'F', QVariant(), ""}, {u'D', QVariant(), ""}, {u'B', QVariant(), ""},
        {u'X', QVariant(), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fieldText(c.type, c.value), QString::fromUtf8(c.expected))
            << "type " << QString(c.type).toStdString() << " value " << c.value.toString().toStdString();
}

TEST(BrellExporterValues, ConversionAndTypeErrors)
{
    // Text is accepted when the whole of it converts, as 15 and 7.25 do above; a word or a
    // trailing letter raises instead of giving zero.
    EXPECT_THROW(fieldText(u'I', QStringLiteral("douze")), EConvertError);
    EXPECT_THROW(fieldText(u'F', QStringLiteral("1,5x")), EConvertError);
    EXPECT_THROW(fieldText(u'D', QStringLiteral("hier")), EConvertError);
    try {
        // The value must not be Null: type X with Null gives the empty text, as in the cases
        // above, so the type error needs a real value.
        fieldText(u'X', 1);
        FAIL();
    } catch (const EBrellExporter &e) {
        EXPECT_EQ(e.message(), QStringLiteral("csvField.Write: unknown type X"));
    }
}

TEST(BrellExporterCsv, QuotingWithEachDelimiter)
{
    // The default delimiter is the tab. Quotes are added for the delimiter in force, a double
    // quote, a line feed or a carriage return, and inner quotes are doubled.
    TBrellExporter e;
    EXPECT_EQ(e.Quote(QStringLiteral("a\tb")), QStringLiteral("\"a\tb\""));
    EXPECT_EQ(e.Quote(QStringLiteral("a;b")), QStringLiteral("a;b"));
    EXPECT_EQ(e.Quote(QStringLiteral("say \"hi\"")), QStringLiteral("\"say \"\"hi\"\"\""));
    EXPECT_EQ(e.Quote(QStringLiteral("l1\nl2")), QStringLiteral("\"l1\nl2\""));
    EXPECT_EQ(e.Quote(QStringLiteral("l1\rl2")), QStringLiteral("\"l1\rl2\""));
    EXPECT_EQ(e.Quote(QStringLiteral("plain, text")), QStringLiteral("plain, text"));
    // The delimiter is read at each call, so the same two texts now swap roles: the semicolon
    // needs quotes and the tab does not.
    e.FDelimiter = u';';
    EXPECT_EQ(e.Quote(QStringLiteral("a\tb")), QStringLiteral("a\tb"));
    EXPECT_EQ(e.Quote(QStringLiteral("a;b")), QStringLiteral("\"a;b\""));
}

TEST(BrellExporterCsv, FileBytesHeaderRowsBomAndCrLf)
{
    QTemporaryDir dir;
    TBrellExporter e;
    e.FFileName = dir.filePath(QStringLiteral("out.csv"));
    e.AddInteger(QStringLiteral("IdTitre"), QStringLiteral("Id"));
    e.AddString(QStringLiteral("nom"), QStringLiteral("Nom du titre"));
    e.AddFloat(QStringLiteral("montant"), QStringLiteral("Montant"));
    e.AddDate(QStringLiteral("date"), QStringLiteral("Date"));
    e.AddBoolean(QStringLiteral("ok"), QStringLiteral("Ok"));
    // Names are lower-cased when the field is added and again on lookup, which is why SetValue
    // finds this column through IDTITRE.
    EXPECT_EQ(e.FFields[0]->FName, QStringLiteral("idtitre"));
    e.WriteHeader();
    e.NewLine();
    e.SetValue(QStringLiteral("IDTITRE"), 12);
    e.SetValue(QStringLiteral("nom"), QStringLiteral("Été\tindien"));
    e.SetValue(QStringLiteral("montant"), 1234.5);
    e.SetValue(QStringLiteral("date"), QDateTime(QDate(2024, 1, 31), QTime(18, 30)));
    e.SetValue(QStringLiteral("ok"), true);
    e.NewLine();
    e.NewLine(); // nothing set since: no second row
    // Setting a value marks the row as pending even when the value is Null, unlike the NewLine
    // above that had nothing set.
    e.SetValue(QStringLiteral("nom"), QVariant());
    e.SaveFile(); // an explicit all-Null row is written
    // Five empty fields give four tabs. The title is quoted for the tab inside it, and each line,
    // the last included, ends with CR LF.
    const QByteArray expected = BOM + QByteArray("Id\tNom du titre\tMontant\tDate\tOk\r\n"
                                                  "12\t\"\xC3\x89t\xC3\xA9\tindien\"\t1234.5\t2024-01-31\tTrue\r\n"
                                                  "\t\t\t\t\r\n");
    EXPECT_EQ(readAll(e.FFileName), expected);

    // the rows stay in memory: a second save under another name writes the same bytes
    e.FFileName = dir.filePath(QStringLiteral("again.csv"));
    // The first save already turned the pending row into a line, so this one must not append it
    // again.
    e.SaveFile();
    EXPECT_EQ(readAll(e.FFileName), expected);
}

TEST(BrellExporterCsv, AnsiModeAndEmptyFiles)
{
    QTemporaryDir dir;
    {
        TBrellExporter e;
        e.FCsvUTF8 = false;
        e.FDelimiter = u';';
        e.FFileName = dir.filePath(QStringLiteral("ansi.csv"));
        e.AddString(QStringLiteral("a"), QStringLiteral("Société"));
        e.AddString(QStringLiteral("b"), QStringLiteral("b"));
        e.WriteHeader();
        e.SetValue(QStringLiteral("a"), QStringLiteral("€ œ 日"));
        e.SetValue(QStringLiteral("b"), QStringLiteral("x;y"));
        // Saving writes the pending row itself; no NewLine is needed after the last value.
        e.SaveFile();
        // One byte per character as in Windows-1252 and no byte order mark: the euro sign is 80
        // and œ is 9C in hexadecimal, and the Japanese character, which has no code there, becomes
        // a question mark.
        EXPECT_EQ(readAll(e.FFileName), QByteArray("Soci\xE9t\xE9;b\r\n\x80 \x9C ?;\"x;y\"\r\n"));
    }
    {
        TBrellExporter e;
        e.FFileName = dir.filePath(QStringLiteral("empty.csv"));
        e.AddString(QStringLiteral("a"), QStringLiteral("A"));
        e.SaveFile();
        EXPECT_EQ(readAll(e.FFileName), BOM);
    }
}

TEST(BrellExporterCsv, PendingRowRules)
{
    TBrellExporter e;
    e.AddString(QStringLiteral("a"), QStringLiteral("A"));
    e.AddString(QStringLiteral("a"), QStringLiteral("A2")); // same token: SetValue fills the first
    e.SetValue(QStringLiteral("a"), QStringLiteral("x"));
    // The raw text is added at once as a single quoted field, so it comes before x although x was
    // set first.
    e.WriteRaw(QStringLiteral("raw\tline")); // does not write the pending row
    e.NewLine();
    e.SetValue(QStringLiteral("a"), QStringLiteral("dropped"));
    e.WriteHeader(); // clears ValuesAdded, keeps the values
    e.NewLine();     // nothing pending: the value is dropped
    e.SetValue(QStringLiteral("a"), QStringLiteral("kept"));
    e.NewLine();
    // The rows x and kept end with a tab because the second field, hidden behind the first of the
    // same token, stays empty.
    EXPECT_EQ(e.csvLines(), (QStringList{QStringLiteral("\"raw\tline\""), QStringLiteral("x\t"),
                                         QStringLiteral("A\tA2"), QStringLiteral("kept\t")}));
    EXPECT_EQ(e.GetValue(QStringLiteral("A")), QVariant());
    // accented capitals are not folded
    e.AddString(QStringLiteral("Éa"), QStringLiteral("E"));
    EXPECT_EQ(e.FFields.back()->FName, QStringLiteral("Éa"));
    EXPECT_THROW(e.SetValue(QStringLiteral("éa"), 1), EBrellExporter);
}

TEST(BrellExporterCsv, PreconditionsAndUnknownFields)
{
    // Returns the message with A: for a failed assertion or E: for an exporter error, so the class
    // is checked with the text. A call that raises nothing gives an empty string and fails the
    // comparison.
    auto msg = [](auto &&fn) -> QString {
        try {
            fn();
        } catch (const EAssertionFailed &e) {
            return QStringLiteral("A:") + e.message();
        } catch (const EBrellExporter &e) {
            return QStringLiteral("E:") + e.message();
        }
        return QString();
    };
    TBrellExporter e;
    EXPECT_EQ(msg([&] { e.WriteHeader(); }), QStringLiteral("A:brellCSV.WriteHeader: No fields defined"));
    EXPECT_EQ(msg([&] { e.NewLine(); }), QStringLiteral("A:brellCSV.NewLine: No fields defined"));
    EXPECT_EQ(msg([&] { e.ClearFields(); }), QStringLiteral("A:brellCSV.NewLine: No fields defined"));
    EXPECT_EQ(msg([&] { e.SetValue(QStringLiteral("a"), 1); }), QStringLiteral("A:brellCSV: No fields defined"));
    EXPECT_EQ(msg([&] { e.GetValue(QStringLiteral("a")); }), QStringLiteral("A:brellCSV: No fields defined"));
    EXPECT_EQ(msg([&] { e.SaveFile(); }), QStringLiteral("A:brellCSV.SaveFile: No file name set"));
    e.AddString(QStringLiteral("a"), QStringLiteral("A"));
    EXPECT_EQ(msg([&] { e.SetValue(QStringLiteral("Zz"), 1); }), QStringLiteral("E:brellCSV.SetValue: unknown field zz"));
    EXPECT_EQ(msg([&] { e.GetValue(QStringLiteral("Zz")); }), QStringLiteral("E:brellCSV.GetValue: unknown field zz"));
    e.SetValue(QStringLiteral("a"), 1);
    e.NewSheet(QStringLiteral("s2")); // writes the pending row, drops the fields
    EXPECT_TRUE(e.FFields.empty());
    EXPECT_EQ(e.csvLines(), QStringList{QStringLiteral("1")});
}

TEST(BrellExporterCsv, FileErrorKeepsRowsForAnotherName)
{
    QTemporaryDir dir;
    TBrellExporter e;
    e.AddInteger(QStringLiteral("n"), QStringLiteral("N"));
    e.SetValue(QStringLiteral("n"), 5);
    // The missing folders are not created, so the save fails. The pending row must survive the
    // failure and appear exactly once in the second file.
    e.FFileName = dir.filePath(QStringLiteral("missing/folder/out.csv"));
    EXPECT_THROW(e.SaveFile(), EBrellExporter);
    e.FFileName = dir.filePath(QStringLiteral("out.csv"));
    e.SaveFile();
    EXPECT_EQ(readAll(e.FFileName), BOM + QByteArray("5\r\n"));
}

TEST(BrellExporterXlsx, CellsTypedAndSheetsNamed)
{
    QTemporaryDir dir;
    TBrellExporter e;
    e.FWantExcel = true;
    e.FFileName = dir.filePath(QStringLiteral("out.xlsx"));
    // Excel allows 31 characters in a sheet name, so the title is cut to its first 31, ending in
    // au-de.
    e.SetSheetTitle(QStringLiteral("Titres de l'année 2024 et au-delà, trop long"));
    e.AddString(QStringLiteral("s"), QStringLiteral("S"));
    e.AddInteger(QStringLiteral("i"), QStringLiteral("I"));
    e.AddFloat(QStringLiteral("f"), QStringLiteral("F"));
    e.AddDate(QStringLiteral("d"), QStringLiteral("D"));
    e.AddBoolean(QStringLiteral("b"), QStringLiteral("B"));
    e.WriteHeader();
    e.SetValue(QStringLiteral("s"), QStringLiteral("Été"));
    e.SetValue(QStringLiteral("i"), 42);
    e.SetValue(QStringLiteral("f"), 1234.5);
    e.SetValue(QStringLiteral("d"), QDate(2024, 1, 31));
    e.SetValue(QStringLiteral("b"), true);
    e.NewLine();
    e.SetValue(QStringLiteral("s"), QVariant()); // all Null
    e.NewLine();
    // Rows count from 0: header, typed values, the all-Null row, then this text in row 3. It must
    // precede NewSheet, which moves the output to the second sheet.
    e.WriteRaw(QStringLiteral("total"));
    e.NewSheet(QStringLiteral("Second"));
    e.AddInteger(QStringLiteral("x"), QStringLiteral("X"));
    // The new sheet has no header, so this value lands in its row 0; SaveFile writes it as the
    // pending row.
    e.SetValue(QStringLiteral("x"), 7);
    e.SaveFile();

    auto book = workbook::Workbook::open(e.FFileName);
    ASSERT_EQ(book->sheetCount(), 2);
    EXPECT_EQ(book->sheetNames()[0], QStringLiteral("Titres de l'année 2024 et au-de"));
    EXPECT_EQ(book->sheetNames()[1], QStringLiteral("Second"));
    workbook::SheetRows rows(*book, 0);
    EXPECT_EQ(rows.row(0).cell(4).text, QStringLiteral("B"));
    const workbook::Row &r1 = rows.row(1);
    // Types are checked beside the text, since a number stored as text would read the same. The
    // text is the reader's form, hence TRUE here and True in CSV.
    EXPECT_EQ(r1.cell(0).type, workbook::CellType::Text);
    EXPECT_EQ(r1.cell(0).text, QStringLiteral("Été"));
    EXPECT_EQ(r1.cell(1).type, workbook::CellType::Number);
    EXPECT_EQ(r1.cell(1).text, QStringLiteral("42"));
    EXPECT_EQ(r1.cell(2).text, QStringLiteral("1234.5"));
    EXPECT_EQ(r1.cell(3).type, workbook::CellType::Date);
    EXPECT_EQ(r1.cell(3).text, QStringLiteral("2024-01-31"));
    EXPECT_EQ(r1.cell(4).type, workbook::CellType::Boolean);
    EXPECT_EQ(r1.cell(4).text, QStringLiteral("TRUE"));
    // Null: empty text cell for S, empty I/F/D, False for B
    const workbook::Row &r2 = rows.row(2);
    EXPECT_EQ(r2.cell(1).type, workbook::CellType::Empty);
    EXPECT_EQ(r2.cell(2).type, workbook::CellType::Empty);
    EXPECT_EQ(r2.cell(3).type, workbook::CellType::Empty);
    // A Null boolean differs by format: FALSE in the workbook, but empty text in CSV.
    EXPECT_EQ(r2.cell(4).type, workbook::CellType::Boolean);
    EXPECT_EQ(r2.cell(4).text, QStringLiteral("FALSE"));
    EXPECT_EQ(rows.row(3).cell(0).text, QStringLiteral("total"));
    workbook::SheetRows second(*book, 1);
    EXPECT_EQ(second.row(0).cell(0).text, QStringLiteral("7"));

    // the workbook can be saved again (renamed in between)
    e.SetSheetTitle(QStringLiteral("Renamed"));
    e.FFileName = dir.filePath(QStringLiteral("again.xlsx"));
    e.SaveFile();
    // The title applies to the sheet being written, here the last one, so the rename shows at
    // index 1.
    EXPECT_EQ(workbook::Workbook::open(e.FFileName)->sheetNames()[1], QStringLiteral("Renamed"));
}

TEST(BrellExporterXlsx, DefaultSheetAndHeaderOnly)
{
    QTemporaryDir dir;
    TBrellExporter e;
    e.FWantExcel = true;
    e.FFileName = dir.filePath(QStringLiteral("h.xlsx"));
    e.AddString(QStringLiteral("a"), QStringLiteral("A"));
    e.WriteHeader();
    e.SaveFile();
    auto book = workbook::Workbook::open(e.FFileName);
    ASSERT_EQ(book->sheetCount(), 1);
    workbook::SheetRows rows(*book, 0);
    // The index counts from 0, so 0 means the header is the last row holding data.
    EXPECT_EQ(rows.lastDataRow(), 0);
    EXPECT_EQ(rows.row(0).cell(0).text, QStringLiteral("A"));
}
