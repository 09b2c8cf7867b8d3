/*
 * Collects typed columns and one row of values at a time, and turns each row into a quoted CSV
 * line or into worksheet cells. SetValue just stores a variant; the row is converted and emitted
 * when NewLine, NewSheet or SaveFile finds ValuesAdded set, so conversion errors surface there.
 * The helpers at the top define how a variant becomes a number, date, Boolean or text, and both
 * output formats share them. CSV lines pile up in sl and cells in XLS, and nothing reaches the
 * disk before SaveFile. Columns must be added before a header or a value is written.
 */
#include "catalogue/BrellExporter.h"

#include "foundation/Utils_Registry.h"
#include "platform/text/Currency.h"
#include "platform/text/Wtool32.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookWriter.h"

#include <QDate>
#include <QDateTime>
#include <QSaveFile>

#include <cmath>

namespace {

bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

[[noreturn]] void convertError(const QVariant &v, const char *to)
{
    throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (%2): %3")
                            .arg(QString::fromLatin1(v.typeName()), QString::fromLatin1(to), v.toString()));
}

// The base of the numeric conversions: toInteger and toBool fall back on it for types they do not
// handle themselves. Text has to parse completely after trimming, so "12.5" gives 12.5 while
// "12,5" or an empty text throws.
double toDouble(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<TCurrency>())
        return double(v.value<TCurrency>().raw) / TCurrency::Scale;
    switch (v.typeId()) {
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Int: case QMetaType::UInt:
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong:
        return v.toDouble();
    case QMetaType::Bool:
        return v.toBool() ? -1.0 : 0.0; // the variant True of the original is -1
    case QMetaType::QString: {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok); // C locale: "." decimal point
        if (!ok)
            convertError(v, "Double");
        return d;
    }
    default:
        convertError(v, "Double");
    }
}

qint64 toInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::Short: case QMetaType::UShort: case QMetaType::UInt:
    case QMetaType::LongLong: case QMetaType::Long:
        return v.toLongLong();
    case QMetaType::ULongLong: case QMetaType::ULong: {
        const qulonglong u = v.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            convertError(v, "Integer");
        return qint64(u);
    }
    case QMetaType::Bool:
        return v.toBool() ? -1 : 0;
    case QMetaType::QString: {
        bool ok = false;
        const qint64 i = v.toString().trimmed().toLongLong(&ok);
        if (!ok)
            convertError(v, "Integer");
        return i;
    }
    default: {
        const double d = toDouble(v);
        const double r = std::nearbyint(d); // halves to even, as the original's variant rounding
        // The upper bound is 2^63 itself, hence >=: the largest qint64 has no exact double and
        // would round up to it. NaN and infinities fail here too, before a cast that would be
        // undefined.
        if (!std::isfinite(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0)
            convertError(v, "Integer");
        return qint64(r);
    }
    }
}

// Takes dates, date-times and ISO text; a number is refused rather than read as a day count. A
// plain date becomes the start of that day.
QDateTime toDateTime(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().startOfDay();
    case QMetaType::QDateTime:
        return v.toDateTime();
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        QDateTime dt = QDateTime::fromString(s, Qt::ISODate);
        if (!dt.isValid()) {
            const QDate d = QDate::fromString(s, Qt::ISODate);
            if (d.isValid())
                dt = d.startOfDay();
        }
        if (!dt.isValid())
            convertError(v, "Date");
        return dt;
    }
    default:
        convertError(v, "Date");
    }
}

bool toBool(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (!ok)
            convertError(v, "Boolean");
        return d != 0;
    }
    default:
        return toDouble(v) != 0;
    }
}

QString variantText(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (v.userType() == qMetaTypeId<TCurrency>())
        return QString::number(toDouble(v), 'g', 17);
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return v.toString();
}

// Writes at most eight decimals and drops trailing zeros: 12.5 goes from "12.50000000" to "12.5"
// and 3 from "3.00000000" to "3".
QString floatText(double d)
{
    QString s = QString::number(d, 'f', 8); // always "." and no grouping
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    // A tiny negative such as -0.000000001 is formatted as -0.00000000 and trimmed to -0, which
    // would show a sign on a zero.
    if (s.isEmpty() || s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

} // namespace

QString TExportField::Write() const
{
    if (isNull(FValue))
        return QString();
    switch (FType.unicode()) {
    case 'S':
        return variantText(FValue);
    case 'I':
        return QString::number(toInteger(FValue));
    case 'F':
        return floatText(toDouble(FValue));
    case 'D':
        return toDateTime(FValue).date().toString(QStringLiteral("yyyy-MM-dd"));
    case 'B':
        return toBool(FValue) ? QStringLiteral("True") : QStringLiteral("False");
    default:
        throw EBrellExporter(QStringLiteral("csvField.Write: unknown type ") + FType);
    }
}

TBrellExporter::TBrellExporter() : XLS(std::make_unique<workbook::WorkbookWriter>())
{
    XLS->addSheet();
    m_dateFormat = XLS->addFormat({QStringLiteral("yyyy-mm-dd")});
}

TBrellExporter::~TBrellExporter()
{
    freeFields();
}

void TBrellExporter::freeFields()
{
    for (TExportField *f : FFields)
        delete f;
    FFields.clear();
}

// Folds just A to Z; an accented capital stays as it is and must be spelled alike in AddField,
// SetValue and GetValue, which share this folding.
QString TBrellExporter::LowerToken(const QString &token)
{
    QString s = token;
    for (QChar &c : s)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return s;
}

QString TBrellExporter::Quote(const QString &text) const
{
    // Text is quoted when it holds a quote, the delimiter or a line break, and inner quotes are
    // doubled: a"b becomes "a""b".
    if (text.contains(u'"') || text.contains(FDelimiter) || text.contains(QChar(10)) || text.contains(QChar(13))) {
        QString q = text;
        q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + q + u'"';
    }
    return text;
}

// The exporter keeps ownership: the returned pointer is good until ClearFields, NewSheet or
// destruction deletes the fields.
TExportField *TBrellExporter::AddField(QChar AType, const QString &Atoken, const QString &Aheader)
{
    auto *f = new TExportField;
    f->FName = LowerToken(Atoken);
    f->FType = AType;
    f->FHeader = Aheader;
    FFields.push_back(f);
    return f;
}

TExportField *TBrellExporter::findField(const QString &lowered) const
{
    for (TExportField *f : FFields)
        if (f->FName == lowered)
            return f;
    return nullptr;
}

// Emits the header texts or the current values as one row in the chosen format. ValuesAdded is
// cleared last, so after a conversion error the row is still pending and can be corrected with
// SetValue.
void TBrellExporter::writeRow(bool header)
{
    if (!FWantExcel) {
        // Every text is computed before the line is added, so a conversion error leaves no half row.
        QStringList parts;
        parts.reserve(int(FFields.size()));
        for (const TExportField *f : FFields)
            parts << Quote(header ? f->FHeader : f->Write());
        sl << parts.join(FDelimiter);
    } else {
        // Every value is converted before a cell is written, so a conversion error leaves no half row.
        std::vector<QVariant> cells(FFields.size()); // by column: text, number, date-time or Boolean; invalid: no cell
        for (size_t col = 0; col < FFields.size(); ++col) {
            const TExportField *f = FFields[col];
            if (header) {
                cells[col] = f->FHeader;
                continue;
            }
            const bool null = isNull(f->FValue);
            switch (f->FType.unicode()) {
            // An unset text becomes an empty text cell and an unset Boolean a False cell, while
            // unset numbers and dates leave no cell.
            case 'S': cells[col] = null ? QString() : variantText(f->FValue); break;
            case 'I': if (!null) cells[col] = double(toInteger(f->FValue)); break;
            case 'F': if (!null) cells[col] = toDouble(f->FValue); break;
            case 'D': if (!null) cells[col] = toDateTime(f->FValue); break;
            case 'B': cells[col] = !null && toBool(f->FValue); break;
            default: break;
            }
        }
        workbook::WorksheetWriter &sheet = XLS->sheet(CurrentSheet);
        for (int col = 0; col < int(cells.size()); ++col) {
            const QVariant &v = cells[size_t(col)];
            switch (v.typeId()) {
            case QMetaType::QString: sheet.text(ExcelLineNumber, col, v.toString()); break;
            case QMetaType::Double: sheet.number(ExcelLineNumber, col, v.toDouble()); break;
            case QMetaType::QDateTime: sheet.dateTime(ExcelLineNumber, col, v.toDateTime(), m_dateFormat); break;
            case QMetaType::Bool: sheet.boolean(ExcelLineNumber, col, v.toBool()); break;
            default: break;
            }
        }
        ++ExcelLineNumber;
    }
    ValuesAdded = false;
}

void TBrellExporter::writePendingRow()
{
    // Without a SetValue since the last row there is nothing to write. This keeps the first
    // NewLine after WriteHeader from adding a blank row, and a repeated SaveFile from adding the
    // last row twice.
    if (!ValuesAdded)
        return;
    if (FFields.empty())
        throw EAssertionFailed(QStringLiteral("brellCSV.WriteLine: No fields defined"));
    writeRow(false);
}

void TBrellExporter::WriteHeader()
{
    if (FFields.empty())
        throw EAssertionFailed(QStringLiteral("brellCSV.WriteHeader: No fields defined"));
    writeRow(true);
}

void TBrellExporter::SetValue(const QString &Atoken, const QVariant &AValue)
{
    if (FFields.empty())
        throw EAssertionFailed(QStringLiteral("brellCSV: No fields defined"));
    const QString t = LowerToken(Atoken);
    TExportField *f = findField(t);
    if (!f)
        throw EBrellExporter(QStringLiteral("brellCSV.SetValue: unknown field ") + t);
    f->FValue = AValue;
    ValuesAdded = true;
}

QVariant TBrellExporter::GetValue(const QString &Atoken) const
{
    if (FFields.empty())
        throw EAssertionFailed(QStringLiteral("brellCSV: No fields defined"));
    const QString t = LowerToken(Atoken);
    const TExportField *f = findField(t);
    if (!f)
        throw EBrellExporter(QStringLiteral("brellCSV.GetValue: unknown field ") + t);
    return f->FValue;
}

void TBrellExporter::NewLine()
{
    if (FFields.empty())
        throw EAssertionFailed(QStringLiteral("brellCSV.NewLine: No fields defined"));
    // The finished row goes out before its values are cleared; in the new row a column not set
    // again stays empty rather than repeating the row above.
    writePendingRow();
    for (TExportField *f : FFields)
        f->FValue = QVariant();
}

void TBrellExporter::WriteRaw(const QString &s)
{
    // The line goes out at once, ahead of a row still being filled.
    if (!FWantExcel) {
        sl << Quote(s);
    } else {
        XLS->sheet(CurrentSheet).text(ExcelLineNumber, 0, s);
        ++ExcelLineNumber;
    }
}

void TBrellExporter::ClearFields()
{
    NewLine();
    freeFields();
}

void TBrellExporter::NewSheet(const QString &title)
{
    // The pending row belongs to the old sheet and needs the old fields, so it is written before
    // either changes.
    writePendingRow();
    // Excel limits worksheet names to 31 characters.
    XLS->addSheet(title.left(31));
    CurrentSheet = XLS->sheetCount() - 1;
    freeFields();
    ValuesAdded = false;
    ExcelLineNumber = 0;
}

void TBrellExporter::SetSheetTitle(const QString &title)
{
    XLS->sheet(CurrentSheet).setName(title.left(31));
}

void TBrellExporter::saveCsv()
{
    QString all;
    for (const QString &line : sl) {
        all += line;
        all += QLatin1String("\r\n");
    }
    QByteArray bytes;
    if (FCsvUTF8) {
        bytes = QByteArray("\xEF\xBB\xBF", 3);
        bytes += all.toUtf8();
    } else {
        bytes = StrToWindows1252(all);
    }
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed save
    // leaves an existing file as it was.
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw EBrellExporter(QStringLiteral("Cannot create file \"%1\". %2").arg(FFileName, f.errorString()));
}

void TBrellExporter::saveXlsx()
{
    try {
        XLS->save(FFileName);
    } catch (const workbook::WorkbookError &e) {
        throw EBrellExporter(e.message()); // the exporter's callers tell its failures by one class
    }
}

void TBrellExporter::SaveFile()
{
    if (FFileName.isEmpty())
        throw EAssertionFailed(QStringLiteral("brellCSV.SaveFile: No file name set"));
    // The last row has no NewLine after it and is written here. sl and XLS are not cleared, so
    // another SaveFile writes the whole content again.
    writePendingRow();
    if (FWantExcel)
        saveXlsx();
    else
        saveCsv();
}
