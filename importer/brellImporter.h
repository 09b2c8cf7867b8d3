#pragma once
// The import engine: the model an import filter is loaded into, and the interface its host drives.
//
// Host calling order: construct a TImporter; AddLevel for each record level; AddFieldDef for each field
// the host stores; AddGlobalField for each value shared with scripts; LoadFilter once; ResetFileNames and
// AddFileName per file; DoImport once; then destroy the engine. An engine serves one filter and one run.
//
// Ownership: the engine owns its lists and everything in them; zones own their fields and conditions,
// fields own their helpers. Field definitions, levels, lookup tables and sub-zones are shared by plain
// pointers; compiled scripts by shared pointers (a clone shares its source's scripts).
//
// Name comparisons: "ASCII case" below means only the letters a-z/A-Z are folded; accented letters must
// match exactly.

#include "importer/FilterScript.h"
#include "importer/ImpTypes.h"
#include "importer/ImpValue.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class TImporter;
class TImpZone;
class TImpZoneField;
class TImportRun;

// Owning list: frees its items when they are removed or when the list is freed.
template <class T> class TImpOwnedList
{
public:
    int Add(std::unique_ptr<T> item) { fItems.push_back(std::move(item)); return int(fItems.size()) - 1; }
    T *Add(T *item) { fItems.emplace_back(item); return item; } // takes ownership
    T *GetItem(int index) const { return fItems.at(size_t(index)).get(); }
    T *Items(int index) const { return GetItem(index); }
    T *operator[](int index) const { return GetItem(index); }
    void SetItem(int index, std::unique_ptr<T> value) { fItems.at(size_t(index)) = std::move(value); }
    int Count() const { return int(fItems.size()); }
    void Delete(int index) { fItems.erase(fItems.begin() + index); }
    void Clear() { while (!fItems.empty()) fItems.pop_back(); } // last first
    int IndexOf(const T *item) const
    {
        for (size_t i = 0; i < fItems.size(); ++i)
            if (fItems[i].get() == item)
                return int(i);
        return -1;
    }

    struct iterator
    {
        typename std::vector<std::unique_ptr<T>>::const_iterator it;
        T *operator*() const { return it->get(); }
        iterator &operator++() { ++it; return *this; }
        bool operator!=(const iterator &o) const { return it != o.it; }
    };
    iterator begin() const { return {fItems.begin()}; }
    iterator end() const { return {fItems.end()}; }

private:
    std::vector<std::unique_ptr<T>> fItems;
};

// --- Callbacks ---------------------------------------------------------------------------------------
// Sender is the engine, or nullptr for lines the host writes itself.
using TImporterLogCallback = std::function<void(TImporter *Sender, const QString &AMessage, bool IsDebug, int AIndent)>;
using TImporterProgressCallback = std::function<void(TImporter *Sender, impProgressEventType pet)>;
using TImporterPostCallback = std::function<void(TImporter *Sender, TImpZone *AZone)>;
using TImporterReloadCallback = std::function<bool(TImporter *Sender, TImpZone *AZone, int ASerial)>;
using TImporterResaveCallback = std::function<void(TImporter *Sender, TImpZone *AZone)>;
// Called while each filter script is compiled, so the host can register more script functions.
using TImporterAddCodeCallback = std::function<void(TImporter *Sender, TFilterScript *Script)>;

// --- Model ---------------------------------------------------------------------------------------------

class TImpLevel
{
public:
    TImpLevel(const QString &name, TImpLevel *parent) : fname(name), fParent(parent) { ResetRunTimeData(ireNewFile); }
    void ResetRunTimeData(impResetEvent ire) { AtLeastOneZoneOk = false; }

    QString fname;
    TImpLevel *fParent = nullptr;
    int Serial = 0;              // current record, counted from 1 over all files of one run
    int LastSerialPosted = 0;
    bool AtLeastOneZoneForThisLevel = false; // set by the filter reader
    bool AtLeastOneZoneOk = false;
    bool MustBeClosed = false;
};

// Where a global value lives: a variant, or a plain value of its type (a date as a day count double).
using TImpGlobalStorage = std::variant<QVariant *, QString *, int *, double *, bool *>;

class TImpGlobalField
{
public:
    QString fname; // lower case
    impFieldType ftype = iftNull;
    TImpGlobalStorage fValuePtr;
    bool IsVariant = false;
};

class TImpTransformer
{
public:
    impSectionType ASection = istBody;
    QString AFind;       // regular expression with its optional "!" or "/i/" prefix
    QString AReplace;
    QString AReplaceAll;
    impTransformerActions Action = itaNone;
};

class TImpOption
{
public:
    QString fname; // lower case
    impFieldType ftype = iftString;
    bool required = false;
    QString checkregex;
    QVariant defaultvalue;
    QVariant value; // what scripts read; the loader puts the default in force
    QString desc, hint, desc_en, hint_en;
};

class TImpFieldDef
{
public:
    QString fname; // lower case, unique among the definitions
    impFieldType ftype = iftString;
    TImpLevel *flevel = nullptr; // none for the columns of table zones
    void *fFieldLink = nullptr;  // host storage handle, given back untouched
    QString fFieldName;          // host field name, for hosts that bind by name
    int fMaxLength = 0;          // 0 = no limit
    bool IsStorable() const { return fFieldLink != nullptr || !fFieldName.isEmpty(); }
};

// Keys in insertion order, compared without regard to case (accented letters included).
class TImpLookupTable
{
public:
    QString FName;
    impFieldType fValueType = iftString;
    QList<std::pair<QString, QVariant>> FList;

    int IndexOf(const QString &Name) const;
    QVariant GetValue(const QString &AName) const;
    void SetValue(const QString &AName, const QVariant &AValue);
    int GetCount() const { return int(FList.size()); }
    void Clear() { while (!FList.isEmpty()) FList.removeLast(); }
};

class TImpHelper
{
public:
    TImpZoneField *fParentZoneField = nullptr;
    impHelpersWhen fWhen = hwNone;
    impHelpersType fType = htRegex;
    QString fFind;
    QString fReplace; // also the separator of htConcat
    QString fReplaceElse;
    QString fSplitChars;
    QString fSplitCount; // evaluated at run time ("%zg%" allowed)
    bool fSplitDefaultTo1 = false;
    QChar fPadChar;
    int fPadLength = 0;
    QString fUDName;
    bool fKeepIfLookupFail = false;
    QString fTable, fKeyField, fValueField;
    QString fLogPrefix;
    TImpLookupTable *fLookup = nullptr;          // shared with the engine's list
    TImpZoneField *fSecondZoneField = nullptr;   // htConcat: the field appended
    TFilterScriptPtr OnHlpProg;                  // htCode
};

class TImpSubZone
{
public:
    QString fname;
    int fCol = 0;
    QString fRegex;
    bool fSkipLine = false;
};

class TImpZoneField
{
public:
    TImpZoneField();
    ~TImpZoneField();

    // Filter configuration.
    TImpFieldDef *fFieldDef = nullptr;
    TImpZone *fZone = nullptr;
    int fOriginalStart = 0; // column or position; -1 by header, -2 relative to another field, -3 alternatives
    int fLength = 0;        // fixed-width slice length, 0 = none
    QString fCol;           // as written in the filter
    QString fghregex;
    impCheckType fCheckType = ctNone;
    QString fCheckRegex;    // a leading "!" negates it
    QString fSaveRegex;
    impFailAction fOnFail = faNull;
    QString fOnFailMessage; // "%s" stands for the value
    QString fIsActiveCol, fIsActiveRegex;
    int fIsActiveStart = 0, fIsActiveLength = 0, fIsActiveRowDelta = 0; // start -1 by header, -2 relative
    bool fIsSticky = false;
    bool fExcludeZone = false;
    QVariant forcedvalue;  // Null = none
    QVariant defaultvalue; // Null = none
    TImpOwnedList<TImpHelper> fHelpers;
    bool ReadAsString = false;
    bool Optional = false;
    bool keepcrlf = false;
    bool FillBeforeHeadersFound = false;
    impKeyType KeyType = ktNone;
    bool AllowEmptyPKey = false;
    QString fCodeType;
    TImpSubZone *fSubZone = nullptr;

    // Run state.
    bool ghfound = false;
    int fStart = 0;
    QVariant Value, OldValue, LastLineValue;
    // The last value a record closed with that was neither Null nor an empty text. Most records close
    // with one, and then it is OldValue itself: no copy is made, so OldValue's text buffer stays free
    // for the next value. Whatever changes OldValue but CloseRecord calls KeepLastNonEmpty first.
    const QVariant &LastNonEmptyValue() const { return fLastNonEmptyIsOld ? OldValue : fLastNonEmpty; }
    void SetLastNonEmptyValue(const QVariant &v)
    {
        fLastNonEmpty = v;
        fLastNonEmptyIsOld = false;
    }
    void KeepLastNonEmpty()
    {
        if (fLastNonEmptyIsOld) {
            fLastNonEmpty = OldValue;
            fLastNonEmptyIsOld = false;
        }
    }
    // The line's value between its check and its entry into Value.
    QVariant Pending;
    // The value OldValue let go: its text buffer or plain value is written over by the next value
    // (scripts may close a record in mid-line, so this is never Pending).
    QVariant Spare;
    // Where a text read from the file goes when the slot cannot take it (see ValueForZoneFieldInto).
    QString ReadBuffer;
    bool IsPostable = false;
    bool WasOnceValid = false;
    bool fWasDisabled = false;
    QVariant fLastNonEmpty;
    bool fLastNonEmptyIsOld = false;

    void ResetRunTimeData();
    // "zone.definition", the place named in messages.
    QString Place() const;
};

class TImpNewrecCondition
{
public:
    TImpZoneField *fField = nullptr;
    impNewrecConditionType fType = nrctAlways;
    QString fregex;
    int NthLineModulo = 0;
};

// The in-memory table a table zone fills: one column per field, rows of values.
class TImpMemTable
{
public:
    struct Column { QString name; impFieldType type = iftString; int width = 200; bool required = false; };
    QVector<Column> columns;
    QVector<QVector<QVariant>> rows;
    bool active = false;

    int ColumnIndex(const QString &name) const; // ASCII case ignored; -1 when absent
    void Open() { rows.clear(); active = true; }
    void Empty() { rows.clear(); }
};

class TImpTable
{
public:
    QString fname; // the table zone's name
    TImpMemTable vt;
};

class TImpZone
{
public:
    explicit TImpZone(TImporter *importer) : fImporter(importer) {}
    ~TImpZone();

    // Configuration.
    QString fname;
    TImpLevel *fLevel = nullptr;
    int fStart = 0; // the zone's column; -1 = found by its header
    QString fCol, fghregex;
    TImpOwnedList<TImpZoneField> fFields;
    impNewrecOperator fNewrecOperator = nroAnd;
    TImpOwnedList<TImpNewrecCondition> fNewrecConditions;
    impZoneType fZoneType = ztData;
    TImpZone *fParent = nullptr;
    TFilterScriptPtr OnOpenProg, OnPostProg;
    QString fIsActiveCol;
    int fIsActiveRowDelta = 0;
    QString fIsActiveRegex;
    int fIsActiveStart = 0, fIsActiveLength = 0;
    bool fHasStorableFields = false;
    TImpSubZone *fSubZone = nullptr;
    bool fIsClone = false;
    QString fZoneGroupIdentifier;
    TImporter *fImporter = nullptr;

    // Run state.
    bool ghfound = false, isvalid = false, isopen = false, IgnoreCurrentRec = false;
    bool ZoneIsActive = true, ZoneIsExcluded = false;
    QString fActiveZoneGroupIdentifier;
    TImpTable *fImpTable = nullptr;

    // The field whose definition name equals AName (ASCII case ignored); nullptr when none.
    TImpZoneField *FindField(const QString &AName) const;
    void ResetRunTimeData(impResetEvent ire);
    void CloseRecord(bool AKeepValues);
    void CheckValidity();
    void CloneFrom(const TImpZone *ASource, bool AWithHelpers);
    bool IsLevelNone() const;
};

// --- Lists ---------------------------------------------------------------------------------------------
class TImpLevelList : public TImpOwnedList<TImpLevel>
{
public:
    TImpLevel *FindLevel(const QString &LevelName) const; // exact
};
class TImpFieldDefList : public TImpOwnedList<TImpFieldDef>
{
public:
    TImpFieldDef *findByName(const QString &AName) const; // lower-cased argument, exact
};
class TImpGlobalFieldList : public TImpOwnedList<TImpGlobalField>
{
public:
    TImpGlobalField *findByName(const QString &AName) const; // lower-cased argument, exact
};
class TImpOptionList : public TImpOwnedList<TImpOption>
{
public:
    TImpOption *findByName(const QString &AName) const; // lower-cased argument, exact
};
class TImpZoneList : public TImpOwnedList<TImpZone>
{
public:
    TImpZone *FindZoneByName(const QString &AName) const; // ASCII case ignored
};
class TImpTableList : public TImpOwnedList<TImpTable>
{
public:
    TImpTable *FindTableByName(const QString &AName) const; // ASCII case ignored
};
class TImpSubZoneList : public TImpOwnedList<TImpSubZone>
{
public:
    TImpSubZone *FindsubZoneByName(const QString &AName) const; // ASCII case ignored
};
class TImpLookupTablesList : public TImpOwnedList<TImpLookupTable>
{
public:
    TImpLookupTable *FindExact(const QString &AName) const; // exact, first match
};
using TImpTransformerList = TImpOwnedList<TImpTransformer>;

// --- Engine --------------------------------------------------------------------------------------------
class TImporter
{
public:
    TImporter();
    ~TImporter();
    TImporter(const TImporter &) = delete;
    TImporter &operator=(const TImporter &) = delete;

    // Registration (EImporterException on a duplicate; the engine is left as it was).
    TImpLevel *AddLevel(TImpLevel *AParent, const QString &AName);
    TImpFieldDef *AddFieldDef(TImpLevel *ALevel, const QString &AName, impFieldType AType, void *ALink, int AMaxLength);
    TImpFieldDef *AddFieldDef(TImpLevel *ALevel, const QString &AName, impFieldType AType, const QString &AFieldName,
                              int AMaxLength);
    // The storage is reset first: a variant to "" / 0 / currency 0 / false by type; a plain one to "", 0,
    // 0.0, false. A plain storage must match the type (int for integers, double for floats and dates).
    TImpGlobalField *AddGlobalField(const QString &AName, impFieldType AType, TImpGlobalStorage ALink);

    // Reads a filter file into the model (filter reader). EImporterException for a refused filter,
    // EConvertError for a default value the conversions refuse, EFilterFileError for an unreadable file
    // (after showing "Erreur à la lecture de %s : %s").
    void LoadFilter(const QString &AFileName);
    // The same from the document's bytes (AFileName names it in messages).
    void LoadFilterFromData(const QByteArray &AData, const QString &AFileName);

    void ResetFileNames() { FFilenames.clear(); }
    void AddFileName(const QString &AFileName) { FFilenames.append(AFileName); }

    // Runs the import over FFilenames and hands each record to AOnPost (importer/ImportRun.h holds the
    // run). CheckOnly stops at the first sheet whose headers are all found; AMaxLigne > 0 limits each
    // sheet to its first lines. EImporterException ends the run, its message naming the place.
    impProcessResultStatus DoImport(bool CheckOnly, int AMaxLigne, TImporterLogCallback AOnLog,
                                    TImporterProgressCallback AOnProgress, TImporterPostCallback AOnPost,
                                    TImporterReloadCallback AOnReload = {}, TImporterResaveCallback AOnResave = {});
    // Called with the run before it starts: the script host sets its script runner there.
    std::function<void(TImportRun &)> OnPrepareRun;
    // The run in progress, nullptr outside DoImport (the script host reads its current zone).
    TImportRun *CurrentRun = nullptr;

    // Scripts are compiled through this compiler; by default the engine's own recording stand-in.
    void SetScriptCompiler(IFilterScriptCompiler *compiler) { fScriptCompiler = compiler ? compiler : &fStandInCompiler; }
    IFilterScriptCompiler *ScriptCompiler() const { return fScriptCompiler; }
    TFilterScriptPtr CompileFilterScript(const QString &AName, const QString &AText);

    // Writes a line to the log callback when one is set.
    void Log(const QString &AMessage, bool IsDebug = false, int AIndent = 0);

    // Internal lists (the engine and its run).
    TImpFieldDefList FieldDefs;
    TImpLevelList Levels;
    TImpGlobalFieldList GlobalFields;
    TImpSubZoneList SubZones;
    TImpTransformerList Transformers;
    TImpTableList Tables;

    // Reader settings.
    QChar csvDelim;                // QChar(0) = detect
    QString PossibleDelim;         // candidates for detection
    std::optional<QChar> strsep;   // quote character of delimited files; none = no quoting
    impEngine Engine = eeFileRead;
    impEngine xlsEngine = eeCx;
    QString Encoding = QStringLiteral("UTF8");
    // Run flags.
    bool SomeheadersFound = false, SomeDataPosted = false;
    // Filter flags.
    bool ReconcileLines = false, RemoveNulls = false, Unquote = false, FirstMatchingZoneOnly = false;
    TFilterScriptPtr OnBOFProg, OnEOFProg;
    // Lines of a text file being read.
    QStringList sl;
    // Run position.
    int MaxSheetIndex = 0, SheetIndex = 0;
    int FirstLineNumberAfterHeaders = -1;
    bool AllGlobalHeadersFound = false, AbortTab = false, AbortFile = false, SheetSwitchTriggered = false;
    impFileType RealFileType = ftExcel;
    TImpSubZone *CurrentSubZone = nullptr;
    bool SubZoneFoundStopProcessingLine = false;
    impTransformerActions TransformerAction = itaNone;
    int zsr_lastlinenumber = -1;
    QString zsr_lastline;
    // Callbacks (an unset callback is skipped).
    TImporterLogCallback OnLog;
    TImporterProgressCallback OnProgress;
    TImporterPostCallback OnPost;
    TImporterReloadCallback OnReload;
    TImporterResaveCallback OnResave;

    // Public: the host may read and write these.
    QStringList FFilenames;
    TImpLookupTablesList LookupTables;
    TImpOptionList Options;
    impFileType FileType = ftExcel;
    TImpZoneList Zones;
    int MaxHeader = 20;
    int currFilenumber = 0;
    int MaxLigne = -100;
    int currligne = -1;
    QString status_action;
    QString status_tabname;
    impProcessResultStatus status_lastresult = prsOk;
    QString status_lasterror;
    bool UserAbort = false;
    bool FatalError = false;
    int StartAtLine = -1;
    int SubSheetIndex = 0;
    TImporterAddCodeCallback OnAddCode;

    // The level "none", registered at creation.
    TImpLevel *LevelNone() const { return fLevelNone; }

private:
    TRecordingScriptCompiler fStandInCompiler;
    IFilterScriptCompiler *fScriptCompiler = &fStandInCompiler;
    TImpLevel *fLevelNone = nullptr;
};
