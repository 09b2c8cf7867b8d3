// What a host sees: registration by declaration text, variables by any name, compile once and run many.

#include "platform/pascalscript/PascalScript.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRegularExpression>

using namespace pascalscript;

namespace {

// The declarations the filter script host registers, exactly as it writes them.
const char *const kHostDeclarations[] = {
    "function GetString(name:String):String;",
    "function GetInteger(name:String):Integer;",
    "function GetFloat(name:String):Double;",
    "function GetDate(name:String):TDateTime;",
    "function GetBoolean(name:String):Boolean;",
    "procedure PutString(name,value:String);",
    "procedure PutInteger(name:String; value:Integer);",
    "procedure PutBoolean(name:String; value:Boolean);",
    "procedure PutFloat(name:String; value:Double);",
    "procedure PutDate(name:String; value:TDateTime);",
    "function GetLastSerial(level:String):Integer;",
    "function Eval(name:String):Integer;",
    "function DEval(name:String):Double;",
    "function power(value:double; exponent:Integer):Double;",
    "function IsNull(name:String):Boolean;",
    "function TestRegex(str,expression,options:String):Boolean;",
    "function ReplaceRegex(str,expression,replacewith,options:String):string;",
    "function reload(zonename:String; index:integer):Boolean;",
    "procedure resave;",
    "procedure debug(alog:String);",
    "procedure AbortThisLine;",
    "procedure AbortWholeFile(s:string);",
    "procedure Fatal(s:string);",
    "procedure abortzone(zonename:String);",
    "procedure log(alog:String);",
    "function lookup_count(ALookupName:String):Integer;",
    "procedure lookup_clear(ALookupName:String);",
    "function Lookup_HasKey(ALookupname,AKey:String):Boolean;",
    "function Lookup_Get(ALookupname,AKey:String):Variant;",
    "function Lookup_GetKey(ALookupname:String; indice:Integer):String;",
    "procedure Lookup_Set(ALookupname,AKey:String; AValue:Variant);",
    "procedure lookup_dump(ALookupName:String);",
};

} // namespace

// The whole declaration list is registered on one Script, then a script calls a sample of it, and
// the recorded calls are compared as text in order. Registration reports a bad declaration by
// throwing, so one that does not parse ends the test before the script is compiled.
TEST(PascalScriptHost, TheHostDeclarationsRegisterAndAreCallable)
{
    Script s;
    s.options().booleanShortCircuit = true;
    QStringList calls;
    QHash<QString, Value> lookup;
    for (const char *decl : kHostDeclarations) {
        const QString d = QString::fromLatin1(decl);
        // The name is cut out of the declaration: everything after the first space, then up to the
        // first '(', ':' or ';'. "function GetString(name:String):String;" gives GetString, and
        // "procedure resave;" gives resave although it has no parameter list.
        const QString name = d.section(QLatin1Char(' '), 1).section(QRegularExpression(QStringLiteral("[(:;]")), 0, 0);
        // One lambda body serves all declarations and tells them apart by name. It captures name
        // by value because that string ends with the loop pass, while calls and lookup are
        // references to locals that must still exist when execute() runs the natives.
        s.registerFunction(d, [&calls, &lookup, name](NativeCall &c) {
            QStringList args;
            // A null argument is recorded as <null>, so it cannot be mistaken for an empty string
            // in the trace.
            for (int k = 0; k < c.count(); ++k)
                args << (c.arg(k).isNull() ? QStringLiteral("<null>") : c.arg(k).toString());
            calls << name + QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')');
            // The hash is keyed by the second argument alone; the lookup name in the first is
            // ignored. Lookup_Get answers a missing key with a null Value, which is what lets the
            // script's VarIsNull test succeed.
            if (name == QLatin1String("Lookup_Set"))
                lookup.insert(c.str(1), c.arg(2));
            else if (name == QLatin1String("Lookup_Get"))
                c.setResult(lookup.value(c.str(1), Value::null()));
            else if (name == QLatin1String("power")) {
                // The loop reads the d field of the first argument and the i field of the second
                // without asking for their types. The script passes the integer literal 2 for a
                // double parameter, so the result is right only if arguments are converted to
                // their declared types before the call: ten multiplications by 2 give 1024.
                double r = 1;
                for (qint64 k = 0; k < c.arg(1).i; ++k) r *= c.arg(0).d;
                c.setResult(r);
            } else if (name == QLatin1String("GetString"))
                c.setResult(QStringLiteral("s:") + c.str(0));
            else if (name == QLatin1String("GetInteger"))
                c.setResult(qint64(7));
        });
    }
    // The handle is taken before compile, because a successful compile closes registration, and it
    // is used again after the run to read the result.
    const VariableHandle out = s.registerVariable(QStringLiteral("out"), QStringLiteral("string"));
    // GetInteger returns 7, so PutInteger receives 8. Lookup_Get returns the stored 3, so v + 1
    // gives the 4 after the slash, and the missing key leads to the log call.
    const char *src =
        "var v: Variant;\n"
        "begin\n"
        "  PutString('title', GetString('#sales.title'));\n"
        "  PutInteger('qty', GetInteger('qty') + 1);\n"
        "  Lookup_Set('t', 'k', 3);\n"
        "  v := Lookup_Get('t', 'k');\n"
        "  if VarIsNull(Lookup_Get('t', 'missing')) then log('absent');\n"
        "  resave;\n"
        "  AbortThisLine;\n"
        "  out := FloatToStr(power(2, 10)) + '/' + IntToStr(v + 1);\n"
        "end.";
    ASSERT_TRUE(s.compile(QString::fromLatin1(src))) << s.messagesReport().toStdString();
    ASSERT_TRUE(s.execute()) << s.lastError().toString().toStdString();
    EXPECT_EQ(s.variable(out).toString(), QStringLiteral("1024/4"));
    // Arguments are evaluated before the call that takes them, so GetString stands before
    // PutString. AbortThisLine merely records its name here, so the script runs on to power.
    // Routines without parameters are recorded with empty parentheses.
    EXPECT_EQ(calls, QStringList({QStringLiteral("GetString(#sales.title)"), QStringLiteral("PutString(title,s:#sales.title)"),
                                  QStringLiteral("GetInteger(qty)"), QStringLiteral("PutInteger(qty,8)"),
                                  QStringLiteral("Lookup_Set(t,k,3)"), QStringLiteral("Lookup_Get(t,k)"),
                                  QStringLiteral("Lookup_Get(t,missing)"), QStringLiteral("log(absent)"),
                                  QStringLiteral("resave()"), QStringLiteral("AbortThisLine()"), QStringLiteral("power(2,10)")}));
}

TEST(PascalScriptHost, VariablesWithAnyNameTypedAndKeptBetweenRuns)
{
    Script s;
    // Neither of the first two names can be used as a plain identifier in a script: label is a
    // reserved word and rates.code contains a dot. The script reaches both through GetString,
    // which looks the variable up by its text.
    const VariableHandle label = s.registerVariable(QStringLiteral("label"), QStringLiteral("string"));
    const VariableHandle code = s.registerVariable(QStringLiteral("rates.code"), QStringLiteral("string"));
    const VariableHandle qty = s.registerVariable(QStringLiteral("qty"), QStringLiteral("integer"));
    const VariableHandle price = s.registerVariable(QStringLiteral("price"), QStringLiteral("double"));
    const VariableHandle value = s.registerVariable(QStringLiteral("value"), QStringLiteral("variant"));
    // The lookup happens on each call while the script runs, so the function sees the current
    // value of the variable and not the one it had at compile time.
    s.registerFunction(QStringLiteral("function GetString(name:String):String;"),
                       [&](NativeCall &c) { c.setResult(s.variable(s.variableHandle(c.str(0))).toString()); });
    ASSERT_TRUE(s.compile(QStringLiteral("var calls: Integer;\nbegin\n  calls := calls + 1;\n  qty := qty * 2;\n"
                                         "  price := price + qty;\n  if VarIsNull(value) then value := 'was null' else value := value + 1;\n"
                                         "  Trace := calls;\nend.")) == false);
    // Trace is unknown here: the message names it and the run is refused.
    EXPECT_TRUE(s.messagesReport().contains(QStringLiteral("Unknown identifier 'Trace'")));
    // After a refused compile there is nothing to run, and execute() says so by returning false.
    EXPECT_FALSE(s.execute());

    // This source differs from the next one just in its tail, + '|' + VarToStrOr(value), so the
    // refusal comes from that part.
    ASSERT_TRUE(s.compile(QStringLiteral("var calls: Integer;\nbegin\n  calls := calls + 1;\n  qty := qty * 2;\n"
                                         "  price := price + qty;\n  if VarIsNull(value) then value := 'was null' else value := value + 1;\n"
                                         "  value := GetString('rates.code') + GetString('label') + IntToStr(calls) + '|' + VarToStrOr(value);\nend.")) == false);

    // The same Script compiles after two refusals: the host's variables and GetString are still
    // registered and need not be declared again.
    ASSERT_TRUE(s.compile(QStringLiteral("var calls: Integer;\nbegin\n  calls := calls + 1;\n  qty := qty * 2;\n"
                                         "  price := price + qty;\n  if VarIsNull(value) then value := 'was null' else value := value + 1;\n"
                                         "  value := GetString('rates.code') + GetString('label') + IntToStr(calls);\nend.")))
        << s.messagesReport().toStdString();
    // The values are set between compile and execute. With qty at 21 the script makes it 42 and
    // adds that to the price of 0.5, giving 42.5.
    s.setVariable(label, QStringLiteral("L"));
    s.setVariable(code, QStringLiteral("EUR"));
    s.setVariable(qty, 21);
    s.setVariable(price, 0.5);
    // An empty QVariant makes the variable null, so the script takes the 'was null' branch. Its
    // last statement then overwrites that text with EUR, L and the run counter.
    s.setVariable(value, QVariant());
    ASSERT_TRUE(s.execute()) << s.lastError().toString().toStdString() << s.messagesReport().toStdString();
    EXPECT_EQ(s.variable(qty).toInt(), 42);
    EXPECT_DOUBLE_EQ(s.variable(price).toDouble(), 42.5);
    EXPECT_EQ(s.variable(value).toString(), QStringLiteral("EURL1"));
    // The type is reported under its canonical spelling, Double, although it was registered as
    // double.
    EXPECT_EQ(s.variableType(price), QStringLiteral("Double"));
    // A second run sees what the first left, and the script's own globals too.
    s.setVariable(value, QVariant());
    // The reset before this run matters: value would otherwise still hold 'EURL1', and the script
    // would try to add 1 to a text that is no number. The counter goes from 1 to 2 and qty from 42
    // to 84.
    ASSERT_TRUE(s.execute()) << s.lastError().toString().toStdString();
    EXPECT_EQ(s.variable(qty).toInt(), 84);
    EXPECT_EQ(s.variable(value).toString(), QStringLiteral("EURL2"));
    // A text put into an integer variable converts, or fails plainly.
    s.setVariable(qty, QStringLiteral("12"));
    EXPECT_EQ(s.variable(qty).toInt(), 12);
    // The conversion takes place in setVariable itself, so the host gets the exception at once and
    // not at the next run.
    EXPECT_THROW(s.setVariable(qty, QStringLiteral("douze")), ConversionError);
    s.setVariable(qty, QVariant());
    // Null put into an integer variable by the host reads back as 0, whereas a script that assigns
    // a Null Variant to an Integer fails.
    EXPECT_EQ(s.variable(qty).toInt(), 0);
    // Names scripts cannot write are reachable only from the host.
    EXPECT_TRUE(s.variableHandle(QStringLiteral("RATES.CODE")).valid());
    // An unknown name yields a handle that is not valid, without an exception. The line before
    // shows that the lookup ignores case.
    EXPECT_FALSE(s.variableHandle(QStringLiteral("nothing")).valid());
}

TEST(PascalScriptHost, ScriptGlobalClashingWithAHostVariableIsADuplicate)
{
    Script s;
    s.registerVariable(QStringLiteral("value"), QStringLiteral("variant"));
    EXPECT_FALSE(s.compile(QStringLiteral("var value: Integer;\nbegin end.")));
    // The report is one text per message: row, severity, row and column, message, then the source
    // line, closed by CR LF. Rows and columns count from 1, so column 5 is the v of value after
    // "var ".
    EXPECT_EQ(s.messagesReport(), QStringLiteral("1: [Error] (1:5): Duplicate identifier 'value' : var value: Integer;\r\n"));
}

TEST(PascalScriptHost, BadRegistrationsAreRefused)
{
    Script s;
    // The refused declarations differ in their defect: a parameter type that is not known, a
    // function with no result type, a heading with no name, and then a variable of an unknown
    // type.
    EXPECT_THROW(s.registerFunction(QStringLiteral("function F(x: TFile): Integer;"), [](NativeCall &) {}), RegistrationError);
    EXPECT_THROW(s.registerFunction(QStringLiteral("function F(x: Integer)"), [](NativeCall &) {}), RegistrationError);
    EXPECT_THROW(s.registerFunction(QStringLiteral("procedure"), [](NativeCall &) {}), RegistrationError);
    EXPECT_THROW(s.registerVariable(QStringLiteral("x"), QStringLiteral("TStream")), RegistrationError);
    s.registerVariable(QStringLiteral("x"), QStringLiteral("Integer"));
    // Names are compared without regard to case, and variables and routines share one name space,
    // so both X and a procedure x clash with the variable x.
    EXPECT_THROW(s.registerVariable(QStringLiteral("X"), QStringLiteral("Integer")), RegistrationError);
    EXPECT_THROW(s.registerFunction(QStringLiteral("procedure x;"), [](NativeCall &) {}), RegistrationError);
    ASSERT_TRUE(s.compile(QStringLiteral("begin end.")));
    // The name y is new and its type is valid, so the refusal comes from the successful compile
    // just before: the set of host names is fixed from then on.
    EXPECT_THROW(s.registerVariable(QStringLiteral("y"), QStringLiteral("Integer")), RegistrationError);
}

TEST(PascalScriptHost, OnAddCodeMayRegisterDuringCompile)
{
    Script s;
    int hookCalls = 0;
    // The hook runs within compile(), before the source is resolved, which is why the script can
    // use Extra. The host counts the calls and registers on the first one alone, since a name may
    // be registered just once.
    s.setOnAddCode([&](Script &sc) {
        ++hookCalls;
        if (hookCalls == 1)
            sc.registerFunction(QStringLiteral("function Extra: Integer;"), [](NativeCall &c) { c.setResult(qint64(5)); });
    });
    const VariableHandle r = s.registerVariable(QStringLiteral("r"), QStringLiteral("Integer"));
    ASSERT_TRUE(s.compile(QStringLiteral("begin r := Extra * 2; end."))) << s.messagesReport().toStdString();
    ASSERT_TRUE(s.execute());
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(s.variable(r).toInt(), 10);
}

TEST(PascalScriptHost, NativeFailuresBecomeScriptExceptions)
{
    Script s;
    s.registerFunction(QStringLiteral("procedure PutInteger(name:String; value:Integer);"), [](NativeCall &c) {
        throw ScriptError(QStringLiteral("codePutInteger: %1 not found").arg(c.str(0)));
    });
    const VariableHandle r = s.registerVariable(QStringLiteral("r"), QStringLiteral("String"));
    // The first call fails inside try, so its text reaches r through ExceptionParam and the run
    // goes on. The second is not guarded and ends the run. ExceptionParam carries the bare
    // message; the position 3:3 is added by the error's toString().
    ASSERT_TRUE(s.compile(QStringLiteral("begin\n  try PutInteger('a', 1); except r := ExceptionParam; end;\n  PutInteger('b', 2);\nend.")));
    EXPECT_FALSE(s.execute());
    EXPECT_EQ(s.variable(r).toString(), QStringLiteral("codePutInteger: a not found"));
    EXPECT_EQ(s.lastError().kind, RunError::Kind::Exception);
    EXPECT_EQ(s.lastError().toString(), QStringLiteral("codePutInteger: b not found at 3:3"));
}

TEST(PascalScriptHost, CompileFailureTextHasTheHostForm)
{
    Script s;
    EXPECT_FALSE(s.compile(QStringLiteral("var i: Integer;\r\nbegin\r\n  i := 'x';\r\nend.")));
    // The host's heading and the text passed in form the first line, followed by the messages as
    // messagesReport() gives them. The quoted source line keeps its two leading blanks but not its
    // own CR LF.
    EXPECT_EQ(compileFailureText(QStringLiteral("la zone detail.OnPost"), s),
              QStringLiteral("Erreur de compilation pour la zone detail.OnPost\r\n3: [Error] (3:8): Type mismatch :   i := 'x';\r\n"));
}

TEST(PascalScriptHost, AbortCheckInterruptsARun)
{
    Script s;
    s.options().abortCheckInterval = 100;
    int asked = 0;
    // The callback answers false twice and true the third time. The final count of exactly 3 shows
    // that it is not asked again once it has said yes.
    s.setAbortCheck([&] { return ++asked >= 3; });
    ASSERT_TRUE(s.compile(QStringLiteral("begin while true do ; end.")));
    EXPECT_FALSE(s.execute());
    EXPECT_EQ(s.lastError().kind, RunError::Kind::Interrupted);
    EXPECT_EQ(asked, 3);
}

TEST(PascalScriptHost, DecimalSeparatorOfFloatToStrIsAnOption)
{
    Script s;
    // The option governs the text that FloatToStr writes: StrToFloat still reads '2.5' with a
    // point, and half of it comes out as 1,25.
    s.options().decimalSeparator = QLatin1Char(',');
    const VariableHandle r = s.registerVariable(QStringLiteral("r"), QStringLiteral("String"));
    ASSERT_TRUE(s.compile(QStringLiteral("begin r := FloatToStr(StrToFloat('2.5') / 2); end.")));
    ASSERT_TRUE(s.execute());
    EXPECT_EQ(s.variable(r).toString(), QStringLiteral("1,25"));
}

// Variables keep their values between runs, so what a host variable or a global grew to in earlier runs counts in
// the next; a host string handed to the script is the host's as much as the script's.
TEST(PascalScriptHost, MemoryHeldAcrossRunsCountsInEachRun)
{
    Script s;
    s.options().memoryBudget = 8 << 20;
    const VariableHandle acc = s.registerVariable(QStringLiteral("acc"), QStringLiteral("String"));
    ASSERT_TRUE(s.compile(QStringLiteral("begin acc := acc + StringOfChar('x', 100000); end.")));
    int runs = 0;
    // The cap of 1000 runs keeps the test finite should the budget not stop it; the check of the
    // error kind would then fail.
    while (s.execute() && runs < 1000)
        ++runs;
    EXPECT_EQ(s.lastError().kind, RunError::Kind::MemoryBudget) << s.lastError().toString().toStdString();
    // 200 KB a run: the budget ends the runs once acc and the longer copy being made no longer fit in it.
    EXPECT_GT(runs, 10);
    // 42 runs would need 42 x 200,000 = 8,400,000 bytes for acc alone, more than the 8,388,608 of
    // the budget. With the old and the new copy held together the limit comes at about half of
    // that.
    EXPECT_LT(runs, 42);
    EXPECT_EQ(s.lastError().row, 1);
    // The run that stopped assigned nothing: acc holds what the earlier runs left.
    EXPECT_EQ(s.variable(acc).toString().size(), runs * 100000);
}
