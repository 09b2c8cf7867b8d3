/*
 * Turns fixture sub-folders into parameterised test cases and compares a tool's text with stored
 * expected files. Cases supplies the parameters and CaseName their test names; CaseFilter and
 * RunTool serve the run itself. ExpectMatches gets the expected side through ReadText, so an
 * unreadable expected file compares as empty text.
 */
#include "tests/support/Golden.h"

#include <QCoreApplication>
#include <QFile>

namespace golden {

std::vector<Case> Cases(const QString &root, const QStringList &anyOf)
{
    std::vector<Case> out;
    const QDir dir(root);
    for (const QString &d : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // An empty anyOf starts keep at true, and the loop below then has nothing to test.
        bool keep = anyOf.isEmpty();
        for (const QString &file : anyOf)
            keep = keep || QFile::exists(dir.filePath(d + u'/' + file));
        if (keep)
            out.push_back({d, dir.filePath(d)});
    }
    return out;
}

std::string CaseName(const ::testing::TestParamInfo<Case> &info)
{
    std::string n;
    // "a-1é" becomes "a_1_": Qt counts é as a letter, so the limit of 128 is what turns it into
    // "_".
    for (QChar ch : info.param.name)
        n += ch.isLetterOrNumber() && ch.unicode() < 128 ? char(ch.unicode()) : '_';
    return n;
}

QString ReadText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QString CaseFilter(const QDir &caseDir, const QString &repositoryRoot)
{
    if (!caseDir.exists(QStringLiteral("filter.ref")))
        return caseDir.filePath(QStringLiteral("filter.tarselsalesfilter"));
    // Trimming drops the line end of filter.ref, which would otherwise become part of the path.
    const QString rel = ReadText(caseDir.filePath(QStringLiteral("filter.ref"))).trimmed();
    return QDir(repositoryRoot).absoluteFilePath(rel);
}

bool RunTool(QProcess &process, const QString &tool, const QStringList &args, int timeoutMs)
{
    process.start(QCoreApplication::applicationDirPath() + u'/' + tool, args);
    return process.waitForFinished(timeoutMs);
}

void ExpectMatches(const QString &got, const QString &expectedFile, const std::string &what)
{
    if (qEnvironmentVariableIntValue("TARSEL_UPDATE_GOLDEN") == 1) {
        // f closes at the end of this block, which flushes it before the comparison below reads
        // the file back.
        QFile f(expectedFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << expectedFile.toStdString();
        f.write(got.toUtf8());
    }
    EXPECT_EQ(got.toStdString(), ReadText(expectedFile).toStdString()) << what;
}

} // namespace golden
