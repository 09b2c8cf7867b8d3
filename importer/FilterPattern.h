#pragma once
// Regular expressions of filters: how the run prepares a pattern from what the filter wrote, how it
// compiles one, how a replacement names groups, and how a match that the engine gave up on is told
// from a "no match". The run and tarsel-filtercheck both go through here, so that a pattern the check
// accepts is one the run accepts.

#include <QRegularExpression>
#include <QString>

class TImporter;

// How a filter attribute's prefixes are read.
enum class impPatternForm {
    Test,      // tests at a cell (headers, activity, sub-zones, record conditions, transformers): a
               // leading "!" negates, or a leading "/i/" ignores case; they do not combine
    Check,     // field checks: "!" negates a pattern of two characters or more, "/i/" may follow it
    AsWritten, // helpers' find and saveif: no prefix has a meaning
};

struct TImpPattern
{
    QString pattern;
    bool negate = false;
    bool caseInsensitive = false;
};

// "%zg%" stands for a zone's zone-group identifier in header patterns and helper texts.
QString ReplaceZoneGroup(const QString &text, const QString &zoneGroup);

TImpPattern PrepareFilterPattern(const QString &expression, impPatternForm form);

// Case-insensitive, or single-line (the dot also matches line breaks). EImporterException
// "Expression régulière invalide ..." when it does not compile.
QRegularExpression CompileFilterPattern(const QString &pattern, bool caseInsensitive);

// A match the engine could not finish (its match limit, on patterns that backtrack without end) is
// not a "no match": EImporterException naming the pattern. Returns the match otherwise.
const QRegularExpressionMatch &CheckedMatch(const QRegularExpressionMatch &m, const QRegularExpression &re);
// The same for an iteration, whose next match is searched ahead: call after creating it, and after each
// next() with the match it gave and the subject's length (past a match that reaches the end there is
// nothing more to search, and the iterator says so by turning invalid too).
void CheckIteration(const QRegularExpressionMatchIterator &it);
void CheckIteration(const QRegularExpressionMatchIterator &it, const QRegularExpressionMatch &last,
                    qsizetype subjectLength);

// One match's replacement text. "$N", "${N}" and "\N" name group N; a second digit is read only when
// the pattern has that many groups (by its capture count); a group that took no part gives nothing;
// a group the pattern does not have gives nothing either; "$$" and "\\" stand for the characters
// themselves; anything else, a malformed "${...}" (no digits, a sign, no closing brace) included,
// stays as written.
QString ExpandReplacement(const QString &replacement, const QRegularExpressionMatch &m, int captureCount);

// Compiles every regular expression of a loaded filter as the run prepares it: zone and field header
// patterns ("%zg%" replaced as the header search does), activity tests, sub-zones, record conditions,
// raw-line transformers, field checks, saveif and the find of replacing helpers. EImporterException
// with the run's message for the first that does not compile.
void CheckFilterPatterns(const TImporter &engine);
