// Intrinsics at run time: what Length, SetLength, Inc, Include, RaiseException... do once compiled.

#include "platform/pascalscript/Intrinsics.h"

#include <cmath>

namespace pascalscript {

Value inLenStr(Ctx &c, IntrinsicExpr &e) { return Value::fromInt(e.args[0]->eval(c).s.size()); }
Value inLenVar(Ctx &c, IntrinsicExpr &e) { return Value::fromInt(e.args[0]->eval(c).toString().size()); }
Value inLenArr(Ctx &c, IntrinsicExpr &e)
{
    const Value v = e.args[0]->eval(c);
    return Value::fromInt(v.agg ? qint64(v.agg->items.size()) : 0);
}
// An empty or unallocated array has length 0, so this gives -1 and a loop from 0 to High does not
// run.
Value inHighArr(Ctx &c, IntrinsicExpr &e) { return Value::fromInt(inLenArr(c, e).i - 1); }
Value inSetLenStr(Ctx &c, IntrinsicExpr &e)
{
    const qint64 n = e.args[1]->eval(c).i;
    if (n < 0 || n > (1 << 28))
        c.raise(ErOutOfRange, QString());
    // Charged before the resize, at two bytes per UTF-16 unit, so the cost is counted before
    // memory is taken.
    c.charge(n * 2);
    // Holds the aggregate that contains the slot, so p stays valid while it is written.
    std::shared_ptr<Aggregate> keep;
    Value *p = e.args[0]->addr(c, &keep);
    p->s.resize(n, QLatin1Char(' '));
    return Value();
}
Value inSetLenArr(Ctx &c, IntrinsicExpr &e)
{
    const qint64 n = e.args[1]->eval(c).i;
    if (n < 0 || n > 50'000'000)
        c.raise(ErOutOfRange, QString());
    c.charge(n * qint64(sizeof(Value) + staticBytes(e.aux)));
    std::shared_ptr<Aggregate> keep;
    Value *p = e.args[0]->addr(c, &keep);
    // A new block each time: references handed out earlier (var parameters) keep the old one alive.
    auto fresh = std::make_shared<Aggregate>();
    fresh->items.reserve(size_t(n));
    const size_t old = p->agg ? p->agg->items.size() : 0;
    for (qint64 k = 0; k < n; ++k)
        fresh->items.push_back(size_t(k) < old ? p->agg->items[size_t(k)] : defaultValue(e.aux));
    p->tag = Tag::Aggregate;
    // Length 0 is stored as a null block, which inLenArr reads as 0 and inAssigned as false.
    p->agg = n ? fresh : nullptr;
    return Value();
}
Value inStep(Ctx &c, IntrinsicExpr &e)
{
    const qint64 step = e.args.size() > 1 ? e.args[1]->eval(c).i : 1;
    std::shared_ptr<Aggregate> keep;
    Value *p = e.args[0]->addr(c, &keep);
    // Added as unsigned because signed overflow is undefined; the result is then narrowed by kind,
    // so a Char at 65535 stepped by 1 becomes 0.
    const qint64 x = qint64(quint64(p->i) + quint64(e.k * step));
    if (e.aux->kind == TK::Int)
        *p = wrapInt(x, e.aux);
    else if (e.aux->kind == TK::Char)
        p->i = quint16(x);
    else
        p->i = x;
    return Value();
}
Value inSuccPred(Ctx &c, IntrinsicExpr &e)
{
    Value v = e.args[0]->eval(c);
    v.i += e.k;
    if (e.aux->kind == TK::Int)
        return wrapInt(v.i, e.aux);
    return v;
}
Value inAssigned(Ctx &c, IntrinsicExpr &e)
{
    const Value v = e.args[0]->eval(c);
    return Value::fromBool(v.agg && !v.agg->items.empty());
}
Value inAbsInt(Ctx &c, IntrinsicExpr &e)
{
    const qint64 x = e.args[0]->eval(c).i;
    // Negating as unsigned keeps the lowest qint64 defined: it comes back unchanged.
    return Value::fromInt(x < 0 ? qint64(0 - quint64(x)) : x);
}
Value inAbsFloat(Ctx &c, IntrinsicExpr &e) { return Value::fromFloat(std::fabs(e.args[0]->eval(c).d)); }
Value inAbsVar(Ctx &c, IntrinsicExpr &e)
{
    const Value v = e.args[0]->eval(c);
    if (v.isNull())
        return v;
    if (v.tag == Tag::Int)
        return Value::fromInt(v.i < 0 ? -v.i : v.i);
    return Value::fromFloat(std::fabs(v.toFloat()));
}
Value inSetBit(Ctx &c, IntrinsicExpr &e)
{
    const qint64 x = e.args[1]->eval(c).i;
    std::shared_ptr<Aggregate> keep;
    Value *p = e.args[0]->addr(c, &keep);
    // Changes a copy, so other values sharing the old block keep their bits.
    auto fresh = std::make_shared<Aggregate>(*p->agg);
    if (x >= 0 && x < 256) {
        // Element 70 lands in word 1 (70 >> 6), bit 6 (70 & 63); elements outside 0..255 leave the
        // set as it was.
        const quint64 bit = quint64(1) << (x & 63);
        if (e.k) fresh->bits[x >> 6] |= bit;
        else fresh->bits[x >> 6] &= ~bit;
    }
    p->agg = fresh;
    return Value();
}
Value inRaise(Ctx &c, IntrinsicExpr &e)
{
    const Value code = e.args[0]->eval(c);
    const Value msg = e.args[1]->eval(c);
    c.raise(int(code.i), msg.s);
}
Value inRaiseLast(Ctx &c, IntrinsicExpr &)
{
    // Rethrows a copy of the innermost handled exception; with none being handled it does nothing.
    if (!c.handling.empty())
        throw PsException(c.handling.back());
    return Value();
}
Value inExcType(Ctx &c, IntrinsicExpr &) { return Value::fromInt(c.handling.empty() ? 0 : c.handling.back().code); }
Value inExcParam(Ctx &c, IntrinsicExpr &) { return Value::fromString(c.handling.empty() ? QString() : c.handling.back().param); }
// The row is reported only when k is nonzero; otherwise the result is 0.
Value inExcPos(Ctx &c, IntrinsicExpr &e) { return Value::fromInt(c.handling.empty() ? 0 : (e.k ? c.handling.back().row : 0)); }

} // namespace pascalscript
