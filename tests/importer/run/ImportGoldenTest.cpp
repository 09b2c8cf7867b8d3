// Golden tests of tarsel-importcheck: every folder of tests/fixtures/import is one case.
//
// A folder holds the filter ("filter.tarselsalesfilter", or "filter.ref" naming a filter of the
// repository by its path from the root), its input files (every file whose name begins with "input",
// in name order; "missing" in "args" stands for a file that does not exist), optional extra
// arguments ("args", one per line) and what the tool must write: "records.jsonl", "journal.txt" and
// "status.txt". Adding a case is adding a folder. TARSEL_UPDATE_GOLDEN=1 rewrites the expected files
// from the tool's output (review the diff).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kFixtures = QStringLiteral(TARSEL_FIXTURES "/import");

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
        if (QFile::exists(root.filePath(d + QStringLiteral("/status.txt")))
            || QFile::exists(root.filePath(d + QStringLiteral("/filter.tarselsalesfilter")))
            || QFile::exists(root.filePath(d + QStringLiteral("/filter.ref"))))
            out.push_back({d, root.filePath(d)});
    return out;
}

class ImportGolden : public ::testing::TestWithParam<Case>
{
};

TEST_P(ImportGolden, RecordsJournalAndStatus)
{
    const Case &c = GetParam();
    const QDir dir(c.dir);
    QString filter = dir.filePath(QStringLiteral("filter.tarselsalesfilter"));
    if (dir.exists(QStringLiteral("filter.ref"))) {
        const QString rel = readText(dir.filePath(QStringLiteral("filter.ref"))).trimmed();
        filter = QDir(QStringLiteral(TARSEL_FIXTURES "/../..")).absoluteFilePath(rel);
    }
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QStringList args{QStringLiteral("--out"), out.path()};
    QStringList files;
    for (const QString &line : readText(dir.filePath(QStringLiteral("args"))).split(u'\n', Qt::SkipEmptyParts)) {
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
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tarsel-importcheck"), args);
    ASSERT_TRUE(p.waitForFinished(60000)) << "tarsel-importcheck did not finish";
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_LE(p.exitCode(), 1) << p.readAllStandardError().toStdString();

    for (const QString &name : {QStringLiteral("records.jsonl"), QStringLiteral("journal.txt"), QStringLiteral("status.txt")}) {
        // Messages that name a file by its full path show the case folder as "CASE".
        const QString got = readText(QDir(out.path()).filePath(name)).replace(dir.absolutePath(), QStringLiteral("CASE"));
        const QString expectedFile = dir.filePath(name);
        if (qEnvironmentVariableIntValue("TARSEL_UPDATE_GOLDEN") == 1) {
            QFile f(expectedFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(got.toUtf8());
        }
        EXPECT_EQ(got.toStdString(), readText(expectedFile).toStdString())
            << "case " << c.name.toStdString() << ", " << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportGolden, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             std::string n;
                             for (QChar ch : info.param.name)
                                 n += ch.isLetterOrNumber() && ch.unicode() < 128 ? char(ch.unicode()) : '_';
                             return n;
                         });

TEST(ImportGolden, FixtureFolderHasCases)
{
    EXPECT_GE(cases().size(), 10u) << kFixtures.toStdString();
}

} // namespace
