// .ods: content.xml streamed through expat, once at opening for the sheet names and once per pass
// over a sheet. Repeated rows and cells that hold nothing only move the indexes, so a sheet that
// repeats an empty cell a million times allocates nothing for it.

#include "platform/workbook/Readers.h"
#include "platform/workbook/ZipParts.h"

#include <cmath>
#include <cstring>
#include <deque>

namespace workbook::detail {

namespace {

const QString kContent = QStringLiteral("content.xml");
constexpr int kMaxSpaces = 1000;   // <text:s text:c="..."> beyond this is noise, not text

// "PT12H30M05.5S" -> fraction of a day; -1 when unreadable.
double durationToDays(const char *text)
{
    // Each number is multiplied by the seconds its letter stands for and the sum divided by 86400:
    // PT12H30M05.5S gives 43200 + 1800 + 5.5 = 45005.5 seconds, about 0.5209 of a day. Hours are
    // not capped, so PT36H gives 1.5.
    const QString s = QString::fromLatin1(text).trimmed().toUpper();
    if (!s.startsWith(QLatin1String("PT")) && !s.startsWith(QLatin1String("-PT")))
        return -1;
    double seconds = 0;
    QString number;
    for (qsizetype i = s.indexOf(u'T') + 1; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isDigit() || c == u'.') {
            number += c;
            continue;
        }
        const double v = number.toDouble();
        number.clear();
        if (c == u'H')
            seconds += v * 3600;
        else if (c == u'M')
            seconds += v * 60;
        else if (c == u'S')
            seconds += v;
        else
            return -1;
    }
    return seconds / 86400.0;
}

// number-rows-repeated / number-columns-repeated: at least 1, at most the sheet's limit (beyond
// it nothing is read anyway), whatever the text says.
long repeatCount(const char *text, long limit)
{
    // parseCount gives -1 for text that is not a number, and the clamp raises that, like 0, to 1,
    // so that an element counts at least once. The limit must be 1 or more, as std::clamp needs
    // its bounds in order.
    return text ? long(std::clamp<std::int64_t>(parseCount(text, limit), 1, limit)) : 1;
}

// Turns element events into finished rows: the start tag of a cell gives its typed value, its
// paragraphs give the text, and the end of a row queues it in ready, from which OdsRowReader takes
// it between feeds.
class OdsParser : public StreamingXml {
public:
    // sheet < 0: collect the names only.
    OdsParser(const QString &path, const OpenOptions &options, int sheet)
        : StreamingXml(path + QStringLiteral(" (content.xml)")), m_options(options), m_sheet(sheet) {}

    QStringList names;
    // Rows read, each with its repeat count: a row repeated a million times is held once.
    struct Pending {
        Row row;
        long count;
    };
    std::deque<Pending> ready;

protected:
    void startElement(const char *name, const char **attrs) override
    {
        if (std::strcmp(name, "table:table") == 0) {
            // Depth is tracked because a cell can hold a table of its own: only tables at depth 1
            // are sheets, and the test further down skips whatever lies in deeper ones.
            ++m_tableDepth;
            if (m_tableDepth == 1) {
                ++m_tableIndex;
                // A table without a name still adds an entry, so a position in names is the sheet
                // number that m_tableIndex counts.
                if (m_sheet < 0)
                    names << QString::fromUtf8(attr(attrs, "table:name") ? attr(attrs, "table:name") : "");
                else if (m_tableIndex > m_sheet)
                    stop();
                m_rowIndex = 0;
            }
            return;
        }
        if (m_sheet < 0 || m_tableDepth != 1 || m_tableIndex != m_sheet)
            return;
        if (m_inCell) {
            // While an annotation is open, its paragraphs are neither counted nor collected;
            // otherwise its words would end up in the cell's value.
            if (m_annotation) {
                if (std::strcmp(name, "office:annotation") == 0)
                    ++m_annotation;
                return;
            }
            if (std::strcmp(name, "office:annotation") == 0) {
                ++m_annotation;
            } else if (std::strcmp(name, "text:p") == 0 || std::strcmp(name, "text:h") == 0) {
                // The break goes before each paragraph but the first, so two paragraphs a and b
                // give a, a line feed and b, with nothing trailing.
                if (m_paragraphs++ > 0)
                    m_text += u'\n';
                ++m_inParagraph;
            } else if (m_inParagraph) {
                if (std::strcmp(name, "text:s") == 0) {
                    const char *c = attr(attrs, "text:c");
                    // A missing text:c makes parseCount return -1, which the clamp turns into a
                    // single space; a count of 5000 becomes 1000.
                    const int n = int(std::clamp<std::int64_t>(parseCount(c, kMaxSpaces), 1, kMaxSpaces));
                    m_text += QString(n, u' ');
                } else if (std::strcmp(name, "text:tab") == 0) {
                    m_text += u'\t';
                } else if (std::strcmp(name, "text:line-break") == 0) {
                    m_text += u'\n';
                }
            }
            return;
        }
        if (std::strcmp(name, "table:table-row") == 0) {
            const char *rep = attr(attrs, "table:number-rows-repeated");
            m_rowRepeat = repeatCount(rep, m_options.maxRows);
            m_row = Row();
            m_row.index = m_rowIndex;
            m_col = 0;
            m_inRow = true;
        } else if (m_inRow && (std::strcmp(name, "table:table-cell") == 0 || std::strcmp(name, "table:covered-table-cell") == 0)) {
            // A covered cell lies under a merged one but takes up a column all the same; skipping
            // it would shift the cells after it to the left.
            startCell(attrs);
        }
    }

    void endElement(const char *name) override
    {
        if (std::strcmp(name, "table:table") == 0) {
            if (m_tableDepth == 1 && m_sheet >= 0 && m_tableIndex == m_sheet)
                stop();
            --m_tableDepth;
            return;
        }
        if (m_sheet < 0 || m_tableDepth != 1 || m_tableIndex != m_sheet)
            return;
        if (m_inCell) {
            if (m_annotation) {
                if (std::strcmp(name, "office:annotation") == 0)
                    --m_annotation;
                return;
            }
            if (std::strcmp(name, "text:p") == 0 || std::strcmp(name, "text:h") == 0) {
                --m_inParagraph;
            } else if (std::strcmp(name, "table:table-cell") == 0 || std::strcmp(name, "table:covered-table-cell") == 0) {
                endCell();
            }
            return;
        }
        if (std::strcmp(name, "table:table-row") == 0 && m_inRow) {
            m_inRow = false;
            if (!m_row.cells.empty()) {
                // A row repeated with content is real data (identical lines); copies stop at the sheet's limit.
                const long count = std::min<long>(m_rowRepeat, long(m_options.maxRows) - m_rowIndex);
                // With a limit of 100 rows, a row at index 98 repeated 5 times is queued with
                // count 2 and the index stops at 100; a later row then gets count 0 and is
                // dropped.
                if (count > 0) {
                    m_row.index = m_rowIndex;
                    ready.push_back({std::move(m_row), count});
                    m_rowIndex += int(count);
                }
            } else {
                m_rowIndex = int(std::min<long>(long(m_rowIndex) + m_rowRepeat, m_options.maxRows));
            }
        }
    }

    void characters(const char *text, int len) override
    {
        // Expat may deliver one run of text in several pieces, so they are appended. White space
        // between elements falls outside a paragraph and is left out.
        if (m_inCell && m_inParagraph && !m_annotation)
            m_text += QString::fromUtf8(text, len);
    }

private:
    void startCell(const char **attrs)
    {
        m_inCell = true;
        m_text.clear();
        m_paragraphs = 0;
        m_inParagraph = 0;
        m_annotation = 0;
        const char *rep = attr(attrs, "table:number-columns-repeated");
        m_colRepeat = repeatCount(rep, m_options.maxColumns);
        m_cell = Cell();
        m_cell.isFormula = attr(attrs, "table:formula") != nullptr;
        const char *type = attr(attrs, "office:value-type");
        const char *calc = attr(attrs, "calcext:value-type");
        m_valueType = type ? QByteArray(type) : QByteArray();
        m_errorValue = calc && std::strcmp(calc, "error") == 0;
        m_stringValue.clear();
        m_hasStringValue = false;
        if (m_valueType == "float" || m_valueType == "currency" || m_valueType == "percentage") {
            const char *v = attr(attrs, "office:value");
            bool ok = false;
            const double d = v ? QByteArray(v).toDouble(&ok) : 0;
            if (ok) {
                m_cell.type = CellType::Number;
                m_cell.number = d;
                m_cell.text = numberText(d);
                m_cell.isPercent = m_valueType == "percentage";
            }
        } else if (m_valueType == "date") {
            const char *v = attr(attrs, "office:date-value");
            QDateTime dt = v ? QDateTime::fromString(QString::fromLatin1(v), Qt::ISODateWithMs) : QDateTime();
            if (dt.isValid()) {
                // setTimeSpec relabels the value as UTC without changing its clock reading, so the
                // date and time written in the file are what gets converted, not a local zone's
                // shift of them.
                dt.setTimeSpec(Qt::UTC);
                m_cell.type = CellType::Date;
                m_cell.number = dateTimeToSerial(dt);
                m_cell.text = serialText(m_cell.number);
            }
        } else if (m_valueType == "time") {
            const char *v = attr(attrs, "office:time-value");
            // A missing or unreadable duration gives -1 and goes through the same isDateSerial
            // test as a real one. A duration is a serial without whole days below 24 hours: PT6H
            // is 0.25.
            const double days = v ? durationToDays(v) : -1;
            if (isDateSerial(days)) {
                m_cell.type = CellType::Date;
                m_cell.number = days;
                m_cell.text = serialText(days);
            }
        } else if (m_valueType == "boolean") {
            const char *v = attr(attrs, "office:boolean-value");
            if (v) {
                m_cell.type = CellType::Boolean;
                m_cell.number = (std::strcmp(v, "true") == 0 || std::strcmp(v, "1") == 0) ? 1 : 0;
                m_cell.text = m_cell.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            }
        } else if (m_valueType == "string") {
            if (const char *v = attr(attrs, "office:string-value")) {
                m_stringValue = QString::fromUtf8(v);
                m_hasStringValue = true;
            }
        }
    }

    void endCell()
    {
        m_inCell = false;
        if (m_errorValue) {
            m_cell.type = CellType::Error;
            m_cell.text = m_text;
        } else if (m_cell.type == CellType::Empty && (m_valueType == "string" || m_valueType.isEmpty())) {
            // The attribute, when filled, wins over the displayed paragraphs.
            const QString &t = m_hasStringValue && !m_stringValue.isEmpty() ? m_stringValue : m_text;
            // A formula whose string value is present but empty remains a Text cell, while a plain
            // cell without text stays Empty and is skipped below.
            if (!t.isEmpty() || (m_hasStringValue && m_cell.isFormula)) {
                m_cell.type = CellType::Text;
                m_cell.text = t;
            }
        }
        if (m_cell.isEmpty() && !m_cell.isFormula) {
            // Only the column moves, so a long run of empty cells costs one addition.
            m_col = int(std::min<long>(long(m_col) + m_colRepeat, m_options.maxColumns));
            return;
        }
        const long end = std::min<long>(long(m_col) + m_colRepeat, m_options.maxColumns);
        // Repeated cells with content are written out one by one, unlike rows: a cell at column 2
        // repeated 3 times fills columns 2, 3 and 4.
        for (long c = m_col; c < end; ++c)
            m_row.put(int(c), m_cell);
        m_col = int(end);
    }

    OpenOptions m_options;
    int m_sheet;
    int m_tableDepth = 0;
    int m_tableIndex = -1;
    int m_rowIndex = 0;
    long m_rowRepeat = 1;
    bool m_inRow = false;
    Row m_row;
    int m_col = 0;
    long m_colRepeat = 1;
    bool m_inCell = false;
    Cell m_cell;
    QByteArray m_valueType;
    bool m_errorValue = false;
    QString m_stringValue;
    bool m_hasStringValue = false;
    QString m_text;
    int m_paragraphs = 0;
    int m_inParagraph = 0;
    int m_annotation = 0;
};

// Pulls rows on demand: content.xml is fed to the parser chunk by chunk only until a row is
// queued, so the queue holds what one chunk completes rather than a whole sheet.
class OdsRowReader : public RowReader {
public:
    OdsRowReader(const QString &path, const OpenOptions &options, int sheet)
        : m_zip(std::make_unique<ZipArchive>(path, options)), m_stream(m_zip->open(kContent)), m_parser(path, options, sheet) {}

    bool next(Row &row) override
    {
        char buf[65536];
        while (m_parser.ready.empty() && !m_eof) {
            const qint64 n = m_stream->read(buf, sizeof buf);
            m_parser.feed(buf, int(n), n == 0);
            // Either the input ended or the parser is finished with its sheet; rows queued by this
            // last feed are still handed out before next returns false.
            if (n == 0 || m_parser.done())
                m_eof = true;
        }
        if (m_parser.ready.empty())
            return false;
        auto &front = m_parser.ready.front();
        if (front.count == 1) {
            row = std::move(front.row);
            m_parser.ready.pop_front();
        } else {
            // Copies go out with rising indexes: a row at index 4 with count 3 is returned as 4, 5
            // and 6, the last one by move.
            row = front.row;
            ++front.row.index;
            --front.count;
        }
        return true;
    }

private:
    // The order matters: the stream is opened from the archive during construction, and is
    // destroyed before it.
    std::unique_ptr<ZipArchive> m_zip;
    std::unique_ptr<ZipArchive::Stream> m_stream;
    OdsParser m_parser;
    bool m_eof = false;
};

class OdsWorkbook : public Workbook {
public:
    OdsWorkbook(const QString &path, const OpenOptions &options) : m_path(path), m_options(options)
    {
        ZipArchive zip(path, options);
        if (!zip.contains(kContent))
            throw WorkbookError(QStringLiteral("%1: an OpenDocument file without content.xml").arg(path));
        auto stream = zip.open(kContent);
        OdsParser names(path, options, -1);
        char buf[65536];
        for (;;) {
            const qint64 n = stream->read(buf, sizeof buf);
            // The empty read is passed on as well, since it carries the flag that tells the parser
            // the document is complete.
            names.feed(buf, int(n), n == 0);
            if (n == 0)
                break;
        }
        m_names = names.names;
    }

    WorkbookFormat format() const override { return WorkbookFormat::Ods; }
    QStringList sheetNames() const override { return m_names; }
    DateSystem dateSystem() const override { return DateSystem::D1900; }   // ODS stores dates as text
    std::unique_ptr<RowReader> rows(int sheet) const override
    {
        if (sheet < 0 || sheet >= m_names.size())
            throw WorkbookError(QStringLiteral("%1: no sheet %2").arg(m_path).arg(sheet));
        // Each reader has its own archive, stream and parser, so readers of the same workbook
        // share no position.
        return std::make_unique<OdsRowReader>(m_path, m_options, sheet);
    }

private:
    QString m_path;
    OpenOptions m_options;
    QStringList m_names;
};

}  // namespace

std::unique_ptr<Workbook> openOds(const QString &path, const OpenOptions &options)
{
    return std::make_unique<OdsWorkbook>(path, options);
}

}  // namespace workbook::detail
