#pragma once
// Enumerations and the exception of the import engine. The order of every enumeration is significant:
// the filter reader and the run compare members, and callers may store them as numbers.

#include "platform/error/Error.h"

#include <QString>

enum impFieldType { iftString, iftInteger, iftFloat, iftBoolean, iftDate, iftNull };
enum impFileType { ftExcel, ftCSV, ftFix };
enum impEngine { eeXlsRW, eeCx, eeFileRead, eeMemoryMap, eeAuto, eeStreamReader };
enum impNewrecConditionType {
    nrctRegex, nrctAlways, nrctChange, nrctNever, nrctEmpty, nrctEveryNthLine, nrctNotEmpty
};
enum impNewrecOperator { nroAnd, nroOr };
enum impHelpersWhen {
    hwNone, hwAfterHeaderRead, hwAfterRead, hwBeforePost, hwUserDefined, hwBeforeCheckActive
};
enum impHelpersType {
    htRegex, htLower, htUpper, htTrim, htRound2, htRound8, htEval, htRegexEval, htRegexElse,
    htUserDefined, htLookup, htSplit, htLeftPad, htRightPad, htConcat, htCode, htLog, htTableLookup
};
enum impCheckType { ctNone, ctRegex, ctChange };
enum impFailAction { faNull, faEmpty, faIgnoreRec, faIgnoreZone, faIgnoreTab, faFatalError, faAbortFile };
enum impProgressEventType {
    petStatusupdate, petNewfile, petNewtab, petNewline, petHeadersFound, petNetworkTransfer, petEndFile,
    petEndTab
};
enum impProcessResultStatus {
    prsOk, prsUserAbort, prsHeadersNotFound, prsFatalError, prsNothingImported, prsFileLoadError
};
enum impKeyType { ktNone, ktPrimary, ktUnique, ktFallback };
enum impZoneType { ztNone, ztData, ztSheetSwitch, ztTable };
enum impResetEvent { ireNewFile, ireNewTab };
enum impSectionType { istHeaders, istBody, istHeadersOrBody };
enum impTransformerActions { itaNone, itaSkipLine };

// The faults of the engine and of the filter reader. Users write filters themselves, so the message
// is always the full text shown to them.
class EImporterException : public tarsel::Error
{
public:
    using Error::Error;
};

// A filter file that could not be opened or read (the reader shows it, then lets it go on to the host).
class EFilterFileError : public tarsel::Error
{
public:
    using Error::Error;
};

// Names used in messages and dumps ("csv", "ignorerec"...): the filter's own keywords where it has one.
QString impFieldTypeName(impFieldType t);
QString impEngineName(impEngine e);
QString impFileTypeName(impFileType t);
QString impNewrecConditionTypeName(impNewrecConditionType t);
QString impHelpersWhenName(impHelpersWhen w);
QString impHelpersTypeName(impHelpersType t);
QString impCheckTypeName(impCheckType t);
QString impFailActionName(impFailAction a);
QString impKeyTypeName(impKeyType k);
QString impZoneTypeName(impZoneType z);
QString impSectionTypeName(impSectionType s);
QString impProcessResultStatusName(impProcessResultStatus s);
