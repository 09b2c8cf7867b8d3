/*
 * Carries out the tree's operators, conversions, calls and exception blocks, and holds the value
 * helpers they share, such as default values, copies and integer wrapping. Two kinds of failure
 * leave a node: PsException, which a script's try/except can catch, and PsAbort, which ends the
 * run past such blocks. Code that is about to make a string or array charges its size to Ctx
 * first, and now and then chargeSlow replaces that running estimate by a real count of what the
 * globals and the chain of frames hold. A call evaluates its arguments in the caller's frame,
 * switches Ctx to the new frame for the body, and restores it however the body ends.
 */
#include "platform/pascalscript/Nodes.h"

#include <cmath>
#include <limits>

namespace pascalscript {

// Indexed by error code in exceptionToString, so the order must follow the numbering of the codes.
const char *const kErrorCodeNames[ErrorCodeCount] = {
    "ErNoError", "erCannotImport", "erInvalidType", "ErInternalError", "erInvalidHeader", "erInvalidOpcode",
    "erInvalidOpcodeParameter", "erNoMainProc", "erOutOfGlobalVarsRange", "erOutOfProcRange", "ErOutOfRange",
    "erOutOfStackRange", "ErTypeMismatch", "erUnexpectedEof", "erVersionError", "ErDivideByZero", "ErMathError",
    "erCouldNotCallProc", "erOutofRecordRange", "erOutOfMemory", "erException", "erNullPointerException",
    "erNullVariantError", "erInterfaceNotSupported", "erCustomError",
};

QString exceptionToString(int code, const QString &param)
{
    switch (code) {
    case ErNoError: return QStringLiteral("No Error");
    case ErOutOfRange: return param.isEmpty() ? QStringLiteral("Out of range") : QStringLiteral("Out of range: %1").arg(param);
    case ErTypeMismatch: return QStringLiteral("Type mismatch");
    case ErDivideByZero: return QStringLiteral("Division by zero");
    case ErMathError: return param.isEmpty() ? QStringLiteral("Math error") : QStringLiteral("Math error: %1").arg(param);
    case erOutOfStackRange: return QStringLiteral("Out of stack range");
    case erNullVariantError: return QStringLiteral("Null variant error");
    case erException: return param.isEmpty() ? QStringLiteral("Exception") : param;
    case erCustomError: return param;
    default:
        // Codes without a text of their own give the parameter if there is one, else their name
        // from the table. The range test guards the table index against codes a script may have
        // made up.
        if (code > 0 && code < ErrorCodeCount)
            return param.isEmpty() ? QString::fromLatin1(kErrorCodeNames[code]) : param;
        return param;
    }
}

// Does not return, and callers depend on it: they index or divide right after the test that calls
// it. The position and routine are copied now, because both change as the stack unwinds.
void Ctx::raise(int code, const QString &param)
{
    PsException e;
    e.code = code;
    e.param = param;
    e.row = row;
    e.col = col;
    e.proc = func ? func->name : QString();
    throw e;
}

void Ctx::stepSlow()
{
    // The budget is tested before the abort check, so a run that is over budget ends with
    // StepBudget even if the host also wants to stop it.
    if (steps > budget)
        throw PsAbort{RunError::Kind::StepBudget,
                      QStringLiteral("Endless loop: the script used up its budget of %1 steps").arg(budget), row, col};
    nextAbortCheck = steps + (opts ? opts->abortCheckInterval : 65536);
    if (abortCheck && *abortCheck && (*abortCheck)())
        throw PsAbort{RunError::Kind::Interrupted, QStringLiteral("Script interrupted"), row, col};
}

void Ctx::chargeSlow(qint64 bytes)
{
    // A budget of zero or less turns the accounting off: the threshold moves to the largest
    // integer.
    if (memoryBudget <= 0) {
        nextCount = std::numeric_limits<qint64>::max();
        return;
    }
    // Testing bytes alone first keeps the subtraction in the next test from going negative, and
    // saves the walk over all variables when the request can't fit anyway.
    if (bytes <= memoryBudget) {
        const qint64 held = heldBytes();
        if (held <= memoryBudget - bytes) {
            // The estimate restarts from the true count. With a budget of 256 MiB, 100 held and 16
            // asked for, the next count comes after half of the remaining 140, so 70 MiB; near the
            // limit the floor of a 64th, here 4 MiB, prevents a count at every charge.
            madeSinceCount = 0;
            // Count again once half the room left was made, so the count stays a small share of the work.
            nextCount = qMax(memoryBudget / 64, (memoryBudget - held - bytes) / 2);
            return;
        }
    }
    throw PsAbort{RunError::Kind::MemoryBudget,
                  QStringLiteral("Out of memory: the script's strings and arrays would pass its budget of %1 bytes")
                      .arg(memoryBudget),
                  row, col};
}

namespace {

// A string's or array's bytes are split between the values that share them, so each is counted once
// however many variables hold it.
int sharers(const QString &s)
{
    // data_ptr gives access without detaching, so measuring a string does not itself copy it.
    const QArrayData *d = const_cast<QString &>(s).data_ptr().d_ptr();
    return d ? qMax(1, d->ref_.loadRelaxed()) : 0; // none: static text, which costs nothing
}

// Works in fractions: a string with room for 1000 characters held by 4 variables adds 500 bytes
// for each, 2000 in all. An Aggregate's whole content is divided the same way, nested items
// included, so the recursion must finish before the division.
double valueBytes(const Value &v)
{
    double total = 0;
    if (const int n = sharers(v.s))
        total += double(v.s.capacity()) * 2 / n;
    if (v.agg) {
        // Capacity is used, not size, because reserved but unused items take memory too.
        double inner = sizeof(Aggregate) + double(v.agg->items.capacity()) * sizeof(Value);
        for (const Value &item : v.agg->items)
            inner += valueBytes(item);
        total += inner / double(qMax<long>(1, v.agg.use_count()));
    }
    return total;
}

} // namespace

qint64 Ctx::heldBytes() const
{
    double total = 0;
    for (size_t k = 0; k < globalCount; ++k)
        total += valueBytes(globals[k]);
    // Walks from the running routine out to the outermost caller. The refs are left out, as they
    // point at storage that belongs to other variables.
    for (const Frame *f = frame; f; f = f->caller)
        for (int k = 0; k < f->nvals; ++k)
            total += valueBytes(f->vals[k]);
    // Converting a double beyond the integer range is undefined, so the sum is capped first.
    return total >= double(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(total);
}

// Bytes that defaultValue would allocate for this type, beyond the Value itself. An array of 10
// integers gives 10 Values plus one Aggregate; strings and dynamic arrays give 0, since they start
// out empty. The sum is kept in double so that nested arrays of huge size end at the cap instead
// of wrapping.
qint64 staticBytes(const Type *t)
{
    double total = 0;
    if (t->kind == TK::StaticArray)
        total = double(t->high - t->low + 1) * (double(sizeof(Value)) + double(staticBytes(t->elem))) + sizeof(Aggregate);
    else if (t->kind == TK::Record) {
        total = sizeof(Aggregate);
        for (const auto &f : t->fields)
            total += double(sizeof(Value)) + double(staticBytes(f.type));
    }
    return total >= double(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(total);
}

bool sameType(const Type *a, const Type *b)
{
    if (a == b)
        return true;
    if (!a || !b || a->kind != b->kind)
        return false;
    switch (a->kind) {
    case TK::Int: return a->bits == b->bits && a->isSigned == b->isSigned;
    case TK::Float: return a->isDate == b->isDate && a->isCurrency == b->isCurrency;
    case TK::Str: case TK::Char: case TK::Bool: case TK::Variant: case TK::Void: case TK::Nil: return true;
    case TK::DynArray: return sameType(a->elem, b->elem);
    case TK::StaticArray: return a->low == b->low && a->high == b->high && sameType(a->elem, b->elem);
    // Sets also match when their elements are ordinals of one kind, even with different widths, as
    // all sets use the same bit layout. Enum elements must be the same type.
    case TK::Set: return sameType(a->elem, b->elem) || (a->elem->isOrdinal() && b->elem->isOrdinal() && a->elem->kind == b->elem->kind && a->elem->kind != TK::Enum);
    default: return false; // enums and records are equal only to themselves
    }
}

Value defaultValue(const Type *t)
{
    switch (t->kind) {
    case TK::Int: case TK::Enum: return Value::fromInt(0);
    case TK::Float: return t->isDate ? Value::fromDate(0) : Value::fromFloat(0);
    case TK::Str: return Value::fromString(QString());
    case TK::Char: return Value::fromChar(0);
    case TK::Bool: return Value::fromBool(false);
    case TK::Variant: return Value::empty();
    // A set gets its Aggregate at once, even when empty, because the set operators read its bits
    // without a null test.
    case TK::Set: {
        Value v;
        v.tag = Tag::Set;
        v.agg = std::make_shared<Aggregate>();
        return v;
    }
    // No Aggregate means length zero; IndexExpr::element tests for that.
    case TK::DynArray: {
        Value v;
        v.tag = Tag::Aggregate;
        return v;
    }
    case TK::StaticArray: {
        Value v;
        v.tag = Tag::Aggregate;
        v.agg = std::make_shared<Aggregate>();
        // Both bounds belong to the array: 5..9 makes 5 items. Each item is built by its own call,
        // so nested arrays do not share one Aggregate.
        const qint64 n = t->high - t->low + 1;
        v.agg->items.reserve(size_t(n));
        for (qint64 k = 0; k < n; ++k)
            v.agg->items.push_back(defaultValue(t->elem));
        return v;
    }
    case TK::Record: {
        Value v;
        v.tag = Tag::Aggregate;
        v.agg = std::make_shared<Aggregate>();
        for (const auto &f : t->fields)
            v.agg->items.push_back(defaultValue(f.type));
        return v;
    }
    default: return Value();
    }
}

Value deepCopy(const Value &v)
{
    if (v.tag != Tag::Aggregate || !v.agg)
        return v;
    Value r = v;
    // Copying the Aggregate duplicates its items, but nested ones still point at the original's
    // Aggregates, so the loop below replaces those. Sets are returned still sharing theirs, so
    // code that changes bits in place needs an Aggregate of its own first.
    r.agg = std::make_shared<Aggregate>(*v.agg);
    for (auto &item : r.agg->items)
        if (item.tag == Tag::Aggregate && item.agg)
            item = deepCopy(item);
    return r;
}

Value wrapInt(qint64 x, const Type *t)
{
    // Keeps the low bits, as a store into a narrower variable would: 300 becomes 44 in an unsigned
    // 8-bit type, and 200 becomes -56 in a signed one. Other widths pass unchanged.
    switch (t->bits) {
    case 8: return Value::fromInt(t->isSigned ? qint64(qint8(x)) : qint64(quint8(x)));
    case 16: return Value::fromInt(t->isSigned ? qint64(qint16(x)) : qint64(quint16(x)));
    case 32: return Value::fromInt(t->isSigned ? qint64(qint32(x)) : qint64(quint32(x)));
    default: return Value::fromInt(x);
    }
}

Value coerceRuntime(const Value &v, const Type *t)
{
    switch (t->kind) {
    case TK::Int: return wrapInt(v.toInt(), t);
    case TK::Enum: return Value::fromInt(v.toInt());
    case TK::Float: {
        double d = v.toFloat();
        // Currency keeps four decimals: 1.23456 becomes 12345.6, rounds to 12346 and is stored as
        // 1.2346.
        if (t->isCurrency)
            d = std::nearbyint(d * 10000.0) / 10000.0;
        return t->isDate ? Value::fromDate(d) : Value::fromFloat(d);
    }
    case TK::Str: return Value::fromString(v.toString());
    case TK::Char: {
        if (v.tag == Tag::Char)
            return v;
        // An integer is taken as a character code, so 65 gives 'A', while text gives its first
        // character and empty text gives character 0.
        if (v.tag == Tag::Int)
            return Value::fromChar(char16_t(v.i));
        const QString s = v.toString();
        return Value::fromChar(s.isEmpty() ? 0 : s.at(0).unicode());
    }
    case TK::Bool: return Value::fromBool(v.toBool());
    case TK::Variant:
        // A Variant holds a character as a string of length one; ConvertExpr follows the same rule
        // for ToVariant.
        if (v.tag == Tag::Char)
            return Value::fromString(v.toString());
        return v;
    default:
        return v;
    }
}

// ---- Variant arithmetic -------------------------------------------------------------------------------

namespace {

bool isStr(const Value &v) { return v.tag == Tag::Str || v.tag == Tag::Char; }

// Script integers wrap on overflow. Signed overflow is undefined in C++, so the sum is made
// unsigned: the largest integer plus 1 gives the smallest.
qint64 wrapAdd(qint64 a, qint64 b) { return qint64(quint64(a) + quint64(b)); }
qint64 wrapSub(qint64 a, qint64 b) { return qint64(quint64(a) - quint64(b)); }
qint64 wrapMul(qint64 a, qint64 b) { return qint64(quint64(a) * quint64(b)); }

qint64 intDiv(Ctx &c, qint64 a, qint64 b)
{
    if (b == 0)
        c.raise(ErDivideByZero, QString());
    // The smallest integer divided by -1 does not fit and can trap on the processor; wrapping
    // negation gives the smallest integer back.
    if (b == -1)
        return wrapSub(0, a);
    return a / b;
}

qint64 intMod(Ctx &c, qint64 a, qint64 b)
{
    if (b == 0)
        c.raise(ErDivideByZero, QString());
    // The remainder is 0 for every a, and answering here avoids the same trap as in intDiv.
    if (b == -1)
        return 0;
    return a % b;
}

double floatDiv(Ctx &c, double a, double b)
{
    if (b == 0)
        c.raise(ErDivideByZero, QString());
    return a / b;
}

// Delphi turns a Variant's Empty into 0 (or '' beside a string) in arithmetic.
Value numericOf(const Value &v)
{
    if (v.tag == Tag::Empty)
        return Value::fromInt(0);
    // True counts as -1 and False as 0, so True + 1 is 0.
    if (v.tag == Tag::Bool)
        return Value::fromInt(v.i ? -1 : 0);
    if (isStr(v)) {
        // Text that reads as an integer stays one, so '12' + 1 is the integer 13, while '1.5' + 1
        // goes through double.
        qint64 x;
        if (textToInt(v.toString(), &x))
            return Value::fromInt(x);
        return Value::fromFloat(v.toFloat());
    }
    return v;
}

template <typename T> int cmp3(T a, T b) { return a < b ? -1 : (a > b ? 1 : 0); }

bool relHolds(int rel, int c)
{
    switch (rel) {
    case REq: return c == 0;
    case RNe: return c != 0;
    case RLt: return c < 0;
    case RGt: return c > 0;
    case RLe: return c <= 0;
    default: return c >= 0;
    }
}

} // namespace

Value variantBinary(Ctx &c, int op, const Value &a0, const Value &b0)
{
    // Null spreads: one Null operand makes the result Null for every operator, before any
    // conversion or division test.
    if (a0.isNull() || b0.isNull())
        return Value::null();
    // Joins only when each side is text or Empty and at least one is text: '2' + '3' is '23', but
    // '2' + 3 falls through to the arithmetic and gives 5.
    if (op == VAdd && (isStr(a0) || isStr(b0)) && (isStr(a0) || a0.isEmpty()) && (isStr(b0) || b0.isEmpty())) {
        const QString x = a0.toString(), y = b0.toString();
        c.charge((qint64(x.size()) + y.size()) * 2);
        return Value::fromString(x + y);
    }
    if (op == VAnd || op == VOr || op == VXor) {
        // Two booleans give a boolean; any other mix is converted to integers and combined bit by
        // bit.
        if (a0.tag == Tag::Bool && b0.tag == Tag::Bool) {
            const bool x = a0.i, y = b0.i;
            return Value::fromBool(op == VAnd ? (x && y) : op == VOr ? (x || y) : (x != y));
        }
        const qint64 x = a0.toInt(), y = b0.toInt();
        return Value::fromInt(op == VAnd ? (x & y) : op == VOr ? (x | y) : (x ^ y));
    }
    if (op == VIDiv || op == VMod || op == VShl || op == VShr) {
        const qint64 x = a0.toInt(), y = b0.toInt();
        switch (op) {
        case VIDiv: return Value::fromInt(intDiv(c, x, y));
        case VMod: return Value::fromInt(intMod(c, x, y));
        // The count is taken modulo 64, since a larger shift is undefined in C++: 65 shifts by 1.
        // The right shift fills with zeros, so -1 shifted right by 60 is 15.
        case VShl: return Value::fromInt(qint64(quint64(x) << (y & 63)));
        default: return Value::fromInt(qint64(quint64(x) >> (y & 63)));
        }
    }
    const Value a = numericOf(a0), b = numericOf(b0);
    // Division leaves the integers even for two of them: 7 / 2 is 3.5.
    if (op == VDiv)
        return Value::fromFloat(floatDiv(c, a.toFloat(), b.toFloat()));
    if (a.tag == Tag::Int && b.tag == Tag::Int) {
        switch (op) {
        case VAdd: return Value::fromInt(wrapAdd(a.i, b.i));
        case VSub: return Value::fromInt(wrapSub(a.i, b.i));
        default: return Value::fromInt(wrapMul(a.i, b.i));
        }
    }
    const double x = a.toFloat(), y = b.toFloat();
    // True when exactly one operand is a date. Date plus or minus a number stays a date; a
    // difference of two dates, and a number minus a date, come out as plain floats.
    const bool date = (a.tag == Tag::Date) != (b.tag == Tag::Date) && op != VMul;
    double r = op == VAdd ? x + y : op == VSub ? x - y : x * y;
    if (date && !(op == VSub && b.tag == Tag::Date))
        return Value::fromDate(r);
    return Value::fromFloat(r);
}

int variantCompare(Ctx &c, const Value &a, const Value &b, bool, bool *)
{
    // Null and Empty are each equal only to themselves and less than anything else (Delphi's loose rules).
    const int ra = a.isEmpty() ? 0 : a.isNull() ? 1 : 2;
    const int rb = b.isEmpty() ? 0 : b.isNull() ? 1 : 2;
    // The ranks settle it as soon as one side is Empty or Null: Empty against Null gives -1, Null
    // against 5 gives -1, and two Nulls give 0.
    if (ra < 2 || rb < 2)
        return cmp3(ra, rb);
    // Two texts compare by characters, so '10' is less than '9', whereas '10' against the number 9
    // is compared as numbers and is greater.
    if (isStr(a) && isStr(b))
        return cmp3(QString::compare(a.toString(), b.toString(), Qt::CaseSensitive), 0);
    // Done before numericOf, which would turn True into -1 and so sort it below False. Against a
    // number that rule does apply: True equals -1, not 1.
    if (a.tag == Tag::Bool && b.tag == Tag::Bool)
        return cmp3(a.i, b.i);
    const Value x = numericOf(a), y = numericOf(b);
    if (x.tag == Tag::Int && y.tag == Tag::Int)
        return cmp3(x.i, y.i);
    return cmp3(x.toFloat(), y.toFloat());
}

Value variantUnary(Ctx &, bool isNot, const Value &a)
{
    if (a.isNull())
        return a;
    // A boolean is negated logically, anything else bit by bit after conversion to an integer: not
    // 5 is -6.
    if (isNot) {
        if (a.tag == Tag::Bool)
            return Value::fromBool(!a.i);
        return Value::fromInt(~a.toInt());
    }
    const Value n = numericOf(a);
    if (n.tag == Tag::Int)
        return Value::fromInt(wrapSub(0, n.i));
    return n.tag == Tag::Date ? Value::fromDate(-n.d) : Value::fromFloat(-n.toFloat());
}

// ---- nodes --------------------------------------------------------------------------------------------

Value BinaryExpr::eval(Ctx &c)
{
    switch (op) {
    // These two are handled before the operands are read below, so the right side is not
    // evaluated, and its calls do not run, once the left one has decided.
    case BAndShort: return Value::fromBool(l->eval(c).i && r->eval(c).i);
    case BOrShort: return Value::fromBool(l->eval(c).i || r->eval(c).i);
    default: break;
    }
    const Value a = l->eval(c);
    const Value b = r->eval(c);
    switch (op) {
    case IAdd: return Value::fromInt(wrapAdd(a.i, b.i));
    case ISub: return Value::fromInt(wrapSub(a.i, b.i));
    case IMul: return Value::fromInt(wrapMul(a.i, b.i));
    case IDiv: return Value::fromInt(intDiv(c, a.i, b.i));
    case IMod: return Value::fromInt(intMod(c, a.i, b.i));
    case IAnd: return Value::fromInt(a.i & b.i);
    case IOr: return Value::fromInt(a.i | b.i);
    case IXor: return Value::fromInt(a.i ^ b.i);
    case IShl: return Value::fromInt(qint64(quint64(a.i) << (b.i & 63)));
    case IShr: return Value::fromInt(qint64(quint64(a.i) >> (b.i & 63)));
    case FAdd: return Value::fromFloat(a.d + b.d);
    case FSub: return Value::fromFloat(a.d - b.d);
    case FMul: return Value::fromFloat(a.d * b.d);
    case FDiv: return Value::fromFloat(floatDiv(c, a.d, b.d));
    case SAdd:
        // Charged before the string is made, at two bytes a character, so a join that would pass
        // the budget stops before it allocates.
        c.charge((qint64(a.s.size()) + b.s.size()) * 2);
        return Value::fromString(a.s + b.s);
    case BAnd: return Value::fromBool(a.i && b.i);
    case BOr: return Value::fromBool(a.i || b.i);
    case BXor: return Value::fromBool((a.i != 0) != (b.i != 0));
    case SetAdd: case SetSub: case SetMul: {
        Value v;
        v.tag = Tag::Set;
        v.agg = std::make_shared<Aggregate>();
        // A set is 256 bits in four words. The result gets a new Aggregate, as the operands may
        // still be shared with variables.
        for (int k = 0; k < 4; ++k) {
            const quint64 x = a.agg->bits[k], y = b.agg->bits[k];
            v.agg->bits[k] = op == SetAdd ? (x | y) : op == SetSub ? (x & ~y) : (x & y);
        }
        return v;
    }
    case ICmp: return Value::fromBool(relHolds(rel, cmp3(a.i, b.i)));
    case FCmp: return Value::fromBool(relHolds(rel, cmp3(a.d, b.d)));
    case SCmp: return Value::fromBool(relHolds(rel, cmp3(QString::compare(a.s, b.s, Qt::CaseSensitive), 0)));
    case VCmp: return Value::fromBool(relHolds(rel, variantCompare(c, a, b, rel == REq || rel == RNe, nullptr)));
    case SetCmp: {
        bool eq = true, sub = true, sup = true;
        for (int k = 0; k < 4; ++k) {
            const quint64 x = a.agg->bits[k], y = b.agg->bits[k];
            eq = eq && x == y;
            // No bit of x missing from y means x is a subset of y; sup is the reverse. Equal sets
            // satisfy both.
            sub = sub && (x & ~y) == 0;
            sup = sup && (y & ~x) == 0;
        }
        switch (rel) {
        case REq: return Value::fromBool(eq);
        case RNe: return Value::fromBool(!eq);
        case RLe: return Value::fromBool(sub);
        default: return Value::fromBool(sup);
        }
    }
    case SetIn: {
        const qint64 x = a.i;
        // The range test must come first, as it keeps the word index within 0 to 3. Value 70 is
        // looked up in word 1, bit 6; a value outside 0 to 255 is simply not in the set.
        return Value::fromBool(x >= 0 && x < 256 && (b.agg->bits[x >> 6] >> (x & 63)) & 1);
    }
    default:
        return variantBinary(c, op, a, b);
    }
}

Value UnaryExpr::eval(Ctx &c)
{
    const Value a = e->eval(c);
    switch (op) {
    case INeg: return Value::fromInt(wrapSub(0, a.i));
    case FNeg: return Value::fromFloat(-a.d);
    case BNot: return Value::fromBool(!a.i);
    case INot: return Value::fromInt(~a.i);
    case VNeg: return variantUnary(c, false, a);
    default: return variantUnary(c, true, a);
    }
}

Value ConvertExpr::eval(Ctx &c)
{
    Value v = e->eval(c);
    switch (kind) {
    case IntToFloat: return Value::fromFloat(double(v.i));
    case IntToDate: return Value::fromDate(double(v.i));
    case FloatToDate: return Value::fromDate(v.d);
    case DateToFloat: return Value::fromFloat(v.d);
    case CharToStr: return Value::fromString(QString(QChar(char16_t(v.i))));
    // The copy keeps the Variant independent: later writes to the source array or record do not
    // show through it.
    case ToVariant: return v.tag == Tag::Char ? Value::fromString(QString(QChar(char16_t(v.i)))) : deepCopy(v);
    case VarToInt: return wrapInt(v.toInt(), type);
    case VarToFloat: return Value::fromFloat(v.toFloat());
    case VarToCurrency: return Value::fromFloat(std::nearbyint(v.toFloat() * 10000.0) / 10000.0);
    case VarToDate: return Value::fromDate(v.toFloat());
    case VarToStr: return Value::fromString(v.toString());
    case VarToChar: return coerceRuntime(v, type);
    case VarToBool: return Value::fromBool(v.toBool());
    case WrapInt: return wrapInt(v.i, type);
    case Clone:
        // The charge uses the static type and comes before the copy, so a large array is refused
        // before it is duplicated.
        c.charge(staticBytes(e->type));
        return deepCopy(v);
    case ToCurrency: return Value::fromFloat(std::nearbyint(v.toFloat() * 10000.0) / 10000.0);
    case OrdToInt: return Value::fromInt(v.i);
    case IntToChar: return Value::fromChar(char16_t(v.i));
    case IntToBool: return Value::fromBool(v.i != 0);
    case IntToEnum: return Value::fromInt(v.i);
    }
    return v;
}

Value SetCtorExpr::eval(Ctx &c)
{
    Value v;
    v.tag = Tag::Set;
    v.agg = std::make_shared<Aggregate>();
    for (auto &it : items) {
        qint64 lo = it.lo->eval(c).i;
        qint64 hi = it.hi ? it.hi->eval(c).i : lo;
        // Ranges are clipped to what a set can hold: 250..300 adds 250 to 255. A lone 300 or -5
        // leaves lo above hi, so the loop adds nothing.
        lo = qMax<qint64>(lo, 0);
        hi = qMin<qint64>(hi, 255);
        for (qint64 x = lo; x <= hi; ++x)
            v.agg->bits[x >> 6] |= quint64(1) << (x & 63);
    }
    return v;
}

Value ArrayCtorExpr::eval(Ctx &c)
{
    Value v;
    v.tag = Tag::Aggregate;
    v.agg = std::make_shared<Aggregate>();
    v.agg->items.reserve(items.size());
    for (auto &it : items)
        v.agg->items.push_back(it->eval(c));
    return v;
}

namespace {

// Makes a script routine current and puts the caller back in its destructor, so that also happens
// when an exception passes through. Without it a try/except in the caller would go on with a frame
// that is already gone.
struct CallGuard
{
    Ctx &c;
    Frame *savedFrame;
    const FuncDecl *savedFunc;
    CallGuard(Ctx &ctx, Frame *f, const FuncDecl *fn) : c(ctx), savedFrame(ctx.frame), savedFunc(ctx.func)
    {
        c.frame = f;
        c.func = fn;
        ++c.depth;
    }
    ~CallGuard()
    {
        c.frame = savedFrame;
        c.func = savedFunc;
        --c.depth;
    }
};

// Turns a failure of host code into a script exception placed at the current position. With
// erException the message is shown as it stands, without a prefix.
PsException fromHostError(Ctx &c, const QString &message)
{
    PsException e;
    e.code = erException;
    e.param = message;
    e.row = c.row;
    e.col = c.col;
    e.proc = c.func ? c.func->name : QString();
    return e;
}

} // namespace

Value CallExpr::eval(Ctx &c)
{
    // Evaluating arguments and running the body move the position, so it is saved here and put
    // back for errors raised by the call or after it.
    const int row0 = c.row, col0 = c.col;
    // Only CallGuard raises the depth, so it counts script routines; a native call is tested
    // against the limit but adds nothing to it.
    if (c.depth >= (c.opts ? c.opts->maxCallDepth : 400))
        throw PsAbort{RunError::Kind::StackOverflow, QStringLiteral("Stack overflow: calls nested deeper than %1").arg(c.depth), c.row, c.col};
    const size_t n = f->params.size();
    if (f->isNative()) {
        // Calls with few parameters use stack arrays and spare an allocation. The larger stores
        // get their full size before any pointer into them is taken, since growing them later
        // would leave those pointers dangling.
        Value local[8];
        std::vector<Value> more;
        Value *store = local;
        if (n > 8) {
            more.resize(n);
            store = more.data();
        }
        Value *ptrs[16];
        std::vector<Value *> morePtrs;
        Value **argp = ptrs;
        if (n > 16) {
            morePtrs.resize(n);
            argp = morePtrs.data();
        }
        // Holds the arrays and records that contain var arguments until the call is over, even if
        // their variable is reassigned meanwhile.
        std::vector<std::shared_ptr<Aggregate>> keeps;
        for (size_t k = 0; k < n; ++k) {
            const auto &p = f->params[k];
            if (p.mode == ParamMode::Var || p.mode == ParamMode::Out) {
                std::shared_ptr<Aggregate> keep;
                argp[k] = args[k]->addr(c, &keep);
                if (keep)
                    keeps.push_back(std::move(keep));
            } else {
                store[k] = args[k]->eval(c);
                argp[k] = &store[k];
            }
        }
        Value result;
        NativeCall call(argp, int(n), &result);
        c.row = row0;
        c.col = col0;
        try {
            f->native(call);
        } catch (const ScriptError &e) {
            throw fromHostError(c, e.message());
        } catch (const ConversionError &e) {
            throw fromHostError(c, e.message());
        }
        // What a routine made is known only once it returned: strings it gave back or changed in place.
        if (result.tag == Tag::Str)
            c.charge(qint64(result.s.size()) * 2);
        // Value arguments point into store and are skipped; only strings in the caller's own
        // variables are charged.
        for (size_t k = 0; k < n; ++k)
            if (argp[k]->tag == Tag::Str && argp[k] != &store[k])
                c.charge(qint64(argp[k]->s.size()) * 2);
        if (!f->result)
            return Value();
        return coerceRuntime(result, f->result);
    }
    std::vector<Value> vals(size_t(f->nvals));
    std::vector<Value *> refs(size_t(f->nrefs));
    std::vector<std::shared_ptr<Aggregate>> keeps;
    for (size_t k = 0; k < n; ++k) {
        const auto &p = f->params[k];
        if (p.mode == ParamMode::Var || p.mode == ParamMode::Out) {
            std::shared_ptr<Aggregate> keep;
            Value *ref = args[k]->addr(c, &keep);
            if (keep)
                keeps.push_back(std::move(keep));
            // An out variable is reset as soon as its turn comes, so arguments further right that
            // read the same variable see the default value.
            if (p.mode == ParamMode::Out)
                *ref = defaultValue(p.type);
            refs[size_t(p.slot)] = ref;
        } else {
            vals[size_t(p.slot)] = args[k]->eval(c);
        }
    }
    // Each of these slots gets the default of its type before the body runs. Arrays and records
    // are charged first, so repeated or deep calls can't allocate them unnoticed.
    for (const auto &init : f->inits) {
        if (init.second->isAggregateValue())
            c.charge(staticBytes(init.second));
        vals[size_t(init.first)] = defaultValue(init.second);
    }
    Frame frame{vals.data(), refs.data(), int(vals.size()), c.frame};
    {
        // The frame becomes current only now, because the arguments above had to be read from the
        // caller's slots. The Flow of the body is dropped, which is how Exit ends at the routine.
        CallGuard guard(c, &frame, f);
        f->body->exec(c);
    }
    c.row = row0;
    c.col = col0;
    if (!f->result)
        return Value();
    return std::move(vals[size_t(f->resultSlot)]);
}

Flow TryExceptStmt::exec(Ctx &c)
{
    // The handler's exception is pushed at this level and removed on every way out, so nested
    // handlers each see their own and the outer one is current again afterwards.
    const size_t depth = c.handling.size();
    PsException caught;
    try {
        return body->exec(c);
    } catch (PsException &e) {
        // The exception is only stored here; the handler runs after the catch clause has ended.
        // PsAbort matches none of these clauses and passes through.
        caught = std::move(e);
    } catch (const ScriptError &e) {
        caught = fromHostError(c, e.message());
    } catch (const ConversionError &e) {
        caught = fromHostError(c, e.message());
    }
    c.handling.resize(depth);
    c.handling.push_back(caught);
    Flow f = Flow::Normal;
    try {
        if (handler)
            f = handler->exec(c);
    } catch (...) {
        // An exception raised in the handler leaves this block too, and the entry must go first or
        // an outer handler would find a stale one.
        c.handling.resize(depth);
        throw;
    }
    c.handling.resize(depth);
    return f;
}

Flow TryFinallyStmt::exec(Ctx &c)
{
    Flow f;
    try {
        f = body->exec(c);
    } catch (const PsAbort &) {
        throw; // the budget is spent: run no more script code
    } catch (...) {
        // If this block throws, its exception replaces the first one. Its Flow is ignored here, so
        // the original exception goes on whatever the block returns.
        if (finally)
            finally->exec(c);
        throw;
    }
    if (finally) {
        const Flow g = finally->exec(c);
        // A jump made inside the finally block wins over the body's: if the body returned Exit and
        // this returns Break, the caller gets Break. Otherwise the body's own Flow is passed on.
        if (g != Flow::Normal)
            return g;
    }
    return f;
}

} // namespace pascalscript
