/*
 * Converts values to the kind of their staging column and keeps whole rows as packed COPY text. A
 * value passes through SalesColumnValue on its way into a row; append then encodes the row, places
 * the text in a chunk and notes which line belongs to the serial. find goes the other way and
 * decodes the text into typed values, while replace stores a new text and points the same line at
 * it. line hands out the stored bytes without copying them, so they depend on the store staying
 * alive and uncleared.
 */
#include "imports/SalesRows.h"

#include "platform/text/Currency.h"
#include "importer/ImpValue.h"
#include "platform/error/Error.h"
#include "platform/pg/PgCopy.h"

#include <algorithm>
#include <cmath>

namespace {

using T = SalesColumnType;

// Entry n describes enum value n of SalesColumn, so both lists must change together. A forgotten
// entry still compiles: the array has a fixed size and the last entry would have a null name.
const SalesColumnInfo kColumns[scColumnCount] = {
    {"idsupport", T::Integer}, {"qte", T::Integer}, {"montant", T::Float}, {"datevente", T::Date},
    {"idpays", T::Integer}, {"iddistributeur", T::Integer}, {"idtitre", T::Integer}, {"idimport", T::Integer},
    {"isstream", T::Boolean}, {"issynchro", T::Boolean}, {"ispub", T::Boolean},
    {"idtypedistributeur", T::Integer}, {"drm", T::Float}, {"codeclient", T::Text}, {"country_text", T::Text},
    {"upc", T::Text}, {"isrc", T::Text}, {"ref", T::Text}, {"tors", T::Text}, {"originalamount", T::Float},
    {"rcode1", T::Text}, {"rcode1type", T::Text}, {"tcode1", T::Text}, {"tcode1type", T::Text},
    {"title", T::Text}, {"releasetitle", T::Text}, {"artists", T::Text}, {"releaseartists", T::Text},
    {"label", T::Text}, {"tmpzoneid", T::Text}, {"currency", T::Text}, {"source", T::Text}, {"ppd", T::Float},
    {"originalppd", T::Float}, {"originalsource", T::Text}, {"idcode", T::Integer}, {"rcode2", T::Text},
    {"rcode2type", T::Text}, {"rcode3", T::Text}, {"rcode3type", T::Text}, {"dateorigin", T::Date},
    {"ratepaid", T::Float}, {"linenumber", T::Integer}, {"platform_text", T::Text}, {"offer_text", T::Text},
};

[[noreturn]] void Refuse(const QVariant &v, const char *kind)
{
    throw tarsel::Error(QStringLiteral("la valeur \"%1\" n'est pas %2").arg(ValueToText(v), QLatin1String(kind)));
}

double ToDouble(const QVariant &v)
{
    // The id of a registered type is not a compile-time constant, so the amount type is tested
    // here and cannot be a case label below.
    if (v.metaType() == QMetaType::fromType<TCurrency>())
        return v.value<TCurrency>().toDouble();
    switch (v.metaType().id()) {
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Int: case QMetaType::LongLong:
        return v.toDouble();
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QString: {
        const QVariant f = StrToFloatValue(v.toString());
        if (f.isValid())
            return f.toDouble();
        break;
    }
    default: break;
    }
    Refuse(v, "un nombre");
}

// Text of a COPY field back to a value of the column's kind (the inverse of the encoding).
QVariant FromCopyText(int column, const QString &text)
{
    // Unreadable numbers become 0 here without an error, so the text has to come from encode,
    // whose values were already converted.
    switch (kColumns[column].type) {
    case T::Integer: return text.toInt();
    case T::Float: return text.toDouble();
    case T::Boolean: return text == QLatin1String("true");
    case T::Date: return QDate::fromString(text, Qt::ISODate);
    case T::Text: return text;
    }
    return QVariant();
}

} // namespace

const SalesColumnInfo &SalesColumnAt(int column)
{
    return kColumns[column];
}

const QStringList &SalesColumnNames()
{
    // Built at the first call and then shared, in the order of kColumns.
    static const QStringList names = [] {
        QStringList l;
        for (const SalesColumnInfo &c : kColumns)
            l << QLatin1String(c.name);
        return l;
    }();
    return names;
}

int SalesColumnIndex(const QString &name)
{
    // The match is exact, letter case included: "qte" gives 1, "Qte" gives -1.
    return int(SalesColumnNames().indexOf(name));
}

QVariant SalesColumnValue(int column, const QVariant &v)
{
    // Null is accepted for each kind of column and stays null; it does not become 0, false or an
    // empty text.
    if (impIsNull(v))
        return QVariant();
    switch (kColumns[column].type) {
    case T::Integer: {
        if (v.metaType().id() == QMetaType::Int)
            return v;
        const double d = ToDouble(v);
        // 12.0 passes as 12, while 12.5 and 3000000000 are refused. The range is tested before the
        // cast because converting an out-of-range double to int is undefined. NaN differs from
        // itself, so the first test refuses it.
        if (d != std::trunc(d) || d < -2147483648.0 || d > 2147483647.0)
            Refuse(v, "un entier");
        return int(d);
    }
    case T::Float:
        return ToDouble(v);
    case T::Boolean:
        if (v.metaType().id() == QMetaType::Bool)
            return v;
        if (v.metaType().id() == QMetaType::QString)
            return StrToBooleanValue(v.toString());
        return ToDouble(v) != 0;
    case T::Date:
        if (v.metaType().id() == QMetaType::QDate)
            return v;
        if (v.metaType().id() == QMetaType::QDateTime)
            return v.toDateTime().date();
        if (v.metaType().id() == QMetaType::QString) {
            const QVariant d = StrToDateValue(v.toString());
            if (d.isValid())
                return d;
        }
        // Refuse does not return, so control cannot fall into the text case.
        Refuse(v, "une date");
    case T::Text:
        if (const QString *s = impText(v))
            return *s;
        return ValueToText(v);
    }
    return QVariant();
}

void TSalesRowStore::clear()
{
    // Dropping the chunks ends the life of the text that arrays from line() point into; none of
    // them may be used after this.
    m_chunks = {};
    m_lines = {};
    m_bySerial = {};
}

QByteArray TSalesRowStore::encode(const TSalesRow &row)
{
    return pg::PgCopyIn::formatRow(QVariantList(row.begin(), row.end()));
}

// Reads one line character by character, closing a field at each raw tab. A line holding 12, \N
// and 3.5 gives idsupport 12, qte null and montant 3.5; columns the line does not reach stay null.
TSalesRow TSalesRowStore::decode(QByteArrayView line)
{
    TSalesRow row;
    // The raw newline ends the line and is no data. Left in place it would join the last field.
    if (line.endsWith('\n'))
        line.chop(1);
    int column = 0;
    QByteArray field;
    bool null = false;
    const auto store = [&] {
        // Fields beyond the last column are counted but dropped, which keeps the write inside the
        // row.
        if (column < scColumnCount)
            row[size_t(column)] = null ? QVariant() : FromCopyText(column, QString::fromUtf8(field));
        ++column;
        field.clear();
        null = false;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (ch == '\t') {
            store();
        } else if (ch == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            switch (next) {
            case 'N': null = true; break;
            case 't': field += '\t'; break;
            case 'n': field += '\n'; break;
            case 'r': field += '\r'; break;
            // A doubled backslash comes back as one. Any other unknown escape loses its backslash,
            // so each letter escape that formatRow writes needs its own case above.
            default: field += next; break;
            }
        } else {
            field += ch;
        }
    }
    // No tab follows the last field, so it is stored here.
    store();
    return row;
}

TSalesRowStore::Place TSalesRowStore::store(const QByteArray &text)
{
    // With 100 bytes left and a line of 250, a new chunk is opened and the 100 bytes stay unused.
    // A line longer than kChunkBytes gets a chunk of its own size. Growing m_chunks moves the
    // array objects but not their text buffers.
    if (m_chunks.empty() || m_chunks.back().capacity() - m_chunks.back().size() < text.size()) {
        m_chunks.emplace_back();
        m_chunks.back().reserve(std::max(kChunkBytes, text.size()));
    }
    QByteArray &chunk = m_chunks.back();
    const Place p{quint32(m_chunks.size() - 1), quint32(chunk.size()), quint32(text.size())};
    chunk.append(text); // within its capacity: the lines already stored stay where they are
    return p;
}

void TSalesRowStore::append(int serial, const TSalesRow &row)
{
    const Place p = store(encode(row));
    if (serial >= 0) {
        // New slots hold -1, meaning no line. With 4 slots and serial 9 the size becomes max(10,
        // 8) = 10; doubling keeps the resizes rare when serials rise one by one.
        if (size_t(serial) >= m_bySerial.size())
            m_bySerial.resize(std::max(size_t(serial) + 1, m_bySerial.size() * 2), -1);
        // Taken before the push below, the count is the index of the new line. A negative serial
        // skips this: its row is stored and counted, but find cannot reach it.
        m_bySerial[size_t(serial)] = int(m_lines.size());
    }
    m_lines.push_back(p);
}

bool TSalesRowStore::find(int serial, TSalesRow &row) const
{
    if (serial < 0 || size_t(serial) >= m_bySerial.size() || m_bySerial[size_t(serial)] < 0)
        return false;
    row = decode(QByteArrayView(line(m_bySerial[size_t(serial)])));
    return true;
}

void TSalesRowStore::replace(int serial, const TSalesRow &row)
{
    // The line keeps its index, so a resave changes neither the count nor the order of the lines.
    const int i = m_bySerial.at(size_t(serial));
    // The old text stays where it is: resaves are rare and a compaction would move every line.
    m_lines[size_t(i)] = store(encode(row));
}

QByteArray TSalesRowStore::line(qsizetype i) const
{
    const Place &p = m_lines[size_t(i)];
    // The array borrows the chunk's memory and is not closed by a null byte; its length must be
    // used.
    return QByteArray::fromRawData(m_chunks[p.chunk].constData() + p.offset, p.length);
}
