// Lexer: source text to tokens; keywords in lower case, literals decoded.

#include "platform/pascalscript/Lexer.h"

#include <QSet>

namespace pascalscript {

namespace {

// Entries must be lower case, as tokenize looks words up by their lowered text. The set is built
// on the first call and shared afterwards.
const QSet<QString> &keywords()
{
    static const QSet<QString> k = {
        QStringLiteral("and"), QStringLiteral("array"), QStringLiteral("as"), QStringLiteral("begin"),
        QStringLiteral("case"), QStringLiteral("class"), QStringLiteral("const"), QStringLiteral("constructor"),
        QStringLiteral("destructor"), QStringLiteral("div"), QStringLiteral("do"), QStringLiteral("downto"),
        QStringLiteral("else"), QStringLiteral("end"), QStringLiteral("except"), QStringLiteral("file"),
        QStringLiteral("finalization"), QStringLiteral("finally"), QStringLiteral("for"), QStringLiteral("function"),
        QStringLiteral("goto"), QStringLiteral("if"), QStringLiteral("implementation"), QStringLiteral("in"),
        QStringLiteral("inherited"), QStringLiteral("initialization"), QStringLiteral("interface"), QStringLiteral("is"),
        QStringLiteral("label"), QStringLiteral("mod"), QStringLiteral("nil"), QStringLiteral("not"),
        QStringLiteral("object"), QStringLiteral("of"), QStringLiteral("or"), QStringLiteral("packed"),
        QStringLiteral("procedure"), QStringLiteral("program"), QStringLiteral("property"), QStringLiteral("raise"),
        QStringLiteral("record"), QStringLiteral("repeat"), QStringLiteral("set"), QStringLiteral("shl"),
        QStringLiteral("shr"), QStringLiteral("then"), QStringLiteral("to"), QStringLiteral("try"),
        QStringLiteral("type"), QStringLiteral("unit"), QStringLiteral("until"), QStringLiteral("uses"),
        QStringLiteral("var"), QStringLiteral("while"), QStringLiteral("with"), QStringLiteral("xor"),
    };
    return k;
}

// Only ASCII letters and the underscore count, so an accented letter outside a string or comment
// ends an identifier and is then rejected as an invalid character.
bool isIdentStart(QChar c) { const char16_t u = c.unicode(); return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_'; }
bool isIdentChar(QChar c) { const char16_t u = c.unicode(); return isIdentStart(c) || (u >= '0' && u <= '9'); }
bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
bool isHex(QChar c) { const char16_t u = c.unicode(); return isDigit(c) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'); }

} // namespace

// Each pass of the outer loop skips blanks and comments, notes the position, then tries
// identifiers, numbers, strings, two-character symbols and single symbols in that order. A branch
// that matches pushes one token and restarts the loop; the end of the text pushes Eof and returns,
// so even an empty source yields one token.
std::vector<Token> tokenize(const QString &src)
{
    std::vector<Token> out;
    // lineStart is the index of the current line's first character, which makes a column pos -
    // lineStart + 1. A line break at index 4 sets lineStart to 5, so index 7 is column 3.
    int pos = 0, row = 1, lineStart = 0;
    const int n = src.size();
    // Past the end this gives a null character, which matches none of the tests below, so
    // lookahead needs no bounds check of its own.
    auto at = [&](int k) { return k < n ? src[k] : QChar(); };
    auto newline = [&](int k) { ++row; lineStart = k + 1; };
    while (true) {
        // blanks and comments
        while (pos < n) {
            const QChar c = src[pos];
            if (c == QLatin1Char('\n')) { newline(pos); ++pos; continue; }
            if (c.unicode() <= 32) { ++pos; continue; }
            if (c == QLatin1Char('/') && at(pos + 1) == QLatin1Char('/')) {
                while (pos < n && src[pos] != QLatin1Char('\n')) ++pos;
                // The line break is left unread so that the next pass counts the row.
                continue;
            }
            if (c == QLatin1Char('{') || (c == QLatin1Char('(') && at(pos + 1) == QLatin1Char('*'))) {
                // {$...} directives are comments too: nothing is ever included or defined.
                const bool brace = c == QLatin1Char('{');
                // Kept because row and lineStart move on inside the comment, while an unterminated
                // one is reported where it opens.
                const int r0 = row, c0 = pos - lineStart + 1;
                // Both characters of the opener are skipped at once; otherwise the star in "(*)"
                // would also serve as the start of the closer.
                pos += brace ? 1 : 2;
                bool closed = false;
                // Comments don't nest, and each style ends only at its own closer: a "*)" inside
                // braces is plain text.
                while (pos < n) {
                    if (brace && src[pos] == QLatin1Char('}')) { ++pos; closed = true; break; }
                    if (!brace && src[pos] == QLatin1Char('*') && at(pos + 1) == QLatin1Char(')')) { pos += 2; closed = true; break; }
                    if (src[pos] == QLatin1Char('\n')) newline(pos);
                    ++pos;
                }
                if (!closed)
                    throw LexError{r0, c0, QStringLiteral("Unterminated comment")};
                continue;
            }
            break;
        }
        Token t;
        // Taken after the blanks, so it marks the token's first character. The string errors below
        // report this place too, not the spot where reading stopped.
        t.row = row;
        t.col = pos - lineStart + 1;
        if (pos >= n) {
            t.t = TT::Eof;
            out.push_back(t);
            return out;
        }
        const QChar c = src[pos];
        if (isIdentStart(c)) {
            const int b = pos;
            while (pos < n && isIdentChar(src[pos])) ++pos;
            t.text = src.mid(b, pos - b);
            t.lower = t.text.toLower();
            t.t = keywords().contains(t.lower) ? TT::Kw : TT::Ident;
            out.push_back(t);
            continue;
        }
        // A dollar sign starts a number only when a hex digit follows; alone it falls through to
        // the invalid character error.
        if (isDigit(c) || (c == QLatin1Char('$') && isHex(at(pos + 1)))) {
            const int b = pos;
            if (c == QLatin1Char('$')) {
                ++pos;
                // Unsigned, so that large values wrap instead of overflowing: $FF gives 15 * 16 +
                // 15 = 255, and $FFFFFFFFFFFFFFFF becomes -1 once cast to qint64.
                quint64 acc = 0;
                while (pos < n && isHex(src[pos])) {
                    acc = acc * 16 + quint64(QString(src[pos]).toInt(nullptr, 16));
                    ++pos;
                }
                t.t = TT::Int;
                t.i = qint64(acc);
            } else {
                while (pos < n && isDigit(src[pos])) ++pos;
                bool isFloat = false;
                // The digit after the point is required so that "1..5" reads as 1, "..", 5 and not
                // as a broken decimal.
                if (at(pos) == QLatin1Char('.') && isDigit(at(pos + 1))) {
                    isFloat = true;
                    ++pos;
                    while (pos < n && isDigit(src[pos])) ++pos;
                }
                // An exponent needs at least one digit, with or without a sign. "2e" is therefore
                // the integer 2 followed by the identifier e.
                if ((at(pos) == QLatin1Char('e') || at(pos) == QLatin1Char('E'))
                    && (isDigit(at(pos + 1)) || ((at(pos + 1) == QLatin1Char('+') || at(pos + 1) == QLatin1Char('-')) && isDigit(at(pos + 2))))) {
                    isFloat = true;
                    // Skips the letter and either the sign or the first digit; the loop takes
                    // whatever digits are left.
                    pos += 2;
                    while (pos < n && isDigit(src[pos])) ++pos;
                }
                const QString txt = src.mid(b, pos - b);
                if (isFloat) {
                    t.t = TT::Float;
                    t.d = txt.toDouble();
                } else {
                    bool ok = false;
                    t.i = txt.toLongLong(&ok);
                    // Digits that don't fit a qint64 become a Float: 9223372036854775807 stays an
                    // Int, 9223372036854775808 does not. A minus sign is a separate token and
                    // plays no part here.
                    if (!ok) {
                        t.t = TT::Float;
                        t.d = txt.toDouble();
                    } else {
                        t.t = TT::Int;
                    }
                }
            }
            t.text = src.mid(b, pos - b);
            out.push_back(t);
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('#')) {
            // 'it''s'#13#10'next': one literal
            QString s;
            // Quoted pieces and character codes are joined as long as they touch; a blank between
            // them ends the literal.
            while (pos < n && (src[pos] == QLatin1Char('\'') || src[pos] == QLatin1Char('#'))) {
                if (src[pos] == QLatin1Char('\'')) {
                    ++pos;
                    for (;;) {
                        if (pos >= n || src[pos] == QLatin1Char('\n'))
                            throw LexError{t.row, t.col, QStringLiteral("Unterminated string")};
                        if (src[pos] == QLatin1Char('\'')) {
                            // A doubled quote stands for one quote character and must be tested
                            // before the closing quote. Thus '' is the empty string and '''' holds
                            // a single quote.
                            if (at(pos + 1) == QLatin1Char('\'')) { s += QLatin1Char('\''); pos += 2; continue; }
                            ++pos;
                            break;
                        }
                        s += src[pos++];
                    }
                } else {
                    ++pos;
                    qint64 code = 0;
                    int digits = 0;
                    if (at(pos) == QLatin1Char('$')) {
                        ++pos;
                        // The limit of 8 digits keeps code within qint64 however long the run is.
                        // Example: #$41 gives 4 * 16 + 1 = 65.
                        while (pos < n && isHex(src[pos]) && digits < 8) { code = code * 16 + QString(src[pos]).toInt(nullptr, 16); ++pos; ++digits; }
                    } else {
                        while (pos < n && isDigit(src[pos]) && digits < 8) { code = code * 10 + (src[pos].unicode() - '0'); ++pos; ++digits; }
                    }
                    // A QChar is one UTF-16 unit, hence the limit. A character above it takes two
                    // codes in a row, one for each surrogate.
                    if (digits == 0 || code > 0xFFFF)
                        throw LexError{t.row, t.col, QStringLiteral("Invalid character code")};
                    s += QChar(char16_t(code));
                }
            }
            t.t = TT::Str;
            t.s = s;
            out.push_back(t);
            continue;
        }
        // Tried before the single characters, or ":=" would come out as ":" and "=".
        static const char *const two[] = {":=", "<=", ">=", "<>", ".."};
        // Needed because a continue inside the inner loop would only move on to the next symbol,
        // not to the next token.
        bool done = false;
        for (const char *sym : two) {
            if (c == QLatin1Char(sym[0]) && at(pos + 1) == QLatin1Char(sym[1])) {
                t.t = TT::Sym;
                t.text = QString::fromLatin1(sym);
                pos += 2;
                out.push_back(t);
                done = true;
                break;
            }
        }
        if (done)
            continue;
        // A brace never gets here, and "(" and "/" do so only when they don't open a comment,
        // since comments were skipped above.
        if (QStringLiteral("+-*/=<>()[],;:.^@").contains(c)) {
            t.t = TT::Sym;
            t.text = QString(c);
            ++pos;
            out.push_back(t);
            continue;
        }
        throw LexError{t.row, t.col, QStringLiteral("Invalid character '%1'").arg(c)};
    }
}

} // namespace pascalscript
