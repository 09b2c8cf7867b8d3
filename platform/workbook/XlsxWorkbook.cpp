// .xlsx/.xlsm/.xltx: the small parts (workbook, relationships, shared strings, styles) through
// pugixml, each sheet streamed through expat a chunk at a time.

#include "platform/workbook/Readers.h"
#include "platform/workbook/ZipParts.h"

#include <pugixml.hpp>

#include <climits>
#include <cstring>
#include <deque>

namespace workbook::detail {

namespace {

// pugixml leaves the namespace prefix in element and attribute names, so "x:sheet" has to be cut
// to "sheet" before it is compared. StreamingXml has the same helper, but as a protected member,
// which the functions here cannot call. The result points into name.
const char *StreamingXml_localName(const char *name)
{
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// "xl/worksheets/../x.xml" style targets, resolved against the folder of the part that names them.
QString resolveTarget(const QString &base, const QString &target)
{
    if (target.startsWith(u'/'))
        return target.mid(1);
    QStringList parts = base.split(u'/', Qt::SkipEmptyParts);
    for (const QString &p : target.split(u'/', Qt::SkipEmptyParts)) {
        // With base "xl" the target "worksheets/../x.xml" pushes "worksheets", pops it again and
        // ends as "xl/x.xml". A ".." with nothing left to pop is ignored, so "../../a.xml" gives
        // "a.xml".
        if (p == QLatin1String(".."))
        {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (p != QLatin1String(".")) {
            parts << p;
        }
    }
    return parts.join(u'/');
}

QString folderOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a part at the root, "workbook.xml", gives
// "_rels/workbook.xml.rels" with no leading slash, because an entry is found by its exact name.
QString relsOf(const QString &part)
{
    const QString folder = folderOf(part);
    const QString file = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + u'/') + QStringLiteral("_rels/") + file + QStringLiteral(".rels");
}

// Office Open XML writes a character XML cannot hold (a carriage return, a control character) as
// "_xHHHH_" and a literal "_x" followed by four hex digits with its underscore escaped as "_x005F_".
// Left as they stand, a cell's line breaks read as "_x000D_".
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Tests for one escape of exactly seven bytes at i and writes unit just when it finds one:
// "_x0041_" takes v through 0, 0, 4 and 4 * 16 + 1 = 65, the letter A. The length test comes first
// so that s is not read past its end, also when the caller probes at i + 7 for a second half.
bool escapeAt(const QByteArray &s, qsizetype i, char16_t &unit)
{
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_')
        return false;
    int v = 0;
    for (int k = 2; k < 6; ++k) {
        const int d = hexDigit(s[i + k]);
        if (d < 0)
            return false;
        v = v * 16 + d;
    }
    unit = char16_t(v);
    return true;
}

// Must see the complete text of a string, since expat may deliver it in several pieces and cut an
// escape in two. It must also run on it just once: "_x005F_x000D_" becomes "_x000D_", which a
// second pass would turn into a carriage return.
void decodeXmlEscapes(QByteArray &utf8)
{
    if (!utf8.contains("_x"))
        return;
    QString out;
    // Start of the text not yet copied to out. It moves just past each decoded escape, so zero at
    // the end means nothing was decoded and utf8 can stay as it is. Slices are cut next to ASCII
    // underscores, never inside a multi-byte character.
    qsizetype plain = 0;
    auto flush = [&](qsizetype upTo) {
        if (upTo > plain)
            out += QString::fromUtf8(utf8.constData() + plain, upTo - plain);
    };
    for (qsizetype i = 0; i < utf8.size();) {
        char16_t unit = 0;
        if (!escapeAt(utf8, i, unit)) {
            ++i;
            continue;
        }
        char16_t low = 0;
        // A character beyond U+FFFF is written as two escapes: "_xD83D__xDE00_" is 14 bytes and
        // yields one character, U+1F600. Both halves go side by side into the UTF-16 out, where
        // toUtf8() can join them; either one alone would be invalid.
        if (QChar::isHighSurrogate(unit) && escapeAt(utf8, i + 7, low) && QChar::isLowSurrogate(low)) {
            flush(i);
            out += QChar(unit);
            out += QChar(low);
            i += 14;
        } else if (QChar::isSurrogate(unit)) {
            i += 7;   // a lone half of a pair is no character: keep the text as written
            continue;
        } else {
            flush(i);
            out += QChar(unit);
            i += 7;
        }
        plain = i;
    }
    if (plain == 0)
        return;
    flush(utf8.size());
    utf8 = out.toUtf8();
}

// Relationship types are matched by their ending because what precedes it differs between the
// transitional and strict forms of Office Open XML. A type shorter than the suffix, such as the
// empty text of a missing attribute, gives false.
bool endsWithType(const char *type, const char *suffix)
{
    const size_t a = std::strlen(type), b = std::strlen(suffix);
    return a >= b && std::strcmp(type + a - b, suffix) == 0;
}

// The shared strings, streamed: the part can be far larger than the strings it holds. A string's
// text is its own <t> and those of its rich-text runs; phonetic runs (rPh) are readings, not text.
class SharedStringsParser : public StreamingXml {
public:
    SharedStringsParser(const QString &what, StringTable &table) : StreamingXml(what), m_table(table) {}

private:
    void startElement(const char *qname, const char **) override
    {
        const char *name = localName(qname);
        if (std::strcmp(name, "si") == 0) {
            m_inSi = true;
            m_text.clear();
        } else if (m_inSi && std::strcmp(name, "rPh") == 0) {
            ++m_phonetic;
        } else if (m_inSi && !m_phonetic && std::strcmp(name, "t") == 0) {
            m_inT = true;
        }
    }
    void endElement(const char *qname) override
    {
        const char *name = localName(qname);
        if (std::strcmp(name, "si") == 0 && m_inSi) {
            decodeXmlEscapes(m_text);
            // An empty string is added too: cells refer to strings by position, so leaving one out
            // would shift all that follow.
            m_table.add(m_text);
            m_inSi = false;
        } else if (std::strcmp(name, "rPh") == 0 && m_phonetic) {
            --m_phonetic;
        } else if (std::strcmp(name, "t") == 0) {
            m_inT = false;
        }
    }
    void characters(const char *text, int len) override
    {
        // Appended, not assigned: expat can split one piece of text over several calls, and each
        // rich-text run has a t of its own.
        if (m_inT)
            m_text.append(text, len);
    }

    StringTable &m_table;
    QByteArray m_text;
    bool m_inSi = false;
    bool m_inT = false;
    int m_phonetic = 0;
};

// What the workbook and its row readers share. Readers hold it through a shared_ptr, so the
// archive, strings and styles stay alive while a reader is in use, even after the XlsxWorkbook is
// gone. The workbook's constructor fills it; readers see it as const.
struct XlsxShared {
    XlsxShared(const QString &p, const OpenOptions &o) : path(p), options(o), strings(p, o.maxSharedStringBytes) {}
    QString path;
    OpenOptions options;
    std::unique_ptr<ZipArchive> zip;   // used from one thread at a time, as the Workbook is
    StringTable strings;
    std::vector<NumberStyle> styles;
    bool date1904 = false;
};

}  // namespace

// Turns the events expat pushes into rows that are pulled: next() feeds chunks until at least one
// row is complete, while the handlers build m_row and queue it in m_ready. A row cut by a chunk
// border stays in m_row until the next feed.
class XlsxRowReader : public RowReader, private StreamingXml {
public:
    XlsxRowReader(std::shared_ptr<const XlsxShared> shared, const QString &part);
    bool next(Row &row) override;

private:
    void startElement(const char *name, const char **attrs) override;
    void endElement(const char *name) override;
    void characters(const char *text, int len) override;
    void finishCell();

    std::shared_ptr<const XlsxShared> m_shared;
    // Declared after m_shared and so destroyed before it, which closes the entry while the archive
    // is still open.
    std::unique_ptr<ZipArchive::Stream> m_stream;
    std::deque<Row> m_ready;
    bool m_eof = false;

    Row m_row;
    bool m_inRow = false;
    // Index for a row without an r attribute, and the lowest index a numbered row may take.
    // m_nextCol is the column for a cell without a reference.
    int m_nextRow = 0;
    int m_nextCol = 0;
    // current cell
    bool m_inCell = false;
    int m_col = 0;
    int m_style = 0;
    QByteArray m_type;
    QByteArray m_value;
    QByteArray m_inline;
    bool m_hasFormula = false;
    int m_textTarget = 0;   // 0 none, 1 <v>, 2 <t> of an inline string
    int m_phonetic = 0;
    int m_inIs = 0;
};

class XlsxWorkbook : public Workbook {
public:
    XlsxWorkbook(const QString &path, const OpenOptions &options);
    WorkbookFormat format() const override { return WorkbookFormat::Xlsx; }
    QStringList sheetNames() const override { return m_names; }
    DateSystem dateSystem() const override { return m_shared->date1904 ? DateSystem::D1904 : DateSystem::D1900; }
    std::unique_ptr<RowReader> rows(int sheet) const override;

private:
    std::shared_ptr<XlsxShared> m_shared;
    QStringList m_names;
    QStringList m_parts;   // sheet part per sheet, "" for a sheet that is no worksheet
};

// Reads the parts in the order they depend on each other: the package relationships name the
// workbook part, the workbook's relationships give the targets in which its sheets are looked up,
// then strings and styles follow. Sheet parts are not opened until rows().
XlsxWorkbook::XlsxWorkbook(const QString &path, const OpenOptions &options) : m_shared(std::make_shared<XlsxShared>(path, options))
{
    m_shared->zip = std::make_unique<ZipArchive>(path, options);
    ZipArchive &zip = *m_shared->zip;

    QString workbookPart = QStringLiteral("xl/workbook.xml");
    if (zip.contains(QStringLiteral("_rels/.rels"))) {
        pugi::xml_document rels;
        parseXmlPart(rels, zip.read(QStringLiteral("_rels/.rels")), path + QStringLiteral(" (_rels/.rels)"));
        for (pugi::xml_node r : rels.document_element().children()) {
            if (endsWithType(r.attribute("Type").value(), "/officeDocument")) {
                workbookPart = resolveTarget(QString(), QString::fromUtf8(r.attribute("Target").value()));
                break;
            }
        }
    }
    if (!zip.contains(workbookPart))
        throw WorkbookError(QStringLiteral("%1: not an Excel workbook (no %2)").arg(path, workbookPart));

    // Relationships of the workbook: sheets, shared strings, styles.
    QHash<QString, QString> targets;
    QString sstPart, stylesPart;
    const QString wbFolder = folderOf(workbookPart);
    const QString wbRels = relsOf(workbookPart);
    if (zip.contains(wbRels)) {
        pugi::xml_document rels;
        parseXmlPart(rels, zip.read(wbRels), path + QStringLiteral(" (") + wbRels + u')');
        for (pugi::xml_node r : rels.document_element().children()) {
            const QString target = resolveTarget(wbFolder, QString::fromUtf8(r.attribute("Target").value()));
            const char *type = r.attribute("Type").value();
            if (std::strcmp(r.attribute("TargetMode").value(), "External") == 0)
                continue;
            // A relationship of another type, a chart sheet for example, is entered with an empty
            // target, and targets.value() gives the same for an unknown id. Either way
            // XlsxRowReader gets an empty part and yields no rows.
            targets.insert(QString::fromUtf8(r.attribute("Id").value()), endsWithType(type, "/worksheet") ? target : QString());
            if (endsWithType(type, "/sharedStrings"))
                sstPart = target;
            else if (endsWithType(type, "/styles"))
                stylesPart = target;
        }
    }

    {
        pugi::xml_document wb;
        parseXmlPart(wb, zip.read(workbookPart), path + QStringLiteral(" (") + workbookPart + u')');
        for (pugi::xml_node n : wb.document_element().children()) {
            const char *name = StreamingXml_localName(n.name());
            if (std::strcmp(name, "workbookPr") == 0) {
                const QByteArray v = QByteArray(n.attribute("date1904").value()).toLower();
                m_shared->date1904 = v == "1" || v == "true";
            } else if (std::strcmp(name, "sheets") == 0) {
                for (pugi::xml_node s : n.children()) {
                    if (std::strcmp(StreamingXml_localName(s.name()), "sheet") != 0)
                        continue;
                    QString rid;
                    // Matched by local name since the file chooses the prefix, usually "r:id". The
                    // neighbouring sheetId attribute does not match, as the whole local name is
                    // compared.
                    for (pugi::xml_attribute a : s.attributes())
                        if (std::strcmp(StreamingXml_localName(a.name()), "id") == 0)
                            rid = QString::fromUtf8(a.value());
                    m_names << QString::fromUtf8(s.attribute("name").value());
                    m_parts << targets.value(rid);
                }
            }
        }
    }

    if (!sstPart.isEmpty() && zip.contains(sstPart)) {
        auto stream = zip.open(sstPart);
        SharedStringsParser parser(path + QStringLiteral(" (") + sstPart + u')', m_shared->strings);
        char buf[65536];
        for (;;) {
            const qint64 n = stream->read(buf, sizeof buf);
            // ZipArchive::read counts its own bytes but a Stream does not, so they are added here,
            // before the parser sees them.
            zip.countInflated(n);
            parser.feed(buf, int(n), n == 0);
            if (n == 0)
                break;
        }
    }

    if (!stylesPart.isEmpty() && zip.contains(stylesPart)) {
        pugi::xml_document st;
        parseXmlPart(st, zip.read(stylesPart), path + QStringLiteral(" (") + stylesPart + u')');
        // Custom format codes by id, gathered in a pass of their own so that numberStyle has them
        // wherever numFmts stands relative to cellXfs. The second pass keeps the order of cellXfs,
        // because a cell's s attribute is an index into it.
        QHash<int, QString> custom;
        pugi::xml_node root = st.document_element();
        for (pugi::xml_node n : root.children()) {
            const char *name = StreamingXml_localName(n.name());
            if (std::strcmp(name, "numFmts") == 0) {
                for (pugi::xml_node f : n.children())
                    custom.insert(f.attribute("numFmtId").as_int(-1), QString::fromUtf8(f.attribute("formatCode").value()));
            }
        }
        for (pugi::xml_node n : root.children()) {
            if (std::strcmp(StreamingXml_localName(n.name()), "cellXfs") != 0)
                continue;
            for (pugi::xml_node xf : n.children())
                m_shared->styles.push_back(numberStyle(xf.attribute("numFmtId").as_int(0), custom));
        }
    }
}

std::unique_ptr<RowReader> XlsxWorkbook::rows(int sheet) const
{
    if (sheet < 0 || sheet >= m_names.size())
        throw WorkbookError(QStringLiteral("%1: no sheet %2").arg(m_shared->path).arg(sheet));
    return std::make_unique<XlsxRowReader>(m_shared, m_parts.at(sheet));
}

// The base class is initialised before the members, so shared->path is read before shared is moved
// into m_shared.
XlsxRowReader::XlsxRowReader(std::shared_ptr<const XlsxShared> shared, const QString &part)
    : StreamingXml(shared->path + QStringLiteral(" (") + part + u')'), m_shared(std::move(shared))
{
    if (part.isEmpty())
        m_eof = true;   // a chart sheet or a sheet whose part is missing from the relationships: no rows
    else
        m_stream = m_shared->zip->open(part);
}

bool XlsxRowReader::next(Row &row)
{
    char buf[65536];
    while (m_ready.empty() && !m_eof) {
        const qint64 n = m_stream->read(buf, sizeof buf);
        // The feed with n == 0 tells expat that the input has ended, so a truncated sheet fails
        // with an error and does not pass for a short one.
        feed(buf, int(n), n == 0);
        // done() turns true once stop() has run at the end of sheetData, and nothing more is read
        // from the stream. Rows already queued are still handed out by later calls.
        if (n == 0 || done())
            m_eof = true;
    }
    if (m_ready.empty())
        return false;
    row = std::move(m_ready.front());
    m_ready.pop_front();
    return true;
}

namespace {

// "AB12" -> column 27, row 11 (from 0); -1 for a part that is absent.
void parseRef(const char *ref, int &col, int &row)
{
    col = -1;
    row = -1;
    if (!ref)
        return;
    long c = 0;
    const char *p = ref;
    while (*p >= 'A' && *p <= 'Z') {
        c = c * 26 + (*p - 'A' + 1);
        // The cap lets the next step fit even a 32-bit long: 2^24 * 26 is about 436 million. A
        // column beyond it counts as absent.
        if (c > 1 << 24)
            return;
        ++p;
    }
    long r = 0;
    const char *digits = p;
    while (*p >= '0' && *p <= '9') {
        r = r * 10 + (*p - '0');
        if (r > 1L << 30)
            return;
        ++p;
    }
    if (c > 0)
        col = int(c - 1);
    if (p != digits && r > 0)
        row = int(r - 1);
}

}  // namespace

void XlsxRowReader::startElement(const char *qname, const char **attrs)
{
    const char *name = localName(qname);
    if (m_inCell) {
        if (std::strcmp(name, "v") == 0) {
            m_textTarget = 1;
        } else if (std::strcmp(name, "f") == 0) {
            // Just the presence of a formula is noted: m_textTarget stays 0, so characters() drops
            // its text.
            m_hasFormula = true;
        } else if (std::strcmp(name, "is") == 0) {
            ++m_inIs;
        } else if (std::strcmp(name, "rPh") == 0) {
            ++m_phonetic;
        } else if (std::strcmp(name, "t") == 0 && m_inIs && !m_phonetic) {
            m_textTarget = 2;
        }
        return;
    }
    if (std::strcmp(name, "c") == 0 && m_inRow) {
        int col, rowIgnored;
        parseRef(attr(attrs, "r"), col, rowIgnored);
        // A cell without a usable reference follows the one before it: after column B comes C.
        m_col = col >= 0 ? col : m_nextCol;
        if (m_col >= m_shared->options.maxColumns)
            throw WorkbookError(QStringLiteral("%1: cell column %2 is beyond the sheet's limit; the file looks corrupt")
                                    .arg(m_shared->path).arg(m_col + 1));
        const char *s = attr(attrs, "s");
        // A missing or negative index becomes 0, the first entry of cellXfs.
        m_style = s ? int(std::max<qint64>(0, parseCount(s, INT_MAX))) : 0;
        const char *t = attr(attrs, "t");
        // A cell without a t attribute is a number; "n" ends up in the last branch of
        // finishCell(), as does a type not listed there.
        m_type = t ? QByteArray(t) : QByteArray("n");
        m_value.clear();
        m_inline.clear();
        m_hasFormula = false;
        m_inCell = true;
    } else if (std::strcmp(name, "row") == 0) {
        const char *r = attr(attrs, "r");
        int idx = m_nextRow;
        if (r) {
            // A row number is never negative, and a huge one must not wrap.
            const qint64 n = parseCount(r, qint64(m_shared->options.maxRows) + 1);
            if (n < 1)
                throw WorkbookError(QStringLiteral("%1: a row is numbered \"%2\"; the file looks corrupt")
                                        .arg(m_shared->path, QString::fromUtf8(QByteArray(r).left(40))));
            // Clamping before the cast keeps the value within int, and the clamped value still
            // fails the limit test below: with maxRows 100, row 101 and row 5000000000 both give
            // 100, which is refused, while row 100 gives 99 and passes.
            idx = int(std::min<qint64>(n - 1, m_shared->options.maxRows));
        }
        // Rows numbered 5 and then 3 get the indexes 4 and 5.
        if (idx < m_nextRow)
            idx = m_nextRow;   // rows out of order or repeated numbers: keep indexes rising
        if (idx >= m_shared->options.maxRows)
            throw WorkbookError(QStringLiteral("%1: row %2 is beyond the sheet's limit; the file looks corrupt")
                                    .arg(m_shared->path, r ? QString::fromLatin1(QByteArray(r).trimmed().left(40)) : QString::number(qint64(idx) + 1)));
        m_row = Row();
        m_row.index = idx;
        m_inRow = true;
        m_nextCol = 0;
    }
}

void XlsxRowReader::characters(const char *text, int len)
{
    if (m_textTarget == 1)
        m_value.append(text, len);
    else if (m_textTarget == 2)
        m_inline.append(text, len);
}

void XlsxRowReader::endElement(const char *qname)
{
    const char *name = localName(qname);
    if (m_inCell) {
        if (std::strcmp(name, "v") == 0 || std::strcmp(name, "t") == 0) {
            m_textTarget = 0;
        } else if (std::strcmp(name, "is") == 0) {
            --m_inIs;
        } else if (std::strcmp(name, "rPh") == 0) {
            --m_phonetic;
        } else if (std::strcmp(name, "c") == 0) {
            finishCell();
            m_inCell = false;
        }
        return;
    }
    if (std::strcmp(name, "row") == 0 && m_inRow) {
        m_inRow = false;
        // Advances for a row without cells too, although such a row is not queued; the caller sees
        // it as a gap in the indexes.
        m_nextRow = m_row.index + 1;
        if (!m_row.cells.empty())
            m_ready.push_back(std::move(m_row));
    } else if (std::strcmp(name, "sheetData") == 0) {
        stop();   // what follows (merged cells, page set-up...) holds no cell
    }
}

void XlsxRowReader::finishCell()
{
    // Set before the function can return, so an empty cell still takes up its column and a
    // following cell without a reference does not slide left.
    m_nextCol = m_col + 1;
    Cell c;
    c.isFormula = m_hasFormula;
    // An index past the styles that were read, as happens when the workbook has no styles part,
    // leaves the cell without a number format.
    const NumberStyle *style = (m_style >= 0 && size_t(m_style) < m_shared->styles.size()) ? &m_shared->styles[size_t(m_style)] : nullptr;
    if (style) {
        c.numFmtId = style->numFmtId;
        c.numberFormat = style->code;
        c.isPercent = style->percent;
    }
    const QByteArray &t = m_type;
    if (t == "s") {
        bool ok = false;
        const qulonglong i = m_value.trimmed().toULongLong(&ok);
        // An empty value fails the conversion as well, so a shared-string cell with no v is
        // refused. The index is checked before at() uses it.
        if (!ok || i >= m_shared->strings.size())
            throw WorkbookError(QStringLiteral("%1: a cell refers to shared string %2, which does not exist; the file looks corrupt")
                                    .arg(m_shared->path, QString::fromLatin1(m_value)));
        c.type = CellType::Text;
        c.text = m_shared->strings.at(size_t(i));
    } else if (t == "inlineStr") {
        c.type = CellType::Text;
        decodeXmlEscapes(m_inline);
        c.text = QString::fromUtf8(m_inline);
    } else if (t == "str") {
        c.type = CellType::Text;
        decodeXmlEscapes(m_value);
        c.text = QString::fromUtf8(m_value);
    } else if (t == "b") {
        c.type = CellType::Boolean;
        c.number = m_value.trimmed() == "1" || m_value.trimmed().toLower() == "true" ? 1 : 0;
        c.text = c.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    } else if (t == "e") {
        c.type = CellType::Error;
        c.text = QString::fromUtf8(m_value);
    } else if (t == "d") {
        QDateTime dt = QDateTime::fromString(QString::fromLatin1(m_value.trimmed()), Qt::ISODateWithMs);
        // A time alone, such as "06:00:00", is no valid date-time. It is given the date 30
        // December 1899, on which serial 0 falls in the 1900 date system.
        if (!dt.isValid()) {
            const QTime tm = QTime::fromString(QString::fromLatin1(m_value.trimmed()), Qt::ISODateWithMs);
            if (tm.isValid())
                dt = QDateTime(QDate(1899, 12, 30), tm, Qt::UTC);
        }
        if (dt.isValid()) {
            // Keeps the clock reading and changes just its label, so the machine's time zone has
            // no say in the serial.
            dt.setTimeSpec(Qt::UTC);
            c.type = CellType::Date;
            c.number = dateTimeToSerial(dt);
            c.text = serialText(c.number);
        } else if (!m_value.isEmpty()) {
            c.type = CellType::Text;
            c.text = QString::fromUtf8(m_value);
        }
    } else if (!m_value.isEmpty()) {
        bool ok = false;
        const double v = m_value.trimmed().toDouble(&ok);
        if (!ok)
            throw WorkbookError(QStringLiteral("%1: a number cell holds \"%2\"; the file looks corrupt")
                                    .arg(m_shared->path, QString::fromUtf8(m_value.left(40))));
        setNumberCell(c, v, style, m_shared->date1904);
    }
    // A cell with nothing but a style is dropped. A formula without a stored result is kept, so
    // the caller can still see that it is there.
    if (c.type == CellType::Empty && !c.isFormula)
        return;
    m_row.put(m_col, std::move(c));
}

// All but the sheets is read in the constructor, so a damaged workbook, string or style part
// throws here, while a damaged sheet shows up in rows() or next().
std::unique_ptr<Workbook> openXlsx(const QString &path, const OpenOptions &options)
{
    return std::make_unique<XlsxWorkbook>(path, options);
}

}  // namespace workbook::detail
