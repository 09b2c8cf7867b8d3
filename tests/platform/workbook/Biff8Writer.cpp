/*
 * Builds BIFF8 .xls workbooks record by record for tests. Cell calls append finished records to
 * the buffer of their sheet, while formats, XF entries and shared strings are gathered separately.
 * stream() joins these into the workbook stream, with the globals first and then the sheets, and
 * save() wraps it in a compound file through libgsf. A sheet must be added before its cells,
 * because the cell calls use its number as an index without a check.
 */
#include "tests/platform/workbook/Biff8Writer.h"

#include <QFile>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstring>
#include <stdexcept>

namespace wbtest {

namespace {

// Writes the low 16 bits, low byte first; higher bits are dropped silently.
void u16(QByteArray &b, int v)
{
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
void u32(QByteArray &b, quint32 v)
{
    u16(b, int(v & 0xFFFF));
    u16(b, int(v >> 16));
}
// Copies the bits of the double and writes them through shifts, low half first, as the format
// wants them.
void f64(QByteArray &b, double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    u32(b, quint32(bits));
    u32(b, quint32(bits >> 32));
}
// One character above 0xFF makes the whole string two bytes per character.
bool fitsLatin1(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}
// With wide false the upper byte is cut, so the caller must have checked fitsLatin1. Positions
// count UTF-16 units, so a surrogate pair takes two.
void chars(QByteArray &b, const QString &s, int from, int count, bool wide)
{
    for (int i = from; i < from + count; ++i) {
        if (wide)
            u16(b, s.at(i).unicode());
        else
            b.append(char(s.at(i).unicode()));
    }
}
// A string within one record, its count on lengthBytes.
void unicodeString(QByteArray &b, const QString &s, int lengthBytes)
{
    const bool wide = !fitsLatin1(s);
    // A one-byte count holds at most 255 characters; longer text would get a wrong count.
    if (lengthBytes == 1)
        b.append(char(s.size()));
    else
        u16(b, int(s.size()));
    b.append(char(wide ? 1 : 0));
    chars(b, s, 0, int(s.size()), wide);
}

}  // namespace

Biff8Writer::Biff8Writer(bool date1904) : m_1904(date1904)
{
    // XF 0 exists from the start, so cells may use 0 and the first addXf returns 1.
    m_xfs.push_back(0);
}

// An RK value keeps the upper 30 bits of the double, so it is exact when the other 34 are zero:
// 1.0 gives 0x3FF00000. Bit 0 tells the reader to divide by 100. The value is not multiplied here:
// for 1.23 the caller passes 123 with hundredths set.
quint32 Biff8Writer::rkDouble(double v, bool hundredths)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    return quint32(bits >> 32) & 0xFFFFFFFCu | (hundredths ? 1u : 0u);
}

int Biff8Writer::addFormat(const QString &code)
{
    // Ids below 164 are left to the built-in formats. The same code added twice gets two ids.
    const int id = 164 + int(m_formats.size());
    m_formats.emplace_back(id, code);
    return id;
}

int Biff8Writer::addXf(int formatId)
{
    m_xfs.push_back(formatId);
    return int(m_xfs.size()) - 1;
}

int Biff8Writer::addSheet(const QString &name)
{
    m_sheetNames.push_back(name);
    m_sheets.emplace_back();
    return int(m_sheets.size()) - 1;
}

// The header is the id and a 16-bit length. Nothing is split here, so the payload must fit in one
// record; sst() does its own splitting.
QByteArray Biff8Writer::rec(quint16 id, const QByteArray &payload)
{
    QByteArray b;
    u16(b, id);
    u16(b, int(payload.size()));
    return b + payload;
}

QByteArray Biff8Writer::cellHead(int row, int col, int xf) const
{
    QByteArray b;
    u16(b, row);
    u16(b, col);
    u16(b, xf);
    return b;
}

void Biff8Writer::record(int sheet, quint16 id, const QByteArray &payload)
{
    m_sheets[size_t(sheet)] += rec(id, payload);
}

// Adds the bytes without a header, so the caller supplies complete records or deliberately odd
// ones.
void Biff8Writer::raw(int sheet, const QByteArray &bytes)
{
    m_sheets[size_t(sheet)] += bytes;
}

void Biff8Writer::number(int sheet, int row, int col, double value, int xf)
{
    QByteArray b = cellHead(row, col, xf);
    f64(b, value);
    record(sheet, 0x0203, b);
}

void Biff8Writer::rk(int sheet, int row, int col, quint32 rk, int xf)
{
    QByteArray b = cellHead(row, col, xf);
    u32(b, rk);
    record(sheet, 0x027E, b);
}

// Holds neighbouring cells of one row, each with its own XF and RK value. The record ends with the
// last column: three cells from column 2 end at 4.
void Biff8Writer::mulrk(int sheet, int row, int firstCol, const std::vector<std::pair<int, quint32>> &xfAndRk)
{
    QByteArray b;
    u16(b, row);
    u16(b, firstCol);
    for (const auto &[xf, rk] : xfAndRk) {
        u16(b, xf);
        u32(b, rk);
    }
    u16(b, firstCol + int(xfAndRk.size()) - 1);
    record(sheet, 0x00BD, b);
}

void Biff8Writer::text(int sheet, int row, int col, const QString &text, int xf)
{
    int index = m_stringIndex.value(text, -1);
    if (index < 0) {
        index = int(m_strings.size());
        m_strings.push_back(text);
        m_stringIndex.insert(text, index);
    }
    // Counts each use, repeats included: two cells with the same text give one string and two
    // references.
    ++m_references;
    QByteArray b = cellHead(row, col, xf);
    u32(b, quint32(index));
    record(sheet, 0x00FD, b);
}

// Stores the text in the cell record itself, so the shared table and its counts are untouched.
void Biff8Writer::inlineText(int sheet, int row, int col, const QString &text, int xf)
{
    QByteArray b = cellHead(row, col, xf);
    unicodeString(b, text, 2);
    record(sheet, 0x0204, b);
}

void Biff8Writer::boolErr(int sheet, int row, int col, quint8 value, bool isError, int xf)
{
    QByteArray b = cellHead(row, col, xf);
    b.append(char(value)).append(char(isError ? 1 : 0));
    record(sheet, 0x0205, b);
}

namespace {
// The formula's own tokens are never read back: a constant 1 (tInt).
QByteArray formulaTail()
{
    // The length 3 covers the token byte and the two bytes of its integer; a change to the token
    // must change it too.
    QByteArray b;
    u16(b, 0);    // flags
    u32(b, 0);    // chn
    u16(b, 3);    // cce
    b.append(char(0x1E));
    u16(b, 1);
    return b;
}
}  // namespace

void Biff8Writer::formula(int sheet, int row, int col, double value, int xf)
{
    QByteArray b = cellHead(row, col, xf);
    f64(b, value);
    record(sheet, 0x0006, b + formulaTail());
}

void Biff8Writer::formulaSpecial(int sheet, int row, int col, quint8 type, quint8 value, int xf)
{
    QByteArray b = cellHead(row, col, xf);
    b.append(char(type)).append('\0').append(char(value)).append('\0').append('\0').append('\0');
    // FF FF at the end of the eight result bytes marks them as no number. The first byte then
    // gives the type and the third the value.
    b.append('\xFF').append('\xFF');
    record(sheet, 0x0006, b + formulaTail());
}

void Biff8Writer::formulaString(int sheet, int row, int col, const QString &text, int xf)
{
    // Type 0 announces a string result, whose text follows in a record of its own. That record
    // must come directly after the formula.
    formulaSpecial(sheet, row, col, 0, 0, xf);
    QByteArray s;
    unicodeString(s, text, 2);
    record(sheet, 0x0207, s);
}

QByteArray Biff8Writer::sst() const
{
    // Records of at most maxRecordData bytes; a string's characters that do not fit go on in a
    // CONTINUE record that starts with the option byte again.
    QByteArray out;
    QByteArray cur;
    u32(cur, quint32(m_references));
    u32(cur, quint32(m_strings.size()));
    quint16 id = 0x00FC;
    // The first record written gets the table's id, and those after it get the CONTINUE id.
    const auto flush = [&] {
        out += rec(id, cur);
        cur.clear();
        id = 0x003C;
    };
    for (const QString &s : m_strings) {
        bool wide = !fitsLatin1(s);
        int w = wide ? 2 : 1;
        // Count, option byte and at least one character must fit together, so a string's header is
        // never separated from its first character.
        if (cur.size() + 3 + w > maxRecordData)
            flush();
        u16(cur, int(s.size()));
        cur.append(char(wide ? 1 : 0));
        int done = 0;
        while (done < s.size()) {
            // Room is counted in whole characters. With two-byte characters an odd last byte stays
            // unused, so no character is cut in half.
            int room = int(maxRecordData - cur.size()) / w;
            if (room == 0) {
                flush();
                // The width may change in the middle of a string because each continuation has its
                // own option byte. done counts characters, not bytes, so it stays right.
                if (widenContinuations) {
                    wide = true;
                    w = 2;
                }
                cur.append(char(wide ? 1 : 0));
                room = int(maxRecordData - cur.size()) / w;
            }
            const int n = std::min<int>(room, int(s.size()) - done);
            chars(cur, s, done, n, wide);
            done += n;
        }
    }
    // Runs without strings too, giving a table with both counts at zero.
    flush();
    return out;
}

QByteArray Biff8Writer::stream() const
{
    // The length is the same for both kinds, 20 bytes with the header, which the offset sums below
    // rely on.
    const auto bof = [](int kind) {
        QByteArray b;
        u16(b, 0x0600);
        u16(b, kind);
        u16(b, 0x0DBB);
        u16(b, 0x07CC);
        u32(b, 0);
        u32(b, 0x06);
        return rec(0x0809, b);
    };
    QByteArray head = bof(0x0005);
    if (m_1904) {
        QByteArray b;
        u16(b, 1);
        head += rec(0x0022, b);
    }
    for (const auto &[id, code] : m_formats) {
        QByteArray b;
        u16(b, id);
        unicodeString(b, code, 2);
        head += rec(0x041E, b);
    }
    for (int f : m_xfs) {
        QByteArray b;
        u16(b, 0);
        u16(b, f);
        b.append(QByteArray(16, '\0'));
        head += rec(0x00E0, b);
    }
    const QByteArray strings = sst();
    const QByteArray eof = rec(0x000A, {});
    // Offsets of the sheets: after the globals, whose size does not depend on them.
    qint64 globalsSize = head.size() + strings.size() + eof.size();
    // Measures the sheet records with offset 0. The offset field has a fixed four bytes, so the
    // real ones are equally long; the 4 added is the record header.
    for (const QString &name : m_sheetNames) {
        QByteArray b;
        u32(b, 0);
        b.append('\0').append('\0');
        unicodeString(b, name, 1);
        globalsSize += 4 + b.size();
    }
    QByteArray out = head;
    qint64 at = globalsSize;
    for (size_t i = 0; i < m_sheetNames.size(); ++i) {
        QByteArray b;
        u32(b, quint32(at));
        b.append('\0').append('\0');
        unicodeString(b, m_sheetNames[i], 1);
        out += rec(0x0085, b);
        // Must match what is written for a sheet at the end. An empty sheet takes 24 bytes: 20 for
        // its BOF and 4 for its EOF.
        at += bof(0x0010).size() + m_sheets[i].size() + eof.size();
    }
    out += strings + eof;
    for (const QByteArray &sheet : m_sheets)
        out += bof(0x0010) + sheet + eof;
    return out;
}

void Biff8Writer::save(const QString &path) const
{
    saveStream(path, stream());
}

void Biff8Writer::saveStream(const QString &path, const QByteArray &stream, const char *name)
{
    gsf_init();
    GError *err = nullptr;
    GsfOutput *file = gsf_output_stdio_new(QFile::encodeName(path).constData(), &err);
    if (!file) {
        g_clear_error(&err);
        throw std::runtime_error("cannot create the .xls file");
    }
    GsfOutfile *ole = gsf_outfile_msole_new(file);
    GsfOutput *child = gsf_outfile_new_child(ole, name, FALSE);
    // The result is kept and thrown on only after everything is closed and released, so a failed
    // write leaks nothing.
    const bool ok = gsf_output_write(child, size_t(stream.size()), reinterpret_cast<const guint8 *>(stream.constData()));
    // The stream is closed before its container, which completes the compound file when it closes.
    gsf_output_close(child);
    g_object_unref(child);
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);   // closing the compound file closed the file under it
    g_object_unref(file);
    if (!ok)
        throw std::runtime_error("cannot write the .xls file");
}

}  // namespace wbtest
