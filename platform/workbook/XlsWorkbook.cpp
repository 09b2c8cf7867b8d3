// .xls (BIFF8, Excel 97 and later): the OLE2 compound file through libgsf, the records of its
// "Workbook" stream read by us. The workbook globals (shared strings, number formats, cell formats,
// date system, sheet list) are read at opening; each sheet is then read forward from its own
// offset, record by record, so a reader holds one row at a time. Every length and offset of the
// file is checked against what surrounds it: a damaged or crafted file ends with a message.

#include "platform/workbook/Readers.h"

#include <QFile>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace workbook::detail {

namespace {

// Record identifiers.
enum : quint16 {
    kFormula = 0x0006,
    kEof = 0x000A,
    kFilePass = 0x002F,
    kDate1904 = 0x0022,
    kContinue = 0x003C,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kArray = 0x0221,
    kRk = 0x027E,
    kTable = 0x0236,
    // SHRFMLA, ARRAY and TABLE records are never decoded. They are named so that record() can let
    // them stand between a string formula and its STRING record without giving up the wait.
    kShrFmla = 0x04BC,
    kFormat = 0x041E,
    kBof = 0x0809,
};

// Column indexes are zero-based, so 255 is the last one that put() accepts, whatever a larger
// maxColumns would allow.
constexpr int kBiffColumns = 256;   // an .xls sheet has columns A to IV

// libgsf reports damaged files through GLib warnings besides its GError. They are gathered for
// the error of the call that caused them (per thread) instead of reaching standard error.
thread_local QStringList *t_gsfMessages = nullptr;

// GLib calls this on the thread that logs, so the thread-local pointer finds the GsfCall active on
// that thread. A null message is stored as an empty string, which still makes the list non-empty
// and so still counts as a failure.
void onGsfLog(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    if (t_gsfMessages)
        t_gsfMessages->append(QString::fromUtf8(message ? message : "").simplified());
    else
        g_log_default_handler(domain, level, message, nullptr);
}

// Scope guard that collects what libgsf logs while it lives. Guards may nest: openCompoundFile()
// holds one while openStream() and fill() create their own, and messages then go to the innermost.
// Callers treat a non-empty list as failure even when libgsf returned a result.
class GsfCall {
public:
    GsfCall()
    {
        // Initialising libgsf and installing the log handlers affect the whole process, so they
        // run once, whichever thread comes first. Only the pointer swap below is done per guard.
        static std::once_flag once;
        std::call_once(once, [] {
            gsf_init();
            // GLib withholds fatal and recursive messages from a handler unless these two flags
            // are part of its mask.
            const auto levels = GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
            // Some of libgsf's messages carry no domain; outside a call they still reach the default handler.
            for (const char *domain : {"libgsf:msole", "libgsf", "libgsf:utils", static_cast<const char *>(nullptr)})
                g_log_set_handler(domain, levels, onGsfLog, nullptr);
        });
        // The outer guard's list, or null for the outermost, is put back by the destructor. This
        // relies on guards ending in reverse order of creation, which local variables ensure.
        m_outer = t_gsfMessages;
        t_gsfMessages = &m_messages;
    }
    ~GsfCall() { t_gsfMessages = m_outer; }
    const QStringList &messages() const { return m_messages; }

private:
    QStringList m_messages;
    QStringList *m_outer;
};

// Deleter for GObject pointers: it gives up one reference, and the object itself goes when the
// last reference does.
struct GObjectUnref {
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T> using GsfPtr = std::unique_ptr<T, GObjectUnref>;

QString corrupt(const QString &path, const QString &what)
{
    return QStringLiteral("%1: %2; the file looks corrupt").arg(path, what);
}

// One record's payload, read with bounds checks.
class Bytes {
public:
    // Path and data are kept by reference, so both must outlive the reader and the data must not
    // be resized while it is in use.
    Bytes(const QString &path, quint16 id, const QByteArray &data) : m_path(path), m_id(id), m_data(data) {}
    int size() const { return int(m_data.size()); }
    int remaining() const { return size() - m_pos; }
    // Throws unless n more bytes are left. Negative counts are refused as well, so a bad computed
    // length cannot move the position backwards. The MULRK case asks for remaining() + 1 to raise
    // this same error on purpose.
    void need(int n) const
    {
        if (n < 0 || n > remaining())
            throw WorkbookError(corrupt(m_path, QStringLiteral("a record (type 0x%1) is shorter than its content").arg(m_id, 4, 16, QChar(u'0'))));
    }
    quint8 u8()
    {
        need(1);
        return quint8(m_data[m_pos++]);
    }
    quint16 u16()
    {
        need(2);
        const auto *p = reinterpret_cast<const uchar *>(m_data.constData() + m_pos);
        m_pos += 2;
        return quint16(p[0] | p[1] << 8);
    }
    quint32 u32()
    {
        // The low half is read in a statement of its own because C++ does not fix the order in
        // which the operands of | are evaluated. The bytes 78 56 34 12 give 0x12345678.
        const quint32 lo = u16();
        return lo | quint32(u16()) << 16;
    }
    double f64()
    {
        need(8);
        // The eight bytes are put together by shifts, lowest first, so the result does not depend
        // on the byte order of the machine. memcpy then reinterprets the bits without an aliasing
        // violation.
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= quint64(quint8(m_data[m_pos + i])) << (8 * i);
        m_pos += 8;
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    void skip(int n)
    {
        need(n);
        m_pos += n;
    }
    // Unchecked pointer to the current position: call need() for the bytes wanted before reading
    // through it.
    const char *here() const { return m_data.constData() + m_pos; }

private:
    const QString &m_path;
    quint16 m_id;
    const QByteArray &m_data;
    int m_pos = 0;
};

// A string of `count` characters, one byte each (Latin-1, the high bytes left out) or UTF-16.
void appendChars(Bytes &b, int count, bool wide, QString &out)
{
    // The whole run is checked before the pointer is used. Counts come from at most 16 bits, so
    // count * 2 stays at or below 131070 and fits an int.
    b.need(wide ? count * 2 : count);
    const auto *p = reinterpret_cast<const uchar *>(b.here());
    if (wide) {
        for (int i = 0; i < count; ++i)
            out += QChar(char16_t(p[2 * i] | p[2 * i + 1] << 8));
        b.skip(count * 2);
    } else {
        out += QString::fromLatin1(reinterpret_cast<const char *>(p), count);
        b.skip(count);
    }
}

// A string within one record: a character count of lengthBytes, the option byte, the characters,
// then the rich-text runs and phonetic data, which carry no text.
QString unicodeString(Bytes &b, int lengthBytes)
{
    // The sizes of the runs and of the phonetic data stand before the characters, while the data
    // they describe follows them, so both are read first and skipped last. With a one-byte count,
    // 02 00 41 42 reads as "AB": two characters, no flags, one byte each.
    const int count = lengthBytes == 1 ? b.u8() : b.u16();
    const quint8 flags = b.u8();
    const int runs = (flags & 0x08) ? b.u16() : 0;
    const qint64 ext = (flags & 0x04) ? qint64(b.u32()) : 0;
    QString s;
    appendChars(b, count, flags & 0x01, s);
    // A formatting run takes four bytes.
    b.skip(runs * 4);
    // ext may be as large as 4294967295, which an int cannot hold. Too large a value is capped at
    // INT_MAX, still more than a record can have left, so need() throws and the cast below sees
    // only lengths that fit.
    if (ext > b.remaining())
        b.need(int(std::min<qint64>(ext, INT_MAX)));
    b.skip(int(ext));
    return s;
}

// A record and the CONTINUE records after it, read as one sequence. A string's characters that run
// into the next record start there with a new option byte (the next part may be one byte or two
// bytes a character); everything else simply goes on.
class Continued {
public:
    // The parts are owned here and not changed afterwards, since m_cur refers to the bytes of the
    // current one. The path is only referenced and must outlive the object.
    Continued(const QString &path, quint16 id, std::vector<QByteArray> parts) : m_path(path), m_id(id), m_parts(std::move(parts))
    {
        open();
    }
    // Besides answering, this moves on to the next part that has bytes left, passing over empty
    // ones. string() must therefore not call it in the middle of its characters, where a new part
    // begins with an option byte that has to be read.
    bool atEnd()
    {
        while (m_part < m_parts.size() && m_cur->remaining() == 0)
            nextPart();
        return m_part >= m_parts.size();
    }
    quint8 u8()
    {
        ensure();
        return m_cur->u8();
    }
    quint16 u16()
    {
        // Read byte by byte through ensure(), so a number may have its low byte at the end of one
        // record and its high byte at the start of the next.
        const quint16 lo = u8();
        return quint16(lo | u8() << 8);
    }
    quint32 u32()
    {
        const quint32 lo = u16();
        return lo | quint32(u16()) << 16;
    }
    // Passes over bytes across as many parts as needed without expecting an option byte, which is
    // right for runs and phonetic data but not for characters.
    void skip(qint64 n)
    {
        while (n > 0) {
            ensure();
            const int step = int(std::min<qint64>(n, m_cur->remaining()));
            m_cur->skip(step);
            n -= step;
        }
    }
    // Returns the text as UTF-8. The header is read with the calls that cross parts freely,
    // whereas the characters are taken straight from m_cur so that each change of part is noticed.
    QByteArray string()
    {
        const int count = u16();
        const quint8 flags = u8();
        const int runs = (flags & 0x08) ? u16() : 0;
        const qint64 ext = (flags & 0x04) ? qint64(u32()) : 0;
        bool wide = flags & 0x01;
        QString s;
        int left = count;
        while (left > 0) {
            // This also covers a header that ends exactly at the end of a part: the first
            // character then lies in the next part, after a repeated option byte. An empty string
            // never gets here and leaves the position alone.
            if (m_cur->remaining() == 0) {
                nextPart();
                if (m_part >= m_parts.size())
                    throw WorkbookError(corrupt(m_path, QStringLiteral("a string runs past its records")));
                wide = m_cur->u8() & 0x01;   // the option byte, read again at the start of each part
            }
            // Takes what the current part can give in whole characters. With 10 two-byte
            // characters to read and 7 bytes left, n is 3; the next round finds one byte, n
            // becomes 0 and the string is refused, which also keeps the loop from running for
            // ever.
            const int n = std::min(left, wide ? m_cur->remaining() / 2 : m_cur->remaining());
            if (n == 0)
                throw WorkbookError(corrupt(m_path, QStringLiteral("a string is split inside a character")));
            appendChars(*m_cur, n, wide, s);
            left -= n;
        }
        // Summed in 64 bits, because the phonetic length alone can exceed an int.
        skip(qint64(runs) * 4 + ext);
        return s.toUtf8();
    }

private:
    void open()
    {
        // Past the last part m_cur keeps pointing at the used-up one, so m_part, not m_cur, tells
        // whether the data has ended.
        if (m_part < m_parts.size())
            m_cur = std::make_unique<Bytes>(m_path, m_id, m_parts[m_part]);
    }
    void nextPart()
    {
        ++m_part;
        open();
    }
    void ensure()
    {
        if (atEnd())
            throw WorkbookError(corrupt(m_path, QStringLiteral("the records end inside a string")));
    }

    const QString &m_path;
    quint16 m_id;
    std::vector<QByteArray> m_parts;
    size_t m_part = 0;
    std::unique_ptr<Bytes> m_cur;
};

// The records of the workbook stream, read forward through a buffer of its own (one libgsf read
// per 64 KiB, not per record); a length past the end of the stream is refused.
class RecordStream {
public:
    // Takes over the input, which must stand at its beginning, since m_bufStart starts at 0
    // without a seek. From then on the input's own position is kept at the end of the buffered
    // bytes, m_bufStart + m_bufLen.
    RecordStream(const QString &path, GsfPtr<GsfInput> input) : m_path(path), m_input(std::move(input))
    {
        m_size = gsf_input_size(m_input.get());
    }
    // Offsets count from the start of the workbook stream. An offset equal to the size is refused
    // too, because no record could begin there.
    void seek(gsf_off_t offset)
    {
        if (offset < 0 || offset >= m_size)
            throw WorkbookError(corrupt(m_path, QStringLiteral("a sheet starts at %1, outside the workbook stream of %2 bytes").arg(offset).arg(m_size)));
        reposition(offset);
    }
    // The next record; false at the end of the stream (a stream may end in padding shorter than a header).
    bool next(quint16 &id, QByteArray &data)
    {
        // The length was already checked against the stream by nextHeader(), so the buffer grows
        // to at most 65535 bytes and read() cannot run past the end.
        quint16 length;
        if (!nextHeader(id, length))
            return false;
        data.resize(length);
        if (length > 0)
            read(data.data(), length);
        return true;
    }
    // The next record's identifier and length, its content left to read or skip.
    bool nextHeader(quint16 &id, quint16 &length)
    {
        // Once this returns true the caller must read or skip exactly length bytes before asking
        // for another header; otherwise content would be taken for a header.
        if (!peek(id))
            return false;
        length = quint16(m_header[2] | m_header[3] << 8);
        m_peeked = false;
        // peek() has already consumed the four header bytes, so this is the offset of the content,
        // and the message goes back by 4 to name the record's start.
        const gsf_off_t at = tell();
        if (length > m_size - at)
            throw WorkbookError(corrupt(m_path, QStringLiteral("a record (type 0x%1, %2 bytes at offset %3) runs past the end of its stream of %4 bytes")
                                                   .arg(id, 4, 16, QChar(u'0')).arg(length).arg(at - 4).arg(m_size)));
        return true;
    }
    // A record's content followed by that of the CONTINUE records after it.
    std::vector<QByteArray> withContinues(QByteArray first)
    {
        // Reads ahead until a record that is not CONTINUE. That record's header stays in m_header,
        // and the following next() picks it up from there, so nothing is lost.
        std::vector<QByteArray> parts{std::move(first)};
        quint16 id;
        while (peek(id) && id == kContinue) {
            QByteArray more;
            next(id, more);
            parts.push_back(std::move(more));
        }
        return parts;
    }
    // The identifier of the next record without reading it; false at the end.
    bool peek(quint16 &id)
    {
        // The header's bytes leave the buffer at the first peek, and m_peeked marks them as held
        // in m_header. Repeated peeks therefore give the same record, and tell() already points
        // behind the header.
        if (!m_peeked) {
            if (m_size - tell() < 4)
                return false;
            read(reinterpret_cast<char *>(m_header), 4);
            m_peeked = true;
        }
        id = quint16(m_header[0] | m_header[1] << 8);
        return true;
    }
    // Uses up what the buffer holds, then seeks over the rest. With 100 bytes buffered and 300 to
    // skip, the position advances by 100 and the seek goes 200 further, so long contents are not
    // read.
    void skip(qint64 n)
    {
        const qint64 inBuffer = std::min<qint64>(n, m_bufLen - m_bufPos);
        m_bufPos += int(inBuffer);
        n -= inBuffer;
        if (n > 0)
            reposition(tell() + n);   // within the stream: nextHeader checked the length
    }
    // Copies across as many buffer refills as needed. Callers check beforehand that n bytes remain
    // in the stream; running into its end makes fill() throw.
    void read(char *into, qint64 n)
    {
        while (n > 0) {
            if (m_bufPos == m_bufLen)
                fill();
            const int step = int(std::min<qint64>(n, m_bufLen - m_bufPos));
            std::memcpy(into, m_buf + m_bufPos, size_t(step));
            m_bufPos += step;
            into += step;
            n -= step;
        }
    }

private:
    gsf_off_t tell() const { return m_bufStart + m_bufPos; }
    void reposition(gsf_off_t offset)
    {
        // Skipping the last record's content can lead exactly to the end of the stream. No seek is
        // made then: the position is just recorded, and peek() reports the end.
        if (offset < m_size && gsf_input_seek(m_input.get(), offset, G_SEEK_SET))
            throw WorkbookError(corrupt(m_path, QStringLiteral("the workbook stream cannot be read (seek error)")));
        m_bufStart = offset;
        m_bufLen = m_bufPos = 0;
        // A header read at the old position must not be delivered as the first record at the new
        // one.
        m_peeked = false;
    }
    // Loads the next block. It must be called only when the buffer is used up, because the start
    // moves forward by the whole old length. A block for which libgsf logged something is refused
    // even if bytes came back.
    void fill()
    {
        m_bufStart += m_bufLen;
        m_bufPos = 0;
        m_bufLen = int(std::min<gsf_off_t>(sizeof m_buf, m_size - m_bufStart));
        GsfCall call;
        const guint8 *p = m_bufLen > 0 ? gsf_input_read(m_input.get(), size_t(m_bufLen), nullptr) : nullptr;
        if (!p || !call.messages().isEmpty()) {
            // Nothing of the failed block counts as buffered.
            m_bufLen = 0;
            throw WorkbookError(corrupt(m_path, QStringLiteral("the workbook stream cannot be read (%1)")
                                                   .arg(call.messages().isEmpty() ? QStringLiteral("read error") : call.messages().join(QStringLiteral("; ")))));
        }
        // The pointer from gsf_input_read() belongs to the input and holds only until its next
        // use, hence the copy.
        std::memcpy(m_buf, p, size_t(m_bufLen));
    }

    QString m_path;
    GsfPtr<GsfInput> m_input;
    gsf_off_t m_size = 0;
    // The buffer is part of the object, so moving a RecordStream copies 64 KiB. Positions are kept
    // as offsets and not as pointers, so they stay valid after a move.
    char m_buf[65536];
    gsf_off_t m_bufStart = 0;   // stream offset of m_buf[0]
    int m_bufLen = 0;
    int m_bufPos = 0;
    uchar m_header[4] = {};
    bool m_peeked = false;
};

// One BOUNDSHEET record. The offset is the position of the sheet's BOF within the workbook stream,
// not within the file.
struct SheetEntry {
    QString name;
    quint32 offset = 0;
    quint8 type = 0;   // 0 worksheet, 1 macro sheet, 2 chart, 6 VB module
};

// What the workbook and its row readers have in common, held by shared_ptr so that a reader can
// outlive the workbook object. It is filled during opening; afterwards only inOrder changes. Since
// ole is declared after file, it is released first.
struct XlsShared {
    XlsShared(const QString &p, const OpenOptions &o) : path(p), options(o), strings(p, o.maxSharedStringBytes) {}
    QString path;
    OpenOptions options;
    GsfPtr<GsfInput> file;
    GsfPtr<GsfInfile> ole;
    // Index of the workbook stream within the compound file, -1 until openCompoundFile() finds it;
    // openStream() needs it set.
    int workbookChild = -1;
    StringTable strings;
    std::vector<NumberStyle> styles;   // by XF index
    bool date1904 = false;
    std::vector<SheetEntry> sheets;
    mutable std::vector<signed char> inOrder;   // per sheet: -1 not yet known, 0 no, 1 yes

    RecordStream openStream() const;
    // A stream at the first record after the sheet's BOF.
    RecordStream openSheet(int sheet) const
    {
        // A stream with its own position and buffer, so readers of different sheets do not disturb
        // one another's place. The BOF is consumed here, which is why callers begin counting
        // nesting depth at 1.
        RecordStream stream = openStream();
        const SheetEntry &entry = sheets[size_t(sheet)];
        stream.seek(entry.offset);
        quint16 id;
        QByteArray data;
        if (!stream.next(id, data) || id != kBof)
            throw WorkbookError(corrupt(path, QStringLiteral("sheet \"%1\" does not begin where the workbook places it").arg(entry.name)));
        return stream;
    }
    // Excel writes a sheet's cells row after row; a few other writers write them as their program
    // made them. Known by one pass over the record headers and the row of each cell record.
    bool rowsInOrder(int sheet) const
    {
        // Sized at first use, when readGlobals() has completed the sheet list. The answer is kept,
        // so further readers of the same sheet spare themselves the pass.
        if (inOrder.size() != sheets.size())
            inOrder.assign(sheets.size(), -1);
        signed char &known = inOrder[size_t(sheet)];
        if (known < 0) {
            RecordStream stream = openSheet(sheet);
            known = 1;
            // Depth 1 is the sheet itself. An embedded chart brings its own BOF and EOF, raising
            // it to 2 and back; its cells are not the sheet's and must not influence the answer.
            // The sheet's own EOF brings it to 0 and ends the loop.
            int depth = 1, last = -1;
            quint16 id, length;
            while (depth > 0 && stream.nextHeader(id, length)) {
                if (id == kBof || id == kEof) {
                    depth += id == kBof ? 1 : -1;
                    stream.skip(length);
                    continue;
                }
                const bool cell = id == kNumber || id == kRk || id == kMulRk || id == kLabelSst || id == kLabel || id == kRString
                                  || id == kBoolErr || id == kFormula;
                // A cell record too short to hold a row is passed over here, and the row reader
                // refuses it when it gets there.
                if (depth != 1 || !cell || length < 2) {
                    stream.skip(length);
                    continue;
                }
                uchar row[2];
                stream.read(reinterpret_cast<char *>(row), 2);
                stream.skip(quint16(length - 2));
                const int r = row[0] | row[1] << 8;
                // Repeated rows and gaps are fine, only a step back counts: rows 0, 0, 2, 5 are in
                // order, while 0, 2, 1 stops the pass at the 1.
                if (r < last) {
                    known = 0;
                    break;
                }
                last = r;
            }
        }
        return known == 1;
    }
};

RecordStream XlsShared::openStream() const
{
    // Opening the child again for each stream gives every caller an input of its own to take over.
    GsfCall call;
    GsfPtr<GsfInput> child(gsf_infile_child_by_index(ole.get(), workbookChild));
    if (!child || !call.messages().isEmpty())
        throw WorkbookError(QStringLiteral("%1: not a readable Excel 97-2003 workbook (damaged compound file: %2)")
                                .arg(path, call.messages().isEmpty() ? QStringLiteral("the workbook stream cannot be opened") : call.messages().join(QStringLiteral("; "))));
    return RecordStream(path, std::move(child));
}

QString biffVersionName(quint16 version)
{
    switch (version) {
    case 0x0200: return QStringLiteral("BIFF2 (Excel 2.x)");
    case 0x0300: return QStringLiteral("BIFF3 (Excel 3.0)");
    case 0x0400: return QStringLiteral("BIFF4 (Excel 4.0)");
    case 0x0500: return QStringLiteral("BIFF5 (Excel 5.0 to 95)");
    default: return QStringLiteral("BIFF version 0x%1").arg(version, 4, 16, QChar(u'0'));
    }
}

}  // namespace

// Returns the error for the caller to throw. It stands outside the unnamed namespaces so that
// other source files can link to it.
WorkbookError oldBiffError(const QString &path, quint16 version)
{
    return WorkbookError(QStringLiteral("%1: an Excel workbook in the %2 format; only Excel 97 and later workbooks (BIFF8) are read. "
                                        "Open it in a spreadsheet program and save it again as .xls or .xlsx")
                             .arg(path, biffVersionName(version)));
}

namespace {

// Turns the error code of a BOOLERR or FORMULA record into the text a spreadsheet displays. An
// unlisted code falls to the default, so an unexpected one still yields an error cell and does not
// end the reading.
QString errorText(quint8 code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    default: return QStringLiteral("#GETTING_DATA");
    }
}

// Unpacks a number stored in 32 bits. Bit 1 chooses a signed 30-bit integer over the top 30 bits
// of a double, and bit 0 divides by 100. 0x0000C0E7 has both set: shifted right by two it is
// 12345, so the value is 123.45. 0x3FF00000 has neither and becomes the double 1.0.
double rkValue(quint32 rk)
{
    double v;
    if (rk & 0x02) {
        // The cast to signed comes before the shift so that negative integers keep their sign:
        // 0xFFFFFFFE gives -1.
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 0x01) ? v / 100 : v;
}

// Fills the number and the text alike, so the cell can be used either way.
void setBoolean(Cell &c, bool value)
{
    c.type = CellType::Boolean;
    c.number = value ? 1 : 0;
    c.text = value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

// Turns records into rows. record() decodes a cell, put() adds it to the row being gathered, and a
// finished row waits in m_ready until next() hands it out. Sheets whose rows step backwards are
// instead collected in m_all before the first row is given.
class XlsRowReader : public RowReader {
public:
    XlsRowReader(std::shared_ptr<const XlsShared> shared, int sheet) : m_shared(std::move(shared))
    {
        const SheetEntry &entry = m_shared->sheets[size_t(sheet)];
        // The reader stays without a stream here. That works because next() looks at m_done before
        // it touches m_stream.
        if (entry.type != 0 && entry.type != 1) {
            m_done = true;   // a chart or a module: no cells
            return;
        }
        // The check runs through a stream of its own, so the one opened next still starts at the
        // sheet's first record.
        m_unordered = !m_shared->rowsInOrder(sheet);
        m_stream = std::make_unique<RecordStream>(m_shared->openSheet(sheet));
        m_depth = 1;
    }

    bool next(Row &row) override
    {
        quint16 id;
        QByteArray data;
        // This runs once, as the loop ends only with m_done set. The map is sorted by row index,
        // so the rows come out ascending however they were stored.
        if (m_unordered && !m_done) {
            // Cells out of row order: the sheet is gathered whole, then given row by row.
            while (!m_done) {
                if (!m_stream->next(id, data))
                    finish();
                else
                    record(id, data);
            }
            for (auto &[index, r] : m_all)
                m_ready.push_back(std::move(r));
            m_all.clear();
        }
        // A row is complete only when a cell of a later row, or the end, has been seen, so several
        // records may be needed for one row. A stream that stops without the sheet's EOF is
        // accepted, and what was gathered is still returned.
        while (m_ready.empty() && !m_done) {
            if (!m_stream->next(id, data)) {
                finish();
                break;
            }
            record(id, data);
        }
        if (m_ready.empty())
            return false;
        row = std::move(m_ready.front());
        m_ready.pop_front();
        return true;
    }

private:
    // The pending string formula must be settled first: its cell may belong to the last row or
    // start a new one, and would be lost once m_row is handed over.
    void finish()
    {
        flushString();
        if (!m_row.cells.empty())
            m_ready.push_back(std::move(m_row));
        m_row = Row();
        m_done = true;
    }

    void record(quint16 id, const QByteArray &data)
    {
        if (id == kBof) {
            ++m_depth;   // an embedded chart's records, up to its own EOF
            return;
        }
        if (id == kEof) {
            // An embedded chart's EOF only brings the depth back to 1, and the sheet's cells go on
            // after it.
            if (--m_depth == 0)
                finish();
            return;
        }
        if (m_depth != 1)
            return;
        // Another record means that the STRING will not come. The pending cell has to be stored
        // before the new one, or the cells would arrive out of order.
        if (m_waiting && id != kString && id != kShrFmla && id != kArray && id != kTable)
            flushString();
        Bytes b(m_shared->path, id, data);
        switch (id) {
        case kNumber: {
            // Initialisers within one declaration are evaluated from left to right, so the fields
            // are read in file order. The same calls written as arguments of one function would
            // have no fixed order.
            const int r = b.u16(), c = b.u16(), xf = b.u16();
            Cell cell;
            setNumberCell(cell, b.f64(), style(xf), m_shared->date1904);
            put(r, c, std::move(cell));
            break;
        }
        case kRk: {
            const int r = b.u16(), c = b.u16(), xf = b.u16();
            Cell cell;
            setNumberCell(cell, rkValue(b.u32()), style(xf), m_shared->date1904);
            put(r, c, std::move(cell));
            break;
        }
        case kMulRk: {
            const int r = b.u16(), first = b.u16();
            // After the row and the first column come entries of six bytes (format and RK value),
            // then two bytes for the last column. Any other size is refused by asking for one byte
            // more than there is. A 24-byte record leaves 20 here, so (20 - 2) / 6 makes 3 cells.
            if (b.remaining() < 2 || (b.remaining() - 2) % 6 != 0)
                b.need(b.remaining() + 1);
            const int count = (b.remaining() - 2) / 6;
            for (int i = 0; i < count; ++i) {
                const int xf = b.u16();
                Cell cell;
                setNumberCell(cell, rkValue(b.u32()), style(xf), m_shared->date1904);
                put(r, first + i, std::move(cell));
            }
            // With first column 2 and 3 cells, the record must close with column 4.
            if (b.u16() != first + count - 1)
                throw WorkbookError(corrupt(m_shared->path, QStringLiteral("a MULRK record of row %1 holds a column count that disagrees with its last column").arg(r + 1)));
            break;
        }
        case kLabelSst: {
            const int r = b.u16(), c = b.u16(), xf = b.u16();
            const quint32 i = b.u32();
            // The table may hold fewer strings than its header announced, so the index is checked
            // against what was really read.
            if (i >= m_shared->strings.size())
                throw WorkbookError(corrupt(m_shared->path, QStringLiteral("a cell refers to shared string %1, which does not exist").arg(i)));
            Cell cell;
            cell.type = CellType::Text;
            cell.text = m_shared->strings.at(i);
            applyStyle(cell, style(xf));
            put(r, c, std::move(cell));
            break;
        }
        case kLabel:
        // Both records carry their text themselves, with a two-byte count. Formatting data that
        // follows the text in an RSTRING is left unread.
        case kRString: {
            const int r = b.u16(), c = b.u16(), xf = b.u16();
            Cell cell;
            cell.type = CellType::Text;
            cell.text = unicodeString(b, 2);
            applyStyle(cell, style(xf));
            put(r, c, std::move(cell));
            break;
        }
        case kBoolErr: {
            const int r = b.u16(), c = b.u16(), xf = b.u16();
            const quint8 value = b.u8(), isError = b.u8();
            Cell cell;
            if (isError) {
                cell.type = CellType::Error;
                cell.text = errorText(value);
            } else {
                setBoolean(cell, value != 0);
            }
            applyStyle(cell, style(xf));
            put(r, c, std::move(cell));
            break;
        }
        case kFormula: {
            const int r = b.u16(), c = b.u16(), xf = b.u16();
            b.need(8);
            const auto *v = reinterpret_cast<const uchar *>(b.here());
            Cell cell;
            cell.isFormula = true;
            // The eight bytes hold either a double or, when the last two are FF, a tagged result:
            // byte 0 is the kind and byte 2 the value. 01 00 01 00 00 00 FF FF is TRUE, and 02 00
            // 07 00 00 00 FF FF is #DIV/0!. As a double such a pattern would be a NaN.
            if (v[6] == 0xFF && v[7] == 0xFF) {
                b.skip(8);
                // The style goes on before the switch, because a string result moves the cell into
                // m_waitCell, and the STRING record names no format.
                applyStyle(cell, style(xf));
                switch (v[0]) {
                case 0:   // a string, in the STRING record that follows
                    // The cell is held back and not put yet; either the STRING case or
                    // flushString() completes it.
                    m_waiting = true;
                    m_waitRow = r;
                    m_waitCol = c;
                    m_waitCell = std::move(cell);
                    return;
                case 1:
                    setBoolean(cell, v[2] != 0);
                    break;
                case 2:
                    cell.type = CellType::Error;
                    cell.text = errorText(v[2]);
                    break;
                default:   // 3: an empty string
                    cell.type = CellType::Text;
                    break;
                }
            } else {
                setNumberCell(cell, b.f64(), style(xf), m_shared->date1904);
            }
            put(r, c, std::move(cell));
            break;
        }
        case kString: {
            if (!m_waiting)
                break;   // a STRING without its formula carries no cell
            m_waitCell.type = CellType::Text;
            // A long result may run on in CONTINUE records. withContinues() takes them from the
            // stream, so the main loop does not meet them again.
            m_waitCell.text = QString::fromUtf8(Continued(m_shared->path, id, m_stream->withContinues(data)).string());
            m_waiting = false;
            put(m_waitRow, m_waitCol, std::move(m_waitCell));
            break;
        }
        default:
            break;   // BLANK, MULBLANK, ROW, formatting...: no value
        }
    }

    void flushString()
    {
        if (!m_waiting)
            return;
        // The STRING record is missing: the formula's text is unknown, taken as empty.
        m_waiting = false;
        m_waitCell.type = CellType::Text;
        put(m_waitRow, m_waitCol, std::move(m_waitCell));
    }

    // Null for a format index beyond the XF table; applyStyle() then leaves the cell's format
    // fields as they are. The pointer stays valid because the table no longer changes after
    // opening.
    const NumberStyle *style(int xf) const
    {
        return size_t(xf) < m_shared->styles.size() ? &m_shared->styles[size_t(xf)] : nullptr;
    }
    static void applyStyle(Cell &c, const NumberStyle *s)
    {
        if (s) {
            c.numFmtId = s->numFmtId;
            c.numberFormat = s->code;
            c.isPercent = s->percent;
        }
    }

    // Takes zero-based positions, while the messages show them from 1. The limits are tested
    // before anything is stored, so a bad position cannot make the reader gather rows outside
    // them.
    void put(int r, int c, Cell cell)
    {
        if (c >= kBiffColumns || c >= m_shared->options.maxColumns)
            throw WorkbookError(QStringLiteral("%1: cell column %2 is beyond the sheet's limit; the file looks corrupt").arg(m_shared->path).arg(c + 1));
        if (r >= m_shared->options.maxRows)
            throw WorkbookError(QStringLiteral("%1: row %2 is beyond the sheet's limit; the file looks corrupt").arg(m_shared->path).arg(r + 1));
        if (m_unordered) {
            // The entry is created by the first cell of its row; later cells of that row, wherever
            // they stand in the sheet, join it.
            Row &into = m_all[r];
            into.index = r;
            into.put(c, std::move(cell));
            return;
        }
        // A cell with another row number closes the current row. Going back is refused, since the
        // earlier row may already have been handed out.
        if (m_row.index != r) {
            if (r < m_row.index)
                throw WorkbookError(corrupt(m_shared->path, QStringLiteral("a cell of row %1 comes after row %2").arg(r + 1).arg(m_row.index + 1)));
            if (!m_row.cells.empty())
                m_ready.push_back(std::move(m_row));
            m_row = Row();
            m_row.index = r;
        }
        m_row.put(c, std::move(cell));
    }

    std::shared_ptr<const XlsShared> m_shared;
    std::unique_ptr<RecordStream> m_stream;
    bool m_unordered = false;
    std::map<int, Row> m_all;   // the whole sheet, when its cells are out of row order
    int m_depth = 0;
    bool m_done = false;
    Row m_row;
    // One record can complete two rows: with row 1 being gathered and a string formula of row 2
    // waiting, a number in row 3 first flushes the formula, closing row 1, and then closes row 2.
    std::deque<Row> m_ready;
    bool m_waiting = false;   // a string formula waiting for its STRING record
    int m_waitRow = 0;
    int m_waitCol = 0;
    Cell m_waitCell;
};

// Opening happens entirely in the constructor, which throws if the file cannot be used. The
// compound file must be opened first, because readGlobals() needs the stream index found there.
class XlsWorkbook : public Workbook {
public:
    XlsWorkbook(const QString &path, const OpenOptions &options) : m_shared(std::make_shared<XlsShared>(path, options))
    {
        openCompoundFile();
        readGlobals();
    }

    WorkbookFormat format() const override { return WorkbookFormat::Xls; }
    QStringList sheetNames() const override
    {
        QStringList names;
        for (const SheetEntry &s : m_shared->sheets)
            names << s.name;
        return names;
    }
    DateSystem dateSystem() const override { return m_shared->date1904 ? DateSystem::D1904 : DateSystem::D1900; }
    // Each call gives an independent reader that starts at the sheet's first row. The index refers
    // to the order of sheetNames(), which includes charts and modules; those give no rows.
    std::unique_ptr<RowReader> rows(int sheet) const override
    {
        if (sheet < 0 || size_t(sheet) >= m_shared->sheets.size())
            throw WorkbookError(QStringLiteral("%1: no sheet %2").arg(m_shared->path).arg(sheet));
        return std::make_unique<XlsRowReader>(m_shared, sheet);
    }

private:
    void openCompoundFile()
    {
        XlsShared &s = *m_shared;
        // Builds the error but leaves the throw to the caller, adding what libgsf has logged so
        // far to the reason.
        const auto fail = [&](const QString &why, const GsfCall &call) {
            QStringList all;
            if (!why.isEmpty())
                all << why;
            all << call.messages();
            return WorkbookError(QStringLiteral("%1: not a readable Excel 97-2003 workbook (%2)").arg(s.path, all.join(QStringLiteral("; "))));
        };
        // Lives to the end of the function, so messages from listing the children can still appear
        // in the last error below.
        GsfCall call;
        GError *err = nullptr;
        s.file.reset(gsf_input_stdio_new(QFile::encodeName(s.path).constData(), &err));
        if (!s.file) {
            // The text is copied before g_clear_error() frees it.
            const QString why = err ? QString::fromUtf8(err->message) : QString();
            g_clear_error(&err);
            throw WorkbookError(QStringLiteral("%1: cannot be opened (%2)").arg(s.path, why));
        }
        s.ole.reset(gsf_infile_msole_new(s.file.get(), &err));
        if (!s.ole || !call.messages().isEmpty()) {
            const QString why = err ? QString::fromUtf8(err->message) : QString();
            g_clear_error(&err);
            throw fail(why.isEmpty() ? QStringLiteral("damaged compound file") : why, call);
        }
        int book = -1;
        bool encrypted = false;
        const int n = gsf_infile_num_children(s.ole.get());
        for (int i = 0; i < n; ++i) {
            const QString name = QString::fromUtf8(gsf_infile_name_by_index(s.ole.get(), i));
            if (name.compare(QLatin1String("Workbook"), Qt::CaseInsensitive) == 0)
                s.workbookChild = i;
            else if (name.compare(QLatin1String("Book"), Qt::CaseInsensitive) == 0)
                book = i;
            else if (name == QLatin1String("EncryptedPackage"))
                encrypted = true;   // an .xlsx protected by a password is kept in a compound file
        }
        // The Workbook stream has priority: a file that also holds an EncryptedPackage or Book
        // entry is still read through it.
        if (encrypted && s.workbookChild < 0)
            throw WorkbookError(QStringLiteral("%1: the workbook is protected by a password").arg(s.path));
        if (s.workbookChild < 0 && book >= 0) {
            // Excel 5.0 to 95: find the version its BOF names.
            s.workbookChild = book;
            RecordStream stream = s.openStream();
            quint16 id;
            QByteArray data;
            // Used when the first record cannot supply a version.
            quint16 version = 0x0500;
            if (stream.next(id, data) && data.size() >= 2)
                version = quint16(uchar(data[0]) | uchar(data[1]) << 8);
            throw oldBiffError(s.path, version);
        }
        if (s.workbookChild < 0)
            throw fail(QStringLiteral("no workbook stream in the file"), call);
    }

    void readGlobals()
    {
        XlsShared &s = *m_shared;
        RecordStream stream = s.openStream();
        quint16 id;
        QByteArray data;
        if (!stream.next(id, data) || id != kBof || data.size() < 4)
            throw WorkbookError(corrupt(s.path, QStringLiteral("the workbook stream does not begin with a BOF record")));
        {
            Bytes b(s.path, id, data);
            const quint16 version = b.u16();
            const quint16 kind = b.u16();
            // The version is tested before the kind, so an older workbook is reported as such and
            // not as a corrupt file.
            if (version != 0x0600)
                throw oldBiffError(s.path, version);
            if (kind != 0x0005)
                throw WorkbookError(corrupt(s.path, QStringLiteral("the workbook stream begins with no workbook globals")));
        }
        // Formats and XF records are collected separately and joined only after the globals end,
        // so it does not matter which of them comes first in the file.
        QHash<int, QString> formats;
        std::vector<int> xfFormats;
        for (;;) {
            if (!stream.next(id, data))
                throw WorkbookError(corrupt(s.path, QStringLiteral("the workbook globals have no end")));
            if (id == kEof)
                break;
            Bytes b(s.path, id, data);
            switch (id) {
            // The records after a FILEPASS are encrypted, so reading has to stop here.
            case kFilePass:
                throw WorkbookError(QStringLiteral("%1: the workbook is protected by a password").arg(s.path));
            case kDate1904:
                s.date1904 = b.u16() != 0;
                break;
            case kBoundSheet: {
                SheetEntry e;
                e.offset = b.u32();
                b.u8();   // visibility
                e.type = b.u8();
                e.name = unicodeString(b, 1);
                s.sheets.push_back(std::move(e));
                break;
            }
            case kFormat: {
                const int ifmt = b.u16();
                formats.insert(ifmt, unicodeString(b, 2));
                break;
            }
            case kXf:
                b.u16();   // font
                // Cells refer to an XF by its position among these records, so every one must be
                // added, in file order.
                xfFormats.push_back(b.u16());
                break;
            case kSst: {
                b.u32();   // total references
                const quint32 unique = b.u32();
                // The first eight bytes, the two counts, were read above and are cut off, so the
                // strings start at the beginning of the first part.
                Continued c(s.path, kSst, stream.withContinues(data.mid(8)));
                // The announced count is only an upper limit and no memory is reserved from it: an
                // inflated count ends with the data. A cell pointing beyond the strings read is
                // refused when its LABELSST record is met.
                for (quint32 i = 0; i < unique && !c.atEnd(); ++i)
                    s.strings.add(c.string());
                break;
            }
            default:
                break;
            }
        }
        s.styles.reserve(xfFormats.size());
        // Keeps the order of the XF records, so styles[i] is the style of XF i.
        for (int f : xfFormats)
            s.styles.push_back(numberStyle(f, formats));
    }

    // Writable only through the workbook while it opens; the readers receive it as const.
    std::shared_ptr<XlsShared> m_shared;
};

}  // namespace

// Never returns null: a file that cannot be read ends in an exception from the constructor.
std::unique_ptr<Workbook> openXls(const QString &path, const OpenOptions &options)
{
    return std::make_unique<XlsWorkbook>(path, options);
}

}  // namespace workbook::detail
