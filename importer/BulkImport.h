#pragma once
// The bulk importer's logic, without its window: a tabular file (a workbook sheet or a delimited
// text) loaded as a grid of records, the header line turned into column identifiers, and each record
// after the header posted to a host as one JSON object keyed by those identifiers.

#include <QString>
#include <QStringList>

#include <functional>

// The grid: record 0 holds the identifiers, record r (from 1) line r of the file.
struct TBulkGrid
{
    QStringList captions;         // per data column: "C.3 ISRC"
    QList<QStringList> records;   // records[0]: identifiers; records[r]: the cells of line r
    QList<int> lineNumbers;       // per record (0 for record 0)
    int columnCount() const { return int(captions.size()); }
};

// Identifier of a header text: accents folded, lower case, only a-z, 0-9 and "_".
QString BulkIdentifier(const QString &header);
// Identifiers made unique left to right: trimmed, "col" when empty, then the smallest number from 1
// that gives a new name ("isrc", "isrc1", "isrc2").
QStringList MakeBulkHeadersUnique(const QStringList &identifiers);
// {"id":"value",...} with the values escaped for JSON; no blank anywhere.
QString BulkRowJson(const QStringList &identifiers, const QStringList &cells);
// The filter-format field definition of a grid column (col from 1): <field name="" col="3" ghregex="isrc" />
QString BulkFieldDefinition(int col, const QString &identifier);

// The delimiter of "Délimiteur": one character, or "$" and its code in one or two decimal digits;
// a null QChar when the text is empty or not of that form.
QChar ParseBulkDelimiter(const QString &text);
// The text "Délimiteur" shows for a delimiter ("$09" for a tab).
QString BulkDelimiterText(QChar delimiter);
// The most frequent of ",", ";", tab, ":", "|" in the line (the earlier on a tie); a null QChar when
// none occurs.
QChar DetectBulkDelimiter(const QString &firstLine);

// Workbooks: the sheet named sheetName (the first when none is), rows 0 to the last used row or to
// maxLines - 1 when maxLines is at least 1; headerLine counts from 1. sheets receives the sheet names.
// Throws the workbook layer's error.
TBulkGrid LoadBulkWorkbook(const QString &fileName, const QString &sheetName, int headerLine, int maxLines,
                           QStringList *sheets);
// Text: decoded by its byte order mark, else Windows-1252; delimiter as ParseBulkDelimiter reads it,
// detected on the first line when empty (*shownDelimiter receives what the edit then shows). A line
// without any candidate delimiter, undetected, is one field. A file that does not exist gives an
// empty grid.
TBulkGrid LoadBulkText(const QString &fileName, const QString &delimiterText, int headerLine, int maxLines,
                       bool unquote, QString *shownDelimiter);

// The host's three callbacks.
struct TBulkCallbacks
{
    std::function<void(const QString &fileName, const QString &tabName)> start;
    std::function<void(int lineNumber, const QString &json)> post;
    std::function<void(bool success)> stop;
};
// Posts the records after the header line (start, one post per record counted from 1, stop(true));
// returns the number posted. An error while posting calls stop(false) and goes on to the caller;
// one in start goes on without a stop. progress(count) is called at every record.
int PostBulkRows(const TBulkGrid &grid, int headerLine, const QString &fileName, const QString &tabName,
                 const TBulkCallbacks &callbacks, const std::function<void(int count)> &progress = {});
