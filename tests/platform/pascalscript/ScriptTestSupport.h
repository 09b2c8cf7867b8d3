/*
 * Compiles and executes one script per call and reduces what happened to plain fields a test can
 * compare. eval wraps an expression in a small program and passes it to run, which sets the
 * limits, registers the host names, compiles, executes and turns r into text through show.
 */
#pragma once
// Runs small scripts: a host variable r (Variant) carries the result, Trace(s) records calls in order.

#include "platform/pascalscript/PascalScript.h"

namespace pstest {

struct Outcome
{
    bool compiled = false;
    bool ran = false;
    QString result;   // r as text; "<null>", "<empty>"
    QString error;    // compile report or run error text
    // Each call adds its own semicolon, so two calls with a and b give "a;b;".
    QString trace;    // Trace() calls joined by ";"
    pascalscript::RunError::Kind kind = pascalscript::RunError::Kind::None;
};

inline QString show(const pascalscript::Value &v)
{
    // Null and empty get separate marks here because their text form would not tell them apart.
    if (v.isNull())
        return QStringLiteral("<null>");
    if (v.isEmpty())
        return QStringLiteral("<empty>");
    return v.toString();
}

inline Outcome run(const QString &src, bool shortCircuit = true, qint64 budget = 1'000'000,
                   qint64 memoryBudget = pascalscript::ScriptOptions().memoryBudget)
{
    using namespace pascalscript;
    // Declared before the Script, so it outlives the callbacks that refer to it.
    Outcome o;
    Script s;
    s.options().booleanShortCircuit = shortCircuit;
    s.options().stepBudget = budget;
    s.options().memoryBudget = memoryBudget;
    const VariableHandle h = s.registerVariable(QStringLiteral("r"), QStringLiteral("Variant"));
    s.registerFunction(QStringLiteral("procedure Trace(s: String);"),
                       [&o](NativeCall &c) { o.trace += c.str(0) + QLatin1Char(';'); });
    // Records its argument before answering, so an operand skipped by short-circuit evaluation
    // leaves no entry in the trace.
    s.registerFunction(QStringLiteral("function Yes(s: String): Boolean;"), [&o](NativeCall &c) {
        o.trace += c.str(0) + QLatin1Char(';');
        c.setResult(true);
    });
    s.registerFunction(QStringLiteral("function No(s: String): Boolean;"), [&o](NativeCall &c) {
        o.trace += c.str(0) + QLatin1Char(';');
        c.setResult(false);
    });
    o.compiled = s.compile(src);
    if (!o.compiled) {
        o.error = s.messagesReport();
        return o;
    }
    o.ran = s.execute();
    // Read even after a failed run.
    o.result = show(s.value(h));
    if (!o.ran) {
        o.error = s.lastError().toString();
        o.kind = s.lastError().kind;
    }
    return o;
}

// "begin r := <expr>; end."
inline Outcome eval(const QString &expr, bool shortCircuit = true)
{
    return run(QStringLiteral("begin\n  r := %1;\nend.").arg(expr), shortCircuit);
}

} // namespace pstest
