#pragma once
// Arithmetic expressions of the filter helpers "eval" and "regexeval": one text, one double.
//
// Grammar (left to right):
//   expression := ["+" | "-"] term { ("+" | "-") term }      a leading sign means "0 +/- ..."
//   term       := factor { ("*" | "/" | "^") factor }         one precedence: 2*3^2 = 36, 2^3^2 = 64
//   factor     := "(" expression ")" | name [ "(" args ")" ] | number
// Spaces and tabs are skipped after every token, never before the first character. Numbers have no
// exponent and no leading point. Names resolve through NamedValues, then OnGetValue (asked at most once
// per name per evaluation), then the 40 built-in functions (any case), then OnUserFunction.
//
// The text evaluated comes from distributors' files, so nesting is limited (MaxNestingDepth) and whole
// powers are computed by repeated squaring: a hostile cell cannot exhaust the stack or hang the import.
// Floating-point faults are not errors: 1/0 is +inf, 0/0 and sqrt(-1) are NaN.

#include "platform/error/Error.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class EssError : public tarsel::Error
{
public:
    using Error::Error;
};
class EssBadName : public EssError { using EssError::EssError; };
class EssNoSuchName : public EssError { using EssError::EssError; };
class EssNoSuchIndex : public EssError { using EssError::EssError; };
class EssExpressionError : public EssError { using EssError::EssError; };

class TssNamedValue
{
public:
    TssNamedValue(const QString &AName, double AValue) : FName(AName), FValue(AValue) {}
    const QString &Name() const { return FName; }
    double Value() const { return FValue; }

private:
    QString FName;
    double FValue;
};

class TssNamedValues
{
public:
    TssNamedValues() = default;
    TssNamedValues(const TssNamedValues &) = delete;
    TssNamedValues &operator=(const TssNamedValues &) = delete;

    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool v) { FCaseSensitive = v; }
    std::function<void(TssNamedValues *)> OnChange;

    int Count() const { return int(FValueList.size()); }
    const TssNamedValue &Values(int index) const;        // EssNoSuchIndex
    double ValueByIndex(int index) const { return Values(index).Value(); }
    double ValueByName(const QString &aName) const;      // EssNoSuchName

    // Replaces a value of the same name (under the current comparison), which moves it to the end.
    void Add(const QString &aName, double aValue);       // EssBadName
    void Delete(const QString &aName);                   // EssNoSuchName
    void Clear();
    int IndexOf(const QString &aName) const;
    static bool IsValidName(const QString &aName);       // 0-9, A-Z, a-z, "_" (empty counts as valid)
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    void Assign(const TssNamedValues &Source);

private:
    void Changed();

    bool FCaseSensitive = false;
    int FUpdateCount = 0;
    std::vector<std::unique_ptr<TssNamedValue>> FValueList;
};

// Sender, Identifier, Value (in/out), Undefined (in/out).
using TssGetValueEvent = std::function<void(class TssExpressionEvaluator *Sender, const QString &Identifier,
                                            double &Value, bool &Undefined)>;

class TssExpressionEvaluator
{
public:
    static constexpr int MaxNestingDepth = 200;

    TssExpressionEvaluator();
    TssExpressionEvaluator(const TssExpressionEvaluator &) = delete;
    TssExpressionEvaluator &operator=(const TssExpressionEvaluator &) = delete;

    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool v);
    const QString &Expression() const { return FExpression; }
    void SetExpression(const QString &v);
    TssNamedValues &NamedValues() { return FNamedValues; }
    void SetNamedValues(const TssNamedValues &v); // copies the list and its case sensitivity

    std::function<void(TssExpressionEvaluator *)> OnChange;
    TssGetValueEvent OnGetValue;
    TssGetValueEvent OnUserFunction;

    // Evaluates Expression; EssExpressionError for every fault.
    double Value();
    static bool IsBuiltIn(const QString &FuncName);

private:
    void Changed();
    void Next();
    void SkipBlanks();
    void Match(QChar c);
    double ParseExpression();
    double Term();
    double Factor();
    double Number();
    double Name();

    bool FCaseSensitive = false;
    QString FExpression;
    TssNamedValues FNamedValues;
    TssNamedValues FTempVariables;
    int FPtr = 1;
    QChar FLook;
    int FDepth = 0;
};

// Shorthand for the engine: a fresh evaluator, no named values, no events.
double EvaluateExpression(const QString &expression);
