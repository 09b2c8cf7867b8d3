#pragma once
// Reading delimited and fixed-width text files as decoded lines.
//
// Lines end at CR LF, LF or CR; the terminators are not part of the line, and a terminator at the
// very end of the file does not start one more (empty) line. A byte order mark is removed before
// any line is seen, and when it names another encoding than the one asked for, the mark wins (a
// UTF-16 file read as UTF-8 would be nothing but noise). Splitting lines into fields, NUL removal
// and the joining of records broken over several lines belong to the caller: these classes give
// raw lines.

#include "platform/error/Error.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace workbook {

class TextFileError : public tarsel::Error {
public:
    using Error::Error;
};

struct TextEncoding {
    enum Kind { Utf8, Utf16LE, Utf16BE, Ascii, CodePage };
    Kind kind = Utf8;
    int codePage = 0;   // CodePage only; 0 is the system's ANSI code page, CP1252 here

    // From a filter's encoding text, compared exactly: "ANSI" (CP1252), "ASCII", "CP" + number
    // (not a number: code page 0), beginning with "UNICODE" (UTF-16 LE), anything else UTF-8.
    static TextEncoding fromName(const QString &name);
    static TextEncoding utf8() { return {}; }
    static TextEncoding cp(int page) { return {CodePage, page}; }

    // The iconv name of a code page ("CP1252", "ISO-8859-1", "UTF-8"...).
    QByteArray iconvName() const;
    // Bytes a line break takes in this encoding's code units (2 for UTF-16, else 1).
    int unitSize() const { return (kind == Utf16LE || kind == Utf16BE) ? 2 : 1; }
    bool operator==(const TextEncoding &o) const { return kind == o.kind && codePage == o.codePage; }
};

// The encoding a byte order mark at the start of data names, and the mark's length (0 when none).
struct BomInfo {
    bool found = false;
    TextEncoding encoding;
    int length = 0;
};
BomInfo detectBom(const char *data, qint64 size);

// Incremental decoder: bytes may be cut anywhere, a sequence split over two calls is kept.
// Bytes that do not decode give U+FFFD (ASCII: bytes above 127 give '?').
class TextDecoder {
public:
    explicit TextDecoder(TextEncoding encoding);
    ~TextDecoder();
    TextDecoder(const TextDecoder &) = delete;
    TextDecoder &operator=(const TextDecoder &) = delete;

    void decode(const char *data, qint64 size, QString &out);   // appends to out
    void finish(QString &out);                                   // an unfinished sequence at the end
    void reset();                                                // forget any state, as if new
    TextEncoding encoding() const { return m_encoding; }

private:
    struct Impl;
    TextEncoding m_encoding;
    std::unique_ptr<Impl> d;
};

// Forward-only reader: memory stays flat whatever the file's size.
class TextLineReader {
public:
    // Throws TextFileError when the file cannot be opened or the code page is unknown.
    TextLineReader(const QString &path, TextEncoding encoding, int bufferBytes = 64 * 1024);
    ~TextLineReader();

    bool next(QString &line);            // false at the end of the file
    int lineNumber() const { return m_lineNumber; }   // of the line read last, -1 before the first
    void rewind();                        // back to line 0
    // The lines next() would give from the start, counted without building them; rewound after.
    int countLines();
    TextEncoding encoding() const { return m_effective; }   // after the byte order mark
    bool bomFound() const { return m_bomFound; }

private:
    bool fill();
    qint64 readBytes(char *data, qint64 max); // from the file; TextFileError on a read error
    // The next line's place in m_text (valid until the next fill); false at the end of the file.
    bool advance(qsizetype &start, qsizetype &length);

    QFile m_file;
    TextEncoding m_asked;
    TextEncoding m_effective;
    bool m_bomFound = false;
    int m_bufferBytes;
    std::unique_ptr<TextDecoder> m_decoder;
    QString m_text;        // decoded, not yet split
    qsizetype m_pos = 0;
    bool m_eof = false;
    bool m_skipLf = false;  // the previous line ended with CR at the end of a chunk
    qsizetype m_scanned = 0;  // m_text before this holds no line break after m_pos
    int m_lineNumber = -1;
    QByteArray m_chunk;
};

// The whole file mapped in memory with an index of its line starts; each line is decoded when asked.
class MappedTextFile {
public:
    // Throws TextFileError when the file cannot be opened or mapped.
    MappedTextFile(const QString &path, TextEncoding encoding);
    ~MappedTextFile();

    int lineCount() const { return int(m_starts.size()); }
    QString line(int index) const;        // '' beyond the last line (or before the first)
    TextEncoding encoding() const { return m_effective; }
    bool bomFound() const { return m_bomFound; }

private:
    QFile m_file;
    const uchar *m_data = nullptr;
    qint64 m_size = 0;
    TextEncoding m_effective;
    bool m_bomFound = false;
    std::vector<qint64> m_starts;   // byte offset of each line's first byte
    std::vector<qint64> m_ends;     // byte offset just after each line's last byte (terminator excluded)
    mutable std::unique_ptr<TextDecoder> m_decoder;   // reused: opening an iconv converter per line is slow
};

// Every line of the file in memory (the line-list reader). Throws TextFileError.
QStringList readTextLines(const QString &path, TextEncoding encoding, bool *bomFound = nullptr);

// Splits decoded text into lines by the rules above.
QStringList splitLines(const QString &text);

}  // namespace workbook
