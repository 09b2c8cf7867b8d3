// Line analysis: sub-zones, zone activity, record conditions, sheet switches, then filling.

#include "importer/ImportRun.h"

#include "platform/text/Currency.h"

// The first sub-zone in list order whose regex matches wins. When none matches, CurrentSubZone
// keeps its value, so a sub-zone lasts over the following lines until another one is found.
void TImportRun::DetectSubZone()
{
    for (TImpSubZone *s : E.SubZones) {
        if (TestRegexAt(nullptr, s->fRegex, s->fCol, 0, 0, hwNone, nullptr)) {
            E.CurrentSubZone = s;
            E.SubZoneFoundStopProcessingLine = s->fSkipLine;
            return;
        }
    }
}

void TImportRun::UpdateZoneActive(TImpZone *zone)
{
    // Must come before the test below, which compares the zone's sub-zone with the one in force on
    // this very line.
    DetectSubZone();
    if ((zone->fSubZone && zone->fSubZone == E.CurrentSubZone) || zone->fIsActiveRegex.isEmpty())
        zone->ZoneIsActive = true;
    else
        zone->ZoneIsActive = TestRegexAt(zone, zone->fIsActiveRegex, zone->fIsActiveStart, zone->fIsActiveLength,
                                         zone->fIsActiveRowDelta, hwNone, nullptr);
}

// Works in two stages. The first switch settles the types that need no reading of the line,
// including nrctNotEmpty, which looks at the value already held. The types left over need a field
// and must pass that field's own activity regex before the second switch reads the line.
bool TImportRun::ConditionValue(TImpZone *zone, TImpNewrecCondition *c)
{
    TImpZoneField *f = c->fField;
    switch (c->fType) {
    case nrctAlways: return true;
    case nrctNever: return false;
    case nrctEveryNthLine:
        if (E.FirstLineNumberAfterHeaders < 0 || c->NthLineModulo <= 0)
            return false;
        return (E.currligne - E.FirstLineNumberAfterHeaders) % c->NthLineModulo == 0;
    case nrctNotEmpty: {
        if (!f)
            return false;
        QVariant v = f->Value;
        if (f->fIsSticky && impIsNull(v))
            v = f->OldValue;
        if (impIsNull(v))
            return false;
        // A numeric zero counts as empty, but a number still held as text is only tested for
        // length, so the text "0" counts as filled. For the remaining types, not being null is
        // enough.
        switch (f->fFieldDef->ftype) {
        case iftString: return !v.toString().isEmpty();
        case iftInteger:
        case iftFloat:
            if (v.metaType() == QMetaType::fromType<TCurrency>())
                return v.value<TCurrency>() != TCurrency();
            if (v.metaType().id() == QMetaType::QString)
                return !v.toString().isEmpty();
            return v.toDouble() != 0.0;
        default: return true;
        }
    }
    default: break;
    }
    if (!f)
        return false;
    fCurrentField = f;
    if (!f->fIsActiveRegex.isEmpty()
        && !TestRegexAt(zone, f->fIsActiveRegex, f->fIsActiveStart, f->fIsActiveLength, f->fIsActiveRowDelta,
                        hwBeforeCheckActive, &f->fHelpers))
        return false;
    switch (c->fType) {
    case nrctRegex:
        return TestRegexAt(zone, c->fregex, f->fStart, f->fLength, 0, hwAfterRead, &f->fHelpers);
    case nrctEmpty:
        return TestRegexAt(zone, QStringLiteral("^$"), f->fStart, f->fLength, 0, hwAfterRead, &f->fHelpers);
    case nrctChange: {
        QVariant v;
        // The value goes through reading, both helper stages and conversion so that it can be
        // compared with the stored one. An exception is logged, not passed on, and v keeps what
        // the last completed step gave it, or stays null if the reading itself failed.
        try {
            v = ValueForZoneField(f);
            v = ApplyHelpers(zone, hwAfterRead, &f->fHelpers, v);
            v = ApplyHelpers(zone, hwBeforePost, &f->fHelpers, v);
            // In the kind the record holds: a readasstring float is compared as a float, not as the
            // text "1,5" against the 1.5 stored.
            ConvertReadAsString(f, v);
        } catch (const EImporterException &e) {
            E.Log(QStringLiteral("Exception: zone %1, condition field %2, error %3").arg(zone->fname, f->fFieldDef->fname, e.message()),
                  false, 0);
        } catch (const EConvertError &e) {
            E.Log(QStringLiteral("Exception: zone %1, condition field %2, error %3").arg(zone->fname, f->fFieldDef->fname, e.message()),
                  false, 0);
        }
        // An empty reading is never a change, so a blank cell does not start a new record. A first
        // real value against a null field is one.
        if (impIsNull(v))
            return false;
        if (f->fFieldDef->ftype == iftString && v.toString().isEmpty())
            return false;
        if (impIsNull(f->Value))
            return true;
        return !(v == f->Value);
    }
    default: return false;
    }
}

// Conditions are judged while the fields still hold the earlier record; then that record is
// closed, and only then is the line filled in. Filling first would make nrctChange compare the
// line with itself. Child zones follow after their parent.
void TImportRun::AnalyzeLine(TImpZone *zone)
{
    if (!zone->isvalid)
        return;
    if (DebugLog)
        E.Log(QStringLiteral("AnalyzeLine(%1)").arg(zone->fname), true, 5);
    UpdateZoneActive(zone);
    // The flag is used up here: this zone skips its conditions and filling, while its children are
    // still visited and run DetectSubZone themselves.
    if (E.SubZoneFoundStopProcessingLine) {
        E.SubZoneFoundStopProcessingLine = false;
    } else if (zone->ZoneIsActive) {
        // With no conditions at all, "and" gives true and "or" gives false. Both loops stop as
        // soon as the outcome is fixed.
        bool result = zone->fNewrecOperator == nroAnd;
        for (TImpNewrecCondition *c : zone->fNewrecConditions) {
            const bool v = ConditionValue(zone, c);
            if (zone->fNewrecOperator == nroAnd) {
                result = result && v;
                if (!result)
                    break;
            } else {
                result = result || v;
                if (result)
                    break;
            }
        }
        fCurrentField = nullptr;
        if (result) {
            if (DebugLog)
                E.Log(QStringLiteral("All conditions met in zone %1, closing...").arg(zone->fname), true, 0);
            // CloseLevels has to run before IgnoreCurrentRec is reset, since CloseLevel reads that
            // flag to decide whether the finished record is dropped.
            CloseLevels(zone->fLevel);
            zone->IgnoreCurrentRec = false;
            if (zone->IsLevelNone() && zone->fZoneType == ztSheetSwitch) {
                E.SheetSwitchTriggered = true;
                E.Log(QStringLiteral("  SheetSwitch triggered on zone %1").arg(zone->fname), false, 0);
            }
        }
        // Runs whether or not a new record has begun, so later lines can add to the open record.
        if (zone->fZoneType != ztSheetSwitch && !E.UserAbort && !E.FatalError)
            FillZoneWithData(zone, false);
    }
    for (TImpZone *child : E.Zones)
        if (child->fParent == zone && child != zone)
            AnalyzeLine(child);
    if (DebugLog)
        E.Log(QStringLiteral("Exit AnalyzeLine(%1)").arg(zone->fname), true, -5);
}

// Raises the flag on all levels, since CloseLevel ignores a level without it. LevelNone and the
// levels below it are closed first, then the requested one; if that was already closed on the way
// down and its flag lowered, the second call returns at once.
void TImportRun::CloseLevels(TImpLevel *level)
{
    for (TImpLevel *l : E.Levels)
        l->MustBeClosed = true;
    CloseLevel(E.LevelNone(), 0);
    if (level != E.LevelNone())
        CloseLevel(level, 0);
}
