// Golden tests of tarsel-importcheck: every folder of tests/fixtures/import is one case.
//
// A folder holds the filter ("filter.tarselsalesfilter", or "filter.ref" naming a filter of the
// repository by its path from the root), its input files (every file whose name begins with "input",
// in name order; "missing" in "args" stands for a file that does not exist), optional extra
// arguments ("args", one per line) and what the tool must write: "records.jsonl", "journal.txt" and
// "status.txt". Adding a case is adding a folder. TARSEL_UPDATE_GOLDEN=1 rewrites the expected files
// from the tool's output (review the diff).

#include "tests/support/Golden.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

const QString kFixtures = QStringLiteral(TARSEL_FIXTURES "/import");

std::vector<golden::Case> cases()
{
    return golden::Cases(kFixtures, {QStringLiteral("status.txt"), QStringLiteral("filter.tarselsalesfilter"),
                                     QStringLiteral("filter.ref")});
}

class ImportGolden : public ::testing::TestWithParam<golden::Case>
{
};

TEST_P(ImportGolden, RecordsJournalAndStatus)
{
    const golden::Case &c = GetParam();
    const QDir dir(c.dir);
    const QString filter = golden::CaseFilter(dir, QStringLiteral(TARSEL_FIXTURES "/../.."));
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QStringList args{QStringLiteral("--out"), out.path()};
    QStringList files;
    for (const QString &line : golden::ReadText(dir.filePath(QStringLiteral("args"))).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.trimmed() == QLatin1String("missing"))
            files << dir.filePath(QStringLiteral("does-not-exist.csv"));
        else
            args << line.trimmed();
    }
    for (const QString &f : dir.entryList({QStringLiteral("input*")}, QDir::Files, QDir::Name))
        files << dir.filePath(f);
    // "missing" stands before the inputs: a skipped first file must still show in the result.
    args << filter << files;

    QProcess p;
    ASSERT_TRUE(golden::RunTool(p, QStringLiteral("tarsel-importcheck"), args, 60000))
        << "tarsel-importcheck did not finish";
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_LE(p.exitCode(), 1) << p.readAllStandardError().toStdString();

    for (const QString &name : {QStringLiteral("records.jsonl"), QStringLiteral("journal.txt"), QStringLiteral("status.txt")}) {
        // Messages that name a file by its full path show the case folder as "CASE".
        const QString got =
            golden::ReadText(QDir(out.path()).filePath(name)).replace(dir.absolutePath(), QStringLiteral("CASE"));
        ASSERT_NO_FATAL_FAILURE(golden::ExpectMatches(got, dir.filePath(name),
                                                      "case " + c.name.toStdString() + ", " + name.toStdString()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportGolden, ::testing::ValuesIn(cases()), golden::CaseName);

TEST(ImportGolden, FixtureFolderHasCases)
{
    EXPECT_GE(cases().size(), 10u) << kFixtures.toStdString();
}

} // namespace
