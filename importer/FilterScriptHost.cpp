/*
 * Compiles filter scripts for the Pascal interpreter and runs them on the engine's zones, fields,
 * globals, options and lookup tables. Compiling registers the host functions, one variable per
 * string, integer, float or date definition, and "value". A zone script's run copies the zone's
 * fields into those variables, executes, then writes the assigned ones back; a helper script
 * exchanges only "value". The host functions find their fields through the process-wide current
 * zone, read at each call, so it must be set before a script executes. Failures come back as false
 * with a message, except an exhausted step or memory budget, which raises EImporterException.
 */
#include "importer/FilterScriptHost.h"

#include "importer/FilterPattern.h"
#include "platform/text/Currency.h"
#include "platform/text/Wtool32.h"
#include "importer/ImpValue.h"
#include "importer/ImportRun.h"
#include "importer/brellImporter.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <limits>

using pascalscript::NativeCall;
using pascalscript::ScriptError;
using pascalscript::Tag;
using pascalscript::Value;
using pascalscript::VariableHandle;

namespace {

// Not owned. Scripts hold no zone of their own: the registered functions read this at call time,
// which lets a zone and its clones share one compiled script.
TImpZone *gCurrentZone = nullptr;
QVariant gCurrentHelperValue;

// Day 0 of the day counts that scripts use for dates: 1 January 1900 is day 2.
const QDate kEpoch(1899, 12, 30);

// Being noreturn lets callers test for null, call this and then use the pointer without an else.
// Within a host function the exception becomes a script error through Guarded.
[[noreturn]] void Fail(const QString &message) { throw EImporterException(message); }

// "String", "Integer", "Float", "Boolean", "Date", "Null": the type names of the messages.
QString TypeName(impFieldType t)
{
    // Indexed by the enum's number, so the order here has to follow impFieldType. A number outside
    // the range reads as "Null".
    static const char *const names[] = {"String", "Integer", "Float", "Boolean", "Date", "Null"};
    const int i = int(t);
    return QString::fromLatin1(i >= 0 && i <= int(iftNull) ? names[i] : "Null");
}

bool IsBlank(const QString &s) { return TrimControls(s).isEmpty(); }

// Only the first dot counts: "ventes.total.old" gives "ventes" and "total.old". Without a dot the
// second part is empty.
std::pair<QString, QString> SplitAtFirstDot(const QString &text)
{
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        return {text, QString()};
    return {text.left(dot), text.mid(dot + 1)};
}

// Tells Chosen who is asking. For Other, "lastnonempty" is not a known suffix and falls through to
// the current value.
enum class Reader { Text, Other };

// The value a suffix chooses; "lastnonempty" is GetString's only.
const QVariant &Chosen(const TImpZoneField *f, const QString &suffix, Reader reader)
{
    // The suffixes are compared in lower case, so callers pass names that went through AsciiLower.
    if (suffix == QLatin1String("old"))
        return f->OldValue;
    if (suffix == QLatin1String("lastline"))
        return f->LastLineValue;
    if (suffix == QLatin1String("lastnonempty") && reader == Reader::Text)
        return f->LastNonEmptyValue();
    // An empty or unknown suffix is not an error; it means the current value.
    return f->Value;
}

// --- Engine values to the typed values of the Get functions ----------------------------------------------

double DateToDays(const QDate &d) { return double(kEpoch.daysTo(d)); }

// The time of day becomes a fraction that is added even before day 0: 06:00 on 1 January 1900 is
// 2.25, and 06:00 on 29 December 1899 is -0.75. DaysToDate relies on this by rounding down.
double DateTimeToDays(const QDateTime &dt)
{
    const QDate d = dt.date();
    const double ms = dt.time().msecsSinceStartOfDay();
    return DateToDays(d) + ms / 86400000.0;
}

QDate DaysToDate(double days)
{
    // The bound comes before the cast below: NaN, an infinity or a huge number has no defined
    // conversion to qint64.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        Fail(QStringLiteral("%1 n'est pas une date valide").arg(days));
    // Floor, not truncation, so that the time of day is dropped towards the same date on both
    // sides of day 0: 2.75 gives day 2 and -0.75 gives day -1.
    return kEpoch.addDays(qint64(std::floor(days)));
}

[[noreturn]] void CannotConvert(const QVariant &v, const char *to)
{
    // Text is called "String" in the message; the other types keep the name Qt gives them.
    const char *from = v.typeId() == QMetaType::QString ? "String" : v.typeName();
    Fail(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
             .arg(QString::fromLatin1(from), QString::fromLatin1(to)));
}

// Null gives an empty text rather than an error, so a script cannot tell the two apart here;
// IsNull is there for that.
QString VariantText(const QVariant &v)
{
    if (impIsNull(v))
        return QString();
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return ValueToText(v);
}

// Null counts as 0, and dates count as days since 30 December 1899. Text that StrToFloatValue
// answers with Null raises a conversion error instead of giving 0.
double VariantFloat(const QVariant &v)
{
    if (impIsNull(v))
        return 0;
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double: return v.toDouble();
    case QMetaType::QDate: return DateToDays(v.toDate());
    case QMetaType::QDateTime: return DateTimeToDays(v.toDateTime());
    case QMetaType::QString: {
        const QVariant f = StrToFloatValue(v.toString());
        if (impIsNull(f))
            CannotConvert(v, "Double");
        return f.toDouble();
    }
    default:
        // The currency type gets its type number at run time, so it cannot be a case label and is
        // tested here.
        if (v.metaType() == QMetaType::fromType<TCurrency>())
            return v.value<TCurrency>().toDouble();
        CannotConvert(v, "Double");
    }
}

// Text is tried as an integer first, then as a float that is rounded like the other numbers. Null
// gives 0.
int VariantInteger(const QVariant &v)
{
    if (impIsNull(v))
        return 0;
    if (v.typeId() == QMetaType::Int)
        return v.toInt();
    if (v.typeId() == QMetaType::QString) {
        const QVariant i = StrToIntegerValue(v.toString());
        if (!impIsNull(i))
            return i.toInt();
        // Tested here although VariantFloat would test it again, so that the message names
        // Integer, the type that was asked for, and not Double.
        if (impIsNull(StrToFloatValue(v.toString())))
            CannotConvert(v, "Integer");
    }
    // So 2.5 gives 2 and 3.5 gives 4.
    const double d = std::nearbyint(VariantFloat(v)); // halves to even, as Variant conversions round
    // Written as a negated "inside the range" so that NaN, which fails both comparisons, is
    // refused too. The test follows the rounding: 2147483647.4 passes, 2147483647.5 rounds up to
    // 2147483648 and does not.
    if (!(d >= double(std::numeric_limits<int>::min()) && d <= double(std::numeric_limits<int>::max())))
        CannotConvert(v, "Integer");
    return int(d);
}

// Text has to read as a date and gives whole days. Other types go through VariantFloat, so a
// number is taken as a day count as it stands, with its fraction as the time.
double VariantDate(const QVariant &v)
{
    if (impIsNull(v))
        return 0;
    if (v.typeId() == QMetaType::QString) {
        const QVariant d = StrToDateValue(v.toString());
        if (impIsNull(d))
            CannotConvert(v, "Date");
        return DateToDays(d.toDate());
    }
    return VariantFloat(v);
}

// Null is false. Text follows StrToBooleanValue, and a Null answer from it counts as false. Other
// types are true when their number is not 0, so a date is false only on day 0.
bool VariantBoolean(const QVariant &v)
{
    if (impIsNull(v))
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString)
        return StrToBooleanValue(v.toString()).toBool();
    return VariantFloat(v) != 0;
}

// GetString of a field: its column read as text gives its Value as text; otherwise string fields give
// the chosen value, integer fields its digits, other types nothing.
QString FieldText(const TImpZoneField *f, const QString &suffix)
{
    // The suffix plays no part for such a column: "old" or "lastline" also give the current value.
    if (f->ReadAsString)
        return VariantText(f->Value);
    // A field without a definition is treated as iftNull and ends up as an empty text.
    const impFieldType t = f->fFieldDef ? f->fFieldDef->ftype : iftNull;
    const QVariant &v = Chosen(f, suffix, Reader::Text);
    if (impIsNull(v))
        return QString();
    if (t == iftString)
        return VariantText(v);
    if (t == iftInteger)
        return v.typeId() == QMetaType::Int ? QString::number(v.toInt()) : VariantText(v);
    return QString();
}

// --- Globals and options ---------------------------------------------------------------------------------

TImpGlobalField *Global(TImporter &engine, const QString &name)
{
    // An unknown global raises, whereas the Get functions answer an unknown zone field with an
    // empty or zero value.
    TImpGlobalField *g = engine.GlobalFields.findByName(name);
    if (!g)
        Fail(QStringLiteral("Champ global inconnu : %1").arg(name));
    return g;
}

// The type has to match exactly, with no widening: GetFloat on an Integer global raises instead of
// converting.
TImpGlobalField *TypedGlobal(TImporter &engine, const QString &name, impFieldType t)
{
    TImpGlobalField *g = Global(engine, name);
    if (g->ftype != t)
        Fail(QStringLiteral("Type de champ incorrect pour %1. Attendu : %2, Effectif : %3")
                 .arg(name, TypeName(t), TypeName(g->ftype)));
    return g;
}

// The global's storage as an engine value.
QVariant GlobalValue(const TImpGlobalField *g)
{
    // The engine's globals point at storage of several C++ types; the visitor brings each to one
    // QVariant. A null pointer reads as Null.
    return std::visit(
        [](auto *p) -> QVariant {
            using P = std::remove_pointer_t<decltype(p)>;
            if (!p)
                return QVariant();
            if constexpr (std::is_same_v<P, QVariant>)
                return *p;
            else
                return QVariant::fromValue(*p); // a plain date storage holds a day count
        },
        g->fValuePtr);
}

// Takes the value in two forms because the storage decides which one fits: a QVariant storage gets
// asVariant, a storage of exactly the type of plain gets plain. Nothing is converted, and a
// storage of another type or a null pointer is left as it is.
void SetGlobal(TImpGlobalField *g, const QVariant &asVariant, auto plain)
{
    using Plain = std::remove_cvref_t<decltype(plain)>;
    std::visit(
        [&](auto *p) {
            using P = std::remove_pointer_t<decltype(p)>;
            if (!p)
                return;
            // The branches are chosen at compile time because std::visit instantiates this lambda
            // for each storage type, including those to which plain cannot be assigned.
            if constexpr (std::is_same_v<P, QVariant>)
                *p = asVariant;
            else if constexpr (std::is_same_v<P, Plain>)
                *p = plain;
        },
        g->fValuePtr);
}

// Same exact type match as for globals. Only the Get functions know the "+" form; in a Put
// procedure such a name is looked up as a field.
TImpOption *TypedOption(TImporter &engine, const QString &name, impFieldType t)
{
    TImpOption *o = engine.Options.findByName(name);
    if (!o)
        Fail(QStringLiteral("Option inconnue : %1").arg(name));
    if (o->ftype != t)
        Fail(QStringLiteral("Type inconnu pour l'option %1. Attendu : %2, effectif : %3")
                 .arg(name, TypeName(t), TypeName(o->ftype)));
    return o;
}

// An unknown level raises, so callers use the result without a null test. The whole name goes into
// the message because the level is only a part of what the script wrote.
TImpLevel *LevelOf(TImporter &engine, const QString &levelName, const char *function, const QString &whole)
{
    TImpLevel *l = engine.Levels.FindLevel(levelName);
    if (!l)
        Fail(QStringLiteral("%1: unknown level \"#%2\" (wanted \"%3\")")
                 .arg(QLatin1String(function), levelName, whole));
    return l;
}

// The typed readers share their steps: "%" global, "+" option, plain field of the wanted type.
template <class T, class Convert>
T ReadTyped(TImporter &engine, TImpZone *zone, const QString &rawName, impFieldType t, Convert convert)
{
    // Field lookups compare names exactly, so after this lowering a script reaches only
    // definitions whose name is held in lower case.
    const QString name = AsciiLower(rawName);
    // A blank name gives the type's zero value: 0 or false.
    if (IsBlank(name))
        return T();
    if (name.startsWith(u'%'))
        return convert(GlobalValue(TypedGlobal(engine, name.mid(1), t)));
    if (name.startsWith(u'+'))
        return convert(TypedOption(engine, name.mid(1), t)->value);
    // There is no "#" form here: "#ventes.total" would be searched as a field named "#ventes".
    const auto [fieldName, suffix] = SplitAtFirstDot(name);
    const TImpZoneField *f = FindZoneField(zone, fieldName);
    // A missing field or one of another type gives zero without an error: GetInteger on a Float
    // field returns 0. Globals and options of the wrong type raise instead.
    if (!f || !f->fFieldDef || f->fFieldDef->ftype != t)
        return T();
    return convert(Chosen(f, suffix, Reader::Other));
}

// The field a Put procedure writes: the whole name from the zone.
TImpZoneField *PutTarget(TImpZone *zone, const QString &name, const char *function, impFieldType t,
                         const char *typeName)
{
    // No suffix is split off, so "total.old" is searched as a definition of that very name. It
    // raises before the caller has changed anything, so a refused Put leaves the field untouched.
    TImpZoneField *f = FindZoneField(zone, name);
    if (!f)
        Fail(QStringLiteral("%1: %2 not found").arg(QLatin1String(function), name));
    if (!f->fFieldDef || f->fFieldDef->ftype != t)
        Fail(QStringLiteral("%1: %2 is not of type %3").arg(QLatin1String(function), name, QLatin1String(typeName)));
    return f;
}

// --- Run control -----------------------------------------------------------------------------------------

TImpZone *ZoneNamedExactly(TImporter &engine, const QString &name)
{
    // Case matters, unlike in the field functions, which lower the name first. With duplicate
    // names the first zone in engine order wins.
    for (TImpZone *z : engine.Zones)
        if (z->fname == name)
            return z;
    return nullptr;
}

// Child zones first (in zone order), then the zone: record dropped, values shifted. A zone may name
// itself as its parent: each zone is handled once.
void IgnoreZoneRecord(TImporter &engine, TImpZone *zone, QList<TImpZone *> &done)
{
    // Also ends longer loops, such as two zones that are each other's parent, which the child !=
    // zone test below does not catch.
    if (done.contains(zone))
        return;
    done.append(zone);
    for (TImpZone *child : engine.Zones)
        if (child->fParent == zone && child != zone)
            IgnoreZoneRecord(engine, child, done);
    zone->IgnoreCurrentRec = true;
    zone->CloseRecord(false);
}

// Logs a missing table and returns null instead of raising, so the script goes on; each caller
// picks its own fallback, such as -1 for a count or an empty key.
TImpLookupTable *Lookup(TImporter &engine, const QString &name, const char *function)
{
    TImpLookupTable *t = engine.LookupTables.FindExact(name);
    if (!t)
        engine.Log(QStringLiteral("%1: Lookup table %2 not found").arg(QLatin1String(function), name), false, 0);
    return t;
}

// --- Regular expressions -----------------------------------------------------------------------------------

QRegularExpression ScriptRegex(const QString &expression, const QString &options)
{
    // An "i" swaps one option for the other rather than adding to it: without it the dot matches
    // line breaks, with it case is ignored and the dot stops at them. Other letters in the options
    // have no effect.
    QRegularExpression::PatternOptions o = options.contains(u'i') ? QRegularExpression::CaseInsensitiveOption
                                                                  : QRegularExpression::DotMatchesEverythingOption;
    QRegularExpression re(expression, o);
    if (!re.isValid())
        throw ScriptError(QStringLiteral("Expression régulière incorrecte \"%1\" : %2").arg(expression, re.errorString()));
    return re;
}

// --- Registration ------------------------------------------------------------------------------------------

// A host function's own faults reach the script as script exceptions, with their message.
template <class F> pascalscript::NativeFunction Guarded(F body)
{
    // The body is copied into the returned function, which is called long after the registration
    // has ended. Exceptions other than the two below, ScriptError among them, pass through
    // unchanged.
    return [body](NativeCall &c) {
        try {
            body(c);
        } catch (const EImporterException &e) {
            throw ScriptError(e.message());
        } catch (const EConvertError &e) {
            throw ScriptError(e.message());
        }
    };
}

// Null for a script that another compiler made, such as the plain TFilterScript of
// TRecordingScriptCompiler. The load and store functions then do nothing, and ExecuteFilterScript
// reports it.
TPSFilterScript *Compiled(TFilterScript &script) { return dynamic_cast<TPSFilterScript *>(&script); }

} // namespace

// --- Process-wide references -------------------------------------------------------------------------------

TImpZone *CurrentZone() { return gCurrentZone; }
// The previous zone is not remembered. What a script leaves current stays so until the next call
// or the end of the run scope.
void SetCurrentZone(TImpZone *zone) { gCurrentZone = zone; }
QVariant &CurrentHelperValue() { return gCurrentHelperValue; }

// Clearing at both ends keeps a run from seeing the zone or helper value of an earlier one, and
// from leaving a pointer to a zone that may be deleted. Scopes do not nest: an inner one clears
// what the outer one set and restores nothing.
TFilterScriptRunScope::TFilterScriptRunScope()
{
    gCurrentZone = nullptr;
    gCurrentHelperValue = QVariant();
}

TFilterScriptRunScope::~TFilterScriptRunScope()
{
    gCurrentZone = nullptr;
    gCurrentHelperValue = QVariant();
}

// --- Values ------------------------------------------------------------------------------------------------

Value ToScriptValue(const QVariant &v)
{
    // Not fully reversible. A currency turns into a float and comes back from FromScriptValue as a
    // double; a date with a time comes back as a date alone.
    if (impIsNull(v))
        return Value::null();
    switch (v.typeId()) {
    case QMetaType::QString: return Value::fromString(v.toString());
    case QMetaType::Bool: return Value::fromBool(v.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong: return Value::fromInt(v.toLongLong());
    case QMetaType::Double: return Value::fromFloat(v.toDouble());
    case QMetaType::QDate: return Value::fromDate(DateToDays(v.toDate()));
    case QMetaType::QDateTime: return Value::fromDate(DateTimeToDays(v.toDateTime()));
    default:
        if (v.metaType() == QMetaType::fromType<TCurrency>())
            return Value::fromFloat(v.value<TCurrency>().toDouble());
        return Value::fromQVariant(v);
    }
}

QVariant FromScriptValue(const Value &v)
{
    switch (v.tag) {
    case Tag::Int:
        // The engine's integers are 32 bits wide, so a larger script integer goes on as a double:
        // 3000000000 becomes 3000000000.0.
        if (v.i >= std::numeric_limits<int>::min() && v.i <= std::numeric_limits<int>::max())
            return QVariant(int(v.i));
        return QVariant(double(v.i));
    case Tag::Float: return QVariant(v.d);
    // Drops the time of day, and raises for a day count outside DaysToDate's range; the code that
    // stores script values has to expect that.
    case Tag::Date: return QVariant(DaysToDate(v.d));
    case Tag::Bool: return QVariant(v.i != 0);
    case Tag::Char: return QVariant(QString(QChar(char16_t(v.i))));
    case Tag::Str: return QVariant(v.s);
    // Any tag without a case above becomes an empty QVariant, which the engine reads as Null.
    default: return QVariant();
    }
}

// --- Finding fields ----------------------------------------------------------------------------------------

TImpZoneField *FindZoneField(TImpZone *zone, const QString &name)
{
    // The zones already visited end the walk when parents form a loop. The nearest zone wins, so a
    // child's field hides a parent's of the same name. A null zone finds nothing, which is the
    // normal state for a file script.
    QList<TImpZone *> seen;
    for (TImpZone *z = zone; z && !seen.contains(z); z = z->fParent) {
        seen.append(z);
        for (TImpZoneField *f : z->fFields)
            if (f->fFieldDef && f->fFieldDef->fname == name)
                return f;
    }
    return nullptr;
}

// Looks through all zones of the level in engine order and returns the first match, whichever zone
// of the level is current.
TImpZoneField *FindLevelField(TImporter &engine, TImpLevel *level, const QString &name)
{
    TImpZone *last = nullptr;
    for (TImpZone *z : engine.Zones) {
        if (z->fLevel != level)
            continue;
        last = z;
        for (TImpZoneField *f : z->fFields)
            if (f->fFieldDef && f->fFieldDef->fname == name)
                return f;
    }
    // Only the last zone of the level passes the search on to its parents; those of the others are
    // not looked at. A level without zones gives null.
    return last && last->fParent ? FindZoneField(last->fParent, name) : nullptr;
}

// --- Get functions -----------------------------------------------------------------------------------------

QString ScriptGetString(TImporter &engine, TImpZone *zone, const QString &rawName)
{
    const QString name = AsciiLower(rawName);
    if (name.isEmpty())
        return QString();
    if (name.startsWith(u'%'))
        return VariantText(GlobalValue(TypedGlobal(engine, name.mid(1), iftString)));
    if (name.startsWith(u'+'))
        return VariantText(TypedOption(engine, name.mid(1), iftString)->value);
    const TImpZoneField *f = nullptr;
    QString suffix;
    if (name.startsWith(u'#')) {
        // "#ventes.total.old" splits into the level "ventes", the field "total" and the suffix
        // "old".
        const auto [levelName, rest] = SplitAtFirstDot(name.mid(1));
        TImpLevel *level = LevelOf(engine, levelName, "codeGetString", name);
        const auto [fieldName, sfx] = SplitAtFirstDot(rest);
        suffix = sfx;
        f = FindLevelField(engine, level, fieldName);
    } else {
        const auto [fieldName, sfx] = SplitAtFirstDot(name);
        suffix = sfx;
        f = FindZoneField(zone, fieldName);
    }
    // An unknown field gives an empty text, while an unknown level, global or option raises.
    return f ? FieldText(f, suffix) : QString();
}

int ScriptGetInteger(TImporter &engine, TImpZone *zone, const QString &name)
{
    return ReadTyped<int>(engine, zone, name, iftInteger, VariantInteger);
}

double ScriptGetFloat(TImporter &engine, TImpZone *zone, const QString &name)
{
    return ReadTyped<double>(engine, zone, name, iftFloat, VariantFloat);
}

double ScriptGetDate(TImporter &engine, TImpZone *zone, const QString &name)
{
    return ReadTyped<double>(engine, zone, name, iftDate, VariantDate);
}

bool ScriptGetBoolean(TImporter &engine, TImpZone *zone, const QString &name)
{
    return ReadTyped<bool>(engine, zone, name, iftBoolean, VariantBoolean);
}

bool ScriptIsNull(TImporter &engine, TImpZone *zone, const QString &rawName)
{
    const QString name = AsciiLower(rawName);
    if (name.startsWith(u'%')) {
        // A plain storage always holds a value; a variant one may hold Null.
        const TImpGlobalField *g = Global(engine, name.mid(1));
        return g->IsVariant && impIsNull(GlobalValue(g));
    }
    const auto [fieldName, suffix] = SplitAtFirstDot(name);
    const TImpZoneField *f = FindZoneField(zone, fieldName);
    // A field that does not exist counts as Null, so a script can test for an optional column. An
    // unknown global raises instead.
    return !f || impIsNull(Chosen(f, suffix, Reader::Other));
}

// --- Put procedures ----------------------------------------------------------------------------------------

void ScriptPutString(TImporter &engine, TImpZone *zone, const QString &rawName, const QString &value)
{
    const QString name = AsciiLower(rawName);
    if (IsBlank(name))
        return;
    if (name.startsWith(u'%')) {
        SetGlobal(TypedGlobal(engine, name.mid(1), iftString), QVariant(value), value);
        return;
    }
    TImpZoneField *f = nullptr;
    QString fieldName, suffix;
    if (name.startsWith(u'#')) {
        const auto [levelName, rest] = SplitAtFirstDot(name.mid(1));
        TImpLevel *level = LevelOf(engine, levelName, "codePutString", name);
        // All that follows the level is the field name here, with no suffix, and this form leaves
        // IsPostable as it was.
        fieldName = rest;
        f = FindLevelField(engine, level, fieldName);
    } else {
        fieldName = GetEscapedField(name, 1, u'.');
        suffix = GetEscapedField(name, 2, u'.');
        f = FindZoneField(zone, fieldName);
        // Marked before the type is checked below, so a Put refused for its type still leaves the
        // field postable.
        if (f)
            f->IsPostable = true;
    }
    if (!f)
        Fail(QStringLiteral("codePutString: field \"%1\" not found").arg(fieldName));
    const impFieldType t = f->fFieldDef ? f->fFieldDef->ftype : iftNull;
    if (t == iftString) {
        // "codetype" is the only suffix with a meaning here and leaves Value alone. Any other is
        // ignored: writing to "nom.old" changes the current value, not OldValue.
        if (suffix == QLatin1String("codetype"))
            f->fCodeType = value;
        else
            f->Value = value;
    } else if (t == iftBoolean) {
        // A Boolean field takes text as well, so PutString and PutBoolean can both fill it.
        f->Value = StrToBooleanValue(value);
    } else {
        Fail(QStringLiteral("codePutString: %1 is not of type String").arg(fieldName));
    }
}

void ScriptPutInteger(TImporter &engine, TImpZone *zone, const QString &rawName, int value)
{
    const QString name = AsciiLower(rawName);
    if (IsBlank(name))
        return;
    if (name.startsWith(u'%')) {
        SetGlobal(TypedGlobal(engine, name.mid(1), iftInteger), QVariant(value), value);
        return;
    }
    TImpZoneField *f = PutTarget(zone, name, "codePutInteger", iftInteger, "Integer");
    f->Value = value;
    f->IsPostable = true;
}

void ScriptPutFloat(TImporter &engine, TImpZone *zone, const QString &rawName, double value)
{
    const QString name = AsciiLower(rawName);
    if (IsBlank(name))
        return;
    if (name.startsWith(u'%')) {
        SetGlobal(TypedGlobal(engine, name.mid(1), iftFloat), QVariant(value), value);
        return;
    }
    TImpZoneField *f = PutTarget(zone, name, "codePutFloat", iftFloat, "Float");
    f->Value = value;
    f->IsPostable = true;
}

void ScriptPutBoolean(TImporter &engine, TImpZone *zone, const QString &rawName, bool value)
{
    Q_UNUSED(engine);
    const QString name = AsciiLower(rawName);
    if (IsBlank(name))
        return;
    // No "%" form: such a name is looked up as a field.
    TImpZoneField *f = PutTarget(zone, name, "codePutBoolean", iftBoolean, "Boolean");
    f->Value = value;
    f->IsPostable = true;
}

void ScriptPutDate(TImporter &engine, TImpZone *zone, const QString &rawName, double value)
{
    const QString name = AsciiLower(rawName);
    if (IsBlank(name))
        return;
    if (name.startsWith(u'%')) {
        TImpGlobalField *g = TypedGlobal(engine, name.mid(1), iftDate);
        // The two kinds of storage keep different things: a variant one gets a date without its
        // time, a plain one the day count with its fraction. For a plain one the variant argument
        // is not used, and leaving out DaysToDate there also leaves out its range check.
        SetGlobal(g, g->IsVariant ? QVariant(DaysToDate(value)) : QVariant(), value);
        return;
    }
    TImpZoneField *f = nullptr;
    QString fieldName = name;
    if (name.startsWith(u'#')) {
        const auto [levelName, rest] = SplitAtFirstDot(name.mid(1));
        TImpLevel *level = LevelOf(engine, levelName, "codePutDate", name);
        fieldName = rest;
        f = FindLevelField(engine, level, fieldName);
    } else {
        f = FindZoneField(zone, fieldName);
    }
    if (!f)
        Fail(QStringLiteral("codePutDate: %1 not found").arg(fieldName));
    // Set before the type and the range are checked, so a Put that raises below has still marked
    // the field.
    f->IsPostable = true;
    if (!f->fFieldDef || f->fFieldDef->ftype != iftDate)
        Fail(QStringLiteral("codePutDate: %1 is not of type Date").arg(fieldName));
    // Only the date is kept: 2.75 is stored as 1 January 1900.
    f->Value = DaysToDate(value);
}

// --- Compiling ---------------------------------------------------------------------------------------------

TPSFilterScript::TPSFilterScript(TImporter &engine, const QString &name, const QString &text)
    : TFilterScript(name, text), fEngine(&engine)
{
}

// Compares addresses, so the engine's definitions have to stay where they were when the script was
// compiled. A definition without a variable, such as a Boolean one, gives an invalid handle.
VariableHandle TPSFilterScript::FieldVariable(const TImpFieldDef *def) const
{
    for (const Binding &b : fBindings)
        if (b.def == def)
            return b.var;
    return {};
}

TFilterScriptPtr TFilterScriptHost::CompileFilterScript(TImporter &engine, const QString &name, const QString &text)
{
    // The leading "::" picks the free function. Without it the name would resolve to this member
    // and call itself without end.
    return ::CompileFilterScript(engine, name, text);
}

TFilterScriptPtr CompileFilterScript(TImporter &engine, const QString &name, const QString &text)
{
    auto script = std::make_shared<TPSFilterScript>(engine, name, text);
    pascalscript::Script &ps = script->Script();
    // The right side of "and" and "or" is skipped once the left side decides, so a script can
    // guard a call: "(i >= 0) and Lookup_HasKey(...)".
    ps.options().booleanShortCircuit = true;
    // The callback below lives inside the script, so it holds a plain pointer; a shared one would
    // make the script own itself and never be freed. The engine is held by plain pointer too and
    // has to outlive the script.
    TPSFilterScript *raw = script.get();
    TImporter *e = &engine;
    ps.setOnAddCode([e, raw](pascalscript::Script &) { RegisterScriptFunctions(*e, *raw); });
    // The user's stop reaches a long script too.
    ps.setAbortCheck([e] { return e->UserAbort; });
    bool ok = false;
    try {
        ok = ps.compile(text);
    } catch (const pascalscript::RegistrationError &err) {
        // A definition whose name is already a host function's, for instance.
        throw EImporterException(QStringLiteral("Erreur de compilation pour %1\r\n%2\r\n").arg(name, err.message()));
    }
    if (!ok)
        throw EImporterException(pascalscript::compileFailureText(name, ps));
    return script;
}

void RegisterScriptFunctions(TImporter &engine, TPSFilterScript &script)
{
    pascalscript::Script &s = script.Script();
    TImporter *e = &engine;
    // Each body passes through Guarded here, so a new function registered with reg gets the
    // exception handling with it. The bodies capture the engine pointer by value since they run
    // after this function has returned, and arguments are numbered from 0.
    auto reg = [&s](const char *declaration, auto body) { s.registerFunction(QString::fromLatin1(declaration), Guarded(body)); };

    reg("function GetString(name:String):String;",
        [e](NativeCall &c) { c.setResult(ScriptGetString(*e, CurrentZone(), c.str(0))); });
    reg("function GetInteger(name:String):Integer;",
        [e](NativeCall &c) { c.setResult(ScriptGetInteger(*e, CurrentZone(), c.str(0))); });
    reg("function GetFloat(name:String):Double;",
        [e](NativeCall &c) { c.setResult(ScriptGetFloat(*e, CurrentZone(), c.str(0))); });
    reg("function GetDate(name:String):TDateTime;",
        [e](NativeCall &c) { c.setResult(Value::fromDate(ScriptGetDate(*e, CurrentZone(), c.str(0)))); });
    reg("function GetBoolean(name:String):Boolean;",
        [e](NativeCall &c) { c.setResult(ScriptGetBoolean(*e, CurrentZone(), c.str(0))); });
    reg("procedure PutString(name,value:String);",
        [e](NativeCall &c) { ScriptPutString(*e, CurrentZone(), c.str(0), c.str(1)); });
    reg("procedure PutInteger(name:String; value:Integer);",
        [e](NativeCall &c) { ScriptPutInteger(*e, CurrentZone(), c.str(0), int(c.integer(1))); });
    reg("procedure PutBoolean(name:String; value:Boolean);",
        [e](NativeCall &c) { ScriptPutBoolean(*e, CurrentZone(), c.str(0), c.boolean(1)); });
    reg("procedure PutFloat(name:String; value:Double);",
        [e](NativeCall &c) { ScriptPutFloat(*e, CurrentZone(), c.str(0), c.real(1)); });
    reg("procedure PutDate(name:String; value:TDateTime);",
        [e](NativeCall &c) { ScriptPutDate(*e, CurrentZone(), c.str(0), c.real(1)); });
    reg("function GetLastSerial(level:String):Integer;", [e](NativeCall &c) {
        // An unknown level gives 0, not the error that the "#" names raise.
        const TImpLevel *l = e->Levels.FindLevel(AsciiLower(c.str(0)));
        c.setResult(l ? l->Serial : 0);
    });
    // Despite the parameter's name, Eval and DEval convert the text they are given; they look up
    // no field.
    reg("function Eval(name:String):Integer;", [](NativeCall &c) { c.setResult(int(StrToIntZero(c.str(0)))); });
    reg("function DEval(name:String):Double;", [](NativeCall &c) { c.setResult(StrToFloatZero(c.str(0))); });
    reg("function power(value:double; exponent:Integer):Double;", [](NativeCall &c) {
        double base = c.real(0), result = 1;
        const qint64 exponent = c.integer(1);
        // Squares the base once per binary digit of the exponent and multiplies in those that are
        // set. For 2 to the 5th: n=5 makes result 2, n=2 only squares, n=1 multiplies by 16 and
        // gives 32. Exponent 0 gives 1 for any base.
        for (quint64 n = quint64(exponent < 0 ? -exponent : exponent); n; n >>= 1) {
            if (n & 1)
                result *= base;
            base *= base;
        }
        // A negative exponent is computed as positive and inverted here: 2 to the -2 is 1/4 =
        // 0.25.
        c.setResult(exponent < 0 ? 1 / result : result);
    });
    reg("function IsNull(name:String):Boolean;",
        [e](NativeCall &c) { c.setResult(ScriptIsNull(*e, CurrentZone(), c.str(0))); });
    reg("function TestRegex(str,expression,options:String):Boolean;", [](NativeCall &c) {
        const QRegularExpression re = ScriptRegex(c.str(1), c.str(2));
        // CheckedMatch hands back a reference to the temporary match, which lives only until the
        // end of this statement, so hasMatch has to be called within it.
        c.setResult(CheckedMatch(re.match(c.str(0)), re).hasMatch());
    });
    reg("function ReplaceRegex(str,expression,replacewith,options:String):string;", [](NativeCall &c) {
        c.setResult(TImportRun::RegexReplace(c.str(0), ScriptRegex(c.str(1), c.str(3)), c.str(2)));
    });
    reg("function reload(zonename:String; index:integer):Boolean;", [e](NativeCall &c) {
        // Without a reload handler or with an unknown zone name the script gets false, and the
        // current zone does not change.
        TImpZone *z = e->OnReload ? ZoneNamedExactly(*e, c.str(0)) : nullptr;
        if (!z) {
            c.setResult(false);
            return;
        }
        // Set before the handler runs and not restored after it, so the script's later Get, Put
        // and resave calls work on the reloaded zone.
        SetCurrentZone(z);
        c.setResult(e->OnReload(e, z, int(c.integer(1))));
    });
    reg("procedure resave;", [e](NativeCall &) {
        if (e->OnResave)
            e->OnResave(e, CurrentZone());
    });
    reg("procedure debug(alog:String);", [e](NativeCall &c) { e->Log(c.str(0), true, 0); });
    reg("procedure AbortThisLine;", [e](NativeCall &) {
        // No zone is current when a file script starts, and there is then no record to drop.
        TImpZone *z = CurrentZone();
        if (!z)
            return;
        const TImpLevel *l = z->fLevel;
        e->Log(QStringLiteral("* %1.codeAbortThisLine (Line=%2)").arg(l ? l->fname : QString()).arg(e->currligne), true, 0);
        e->Log(QStringLiteral("Serial-- %1 [codeAbortThisLine]").arg(l ? l->Serial : 0), true, 0);
        QList<TImpZone *> done;
        IgnoreZoneRecord(*e, z, done);
    });
    reg("procedure AbortWholeFile(s:string);", [e](NativeCall &c) {
        e->Log(c.str(0), false, 0);
        e->status_lasterror = c.str(0);
        // Only a flag: this function returns normally and the script runs on. AbortWholeFile also
        // records its text in status_lasterror; Fatal leaves that alone and sets FatalError as
        // well.
        e->AbortFile = true;
    });
    reg("procedure Fatal(s:string);", [e](NativeCall &c) {
        e->Log(c.str(0), false, 0);
        e->AbortFile = true;
        e->FatalError = true;
    });
    reg("procedure abortzone(zonename:String);", [e](NativeCall &c) {
        TImpZone *current = CurrentZone();
        const QString name = c.str(0);
        // An empty name stands for the current zone. A named zone can be excluded even when none
        // is current; the log then shows an empty name in front.
        if (name.isEmpty() && !current)
            return;
        const QString here = current ? current->fname : QString();
        e->Log(QStringLiteral("* %1.AbortZone(%2)").arg(here, name), false, 0);
        TImpZone *target = name.isEmpty() ? current : ZoneNamedExactly(*e, name);
        if (!target) {
            e->Log(QStringLiteral("* %1.AbortZone(%2) : Zone inconnue !").arg(here, name), false, 0);
            return;
        }
        // The record is closed first, while the zone is still marked valid and not excluded.
        // Unlike AbortThisLine, this does not go through the child zones.
        target->CloseRecord(true);
        target->isvalid = false;
        target->ZoneIsExcluded = true;
    });
    reg("procedure log(alog:String);", [e](NativeCall &c) { e->Log(c.str(0), false, 0); });
    reg("function lookup_count(ALookupName:String):Integer;", [e](NativeCall &c) {
        const TImpLookupTable *t = Lookup(*e, c.str(0), "codeLookup_Count");
        // -1 for a missing table, so that a script can tell it from an empty one, which gives 0.
        c.setResult(t ? t->GetCount() : -1);
    });
    reg("procedure lookup_clear(ALookupName:String);", [e](NativeCall &c) {
        if (TImpLookupTable *t = Lookup(*e, c.str(0), "codeLookup_Clear"))
            t->Clear();
    });
    reg("function Lookup_HasKey(ALookupname,AKey:String):Boolean;", [e](NativeCall &c) {
        const TImpLookupTable *t = Lookup(*e, c.str(0), "codeLookup_HasKey");
        c.setResult(t && t->IndexOf(c.str(1)) >= 0);
    });
    reg("function Lookup_Get(ALookupname,AKey:String):Variant;", [e](NativeCall &c) {
        const TImpLookupTable *t = Lookup(*e, c.str(0), "codeLookup_Get");
        // A missing table answers with the integer -1, which looks the same as a stored -1;
        // lookup_count tells them apart.
        c.setResult(t ? ToScriptValue(t->GetValue(c.str(1))) : Value::fromInt(-1));
    });
    reg("function Lookup_GetKey(ALookupname:String; indice:Integer):String;", [e](NativeCall &c) {
        const TImpLookupTable *t = Lookup(*e, c.str(0), "codeLookup_GetKey");
        if (!t) {
            c.setResult(QString());
            return;
        }
        const qint64 i = c.integer(1);
        // A negative index stops the script with an error, while one past the end is only logged
        // and gives an empty key.
        if (i < 0)
            throw ScriptError(QStringLiteral("List index out of bounds (%1)").arg(i));
        if (i >= t->GetCount()) {
            // A line of the journal rather than a message box: a script loop would stack boxes.
            e->Log(QStringLiteral("Lookup_GetKey hors limite : [%1] %2 (max=%3)").arg(t->FName).arg(i).arg(t->GetCount() - 1),
                   false, 0);
            c.setResult(QString());
            return;
        }
        const QString &key = t->FList[qsizetype(i)].first;
        // Only the part before the first "=" is returned: an entry held as "a=b" gives "a".
        const qsizetype eq = key.indexOf(u'=');
        c.setResult(eq < 0 ? key : key.left(eq));
    });
    reg("procedure Lookup_Set(ALookupname,AKey:String; AValue:Variant);", [e](NativeCall &c) {
        if (TImpLookupTable *t = Lookup(*e, c.str(0), "codeLookup_Set"))
            t->SetValue(c.str(1), FromScriptValue(c.arg(2)));
    });
    reg("procedure lookup_dump(ALookupName:String);", [e](NativeCall &c) {
        const TImpLookupTable *t = Lookup(*e, c.str(0), "codeLookup_Dump");
        if (!t)
            return;
        if (t->GetCount() == 0)
            e->Log(QStringLiteral("Lookup table %1 is empty").arg(t->FName), false, 0);
        for (const auto &[key, value] : t->FList)
            e->Log(key + QStringLiteral(" = ") + ValueToText(value), false, 0);
    });

    // One variable per definition, named exactly as the definition, then "value".
    script.fBindings.clear();
    // A definition of a type not listed below, such as Boolean, gets no variable; scripts reach a
    // Boolean field with GetBoolean and PutBoolean.
    for (const TImpFieldDef *d : engine.FieldDefs) {
        const char *type = nullptr;
        switch (d->ftype) {
        case iftString: type = "string"; break;
        case iftInteger: type = "integer"; break;
        case iftFloat:
        // A date is a plain double in the script: the day count of DateToDays.
        case iftDate: type = "double"; break;
        default: break;
        }
        if (type)
            script.fBindings.push_back({d, s.registerVariable(d->fname, QString::fromLatin1(type))});
    }
    // Declared for every script, though only LoadHelperValue fills it.
    script.fValueVar = s.registerVariable(QStringLiteral("value"), QStringLiteral("variant"));

    // Called last, when the script already has all host functions, its bindings and "value".
    if (engine.OnAddCode)
        engine.OnAddCode(&engine, &script);
}

// --- Variable exchange -------------------------------------------------------------------------------------

void LoadScriptVariables(TFilterScript &script, TImpZone &zone)
{
    TPSFilterScript *ps = Compiled(script);
    if (!ps)
        return;
    // The zone and the fields loaded are noted for StoreScriptVariables, which writes back only to
    // these. A conversion error part-way leaves a partial list, which the next load discards.
    ps->fLoadedZone = &zone;
    ps->fLoaded.clear();
    // Only the zone's own fields are loaded. Those of its parents are reached with the Get
    // functions.
    for (TImpZoneField *f : zone.fFields) {
        const VariableHandle h = ps->FieldVariable(f->fFieldDef);
        // Also skips a field without a definition, since no binding has a null one; the switch
        // below relies on that.
        if (!h.valid())
            continue;
        Value v;
        switch (f->fFieldDef->ftype) {
        case iftString: v = Value::fromString(FieldText(f, QString())); break;
        // The typed variables cannot hold Null, so a Null number or date is loaded as 0.
        // StoreScriptVariables has to allow for this when it writes back.
        case iftInteger: v = Value::fromInt(VariantInteger(f->Value)); break;
        case iftFloat: v = Value::fromFloat(VariantFloat(f->Value)); break;
        case iftDate: v = Value::fromFloat(VariantDate(f->Value)); break;
        default: continue;
        }
        // Also the starting point for writtenSinceSet, by which the store tells assigned variables
        // from untouched ones.
        ps->fScript.setValue(h, v);
        ps->fLoaded.push_back({f, h});
    }
}

void StoreScriptVariables(TFilterScript &script, TImpZone &zone)
{
    TPSFilterScript *ps = Compiled(script);
    // Works once per load and only for the zone that was loaded. If the script was loaded for
    // another zone in between, as can happen when clones share it, this store does nothing.
    if (!ps || ps->fLoadedZone != &zone)
        return;
    // Taken out and cleared before the first write, so that an exception in the loop leaves no old
    // field pointers for a later store.
    const std::vector<TPSFilterScript::Loaded> loaded = std::move(ps->fLoaded);
    ps->fLoaded.clear();
    ps->fLoadedZone = nullptr;
    // An assigned variable goes to its field as the Put procedure of its type puts a value (the field
    // becomes postable), even when the script assigned the value it read: a Null amount set to 0 stores
    // 0. A Null integer whose variable holds 0 stays Null. A variable the script did not assign leaves
    // its field as it was, whatever a Put call of the script put there.
    for (const TPSFilterScript::Loaded &l : loaded) {
        if (!ps->fScript.writtenSinceSet(l.var))
            continue;
        const Value &now = ps->fScript.value(l.var);
        TImpZoneField *f = l.field;
        switch (f->fFieldDef->ftype) {
        case iftString: f->Value = now.toString(); break;
        case iftInteger:
            // The 0 may only be what the load made of Null. The field is then not marked postable
            // either.
            if (impIsNull(f->Value) && now.toInt() == 0)
                continue;
            f->Value = int(now.toInt());
            break;
        case iftFloat: f->Value = now.toFloat(); break;
        // Raises for a day count out of range. Fields written earlier in the loop keep their new
        // values.
        case iftDate: f->Value = DaysToDate(now.toFloat()); break;
        default: continue;
        }
        f->IsPostable = true;
    }
}

void LoadHelperValue(TFilterScript &script)
{
    if (TPSFilterScript *ps = Compiled(script))
        ps->Script().setValue(ps->ValueVariable(), ToScriptValue(CurrentHelperValue()));
}

void StoreHelperValue(TFilterScript &script)
{
    // Stored whether or not the script assigned it, so even an untouched value passes through both
    // conversions: a currency returns as a double, and a date with a time loses the time.
    if (TPSFilterScript *ps = Compiled(script))
        CurrentHelperValue() = FromScriptValue(ps->Script().value(ps->ValueVariable()));
}

// --- Running -----------------------------------------------------------------------------------------------

bool ExecuteFilterScript(TFilterScript &script, QString *error)
{
    TPSFilterScript *ps = Compiled(script);
    if (!ps) {
        if (error)
            *error = QStringLiteral("Le script %1 n'est pas compilé").arg(script.name());
        return false;
    }
    pascalscript::Script &s = ps->Script();
    if (s.execute())
        return true;
    const pascalscript::RunError &err = s.lastError();
    // An exhausted budget raises instead of returning false, so it passes through the runners
    // below, which do not catch it around the execution, and the script's variables are not
    // written back.
    if (err.kind == pascalscript::RunError::Kind::StepBudget)
        throw EImporterException(QStringLiteral("Boucle sans fin pour %1 : arrêt après %2 instructions, ligne %3")
                                     .arg(script.name())
                                     .arg(s.stepsUsed())
                                     .arg(err.row));
    // The shift turns bytes into the megabytes of the message: 67108864 >> 20 is 64.
    if (err.kind == pascalscript::RunError::Kind::MemoryBudget)
        throw EImporterException(QStringLiteral("Mémoire épuisée pour %1 : %2 Mo de chaînes et de tableaux au plus, ligne %3")
                                     .arg(script.name())
                                     .arg(s.options().memoryBudget >> 20)
                                     .arg(err.row));
    if (error)
        *error = err.toString();
    return false;
}

bool RunFileScript(TFilterScript &script, QString *error)
{
    // With no current zone, reading a plain field name gives an empty or zero value and writing
    // one raises "not found". Globals and "#level" names still work.
    SetCurrentZone(nullptr);
    return ExecuteFilterScript(script, error);
}

bool RunZoneScript(TFilterScript &script, TImpZone &zone, QString *error)
{
    SetCurrentZone(&zone);
    // Loading writes only to script variables, so on a conversion error here the script does not
    // run and the zone's fields are unchanged.
    try {
        LoadScriptVariables(script, zone);
    } catch (const EImporterException &e) {
        if (error)
            *error = e.message();
        return false;
    } catch (const EConvertError &e) {
        if (error)
            *error = e.message();
        return false;
    }
    const bool ok = ExecuteFilterScript(script, error);
    // The values the script left go back even when it failed; the zone is the one whose script ran,
    // whatever a reload made current.
    try {
        StoreScriptVariables(script, zone);
    } catch (const EImporterException &e) {
        // When the script had already failed, its own message is kept, as the first cause.
        if (ok && error)
            *error = e.message();
        return false;
    }
    return ok;
}

bool RunHelperScript(TFilterScript &script, QVariant &value, QString *error)
{
    // The current zone is left alone, so a helper's Get functions read the zone that was current
    // when it was called.
    CurrentHelperValue() = value;
    LoadHelperValue(script);
    const bool ok = ExecuteFilterScript(script, error);
    try {
        StoreHelperValue(script);
    } catch (const EImporterException &e) {
        if (ok && error)
            *error = e.message();
        // The conversion raised before the assignment, so what the script put in "value" is not
        // what goes back to the caller.
        value = CurrentHelperValue();
        return false;
    }
    // Handed back even when the script failed, with whatever "value" held at that point.
    value = CurrentHelperValue();
    return ok;
}
