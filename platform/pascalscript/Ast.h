#pragma once
// Internal: types, the resolved tree and the run-time context of compiled scripts.

#include "platform/pascalscript/PascalScript.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

namespace pascalscript {

enum class TK { Void, Int, Float, Str, Char, Bool, Variant, Enum, Set, StaticArray, DynArray, Record, Nil };

struct Type
{
    TK kind = TK::Void;
    QString name;
    int bits = 32;          // Int: 8, 16, 32, 64
    bool isSigned = true;   // Int
    bool isDate = false;    // Float: TDateTime
    bool isCurrency = false;// Float: kept rounded to 4 decimals
    const Type *elem = nullptr; // arrays: element; sets: base ordinal type
    const Type *index = nullptr; // static arrays: the index type
    qint64 low = 0, high = -1;  // static arrays; enumerations (0..count-1); subranges of Int
    QStringList enumNames;
    struct Field { QString name; const Type *type; };
    std::vector<Field> fields;

    bool isOrdinal() const { return kind == TK::Int || kind == TK::Char || kind == TK::Bool || kind == TK::Enum; }
    bool isNumeric() const { return kind == TK::Int || kind == TK::Float; }
    bool isStringLike() const { return kind == TK::Str || kind == TK::Char; }
    bool isAggregateValue() const { return kind == TK::StaticArray || kind == TK::Record; }
};

bool sameType(const Type *a, const Type *b);
Value defaultValue(const Type *t);
Value deepCopy(const Value &v);
// Converts a value whose tag may be anything (a Variant, a host result) to the representation of type t.
Value coerceRuntime(const Value &v, const Type *t);
Value wrapInt(qint64 x, const Type *t);
// Bytes a value of type t holds of itself: the elements of static arrays and the fields of records (0 for
// other types); saturates instead of overflowing.
qint64 staticBytes(const Type *t);

// TIFException values as scripts see them.
enum ErrorCode {
    ErNoError, erCannotImport, erInvalidType, ErInternalError, erInvalidHeader, erInvalidOpcode,
    erInvalidOpcodeParameter, erNoMainProc, erOutOfGlobalVarsRange, erOutOfProcRange, ErOutOfRange,
    erOutOfStackRange, ErTypeMismatch, erUnexpectedEof, erVersionError, ErDivideByZero, ErMathError,
    erCouldNotCallProc, erOutofRecordRange, erOutOfMemory, erException, erNullPointerException,
    erNullVariantError, erInterfaceNotSupported, erCustomError, ErrorCodeCount
};
extern const char *const kErrorCodeNames[ErrorCodeCount];
QString exceptionToString(int code, const QString &param);

// A script exception on its way to an except block.
struct PsException
{
    int code = erException;
    QString param;
    int row = 0, col = 0;
    QString proc;
};

// Ends the run whatever except blocks say (step budget, interruption, stack overflow).
struct PsAbort
{
    RunError::Kind kind;
    QString message;
    int row = 0, col = 0;
};

enum class Flow { Normal, Break, Continue, Exit };

struct FuncDecl;

struct Frame
{
    Value *vals = nullptr;
    Value **refs = nullptr;
    int nvals = 0;
    Frame *caller = nullptr; // so that the memory count finds every routine's locals
};

struct Ctx
{
    Value *globals = nullptr;
    unsigned char *globalsWritten = nullptr; // a mark per global whose storage the run reached for writing
    Frame *frame = nullptr;
    const FuncDecl *func = nullptr;
    qint64 steps = 0;
    qint64 budget = 0;
    qint64 nextAbortCheck = 0;
    const std::function<bool()> *abortCheck = nullptr;
    const ScriptOptions *opts = nullptr;
    int depth = 0;
    int row = 0, col = 0;
    std::vector<PsException> handling; // exceptions of the except blocks being run, innermost last
    size_t globalCount = 0;
    qint64 memoryBudget = 0;  // bytes; 0 bounds nothing (constant folding)
    qint64 madeSinceCount = 0; // bytes of strings and arrays made since the memory was last counted
    qint64 nextCount = 0;

    [[noreturn]] void raise(int code, const QString &param);
    void step()
    {
        if (++steps > budget || steps >= nextAbortCheck)
            stepSlow();
    }
    void stepSlow();
    // Called with the size of each string or array the run makes, before making it where that is known. Making
    // is cheap to tally; what the variables hold is counted only once enough was made to matter.
    void charge(qint64 bytes)
    {
        if ((madeSinceCount += bytes) > nextCount)
            chargeSlow(bytes);
    }
    void chargeSlow(qint64 bytes);
    qint64 heldBytes() const;
};

struct Expr
{
    const Type *type = nullptr;
    int row = 0, col = 0;
    bool isConst = false; // can be folded at compile time
    virtual ~Expr() = default;
    virtual Value eval(Ctx &c) = 0;
    // Storage of a variable, element or field; keep receives the aggregate that owns it, if any.
    virtual Value *addr(Ctx &c, std::shared_ptr<Aggregate> *keep) { return nullptr; }
    virtual bool isLValue() const { return false; }
};
using ExprP = std::unique_ptr<Expr>;

struct Stmt
{
    int row = 0, col = 0;
    virtual ~Stmt() = default;
    virtual Flow exec(Ctx &c) = 0;
};
using StmtP = std::unique_ptr<Stmt>;

enum class ParamMode { Value, Const, Var, Out };

struct FuncDecl
{
    QString name;
    const Type *result = nullptr; // nullptr for a procedure
    struct Param {
        QString name;
        const Type *type;
        ParamMode mode;
        int slot; // vals index for value params, refs index for var/out
    };
    std::vector<Param> params;
    int nvals = 0, nrefs = 0;
    int resultSlot = -1;
    std::vector<std::pair<int, const Type *>> inits; // locals (and Result) to set to their default
    StmtP body;
    bool defined = false;
    bool forward = false;
    int row = 0, col = 0;
    NativeFunction native; // set for host and library functions
    bool isNative() const { return bool(native); }
};

// Everything a compiled script owns.
class Program
{
public:
    std::vector<std::unique_ptr<Type>> types;
    std::vector<std::unique_ptr<FuncDecl>> funcs;
    std::vector<Value> globals;
    std::vector<const Type *> globalTypes;
    QHash<QString, int> globalByName; // lower-cased name
    QStringList globalNames;          // as declared
    StmtP main;
    std::vector<ExprP> keepAlive;     // nodes shared by reference
};

} // namespace pascalscript

namespace pascalscript {

// A routine declaration given as text ("function GetString(name:String):String;"), parsed once.
struct RoutineDecl
{
    QString name;
    bool isFunction = false;
    QString resultType;
    struct Param { QString name; QString type; ParamMode mode; };
    std::vector<Param> params;
    NativeFunction fn;
};
// Throws RegistrationError when the text is not a routine heading over the built-in types.
RoutineDecl parseRoutineDecl(const QString &declaration);

struct Script::Registration
{
    std::vector<RoutineDecl> funcs;
    struct Var { QString name; QString type; };
    std::vector<Var> vars;
};

// The standard routines of the language that are plain functions (the rest are intrinsics of the compiler).
const std::vector<std::pair<const char *, NativeFunction>> &standardRoutines();

// Built-in type names that declarations may use.
bool isBuiltinTypeName(const QString &lowerName);

} // namespace pascalscript

namespace pascalscript {

// Makes the running script's options visible to the standard routines of this thread.
class OptionsScope
{
public:
    explicit OptionsScope(const ScriptOptions *o);
    ~OptionsScope();

private:
    const ScriptOptions *m_saved;
};

} // namespace pascalscript
