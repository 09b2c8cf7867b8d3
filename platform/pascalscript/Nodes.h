/*
 * Runs a compiled script by walking a tree of nodes: an expression gives a Value through eval or
 * the address of its storage through addr, and a statement returns a Flow that the enclosing list,
 * loop or routine acts on. The nodes share one Ctx, which holds the globals, the current frame,
 * the source position and the step and memory counters. Statements set the position and count a
 * step before they evaluate anything, so an error or a spent budget is reported at the right
 * place. Nodes read the i, d, s or agg part of a Value without checking its tag, so the tree must
 * already contain the conversions that make this correct.
 */
#pragma once
// Internal: the node classes of the resolved tree. Variables are slots, calls point at their routine, and
// every implicit conversion is a node of its own, so the run never looks a name up or checks a static type.

#include "platform/pascalscript/Ast.h"

namespace pascalscript {

Value variantBinary(Ctx &c, int op, const Value &a, const Value &b); // op: BOp of the Variant family
int variantCompare(Ctx &c, const Value &a, const Value &b, bool equalityOnly, bool *nullInvolved);
Value variantUnary(Ctx &c, bool isNot, const Value &a);

// ---- leaves -------------------------------------------------------------------------------------------

struct ConstExpr : Expr
{
    Value v;
    ConstExpr(Value x, const Type *t) : v(std::move(x)) { type = t; isConst = true; }
    Value eval(Ctx &) override { return v; }
};

struct GlobalVarExpr : Expr
{
    int slot;
    explicit GlobalVarExpr(int s, const Type *t) : slot(s) { type = t; }
    Value eval(Ctx &c) override { return c.globals[slot]; }
    // Every write (assignment, var parameter, Inc...) goes through the address.
    Value *addr(Ctx &c, std::shared_ptr<Aggregate> *) override
    {
        // The flag is set when the address is taken, not when the value changes, so passing the
        // variable as a var parameter counts as a write even if the routine leaves it alone. The
        // array may be absent, and then nothing is recorded.
        if (c.globalsWritten)
            c.globalsWritten[slot] = 1;
        return &c.globals[slot];
    }
    bool isLValue() const override { return true; }
};

struct LocalVarExpr : Expr
{
    int slot;
    explicit LocalVarExpr(int s, const Type *t) : slot(s) { type = t; }
    Value eval(Ctx &c) override { return c.frame->vals[slot]; }
    Value *addr(Ctx &c, std::shared_ptr<Aggregate> *) override { return &c.frame->vals[slot]; }
    bool isLValue() const override { return true; }
};

struct RefParamExpr : Expr
{
    // Indexes the frame's refs, not its vals. CallExpr stores there the address of the caller's
    // variable, so reads and writes act on that variable at once.
    int slot;
    explicit RefParamExpr(int s, const Type *t) : slot(s) { type = t; }
    Value eval(Ctx &c) override { return *c.frame->refs[slot]; }
    Value *addr(Ctx &c, std::shared_ptr<Aggregate> *) override { return c.frame->refs[slot]; }
    bool isLValue() const override { return true; }
};

// A constant that must not be written (a typed constant or a const parameter still reads as a variable).
struct ReadOnlyExpr : Expr
{
    ExprP inner;
    explicit ReadOnlyExpr(ExprP e) : inner(std::move(e)) { type = inner->type; }
    Value eval(Ctx &c) override { return inner->eval(c); }
};

struct IndexExpr : Expr
{
    ExprP base, index;
    // Subtracted from the script's index to get the position in items: with low 5, index 7 is item
    // 2.
    qint64 low = 0;
    bool dynamic = false;
    // Returns a pointer into the items of b, valid only while that Aggregate lives and is not
    // resized. A caller that holds the pointer passes keep, which then shares ownership; eval
    // passes null because its own copy of the base does that job.
    Value *element(Ctx &c, Value &b, std::shared_ptr<Aggregate> *keep)
    {
        const qint64 i = index->eval(c).i - low;
        // An empty dynamic array has no Aggregate at all, so that case must be tested before items
        // is touched.
        if (!b.agg || i < 0 || i >= qint64(b.agg->items.size()))
            c.raise(ErOutOfRange, QString());
        if (keep)
            *keep = b.agg;
        return &b.agg->items[size_t(i)];
    }
    Value eval(Ctx &c) override
    {
        Value b = base->eval(c);
        return *element(c, b, nullptr);
    }
    Value *addr(Ctx &c, std::shared_ptr<Aggregate> *keep) override
    {
        Value *b = base->addr(c, keep);
        if (!b)
            return nullptr;
        return element(c, *b, keep);
    }
    bool isLValue() const override { return base->isLValue(); }
};

struct StrIndexExpr : Expr
{
    // Script strings count characters from 1, so 'abc'[1] is 'a' and both 0 and 4 raise. The test
    // on the 64-bit index comes before the cast to int, which could otherwise cut a huge index
    // down to a valid one.
    ExprP base, index;
    Value eval(Ctx &c) override
    {
        const Value b = base->eval(c);
        const qint64 i = index->eval(c).i;
        if (i < 1 || i > b.s.size())
            c.raise(ErOutOfRange, QString());
        return Value::fromChar(b.s.at(int(i - 1)).unicode());
    }
};

struct FieldExpr : Expr
{
    ExprP base;
    // Position in items, used without a bounds check. It relies on the record having been built by
    // defaultValue, which adds one item per field in declaration order.
    int field = 0;
    Value eval(Ctx &c) override
    {
        Value b = base->eval(c);
        return b.agg->items[size_t(field)];
    }
    Value *addr(Ctx &c, std::shared_ptr<Aggregate> *keep) override
    {
        Value *b = base->addr(c, keep);
        if (!b)
            return nullptr;
        if (keep)
            *keep = b->agg;
        return &b->agg->items[size_t(field)];
    }
    bool isLValue() const override { return base->isLValue(); }
};

// ---- operators ----------------------------------------------------------------------------------------

enum BOp {
    IAdd, ISub, IMul, IDiv, IMod, IAnd, IOr, IXor, IShl, IShr,
    FAdd, FSub, FMul, FDiv,
    SAdd,
    BAnd, BOr, BXor, BAndShort, BOrShort,
    SetAdd, SetSub, SetMul,
    // BinaryExpr::eval has no case for this row and hands it to variantBinary by default, so an
    // operator added elsewhere in the list needs its own case there.
    VAdd, VSub, VMul, VDiv, VIDiv, VMod, VAnd, VOr, VXor, VShl, VShr,
    ICmp, FCmp, SCmp, VCmp, SetCmp, SetIn,
};
enum Rel { REq, RNe, RLt, RGt, RLe, RGe };

struct BinaryExpr : Expr
{
    int op;
    int rel = REq;
    ExprP l, r;
    Value eval(Ctx &c) override;
};

enum UOp { INeg, FNeg, BNot, INot, VNeg, VNot };
struct UnaryExpr : Expr
{
    int op;
    ExprP e;
    Value eval(Ctx &c) override;
};

enum CK {
    IntToFloat, IntToDate, FloatToDate, DateToFloat, CharToStr, ToVariant, VarToInt, VarToFloat, VarToDate,
    VarToStr, VarToChar, VarToBool, WrapInt, Clone, ToCurrency, OrdToInt, IntToChar, IntToBool, IntToEnum,
    VarToCurrency,
};
struct ConvertExpr : Expr
{
    int kind;
    ExprP e;
    Value eval(Ctx &c) override;
};

struct SetCtorExpr : Expr
{
    // A null hi stands for a single element; otherwise lo and hi are the inclusive ends of a
    // range.
    struct Item { ExprP lo, hi; };
    std::vector<Item> items;
    Value eval(Ctx &c) override;
};

// An open-array argument written as [a, b, c].
struct ArrayCtorExpr : Expr
{
    std::vector<ExprP> items;
    Value eval(Ctx &c) override;
};

// ---- calls --------------------------------------------------------------------------------------------

struct CallExpr : Expr
{
    const FuncDecl *f = nullptr;
    // Matches f->params index by index; a var or out parameter needs an argument whose addr gives
    // storage.
    std::vector<ExprP> args;
    Value eval(Ctx &c) override;
};

// Built-ins that need the tree (Length of any array, Inc of a variable...).
struct IntrinsicExpr : Expr
{
    using Fn = Value (*)(Ctx &, IntrinsicExpr &);
    Fn fn = nullptr;
    std::vector<ExprP> args;
    qint64 k = 0;          // a compile-time figure (low bound, size, step kind...)
    const Type *aux = nullptr;
    // The function receives the node itself, so it decides which arguments to evaluate, in what
    // order, and which to take by address.
    Value eval(Ctx &c) override { return fn(c, *this); }
};

// ---- statements ---------------------------------------------------------------------------------------

struct CompoundStmt : Stmt
{
    std::vector<StmtP> list;
    Flow exec(Ctx &c) override
    {
        for (auto &s : list) {
            const Flow f = s->exec(c);
            if (f != Flow::Normal)
                return f;
        }
        return Flow::Normal;
    }
};

struct AssignStmt : Stmt
{
    ExprP target, value;
    Flow exec(Ctx &c) override
    {
        c.row = row; c.col = col;
        c.step();
        // The value is computed before the address is taken, because evaluating it may call a
        // routine that resizes the array holding the target. keep then holds that array until the
        // store is done.
        Value v = value->eval(c);
        std::shared_ptr<Aggregate> keep;
        *target->addr(c, &keep) = std::move(v);
        return Flow::Normal;
    }
};

struct StrCharAssignStmt : Stmt
{
    ExprP target, index, value;
    Flow exec(Ctx &c) override
    {
        c.row = row; c.col = col;
        c.step();
        const Value v = value->eval(c);
        const qint64 i = index->eval(c).i;
        std::shared_ptr<Aggregate> keep;
        Value *s = target->addr(c, &keep);
        if (i < 1 || i > s->s.size())
            c.raise(ErOutOfRange, QString());
        if (!s->s.isDetached())
            c.charge(qint64(s->s.size()) * 2); // a string shared with another variable is copied first
        s->s[int(i - 1)] = QChar(char16_t(v.i));
        return Flow::Normal;
    }
};

struct ExprStmt : Stmt
{
    ExprP e;
    Flow exec(Ctx &c) override
    {
        c.row = row; c.col = col;
        c.step();
        e->eval(c);
        return Flow::Normal;
    }
};

struct IfStmt : Stmt
{
    ExprP cond;
    StmtP then, otherwise;
    Flow exec(Ctx &c) override
    {
        c.row = row; c.col = col;
        c.step();
        if (cond->eval(c).i)
            return then ? then->exec(c) : Flow::Normal;
        return otherwise ? otherwise->exec(c) : Flow::Normal;
    }
};

struct WhileStmt : Stmt
{
    ExprP cond;
    StmtP body;
    Flow exec(Ctx &c) override
    {
        for (;;) {
            // The body has moved the position, so it is set again for each test. The step counted
            // here makes a loop with an empty body use up the budget too.
            c.row = row; c.col = col;
            c.step();
            if (!cond->eval(c).i)
                return Flow::Normal;
            if (body) {
                const Flow f = body->exec(c);
                if (f == Flow::Break) return Flow::Normal;
                if (f == Flow::Exit) return f;
            }
        }
    }
};

struct RepeatStmt : Stmt
{
    ExprP cond;
    std::vector<StmtP> body;
    Flow exec(Ctx &c) override
    {
        for (;;) {
            c.step();
            for (auto &s : body) {
                const Flow f = s->exec(c);
                if (f == Flow::Break) return Flow::Normal;
                if (f == Flow::Exit) return f;
                // Continue skips the rest of the list but still reaches the condition below, so it
                // can end the loop.
                if (f == Flow::Continue) break;
            }
            c.row = row; c.col = col;
            if (cond->eval(c).i)
                return Flow::Normal;
        }
    }
};

struct ForStmt : Stmt
{
    ExprP var, from, to;
    bool down = false;
    StmtP body;
    Flow exec(Ctx &c) override
    {
        c.row = row; c.col = col;
        c.step();
        const Value a = from->eval(c);
        // Both bounds are read once, so changing their variables in the body does not alter the
        // number of turns.
        const qint64 b = to->eval(c).i;
        // The count lives here and not in the script's variable: a body that assigns to the
        // variable is overruled at the next turn.
        qint64 cur = a.i;
        if (down ? cur < b : cur > b)
            return Flow::Normal;
        for (;;) {
            std::shared_ptr<Aggregate> keep;
            // The address is taken anew each turn, since the body may have moved the variable's
            // storage.
            Value *p = var->addr(c, &keep);
            p->tag = a.tag;
            p->i = cur;
            if (body) {
                const Flow f = body->exec(c);
                if (f == Flow::Break) return Flow::Normal;
                if (f == Flow::Exit) return f;
            }
            // Testing for the end before stepping keeps cur from overflowing when the bound is the
            // largest integer, and leaves the variable at the last value: 1 to 3 ends with 3.
            if (cur == b)
                return Flow::Normal;
            cur += down ? -1 : 1;
            c.row = row; c.col = col;
            c.step();
        }
    }
};

struct CaseStmt : Stmt
{
    ExprP selector;
    bool onStrings = false;
    struct Label { qint64 lo, hi; QString s; int branch; };
    std::vector<Label> labels;
    std::vector<StmtP> branches;
    StmtP otherwise;
    Flow exec(Ctx &c) override
    {
        c.row = row; c.col = col;
        c.step();
        const Value v = selector->eval(c);
        // Labels are tried in order and the first hit wins. Several may name the same branch, and
        // a null branch is an empty statement.
        for (const Label &l : labels) {
            const bool hit = onStrings ? v.s == l.s : (v.i >= l.lo && v.i <= l.hi);
            if (hit)
                return branches[size_t(l.branch)] ? branches[size_t(l.branch)]->exec(c) : Flow::Normal;
        }
        return otherwise ? otherwise->exec(c) : Flow::Normal;
    }
};

struct JumpStmt : Stmt
{
    Flow flow;
    explicit JumpStmt(Flow f) : flow(f) {}
    Flow exec(Ctx &c) override
    {
        c.row = row; c.col = col;
        c.step();
        return flow;
    }
};

struct TryExceptStmt : Stmt
{
    // A null handler swallows the exception; body must not be null.
    StmtP body, handler;
    Flow exec(Ctx &c) override;
};

struct TryFinallyStmt : Stmt
{
    StmtP body, finally;
    Flow exec(Ctx &c) override;
};

} // namespace pascalscript
