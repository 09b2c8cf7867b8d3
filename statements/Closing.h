#pragma once
// Closing a beneficiary's period for one issuing company: the carried balances, the contracts' last
// closing date, the provisions for returns booked and released, and the project totals that the
// tiers count from, all in one transaction, from the run whose results the caller loaded.

#include <QDate>
#include <QString>

#include <functional>

namespace pg {
class PgConnection;
}

// Pay choice of a summary row (DoWePay).
enum TPayChoice : int { pcDoNotPay = -1, pcByThreshold = 0, pcPay = 1 };

// Whether a statement is paid: never with "Ne pas payer", always with "Payer", otherwise when the
// amount measured for the threshold reaches it. The printed statement decides the same way.
bool StatementPaid(int payChoice, double totalPourSeuil, double seuil);

// The balance a contract carries after the closing, and the log line that says why.
struct TClosingBalance
{
    bool keepsBalance; // true: nsolde is carried; false: 0 (paid)
    QString logLine;
};
TClosingBalance ClosingBalanceRule(bool negativeBalance, int payChoice, bool paid);

// Closes (idBeneficiaire, idSociete) from the results of run loadedRunId. The closing date is the
// run's own period end; the caller's dates only show in the log when they differ. True when
// committed; false when refused or rolled back, the reason in the log. Raises nothing.
bool CloseBeneficiaryPeriod(pg::PgConnection &connection, qint64 loadedRunId, int idBeneficiaire, int idSociete,
                            int payChoice, const QDate &periodStart, const QDate &closingDate,
                            const std::function<void(const QString &)> &log);
