// Input sources: choosing the reader of each file, decoding and cleaning text, delimiter detection,
// raw lines and the filter's raw-line transformers.

#include "importer/ImportRun.h"

#include "platform/messages/Messages.h"
#include "platform/text/Wtool32.h"
#include "platform/workbook/TextFile.h"
#include "platform/workbook/Workbook.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// OpenImportFile asks this both ways: a text engine set for a workbook becomes eeCx, and any other
// engine set for a text file becomes eeFileRead.
bool IsTextEngine(impEngine e)
{
    return e == eeFileRead || e == eeMemoryMap || e == eeStreamReader;
}

} // namespace

namespace {

// The line (from 1) of a byte of the file: one plus the line feeds before it.
qint64 LineOfOffset(const QString &path, qint64 offset)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    qint64 line = 1;
    while (offset > 0) {
        const QByteArray buf = f.read(std::min<qint64>(offset, 64 * 1024));
        if (buf.isEmpty())
            break;
        line += std::count(buf.cbegin(), buf.cend(), '\n');
        offset -= buf.size();
    }
    return line;
}

} // namespace

qint64 TImportRun::FirstInvalidUtf8Line(const QString &path)
{
    // A byte-by-byte state machine: `need`, `lo` and `hi` live outside the read loop, so a
    // sequence split between two chunks is checked like any other. The first byte that breaks the
    // rules ends the scan, and its offset is turned into a line by a second read of the file.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    constexpr qint64 kChunk = 64 * 1024;
    QByteArray buf(kChunk, Qt::Uninitialized);
    qint64 at = 0;              // file offset of buf's first byte
    int need = 0;               // continuation bytes still expected
    uchar lo = 0x80, hi = 0xBF; // range of the next one (no overlongs, surrogates or past U+10FFFF)
    for (;;) {
        const qint64 n = f.read(buf.data(), kChunk);
        if (n < 0)
            return -1;
        if (n == 0)
            return need > 0 ? LineOfOffset(path, at) : 0; // a sequence cut by the end of the file
        const uchar *p = reinterpret_cast<const uchar *>(buf.constData());
        if (at == 0 && n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)))
            return 0;
        for (qint64 i = 0; i < n; ++i) {
            // Most files are mostly ASCII: eight bytes at a time between sequences.
            if (need == 0)
                while (i + 8 <= n) {
                    quint64 w;
                    std::memcpy(&w, p + i, 8);
                    // The mask holds the top bit of each of the eight bytes, so one test in any
                    // byte order tells whether they are all ASCII. If not, the bytes are taken
                    // singly until the next point where no sequence is open.
                    if (w & 0x8080808080808080ull)
                        break;
                    i += 8;
                }
            if (i >= n)
                break;
            const uchar b = p[i];
            if (need > 0) {
                // Only the first continuation byte can have a narrowed range. For ED A0 80, ED
                // sets hi to 9F, so A0 fails here; once a byte passes, the range goes back to
                // 80..BF for the rest.
                if (b < lo || b > hi)
                    return LineOfOffset(path, at + i);
                lo = 0x80;
                hi = 0xBF;
                --need;
            } else if (b < 0x80) {
            } else if (b >= 0xC2 && b <= 0xDF) {
                need = 1;
            } else if (b >= 0xE0 && b <= 0xEF) {
                need = 2;
                lo = b == 0xE0 ? 0xA0 : 0x80;
                hi = b == 0xED ? 0x9F : 0xBF;
            } else if (b >= 0xF0 && b <= 0xF4) {
                need = 3;
                lo = b == 0xF0 ? 0x90 : 0x80;
                hi = b == 0xF4 ? 0x8F : 0xBF;
            } else {
                // Reached by a stray continuation byte (80..BF), by C0 and C1, which could only
                // start overlong forms, and by F5 and above, which would go past U+10FFFF.
                return LineOfOffset(path, at + i);
            }
        }
        at += n;
    }
}

void TImportRun::CloseReaders()
{
    fSheet.reset();
    fBook.reset();
    fMap.reset();
    fStream.reset();
    fStreamLineCount = -1;
    E.zsr_lastlinenumber = -1;
    E.zsr_lastline.clear();
}

void TImportRun::OpenImportFile(const QString &fileName)
{
    // The previous file's readers go; the line list is refilled below.
    CloseReaders();
    InvalidateLineCache();
    fColumnCountRow = -2;

    const QString ext = AsciiUpper(QFileInfo(fileName).suffix());
    // FileType is what the filter says, RealFileType what this file turns out to be. They differ
    // when a filter for text files meets a workbook extension, so the choice is made again for
    // each file.
    E.RealFileType = E.FileType;
    fReader = E.Engine;
    if (E.FileType != ftExcel) {
        if (ext == QLatin1String("XLSX") || ext == QLatin1String("XLS") || ext == QLatin1String("XLTX")
            || ext == QLatin1String("XLSM")) {
            E.RealFileType = ftExcel;
            fReader = E.xlsEngine;
        } else if (ext == QLatin1String("ODS")) {
            E.RealFileType = ftExcel;
            fReader = eeCx;
        }
    }

    if (E.RealFileType == ftExcel) {
        if (IsTextEngine(fReader))
            fReader = eeCx;
        // One workbook layer serves every reader kind; eeAuto takes the first, default one.
        const impEngine asked = fReader;
        // `asked` keeps the setting from before this replacement, because the error text below is
        // worded differently for eeAuto.
        if (fReader == eeAuto)
            fReader = eeCx;
        QString error;
        try {
            fBook = workbook::Workbook::open(fileName);
            // A workbook without sheets is treated as a load error, which also keeps MaxSheetIndex
            // below from becoming -1.
            if (fBook->sheetCount() == 0)
                error = QStringLiteral("File looks empty");
        } catch (const workbook::WorkbookError &e) {
            error = e.message();
        }
        if (!error.isEmpty()) {
            fBook.reset();
            // A workbook that cannot be read is skipped like an unreadable text file: the other files
            // of the run are still read, and the run's result reports it.
            E.status_lastresult = prsFileLoadError;
            E.status_lasterror = asked == eeAuto
                ? QStringLiteral("XLS readfile : no filter suitable : cx=%1, xlsrw=%2. \\nTry opening the file in "
                                 "Excel and save it from there")
                      .arg(error, error)
                : error;
            E.status_lasterror = QStringLiteral("%1 : %2").arg(QFileInfo(fileName).fileName(), E.status_lasterror);
            E.MaxSheetIndex = 0;
            return;
        }
        E.MaxSheetIndex = fBook->sheetCount() - 1;
        return;
    }

    if (!IsTextEngine(fReader))
        fReader = eeFileRead;
    const workbook::TextEncoding encoding = workbook::TextEncoding::fromName(E.Encoding);
    try {
        switch (fReader) {
        case eeMemoryMap:
            fMap = std::make_unique<workbook::MappedTextFile>(fileName, encoding);
            break;
        case eeStreamReader: {
            fStream = std::make_unique<workbook::TextLineReader>(fileName, encoding, 4096);
            fStreamLineCount = fStream->countLines();
            E.zsr_lastlinenumber = -1;
            E.zsr_lastline.clear();
            break;
        }
        default: {
            // The previous file's lines are dropped before the read, so two files are not held at
            // once and a read that throws leaves an empty list.
            E.sl.clear();
            E.sl = workbook::readTextLines(fileName, encoding);
            if (E.RemoveNulls)
                for (QString &l : E.sl)
                    l = RemoveNulChars(l);
            // No lines can mean an empty file or one that could not be opened; opening it again
            // tells them apart. An empty file goes on as a text with zero lines, the other is
            // reported as a load error.
            if (E.sl.isEmpty()) {
                QFile f(fileName);
                if (!f.open(QIODevice::ReadOnly)) {
                    E.status_lastresult = prsFileLoadError;
                    E.status_lasterror = QStringLiteral("%1 : %2").arg(QFileInfo(fileName).fileName(), f.errorString());
                    return;
                }
            }
            if (E.ReconcileLines) {
                // Reconciling works on the breaks between lines, which the list no longer holds,
                // so the text is rebuilt with CR LF, the last line included, and split again
                // afterwards.
                QString text = E.sl.join(QStringLiteral("\r\n"));
                if (!E.sl.isEmpty())
                    text += QStringLiteral("\r\n");
                text = E.FileType == ftCSV ? ReconcileCsvText(text) : ReconcileFixText(text);
                E.sl = workbook::splitLines(text);
            }
            break;
        }
        }
    } catch (const workbook::TextFileError &e) {
        E.status_lastresult = prsFileLoadError;
        E.status_lasterror = QStringLiteral("%1 : %2").arg(QFileInfo(fileName).fileName(), e.message());
        // A reader built before the exception must not stay behind, since RawLine and
        // TextLineCount choose their source by which reader exists.
        CloseReaders();
        return;
    }

    // The detected delimiter belongs to this file: the next file is probed again (files of one run
    // may come from different exports).
    fDelim = E.csvDelim;
    if (E.FileType == ftCSV && E.csvDelim == QChar(0)) {
        const int count = TextLineCount();
        // Up to six raw lines are tried, before any transformer, and the first one holding a
        // candidate decides, even if a later line has more. When none does, fDelim stays 0.
        for (int i = 0; i <= 5 && i < count; ++i) {
            const QChar d = DetectDelimiter(RawLine(i), E.PossibleDelim);
            if (d != QChar(0)) {
                fDelim = d;
                if (E.OnLog && DebugLog)
                    E.Log(QStringLiteral("Delim=auto => Delim sélectionné = %1").arg(d), true, 0);
                break;
            }
        }
        if (fStream) {
            fStream->rewind();
            E.zsr_lastlinenumber = -1;
            E.zsr_lastline.clear();
        }
    }
    // A text file counts as a single sheet, index 0.
    E.MaxSheetIndex = 0;
    // The decoder puts U+FFFD for what is not UTF-8 and goes on: the journal says so once per file.
    if (encoding.kind == workbook::TextEncoding::Utf8)
        if (const qint64 bad = FirstInvalidUtf8Line(fileName); bad > 0)
            E.Log(QStringLiteral("Fichier \"%1\" : la ligne %2 n'est pas de l'UTF-8 valide (encodage du filtre : %3) ; "
                                 "les octets fautifs sont lus comme U+FFFD")
                      .arg(QFileInfo(fileName).fileName())
                      .arg(bad)
                      .arg(E.Encoding),
                  false, 0);
}

int TImportRun::TextLineCount()
{
    if (fMap)
        return fMap->lineCount();
    if (fStream)
        return fStreamLineCount;
    return int(E.sl.size());
}

QString TImportRun::StreamGetLine(int ALineNumber)
{
    // The stream only goes forward: a caller may ask for the last line again or for the one after
    // it. A read that fails gives an empty line but still advances the number, so the sequence
    // holds.
    if (ALineNumber == E.zsr_lastlinenumber)
        return E.zsr_lastline;
    if (ALineNumber == E.zsr_lastlinenumber + 1) {
        if (!fStream->next(E.zsr_lastline))
            E.zsr_lastline.clear();
        E.zsr_lastlinenumber = ALineNumber;
        return E.zsr_lastline;
    }
    // Any other number cannot be served: the user is told, and the last line read is returned in
    // place of the one asked.
    ui::ShowMessage(QStringLiteral("StreamGetLine problem: zsr_lastlinenumber=%1, ALineNumber=%2")
                        .arg(E.zsr_lastlinenumber)
                        .arg(ALineNumber));
    return E.zsr_lastline;
}

QString TImportRun::RawLine(int row)
{
    if (row < 0)
        return QString();
    QString line;
    if (fMap) {
        line = fMap->line(row);
    } else if (fStream) {
        if (row >= fStreamLineCount)
            return QString();
        line = StreamGetLine(row);
    } else {
        if (row >= E.sl.size())
            return QString();
        line = E.sl[row];
    }
    // A byte order mark is never part of the first header.
    if (row == 0 && line.startsWith(QChar(0xFEFF)))
        line.remove(0, 1);
    return line;
}

const QString &TImportRun::ReadTransformedLine(int row)
{
    // The cached line lets go of its text first, so that the reader can take that buffer back.
    InvalidateLineCache();
    fCacheFieldsValid = false;
    fCacheLine = QString();
    QString line = RawLine(row);
    // A mapped file has no line list to clean once at opening, so NULs are taken out at each read,
    // whatever E.RemoveNulls says.
    if (fMap && E.RealFileType == ftCSV)
        line = RemoveNulChars(line);
    fCacheAction = itaNone;
    if (E.Transformers.Count() > 0)
        ApplyTransformersTo(line, fCacheAction);
    fCacheLine = std::move(line);
    // The row is set only when the text is complete: an exception on the way leaves the cache
    // marked invalid instead of holding a half-transformed line.
    fCacheRow = row;
    // The header state is part of the cache key because it selects which transformers apply: the
    // same row is read and transformed again once the headers are found.
    fCacheHeaders = E.AllGlobalHeadersFound;
    fCacheFieldsValid = false;
    return fCacheLine;
}

impTransformerActions TImportRun::LineTransformerAction(int row)
{
    // The line is fetched first, so that fCacheAction belongs to this row and not to the one
    // cached before.
    TransformedLine(row);
    return fCacheAction;
}

void TImportRun::SplitCachedLine()
{
    // What SplitQuotedLine gives, without a string per field when the line has no quotes.
    const QChar quote = E.strsep.value_or(QChar(0));
    fCacheQuoted = quote != QChar(0) && fCacheLine.contains(quote);
    fCacheSeps.clear();
    fCacheFields.clear();
    if (fCacheQuoted) {
        fCacheFields = SplitQuotedLine(fCacheLine, fDelim, quote);
    } else {
        // Only separator positions are kept, and LineField cuts the fields from them. With ";",
        // the line "a;b;;c" gives 1, 3, 4, hence "a", "b", an empty field and "c". An empty line
        // gives no position, which is one empty field.
        const char16_t *chars = reinterpret_cast<const char16_t *>(fCacheLine.constData());
        const qsizetype n = fCacheLine.size();
        const char16_t sep = fDelim.unicode();
        qsizetype at = 0;
#ifdef __SSE2__
        // Eight characters at a time: every line of a delimited file goes through here.
        const __m128i needle = _mm_set1_epi16(short(sep));
        for (; at + 8 <= n; at += 8) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + at));
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(block, needle)));
            while (mask) {
                // Each matching character sets two mask bits, hence bit / 2 and the clearing of
                // both. Separators at characters 1 and 3 give 0xCC: the lowest bit is 2, so
                // character 1; 0xC0 remains, whose lowest bit is 6, so character 3.
                const int bit = __builtin_ctz(mask);
                fCacheSeps.push_back(at + bit / 2);
                mask &= ~(3u << bit);
            }
        }
#endif
        // Takes the last characters, fewer than eight, after the block loop, or the whole line
        // when SSE2 is not there.
        for (; at < n; ++at)
            if (chars[at] == sep)
                fCacheSeps.push_back(at);
    }
    fCacheFieldsValid = true;
}

void TImportRun::ApplyTransformersTo(QString &line, impTransformerActions &action)
{
    action = itaNone;
    // The transformers form a chain: each tests the line as the previous ones left it, so their
    // order matters. A match does not stop the loop, and when several set an action the last one
    // wins.
    for (TImpTransformer *t : E.Transformers) {
        const bool applies = E.AllGlobalHeadersFound ? (t->ASection == istBody || t->ASection == istHeadersOrBody)
                                                     : (t->ASection == istHeaders || t->ASection == istHeadersOrBody);
        if (!applies || t->AFind.isEmpty())
            continue;
        // "!" and "/i/" read as in every other test of the filter.
        const TestPattern p = CompileTest(t->AFind);
        const bool matched = p.matches(line);
        // Skips when the test fails, negation included. For "!TOTAL", a line without TOTAL gives
        // matched false and negate true, so the transformer applies; a line with it is skipped.
        if (matched == p.negate)
            continue;
        // One effect per transformer: an action leaves the text alone, AReplace rewrites the
        // matched parts, and AReplaceAll, used when AReplace is empty, puts its text in place of
        // the whole line.
        if (t->Action != itaNone) {
            action = t->Action;
        } else if (!t->AReplace.isEmpty()) {
            // A negated pattern replaces with its text as written, "!" included.
            const bool ci = t->AFind.startsWith(QLatin1String("/i/"));
            line = RegexReplace(line, ci ? *p.re : Regex(t->AFind, false), t->AReplace);
        } else if (!t->AReplaceAll.isEmpty()) {
            line = t->AReplaceAll;
        }
    }
}

QChar TImportRun::DetectDelimiter(const QString &sample, const QString &candidatesIn)
{
    QString candidates = candidatesIn.isEmpty() ? QStringLiteral(",;\t;|") : candidatesIn;
    candidates.replace(QStringLiteral("tab"), QStringLiteral("\t"), Qt::CaseInsensitive);
    candidates.replace(QStringLiteral("$09"), QStringLiteral("\t"), Qt::CaseInsensitive);
    // The limit applies after "tab" and "$09" have each become one character.
    if (candidates.size() > 50)
        throw EImporterException(
            QStringLiteral("Trop de délimiteurs possibles (%1, au plus 50) : %2").arg(candidates.size()).arg(candidatesIn));
    QChar best(0);
    int bestCount = 0;
    for (const QChar c : candidates) {
        const int n = int(sample.count(c));
        // A strict comparison, so on a tie the candidate listed first wins, and one listed twice
        // changes nothing. For "a;b;c,d" the comma counts 1 and the semicolon 2, so ";" is
        // returned. Separators inside quotes count too; with no candidate present the answer is 0.
        if (n > bestCount) {
            bestCount = n;
            best = c;
        }
    }
    return best;
}

QString TImportRun::ReconcileCsvText(const QString &text)
{
    // Breaks outside quotes stay as line ends; one inside quotes becomes U+0001, so a record
    // spread over several lines comes back as one. If a quote is never closed, everything after it
    // joins that line.
    QString out;
    out.reserve(text.size());
    bool inQuotes = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (!inQuotes) {
            if (c == u'"')
                inQuotes = true;
            out += c;
            continue;
        }
        if (c == u'"') {
            // A doubled quote is a quote character in the value: both are copied and the text
            // stays quoted. Taking the first for a closing quote would leave later breaks on the
            // wrong side.
            if (i + 1 < n && text[i + 1] == u'"') {
                out += c;
                out += c;
                ++i;
            } else {
                inQuotes = false;
                out += c;
            }
        } else if (c == u'\r' || c == u'\n') {
            // The second character of a CR LF or LF CR pair adds nothing, so the pair leaves one
            // mark: "a CR LF b" in quotes becomes a, U+0001, b.
            const bool pairSecond = i > 0 && ((c == u'\r' && text[i - 1] == u'\n') || (c == u'\n' && text[i - 1] == u'\r'));
            if (!pairSecond)
                out += QChar(0x0001);
        } else {
            out += c;
        }
    }
    return out;
}

QString TImportRun::ReconcileFixText(const QString &text)
{
    // The longest line is taken as the full record width; shorter lines are then joined to what
    // follows until they reach it.
    int longest = 0, cur = 0;
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n') {
            longest = std::max(longest, cur);
            cur = 0;
        } else {
            ++cur;
        }
    }
    longest = std::max(longest, cur);

    QString out;
    out.reserve(text.size());
    cur = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            out += c;
            ++cur;
            continue;
        }
        // With a width of 6, the lines "ABCDEF", "AB", "DEF" give "ABCDEF" and "AB DEF": after
        // "AB" the count is 2, the break becomes a space and counts as 3, and "DEF" brings it to
        // 6, where the break is kept. A break on an empty line is kept too.
        if (cur == 0 || cur >= longest) {
            out += c;
            // The LF of a CR LF belongs to the same break.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
                out += text[i + 1];
                ++i;
            }
            cur = 0;
        } else {
            out += u' ';
            ++cur;
            if (i + 1 < n && ((c == u'\r' && text[i + 1] == u'\n') || (c == u'\n' && text[i + 1] == u'\r')))
                ++i;
        }
    }
    return out;
}

QString TImportRun::RemoveNulChars(const QString &line)
{
    // The usual line has no NUL and is returned as it is, sharing its buffer instead of being
    // copied.
    if (!line.contains(QChar(0)))
        return line;
    QString out = line;
    out.remove(QChar(0));
    return out;
}

int TImportRun::CountCsvFields(const QString &line, QChar sep, QChar quote)
{
    // An empty line counts as one empty field, in line with one more than the number of
    // separators.
    if (line.isEmpty())
        return 1;
    int count = 1;
    bool inQuotes = false;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line[i];
        if (inQuotes) {
            if (c == quote) {
                // A quote closes only before a separator or at the end of the line; a doubled one
                // is skipped as data, and one followed by other text is data as well. So a;"b;c";d
                // counts 3 fields, while "a"b;c" counts 1.
                if (i + 1 < n && line[i + 1] == quote)
                    ++i;
                else if (i + 1 == n || line[i + 1] == sep)
                    inQuotes = false;
            }
        } else if (quote != QChar(0) && c == quote) {
            inQuotes = true;
        } else if (c == sep) {
            ++count;
        }
    }
    return count;
}
