#pragma once
// Writing .xlsx workbooks: sheets of typed cells, cell formats, column widths, formulas with the
// value they show until recalculated.
//
// The whole workbook is held in memory until save(): it can be saved again under another name
// (after a failed save, say) and its sheets renamed at any time. A text cell is always text: a name
// beginning with "=" stays that name; only formula() writes a formula.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace workbook {

// How a cell shows: a number format code (empty: General) such as "dd/mm/yyyy", "0.00%" or an
// accounting format `_(* #,##0.00 "€"_);_(-* #,##0.00 "€";_(* "-"?? "€"_);_(@_)`, and bold.
struct CellFormat {
    QString numberFormat;
    bool bold = false;
    bool operator==(const CellFormat &) const = default;
};

// A format registered with WorkbookWriter::addFormat; 0 is the default format.
using FormatId = int;

class WorksheetWriter {
public:
    explicit WorksheetWriter(const QString &name) : m_name(name) {}

    // Empty: the default name ("Sheet1", "Sheet2"... by position). Checked when saving.
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // Cells by row and column from 0; writing a cell again replaces it. Throws WorkbookError for a
    // cell outside a worksheet (1048576 rows, 16384 columns), a text or formula longer than a cell
    // holds (32767 characters) and a number that is not finite.
    void text(int row, int column, const QString &value, FormatId format = 0);
    void number(int row, int column, double value, FormatId format = 0);
    void boolean(int row, int column, bool value, FormatId format = 0);
    // The date-time's serial, milliseconds kept; the format gives the date code it shows with.
    void dateTime(int row, int column, const QDateTime &value, FormatId format);
    void date(int row, int column, const QDate &value, FormatId format);
    // A formula, with or without its leading "=", and its cached value.
    void formula(int row, int column, const QString &formula, double cachedValue, FormatId format = 0);
    // A formatted cell without value (a Null in a bold row); with the default format no cell is written.
    void blank(int row, int column, FormatId format);

    // Width of the columns first to last (from 0), in characters of the default font.
    void setColumnWidth(int firstColumn, int lastColumn, double width);
    // Keeps the rows above `row` and the columns left of `column` in view when scrolling (1, 0: a
    // header row); 0, 0 freezes nothing.
    void freezePanes(int row, int column);

private:
    friend class WorkbookWriter;
    enum class Kind : unsigned char { None, Text, Number, Boolean, Formula, Blank };
    struct Cell {
        QString text;        // Text; Formula: the formula
        double number = 0;   // Number, date serial, Boolean 0/1, Formula: the cached value
        FormatId format = 0;
        Kind kind = Kind::None;
    };
    struct ColumnWidth {
        int first, last;
        double width;
    };

    Cell &cell(int row, int column);
    void checkLength(int row, int column, const QString &s) const;

    QString m_name;
    std::vector<std::vector<Cell>> m_rows;   // by row, then column; Kind::None where nothing is written
    std::vector<ColumnWidth> m_widths;
    int m_freezeRow = 0, m_freezeColumn = 0;
};

class WorkbookWriter {
public:
    WorkbookWriter();
    ~WorkbookWriter();
    WorkbookWriter(const WorkbookWriter &) = delete;
    WorkbookWriter &operator=(const WorkbookWriter &) = delete;

    // Appends a sheet; the reference stays valid as long as the writer.
    WorksheetWriter &addSheet(const QString &name = QString());
    int sheetCount() const { return int(m_sheets.size()); }
    WorksheetWriter &sheet(int index) { return *m_sheets[size_t(index)]; }

    // The id of a format; the same format twice gives the same id.
    FormatId addFormat(const CellFormat &format);

    // Writes the workbook (a default sheet when none was added), replacing an existing file only
    // once the new one is complete. Throws WorkbookError (invalid or repeated sheet name, file error).
    void save(const QString &path) const;

private:
    std::vector<std::unique_ptr<WorksheetWriter>> m_sheets;
    std::vector<CellFormat> m_formats;   // by id; id 0 is the default format
};

}  // namespace workbook
