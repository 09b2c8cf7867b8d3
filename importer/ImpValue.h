#pragma once
// The engine's values and the conversions from the texts it reads (cells, slices, filter attributes).
//
// A value is a QVariant: Null is an invalid QVariant; otherwise a QString, an int (32 bits), a double,
// a TCurrency, a bool or a QDate (dates carry no time). The same text gives the same value everywhere:
// the filter loader, the script host and the run all use these functions.
//
// Failures: StrToDateValue and StrToTypedValue raise EConvertError (platform/text/Currency.h).

#include "importer/ImpTypes.h"
#include "platform/text/Currency.h"

#include <QDate>
#include <QString>
#include <QVariant>

#include <cstring>
#include <type_traits>

// "null" in any ASCII case, untrimmed: the null marker, Null under every type.
bool IsNullMarker(QStringView text);
inline bool IsNullMarker(const QString &text) { return IsNullMarker(QStringView(text)); }

// Each conversion has an Into form writing its result in a variant the caller keeps: the field values
// of a run are rewritten in place line after line (see impSetPlain).
// "1,5" and "1.5" give 1.5 (trimmed, optional exponent, a lone point is 0); unreadable gives Null.
void StrToFloatValueInto(QStringView text, QVariant &out);
// Integer reading of StrToIntZero, untrimmed; unreadable or beyond 32 bits gives Null (not 0).
void StrToIntegerValueInto(QStringView text, QVariant &out);
// yyyymmdd (years 20xx only), yyyy-mm-dd or dd/mm/yyyy, nothing else; Null for any other shape.
// EConvertError "Invalid argument to date encode" when the shape is right but the date impossible,
// "Range check error" when a part reads as a negative number (out is then left as it was).
void StrToDateValueInto(QStringView text, QVariant &out);
// True for "x", "y", "o", "true", "oui", "yes", "1", "t" (trimmed, ASCII case ignored), else false.
void StrToBooleanValueInto(QStringView text, QVariant &out);
#define TARSEL_IMP_RETURNING(name)                                                                            \
    inline QVariant name(QStringView text)                                                                    \
    {                                                                                                         \
        QVariant v;                                                                                           \
        name##Into(text, v);                                                                                  \
        return v;                                                                                             \
    }                                                                                                         \
    inline QVariant name(const QString &text) { return name(QStringView(text)); }
TARSEL_IMP_RETURNING(StrToFloatValue)
TARSEL_IMP_RETURNING(StrToIntegerValue)
TARSEL_IMP_RETURNING(StrToDateValue)
TARSEL_IMP_RETURNING(StrToBooleanValue)
#undef TARSEL_IMP_RETURNING
// A filter's default or forced value, lookup entries: the null marker gives Null under every type;
// an integer text that does not read raises EConvertError; iftNull leaves the value as it was.
void StrToTypedValue(impFieldType type, const QString &text, QVariant &value);

// The field type of a value's content (iftNull for Null and for kinds the engine does not hold).
impFieldType ValueFieldType(const QVariant &v);
// Text of a value: floats in the shortest form of up to 15 significant digits with the French decimal
// comma (a filter reads a file the same way on every workstation), dates as yyyy-mm-dd, Booleans as
// "true"/"false", Null as the empty text.
QString ValueToText(const QVariant &v);
// "A" = 1, "Z" = 26, "AA" = 27, "ZZ" = 702 (ASCII case ignored); otherwise the text read by
// StrToIntZero ("12" = 12); 0 when unreadable. Three letters are not columns.
int ColumnLettersToIndex(const QString &text);

// Small helpers on the engine's values.
inline QVariant impNull() { return QVariant(); }
// !v.isValid() || v.isNull(), read inline from the variant's header: QVariant's own tests are calls
// into QtCore, made several times on every field of every line. Pointer types still ask QVariant.
inline bool impIsNull(const QVariant &v)
{
    const QVariant::Private &d = v.data_ptr();
    const QtPrivate::QMetaTypeInterface *iface = d.typeInterface();
    if (d.is_null || !iface)
        return true;
    if (iface->flags & QMetaType::IsPointer)
        return v.isNull();
    return false;
}
inline QVariant impCurrency(TCurrency c) { return QVariant::fromValue(c); }
// v = x for the small plain kinds (int, double, bool, QDate), written over the old content when v
// already holds that kind: building a variant and moving it in goes through QtCore twice per field.
template <class T> inline void impSetPlain(QVariant &v, T x)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void *));
    QVariant::Private &d = v.data_ptr();
    if (!d.is_shared && d.typeInterface() == QMetaType::fromType<T>().iface()) {
        *static_cast<T *>(const_cast<void *>(d.storage())) = x;
        d.is_null = false;
        return;
    }
    v = QVariant(x);
}
// v = s, the text moved into the string v holds when it holds one.
inline void impSetText(QVariant &v, QString &&s)
{
    QVariant::Private &d = v.data_ptr();
    if (!d.is_shared && d.typeInterface() == QMetaType::fromType<QString>().iface()) {
        *static_cast<QString *>(const_cast<void *>(d.storage())) = std::move(s);
        d.is_null = false;
        return;
    }
    v = QVariant(std::move(s));
}
// Lower- and upper-casing of the ASCII letters only (names and keywords of this subsystem).
QString AsciiLower(const QString &s);
QString AsciiUpper(const QString &s);
void AsciiLowerInPlace(QString &s);
void AsciiUpperInPlace(QString &s);
bool AsciiSameText(QStringView a, QStringView b);
// Trim of spaces and control characters (every character up to U+0020) at both ends.
QString TrimControls(const QString &s);
QStringView TrimControlsView(QStringView s);
// The text a value holds when it is a QString, without copying it; nullptr for any other content.
// v.metaType().id() without the call (0 for an invalid variant); a type not yet numbered asks QtCore.
inline int impTypeId(const QVariant &v)
{
    const QtPrivate::QMetaTypeInterface *iface = v.data_ptr().typeInterface();
    if (!iface)
        return 0;
    const int id = iface->typeId.loadRelaxed();
    return id ? id : v.metaType().id();
}
inline const QString *impText(const QVariant &v)
{
    const QtPrivate::QMetaTypeInterface *iface = v.data_ptr().typeInterface();
    return iface && iface->typeId.loadRelaxed() == QMetaType::QString ? static_cast<const QString *>(v.constData())
                                                                         : nullptr;
}
// The string a variant holds, to change in place; nullptr for any other content.
inline QString *impTextSlot(QVariant &v)
{
    const QString *text = impText(v);
    return text ? const_cast<QString *>(text) : nullptr;
}
// dst = src. Between two values of one kind (texts and the plain kinds: most field values) the
// content is assigned in place: QVariant's own assignment clears and rebuilds through the type's
// functions.
inline void impAssign(QVariant &dst, const QVariant &src)
{
    const QVariant::Private &s = src.data_ptr();
    QVariant::Private &d = dst.data_ptr();
    const QtPrivate::QMetaTypeInterface *type = s.typeInterface();
    if (type && type == d.typeInterface() && !s.is_shared && !d.is_shared) {
        // The same plain kind on both sides (int, double, bool, QDate): its bytes are the value.
        if (type == QMetaType::fromType<int>().iface() || type == QMetaType::fromType<double>().iface()
            || type == QMetaType::fromType<bool>().iface() || type == QMetaType::fromType<QDate>().iface()) {
            std::memcpy(const_cast<void *>(d.storage()), s.storage(), type->size);
            d.is_null = s.is_null;
            return;
        }
        if (type == QMetaType::fromType<QString>().iface()) {
            *static_cast<QString *>(const_cast<void *>(d.storage())) = *static_cast<const QString *>(s.storage());
            d.is_null = s.is_null;
            return;
        }
    }
    dst = src;
}
