/*
 * Holds the model an import works on: levels, field definitions, global fields, zones with their
 * fields, tables and lookup tables, with the searches by name over them. Set-up comes first: the
 * Add methods register names and refuse duplicates, and CloneFrom copies the set-up of one zone
 * into another. During a run, ResetRunTimeData puts a zone back to its start, CheckValidity
 * decides from positions and found headers whether the zone can be used, and CloseRecord moves
 * each field's Value to OldValue. Zones point into the other lists, which fixes the order of
 * destruction.
 */
#include "importer/brellImporter.h"
#include "importer/FilterScriptHost.h"

#include "platform/text/Currency.h"

#include <QRegularExpression>

// --- Lookup tables ---------------------------------------------------------------------------------------

namespace {

bool IsAscii(QStringView s)
{
    for (const QChar c : s)
        if (c.unicode() >= 128)
            return false;
    return true;
}

} // namespace

// Searches in order of insertion, ignoring case, and gives -1 when nothing fits. GetValue and
// SetValue both go through here, so "fr" and "FR" name the same entry.
int TImpLookupTable::IndexOf(const QString &Name) const
{
    // Keys and values are nearly always ASCII: a key beyond ASCII (the Kelvin sign folds to "k")
    // takes Unicode folding.
    const bool asciiName = IsAscii(Name);
    for (int i = 0; i < FList.size(); ++i) {
        const QString &key = FList[i].first;
        if (asciiName && IsAscii(key)) {
            // Between ASCII texts Unicode folding is ASCII folding.
            if (AsciiSameText(key, Name))
                return i;
        } else if (key.compare(Name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

QVariant TImpLookupTable::GetValue(const QString &AName) const
{
    const int i = IndexOf(AName);
    return i < 0 ? QVariant() : FList[i].second;
}

// An existing entry takes the new value but keeps the spelling of its first name; a new name goes
// to the end of the list.
void TImpLookupTable::SetValue(const QString &AName, const QVariant &AValue)
{
    const int i = IndexOf(AName);
    if (i >= 0)
        FList[i].second = AValue;
    else
        FList.append({AName, AValue});
}

// --- Memory table -----------------------------------------------------------------------------------------

int TImpMemTable::ColumnIndex(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (AsciiSameText(columns[i].name, name))
            return i;
    return -1;
}

// --- Zone fields ------------------------------------------------------------------------------------------

TImpZoneField::TImpZoneField() = default;
TImpZoneField::~TImpZoneField() = default;

void TImpZoneField::ResetRunTimeData()
{
    // With no header pattern there is nothing to find, so the field counts as found from the
    // start.
    ghfound = fghregex.isEmpty();
    IsPostable = false;
    fWasDisabled = false;
    fStart = fOriginalStart;
    // A name, a plus and digits, such as "Qty+3", puts fIsActiveStart back to -2; other forms,
    // "Qty" or "Qty+", leave it as it is.
    static const QRegularExpression relative(QStringLiteral("^[A-Za-z0-9]+\\+\\d+$"));
    if (relative.match(fIsActiveCol).hasMatch())
        fIsActiveStart = -2;
    Value = QVariant();
    // Has to run while OldValue still holds its value, since the last non-empty one may be living
    // there (fLastNonEmptyIsOld).
    KeepLastNonEmpty();
    OldValue = QVariant();
    Pending = QVariant();
    Spare = QVariant();
    ReadBuffer = QString();
}

QString TImpZoneField::Place() const
{
    return (fZone ? fZone->fname : QString()) + u'.' + (fFieldDef ? fFieldDef->fname : QString());
}

// --- Zones ------------------------------------------------------------------------------------------------

TImpZone::~TImpZone() = default;

bool TImpZone::IsLevelNone() const
{
    return fLevel && fImporter && fLevel == fImporter->LevelNone();
}

TImpZoneField *TImpZone::FindField(const QString &AName) const
{
    for (TImpZoneField *f : fFields)
        if (f->fFieldDef && AsciiSameText(f->fFieldDef->fname, AName))
            return f;
    return nullptr;
}

void TImpZone::ResetRunTimeData(impResetEvent ire)
{
    ghfound = false;
    isvalid = false;
    isopen = false;
    IgnoreCurrentRec = false;
    ZoneIsActive = true;
    ZoneIsExcluded = false;
    fActiveZoneGroupIdentifier.clear();
    for (TImpZoneField *f : fFields)
        f->ResetRunTimeData();
    if (fZoneType == ztTable && fImpTable)
        fImpTable->vt.Empty();
}

void TImpZone::CloseRecord(bool AKeepValues)
{
    isopen = false;
    if (AKeepValues)
        return;
    for (TImpZoneField *f : fFields) {
        // Take "A" and then "" in a string field. Closing the first record leaves "A" in OldValue
        // and sets fLastNonEmptyIsOld; closing the second calls KeepLastNonEmpty before the swap
        // puts "" in its place.
        bool nonEmpty = false;
        if (!impIsNull(f->Value)) {
            const QString *text = impText(f->Value);
            // Empty text counts as empty only in a string field; in a field of another type, or
            // one without a definition, it counts as a value.
            nonEmpty = !(f->fFieldDef && f->fFieldDef->ftype == iftString && text && text->isEmpty());
        }
        // The value becoming OldValue is the last non-empty one; else the one kept so far stays.
        if (!nonEmpty)
            f->KeepLastNonEmpty();
        // The value moves to OldValue and leaves Null behind; the OldValue it replaces is kept as the
        // spare buffer of the next value.
        f->OldValue.swap(f->Value);
        // Most often the spare slot is empty (its buffer went into the new value): a swap then leaves
        // Null behind without destroying anything.
        if (!f->Spare.data_ptr().typeInterface())
            f->Spare.swap(f->Value);
        else
            f->Spare = std::move(f->Value);
        if (nonEmpty)
            f->fLastNonEmptyIsOld = true;
    }
}

// Decides afresh at each call: isvalid stays false unless the checks run to the end. A zone of
// level none is valid without conditions.
void TImpZone::CheckValidity()
{
    if (IsLevelNone()) {
        isvalid = true;
        return;
    }
    isvalid = false;
    if (ZoneIsExcluded || (fImporter && (fImporter->AbortTab || fImporter->AbortFile)))
        return;
    if (fStart < 1)
        return;
    if (!fghregex.isEmpty() && !ghfound)
        return;
    bool anyPositioned = false;
    for (TImpZoneField *f : fFields) {
        // A found header in an excluding field sets ZoneIsExcluded, which makes later calls return
        // early until ResetRunTimeData clears it. Fields are read in list order, so an
        // unacceptable field placed earlier ends the check before this one is looked at.
        if (f->fExcludeZone && f->fStart >= 1 && f->ghfound) {
            ZoneIsExcluded = true;
            if (fImporter)
                fImporter->Log(QStringLiteral("Zone %1 : le champ %2 exclut la zone")
                                   .arg(fname, f->fFieldDef ? f->fFieldDef->fname : QString()),
                               false, 0);
            return;
        }
        if (f->fStart != 0)
            anyPositioned = true;
        // Start 0 needs no header. A zone with one field at 0 and one at 3 whose header was found
        // is valid; if the field at 3 still lacks its header and is not optional, it is not.
        const bool acceptable = f->Optional || f->fStart == 0 || (f->fStart >= 1 && f->ghfound);
        if (!acceptable)
            return;
    }
    if (!anyPositioned)
        return;
    isvalid = true;
}

// Copies the set-up, not the run-time state, and adds the fields to those the zone already has.
// New fields receive fOriginalStart but not fStart, so ResetRunTimeData has to run before the
// clone is used.
void TImpZone::CloneFrom(const TImpZone *ASource, bool AWithHelpers)
{
    fIsClone = true;
    fname = QStringLiteral("*clone of %1*").arg(ASource->fname);
    fLevel = ASource->fLevel;
    fStart = ASource->fStart;
    fCol = ASource->fCol;
    fghregex = ASource->fghregex;
    fNewrecOperator = ASource->fNewrecOperator;
    fZoneType = ASource->fZoneType;
    fParent = ASource->fParent;
    OnOpenProg = ASource->OnOpenProg;
    OnPostProg = ASource->OnPostProg;
    fIsActiveCol = ASource->fIsActiveCol;
    fIsActiveRegex = ASource->fIsActiveRegex;
    fIsActiveStart = ASource->fIsActiveStart;
    fIsActiveLength = ASource->fIsActiveLength;
    fIsActiveRowDelta = ASource->fIsActiveRowDelta;
    fSubZone = ASource->fSubZone;
    fHasStorableFields = ASource->fHasStorableFields;
    fZoneGroupIdentifier = ASource->fZoneGroupIdentifier;
    fActiveZoneGroupIdentifier.clear();

    // Snapshot first: a zone may name itself as its source.
    QList<const TImpZoneField *> sourceFields;
    for (TImpZoneField *f : ASource->fFields)
        sourceFields.append(f);
    QList<const TImpNewrecCondition *> sourceConditions;
    for (TImpNewrecCondition *c : ASource->fNewrecConditions)
        sourceConditions.append(c);

    for (const TImpZoneField *s : sourceFields) {
        auto *f = new TImpZoneField;
        f->fFieldDef = s->fFieldDef;
        f->fOriginalStart = s->fOriginalStart;
        f->fLength = s->fLength;
        f->fCol = s->fCol;
        f->fghregex = s->fghregex;
        f->fCheckType = s->fCheckType;
        f->fCheckRegex = s->fCheckRegex;
        f->fOnFail = s->fOnFail;
        f->fOnFailMessage = s->fOnFailMessage;
        f->fIsActiveCol = s->fIsActiveCol;
        f->fIsActiveRowDelta = s->fIsActiveRowDelta;
        f->fIsActiveRegex = s->fIsActiveRegex;
        f->fIsActiveStart = s->fIsActiveStart;
        f->fIsActiveLength = s->fIsActiveLength;
        f->fSubZone = s->fSubZone;
        f->fIsSticky = s->fIsSticky;
        f->forcedvalue = s->forcedvalue;
        f->defaultvalue = s->defaultvalue;
        f->ReadAsString = s->ReadAsString;
        f->Optional = s->Optional;
        f->FillBeforeHeadersFound = s->FillBeforeHeadersFound;
        f->KeyType = s->KeyType;
        f->AllowEmptyPKey = s->AllowEmptyPKey;
        f->fCodeType = s->fCodeType;
        f->fZone = this;
        fFields.Add(f);
        if (AWithHelpers) {
            for (TImpHelper *sh : s->fHelpers) {
                auto *h = new TImpHelper(*sh);
                // The copy still points to the source's field as its parent; left so, it would
                // depend on the life of another zone.
                h->fParentZoneField = f;
                if (sh->fSecondZoneField && sh->fSecondZoneField->fFieldDef)
                    h->fSecondZoneField = FindField(sh->fSecondZoneField->fFieldDef->fname);
                f->fHelpers.Add(h);
            }
        }
    }

    fNewrecConditions.Clear();
    for (const TImpNewrecCondition *sc : sourceConditions) {
        auto *c = new TImpNewrecCondition;
        c->fType = sc->fType;
        c->fregex = sc->fregex;
        c->NthLineModulo = sc->NthLineModulo;
        // A condition refers to a field of its own zone, so the copy is tied to the clone's field
        // with the same definition name. Without a definition to go by, fField is not set.
        if (sc->fField && sc->fField->fFieldDef) {
            for (TImpZoneField *f : fFields)
                if (f->fFieldDef && f->fFieldDef->fname == sc->fField->fFieldDef->fname) {
                    c->fField = f;
                    break;
                }
        }
        fNewrecConditions.Add(c);
    }
}

// --- Lists ------------------------------------------------------------------------------------------------

TImpLevel *TImpLevelList::FindLevel(const QString &LevelName) const
{
    // Case counts here: "None" and "none" are two levels.
    for (TImpLevel *l : *this)
        if (l->fname == LevelName)
            return l;
    return nullptr;
}

// Lowers the asked name alone, so it relies on stored names being in lower case already, as
// AddFieldDef makes them.
TImpFieldDef *TImpFieldDefList::findByName(const QString &AName) const
{
    const QString n = AsciiLower(AName);
    for (TImpFieldDef *d : *this)
        if (d->fname == n)
            return d;
    return nullptr;
}

TImpGlobalField *TImpGlobalFieldList::findByName(const QString &AName) const
{
    const QString n = AsciiLower(AName);
    for (TImpGlobalField *g : *this)
        if (g->fname == n)
            return g;
    return nullptr;
}

TImpOption *TImpOptionList::findByName(const QString &AName) const
{
    const QString n = AsciiLower(AName);
    for (TImpOption *o : *this)
        if (o->fname == n)
            return o;
    return nullptr;
}

// Zones keep their names as written, so the comparison ignores ASCII case on both sides; of two
// zones with one name the first is found.
TImpZone *TImpZoneList::FindZoneByName(const QString &AName) const
{
    for (TImpZone *z : *this)
        if (AsciiSameText(z->fname, AName))
            return z;
    return nullptr;
}

TImpTable *TImpTableList::FindTableByName(const QString &AName) const
{
    for (TImpTable *t : *this)
        if (AsciiSameText(t->fname, AName))
            return t;
    return nullptr;
}

TImpSubZone *TImpSubZoneList::FindsubZoneByName(const QString &AName) const
{
    for (TImpSubZone *s : *this)
        if (AsciiSameText(s->fname, AName))
            return s;
    return nullptr;
}

TImpLookupTable *TImpLookupTablesList::FindExact(const QString &AName) const
{
    for (TImpLookupTable *t : *this)
        if (t->FName == AName)
            return t;
    return nullptr;
}

// --- Engine -----------------------------------------------------------------------------------------------

TImporter::TImporter()
{
    strsep = QChar(u'"');
    AddGlobalField(QStringLiteral("currentlinenumber"), iftInteger, &currligne);
    // Registering the field above writes 0 to currligne, so the start value has to be set
    // afterwards.
    currligne = -1;
    // IsLevelNone compares with this pointer, not with the name. The name is taken from now on:
    // AddLevel refuses a second "none".
    fLevelNone = AddLevel(nullptr, QStringLiteral("none"));
    // Filters carry scripts: an engine that silently skipped them would import other figures.
    InstallFilterScriptHost(*this);
}

TImporter::~TImporter()
{
    // Zones point into the other lists: free them first.
    Zones.Clear();
    Tables.Clear();
}

TImpLevel *TImporter::AddLevel(TImpLevel *AParent, const QString &AName)
{
    if (Levels.FindLevel(AName))
        throw EImporterException(QStringLiteral("Le niveau \"%1\" existe déjà").arg(AName));
    return Levels.Add(new TImpLevel(AName, AParent));
}

// Names are lowered before the duplicate check, so "Price" and "PRICE" collide. The check comes
// before the allocation, and a refused name leaves nothing behind.
TImpFieldDef *TImporter::AddFieldDef(TImpLevel *ALevel, const QString &AName, impFieldType AType, void *ALink,
                                     int AMaxLength)
{
    const QString n = AsciiLower(AName);
    if (FieldDefs.findByName(n))
        throw EImporterException(QStringLiteral("Champ %1 dupliqué").arg(n));
    auto *d = new TImpFieldDef;
    d->fname = n;
    d->ftype = AType;
    d->flevel = ALevel;
    d->fFieldLink = ALink;
    d->fMaxLength = AMaxLength;
    return FieldDefs.Add(d);
}

TImpFieldDef *TImporter::AddFieldDef(TImpLevel *ALevel, const QString &AName, impFieldType AType,
                                     const QString &AFieldName, int AMaxLength)
{
    TImpFieldDef *d = AddFieldDef(ALevel, AName, AType, static_cast<void *>(nullptr), AMaxLength);
    d->fFieldName = AFieldName;
    return d;
}

// The storage is checked, then reset, then registered, so a refused field leaves the caller's
// variable as it was, while an accepted one loses the value it held. The address is kept in
// fValuePtr: the storage must live as long as the field is used.
TImpGlobalField *TImporter::AddGlobalField(const QString &AName, impFieldType AType, TImpGlobalStorage ALink)
{
    const QString n = AsciiLower(AName);
    if (GlobalFields.findByName(n))
        throw EImporterException(QStringLiteral("Champ global %1 dupliqué").arg(n));
    // A plain storage must be of the type's own kind, or scripts would write through the wrong type.
    const bool fits = std::visit(
        [AType](auto *p) {
            using P = std::remove_pointer_t<decltype(p)>;
            if (!p)
                return false;
            if constexpr (std::is_same_v<P, QVariant>)
                return true;
            else if constexpr (std::is_same_v<P, QString>)
                return AType == iftString;
            else if constexpr (std::is_same_v<P, int>)
                return AType == iftInteger;
            else if constexpr (std::is_same_v<P, double>)
                return AType == iftFloat || AType == iftDate;
            else
                return AType == iftBoolean;
        },
        ALink);
    if (!fits)
        throw EImporterException(QStringLiteral("Champ global %1 : stockage incompatible avec son type").arg(n));

    std::visit(
        [AType](auto *p) {
            using P = std::remove_pointer_t<decltype(p)>;
            if constexpr (std::is_same_v<P, QVariant>) {
                // A QVariant starts with a zero, false or empty text suited to the declared type,
                // so a read before the first write finds a typed value. A date starts as the
                // integer 0.
                switch (AType) {
                case iftString: *p = QVariant(QString()); break;
                case iftInteger:
                case iftDate: *p = QVariant(int(0)); break;
                case iftFloat: *p = QVariant::fromValue(TCurrency()); break;
                case iftBoolean: *p = QVariant(false); break;
                case iftNull: *p = QVariant(); break;
                }
            } else if constexpr (std::is_same_v<P, QString>) {
                p->clear();
            } else if constexpr (std::is_same_v<P, bool>) {
                *p = false;
            } else {
                *p = 0;
            }
        },
        ALink);

    auto *g = new TImpGlobalField;
    g->fname = n;
    g->ftype = AType;
    g->fValuePtr = ALink;
    g->IsVariant = std::holds_alternative<QVariant *>(ALink);
    return GlobalFields.Add(g);
}

TFilterScriptPtr TImporter::CompileFilterScript(const QString &AName, const QString &AText)
{
    // The pointer is used without a test, so a script compiler must be installed before the first
    // call.
    return fScriptCompiler->CompileFilterScript(*this, AName, AText);
}

void TImporter::Log(const QString &AMessage, bool IsDebug, int AIndent)
{
    // Without a listener the message is dropped, though its text has been built by then.
    if (OnLog)
        OnLog(this, AMessage, IsDebug, AIndent);
}
