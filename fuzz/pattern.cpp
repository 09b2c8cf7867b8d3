// The import's pattern tests against the expression engine (differential). The input is a pattern as
// a filter writes it ("!" and "/i/" prefixes included), a line feed, then the subject. The quick
// matcher, when it answers, and the run's test must give the answer of QRegularExpression itself; a
// subject on which the engine gives up (its match limit) must not pass for "no match".
#include "fuzz/FuzzSupport.h"

#include "importer/ImportRun.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype eol = input.indexOf('\n');
    if (eol < 0)
        return 0;
    const QString expression = QString::fromUtf8(input.left(eol));
    const QString subject = QString::fromUtf8(input.mid(eol + 1));

    QString pattern = expression;
    bool ci = false;
    if (pattern.startsWith(u'!'))
        pattern.remove(0, 1);
    else if (pattern.startsWith(QLatin1String("/i/")))
        pattern.remove(0, 3), ci = true;
    const QRegularExpression re(pattern, ci ? QRegularExpression::CaseInsensitiveOption
                                            : QRegularExpression::DotMatchesEverythingOption);
    if (!re.isValid())
        return 0;
    const QRegularExpressionMatch m = re.match(subject);
    const QString detail = QStringLiteral("pattern %1\nsubject %2").arg(expression, subject.left(200));

    TImportRun::TQuickPattern quick;
    if (m.isValid() && quick.compile(pattern, ci)) {
        const TImportRun::TQuickPattern::Answer a = quick.answer(subject);
        if (a != TImportRun::TQuickPattern::Unknown && (a == TImportRun::TQuickPattern::Yes) != m.hasMatch())
            fuzz::fail("quick pattern disagrees with the expression", detail);
    }

    TImporter engine;
    TImportRun run(engine);
    const TImportRun::TestPattern test = run.CompileTest(expression);
    if (!m.isValid()) {
        // The engine gave up: the run must say so, not take it as no match.
        try {
            test.matches(subject);
        } catch (const EImporterException &) {
            return 0;
        }
        fuzz::fail("match limit taken as no match", detail);
    }
    if (test.matches(subject) != m.hasMatch())
        fuzz::fail("pattern test disagrees with the expression", detail);
    return 0;
}
