#pragma once
// The catalogue readers: the Believe export (workbook or semicolon-separated text), the Universal
// workbook and the IDOL XML export. Each reads its whole file first, refuses a tabular file whose
// required columns are missing (nothing started), then hands every row to an ICatalogueSink.

#include "imports/CatalogueSink.h"
#include "platform/error/Error.h"

#include <QString>
#include <QStringList>

#include <array>

// A tabular file without its required columns; the message is the refusal shown to the user.
class ECatalogueFormat : public tarsel::Error
{
public:
    using Error::Error;
};
// A row that failed; the message holds the error's text and the row's values.
class ECatalogueRow : public tarsel::Error
{
public:
    using Error::Error;
};
// An IDOL file that cannot be parsed.
class ECatalogueXml : public tarsel::Error
{
public:
    using Error::Error;
};

enum class TCatalogueFormat { BelieveWorkbook, BelieveCsv, Universal, Idol };

// The reader of "Type d'import" (0 "Believe", 1 "Idol", 2 "Universal") for that file: a Believe file
// is a workbook when its lower-cased extension is ".xls" or ".xlsx", text otherwise.
TCatalogueFormat CatalogueFormatFor(int typeIndex, const QString &fileName);

// Column slots in their order.
enum TCatalogueSlot {
    slUPC, slReleaseTitle, slReleaseArtist, slReleaseLabel, slISRC, slTrackTitle, slTrackArtist,
    slTrackVersion, slDisplayUPC, slPhysicalISRC, slNumberOfTracks, slRefAlbum, slCount
};
// The column of each slot, -1 when absent.
using TCatalogueColumns = std::array<int, slCount>;

// The columns recognised in a header row (the rightmost column wins a slot).
TCatalogueColumns FindCatalogueColumns(TCatalogueFormat format, const QStringList &header);
// The refusal text when a required slot is absent, empty when the columns will do.
QString MissingCatalogueColumns(TCatalogueFormat format, const TCatalogueColumns &columns);

// A value of two or more characters between double quotes loses them and is trimmed; any other value
// stays as it is.
QString UnquoteTrim(const QString &value);
// Upper case, then only the digits and the letters A to Z: the form in which ISRCs are compared.
QString NormaliseIsrc(const QString &value);
// NormaliseIsrc of UnquoteTrim.
QString CleanIsrc(const QString &value);

// The readers (they throw ECatalogueFormat before the run, the file layer's error when the file cannot
// be read, ECatalogueRow / ECatalogueXml or the sink's error once the run has started).
void ImportBelieveWorkbook(const QString &fileName, ICatalogueSink &sink);
void ImportBelieveCsv(const QString &fileName, ICatalogueSink &sink);
void ImportUniversalWorkbook(const QString &fileName, ICatalogueSink &sink);
void ImportIdolXml(const QString &fileName, ICatalogueSink &sink);
// The reader of the format.
void ImportCatalogue(TCatalogueFormat format, const QString &fileName, ICatalogueSink &sink);
