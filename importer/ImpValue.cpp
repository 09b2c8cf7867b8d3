#include "importer/ImpValue.h"

#include "foundation/Wtool32.h"

#include <charconv>
#include <cmath>
#include <string>

QString AsciiLower(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return r;
}

QString AsciiUpper(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return r;
}

bool AsciiSameText(const QString &a, const QString &b)
{
    return a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b);
}

QString TrimControls(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

bool IsNullMarker(const QString &text)
{
    return AsciiSameText(text, QStringLiteral("null"));
}

QVariant StrToFloatValue(const QString &text)
{
    if (IsNullMarker(text))
        return QVariant();
    QString s = text;
    s.replace(u',', u'.');
    s = TrimControls(s);
    if (s.isEmpty())
        return QVariant();

    // sign, digits, optional point and digits, optional exponent; the whole text.
    qsizetype i = 0;
    const qsizetype n = s.size();
    std::string out;
    if (s[i] == u'+' || s[i] == u'-') {
        if (s[i] == u'-')
            out += '-';
        ++i;
    }
    std::string intPart, fracPart;
    while (i < n && s[i].isDigit() && s[i].unicode() < 128)
        intPart += char(s[i++].unicode());
    bool point = false;
    if (i < n && s[i] == u'.') {
        point = true;
        ++i;
        while (i < n && s[i].unicode() >= '0' && s[i].unicode() <= '9')
            fracPart += char(s[i++].unicode());
    }
    if (intPart.empty() && !point)
        return QVariant();
    std::string expPart;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            expPart += char(s[i++].unicode());
        const size_t digitsAt = expPart.size();
        while (i < n && s[i].unicode() >= '0' && s[i].unicode() <= '9')
            expPart += char(s[i++].unicode());
        if (expPart.size() == digitsAt)
            return QVariant();
    }
    if (i != n)
        return QVariant();
    out += intPart.empty() ? "0" : intPart;
    out += '.';
    out += fracPart.empty() ? "0" : fracPart;
    if (!expPart.empty())
        out += 'e' + expPart;
    double d = 0;
    const auto res = std::from_chars(out.data(), out.data() + out.size(), d, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != out.data() + out.size())
        return QVariant();
    return QVariant(d);
}

QVariant StrToIntegerValue(const QString &text)
{
    if (IsNullMarker(text))
        return QVariant();
    std::int32_t v = 0;
    if (!TryStrToIntZero(text, v))
        return QVariant();
    return QVariant(int(v));
}

QVariant StrToDateValue(const QString &text)
{
    if (IsNullMarker(text))
        return QVariant();
    QString ys, ms, ds;
    if (text.size() == 8 && text.startsWith(QLatin1String("20"))) {
        ys = text.mid(0, 4);
        ms = text.mid(4, 2);
        ds = text.mid(6, 2);
    } else if (text.size() == 10 && text[4] == u'-' && text[7] == u'-') {
        ys = text.mid(0, 4);
        ms = text.mid(5, 2);
        ds = text.mid(8, 2);
    } else if (text.size() == 10 && text[2] == u'/' && text[5] == u'/') {
        ds = text.mid(0, 2);
        ms = text.mid(3, 2);
        ys = text.mid(6, 4);
    } else {
        return QVariant();
    }
    const int y = StrToIntZero(ys), m = StrToIntZero(ms), d = StrToIntZero(ds);
    if (y < 0 || m < 0 || d < 0)
        throw EConvertError(QStringLiteral("Range check error"));
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > QDate(y, m, 1).daysInMonth())
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return QVariant(QDate(y, m, d));
}

QVariant StrToBooleanValue(const QString &text)
{
    if (IsNullMarker(text))
        return QVariant();
    const QString s = TrimControls(AsciiLower(text));
    static const char *const yes[] = {"x", "y", "o", "true", "oui", "yes", "1", "t"};
    for (const char *y : yes)
        if (s == QLatin1String(y))
            return QVariant(true);
    return QVariant(false);
}

void StrToTypedValue(impFieldType type, const QString &text, QVariant &value)
{
    if (IsNullMarker(text)) {
        value = QVariant();
        return;
    }
    switch (type) {
    case iftString:
        value = QVariant(text);
        break;
    case iftInteger: {
        const QVariant v = StrToIntegerValue(text);
        if (impIsNull(v))
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
        value = v;
        break;
    }
    case iftFloat:
        value = StrToFloatValue(text);
        break;
    case iftBoolean:
        value = StrToBooleanValue(text);
        break;
    case iftDate:
        // Read like a date cell, so a date default or forced value takes effect.
        value = StrToDateValue(text);
        break;
    case iftNull:
        break;
    }
}

impFieldType ValueFieldType(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return iftNull;
    const int id = v.metaType().id();
    switch (id) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
        return iftString;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return iftInteger;
    case QMetaType::Double:
    case QMetaType::Float:
        return iftFloat;
    case QMetaType::Bool:
        return iftBoolean;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return iftDate;
    default:
        break;
    }
    if (id == QMetaType::fromType<TCurrency>().id())
        return iftFloat;
    return iftNull;
}

namespace {
// Shortest general form with up to 15 significant digits, exponent written "E20" / "E-5".
QString FloatText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NAN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString s = QString::number(d, 'g', 15);
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        QString mant = s.left(e);
        QString exp = s.mid(e + 1);
        bool neg = exp.startsWith(u'-');
        if (exp.startsWith(u'-') || exp.startsWith(u'+'))
            exp.remove(0, 1);
        while (exp.size() > 1 && exp.startsWith(u'0'))
            exp.remove(0, 1);
        s = mant + u'E' + (neg ? QStringLiteral("-") : QString()) + exp;
    }
    s.replace(u'.', u',');
    return s;
}
} // namespace

QString ValueToText(const QVariant &v)
{
    switch (ValueFieldType(v)) {
    case iftString:
        return v.toString();
    case iftInteger:
        return QString::number(v.toLongLong());
    case iftFloat:
        if (v.metaType() == QMetaType::fromType<TCurrency>())
            return FloatText(v.value<TCurrency>().toDouble());
        return FloatText(v.toDouble());
    case iftBoolean:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case iftDate:
        return (v.metaType().id() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate())
            .toString(QStringLiteral("yyyy-MM-dd"));
    case iftNull:
        break;
    }
    return QString();
}

int ColumnLettersToIndex(const QString &text)
{
    const QString u = AsciiUpper(text);
    auto isLetter = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    if (u.size() == 1 && isLetter(u[0]))
        return u[0].unicode() - 'A' + 1;
    if (u.size() == 2 && isLetter(u[0]) && isLetter(u[1]))
        return (u[0].unicode() - 'A' + 1) * 26 + (u[1].unicode() - 'A' + 1);
    return StrToIntZero(u);
}
