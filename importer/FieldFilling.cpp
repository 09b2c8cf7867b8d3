// Field filling: each field's value on the current line, its check and failure action, then the
// values that passed entering the zone's record.

#include "importer/ImportRun.h"

#include "platform/messages/Messages.h"
#include "platform/text/Currency.h"

#include <QFileInfo>

#include <utility>

namespace {

// True only when impText gives a pointer, so callers may dereference impText(v) right after it.
bool IsText(const QVariant &v)
{
    return impText(v) && !impIsNull(v);
}

// A text cut to max characters, never inside a surrogate pair.
QString CutTo(const QString &s, int max)
{
    if (s.size() <= max)
        return s;
    int n = max;
    // With max 3 and a text of "ab" plus one surrogate pair (4 units), the unit at index 2 is a
    // high surrogate, so n drops to 2 and "ab" is returned. The n > 0 test keeps a max of 0 from
    // reading index -1.
    if (n > 0 && s[n - 1].isHighSurrogate())
        --n;
    return s.left(n);
}

// A named object, so that the choice of fname below binds a reference to an existing string
// instead of copying one for each field.
const QString kNoName;

} // namespace

// Works in two passes. The first reads, defaults and checks each field into Pending and lists the
// accepted ones in stored; the second converts them and moves them into Value, opening the record
// at the first non-empty one. An abort raised in the first pass therefore leaves every Value as it
// was. With beforeHeaders, positioned fields need FillBeforeHeadersFound and no record is opened.
void TImportRun::FillZoneWithData(TImpZone *zone, bool beforeHeaders)
{
    const int line = E.currligne + 1;
    // The fields whose value (in their Pending) enters the record once every field passed.
    QVarLengthArray<int, 50> stored;
    const int count = zone->fFields.Count();
    for (int i = 0; i < count; ++i) {
        if (E.AbortTab || E.AbortFile)
            break;
        TImpZoneField *f = zone->fFields[i];
        fCurrentField = f;
        const QString &fname = f->fFieldDef ? f->fFieldDef->fname : kNoName;
        // A field without a position on the line takes its forced value, else its default, and
        // skips the activity test, the hwAfterRead helpers and the check. With neither value it is
        // not stored, and Value stays as it is.
        if (f->fStart < 1) {
            if (!impIsNull(f->forcedvalue)) {
                f->Pending = f->forcedvalue;
                stored.push_back(i);
            } else if (!impIsNull(f->defaultvalue)) {
                f->Pending = f->defaultvalue;
                stored.push_back(i);
            }
            continue;
        }
        if (beforeHeaders && !f->FillBeforeHeadersFound)
            continue;
        // The test for a non-null fSubZone keeps a field without a sub-zone from matching when no
        // sub-zone is current. A match makes the field active without trying its regex.
        const bool inSubZone = f->fSubZone && f->fSubZone == E.CurrentSubZone;
        if (!f->fIsActiveRegex.isEmpty() && !inSubZone) {
            if (!TestRegexAt(zone, f->fIsActiveRegex, f->fIsActiveStart, f->fIsActiveLength, f->fIsActiveRowDelta,
                             hwBeforeCheckActive, &f->fHelpers)) {
                if (DebugLog && E.OnLog) {
                    const int saved = E.currligne;
                    // The current line is moved only while the tested text is read again for the
                    // log. It must be put back, since later reads and messages depend on it.
                    E.currligne += f->fIsActiveRowDelta;
                    const QString content = TextAt(f->fIsActiveStart, f->fIsActiveLength);
                    E.currligne = saved;
                    E.Log(QStringLiteral("Field %1.%2 : ActiveTestFailed, regex=%3, content=%4")
                              .arg(zone->fname, fname, f->fIsActiveRegex, content),
                          true, 0);
                }
                continue;
            }
        }
        if (DebugLog && E.OnLog) {
            if (inSubZone) {
                E.Log(QStringLiteral("Field %1.%2 : SubZone ok").arg(zone->fname, fname), true, 0);
            } else if (!f->fIsActiveRegex.isEmpty()) {
                const int saved = E.currligne;
                E.currligne += f->fIsActiveRowDelta;
                const QString content = TextAt(f->fIsActiveStart, f->fIsActiveLength);
                E.currligne = saved;
                E.Log(QStringLiteral("Field %1.%2 : ActiveTestOk, regex=%3, content=%4")
                          .arg(zone->fname, fname, f->fIsActiveRegex, content),
                      true, 0);
            }
        }
        QVariant &v = f->Pending;
        // The value is written over whatever the slot holds: the spare's text buffer or plain value
        // of the same kind is taken in place.
        if (f->Spare.data_ptr().typeInterface() && !v.data_ptr().typeInterface())
            v.swap(f->Spare);
        ValueForZoneFieldInto(f, v);
        // The order matters: the default comes after the helpers, so it also replaces a text that
        // a helper emptied, and before the check, so a default can fail the check like a value
        // that was read.
        ApplyHelpersTo(zone, hwAfterRead, &f->fHelpers, v);
        if (!impIsNull(f->defaultvalue) && ValueToText(v).isEmpty())
            v = f->defaultvalue;

        bool failed = false;
        if (f->fCheckType == ctRegex) {
            const TestPattern p = CheckPattern(f->fCheckRegex);
            QString other;
            const QString *text = impText(v);
            if (!text) {
                other = ValueToText(v);
                text = &other;
            }
            // Without negate, a match gives true == false, so the field passes. With negate, a
            // match gives true == true, so it fails.
            failed = p.matches(*text) == p.negate;
        } else if (f->fCheckType == ctChange) {
            // Here failing means that the value is the same as OldValue.
            failed = v == f->OldValue;
        }
        // The pattern named in a failure's log line, only built for it.
        const auto checkPattern = [this, f]() {
            switch (f->fCheckType) {
            case ctRegex: return CheckPattern(f->fCheckRegex).re->pattern();
            case ctChange: return f->fCheckRegex;
            default: return QString();
            }
        };

        if (failed) {
            bool keep = false;
            // Only faNull and faEmpty set keep: their replacement goes on to the second pass. The
            // other actions drop the value.
            switch (f->fOnFail) {
            case faNull:
                v = QVariant();
                keep = true;
                break;
            case faEmpty:
                v = (f->fFieldDef && f->fFieldDef->ftype == iftString) ? QVariant(QString()) : QVariant();
                keep = true;
                break;
            case faIgnoreZone:
                // Clearing isvalid below makes this run once, even if another field of the zone
                // fails in the same way. The loop goes on with the remaining fields, but outside
                // the beforeHeaders pass nothing is stored.
                if (zone->isvalid) {
                    E.Log(QStringLiteral("Ligne %1: faIgnoreZone pour %2.%3 - Valeur = %4")
                              .arg(line)
                              .arg(zone->fname, fname, ValueToText(v)),
                          false, 0);
                    zone->CloseRecord(true);
                    zone->isvalid = false;
                    zone->ZoneIsExcluded = true;
                    zone->ZoneIsActive = false;
                }
                break;
            case faFatalError:
                // A record already being ignored can no longer stop the file.
                if (!zone->IgnoreCurrentRec) {
                    E.FatalError = true;
                    E.AbortFile = true;
                }
                break;
            case faAbortFile:
                if (!zone->IgnoreCurrentRec)
                    E.AbortFile = true;
                break;
            case faIgnoreRec:
            case faIgnoreTab:
                if (!beforeHeaders) {
                    // Read before IgnoreCurrentRec is set below, so that only the first rejection
                    // of a record takes back its serial or abandons the tab.
                    const bool already = zone->IgnoreCurrentRec;
                    if (zone->isopen) {
                        zone->CloseRecord(true);
                        if (DebugLog)
                            E.Log(QStringLiteral("Ligne %1: CheckFail/IgnoreRec sur le champ %2 : Valeur=\"%3\" Regex=%4")
                                      .arg(line)
                                      .arg(fname, ValueToText(v), checkPattern()),
                                  true, 0);
                        // Gives back the number taken when the record was opened: with 7 as the
                        // last serial posted, opening made it 8, and returning to 7 lets the next
                        // record take 8 again.
                        if (!already && zone->fHasStorableFields && zone->fLevel)
                            zone->fLevel->Serial = zone->fLevel->LastSerialPosted;
                    }
                    if (f->fOnFail == faIgnoreTab && !already && zone->isvalid) {
                        zone->isvalid = false;
                        E.AbortTab = true;
                        E.Log(QStringLiteral("Ligne %1: faIgnoreTab pour %2.%3 - Valeur = %4")
                                  .arg(line)
                                  .arg(zone->fname, fname, ValueToText(v)),
                              false, 0);
                    }
                    if (DebugLog)
                        E.Log(QStringLiteral("CurrZ.IgnoreCurrentRec:=true; (faIgnoreRec sur %1.%2)").arg(zone->fname, fname),
                              true, 0);
                    zone->IgnoreCurrentRec = true;
                }
                break;
            }
            if (E.OnLog && !f->fOnFailMessage.isEmpty()) {
                // Only the "%s" token is filled: the message is the filter's text, never a format.
                QString message = f->fOnFailMessage;
                message.replace(QStringLiteral("%s"), ValueToText(v));
                // The two-argument arg() fills both places at once, so a "%3" inside the field
                // name is not taken for a place to fill.
                E.Log(QStringLiteral("Ligne %1: Échec sur le champ %2 : %3").arg(line).arg(fname, message), false, 0);
                E.status_lasterror = message;
            }
            if (!keep)
                continue;
        }
        stored.push_back(i);
    }

    if (E.AbortTab || E.AbortFile)
        return;
    if (!(zone->isvalid || beforeHeaders) || stored.isEmpty())
        return;
    for (const int index : stored) {
        TImpZoneField *f = zone->fFields[index];
        fCurrentField = f;
        const impFieldType type = f->fFieldDef ? f->fFieldDef->ftype : iftString;
        QVariant &v = f->Pending;
        // In an ignored record only sticky fields keep their value and can still update Value.
        if (zone->IgnoreCurrentRec && !f->fIsSticky)
            v = QVariant();
        if (!zone->IgnoreCurrentRec) {
            // Done before the helpers, so that hwBeforePost works on the carried-over value too.
            if (f->fIsSticky && impIsNull(v))
                v = f->OldValue;
            ApplyHelpersTo(zone, hwBeforePost, &f->fHelpers, v);
        }
        if (f->ReadAsString && IsText(v) && type != iftString) {
            // A copy, because the conversion overwrites v while the error message still needs the
            // original text.
            const QString text = *impText(v);
            try {
                ConvertReadAsString(f, v);
            } catch (const EConvertError &e) {
                const QString message =
                    QStringLiteral("Exception %1, champ=%2, value=%3").arg(e.message(), f->Place(), text);
                ui::ShowError(message);
                // Leaves in the middle of the pass: fields earlier in stored already have their
                // new Value.
                throw EImporterException(message);
            }
        }
        const QString *text = impText(v);
        const bool nonEmpty = !impIsNull(v) && !(text && text->isEmpty());
        // An empty result neither replaces Value nor opens a record.
        if (!nonEmpty)
            continue;
        if (DebugLog && E.OnLog)
            E.Log(QStringLiteral("%1.%2 : %3").arg(zone->fname, f->fFieldDef ? f->fFieldDef->fname : QString(), ValueToText(v)),
                  true, 0);
        // A fMaxLength of 0 means no limit. The assignment replaces the string that text points
        // to, so text must not be used after it.
        if (text && f->fFieldDef && f->fFieldDef->fMaxLength > 0 && text->size() > f->fFieldDef->fMaxLength)
            v = CutTo(*text, f->fFieldDef->fMaxLength);
        // A swap: the value it replaces (if any) stays in Pending.
        f->Value.swap(v);
        // The first non-empty value opens the record. OnOpenProg thus sees this field and the
        // earlier ones filled in, but not those still to come. An ignored record takes no serial.
        if (!beforeHeaders && !zone->isopen) {
            if (!zone->IgnoreCurrentRec && zone->fHasStorableFields && zone->fLevel) {
                ++zone->fLevel->Serial;
                if (DebugLog)
                    E.Log(QStringLiteral("Serial++ %1.%2").arg(zone->fLevel->fname).arg(zone->fLevel->Serial), true, 0);
            }
            zone->isopen = true;
            if (zone->OnOpenProg) {
                fCurrentZone = zone;
                RunScript(zone->OnOpenProg, impScriptKind::OnOpen, zone, nullptr);
            }
        }
    }
    fCurrentField = nullptr;
}

// Converts v in place according to the field's type. Null values, non-text values, string fields
// and types not listed are left alone.
void TImportRun::ConvertReadAsString(const TImpZoneField *f, QVariant &v)
{
    const impFieldType type = f->fFieldDef ? f->fFieldDef->ftype : iftString;
    if (!f->ReadAsString || type == iftString || !IsText(v))
        return;
    const QString text = *impText(v);
    switch (type) {
    case iftInteger: StrToIntegerValueInto(text, v); break;
    case iftFloat: StrToFloatValueInto(text, v); break;
    // Returns directly, so booleans do not go through NoteConversion.
    case iftBoolean: StrToBooleanValueInto(text, v); return;
    case iftDate: StrToDateValueInto(text, v); break;
    default: return;
    }
    NoteConversion(f, v, text);
}

void TImportRun::NoteUnconverted(const TImpZoneField *F, QStringView text)
{
    // Blank texts and the null marker are no value at all, not a value that failed to convert.
    if (TrimControlsView(text).isEmpty() || IsNullMarker(text) || !F->fFieldDef)
        return;
    TUnconverted &u = fUnconverted[F];
    // Counts a field once per line, however often its value is converted there. The test on count
    // keeps a new entry's initial sheet and line from passing for a real earlier failure.
    if (u.count > 0 && u.sheet == E.SheetIndex && u.line == E.currligne)
        return;
    u.sheet = E.SheetIndex;
    u.line = E.currligne;
    if (++u.count > 1)
        return;
    QString where = QStringLiteral("fichier \"%1\"").arg(QFileInfo(fFileName).fileName());
    if (E.RealFileType == ftExcel)
        where += QStringLiteral(", onglet \"%1\"").arg(E.status_tabname);
    E.Log(QStringLiteral("Valeur non convertie : %1, ligne %2, champ %3 (%4) : \"%5\"")
              .arg(where)
              .arg(E.currligne + 1)
              .arg(F->Place(), impFieldTypeName(F->fFieldDef->ftype), text),
          false, 0);
}

void TImportRun::JournalUnconvertedCounts()
{
    if (fUnconverted.empty())
        return;
    // In filter order, so that the journal reads the same at every run.
    for (const TImpZone *z : E.Zones)
        for (const TImpZoneField *f : z->fFields) {
            const auto it = fUnconverted.find(f);
            // The first failure already has its own message, so a count of 1 adds nothing here.
            if (it != fUnconverted.end() && it->second.count > 1)
                E.Log(QStringLiteral("Valeurs non converties : fichier \"%1\", champ %2 : %3 de plus après la première")
                          .arg(QFileInfo(fFileName).fileName(), f->Place())
                          .arg(it->second.count - 1),
                      false, 0);
        }
    // Starts the counts afresh, so the next failure of each field is again logged in full.
    fUnconverted.clear();
}
