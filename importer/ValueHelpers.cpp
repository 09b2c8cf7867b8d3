// Value helpers: the chain of small transformations a field's value goes through in each phase.

#include "importer/ImportRun.h"

#include "importer/FilterPattern.h"
#include "platform/text/Wtool32.h"
#include "importer/SsExpEval.h"

#include <QDate>
#include <QStringBuilder>

#include <optional>

namespace {

bool IsText(const QVariant &v)
{
    return !impIsNull(v) && impTypeId(v) == QMetaType::QString;
}

bool IsFloat(const QVariant &v)
{
    return !impIsNull(v) && (impTypeId(v) == QMetaType::Double || impTypeId(v) == QMetaType::Float);
}

// The type a value had when the chain started, as the restoring step tells them apart.
enum class StartKind { Other, Float, Currency, Integer, Boolean };

// Null counts as Other, so a chain that starts from null keeps whatever type it ends with.
// TCurrency is tested ahead of ValueFieldType to give it a kind of its own.
StartKind KindOf(const QVariant &v)
{
    if (impIsNull(v))
        return StartKind::Other;
    if (v.metaType() == QMetaType::fromType<TCurrency>())
        return StartKind::Currency;
    switch (ValueFieldType(v)) {
    case iftFloat: return StartKind::Float;
    case iftInteger: return StartKind::Integer;
    case iftBoolean: return StartKind::Boolean;
    default: return StartKind::Other;
    }
}

// Delphi's variant type numbers, which the log helper prints for the types it does not spell out.
int VarTypeNumber(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return 1;
    if (v.metaType() == QMetaType::fromType<TCurrency>())
        return 6;
    if (ValueFieldType(v) == iftDate)
        return 7;
    return 12;
}

// The memo keeps the helper's own strings: while the helper is unchanged they share one buffer,
// and a changed one (a script's doing) has a buffer of its own.
bool SameText(const QString &kept, const QString &current)
{
    if (kept.size() != current.size())
        return false;
    return kept.constData() == current.constData() || kept == current;
}

// A fresh evaluator has no named values and no events, so a name that is not a built-in function
// is a fault. Callers catch faults through the base EssError; 1/0 raises nothing and gives +inf.
double Evaluate(const QString &expression)
{
    TssExpressionEvaluator ev;
    ev.SetExpression(expression);
    return ev.Value();
}

} // namespace

QString TImportRun::ReplaceZg(const QString &text, TImpZone *zone)
{
    return zone ? ReplaceZoneGroup(text, zone->fActiveZoneGroupIdentifier) : text;
}

// Starts the search itself and leaves the replacing to the overload below. A caller that has
// already started one, as ApplyOneHelper has, passes its iterator there and saves a second search.
QString TImportRun::RegexReplace(const QString &text, const QRegularExpression &re, const QString &replacement)
{
    QRegularExpressionMatchIterator it =
        re.globalMatch(text, 0, QRegularExpression::NormalMatch, SubjectOptions(text));
    CheckIteration(it);
    return RegexReplace(text, re, it, replacement);
}

QString TImportRun::RegexReplace(const QString &text, const QRegularExpression &re, QRegularExpressionMatchIterator &it,
                                 const QString &replacement)
{
    // The result is built from the gaps between matches and the expanded replacements; last marks
    // the end of the text already handled. For "a1b22", pattern \d+ and replacement "#": "a" and
    // "#" are added and last is 2, then "b" and "#" and last is 5, giving "a#b#".
    QString out;
    qsizetype last = 0;
    const int groups = re.captureCount();
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        CheckIteration(it, m, text.size());
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += ExpandReplacement(replacement, m, groups);
        last = m.capturedEnd();
        if (m.capturedLength() == 0 && last >= text.size())
            break;
    }
    out += QStringView(text).mid(last);
    return out;
}

QVariant TImportRun::ApplyHelpers(TImpZone *zone, impHelpersWhen phase, const TImpOwnedList<TImpHelper> *helpers,
                                  QVariant value)
{
    ApplyHelpersTo(zone, phase, helpers, value);
    return value;
}

// Runs the helpers of one phase in list order, each on the result of the one before, then brings
// the value back to the kind it started with. An integer 5 sent through eval becomes the text "5",
// then the double 5.0; the type differs from the start, so its text goes through
// StrToIntegerValue.
void TImportRun::ApplyHelperChain(TImpZone *zone, impHelpersWhen phase, const TImpOwnedList<TImpHelper> *helpers,
                                  QVariant &value)
{
    const StartKind start = KindOf(value);
    const int startType = !impIsNull(value) ? impTypeId(value) : -1;
    for (TImpHelper *h : *helpers)
        if (h->fWhen == phase)
            ApplyOneHelper(zone, h, value);
    const int endType = !impIsNull(value) ? impTypeId(value) : -1;
    if (endType != startType) {
        // A numeric start whose chain ended in null, say after a failed lookup, becomes the
        // integer 0, and a boolean one becomes empty text.
        switch (start) {
        case StartKind::Float:
        case StartKind::Currency: value = impIsNull(value) ? QVariant(int(0)) : StrToFloatValue(ValueToText(value)); break;
        case StartKind::Integer: value = impIsNull(value) ? QVariant(int(0)) : StrToIntegerValue(ValueToText(value)); break;
        case StartKind::Boolean: value = impIsNull(value) ? QVariant(QString()) : StrToBooleanValue(ValueToText(value)); break;
        // Text and dates keep the type the chain gave them: the text "2*3" stays the number 6
        // after eval.
        case StartKind::Other: break;
        }
    }
}

// Four slots in front of fReplaceMemo spare its search while a few helpers alternate. They hold
// addresses of its entries, so the container must not move or drop an entry while a slot points to
// it.
TImportRun::TReplaceMemo &TImportRun::ReplaceMemo(const TImpHelper *h)
{
    for (int k = 0; k < 4; ++k)
        if (fLastMemoHelper[k] == h)
            return *fLastMemo[k];
    TReplaceMemo &memo = fReplaceMemo[h];
    // The slot to overwrite moves on by one at each miss, 0, 1, 2, 3 and 0 again, however often
    // its helper was used since.
    fLastMemoHelper[fLastMemoNext] = h;
    fLastMemo[fLastMemoNext] = &memo;
    fLastMemoNext = (fLastMemoNext + 1) % 4;
    return memo;
}

void TImportRun::ApplyOneHelper(TImpZone *zone, TImpHelper *h, QVariant &value)
{
    TImpZoneField *field = h->fParentZoneField;
    // Names for the messages only: most values pass without one.
    const auto zoneName = [zone]() { return zone ? zone->fname : QString(); };
    const auto fieldName = [field]() { return field && field->fFieldDef ? field->fFieldDef->fname : QString(); };

    // Numbers and booleans become text first, since patterns and expressions work on text. Dates
    // keep their type, and the regex helpers then pass them over because IsText refuses them.
    if (h->fType == htRegex || h->fType == htEval || h->fType == htRegexEval || h->fType == htRegexElse) {
        switch (ValueFieldType(value)) {
        case iftFloat:
        case iftInteger:
        case iftBoolean: value = ValueToText(value); break;
        default: break;
        }
    }

    switch (h->fType) {
    // The text changes where it is: no variant is built for it.
    case htLower:
        if (IsText(value))
            AsciiLowerInPlace(*impTextSlot(value));
        break;
    case htUpper:
        if (IsText(value))
            AsciiUpperInPlace(*impTextSlot(value));
        break;
    case htTrim:
        if (IsText(value)) {
            QString &text = *impTextSlot(value);
            if (TrimControlsView(text).size() != text.size())
                text = TrimControls(text);
        }
        break;
    case htRound2:
        if (IsFloat(value))
            value = QVariant::fromValue(RoundCents(TCurrency::fromDouble(value.toDouble())));
        break;
    case htRound8:
        if (IsFloat(value))
            value = QVariant::fromValue(RoundTo8(value.toDouble()));
        break;
    case htEval:
        if (!impIsNull(value) && !(IsText(value) && value.toString().isEmpty())) {
            const QString expression = ValueToText(value);
            try {
                value = Evaluate(expression);
            } catch (const EssError &e) {
                throw EImporterException(
                    QStringLiteral("Helper.eval: %1 - %2 - %3.%4").arg(e.message(), expression, zoneName(), fieldName()));
            }
        }
        break;
    case htRegex:
    case htRegexEval:
    case htRegexElse: {
        // From here null counts as empty text, so a pattern that accepts the empty string can
        // replace it and htRegexElse can give its other text.
        if (impIsNull(value))
            value = QString();
        if (!IsText(value))
            break;
        const QString text = value.toString();
        TReplaceMemo *memo = nullptr;
        bool remember = true;
        // The memo keeps texts, and htRegexEval can end in a number, so that type goes without it
        // and asks Compiled for its pattern at each call.
        if (h->fType != htRegexEval) {
            memo = &ReplaceMemo(h);
            // Stored results and the compiled pattern belong to the old texts, so a change in one
            // of them restarts the whole memo.
            if (!SameText(memo->find, h->fFind) || !SameText(memo->replace, h->fReplace)
                || !SameText(memo->replaceElse, h->fReplaceElse) || memo->type != h->fType) {
                *memo = TReplaceMemo();
                memo->find = h->fFind;
                memo->replace = h->fReplace;
                memo->replaceElse = h->fReplaceElse;
                memo->type = h->fType;
                memo->zoneGroup = h->fReplace.contains(QLatin1String("%zg%"))
                    || h->fReplaceElse.contains(QLatin1String("%zg%"));
            }
            // A result naming the zone group depends on more than the text; texts that seldom come
            // back are not worth the comparisons.
            if (memo->zoneGroup || (memo->lookups >= 256 && memo->hits * 2 < memo->lookups)) {
                // At 256 lookups, 127 hits give 254 < 256 and the memo is given up, while 128 keep
                // it. The counters stop here too, so the decision holds until the memo is reset.
                remember = false;
            } else {
                ++memo->lookups;
                for (int k = 0; k < memo->size; ++k)
                    if (memo->subjects[k] == text) {
                        ++memo->hits;
                        impSetText(value, QString(memo->results[k]));
                        return;
                    }
            }
        }
        // The address of the compiled pattern is kept in the memo, so what Compiled returns has to
        // stay in place as long as the memo uses it.
        if (memo && !memo->compiled)
            memo->compiled = &Compiled(h->fFind, false);
        const TCompiledRegex &c = memo ? *memo->compiled : Compiled(h->fFind, false);
        // The replacement's own iteration makes the test: its first match is the one match() finds.
        // (An iterator built empty allocates: none is built when the quick answer is no.)
        std::optional<QRegularExpressionMatchIterator> it;
        if (!c.hasQuick || c.quick.answer(text) != TQuickPattern::No) {
            it.emplace(c.re.globalMatch(text, 0, QRegularExpression::NormalMatch, SubjectOptions(text)));
            CheckIteration(*it);
            if (!it->hasNext())
                it.reset();
        }
        const bool matched = it.has_value();
        // On a miss the else text takes the place of the whole value; an else text containing "$"
        // leaves the value alone.
        if (h->fType == htRegexElse) {
            if (matched)
                value = RegexReplace(text, c.re, *it, ReplaceZg(h->fReplace, zone));
            else if (!h->fReplaceElse.contains(u'$'))
                value = ReplaceZg(h->fReplaceElse, zone);
        } else if (matched) {
            // The whole text, not the matched part, is read as a count of days from 1899-12-30:
            // "45000" gives "2023-03-15".
            if (h->fReplace == QLatin1String("windows_date"))
                value = QDate(1899, 12, 30).addDays(StrToIntZero(text)).toString(QStringLiteral("yyyy-MM-dd"));
            else
                value = RegexReplace(text, c.re, *it, ReplaceZg(h->fReplace, zone));
            // Evaluation needs both a match and a non-empty result. With "x" replaced by "*",
            // "3x4" becomes "3*4" and then 12, while "34" has no match and stays text.
            if (h->fType == htRegexEval && !value.toString().isEmpty()) {
                const QString expression = value.toString();
                try {
                    value = Evaluate(expression);
                } catch (const EssError &e) {
                    throw EImporterException(QStringLiteral("%1: Helper.regexeval: %2 - %3 - %4.%5")
                                                 .arg(E.currligne + 1)
                                                 .arg(e.message(), expression, zoneName(), fieldName()));
                }
            }
        }
        if (memo && remember) {
            // The slots fill first; then next walks round them and overwrites the oldest entry.
            // Texts without a match are stored as well and skip the pattern when they come back.
            const int k = memo->size < TReplaceMemo::kSize ? memo->size++ : memo->next++ % TReplaceMemo::kSize;
            memo->subjects[k] = text;
            memo->results[k] = value.toString();
        }
        break;
    }
    case htUserDefined:
        break;
    case htLookup: {
        const QString key = ValueToText(value);
        value = h->fLookup ? h->fLookup->GetValue(key) : QVariant();
        if (impIsNull(value)) {
            // Built in one piece: unknown keys (a country missing from the table) come on many lines.
            if (E.OnLog)
                E.Log(QString(QString::number(E.currligne) % QLatin1String(": Zone ") % zoneName()
                              % QStringLiteral(" : correspondance non trouvée dans \"")
                              % (h->fLookup ? h->fLookup->FName : QString()) % QLatin1String("\" pour la valeur \"")
                              % key % u'"'),
                      false, 0);
            // The kept key is text even if the value came in as a number; ApplyHelperChain
            // converts it back at the end.
            if (h->fKeepIfLookupFail)
                value = key;
        }
        break;
    }
    case htSplit:
        if (IsText(value) && !value.toString().isEmpty()) {
            const QString text = value.toString();
            const int n = StrToIntZero(ReplaceZg(h->fSplitCount, zone));
            QString part = TrimControls(GetEscapedFieldSeps(text, n, h->fSplitChars));
            if (h->fSplitDefaultTo1 && part.isEmpty())
                part = TrimControls(GetEscapedFieldSeps(text, 1, h->fSplitChars));
            value = part;
        }
        break;
    case htLeftPad:
        if (IsText(value))
            value = PadLeftTo(value.toString(), h->fPadChar, h->fPadLength);
        break;
    case htRightPad:
        if (IsText(value))
            value = PadRightTo(value.toString(), h->fPadChar, h->fPadLength);
        break;
    case htConcat: {
        const QVariant other = h->fSecondZoneField ? h->fSecondZoneField->Value : QVariant();
        const QString a = ValueToText(value);
        const QString b = ValueToText(other);
        // With an empty left side the other value is taken as it is, type included. Otherwise the
        // texts are joined around fReplace, "AB" and "12" with "-" giving "AB-12"; an empty right
        // side adds no separator.
        if (a.isEmpty())
            value = other;
        else if (!b.isEmpty())
            value = a + h->fReplace + b;
        break;
    }
    case htCode:
        if (h->OnHlpProg) {
            // The script works on a copy, so an exception from RunScript leaves the value as it
            // was.
            QVariant current = value;
            RunScript(h->OnHlpProg, impScriptKind::Helper, zone, &current);
            value = current;
        }
        break;
    case htLog:
        if (E.OnLog) {
            QString text;
            switch (ValueFieldType(value)) {
            case iftString: text = value.toString(); break;
            case iftInteger: text = QString::number(value.toLongLong()); break;
            case iftBoolean: text = value.toBool() ? QStringLiteral("True") : QStringLiteral("False"); break;
            case iftFloat:
                // TCurrency arrives here as a float but is logged by its type number: it falls
                // through to the default, which prints 6.
                if (value.metaType() != QMetaType::fromType<TCurrency>()) {
                    text = ValueToText(value);
                    break;
                }
                [[fallthrough]];
            default: text = QStringLiteral(" UNKNOWN vartype %1").arg(VarTypeNumber(value)); break;
            }
            E.Log(QStringLiteral("LogHelper: %1%2.%3: ").arg(zoneName(), h->fLogPrefix, fieldName()) + text, false, 0);
        }
        break;
    case htTableLookup: {
        TImpTable *table = nullptr;
        // An exact name goes before one that differs in case: FindTableByName ignores ASCII case
        // and returns the first table that fits.
        for (TImpTable *t : E.Tables)
            if (t->fname == h->fTable) {
                table = t;
                break;
            }
        if (!table)
            table = E.Tables.FindTableByName(h->fTable);
        if (!table)
            break;
        const QString prefix = AsciiLower(h->fTable) + u'.';
        const int keyCol = table->vt.ColumnIndex(prefix + h->fKeyField);
        const int valueCol = table->vt.ColumnIndex(prefix + h->fValueField);
        const QString key = ValueToText(value);
        bool found = false;
        // Rows are read in order and the first match wins. Keys are compared as text, so an
        // integer 5 in the table meets the text "5"; rows with a null key are skipped.
        if (keyCol >= 0)
            for (const QVector<QVariant> &row : table->vt.rows)
                if (!impIsNull(row[keyCol]) && ValueToText(row[keyCol]) == key) {
                    value = valueCol >= 0 ? row[valueCol] : QVariant();
                    found = true;
                    break;
                }
        // A miss leaves the value as it was, unlike htLookup, which makes it null. A matched row
        // without a value column gives null but counts as found.
        if (!found)
            E.Log(QStringLiteral("%1: Zone %2 : correspondance non trouvée dans \"%3\" pour la valeur \"%4\"")
                      .arg(E.currligne)
                      .arg(zoneName(), h->fTable, key),
                  false, 0);
        break;
    }
    }
}
