#pragma once
// Internal to the workbook layer: one opener per file format.

#include "platform/workbook/Workbook.h"

namespace workbook::detail {

std::unique_ptr<Workbook> openXlsx(const QString &path, const OpenOptions &options);
std::unique_ptr<Workbook> openOds(const QString &path, const OpenOptions &options);
std::unique_ptr<Workbook> openXls(const QString &path, const OpenOptions &options);

}  // namespace workbook::detail
