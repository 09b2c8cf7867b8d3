#pragma once
// Golden tests over a fixture folder: each sub-folder is one case, a tool of build/bin is run on it
// and what it writes is compared with the case's expected files. TARSEL_UPDATE_GOLDEN=1 rewrites the
// expected files from the tool's output instead of trusting them (review the diff).

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace golden {

struct Case
{
    QString name;   // the folder's name
    QString dir;    // its path
};

// The case folders of root in name order: those holding at least one of the files anyOf names, or
// every folder when anyOf is empty.
std::vector<Case> Cases(const QString &root, const QStringList &anyOf = {});

// A test name from the case's folder name (characters other than ASCII letters and digits as "_").
std::string CaseName(const ::testing::TestParamInfo<Case> &info);

// The whole file as UTF-8 text; empty when it cannot be read.
QString ReadText(const QString &path);

// The case's filter: "filter.tarselsalesfilter" in the folder, or the file "filter.ref" names by its
// path from repositoryRoot.
QString CaseFilter(const QDir &caseDir, const QString &repositoryRoot);

// Starts the tool of the test executable's folder; false when it did not finish within timeoutMs.
bool RunTool(QProcess &process, const QString &tool, const QStringList &args, int timeoutMs);

// got must equal the content of expectedFile (what names the comparison in the failure message).
// Under TARSEL_UPDATE_GOLDEN=1 the file is rewritten with got first: a file that cannot be written is
// a fatal failure (call through ASSERT_NO_FATAL_FAILURE).
void ExpectMatches(const QString &got, const QString &expectedFile, const std::string &what);

} // namespace golden
