#pragma once
// The run of an import: a loaded filter applied to the files of a TImporter, records handed to the host.
//
// TImportRun holds what one run needs beyond the model: the readers of the current file, the compiled
// patterns, the line cache. TImporter::DoImport builds one and runs it; tests may drive one directly.
// The run is synchronous on the caller's thread; the host keeps its interface alive from OnProgress.
//
// Errors that end the run are EImporterException; their message ends with the place where the run
// stood ("fichier", "onglet", "ligne", "champ").

#include "importer/FilterPattern.h"
#include "importer/brellImporter.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace workbook {
class Workbook;
class SheetRows;
class MappedTextFile;
class TextLineReader;
struct Cell;
}

// What a filter script run is for: the variables exchanged around it depend on it.
enum class impScriptKind { BOF, EOF_, OnOpen, OnPost, Helper };

// Runs one compiled filter script. `zone` is the zone whose fields are exchanged (none for BOF/EOF);
// for Helper, `value` is the helper value exchanged through the script variable "value". Returns
// false with the error text ("text at proc.pos") when the script failed.
using TImpScriptRunner = std::function<bool(TImporter &engine, TFilterScript &script, impScriptKind kind,
                                            TImpZone *zone, QVariant *value, QString &error)>;

class TImportRun
{
public:
    explicit TImportRun(TImporter &engine);
    ~TImportRun();
    TImportRun(const TImportRun &) = delete;
    TImportRun &operator=(const TImportRun &) = delete;

    // Scripts are run through this; without one, a script is logged as not run (a script failure).
    TImpScriptRunner ScriptRunner;
    // Detail lines (IsDebug true) are built only when set: a host that hides them saves their cost.
    bool DebugLog = true;

    impProcessResultStatus DoImport(bool CheckOnly, int AMaxLigne, TImporterLogCallback AOnLog,
                                    TImporterProgressCallback AOnProgress, TImporterPostCallback AOnPost,
                                    TImporterReloadCallback AOnReload, TImporterResaveCallback AOnResave);

    // --- Pieces of the run, public for the tests ------------------------------------------------------
    // Input sources.
    static QChar DetectDelimiter(const QString &sample, const QString &candidates);
    // The line (from 1) holding the file's first byte sequence that is not UTF-8, 0 when all of it is,
    // -1 when the file cannot be read here (its reader says why). A file that begins with a UTF-16 byte
    // order mark is read as UTF-16 whatever the filter says: 0.
    static qint64 FirstInvalidUtf8Line(const QString &path);
    static QString ReconcileCsvText(const QString &text);
    static QString ReconcileFixText(const QString &text);
    static QString RemoveNulChars(const QString &line);
    static int CountCsvFields(const QString &line, QChar sep, QChar quote);
    void ApplyTransformersTo(QString &line, impTransformerActions &action);
    // Cell access on the current line (currligne).
    QVariant GetStringAtPos(int Start, int Length, int RowDelta, bool KeepCrLf);
    QString UnquoteValue(const QString &text) const;
    QVariant ValueForZoneField(TImpZoneField *F);
    // The same value written into out, reusing the text buffer out holds when it is its own.
    void ValueForZoneFieldInto(TImpZoneField *F, QVariant &out);
    bool TestRegexAt(TImpZone *zone, const QString &expression, int Start, int Length, int RowDelta,
                     impHelpersWhen phase, const TImpOwnedList<TImpHelper> *helpers);
    int ColumnCount();
    // Logs each zone's state (why it is invalid).
    void DumpZones();
    // Value helpers.
    QVariant ApplyHelpers(TImpZone *zone, impHelpersWhen phase, const TImpOwnedList<TImpHelper> *helpers,
                          QVariant value);
    // Inline: it is asked twice for every field of every line, and most fields have no helper.
    static bool HasHelpersFor(const TImpOwnedList<TImpHelper> *helpers, impHelpersWhen phase)
    {
        if (phase == hwNone || !helpers)
            return false;
        for (TImpHelper *h : *helpers)
            if (h->fWhen == phase)
                return true;
        return false;
    }
    // The same on the value in place (a failing helper leaves it part-way).
    void ApplyHelpersTo(TImpZone *zone, impHelpersWhen phase, const TImpOwnedList<TImpHelper> *helpers,
                        QVariant &value)
    {
        if (HasHelpersFor(helpers, phase))
            ApplyHelperChain(zone, phase, helpers, value);
    }
    void ApplyHelperChain(TImpZone *zone, impHelpersWhen phase, const TImpOwnedList<TImpHelper> *helpers,
                          QVariant &value);
    // A filter pattern with its "!" and "/i/" prefixes resolved (they do not combine). Compiled
    // patterns live as long as the run: the pointer stays valid.
    // `first`: for a pattern "^" and a letter or digit that must be there, that character, so that
    // most lines are told apart without running the expression (ASCII case ignored when `ci`).
    // A pattern answered without the expression engine: an optional "^", then letters, digits, plain
    // punctuation and bracket classes of them (ranges, \d \s \w, \xhh, \x{hhhh}), each once or a fixed
    // {n} times, then an optional final "$". Subjects with surrogates, and beyond ASCII when case is
    // ignored, are left to the engine (code points and Unicode case folding).
    struct TQuickPattern
    {
        enum Answer { No, Yes, Unknown };
        // False when the pattern is not that simple.
        bool compile(QStringView pattern, bool caseInsensitive);
        Answer answer(QStringView text) const;

    private:
        struct TClass
        {
            quint64 ascii[2] = {0, 0};
            std::vector<char16_t> wide; // characters beyond ASCII, case kept
            bool has(char16_t c) const;
        };
        std::vector<TClass> fPositions; // one class per subject character
        bool fStart = false, fEnd = false, fCi = false;
        bool fits(QStringView text, qsizetype at) const;
    };
    struct TCompiledRegex
    {
        QRegularExpression re;
        TQuickPattern quick;
        bool hasQuick = false;
    };
    struct TestPattern
    {
        const QRegularExpression *re = nullptr;
        const TQuickPattern *quick = nullptr;
        bool negate = false;
        char16_t first = 0;
        bool ci = false;
        bool matches(QStringView text) const; // the expression's own answer, "!" left aside
    };
    TestPattern CompileTest(const QString &expression);
    // A field's check pattern: "!" negates a pattern of two characters or more, "/i/" may follow it.
    TestPattern CheckPattern(const QString &expression);
    const QRegularExpression &Regex(const QString &pattern, bool caseInsensitive)
    {
        return Compiled(pattern, caseInsensitive).re;
    }
    const TCompiledRegex &Compiled(const QString &pattern, bool caseInsensitive);
    // "$1" and "\1" groups, "$$" and "\\" for the characters themselves.
    static QString RegexReplace(const QString &text, const QRegularExpression &re, const QString &replacement);
    // PCRE checks every subject for broken UTF-16 before matching, a scan as long as the text: a text
    // without surrogates cannot be broken, so it is matched without that check (same result).
    static QRegularExpression::MatchOptions SubjectOptions(QStringView text);
    static bool Matches(const QRegularExpression &re, QStringView text)
    {
        return CheckedMatch(re.match(text, 0, QRegularExpression::NormalMatch, SubjectOptions(text)), re).hasMatch();
    }
    // The same from an iteration already started on `text` (its first match not yet taken).
    static QString RegexReplace(const QString &text, const QRegularExpression &re, QRegularExpressionMatchIterator &it,
                                const QString &replacement);

    // The zone whose script runs (GetString and the other script functions read its fields).
    TImpZone *CurrentZone() const { return fCurrentZone; }
    void SetCurrentZone(TImpZone *zone) { fCurrentZone = zone; }

    // The delimiter in force for the current file (the filter's, or the one detected in this file).
    QChar CurrentDelimiter() const { return fDelim; }
    // The place where the run stands, for messages: "fichier x, onglet y, ligne n, champ z.f".
    QString PlaceText() const;

private:
    TImporter &E;

    // Driver.
    void ProcessTab(bool CheckOnly);
    void ResetRunState(impResetEvent ire);
    void RunScript(const TFilterScriptPtr &script, impScriptKind kind, TImpZone *zone, QVariant *value);
    void SetGlobal(const QString &name, const QString &value);
    void Progress(impProgressEventType pet);
    // Input sources.
    void OpenImportFile(const QString &fileName);
    void CloseReaders();
    QString RawLine(int row);
    QString StreamGetLine(int ALineNumber);
    const QString &TransformedLine(int row)
    {
        // Asked for every field of every line: the cached line is answered inline.
        if (row == fCacheRow && fCacheHeaders == E.AllGlobalHeadersFound)
            return fCacheLine;
        return ReadTransformedLine(row);
    }
    const QString &ReadTransformedLine(int row);
    impTransformerActions LineTransformerAction(int row);
    // Field Start (1-based) of a delimited line, as a view into the line cache: valid until the
    // next line is fetched. `whole` is the string the view covers entirely, when there is one.
    void LineField(int row, int Start, QStringView &view, const QString *&whole)
    {
        TransformedLine(row);
        if (!fCacheFieldsValid)
            SplitCachedLine();
        view = QStringView();
        whole = nullptr;
        if (fCacheQuoted) {
            if (Start >= 1 && Start <= fCacheFields.size()) {
                whole = &std::as_const(fCacheFields)[Start - 1];
                view = *whole;
            }
            return;
        }
        const qsizetype count = qsizetype(fCacheSeps.size()) + 1;
        if (Start < 1 || Start > count)
            return;
        const qsizetype i = Start - 1;
        const qsizetype first = i == 0 ? 0 : fCacheSeps[size_t(i - 1)] + 1;
        const qsizetype end = i == count - 1 ? fCacheLine.size() : fCacheSeps[size_t(i)];
        view = QStringView(fCacheLine).sliced(first, end - first);
        if (count == 1)
            whole = &fCacheLine;
    }
    // The cached line's field places (or its fields, when it has quotes).
    void SplitCachedLine();
    void InvalidateLineCache() { fCacheRow = -2; }
    int TextLineCount();
    // Cell access. The text at a position without copying it: `view` points into the line cache,
    // the sheet's row or `built`, so it is read before any other line or row is fetched.
    struct TCellText
    {
        bool null = true;
        QStringView view;
        const QString *whole = nullptr; // the string view covers entirely: shared instead of copied
        QString built;                  // the text when it had to be changed (reconciled line breaks)
        QString string() const { return whole ? *whole : view.toString(); }
    };
    void CellTextAt(int Start, int Length, int RowDelta, bool KeepCrLf, TCellText &out)
    {
        // A delimited line read plainly (no unquoting, no reconciled breaks, no detail log): inline.
        const int row = E.currligne + RowDelta;
        if (E.RealFileType == ftCSV && row >= 0 && !E.Unquote && !E.ReconcileLines && !(DebugLog && E.OnLog)) {
            out.null = false;
            LineField(row, Start, out.view, out.whole);
            return;
        }
        CellTextAtAnyReader(Start, Length, RowDelta, KeepCrLf, out);
    }
    void CellTextAtAnyReader(int Start, int Length, int RowDelta, bool KeepCrLf, TCellText &out);
    const workbook::Cell *CellAt(int Start, int row);
    QVariant ReadFloatAt(int Start, int Length, const QVariant &v);
    QVariant ReadIntegerAt(int Start, int Length, const QVariant &v);
    QVariant ReadDateAt(int Start, int Length, const QVariant &v);
    QVariant ReadBooleanAt(int Start, int Length, const QVariant &v);
    QString TextAt(int Start, int Length);
    // Header search and validity.
    void SearchHeaders();
    void ComputeZonesValidity();
    void RemoveZone(TImpZone *zone);
    void HeadersFoundPass();
    void SettleEarlyValues(TImpZone *zone);
    // Line analysis.
    void AnalyzeLine(TImpZone *zone);
    void UpdateZoneActive(TImpZone *zone);
    void DetectSubZone();
    bool ConditionValue(TImpZone *zone, TImpNewrecCondition *c);
    void CloseLevels(TImpLevel *level);
    // Field filling.
    void FillZoneWithData(TImpZone *zone, bool beforeHeaders);
    // A readasstring field's text converted to its definition's type (EConvertError for an impossible
    // date); a text that does not convert is noted and gives Null.
    void ConvertReadAsString(const TImpZoneField *f, QVariant &v);
    // A typed conversion of `text` for field F gave `result`: a Null from a text that holds something
    // other than the null marker is a value that did not convert. The first of a field in a file is
    // journalled with its line and text, the others counted (a line read twice, by a record condition
    // and the filling, counts once) and journalled as a number at the end of the file.
    void NoteConversion(const TImpZoneField *F, const QVariant &result, QStringView text)
    {
        if (impIsNull(result) && !text.isEmpty())
            NoteUnconverted(F, text);
    }
    void NoteUnconverted(const TImpZoneField *F, QStringView text);
    void JournalUnconvertedCounts();
    // Level closing.
    void CloseLevel(TImpLevel *level, int indent);
    bool ZoneOpenChain(TImpZone *zone) const;
    bool SaveTestPasses(TImpZone *zone);
    // Helpers.
    void ApplyOneHelper(TImpZone *zone, TImpHelper *h, QVariant &value);
    static QString ReplaceZg(const QString &text, TImpZone *zone);
    [[noreturn]] void Fail(const QString &message);

    bool fCheckOnly = false;
    bool fAnyFieldHeader = false;
    impEngine fReader = eeFileRead;
    QChar fDelim;
    std::unique_ptr<workbook::Workbook> fBook;
    std::unique_ptr<workbook::SheetRows> fSheet;
    std::unique_ptr<workbook::MappedTextFile> fMap;
    std::unique_ptr<workbook::TextLineReader> fStream;
    int fStreamLineCount = -1;
    QString fFileName;
    QVariant fFilenameValue, fTabnameValue; // storage of the globals "filename" and "tabname"
    TImpZone *fCurrentZone = nullptr;        // the zone the scripts work on
    TImpZoneField *fCurrentField = nullptr;  // the field being read, for messages
    int fColumnCountRow = -2;
    int fColumnCount = 0;
    bool fAnyFileSkipped = false;
    QString fSkippedError;
    int fLastSwitchSheet = -1, fLastSwitchLine = -2;
    bool fScriptRunnerMissingLogged = false;
    struct TUnconverted
    {
        int count = 0;
        int sheet = -1, line = -1; // where the last one was
    };
    std::unordered_map<const TImpZoneField *, TUnconverted> fUnconverted; // per field, in the current file

    // The transformed line and its fields, computed once per line and header state. A line without
    // quotes keeps only where its separators stand; a quoted one its unquoted fields.
    int fCacheRow = -2;
    bool fCacheHeaders = false;
    QString fCacheLine;
    bool fCacheFieldsValid = false;
    bool fCacheQuoted = false;
    std::vector<qsizetype> fCacheSeps;
    QStringList fCacheFields;

    // Compiled patterns by text, held by pointer so that references stay valid as the caches grow:
    // [0] single-line, [1] case-insensitive; the filter's tests by their text with prefixes.
    QHash<QString, std::shared_ptr<const TCompiledRegex>> fRegexCache[2];
    QHash<QString, TestPattern> fTestCache;
    QHash<QString, TestPattern> fCheckCache;
    // The few patterns asked last, found by the filter string's own buffer before any hashing: the
    // memo holds a copy of the string, so the buffer it compares with cannot change or be reused.
    struct TPatternMemo
    {
        static constexpr int kSize = 4;
        QString keys[kSize];
        TestPattern patterns[kSize];
        int next = 0;
        const TestPattern *find(const QString &expression) const
        {
            for (int k = 0; k < kSize; ++k)
                if (keys[k].constData() == expression.constData() && keys[k].size() == expression.size()
                    && !expression.isEmpty())
                    return &patterns[k];
            return nullptr;
        }
        void add(const QString &expression, const TestPattern &p)
        {
            keys[next] = expression;
            patterns[next] = p;
            next = (next + 1) % kSize;
        }
    };
    TPatternMemo fTestMemo, fCheckMemo;
    // The last texts of a replacing helper and what it made of them: distributor files repeat the
    // same few values (platforms, offers), and the result depends on the text alone.
    struct TReplaceMemo
    {
        static constexpr int kSize = 8;
        QString find, replace, replaceElse; // the helper it was made for
        impHelpersType type = htRegex;
        const TCompiledRegex *compiled = nullptr; // of find, once looked up
        bool zoneGroup = false;                   // a replacement names "%zg%": results are not kept
        QString subjects[kSize], results[kSize];
        int size = 0, next = 0, lookups = 0, hits = 0;
    };
    // Node-based, so a memo stays where it is as others are added; the helpers asked last are found
    // without hashing.
    std::unordered_map<const TImpHelper *, TReplaceMemo> fReplaceMemo;
    const TImpHelper *fLastMemoHelper[4] = {};
    TReplaceMemo *fLastMemo[4] = {};
    int fLastMemoNext = 0;
    TReplaceMemo &ReplaceMemo(const TImpHelper *h);
    impTransformerActions fCacheAction = itaNone;
};
