// .xls (BIFF8): legacy.xls (written by python3-xlwt through make_legacy_xls.py), and workbooks of
// our own BIFF8 writer for what office programs do not write: MULRK, the 1904 system, a shared
// string split across CONTINUE records, every cached formula result, damaged files.

#include "platform/workbook/Workbook.h"
#include "tests/platform/workbook/Biff8Writer.h"
#include "tests/platform/workbook/WorkbookTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace workbook;
using wbtest::Biff8Writer;

namespace {

using wbtest::errorOf;
using wbtest::readEverything;

// Gives each test its own temporary directory and turns a built workbook into a path to open.
// Files saved within one test need distinct names, or the later one takes the place of the
// earlier.
class Xls : public ::testing::Test {
protected:
    QString save(const Biff8Writer &w, const char *name = "w.xls")
    {
        const QString path = dir.path() + "/" + name;
        w.save(path);
        return path;
    }
    // Wraps raw bytes as a stream of a compound file under a chosen stream name, so that a test
    // can damage the bytes first or use a name other than Workbook.
    QString saveStream(const QByteArray &stream, const char *name = "s.xls", const char *streamName = "Workbook")
    {
        const QString path = dir.path() + "/" + name;
        Biff8Writer::saveStream(path, stream, streamName);
        return path;
    }
    QTemporaryDir dir;
};

}  // namespace

TEST(XlsLegacy, SheetsTypedCellsAndFormats)
{
    // The percent and date formats come from the FORMAT and XF records, Booleans from BOOLERR.
    auto book = Workbook::open(wbtest::fixture("legacy.xls"));
    EXPECT_EQ(book->format(), WorkbookFormat::Xls);
    EXPECT_EQ(book->sheetNames(), (QStringList{"Résumé", "Ventes"}));
    EXPECT_EQ(book->dateSystem(), DateSystem::D1900);

    const auto rows = wbtest::readAll(*book, 1);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].cell(0).text, "Distributeur Exemple");
    // Rows without cells are not produced, so a row's place in the vector and its index on the
    // sheet differ: the third row read has index 3.
    EXPECT_EQ(rows[2].index, 3);
    EXPECT_EQ(rows[2].cell(2).text, "Quantité");
    const Row &r = rows[3];
    EXPECT_EQ(r.cell(0).type, CellType::Number);
    EXPECT_EQ(r.cell(0).text, "3760123456789");
    EXPECT_EQ(r.cell(1).text, "Été indien");
    EXPECT_EQ(r.cell(2).text, "12");
    EXPECT_EQ(r.cell(3).number, 34.5);
    // A percent cell keeps its fraction, 0.25 and not 25; the flag and the format alone say that
    // it is shown as a percent.
    EXPECT_EQ(r.cell(4).number, 0.25);
    EXPECT_TRUE(r.cell(4).isPercent);
    EXPECT_EQ(r.cell(4).numberFormat, "0.00%");
    EXPECT_EQ(r.cell(5).type, CellType::Date);
    EXPECT_EQ(r.cell(5).text, "2024-03-15");
    EXPECT_EQ(r.cell(5).numberFormat, "DD/MM/YYYY");
    EXPECT_TRUE(r.cell(6).isFormula);
    EXPECT_EQ(r.cell(7).type, CellType::Boolean);
    EXPECT_EQ(r.cell(7).text, "TRUE");
    EXPECT_EQ(rows[4].cell(1).text, "Nuit € blanche");
    EXPECT_EQ(rows[4].cell(7).text, "FALSE");
}

// A number record names an XF and the XF names a number format; that format alone decides whether
// the value reads as a number, a percent or a date. The same values are given through NUMBER, RK
// and MULRK records, whose decoding differs.
TEST_F(Xls, NumbersRkMulrkAndFormatsFollowTheCellFormat)
{
    Biff8Writer w;
    const int pct = w.addXf(9);                            // built-in 0%, no FORMAT record
    const int pct2 = w.addXf(10);                          // built-in 0.00%
    const int isoDate = w.addXf(14);                       // built-in date
    const int time = w.addXf(21);                          // built-in h:mm:ss
    // addFormat returns the id of a new FORMAT record and addXf returns the index of the XF that
    // uses it; cells refer to the XF, not to the format id.
    const int dmy = w.addXf(w.addFormat("dd/mm/yyyy"));
    const int quotedPct = w.addXf(w.addFormat("0\" %\""));  // a quoted "%" is no percent
    const int custPct = w.addXf(w.addFormat("0.0%"));
    const int s = w.addSheet("Feuille");
    w.number(s, 0, 0, 3760123456789.0);
    w.rk(s, 0, 1, Biff8Writer::rkInteger(-12));
    // An RK value has two flag bits beside its 30 bits of data; the second argument sets the one
    // that divides by 100, so 1234 is stored.
    w.rk(s, 0, 2, Biff8Writer::rkInteger(1234, true));     // 12.34
    // An RK double keeps only the top 30 bits, so the test uses values such as 0.25, 0.5 and
    // 0.125, whose lower bits are zero and which come back exact.
    w.rk(s, 0, 3, Biff8Writer::rkDouble(0.25), pct);
    // One record for row 1 starting at column 2: its seven pairs of XF and RK value fill columns 2
    // to 8. The same 0.5 is a percent in column 3 and a time in column 5.
    w.mulrk(s, 1, 2, {{0, Biff8Writer::rkInteger(7)}, {pct2, Biff8Writer::rkDouble(0.5)}, {isoDate, Biff8Writer::rkInteger(45322)},
                      {time, Biff8Writer::rkDouble(0.5)}, {dmy, Biff8Writer::rkInteger(45323)}, {quotedPct, Biff8Writer::rkInteger(5)},
                      {custPct, Biff8Writer::rkDouble(0.125)}});
    auto book = Workbook::open(save(w));
    const auto rows = wbtest::readAll(*book, 0);
    ASSERT_EQ(rows.size(), 2u);
    const Row &a = rows[0];
    EXPECT_EQ(a.cell(0).text, "3760123456789");
    EXPECT_EQ(a.cell(1).number, -12);
    // The comparison is exact: 1234 divided by 100 rounds to the same double as the literal 12.34,
    // whereas multiplying by 0.01 may miss it by the last bit.
    EXPECT_EQ(a.cell(2).number, 12.34);
    EXPECT_TRUE(a.cell(3).isPercent);
    EXPECT_EQ(a.cell(3).numFmtId, 9);
    const Row &m = rows[1];
    EXPECT_EQ(m.index, 1);
    // Only the seven stored cells are counted, yet cell() goes by column number: column 0 is empty
    // and column 2 holds the first value.
    EXPECT_EQ(m.cells.size(), 7u);
    EXPECT_TRUE(m.cell(0).isEmpty());
    EXPECT_EQ(m.cell(2).text, "7");
    EXPECT_FALSE(m.cell(2).isPercent);
    EXPECT_TRUE(m.cell(3).isPercent);
    EXPECT_EQ(m.cell(3).numberFormat, "0.00%");
    EXPECT_EQ(m.cell(4).type, CellType::Date);
    EXPECT_EQ(m.cell(4).text, "2024-01-31");
    EXPECT_EQ(m.cell(5).type, CellType::Date);
    // The serial 0.5 is half a day with no day part, so the text is a time alone.
    EXPECT_EQ(m.cell(5).text, "12:00:00");
    EXPECT_EQ(m.cell(6).text, "2024-02-01");
    EXPECT_EQ(m.cell(7).type, CellType::Number);
    EXPECT_FALSE(m.cell(7).isPercent);
    EXPECT_TRUE(m.cell(8).isPercent);
    EXPECT_EQ(m.cell(8).number, 0.125);
}

TEST_F(Xls, FormulaCachedResultsOfEveryKind)
{
    Biff8Writer w;
    const int pct = w.addXf(10);
    const int s = w.addSheet("F");
    w.formula(s, 0, 0, 4.5);
    w.formula(s, 0, 1, 0.25, pct);
    w.formulaString(s, 0, 2, "Total € TTC");
    // The fourth argument is the kind of result (1 Boolean, 2 error, 3 empty string) and the fifth
    // its value. Kind 0, used in the CONTINUE test, means that the text follows in a STRING
    // record.
    w.formulaSpecial(s, 0, 3, 1, 1);      // TRUE
    w.formulaSpecial(s, 0, 4, 2, 0x07);   // #DIV/0!
    w.formulaSpecial(s, 0, 5, 2, 0x2A);   // #N/A
    w.formulaSpecial(s, 0, 6, 3, 0);      // empty string
    // Booleans and errors share one record, and the last argument tells them apart: 0 without it
    // is FALSE, 0x17 with it is #REF!.
    w.boolErr(s, 0, 7, 0, false);
    w.boolErr(s, 0, 8, 0x17, true);
    w.inlineText(s, 0, 9, "étiquette");
    auto book = Workbook::open(save(w));
    const auto rows = wbtest::readAll(*book, 0);
    ASSERT_EQ(rows.size(), 1u);
    const Row &r = rows[0];
    struct Expect { CellType type; const char *text; };
    // The place in the table is the column. The formula in column 6 gives an empty string and
    // still reads as Text, not as an empty cell.
    const Expect expected[] = {
        {CellType::Number, "4.5"}, {CellType::Number, "0.25"}, {CellType::Text, "Total € TTC"}, {CellType::Boolean, "TRUE"},
        {CellType::Error, "#DIV/0!"}, {CellType::Error, "#N/A"}, {CellType::Text, ""}, {CellType::Boolean, "FALSE"},
        {CellType::Error, "#REF!"}, {CellType::Text, "étiquette"},
    };
    for (int c = 0; c < 10; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(r.cell(c).type, expected[c].type);
        EXPECT_EQ(r.cell(c).text, QString::fromUtf8(expected[c].text));
        // Columns 0 to 6 were written as formulas, 7 to 9 as plain values.
        EXPECT_EQ(r.cell(c).isFormula, c < 7);
    }
    EXPECT_TRUE(r.cell(1).isPercent);
    EXPECT_EQ(r.cell(3).number, 1);
}

TEST_F(Xls, DateSystem1904MovesSerialsTo1900)
{
    Biff8Writer w(true);
    const int d = w.addXf(14);
    const int s = w.addSheet("D");
    w.number(s, 0, 0, 43860, d);   // 2024-01-31 counted from 1904-01-01
    auto book = Workbook::open(save(w));
    EXPECT_EQ(book->dateSystem(), DateSystem::D1904);
    const auto rows = wbtest::readAll(*book, 0);
    EXPECT_EQ(rows.at(0).cell(0).text, "2024-01-31");
    // The number moves along with the text: 43860 + 1462 = 45322, the serial of the same day in
    // the 1900 system, so callers need not know the file's date system.
    EXPECT_EQ(rows.at(0).cell(0).number, 43860 + 1462);
}

TEST_F(Xls, SharedStringsSplitAcrossContinueRereadTheOptionByte)
{
    // Small records force every kind of split: a one-byte string going on as one-byte, a UTF-16
    // string going on as UTF-16, and a string split right after its header.
    Biff8Writer w;
    // A record holds at most 40 bytes here, while `latin` alone has 52 characters, so the string
    // table must go on in CONTINUE records. Each piece of split text starts with a new option byte
    // giving its width; read as text, that byte would put a stray character in the string.
    w.maxRecordData = 40;
    const QString latin = QStringLiteral("Relevé des ventes du trimestre, distributeur exemple");
    const QString wide = QStringLiteral("Ventes € — 東京 — trimestre complet, édition");
    const int s = w.addSheet("S");
    w.text(s, 0, 0, QStringLiteral("ab"));
    w.text(s, 0, 1, latin);
    w.text(s, 0, 2, wide);
    w.text(s, 1, 0, QStringLiteral("x").repeated(35));
    w.text(s, 1, 1, latin);   // the same string again: one entry
    auto book = Workbook::open(save(w));
    const auto rows = wbtest::readAll(*book, 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].cell(0).text, "ab");
    EXPECT_EQ(rows[0].cell(1).text, latin);
    EXPECT_EQ(rows[0].cell(2).text, wide);
    EXPECT_EQ(rows[1].cell(0).text, QStringLiteral("x").repeated(35));
    EXPECT_EQ(rows[1].cell(1).text, latin);

    // A split that changes width inside one string: one byte a character before, UTF-16 after.
    Biff8Writer mixed;
    mixed.maxRecordData = 16;
    // `latin` fits one byte a character throughout, so this setting is what makes the continued
    // part wide. The reader has to take the width from each piece, not from the string's header.
    mixed.widenContinuations = true;
    const int m = mixed.addSheet("M");
    mixed.text(m, 0, 0, latin);
    auto mixedBook = Workbook::open(save(mixed, "mixed.xls"));
    EXPECT_EQ(wbtest::readAll(*mixedBook, 0).at(0).cell(0).text, latin);

    // A string formula's text going on in a CONTINUE record after its STRING record.
    Biff8Writer f;
    const int fs = f.addSheet("F");
    f.formulaSpecial(fs, 0, 0, 0, 0);
    // The record announces 6 characters at one byte each but holds only "abc"; the next one
    // switches to two bytes a character and brings the other three. Lengths are passed because the
    // data contains zero bytes, and the literals are split so that letters such as "a" are not
    // taken as digits of the hex escape before them.
    f.record(fs, 0x0207, QByteArray("\x06\x00\x00" "abc", 6));
    f.record(fs, 0x003C, QByteArray("\x01" "d\x00" "\xE9\x00" "f\x00", 7));
    auto formulaBook = Workbook::open(save(f, "formula.xls"));
    EXPECT_EQ(wbtest::readAll(*formulaBook, 0).at(0).cell(0).text, "abcdéf");
}

TEST_F(Xls, RowsAreSparseAndEmbeddedChartsSkipped)
{
    Biff8Writer w;
    const int s = w.addSheet("Far");
    w.number(s, 0, 255, 1);   // column IV
    // An embedded chart's substream inside the sheet holds records of its own up to its EOF.
    QByteArray bof;
    bof.append("\x00\x06\x20\x00", 4).append(QByteArray(12, '\0'));
    w.record(s, 0x0809, bof);
    w.number(s, 5, 0, 99);    // inside the chart: not a cell of the sheet
    // This EOF closes the chart, not the sheet. A reader that stopped here would lose the row
    // written next.
    w.record(s, 0x000A, {});
    // 65535 is the last row a BIFF8 sheet can have.
    w.number(s, 65535, 3, 2);
    auto book = Workbook::open(save(w));
    const auto rows = wbtest::readAll(*book, 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].cells.size(), 1u);
    // The column count is the last used column plus one, not the number of cells stored: a single
    // cell in column 255 gives 256.
    EXPECT_EQ(rows[0].columnCount(), 256);
    EXPECT_EQ(rows[1].index, 65535);
}

TEST_F(Xls, CellsOutOfRowOrderAreReadInOrder)
{
    // Excel writes a sheet row after row; some programs write cells in the order they made them.
    Biff8Writer w;
    const int s = w.addSheet("U");
    // The cells go to rows 5, 2, 5, 2 and 9. A reader that started a new row at each change of row
    // number would give five rows instead of three.
    w.number(s, 5, 1, 51);
    w.number(s, 2, 0, 20);
    w.text(s, 5, 0, "cinq");
    w.number(s, 2, 3, 23);
    w.number(s, 9, 0, 90);
    auto book = Workbook::open(save(w));
    for (int pass = 0; pass < 2; ++pass) {   // the order is found once per sheet, then kept
        const auto rows = wbtest::readAll(*book, 0);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].index, 2);
        EXPECT_EQ(rows[0].cell(3).text, "23");
        EXPECT_EQ(rows[1].index, 5);
        EXPECT_EQ(rows[1].cell(0).text, "cinq");
        EXPECT_EQ(rows[1].cell(1).text, "51");
        EXPECT_EQ(rows[2].index, 9);
    }
}

TEST_F(Xls, DamagedOrUnsupportedFilesEndWithAMessage)
{
    // `make` writes the file and returns its path; it runs inside the loop, under the case's
    // trace. `message` is only a part of the expected text.
    struct Case { const char *name; std::function<QString()> make; const char *message; };
    // Puts the given bytes after one valid cell, so that the damage is met while cells are being
    // read. The bytes bring their own type and length: the first case claims 65535 bytes of data
    // and has 10, the second claims 4, too few for a number cell.
    const auto withCellRecord = [this](const char *name, const QByteArray &bytes) {
        Biff8Writer w;
        const int s = w.addSheet("S");
        w.number(s, 0, 0, 1);
        w.raw(s, bytes);
        return save(w, name);
    };
    const Case cases[] = {
        {"record past its stream", [&] { return withCellRecord("past.xls", QByteArray("\x03\x02\xFF\xFF", 4) + QByteArray(10, '\0')); },
         "runs past the end of its stream"},
        {"record shorter than its content", [&] { return withCellRecord("short.xls", QByteArray("\x03\x02\x04\x00\x01\x00\x01\x00", 8)); },
         "shorter than its content"},
        {"column beyond IV", [&] {
             // Column 300 counts from 0 and the message counts from 1, hence 301; the limit is
             // 256.
             Biff8Writer w;
             w.number(w.addSheet("S"), 0, 300, 1);
             return save(w, "col.xls");
         }, "cell column 301 is beyond the sheet's limit"},
        {"MULRK whose last column disagrees", [&] {
             // The record starts at column 0 and has room for one value, so its last column should
             // be 0, but its final field says 9.
             QByteArray b("\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x09\x00", 12);
             Biff8Writer w;
             w.record(w.addSheet("S"), 0x00BD, b);
             return save(w, "mulrk.xls");
         }, "disagrees with its last column"},
        {"shared string that does not exist", [&] {
             Biff8Writer w;
             // The cell asks for string 5 while no text was ever added to this workbook.
             w.record(w.addSheet("S"), 0x00FD, QByteArray("\x00\x00\x00\x00\x00\x00\x05\x00\x00\x00", 10));
             return save(w, "sst.xls");
         }, "shared string 5, which does not exist"},
        {"sheet offset outside the stream", [&] {
             Biff8Writer w;
             w.number(w.addSheet("S"), 0, 0, 1);
             QByteArray s = w.stream();
             // Finds the sheet's entry in the workbook globals. The four bytes after the type and
             // length are the sheet's offset, lowest byte first, so setting the fourth to 0x7F
             // makes it at least 0x7F000000, far beyond this small stream.
             const qsizetype at = s.indexOf(QByteArray("\x85\x00", 2));
             s[at + 4 + 3] = '\x7F';
             return saveStream(s, "offset.xls");
         }, "outside the workbook stream"},
        {"Excel 95 Book stream", [&] {
             QByteArray bof("\x09\x08\x08\x00\x00\x05\x05\x00\x00\x00\x00\x00", 12);
             return saveStream(bof + QByteArray("\x0A\x00\x00\x00", 4), "b5.xls", "Book");
         }, "in the BIFF5 (Excel 5.0 to 95) format; only Excel 97 and later workbooks (BIFF8) are read"},
        {"BIFF5 in a Workbook stream", [&] {
             // The same bytes under the newer stream name: the version has to come from the BOF
             // record, not from the name of the stream.
             QByteArray bof("\x09\x08\x08\x00\x00\x05\x05\x00\x00\x00\x00\x00", 12);
             return saveStream(bof + QByteArray("\x0A\x00\x00\x00", 4), "w5.xls");
         }, "in the BIFF5 (Excel 5.0 to 95) format"},
        {"Excel 4.0 file, no compound file", [&] {
             const QString path = dir.path() + "/b4.xls";
             wbtest::writeFile(path, QByteArray("\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00\x0A\x00\x00\x00", 14));
             return path;
         }, "in the BIFF4 (Excel 4.0) format; only Excel 97"},
        {"password-protected .xlsx", [&] { return saveStream("\x01\x02", "enc.xlsx", "EncryptedPackage"); }, "protected by a password"},
        {"no workbook stream", [&] { return saveStream("hello", "other.xls", "Other"); }, "no workbook stream in the file"},
        {"password", [&] {
             Biff8Writer w;
             w.addSheet("S");
             QByteArray s = w.stream();
             // The insertion shifts the sheet by six bytes and leaves its recorded offset as it
             // was, so the password has to be reported before any sheet is looked up.
             s.insert(20, QByteArray("\x2F\x00\x02\x00\x00\x00", 6));   // FILEPASS after the BOF
             return saveStream(s, "pw.xls");
         }, "protected by a password"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make();
        // Opening alone may not reach a damaged cell, so every row of every sheet is read as well.
        const QString message = errorOf([&] { readEverything(path); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
        EXPECT_TRUE(message.startsWith(path)) << message.toStdString();
    }
}

TEST_F(Xls, LoopingSectorChainIsRefused)
{
    // The Workbook stream's sector chain made to point back to its own first sector.
    Biff8Writer w;
    const int s = w.addSheet("S");
    for (int r = 0; r < 2000; ++r)
        w.number(s, r, 0, r);   // well past the 4096 bytes below which a stream lives in small sectors
    const QString path = save(w, "loop.xls");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray b = f.readAll();
    // Compound files store numbers lowest byte first. Going through uchar keeps bytes from 0x80 up
    // from becoming negative and spoiling the higher bits.
    const auto u32 = [&](qsizetype at) { return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16 | quint32(uchar(b[at + 3])) << 24; };
    // The header gives the sector size as a power of two: 9 means 512 bytes. The next two reads
    // take the first sector of the directory and the first sector of the allocation table.
    const int sector = 1 << (uchar(b[0x1E]));
    const quint32 dirStart = u32(0x30);
    const quint32 fat0 = u32(0x4C);
    const QByteArray name = QByteArray("W\0o\0r\0k\0b\0o\0o\0k\0", 16);
    // The header fills the space of one sector, so sector n starts at (n + 1) * sector; with 512
    // bytes, sector 0 is at 512.
    const qsizetype dir = (qsizetype(dirStart) + 1) * sector;
    qsizetype entry = -1;
    // Directory entries are 128 bytes long and begin with the name in UTF-16. Only the first
    // directory sector is searched, which is enough for a file with few streams.
    for (qsizetype e = dir; e < dir + sector; e += 128)
        if (b.mid(e, 16) == name)
            entry = e;
    ASSERT_GE(entry, 0);
    const quint32 first = u32(entry + 0x74);
    // The allocation table holds, for each sector, the number of the next one in its chain. If the
    // stream starts 0, 1, 2, the entry of sector 1 is changed from 2 to 0 and the chain runs 0, 1,
    // 0, 1 without end. This relies on both entries lying in the table's first sector.
    const quint32 second = u32((qsizetype(fat0) + 1) * sector + 4 * first);
    const qsizetype link = (qsizetype(fat0) + 1) * sector + 4 * second;
    for (int i = 0; i < 4; ++i)
        b[link + i] = char((first >> (8 * i)) & 0xFF);
    // readAll left the position at the end, so without the seek the changed bytes would be
    // appended. Closing the file flushes them before the reader opens it.
    f.seek(0);
    f.write(b);
    f.close();
    // A reader that followed the chain without a bound would not return from this call.
    const QString message = errorOf([&] { readEverything(path); });
    EXPECT_TRUE(message.startsWith(path + ": ")) << message.toStdString();
    EXPECT_TRUE(message.contains("not a readable Excel 97-2003 workbook")) << message.toStdString();
}
