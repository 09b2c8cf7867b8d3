#pragma once
// Interpreter for the Pascal-script dialect of import-filter scripts.
//
// A host creates a Script, registers its native functions (by their Pascal declaration text) and its
// variables (by any name, even one a script cannot write, such as "label" or "rates.code"), compiles the
// source once and executes it as often as it likes. Variables keep their values between runs; the host
// reads and writes them through handles, so nothing is looked up by name while a script runs.
//
// Scripts get no file, process, network, environment or database primitive: filters come from
// user-writable folders. Every run has a step budget, so an endless loop stops with a distinct error, and a
// memory budget: the strings and arrays that the script's variables hold (globals, which persist between runs,
// and the locals of the routines being run), with the value being made, may not pass options().memoryBudget
// bytes, 256 MiB unless the host sets another. A character counts 2 bytes, an array element or record field
// 56 (a Value) plus what it holds; a string or array shared between variables counts once. A run that would
// pass the budget stops with RunError::Kind::MemoryBudget, which no try/except of the script catches; a static
// array or record type larger than the budget does not compile.

#include "platform/error/Error.h"
#include "platform/pascalscript/Value.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace pascalscript {

struct CompilerMessage
{
    enum class Kind { Error, Warning, Hint };
    Kind kind = Kind::Error;
    int row = 0; // from 1
    int col = 0; // from 1
    QString text;
    // "[Error] (3:7): Type mismatch"
    QString toString() const;
};

// Raised by a native function to fail the call: the script sees an exception (catchable by try/except,
// ExceptionParam gives the message), and an uncaught one ends the run with that message.
class ScriptError : public tarsel::Error
{
public:
    using Error::Error;
};

// Bad registration by the host (a declaration that does not parse, a duplicate name, a call after compile).
class RegistrationError : public tarsel::Error
{
public:
    using Error::Error;
};

struct RunError
{
    enum class Kind {
        None,
        Exception,     // an uncaught script exception or run-time error (division by zero, conversion...)
        StepBudget,    // the run used up its step budget: an endless loop, for the host a fatal error
        Interrupted,   // the abort check asked to stop
        StackOverflow, // calls nested deeper than the limit
        MemoryBudget,  // the strings and arrays would pass the memory budget; for the host a fatal error
    };
    Kind kind = Kind::None;
    QString message;
    int row = 0;
    int col = 0;
    QString procedure; // the routine that was running, empty for the main block
    // "message at row:col"
    QString toString() const;
};

// The arguments of a native call. Value parameters arrive converted to their declared type; var and out
// parameters are the caller's variables.
class NativeCall
{
public:
    int count() const { return m_count; }
    const Value &arg(int i) const { return *m_args[i]; }
    Value &ref(int i) { return *m_args[i]; } // var/out parameters only
    QString str(int i) const { return m_args[i]->toString(); }
    qint64 integer(int i) const { return m_args[i]->toInt(); }
    double real(int i) const { return m_args[i]->toFloat(); }
    bool boolean(int i) const { return m_args[i]->toBool(); }
    QVariant variant(int i) const { return m_args[i]->toQVariant(); }

    // The result is converted to the declared result type by the interpreter.
    void setResult(Value v) { *m_result = std::move(v); }
    void setResult(const QString &s) { *m_result = Value::fromString(s); }
    void setResult(qint64 x) { *m_result = Value::fromInt(x); }
    void setResult(int x) { *m_result = Value::fromInt(x); }
    void setResult(double x) { *m_result = Value::fromFloat(x); }
    void setResult(bool x) { *m_result = Value::fromBool(x); }
    void setResult(const char *) = delete; // would pick bool

    NativeCall(Value **args, int count, Value *result) : m_args(args), m_count(count), m_result(result) {}

private:
    Value **m_args;
    int m_count;
    Value *m_result;
};
using NativeFunction = std::function<void(NativeCall &)>;

struct VariableHandle
{
    int slot = -1;
    bool valid() const { return slot >= 0; }
};

struct ScriptOptions
{
    bool booleanShortCircuit = false; // the compiler option; the filter host turns it on
    qint64 stepBudget = 20'000'000;   // statements and loop turns per run
    qint64 memoryBudget = qint64(256) << 20; // bytes of strings and arrays a run may hold (see above)
    int maxCallDepth = 400;
    QChar decimalSeparator = QLatin1Char('.'); // what FloatToStr writes; StrToFloat reads "." and ","
    int abortCheckInterval = 65536;            // steps between two calls of the abort check
};

class Program; // the compiled form, internal

class Script
{
public:
    Script();
    ~Script();
    Script(const Script &) = delete;
    Script &operator=(const Script &) = delete;

    ScriptOptions &options() { return m_options; }

    // "function GetString(name:String):String;" or "procedure resave;". Throws RegistrationError.
    void registerFunction(const QString &declaration, NativeFunction fn);
    // typeName is a type of the language ("string", "integer", "double", "variant", "TDateTime"...).
    // The name is kept as given (compared without case); a name that is a reserved word or no identifier
    // is registered all the same and can only be reached from the host. Throws RegistrationError.
    VariableHandle registerVariable(const QString &name, const QString &typeName);

    // Called at the start of compile(), after the built-ins and the registrations above, so the host can
    // register more (its OnAddCode). Registration is allowed inside it.
    void setOnAddCode(std::function<void(Script &)> hook) { m_onAddCode = std::move(hook); }
    // Asked every options().abortCheckInterval steps; true stops the run (RunError::Kind::Interrupted).
    void setAbortCheck(std::function<bool()> check) { m_abortCheck = std::move(check); }

    // Compiles once; true on success. messages() holds every message either way.
    bool compile(const QString &source);
    bool isCompiled() const { return m_program != nullptr; }
    const QList<CompilerMessage> &messages() const { return m_messages; }
    // One line per message: "row: [Error] (row:col): text : source line\r\n" (the source line only when
    // the row is a line of the script).
    QString messagesReport() const;

    // Runs the main block; false on failure, with lastError() telling why. Needs a successful compile().
    bool execute();
    const RunError &lastError() const { return m_lastError; }
    qint64 stepsUsed() const { return m_steps; }

    // Variables registered by the host or declared globally by the script (after compile()).
    VariableHandle variableHandle(const QString &name) const;
    QString variableType(VariableHandle h) const; // the type's name as declared
    // Conversions follow the variable's type (a Variant takes the value as it is; QVariant() is Null).
    // Throws ConversionError when the value does not fit the type.
    QVariant variable(VariableHandle h) const;
    void setVariable(VariableHandle h, const QVariant &v);
    const Value &value(VariableHandle h) const;
    void setValue(VariableHandle h, const Value &v);
    // Whether a run wrote the variable (an assignment, a var parameter, Inc...) since the host's last
    // setValue of it, whatever the value written.
    bool writtenSinceSet(VariableHandle h) const;

    struct Registration; // internal: what the host registered

private:
    friend class Compiler;
    ScriptOptions m_options;
    std::unique_ptr<Registration> m_reg;
    std::unique_ptr<Program> m_program;
    std::function<void(Script &)> m_onAddCode;
    std::function<bool()> m_abortCheck;
    QList<CompilerMessage> m_messages;
    std::vector<unsigned char> m_written; // per global: written by a run since the host set it
    QStringList m_sourceLines;
    RunError m_lastError;
    qint64 m_steps = 0;
    bool m_running = false;
    bool m_compiling = false;
};

// "Erreur de compilation pour <name>\r\n" followed by script.messagesReport().
QString compileFailureText(const QString &scriptName, const Script &script);

} // namespace pascalscript
