/*
 * Derives the last whole quarter or half-year by date arithmetic, and lets the wizard advance by
 * the ticked actions or rows.
 */
#include "statements/WizardRules.h"

TStatementPeriod LastQuarter(const QDate &today)
{
    const int quarter = (today.month() - 1) / 3; // 0 for January to March
    const QDate thisQuarter(today.year(), quarter * 3 + 1, 1);
    // For 2024-02-10 thisQuarter is 2024-01-01, so the period runs from 2023-10-01 to 2023-12-31,
    // crossing the year by itself.
    const QDate start = thisQuarter.addMonths(-3);
    return {start, thisQuarter.addDays(-1)};
}

TStatementPeriod LastSemester(const QDate &today)
{
    const QDate thisHalf(today.year(), today.month() <= 6 ? 1 : 7, 1);
    return {thisHalf.addMonths(-6), thisHalf.addDays(-1)};
}

bool NextEnabled(TWizardPage page, const TStatementActions &a, int tickedSummaryRows)
{
    switch (page) {
    case TWizardPage::Actions:
        return a.exportPdf || a.exportExcel || a.exportCsv || a.closePeriod || a.sendMail || a.uploadPortal
               || a.bankTransfer || a.allInOne;
    case TWizardPage::Summary:
        return tickedSummaryRows > 0;
    default:
        return true;
    }
}
