#pragma once
// Grid views written as workbooks through the tabular exporter.

#include <QString>

namespace grid { class TGrid; }

// The grid's visible columns, in column order, and the rows its filter keeps, in its order, to an
// XLSX file. A name that does not end in ".xls" or ".xlsx" gets ".xlsx" ("out.csv" gives
// "out.csv.xlsx"). A column of a kind the exporter has no field type for is announced once in a
// message box and left out.
void ExportGridToXlsx(const QString &AFileName, const grid::TGrid &AView);

// The same export under the file name as given (the list frame's "Export Excel (nouveau)").
void ExportGridRowsToXlsx(const QString &fileName, const grid::TGrid &view);
