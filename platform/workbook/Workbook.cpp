/*
 * Picks the reader for a workbook by its first bytes, and gives access by row index over a reader
 * that only runs forward. Workbook::open hands OLE2 and zip content to the matching detail
 * function and throws for the rest. SheetRows pulls rows through advance into a short window; row
 * answers from that window and restarts the reader when asked for something older. The totals come
 * from a separate pass in scan, run on first demand and then remembered.
 */
#include "platform/workbook/Workbook.h"

#include "platform/workbook/Readers.h"
#include "platform/workbook/ZipParts.h"

#include <QFile>
#include <QFileInfo>

#include <climits>

namespace workbook {

std::unique_ptr<Workbook> Workbook::open(const QString &path, const OpenOptions &options)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw WorkbookError(QStringLiteral("%1: cannot be opened (%2)").arg(path, f.errorString()));
    const QByteArray head = f.read(8);
    f.close();

    static const char ole2[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    if (head.size() == 8 && std::memcmp(head.constData(), ole2, 8) == 0)
        return detail::openXls(path, options);
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06")) {
        bool ods = false;
        {
            // Opened here only to tell the two zip formats apart; the braces close it before the
            // chosen reader is given the path.
            detail::ZipArchive zip(path, options);
            if (zip.contains(QStringLiteral("mimetype"))) {
                const QByteArray mime = zip.read(QStringLiteral("mimetype")).trimmed();
                // A prefix test, so a longer type such as the one ending in "spreadsheet-template"
                // is accepted too.
                ods = mime.startsWith("application/vnd.oasis.opendocument.spreadsheet");
                if (!ods)
                    throw WorkbookError(QStringLiteral("%1: an OpenDocument file that is no spreadsheet (%2)")
                                            .arg(path, QString::fromLatin1(mime.left(80))));
            } else if (!zip.contains(QStringLiteral("[Content_Types].xml"))) {
                ods = zip.contains(QStringLiteral("content.xml"));
                if (!ods)
                    throw WorkbookError(QStringLiteral("%1: a zip archive that holds no workbook").arg(path));
            }
        }
        return ods ? detail::openOds(path, options) : detail::openXlsx(path, options);
    }
    // Excel 2.x to 4.0 wrote their records straight to the file, beginning with a BOF record.
    if (head.size() >= 4 && uchar(head[0]) == 0x09 && (head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04)
        && (head[2] == 0x04 || head[2] == 0x06) && head[3] == 0x00)
        throw detail::oldBiffError(path, head[1] == 0x00 ? 0x0200 : head[1] == 0x02 ? 0x0300 : 0x0400);
    const QString ext = QFileInfo(path).suffix().toLower();
    if (head.isEmpty())
        throw WorkbookError(QStringLiteral("%1: the file is empty").arg(path));
    QString kind = QStringLiteral("a workbook");
    if (ext == QLatin1String("xls"))
        kind = QStringLiteral("an Excel 97-2003 workbook");
    else if (ext.startsWith(QLatin1String("xl")))
        kind = QStringLiteral("an Excel workbook");
    else if (ext == QLatin1String("ods"))
        kind = QStringLiteral("an OpenDocument spreadsheet");
    // Only the first 8 bytes are at hand, so the '<' is found behind at most 7 blanks.
    const bool looksText = head.trimmed().startsWith('<');
    throw WorkbookError(QStringLiteral("%1: not %2%3").arg(path, kind,
        looksText ? QStringLiteral(" (it looks like an HTML or XML text saved under a workbook name)") : QString()));
}

SheetRows::SheetRows(const Workbook &book, int sheet, int window)
    : m_book(book), m_sheet(sheet), m_window(std::max(window, 1))
{
    restart();
}

void SheetRows::restart()
{
    m_reader = m_book.rows(m_sheet);
    m_rows.clear();
    m_windowStart = 0;
    m_readUpTo = -1;
    m_atEnd = false;
}

bool SheetRows::advance()
{
    if (m_atEnd)
        return false;
    Row r;
    if (!m_reader->next(r)) {
        m_atEnd = true;
        // With INT_MAX the loop in row stops at once, and an index past the last row reads as
        // empty.
        m_readUpTo = INT_MAX;
        return false;
    }
    m_readUpTo = r.index;
    m_rows.push_back(std::move(r));
    while (int(m_rows.size()) > m_window) {
        // Indexes after a dropped row can still be answered. With a window of 2 and rows 0, 3 and
        // 7 read, row 0 goes and m_windowStart becomes 1: index 2 is known to be empty without
        // reading again, while index 0 needs a restart.
        m_windowStart = m_rows.front().index + 1;
        m_rows.pop_front();
    }
    return true;
}

// The result points into the window or at the shared m_empty, so a later call may drop or change
// it; copy what must last longer.
const Row &SheetRows::row(int index)
{
    if (index < 0)
        return m_empty;
    if (index < m_windowStart)
        restart();
    // Stops at the first row at or past index; as the window holds at least 1 row, that row is
    // still there.
    while (m_readUpTo < index && advance()) {
    }
    // Rows are kept in rising index order.
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), index, [](const Row &r, int i) { return r.index < i; });
    if (it != m_rows.end() && it->index == index)
        return *it;
    m_empty.index = index;
    return m_empty;
}

void SheetRows::scan()
{
    // A reader of its own, so the window of the caller's position stays as it is.
    int last = -1;
    int columns = 0;
    auto reader = m_book.rows(m_sheet);
    Row r;
    while (reader->next(r)) {
        if (r.holdsData())
            last = r.index;
        // Rows without data count here too, so columnCount can be above 0 while lastDataRow is -1.
        columns = std::max(columns, r.columnCount());
    }
    // Stored only after the whole pass: if the reader throws, m_lastDataRow stays unset and the
    // next call scans again. A stored -1 counts as set, so a sheet without data is not scanned
    // twice.
    m_lastDataRow = last;
    m_columnCount = columns;
}

int SheetRows::lastDataRow()
{
    if (!m_lastDataRow)
        scan();
    return *m_lastDataRow;
}

int SheetRows::columnCount()
{
    if (!m_lastDataRow)
        scan();
    return m_columnCount;
}

}  // namespace workbook
