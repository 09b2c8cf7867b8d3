#pragma once
// The filter script host: compiles the scripts of an import filter on the Pascal-script interpreter,
// gives them the 32 host functions, and exchanges values with their variables around each run.
//
// Compiling: TFilterScriptHost is the IFilterScriptCompiler the filter loader uses (engine.SetScriptCompiler).
// A script that does not compile raises EImporterException "Erreur de compilation pour <name>\r\n" followed
// by one line per compiler message ("row: [Error] (row:col): text : source line").
//
// Running, as the import run does it:
//   - RunFileScript for "BOF"/"EOF" (no current zone);
//   - RunZoneScript for a zone's onopen/onpost (current zone := the zone, field variables loaded before
//     and stored after);
//   - RunHelperScript for a "code" helper (the zone last set stays current; "value" carries the value).
// Each returns false with the error text ("message at row:col") for a script that fails: the run logs it
// and goes on. A script that uses up its step budget (an endless loop) raises EImporterException
// "Boucle sans fin pour <name> ...", one that would pass its memory budget "Mémoire épuisée pour <name> ...":
// the run ends with it, as with any fatal error.
//
// Scripts reach their engine through the engine that compiled them, and the zone through the process-wide
// current zone: one import runs at a time in a process. Scripts get no file, process, network or database
// primitive (filters come from user-writable folders).

#include "importer/FilterScript.h"
#include "platform/pascalscript/PascalScript.h"

#include <QString>
#include <QVariant>

#include <vector>

class TImporter;
class TImportRun;
enum class impScriptKind;
class TImpFieldDef;
class TImpLevel;
class TImpZone;
class TImpZoneField;

// A compiled filter script: the interpreter's script with the variables registered for the engine's
// field definitions and "value".
class TPSFilterScript : public TFilterScript
{
public:
    TPSFilterScript(TImporter &engine, const QString &name, const QString &text);

    pascalscript::Script &Script() { return fScript; }
    const pascalscript::Script &Script() const { return fScript; }
    TImporter &Engine() const { return *fEngine; }
    // The variable of a definition (none for Boolean definitions), and "value".
    pascalscript::VariableHandle FieldVariable(const TImpFieldDef *def) const;
    pascalscript::VariableHandle ValueVariable() const { return fValueVar; }

private:
    friend void RegisterScriptFunctions(TImporter &engine, TPSFilterScript &script);
    friend void LoadScriptVariables(TFilterScript &script, TImpZone &zone);
    friend void StoreScriptVariables(TFilterScript &script, TImpZone &zone);

    struct Binding
    {
        const TImpFieldDef *def;
        pascalscript::VariableHandle var;
    };
    // The variables LoadScriptVariables set, so that those the script assigned are written back.
    struct Loaded
    {
        TImpZoneField *field;
        pascalscript::VariableHandle var;
    };

    TImporter *fEngine;
    pascalscript::Script fScript;
    std::vector<Binding> fBindings;
    pascalscript::VariableHandle fValueVar;
    TImpZone *fLoadedZone = nullptr;
    std::vector<Loaded> fLoaded;
};

class TFilterScriptHost : public IFilterScriptCompiler
{
public:
    TFilterScriptPtr CompileFilterScript(TImporter &engine, const QString &name, const QString &text) override;
};

// Compiles one script (short-circuit Boolean evaluation on); EImporterException when it does not compile.
TFilterScriptPtr CompileFilterScript(TImporter &engine, const QString &name, const QString &text);
// The compile hook: the 32 host functions, one variable per field definition of the engine ("string",
// "integer", "double", "double" for dates, none for Booleans), then "value" (Variant), then the engine's
// OnAddCode. The date library is the interpreter's own.
void RegisterScriptFunctions(TImporter &engine, TPSFilterScript &script);

// --- Process-wide references ------------------------------------------------------------------------------
TImpZone *CurrentZone();
void SetCurrentZone(TImpZone *zone);
// The value a "code" helper transforms, exchanged with the script variable "value".
QVariant &CurrentHelperValue();
// Clears the current zone and helper value for its lifetime and again at its end (the run holds one, so
// nothing points into an engine that is gone).
class TFilterScriptRunScope
{
public:
    TFilterScriptRunScope();
    ~TFilterScriptRunScope();
    TFilterScriptRunScope(const TFilterScriptRunScope &) = delete;
    TFilterScriptRunScope &operator=(const TFilterScriptRunScope &) = delete;
};

// --- The host functions on an explicit engine and zone ------------------------------------------------
// What the script functions do with the current zone; the variable exchange and tests call them too.
// Faults raise EImporterException with the messages scripts see.
QString ScriptGetString(TImporter &engine, TImpZone *zone, const QString &name);
int ScriptGetInteger(TImporter &engine, TImpZone *zone, const QString &name);
double ScriptGetFloat(TImporter &engine, TImpZone *zone, const QString &name);
double ScriptGetDate(TImporter &engine, TImpZone *zone, const QString &name); // a day count
bool ScriptGetBoolean(TImporter &engine, TImpZone *zone, const QString &name);
bool ScriptIsNull(TImporter &engine, TImpZone *zone, const QString &name);
void ScriptPutString(TImporter &engine, TImpZone *zone, const QString &name, const QString &value);
void ScriptPutInteger(TImporter &engine, TImpZone *zone, const QString &name, int value);
void ScriptPutFloat(TImporter &engine, TImpZone *zone, const QString &name, double value);
void ScriptPutDate(TImporter &engine, TImpZone *zone, const QString &name, double value);
void ScriptPutBoolean(TImporter &engine, TImpZone *zone, const QString &name, bool value);

// The zone's first field of that definition name (exact), else its parent's, and so on.
TImpZoneField *FindZoneField(TImpZone *zone, const QString &name);
// The first field of that definition among the zones of the level, else FindZoneField on the parent of
// the level's last zone.
TImpZoneField *FindLevelField(TImporter &engine, TImpLevel *level, const QString &name);

// Script values and engine values (dates as day counts since 1899-12-30, currency amounts as doubles).
pascalscript::Value ToScriptValue(const QVariant &v);
QVariant FromScriptValue(const pascalscript::Value &v);

// --- Variable exchange ----------------------------------------------------------------------------------
// Each field of the zone: its variable := GetString/GetInteger/GetFloat/GetDate of the field (Booleans
// are not exchanged).
void LoadScriptVariables(TFilterScript &script, TImpZone &zone);
// Each variable the script assigned since LoadScriptVariables of the same zone goes to its field through
// the Put procedure of its type, even when equal to what it read; a Null integer field whose variable
// holds 0 stays Null; a variable the script did not assign leaves its field as it was.
void StoreScriptVariables(TFilterScript &script, TImpZone &zone);
// "value" := CurrentHelperValue(), and back.
void LoadHelperValue(TFilterScript &script);
void StoreHelperValue(TFilterScript &script);

// --- Running ------------------------------------------------------------------------------------------------
// Runs the main block: true on success; false with *error set for a failed run; EImporterException for
// an endless loop. A script that was only recorded (no compiler plugged in) fails to run.
bool ExecuteFilterScript(TFilterScript &script, QString *error = nullptr);
bool RunFileScript(TFilterScript &script, QString *error = nullptr);
bool RunZoneScript(TFilterScript &script, TImpZone &zone, QString *error = nullptr);
bool RunHelperScript(TFilterScript &script, QVariant &value, QString *error = nullptr);

// --- Plugging into the engine -------------------------------------------------------------------------------
// The TImportRun::ScriptRunner: file scripts with no current zone, zone scripts on their zone with the
// variable exchange (onopen too, so it never sees stale variables), helpers on the run's current zone.
// The zone a script leaves current (reload) becomes the run's current zone.
bool RunFilterScriptOfKind(TImporter &engine, TFilterScript &script, impScriptKind kind, TImpZone *zone,
                           QVariant *value, QString &error);
// Scripts of the engine compiled by the host, and every DoImport of it running them through the host.
void InstallFilterScriptHost(TImporter &engine);
