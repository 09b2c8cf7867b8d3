// Conformance of the language: each case is a small script and the value it leaves in r, or the message.

#include "tests/platform/pascalscript/ScriptTestSupport.h"

#include <gtest/gtest.h>

using pstest::eval;
using pstest::run;

namespace {

// The expression is the bare right-hand side, without begin, end or assignment; expected is the
// text form of its value, such as True, 3.5 or <null>.
struct ExprCase { const char *expr; const char *expected; };

// Every case is checked even if an earlier one fails, because EXPECT does not leave the function.
// Both sides are compared as UTF-8 bytes, so accented letters in the tables work as long as this
// source is stored as UTF-8.
void checkExprs(const std::vector<ExprCase> &cases)
{
    for (const auto &c : cases) {
        const auto o = eval(QString::fromUtf8(c.expr));
        EXPECT_TRUE(o.compiled && o.ran) << c.expr << "\n" << o.error.toStdString();
        EXPECT_EQ(o.result.toStdString(), c.expected) << c.expr;
    }
}

// Here src is a whole program that leaves its answer in r, and name is what a failure message
// shows to find the case.
struct ProgCase { const char *name; const char *src; const char *expected; };

void checkProgs(const std::vector<ProgCase> &cases)
{
    for (const auto &c : cases) {
        const auto o = run(QString::fromUtf8(c.src));
        EXPECT_TRUE(o.compiled && o.ran) << c.name << "\n" << o.error.toStdString();
        EXPECT_EQ(o.result.toStdString(), c.expected) << c.name;
    }
}

// Like checkProgs, but with a memory budget chosen by the caller. The arguments in between are
// short-circuit evaluation and the step budget, set to ten million so that a long loop is not cut
// short before memory matters.
void checkProgsWithin(qint64 memoryBudget, const std::vector<ProgCase> &cases)
{
    for (const auto &c : cases) {
        const auto o = run(QString::fromUtf8(c.src), true, 10'000'000, memoryBudget);
        EXPECT_TRUE(o.compiled && o.ran) << c.name << "\n" << o.error.toStdString();
        EXPECT_EQ(o.result.toStdString(), c.expected) << c.name;
    }
}

} // namespace

// The target r is a Variant, so results keep the type that the expression gave them: 7 div 2 shows
// as 3 and 7 / 2 as 3.5.
TEST(PascalScriptExpressions, PrecedenceAndArithmetic)
{
    // div truncates toward zero and mod takes the sign of the dividend, hence -3 and -1 for -7.
    // shl binds tighter than +, so 1 shl 4 + 1 is 16 + 1. not on an integer works on its bits and
    // turns 0 into -1. 1 / 3 shows 15 significant digits, and 'B' sorts before 'a' because 66 is
    // less than 97.
    checkExprs({
        {"2 + 3 * 4", "14"},
        {"(2 + 3) * 4", "20"},
        {"10 - 4 - 3", "3"},
        {"-2 * 3", "-6"},
        {"7 div 2", "3"},
        {"-7 div 2", "-3"},
        {"7 mod 3", "1"},
        {"-7 mod 3", "-1"},
        {"7 / 2", "3.5"},
        {"1 / 3", "0.333333333333333"},
        {"2 * 3 div 4", "1"},         // * and div share a level, left to right
        {"1 shl 4 + 1", "17"},
        {"$FF and $0F", "15"},
        {"5 or 2", "7"},
        {"5 xor 1", "4"},
        {"not 0", "-1"},
        {"1.5 + 1", "2.5"},
        {"1e3", "1000"},
        {"2.5E-2", "0.025"},
        {"2147483647 + 1", "2147483648"}, // Variant target keeps 64 bits
        {"not True or True", "True"},
        {"not (True or True)", "False"},
        {"(1 < 2) and (3 > 2)", "True"},
        {"3 = 3.0", "True"},
        {"'abc' < 'abd'", "True"},
        {"'B' < 'a'", "True"},             // ordinal, case-sensitive
        {"'abc' = 'ABC'", "False"},
        {"'x' + 'y' + #65", "xyA"},
        {"'it''s'", "it's"},
        {"'a'#13#10'b' = 'a' + #13 + #10 + 'b'", "True"},
        {"#$41#66", "AB"},
        {"Length('')", "0"},
        {"Ord('A') + 1", "66"},
        {"Chr(97)", "a"},
        {"Succ(5)", "6"},
        {"Pred('b')", "a"},
        {"Abs(-3)", "3"},
        {"Abs(-2.5)", "2.5"},
        {"High(Byte)", "255"},
        {"Low(Integer)", "-2147483648"},
        {"SizeOf(Integer)", "4"},
        {"Integer('A')", "65"},
        {"Char(66)", "B"},
        {"5 in [1..3, 5]", "True"},
        {"'7' in ['0'..'9']", "True"},
        {"'x' in ['0'..'9']", "False"},
        {"MaxInt", "2147483647"},
    });
}

// Ord() once read its argument's type after handing the argument over, which crashed every script calling it
// when the compiler evaluated call arguments left to right (clang does). Each kind of argument takes its own
// path through the checker: variables, constants that fold, Variants, one-character strings.
TEST(PascalScriptExpressions, OrdinalIntrinsicsOverEveryArgumentKind)
{
    // These arguments are constants. A character yields its UTF-16 code, so #$20AC is 8364, and a
    // number above 32 bits keeps its width. Chr(Ord('q') - 32) is 113 - 32 = 81, the letter Q.
    checkExprs({
        {"Ord('A')", "65"},
        {"Ord(#$20AC)", "8364"},
        {"Ord(True) + Ord(False)", "1"},
        {"Ord(255)", "255"},
        {"Ord(9000000000) + 1", "9000000001"},
        {"Chr(Ord('q') - 32)", "Q"},
        {"Succ(Ord('a'))", "98"},
    });
    // Here the value is known only at run time. Enumerations count from 0, so blue and green give
    // 2 * 10 + 1 = 21, and Pred(Succ(Succ(a1))) is b1, whose successor has the number 2. The
    // upper-casing loop leaves the digit 1 alone because it is outside the set.
    checkProgs({
        {"char variable", "var c: Char;\nbegin c := 'z'; r := Ord(c); end.", "122"},
        {"string element", "var s: string;\nbegin s := 'Ab'; r := Ord(s[2]); end.", "98"},
        {"boolean variable", "var b: Boolean;\nbegin b := True; r := Ord(b); end.", "1"},
        {"enumeration", "type TColour = (red, green, blue);\nvar k: TColour;\nbegin k := blue; r := Ord(k) * 10 + Ord(green); end.", "21"},
        {"byte", "var x: Byte;\nbegin x := 255; r := Ord(x); end.", "255"},
        {"int64 keeps its width", "var x: Int64;\nbegin x := 9000000000; r := Ord(x) + 1; end.", "9000000001"},
        {"variant", "var v: Variant;\nbegin v := 7; r := Ord(v); end.", "7"},
        {"Succ and Pred of an enumeration", "type T = (a1, b1, c1);\nvar k: T;\nbegin k := Pred(Succ(Succ(a1))); r := Ord(Succ(k)); end.", "2"},
        {"upper-casing loop", "var t: string; i: Integer;\nbegin t := 'ab1';\n  for i := 1 to Length(t) do\n    if t[i] in ['a'..'z'] then t[i] := Chr(Ord(t[i]) - 32);\n  r := t; end.", "AB1"},
    });
    // A real number, a string of two characters and a second argument are all refused while
    // compiling, so a script with such a call does not start.
    for (const char *bad : {"Ord(1.5)", "Ord('ab')", "Ord(1, 2)"}) {
        const auto o = eval(QString::fromUtf8(bad));
        EXPECT_FALSE(o.compiled) << bad;
    }
}

TEST(PascalScriptExpressions, ShortCircuitIsTheCompilerOption)
{
    // Each condition has a right side that would be noticed if it ran: s[1] on an empty string
    // fails, and the calls of Yes and No leave their argument in the trace.
    const char *src = "var s: string;\nbegin\n  s := '';\n  if (s <> '') and (s[1] = 'X') then r := 1 else r := 2;\n"
                      "  if Yes('a') or Yes('b') then ;\n  if No('c') and Yes('d') then ;\nend.";
    const auto on = run(QString::fromUtf8(src), true);
    ASSERT_TRUE(on.ran) << on.error.toStdString();
    EXPECT_EQ(on.result, QStringLiteral("2"));
    // Yes('a') is true, so the or is settled and b is missing; No('c') is false, so the and is
    // settled and d is missing.
    EXPECT_EQ(on.trace, QStringLiteral("a;c;"));

    // Without the option both sides run, so s[1] on an empty string fails.
    const auto off = run(QString::fromUtf8(src), false);
    EXPECT_TRUE(off.compiled);
    EXPECT_FALSE(off.ran);
    // Just the message and the row are compared; the column is left open.
    EXPECT_TRUE(off.error.startsWith(QStringLiteral("Out of range at 4:"))) << off.error.toStdString();
}

TEST(PascalScriptExpressions, VariantArithmeticAndNull)
{
    // Null and Unassigned are two different states: arithmetic with Null gives Null again whatever
    // the other operand is, and VarIsNull does not accept Unassigned. The VarType cases show which
    // tag each kind of literal gets when it is held in a Variant.
    checkExprs({
        {"Null", "<null>"},
        {"Unassigned", "<empty>"},
        {"Null + 1", "<null>"},
        {"Null * 'x'", "<null>"},
        {"VarIsNull(Null)", "True"},
        {"VarIsNull(Unassigned)", "False"},
        {"VarIsEmpty(Unassigned)", "True"},
        {"VarType(Null) = varNull", "True"},
        {"VarType('a') = varUString", "True"},
        {"VarType(1) = varInteger", "True"},
        {"VarType(1.5) = varDouble", "True"},
        {"VarType(EncodeDate(2024, 1, 2)) = varDate", "True"},
        {"VarType(True) = varBoolean", "True"},
    });
    // The operands decide what + does: '12' + 3 adds to 15, while two strings join to 123 even if
    // both look like numbers. Comparison follows the same rule, so '10' > 9 is true but '10' > '9'
    // is false as text. An unassigned Variant counts as 0, and Null sorts below -1000 without
    // being equal to 0.
    checkProgs({
        {"numeric string plus number", "var v: Variant;\nbegin v := '12'; r := v + 3; end.", "15"},
        {"string plus string concatenates", "var v, w: Variant;\nbegin v := '12'; w := '3'; r := v + w; end.", "123"},
        {"float string", "var v: Variant;\nbegin v := '1.5'; r := v * 2; end.", "3"},
        {"comma decimal", "var v: Variant;\nbegin v := '1,5'; r := v * 2; end.", "3"},
        {"empty counts as zero", "var v: Variant;\nbegin r := v + 5; end.", "5"},
        {"int and float", "var v: Variant;\nbegin v := 2; r := v / 4; end.", "0.5"},
        {"null equals null", "var v: Variant;\nbegin v := Null; r := v = Null; end.", "True"},
        {"null differs from zero", "var v: Variant;\nbegin v := Null; r := v = 0; end.", "False"},
        {"null below anything", "var v: Variant;\nbegin v := Null; r := v < -1000; end.", "True"},
        {"string vs number compares numbers", "var v: Variant;\nbegin v := '10'; r := v > 9; end.", "True"},
        {"strings compare as text", "var v, w: Variant;\nbegin v := '10'; w := '9'; r := v > w; end.", "False"},
        {"variant to typed", "var v: Variant; i: Integer; s: string;\nbegin v := '42'; i := v; s := v; r := i + Length(s); end.", "44"},
        {"variant to float rounds nothing", "var v: Variant; d: Double;\nbegin v := 2; d := v; r := d / 4; end.", "0.5"},
        {"date arithmetic", "var d: TDateTime;\nbegin d := EncodeDate(2024, 2, 28) + 1; r := DateToStr(d); end.", "29/02/2024"},
    });
}

// A Variant's content is not known to the compiler, so all of these scripts compile and fail at
// the assignment or the subtraction when they run.
TEST(PascalScriptExpressions, NullConversionToTypedValuesFails)
{
    struct C { const char *src; const char *message; };
    // The position is that of the := sign, row 4 and column 5, even in the last case, where the
    // subtraction on the right is what fails. That case names Double as the target because
    // arithmetic on a text first needs a number.
    for (const C &c : std::vector<C>{
             {"var v: Variant; s: string;\nbegin\n  v := Null;\n  s := v;\nend.", "Could not convert variant of type (Null) into type (UnicodeString) at 4:5"},
             {"var v: Variant; i: Integer;\nbegin\n  v := Null;\n  i := v;\nend.", "Could not convert variant of type (Null) into type (Integer) at 4:5"},
             {"var v: Variant; i: Integer;\nbegin\n  v := 'abc';\n  i := v;\nend.", "Could not convert variant of type (UnicodeString) into type (Integer) at 4:5"},
             {"var v: Variant;\nbegin\n  v := 'abc';\n  r := v - 1;\nend.", "Could not convert variant of type (UnicodeString) into type (Double) at 4:5"},
         }) {
        const auto o = run(QString::fromUtf8(c.src));
        ASSERT_TRUE(o.compiled) << o.error.toStdString();
        EXPECT_FALSE(o.ran);
        // The message is compared whole, so the type names and the position are part of what hosts
        // and scripts may rely on.
        EXPECT_EQ(o.error.toStdString(), c.message);
    }
}

TEST(PascalScriptStatements, EachKind)
{
    // An else belongs to the nearest if, which gives 2 in the dangling case. continue in a repeat
    // loop jumps to the until test and not to the top. In the break case 1, 3, 5 and 7 are added,
    // 8 is skipped as even, and 9 leaves the loop. Integer and Byte wrap when a result is stored
    // in them, unlike a Variant target, which keeps 64 bits. A directive such as {$I ...} is
    // skipped as a comment, so no file is needed.
    checkProgs({
        {"if else", "var i: Integer;\nbegin i := 3; if i > 2 then r := 'big' else r := 'small'; end.", "big"},
        {"dangling else", "begin if True then if False then r := 1 else r := 2; end.", "2"},
        {"while", "var i, s: Integer;\nbegin i := 0; s := 0; while i < 10 do begin Inc(i); s := s + i; end; r := s; end.", "55"},
        {"repeat", "var i: Integer;\nbegin i := 0; repeat i := i + 3; until i > 10; r := i; end.", "12"},
        {"for to", "var i, s: Integer;\nbegin s := 0; for i := 1 to 4 do s := s * 10 + i; r := s; end.", "1234"},
        {"for downto", "var i: Integer; s: string;\nbegin s := ''; for i := 3 downto 1 do s := s + IntToStr(i); r := s; end.", "321"},
        {"for empty range", "var i, s: Integer;\nbegin s := 7; for i := 5 to 1 do s := 0; r := s; end.", "7"},
        {"for over chars", "var c: Char; s: string;\nbegin s := ''; for c := 'a' to 'e' do s := s + c; r := s; end.", "abcde"},
        {"break and continue", "var i: Integer; s: string;\nbegin s := ''; for i := 1 to 10 do begin if i mod 2 = 0 then continue; if i > 7 then break; s := s + IntToStr(i); end; r := s; end.", "1357"},
        {"continue in repeat tests the condition", "var i: Integer;\nbegin i := 0; repeat Inc(i); if i < 5 then continue; until i >= 5; r := i; end.", "5"},
        {"break in while", "var i: Integer;\nbegin i := 0; while True do begin Inc(i); if i = 4 then Break; end; r := i; end.", "4"},
        {"case ordinal", "var i: Integer;\nbegin i := 4; case i of 1, 2: r := 'low'; 3..5: r := 'mid'; else r := 'high'; end; end.", "mid"},
        {"case else list", "var i: Integer;\nbegin i := 9; case i of 1: r := 'one'; else r := 'x'; r := r + 'y'; end; end.", "xy"},
        {"case on strings", "var s: string;\nbegin s := 'EUR'; case s of 'USD': r := 1; 'EUR', 'EURO': r := 2; else r := 3; end; end.", "2"},
        {"case on string without match", "var s: string;\nbegin s := 'eur'; case s of 'EUR': r := 2; else r := 3; end; end.", "3"},
        {"case on char", "var c: Char;\nbegin c := 'b'; case c of 'a'..'c': r := 'abc'; 'd': r := 'd'; end; end.", "abc"},
        {"string index read and write", "var s: string;\nbegin s := 'hello'; s[1] := 'J'; r := s + s[5]; end.", "Jelloo"},
        {"exit in main block", "begin r := 1; exit; r := 2; end.", "1"},
        {"inc dec with step", "var i: Integer;\nbegin i := 10; Inc(i, 5); Dec(i); Dec(i, 2); r := i; end.", "12"},
        {"integer wraps at 32 bits", "var i: Integer;\nbegin i := 2147483647; i := i + 1; r := i; end.", "-2147483648"},
        {"byte wraps", "var b: Byte;\nbegin b := 255; Inc(b); r := b; end.", "0"},
        {"comments and directives", "{$I evil.inc} (* block *) // line\nbegin { brace } r := 1; end.", "1"},
        {"program heading", "program Test;\nbegin r := 'ok'; end.", "ok"},
        {"case-insensitive names", "VAR Total: INTEGER;\nBEGIN total := 2; TOTAL := Total * 3; R := toTAL; END.", "6"},
        {"constants", "const N = 4; S = 'ab'; F = N * 2.5;\nbegin r := IntToStr(N) + S + FloatToStr(F); end.", "4ab10"},
        {"typed constant", "const K: Double = 3;\nbegin r := K / 2; end.", "1.5"},
        {"initialised global", "var g: Integer = 5;\nbegin r := g; end.", "5"},
        {"enumerations", "type TColor = (Red, Green, Blue);\nvar c: TColor;\nbegin c := Green; c := Succ(c); r := Ord(c) + Ord(High(TColor)); end.", "4"},
    });
}

TEST(PascalScriptStatements, RoutinesAndParameters)
{
    // Fact(20) still fits in Int64 and needs the product to be computed in 64 bits, although n is
    // an Integer. F + F gives xx because s is emptied on each call; a kept local would give xxx.
    // IsOdd(7) goes down through both routines to IsEven(0), which needs the forward declaration
    // to be bound to the later body.
    checkProgs({
        {"function with Result", "function Twice(x: Integer): Integer;\nbegin Result := x * 2; end;\nbegin r := Twice(21); end.", "42"},
        {"assign to function name", "function Half(x: Double): Double;\nbegin Half := x / 2; end;\nbegin r := Half(3); end.", "1.5"},
        {"recursion", "function Fact(n: Integer): Int64;\nbegin if n <= 1 then Result := 1 else Result := n * Fact(n - 1); end;\nbegin r := Fact(20); end.", "2432902008176640000"},
        {"var parameter", "procedure Bump(var x: Integer; by: Integer);\nbegin x := x + by; end;\nvar i: Integer;\nbegin i := 1; Bump(i, 4); Bump(i, 5); r := i; end.", "10"},
        {"out parameter", "procedure Split(s: string; out a, b: string);\nbegin a := Copy(s, 1, 2); b := Copy(s, 3, 99); end;\nvar x, y: string;\nbegin x := 'zz'; Split('abcd', x, y); r := x + '-' + y; end.", "ab-cd"},
        {"value parameter is a copy", "procedure Change(s: string);\nbegin s := 'changed'; end;\nvar t: string;\nbegin t := 'kept'; Change(t); r := t; end.", "kept"},
        {"const parameter", "function Len(const s: string): Integer;\nbegin Result := Length(s); end;\nbegin r := Len('abc'); end.", "3"},
        {"var parameter into array element", "procedure Put(var x: Integer);\nbegin x := 9; end;\nvar a: array[1..3] of Integer;\nbegin Put(a[2]); r := a[1] + a[2]; end.", "9"},
        {"forward declaration", "function IsEven(n: Integer): Boolean; forward;\nfunction IsOdd(n: Integer): Boolean;\nbegin if n = 0 then Result := False else Result := IsEven(n - 1); end;\n"
                                 "function IsEven(n: Integer): Boolean;\nbegin if n = 0 then Result := True else Result := IsOdd(n - 1); end;\nbegin r := IsOdd(7); end.", "True"},
        {"exit from a function keeps Result", "function F(x: Integer): string;\nbegin Result := 'early'; if x > 0 then exit; Result := 'late'; end;\nbegin r := F(1) + F(0); end.", "earlylate"},
        {"procedure without parentheses", "var n: Integer;\nprocedure Tick;\nbegin n := n + 1; end;\nbegin n := 0; Tick; Tick(); r := n; end.", "2"},
        {"locals start empty each call", "function F: string;\nvar s: string;\nbegin s := s + 'x'; Result := s; end;\nbegin r := F + F; end.", "xx"},
        {"local shadows global", "var x: Integer;\nprocedure P;\nvar x: Integer;\nbegin x := 5; end;\nbegin x := 1; P; r := x; end.", "1"},
    });
}

TEST(PascalScriptStatements, ArraysSetsAndRecords)
{
    // Static arrays and records are copied on assignment, while dynamic arrays share their
    // storage, so b[0] := 5 is seen through a. m[2, 3] and m[2][3] name the same element. Growing
    // a dynamic array keeps what it holds: after SetLength to 4 the result is 4, A, C and an empty
    // new element. On sets, >= tests whether the left side contains the right.
    checkProgs({
        {"static array", "var a: array[0..4] of Integer; i, s: Integer;\nbegin for i := 0 to 4 do a[i] := i * i; s := 0; for i := Low(a) to High(a) do s := s + a[i]; r := s; end.", "30"},
        {"static arrays copy on assignment", "var a, b: array[1..2] of string;\nbegin a[1] := 'x'; b := a; b[1] := 'y'; r := a[1] + b[1]; end.", "xy"},
        {"two dimensions", "var m: array[1..2, 1..3] of Integer;\nbegin m[2, 3] := 7; m[1][2] := 5; r := m[2][3] * 10 + m[1, 2]; end.", "75"},
        {"dynamic array", "var a: array of string; i: Integer;\nbegin SetLength(a, 3); for i := 0 to High(a) do a[i] := Chr(65 + i); SetLength(a, 4); r := IntToStr(Length(a)) + a[0] + a[2] + a[3]; end.", "4AC"},
        {"dynamic arrays share storage", "var a, b: array of Integer;\nbegin SetLength(a, 1); b := a; b[0] := 5; r := a[0]; end.", "5"},
        {"array of strings with set length 0", "var a: array of Integer;\nbegin SetLength(a, 2); SetLength(a, 0); r := Length(a); end.", "0"},
        {"open array parameter", "function Sum(const v: array of Integer): Integer;\nvar i: Integer;\nbegin Result := 0; for i := 0 to High(v) do Result := Result + v[i]; end;\nbegin r := Sum([1, 2, 3]) + 10; end.", "16"},
        {"GetArrayLength", "var a: array of Double;\nbegin SetArrayLength(a, 5); r := GetArrayLength(a); end.", "5"},
        {"sets include exclude", "type TDigits = set of Byte;\nvar s: TDigits;\nbegin s := [1, 3]; Include(s, 5); Exclude(s, 1); r := (5 in s) and not (1 in s) and (3 in s); end.", "True"},
        {"set operators", "var a, b: set of Char;\nbegin a := ['a'..'c']; b := ['b', 'x']; r := (a * b = ['b']) and (a + b >= ['a', 'x']) and (a - b = ['a', 'c']); end.", "True"},
        {"records", "type TP = record name: string; qty: Integer; end;\nvar p, q: TP;\nbegin p.name := 'a'; p.qty := 2; q := p; q.qty := 5; r := p.name + IntToStr(p.qty) + IntToStr(q.qty); end.", "a25"},
        {"array of records", "type TP = record v: Integer; end;\nvar a: array of TP;\nbegin SetLength(a, 2); a[1].v := 4; r := a[1].v + a[0].v; end.", "4"},
    });
    // The index is a variable holding 4, one above the upper bound, so the script compiles and the
    // bound is checked on the assignment. The position 4:8 is again that of the := sign.
    const auto o = run(QStringLiteral("var a: array[1..3] of Integer; i: Integer;\nbegin\n  i := 4;\n  a[i] := 1;\nend."));
    ASSERT_TRUE(o.compiled);
    EXPECT_EQ(o.error, QStringLiteral("Out of range at 4:8"));
}

TEST(PascalScriptStatements, TryExceptFinally)
{
    // A finally block runs on each way out of its try: after exit, break and continue as well as
    // after an error. With break at i = 3 the text is 1. and 2. and then a lone dot, hence 1.2..
    // at the end. exit skips both the rest of the try and the statements after it, so neither b
    // nor c appears. Division by zero has a type but an empty ExceptionParam, which is why the
    // first case ends at the blank.
    checkProgs({
        {"except catches a run-time error", "var i: Integer;\nbegin i := 0; try r := 1 div i; except r := 'caught: ' + ExceptionParam; end; end.", "caught: "},
        {"RaiseException and ExceptionParam", "begin try RaiseException(erCustomError, 'boom'); except r := ExceptionParam; end; end.", "boom"},
        {"ExceptionType", "var i: Integer;\nbegin i := 0; try i := 5 div i; except r := ExceptionType = ErDivideByZero; end; end.", "True"},
        {"ExceptionToString", "begin try RaiseException(erCustomError, 'bad value'); except r := ExceptionToString(ExceptionType, ExceptionParam); end; end.", "bad value"},
        {"host conversion error caught", "var v: Variant; i: Integer;\nbegin v := Null; try i := v; except r := ExceptionParam; end; end.", "Could not convert variant of type (Null) into type (Integer)"},
        {"StrToInt error caught", "begin try r := StrToInt('12a'); except r := ExceptionParam; end; end.", "'12a' is not a valid integer value"},
        {"finally runs", "var s: string;\nbegin s := ''; try s := s + 'a'; finally s := s + 'f'; end; r := s; end.", "af"},
        {"finally runs on exception", "var s: string;\nbegin s := ''; try try RaiseException(erCustomError, 'x'); finally s := s + 'f'; end; except s := s + 'e'; end; r := s; end.", "fe"},
        {"exit inside finally block body", "var s: string;\nprocedure P;\nbegin try s := s + 'a'; exit; s := s + 'b'; finally s := s + 'f'; end; s := s + 'c'; end;\nbegin s := ''; P; r := s; end.", "af"},
        {"break inside try finally", "var s: string; i: Integer;\nbegin s := ''; for i := 1 to 5 do try if i = 3 then break; s := s + IntToStr(i); finally s := s + '.'; end; r := s; end.", "1.2.."},
        {"continue inside try finally", "var s: string; i: Integer;\nbegin s := ''; for i := 1 to 3 do try if i = 2 then continue; s := s + IntToStr(i); finally s := s + '.'; end; r := s; end.", "1..3."},
        {"exception through a routine", "procedure Fail;\nbegin RaiseException(erCustomError, 'deep'); end;\nbegin try Fail; r := 'no'; except r := ExceptionParam; end; end.", "deep"},
        {"RaiseLastException", "begin try try RaiseException(erCustomError, 'again'); except r := 'inner'; RaiseLastException; end; except r := r + ' ' + ExceptionParam; end; end.", "inner again"},
        {"no exception outside except", "begin r := ExceptionType = ErNoError; end.", "True"},
    });
    // An uncaught exception ends the run with its text and position.
    const auto o = run(QStringLiteral("begin\n  r := 1;\n  RaiseException(erCustomError, 'stop here');\n  r := 2;\nend."));
    ASSERT_TRUE(o.compiled);
    EXPECT_FALSE(o.ran);
    // The position belongs to the RaiseException call in row 3, and toString-style text puts it
    // after the message, where an except block would have seen the message alone.
    EXPECT_EQ(o.error, QStringLiteral("stop here at 3:3"));
    // What the script assigned before the error stays: r keeps 1, and the statement after the
    // raise is not reached.
    EXPECT_EQ(o.result, QStringLiteral("1"));
}

// Each source has one mistake, and the report is compared as a whole, so an extra message that
// follows from the first would also fail the case.
TEST(PascalScriptCompile, ErrorsWithTheirRows)
{
    struct C { const char *src; const char *report; };
    // and binds tighter than =, so "a = 1 and b = 2" reads as (a = (1 and b)) = 2, a Boolean
    // compared with a number; column 18 is the second equals sign. A missing semicolon is noticed
    // at the next token, so it is reported in row 4 and not at the end of row 3. Division by a
    // constant zero is found while folding, before any run. When the error lies on an empty last
    // line, no source line is quoted.
    for (const C &c : std::vector<C>{
             {"var i: Integer;\nbegin\n  i := 'x';\nend.", "3: [Error] (3:8): Type mismatch :   i := 'x';\r\n"},
             {"begin\n  r := y;\nend.", "2: [Error] (2:8): Unknown identifier 'y' :   r := y;\r\n"},
             {"var a, b: Integer;\nbegin\n  if a = 1 and b = 2 then r := 1;\nend.", "3: [Error] (3:18): Type mismatch :   if a = 1 and b = 2 then r := 1;\r\n"},
             {"var i: Integer;\nvar i: string;\nbegin end.", "2: [Error] (2:5): Duplicate identifier 'i' : var i: string;\r\n"},
             {"var i: Integer;\nbegin\n  i := 1\n  r := 2;\nend.", "4: [Error] (4:3): ';' expected :   r := 2;\r\n"},
             {"var i: Integer;\n", "2: [Error] (2:1): 'BEGIN' expected: a script needs a main block 'begin ... end.'\r\n"},
             {"uses SysUtils;\nbegin end.", "1: [Error] (1:1): 'uses' is not allowed: no units are available to scripts : uses SysUtils;\r\n"},
             {"begin\n  r := 'abc;\nend.", "2: [Error] (2:8): Unterminated string :   r := 'abc;\r\n"},
             {"begin\n  break;\nend.", "2: [Error] (2:3): BREAK or CONTINUE outside of a loop :   break;\r\n"},
             {"procedure P(x: Integer);\nbegin end;\nbegin\n  P(1, 2);\nend.", "4: [Error] (4:3): Invalid number of parameters :   P(1, 2);\r\n"},
             {"procedure P(var x: Integer);\nbegin end;\nbegin\n  P(3);\nend.", "4: [Error] (4:5): Variable expected :   P(3);\r\n"},
             {"function F: Integer; forward;\nbegin end.", "1: [Error] (1:10): Unsatisfied forward declaration 'F' : function F: Integer; forward;\r\n"},
             {"begin\n  r := 1;\nend", "3: [Error] (3:4): '.' expected: the main block ends with 'end.' : end\r\n"},
             {"begin\n  r := 1 div 0;\nend.", "2: [Error] (2:10): Division by zero :   r := 1 div 0;\r\n"},
             {"var label: Integer;\nbegin end.", "1: [Error] (1:5): Identifier expected : var label: Integer;\r\n"},
             {"begin\n  r := (1;\nend.", "2: [Error] (2:10): ')' expected :   r := (1;\r\n"},
         }) {
        // On a refused compile, error holds the full message report; on a failed run it holds the
        // run error with its position.
        const auto o = run(QString::fromUtf8(c.src));
        EXPECT_FALSE(o.compiled) << c.src;
        EXPECT_EQ(o.error.toStdString(), c.report) << c.src;
    }
}

TEST(PascalScriptCompile, DeepNestingIsRefusedNotCrashing)
{
    // 5000 opening parentheses make the parser descend once for each, and they are balanced, so
    // depth is the one thing wrong with this source.
    const QString deep = QStringLiteral("begin r := ") + QString(5000, QLatin1Char('(')) + QStringLiteral("1")
                         + QString(5000, QLatin1Char(')')) + QStringLiteral("; end.");
    const auto o = run(deep);
    EXPECT_FALSE(o.compiled);
    EXPECT_TRUE(o.error.contains(QStringLiteral("Expression too complex"))) << o.error.toStdString();

    // Types nest through the parser's recursion as well: 20,000 of them overflowed its stack.
    QString nested;
    for (int k = 0; k < 20000; ++k)
        nested += QStringLiteral("array of ");
    // Both ways of nesting types are tried, arrays and records. The records are not even closed
    // with end, so the depth limit has to be reached on the way down, before the parser could miss
    // it.
    for (const QString &type : {nested + QStringLiteral("Integer"), QStringLiteral("record a: ").repeated(20000) + QStringLiteral("Integer")}) {
        const auto t = run(QStringLiteral("var a: ") + type + QStringLiteral(";\nbegin end."));
        EXPECT_FALSE(t.compiled);
        // The failure text is cut to 200 characters because a report quotes the source line, and
        // this one is about 180,000 characters long or more.
        EXPECT_TRUE(t.error.contains(QStringLiteral("Type nesting too deep"))) << t.error.left(200).toStdString();
    }
    // A type nested as deep as a real script nests one still compiles.
    EXPECT_TRUE(run(QStringLiteral("var a: array of array of array of record x: array[1..2] of Integer; end;\nbegin end.")).compiled);
}

TEST(PascalScriptRun, StepBudgetStopsEndlessLoops)
{
    // The loops include ones with an empty body, which must still use up steps, and ones that keep
    // entering try blocks. In the last, an except block surrounds the endless call: running out of
    // steps must pass through it, or a script could catch the error and carry on.
    for (const char *src : {"begin while true do ; end.",
                            "begin repeat until false; end.",
                            "begin while true do try except end; end.",
                            "begin while true do try finally r := 1; end; end.",
                            "procedure P;\nbegin while True do begin end; end;\nbegin try P; except r := 'swallowed'; end; end."}) {
        // The third argument is the step budget, kept at 10,000 so that each loop ends quickly.
        const auto o = run(QString::fromUtf8(src), true, 10000);
        ASSERT_TRUE(o.compiled) << src << o.error.toStdString();
        EXPECT_FALSE(o.ran) << src;
        EXPECT_EQ(o.kind, pascalscript::RunError::Kind::StepBudget) << src;
        EXPECT_TRUE(o.error.startsWith(QStringLiteral("Endless loop"))) << o.error.toStdString();
        // The result shows whether the except block ran, which the error kind alone would not
        // reveal.
        EXPECT_NE(o.result, QStringLiteral("swallowed"));
    }
}

TEST(PascalScriptRun, RunawayRecursionStops)
{
    // P has no parameters or locals and no condition, so it is the depth of the calls that ends
    // the run.
    const auto o = run(QStringLiteral("procedure P;\nbegin P; end;\nbegin P; end."));
    ASSERT_TRUE(o.compiled);
    // The kind has to be StackOverflow and not StepBudget, so under the default settings the limit
    // on depth must be reached before the steps run out.
    EXPECT_EQ(o.kind, pascalscript::RunError::Kind::StackOverflow);
}

// Runaway memory ends the run with its own error, as an endless loop does, whatever except blocks say; what a
// run made and dropped again does not count, nor does a string twice for being held twice.
TEST(PascalScriptRun, MemoryBudgetStopsRunawayStringsAndArrays)
{
    // 8 << 20 is 8,388,608 bytes. At two bytes a character, a string doubled from 'x' reaches that
    // size after 22 doublings, well before the 40 that the loops ask for.
    constexpr qint64 budget = 8 << 20;
    // Each case uses a different way to take memory: joining, one large SetLength, padding, many
    // elements, stack frames, copies of static arrays. In the shared string case a[i] := s costs
    // little, but writing a[i][1] forces a copy of 200,000 bytes for each element. In the nested
    // calls, 301 frames hold 100,000 integers each at the same time, far beyond the budget.
    const struct { const char *name; const char *src; } runaway[] = {
        {"doubling string", "var s: string; i: Integer;\nbegin s := 'x'; for i := 1 to 40 do s := s + s; end."},
        {"doubling Variant", "var v: Variant; i: Integer;\nbegin v := 'x'; for i := 1 to 40 do v := v + v; end."},
        {"swallowed by except", "var s: string; i: Integer;\nbegin s := 'x';\n  for i := 1 to 40 do try s := s + s; except r := 'swallowed'; end; end."},
        {"growing array", "var a: array of Integer; n: Integer;\nbegin n := 1; while True do begin SetLength(a, n); n := n * 2; end; end."},
        {"array of distinct strings", "var a: array of string; i: Integer;\nbegin SetLength(a, 1000);\n  for i := 0 to 999 do a[i] := StringOfChar('x', 100000) + IntToStr(i); end."},
        {"SetLength of a string", "var s: string;\nbegin SetLength(s, 100000000); end."},
        {"padding", "var a: array of string; i: Integer;\nbegin SetLength(a, 1000);\n  for i := 0 to 999 do a[i] := PadL(IntToStr(i), 100000); end."},
        {"copies of a shared string changed in place", "var a: array of string; s: string; i: Integer;\nbegin s := StringOfChar('x', 100000); SetLength(a, 1000);\n  for i := 0 to 999 do begin a[i] := s; a[i][1] := 'y'; end; end."},
        {"big locals of nested calls", "procedure P(d: Integer);\nvar a: array[0..99999] of Integer;\nbegin a[0] := d; if d > 0 then P(d - 1); end;\nbegin P(300); end."},
        {"copies of a static array", "type T = array[0..99999] of Integer;\nvar a: T; b: array of T; i: Integer;\nbegin SetLength(b, 100); for i := 0 to 99 do b[i] := a; end."},
    };
    for (const auto &c : runaway) {
        // The step budget is set high so that it is the memory limit that ends these runs; the
        // kind checked below would otherwise be StepBudget.
        const auto o = run(QString::fromUtf8(c.src), true, 10'000'000, budget);
        ASSERT_TRUE(o.compiled) << c.name << "\n" << o.error.toStdString();
        EXPECT_FALSE(o.ran) << c.name;
        EXPECT_EQ(o.kind, pascalscript::RunError::Kind::MemoryBudget) << c.name << ": " << o.error.toStdString();
        EXPECT_TRUE(o.error.startsWith(QStringLiteral("Out of memory"))) << o.error.toStdString();
        // Running out of memory must not be caught by a script: an except block around the
        // doubling may not run and leave its mark in r.
        EXPECT_NE(o.result, QStringLiteral("swallowed")) << c.name;
    }
    // The real thing under the default budget: 40 doublings would ask for 2 TB.
    const auto dflt = run(QStringLiteral("var s: string; i: Integer;\nbegin s := 'x'; for i := 1 to 40 do s := s + s; r := 1; end."));
    // No budget is passed here, so this covers the limit a host gets when it sets none. The kind
    // is checked and not the size, which leaves the default free to change.
    EXPECT_EQ(dflt.kind, pascalscript::RunError::Kind::MemoryBudget) << dflt.error.toStdString();

    // These programs pass more memory through their variables than the budget but hold little at
    // any one time. The 50,000 elements share one string of 1,000,000 characters, so it counts
    // once, and the two lengths add up to 1050000. The regrown array asks for 2,525,000 elements
    // over the loop, yet ends with 50,000. P allocates its array 200 times, which passes just
    // because each is given back on return.
    checkProgsWithin(budget, {
        // 1000 appends copy 1 GB in all, but never hold more than two copies of a 2 MB string.
        {"long string built by appends", "var s, chunk: string; i: Integer;\nbegin chunk := StringOfChar('x', 1000);\n  for i := 1 to 1000 do s := s + chunk; r := Length(s); end.", "1000000"},
        {"one string held by many elements", "var a: array of string; s: string; i: Integer;\nbegin s := StringOfChar('x', 1000000); SetLength(a, 50000);\n  for i := 0 to 49999 do a[i] := s; r := Length(a[49999]) + Length(a); end.", "1050000"},
        {"array regrown in place of the old", "var a: array of Integer; i: Integer;\nbegin for i := 1 to 100 do SetLength(a, i * 500); r := Length(a); end.", "50000"},
        {"locals freed on return", "procedure P;\nvar a: array[0..49999] of Integer;\nbegin a[0] := 1; end;\nvar i: Integer;\nbegin for i := 1 to 200 do P; r := 'done'; end.", "done"},
    });
}

// A type whose every variable would pass the memory budget is refused when the script compiles, before anything
// is made (a global of one was built whole at compile time).
TEST(PascalScriptCompile, TypesAndConstantsBeyondTheMemoryBudgetAreRefused)
{
    // The first type has 10^7 times 10^7 elements, so its size must be computed without building
    // it. The second is refused although no variable of type T is declared: the check belongs to
    // the type itself.
    for (const char *src : {"var a: array[0..9999999] of array[0..9999999] of Integer;\nbegin end.",
                            "type T = record a, b: array[0..9999999] of array[0..99] of Integer; end;\nbegin end."}) {
        const auto o = run(QString::fromUtf8(src));
        EXPECT_FALSE(o.compiled) << src;
        EXPECT_TRUE(o.error.contains(QStringLiteral("too large for the memory budget"))) << o.error.toStdString();
    }
    // Constants fold while the script compiles: doubling them is bounded the same way.
    QString consts = QStringLiteral("const c0 = 'xx';\n");
    // c0 has two characters and each constant doubles the one before, so c21 has 2^22 characters,
    // which is 8 MB at two bytes each and already the whole budget. The first arg() fills %1 and
    // the second fills both places of %2, giving lines such as "c1 = c0 + c0;".
    for (int k = 1; k <= 40; ++k)
        consts += QStringLiteral("c%1 = c%2 + c%2;\n").arg(k).arg(k - 1);
    const auto o = run(consts + QStringLiteral("begin end."), true, 1'000'000, 8 << 20);
    // The main block is empty, so nothing is left to fail at run time: the error must come from
    // folding the constants.
    EXPECT_FALSE(o.compiled);
    EXPECT_TRUE(o.error.contains(QStringLiteral("Out of memory"))) << o.error.toStdString();
}

TEST(PascalScriptLibrary, StringsAndNumbers)
{
    // Round goes to the even neighbour on a tie: 2.5 gives 2, 3.5 gives 4. Copy clips to the
    // string, and a start of 0 counts as 1. UpperCase and LowerCase change just the letters A to
    // Z, while AnsiUpperCase also turns é into É. Trim leaves the no-break space #160; its
    // expected bytes are split from the "a" because a C++ hex escape would otherwise take that
    // letter as another digit.
    checkExprs({
        {"Copy('abcdef', 2, 3)", "bcd"},
        {"Copy('abc', 5, 2)", ""},
        {"Copy('abc', 0, 2)", "ab"},
        {"Copy('abc', 2, 100)", "bc"},
        {"Pos('cd', 'abcdcd')", "3"},
        {"Pos('x', 'abc')", "0"},
        {"UpperCase('éa')", "éA"},
        {"AnsiUpperCase('éa')", "ÉA"},
        {"LowerCase('ÀB')", "Àb"},
        {"Trim(#9' a b '#13#10)", "a b"},
        {"Trim(#160'a')", "\xC2\xA0" "a"},
        {"PadL('7', 3)", "  7"},
        {"PadR('7', 3) + '|'", "7  |"},
        {"PadZ('7', 3)", "007"},
        {"StringOfChar('-', 3)", "---"},
        {"Replicate('x', 2)", "xx"},
        {"IntToStr(-12)", "-12"},
        {"StrToInt(' 42')", "42"},
        {"StrToInt('$1F')", "31"},
        {"StrToIntDef('x', -1)", "-1"},
        {"StrToInt64('9000000000')", "9000000000"},
        {"StrToFloat('1,25') + StrToFloat('0.75')", "2"},
        {"FloatToStr(0.1 + 0.2)", "0.3"},
        {"FloatToStr(1e20)", "1E20"},
        {"FloatToStr(-1.5e-7)", "-1.5E-7"},
        {"FloatToStr(123456.789)", "123456.789"},
        {"Round(2.5)", "2"},
        {"Round(3.5)", "4"},
        {"Round(-2.5)", "-2"},
        {"Trunc(-2.7)", "-2"},
        {"Int(2.7)", "2"},
        {"Sqrt(16)", "4"},
        {"Round(Pi * 1000)", "3142"},
        {"Round(Sin(0) + Cos(0))", "1"},
    });
    // Positions count from 1. Delete(s, 2, 2) makes adef of abcdef before XY goes in front. A
    // Delete that starts past the end does nothing, and one that reaches past it stops there.
    // StrSet changes s in place, so the result is aZc followed by its third character.
    checkProgs({
        {"Delete and Insert", "var s: string;\nbegin s := 'abcdef'; Delete(s, 2, 2); Insert('XY', s, 1); r := s; end.", "XYadef"},
        {"Delete past the end", "var s: string;\nbegin s := 'abc'; Delete(s, 5, 1); Delete(s, 3, 10); r := s; end.", "ab"},
        {"StrGet StrSet", "var s: string;\nbegin s := 'abc'; StrSet('Z', 2, s); r := s + StrGet(s, 3); end.", "aZcc"},
        {"SetLength on a string", "var s: string;\nbegin s := 'abcdef'; SetLength(s, 2); r := s; end.", "ab"},
    });
}

TEST(PascalScriptLibrary, Dates)
{
    // Day 0 is 30/12/1899, so the next day truncates to 1, and the time is the fraction of a day.
    // In a format, mm means the month except after hh, where it means minutes. Text in single or
    // double quotes is copied as it stands, and day and month names come out in French. DayOfWeek
    // counts Sunday as 1, and the two-digit year 99 is read as 1999.
    checkExprs({
        {"DateToStr(EncodeDate(2024, 3, 9))", "09/03/2024"},
        {"FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', EncodeDate(2024, 3, 9) + EncodeTime(14, 5, 7, 42))", "2024-03-09 14:05:07.042"},
        {"FormatDateTime('d/m/yy', EncodeDate(2005, 1, 2))", "2/1/05"},
        {"FormatDateTime('hh:mm', EncodeTime(9, 30, 0, 0))", "09:30"},
        {"FormatDateTime('\"le\" dd ''à'' hh', EncodeDate(2024, 1, 5) + EncodeTime(8, 0, 0, 0))", "le 05 à 08"},
        {"FormatDateTime('dddd d mmmm yyyy', EncodeDate(2024, 7, 14))", "dimanche 14 juillet 2024"},
        {"DayOfWeek(EncodeDate(2024, 7, 14))", "1"},
        {"DayOfWeek(EncodeDate(2024, 7, 15))", "2"},
        {"DateToStr(StrToDate('1/2/2023'))", "01/02/2023"},
        {"DateToStr(StrToDate('31-12-99'))", "31/12/1999"},
        {"Trunc(EncodeDate(1899, 12, 31))", "1"},
        {"DateTimeToUnix(EncodeDate(1970, 1, 2))", "86400"},
        {"DateToStr(UnixToDateTime(0))", "01/01/1970"},
        {"Trunc(Now) = Trunc(Date)", "True"},
        {"(Time >= 0) and (Time < 1)", "True"},
    });
    // The decoded date is put together as 2023 * 10000 + 11 * 100 + 30, so one swapped out
    // parameter would change the number. For 30 February the or (d <> 0) part would turn the
    // result True if the refused call had written to d. The last two cases call functions as
    // statements: the value is dropped, but the error is still raised and caught.
    checkProgs({
        {"DecodeDate", "var y, m, d: Word;\nbegin DecodeDate(EncodeDate(2023, 11, 30), y, m, d); r := y * 10000 + m * 100 + d; end.", "20231130"},
        {"DecodeTime", "var h, n, s, ms: Word;\nbegin DecodeTime(EncodeTime(23, 59, 58, 7), h, n, s, ms); r := IntToStr(h) + ':' + IntToStr(n) + ':' + IntToStr(s) + '.' + IntToStr(ms); end.", "23:59:58.7"},
        {"TryEncodeDate refuses 30 February", "var d: TDateTime;\nbegin d := 0; r := TryEncodeDate(2024, 2, 30, d) or (d <> 0); end.", "False"},
        {"TryEncodeDate accepts a leap day", "var d: TDateTime;\nbegin r := TryEncodeDate(2024, 2, 29, d) and (DateToStr(d) = '29/02/2024'); end.", "True"},
        {"EncodeDate error", "begin try EncodeDate(2023, 2, 29); except r := ExceptionParam; end; end.", "Invalid argument to date encode"},
        {"StrToDate error", "begin try StrToDate('2023-02-29'); except r := ExceptionParam; end; end.", "'2023-02-29' is not a valid date"},
    });
}
