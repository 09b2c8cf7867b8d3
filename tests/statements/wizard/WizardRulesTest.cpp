// The period shortcuts for every month, across the year boundary, and the Next rule per page.
#include "statements/WizardRules.h"

#include <gtest/gtest.h>

namespace {

// Checks the wizard's date shortcuts and its Next rule as plain functions, with no window or
// database. The reference day, chosen actions and ticked-row count are passed in, so each
// expectation depends on its arguments alone. This helper turns the ISO strings of the period
// table into dates for comparison.
QDate d(const char *iso)
{
    return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

} // namespace

TEST(WizardRules, PeriodShortcutsForEveryMonth)
{
    // Both shortcuts give the last completed period, not the current one: in May 2025 the quarter
    // is January to March 2025, but the half-year is July to December 2024, because the first half
    // is still running.
    const struct { int month; const char *qStart, *qEnd, *sStart, *sEnd; } cases[] = {
        {1, "2024-10-01", "2024-12-31", "2024-07-01", "2024-12-31"},
        {2, "2024-10-01", "2024-12-31", "2024-07-01", "2024-12-31"},
        {3, "2024-10-01", "2024-12-31", "2024-07-01", "2024-12-31"},
        {4, "2025-01-01", "2025-03-31", "2024-07-01", "2024-12-31"},
        {5, "2025-01-01", "2025-03-31", "2024-07-01", "2024-12-31"},
        {6, "2025-01-01", "2025-03-31", "2024-07-01", "2024-12-31"},
        {7, "2025-04-01", "2025-06-30", "2025-01-01", "2025-06-30"},
        {8, "2025-04-01", "2025-06-30", "2025-01-01", "2025-06-30"},
        {9, "2025-04-01", "2025-06-30", "2025-01-01", "2025-06-30"},
        {10, "2025-07-01", "2025-09-30", "2025-01-01", "2025-06-30"},
        {11, "2025-07-01", "2025-09-30", "2025-01-01", "2025-06-30"},
        {12, "2025-07-01", "2025-09-30", "2025-01-01", "2025-06-30"},
    };
    for (const auto &c : cases) {
        // Day 28 exists in every month, so February needs no special case.
        for (int day : {1, 15, 28}) {
            const QDate today(2025, c.month, day);
            SCOPED_TRACE(today.toString(Qt::ISODate).toStdString());
            EXPECT_EQ(LastQuarter(today), (TStatementPeriod{d(c.qStart), d(c.qEnd)}));
            EXPECT_EQ(LastSemester(today), (TStatementPeriod{d(c.sStart), d(c.sEnd)}));
        }
    }
    // The edges: 31 December still belongs to the unfinished fourth quarter, while 1 July already
    // makes the first half complete.
    EXPECT_EQ(LastQuarter(QDate(2025, 12, 31)), (TStatementPeriod{d("2025-07-01"), d("2025-09-30")}));
    EXPECT_EQ(LastSemester(QDate(2025, 7, 1)), (TStatementPeriod{d("2025-01-01"), d("2025-06-30")}));
}

TEST(WizardRules, NextRulePerPage)
{
    const TStatementActions none;
    TStatementActions portalOnly;
    portalOnly.uploadPortal = true;
    TStatementActions closeOnly;
    closeOnly.closePeriod = true;
    // The actions page looks only at the actions: three ticked rows do not help without one, and
    // one action suffices with zero rows.
    EXPECT_FALSE(NextEnabled(TWizardPage::Actions, none, 3));
    EXPECT_TRUE(NextEnabled(TWizardPage::Actions, portalOnly, 0));
    EXPECT_TRUE(NextEnabled(TWizardPage::Actions, closeOnly, 0));
    // The summary page is the reverse: an action does not replace a ticked row.
    EXPECT_FALSE(NextEnabled(TWizardPage::Summary, portalOnly, 0));
    EXPECT_TRUE(NextEnabled(TWizardPage::Summary, none, 1));
    for (TWizardPage p : {TWizardPage::Welcome, TWizardPage::Progress, TWizardPage::Progress2, TWizardPage::AllDone,
                          TWizardPage::Debug, TWizardPage::Errors})
        EXPECT_TRUE(NextEnabled(p, none, 0));
}
