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

// Both tools answer --help and -h with their usage on the standard output and status 0 (they once read
// them as a filter's name), and write an error once (a message box of the loader, then the same text as
// the failure).
TEST(FilterAuthorTools, HelpAndErrorsOnce)
{
    for (const char *tool : {"tarsel-filtercheck", "tarsel-importcheck"})
        for (const char *flag : {"--help", "-h"}) {
            QProcess p;
            ASSERT_TRUE(golden::RunTool(p, QString::fromLatin1(tool), {QString::fromLatin1(flag)}, 30000));
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            EXPECT_EQ(p.exitCode(), 0) << tool << " " << flag;
            EXPECT_TRUE(out.startsWith(QStringLiteral("usage: ") + QString::fromLatin1(tool))) << out.toStdString();
            EXPECT_FALSE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("Erreur")));
        }
    const QString missing = QStringLiteral("absent.tarselsalesfilter");
    QProcess check;
    ASSERT_TRUE(golden::RunTool(check, QStringLiteral("tarsel-filtercheck"), {missing}, 30000));
    const QString both = QString::fromUtf8(check.readAllStandardOutput()) + QString::fromUtf8(check.readAllStandardError());
    EXPECT_EQ(check.exitCode(), 1);
    EXPECT_EQ(both.count(QStringLiteral("Erreur à la lecture de ")), 1) << both.toStdString();
    QProcess run;
    ASSERT_TRUE(golden::RunTool(run, QStringLiteral("tarsel-importcheck"), {missing, QStringLiteral("x.csv")}, 30000));
    const QString all = QString::fromUtf8(run.readAllStandardOutput()) + QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_EQ(all.count(QStringLiteral("Erreur à la lecture de ")), 1) << all.toStdString();
}

} // namespace
