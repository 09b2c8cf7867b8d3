/*
 * Turns tabular files into a grid of strings and sends its rows to a host as JSON. Both loaders
 * build the same shape: a first record of identifiers taken from the header line, then every
 * loaded line in file order, header line included, each as wide as the captions. Record r is
 * therefore line r of the file, which lets PostBulkRows skip the header by its line number.
 * Posting takes the JSON keys from record 0, so columns must be renamed there beforehand. Nothing
 * is kept between calls.
 */
#include "importer/BulkImport.h"

#include "platform/text/Wtool32.h"
#include "platform/workbook/TextFile.h"
#include "platform/workbook/Workbook.h"

#include <QFileInfo>
#include <QSet>

#include <memory>

namespace {

// Fields of a text line past this count are dropped.
constexpr int kTextColumns = 201;

QString caption(int column, const QString &header)
{
    return SpreadsheetColumnName(column) + u'.' + QString::number(column + 1) + u' ' + header;
}

} // namespace

QString BulkIdentifier(const QString &header)
{
    // Accents go first, since the loop drops whatever is not plain ASCII: "Prénom 2" gives
    // "prenom2".
    const QString folded = RemoveAccents(header).toLower();
    QString out;
    for (QChar c : folded)
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_')
            out += c;
    return out;
}

// The loaders do not call this, so record 0 may hold empty or repeated identifiers.
QStringList MakeBulkHeadersUnique(const QStringList &identifiers)
{
    QStringList out;
    QSet<QString> taken;
    for (const QString &id : identifiers) {
        QString name = id.trimmed();
        if (name.isEmpty())
            name = QStringLiteral("col");
        // Suffixed names are taken too: "a", "a1", "a" gives "a", "a1", "a2", because "a1" is
        // already in use at the third.
        if (taken.contains(name)) {
            int n = 1;
            while (taken.contains(name + QString::number(n)))
                ++n;
            name += QString::number(n);
        }
        taken.insert(name);
        out << name;
    }
    return out;
}

QString BulkRowJson(const QStringList &identifiers, const QStringList &cells)
{
    QStringList pairs;
    // Keys are written unescaped, which suits the characters BulkIdentifier keeps. A row shorter
    // than the identifiers gives empty values, and surplus cells are ignored.
    for (int i = 0; i < identifiers.size(); ++i)
        pairs << u'"' + identifiers[i] + QStringLiteral("\":\"") + JsonEscape(cells.value(i)) + u'"';
    return u'{' + pairs.join(u',') + u'}';
}

QString BulkFieldDefinition(int col, const QString &identifier)
{
    return QStringLiteral("<field name=\"\" col=\"%1\" ghregex=\"%2\" />").arg(col).arg(identifier);
}

QChar ParseBulkDelimiter(const QString &text)
{
    if (text.size() == 1)
        return text[0];
    // A lone "$" was returned above as a delimiter itself. "$9" and "$09" both give a tab.
    if (text.size() >= 2 && text.size() <= 3 && text[0] == u'$') {
        bool ok = false;
        const int code = text.mid(1).toInt(&ok, 10);
        if (ok && code > 0)
            return QChar(code);
    }
    return QChar();
}

QString BulkDelimiterText(QChar delimiter)
{
    if (delimiter == u'\t')
        return QStringLiteral("$09");
    return delimiter.isNull() ? QString() : QString(delimiter);
}

QChar DetectBulkDelimiter(const QString &firstLine)
{
    const QChar candidates[] = {u',', u';', u'\t', u':', u'|'};
    QChar best;
    qsizetype bestCount = 0;
    // Separators inside quotes count as well.
    for (QChar c : candidates) {
        const qsizetype n = firstLine.count(c);
        if (n > bestCount)
            best = c, bestCount = n;
    }
    return best;
}

TBulkGrid LoadBulkWorkbook(const QString &fileName, const QString &sheetName, int headerLine, int maxLines,
                           QStringList *sheets)
{
    const std::unique_ptr<workbook::Workbook> book = workbook::Workbook::open(fileName);
    const QStringList names = book->sheetNames();
    if (sheets)
        *sheets = names;
    TBulkGrid grid;
    if (names.isEmpty())
        return grid;
    // An unknown name gives -1, raised to the first sheet.
    const int sheet = std::max(0, int(names.indexOf(sheetName)));
    workbook::SheetRows rows(*book, sheet);
    int last = rows.lastDataRow();
    if (maxLines >= 1)
        last = std::min(last, maxLines - 1);
    const int columns = rows.columnCount();
    const int headerRow = headerLine - 1;
    QStringList ids;
    for (int c = 0; c < columns; ++c) {
        // A header line beyond maxLines gives blank headers: headerLine 5 with maxLines 3 asks for
        // row 4 when the last is 2.
        const QString header = headerRow >= 0 && headerRow <= last ? rows.row(headerRow).cell(c).text : QString();
        grid.captions << caption(c, header);
        ids << BulkIdentifier(header);
    }
    grid.records << ids;
    grid.lineNumbers << 0;
    for (int r = 0; r <= last; ++r) {
        const workbook::Row &row = rows.row(r);
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << row.cell(c).text.trimmed();
        grid.records << cells;
        grid.lineNumbers << r + 1;
    }
    return grid;
}

TBulkGrid LoadBulkText(const QString &fileName, const QString &delimiterText, int headerLine, int maxLines,
                       bool unquote, QString *shownDelimiter)
{
    TBulkGrid grid;
    if (!QFileInfo::exists(fileName))
        return grid;
    QStringList lines = workbook::readTextLines(fileName, workbook::TextEncoding::cp(0));
    QChar delimiter = ParseBulkDelimiter(delimiterText);
    // Text that is present but malformed is not replaced by detection; the line then stays one
    // field.
    if (delimiterText.isEmpty()) {
        delimiter = DetectBulkDelimiter(lines.value(0));
        if (shownDelimiter)
            *shownDelimiter = BulkDelimiterText(delimiter);
    }
    // Without a delimiter a line is one field: a character that no text line holds.
    const QChar sep = delimiter.isNull() ? QChar(u'\n') : delimiter;
    // Read before the lines are cut, so a header beyond maxLines still names the columns.
    const QString header = headerLine >= 1 ? lines.value(headerLine - 1) : QString();
    if (maxLines >= 1 && lines.size() > maxLines)
        lines = lines.mid(0, maxLines);
    const QStringList headers = SplitQuotedLine(header, sep, u'"');
    QList<QStringList> records;
    int used = 1; // the first file column always stays
    for (QString line : lines) {
        if (unquote && line.size() > 1 && line.startsWith(u'"') && line.endsWith(u'"'))
            line = line.mid(1, line.size() - 2);
        QStringList fields = SplitQuotedLine(line, sep, u'"').mid(0, kTextColumns);
        // Widens the grid to the last non-empty field seen: "a", "", "c", "" raises used from 1 to
        // 3. Narrower lines never lower it.
        for (int i = int(fields.size()) - 1; i >= used; --i)
            if (!fields[i].isEmpty()) {
                used = i + 1;
                break;
            }
        records << fields;
    }
    QStringList ids;
    for (int c = 0; c < used; ++c) {
        grid.captions << caption(c, headers.value(c));
        ids << BulkIdentifier(headers.value(c));
    }
    grid.records << ids;
    grid.lineNumbers << 0;
    // Padding waits for this second pass because the width is known once all lines are read.
    for (int r = 0; r < records.size(); ++r) {
        QStringList cells = records[r].mid(0, used);
        while (cells.size() < used)
            cells << QString();
        grid.records << cells;
        grid.lineNumbers << r + 1;
    }
    return grid;
}

int PostBulkRows(const TBulkGrid &grid, int headerLine, const QString &fileName, const QString &tabName,
                 const TBulkCallbacks &callbacks, const std::function<void(int count)> &progress)
{
    callbacks.start(fileName, tabName);
    int count = 0;
    try {
        // With headerLine 2 posting begins at record 3, numbered 1 for the host; with 0 it begins
        // at record 1.
        for (int r = std::max(headerLine + 1, 1); r < grid.records.size(); ++r) {
            ++count;
            if (progress)
                progress(count);
            callbacks.post(count, BulkRowJson(grid.records[0], grid.records[r]));
        }
        // Inside the try, so an exception from stop(true) also leads to stop(false).
        callbacks.stop(true);
    } catch (...) {
        callbacks.stop(false);
        throw;
    }
    return count;
}
