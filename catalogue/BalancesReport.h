#pragma once
// "Solde des comptes": the balance of every beneficiary on every contract, by artist then beneficiary,
// on portrait A4; the footer tells when it was printed and "Page x sur y".

#include "platform/report/ReportLayout.h"

#include <QDateTime>

class QWidget;
namespace pg {
class PgConnection;
}
namespace ui {
class ReportPreview;
}

// nomad, nombenef, numero, solde.
report::Table ReadBalances(pg::PgConnection &connection);
report::Report BalancesReport(const report::Table &balances, const QDateTime &printedAt);
report::Layout LayoutBalances(pg::PgConnection &connection, const QDateTime &printedAt = QDateTime::currentDateTime());
void WriteBalancesPdf(pg::PgConnection &connection, const QString &path,
                      const QDateTime &printedAt = QDateTime::currentDateTime());

// The preview of the balances, owned by parent (on the data module's connection without one). A failing
// query throws before anything opens.
ui::ReportPreview *ShowBalances(QWidget *parent);
ui::ReportPreview *ShowBalances(QWidget *parent, pg::PgConnection &connection);
