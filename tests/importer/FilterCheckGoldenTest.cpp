// Golden tests of tarsel-filtercheck: every folder of tests/fixtures/filters is one case.
//
// A folder holds the filter ("filter.tarselsalesfilter", or "filter.ref" naming a filter of the
// repository by its path from the root) and what the tool must print: "dump.txt" for a filter that
// loads (exit status 0), "error.txt" for one that is refused (exit status 1). Adding a case is adding a
// folder. TARSEL_UPDATE_GOLDEN=1 rewrites the expected files from the tool's output (review the diff).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

const QString kFixtures = QStringLiteral(TARSEL_FIXTURES "/filters");

QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

struct Case
{
    QString name;
    QString dir;
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    const QDir root(kFixtures);
    for (const QString &d : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        out.push_back({d, root.filePath(d)});
    return out;
}

class FilterCheckGolden : public ::testing::TestWithParam<Case>
{
};

TEST_P(FilterCheckGolden, PrintsExpectedModelOrMessage)
{
    const Case &c = GetParam();
    const QDir dir(c.dir);
    QString filter = dir.filePath(QStringLiteral("filter.tarselsalesfilter"));
    if (dir.exists(QStringLiteral("filter.ref"))) {
        const QString rel = readText(dir.filePath(QStringLiteral("filter.ref"))).trimmed();
        filter = QDir(QStringLiteral(TARSEL_FIXTURES "/../..")).absoluteFilePath(rel);
    }
    const bool expectError = dir.exists(QStringLiteral("error.txt"));
    const bool expectDump = dir.exists(QStringLiteral("dump.txt"));
    ASSERT_TRUE(expectError != expectDump) << "case " << c.name.toStdString()
                                           << " needs exactly one of dump.txt and error.txt";

    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tarsel-filtercheck"), {filter});
    ASSERT_TRUE(p.waitForFinished(30000)) << "tarsel-filtercheck did not finish";
    // The filter's path varies with the checkout: messages that name it show "FILTER".
    const QString output = QString::fromUtf8(p.readAllStandardOutput()).replace(filter, QStringLiteral("FILTER"));
    const QString expectedFile = dir.filePath(expectError ? QStringLiteral("error.txt") : QStringLiteral("dump.txt"));

    if (qEnvironmentVariableIntValue("TARSEL_UPDATE_GOLDEN") == 1) {
        QFile f(expectedFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(output.toUtf8());
    }
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), expectError ? 1 : 0) << output.toStdString();
    EXPECT_EQ(output.toStdString(), readText(expectedFile).toStdString()) << "case " << c.name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Filters, FilterCheckGolden, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             std::string n;
                             for (QChar ch : info.param.name)
                                 n += ch.isLetterOrNumber() && ch.unicode() < 128 ? char(ch.unicode()) : '_';
                             return n;
                         });

TEST(FilterCheckGolden, FixtureFolderHasCases)
{
    EXPECT_GT(cases().size(), 10u) << kFixtures.toStdString();
}

} // namespace
