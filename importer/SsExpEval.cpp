/*
 * Evaluates arithmetic text to a double by recursive descent, reading one character ahead. Value
 * starts the scan, then ParseExpression handles sums, Term products and powers, and Factor
 * parentheses, names and numbers; all of them share the read position and the look-ahead
 * character. Names are looked up in the named values, then through the host's value handler, the
 * built-in functions and the host's function handler. Syntax errors, unknown names and some
 * invalid operations throw EssExpressionError, while other floating point errors come back as NaN
 * or infinity. TssNamedValues is the list behind both the named values and the cache of host
 * answers.
 */
#include "importer/SsExpEval.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Folds only a to z, so accented letters must match exactly even when case is ignored.
bool asciiEqual(const QString &a, const QString &b, bool caseSensitive)
{
    if (a.size() != b.size())
        return false;
    if (caseSensitive)
        return a == b;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x -= 32;
        if (y >= u'a' && y <= u'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

bool isAsciiLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Slot order of the function table (slot 0 holds no name).
const char *const kBuiltIns[] = {
    "",        "ArcCos",   "ArcCosD", "ArcCosH",  "ArcSin",    "ArcSinD",   "ArcSinH", "ArcTanH", "Cosecant",
    "CosH",    "Cotan",    "Log10",   "Log2",     "Ln",        "Secant",    "SinH",    "GradToRad",
    "RadToGrad", "Ceil",   "Floor",   "Abs",      "ArcTan",    "ArcTanD",   "Cos",     "CosD",    "Exp",
    "Frac",    "Round",    "Sin",     "SinD",     "Sqr",       "Sqrt",      "Tan",     "TanD",    "TanH",
    "Trunc",   "DegToRad", "RadToDeg", "Min",     "Max",       "Power"};
constexpr int kBuiltInCount = 40;
// These slots, like the case numbers in applyBuiltIn, are positions in kBuiltIns; moving a name in
// the table means changing them too.
constexpr int kMin = 38, kMax = 39, kPower = 40;

// Ignores case whatever the evaluator's own setting. Returning 0 for "not found" works because
// slot 0 is never searched.
int builtInSlot(const QString &name)
{
    for (int i = 1; i <= kBuiltInCount; ++i)
        if (asciiEqual(name, QString::fromLatin1(kBuiltIns[i]), false))
            return i;
    return 0;
}

[[noreturn]] void invalidOp() { throw EssExpressionError(QStringLiteral("Invalid floating point operation")); }

// Whole-number results that must fit their integer range; NaN and infinities have none.
double checkedWhole(double r, double limit)
{
    // The bounds are lopsided like those of a signed integer: with a limit of 2147483648, the
    // value -2147483648 passes and 2147483648 throws.
    if (!std::isfinite(r) || r >= limit || r < -limit)
        invalidOp();
    return r;
}

// Whole exponents by repeated squaring: the same result as repeated multiplication for the values a
// filter meets, in at most 31 steps whatever the exponent.
double intPower(double base, std::int64_t exp)
{
    const bool negative = exp < 0;
    std::uint64_t e = negative ? std::uint64_t(-exp) : std::uint64_t(exp);
    double result = 1.0, b = base;
    // Each set bit of the exponent multiplies in the current square. For 3 to the 5th (binary
    // 101), result becomes 3, b goes to 9 and then 81, and result ends at 243.
    while (e) {
        if (e & 1)
            result *= b;
        e >>= 1;
        if (e)
            b *= b;
    }
    // A negative exponent inverts the finished product: 2 to the -3 gives 1/8 = 0.125.
    return negative ? 1.0 / result : result;
}

double power(double base, double exponent)
{
    // Tested first, so 0 to the power 0 gives 1.
    if (exponent == 0.0)
        return 1.0;
    if (base == 0.0 && exponent > 0.0)
        return 0.0;
    // Whole exponents avoid the logarithm, which is what allows negative bases: -2 to the 3rd
    // gives -8. The size limit also keeps the cast to an integer valid.
    if (std::isfinite(exponent) && std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0)
        return intPower(base, std::int64_t(exponent));
    // The logarithm below has no real value for a negative base, so a case such as -8 to the 0.5
    // throws here instead of giving NaN.
    if (base < 0.0 || std::isnan(exponent))
        invalidOp();
    return std::exp(exponent * std::log(base));
}

// Takes the one-argument functions only; Min, Max and Power are worked out in Name. Arguments
// outside a function's domain, such as the root of -1, give NaN without an exception, whereas the
// rounding functions throw when the result does not fit.
double applyBuiltIn(int slot, double x)
{
    constexpr double pi = std::numbers::pi;
    switch (slot) {
    case 1: return std::acos(x);
    case 2: return std::acos(x) * (180.0 / pi);
    case 3: return std::acosh(x);
    case 4: return std::asin(x);
    case 5: return std::asin(x) * (180.0 / pi);
    case 6: return std::asinh(x);
    case 7: return std::atanh(x);
    case 8: return 1.0 / std::sin(x);
    case 9: return std::cosh(x);
    case 10: return std::cos(x) / std::sin(x);
    case 11: return std::log10(x);
    case 12: return std::log2(x);
    case 13: return std::log(x);
    case 14: return 1.0 / std::cos(x);
    case 15: return std::sinh(x);
    case 16: return x * (pi / 200.0);
    case 17: return x * (200.0 / pi);
    // Ceil and Floor must fit 32 bits, while Round and Trunc below may use 64.
    case 18: return checkedWhole(std::ceil(x), 2147483648.0);
    case 19: return checkedWhole(std::floor(x), 2147483648.0);
    case 20: return std::fabs(x);
    case 21: return std::atan(x);
    case 22: return std::atan(x) * (180.0 / pi);
    case 23: return std::cos(x);
    case 24: return std::cos(x * (pi / 180.0));
    case 25: return std::exp(x);
    // Keeps the sign of the argument: -2.5 gives -0.5.
    case 26: return x - std::trunc(x);
    case 27: return checkedWhole(std::nearbyint(x), 9223372036854775808.0); // ties to even
    case 28: return std::sin(x);
    case 29: return std::sin(x * (pi / 180.0));
    case 30: return x * x;
    case 31: return std::sqrt(x);
    case 32: return std::tan(x);
    case 33: return std::tan(x * (pi / 180.0));
    case 34: return std::tanh(x);
    case 35: return checkedWhole(std::trunc(x), 9223372036854775808.0);
    case 36: return x * (pi / 180.0);
    case 37: return x * (180.0 / pi);
    default: return 0.0;
    }
}

} // namespace

// --- TssNamedValues ------------------------------------------------------------------------------------

const TssNamedValue &TssNamedValues::Values(int index) const
{
    if (index < 0 || index >= Count())
        throw EssNoSuchIndex(QStringLiteral("Invalid index %1").arg(index));
    return *FValueList[size_t(index)];
}

double TssNamedValues::ValueByName(const QString &aName) const
{
    const int i = IndexOf(aName);
    if (i < 0)
        throw EssNoSuchName(QStringLiteral("No value with name \"%1\"").arg(aName));
    return FValueList[size_t(i)]->Value();
}

// An existing name is removed and the new value appended, so a replaced entry moves to the end and
// indexes taken earlier may shift. The name is checked before BeginUpdate, so a bad one cannot
// leave the update counter raised.
void TssNamedValues::Add(const QString &aName, double aValue)
{
    if (!IsValidName(aName))
        throw EssBadName(QStringLiteral("%1 is not a valid value name").arg(aName));
    BeginUpdate();
    const int i = IndexOf(aName);
    if (i >= 0)
        FValueList.erase(FValueList.begin() + i);
    FValueList.push_back(std::make_unique<TssNamedValue>(aName, aValue));
    EndUpdate();
}

void TssNamedValues::Delete(const QString &aName)
{
    const int i = IndexOf(aName);
    if (i < 0)
        throw EssNoSuchName(QStringLiteral("No value with name \"%1\"").arg(aName));
    FValueList.erase(FValueList.begin() + i);
    Changed();
}

void TssNamedValues::Clear()
{
    FValueList.clear();
    Changed();
}

int TssNamedValues::IndexOf(const QString &aName) const
{
    for (size_t i = 0; i < FValueList.size(); ++i)
        if (asciiEqual(FValueList[i]->Name(), aName, FCaseSensitive))
            return int(i);
    return -1;
}

bool TssNamedValues::IsValidName(const QString &aName)
{
    for (QChar c : aName)
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'_')
            return false;
    return true;
}

// Updates can nest; only the call that brings the counter to zero reports the change, which gives
// one notification for a whole batch.
void TssNamedValues::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
    if (FUpdateCount == 0)
        Changed();
}

void TssNamedValues::Assign(const TssNamedValues &Source)
{
    // Without this test, Clear would empty the source before it is copied.
    if (&Source == this)
        return;
    BeginUpdate();
    // Set before the copying, because Add uses this setting to decide which names are duplicates.
    FCaseSensitive = Source.FCaseSensitive;
    Clear();
    for (const auto &v : Source.FValueList)
        Add(v->Name(), v->Value());
    EndUpdate();
}

void TssNamedValues::Changed()
{
    if (FUpdateCount == 0 && OnChange)
        OnChange(this);
}

// --- TssExpressionEvaluator ----------------------------------------------------------------------------

TssExpressionEvaluator::TssExpressionEvaluator()
{
    FTempVariables.SetCaseSensitive(FCaseSensitive);
}

// The cache and the named values must follow the same case rule as the evaluator, or a name could
// be found in one list and missed in the other.
void TssExpressionEvaluator::SetCaseSensitive(bool v)
{
    if (v == FCaseSensitive)
        return;
    FCaseSensitive = v;
    FTempVariables.SetCaseSensitive(v);
    FNamedValues.SetCaseSensitive(v);
    Changed();
}

void TssExpressionEvaluator::SetExpression(const QString &v)
{
    if (v == FExpression)
        return;
    FExpression = v;
    Changed();
}

void TssExpressionEvaluator::SetNamedValues(const TssNamedValues &v)
{
    FNamedValues.Assign(v);
    // The evaluator takes over the case rule that came with the list, which also brings the cache
    // into line.
    SetCaseSensitive(FNamedValues.CaseSensitive());
}

void TssExpressionEvaluator::Changed()
{
    if (OnChange)
        OnChange(this);
}

bool TssExpressionEvaluator::IsBuiltIn(const QString &FuncName)
{
    return builtInSlot(FuncName) != 0;
}

// FPtr counts from 1. Past the end FLook becomes character 0, which no parsing rule accepts, so
// every loop stops there and Value can recognise the end.
void TssExpressionEvaluator::Next()
{
    ++FPtr;
    FLook = FPtr <= FExpression.size() ? FExpression[FPtr - 1] : QChar(0);
}

void TssExpressionEvaluator::SkipBlanks()
{
    while (FLook == u' ' || FLook == u'\t')
        Next();
}

// Skipping blanks after the character leaves FLook on the next meaningful one, which the callers
// rely on, as they test it directly.
void TssExpressionEvaluator::Match(QChar c)
{
    if (FLook != c)
        throw EssExpressionError(QStringLiteral("'%1' expected").arg(c));
    Next();
    SkipBlanks();
}

double TssExpressionEvaluator::ParseExpression()
{
    // Every nesting passes here ("(", function arguments), so one counter bounds the recursion.
    if (++FDepth > MaxNestingDepth)
        throw EssExpressionError(
            QStringLiteral("Expression nested too deeply (more than %1 levels)").arg(MaxNestingDepth));
    // A leading sign is applied to a starting 0, so "-3+5" runs as 0 - 3 + 5 = 2. Signs are
    // accepted only here and between terms: "2*-3" ends in "Value expected", while "2*(-3)" works.
    double r = 0.0;
    if (FLook != u'+' && FLook != u'-')
        r = Term();
    while (FLook == u'+' || FLook == u'-') {
        const QChar op = FLook;
        Next();
        SkipBlanks();
        const double t = Term();
        r = op == u'+' ? r + t : r - t;
    }
    // Not reached when something throws, which is why Value sets the counter back to 0 before each
    // run.
    --FDepth;
    return r;
}

// All three operators have equal rank and work from left to right: "2*3^2" gives 36 and "2^3^2"
// gives 64. Dividing by zero follows floating point rules and does not throw.
double TssExpressionEvaluator::Term()
{
    double r = Factor();
    while (FLook == u'*' || FLook == u'/' || FLook == u'^') {
        const QChar op = FLook;
        Next();
        SkipBlanks();
        const double f = Factor();
        if (op == u'*')
            r *= f;
        else if (op == u'/')
            r /= f;
        else
            r = power(r, f);
    }
    return r;
}

double TssExpressionEvaluator::Factor()
{
    if (FLook == u'(') {
        Next();
        SkipBlanks();
        const double r = ParseExpression();
        Match(u')');
        return r;
    }
    if (isAsciiLetter(FLook))
        return Name();
    return Number();
}

// Needs a digit in front, so ".5" is refused. "1.25" is built as 1 + 2/10 + 5/100. Exponents are
// not read: "1e3" stops at the "e" and Value reports an incomplete expression.
double TssExpressionEvaluator::Number()
{
    if (!isAsciiDigit(FLook))
        throw EssExpressionError(QStringLiteral("Value expected"));
    double value = 0.0;
    while (isAsciiDigit(FLook)) {
        value = value * 10.0 + (FLook.unicode() - u'0');
        Next();
    }
    if (FLook == u'.') {
        Next();
        SkipBlanks();
        double divisor = 10.0;
        while (isAsciiDigit(FLook)) {
            value += (FLook.unicode() - u'0') / divisor;
            divisor *= 10.0;
            Next();
        }
    }
    SkipBlanks();
    return value;
}

// The order of the lookups is the order of precedence: a named value or a host value called "Sin"
// hides the built-in function.
double TssExpressionEvaluator::Name()
{
    QString name;
    while (isAsciiLetter(FLook) || isAsciiDigit(FLook)) {
        name += FLook;
        Next();
    }
    SkipBlanks();

    const int named = FNamedValues.IndexOf(name);
    if (named >= 0)
        return FNamedValues.ValueByIndex(named);

    if (OnGetValue) {
        // The host is asked once per name within an evaluation, so repeated uses of a name get the
        // same value. An undefined answer is not kept, and the search goes on to the functions.
        const int cached = FTempVariables.IndexOf(name);
        if (cached >= 0)
            return FTempVariables.ValueByIndex(cached);
        double v = 0.0;
        bool undefined = true;
        OnGetValue(this, name, v, undefined);
        if (!undefined) {
            FTempVariables.Add(name, v);
            return v;
        }
    }

    if (const int slot = builtInSlot(name)) {
        Match(u'(');
        if (slot == kMin || slot == kMax || slot == kPower) {
            const double a = ParseExpression();
            Match(u',');
            const double b = ParseExpression();
            Match(u')');
            // Written so that a NaN on either side makes the comparison false and the second
            // argument is returned, here and for Max.
            if (slot == kMin)
                return b >= a ? a : b;
            if (slot == kMax)
                return b <= a ? a : b;
            return power(a, b);
        }
        const double x = ParseExpression();
        const double r = applyBuiltIn(slot, x);
        Match(u')');
        return r;
    }

    if (OnUserFunction) {
        // With a function handler set, an unknown name must be followed by "(", so a bare one
        // fails on the missing bracket before the handler is called.
        Match(u'(');
        double v = ParseExpression();
        bool undefined = true;
        // v carries the argument in and the result out.
        OnUserFunction(this, name, v, undefined);
        Match(u')');
        if (!undefined)
            return v;
    }

    throw EssExpressionError(QStringLiteral("Undefined identifier \"%1\"").arg(name));
}

double TssExpressionEvaluator::Value()
{
    // Empties the cache on return and on a throw alike, so the next evaluation asks the host for
    // fresh values.
    struct CacheGuard
    {
        TssExpressionEvaluator *e;
        ~CacheGuard() { e->FTempVariables.Clear(); }
    } guard{this};
    FDepth = 0;
    FPtr = 0;
    Next();
    try {
        const double r = ParseExpression();
        // Parsing stops quietly at the first character it cannot use, so "1 2" would otherwise
        // return 1.
        if (FLook != QChar(0))
            throw EssExpressionError(QStringLiteral("incomplete expression"));
        return r;
    } catch (const EssExpressionError &) {
        throw;
    } catch (const std::exception &e) {
        // Other standard exceptions, including those thrown by host handlers, are turned into the
        // one type callers have to catch.
        throw EssExpressionError(tarsel::errorText(e));
    }
}

// Has no named values or handlers, so only numbers, operators and built-in functions are
// understood.
double EvaluateExpression(const QString &expression)
{
    TssExpressionEvaluator ev;
    ev.SetExpression(expression);
    return ev.Value();
}
