#pragma once
// Helpers of the workbook tests: zip archives built from fixture folders or from parts in memory.

#include "platform/workbook/Workbook.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace wbtest {

QString fixture(const QString &relative);   // path under tests/fixtures/workbook

// Writes a zip at `out` holding every file under `folder` (names relative to it).
void zipFolder(const QString &folder, const QString &out);
// Writes a zip at `out` holding the given parts; replacements override parts of `folder` when given.
void zipParts(const std::vector<std::pair<QString, QByteArray>> &parts, const QString &out,
              const QString &folder = QString());

QByteArray writeFile(const QString &path, const QByteArray &bytes);

// All rows of a sheet, read through a fresh reader.
std::vector<workbook::Row> readAll(const workbook::Workbook &book, int sheet);
// Opens the file and reads every row of every sheet.
void readEverything(const QString &path, const workbook::OpenOptions &options = {});
// The message of the WorkbookError f throws, "<no error>" when it throws none.
QString errorOf(const std::function<void()> &f);

}  // namespace wbtest
