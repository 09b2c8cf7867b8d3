#pragma once
// Internal: the tokens of script source text.

#include <QString>

#include <vector>

namespace pascalscript {

enum class TT { Eof, Ident, Kw, Int, Float, Str, Sym };

struct Token
{
    TT t = TT::Eof;
    QString text;  // as written (identifiers), the symbol, or the keyword in lower case
    QString lower; // identifiers and keywords
    qint64 i = 0;
    double d = 0;
    QString s;     // string literal
    int row = 1, col = 1;
};

// A fault in the source text itself (unterminated string or comment, a character no token starts with).
struct LexError { int row, col; QString text; };

// The tokens of src, ending with one of kind Eof. Throws LexError.
std::vector<Token> tokenize(const QString &src);

} // namespace pascalscript
