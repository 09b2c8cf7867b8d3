/*
 * Collects typed cells in memory and turns them into an .xlsx file through libxlsxwriter. The
 * WorksheetWriter methods check their input and store plain cells, widths and panes; the library
 * is not involved until WorkbookWriter::save. That method builds a new library workbook from the
 * stored state: formats first, since cells refer to them by id, then each sheet with its cells.
 * Sheet names and format ids are checked only there, while positions, lengths and finite numbers
 * are checked as they are given.
 */
#include "platform/workbook/WorkbookWriter.h"

#include "platform/workbook/Workbook.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cmath>

namespace workbook {

namespace {

// Counts, not last indexes: the last valid row is 1048575 and the last valid column 16383.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
constexpr int kMaxCellChars = 32767;

// For messages, which count from 1: place(0, 2) gives "row 1, column 3".
QString place(int row, int column)
{
    return QStringLiteral("row %1, column %2").arg(row + 1).arg(column + 1);
}

// Frees a library workbook without writing it. It runs when save throws halfway; on the normal
// path workbook_close takes over that duty.
struct WorkbookFree {
    void operator()(lxw_workbook *wb) const { lxw_workbook_free(wb); }
};

}  // namespace

// Grows the sheet just enough to hold the position. On an empty sheet, cell(2, 3) makes three
// rows, the first two without cells and the third with four, of which the first three stay
// Kind::None. The reference is good only until the next call, since growing either vector may move
// the cells. Storage is dense up to the last column used in a row, so one cell far to the right
// costs all those before it.
WorksheetWriter::Cell &WorksheetWriter::cell(int row, int column)
{
    if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns)
        throw WorkbookError(QStringLiteral("Cell at %1 is outside a worksheet (%2 rows, %3 columns)")
                                .arg(place(row, column)).arg(kMaxRows).arg(kMaxColumns));
    if (size_t(row) >= m_rows.size())
        m_rows.resize(size_t(row) + 1);
    std::vector<Cell> &cells = m_rows[size_t(row)];
    if (size_t(column) >= cells.size())
        cells.resize(size_t(column) + 1);
    return cells[size_t(column)];
}

// The cheap size test comes first because a text never has more characters than UTF-16 units.
// 20000 emoji outside the basic plane take 40000 units, so they go on to the second test and pass
// it as 20000 characters.
void WorksheetWriter::checkLength(int row, int column, const QString &s) const
{
    // The limit counts characters, as the spreadsheet does, not UTF-16 units.
    if (s.size() > kMaxCellChars && s.toUcs4().size() > kMaxCellChars)
        throw WorkbookError(QStringLiteral("The text at %1 is longer than the %2 characters a cell holds")
                                .arg(place(row, column)).arg(kMaxCellChars));
}

void WorksheetWriter::text(int row, int column, const QString &value, FormatId format)
{
    // Checked before cell is called, so a refused text neither grows the sheet nor replaces what
    // stood there.
    checkLength(row, column, value);
    Cell &c = cell(row, column);
    c = Cell{value, 0, format, Kind::Text};
}

void WorksheetWriter::number(int row, int column, double value, FormatId format)
{
    // A spreadsheet has no NaN nor infinity: the file would not open.
    if (!std::isfinite(value))
        throw WorkbookError(QStringLiteral("The number at %1 is not finite").arg(place(row, column)));
    Cell &c = cell(row, column);
    c = Cell{QString(), value, format, Kind::Number};
}

void WorksheetWriter::boolean(int row, int column, bool value, FormatId format)
{
    Cell &c = cell(row, column);
    c = Cell{QString(), value ? 1.0 : 0.0, format, Kind::Boolean};
}

// Stored as a plain number, so only the format makes it look like a date: 2024-01-01 with the
// default format shows as 45292.
void WorksheetWriter::dateTime(int row, int column, const QDateTime &value, FormatId format)
{
    if (!value.isValid())
        throw WorkbookError(QStringLiteral("The date at %1 is not valid").arg(place(row, column)));
    Cell &c = cell(row, column);
    c = Cell{QString(), dateTimeToSerial(value), format, Kind::Number};
}

void WorksheetWriter::date(int row, int column, const QDate &value, FormatId format)
{
    // An invalid date gives an invalid date-time here, which dateTime refuses.
    dateTime(row, column, value.startOfDay(), format);
}

void WorksheetWriter::formula(int row, int column, const QString &formula, double cachedValue, FormatId format)
{
    checkLength(row, column, formula);
    if (!std::isfinite(cachedValue))
        throw WorkbookError(QStringLiteral("The value of the formula at %1 is not finite").arg(place(row, column)));
    Cell &c = cell(row, column);
    c = Cell{formula, cachedValue, format, Kind::Formula};
}

void WorksheetWriter::blank(int row, int column, FormatId format)
{
    // Replaces an earlier value at this position; unlike Kind::None, Kind::Blank reaches the
    // library when saving.
    Cell &c = cell(row, column);
    c = Cell{QString(), 0, format, Kind::Blank};
}

void WorksheetWriter::setColumnWidth(int firstColumn, int lastColumn, double width)
{
    if (firstColumn < 0 || lastColumn < firstColumn || lastColumn >= kMaxColumns)
        throw WorkbookError(QStringLiteral("Columns %1 to %2 are outside a worksheet").arg(firstColumn + 1).arg(lastColumn + 1));
    // Ranges are kept in call order and applied in that order, so where two overlap the later
    // width wins.
    m_widths.push_back({firstColumn, lastColumn, width});
}

void WorksheetWriter::freezePanes(int row, int column)
{
    if (row < 0 || column < 0 || row >= kMaxRows || column >= kMaxColumns)
        throw WorkbookError(QStringLiteral("Cell %1, %2 is outside a worksheet").arg(row + 1).arg(column + 1));
    // The numbers are both counts of frozen rows and columns and the index of the first cell that
    // scrolls. A second call replaces the first.
    m_freezeRow = row;
    m_freezeColumn = column;
}

// Starts with one default CellFormat, which reserves id 0; adding an all-default format therefore
// returns 0.
WorkbookWriter::WorkbookWriter() : m_formats(1) {}

WorkbookWriter::~WorkbookWriter() = default;

WorksheetWriter &WorkbookWriter::addSheet(const QString &name)
{
    // Each sheet is allocated on its own, so references given out earlier survive when the vector
    // grows.
    m_sheets.push_back(std::make_unique<WorksheetWriter>(name));
    return *m_sheets.back();
}

// An id is the format's index in m_formats. Entries are only appended, never removed or reordered,
// and ids already stored in cells depend on that.
FormatId WorkbookWriter::addFormat(const CellFormat &format)
{
    for (size_t i = 0; i < m_formats.size(); ++i)
        if (m_formats[i] == format)
            return FormatId(i);
    m_formats.push_back(format);
    return FormatId(m_formats.size() - 1);
}

// Changes nothing in the writer, which is why it can run again after a failure. The destination is
// touched only by the last step, so an exception before that leaves an existing file as it was.
void WorkbookWriter::save(const QString &path) const
{
    // libxlsxwriter names its file when the workbook is created and writes it only when closing:
    // the workbook is built in a folder of our own, then copied over the destination in one step.
    QTemporaryDir tmp;
    if (!tmp.isValid())
        throw WorkbookError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, tmp.errorString()));
    // Both byte arrays are named variables because the library receives raw pointers into them; a
    // temporary would be gone before workbook_new_opt reads options.tmpdir.
    const QByteArray tmpDir = QFile::encodeName(tmp.path());
    const QByteArray tmpFile = QFile::encodeName(tmp.filePath(QStringLiteral("book.xlsx")));
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = const_cast<char *>(tmpDir.constData());
    std::unique_ptr<lxw_workbook, WorkbookFree> wb(workbook_new_opt(tmpFile.constData(), &options));
    if (!wb)
        throw WorkbookError(QStringLiteral("Cannot create file \"%1\".").arg(path));

    // Same indexes as m_formats. Entry 0 stays null, which the library takes as its default
    // format, so the loop starts at 1. The workbook owns the formats and frees them with itself.
    std::vector<lxw_format *> formats(m_formats.size(), nullptr);
    for (size_t i = 1; i < m_formats.size(); ++i) {
        formats[i] = workbook_add_format(wb.get());
        if (!m_formats[i].numberFormat.isEmpty())
            format_set_num_format(formats[i], m_formats[i].numberFormat.toUtf8().constData());
        if (m_formats[i].bold)
            format_set_bold(formats[i]);
    }

    for (const auto &sheet : m_sheets) {
        const QByteArray name = sheet->name().toUtf8();
        if (!sheet->name().isEmpty()) {
            // Asked before adding the sheet because it returns the reason, while
            // workbook_add_worksheet only returns null. The sheets already added are known to wb,
            // so a repeated name is caught here too.
            const lxw_error err = workbook_validate_sheet_name(wb.get(), name.constData());
            if (err != LXW_NO_ERROR)
                throw WorkbookError(QStringLiteral("Invalid sheet name \"%1\". %2")
                                        .arg(sheet->name(), QString::fromUtf8(lxw_strerror(err))));
        }
        lxw_worksheet *ws = workbook_add_worksheet(wb.get(), sheet->name().isEmpty() ? nullptr : name.constData());
        if (!ws)
            throw WorkbookError(QStringLiteral("Invalid sheet name \"%1\"").arg(sheet->name()));
        for (const WorksheetWriter::ColumnWidth &w : sheet->m_widths)
            worksheet_set_column(ws, lxw_col_t(w.first), lxw_col_t(w.last), w.width, nullptr);
        if (sheet->m_freezeRow > 0 || sheet->m_freezeColumn > 0)
            worksheet_freeze_panes(ws, lxw_row_t(sheet->m_freezeRow), lxw_col_t(sheet->m_freezeColumn));
        for (size_t r = 0; r < sheet->m_rows.size(); ++r) {
            const auto &cells = sheet->m_rows[r];
            for (size_t col = 0; col < cells.size(); ++col) {
                const WorksheetWriter::Cell &c = cells[col];
                // Ids are plain ints stored unchecked by the cell methods, so this test guards the
                // index into formats. Unwritten cells carry id 0 and pass.
                if (c.format < 0 || size_t(c.format) >= formats.size())
                    throw WorkbookError(QStringLiteral("Unknown cell format %1 at %2").arg(c.format).arg(place(int(r), int(col))));
                lxw_format *f = formats[size_t(c.format)];
                const lxw_row_t row = lxw_row_t(r);
                const lxw_col_t x = lxw_col_t(col);
                lxw_error err = LXW_NO_ERROR;
                switch (c.kind) {
                case WorksheetWriter::Kind::None:
                    break;
                case WorksheetWriter::Kind::Text:
                    err = worksheet_write_string(ws, row, x, c.text.toUtf8().constData(), f);
                    break;
                case WorksheetWriter::Kind::Number:
                    err = worksheet_write_number(ws, row, x, c.number, f);
                    break;
                case WorksheetWriter::Kind::Boolean:
                    err = worksheet_write_boolean(ws, row, x, int(c.number), f);
                    break;
                case WorksheetWriter::Kind::Formula:
                    // The cached number is written beside the formula, so a program that does not
                    // recalculate still has a value to show.
                    err = worksheet_write_formula_num(ws, row, x, c.text.toUtf8().constData(), f, c.number);
                    break;
                case WorksheetWriter::Kind::Blank:
                    err = worksheet_write_blank(ws, row, x, f);
                    break;
                }
                if (err != LXW_NO_ERROR)
                    throw WorkbookError(QStringLiteral("Cannot write the cell at %1 of sheet \"%2\". %3")
                                            .arg(place(int(r), int(col)), sheet->name(), QString::fromUtf8(lxw_strerror(err))));
            }
        }
    }

    // workbook_close writes the file and frees the workbook even when it fails, hence release:
    // keeping ownership in wb would free it a second time.
    const lxw_error err = workbook_close(wb.release());
    if (err != LXW_NO_ERROR)
        throw WorkbookError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, QString::fromUtf8(lxw_strerror(err))));

    // tmp must still be alive here, as its destructor deletes the folder with the built file.
    QFile built(tmp.filePath(QStringLiteral("book.xlsx")));
    if (!built.open(QIODevice::ReadOnly))
        throw WorkbookError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, built.errorString()));
    const QByteArray bytes = built.readAll();
    // QSaveFile writes to a temporary file and puts it in place at commit. If opening, writing or
    // committing fails, the chain stops there and the old destination remains.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw WorkbookError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, out.errorString()));
}

}  // namespace workbook
