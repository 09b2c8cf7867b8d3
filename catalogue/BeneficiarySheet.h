#pragma once
// The summary sheet of one beneficiary on portrait A4: who it is, its balances and financial movements,
// then each of its contracts with the contract's terms and campaign brackets, tiers, sales channels,
// discounts per release category, and the titles and releases attached to it. Every sheet's footer
// names the beneficiary, tells when it was printed and "Page x / y".

#include "platform/report/ReportLayout.h"

#include <QDateTime>

class QWidget;
namespace pg {
class PgConnection;
}
namespace ui {
class ReportPreview;
}

struct BeneficiarySheetData
{
    report::Table beneficiary; // the beneficiaires row (none for an unknown id)
    report::Table balances;    // idbeneficiaire, numero, solde
    report::Table movements;   // idbeneficiaire, dateope, dateetat, libelle, montant, tva, isnet, numero
    report::Table contracts;   // every contrats column, idbeneficiaire, naturecontrat
    report::Table tiers;       // every paliers column
    report::Table channels;    // idcontrat, nompays, typedistrib, nombaseprix, coeff, the flags, nomdistrib...
    report::Table categories;  // idcontrat, libelle, abattement
    // Titles and releases of a contract side by side: row n holds its n-th title and its n-th release.
    report::Table attached;    // idcontrat, titre, ratio, ref, support, proratan, proratad
};

BeneficiarySheetData ReadBeneficiarySheet(pg::PgConnection &connection, int idbeneficiaire);
report::Report BeneficiarySheetReport(const BeneficiarySheetData &data, const QDateTime &printedAt);
report::Layout LayoutBeneficiarySheet(pg::PgConnection &connection, int idbeneficiaire,
                                      const QDateTime &printedAt = QDateTime::currentDateTime());
void WriteBeneficiarySheetPdf(pg::PgConnection &connection, int idbeneficiaire, const QString &path,
                              const QDateTime &printedAt = QDateTime::currentDateTime());

// The preview of the sheet, owned by parent (on the data module's connection without one). A failing
// query throws before anything opens.
ui::ReportPreview *ShowBeneficiarySheet(QWidget *parent, int idbeneficiaire);
ui::ReportPreview *ShowBeneficiarySheet(QWidget *parent, pg::PgConnection &connection, int idbeneficiaire);
