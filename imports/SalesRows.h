#pragma once
// The staged sales rows of a pre-import: what the engine's records become before they are bulk-loaded
// into tmpventes. The columns are those of ventes that the validation copies (idvente and date_saisie
// are the tables' own). Rows are kept as lines of COPY text in chunks of a fixed size, so a million
// lines cost about their text and not 45 variants each, and the store never copies itself to grow (one
// buffer doubling would hold up to twice the text, and three times while it moves); a row is decoded
// again only when a filter script reloads it.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <vector>

enum class SalesColumnType { Integer, Float, Boolean, Date, Text };

// Column indexes, in the order of the validation's column list.
enum SalesColumn : int {
    scIdsupport, scQte, scMontant, scDatevente, scIdpays, scIddistributeur, scIdtitre, scIdimport,
    scIsstream, scIssynchro, scIspub, scIdtypedistributeur, scDrm, scCodeclient, scCountryText, scUpc,
    scIsrc, scRef, scTors, scOriginalamount, scRcode1, scRcode1type, scTcode1, scTcode1type, scTitle,
    scReleasetitle, scArtists, scReleaseartists, scLabel, scTmpzoneid, scCurrency, scSource, scPpd,
    scOriginalppd, scOriginalsource, scIdcode, scRcode2, scRcode2type, scRcode3, scRcode3type,
    scDateorigin, scRatepaid, scLinenumber, scPlatformText, scOfferText,
    scColumnCount
};

struct SalesColumnInfo
{
    const char *name;
    SalesColumnType type;
};

const SalesColumnInfo &SalesColumnAt(int column);
// The column names in index order (the COPY and INSERT column lists).
const QStringList &SalesColumnNames();
// Index of a column by its name; -1 when it is not one of them.
int SalesColumnIndex(const QString &name);

using TSalesRow = std::array<QVariant, scColumnCount>;

// The value stored into a column: the engine's value converted to the column's kind (integers, floats
// and amounts, Booleans, dates, texts). Throws tarsel::Error with the reason when it does not convert.
QVariant SalesColumnValue(int column, const QVariant &value);

class TSalesRowStore
{
public:
    void clear();
    qsizetype count() const { return qsizetype(m_lines.size()); }

    // Adds the row of a record; serial is the level's serial number, the key of reload.
    void append(int serial, const TSalesRow &row);
    // The row of a serial; false when there is none.
    bool find(int serial, TSalesRow &row) const;
    // Writes a row again (a resave); the serial must exist.
    void replace(int serial, const TSalesRow &row);

    // Line i in COPY text format, with its "\n".
    QByteArray line(qsizetype i) const;

    static QByteArray encode(const TSalesRow &row);
    static TSalesRow decode(QByteArrayView line);

    static constexpr qsizetype kChunkBytes = 1 << 20;

private:
    struct Place
    {
        quint32 chunk, offset, length;
    };
    Place store(const QByteArray &text);

    std::vector<QByteArray> m_chunks; // each filled up to the capacity it was given, never beyond
    std::vector<Place> m_lines;
    std::vector<int> m_bySerial; // serial -> line index, -1 for none (serials count from 1)
};
