// The arithmetic evaluator of the "eval" and "regexeval" helpers.

#include "importer/SsExpEval.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

// Evaluates expression texts and compares the resulting doubles or the error messages. Plain cases
// go through the free function in one call. The later tests keep an evaluator object, give it an
// expression with SetExpression and read Value, which evaluates afresh at each call. Names come
// from the caller's named values, from a handler or from the built-ins, and the tests settle which
// source wins. Division by zero and the like give infinity or NaN, while faulty syntax and unknown
// names raise EssExpressionError.
struct Ok { const char *expr; double value; };
struct Bad { const char *expr; const char *message; };

double eval(const char *e) { return EvaluateExpression(QString::fromUtf8(e)); }

// The value is thrown away, since only the message matters here. An exception of another type is
// not caught and fails the test.
std::string errorOf(const char *e)
{
    try {
        eval(e);
    } catch (const EssExpressionError &err) {
        return err.message().toStdString();
    }
    return "(no error)";
}

TEST(SsExpEval, PrecedenceSignsAndBlanks)
{
    // With one precedence for the three operators, "2*3^2" is (2*3)^2 = 36 and "8/2^2" is (8/2)^2
    // = 16, not the values of school algebra. The sign covers the whole term after it: "-2^2" is 0
    // - (2^2) = -4.
    const Ok cases[] = {
        // "*", "/" and "^" share one precedence, left to right; a leading sign means 0 +/- ...
        {"1+2*3", 7},       {"(1+2)*3", 9},     {"2^3^2", 64},     {"2*3^2", 36},    {"8/2^2", 16},
        {"-2^2", -4},       {"-3+5", 2},        {"+4", 4},         {"2*(-3)", -6},   {"10/4", 2.5},
        {"10-2-3", 5},      {"1-(-1)", 2},      {"(+1)", 1},
        // blanks (space, tab) after tokens only; a point may be followed by blanks
        {"1.5 ", 1.5},      {"1. 5", 1.5},      {"1.", 1},         {"1 + 2 *\t3", 7}, {"( 2 )", 2},
        {"0.125", 0.125},   {"007", 7},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(eval(c.expr), c.value) << c.expr;
}

TEST(SsExpEval, FunctionsAnyCase)
{
    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. frac keeps the sign of its
    // argument, and cosd takes degrees. An argument may open with a sign, as a parenthesis may.
    const Ok cases[] = {
        {"MAX(2,7)", 7},        {"max(2,7)", 7},       {"Max(2, 7)", 7},     {"min(3,-1)", -1},
        {"round(2.5)", 2},      {"round(3.5)", 4},     {"round(-2.5)", -2},  {"trunc(-1.7)", -1},
        {"frac(-1.25)", -0.25}, {"sqr(-3)", 9},        {"power(-2,3)", -8},  {"power(2,-1)", 0.5},
        {"power(0,0)", 1},      {"power(0,3)", 0},     {"power(9,0.5)", 3},  {"ceil(1.2)", 2},
        {"floor(-1.2)", -2},    {"abs(-3)", 3},        {"sqrt(16)", 4},      {"cosd(60)", 0.5},
        {"log10(1000)", 3},     {"ln(exp(2))", 2},     {"min( 1 , 1 )", 1},  {"max(-(1),-2)", -1},
    };
    // A tolerance is used because functions such as cosd and exp may be off in the last bits.
    for (const auto &c : cases)
        EXPECT_NEAR(eval(c.expr), c.value, 1e-12) << c.expr;
    EXPECT_TRUE(TssExpressionEvaluator::IsBuiltIn("ARCTAND"));
    EXPECT_TRUE(TssExpressionEvaluator::IsBuiltIn("power"));
    EXPECT_FALSE(TssExpressionEvaluator::IsBuiltIn("pow"));
}

TEST(SsExpEval, FloatingPointFaultsAreValues)
{
    EXPECT_EQ(eval("1/0"), std::numeric_limits<double>::infinity());
    // Read as 0 - (1/0), which makes the infinity negative.
    EXPECT_EQ(eval("-1/0"), -std::numeric_limits<double>::infinity());
    // NaN is not equal even to itself, so isnan is needed in place of a comparison.
    EXPECT_TRUE(std::isnan(eval("0/0")));
    EXPECT_TRUE(std::isnan(eval("sqrt(-1)")));
    EXPECT_TRUE(std::isnan(eval("ln(-1)")));
}

TEST(SsExpEval, Errors)
{
    // A number must open with a digit and has no exponent: "1e5" reads 1 and then stops at the
    // "e". A sign is refused after an operator, so "2*-3" needs parentheses. Names end at an
    // underscore, which is why "a_b" complains about "a". A comma only parts arguments, so "1,5"
    // is not a decimal here.
    const Bad cases[] = {
        {"", "Value expected"},          {" 1.5", "Value expected"},       {".5", "Value expected"},
        {"2*-3", "Value expected"},      {"1 .5", "incomplete expression"}, {"1e5", "incomplete expression"},
        {"1 2", "incomplete expression"}, {"2a", "incomplete expression"},  {"3)", "incomplete expression"},
        {"(1", "')' expected"},          {"max(1 2)", "',' expected"},     {"sqrt 4", "'(' expected"},
        {"x+1", "Undefined identifier \"x\""}, {"a_b", "Undefined identifier \"a\""},
        {"_1", "Value expected"},        {"1,5", "incomplete expression"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorOf(c.expr), c.message) << c.expr;
    // A negative base with a non-whole exponent has no real power.
    EXPECT_NE(errorOf("power(-8,0.5)"), "(no error)");
    // Only the fact that it fails is checked for these two, not the wording. The operator is held
    // to the same rule as the function.
    EXPECT_NE(errorOf("(-8)^0.5"), "(no error)");
}

TEST(SsExpEval, HostileInputFailsFast)
{
    // Cells come from distributors' files: deep nesting is refused, huge whole powers end at once.
    const auto start = std::chrono::steady_clock::now();
    const QString deep = QString(100000, u'(') + u'1' + QString(100000, u')');
    try {
        EvaluateExpression(deep);
        ADD_FAILURE() << "deep nesting accepted";
    } catch (const EssExpressionError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("nested too deeply"))) << e.message().toStdString();
    }
    // Function calls nest as well as parentheses do, so the limit has to count both.
    const QString deepFunctions = QStringLiteral("abs(").repeated(50000) + u'1' + QString(50000, u')');
    EXPECT_THROW(EvaluateExpression(deepFunctions), EssExpressionError);
    EXPECT_EQ(eval("1^2000000000"), 1.0);
    // The exponent is the largest 32-bit integer. The result overflows to infinity, just as the
    // power of 0.5 sinks to 0, and for -1 the odd exponent keeps the sign.
    EXPECT_EQ(eval("2^2147483647"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(eval("0.5^2147483647"), 0.0);
    EXPECT_EQ(eval("(-1)^2147483647"), -1.0);
    EXPECT_NEAR(eval("1.0000001^1000000"), std::pow(1.0000001, 1000000), 1e-9);
    // Nesting within the limit still works.
    const QString ok = QString(150, u'(') + u'2' + QString(150, u')');
    EXPECT_EQ(EvaluateExpression(ok), 2.0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)); // no hang, not a timing goal
}

TEST(SsExpEval, NamedValuesAndCase)
{
    TssExpressionEvaluator ev;
    ev.SetExpression("x+1");
    EXPECT_THROW(ev.Value(), EssExpressionError);
    // The failed evaluation leaves the expression in place, so adding the missing name is enough:
    // 2 + 1 = 3.
    ev.NamedValues().Add("x", 2);
    EXPECT_EQ(ev.Value(), 3);
    ev.SetExpression("X+1");
    EXPECT_EQ(ev.Value(), 3) << "names ignore ASCII case by default";
    // The switch takes effect on the next evaluation, without setting the expression or the name
    // again: "X" no longer finds "x".
    ev.SetCaseSensitive(true);
    try {
        ev.Value();
        ADD_FAILURE();
    } catch (const EssExpressionError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Undefined identifier \"X\""));
    }
    // Named values win over built-in names.
    TssExpressionEvaluator ev2;
    ev2.NamedValues().Add("pi", 3);
    ev2.SetExpression("pi*2");
    EXPECT_EQ(ev2.Value(), 6);
}

TEST(SsExpEval, OnGetValueAskedOncePerNamePerEvaluation)
{
    TssExpressionEvaluator ev;
    int calls = 0;
    ev.OnGetValue = [&](TssExpressionEvaluator *, const QString &id, double &v, bool &undefined) {
        ++calls;
        if (id == u"a") {
            // The handler claims a name by clearing undefined. If it leaves the flag alone, the
            // value is ignored and the search goes on.
            v = 3;
            undefined = false;
        }
    };
    ev.SetExpression("a*a+a");
    // 3 * 3 + 3 = 12, with three uses of the name and a single call to the handler.
    EXPECT_EQ(ev.Value(), 12);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ev.Value(), 12);
    EXPECT_EQ(calls, 2) << "the cache is emptied after each evaluation";
    // Values fetched from the handler do not end up among the caller's named values.
    EXPECT_EQ(ev.NamedValues().Count(), 0);
    // A name the handler leaves undefined goes on to the built-ins.
    ev.SetExpression("abs(-a)");
    EXPECT_EQ(ev.Value(), 3);
    // Handler errors surface as evaluation errors with their message.
    ev.OnGetValue = [](TssExpressionEvaluator *, const QString &, double &, bool &) {
        throw std::runtime_error("lookup failed");
    };
    ev.SetExpression("a");
    try {
        ev.Value();
        ADD_FAILURE();
    } catch (const EssExpressionError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("lookup failed"));
    }
}

TEST(SsExpEval, OnUserFunction)
{
    TssExpressionEvaluator ev;
    ev.OnUserFunction = [](TssExpressionEvaluator *, const QString &id, double &v, bool &undefined) {
        if (id.compare(QStringLiteral("double"), Qt::CaseInsensitive) == 0) {
            // v brings the argument in and takes the result out. Here 1+2 arrives as 3, leaves as
            // 6, and the multiplication outside gives 12.
            v *= 2;
            undefined = false;
        }
    };
    ev.SetExpression("double(1+2)*2");
    EXPECT_EQ(ev.Value(), 12);
    // The handler leaves undefined set for this name and no built-in has it, so evaluation fails.
    ev.SetExpression("triple(1)");
    EXPECT_THROW(ev.Value(), EssExpressionError);
}

TEST(TssNamedValues, ListRules)
{
    TssNamedValues list;
    int changes = 0;
    list.OnChange = [&](TssNamedValues *) { ++changes; };
    list.Add("Total", 1);
    list.Add("other", 2);
    // Matches "Total" without regard to case, so the old entry goes and the new one is appended
    // with its own spelling. The list is then "other", "total".
    list.Add("total", 3);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Values(1).Name(), QStringLiteral("total")) << "a replaced value moves to the end";
    EXPECT_EQ(list.ValueByName("TOTAL"), 3);
    // One notice per Add, and the replacement counts as one change even though it removes an entry
    // too.
    EXPECT_EQ(changes, 3);
    try {
        list.Add("a b", 1);
        ADD_FAILURE();
    } catch (const EssBadName &e) {
        EXPECT_EQ(e.message(), QStringLiteral("a b is not a valid value name"));
    }
    try {
        list.ValueByIndex(-1);
        ADD_FAILURE();
    } catch (const EssNoSuchIndex &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid index -1"));
    }
    try {
        list.Delete("none");
        ADD_FAILURE();
    } catch (const EssNoSuchName &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No value with name \"none\""));
    }
    // The check looks for characters that are not allowed, so an empty name passes, as do digits
    // alone.
    EXPECT_TRUE(TssNamedValues::IsValidName(""));
    EXPECT_TRUE(TssNamedValues::IsValidName("123"));
    EXPECT_FALSE(TssNamedValues::IsValidName("é"));

    TssNamedValues copy;
    // The copy starts with another case setting and an entry of its own, to show that Assign
    // replaces both and merges nothing.
    copy.SetCaseSensitive(true);
    copy.Add("zz", 9);
    copy.Assign(list);
    EXPECT_FALSE(copy.CaseSensitive());
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Values(0).Name(), QStringLiteral("other"));
    list.Delete("OTHER");
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
