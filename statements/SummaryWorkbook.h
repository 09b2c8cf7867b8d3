#pragma once
// The summary workbook ("États de synthèse"): per beneficiary and contract of the last run, the
// contract's rights and provisions, the beneficiary's share, balances and contributions, with a
// subtotal row per (company, beneficiary) block, for the accounting staff to check a run.

#include <QString>

namespace pg {
class PgConnection;
}

// The file name in folder (with its trailing "/"): the configuration's backup prefix made safe for
// a file name, then "_Synthèse bénéficiaires.xlsx".
QString SummaryWorkbookPath(pg::PgConnection &connection, const QString &folder);

// Writes the workbook of the current results to path (an existing file is replaced). Throws
// tarsel::Error (pg::PgError, workbook::WorkbookError) and then leaves any previous file as it was.
void WriteSummaryWorkbook(pg::PgConnection &connection, const QString &path);
