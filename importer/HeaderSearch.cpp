// Header search and zone validity: where each zone and field stands on the sheet, which zones hold.

#include "importer/ImportRun.h"

#include <QRegularExpression>

namespace {

// Turns header patterns into column numbers, then decides which zones take part in the import. The
// main shared state is a field's fStart: 1 or more is a column, 0 means none, and -1, -2 and -3
// stand for a scan, a column relative to another field and a list. SearchHeaders replaces these
// codes by columns as headers match and reads the early values. ComputeZonesValidity then sets
// AllGlobalHeadersFound and withdraws zones that do not hold; HeadersFoundPass does nothing until
// that flag is set.
struct ColRange { int first = 0, last = 0; };

// The columns a list-form field names ("2|5~7", "A|C~E"), items taken up to the first empty one.
QList<ColRange> ListItems(const QString &col)
{
    QList<ColRange> items;
    for (const QString &item : col.split(u'|')) {
        if (item.trimmed().isEmpty())
            break;
        const int tilde = int(item.indexOf(u'~'));
        ColRange r;
        if (tilde >= 0) {
            r.first = ColumnLettersToIndex(item.left(tilde).trimmed());
            r.last = ColumnLettersToIndex(item.mid(tilde + 1).trimmed());
        } else {
            // A single column has equal ends: "2|5~7" gives {2,2} and {5,7}.
            r.first = r.last = ColumnLettersToIndex(item.trimmed());
        }
        items << r;
    }
    return items;
}

// Splits "date+2" into "date" and 2. The whole text has to match, so "date" or "date-2" returns
// false and leaves both outputs untouched.
bool ParseNamePlus(const QString &text, QString &name, int &plus)
{
    static const QRegularExpression re(QStringLiteral("^([A-Za-z0-9]+)\\+(\\d+)$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    name = m.captured(1);
    plus = m.captured(2).toInt();
    return true;
}

// The comparison is case-sensitive and callers pass a lowercased name, so only lower-case
// definition names can match. The first match wins; null when there is none.
TImpZoneField *FieldByExactName(TImpZone *zone, const QString &name)
{
    for (TImpZoneField *f : zone->fFields)
        if (f->fFieldDef && f->fFieldDef->fname == name)
            return f;
    return nullptr;
}

} // namespace

// Can run repeatedly: a later call skips a field already found and retests a found zone only at
// its own column. Zones go first because fields written "+n" or "-n" count from the zone's column;
// fields placed relative to another field follow the header scan, and early values come last, once
// the columns are known.
void TImportRun::SearchHeaders()
{
    if (DebugLog)
        E.Log(QStringLiteral("SearchHeaders"), true, 0);
    E.status_action = QStringLiteral("Recherche des en-têtes");
    Progress(petNewline);

    // Counted on first need and kept for this call; -1 means not counted yet.
    int columns = -1;
    const auto columnCount = [&]() {
        if (columns < 0)
            columns = ColumnCount();
        return columns;
    };

    // Zone headers.
    for (TImpZone *z : E.Zones) {
        if (z->fghregex.isEmpty())
            continue;
        // These bounds make an empty loop, so a zone whose start is 0 or below -1 is not tested.
        int first = 0, last = -1;
        if (z->ghfound && z->fStart >= 1) {
            first = last = z->fStart;
        } else if (z->fStart >= 1) {
            first = last = z->fStart;
        } else if (z->fStart == -1) {
            first = 1;
            last = columnCount();
        }
        for (int col = first; col <= last; ++col) {
            if (TestRegexAt(z, z->fghregex, col, 0, 0, hwAfterHeaderRead, nullptr)) {
                if (DebugLog)
                    E.Log(QStringLiteral("  ghregex found, zone %1 (%2)").arg(z->fname).arg(col), true, 0);
                z->ghfound = true;
                z->fStart = col;
                // Copied only on a match, so a failed test leaves the previously active identifier
                // in place.
                z->fActiveZoneGroupIdentifier = z->fZoneGroupIdentifier;
                break;
            }
        }
    }

    // Fields.
    static const QRegularExpression zoneRange(QStringLiteral("^\\s*(\\d+)\\s*-\\s*(\\d+)\\s*$"));
    for (TImpZone *z : E.Zones) {
        for (TImpZoneField *f : z->fFields) {
            fCurrentField = f;
            if (z->fStart >= 1 && !f->fCol.contains(u'|')) {
                // Recomputed on each call: with the zone in column 4, "+2" gives 6 and "-1" gives
                // 3.
                if (f->fCol.startsWith(u'+')) {
                    f->fStart = z->fStart + f->fCol.mid(1).toInt();
                } else if (f->fCol.startsWith(u'-')) {
                    const int c = z->fStart - f->fCol.mid(1).toInt();
                    // A negative result must not reach fStart, where it would be read as a search
                    // code: zone column 3 with "-5" gives -2, the code for a named reference. Zero
                    // makes the search skip the field.
                    if (c < 0) {
                        E.Log(QStringLiteral("  field %1.%2 : invalid negative column reference %3")
                                  .arg(z->fname, f->fFieldDef->fname, f->fCol),
                              false, 0);
                        f->fStart = 0;
                    } else {
                        f->fStart = c;
                    }
                }
            }
            if (f->fStart == 0 || f->ghfound)
                continue;
            QList<ColRange> items;
            int first = 0, last = -1;
            if (f->fStart >= 1) {
                first = last = f->fStart;
            } else if (f->fStart == -1) {
                // A zone column written as a range limits the scan: "3-8" tries columns 3 to 8
                // instead of the whole sheet width.
                const QRegularExpressionMatch m = zoneRange.match(z->fCol);
                if (m.hasMatch()) {
                    first = m.captured(1).toInt();
                    last = m.captured(2).toInt();
                } else {
                    first = 1;
                    last = columnCount();
                }
            } else if (f->fStart == -3) {
                items = ListItems(f->fCol);
                // The scan runs over the list's span and the test inside the loop drops the gaps:
                // "2|5~7" goes from 2 to 7 and passes over 3 and 4.
                if (!items.isEmpty()) {
                    first = items.first().first;
                    last = items.last().last;
                }
            }
            // Puts a range written backwards, such as "8-3", in order. Untouched bounds 0 and -1
            // become -1 and 0, which the loop's lower limit of 1 still leaves empty.
            if (first > last)
                std::swap(first, last);
            if (f->fStart == -2)
                continue;
            const QString pattern = ReplaceZg(f->fghregex, z);
            for (int col = std::max(first, 1); col <= last; ++col) {
                if (f->fStart == -3) {
                    bool named = false;
                    for (const ColRange &r : items)
                        if ((r.first == r.last && r.first == col)
                            || (r.first != r.last && col >= std::min(r.first, r.last) && col <= std::max(r.first, r.last)))
                            named = true;
                    if (!named)
                        continue;
                }
                if (TestRegexAt(z, pattern, col, f->fLength, 0, hwAfterHeaderRead, &f->fHelpers)) {
                    f->ghfound = true;
                    // Overwrites a scan or list code, so the leftmost matching column wins and
                    // stays.
                    f->fStart = col;
                    if (DebugLog)
                        E.Log(QStringLiteral("  field %1.%2 header found @col %3").arg(z->fname, f->fFieldDef->fname).arg(col),
                              true, 0);
                    break;
                }
                if (DebugLog && E.OnLog)
                    E.Log(QStringLiteral("  field %1.%2 header NOT found @%3 : expecting \"%4\", found \"%5\"")
                              .arg(z->fname, f->fFieldDef->fname)
                              .arg(col)
                              .arg(pattern, TextAt(col, f->fLength)),
                          true, 0);
            }
        }
        // Columns given relative to another field of the zone.
        for (TImpZoneField *f : z->fFields) {
            QString name;
            int plus = 0;
            // fOriginalStart is tested because fStart loses its -2 once resolved, so the reference
            // is followed again on each call. "date+2" with date in column 5 gives 7; a target
            // without a column leaves fStart alone.
            if (f->fOriginalStart == -2 && ParseNamePlus(f->fCol, name, plus)) {
                TImpZoneField *other = FieldByExactName(z, AsciiLower(name));
                if (other && other->fStart >= 1)
                    f->fStart = other->fStart + plus;
            }
            // Here the current value is tested, so a reference resolved to a column is kept and
            // not followed again.
            if (f->fIsActiveStart == -2 && ParseNamePlus(f->fIsActiveCol, name, plus)) {
                TImpZoneField *other = FieldByExactName(z, AsciiLower(name));
                if (other && other->fStart >= 1)
                    f->fIsActiveStart = other->fStart + plus;
            }
        }
    }
    fCurrentField = nullptr;

    // Early values: fields read above the headers (a period cell, a statement date).
    for (TImpZone *z : E.Zones) {
        if (!z->ZoneIsActive)
            continue;
        FillZoneWithData(z, true);
        SettleEarlyValues(z);
    }
    if (DebugLog)
        E.Log(QStringLiteral("Exit SearchHeaders"), true, 0);
}

void TImportRun::SettleEarlyValues(TImpZone *z)
{
    for (TImpZoneField *f : z->fFields) {
        if (!f->FillBeforeHeadersFound)
            continue;
        const bool isString = f->fFieldDef && f->fFieldDef->ftype == iftString;
        // A sticky field that read nothing takes its previous value back. The text *NULL* counts
        // as something read, so it empties even a sticky string field.
        if (f->fIsSticky && impIsNull(f->Value))
            f->Value = f->OldValue;
        else if (isString && f->Value.metaType().id() == QMetaType::QString && f->Value.toString() == QLatin1String("*NULL*"))
            f->Value = QString();
        // Must run while OldValue still holds the previous value; HeadersFoundPass keeps the same
        // order.
        f->KeepLastNonEmpty();
        f->OldValue = f->Value;
        if (!impIsNull(f->Value) && !(isString && f->Value.toString().isEmpty()))
            f->SetLastNonEmptyValue(f->Value);
    }
}

// Rechecks every zone, then derives the global flag from the levels. Nothing is withdrawn while
// that flag is false, so zones can still find their headers on later lines.
void TImportRun::ComputeZonesValidity()
{
    for (TImpLevel *l : E.Levels)
        l->AtLeastOneZoneOk = false;
    for (TImpZone *z : E.Zones) {
        z->CheckValidity();
        if (z->isvalid && z->fLevel)
            z->fLevel->AtLeastOneZoneOk = true;
    }
    const bool before = E.AllGlobalHeadersFound;
    // At line -1 a filter with field headers cannot be complete yet, whatever the zones report.
    if (E.currligne == -1 && fAnyFieldHeader) {
        E.AllGlobalHeadersFound = false;
    } else {
        bool all = true;
        // One valid zone is enough for a level. Levels without zones and the "none" level do not
        // hold the flag back.
        for (TImpLevel *l : E.Levels)
            if (l->AtLeastOneZoneForThisLevel && !l->AtLeastOneZoneOk && l != E.LevelNone())
                all = false;
        E.AllGlobalHeadersFound = all;
    }
    // The cache is dropped when the flag changes in either direction.
    if (before != E.AllGlobalHeadersFound)
        InvalidateLineCache();
    if (!E.AllGlobalHeadersFound)
        return;
    // List order decides: if the second and third zones are valid, only the second stays so. The
    // level flags were set before this and are not recomputed.
    if (E.FirstMatchingZoneOnly) {
        bool seen = false;
        for (TImpZone *z : E.Zones) {
            if (z->IsLevelNone())
                continue; // sheet switches and tables are not alternatives of the data zones
            if (seen)
                z->isvalid = false;
            else if (z->isvalid)
                seen = true;
        }
    }
    // At line -1 invalid zones keep their columns. Removal leaves the zone in E.Zones, so the
    // indexes stay valid during the loop.
    if (E.currligne >= 0)
        for (int i = E.Zones.Count() - 1; i >= 0; --i)
            if (!E.Zones[i]->isvalid)
                RemoveZone(E.Zones[i]);
    for (TImpZone *z : E.Zones)
        for (TImpZoneField *f : z->fFields) {
            // An optional field whose header was not found loses its column, so it is neither
            // searched nor read as a located field afterwards.
            if (!f->Optional || f->ghfound)
                f->IsPostable = true;
            else
                f->fStart = 0;
        }
}

// Withdraws a zone by zeroing its fields' columns, then does the same to its child zones, even
// valid ones. The recursion tolerates a zone that is its own parent, but longer parent cycles must
// not exist.
void TImportRun::RemoveZone(TImpZone *zone)
{
    zone->isvalid = false;
    bool had = false;
    for (TImpZoneField *f : zone->fFields) {
        if (f->fStart != 0) {
            f->fWasDisabled = true;
            had = true;
        }
        f->fStart = 0;
    }
    // Once removed, a zone is not announced again on every following line.
    if (had && DebugLog)
        E.Log(QStringLiteral("removing zone %1").arg(zone->fname), true, 0);
    for (TImpZone *z : E.Zones)
        if (z->fParent == zone && z != zone)
            RemoveZone(z);
}

void TImportRun::HeadersFoundPass()
{
    if (!E.AllGlobalHeadersFound)
        return;
    E.status_action = QStringLiteral("Lecture des données");
    Progress(petHeadersFound);
    for (TImpZone *z : E.Zones) {
        if (!z->isvalid)
            continue;
        for (TImpZoneField *f : z->fFields) {
            if (f->fStart >= 1)
                f->WasOnceValid = true;
            // Values read above the headers are dropped, except those of early fields, which were
            // meant to be read there.
            if (!f->FillBeforeHeadersFound) {
                f->Value = QVariant();
                f->KeepLastNonEmpty();
                f->OldValue = QVariant();
            }
        }
    }
}

void TImportRun::DumpZones()
{
    if (!E.OnLog)
        return;
    for (TImpZone *z : E.Zones) {
        QStringList entries;
        for (TImpZoneField *f : z->fFields) {
            if (f->Optional)
                continue;
            const bool unresolved = f->fStart < 0;
            const bool notFound = f->fStart >= 1 && !f->ghfound;
            // Column 0 is reported only when the definition asked for one; an empty or "0" column
            // is a field without a column by design.
            const bool lost = f->fStart == 0 && f->fCol != QLatin1String("0") && !f->fCol.isEmpty();
            if (!(unresolved || notFound || lost))
                continue;
            const QString tag = f->fStart == 0 ? QStringLiteral("{NotFound}")
                                               : (f->fWasDisabled ? QStringLiteral("{ok}") : QStringLiteral("{ERR}"));
            entries << f->fFieldDef->fname + tag;
        }
        QString desc = entries.join(u',');
        // This prefix alone makes the description non-empty, and a non-empty description selects
        // the "invalide" message below.
        if (z->fStart < 1)
            desc = QStringLiteral("ZoneStart=%1 - %2").arg(z->fStart).arg(desc);
        if (!z->fghregex.isEmpty() && !z->ghfound)
            desc = QStringLiteral("ZoneGhRegex not found - ") + desc;
        if (!desc.isEmpty()) {
            E.Log(QStringLiteral("  Zone \"%1\" invalide: %2").arg(z->fname, desc), false, 0);
            continue;
        }
        QStringList levels;
        for (TImpLevel *l : E.Levels)
            if (l->AtLeastOneZoneForThisLevel && !l->AtLeastOneZoneOk)
                levels << QStringLiteral("level %1 has no valid zone").arg(l->fname);
        QString tail = levels.join(u',');
        if (!tail.isEmpty())
            tail = QStringLiteral(" (") + tail + u')';
        // A zone with nothing to report that is still not valid gets no line.
        if (z->isvalid)
            E.Log(QStringLiteral("  Zone \"%1\" valide%2").arg(z->fname, tail), false, 0);
    }
}
