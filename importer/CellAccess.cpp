// Cell access: the text at a position of the current line, the typed readers over workbook cells,
// a zone field's raw value, the filters' regular-expression tests and the column count.

#include "importer/ImportRun.h"

#include "platform/workbook/TextFile.h"
#include "platform/workbook/Workbook.h"

#include <cmath>

const workbook::Cell *TImportRun::CellAt(int Start, int row)
{
    if (!fSheet || Start < 1 || row < 0)
        return nullptr;
    const workbook::Row &r = fSheet->row(row);
    if (Start - 1 >= r.columnCount())
        return nullptr;
    const workbook::Cell &c = r.cells[size_t(Start - 1)];
    return c.isEmpty() ? nullptr : &c;
}

QString TImportRun::UnquoteValue(const QString &text) const
{
    if (E.Unquote && text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

QVariant TImportRun::GetStringAtPos(int Start, int Length, int RowDelta, bool KeepCrLf)
{
    const int row = E.currligne + RowDelta;
    if (row < 0)
        return QVariant();
    if (E.RealFileType == ftExcel) {
        const workbook::Cell *c = CellAt(Start, row);
        if (!c)
            return QVariant();
        return UnquoteValue(c->text);
    }
    if (E.RealFileType == ftCSV) {
        const QStringList &fields = LineFields(row);
        QString v = Start >= 1 && Start <= fields.size() ? fields[Start - 1] : QString();
        v = UnquoteValue(v);
        if (!fMap) {
            if (DebugLog && E.OnLog)
                E.Log(QStringLiteral("GetStringAtPos Start=%1 Length=%2 RowDelta=%3 : %4")
                          .arg(Start)
                          .arg(Length)
                          .arg(RowDelta)
                          .arg(v),
                      true, 0);
            if (E.ReconcileLines && v.contains(QChar(0x0001)))
                v.replace(QChar(0x0001), KeepCrLf ? QStringLiteral("\r\n") : QStringLiteral(" "));
        }
        return v;
    }
    const QString &line = TransformedLine(row);
    if (Start < 1 || Length <= 0)
        return UnquoteValue(QString());
    return UnquoteValue(line.mid(Start - 1, Length));
}

QString TImportRun::TextAt(int Start, int Length)
{
    const QVariant v = GetStringAtPos(Start, Length, 0, false);
    return impIsNull(v) ? QString() : v.toString();
}

QVariant TImportRun::ReadFloatAt(int Start, int Length, QVariant v)
{
    if (E.RealFileType != ftExcel)
        return StrToFloatValue(TextAt(Start, Length));
    const workbook::Cell *c = CellAt(Start, E.currligne);
    if (!c)
        return QVariant();
    using workbook::CellType;
    const auto pct = [c](double x) { return c->isPercent ? x * 100.0 : x; };
    if (fReader == eeXlsRW) {
        switch (c->type) {
        case CellType::Text: return StrToFloatValue(c->text);
        case CellType::Number:
        case CellType::Date: return pct(c->number);
        default: return QVariant();
        }
    }
    if (c->isFormula) {
        switch (c->type) {
        case CellType::Number:
        case CellType::Date:
        case CellType::Boolean: return pct(c->number);
        case CellType::Text: return StrToFloatValue(c->text);
        default:
            E.Log(QStringLiteral("cdtFormula currligne=%1 Start-1=%2 : %3").arg(E.currligne).arg(Start - 1).arg(c->text),
                  false, 0);
            return QVariant(int(0));
        }
    }
    switch (c->type) {
    case CellType::Number: return pct(c->number);
    case CellType::Text: return StrToFloatValue(c->text);
    default: return v;
    }
}

QVariant TImportRun::ReadIntegerAt(int Start, int Length, QVariant v)
{
    if (E.RealFileType != ftExcel)
        return StrToIntegerValue(TextAt(Start, Length));
    const workbook::Cell *c = CellAt(Start, E.currligne);
    if (!c)
        return QVariant();
    using workbook::CellType;
    if (fReader == eeXlsRW) {
        switch (c->type) {
        case CellType::Text: return StrToIntegerValue(c->text);
        case CellType::Number:
        case CellType::Date: return std::trunc(c->number);
        default: return QVariant();
        }
    }
    if (c->isFormula) {
        switch (c->type) {
        case CellType::Number:
        case CellType::Date:
        case CellType::Boolean: return c->number;
        case CellType::Text: return c->text;
        default: return v;
        }
    }
    switch (c->type) {
    case CellType::Number: {
        const double t = std::trunc(c->number);
        // Beyond 32 bits the number is not an integer of the engine: keep it whole as a float.
        if (t >= -2147483648.0 && t <= 2147483647.0)
            return int(t);
        return t;
    }
    case CellType::Text: return StrToIntegerValue(c->text);
    default: return v;
    }
}

QVariant TImportRun::ReadDateAt(int Start, int Length, QVariant v)
{
    if (E.RealFileType != ftExcel)
        return StrToDateValue(TextAt(Start, Length));
    const workbook::Cell *c = CellAt(Start, E.currligne);
    if (!c)
        return QVariant();
    using workbook::CellType;
    if (fReader == eeXlsRW) {
        switch (c->type) {
        case CellType::Text: return StrToDateValue(c->text);
        case CellType::Number:
        case CellType::Date: return c->number;
        default: return QVariant();
        }
    }
    switch (c->type) {
    case CellType::Number: return c->number;
    case CellType::Date: return c->dateTime().date();
    case CellType::Text: return StrToDateValue(c->text);
    default: return v;
    }
}

QVariant TImportRun::ReadBooleanAt(int Start, int Length, QVariant v)
{
    if (E.RealFileType != ftExcel)
        return StrToBooleanValue(TextAt(Start, Length));
    const workbook::Cell *c = CellAt(Start, E.currligne);
    using workbook::CellType;
    if (!c)
        return false;
    if (fReader == eeXlsRW) {
        switch (c->type) {
        case CellType::Boolean: return c->number != 0;
        case CellType::Text: return StrToBooleanValue(c->text);
        default: return false;
        }
    }
    switch (c->type) {
    case CellType::Boolean: return c->number != 0;
    case CellType::Text: return StrToBooleanValue(c->text);
    default: return v;
    }
}

QVariant TImportRun::ValueForZoneField(TImpZoneField *F)
{
    if (!impIsNull(F->forcedvalue))
        return F->forcedvalue;
    const impFieldType t = F->fFieldDef ? F->fFieldDef->ftype : iftNull;
    if (F->ReadAsString || t == iftString) {
        QVariant v = GetStringAtPos(F->fStart, F->fLength, 0, F->keepcrlf);
        if (!impIsNull(v))
            v = TrimControls(v.toString());
        return v;
    }
    // The readers start from the default value: some cell types leave it as it was.
    switch (t) {
    case iftInteger: return ReadIntegerAt(F->fStart, F->fLength, F->defaultvalue);
    case iftFloat: return ReadFloatAt(F->fStart, F->fLength, F->defaultvalue);
    case iftBoolean: return ReadBooleanAt(F->fStart, F->fLength, F->defaultvalue);
    case iftDate: return ReadDateAt(F->fStart, F->fLength, F->defaultvalue);
    default:
        throw EImporterException(QStringLiteral("ValueForZoneField: Type de champ %1 non géré %2.%3")
                                     .arg(QStringLiteral("Null"), F->fZone ? F->fZone->fname : QString(),
                                          F->fFieldDef ? F->fFieldDef->fname : QString()));
    }
}

const QRegularExpression &TImportRun::Regex(const QString &pattern, bool caseInsensitive)
{
    QHash<QString, QRegularExpression> &cache = fRegexCache[caseInsensitive ? 1 : 0];
    auto it = cache.constFind(pattern);
    if (it != cache.constEnd())
        return *it;
    QRegularExpression re(pattern, caseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                   : QRegularExpression::DotMatchesEverythingOption);
    if (!re.isValid())
        throw EImporterException(
            QStringLiteral("Expression régulière invalide \"%1\" : %2").arg(pattern, re.errorString()));
    re.optimize();
    return *cache.insert(pattern, re);
}

TImportRun::TestPattern TImportRun::CompileTest(const QString &expression)
{
    TestPattern p;
    if (expression.startsWith(u'!')) {
        p.negate = true;
        p.re = &Regex(expression.mid(1), false);
    } else if (expression.startsWith(QLatin1String("/i/"))) {
        p.re = &Regex(expression.mid(3), true);
    } else {
        p.re = &Regex(expression, false);
    }
    return p;
}

bool TImportRun::TestRegexAt(TImpZone *zone, const QString &expression, int Start, int Length, int RowDelta,
                             impHelpersWhen phase, const TImpOwnedList<TImpHelper> *helpers)
{
    const TestPattern p = CompileTest(expression);
    const QVariant raw = GetStringAtPos(Start, Length, RowDelta, false);
    QVariant text = TrimControls(impIsNull(raw) ? QString() : raw.toString());
    if (helpers && helpers->Count() > 0) {
        text = ApplyHelpers(zone, phase, helpers, text);
    }
    const QString s = impIsNull(text) ? QString() : ValueToText(text);
    return p.re->match(s).hasMatch() != p.negate;
}

int TImportRun::ColumnCount()
{
    if (fColumnCountRow == E.currligne && E.RealFileType != ftExcel)
        return fColumnCount;
    int n = 0;
    if (E.RealFileType == ftExcel) {
        n = fSheet ? fSheet->columnCount() : 0;
    } else if (E.RealFileType == ftCSV) {
        n = CountCsvFields(TransformedLine(E.currligne), fDelim, E.strsep.value_or(QChar(0)));
    } else {
        n = int(TransformedLine(E.currligne).size());
    }
    n = std::min(n, 1000);
    fColumnCountRow = E.currligne;
    fColumnCount = n;
    return n;
}
