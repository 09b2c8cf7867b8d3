// The standard routines scripts may call: strings, conversions, numbers, Variants and the date library.
// Nothing here reaches files, processes, the network, the environment or a database.

#include "platform/pascalscript/Ast.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace pascalscript {

namespace {

// The options in force on this thread, null when no OptionsScope is active. It lets the callbacks
// below, which capture nothing, reach the options of the running script.
thread_local const ScriptOptions *t_options = nullptr;

QChar decimalSeparator() { return t_options ? t_options->decimalSeparator : QLatin1Char('.'); }

// Being marked noreturn, it lets callers use a value right after a failed check without an else
// branch.
[[noreturn]] void fail(const QString &m) { throw ScriptError(m); }

// Day 0 of the date values: 31 December 1899 is 1, 1 January 1900 is 2, and earlier dates are
// negative.
const QDate &epoch()
{
    static const QDate d(1899, 12, 30);
    return d;
}

// Gives the whole days since epoch(). On failure it returns 0, which is also a valid date, so
// callers must look at *ok; the pointer may not be null. QDate rejects days such as 30 February.
double encodeDate(int y, int m, int d, bool *ok)
{
    const QDate q(y, m, d);
    *ok = q.isValid() && y >= 1 && y <= 9999;
    return *ok ? double(epoch().daysTo(q)) : 0;
}

// Gives the time as a fraction of a day: 6:00 is 21600000 / 86400000.0 = 0.25. The divisor has to
// be floating point, or every time would come out as 0. Hour 24 and second 60 are refused, and the
// same rule about *ok applies as in encodeDate.
double encodeTime(int h, int n, int s, int ms, bool *ok)
{
    *ok = h >= 0 && h < 24 && n >= 0 && n < 60 && s >= 0 && s < 60 && ms >= 0 && ms < 1000;
    return *ok ? (((h * 60 + n) * 60 + s) * 1000 + ms) / 86400000.0 : 0;
}

// Rounds down rather than toward zero, in step with msecsOf, so that date and time parts add up to
// dt for negative values as well: -0.25 is day -1, 29 December 1899, plus 0.75, which is 18:00.
QDate dateOf(double dt)
{
    return epoch().addDays(qint64(std::floor(dt)));
}

int msecsOf(double dt)
{
    const double frac = std::fabs(dt - std::floor(dt));
    // Rounded because most times have no exact binary fraction; cutting off could lose a
    // millisecond.
    int ms = int(std::llround(frac * 86400000.0));
    // A value just short of midnight can round up to 86400000, which is no valid QTime. The clamp
    // makes it 23:59:59.999 of the day dateOf reports.
    return qBound(0, ms, 86399999);
}

// Local time. The clock is read once, so date and time belong to the same instant even around
// midnight.
double now()
{
    const QDateTime n = QDateTime::currentDateTime();
    return double(epoch().daysTo(n.date())) + n.time().msecsSinceStartOfDay() / 86400000.0;
}

QString pad2(int x) { return QString::number(x).rightJustified(2, QLatin1Char('0')); }

// Indexed by month - 1. Some names hold accented letters, so these tables are read through
// QString::fromUtf8.
const char *const kMonthLong[] = {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août",
                                  "septembre", "octobre", "novembre", "décembre"};
const char *const kMonthShort[] = {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août",
                                   "sept.", "oct.", "nov.", "déc."};
// Starts with Sunday, while Qt numbers Monday 1 to Sunday 7; dayOfWeek() % 7 turns Sunday into 0
// and leaves the other days as they are.
const char *const kDayLong[] = {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
const char *const kDayShort[] = {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."};

// The layout is fixed and ignores the locale. strToDate reads the same day, month, year order
// back.
QString dateToStr(double dt) { return dateOf(dt).toString(QStringLiteral("dd/MM/yyyy")); }

// Walks the format from left to right; the length of a run of one letter, in either case, picks
// the form of the field. For 5 March 2024 at 14:07, "dd/mm/yyyy hh:mm" gives "05/03/2024 14:07":
// the first mm is the month, the second follows an hour and is the minutes.
QString formatDateTime(const QString &fmt, double dt)
{
    const QDate d = dateOf(dt);
    const QTime t = QTime::fromMSecsSinceStartOfDay(msecsOf(dt));
    QString out;
    const int n = fmt.size();
    bool afterHour = false;
    // Length of the run starting at k. The letter must be passed in lower case, since only the
    // format's side is lowered.
    auto count = [&](int k, QChar c) {
        int j = k;
        while (j < n && fmt[j].toLower() == c) ++j;
        return j - k;
    };
    for (int k = 0; k < n;) {
        const QChar ch = fmt[k];
        const QChar lc = ch.toLower();
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            // Quoted text is copied as it stands, without its quotes. If the closing quote is
            // missing, a length of -1 takes the rest of the format and k jumps to the end.
            const int end = fmt.indexOf(ch, k + 1);
            out += fmt.mid(k + 1, end < 0 ? -1 : end - k - 1);
            k = end < 0 ? n : end + 1;
            continue;
        }
        if (lc == QLatin1Char('y')) {
            const int c = count(k, lc);
            // One or two letters give two digits, three or more give four: 2024 becomes "24" or
            // "2024".
            out += c <= 2 ? pad2(d.year() % 100) : QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
            k += c;
            continue;
        }
        if (lc == QLatin1Char('m')) {
            const int c = count(k, lc);
            // An hour field turns the next m or mm into minutes, whatever stands between them, and
            // that use clears the flag. Three letters or more still mean a month name.
            if (afterHour && c <= 2) {
                out += c == 2 ? pad2(t.minute()) : QString::number(t.minute());
                afterHour = false;
            } else if (c == 1) out += QString::number(d.month());
            else if (c == 2) out += pad2(d.month());
            else if (c == 3) out += QString::fromUtf8(kMonthShort[d.month() - 1]);
            else out += QString::fromUtf8(kMonthLong[d.month() - 1]);
            k += c;
            continue;
        }
        if (lc == QLatin1Char('d')) {
            const int c = count(k, lc);
            // One to four letters give the number, the padded number, the short name and the full
            // name. Five give the short date, and six or more the long one, such as "lundi 1
            // janvier 2024".
            if (c == 1) out += QString::number(d.day());
            else if (c == 2) out += pad2(d.day());
            else if (c == 3) out += QString::fromUtf8(kDayShort[d.dayOfWeek() % 7]);
            else if (c == 4) out += QString::fromUtf8(kDayLong[d.dayOfWeek() % 7]);
            else if (c == 5) out += dateToStr(dt);
            else out += QString::fromUtf8(kDayLong[d.dayOfWeek() % 7]) + QLatin1Char(' ') + QString::number(d.day())
                        + QLatin1Char(' ') + QString::fromUtf8(kMonthLong[d.month() - 1]) + QLatin1Char(' ') + QString::number(d.year());
            k += c;
            continue;
        }
        if (lc == QLatin1Char('h')) {
            const int c = count(k, lc);
            out += c >= 2 ? pad2(t.hour()) : QString::number(t.hour());
            afterHour = true;
            k += c;
            continue;
        }
        if (lc == QLatin1Char('n')) {
            const int c = count(k, lc);
            out += c >= 2 ? pad2(t.minute()) : QString::number(t.minute());
            afterHour = false;
            k += c;
            continue;
        }
        if (lc == QLatin1Char('s')) {
            const int c = count(k, lc);
            out += c >= 2 ? pad2(t.second()) : QString::number(t.second());
            k += c;
            continue;
        }
        if (lc == QLatin1Char('z')) {
            const int c = count(k, lc);
            // Only three letters or more pad: 7 ms is "7" for z and "007" for zzz.
            out += c >= 3 ? QString::number(t.msec()).rightJustified(3, QLatin1Char('0')) : QString::number(t.msec());
            k += c;
            continue;
        }
        if (lc == QLatin1Char('c') ) {
            // Stands for the date, plus the time unless it is exactly midnight. It takes one
            // letter at a time, so "cc" writes the whole text twice.
            out += dateToStr(dt);
            if (msecsOf(dt))
                out += QLatin1Char(' ') + t.toString(QStringLiteral("HH:mm:ss"));
            ++k;
            continue;
        }
        // Matched as a whole, or the m's in it would be taken for month or minute fields. Midnight
        // counts as am and noon as pm.
        if (fmt.mid(k, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            k += 5;
            continue;
        }
        out += ch;
        ++k;
    }
    return out;
}

// Expects day, month and year in that order, separated by slash, dot or hyphen, which may be
// mixed. Anything else, including a day the month doesn't have, raises a script error quoting the
// text as it was given.
double strToDate(const QString &s)
{
    const QString t = s.trimmed();
    QStringList parts = t.split(QRegularExpression(QStringLiteral("[/.\\-]")));
    // ok3 first says whether there are three parts, which guards the indexing below, and is then
    // reused for the year's conversion.
    bool ok1 = false, ok2 = false, ok3 = parts.size() == 3;
    int d = 0, m = 0, y = 0;
    if (ok3) {
        d = parts[0].toInt(&ok1);
        m = parts[1].toInt(&ok2);
        y = parts[2].toInt(&ok3);
        // The test is on the length of the text, not on the number: "49" becomes 2049 and "50"
        // becomes 1950, while "0049" stays year 49.
        if (ok3 && parts[2].size() <= 2)
            y += y < 50 ? 2000 : 1900;
    }
    bool ok = false;
    const double r = (ok1 && ok2 && ok3) ? encodeDate(y, m, d, &ok) : 0;
    if (!ok)
        fail(QStringLiteral("'%1' is not a valid date").arg(s));
    return r;
}

qint64 strToInt(const QString &s)
{
    qint64 x;
    if (!textToInt(s, &x))
        fail(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return x;
}

// Copy: positions past the end give '', a start below 1 counts from 1.
QString copy(const QString &s, qint64 index, qint64 count)
{
    if (index < 1) index = 1;
    if (index > s.size() || count <= 0)
        return QString();
    // The count is cut to the string's length before it is narrowed to int, so a huge one can't
    // wrap. For 'abc', index 2 and a very large count, this is mid(1, 3), giving 'bc'.
    return s.mid(int(index - 1), int(qMin<qint64>(count, s.size())));
}

// Strips characters up to code 32 at both ends, so control characters go but a non-breaking space
// stays. For a blank string b meets e and the result is empty.
QString trimLow(const QString &s)
{
    int b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32) ++b;
    while (e > b && s[e - 1].unicode() <= 32) --e;
    return s.mid(b, e - b);
}

// Shifts only A to Z or a to z by 32, so "é" is left alone; AnsiUpperCase and AnsiLowerCase use
// Qt's full conversion instead. The string is taken by value, so the caller's copy doesn't change.
QString asciiCase(QString s, bool upper)
{
    for (QChar &c : s) {
        const char16_t u = c.unicode();
        if (upper && u >= 'a' && u <= 'z') c = QChar(char16_t(u - 32));
        else if (!upper && u >= 'A' && u <= 'Z') c = QChar(char16_t(u + 32));
    }
    return s;
}

// The codes are visible to scripts through VarType, so changing one changes what they compare
// against. For integers the code depends on the value: 2147483647 gives 3 and 2147483648 gives 20.
// Characters and strings share one code.
int varTypeOf(const Value &v)
{
    switch (v.tag) {
    case Tag::Empty: return 0;
    case Tag::Null: return 1;
    case Tag::Int: return (v.i >= INT32_MIN && v.i <= INT32_MAX) ? 3 : 20;
    case Tag::Float: return 5;
    case Tag::Date: return 7;
    case Tag::Bool: return 11;
    case Tag::Char:
    case Tag::Str: return 0x102;
    default: return 0x2000;
    }
}

// Called for its exception: it stops a script from asking for a string of more than 67108864
// characters. Negative counts pass, so callers raise them to 0 themselves.
QString checkedCount(qint64 n)
{
    if (n > (1 << 26))
        fail(QStringLiteral("Out of range"));
    return QString();
}

using R = std::pair<const char *, NativeFunction>;

// Pairs each script declaration with the callback that carries it out. The numbers given to arg
// and ref are parameter positions in the declaration, counted from 0, with "index, count: Integer"
// counting as two; reordering a declaration means renumbering its callback. Parameters that are
// written to go through ref.
std::vector<R> build()
{
    std::vector<R> v;
    // Only the pointer to the declaration is stored, so it must outlive the table, as string
    // literals do.
    auto add = [&](const char *decl, NativeFunction f) { v.emplace_back(decl, std::move(f)); };
    // strings and conversions
    add("function IntToStr(i: Int64): String;", [](NativeCall &c) { c.setResult(QString::number(c.arg(0).i)); });
    add("function Int64ToStr(i: Int64): String;", [](NativeCall &c) { c.setResult(QString::number(c.arg(0).i)); });
    // Reads the same 64 bits as unsigned: -1 prints as 18446744073709551615.
    add("function UIntToStr(i: Int64): String;", [](NativeCall &c) { c.setResult(QString::number(quint64(c.arg(0).i))); });
    add("function UInt64ToStr(i: Int64): String;", [](NativeCall &c) { c.setResult(QString::number(quint64(c.arg(0).i))); });
    add("function StrToInt(s: String): Integer;", [](NativeCall &c) {
        const qint64 x = strToInt(c.arg(0).s);
        // The parser works in 64 bits, so the narrower range is checked here: '3000000000' parses
        // but is refused with the same message as malformed text.
        if (x < INT32_MIN || x > INT32_MAX)
            fail(QStringLiteral("'%1' is not a valid integer value").arg(c.arg(0).s));
        c.setResult(x);
    });
    add("function StrToIntDef(s: String; def: Integer): Integer;", [](NativeCall &c) {
        qint64 x;
        // The order of the tests matters, as x is read only after a successful parse. Text that
        // parses but doesn't fit 32 bits gives the default too.
        c.setResult((textToInt(c.arg(0).s, &x) && x >= INT32_MIN && x <= INT32_MAX) ? x : c.arg(1).i);
    });
    add("function StrToInt64(s: String): Int64;", [](NativeCall &c) { c.setResult(strToInt(c.arg(0).s)); });
    add("function StrToInt64Def(s: String; def: Int64): Int64;", [](NativeCall &c) {
        qint64 x;
        c.setResult(textToInt(c.arg(0).s, &x) ? x : c.arg(1).i);
    });
    add("function StrToUInt64(s: String): Int64;", [](NativeCall &c) { c.setResult(strToInt(c.arg(0).s)); });
    add("function StrToUInt64Def(s: String; def: Int64): Int64;", [](NativeCall &c) {
        qint64 x;
        c.setResult(textToInt(c.arg(0).s, &x) ? x : c.arg(1).i);
    });
    add("function Copy(s: String; index, count: Integer): String;", [](NativeCall &c) {
        c.setResult(copy(c.arg(0).s, c.arg(1).i, c.arg(2).i));
    });
    add("function Pos(substr, s: String): Integer;", [](NativeCall &c) {
        // indexOf counts from 0 and gives -1 for no match, so adding 1 yields both the script's
        // 1-based position and its 0 for "not found". The text searched is the second argument.
        c.setResult(qint64(c.arg(1).s.indexOf(c.arg(0).s, 0, Qt::CaseSensitive) + 1));
    });
    add("procedure Delete(var s: String; index, count: Integer);", [](NativeCall &c) {
        Value &s = c.ref(0);
        const qint64 i = c.arg(1).i, n = c.arg(2).i;
        // A start outside the string leaves it unchanged, unlike Copy, which moves a start below 1
        // up to 1. A count running past the end removes the rest.
        if (i >= 1 && i <= s.s.size() && n > 0)
            s.s.remove(int(i - 1), int(qMin<qint64>(n, s.s.size())));
    });
    add("procedure Insert(source: String; var s: String; index: Integer);", [](NativeCall &c) {
        Value &s = c.ref(1);
        qint64 i = c.arg(2).i;
        // An index out of range is moved to the nearest end: for 'abc', index 10 becomes 4 and the
        // text is appended, while 0 puts it in front.
        i = qBound<qint64>(1, i, s.s.size() + 1);
        s.s.insert(int(i - 1), c.arg(0).s);
    });
    auto strGet = [](NativeCall &c) {
        const QString &s = c.arg(0).s;
        const qint64 i = c.arg(1).i;
        // Checked on the 64-bit index, before the cast to int, so a large value can't wrap into
        // the valid range. An empty string has no valid index.
        if (i < 1 || i > s.size())
            fail(QStringLiteral("Out of string range"));
        c.setResult(Value::fromChar(s.at(int(i - 1)).unicode()));
    };
    auto strSet = [](NativeCall &c) {
        // The string is the third parameter here but the first one in strGet. Only an existing
        // character can be replaced; the length never changes.
        Value &s = c.ref(2);
        const qint64 i = c.arg(1).i;
        if (i < 1 || i > s.s.size())
            fail(QStringLiteral("Out of string range"));
        s.s[int(i - 1)] = QChar(char16_t(c.arg(0).i));
    };
    add("function StrGet(var S: String; I: Integer): Char;", strGet);
    add("function StrGet2(S: String; I: Integer): Char;", strGet);
    add("function WStrGet(var S: String; I: Integer): Char;", strGet);
    add("procedure StrSet(c: Char; I: Integer; var s: String);", strSet);
    add("procedure WStrSet(c: Char; I: Integer; var s: String);", strSet);
    add("function UpperCase(s: String): String;", [](NativeCall &c) { c.setResult(asciiCase(c.arg(0).s, true)); });
    add("function LowerCase(s: String): String;", [](NativeCall &c) { c.setResult(asciiCase(c.arg(0).s, false)); });
    add("function AnsiUpperCase(s: String): String;", [](NativeCall &c) { c.setResult(c.arg(0).s.toUpper()); });
    add("function AnsiLowerCase(s: String): String;", [](NativeCall &c) { c.setResult(c.arg(0).s.toLower()); });
    add("function Trim(s: String): String;", [](NativeCall &c) { c.setResult(trimLow(c.arg(0).s)); });
    add("function PadL(s: String; I: Integer): String;", [](NativeCall &c) {
        checkedCount(c.arg(1).i);
        c.setResult(c.arg(0).s.rightJustified(int(qMax<qint64>(0, c.arg(1).i)), QLatin1Char(' ')));
    });
    add("function PadR(s: String; I: Integer): String;", [](NativeCall &c) {
        checkedCount(c.arg(1).i);
        c.setResult(c.arg(0).s.leftJustified(int(qMax<qint64>(0, c.arg(1).i)), QLatin1Char(' ')));
    });
    // The zeros go in front of the whole text, sign included: '7' to width 3 is '007', but '-5' to
    // width 4 is '00-5'.
    add("function PadZ(s: String; I: Integer): String;", [](NativeCall &c) {
        checkedCount(c.arg(1).i);
        c.setResult(c.arg(0).s.rightJustified(int(qMax<qint64>(0, c.arg(1).i)), QLatin1Char('0')));
    });
    auto replicate = [](NativeCall &c) {
        checkedCount(c.arg(1).i);
        c.setResult(QString(int(qMax<qint64>(0, c.arg(1).i)), QChar(char16_t(c.arg(0).i))));
    };
    add("function Replicate(c: Char; I: Integer): String;", replicate);
    add("function StringOfChar(c: Char; I: Integer): String;", replicate);
    // numbers
    add("function Sin(e: Extended): Extended;", [](NativeCall &c) { c.setResult(std::sin(c.arg(0).d)); });
    add("function Cos(e: Extended): Extended;", [](NativeCall &c) { c.setResult(std::cos(c.arg(0).d)); });
    add("function Sqrt(e: Extended): Extended;", [](NativeCall &c) {
        // Raises a script error where std::sqrt would quietly return NaN.
        if (c.arg(0).d < 0)
            fail(QStringLiteral("Invalid floating point operation"));
        c.setResult(std::sqrt(c.arg(0).d));
    });
    add("function Round(e: Extended): Int64;", [](NativeCall &c) {
        const double d = c.arg(0).d;
        // Converting a double outside the qint64 range is undefined in C++, hence the limit just
        // below 2^63, about 9.22e18. NaN and infinities are refused for the same reason.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            fail(QStringLiteral("Invalid floating point operation"));
        // In the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
        // 4.
        c.setResult(qint64(std::nearbyint(d)));
    });
    add("function Trunc(e: Extended): Int64;", [](NativeCall &c) {
        const double d = c.arg(0).d;
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            fail(QStringLiteral("Invalid floating point operation"));
        // Drops the fraction toward zero, so -2.7 gives -2.
        c.setResult(qint64(std::trunc(d)));
    });
    // The result stays floating point, so it needs none of the range checks that Trunc makes.
    add("function Int(e: Extended): Extended;", [](NativeCall &c) { c.setResult(std::trunc(c.arg(0).d)); });
    add("function Pi: Extended;", [](NativeCall &c) { c.setResult(M_PI); });
    add("function StrToFloat(s: String): Extended;", [](NativeCall &c) {
        double d;
        if (!textToFloat(c.arg(0).s, &d))
            fail(QStringLiteral("'%1' is not a valid floating point value").arg(c.arg(0).s));
        c.setResult(d);
    });
    // The separator is looked up at each call, so it follows the OptionsScope active at that
    // moment, not the one when the table was built.
    add("function FloatToStr(e: Extended): String;", [](NativeCall &c) { c.setResult(floatToText(c.arg(0).d, decimalSeparator())); });
    // variants
    add("function Null: Variant;", [](NativeCall &c) { c.setResult(Value::null()); });
    add("function Unassigned: Variant;", [](NativeCall &c) { c.setResult(Value::empty()); });
    add("function VarIsNull(const V: Variant): Boolean;", [](NativeCall &c) { c.setResult(c.arg(0).isNull()); });
    add("function VarIsEmpty(const V: Variant): Boolean;", [](NativeCall &c) { c.setResult(c.arg(0).isEmpty()); });
    add("function VarIsClear(const V: Variant): Boolean;", [](NativeCall &c) { c.setResult(c.arg(0).isEmpty()); });
    add("function VarType(const V: Variant): Word;", [](NativeCall &c) { c.setResult(qint64(varTypeOf(c.arg(0)))); });
    add("function ExceptionToString(er: TIFException; Param: String): String;", [](NativeCall &c) {
        c.setResult(exceptionToString(int(c.arg(0).i), c.arg(1).s));
    });
    // dates
    add("function EncodeDate(Year, Month, Day: Word): TDateTime;", [](NativeCall &c) {
        bool ok;
        const double d = encodeDate(int(c.arg(0).i), int(c.arg(1).i), int(c.arg(2).i), &ok);
        if (!ok)
            fail(QStringLiteral("Invalid argument to date encode"));
        c.setResult(Value::fromDate(d));
    });
    add("function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime;", [](NativeCall &c) {
        bool ok;
        const double d = encodeTime(int(c.arg(0).i), int(c.arg(1).i), int(c.arg(2).i), int(c.arg(3).i), &ok);
        if (!ok)
            fail(QStringLiteral("Invalid argument to time encode"));
        c.setResult(Value::fromDate(d));
    });
    add("function TryEncodeDate(Year, Month, Day: Word; var Date: TDateTime): Boolean;", [](NativeCall &c) {
        bool ok;
        const double d = encodeDate(int(c.arg(0).i), int(c.arg(1).i), int(c.arg(2).i), &ok);
        // A failed attempt leaves the script's variable as it was and raises nothing; the Boolean
        // result is the only sign.
        if (ok)
            c.ref(3) = Value::fromDate(d);
        c.setResult(ok);
    });
    add("function TryEncodeTime(Hour, Min, Sec, MSec: Word; var Time: TDateTime): Boolean;", [](NativeCall &c) {
        bool ok;
        const double d = encodeTime(int(c.arg(0).i), int(c.arg(1).i), int(c.arg(2).i), int(c.arg(3).i), &ok);
        if (ok)
            c.ref(4) = Value::fromDate(d);
        c.setResult(ok);
    });
    add("procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word);", [](NativeCall &c) {
        const QDate d = dateOf(c.arg(0).d);
        c.ref(1) = Value::fromInt(d.year());
        c.ref(2) = Value::fromInt(d.month());
        c.ref(3) = Value::fromInt(d.day());
    });
    add("procedure DecodeTime(const DateTime: TDateTime; var Hour, Min, Sec, MSec: Word);", [](NativeCall &c) {
        // Goes through the rounding in msecsOf, so a time made by EncodeTime comes back with the
        // same fields.
        const QTime t = QTime::fromMSecsSinceStartOfDay(msecsOf(c.arg(0).d));
        c.ref(1) = Value::fromInt(t.hour());
        c.ref(2) = Value::fromInt(t.minute());
        c.ref(3) = Value::fromInt(t.second());
        c.ref(4) = Value::fromInt(t.msec());
    });
    add("function DayOfWeek(const DateTime: TDateTime): Word;", [](NativeCall &c) {
        // Scripts count from Sunday as 1: Qt's 7 gives 7 % 7 + 1 = 1, Monday gives 2 and Saturday
        // 7.
        c.setResult(qint64(dateOf(c.arg(0).d).dayOfWeek() % 7 + 1));
    });
    add("function Date: TDateTime;", [](NativeCall &c) { c.setResult(Value::fromDate(std::floor(now()))); });
    // The clock value is kept in n because two separate readings could fall on either side of
    // midnight.
    add("function Time: TDateTime;", [](NativeCall &c) { const double n = now(); c.setResult(Value::fromDate(n - std::floor(n))); });
    add("function Now: TDateTime;", [](NativeCall &c) { c.setResult(Value::fromDate(now())); });
    add("function DateTimeToUnix(D: TDateTime): Int64;", [](NativeCall &c) {
        // 25569 is 1 January 1970 counted from epoch(), and a day has 86400 seconds: 25569.5 gives
        // 43200. Rounding absorbs the inexact fraction. No time zone is applied, here or in the
        // reverse function.
        c.setResult(qint64(std::llround((c.arg(0).d - 25569.0) * 86400.0)));
    });
    add("function UnixToDateTime(U: Int64): TDateTime;", [](NativeCall &c) {
        c.setResult(Value::fromDate(double(c.arg(0).i) / 86400.0 + 25569.0));
    });
    add("function DateToStr(D: TDateTime): String;", [](NativeCall &c) { c.setResult(dateToStr(c.arg(0).d)); });
    add("function StrToDate(const S: String): TDateTime;", [](NativeCall &c) { c.setResult(Value::fromDate(strToDate(c.arg(0).s))); });
    add("function FormatDateTime(const fmt: String; D: TDateTime): String;", [](NativeCall &c) {
        c.setResult(formatDateTime(c.arg(0).s, c.arg(1).d));
    });
    return v;
}

} // namespace

// The table is built on the first call and kept until the program ends, so the returned reference
// stays valid.
const std::vector<std::pair<const char *, NativeFunction>> &standardRoutines()
{
    static const std::vector<R> routines = build();
    return routines;
}

// Only the pointer is kept, so the options object must outlive the scope. The previous pointer is
// saved so that scopes can nest.
OptionsScope::OptionsScope(const ScriptOptions *o) : m_saved(t_options) { t_options = o; }
// Runs during exception unwinding as well, so a script that ends in an error still puts the outer
// options back. Scopes must end in reverse order of their creation, on the thread that made them.
OptionsScope::~OptionsScope() { t_options = m_saved; }

} // namespace pascalscript
