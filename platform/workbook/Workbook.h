#pragma once
// Reading spreadsheets (.xlsx/.xlsm/.xltx, .xls, .ods) row by row, with typed cells.
//
// A Workbook lists its sheets; rows(sheet) streams the rows of one sheet from the top. Rows that hold
// no cell are not produced: Row::index says where a row stands. SheetRows adds the random access the
// import engine needs (rows above the current one, going back to the top, the last row holding data)
// over a streaming reader, with a window of recent rows kept in memory.

#include "platform/error/Error.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace workbook {

// Every failure to read a workbook: corrupt or unsupported file, refused content, missing part.
class WorkbookError : public tarsel::Error {
public:
    using Error::Error;
};

enum class CellType {
    Empty,    // no value (a styled blank cell too)
    Text,     // text
    Number,   // number, see Cell::isPercent for the percent format
    Date,     // number whose format is a date or time; Cell::number holds the serial
    Boolean,  // Cell::number is 0 or 1
    Error,    // formula error: Cell::text holds "#DIV/0!", "#N/A"...
};

enum class DateSystem { D1900, D1904 };

struct Cell {
    CellType type = CellType::Empty;
    // Text and Error: the text. Number: the shortest exact decimal text of the double, never in
    // exponent form for magnitudes below 1e17 ("3760123456789", "0.25"). Date: ISO text,
    // "yyyy-MM-dd" or "yyyy-MM-ddTHH:mm:ss" when there is a time of day (or "HH:mm:ss" for a time
    // alone, serial below 1). Boolean: "TRUE" or "FALSE".
    QString text;
    // Number, Date (serial in the workbook's date system, already moved to the 1900 system when the
    // workbook uses 1904), Boolean (0/1).
    double number = 0;
    bool isFormula = false;   // a formula cell; type/text/number are its cached value
    bool isPercent = false;   // number format holds "%" (outside quotes), built-in 9/10, or ODS percentage
    QString numberFormat;     // the format code where the file gives one ("0.00%", "dd/mm/yyyy"); "" when unknown
    int numFmtId = -1;        // .xlsx/.xls number format id (built-in below 164), -1 for .ods
    int column = -1;          // column index from 0, set when the cell is put in a Row

    bool isEmpty() const { return type == CellType::Empty; }
    // Date cells: the date-time of the serial (1900 system, with Excel's 1900-02-29 quirk handled).
    QDateTime dateTime() const;
};

// Sparse: only the cells that exist are held, so a row with one cell at column XFD costs one cell.
struct Row {
    int index = -1;            // row index from 0
    // The cells that exist (a value, or a formula without one), in rising Cell::column order.
    std::vector<Cell> cells;

    const Cell &cell(int column) const;   // an empty cell where the row has none
    int columnCount() const { return cells.empty() ? 0 : cells.back().column + 1; }   // last column + 1
    bool holdsData() const;    // a non-empty cell; a text cell only when it is not blanks alone
    // Puts a cell at a column, replacing one already there; appending in column order costs O(1).
    void put(int column, Cell cell);
};

// Forward reader of one sheet's rows.
class RowReader {
public:
    virtual ~RowReader() = default;
    // The next row that holds at least one cell, in index order; false at the end of the sheet.
    virtual bool next(Row &row) = 0;
};

enum class WorkbookFormat { Xlsx, Xls, Ods };

// Guards against hostile archives. An entry is read only up to maxEntryBytes of inflated data
// (counted as it is inflated, whatever the archive declares); maxTotalBytes bounds one reading pass
// over all entries.
struct OpenOptions {
    std::int64_t maxEntryBytes = std::int64_t(1) << 30;   // 1 GiB
    std::int64_t maxTotalBytes = std::int64_t(2) << 30;   // 2 GiB
    int maxColumns = 16384;      // columns beyond are refused as corrupt (the .xlsx/.ods limit)
    int maxRows = 1048576;       // rows beyond are refused as corrupt (an .xls sheet stops at 65536 by its format)
    // Text of a workbook's shared strings, in UTF-8 bytes: a workbook holding more is refused. Far
    // above what a sales statement holds; it keeps a shared-strings bomb from taking the memory.
    std::int64_t maxSharedStringBytes = std::int64_t(256) << 20;   // 256 MiB
};

// A Workbook and the readers it gives are used from one thread at a time.
class Workbook {
public:
    virtual ~Workbook() = default;

    // Opens by content (zip holding xl/workbook.xml or an OpenDocument mimetype; an OLE2 compound
    // file for .xls), falling back to the extension only to word the error. Throws WorkbookError.
    static std::unique_ptr<Workbook> open(const QString &path, const OpenOptions &options = {});

    virtual WorkbookFormat format() const = 0;
    // Sheet names in the workbook's order.
    virtual QStringList sheetNames() const = 0;
    int sheetCount() const { return int(sheetNames().size()); }
    virtual DateSystem dateSystem() const = 0;
    // A fresh reader at the top of the sheet (0-based index). Throws WorkbookError.
    virtual std::unique_ptr<RowReader> rows(int sheet) const = 0;
};

// Random access by row index over one sheet. Rows are read forward and kept in a window of the
// last `window` rows read; asking for a row before the window re-opens the reader and reads forward
// again. Row indexes are from 0; a row that holds no cell reads as an empty row.
class SheetRows {
public:
    SheetRows(const Workbook &book, int sheet, int window = 256);

    const Row &row(int index);
    // Index of the last row holding data (Row::holdsData), -1 when none. Reads the sheet to its end
    // once, then remembers.
    int lastDataRow();
    // Last used column + 1 over the whole sheet (0 for an empty sheet); read with lastDataRow.
    int columnCount();
    int sheet() const { return m_sheet; }

private:
    void restart();
    bool advance();

    const Workbook &m_book;
    int m_sheet;
    int m_window;
    std::unique_ptr<RowReader> m_reader;
    std::deque<Row> m_rows;       // rows read, oldest first, at most m_window of them
    int m_windowStart = 0;        // rows from this index on are in the window when read
    int m_readUpTo = -1;          // every row index up to this one has been seen
    bool m_atEnd = false;
    void scan();
    std::optional<int> m_lastDataRow;
    int m_columnCount = 0;
    Row m_empty;
};

// Shortest exact decimal text of a number, plain digits for magnitudes in [1e-5, 1e17)
// (3760123456789 -> "3760123456789", 0.1 -> "0.1"), exponent form beyond ("1e+20").
QString numberText(double value);

// Number format rules, shared by the readers.
bool isDateFormat(const QString &code);      // d, m, y, h or s outside quotes, escapes and [colour] sections
bool isPercentFormat(const QString &code);   // "%" outside quotes and escapes
QString builtinFormatCode(int numFmtId);     // the code of a built-in .xlsx format id, "" when none
bool isBuiltinDateFormat(int numFmtId);

// Serial (1900 system) of a date-time, and back. Serial 60 is Excel's 1900-02-29.
double dateTimeToSerial(const QDateTime &dt);
// Whether a serial is a day a workbook can show: 0 up to 9999-12-31 (a spreadsheet shows a number
// outside that range in a date format as "####", and the reader keeps it a number).
bool isDateSerial(double serial);
QDateTime serialToDateTime(double serial);   // invalid before year 1 or after 9999
// ISO text of a date serial as Cell::text gives it.
QString serialText(double serial);

}  // namespace workbook
