// Parser and type checker: one pass from the tokens of the source text to the resolved tree.

#include "platform/pascalscript/Compiler.h"
#include "platform/pascalscript/Intrinsics.h"
#include "platform/pascalscript/Lexer.h"

#include <QSet>

namespace pascalscript {

namespace {

// Thrown by fail and failAt from any depth of the parser and caught in Compiler::compile, which
// turns it into one message. The first error therefore ends the compilation; there is no recovery.
struct CompileFail { int row, col; QString text; };

// What a name stands for. k decides which fields count: slot indexes Program::globals for Global,
// the frame's vals for Local and its refs for Ref; Const uses cval, Func uses f, Intrinsic uses
// intrinsic, and TypeS just type.
struct Sym
{
    enum K { Global, Local, Ref, Const, TypeS, Func, Intrinsic } k = Global;
    int slot = 0;
    const Type *type = nullptr;
    Value cval;
    // Not owned: the declaration lives in Program::funcs, so the symbol may be copied freely and
    // dropped with its scope.
    FuncDecl *f = nullptr;
    int intrinsic = 0;
    bool readOnly = false; // const parameters
};

// Ids that tie the names in intrinsicNames to the cases of parseIntrinsic. A new one needs an
// entry in both places.
enum Intr {
    InLength, InSetLength, InHigh, InLow, InInc, InDec, InOrd, InChr, InSucc, InPred, InSizeOf, InAssigned,
    InAbs, InInclude, InExclude, InRaiseException, InRaiseLastException, InExceptionType, InExceptionParam,
    InExceptionProc, InExceptionPos,
};

} // namespace

// State of one compilation. The parser walks toks forward with pos and checks types as it builds
// nodes, so a name must be declared before the text that uses it. Types, routines and globals go
// straight into p; a failed run leaves p half filled, and compile then drops it.
struct Compiler::Impl
{
    Script &script;
    Program &p;
    // Read without bounds checks by tok(), so the list must end in an Eof token. The parser steps
    // past a token only after recognising it as something else, which keeps pos on Eof once it is
    // there.
    std::vector<Token> toks;
    size_t pos = 0;
    // Kept apart so that a script may redeclare a built-in name: declare looks for duplicates in
    // globals or locals but not in builtins. Host routines and variables sit in globals and so
    // cannot be redeclared at the script's top level.
    QHash<QString, Sym> builtins, globals;
    // Points to the scope on parseRoutine's stack while a routine's body is compiled and is null
    // otherwise; lookup and declare use it to tell which scope is open.
    QHash<QString, Sym> *locals = nullptr;
    FuncDecl *cur = nullptr;   // routine being compiled
    // Number of loops around the statement being parsed; break and continue are refused when it is
    // 0.
    int loopDepth = 0;
    // Recursion level shared by types, statements and expressions, counted by DepthGuard and
    // limited to 200 so that deeply nested text ends in an error message instead of exhausting the
    // stack.
    int depth = 0;
    // Copied from the script's options before parsing. binary bakes the choice into the operator
    // of each Boolean and/or node.
    bool shortCircuit = false;

    // common types
    const Type *tInt = nullptr, *tInt64 = nullptr, *tFloat = nullptr, *tDate = nullptr, *tStr = nullptr,
               *tChar = nullptr, *tBool = nullptr, *tVar = nullptr, *tVoid = nullptr, *tNil = nullptr,
               *tExc = nullptr, *tEmptySet = nullptr, *tWord = nullptr, *tCardinal = nullptr;

    Impl(Script &s, Program &prog) : script(s), p(prog) {}

    // -- helpers --
    Type *newType(TK k, const QString &name = QString())
    {
        // The vector holds pointers to separately allocated types, so the address returned stays
        // valid as more types are added. Types point to each other and nodes point to them, all
        // without owning.
        p.types.push_back(std::make_unique<Type>());
        Type *t = p.types.back().get();
        t->kind = k;
        t->name = name;
        return t;
    }
    const Token &tok() const { return toks[pos]; }
    // Looking past the end yields the last token, so callers can test a token two places ahead
    // near Eof without a bounds check.
    const Token &peek(int k = 1) const { return toks[qMin(pos + size_t(k), toks.size() - 1)]; }
    // Reports at the current token, so it has to be called before pos moves on. failAt is for
    // errors found later, at a position saved earlier.
    [[noreturn]] void fail(const QString &text) { throw CompileFail{tok().row, tok().col, text}; }
    [[noreturn]] void failAt(int row, int col, const QString &text) { throw CompileFail{row, col, text}; }
    bool isSym(const char *s) const { return tok().t == TT::Sym && tok().text == QLatin1String(s); }
    // Keywords are compared in lower case, so "BEGIN" and "begin" are the same; symbols are
    // compared as written.
    bool isKw(const char *s) const { return tok().t == TT::Kw && tok().lower == QLatin1String(s); }
    bool acceptSym(const char *s) { if (isSym(s)) { ++pos; return true; } return false; }
    bool acceptKw(const char *s) { if (isKw(s)) { ++pos; return true; } return false; }
    void expectSym(const char *s)
    {
        // The end of the text gets its own message, because a bare "expected" there would hide
        // that the script was cut short.
        if (!acceptSym(s)) {
            if (tok().t == TT::Eof) fail(QStringLiteral("Unexpected end of file: '%1' expected").arg(QLatin1String(s)));
            fail(QStringLiteral("'%1' expected").arg(QLatin1String(s)));
        }
    }
    void expectKw(const char *s)
    {
        if (!acceptKw(s)) {
            if (tok().t == TT::Eof) fail(QStringLiteral("Unexpected end of file: '%1' expected").arg(QString::fromLatin1(s).toUpper()));
            fail(QStringLiteral("'%1' expected").arg(QString::fromLatin1(s).toUpper()));
        }
    }
    QString expectIdent()
    {
        if (tok().t != TT::Ident)
            fail(QStringLiteral("Identifier expected"));
        return toks[pos++].text;
    }
    // Looks up a lower-cased name from the innermost scope outwards: locals, globals, built-ins.
    // The pointer leads into a hash, so it must be used or copied before the next declare, which
    // may move the entries.
    const Sym *lookup(const QString &lower) const
    {
        if (locals) {
            auto it = locals->constFind(lower);
            if (it != locals->constEnd()) return &*it;
        }
        auto g = globals.constFind(lower);
        if (g != globals.constEnd()) return &*g;
        auto b = builtins.constFind(lower);
        if (b != builtins.constEnd()) return &*b;
        return nullptr;
    }
    // Adds to the open routine's scope, or to the globals outside a routine. Duplicates are looked
    // for in that one scope, so a local may hide a global. Enumerators go through here too, which
    // makes those of a local type local.
    void declare(const QString &name, const Sym &s, int row, int col)
    {
        QHash<QString, Sym> &scope = locals ? *locals : globals;
        const QString key = name.toLower();
        if (scope.contains(key))
            failAt(row, col, QStringLiteral("Duplicate identifier '%1'").arg(name));
        scope.insert(key, s);
    }
    // Hands back the raw pointer it was given and does not take ownership; a caller that released
    // a unique_ptr has to wrap the result again.
    template <typename N> N *setPos(N *node, const Token &t) { node->row = t.row; node->col = t.col; return node; }

    // -- constant folding --
    Value fold(Expr &e)
    {
        // This context has no globals and no frame, so only trees marked isConst may be evaluated
        // in it. The step budget is 1048576. A script exception, an abort or a failed conversion
        // raised on the way becomes a compile error at the expression's position.
        Ctx c;
        c.budget = 1 << 20;
        c.nextAbortCheck = c.budget;
        c.memoryBudget = script.m_options.memoryBudget; // constants made of constants double as well as variables
        try {
            return e.eval(c);
        } catch (const PsException &ex) {
            failAt(e.row, e.col, exceptionToString(ex.code, ex.param));
        } catch (const PsAbort &ex) {
            failAt(e.row, e.col, ex.message);
        } catch (const ConversionError &ex) {
            failAt(e.row, e.col, ex.message());
        }
    }
    // Replaces a constant tree by its value and returns anything else untouched. Nodes are folded
    // as they are built, bottom up: in 2 + 3 * 4 the product is already 12 when the sum becomes
    // 14. The position is carried over for later error messages.
    ExprP maybeFold(ExprP e)
    {
        if (!e->isConst || dynamic_cast<ConstExpr *>(e.get()))
            return e;
        auto c = std::make_unique<ConstExpr>(fold(*e), e->type);
        c->row = e->row;
        c->col = e->col;
        return c;
    }

    // -- conversions --
    ExprP conv(ExprP e, int kind, const Type *to)
    {
        auto c = std::make_unique<ConvertExpr>();
        c->row = e->row;
        c->col = e->col;
        c->kind = kind;
        c->type = to;
        // A Clone has to make a fresh copy each time it is evaluated, so it is not treated as
        // constant even over a constant operand. The flag is read here because e is moved away on
        // the next line.
        c->isConst = e->isConst && kind != Clone;
        c->e = std::move(e);
        return maybeFold(std::move(c));
    }
    // Relabels the node in place without adding a run-time step. That is right only where both
    // types hold their values in the same form, such as an integer going into a wider one.
    ExprP retype(ExprP e, const Type *to)
    {
        e->type = to;
        return e;
    }
    // A one-character literal is already typed Char by parseFactor; this catches string constants
    // of length one, such as a const declared as String with the value 'a', where a Char is
    // wanted.
    bool constCharString(const Expr &e) const
    {
        auto *c = dynamic_cast<const ConstExpr *>(&e);
        return c && c->v.tag == Tag::Str && c->v.s.size() == 1;
    }
    // The implicit conversions of the language, used for assignments, arguments, operands and
    // constants. From the kinds of source and target it picks a conversion node, a plain
    // relabelling or an error; constant operands are folded on the way. Conversions that need a
    // cast in the script, such as Integer to an enumeration, are refused here and handled in
    // parseDesignator.
    ExprP coerce(ExprP e, const Type *to, bool *ok = nullptr)
    {
        if (ok) *ok = true;
        const Type *from = e->type;
        auto mismatch = [&]() -> ExprP {
            if (ok) { *ok = false; return std::move(e); }
            failAt(e->row, e->col, QStringLiteral("Type mismatch"));
        };
        // The result of a procedure call has type Void and cannot be used as a value.
        if (!from || from->kind == TK::Void)
            return mismatch();
        if (sameType(from, to)) {
            // Records and static arrays are values: "a := b" must give a its own copy, so reading
            // one from a variable inserts a Clone. A function's result is a temporary and needs
            // none.
            if (to->isAggregateValue() && e->isLValue())
                return conv(std::move(e), Clone, to);
            if (from->kind == TK::Set && from != to)
                return retype(std::move(e), to);
            return e;
        }
        switch (to->kind) {
        // Just scalars fit in a Variant here; sets, arrays, records and nil are refused.
        case TK::Variant:
            switch (from->kind) {
            case TK::Int: case TK::Float: case TK::Str: case TK::Char: case TK::Bool: case TK::Enum:
                return conv(std::move(e), ToVariant, to);
            default: return mismatch();
            }
        case TK::Int:
            if (from->kind == TK::Variant) return conv(std::move(e), VarToInt, to);
            if (from->kind == TK::Int) {
                // Wrapping is needed when the target is narrower than 64 bits and the source is
                // wider or differs in sign: 300 from an Integer stored in a Byte becomes 44.
                // ShortInt to Integer, or anything to Int64, only changes the label.
                if (to->bits < 64 && (from->bits > to->bits || from->isSigned != to->isSigned || from->bits == 64))
                    return conv(std::move(e), WrapInt, to);
                return retype(std::move(e), to);
            }
            return mismatch();
        case TK::Float:
            if (from->kind == TK::Variant)
                return conv(std::move(e), to->isDate ? VarToDate : to->isCurrency ? VarToCurrency : VarToFloat, to);
            if (from->kind == TK::Int)
                return conv(std::move(e), to->isDate ? IntToDate : IntToFloat, to);
            if (from->kind == TK::Float) {
                // Dates and currencies are floats with a mark, and entering either kind, or
                // leaving the date kind, takes a node of its own. A currency going into a Double
                // is only relabelled.
                if (to->isDate) return conv(std::move(e), FloatToDate, to);
                if (to->isCurrency) return conv(std::move(e), ToCurrency, to);
                if (from->isDate) return conv(std::move(e), DateToFloat, to);
                return retype(std::move(e), to);
            }
            return mismatch();
        case TK::Str:
            if (from->kind == TK::Variant) return conv(std::move(e), VarToStr, to);
            if (from->kind == TK::Char) return conv(std::move(e), CharToStr, to);
            return mismatch();
        case TK::Char:
            if (from->kind == TK::Variant) return conv(std::move(e), VarToChar, to);
            // A string constant of length one may stand for a Char. A longer one, or a string
            // known only at run time, is a mismatch.
            if (from->kind == TK::Str && constCharString(*e)) {
                auto *c = static_cast<ConstExpr *>(e.get());
                return std::make_unique<ConstExpr>(Value::fromChar(c->v.s.at(0).unicode()), to);
            }
            return mismatch();
        case TK::Bool:
            if (from->kind == TK::Variant) return conv(std::move(e), VarToBool, to);
            return mismatch();
        case TK::Enum:
            // Read as a 64-bit integer first and then relabelled, because enumeration values are
            // held as plain integers.
            if (from->kind == TK::Variant) return retype(conv(std::move(e), VarToInt, tInt64), to);
            return mismatch();
        // The empty set fits any set type. Otherwise the element types must agree, with integers
        // of different widths counting as equal: [1, 3] has Integer elements and still fits a set
        // of Byte.
        case TK::Set:
            if (from->kind == TK::Set && (from == tEmptySet || (from->elem && to->elem && from->elem->isOrdinal()
                && (sameType(from->elem, to->elem) || (from->elem->kind == TK::Int && to->elem->kind == TK::Int)
                    || (from->elem->kind == TK::Char && to->elem->kind == TK::Char)))))
                return retype(std::move(e), to);
            return mismatch();
        case TK::DynArray:
            // nil stands for the empty array, so it is replaced by the default value of the target
            // type.
            if (from->kind == TK::Nil) return std::make_unique<ConstExpr>(defaultValue(to), to);
            if (from->kind == TK::StaticArray && sameType(from->elem, to->elem))
                return conv(std::move(e), Clone, to);
            return mismatch();
        default:
            return mismatch();
        }
    }

    // -- types --
    void initBuiltins();
    // Goes through the normal scopes, so a script's own declaration hides a built-in type of the
    // same name. Returns null when the name is unknown or does not name a type.
    const Type *typeByName(const QString &lower) const
    {
        const Sym *s = lookup(lower);
        return s && s->k == Sym::TypeS ? s->type : nullptr;
    }
    const Type *parseType();
    void parseRange(qint64 *lo, qint64 *hi, const Type **indexType);
    // Parses an expression that must be constant and returns its value. Array bounds and subranges
    // use it and ask for the type as well, in order to check that it is ordinal.
    Value constExpr(const Type **type = nullptr)
    {
        ExprP e = parseExpr();
        if (!e->isConst)
            failAt(e->row, e->col, QStringLiteral("Constant expression expected"));
        if (type) *type = e->type;
        return fold(*e);
    }

    // -- declarations --
    void parseProgram();
    void parseConstSection();
    void parseTypeSection();
    void parseVarSection(bool global);
    void parseRoutine();
    void parseParams(FuncDecl &f, std::vector<RoutineDecl::Param> *names);
    FuncDecl *nativeFrom(const RoutineDecl &d);

    // -- statements --
    StmtP parseStatement();
    StmtP parseCompoundBody(); // after 'begin'
    std::vector<StmtP> parseStatementList(const char *endKw1, const char *endKw2 = nullptr);

    // -- expressions --
    ExprP parseExpr();
    ExprP parseSimple();
    ExprP parseTerm();
    ExprP parseFactor();
    ExprP parseDesignator(bool statement);
    ExprP parsePostfix(ExprP e);
    ExprP parseCall(const FuncDecl *f, const Token &at);
    ExprP parseIntrinsic(int id, const Token &at);
    ExprP parseSetCtor();
    std::vector<ExprP> parseArgList();
    ExprP binary(const Token &opTok, ExprP l, ExprP r);
    ExprP unary(const Token &opTok, ExprP e);
    // A Variant is accepted as a condition and converted at run time; an integer is not.
    ExprP asBool(ExprP e) { return coerce(std::move(e), tBool); }
};

// ---- built-in names -----------------------------------------------------------------------------------

namespace {

// names lists spellings separated by single spaces. They share one Type object, named after the
// first, so Integer and LongInt are the same type. bits is 0 where a width has no meaning.
struct BuiltinTypeSpec { const char *names; TK kind; int bits; bool isSigned; int flags; };
// flags: 1 date, 2 currency
const BuiltinTypeSpec kBuiltinTypes[] = {
    {"Integer LongInt", TK::Int, 32, true, 0},
    {"Cardinal LongWord", TK::Int, 32, false, 0},
    {"Byte", TK::Int, 8, false, 0},
    {"ShortInt", TK::Int, 8, true, 0},
    {"Word", TK::Int, 16, false, 0},
    {"SmallInt", TK::Int, 16, true, 0},
    {"Int64 UInt64 NativeInt", TK::Int, 64, true, 0},
    {"Double Single Extended Real", TK::Float, 0, true, 0},
    {"Currency", TK::Float, 0, true, 2},
    {"TDateTime TDate TTime", TK::Float, 0, true, 1},
    {"String AnsiString WideString UnicodeString", TK::Str, 0, true, 0},
    {"Char WideChar AnsiChar", TK::Char, 0, true, 0},
    {"Boolean", TK::Bool, 0, true, 0},
    {"Variant", TK::Variant, 0, true, 0},
};

// Routines that take arguments of several kinds or need a variable to write to, which a heading in
// text form cannot describe. Keys are lower case, and two spellings may share an id, as length and
// getarraylength do.
const QHash<QString, int> &intrinsicNames()
{
    static const QHash<QString, int> h = {
        {QStringLiteral("length"), InLength}, {QStringLiteral("getarraylength"), InLength},
        {QStringLiteral("setlength"), InSetLength}, {QStringLiteral("setarraylength"), InSetLength},
        {QStringLiteral("high"), InHigh}, {QStringLiteral("low"), InLow},
        {QStringLiteral("inc"), InInc}, {QStringLiteral("dec"), InDec},
        {QStringLiteral("ord"), InOrd}, {QStringLiteral("chr"), InChr},
        {QStringLiteral("succ"), InSucc}, {QStringLiteral("pred"), InPred},
        {QStringLiteral("sizeof"), InSizeOf}, {QStringLiteral("assigned"), InAssigned},
        {QStringLiteral("abs"), InAbs}, {QStringLiteral("include"), InInclude}, {QStringLiteral("exclude"), InExclude},
        {QStringLiteral("raiseexception"), InRaiseException}, {QStringLiteral("raiselastexception"), InRaiseLastException},
        {QStringLiteral("exceptiontype"), InExceptionType}, {QStringLiteral("exceptionparam"), InExceptionParam},
        {QStringLiteral("exceptionproc"), InExceptionProc}, {QStringLiteral("exceptionpos"), InExceptionPos},
    };
    return h;
}

struct VarConst { const char *name; int value; };
const VarConst kVarConsts[] = {
    {"varEmpty", 0}, {"varNull", 1}, {"varSmallint", 2}, {"varInteger", 3}, {"varSingle", 4}, {"varDouble", 5},
    {"varCurrency", 6}, {"varDate", 7}, {"varOleStr", 8}, {"varBoolean", 11}, {"varVariant", 12},
    {"varShortInt", 16}, {"varByte", 17}, {"varWord", 18}, {"varLongWord", 19}, {"varInt64", 20},
    {"varString", 0x100}, {"varUString", 0x102}, {"varArray", 0x2000}, {"varTypeMask", 0xFFF},
};

} // namespace

// Answers for registered declarations without a compiler at hand; the name must be given in lower
// case. A name accepted here has to exist after initBuiltins too, since nativeFrom looks it up
// there without checking for null.
bool isBuiltinTypeName(const QString &lower)
{
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (const auto &spec : kBuiltinTypes)
            for (const QString &n : QString::fromLatin1(spec.names).split(QLatin1Char(' ')))
                s.insert(n.toLower());
        // Added by hand because initBuiltins builds this type from the error code names and not
        // from the table.
        s.insert(QStringLiteral("tifexception"));
        return s;
    }();
    return names.contains(lower);
}

// A small parser of its own for headings given by the host and by the standard library. It checks
// type names but keeps them as text; nativeFrom resolves them at compile time. "function F(a, b:
// String): Integer" gives two String parameters by value and the result type Integer. k moves past
// a token only once it has been recognised, so it stops at Eof.
RoutineDecl parseRoutineDecl(const QString &declaration)
{
    std::vector<Token> t;
    try {
        t = tokenize(declaration);
    } catch (const LexError &e) {
        throw RegistrationError(QStringLiteral("%1: %2").arg(declaration, e.text));
    }
    size_t k = 0;
    // Returns the exception instead of throwing it, so that the throw stands at the place of the
    // error and ends the path visibly.
    auto bad = [&](const char *why) -> RegistrationError {
        return RegistrationError(QStringLiteral("Invalid declaration \"%1\": %2").arg(declaration, QLatin1String(why)));
    };
    auto isS = [&](const char *s) { return t[k].t == TT::Sym && t[k].text == QLatin1String(s); };
    auto typeName = [&]() -> QString {
        if (t[k].t != TT::Ident || !isBuiltinTypeName(t[k].lower))
            throw bad("unknown type");
        return t[k++].text;
    };
    RoutineDecl d;
    if (t[k].t == TT::Kw && t[k].lower == QLatin1String("function")) d.isFunction = true;
    else if (!(t[k].t == TT::Kw && t[k].lower == QLatin1String("procedure"))) throw bad("'function' or 'procedure' expected");
    ++k;
    if (t[k].t != TT::Ident) throw bad("name expected");
    d.name = t[k++].text;
    if (isS("(")) {
        ++k;
        // "()" ends the loop at once, and a semicolon right before the closing parenthesis is
        // accepted, because the condition is tested again after it.
        while (!isS(")")) {
            ParamMode mode = ParamMode::Value;
            if (t[k].t == TT::Kw && t[k].lower == QLatin1String("var")) { mode = ParamMode::Var; ++k; }
            else if (t[k].t == TT::Kw && t[k].lower == QLatin1String("const")) { mode = ParamMode::Const; ++k; }
            else if (t[k].t == TT::Ident && t[k].lower == QLatin1String("out")) { mode = ParamMode::Out; ++k; }
            QStringList names;
            for (;;) {
                if (t[k].t != TT::Ident) throw bad("parameter name expected");
                names << t[k++].text;
                if (isS(",")) { ++k; continue; }
                break;
            }
            if (!isS(":")) throw bad("':' expected");
            ++k;
            const QString ty = typeName();
            for (const QString &n : names)
                d.params.push_back({n, ty, mode});
            if (isS(";")) { ++k; continue; }
            if (!isS(")")) throw bad("')' expected");
        }
        ++k;
    }
    if (d.isFunction) {
        if (!isS(":")) throw bad("result type expected");
        ++k;
        d.resultType = typeName();
    }
    // The semicolon that closes the heading may be left out; anything after it is an error.
    if (isS(";")) ++k;
    if (t[k].t != TT::Eof) throw bad("unexpected text after the heading");
    return d;
}

// Fills builtins and the common type pointers, and must run before any other parsing. Its order
// matters too: the table types come first, the t... pointers are looked up among them, and the
// standard routines come last because their headings need the types, TIFException included.
void Compiler::Impl::initBuiltins()
{
    for (const auto &spec : kBuiltinTypes) {
        const QStringList names = QString::fromLatin1(spec.names).split(QLatin1Char(' '));
        Type *t = newType(spec.kind, names.first());
        t->bits = spec.bits ? spec.bits : 32;
        t->isSigned = spec.isSigned;
        t->isDate = spec.flags & 1;
        t->isCurrency = spec.flags & 2;
        if (spec.kind == TK::Int) {
            // A signed 16-bit type gets -32768..32767 and an unsigned 8-bit one 0..255. 64 bits
            // are written out because the shift would overflow. These bounds serve High and Low,
            // arrays indexed by a type name and the check on set elements.
            t->low = spec.bits == 64 ? INT64_MIN : spec.isSigned ? -(qint64(1) << (spec.bits - 1)) : 0;
            t->high = spec.bits == 64 ? INT64_MAX : spec.isSigned ? (qint64(1) << (spec.bits - 1)) - 1 : (qint64(1) << spec.bits) - 1;
        } else if (spec.kind == TK::Char) {
            t->low = 0; t->high = 0xFFFF;
        } else if (spec.kind == TK::Bool) {
            t->low = 0; t->high = 1;
        }
        for (const QString &n : names) {
            Sym s; s.k = Sym::TypeS; s.type = t;
            builtins.insert(n.toLower(), s);
        }
    }
    tInt = typeByName(QStringLiteral("integer"));
    tInt64 = typeByName(QStringLiteral("int64"));
    tWord = typeByName(QStringLiteral("word"));
    tCardinal = typeByName(QStringLiteral("cardinal"));
    tFloat = typeByName(QStringLiteral("double"));
    tDate = typeByName(QStringLiteral("tdatetime"));
    tStr = typeByName(QStringLiteral("string"));
    tChar = typeByName(QStringLiteral("char"));
    tBool = typeByName(QStringLiteral("boolean"));
    tVar = typeByName(QStringLiteral("variant"));
    tVoid = newType(TK::Void, QStringLiteral("void"));
    tNil = newType(TK::Nil, QStringLiteral("nil"));
    Type *es = newType(TK::Set, QStringLiteral("set"));
    // The type of [], without an element type. Other code recognises it by comparing this pointer.
    tEmptySet = es;

    // The names are taken in ErrorCode order, so a code's number is also its ordinal in the
    // script's enumeration.
    Type *exc = newType(TK::Enum, QStringLiteral("TIFException"));
    for (int k = 0; k < ErrorCodeCount; ++k)
        exc->enumNames << QString::fromLatin1(kErrorCodeNames[k]);
    exc->low = 0;
    exc->high = ErrorCodeCount - 1;
    tExc = exc;
    {
        Sym s; s.k = Sym::TypeS; s.type = exc;
        builtins.insert(QStringLiteral("tifexception"), s);
    }
    for (int k = 0; k < ErrorCodeCount; ++k) {
        Sym s; s.k = Sym::Const; s.type = exc; s.cval = Value::fromInt(k);
        builtins.insert(exc->enumNames[k].toLower(), s);
    }
    // Predefined constants differ from the script's own in just one way: they sit in builtins and
    // can be hidden.
    auto constant = [&](const QString &name, const Value &v, const Type *t) {
        Sym s; s.k = Sym::Const; s.type = t; s.cval = v;
        builtins.insert(name.toLower(), s);
    };
    constant(QStringLiteral("True"), Value::fromBool(true), tBool);
    constant(QStringLiteral("False"), Value::fromBool(false), tBool);
    constant(QStringLiteral("MaxInt"), Value::fromInt(2147483647), tInt);
    for (const auto &vc : kVarConsts)
        constant(QString::fromLatin1(vc.name), Value::fromInt(vc.value), tWord);
    for (auto it = intrinsicNames().constBegin(); it != intrinsicNames().constEnd(); ++it) {
        Sym s; s.k = Sym::Intrinsic; s.intrinsic = it.value();
        builtins.insert(it.key(), s);
    }
    // The headings are parsed again for each compilation, since the declarations made from them
    // belong to one Program.
    for (const auto &r : standardRoutines()) {
        RoutineDecl d = parseRoutineDecl(QString::fromLatin1(r.first));
        d.fn = r.second;
        Sym s; s.k = Sym::Func; s.f = nativeFrom(d);
        builtins.insert(d.name.toLower(), s);
    }
}

// Turns a parsed heading into a routine owned by the program. It is marked defined so that
// parseRoutine does not take it for an open forward declaration. No slots are laid out for its
// parameters, unlike those of a script routine.
FuncDecl *Compiler::Impl::nativeFrom(const RoutineDecl &d)
{
    p.funcs.push_back(std::make_unique<FuncDecl>());
    FuncDecl *f = p.funcs.back().get();
    f->name = d.name;
    f->native = d.fn;
    f->defined = true;
    if (d.isFunction)
        f->result = typeByName(d.resultType.toLower());
    for (const auto &prm : d.params)
        f->params.push_back({prm.name, typeByName(prm.type.toLower()), prm.mode, 0});
    return f;
}

// ---- types --------------------------------------------------------------------------------------------

namespace {
// Counts a level for as long as it is in scope, also when an error is thrown through it. A
// parenthesis costs two levels, one in parseExpr and one in parseFactor, so the limit of 200
// allows a little under a hundred nested parentheses.
struct DepthGuard
{
    int &d;
    DepthGuard(int &depth, Compiler::Impl *) : d(depth) { ++d; }
    ~DepthGuard() { --d; }
};
} // namespace

// Reads one dimension of a static array, either the name of an ordinal type or lo..hi. array[Byte]
// runs from 0 to 255; integer types wider than 16 bits are refused as far too large. An identifier
// that is not a type is taken as the start of a constant expression. Whether hi is below lo is
// checked by parseType.
void Compiler::Impl::parseRange(qint64 *lo, qint64 *hi, const Type **indexType)
{
    if (tok().t == TT::Ident && !(peek().t == TT::Sym && peek().text == QLatin1String(".."))) {
        const Type *t = typeByName(tok().lower);
        if (t) {
            if (!t->isOrdinal() || (t->kind == TK::Int && t->bits > 16))
                fail(QStringLiteral("Invalid array bounds"));
            ++pos;
            *lo = t->low;
            *hi = t->high;
            *indexType = t;
            return;
        }
    }
    const Type *lt = nullptr, *ht = nullptr;
    const Value a = constExpr(&lt);
    expectSym("..");
    const Value b = constExpr(&ht);
    if (!lt->isOrdinal() || !ht->isOrdinal())
        fail(QStringLiteral("Invalid array bounds"));
    *lo = a.i;
    *hi = b.i;
    *indexType = lt->kind == TK::Int ? tInt64 : lt;
}

// Returns a pointer owned by the program. A type written out in place gets a new object each time,
// so two identical texts give different pointers and have to be compared with sameType; a type
// name returns the existing object.
const Type *Compiler::Impl::parseType()
{
    DepthGuard g(depth, this);
    if (depth > 200)
        fail(QStringLiteral("Type nesting too deep"));
    const Token at = tok();
    // Accepted and ignored: the type is the same with or without it.
    if (acceptKw("packed"))
        return parseType();
    if (acceptKw("array")) {
        if (acceptSym("[")) {
            struct R { qint64 lo, hi; const Type *ix; };
            std::vector<R> ranges;
            do {
                R r;
                parseRange(&r.lo, &r.hi, &r.ix);
                // The limit is 10,000,000 elements for each dimension on its own; the product of
                // several is held down by the memory budget check below.
                if (r.hi < r.lo || r.hi - r.lo >= 10'000'000)
                    failAt(at.row, at.col, QStringLiteral("Invalid array bounds"));
                ranges.push_back(r);
            } while (acceptSym(","));
            expectSym("]");
            expectKw("of");
            const Type *elem = parseType();
            // Several dimensions become nested arrays, built from the last one outwards because
            // each outer array needs its element type. array[1..2, 0..3] of T is an array 1..2
            // whose elements are arrays 0..3 of T.
            for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
                Type *t = newType(TK::StaticArray, QStringLiteral("array"));
                t->low = it->lo;
                t->high = it->hi;
                t->index = it->ix;
                t->elem = elem;
                elem = t;
            }
            // Every variable of the type is made whole (globals here already), so one that could never fit
            // the memory budget is refused now.
            if (script.m_options.memoryBudget > 0 && staticBytes(elem) > script.m_options.memoryBudget)
                failAt(at.row, at.col, QStringLiteral("Array type too large for the memory budget"));
            return elem;
        }
        expectKw("of");
        if (isKw("const"))
            fail(QStringLiteral("'array of const' is not supported"));
        Type *t = newType(TK::DynArray, QStringLiteral("array"));
        t->elem = parseType();
        return t;
    }
    if (acceptKw("set")) {
        expectKw("of");
        const Type *base = parseType();
        // Integer needs a subrange, such as 0..31, to serve as a base type; its full range goes
        // below 0 and above 255.
        if (!base->isOrdinal() || (base->kind == TK::Int && (base->low < 0 || base->high > 255)))
            failAt(at.row, at.col, QStringLiteral("Sets may only hold ordinals from 0 to 255"));
        Type *t = newType(TK::Set, QStringLiteral("set"));
        t->elem = base;
        return t;
    }
    if (acceptKw("record")) {
        Type *t = newType(TK::Record, QStringLiteral("record"));
        // The semicolon after the last field is optional. Field names are compared without regard
        // to case, within this record alone, so a nested record may reuse them.
        while (!isKw("end")) {
            QStringList names;
            do {
                names << expectIdent();
            } while (acceptSym(","));
            expectSym(":");
            const Type *ft = parseType();
            for (const QString &n : names) {
                for (const auto &f : t->fields)
                    if (f.name.compare(n, Qt::CaseInsensitive) == 0)
                        fail(QStringLiteral("Duplicate identifier '%1'").arg(n));
                t->fields.push_back({n, ft});
            }
            if (!acceptSym(";"))
                break;
        }
        expectKw("end");
        // A budget of 0 turns this check off. As for arrays, the size is that of one whole
        // variable with its nested parts.
        if (script.m_options.memoryBudget > 0 && staticBytes(t) > script.m_options.memoryBudget)
            failAt(at.row, at.col, QStringLiteral("Record type too large for the memory budget"));
        return t;
    }
    if (acceptSym("(")) {
        Type *t = newType(TK::Enum, QStringLiteral("enum"));
        do {
            const Token nt = tok();
            const QString n = expectIdent();
            // The size of the list before the name is added is the enumerator's ordinal: in (Red,
            // Green) Red is 0 and Green is 1. The names are declared in the scope around the type,
            // so two enumerations there cannot share one.
            Sym s; s.k = Sym::Const; s.type = t; s.cval = Value::fromInt(t->enumNames.size());
            declare(n, s, nt.row, nt.col);
            t->enumNames << n;
        } while (acceptSym(","));
        expectSym(")");
        t->low = 0;
        t->high = t->enumNames.size() - 1;
        return t;
    }
    // A name followed by ".." is a constant that starts a subrange and not a type name.
    if (tok().t == TT::Ident && !(peek().t == TT::Sym && peek().text == QLatin1String(".."))) {
        const Sym *s = lookup(tok().lower);
        if (!s)
            fail(QStringLiteral("Unknown type '%1'").arg(tok().text));
        if (s->k != Sym::TypeS)
            fail(QStringLiteral("Type expected"));
        ++pos;
        return s->type;
    }
    // subrange: lo..hi
    const Type *lt = nullptr;
    const Value a = constExpr(&lt);
    expectSym("..");
    const Value b = constExpr();
    if (!lt->isOrdinal())
        failAt(at.row, at.col, QStringLiteral("Type expected"));
    // A subrange of characters or of an enumeration is simply its base type here, and the bounds
    // are dropped. As an array index, 'a'..'z' goes through parseRange, which keeps them.
    if (lt->kind != TK::Int)
        return lt;
    Type *t = newType(TK::Int, QStringLiteral("subrange"));
    t->low = a.i;
    t->high = b.i;
    // Integer subranges get 8, 32 or 64 bits: 0..100 is an unsigned byte, -5..100 a signed one,
    // 0..1000 takes 32 bits and 0..5000000000 takes 64. Stores wrap to this width, as coerce
    // arranges, and not to the bounds themselves.
    t->bits = (a.i >= 0 && b.i <= 255) ? 8 : (a.i >= -128 && b.i <= 127) ? 8 : 32;
    t->isSigned = a.i < 0;
    if (t->bits == 8 && !t->isSigned && b.i > 255) t->bits = 32;
    if (b.i > INT32_MAX || a.i < INT32_MIN) t->bits = 64;
    return t;
}

// ---- declarations -------------------------------------------------------------------------------------

void Compiler::Impl::parseConstSection()
{
    // At least one declaration must follow the keyword. The loop then goes on as long as an
    // identifier comes next, so the section ends by itself at the next keyword; the type and var
    // sections work the same way.
    if (tok().t != TT::Ident)
        fail(QStringLiteral("Identifier expected"));
    while (tok().t == TT::Ident) {
        const Token nt = tok();
        const QString name = expectIdent();
        const Type *declared = nullptr;
        if (acceptSym(":"))
            declared = parseType();
        expectSym("=");
        ExprP e = parseExpr();
        if (!e->isConst)
            failAt(e->row, e->col, QStringLiteral("Constant expression expected"));
        // The declared type takes part in the conversion: with "A: Byte = 300" the constant is 44.
        // Without a declared type the constant has the type of its expression.
        if (declared)
            e = coerce(std::move(e), declared);
        Sym s; s.k = Sym::Const; s.type = e->type; s.cval = fold(*e);
        declare(name, s, nt.row, nt.col);
        expectSym(";");
    }
}

void Compiler::Impl::parseTypeSection()
{
    if (tok().t != TT::Ident)
        fail(QStringLiteral("Identifier expected"));
    while (tok().t == TT::Ident) {
        const Token nt = tok();
        const QString name = expectIdent();
        expectSym("=");
        const Type *t = parseType();
        Sym s; s.k = Sym::TypeS; s.type = t;
        // Declared after its right-hand side has been read, so a type cannot refer to itself. For
        // "T = Integer" the new name shares the existing Type object.
        declare(name, s, nt.row, nt.col);
        expectSym(";");
    }
}

// Serves the script's globals and the locals of a routine. Globals take their storage now; locals
// only get a slot number and an entry in inits, because their storage is made for each call.
void Compiler::Impl::parseVarSection(bool global)
{
    if (tok().t != TT::Ident)
        fail(QStringLiteral("Identifier expected"));
    while (tok().t == TT::Ident) {
        std::vector<Token> names;
        do {
            names.push_back(tok());
            expectIdent();
        } while (acceptSym(","));
        expectSym(":");
        const Type *t = parseType();
        Value init = defaultValue(t);
        // An initial value is possible for a single global. With several names, or in a routine,
        // the "=" is left unread and reported as a missing semicolon.
        if (global && names.size() == 1 && acceptSym("=")) {
            ExprP e = parseExpr();
            if (!e->isConst)
                failAt(e->row, e->col, QStringLiteral("Constant expression expected"));
            e = coerce(std::move(e), t);
            init = fold(*e);
        }
        for (const Token &n : names) {
            Sym s;
            s.type = t;
            if (global) {
                s.k = Sym::Global;
                // globals, globalTypes and globalNames grow together, so one slot number indexes
                // all three. The variables registered by the host were added before the script's
                // and hold the first slots.
                s.slot = int(p.globals.size());
                declare(n.text, s, n.row, n.col);
                p.globals.push_back(init);
                p.globalTypes.push_back(t);
                p.globalByName.insert(n.lower, s.slot);
                p.globalNames << n.text;
            } else {
                s.k = Sym::Local;
                // Slots go on from those of the parameters and Result, and nvals ends up as the
                // number of values a call's frame needs.
                s.slot = cur->nvals++;
                declare(n.text, s, n.row, n.col);
                cur->inits.push_back({s.slot, t});
            }
        }
        expectSym(";");
    }
}

// Collects the parameters with slot -1. parseRoutine gives out the slots, and only for the heading
// that creates the routine: one that repeats a forward declaration is just compared.
void Compiler::Impl::parseParams(FuncDecl &f, std::vector<RoutineDecl::Param> *)
{
    if (!acceptSym("("))
        return;
    if (acceptSym(")"))
        return;
    for (;;) {
        ParamMode mode = ParamMode::Value;
        // "out" is an ordinary identifier, so it counts as a mode only when another identifier
        // follows; "(out: Integer)" declares a parameter of that name.
        if (acceptKw("var")) mode = ParamMode::Var;
        else if (acceptKw("const")) mode = ParamMode::Const;
        else if (tok().t == TT::Ident && tok().lower == QLatin1String("out") && peek().t == TT::Ident) { ++pos; mode = ParamMode::Out; }
        QStringList names;
        do {
            names << expectIdent();
        } while (acceptSym(","));
        expectSym(":");
        const Type *t = parseType();
        for (const QString &n : names)
            f.params.push_back({n, t, mode, -1});
        if (acceptSym(";"))
            continue;
        expectSym(")");
        break;
    }
}

// Handles a forward declaration, its later definition, or a routine given in one go. The heading
// is read into a temporary declaration, which either becomes the routine or is checked against the
// forward one. The body is then compiled with its own scope.
void Compiler::Impl::parseRoutine()
{
    const bool isFunction = isKw("function");
    ++pos;
    const Token nt = tok();
    const QString name = expectIdent();
    auto decl = std::make_unique<FuncDecl>();
    decl->name = name;
    decl->row = nt.row;
    decl->col = nt.col;
    parseParams(*decl, nullptr);
    if (isFunction) {
        expectSym(":");
        decl->result = parseType();
    }
    expectSym(";");

    FuncDecl *f = nullptr;
    // Only globals are searched, so a script routine may take the name of a standard one and hides
    // it from then on.
    const Sym *existing = globals.contains(name.toLower()) ? &globals[name.toLower()] : nullptr;
    if (existing && existing->k == Sym::Func && existing->f->forward && !existing->f->defined && !existing->f->isNative()) {
        f = existing->f;
        // The definition may repeat the heading or leave it out.
        if (!decl->params.empty() || decl->result) {
            // Types and modes must match the forward heading, but parameter names may differ. The
            // body sees the names of the forward declaration, since its scope is built from
            // f->params.
            bool same = decl->params.size() == f->params.size() && bool(decl->result) == bool(f->result)
                        && (!f->result || sameType(decl->result, f->result));
            for (size_t k = 0; same && k < f->params.size(); ++k)
                same = sameType(decl->params[k].type, f->params[k].type) && decl->params[k].mode == f->params[k].mode;
            if (!same)
                failAt(nt.row, nt.col, QStringLiteral("Declaration of '%1' differs from the forward declaration").arg(name));
        }
    } else {
        p.funcs.push_back(std::move(decl));
        f = p.funcs.back().get();
        Sym s; s.k = Sym::Func; s.f = f;
        declare(name, s, nt.row, nt.col);
        // Value and const parameters count through vals, var and out parameters through refs. For
        // F(a: Integer; var b: Integer; const c: String): Boolean, a gets vals 0, b refs 0, c vals
        // 1 and Result vals 2; the first local then gets vals 3.
        for (auto &prm : f->params) {
            if (prm.mode == ParamMode::Var || prm.mode == ParamMode::Out) prm.slot = f->nrefs++;
            else prm.slot = f->nvals++;
        }
        if (f->result) {
            f->resultSlot = f->nvals++;
            f->inits.push_back({f->resultSlot, f->result});
        }
    }
    if (tok().t == TT::Ident && tok().lower == QLatin1String("forward")) {
        if (f->forward)
            fail(QStringLiteral("Duplicate identifier '%1'").arg(name));
        ++pos;
        expectSym(";");
        f->forward = true;
        return;
    }
    // body
    QHash<QString, Sym> scope;
    // The symbol of the routine is already among the globals, so the body can call itself. This
    // pointer must be reset before the function returns, because scope dies with it.
    locals = &scope;
    cur = f;
    for (const auto &prm : f->params) {
        Sym s;
        s.type = prm.type;
        s.slot = prm.slot;
        s.k = (prm.mode == ParamMode::Var || prm.mode == ParamMode::Out) ? Sym::Ref : Sym::Local;
        s.readOnly = prm.mode == ParamMode::Const;
        declare(prm.name, s, nt.row, nt.col);
    }
    // A parameter called Result keeps the name, in which case the function's value can still be
    // set through the function's own name.
    if (f->result && !scope.contains(QStringLiteral("result"))) {
        Sym s; s.k = Sym::Local; s.type = f->result; s.slot = f->resultSlot;
        scope.insert(QStringLiteral("result"), s);
    }
    for (;;) {
        if (acceptKw("var")) parseVarSection(false);
        else if (acceptKw("const")) parseConstSection();
        else if (acceptKw("type")) parseTypeSection();
        else if (isKw("procedure") || isKw("function")) fail(QStringLiteral("Nested routines are not supported"));
        else break;
    }
    expectKw("begin");
    f->body = parseCompoundBody();
    expectSym(";");
    // Set once the body is complete; it stops a second definition from matching the forward
    // declaration, so that one is reported as a duplicate.
    f->defined = true;
    locals = nullptr;
    cur = nullptr;
}

// Sections may come in any order and more than once, followed by the main block. Reading stops at
// the "." after the last "end"; text behind it is tokenized but not parsed.
void Compiler::Impl::parseProgram()
{
    if (acceptKw("program")) {
        expectIdent();
        expectSym(";");
    }
    if (isKw("uses"))
        fail(QStringLiteral("'uses' is not allowed: no units are available to scripts"));
    for (;;) {
        if (acceptKw("const")) parseConstSection();
        else if (acceptKw("type")) parseTypeSection();
        else if (acceptKw("var")) parseVarSection(true);
        else if (isKw("procedure") || isKw("function")) parseRoutine();
        else if (isKw("uses")) fail(QStringLiteral("'uses' is not allowed: no units are available to scripts"));
        else break;
    }
    if (tok().t == TT::Eof)
        fail(QStringLiteral("'BEGIN' expected: a script needs a main block 'begin ... end.'"));
    if (!isKw("begin"))
        fail(QStringLiteral("'BEGIN' expected"));
    ++pos;
    p.main = parseCompoundBody();
    if (tok().t == TT::Eof)
        fail(QStringLiteral("'.' expected: the main block ends with 'end.'"));
    expectSym(".");
    // Checked last because the definition may stand anywhere before the main block. The error is
    // placed at the forward heading.
    for (const auto &f : p.funcs)
        if (f->forward && !f->defined && !f->isNative())
            failAt(f->row, f->col, QStringLiteral("Unsatisfied forward declaration '%1'").arg(f->name));
}

// ---- statements ---------------------------------------------------------------------------------------

std::vector<StmtP> Compiler::Impl::parseStatementList(const char *end1, const char *end2)
{
    // Reads statements up to one of the closing keywords and leaves that keyword unread, so the
    // caller can see which one it was; "try" depends on this. Empty statements are not stored, and
    // the semicolon before the closing keyword is optional.
    std::vector<StmtP> list;
    for (;;) {
        if (isKw(end1) || (end2 && isKw(end2)))
            break;
        if (tok().t == TT::Eof)
            fail(QStringLiteral("Unexpected end of file: '%1' expected").arg(QString::fromLatin1(end1).toUpper()));
        StmtP s = parseStatement();
        if (s)
            list.push_back(std::move(s));
        if (acceptSym(";"))
            continue;
        if (isKw(end1) || (end2 && isKw(end2)))
            break;
        if (tok().t == TT::Eof)
            fail(QStringLiteral("Unexpected end of file: '%1' expected").arg(QString::fromLatin1(end1).toUpper()));
        fail(QStringLiteral("';' expected"));
    }
    return list;
}

StmtP Compiler::Impl::parseCompoundBody()
{
    // Unlike parseStatementList this takes the closing "end" as well. The "begin" must already
    // have been read.
    auto c = std::make_unique<CompoundStmt>();
    c->row = tok().row;
    c->col = tok().col;
    c->list = parseStatementList("end");
    expectKw("end");
    return c;
}

// Returns null for an empty statement, without reading the token that shows it, be it a semicolon
// or a closing keyword. An if, a loop or a case branch may thus hold a null part: "if a then else
// b" has no then part.
StmtP Compiler::Impl::parseStatement()
{
    DepthGuard g(depth, this);
    if (depth > 200)
        fail(QStringLiteral("Statement nesting too deep"));
    const Token t = tok();
    if (t.t == TT::Sym && t.text == QLatin1String(";"))
        return nullptr;
    if (t.t == TT::Kw) {
        const QString &k = t.lower;
        if (k == QLatin1String("end") || k == QLatin1String("else") || k == QLatin1String("until")
            || k == QLatin1String("except") || k == QLatin1String("finally"))
            return nullptr;
        ++pos;
        if (k == QLatin1String("begin"))
            return parseCompoundBody();
        if (k == QLatin1String("if")) {
            auto s = std::make_unique<IfStmt>();
            setPos(s.get(), t);
            s->cond = asBool(parseExpr());
            expectKw("then");
            s->then = parseStatement();
            // An inner if reads its else before returning to the outer one, so an else belongs to
            // the nearest if.
            if (acceptKw("else"))
                s->otherwise = parseStatement();
            return s;
        }
        if (k == QLatin1String("while")) {
            auto s = std::make_unique<WhileStmt>();
            setPos(s.get(), t);
            s->cond = asBool(parseExpr());
            expectKw("do");
            ++loopDepth;
            s->body = parseStatement();
            --loopDepth;
            return s;
        }
        if (k == QLatin1String("repeat")) {
            auto s = std::make_unique<RepeatStmt>();
            setPos(s.get(), t);
            ++loopDepth;
            s->body = parseStatementList("until");
            --loopDepth;
            const Token u = tok();
            expectKw("until");
            // The position is moved from "repeat" to "until", where the condition stands.
            s->row = u.row;
            s->col = u.col;
            s->cond = asBool(parseExpr());
            return s;
        }
        if (k == QLatin1String("for")) {
            auto s = std::make_unique<ForStmt>();
            setPos(s.get(), t);
            if (tok().t != TT::Ident)
                fail(QStringLiteral("Identifier expected"));
            // The control variable must be a plain ordinal variable, not a field, an element or a
            // const parameter. vs points into a hash, but nothing is declared while it is in use.
            const Sym *vs = lookup(tok().lower);
            if (!vs)
                fail(QStringLiteral("Unknown identifier '%1'").arg(tok().text));
            if (vs->k != Sym::Global && vs->k != Sym::Local && vs->k != Sym::Ref)
                fail(QStringLiteral("Variable expected"));
            if (vs->readOnly)
                fail(QStringLiteral("Variable expected"));
            if (!vs->type->isOrdinal())
                fail(QStringLiteral("Ordinal variable expected"));
            const Type *vt = vs->type;
            if (vs->k == Sym::Global) s->var = std::make_unique<GlobalVarExpr>(vs->slot, vt);
            else if (vs->k == Sym::Local) s->var = std::make_unique<LocalVarExpr>(vs->slot, vt);
            else s->var = std::make_unique<RefParamExpr>(vs->slot, vt);
            ++pos;
            expectSym(":=");
            // Both bounds are converted to the type of the variable before the loop starts, so a
            // bound too large for a Byte variable wraps like any other store.
            s->from = coerce(parseExpr(), vt);
            if (acceptKw("downto")) s->down = true;
            else expectKw("to");
            s->to = coerce(parseExpr(), vt);
            expectKw("do");
            ++loopDepth;
            s->body = parseStatement();
            --loopDepth;
            return s;
        }
        if (k == QLatin1String("case")) {
            auto s = std::make_unique<CaseStmt>();
            setPos(s.get(), t);
            ExprP sel = parseExpr();
            // A Char selector is ordinal and takes the other path, with ranges; string labels
            // cannot form ranges.
            if (sel->type->kind == TK::Str) s->onStrings = true;
            else if (!sel->type->isOrdinal())
                failAt(sel->row, sel->col, QStringLiteral("Ordinal or string expression expected"));
            const Type *st = sel->type;
            s->selector = std::move(sel);
            expectKw("of");
            while (!isKw("else") && !isKw("end")) {
                // The index that the branch will have once it is pushed below. All labels before
                // the colon carry it, so "1, 3..5: s" makes two labels, 1..1 and 3..5, that lead
                // to one branch.
                const int branch = int(s->branches.size());
                do {
                    const Token lt = tok();
                    ExprP lo = parseExpr();
                    if (!lo->isConst)
                        failAt(lt.row, lt.col, QStringLiteral("Constant expression expected"));
                    CaseStmt::Label l;
                    l.branch = branch;
                    if (s->onStrings) {
                        // A one-character label was parsed as a Char and is turned back into a
                        // string here.
                        l.s = fold(*coerce(std::move(lo), tStr)).s;
                        l.lo = l.hi = 0;
                    } else {
                        l.lo = l.hi = fold(*coerce(std::move(lo), st)).i;
                        if (acceptSym("..")) {
                            ExprP hi = parseExpr();
                            if (!hi->isConst)
                                failAt(lt.row, lt.col, QStringLiteral("Constant expression expected"));
                            l.hi = fold(*coerce(std::move(hi), st)).i;
                        }
                    }
                    s->labels.push_back(l);
                } while (acceptSym(","));
                expectSym(":");
                s->branches.push_back(parseStatement());
                if (!acceptSym(";"))
                    break;
            }
            if (acceptKw("else")) {
                auto c = std::make_unique<CompoundStmt>();
                c->list = parseStatementList("end");
                s->otherwise = std::move(c);
            }
            expectKw("end");
            return s;
        }
        if (k == QLatin1String("try")) {
            // The body is read before it is known which form of try this is; the keyword that
            // ended the list decides. Using both in one statement is not possible, they have to be
            // nested.
            std::vector<StmtP> body = parseStatementList("except", "finally");
            auto bodyStmt = std::make_unique<CompoundStmt>();
            bodyStmt->list = std::move(body);
            if (acceptKw("except")) {
                auto s = std::make_unique<TryExceptStmt>();
                setPos(s.get(), t);
                s->body = std::move(bodyStmt);
                if (isKw("on"))
                    fail(QStringLiteral("'on ... do' handlers are not supported: use ExceptionType"));
                auto h = std::make_unique<CompoundStmt>();
                h->list = parseStatementList("end");
                s->handler = std::move(h);
                expectKw("end");
                return s;
            }
            if (acceptKw("finally")) {
                auto s = std::make_unique<TryFinallyStmt>();
                setPos(s.get(), t);
                s->body = std::move(bodyStmt);
                auto h = std::make_unique<CompoundStmt>();
                h->list = parseStatementList("end");
                s->finally = std::move(h);
                expectKw("end");
                return s;
            }
            fail(QStringLiteral("'EXCEPT' or 'FINALLY' expected"));
        }
        if (k == QLatin1String("raise"))
            failAt(t.row, t.col, QStringLiteral("'raise' is not supported: use RaiseException"));
        if (k == QLatin1String("with") || k == QLatin1String("goto") || k == QLatin1String("label"))
            failAt(t.row, t.col, QStringLiteral("'%1' is not supported").arg(t.lower));
        failAt(t.row, t.col, QStringLiteral("Statement expected"));
    }
    if (t.t != TT::Ident)
        fail(QStringLiteral("Statement expected"));
    // exit, break and continue, unless the script declared something of that name
    {
        const Sym *s = lookup(t.lower);
        if (!s && (t.lower == QLatin1String("exit") || t.lower == QLatin1String("break") || t.lower == QLatin1String("continue"))) {
            ++pos;
            // exit is allowed anywhere, including the main block, while the other two need a loop
            // around them.
            if (t.lower != QLatin1String("exit") && loopDepth == 0)
                failAt(t.row, t.col, QStringLiteral("BREAK or CONTINUE outside of a loop"));
            auto j = std::make_unique<JumpStmt>(t.lower == QLatin1String("exit") ? Flow::Exit
                                                : t.lower == QLatin1String("break") ? Flow::Break : Flow::Continue);
            setPos(j.get(), t);
            return j;
        }
    }
    ExprP e = parseDesignator(true);
    if (isSym(":=")) {
        const Token at = tok();
        ++pos;
        ExprP rhs = parseExpr();
        // A character inside a string has no storage of its own to assign to, so "s[i] := c"
        // becomes a statement that works on the whole string. Base and index are taken out of the
        // node just parsed, which is then discarded.
        if (auto *si = dynamic_cast<StrIndexExpr *>(e.get())) {
            if (!si->base->isLValue())
                failAt(t.row, t.col, QStringLiteral("Variable expected"));
            auto s = std::make_unique<StrCharAssignStmt>();
            setPos(s.get(), at);
            s->value = coerce(std::move(rhs), tChar);
            s->target = std::move(si->base);
            s->index = std::move(si->index);
            return s;
        }
        if (!e->isLValue())
            failAt(t.row, t.col, QStringLiteral("Variable expected"));
        auto s = std::make_unique<AssignStmt>();
        setPos(s.get(), at);
        // The conversion to the target's type does the wrapping of integers and the copying of
        // records and static arrays. It must come before target takes e, whose type it reads.
        s->value = coerce(std::move(rhs), e->type);
        s->target = std::move(e);
        return s;
    }
    // Apart from assignments only calls may stand alone. An intrinsic that was reduced to a
    // constant, such as SizeOf(x), is refused here as well.
    if (!dynamic_cast<CallExpr *>(e.get()) && !dynamic_cast<IntrinsicExpr *>(e.get()))
        failAt(t.row, t.col, QStringLiteral("':=' expected"));
    auto s = std::make_unique<ExprStmt>();
    setPos(s.get(), t);
    s->e = std::move(e);
    return s;
}

// ---- expressions --------------------------------------------------------------------------------------

namespace {

// Coarse classes for picking an operator: Char counts with strings, dates and currencies count as
// floats. Arrays, records, nil and the results of procedures fall under COther.
enum Cls { CInt, CFloat, CStr, CBool, CVar, CSet, CEnum, COther };
Cls cls(const Type *t)
{
    switch (t->kind) {
    case TK::Int: return CInt;
    case TK::Float: return CFloat;
    case TK::Str: case TK::Char: return CStr;
    case TK::Bool: return CBool;
    case TK::Variant: return CVar;
    case TK::Set: return CSet;
    case TK::Enum: return CEnum;
    default: return COther;
    }
}
bool scalarForVariant(Cls c) { return c == CInt || c == CFloat || c == CStr || c == CBool || c == CVar || c == CEnum; }

} // namespace

// Lowest precedence: comparisons and "in", grouped from the left. "a = 1 and b = 2" therefore
// reads as (a = (1 and b)) = 2, and scripts need the parentheses in "(a = 1) and (b = 2)".
ExprP Compiler::Impl::parseExpr()
{
    DepthGuard g(depth, this);
    if (depth > 200)
        fail(QStringLiteral("Expression too complex"));
    ExprP l = parseSimple();
    for (;;) {
        const Token t = tok();
        if (t.t == TT::Sym && (t.text == QLatin1String("=") || t.text == QLatin1String("<>") || t.text == QLatin1String("<")
                               || t.text == QLatin1String(">") || t.text == QLatin1String("<=") || t.text == QLatin1String(">="))) {
            ++pos;
            l = binary(t, std::move(l), parseSimple());
        } else if (t.t == TT::Kw && t.lower == QLatin1String("in")) {
            ++pos;
            l = binary(t, std::move(l), parseSimple());
        } else if (t.t == TT::Kw && (t.lower == QLatin1String("is") || t.lower == QLatin1String("as"))) {
            fail(QStringLiteral("'%1' is not supported").arg(t.lower));
        } else {
            return l;
        }
    }
}

// Middle level: addition, subtraction, or, xor. Each round wraps what was read so far as the left
// operand, so 10 - 4 - 3 is (10 - 4) - 3 = 3.
ExprP Compiler::Impl::parseSimple()
{
    ExprP l = parseTerm();
    for (;;) {
        const Token t = tok();
        if ((t.t == TT::Sym && (t.text == QLatin1String("+") || t.text == QLatin1String("-")))
            || (t.t == TT::Kw && (t.lower == QLatin1String("or") || t.lower == QLatin1String("xor")))) {
            ++pos;
            l = binary(t, std::move(l), parseTerm());
        } else {
            return l;
        }
    }
}

// Binds tighter than parseSimple. Note that "and" and the shifts rank with multiplication here, so
// 1 + 2 shl 3 is 1 + (2 shl 3) = 17.
ExprP Compiler::Impl::parseTerm()
{
    ExprP l = parseFactor();
    for (;;) {
        const Token t = tok();
        if ((t.t == TT::Sym && (t.text == QLatin1String("*") || t.text == QLatin1String("/")))
            || (t.t == TT::Kw && (t.lower == QLatin1String("div") || t.lower == QLatin1String("mod") || t.lower == QLatin1String("and")
                                  || t.lower == QLatin1String("shl") || t.lower == QLatin1String("shr")))) {
            ++pos;
            l = binary(t, std::move(l), parseFactor());
        } else {
            return l;
        }
    }
}

// Literals, names, parentheses, set constructors and prefix operators. A prefix operator takes a
// single factor, so "not a = b" means (not a) = b.
ExprP Compiler::Impl::parseFactor()
{
    DepthGuard g(depth, this);
    if (depth > 200)
        fail(QStringLiteral("Expression too complex"));
    const Token t = tok();
    switch (t.t) {
    case TT::Int: {
        ++pos;
        // A literal gets the type Integer when it fits 32 bits and Int64 otherwise: 3000000000 is
        // an Int64.
        auto e = std::make_unique<ConstExpr>(Value::fromInt(t.i), (t.i >= INT32_MIN && t.i <= INT32_MAX) ? tInt : tInt64);
        return ExprP(setPos(e.release(), t));
    }
    case TT::Float: {
        ++pos;
        auto e = std::make_unique<ConstExpr>(Value::fromFloat(t.d), tFloat);
        return ExprP(setPos(e.release(), t));
    }
    case TT::Str: {
        ++pos;
        // A literal of exactly one character is a Char; coerce turns it into a string where one is
        // wanted. The empty literal and longer ones are strings.
        auto e = t.s.size() == 1 ? std::make_unique<ConstExpr>(Value::fromChar(t.s.at(0).unicode()), tChar)
                                 : std::make_unique<ConstExpr>(Value::fromString(t.s), tStr);
        return ExprP(setPos(e.release(), t));
    }
    case TT::Ident:
        return parseDesignator(false);
    case TT::Kw:
        if (t.lower == QLatin1String("not")) {
            ++pos;
            return unary(t, parseFactor());
        }
        if (t.lower == QLatin1String("nil")) {
            ++pos;
            // This type is accepted in two places: coerce turns it into an empty dynamic array,
            // and binary allows it on the right of = and <>.
            auto e = std::make_unique<ConstExpr>(Value(), tNil);
            return ExprP(setPos(e.release(), t));
        }
        break;
    case TT::Sym:
        if (t.text == QLatin1String("(")) {
            ++pos;
            ExprP e = parseExpr();
            expectSym(")");
            // An index or field may follow the parenthesis, as in (r).x.
            return parsePostfix(std::move(e));
        }
        if (t.text == QLatin1String("-") || t.text == QLatin1String("+")) {
            ++pos;
            return unary(t, parseFactor());
        }
        if (t.text == QLatin1String("["))
            return parseSetCtor();
        break;
    case TT::Eof:
        fail(QStringLiteral("Unexpected end of file"));
    }
    fail(QStringLiteral("Expression expected"));
}

// Builds a set from single items and lo..hi ranges. The first item fixes the element type and
// later ones must match it, integers of different widths being interchangeable.
ExprP Compiler::Impl::parseSetCtor()
{
    const Token t = tok();
    expectSym("[");
    auto s = std::make_unique<SetCtorExpr>();
    setPos(s.get(), t);
    const Type *elem = nullptr;
    bool allConst = true;
    auto item = [&]() {
        ExprP e = parseExpr();
        if (e->type->kind == TK::Str && constCharString(*e))
            e = coerce(std::move(e), tChar);
        // A Variant's kind is unknown until run time, so it is taken as an integer.
        if (e->type->kind == TK::Variant)
            e = coerce(std::move(e), tInt64);
        if (!e->type->isOrdinal())
            failAt(e->row, e->col, QStringLiteral("Ordinal expression expected"));
        if (!elem) elem = e->type;
        else if (!(sameType(elem, e->type) || (elem->kind == TK::Int && e->type->kind == TK::Int)))
            failAt(e->row, e->col, QStringLiteral("Type mismatch"));
        allConst = allConst && e->isConst;
        return e;
    };
    if (!isSym("]")) {
        do {
            SetCtorExpr::Item it;
            it.lo = item();
            if (acceptSym(".."))
                it.hi = item();
            s->items.push_back(std::move(it));
        } while (acceptSym(","));
    }
    expectSym("]");
    // The shared marker type lets [] fit any set. A set with items gets a type object of its own,
    // related to declared sets by its element type.
    if (!elem) {
        s->type = tEmptySet;
    } else {
        Type *st = newType(TK::Set, QStringLiteral("set"));
        st->elem = elem;
        s->type = st;
    }
    // Still true when there were no items, so [] is folded to a constant like [1, 2].
    s->isConst = allConst;
    return maybeFold(std::move(s));
}

ExprP Compiler::Impl::unary(const Token &t, ExprP e)
{
    auto u = std::make_unique<UnaryExpr>();
    setPos(u.get(), t);
    const Cls c = cls(e->type);
    // A leading plus only checks that the operand is numeric and adds no node.
    if (t.text == QLatin1String("+")) {
        if (c != CInt && c != CFloat && c != CVar)
            failAt(t.row, t.col, QStringLiteral("Type mismatch"));
        return e;
    }
    if (t.lower == QLatin1String("not")) {
        if (c == CBool) u->op = BNot;
        else if (c == CInt) u->op = INot;
        else if (c == CVar) u->op = VNot;
        else failAt(t.row, t.col, QStringLiteral("Type mismatch"));
        u->type = e->type;
    } else {
        // Negation works in 64 bits because the opposite of the smallest Integer, 2147483648, does
        // not fit 32. A float operand becomes a plain Double, losing its date or currency mark.
        if (c == CInt) { u->op = INeg; u->type = tInt64; }
        else if (c == CFloat) { u->op = FNeg; e = coerce(std::move(e), tFloat); u->type = tFloat; }
        else if (c == CVar) { u->op = VNeg; u->type = tVar; }
        else failAt(t.row, t.col, QStringLiteral("Type mismatch"));
    }
    u->isConst = e->isConst;
    u->e = std::move(e);
    return maybeFold(std::move(u));
}

// Chooses the operator by the classes of both operands and inserts the conversions it needs. A
// Variant on either side is tested first and moves the operation to Variants; an integer paired
// with a float becomes a float. The classes a and c are those of the original operands and are not
// updated after a conversion.
ExprP Compiler::Impl::binary(const Token &t, ExprP l, ExprP r)
{
    auto b = std::make_unique<BinaryExpr>();
    setPos(b.get(), t);
    const QString op = t.t == TT::Kw ? t.lower : t.text;
    Cls a = cls(l->type), c = cls(r->type);
    auto mismatch = [&]() { failAt(t.row, t.col, QStringLiteral("Type mismatch")); };
    auto toVar = [&]() {
        if (!scalarForVariant(a) || !scalarForVariant(c)) mismatch();
        l = coerce(std::move(l), tVar);
        r = coerce(std::move(r), tVar);
        b->type = tVar;
    };
    // Integer arithmetic runs on 64 bits; storing into a narrower variable wraps, as the 32-bit original does.
    auto intType = [&]() { return tInt64; };
    auto toFloat = [&]() {
        l = coerce(std::move(l), tFloat);
        r = coerce(std::move(r), tFloat);
        b->type = tFloat;
    };
    const bool isRel = op == QLatin1String("=") || op == QLatin1String("<>") || op == QLatin1String("<")
                       || op == QLatin1String(">") || op == QLatin1String("<=") || op == QLatin1String(">=");
    if (isRel) {
        b->rel = op == QLatin1String("=") ? REq : op == QLatin1String("<>") ? RNe : op == QLatin1String("<") ? RLt
                 : op == QLatin1String(">") ? RGt : op == QLatin1String("<=") ? RLe : RGe;
        if (a == CVar || c == CVar) { toVar(); b->op = VCmp; }
        else if (a == CInt && c == CInt) b->op = ICmp;
        else if ((a == CInt || a == CFloat) && (c == CInt || c == CFloat)) { toFloat(); b->op = FCmp; }
        else if (a == CStr && c == CStr) {
            // Two Chars are compared by code. As soon as one side is a string, both are compared
            // as strings.
            if (l->type->kind == TK::Char && r->type->kind == TK::Char) b->op = ICmp;
            else { l = coerce(std::move(l), tStr); r = coerce(std::move(r), tStr); b->op = SCmp; }
        } else if (a == CBool && c == CBool) b->op = ICmp;
        else if (a == CEnum && c == CEnum && sameType(l->type, r->type)) b->op = ICmp;
        else if (a == CSet && c == CSet && b->rel != RLt && b->rel != RGt) {
            // Sets know =, <>, <= and >=; < and > were excluded above and end in a mismatch. []
            // may be compared with any set.
            if (!(l->type == tEmptySet || r->type == tEmptySet || sameType(l->type, r->type))) mismatch();
            b->op = SetCmp;
        } else if (l->type->kind == TK::DynArray && r->type->kind == TK::Nil && (b->rel == REq || b->rel == RNe)) {
            // a = nil: compare lengths through the set-free path
            auto len = std::make_unique<IntrinsicExpr>();
            // Gives 1 for an array with items and 0 for an empty or missing one, which is then
            // compared with 0. So "a = nil" is true for an empty array. nil has to stand on the
            // right.
            len->fn = [](Ctx &cx, IntrinsicExpr &ie) { const Value v = ie.args[0]->eval(cx); return Value::fromInt(v.agg && !v.agg->items.empty() ? 1 : 0); };
            len->type = tInt;
            len->args.push_back(std::move(l));
            l = std::move(len);
            r = std::make_unique<ConstExpr>(Value::fromInt(0), tInt);
            b->op = ICmp;
        } else mismatch();
        b->type = tBool;
    } else if (op == QLatin1String("in")) {
        if (c != CSet) mismatch();
        if (l->type->kind == TK::Str && constCharString(*l)) l = coerce(std::move(l), tChar);
        if (a == CVar) l = coerce(std::move(l), tInt64);
        if (!l->type->isOrdinal()) mismatch();
        // The right operand has no element type when it is [], and the test is then skipped.
        if (r->type->elem && !(sameType(r->type->elem, l->type) || (r->type->elem->kind == TK::Int && l->type->kind == TK::Int))) mismatch();
        b->op = SetIn;
        b->type = tBool;
    } else if (op == QLatin1String("+") || op == QLatin1String("-") || op == QLatin1String("*")) {
        // k is added to the first operator of a family (VAdd, IAdd, FAdd, SetAdd), so in each one
        // add, subtract and multiply must follow one another in this order. VAnd and IAnd below
        // rely on the same for and, or, xor.
        const int k = op == QLatin1String("+") ? 0 : op == QLatin1String("-") ? 1 : 2;
        if (a == CVar || c == CVar) { toVar(); b->op = VAdd + k; }
        else if (a == CInt && c == CInt) { b->op = IAdd + k; b->type = intType(); }
        else if ((a == CInt || a == CFloat) && (c == CInt || c == CFloat)) { toFloat(); b->op = FAdd + k; }
        else if (k == 0 && a == CStr && c == CStr) {
            // Two Chars give a string too: 'a' + 'b' is 'ab'.
            l = coerce(std::move(l), tStr);
            r = coerce(std::move(r), tStr);
            b->op = SAdd;
            b->type = tStr;
        } else if (a == CSet && c == CSet) {
            if (!(l->type == tEmptySet || r->type == tEmptySet || sameType(l->type, r->type))) mismatch();
            b->op = SetAdd + k;
            // [] + s has the type of s; otherwise the left operand decides.
            b->type = l->type == tEmptySet ? r->type : l->type;
        } else mismatch();
    } else if (op == QLatin1String("/")) {
        // Division with "/" gives a float even for two integers: 7 / 2 is 3.5.
        if (a == CVar || c == CVar) { toVar(); b->op = VDiv; }
        else if ((a == CInt || a == CFloat) && (c == CInt || c == CFloat)) { toFloat(); b->op = FDiv; }
        else mismatch();
    } else if (op == QLatin1String("div") || op == QLatin1String("mod") || op == QLatin1String("shl") || op == QLatin1String("shr")) {
        const int k = op == QLatin1String("div") ? 0 : op == QLatin1String("mod") ? 1 : op == QLatin1String("shl") ? 2 : 3;
        // Tables rather than arithmetic on k, so these operators need not be neighbours in their
        // enumeration. A Variant may be paired with an integer or another Variant here, but not
        // with a float.
        static const int iops[] = {IDiv, IMod, IShl, IShr};
        static const int vops[] = {VIDiv, VMod, VShl, VShr};
        if ((a == CVar || c == CVar) && (a == CVar || a == CInt) && (c == CVar || c == CInt)) { toVar(); b->op = vops[k]; }
        else if (a == CInt && c == CInt) { b->op = iops[k]; b->type = intType(); }
        else mismatch();
    } else { // and or xor
        const int k = op == QLatin1String("and") ? 0 : op == QLatin1String("or") ? 1 : 2;
        if (a == CBool && c == CBool) {
            // With short circuit off, the plain forms are used. The choice is fixed in the
            // compiled tree, so changing the option later has no effect on it.
            b->op = k == 0 ? (shortCircuit ? BAndShort : BAnd) : k == 1 ? (shortCircuit ? BOrShort : BOr) : BXor;
            b->type = tBool;
        } else if (a == CInt && c == CInt) {
            b->op = IAnd + k;
            b->type = intType();
        } else if ((a == CVar || c == CVar) && (a == CVar || a == CInt || a == CBool) && (c == CVar || c == CInt || c == CBool)) {
            toVar();
            b->op = VAnd + k;
        } else mismatch();
    }
    // Must be read before the operands are moved into the node. A constant expression is then
    // folded at once.
    b->isConst = l->isConst && r->isConst;
    b->l = std::move(l);
    b->r = std::move(r);
    return maybeFold(std::move(b));
}

// Parses whatever starts with an identifier: a variable, constant, call, intrinsic or type cast,
// with the indexes and fields behind it. statement is true when it begins a statement, the one
// place where a function's own name can be assigned to.
ExprP Compiler::Impl::parseDesignator(bool statement)
{
    const Token t = tok();
    ++pos;
    // Inside a function "F := x" sets its result. Elsewhere the name means a call, so a recursive
    // "F(n - 1)" goes the normal way.
    if (cur && cur->result && statement && isSym(":=") && t.lower == cur->name.toLower())
        return ExprP(setPos(new LocalVarExpr(cur->resultSlot, cur->result), t));
    const Sym *found = lookup(t.lower);
    if (!found)
        failAt(t.row, t.col, QStringLiteral("Unknown identifier '%1'").arg(t.text));
    // A copy, so that parsing arguments below does not depend on a pointer into the symbol tables.
    const Sym s = *found;
    ExprP e;
    switch (s.k) {
    case Sym::Global: e.reset(new GlobalVarExpr(s.slot, s.type)); break;
    case Sym::Local: e.reset(new LocalVarExpr(s.slot, s.type)); break;
    case Sym::Ref: e.reset(new RefParamExpr(s.slot, s.type)); break;
    case Sym::Const: e.reset(new ConstExpr(s.cval, s.type)); break;
    case Sym::Func: return parsePostfix(parseCall(s.f, t));
    case Sym::Intrinsic: return parsePostfix(parseIntrinsic(s.intrinsic, t));
    // A type name must be followed by a parenthesis and is then a cast. Casts allow more than
    // coerce: ordinals to integers, and integers to Char, Boolean or an enumeration. For other
    // pairs the implicit rules apply.
    case Sym::TypeS: {
        if (!isSym("("))
            failAt(t.row, t.col, QStringLiteral("Expression expected"));
        ++pos;
        ExprP x = parseExpr();
        expectSym(")");
        const Type *to = s.type;
        const Type *from = x->type;
        if (to->kind == TK::Int && (from->kind == TK::Char || from->kind == TK::Bool || from->kind == TK::Enum))
            e = coerce(conv(std::move(x), OrdToInt, tInt64), to);
        else if (to->kind == TK::Char && from->kind == TK::Int)
            e = conv(std::move(x), IntToChar, to);
        else if (to->kind == TK::Bool && from->kind == TK::Int)
            e = conv(std::move(x), IntToBool, to);
        else if (to->kind == TK::Enum && from->kind == TK::Int)
            e = retype(conv(std::move(x), IntToEnum, tInt64), to);
        else
            e = coerce(std::move(x), to);
        setPos(e.get(), t);
        return parsePostfix(std::move(e));
    }
    }
    setPos(e.get(), t);
    e->isConst = s.k == Sym::Const;
    // A const parameter lives in vals like a value parameter; this wrapper is what sets it apart
    // from a variable that may be changed.
    if (s.readOnly)
        e.reset(new ReadOnlyExpr(std::move(e)));
    return parsePostfix(std::move(e));
}

// Applies indexes and fields until something else follows, each round wrapping the expression so
// far. "a[i, j].x" gives the same nodes as "a[i][j].x", since after a comma the element just
// selected is indexed again.
ExprP Compiler::Impl::parsePostfix(ExprP e)
{
    for (;;) {
        const Token t = tok();
        if (acceptSym("[")) {
            do {
                const TK k = e->type->kind;
                if (k == TK::StaticArray) {
                    auto ix = std::make_unique<IndexExpr>();
                    setPos(ix.get(), t);
                    // The index must have the array's index type, so an array indexed by an
                    // enumeration refuses an integer. Integer indexes are taken as 64 bits to keep
                    // an out-of-range value from wrapping into range.
                    ix->index = coerce(parseExpr(), e->type->index->kind == TK::Int ? tInt64 : e->type->index);
                    ix->low = e->type->low;
                    // Type and bounds are read from e before it is moved into base; the other
                    // branches keep to the same order.
                    ix->type = e->type->elem;
                    ix->base = std::move(e);
                    e = std::move(ix);
                } else if (k == TK::DynArray) {
                    auto ix = std::make_unique<IndexExpr>();
                    setPos(ix.get(), t);
                    ix->index = coerce(parseExpr(), tInt64);
                    ix->dynamic = true;
                    ix->type = e->type->elem;
                    ix->base = std::move(e);
                    e = std::move(ix);
                } else if (k == TK::Str) {
                    auto ix = std::make_unique<StrIndexExpr>();
                    setPos(ix.get(), t);
                    ix->index = coerce(parseExpr(), tInt64);
                    // The result is a Char, so a second index, as in s[1, 2], is refused as not
                    // being an array.
                    ix->type = tChar;
                    ix->base = std::move(e);
                    e = std::move(ix);
                } else {
                    failAt(t.row, t.col, QStringLiteral("Array type required"));
                }
            } while (acceptSym(","));
            expectSym("]");
            continue;
        }
        // A dot after something that is not a record is left unread for the caller to deal with.
        if (isSym(".") && e->type->kind == TK::Record) {
            ++pos;
            const Token ft = tok();
            const QString name = expectIdent();
            int idx = -1;
            for (size_t k = 0; k < e->type->fields.size(); ++k)
                if (e->type->fields[k].name.compare(name, Qt::CaseInsensitive) == 0)
                    idx = int(k);
            if (idx < 0)
                failAt(ft.row, ft.col, QStringLiteral("Unknown identifier '%1'").arg(name));
            auto f = std::make_unique<FieldExpr>();
            setPos(f.get(), ft);
            f->field = idx;
            f->type = e->type->fields[size_t(idx)].type;
            f->base = std::move(e);
            e = std::move(f);
            continue;
        }
        return e;
    }
}

// Used for intrinsics, which check and convert their arguments themselves. A missing list and "()"
// both give an empty vector.
std::vector<ExprP> Compiler::Impl::parseArgList()
{
    std::vector<ExprP> args;
    if (!acceptSym("("))
        return args;
    if (acceptSym(")"))
        return args;
    do {
        args.push_back(parseExpr());
    } while (acceptSym(","));
    expectSym(")");
    return args;
}

// Parses the arguments against the parameters as it goes, because the parameter's type decides how
// "[" is read. Arguments beyond the last parameter are still parsed, with prm null, and the count
// is checked at the end. The parentheses may be left out when there are no parameters.
ExprP Compiler::Impl::parseCall(const FuncDecl *f, const Token &at)
{
    auto call = std::make_unique<CallExpr>();
    setPos(call.get(), at);
    call->f = f;
    // The Void type makes coerce refuse a procedure call used as a value.
    call->type = f->result ? f->result : tVoid;
    size_t k = 0;
    if (acceptSym("(") && !acceptSym(")")) {
        do {
            const FuncDecl::Param *prm = k < f->params.size() ? &f->params[k] : nullptr;
            ExprP a;
            // For a dynamic array parameter "[1, 2]" is a list of elements. Left to parseExpr it
            // would be read as a set.
            if (prm && prm->type->kind == TK::DynArray && isSym("[")) {
                const Token bt = tok();
                ++pos;
                auto arr = std::make_unique<ArrayCtorExpr>();
                setPos(arr.get(), bt);
                if (!isSym("]")) {
                    do {
                        arr->items.push_back(coerce(parseExpr(), prm->type->elem));
                    } while (acceptSym(","));
                }
                expectSym("]");
                arr->type = prm->type;
                a = std::move(arr);
            } else {
                a = parseExpr();
            }
            if (prm) {
                if (prm->mode == ParamMode::Var || prm->mode == ParamMode::Out) {
                    // The routine writes straight into the caller's storage, so the argument must
                    // be a variable; a character of a string has no storage of its own.
                    if (!a->isLValue() || dynamic_cast<StrIndexExpr *>(a.get()))
                        failAt(a->row, a->col, QStringLiteral("Variable expected"));
                    const Type *x = a->type, *y = prm->type;
                    // No conversion can be inserted for a reference, so only types of the same
                    // kind are accepted. Integers may differ in width: a Byte variable can be
                    // passed as var Integer.
                    const bool ok = sameType(x, y) || (x->kind == TK::Int && y->kind == TK::Int)
                                    || (x->kind == TK::Float && y->kind == TK::Float) || (x->kind == TK::Str && y->kind == TK::Str);
                    if (!ok)
                        failAt(a->row, a->col, QStringLiteral("Type mismatch"));
                } else {
                    a = coerce(std::move(a), prm->type);
                }
            }
            call->args.push_back(std::move(a));
            ++k;
        } while (acceptSym(","));
        expectSym(")");
    }
    if (call->args.size() != f->params.size())
        failAt(at.row, at.col, QStringLiteral("Invalid number of parameters"));
    return call;
}

// ---- intrinsics ---------------------------------------------------------------------------------------

namespace {

// The sizes SizeOf reports to scripts, not the memory a value really takes; the budget checks use
// staticBytes. Records have no padding: an Integer and a Byte give 5. array[1..3] of Word gives 6.
// Strings and dynamic arrays count as 8.
qint64 sizeOfType(const Type *t)
{
    switch (t->kind) {
    case TK::Int: return t->bits / 8;
    case TK::Float: return 8;
    case TK::Char: return 2;
    case TK::Bool: return 1;
    case TK::Enum: return 1;
    case TK::Variant: return 16;
    case TK::Set: return 32;
    case TK::StaticArray: return (t->high - t->low + 1) * sizeOfType(t->elem);
    case TK::Record: {
        qint64 s = 0;
        for (const auto &f : t->fields) s += sizeOfType(f.type);
        return s;
    }
    default: return 8;
    }
}

} // namespace

// Each case checks the arguments, sets the result type and either picks the function to run or
// returns a constant or conversion node in place of the intrinsic. k and aux carry a number and a
// type to the run-time function, so one function can serve two intrinsics.
ExprP Compiler::Impl::parseIntrinsic(int id, const Token &at)
{
    auto node = std::make_unique<IntrinsicExpr>();
    setPos(node.get(), at);
    // SizeOf, High and Low also take a type name.
    if ((id == InSizeOf || id == InHigh || id == InLow) && isSym("(") && peek().t == TT::Ident) {
        const Type *tt = typeByName(peek().lower);
        // Requires the closing parenthesis right after the name; otherwise it may be a cast, as in
        // SizeOf(Byte(x)), and goes through the normal arguments. Skipping 3 tokens passes "(",
        // the name and ")".
        if (tt && peek(2).t == TT::Sym && peek(2).text == QLatin1String(")")) {
            pos += 3;
            if (id == InSizeOf)
                return std::make_unique<ConstExpr>(Value::fromInt(sizeOfType(tt)), tInt);
            if (!tt->isOrdinal() && tt->kind != TK::StaticArray)
                failAt(at.row, at.col, QStringLiteral("Type mismatch"));
            const qint64 v = id == InHigh ? tt->high : tt->low;
            // For an array type the bounds belong to its index type: High of array[1..5] is 5, and
            // for an array indexed by Char the answer is a Char.
            const Type *rt = tt->kind == TK::StaticArray ? tt->index : tt;
            if (rt->kind == TK::Int) rt = tInt64;
            Value cv = Value::fromInt(v);
            if (rt->kind == TK::Char) cv = Value::fromChar(char16_t(v));
            if (rt->kind == TK::Bool) cv = Value::fromBool(v);
            return std::make_unique<ConstExpr>(cv, rt);
        }
    }
    node->args = parseArgList();
    // A call with the wrong number of arguments has to be stopped here, before the cases index
    // args.
    auto want = [&](size_t lo, size_t hi) {
        if (node->args.size() < lo || node->args.size() > hi)
            failAt(at.row, at.col, QStringLiteral("Invalid number of parameters"));
    };
    auto needVar = [&](size_t k) {
        if (!node->args[k]->isLValue() || dynamic_cast<StrIndexExpr *>(node->args[k].get()))
            failAt(node->args[k]->row, node->args[k]->col, QStringLiteral("Variable expected"));
    };
    auto mismatch = [&]() { failAt(at.row, at.col, QStringLiteral("Type mismatch")); };
    switch (id) {
    case InLength: {
        want(1, 1);
        const Type *t = node->args[0]->type;
        // The length of a Char is known to be 1, so that case gives a constant and its argument is
        // not evaluated at run time.
        node->type = tInt;
        if (t->kind == TK::Str) node->fn = inLenStr;
        else if (t->kind == TK::Char) return std::make_unique<ConstExpr>(Value::fromInt(1), tInt);
        else if (t->kind == TK::Variant) node->fn = inLenVar;
        else if (t->kind == TK::DynArray || t->kind == TK::StaticArray) node->fn = inLenArr;
        else mismatch();
        return node;
    }
    case InSetLength: {
        want(2, 2);
        needVar(0);
        node->args[1] = coerce(std::move(node->args[1]), tInt64);
        const Type *t = node->args[0]->type;
        node->type = tVoid;
        // aux gives the run-time function the element type of the array being resized.
        if (t->kind == TK::Str) node->fn = inSetLenStr;
        else if (t->kind == TK::DynArray) { node->fn = inSetLenArr; node->aux = t->elem; }
        else mismatch();
        return node;
    }
    case InHigh:
    case InLow: {
        want(1, 1);
        const Type *t = node->args[0]->type;
        // Dynamic arrays start at 0 and strings at 1, so Low is a constant for both while High has
        // to be found at run time. For a string High is simply the length.
        if (t->kind == TK::DynArray) {
            if (id == InLow) return std::make_unique<ConstExpr>(Value::fromInt(0), tInt);
            node->fn = inHighArr;
            node->type = tInt;
            return node;
        }
        if (t->kind == TK::Str) {
            if (id == InLow) return std::make_unique<ConstExpr>(Value::fromInt(1), tInt);
            node->fn = inLenStr;
            node->type = tInt;
            return node;
        }
        // The type alone gives the answer, so the argument is not evaluated.
        if (t->kind == TK::StaticArray || t->isOrdinal()) {
            const qint64 v = id == InHigh ? t->high : t->low;
            const Type *rt = t->kind == TK::StaticArray ? t->index : t;
            if (rt->kind == TK::Int) return std::make_unique<ConstExpr>(Value::fromInt(v), tInt64);
            if (rt->kind == TK::Char) return std::make_unique<ConstExpr>(Value::fromChar(char16_t(v)), rt);
            if (rt->kind == TK::Bool) return std::make_unique<ConstExpr>(Value::fromBool(v), rt);
            return std::make_unique<ConstExpr>(Value::fromInt(v), rt);
        }
        mismatch();
        // Not reached, because mismatch throws; the compiler cannot see that from the lambda and
        // wants a value returned.
        return nullptr;
    }
    case InInc:
    case InDec: {
        want(1, 2);
        needVar(0);
        const Type *t = node->args[0]->type;
        // Boolean is refused; integers, Chars and enumerations are allowed. The second argument is
        // the step and may be left out.
        if (!t->isOrdinal() || t->kind == TK::Bool) mismatch();
        if (node->args.size() > 1)
            node->args[1] = coerce(std::move(node->args[1]), tInt64);
        node->k = id == InInc ? 1 : -1;
        node->aux = t;
        node->fn = inStep;
        node->type = tVoid;
        return node;
    }
    case InOrd: {
        want(1, 1);
        ExprP a = std::move(node->args[0]);
        if (a->type->kind == TK::Str && constCharString(*a)) a = coerce(std::move(a), tChar);
        if (a->type->kind == TK::Variant) return coerce(std::move(a), tInt64);
        if (!a->type->isOrdinal()) mismatch();
        // Read before a is handed over: the order in which arguments are evaluated is the compiler's choice.
        const Type *rt = a->type->kind == TK::Int && a->type->bits == 64 ? tInt64 : tInt;
        return conv(std::move(a), OrdToInt, rt);
    }
    case InChr: {
        want(1, 1);
        // Variants are accepted as well, through the conversion to Int64. With a constant argument
        // the whole call is folded.
        return conv(coerce(std::move(node->args[0]), tInt64), IntToChar, tChar);
    }
    case InSucc:
    case InPred: {
        want(1, 1);
        const Type *t = node->args[0]->type;
        if (!t->isOrdinal()) mismatch();
        node->k = id == InSucc ? 1 : -1;
        node->aux = t;
        node->fn = inSuccPred;
        // For the narrower integers the result is typed Integer, not the argument's own type;
        // Chars, Booleans and enumerations keep theirs.
        node->type = t->kind == TK::Int ? (t->bits == 64 ? tInt64 : tInt) : t;
        node->isConst = node->args[0]->isConst;
        return maybeFold(std::move(node));
    }
    case InSizeOf:
        want(1, 1);
        // Only the type of the argument is used; the expression itself is dropped.
        return std::make_unique<ConstExpr>(Value::fromInt(sizeOfType(node->args[0]->type)), tInt);
    case InAssigned:
        want(1, 1);
        if (node->args[0]->type->kind != TK::DynArray) mismatch();
        node->fn = inAssigned;
        node->type = tBool;
        return node;
    case InAbs: {
        want(1, 1);
        const Type *t = node->args[0]->type;
        // Integers narrower than 64 bits give an Integer. A date or currency is converted first
        // and gives a plain Double.
        if (t->kind == TK::Int) { node->fn = inAbsInt; node->type = t->bits == 64 ? tInt64 : tInt; }
        else if (t->kind == TK::Float) { node->args[0] = coerce(std::move(node->args[0]), tFloat); node->fn = inAbsFloat; node->type = tFloat; }
        else if (t->kind == TK::Variant) { node->fn = inAbsVar; node->type = tVar; }
        else mismatch();
        node->isConst = node->args[0]->isConst;
        return maybeFold(std::move(node));
    }
    case InInclude:
    case InExclude: {
        want(2, 2);
        needVar(0);
        const Type *t = node->args[0]->type;
        if (t->kind != TK::Set) mismatch();
        // The element takes the element type of the set, so including an integer in a set of an
        // enumeration is a mismatch.
        node->args[1] = coerce(std::move(node->args[1]), t->elem);
        node->k = id == InInclude;
        node->fn = inSetBit;
        node->type = tVoid;
        return node;
    }
    case InRaiseException: {
        want(2, 2);
        // A script may give the exception code as an integer. Relabelling is enough, as
        // enumeration values are stored as integers; coerce on its own would refuse it.
        if (node->args[0]->type->kind == TK::Int) node->args[0] = retype(std::move(node->args[0]), tExc);
        node->args[0] = coerce(std::move(node->args[0]), tExc);
        node->args[1] = coerce(std::move(node->args[1]), tStr);
        node->fn = inRaise;
        node->type = tVoid;
        return node;
    }
    case InRaiseLastException:
        want(0, 0);
        node->fn = inRaiseLast;
        node->type = tVoid;
        return node;
    case InExceptionType:
        want(0, 0);
        node->fn = inExcType;
        node->type = tExc;
        return node;
    case InExceptionParam:
        want(0, 0);
        node->fn = inExcParam;
        node->type = tStr;
        return node;
    case InExceptionProc:
    case InExceptionPos:
        want(0, 0);
        node->fn = inExcPos;
        // One function serves both intrinsics; k is 1 for the position and 0 for the procedure.
        node->k = id == InExceptionPos;
        node->type = tCardinal;
        return node;
    }
    // Reached only by an id that has no case above, that is, one added to Intr and intrinsicNames
    // alone.
    fail(QStringLiteral("Unknown intrinsic"));
}

// ---- entry point --------------------------------------------------------------------------------------

bool Compiler::compile(Script &script, const QString &source, std::unique_ptr<Program> &out,
                       QList<CompilerMessage> &messages)
{
    // The program is built aside and moved to out only when the whole script has compiled. On an
    // error out stays as it was, one message is added and the half-built program is freed.
    auto prog = std::make_unique<Program>();
    Impl im(script, *prog);
    im.shortCircuit = script.m_options.booleanShortCircuit;
    auto report = [&](int row, int col, const QString &text) {
        CompilerMessage m;
        m.kind = CompilerMessage::Kind::Error;
        m.row = row;
        m.col = col;
        m.text = text;
        messages << m;
    };
    try {
        // Must come first: the registered routines and variables below look up their types by
        // name.
        im.initBuiltins();
        for (const auto &d : script.m_reg->funcs) {
            Sym s;
            s.k = Sym::Func;
            s.f = im.nativeFrom(d);
            // Placed in globals, so a script that declares a routine of the same name gets a
            // duplicate identifier error instead of silently replacing the host's.
            im.globals.insert(d.name.toLower(), s);
        }
        for (const auto &v : script.m_reg->vars) {
            Sym s;
            s.k = Sym::Global;
            s.type = im.typeByName(v.type.toLower());
            // Host variables come before the script is parsed, so they take slots from 0 upwards
            // in the order of their registration.
            s.slot = int(prog->globals.size());
            im.globals.insert(v.name.toLower(), s);
            prog->globals.push_back(defaultValue(s.type));
            prog->globalTypes.push_back(s.type);
            prog->globalByName.insert(v.name.toLower(), s.slot);
            prog->globalNames << v.name;
        }
        // The whole text is split into tokens before parsing starts, so a lexical error near the
        // end is reported even when a syntax error stands earlier.
        im.toks = tokenize(source);
        im.parseProgram();
    } catch (const LexError &e) {
        report(e.row, e.col, e.text);
        return false;
    } catch (const CompileFail &e) {
        report(e.row, e.col, e.text);
        return false;
    }
    out = std::move(prog);
    return true;
}

} // namespace pascalscript
