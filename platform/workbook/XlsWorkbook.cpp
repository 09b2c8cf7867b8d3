// .xls (BIFF) through freexl. freexl gives no number formats (so no percent rule), Booleans as
// integers, dates already as text (which we turn back into serials), and formula cells only where
// it reads their cached number.

#include "platform/workbook/Readers.h"

#include <QFile>

#include <freexl.h>

namespace workbook::detail {

namespace {

QString freexlError(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND: return QStringLiteral("file not found");
    case FREEXL_INSUFFICIENT_MEMORY: return QStringLiteral("not enough memory");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
        return QStringLiteral("not an OLE2 compound file");
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR:
        return QStringLiteral("read error, the file may be truncated");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return QStringLiteral("no workbook stream in the file");
    case FREEXL_UNSUPPORTED_CHARSET: return QStringLiteral("unsupported character set");
    case FREEXL_INVALID_CHARACTER: return QStringLiteral("invalid character in a text");
    case FREEXL_CRAFTED_FILE: return QStringLiteral("severely corrupted file");
    default: return QStringLiteral("corrupt file (freexl error %1)").arg(code);
    }
}

struct XlsHandle {
    const void *h = nullptr;
    int active = -1;
    ~XlsHandle()
    {
        if (h)
            freexl_close(h);
    }
};

class XlsRowReader : public RowReader {
public:
    XlsRowReader(std::shared_ptr<XlsHandle> handle, QString path, int sheet)
        : m_handle(std::move(handle)), m_path(std::move(path)), m_sheet(sheet)
    {
        select();
        unsigned int rows = 0;
        unsigned short cols = 0;
        const int rc = freexl_worksheet_dimensions(m_handle->h, &rows, &cols);
        if (rc != FREEXL_OK)
            throw WorkbookError(QStringLiteral("%1: %2").arg(m_path, freexlError(rc)));
        m_rows = rows;
        m_cols = cols;
    }

    bool next(Row &row) override
    {
        select();   // another reader of the same workbook may have moved the handle
        while (m_next < m_rows) {
            Row r;
            r.index = int(m_next++);
            for (unsigned short c = 0; c < m_cols; ++c) {
                FreeXL_CellValue v;
                const int rc = freexl_get_cell_value(m_handle->h, unsigned(r.index), c, &v);
                if (rc != FREEXL_OK)
                    throw WorkbookError(QStringLiteral("%1: cell %2,%3: %4").arg(m_path).arg(r.index + 1).arg(c + 1).arg(freexlError(rc)));
                Cell cell = convert(v);
                if (cell.isEmpty())
                    continue;
                if (c >= r.cells.size())
                    r.cells.resize(size_t(c) + 1);
                r.cells[c] = std::move(cell);
            }
            if (!r.cells.empty()) {
                row = std::move(r);
                return true;
            }
        }
        return false;
    }

private:
    void select()
    {
        if (m_handle->active == m_sheet)
            return;
        const int rc = freexl_select_active_worksheet(m_handle->h, (unsigned short)m_sheet);
        if (rc != FREEXL_OK)
            throw WorkbookError(QStringLiteral("%1: sheet %2: %3").arg(m_path).arg(m_sheet).arg(freexlError(rc)));
        m_handle->active = m_sheet;
    }

    static Cell convert(const FreeXL_CellValue &v)
    {
        Cell c;
        switch (v.type) {
        case FREEXL_CELL_INT:
            c.type = CellType::Number;
            c.number = v.value.int_value;
            c.text = numberText(c.number);
            break;
        case FREEXL_CELL_DOUBLE:
            c.type = CellType::Number;
            c.number = v.value.double_value;
            c.text = numberText(c.number);
            break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
            c.type = CellType::Text;
            c.text = QString::fromUtf8(v.value.text_value);
            break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME: {
            // freexl has applied the workbook's date system already: the text is the calendar date.
            const QString t = QString::fromUtf8(v.value.text_value);
            QDateTime dt;
            if (v.type == FREEXL_CELL_TIME)
                dt = QDateTime(QDate(1899, 12, 30), QTime::fromString(t, QStringLiteral("HH:mm:ss")), Qt::UTC);
            else if (v.type == FREEXL_CELL_DATE)
                dt = QDateTime(QDate::fromString(t, QStringLiteral("yyyy-MM-dd")), QTime(0, 0), Qt::UTC);
            else
                dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (dt.isValid()) {
                dt.setTimeSpec(Qt::UTC);
                c.type = CellType::Date;
                c.number = dateTimeToSerial(dt);
                c.text = serialText(c.number);
            } else {
                c.type = CellType::Text;
                c.text = t;
            }
            break;
        }
        default:
            break;
        }
        return c;
    }

    std::shared_ptr<XlsHandle> m_handle;
    QString m_path;
    int m_sheet;
    unsigned m_rows = 0;
    unsigned m_cols = 0;
    unsigned m_next = 0;
};

class XlsWorkbook : public Workbook {
public:
    XlsWorkbook(const QString &path) : m_path(path), m_handle(std::make_shared<XlsHandle>())
    {
        const int rc = freexl_open(QFile::encodeName(path).constData(), &m_handle->h);
        if (rc != FREEXL_OK) {
            m_handle->h = nullptr;   // freexl frees what it allocated on failure
            throw WorkbookError(QStringLiteral("%1: not a readable Excel 97-2003 workbook (%2)").arg(path, freexlError(rc)));
        }
        unsigned int info = 0;
        if (freexl_get_info(m_handle->h, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
            throw WorkbookError(QStringLiteral("%1: the workbook is protected by a password").arg(path));
        if (freexl_get_info(m_handle->h, FREEXL_BIFF_DATEMODE, &info) == FREEXL_OK && info == FREEXL_BIFF_DATEMODE_1904)
            m_dateSystem = DateSystem::D1904;
        unsigned int count = 0;
        freexl_get_info(m_handle->h, FREEXL_BIFF_SHEET_COUNT, &count);
        for (unsigned i = 0; i < count; ++i) {
            const char *name = nullptr;
            if (freexl_get_worksheet_name(m_handle->h, (unsigned short)i, &name) != FREEXL_OK || !name)
                name = "";
            m_names << QString::fromUtf8(name);
        }
    }

    WorkbookFormat format() const override { return WorkbookFormat::Xls; }
    QStringList sheetNames() const override { return m_names; }
    DateSystem dateSystem() const override { return m_dateSystem; }
    std::unique_ptr<RowReader> rows(int sheet) const override
    {
        if (sheet < 0 || sheet >= m_names.size())
            throw WorkbookError(QStringLiteral("%1: no sheet %2").arg(m_path).arg(sheet));
        return std::make_unique<XlsRowReader>(m_handle, m_path, sheet);
    }

private:
    QString m_path;
    std::shared_ptr<XlsHandle> m_handle;
    QStringList m_names;
    DateSystem m_dateSystem = DateSystem::D1900;
};

}  // namespace

std::unique_ptr<Workbook> openXls(const QString &path, const OpenOptions &)
{
    return std::make_unique<XlsWorkbook>(path);
}

}  // namespace workbook::detail
