#include "catalogue/BrellExporter.h"

#include "foundation/Utils_Registry.h"
#include "platform/text/Currency.h"
#include "platform/text/Wtool32.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <xlsxwriter.h>

#include <cmath>
#include <map>

namespace {

bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

[[noreturn]] void convertError(const QVariant &v, const char *to)
{
    throw EConvertError(QStringLiteral("Could not convert variant of type (%1) into type (%2): %3")
                            .arg(QString::fromLatin1(v.typeName()), QString::fromLatin1(to), v.toString()));
}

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
        if (!std::isfinite(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0)
            convertError(v, "Integer");
        return qint64(r);
    }
    }
}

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

QString floatText(double d)
{
    QString s = QString::number(d, 'f', 8); // always "." and no grouping
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    if (s.isEmpty() || s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

} // namespace

// --- workbook held in memory --------------------------------------------------------------------

struct TBrellExporter::XCell
{
    enum Kind { Text, Number, Date, Boolean } kind = Text;
    QString text;
    double number = 0;
    QDateTime date;
};

struct TBrellExporter::XSheet
{
    QString title;                          // empty: the workbook's default name
    std::map<std::pair<int, int>, XCell> cells; // (row, column)
};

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

TBrellExporter::TBrellExporter()
{
    m_sheets.push_back(std::make_unique<XSheet>());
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
    if (text.contains(u'"') || text.contains(FDelimiter) || text.contains(QChar(10)) || text.contains(QChar(13))) {
        QString q = text;
        q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + q + u'"';
    }
    return text;
}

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
        XSheet &sheet = *m_sheets[size_t(CurrentSheet)];
        std::vector<std::pair<int, XCell>> row;
        for (int col = 0; col < int(FFields.size()); ++col) {
            const TExportField *f = FFields[size_t(col)];
            XCell c;
            if (header) {
                c.text = f->FHeader;
                row.emplace_back(col, c);
                continue;
            }
            const bool null = isNull(f->FValue);
            switch (f->FType.unicode()) {
            case 'S':
                c.kind = XCell::Text;
                c.text = null ? QString() : variantText(f->FValue);
                row.emplace_back(col, c);
                break;
            case 'I':
                if (!null) {
                    c.kind = XCell::Number;
                    c.number = double(toInteger(f->FValue));
                    row.emplace_back(col, c);
                }
                break;
            case 'F':
                if (!null) {
                    c.kind = XCell::Number;
                    c.number = toDouble(f->FValue);
                    row.emplace_back(col, c);
                }
                break;
            case 'D':
                if (!null) {
                    c.kind = XCell::Date;
                    c.date = toDateTime(f->FValue);
                    row.emplace_back(col, c);
                }
                break;
            case 'B':
                c.kind = XCell::Boolean;
                c.number = (!null && toBool(f->FValue)) ? 1 : 0;
                row.emplace_back(col, c);
                break;
            default:
                break;
            }
        }
        for (auto &[col, c] : row)
            sheet.cells[{ExcelLineNumber, col}] = std::move(c);
        ++ExcelLineNumber;
    }
    ValuesAdded = false;
}

void TBrellExporter::writePendingRow()
{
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
    writePendingRow();
    for (TExportField *f : FFields)
        f->FValue = QVariant();
}

void TBrellExporter::WriteRaw(const QString &s)
{
    if (!FWantExcel) {
        sl << Quote(s);
    } else {
        XCell c;
        c.text = s;
        m_sheets[size_t(CurrentSheet)]->cells[{ExcelLineNumber, 0}] = c;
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
    writePendingRow();
    auto sheet = std::make_unique<XSheet>();
    sheet->title = title.left(31);
    m_sheets.push_back(std::move(sheet));
    CurrentSheet = int(m_sheets.size()) - 1;
    freeFields();
    ValuesAdded = false;
    ExcelLineNumber = 0;
}

void TBrellExporter::SetSheetTitle(const QString &title)
{
    m_sheets[size_t(CurrentSheet)]->title = title.left(31);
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
    QSaveFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw EBrellExporter(QStringLiteral("Cannot create file \"%1\". %2").arg(FFileName, f.errorString()));
}

void TBrellExporter::saveXlsx()
{
    const QByteArray path = QFile::encodeName(FFileName);
    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    lxw_workbook *wb = workbook_new_opt(path.constData(), &options);
    if (!wb)
        throw EBrellExporter(QStringLiteral("Cannot create file \"%1\".").arg(FFileName));
    lxw_format *dateFormat = workbook_add_format(wb);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    for (const auto &sheet : m_sheets) {
        const QByteArray name = sheet->title.toUtf8();
        lxw_worksheet *ws = workbook_add_worksheet(wb, sheet->title.isEmpty() ? nullptr : name.constData());
        if (!ws) {
            workbook_close(wb);
            QFile::remove(FFileName);
            throw EBrellExporter(QStringLiteral("Invalid sheet name \"%1\"").arg(sheet->title));
        }
        for (const auto &[pos, c] : sheet->cells) {
            const lxw_row_t r = lxw_row_t(pos.first);
            const lxw_col_t col = lxw_col_t(pos.second);
            switch (c.kind) {
            case XCell::Text: {
                const QByteArray t = c.text.toUtf8();
                worksheet_write_string(ws, r, col, t.constData(), nullptr);
                break;
            }
            case XCell::Number:
                worksheet_write_number(ws, r, col, c.number, nullptr);
                break;
            case XCell::Boolean:
                worksheet_write_boolean(ws, r, col, int(c.number), nullptr);
                break;
            case XCell::Date: {
                const QDate d = c.date.date();
                const QTime t = c.date.time();
                lxw_datetime dt{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
                worksheet_write_datetime(ws, r, col, &dt, dateFormat);
                break;
            }
            }
        }
    }
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR)
        throw EBrellExporter(QStringLiteral("Cannot create file \"%1\". %2")
                                 .arg(FFileName, QString::fromUtf8(lxw_strerror(err))));
}

void TBrellExporter::SaveFile()
{
    if (FFileName.isEmpty())
        throw EAssertionFailed(QStringLiteral("brellCSV.SaveFile: No file name set"));
    writePendingRow();
    if (FWantExcel)
        saveXlsx();
    else
        saveCsv();
}
