/*
 * Turns the bytes of text files into lines of QString. The encoding comes from a name, unless a
 * byte-order mark at the start of the file overrides it, and TextDecoder converts chunks with it,
 * holding back an unfinished character until the next call. TextLineReader streams a file through
 * a decoder and cuts lines out of a sliding buffer, while MappedTextFile maps the file, records
 * the byte bounds of its lines once and decodes a line on request. Both end a line at CR, LF or CR
 * LF and add no empty line after a final break. Whoever drives a decoder calls finish after the
 * last bytes, or a cut-off character is lost silently.
 */
#include "platform/workbook/TextFile.h"

#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace workbook {

// The tests run from exact names to prefixes, and a name none of them knows means UTF-8. CP1250
// gives code page 1250; CP followed by something that is not a number gives page 0, which
// iconvName maps to CP1252.
TextEncoding TextEncoding::fromName(const QString &name)
{
    if (name == QLatin1String("ANSI"))
        return cp(1252);
    if (name == QLatin1String("ASCII"))
        return {Ascii, 0};
    if (name.startsWith(QLatin1String("UNICODE")))
        return {Utf16LE, 0};
    if (name.startsWith(QLatin1String("CP"))) {
        bool ok = false;
        const int page = name.mid(2).toInt(&ok);
        return cp(ok ? page : 0);
    }
    return utf8();
}

QByteArray TextEncoding::iconvName() const
{
    switch (kind) {
    case Utf8: return "UTF-8";
    case Utf16LE: return "UTF-16LE";
    case Utf16BE: return "UTF-16BE";
    case Ascii: return "ASCII";
    case CodePage: break;
    }
    switch (codePage) {
    case 0: return "CP1252";   // the Windows ANSI code page of Western European installations
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 20127: return "ASCII";
    case 10000: return "MACINTOSH";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 936: return "GBK";
    case 950: return "BIG5";
    case 54936: return "GB18030";
    default: break;
    }
    // The ISO pages are numbered in sequence, so the part number is a subtraction: 28605 - 28590
    // gives ISO-8859-15.
    if (codePage >= 28591 && codePage <= 28606)
        return "ISO-8859-" + QByteArray::number(codePage - 28590);
    // The name is not checked here; a page iconv does not know makes the TextDecoder constructor
    // throw.
    return "CP" + QByteArray::number(codePage);
}

// The size is tested before the bytes, so short or empty data is never read past its end. Callers
// use the length as the offset of the first text byte, also when no mark was found.
BomInfo detectBom(const char *data, qint64 size)
{
    const auto *b = reinterpret_cast<const unsigned char *>(data);
    if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return {true, TextEncoding::utf8(), 3};
    if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        return {true, {TextEncoding::Utf16LE, 0}, 2};
    if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        return {true, {TextEncoding::Utf16BE, 0}, 2};
    return {};
}

// ---------------------------------------------------------------------------------------------

struct TextDecoder::Impl {
    std::optional<QStringDecoder> qt;   // UTF-8 and UTF-16
    // The value iconv_open returns on failure doubles as "no handle", which the destructor and
    // reset test before using it.
    iconv_t cd = iconv_t(-1);           // code pages
    QByteArray pending;                 // an incomplete sequence kept for the next call
};

TextDecoder::TextDecoder(TextEncoding encoding) : m_encoding(encoding), d(std::make_unique<Impl>())
{
    switch (encoding.kind) {
    case TextEncoding::Utf8:
        // Stateless, because decode keeps unfinished sequences itself. ConvertInitialBom, because
        // a chunk may begin with U+FEFF in the middle of a file, where it is text and not a mark
        // to drop.
        d->qt.emplace(QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        break;
    case TextEncoding::Utf16LE:
        d->qt.emplace(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        break;
    case TextEncoding::Utf16BE:
        d->qt.emplace(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        break;
    case TextEncoding::Ascii:
        break;
    case TextEncoding::CodePage: {
        const QByteArray name = encoding.iconvName();
        // The target names its byte order so that iconv writes no mark of its own into the output.
        d->cd = iconv_open("UTF-16LE", name.constData());
        if (d->cd == iconv_t(-1))
            throw TextFileError(QStringLiteral("Unknown text encoding: code page %1 (%2)")
                                    .arg(encoding.codePage).arg(QString::fromLatin1(name)));
        break;
    }
    }
}

TextDecoder::~TextDecoder()
{
    if (d->cd != iconv_t(-1))
        iconv_close(d->cd);
}

// Appends to out and never clears it. The bytes may be cut anywhere: what cannot be decoded yet
// goes to pending and is put in front of the next call's data.
void TextDecoder::decode(const char *data, qint64 size, QString &out)
{
    if (m_encoding.kind == TextEncoding::Ascii) {
        out.reserve(out.size() + size);
        for (qint64 i = 0; i < size; ++i) {
            const unsigned char c = static_cast<unsigned char>(data[i]);
            out += QChar(c < 0x80 ? char16_t(c) : char16_t(u'?'));
        }
        return;
    }
    if (d->qt) {
        // Stateless: keep an incomplete trailing sequence ourselves, so it is never replaced.
        QByteArray buf = d->pending;
        buf.append(data, size);
        qsizetype keep = 0;
        if (m_encoding.kind == TextEncoding::Utf8) {
            // At most 3 bytes of an unfinished sequence at the end.
            for (qsizetype back = 1; back <= 3 && back <= buf.size(); ++back) {
                const unsigned char c = static_cast<unsigned char>(buf.at(buf.size() - back));
                if ((c & 0xC0) == 0x80)
                    continue;   // continuation byte: look further back
                // The lead byte tells the full length. With E2 82 at the end, 82 is passed over
                // and E2 needs 3 bytes but has 2, so both are kept; once AC follows, the three
                // decode together. A complete sequence keeps nothing.
                const int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                if (len > back)
                    keep = back;
                break;
            }
        } else {
            // Up to 3 bytes can wait here: an odd last byte, and before it a high surrogate,
            // recognised by its upper byte D8 to DB, which would decode as broken without its
            // other half.
            keep = buf.size() % 2;
            if (buf.size() - keep >= 2) {
                // A high surrogate at the end waits for its low half.
                const qsizetype at = buf.size() - keep - 2;
                const unsigned char hi = static_cast<unsigned char>(m_encoding.kind == TextEncoding::Utf16LE ? buf.at(at + 1) : buf.at(at));
                if (hi >= 0xD8 && hi <= 0xDB)
                    keep += 2;
            }
        }
        d->pending = buf.right(keep);
        out += (*d->qt)(QByteArrayView(buf.constData(), buf.size() - keep));
        return;
    }
    QByteArray in = d->pending;
    in.append(data, size);
    d->pending.clear();
    char *src = in.data();
    size_t left = size_t(in.size());
    char16_t buf[8192];
    while (left > 0) {
        char *dst = reinterpret_cast<char *>(buf);
        size_t room = sizeof buf;
        const size_t rc = iconv(d->cd, &src, &left, &dst, &room);
        // Output is taken before the result is looked at, as iconv has already written what it
        // converted up to the point where it stopped.
        out += QStringView(buf, qsizetype((sizeof buf - room) / 2));
        if (rc != size_t(-1))
            break;
        // The buffer is full, not the input bad: src and left have moved on, so the next round
        // continues from there with an empty buffer.
        if (errno == E2BIG)
            continue;
        if (errno == EINVAL) {   // incomplete sequence at the end: wait for more bytes
            d->pending = QByteArray(src, qsizetype(left));
            break;
        }
        // EILSEQ: one byte that no character of this code page has.
        out += QChar(QChar::ReplacementCharacter);
        // Stepping over the one bad byte lets the rest of the chunk decode normally; without it
        // the loop would stop at the same byte forever.
        ++src;
        --left;
    }
}

// However many bytes are left over, they give one U+FFFD. Calling it again adds nothing, since
// pending is then empty.
void TextDecoder::finish(QString &out)
{
    if (!d->pending.isEmpty()) {
        out += QChar(QChar::ReplacementCharacter);
        d->pending.clear();
    }
}

void TextDecoder::reset()
{
    d->pending.clear();
    // With null arguments iconv returns to its initial shift state. The Qt decoder is stateless
    // and needs no such step.
    if (d->cd != iconv_t(-1))
        iconv(d->cd, nullptr, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    const QChar *p = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Only text after the last break makes another line: "a\n\nb" gives a, an empty line and b,
    // while "a\n" gives just a, and empty text gives no line.
    if (start < n)
        lines << text.mid(start);
    return lines;
}

QStringList readTextLines(const QString &path, TextEncoding encoding, bool *bomFound)
{
    TextLineReader reader(path, encoding);
    QStringList lines;
    QString line;
    while (reader.next(line))
        lines << line;
    if (bomFound)
        *bomFound = reader.bomFound();
    return lines;
}

// ---------------------------------------------------------------------------------------------

TextLineReader::TextLineReader(const QString &path, TextEncoding encoding, int bufferBytes)
    : m_file(path), m_asked(encoding), m_effective(encoding), m_bufferBytes(std::max(bufferBytes, 16))
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw TextFileError(QStringLiteral("Cannot open %1: %2").arg(path, m_file.errorString()));
    // Sets up the encoding, decoder and positions for the first pass too, so an unknown code page
    // throws from the constructor.
    rewind();
}

TextLineReader::~TextLineReader() = default;

// Starts again from the first line with a fresh decoder, so neither buffered text nor half a
// character survives from the earlier pass. The line number is -1 until advance finds a line,
// which makes the first one 0.
void TextLineReader::rewind()
{
    m_file.seek(0);
    // peek leaves the position alone; the seek below then moves past the mark, or to the start
    // when there is none.
    const QByteArray head = m_file.peek(4);
    const BomInfo bom = detectBom(head.constData(), head.size());
    m_bomFound = bom.found;
    m_effective = bom.found ? bom.encoding : m_asked;
    m_file.seek(bom.length);
    m_decoder = std::make_unique<TextDecoder>(m_effective);
    m_text.clear();
    m_pos = 0;
    m_eof = false;
    m_skipLf = false;
    m_scanned = 0;
    m_lineNumber = -1;
}

qint64 TextLineReader::readBytes(char *data, qint64 max)
{
    const qint64 n = m_file.read(data, max);
    if (n < 0)
        throw TextFileError(QStringLiteral("Read error in %1: %2").arg(m_file.fileName(), m_file.errorString()));
    return n;
}

// Returns true even for the read that meets the end of the file, as finish may still have added a
// character; false comes only on later calls.
bool TextLineReader::fill()
{
    if (m_eof)
        return false;
    if (m_pos > 0) {
        // Dropping the consumed text moves everything else forward, so offsets from an earlier
        // advance are invalid after this, and m_scanned has to move by the same amount.
        m_text.remove(0, m_pos);
        m_scanned = std::max<qsizetype>(0, m_scanned - m_pos);
        m_pos = 0;
    }
    m_chunk.resize(m_bufferBytes);
    const qint64 n = readBytes(m_chunk.data(), m_bufferBytes);
    if (n == 0) {
        m_eof = true;
        m_decoder->finish(m_text);
        return true;
    }
    m_decoder->decode(m_chunk.constData(), n, m_text);
    return true;
}

// Gives the line as a range of m_text, without its break. The range holds only until the next
// call, which may shift or extend the buffer.
bool TextLineReader::advance(qsizetype &start, qsizetype &length)
{
    for (;;) {
        // For chunks "a\r" and "\nb", line a is returned at once and the flag set; the next call
        // fills the buffer and drops the LF here. Without this an empty line would appear between
        // a and b.
        if (m_skipLf && m_pos < m_text.size()) {
            if (m_text.at(m_pos) == u'\n')
                ++m_pos;
            m_skipLf = false;
        }
        const QChar *p = m_text.constData();
        const qsizetype n = m_text.size();
        // A line longer than a chunk is searched for its end only in what each chunk adds: a
        // line of hundreds of megabytes costs its length, not its length times its chunks.
        qsizetype i = std::max(m_pos, m_scanned);
        while (i < n && p[i] != u'\r' && p[i] != u'\n')
            ++i;
        m_scanned = i;
        if (i < n) {
            start = m_pos;
            length = i - m_pos;
            if (p[i] == u'\r') {
                if (i + 1 < n) {
                    if (p[i + 1] == u'\n')
                        ++i;
                } else {
                    m_skipLf = true;   // the LF of a CR LF may be in the next chunk
                }
            }
            m_pos = i + 1;
            ++m_lineNumber;
            return true;
        }
        if (m_eof) {
            // The end of the file closes a last line that has no break.
            if (m_pos < n) {
                start = m_pos;
                length = n - m_pos;
                m_pos = n;
                ++m_lineNumber;
                return true;
            }
            return false;
        }
        fill();
    }
}

bool TextLineReader::next(QString &line)
{
    qsizetype start = 0, length = 0;
    if (!advance(start, length))
        return false;
    // A line nobody else holds keeps its buffer: a caller reading into the same string allocates
    // nothing line after line.
    if (line.isDetached()) {
        line.resize(length);
        std::memcpy(line.data(), m_text.constData() + start, size_t(length) * sizeof(QChar));
    } else {
        // A string that shares its data gets a new one, so the other holder keeps its text.
        line = m_text.mid(start, length);
    }
    return true;
}

// Reads the whole file and rewinds before and after, so a caller in the middle of reading is put
// back at the first line.
int TextLineReader::countLines()
{
    rewind();
    int count = 0;
    if (m_effective.kind == TextEncoding::Utf8 || m_effective.kind == TextEncoding::Ascii) {
        // A line break is its own byte in UTF-8 and ASCII, and every other byte decodes to some
        // character (a broken sequence to U+FFFD): the bytes are counted without decoding them.
        QByteArray buffer(m_bufferBytes, Qt::Uninitialized);
        // Every LF ends a line, and every CR that no LF follows; then the last line when no break
        // ends the file. memchr does the scanning.
        qint64 breaks = 0;
        char last = 0;
        bool any = false, pendingCr = false;
        for (;;) {
            const qint64 n = readBytes(buffer.data(), buffer.size());
            if (n == 0)
                break;
            const char *p = buffer.constData();
            const char *end = p + n;
            // A CR that ended the previous chunk is settled by this chunk's first byte: with an LF
            // the pair is counted once, by the LF scan below; with another byte the CR counts
            // alone.
            if (pendingCr && p[0] != '\n')
                ++breaks;
            pendingCr = false;
            for (const char *q = p; (q = static_cast<const char *>(std::memchr(q, '\n', size_t(end - q)))); ++q)
                ++breaks;
            for (const char *q = p; (q = static_cast<const char *>(std::memchr(q, '\r', size_t(end - q)))); ++q) {
                if (q + 1 == end)
                    pendingCr = true;
                else if (q[1] != '\n')
                    ++breaks;
            }
            last = end[-1];
            any = true;
        }
        if (pendingCr)
            ++breaks;
        // For "a\r\nb\rc" the LF gives 1, the CR before b none and the CR before c 1; c has no
        // break after it, so the count is 3.
        count = int(breaks) + (any && last != '\n' && last != '\r' ? 1 : 0);
    } else {
        // Other encodings are decoded first, since a byte equal to LF need not be one: U+010A in
        // UTF-16LE holds the byte 0A.
        qsizetype start = 0, length = 0;
        while (advance(start, length))
            ++count;
    }
    rewind();
    return count;
}

// ---------------------------------------------------------------------------------------------

MappedTextFile::MappedTextFile(const QString &path, TextEncoding encoding) : m_file(path), m_effective(encoding)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw TextFileError(QStringLiteral("Cannot open %1: %2").arg(path, m_file.errorString()));
    m_size = m_file.size();
    // There is nothing to map in an empty file. It has no lines and no decoder, which line never
    // reaches because its range test fails first.
    if (m_size == 0)
        return;
    m_data = m_file.map(0, m_size);
    if (!m_data)
        throw TextFileError(QStringLiteral("Cannot map %1 in memory: %2").arg(path, m_file.errorString()));
    const BomInfo bom = detectBom(reinterpret_cast<const char *>(m_data), m_size);
    m_bomFound = bom.found;
    if (bom.found)
        m_effective = bom.encoding;
    // Fails now rather than at the first line when the code page is unknown.
    m_decoder = std::make_unique<TextDecoder>(m_effective);

    const qint64 begin = bom.length;
    if (m_effective.unitSize() == 1) {
        qint64 start = begin;
        for (qint64 i = begin; i < m_size; ++i) {
            const uchar c = m_data[i];
            if (c != '\r' && c != '\n')
                continue;
            // Bounds are byte offsets into the mapping, the end exclusive and without the break;
            // both vectors grow together, so one index serves both.
            m_starts.push_back(start);
            m_ends.push_back(i);
            if (c == '\r' && i + 1 < m_size && m_data[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        if (start < m_size) {
            m_starts.push_back(start);
            m_ends.push_back(m_size);
        }
    } else {
        const bool le = m_effective.kind == TextEncoding::Utf16LE;
        auto unit = [&](qint64 at) -> char16_t {
            // The unit is put together from single bytes, so neither the alignment of the mapping
            // nor the byte order of the machine matters.
            return le ? char16_t(m_data[at] | (m_data[at + 1] << 8)) : char16_t((m_data[at] << 8) | m_data[at + 1]);
        };
        const qint64 last = m_size - 1;   // a lone byte at the very end is decoded as broken
        qint64 start = begin;
        for (qint64 i = begin; i + 1 <= last; i += 2) {
            const char16_t c = unit(i);
            if (c != u'\r' && c != u'\n')
                continue;
            m_starts.push_back(start);
            m_ends.push_back(i);
            // The second test makes sure a whole unit follows the CR before it is read.
            if (c == u'\r' && i + 3 <= last && unit(i + 2) == u'\n')
                i += 2;
            start = i + 2;
        }
        if (start < m_size) {
            m_starts.push_back(start);
            m_ends.push_back(m_size);
        }
    }
}

MappedTextFile::~MappedTextFile()
{
    // Runs before the members are destroyed, so the file is still open when its mapping is
    // released.
    if (m_data)
        m_file.unmap(const_cast<uchar *>(m_data));
}

QString MappedTextFile::line(int index) const
{
    if (index < 0 || size_t(index) >= m_starts.size())
        return {};
    const qint64 s = m_starts[size_t(index)], e = m_ends[size_t(index)];
    if (m_effective.kind == TextEncoding::Utf8)
        return QString::fromUtf8(reinterpret_cast<const char *>(m_data + s), e - s);
    // All lines share one decoder, so state left by the line decoded before is cleared first.
    // Although the method is const, two threads must not call it at once for these encodings.
    m_decoder->reset();
    QString out;
    m_decoder->decode(reinterpret_cast<const char *>(m_data + s), e - s, out);
    m_decoder->finish(out);
    return out;
}

}  // namespace workbook
