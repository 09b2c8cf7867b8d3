// Text files: encodings, byte order marks, line breaks, and the three ways of reading lines
// (line list, forward stream, memory map), which must agree line for line.

#include "platform/workbook/TextFile.h"
#include "tests/platform/workbook/WorkbookTestSupport.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace workbook;

// The tests write known bytes to a file and compare the lines that the readers return. The
// encoding asked for is only a starting point, since a byte order mark in the file overrides it.
// TextLineReader is run with tiny buffers so that characters and line breaks are cut between
// chunks, and its count, its forward reading and its rewinding must agree. Line numbers start at
// zero, with -1 before the first line. Failures arrive as TextFileError from the constructors.
TEST(TextEncodingNames, AsTheFiltersWriteThem)
{
    EXPECT_EQ(TextEncoding::fromName("ANSI"), TextEncoding::cp(1252));
    EXPECT_EQ(TextEncoding::fromName("ASCII").kind, TextEncoding::Ascii);
    EXPECT_EQ(TextEncoding::fromName("CP850"), TextEncoding::cp(850));
    // A code page number that cannot be parsed becomes 0, and iconvName below turns 0 into CP1252,
    // so an unreadable name ends up as the Windows default.
    EXPECT_EQ(TextEncoding::fromName("CPXX"), TextEncoding::cp(0));
    EXPECT_EQ(TextEncoding::fromName("UNICODE").kind, TextEncoding::Utf16LE);
    EXPECT_EQ(TextEncoding::fromName("UNICODEFFFE").kind, TextEncoding::Utf16LE);
    EXPECT_EQ(TextEncoding::fromName("UTF8").kind, TextEncoding::Utf8);
    EXPECT_EQ(TextEncoding::fromName("ansi").kind, TextEncoding::Utf8);   // compared exactly
    EXPECT_EQ(TextEncoding::cp(0).iconvName(), "CP1252");
    // Not every code page is written as CP plus its number: 28591 needs its ISO name.
    EXPECT_EQ(TextEncoding::cp(28591).iconvName(), "ISO-8859-1");
}

namespace {

struct Case {
    const char *name;
    QByteArray bytes;
    // What the caller requests; effective is what the reader must report after looking at the
    // file's first bytes.
    TextEncoding asked;
    QStringList lines;
    TextEncoding effective;
    bool bom;
};

std::vector<Case> cases()
{
    const TextEncoding u8 = TextEncoding::utf8(), le{TextEncoding::Utf16LE, 0}, be{TextEncoding::Utf16BE, 0};
    const TextEncoding ansi = TextEncoding::fromName("ANSI");
    // A break ends a line and does not open another: "\r\n" is one empty line, while an empty file
    // or a lone byte order mark has none. Byte strings containing NUL need an explicit length, or
    // they would end at the first one. Literals are split after a hex escape where the next
    // character is a hex digit, as in "\x80" "5", because the escape would swallow it.
    return {
        {"utf8 bom crlf", QByteArray("\xEF\xBB\xBFISRC;Titre\r\nFR1;\xC3\x89t\xC3\xA9\r\n"), u8, {"ISRC;Titre", "FR1;Été"}, u8, true},
        {"utf8 lf no final break", QByteArray("a\nb\n\nc"), u8, {"a", "b", "", "c"}, u8, false},
        {"mixed breaks", QByteArray("a\rb\nc\r\nd\r\re"), u8, {"a", "b", "c", "d", "", "e"}, u8, false},
        {"lf cr is two breaks", QByteArray("a\n\rb"), u8, {"a", "", "b"}, u8, false},
        {"utf16le bom", QByteArray("\xFF\xFE" "a\0\t\0\xE9\0\r\0\n\0" "\xAC\x20\r\0" "z\0", 18), le, {"a\té", "€", "z"}, le, true},
        {"utf16be bom", QByteArray("\xFE\xFF\0a\0\n\0\xE9\0\r", 10), u8, {"a", "é"}, be, true},
        {"cp1252 e-acute and euro", QByteArray("caf\xE9;\x80" "5\r\nNo\xEBl\r"), ansi, {"café;€5", "Noël"}, ansi, false},
        {"utf8 bom wins over ansi", QByteArray("\xEF\xBB\xBF\xC3\xA9"), ansi, {"é"}, u8, true},
        {"ascii", QByteArray("ok\xE9"), TextEncoding::fromName("ASCII"), {"ok?"}, TextEncoding::fromName("ASCII"), false},
        {"empty", QByteArray(), u8, {}, u8, false},
        {"one empty line", QByteArray("\r\n"), u8, {""}, u8, false},
        {"bom only", QByteArray("\xEF\xBB\xBF"), u8, {}, u8, true},
        {"broken utf8", QByteArray("a\xFF" "b"), u8, {QString("a") + QChar(0xFFFD) + "b"}, u8, false},
    };
}

}  // namespace

TEST(TextLines, EveryReaderGivesTheSameLines)
{
    QTemporaryDir dir;
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + "/f.txt";
        wbtest::writeFile(path, c.bytes);

        bool bom = false;
        EXPECT_EQ(readTextLines(path, c.asked, &bom), c.lines);
        EXPECT_EQ(bom, c.bom);

        // An odd size such as 17 can end a chunk in the middle of a two-byte UTF-16 unit, while 64
        // KiB takes each file in one piece.
        for (int buffer : {16, 17, 64 * 1024}) {
            TextLineReader reader(path, c.asked, buffer);
            // Counting reads the whole file, then starts again from the first line.
            EXPECT_EQ(reader.countLines(), int(c.lines.size())) << "buffer " << buffer;
            QStringList got;
            QString line;
            while (reader.next(line))
                got << line;
            EXPECT_EQ(got, c.lines) << "buffer " << buffer;
            EXPECT_EQ(reader.encoding(), c.effective);
            // After the last line the number stays on that line's index: 3 for four lines, and -1
            // when there were none.
            EXPECT_EQ(reader.lineNumber(), int(c.lines.size()) - 1);
        }

        MappedTextFile map(path, c.asked);
        EXPECT_EQ(map.encoding(), c.effective);
        EXPECT_EQ(map.bomFound(), c.bom);
        QStringList got;
        for (int i = 0; i < map.lineCount(); ++i)
            got << map.line(i);
        EXPECT_EQ(got, c.lines);
        // One past the end and -1 are allowed and give an empty string.
        EXPECT_EQ(map.line(map.lineCount()), QString());
        EXPECT_EQ(map.line(-1), QString());
    }
}

TEST(TextLines, SequencesAndBreaksCutByTheBufferSurvive)
{
    // Multi-byte characters, surrogate pairs and CR LF pairs land on every possible chunk edge.
    QString text;
    // The filler runs from 0 to 39 characters (0, 7, 14 and so on, modulo 40), which moves the
    // breaks about. The three kinds of break take turns, and a lone CR is always followed by the
    // letter l, so it can never join an LF into one break.
    for (int i = 0; i < 60; ++i)
        text += QString("l%1 é€😀%2%3").arg(i).arg(QString(i * 7 % 40, u'x')).arg(i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    const QStringList expected = splitLines(text);
    ASSERT_EQ(expected.size(), 60);
    QTemporaryDir dir;
    const struct { QStringConverter::Encoding qt; TextEncoding enc; } encodings[] = {
        {QStringConverter::Utf8, TextEncoding::utf8()},
        {QStringConverter::Utf16LE, {TextEncoding::Utf16LE, 0}},
        {QStringConverter::Utf16BE, {TextEncoding::Utf16BE, 0}},
    };
    for (const auto &e : encodings) {
        // Without the WriteBom flag the encoder writes no byte order mark, so the reader has to
        // rely on the encoding it is given.
        QStringEncoder enc(e.qt);
        const QString path = dir.path() + "/chunks.txt";
        wbtest::writeFile(path, QByteArray(enc(text)));
        // Growing the buffer one byte at a time shifts the chunk edges through the characters and
        // breaks.
        for (int buffer = 16; buffer <= 40; ++buffer) {
            TextLineReader reader(path, e.enc, buffer);
            ASSERT_EQ(reader.countLines(), 60) << "encoding " << int(e.enc.kind) << " buffer " << buffer;
            QStringList got;
            QString line;
            // Each appended copy shares its data with line, so in this pass the reader cannot
            // overwrite the old buffer. The second pass keeps no copies.
            while (reader.next(line))
                got << line;
            ASSERT_EQ(got, expected) << "encoding " << int(e.enc.kind) << " buffer " << buffer;
            // Read again into a string kept by nobody else: its buffer is reused line after line,
            // lines of every length must still come out whole.
            reader.rewind();
            int i = 0;
            while (reader.next(line)) {
                // Stops a reader that returns too many lines before at(i) goes out of range.
                ASSERT_LT(i, expected.size());
                ASSERT_EQ(line, expected.at(i)) << "line " << i;
                ++i;
            }
            ASSERT_EQ(i, expected.size());
        }
        MappedTextFile map(path, e.enc);
        ASSERT_EQ(map.lineCount(), 60);
        EXPECT_EQ(map.line(59), expected.at(59));
    }
    // A code page through iconv, cut the same way.
    const QString path = dir.path() + "/cp.txt";
    QByteArray cp;
    for (int i = 0; i < 40; ++i)
        cp += "caf\xE9 \x80\r\n";
    wbtest::writeFile(path, cp);
    // Each line is 8 bytes long, so with chunks of 17 bytes the cut moves on by one byte within
    // the line each time and reaches every position, including between CR and LF.
    TextLineReader reader(path, TextEncoding::cp(1252), 17);
    QString line;
    int n = 0;
    while (reader.next(line)) {
        ASSERT_EQ(line, "café €");
        ++n;
    }
    EXPECT_EQ(n, 40);
}

TEST(TextLines, CountingAgreesWithReadingOnBrokenBytes)
{
    // UTF-8 lines are counted from the bytes: broken sequences next to line breaks, a second byte
    // order mark, NUL and control bytes must give the count that reading gives.
    const QByteArray texts[] = {
        QByteArray("a\xC3\nb\xE2\x82\r\nc\xF0\x9F\x98"),
        QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"),
        QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\r"),
        QByteArray("\xC0\x8A\xE0\x80\x8D\n\x80\r\r\n"),
        QByteArray("x\0\r\0\n\x01\x0B\x0C", 9),
        QByteArray("\r\n\n\r\r"),
        QByteArray("\xFF"),
    };
    QTemporaryDir dir;
    const QString path = dir.path() + "/broken.txt";
    // No counts are written down: whatever reading returns is the reference for counting.
    for (const QByteArray &bytes : texts) {
        wbtest::writeFile(path, bytes);
        for (TextEncoding enc : {TextEncoding::utf8(), TextEncoding::fromName("ASCII")}) {
            for (int buffer : {16, 17, 4096}) {
                TextLineReader reader(path, enc, buffer);
                QString line;
                int read = 0;
                while (reader.next(line))
                    ++read;
                // Here the count comes after reading to the end, so countLines must go back to the
                // start by itself. It also has to leave the reader before the first line, hence
                // the -1 below.
                EXPECT_EQ(reader.countLines(), read) << bytes.toHex().constData() << " buffer " << buffer;
                EXPECT_EQ(reader.lineNumber(), -1);
            }
        }
    }
}

TEST(TextLines, RewindStartsAgainAfterTheByteOrderMark)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/r.csv";
    wbtest::writeFile(path, "\xEF\xBB\xBFH1;H2\r\n1;2\r\n");
    TextLineReader reader(path, TextEncoding::utf8());
    QString line;
    ASSERT_TRUE(reader.next(line));
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(reader.lineNumber(), 1);
    // The break after the second line opens no third one. rewind must then clear this end state as
    // well as the position.
    EXPECT_FALSE(reader.next(line));
    reader.rewind();
    EXPECT_EQ(reader.lineNumber(), -1);
    ASSERT_TRUE(reader.next(line));
    // The mark must be skipped again after rewinding, or it would stand in front of H1.
    EXPECT_EQ(line, "H1;H2");
}

TEST(TextLines, ErrorsAreClear)
{
    QTemporaryDir dir;
    const QString missing = dir.path() + "/none.txt";
    try {
        TextLineReader r(missing, TextEncoding::utf8());
        FAIL() << "no error";
    } catch (const TextFileError &e) {
        EXPECT_TRUE(e.message().startsWith("Cannot open " + missing));
    }
    const QString path = dir.path() + "/x.txt";
    wbtest::writeFile(path, "a");
    try {
        // The file exists and is readable, so the error can only be about the code page.
        MappedTextFile m(path, TextEncoding::cp(99999));
        FAIL() << "no error";
    } catch (const TextFileError &e) {
        EXPECT_TRUE(e.message().contains("code page 99999"));
    }
}

TEST(TextLines, OneHugeLineIsReadWhole)
{
    // The end of a line longer than the read buffer used to be searched again from its start at
    // every chunk: a 200 MB line took minutes. 24 MB here, in 16 KB chunks.
    QTemporaryDir dir;
    const QString path = dir.path() + "/long.csv";
    // 24 << 20 is 25,165,824 bytes, or 1,536 chunks of 16,384. The semicolon marks a position that
    // can be checked without comparing the whole line.
    QByteArray line(24 << 20, 'a');
    line[1000] = ';';
    {
        // The inner block closes the file, and so flushes it, before the reader opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("head\r\n");
        f.write(line);
        f.write("\r\ntail");
    }
    workbook::TextLineReader reader(path, workbook::TextEncoding::utf8(), 16384);
    QString l;
    ASSERT_TRUE(reader.next(l));
    EXPECT_EQ(l, "head");
    ASSERT_TRUE(reader.next(l));
    // All characters are ASCII, so one byte gives one UTF-16 unit and the sizes can be compared
    // directly.
    EXPECT_EQ(l.size(), line.size());
    EXPECT_EQ(l.at(1000), u';');
    ASSERT_TRUE(reader.next(l));
    EXPECT_EQ(l, "tail");
    EXPECT_FALSE(reader.next(l));
    // "tail" has no break after it and still counts as a line.
    EXPECT_EQ(reader.countLines(), 3);
}
