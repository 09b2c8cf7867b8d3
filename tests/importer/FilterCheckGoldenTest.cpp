// Golden tests of tarsel-filtercheck: every folder of tests/fixtures/filters is one case.
//
// A folder holds the filter ("filter.tarselsalesfilter", or "filter.ref" naming a filter of the
// repository by its path from the root) and what the tool must print: "dump.txt" for a filter that
// loads (exit status 0), "error.txt" for one that is refused (exit status 1). Adding a case is adding a
// folder. TARSEL_UPDATE_GOLDEN=1 rewrites the expected files from the tool's output (review the diff).

#include "tests/support/Golden.h"

#include <gtest/gtest.h>

namespace {

const QString kFixtures = QStringLiteral(TARSEL_FIXTURES "/filters");

class FilterCheckGolden : public ::testing::TestWithParam<golden::Case>
{
};

TEST_P(FilterCheckGolden, PrintsExpectedModelOrMessage)
{
    const golden::Case &c = GetParam();
    const QDir dir(c.dir);
    const QString filter = golden::CaseFilter(dir, QStringLiteral(TARSEL_FIXTURES "/../.."));
    const bool expectError = dir.exists(QStringLiteral("error.txt"));
    const bool expectDump = dir.exists(QStringLiteral("dump.txt"));
    ASSERT_TRUE(expectError != expectDump) << "case " << c.name.toStdString()
                                           << " needs exactly one of dump.txt and error.txt";

    QProcess p;
    ASSERT_TRUE(golden::RunTool(p, QStringLiteral("tarsel-filtercheck"), {filter}, 30000))
        << "tarsel-filtercheck did not finish";
    // The filter's path varies with the checkout: messages that name it show "FILTER".
    const QString output = QString::fromUtf8(p.readAllStandardOutput()).replace(filter, QStringLiteral("FILTER"));
    const QString expectedFile = dir.filePath(expectError ? QStringLiteral("error.txt") : QStringLiteral("dump.txt"));

    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), expectError ? 1 : 0) << output.toStdString();
    ASSERT_NO_FATAL_FAILURE(golden::ExpectMatches(output, expectedFile, "case " + c.name.toStdString()));
}

INSTANTIATE_TEST_SUITE_P(Filters, FilterCheckGolden, ::testing::ValuesIn(golden::Cases(kFixtures)), golden::CaseName);

TEST(FilterCheckGolden, FixtureFolderHasCases)
{
    EXPECT_GT(golden::Cases(kFixtures).size(), 10u) << kFixtures.toStdString();
}

} // namespace
