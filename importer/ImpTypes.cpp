/*
 * Turns members of the engine's enumerations into the words shown in messages and dumps. Each
 * function owns a static table indexed by the numeric value of the member and hands both to one
 * shared lookup. The tables are purely positional, so a member inserted in an enumeration needs
 * its word at the same position here, otherwise the words after it shift by one without any
 * compile error.
 */
#include "importer/ImpTypes.h"

namespace {
// N is deduced from the table, so the bound follows the table when a word is added. A value
// outside it does not fail but shows its number: section type 3, one past the last word, gives
// "?3", and -1 gives "?-1".
template <size_t N> QString pick(const char *const (&names)[N], int i)
{
    return (i >= 0 && size_t(i) < N) ? QString::fromLatin1(names[i]) : QStringLiteral("?%1").arg(i);
}
} // namespace

QString impFieldTypeName(impFieldType t)
{
    static const char *const n[] = {"string", "integer", "float", "boolean", "date", "null"};
    return pick(n, t);
}
QString impEngineName(impEngine e)
{
    static const char *const n[] = {"xlsrw", "cx", "fileread", "memorymap", "auto", "stream"};
    return pick(n, e);
}
QString impFileTypeName(impFileType t)
{
    static const char *const n[] = {"xls", "csv", "fix"};
    return pick(n, t);
}
QString impNewrecConditionTypeName(impNewrecConditionType t)
{
    static const char *const n[] = {"regex", "always", "change", "never", "empty", "everynthline", "notempty"};
    return pick(n, t);
}
QString impHelpersWhenName(impHelpersWhen w)
{
    static const char *const n[] = {"none", "afterheaderread", "afterread", "beforepost", "userdefined",
                                    "beforecheckactive"};
    return pick(n, w);
}
QString impHelpersTypeName(impHelpersType t)
{
    // Eighteen words for eighteen members; htLeftPad, at position 12, must find "lpad" at index
    // 12.
    static const char *const n[] = {"regex", "lowercase", "uppercase", "trim", "round2", "round8",
                                    "eval", "regexeval", "regexelse", "userdefined", "lookup", "split",
                                    "lpad", "rpad", "concat", "code", "log", "tablelookup"};
    return pick(n, t);
}
QString impCheckTypeName(impCheckType t)
{
    static const char *const n[] = {"none", "regex", "change"};
    return pick(n, t);
}
QString impFailActionName(impFailAction a)
{
    static const char *const n[] = {"null", "empty", "ignorerec", "ignorezone", "ignoretab", "fatalerror",
                                    "abortfile"};
    return pick(n, a);
}
QString impKeyTypeName(impKeyType k)
{
    static const char *const n[] = {"none", "primary", "unique", "fallback"};
    return pick(n, k);
}
QString impZoneTypeName(impZoneType z)
{
    static const char *const n[] = {"none", "data", "sheetswitch", "table"};
    return pick(n, z);
}
QString impSectionTypeName(impSectionType s)
{
    static const char *const n[] = {"header", "body", "header+body"};
    return pick(n, s);
}
QString impProcessResultStatusName(impProcessResultStatus s)
{
    static const char *const n[] = {"ok", "userabort", "headersnotfound", "fatalerror", "nothingimported",
                                    "fileloaderror"};
    return pick(n, s);
}
