// The worked examples of docs/filters.md quote golden cases of tests/fixtures/import: a block that
// follows a "<!-- golden: CASE/FILE -->" line must be that file, so the guide cannot drift from what
// the engine is tested to do. "cp1252" after the name reads a file written in that code page.

#include "platform/workbook/TextFile.h"
#include "tests/support/Golden.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

namespace {

const QString kGuide = QStringLiteral(TARSEL_DOCS "/filters.md");
const QString kCases = QStringLiteral(TARSEL_FIXTURES "/import");

struct Quote
{
    QString file;
    bool cp1252 = false;
    QString block;
};

// Each marker and the fenced block right after it, the block without its fences.
std::vector<Quote> Quotes(const QString &guide)
{
    std::vector<Quote> out;
    static const QRegularExpression marker(QStringLiteral("<!-- golden: (\\S+)( cp1252)? -->\\n```[a-z]*\\n(.*?)```"),
                                           QRegularExpression::DotMatchesEverythingOption);
    for (auto it = marker.globalMatch(guide); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.push_back({m.captured(1), !m.captured(2).isEmpty(), m.captured(3)});
    }
    return out;
}

QString CaseFileText(const Quote &q)
{
    QFile f(kCases + u'/' + q.file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<cannot read %1>").arg(f.fileName());
    const QByteArray bytes = f.readAll();
    QString text;
    workbook::TextDecoder decoder(q.cp1252 ? workbook::TextEncoding::cp(1252) : workbook::TextEncoding::utf8());
    decoder.decode(bytes.constData(), bytes.size(), text);
    decoder.finish(text);
    // The guide shows lines as a reader sees them.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

TEST(FiltersGuide, ExampleBlocksAreTheGoldenCaseFiles)
{
    const QString guide = golden::ReadText(kGuide);
    ASSERT_FALSE(guide.isEmpty()) << kGuide.toStdString();
    const std::vector<Quote> quotes = Quotes(guide);
    // Three examples, each with at least its filter quoted.
    int filters = 0;
    for (const Quote &q : quotes) {
        if (q.file.endsWith(QLatin1String("/filter.tarselsalesfilter")))
            ++filters;
        EXPECT_EQ(q.block.toStdString(), CaseFileText(q).toStdString()) << "block quoting " << q.file.toStdString();
    }
    EXPECT_EQ(filters, 3);
}

TEST(FiltersGuide, EveryGuideCaseIsQuoted)
{
    const QString guide = golden::ReadText(kGuide);
    for (const golden::Case &c : golden::Cases(kCases)) {
        if (!c.name.startsWith(QLatin1String("guide-")))
            continue;
        EXPECT_TRUE(guide.contains(QStringLiteral("<!-- golden: %1/filter.tarselsalesfilter -->").arg(c.name)))
            << c.name.toStdString() << " is a guide case the guide does not show";
    }
}

} // namespace
