/*
 * Turns the filter expressions of an import definition into QRegularExpression objects, guards the
 * results of matching with them, and builds replacement text from captures. An expression is first
 * split by PrepareFilterPattern into flags and a bare pattern, which CompileFilterPattern then
 * compiles. After a search, the check functions turn an engine error into an EImporterException,
 * so it can't pass for "no match". CheckFilterPatterns sends the patterns of a whole TImporter
 * through the same prepare and compile steps and keeps no result; the first invalid one throws.
 */
#include "importer/FilterPattern.h"

#include "importer/ImpTypes.h"
#include "importer/brellImporter.h"

QString ReplaceZoneGroup(const QString &text, const QString &zoneGroup)
{
    if (!text.contains(QLatin1String("%zg%")))
        return text;
    QString out = text;
    out.replace(QStringLiteral("%zg%"), zoneGroup);
    return out;
}

// The form decides which prefixes count. Test accepts "!" or "/i/" but not both, so "!/i/ab"
// becomes a negated search for "/i/ab"; Check accepts both in that order and gives a negated,
// case-insensitive "ab".
TImpPattern PrepareFilterPattern(const QString &expression, impPatternForm form)
{
    TImpPattern p;
    p.pattern = expression;
    switch (form) {
    case impPatternForm::Test:
        if (expression.startsWith(u'!')) {
            p.negate = true;
            p.pattern.remove(0, 1);
        } else if (expression.startsWith(QLatin1String("/i/"))) {
            p.caseInsensitive = true;
            p.pattern.remove(0, 3);
        }
        break;
    case impPatternForm::Check:
        // The size test keeps a lone "!" as a literal pattern here, whereas Test turns it into a
        // negated empty pattern.
        if (p.pattern.size() >= 2 && p.pattern.startsWith(u'!')) {
            p.negate = true;
            p.pattern.remove(0, 1);
        }
        if (p.pattern.startsWith(QLatin1String("/i/"))) {
            p.caseInsensitive = true;
            p.pattern.remove(0, 3);
        }
        break;
    case impPatternForm::AsWritten: break;
    }
    return p;
}

QRegularExpression CompileFilterPattern(const QString &pattern, bool caseInsensitive)
{
    // The two options are alternatives: a case-insensitive pattern loses DotMatchesEverything, so
    // its "." stops at a newline.
    QRegularExpression re(pattern, caseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                   : QRegularExpression::DotMatchesEverythingOption);
    if (!re.isValid())
        throw EImporterException(
            QStringLiteral("Expression régulière invalide \"%1\" : %2").arg(pattern, re.errorString()));
    return re;
}

namespace {

[[noreturn]] void MatchFailed(const QRegularExpression &re)
{
    throw EImporterException(QStringLiteral("Expression régulière \"%1\" : la recherche dépasse la limite du "
                                            "moteur d'expressions (retours en arrière sans fin)")
                                 .arg(re.pattern()));
}

} // namespace

// Finding nothing is still a valid match and passes through. The result refers to the argument
// itself, so a temporary passed in must not be used beyond the full expression.
const QRegularExpressionMatch &CheckedMatch(const QRegularExpressionMatch &m, const QRegularExpression &re)
{
    // A pattern that compiled gives an invalid match only when PCRE2 stopped with an error.
    if (!m.isValid())
        MatchFailed(re);
    return m;
}

void CheckIteration(const QRegularExpressionMatchIterator &it)
{
    if (!it.isValid())
        MatchFailed(it.regularExpression());
}

void CheckIteration(const QRegularExpressionMatchIterator &it, const QRegularExpressionMatch &last,
                    qsizetype subjectLength)
{
    // Once the last match reaches the end of the subject, no text is left to search and the
    // iterator's state is ignored. A match without captures has capturedEnd() -1, so the check
    // then runs even for an empty subject.
    if (last.capturedEnd() < subjectLength)
        CheckIteration(it);
}

QString ExpandReplacement(const QString &with, const QRegularExpressionMatch &m, int captureCount)
{
    QString out;
    const qsizetype n = with.size();
    const auto group = [&](int g) {
        // Group 0 is the whole match; a number above captureCount adds nothing.
        if (g <= captureCount)
            out += m.capturedView(g);
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = with[i];
        if ((c == u'$' || c == u'\\') && i + 1 < n) {
            const QChar d = with[i + 1];
            // A doubled marker yields one literal character, so "$$1" gives "$1" and no capture.
            if (d == c) {
                out += c;
                ++i;
                continue;
            }
            if (c == u'$' && d == u'{') {
                // Digits only: "${-1}" or "${+1}" are not references.
                qsizetype j = i + 2;
                int g = 0;
                while (j < n && with[j].unicode() >= u'0' && with[j].unicode() <= u'9') {
                    // Stopping here also prevents int overflow: with captureCount 3, "${12345}"
                    // leaves g at 12 while j still passes all the digits.
                    if (g <= captureCount) // past it the number no longer matters
                        g = g * 10 + (with[j].unicode() - u'0');
                    ++j;
                }
                // An unclosed or empty reference such as "${1" or "${}" fails this test, and its
                // "$" is copied as plain text below.
                if (j > i + 2 && j < n && with[j] == u'}') {
                    group(g);
                    i = j;
                    continue;
                }
            }
            if (d.unicode() >= u'0' && d.unicode() <= u'9') {
                int g = d.unicode() - u'0';
                qsizetype j = i + 2;
                // A second digit is taken only if that group exists: "$12" means group 12 with 12
                // captures, but group 1 followed by "2" with 3.
                if (j < n && with[j].unicode() >= u'0' && with[j].unicode() <= u'9'
                    && g * 10 + (with[j].unicode() - u'0') <= captureCount) {
                    g = g * 10 + (with[j].unicode() - u'0');
                    ++j;
                }
                group(g);
                // The loop's own ++i then moves on to j.
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void CheckFilterPatterns(const TImporter &engine)
{
    const auto compile = [](const QString &expression, impPatternForm form) {
        const TImpPattern p = PrepareFilterPattern(expression, form);
        CompileFilterPattern(p.pattern, p.caseInsensitive);
    };
    // Empty attributes are tests the run does not make.
    const auto test = [&](const QString &expression) {
        if (!expression.isEmpty())
            compile(expression, impPatternForm::Test);
    };
    for (const TImpTransformer *t : engine.Transformers) {
        test(t->AFind);
        // A replacing transformer without "/i/" replaces with the pattern as written.
        if (!t->AFind.isEmpty() && t->Action == itaNone && !t->AReplace.isEmpty()
            && !t->AFind.startsWith(QLatin1String("/i/")))
            compile(t->AFind, impPatternForm::AsWritten);
    }
    for (const TImpSubZone *sz : engine.SubZones)
        test(sz->fRegex);
    for (const TImpZone *z : engine.Zones) {
        test(z->fghregex);
        test(z->fIsActiveRegex);
        for (const TImpNewrecCondition *c : z->fNewrecConditions)
            if (c->fType == nrctRegex)
                test(c->fregex);
        for (const TImpZoneField *f : z->fFields) {
            // The header search puts the zone group in once the zone's own header is found, and may
            // look for fields before that.
            test(ReplaceZoneGroup(f->fghregex, QString()));
            // Both variants must compile: "%zg%+" is already refused above as "+", even if the
            // identifier would make it valid.
            if (!z->fghregex.isEmpty() && f->fghregex.contains(QLatin1String("%zg%")))
                test(ReplaceZoneGroup(f->fghregex, z->fZoneGroupIdentifier));
            test(f->fIsActiveRegex);
            if (f->fCheckType == ctRegex)
                compile(f->fCheckRegex, impPatternForm::Check);
            if (!f->fSaveRegex.isEmpty())
                compile(f->fSaveRegex, impPatternForm::AsWritten);
            // No emptiness test is needed, as an empty pattern compiles.
            for (const TImpHelper *h : f->fHelpers)
                if (h->fType == htRegex || h->fType == htRegexEval || h->fType == htRegexElse)
                    compile(h->fFind, impPatternForm::AsWritten);
        }
    }
}
