#pragma once
// Rules of the statements wizard that hold without its window: the period shortcuts of the welcome
// page and the rule that enables Next on each page.

#include <QDate>

struct TStatementPeriod
{
    QDate start, end;
    bool operator==(const TStatementPeriod &) const = default;
};

// "Dernier trimestre" and "Dernier semestre": the last whole quarter or half-year before today's.
TStatementPeriod LastQuarter(const QDate &today);
TStatementPeriod LastSemester(const QDate &today);

enum class TWizardPage { Welcome, Progress, Summary, Actions, Progress2, AllDone, Debug, Errors };

// The actions ticked on the actions page.
struct TStatementActions
{
    bool exportPdf = false, exportExcel = false, exportCsv = false, closePeriod = false, sendMail = false,
         uploadPortal = false, bankTransfer = false, allInOne = false;
};

// Next: on the actions page when an action is ticked, on the summary page when a row is ticked,
// on every other page always.
bool NextEnabled(TWizardPage page, const TStatementActions &actions, int tickedSummaryRows);
