// Level closing: the open records of a level (children first) settled, scripted, stored in table
// zones or handed to the host, then shifted for the next record.

#include "importer/ImportRun.h"

namespace {

bool IsNullMarkerText(const QVariant &v)
{
    const QString *text = impText(v);
    return text && *text == QLatin1String("*NULL*");
}

} // namespace

// Climbs fParent from the zone and fails at the first closed ancestor, so a record counts only
// while everything above it is open too. A zone that is its own parent ends the climb, which would
// otherwise loop for good.
bool TImportRun::ZoneOpenChain(TImpZone *zone) const
{
    for (TImpZone *z = zone; z; z = z->fParent) {
        if (!z->isopen)
            return false;
        if (z->fParent == z)
            break;
    }
    return true;
}

// Fields without a save regex have no say, so a zone that defines none passes. One mismatch is
// enough to hold the record back from the host.
bool TImportRun::SaveTestPasses(TImpZone *zone)
{
    for (TImpZoneField *f : zone->fFields) {
        if (f->fSaveRegex.isEmpty())
            continue;
        if (!Matches(Regex(f->fSaveRegex, false), ValueToText(f->Value)))
            return false;
    }
    return true;
}

void TImportRun::CloseLevel(TImpLevel *level, int indent)
{
    if (!level || !level->MustBeClosed)
        return;
    if (DebugLog)
        E.Log(QString(2 * indent, u' ') + QStringLiteral("* CloseLevel %1 *").arg(level->fname), true, 0);

    // Child levels go first because closing this level marks its zones not open and wipes the
    // fields of their child zones. A child closed later would fail ZoneOpenChain and its record
    // would be lost.
    for (TImpZone *z : E.Zones)
        if (z->isvalid && z->fLevel && z->fLevel != level && z->fLevel->fParent == level)
            CloseLevel(z->fLevel, indent + 1);

    for (TImpZone *z : E.Zones) {
        if (z->fLevel != level)
            continue;
        // A sticky field that read nothing takes over the previous record's value. Otherwise a
        // string field holding exactly *NULL* becomes a null string before scripts or storage see
        // it.
        for (TImpZoneField *f : z->fFields) {
            if (f->fIsSticky && impIsNull(f->Value))
                f->Value = f->OldValue;
            else if (f->fFieldDef && f->fFieldDef->ftype == iftString && IsNullMarkerText(f->Value))
                f->Value = QString();
        }
        if (ZoneOpenChain(z) && !z->IgnoreCurrentRec && z->isvalid) {
            if (z->OnPostProg) {
                fCurrentZone = z;
                RunScript(z->OnPostProg, impScriptKind::OnPost, z, nullptr);
                // The script may have lengthened a text, so it is cut again: with fMaxLength 10, a
                // 12-character text keeps its first 10. Fields with fStart below 1 or no positive
                // maximum are left as they are.
                for (TImpZoneField *f : z->fFields) {
                    const int max = f->fFieldDef ? f->fFieldDef->fMaxLength : 0;
                    const QString *text = f->fStart >= 1 && max > 0 ? impText(f->Value) : nullptr;
                    if (text && text->size() > max)
                        f->Value = text->left(max);
                }
            }
            if (z->fZoneType == ztTable && z->fImpTable) {
                TImpMemTable &vt = z->fImpTable->vt;
                // The row starts with one invalid QVariant per column; null fields and fields
                // without a matching column leave their cell that way.
                QVector<QVariant> row(vt.columns.size());
                for (TImpZoneField *f : z->fFields) {
                    if (impIsNull(f->Value) || !f->fFieldDef)
                        continue;
                    const int c = vt.ColumnIndex(f->fFieldDef->fname);
                    if (c >= 0)
                        row[c] = f->Value;
                }
                vt.rows.append(row);
            } else if (ZoneOpenChain(z) && z->fHasStorableFields && E.OnPost) {
                if (SaveTestPasses(z))
                    E.OnPost(&E, z);
                else if (DebugLog)
                    E.Log(QStringLiteral("Zone %1 : SaveRegex fail").arg(z->fname), true, 0);
                level->LastSerialPosted = level->Serial;
                E.SomeDataPosted = true;
            }
            z->CloseRecord(false);
            level->MustBeClosed = false;
        } else if (z->IgnoreCurrentRec) {
            if (DebugLog)
                E.Log(QStringLiteral("Zone %1 : IgnoreCurrentRec").arg(z->fname), true, 0);
            z->CloseRecord(false);
        }
        z->isopen = false;
        z->IgnoreCurrentRec = false;
        // Child zones start empty under the next parent record. OldValue is wiped as well, or a
        // sticky child field would carry a value over from the former parent.
        for (TImpZone *child : E.Zones) {
            if (child->fParent != z || child == z || child->fFields.Count() == 0)
                continue;
            for (TImpZoneField *f : child->fFields) {
                f->Value = QVariant();
                f->OldValue = QVariant();
                f->LastLineValue = QVariant();
                f->SetLastNonEmptyValue(QVariant());
            }
        }
    }
}
