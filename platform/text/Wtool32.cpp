/*
 * Cuts delimited lines into fields, converts and pads text, reads numbers, rounds amounts, handles
 * paths and escapes output, through free functions that hand nothing from one call to the next.
 * Field reading rests on two scanners: one understands backslash escapes, the other understands
 * quotes and passes characters to a sink that keeps one field or collects them all. Number reading
 * is layered: the Try forms parse and report failure, the plain forms turn failure into 0, and the
 * variant readers reuse the float parser but throw EConvertError for content they cannot read.
 */
#include "platform/text/Wtool32.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

// Logging rules can switch this category on or off at run time without touching the callers of
// DebugOut.
Q_LOGGING_CATEGORY(lcTarselDebug, "tarsel.debug")

namespace {

bool isSlash(QChar c) { return c == u'\\' || c == u'/'; }

// Walks the text once, counting fields in f and collecting characters only while f equals n. isSep
// is a callable, so one scanner serves both a single separator and a set. With ';' as separator,
// "a\;b;c" gives "a;b" for field 1 and "c" for field 2.
QString escapedField(const QString &text, int n, const auto &isSep)
{
    if (n < 1)
        return {};
    int f = 1;
    QString cur;
    const qsizetype len = text.size();
    for (qsizetype i = 0; i < len; ++i) {
        const QChar ch = text[i];
        if (ch == u'\\') {
            if (i + 1 < len) {
                const QChar next = text[i + 1];
                if (f == n) {
                    // Only an escaped separator loses its backslash; "a\nb" written with a real
                    // backslash keeps both characters.
                    if (!isSep(next))
                        cur += ch;
                    cur += next;
                }
                // The escaped character is skipped in unwanted fields too, otherwise an escaped
                // separator there would raise f and shift every later field.
                ++i;
            }
            // a lone trailing backslash is dropped
        } else if (isSep(ch)) {
            // The wanted field is complete, so the rest of the text is never scanned.
            if (f == n)
                return cur;
            ++f;
        } else if (f == n) {
            cur += ch;
        }
    }
    // The last field has no separator after it and ends here; a smaller f means the text has fewer
    // than n fields.
    return f == n ? cur : QString();
}

// QChar::isDigit also accepts digits of other scripts, for which subtracting '0' would not give
// the digit's value.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit; callers must test for the
// negative value before adding it.
int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Days since 1899-12-30, the date serial of the original variants.
double dateSerial(const QDateTime &dt)
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return static_cast<double>(epoch.msecsTo(QDateTime(dt.date(), dt.time()))) / 86400000.0;
}

} // namespace

// --- Delimited fields ---------------------------------------------------------------------------

QString GetEscapedField(const QString &text, int n, QChar sep)
{
    return escapedField(text, n, [sep](QChar c) { return c == sep; });
}

QString GetEscapedFieldSeps(const QString &text, int n, const QString &seps)
{
    QString set = seps;
    // "$3B" is read as hexadecimal 0x3B and so means ';'. When the two characters after "$" are
    // not hexadecimal, or give 0, StrToIntZero returns 0 and the three characters themselves stay
    // the separators.
    if (seps.size() == 3 && seps[0] == u'$') {
        const std::int32_t code = StrToIntZero(seps);
        if (code >= 1)
            set = QString(QChar(static_cast<char16_t>(code)));
    }
    return escapedField(text, n, [&set](QChar c) { return set.contains(c); });
}

namespace {

// The one reading of a delimited line whose fields may be quoted: sink.take(ch) gets each character
// of the current field, sink.next() is called at every separator outside quotes and returns false to
// stop. A quote opens a quoted part only as a field's first character; inside, a doubled quote gives
// one and the separator is text; text after the closing quote still belongs to the field; a quote
// after other text is kept (a doubled one there gives one).
template <class Sink> void scanQuotedFields(const QString &line, QChar sep, QChar quote, Sink &sink)
{
    // With QChar(0) as quote no quoted part can open, and a NUL character in the line is ordinary
    // text.
    const bool quoting = quote != QChar(0);
    // Counts the characters given to the sink for the current field; 0 is what lets a quote open a
    // quoted part.
    int c = 0;
    bool inQuotes = false;
    const qsizetype len = line.size();
    for (qsizetype i = 0; i < len; ++i) {
        const QChar ch = line[i];
        const bool nextIsQuote = i + 1 < len && line[i + 1] == quote;
        if (inQuotes) {
            if (ch == quote) {
                if (nextIsQuote) {
                    sink.take(ch);
                    ++c;
                    // Steps over the second quote of the pair, which would otherwise be taken as
                    // the closing one.
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                sink.take(ch);
                ++c;
            }
        } else if (ch == sep) {
            // The sink learns of a field's end only through a separator. No call follows the last
            // field, so a sink that collects fields must store that one itself after the scan.
            if (!sink.next())
                return;
            c = 0;
        } else if (quoting && ch == quote) {
            if (c == 0) {
                inQuotes = true;
            } else {
                sink.take(ch);
                ++c;
                if (nextIsQuote)
                    ++i;
            }
        } else {
            sink.take(ch);
            ++c;
        }
    }
}

} // namespace

// Reads one field by scanning with a sink that ignores all other fields. For "a,"b,c",d" with ','
// and '"', field 2 is "b,c" because the comma inside the quotes is text.
QString icwq(const QString &line, int n, QChar sep, QChar quote)
{
    if (n < 1)
        return {};
    struct OneField
    {
        int n = 0;
        int f = 1;
        QString out;
        void take(QChar ch)
        {
            if (f == n)
                out += ch;
        }
        // Moves to the next field and stops the scan once the wanted one has passed, so a low n
        // costs little on a long line.
        bool next() { return ++f <= n; }
    } sink;
    sink.n = n;
    scanQuotedFields(line, sep, quote, sink);
    // A member of a local object is not moved implicitly on return, so std::move avoids a copy.
    return std::move(sink.out);
}

QStringList SplitQuotedLine(const QString &line, QChar sep, QChar quote)
{
    // Without a quote in the line the two readings agree, so the plain split does the work; it
    // keeps empty fields as the scanner does.
    if (quote == QChar(0) || !line.contains(quote))
        return line.split(sep);
    struct AllFields
    {
        QStringList fields;
        QString out;
        void take(QChar ch) { out += ch; }
        bool next()
        {
            fields << out;
            out.clear();
            return true;
        }
    } sink;
    scanQuotedFields(line, sep, quote, sink);
    // The last field, which no separator closes, is added here; this also gives an empty field
    // after a trailing separator.
    sink.fields << sink.out;
    return std::move(sink.fields);
}

// Counts bare separators, with no regard to backslashes or quotes, unlike the field readers above.
// For "a;b;c" and n = 2 the result is "c"; a separator at the very end gives an empty text.
QString RestAfterField(const QString &text, int n, QChar sep)
{
    if (n < 1)
        return {};
    int seen = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == sep && ++seen == n)
            return text.mid(i + 1);
    }
    return {};
}

// --- Text ---------------------------------------------------------------------------------------

bool BeginsWith(const QString &text, const QString &prefix)
{
    return text.startsWith(prefix, Qt::CaseSensitive);
}

// A zero or negative count gives an empty text.
QString RepeatChar(QChar c, int count)
{
    return count > 0 ? QString(count, c) : QString();
}

// Every result is two characters wide, so columns built from it stay aligned even for values from
// 100 up.
QString TwoDigits(std::uint8_t v)
{
    if (v >= 100)
        return QStringLiteral("++");
    return QStringLiteral("%1").arg(int(v), 2, 10, QLatin1Char('0'));
}

// Maps single precomposed characters through fixed ranges. A letter followed by a separate
// combining mark is not folded, and the result can be longer than the input because "Æ" and "Œ"
// give two letters.
QString RemoveAccents(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // Stays null for characters without a replacement, which are then copied as they are; 0xD7
        // and 0xF7, the multiplication and division signs, fall between the letter ranges for that
        // reason.
        const char *r = nullptr;
        if (c >= 0xC0 && c <= 0xC5) r = "A";
        else if (c == 0xC6) r = "AE";
        else if (c == 0xC7) r = "C";
        else if (c >= 0xC8 && c <= 0xCB) r = "E";
        else if (c >= 0xCC && c <= 0xCF) r = "I";
        else if (c == 0xD0) r = "D";
        else if (c == 0xD1) r = "N";
        else if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8) r = "O";
        else if (c >= 0xD9 && c <= 0xDC) r = "U";
        else if (c == 0xDD || c == 0x176 || c == 0x178) r = "Y";
        else if (c >= 0xE0 && c <= 0xE5) r = "a";
        else if (c == 0xE6) r = "ae";
        else if (c == 0xE7) r = "c";
        else if (c >= 0xE8 && c <= 0xEB) r = "e";
        else if (c >= 0xEC && c <= 0xEF) r = "i";
        else if (c == 0xF0) r = "d";
        else if (c == 0xF1) r = "n";
        else if ((c >= 0xF2 && c <= 0xF6) || c == 0xF8) r = "o";
        else if (c >= 0xF9 && c <= 0xFC) r = "u";
        else if (c == 0xFD || c == 0xFF || c == 0x177) r = "y";
        else if (c == 0x152) r = "OE";
        else if (c == 0x153) r = "oe";
        else if (c == 0x160) r = "S";
        else if (c == 0x161) r = "s";
        else if (c == 0x17D) r = "Z";
        else if (c == 0x17E) r = "z";
        if (r)
            out += QLatin1String(r);
        else
            out += qc;
    }
    return out;
}

// With '0' and length 3, "7" gives "007" and "12345" gives "123": the cut keeps the beginning of
// the text, not its end.
QString PadLeftTo(const QString &text, QChar c, int length)
{
    if (length <= 0)
        return {};
    const QString t = text.left(length);
    // After the cut t is at most length long, so the fill count cannot be negative.
    return QString(length - t.size(), c) + t;
}

QString PadRightTo(const QString &text, QChar c, int length)
{
    if (length <= 0)
        return {};
    const QString t = text.left(length);
    return t + QString(length - t.size(), c);
}

// The test looks at the text built so far, not at the item: an empty first item leaves no
// separator behind, while an empty later one still adds its separator.
void AppendWithSeparator(QString &text, const QString &sep, const QString &item)
{
    if (!text.isEmpty())
        text += sep;
    text += item;
}

// Both texts are evaluated by the caller before the choice, so neither argument may depend on cond
// being true or false.
QString IfThenStr(bool cond, const QString &a, const QString &b)
{
    return cond ? a : b;
}

QString StripQuotes(const QString &text)
{
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    // Quotes inside the pair are left alone.
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return text.mid(1, text.size() - 2);
    return text;
}

QString SafeFileName(const QString &text)
{
    QString out = text;
    // Works on a copy; the length does not change in this loop, since each refused character is
    // replaced by exactly one "_".
    for (QChar &c : out) {
        if (c.unicode() < 32 || QStringView(u"\"*/:<>?\\|").contains(c))
            c = u'_';
    }
    // Runs of dots lose three at a time, so "a....b" becomes "a.b"; single and double dots stay.
    while (out.contains(QLatin1String("...")))
        out.remove(QLatin1String("..."));
    return out;
}

// ASCII and 0xA0 to 0xFF are copied as their own value; other characters are looked up in the
// table, whose index plus 0x80 is the byte. U+2019 stands at index 18 and becomes 0x92.
QByteArray StrToWindows1252(const QString &text)
{
    // Code points of 0x80..0x9F (0 where the code page leaves the byte undefined); the rest of the
    // code page is Latin-1.
    static const char16_t high[32] = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        char b = '?';
        // Zero entries are skipped as holes in the table, so U+0081 finds no match and stays "?".
        for (int i = 0; i < 32; ++i)
            if (high[i] && high[i] == u) {
                b = char(0x80 + i);
                break;
            }
        out.append(b);
    }
    return out;
}

// --- Tolerant conversions -----------------------------------------------------------------------

bool TryStrToIntZero(QStringView text, std::int32_t &value)
{
    const qsizetype len = text.size();
    // Up to nine plain digits, most texts read (quantities, date parts): no sign, base or overflow.
    if (len > 0 && len <= 9) {
        std::int32_t v = 0;
        qsizetype i = 0;
        for (; i < len && isAsciiDigit(text[i]); ++i)
            v = v * 10 + (text[i].unicode() - u'0');
        if (i == len) {
            value = v;
            return true;
        }
    }
    qsizetype i = 0;
    while (i < len && text[i] == u' ')
        ++i;
    bool neg = false;
    if (i < len && (text[i] == u'+' || text[i] == u'-'))
        neg = text[i++] == u'-';
    // The sign comes before the base prefix, so "-$10" reads as -16.
    bool hex = false;
    if (i < len && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < len && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Refuses an empty text, a lone sign and a prefix without digits such as "0x".
    if (i >= len)
        return false;
    // The negative side reaches one further, so "-2147483648" is read while "2147483648" is
    // refused. Hexadecimal follows the same limits: "$FFFFFFFF" fails and does not become -1.
    const std::int64_t limit = neg ? 2147483648LL : 2147483647LL;
    std::int64_t v = 0;
    for (; i < len; ++i) {
        const int d = hex ? hexValue(text[i]) : (isAsciiDigit(text[i]) ? text[i].unicode() - u'0' : -1);
        if (d < 0)
            return false;
        v = v * (hex ? 16 : 10) + d;
        // Tested after each digit, so v stays far below the 64-bit range however long the text is.
        if (v > limit)
            return false;
    }
    // value is written only when the whole text was accepted; after a failure the caller still has
    // its old content.
    value = static_cast<std::int32_t>(neg ? -v : v);
    return true;
}

bool TryStrToIntZero(const QString &text, std::int32_t &value)
{
    return TryStrToIntZero(QStringView(text), value);
}

// Failure and a real 0 look the same here; callers that must tell them apart use TryStrToIntZero.
std::int32_t StrToIntZero(QStringView text)
{
    std::int32_t v = 0;
    return TryStrToIntZero(text, v) ? v : 0;
}

std::int32_t StrToIntZero(const QString &text)
{
    return StrToIntZero(QStringView(text));
}

// Checks the form of the number itself and builds a normalised copy in s, which std::from_chars
// then reads without regard to the locale. " +1,5" is copied as "1.5".
bool TryStrToFloatZero(const QString &text, double &value)
{
    const qsizetype len = text.size();
    qsizetype i = 0;
    while (i < len && text[i] == u' ')
        ++i;
    std::string s;
    if (i < len && (text[i] == u'+' || text[i] == u'-')) {
        // Only the minus sign is copied, because std::from_chars does not accept a leading plus.
        if (text[i] == u'-')
            s += '-';
        ++i;
    }
    int mantissaDigits = 0;
    // Copies a run of digits and counts them; the count lets the code below demand digits in the
    // mantissa and in the exponent.
    auto digits = [&](int &count) {
        for (; i < len && isAsciiDigit(text[i]); ++i, ++count)
            s += char(text[i].unicode());
    };
    digits(mantissaDigits);
    if (i < len && (text[i] == u'.' || text[i] == u',')) {
        s += '.';
        ++i;
        digits(mantissaDigits);
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." does not.
    if (mantissaDigits == 0)
        return false;
    if (i < len && (text[i] == u'e' || text[i] == u'E')) {
        s += 'e';
        ++i;
        if (i < len && (text[i] == u'+' || text[i] == u'-'))
            s += char(text[i++].unicode());
        int expDigits = 0;
        digits(expDigits);
        if (expDigits == 0)
            return false;
    }
    // Anything left over makes the text unreadable, including trailing spaces and a second
    // separator, as in "1.234,5".
    if (i != len)
        return false;
    double d = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), d);
    if (res.ec == std::errc::result_out_of_range) {
        // underflow reads as zero; overflow cannot be read
        if (std::fabs(d) > 1.0)
            return false;
        d = 0;
    } else if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
        return false;
    }
    value = d;
    return true;
}

double StrToFloatZero(const QString &text)
{
    double d = 0;
    return TryStrToFloatZero(text, d) ? d : 0.0;
}

// Null gives 0, text goes through the tolerant parser and dates through dateSerial; the remaining
// types use QVariant's own conversion.
double VarToFloatZero(const QVariant &v)
{
    if (VarIsNull(v))
        return 0;
    switch (v.typeId()) {
    case QMetaType::QString: {
        double d = 0;
        // Trimming lets trailing spaces pass here, which the parser alone refuses. A text without
        // digits, a blank one included, throws and does not count as 0.
        if (!TryStrToFloatZero(v.toString().trimmed(), d))
            throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        return d;
    }
    case QMetaType::QDate:
        return dateSerial(QDateTime(v.toDate(), QTime(0, 0)));
    case QMetaType::QDateTime:
        return dateSerial(v.toDateTime());
    default:
        break;
    }
    // Handled before the general conversion, since QVariant does not convert a custom type to
    // double by itself.
    if (v.metaType() == QMetaType::fromType<TCurrency>())
        return v.value<TCurrency>().toDouble();
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (Double)")
                                .arg(QString::fromLatin1(v.typeName())));
    return d;
}

bool VarToBoolFalse(const QVariant &v)
{
    if (VarIsNull(v))
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        // The words are compared without regard to case; any other text must be a number, where
        // "0,0" is false and "-1" is true.
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        double d = 0;
        if (TryStrToFloatZero(s, d))
            return d != 0;
        throw EConvertError(QStringLiteral("Could not convert variant of type (String) into type (Boolean)"));
    }
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (Boolean)")
                                .arg(QString::fromLatin1(v.typeName())));
    return d != 0;
}

// One character from code 33 up is enough to keep the text, which then comes back untrimmed.
QString VarToStrDefault(const QVariant &v, const QString &def)
{
    if (VarIsNull(v))
        return def;
    const QString s = v.toString();
    for (const QChar c : s) {
        if (c.unicode() >= 33)
            return s;
    }
    return def;
}

QString FloatToStr2(double d)
{
    return QString::number(d, 'f', 2);
}

// --- Rounding -----------------------------------------------------------------------------------

TCurrency RoundCents(TCurrency amount)
{
    std::int64_t q = amount.raw / 100; // truncates toward zero
    const std::int64_t r = amount.raw % 100;
    if (r > 50 || (r == 50 && (q & 1)))
        ++q;
    else if (r < -50 || (r == -50 && (q & 1)))
        --q;
    return TCurrency::fromRaw(q * 100);
}

TCurrency RoundTo8(double x)
{
    // Rounding to eight decimals first removes binary noise before the amount is reduced to four:
    // 0.00014999999999 becomes 0.00015. nearbyint takes halves to even under the default rounding
    // mode.
    return TCurrency::fromDouble(std::nearbyint(x * 1e8) / 1e8);
}

// --- Paths --------------------------------------------------------------------------------------

QString ExcludeTrailingSlash(const QString &path)
{
    // A path of one character is left alone, which keeps "/", and a slash after ':' is part of a
    // drive root. Only one slash goes, so "a//" becomes "a/".
    if (path.size() >= 2 && isSlash(path.back()) && path[path.size() - 2] != u':')
        return path.left(path.size() - 1);
    return path;
}

QString ExtractDirNoSlash(const QString &path)
{
    // Searches from the end for the last slash or drive colon. That character is kept in the cut
    // so that ExcludeTrailingSlash can recognise a root: "/a" gives "/", and "C:x.txt" gives "C:".
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (isSlash(path[i]) || path[i] == u':')
            return ExcludeTrailingSlash(path.left(i + 1));
    }
    return {};
}

QString IncludeTrailingSlash(const QString &path)
{
    // A path written with backslashes keeps them; everything else gets this system's separator.
    if (path.isEmpty())
        return QStringLiteral("./");
    if (path.endsWith(u':'))
        return path + QLatin1String(".\\");
    if (isSlash(path.back()))
        return path;
    const bool windowsForm = path.contains(u'\\') && !path.contains(u'/');
    return path + (windowsForm ? u'\\' : u'/');
}

bool HasFileExt(const QString &path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (path[i] == u'.')
            return true;
        // A dot before the last slash belongs to a folder name: "a.b/c" has no extension.
        if (isSlash(path[i]))
            return false;
    }
    return false;
}

// Expects a bare file name, because the search does not stop at a slash. A name ending in a dot
// gives the same empty text as one without a dot.
QString ExtractExtNoDot(const QString &name)
{
    const qsizetype p = name.lastIndexOf(u'.');
    return p < 0 ? QString() : name.mid(p + 1);
}

bool FolderExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo fi(path);
    // For a folder, the execute permission is the right to enter it.
    return fi.isDir() && fi.isExecutable();
}

QString GetTempDir()
{
    QString t = QDir::tempPath();
    // The path already ends in "/" when the temporary folder is a root, so the slash is added only
    // if absent.
    if (!t.endsWith(u'/'))
        t += u'/';
    return t;
}

// --- Escaping -----------------------------------------------------------------------------------

QString XmlEscape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype len = text.size();
    for (qsizetype i = 0; i < len; ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        // The continue statements go on with the next character of the loop, so entities bypass
        // the filters below.
        case u'&': out += QLatin1String("&amp;"); continue;
        case u'<': out += QLatin1String("&lt;"); continue;
        case u'>': out += QLatin1String("&gt;"); continue;
        case u'\'': out += QLatin1String("&apos;"); continue;
        case u'"': out += QLatin1String("&quot;"); continue;
        default: break;
        }
        const char16_t u = c.unicode();
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D)
            continue;
        if (u == 0xFFFE || u == 0xFFFF)
            continue;
        if (c.isHighSurrogate()) {
            // Both halves are copied together and the index moves past the second; a low surrogate
            // met further down is therefore always unpaired.
            if (i + 1 < len && text[i + 1].isLowSurrogate()) {
                out += c;
                out += text[++i];
            }
            continue;
        }
        if (c.isLowSurrogate())
            continue;
        out += c;
    }
    return out;
}

// Escapes quotes, backslashes and control characters below 0x20, and passes the rest through
// unchanged, non-ASCII text included. The caller adds the surrounding quotes.
QString JsonEscape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x08: out += QLatin1String("\\b"); break;
        case 0x09: out += QLatin1String("\\t"); break;
        case 0x0A: out += QLatin1String("\\n"); break;
        case 0x0C: out += QLatin1String("\\f"); break;
        case 0x0D: out += QLatin1String("\\r"); break;
        case u'"': out += QLatin1String("\\\""); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        default:
            if (c.unicode() < 0x20)
                out += QLatin1String("\\u") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
            else
                out += c;
        }
    }
    return out;
}

// --- Spreadsheet columns ------------------------------------------------------------------------

QString SpreadsheetColumnName(int index)
{
    if (index < 0)
        return QStringLiteral("?");
    QString s;
    // 64 bits, because adding 1 to the largest int would overflow.
    std::int64_t n = std::int64_t(index) + 1;
    while (n > 0) {
        // Column letters run from 1 to 26 with no zero digit, so each round takes off 1 before
        // dividing. Index 27 starts with n = 28: 27 % 26 = 1 gives "B", then n = 1 gives "A",
        // hence "AB".
        --n;
        s.prepend(QChar(char16_t(u'A' + n % 26)));
        n /= 26;
    }
    return s;
}

// --- Time ---------------------------------------------------------------------------------------

std::int32_t SecondsBetween(const QDateTime &start, const QDateTime &end)
{
    // The division cuts toward zero before the sign is dropped, so 1999 ms give 1 in either
    // direction.
    std::int64_t s = start.msecsTo(end) / 1000;
    if (s < 0)
        s = -s;
    if (s > std::numeric_limits<std::int32_t>::max())
        throw EConvertError(QStringLiteral("Arithmetic overflow"));
    return static_cast<std::int32_t>(s);
}

// --- Debugger output ----------------------------------------------------------------------------

void DebugOut(const QString &text)
{
    // Without noquote, QDebug would put quotes around the text and escape its special characters.
    qCDebug(lcTarselDebug).noquote() << text;
}
