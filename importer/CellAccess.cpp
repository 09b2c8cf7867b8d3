// Cell access: the text at a position of the current line, the typed readers over workbook cells,
// a zone field's raw value, the filters' regular-expression tests and the column count.

#include "importer/ImportRun.h"

#include "platform/workbook/TextFile.h"
#include "platform/workbook/Workbook.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const workbook::Cell *TImportRun::CellAt(int Start, int row)
{
    if (!fSheet || Start < 1 || row < 0)
        return nullptr;
    const workbook::Cell &c = fSheet->row(row).cell(Start - 1);
    return c.isEmpty() ? nullptr : &c;
}

QString TImportRun::UnquoteValue(const QString &text) const
{
    if (E.Unquote && text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

void TImportRun::CellTextAtAnyReader(int Start, int Length, int RowDelta, bool KeepCrLf, TCellText &out)
{
    out.null = true;
    out.view = QStringView();
    out.whole = nullptr;
    const int row = E.currligne + RowDelta;
    if (row < 0)
        return;
    const auto unquote = [this, &out]() {
        if (E.Unquote && out.view.size() >= 2 && out.view.startsWith(u'"') && out.view.endsWith(u'"')) {
            out.view = out.view.sliced(1, out.view.size() - 2);
            out.whole = nullptr;
        }
    };
    if (E.RealFileType == ftExcel) {
        const workbook::Cell *c = CellAt(Start, row);
        if (!c)
            return;
        out.null = false;
        out.whole = &c->text;
        out.view = c->text;
        unquote();
        return;
    }
    out.null = false;
    if (E.RealFileType == ftCSV) {
        LineField(row, Start, out.view, out.whole);
        unquote();
        if (!fMap) {
            if (DebugLog && E.OnLog)
                E.Log(QStringLiteral("GetStringAtPos Start=%1 Length=%2 RowDelta=%3 : %4")
                          .arg(Start)
                          .arg(Length)
                          .arg(RowDelta)
                          .arg(out.view),
                      true, 0);
            if (E.ReconcileLines && out.view.contains(QChar(0x0001))) {
                out.built = out.view.toString();
                out.built.replace(QChar(0x0001), KeepCrLf ? QStringLiteral("\r\n") : QStringLiteral(" "));
                out.view = out.built;
                out.whole = &out.built;
            }
        }
        return;
    }
    const QString &line = TransformedLine(row);
    if (Start < 1 || Length <= 0)
        return;
    out.view = QStringView(line).mid(Start - 1, Length);
    if (out.view.size() == line.size())
        out.whole = &line;
    unquote();
}

QVariant TImportRun::GetStringAtPos(int Start, int Length, int RowDelta, bool KeepCrLf)
{
    TCellText t;
    CellTextAt(Start, Length, RowDelta, KeepCrLf, t);
    if (t.null)
        return QVariant();
    return t.string();
}

QString TImportRun::TextAt(int Start, int Length)
{
    TCellText t;
    CellTextAt(Start, Length, 0, false, t);
    return t.null ? QString() : t.string();
}

namespace {

// Through XlsRW a cell is text, a number (dates included) or a type the number readers leave Null:
// the text is parsed as a text line's would be, the number handed to `number`.
template <class Number>
QVariant XlsRWNumberCell(const workbook::Cell &c, QVariant (*parse)(const QString &), Number number)
{
    using workbook::CellType;
    switch (c.type) {
    case CellType::Text: return parse(c.text);
    case CellType::Number:
    case CellType::Date: return number(c.number);
    default: return QVariant();
    }
}

} // namespace

// The typed readers of a workbook cell; ValueForZoneField parses the text of other files itself.
QVariant TImportRun::ReadFloatAt(int Start, int Length, const QVariant &v)
{
    const workbook::Cell *c = CellAt(Start, E.currligne);
    if (!c)
        return QVariant();
    using workbook::CellType;
    const auto pct = [c](double x) { return c->isPercent ? x * 100.0 : x; };
    if (fReader == eeXlsRW)
        return XlsRWNumberCell(*c, StrToFloatValue, pct);
    if (c->isFormula) {
        switch (c->type) {
        case CellType::Number:
        case CellType::Date:
        case CellType::Boolean: return pct(c->number);
        case CellType::Text: return StrToFloatValue(c->text);
        default:
            E.Log(QStringLiteral("cdtFormula currligne=%1 Start-1=%2 : %3").arg(E.currligne).arg(Start - 1).arg(c->text),
                  false, 0);
            return QVariant(int(0));
        }
    }
    switch (c->type) {
    case CellType::Number: return pct(c->number);
    case CellType::Text: return StrToFloatValue(c->text);
    default: return v;
    }
}

QVariant TImportRun::ReadIntegerAt(int Start, int Length, const QVariant &v)
{
    const workbook::Cell *c = CellAt(Start, E.currligne);
    if (!c)
        return QVariant();
    using workbook::CellType;
    if (fReader == eeXlsRW)
        return XlsRWNumberCell(*c, StrToIntegerValue, [](double x) { return std::trunc(x); });
    if (c->isFormula) {
        switch (c->type) {
        case CellType::Number:
        case CellType::Date:
        case CellType::Boolean: return c->number;
        case CellType::Text: return c->text;
        default: return v;
        }
    }
    switch (c->type) {
    case CellType::Number: {
        const double t = std::trunc(c->number);
        // Beyond 32 bits the number is not an integer of the engine: keep it whole as a float.
        if (t >= -2147483648.0 && t <= 2147483647.0)
            return int(t);
        return t;
    }
    case CellType::Text: return StrToIntegerValue(c->text);
    default: return v;
    }
}

QVariant TImportRun::ReadDateAt(int Start, int Length, const QVariant &v)
{
    const workbook::Cell *c = CellAt(Start, E.currligne);
    if (!c)
        return QVariant();
    using workbook::CellType;
    if (fReader == eeXlsRW)
        return XlsRWNumberCell(*c, StrToDateValue, [](double x) { return x; });
    switch (c->type) {
    case CellType::Number: return c->number;
    case CellType::Date: return c->dateTime().date();
    case CellType::Text: return StrToDateValue(c->text);
    default: return v;
    }
}

QVariant TImportRun::ReadBooleanAt(int Start, int Length, const QVariant &v)
{
    const workbook::Cell *c = CellAt(Start, E.currligne);
    using workbook::CellType;
    if (!c)
        return false;
    if (fReader == eeXlsRW) {
        switch (c->type) {
        case CellType::Boolean: return c->number != 0;
        case CellType::Text: return StrToBooleanValue(c->text);
        default: return false;
        }
    }
    switch (c->type) {
    case CellType::Boolean: return c->number != 0;
    case CellType::Text: return StrToBooleanValue(c->text);
    default: return v;
    }
}

QVariant TImportRun::ValueForZoneField(TImpZoneField *F)
{
    if (!impIsNull(F->forcedvalue))
        return F->forcedvalue;
    const impFieldType t = F->fFieldDef ? F->fFieldDef->ftype : iftNull;
    if (F->ReadAsString || t == iftString) {
        TCellText c;
        CellTextAt(F->fStart, F->fLength, 0, F->keepcrlf, c);
        if (c.null)
            return QVariant();
        const QStringView trimmed = TrimControlsView(c.view);
        return trimmed.size() == c.view.size() ? c.string() : trimmed.toString();
    }
    const bool cells = E.RealFileType == ftExcel;
    TCellText c;
    if (!cells && t != iftNull)
        CellTextAt(F->fStart, F->fLength, 0, false, c);
    // The cell readers start from the default value: some cell types leave it as it was.
    QVariant v;
    switch (t) {
    case iftInteger: v = cells ? ReadIntegerAt(F->fStart, F->fLength, F->defaultvalue) : StrToIntegerValue(c.view); break;
    case iftFloat: v = cells ? ReadFloatAt(F->fStart, F->fLength, F->defaultvalue) : StrToFloatValue(c.view); break;
    case iftBoolean: return cells ? ReadBooleanAt(F->fStart, F->fLength, F->defaultvalue) : StrToBooleanValue(c.view);
    case iftDate: v = cells ? ReadDateAt(F->fStart, F->fLength, F->defaultvalue) : StrToDateValue(c.view); break;
    default:
        throw EImporterException(QStringLiteral("ValueForZoneField: Type de champ %1 non géré %2.%3")
                                     .arg(QStringLiteral("Null"), F->fZone ? F->fZone->fname : QString(),
                                          F->fFieldDef ? F->fFieldDef->fname : QString()));
    }
    if (impIsNull(v)) {
        if (!cells)
            NoteUnconverted(F, c.view);
        else if (const workbook::Cell *cell = CellAt(F->fStart, E.currligne);
                 cell && cell->type == workbook::CellType::Text)
            NoteUnconverted(F, cell->text);
    }
    return v;
}

namespace {

// s = text in s's own buffer (nobody else holds it): no allocation while it is large enough.
void CopyInto(QString &s, QStringView text)
{
    s.resize(text.size());
    std::memcpy(s.data(), text.data(), size_t(text.size()) * sizeof(QChar));
}

} // namespace

void TImportRun::ValueForZoneFieldInto(TImpZoneField *F, QVariant &out)
{
    const impFieldType t = F->fFieldDef ? F->fFieldDef->ftype : iftNull;
    if (impIsNull(F->forcedvalue) && (F->ReadAsString || t == iftString)) {
        TCellText c;
        CellTextAt(F->fStart, F->fLength, 0, F->keepcrlf, c);
        if (c.null) {
            out = QVariant();
            return;
        }
        const QStringView trimmed = TrimControlsView(c.view);
        if (trimmed.size() == c.view.size() && c.whole) {
            impSetText(out, QString(*c.whole));
            return;
        }
        if (!trimmed.isEmpty()) {
            // The slot's own text buffer (nobody shares it) takes the characters.
            if (QString *s = impTextSlot(out); s && s->isDetached()) {
                CopyInto(*s, trimmed);
                return;
            }
            // The slot's text is shared (a lookup's or a memo's result kept from the last record):
            // the field's read buffer takes the characters and the slot shares it. A helper that
            // replaces the value lets the buffer go again, so the next line reuses it.
            QString &buffer = F->ReadBuffer;
            if (buffer.isDetached() || buffer.isNull()) {
                CopyInto(buffer, trimmed);
                impSetText(out, QString(buffer));
                return;
            }
        }
        impSetText(out, trimmed.toString());
        return;
    }
    if (impIsNull(F->forcedvalue) && E.RealFileType != ftExcel) {
        // Text cells of a typed field, converted straight into the field's slot.
        void (*convert)(QStringView, QVariant &) = nullptr;
        switch (t) {
        case iftInteger: convert = StrToIntegerValueInto; break;
        case iftFloat: convert = StrToFloatValueInto; break;
        case iftBoolean: convert = StrToBooleanValueInto; break;
        case iftDate: convert = StrToDateValueInto; break;
        default: break;
        }
        if (convert) {
            TCellText c;
            CellTextAt(F->fStart, F->fLength, 0, false, c);
            convert(c.view, out);
            NoteConversion(F, out, c.view);
            return;
        }
    }
    out = ValueForZoneField(F);
}

const TImportRun::TCompiledRegex &TImportRun::Compiled(const QString &pattern, bool caseInsensitive)
{
    auto &cache = fRegexCache[caseInsensitive ? 1 : 0];
    auto it = cache.constFind(pattern);
    if (it != cache.constEnd())
        return **it;
    auto c = std::make_shared<TCompiledRegex>();
    c->re = CompileFilterPattern(pattern, caseInsensitive);
    c->re.optimize();
    c->hasQuick = c->quick.compile(pattern, caseInsensitive);
    const TCompiledRegex &ref = *c;
    cache.insert(pattern, std::move(c));
    return ref;
}

namespace {

bool IsAsciiAlnum(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t AsciiFold(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// The character a subject must begin with, for "^x..." where x is a letter or digit that no
// quantifier makes optional and no alternative elsewhere can replace; 0 when the pattern is not
// that simple.
char16_t RequiredFirst(const QString &pattern)
{
    if (pattern.size() < 2 || pattern[0] != u'^' || !IsAsciiAlnum(pattern[1].unicode()))
        return 0;
    if (pattern.size() > 2 && (pattern[2] == u'?' || pattern[2] == u'*' || pattern[2] == u'{'))
        return 0;
    if (pattern.contains(u'|'))
        return 0;
    return pattern[1].unicode();
}

} // namespace

bool TImportRun::TestPattern::matches(QStringView text) const
{
    if (first) {
        if (text.isEmpty())
            return false;
        const char16_t c = text[0].unicode();
        // Beyond ASCII, case folding may join other characters to a letter (K and the Kelvin sign):
        // the expression decides.
        if (c < 128 && (ci ? AsciiFold(c) != AsciiFold(first) : c != first))
            return false;
    }
    if (quick) {
        const TQuickPattern::Answer a = quick->answer(text);
        if (a != TQuickPattern::Unknown)
            return a == TQuickPattern::Yes;
    }
    return Matches(*re, text);
}

TImportRun::TestPattern TImportRun::CompileTest(const QString &expression)
{
    if (const TestPattern *m = fTestMemo.find(expression))
        return *m;
    auto it = fTestCache.constFind(expression);
    if (it != fTestCache.constEnd()) {
        fTestMemo.add(expression, *it);
        return *it;
    }
    const TImpPattern prepared = PrepareFilterPattern(expression, impPatternForm::Test);
    const TCompiledRegex *c = &Compiled(prepared.pattern, prepared.caseInsensitive);
    TestPattern p;
    p.negate = prepared.negate;
    p.ci = prepared.caseInsensitive;
    p.re = &c->re;
    p.quick = c->hasQuick ? &c->quick : nullptr;
    p.first = RequiredFirst(p.re->pattern());
    fTestCache.insert(expression, p);
    return p;
}

TImportRun::TestPattern TImportRun::CheckPattern(const QString &expression)
{
    if (const TestPattern *m = fCheckMemo.find(expression))
        return *m;
    auto it = fCheckCache.constFind(expression);
    if (it != fCheckCache.constEnd()) {
        fCheckMemo.add(expression, *it);
        return *it;
    }
    const TImpPattern prepared = PrepareFilterPattern(expression, impPatternForm::Check);
    const TCompiledRegex &c = Compiled(prepared.pattern, prepared.caseInsensitive);
    TestPattern p;
    p.negate = prepared.negate;
    p.re = &c.re;
    p.quick = c.hasQuick ? &c.quick : nullptr;
    p.ci = prepared.caseInsensitive;
    fCheckCache.insert(expression, p);
    return p;
}

// --- Quick patterns ---------------------------------------------------------------------------------
// Without PCRE2_UCP (Qt sets it only for UseUnicodePropertiesOption) \d, \s and \w are ASCII sets;
// "$" without multiline matches at the end or before a final "\n".

namespace {

constexpr qsizetype kQuickMaxLength = 64;

bool IsPlainLiteral(char16_t c)
{
    // Outside classes these stand for themselves in PCRE whatever the options in use here.
    return IsAsciiAlnum(c) || (c != 0 && QStringView(u" ,;:/-_=@%&'\"<>!~`").contains(QChar(c)));
}

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace

bool TImportRun::TQuickPattern::TClass::has(char16_t c) const
{
    if (c < 128)
        return (ascii[c >> 6] >> (c & 63)) & 1;
    return std::find(wide.begin(), wide.end(), c) != wide.end();
}

bool TImportRun::TQuickPattern::compile(QStringView p, bool caseInsensitive)
{
    fPositions.clear();
    fCi = caseInsensitive;
    fStart = fEnd = false;
    qsizetype i = 0;
    const qsizetype n = p.size();
    if (i < n && p[i] == u'^') {
        fStart = true;
        ++i;
    }
    auto addAscii = [](TClass &k, char16_t c) { k.ascii[c >> 6] |= quint64(1) << (c & 63); };
    auto addRange = [&](TClass &k, char16_t from, char16_t to) {
        for (char16_t c = from; c <= to; ++c)
            addAscii(k, c);
    };
    auto addOne = [&](TClass &k, char16_t c) {
        if (c < 128)
            addAscii(k, c);
        else
            k.wide.push_back(c);
    };
    // At p[i] == '\': \d \s \w (added to k; returns Set), or \xhh, \x{hhhh} or an escaped punctuation
    // character (into `one`; returns One); i moves past it. None when not that simple.
    enum Atom { None, One, Set };
    auto escape = [&](TClass &k, char16_t &one) -> Atom {
        if (i + 1 >= n)
            return None;
        const char16_t d = p[i + 1].unicode();
        i += 2;
        switch (d) {
        case u'd': addRange(k, u'0', u'9'); return Set;
        case u'w':
            addRange(k, u'0', u'9');
            addRange(k, u'a', u'z');
            addRange(k, u'A', u'Z');
            addAscii(k, u'_');
            return Set;
        case u's':
            addRange(k, 9, 13);
            addAscii(k, u' ');
            return Set;
        case u'x': {
            uint v = 0;
            if (i < n && p[i] == u'{') {
                const qsizetype close = p.indexOf(u'}', i);
                if (close < 0 || close == i + 1 || close - i - 1 > 4)
                    return None;
                for (qsizetype j = i + 1; j < close; ++j) {
                    const int h = HexValue(p[j].unicode());
                    if (h < 0)
                        return None;
                    v = v * 16 + uint(h);
                }
                i = close + 1;
            } else {
                if (i + 2 > n || HexValue(p[i].unicode()) < 0 || HexValue(p[i + 1].unicode()) < 0)
                    return None;
                v = uint(HexValue(p[i].unicode()) * 16 + HexValue(p[i + 1].unicode()));
                i += 2;
            }
            // Letters by code would fold under "/i/": kept simple, left to the engine; so are
            // characters beyond ASCII then (Unicode case folding), and lone surrogates always.
            if (v < 128 ? fCi && IsAsciiAlnum(char16_t(v)) : fCi || (v >= 0xD800 && v <= 0xDFFF))
                return None;
            one = char16_t(v);
            return One;
        }
        default:
            // Escaped ASCII punctuation stands for itself; escaped letters and digits are classes,
            // references or assertions.
            if (d < 128 && d > 32 && !IsAsciiAlnum(d)) {
                one = d;
                return One;
            }
            return None;
        }
    };
    // One member of a bracket class at p[i]: a character or an escape.
    auto member = [&](TClass &k, char16_t &one) -> Atom {
        const char16_t e = p[i].unicode();
        if (e == u'\\')
            return escape(k, one);
        if (e == u'[' || e == u']' || e >= 128 || e < 32)
            return None;
        one = e;
        ++i;
        return One;
    };
    while (i < n) {
        const char16_t c = p[i].unicode();
        if (c == u'$' && i == n - 1) {
            fEnd = true;
            break;
        }
        TClass k;
        if (c == u'[') {
            ++i;
            if (i >= n || p[i] == u'^' || p[i] == u']')
                return false;
            bool closed = false;
            while (i < n) {
                if (p[i] == u']') {
                    closed = true;
                    ++i;
                    break;
                }
                char16_t from = 0;
                const Atom a = member(k, from);
                if (a == None)
                    return false;
                // A "-" between two members makes a range, first or last it stands for itself.
                if (i + 1 < n && p[i] == u'-' && p[i + 1] != u']') {
                    ++i;
                    char16_t to = 0;
                    // "[\d-z]" and ranges beyond ASCII are left to the engine.
                    if (a != One || member(k, to) != One || to < from || to >= 128)
                        return false;
                    addRange(k, from, to);
                    continue;
                }
                if (a == One)
                    addOne(k, from);
            }
            if (!closed)
                return false;
        } else if (c == u'\\') {
            char16_t one = 0;
            const Atom a = escape(k, one);
            if (a == None)
                return false;
            if (a == One)
                addOne(k, one);
        } else if (IsPlainLiteral(c)) {
            addAscii(k, c);
            ++i;
        } else {
            return false;
        }
        if (fCi) {
            // ASCII letters fold to each other; the engine is asked for any subject beyond ASCII.
            for (char16_t u = u'A'; u <= u'Z'; ++u)
                if (k.has(u) || k.has(char16_t(u + 32))) {
                    addAscii(k, u);
                    addAscii(k, char16_t(u + 32));
                }
        }
        qsizetype count = 1;
        if (i < n && p[i] == u'{') {
            const qsizetype close = p.indexOf(u'}', i);
            if (close < 0 || close == i + 1 || close - i - 1 > 2)
                return false;
            count = 0;
            for (qsizetype j = i + 1; j < close; ++j) {
                if (!p[j].isDigit() || p[j].unicode() >= 128)
                    return false;
                count = count * 10 + (p[j].unicode() - u'0');
            }
            if (count == 0)
                return false;
            i = close + 1;
        }
        if (i < n && (p[i] == u'?' || p[i] == u'*' || p[i] == u'+' || p[i] == u'{'))
            return false;
        if (qsizetype(fPositions.size()) + count > kQuickMaxLength)
            return false;
        for (qsizetype r = 0; r < count; ++r)
            fPositions.push_back(k);
    }
    return true;
}

bool TImportRun::TQuickPattern::fits(QStringView text, qsizetype at) const
{
    const qsizetype len = qsizetype(fPositions.size());
    for (qsizetype k = 0; k < len; ++k)
        if (!fPositions[size_t(k)].has(text[at + k].unicode()))
            return false;
    return true;
}

TImportRun::TQuickPattern::Answer TImportRun::TQuickPattern::answer(QStringView text) const
{
    const qsizetype n = text.size();
    const qsizetype len = qsizetype(fPositions.size());
    unsigned wide = 0, surrogate = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        wide |= c >= 128;
        surrogate |= (c & 0xF800u) == 0xD800u;
    }
    if (surrogate || (fCi && wide))
        return Unknown;
    const bool finalNewline = n > 0 && text[n - 1] == u'\n';
    // Where a match may end: at the end, or before a final "\n" when "$" closes the pattern.
    const auto endsWell = [&](qsizetype at) { return !fEnd || at + len == n || (finalNewline && at + len == n - 1); };
    if (fStart)
        return len <= n && endsWell(0) && fits(text, 0) ? Yes : No;
    if (fEnd) {
        for (qsizetype at : {n - len, n - 1 - len})
            if (at >= 0 && endsWell(at) && fits(text, at))
                return Yes;
        return No;
    }
    if (len == 1) {
        // One class anywhere in the text ("[\s\x{00A0}]"): the ASCII bitmap read in the loop.
        const TClass &k = fPositions[0];
        for (qsizetype at = 0; at < n; ++at) {
            const char16_t c = text[at].unicode();
            if (c < 128 ? (k.ascii[c >> 6] >> (c & 63)) & 1 : k.has(c))
                return Yes;
        }
        return No;
    }
    for (qsizetype at = 0; at + len <= n; ++at)
        if (fits(text, at))
            return Yes;
    return No;
}

QRegularExpression::MatchOptions TImportRun::SubjectOptions(QStringView text)
{
    // No early exit: the loop vectorises, and most texts have no surrogate at all.
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    unsigned surrogates = 0;
    for (qsizetype i = 0; i < n; ++i)
        surrogates |= (p[i] & 0xF800u) == 0xD800u;
    return surrogates ? QRegularExpression::NoMatchOption : QRegularExpression::DontCheckSubjectStringMatchOption;
}

bool TImportRun::TestRegexAt(TImpZone *zone, const QString &expression, int Start, int Length, int RowDelta,
                             impHelpersWhen phase, const TImpOwnedList<TImpHelper> *helpers)
{
    const TestPattern p = CompileTest(expression);
    TCellText c;
    CellTextAt(Start, Length, RowDelta, false, c);
    const QStringView trimmed = TrimControlsView(c.view);
    if (!HasHelpersFor(helpers, phase))
        return p.matches(trimmed) != p.negate;
    // Helpers may run scripts that read other lines: the text is taken out of the cache first.
    QVariant text = trimmed.size() == c.view.size() && !c.null ? c.string() : trimmed.toString();
    text = ApplyHelpers(zone, phase, helpers, std::move(text));
    const QString s = impIsNull(text) ? QString() : ValueToText(text);
    return p.matches(s) != p.negate;
}

int TImportRun::ColumnCount()
{
    if (fColumnCountRow == E.currligne && E.RealFileType != ftExcel)
        return fColumnCount;
    int n = 0;
    if (E.RealFileType == ftExcel) {
        n = fSheet ? fSheet->columnCount() : 0;
    } else if (E.RealFileType == ftCSV) {
        n = CountCsvFields(TransformedLine(E.currligne), fDelim, E.strsep.value_or(QChar(0)));
    } else {
        n = int(TransformedLine(E.currligne).size());
    }
    n = std::min(n, 1000);
    fColumnCountRow = E.currligne;
    fColumnCount = n;
    return n;
}
