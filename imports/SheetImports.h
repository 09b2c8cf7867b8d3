#pragma once
// The sheet imports of contract and catalogue data: beneficiaries and contracts, titles keyed by ISRC,
// the SPPF title workbook and the provisions for returns. Each reads the first sheet of its workbook
// and writes in one transaction: a failure leaves nothing of its run.

#include "platform/error/Error.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace pg {
class PgConnection;
}
class ICodeRegistry;

// A sheet refused or a row that cannot be read; nothing was written.
class ESheetImport : public tarsel::Error
{
public:
    using Error::Error;
};

// Progress of a sheet import: the row being read and the last row (the window processes its pending
// messages there).
using TSheetProgress = std::function<void(int row, int lastRow)>;

// Artists, contracts and beneficiaries. separateContracts: a new artist and contract at every row.
// Returns the number of beneficiaries created.
int ImportBeneficiairesSheet(pg::PgConnection &connection, const QString &fileName, bool separateContracts,
                             const TSheetProgress &progress = {});

// The address lines of a beneficiaries sheet's cell: line feeds read as carriage returns, each pair of
// carriage returns as one, then split on carriage returns.
QStringList SplitBeneficiaryAddress(const QString &cell);

// New titles for the ISRCs the catalogue does not know (compared normalised); returns the titles made.
int ImportTitresSheet(pg::PgConnection &connection, ICodeRegistry &codes, const QString &fileName,
                      const TSheetProgress &progress = {});

struct TSppfResult
{
    int created = 0;
    int updated = 0;
    // "Import terminé, N nouveau(x) titre(s), M mis à jour"
    QString noticeText() const;
};
// The SPPF title workbook: titles created or (update) completed, each given its ISRC and SPPF key
// codes. A workbook without one of its eight columns is refused with ESheetImport.
TSppfResult ImportTitresSppf(pg::PgConnection &connection, ICodeRegistry &codes, const QString &fileName,
                             bool update, const TSheetProgress &progress = {});

// Provisions, one per row, replacing those of the same contract and constitution date. Returns the
// messages of the missing headers ("Colonne \"N°Contrat\" introuvable"), empty when it was imported.
QStringList ImportProvisionsSheet(pg::PgConnection &connection, const QString &fileName,
                                  const TSheetProgress &progress = {});
