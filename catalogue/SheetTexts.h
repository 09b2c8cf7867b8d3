#pragma once
// What the printed sheets of the catalogue share: query results as report tables, and the
// French number texts the sheets print (decimal comma, thousands grouped by spaces).

#include "platform/report/Report.h"

namespace pg {
class PgResult;
}

namespace sheets {

// Every column of the result under its own name, every row.
report::Table TableOf(const pg::PgResult &result);

// "# ##0.00": two decimals, a decimal comma, groups of three digits parted by spaces ("-1 234,50").
QString GroupedAmount(double value);
// GroupedAmount followed by " €"; empty for Null.
QString MoneyText(const QVariant &value);
// A number as the sheets print an unformatted one: as few decimals as it needs, a decimal comma;
// empty for Null.
QString NumberText(const QVariant &value);

} // namespace sheets
