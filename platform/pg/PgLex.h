#pragma once
// Lexical helpers shared by the parameter rewriter, the macro substitution and the script splitter:
// they recognise the parts of SQL text in which ':', '&' and ';' mean nothing.

#include <QString>

namespace pg::lex {

inline bool isIdentStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

inline bool isIdentChar(QChar c)
{
    return isIdentStart(c) || c.isDigit() || c == QLatin1Char('$');
}

// When s[i] opens a quoted string, E-string, quoted identifier, dollar quote or comment, returns the
// index just after it (the end of the text when it is not closed); otherwise returns i.
// A line comment ends before its line break.
int skipInert(const QString &s, int i);

} // namespace pg::lex
