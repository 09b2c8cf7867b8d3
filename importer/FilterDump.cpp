/*
 * Turns a loaded importer into a list of text lines, so that two filters, or one filter before and
 * after a change, can be compared line by line. DumpFilterModel walks the importer's collections
 * in one fixed sequence and only reads them. Names, regexes and other free text go through
 * DumpQuote, which keeps a line break inside a value from splitting an output line, and typed
 * values go through DumpValue, which puts the type in front of the text. The small helpers in the
 * unnamed namespace cover flags, numbers and pointers that may be null, so absent links come out
 * as a dash.
 */
#include "importer/FilterDump.h"

#include "importer/brellImporter.h"

#include <QDate>
#include <QVariant>

#include <cmath>

QString DumpQuote(const QString &s)
{
    // The backslash is escaped along with the quote, so a typed backslash followed by n cannot be
    // confused with a real line feed: the first comes out with two backslashes, the second with
    // one.
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        switch (c.unicode()) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'"': out += QLatin1String("\\\""); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
            else if (c.category() == QChar::Other_Format || c.unicode() == 0xA0 || c.unicode() == 0x202F
                     || c.isSurrogate())
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

QString DumpValue(const QVariant &v)
{
    // The switch has no default, so a compiler that checks enum switches can point out a field
    // type added later; until such a type is handled, its value falls to the empty string at the
    // end.
    switch (ValueFieldType(v)) {
    case iftNull:
        return QStringLiteral("null");
    case iftString:
        return QStringLiteral("string:") + DumpQuote(v.toString());
    case iftInteger:
        return QStringLiteral("integer:%1").arg(v.toLongLong());
    case iftFloat:
        // Currency shares the float field type, so it must be recognised by its exact meta type
        // before the general float line. Otherwise it would pass through double and lose its own
        // text form.
        if (v.metaType() == QMetaType::fromType<TCurrency>())
            return QStringLiteral("currency:") + v.value<TCurrency>().toString();
        // Seventeen significant digits are enough to tell any two doubles apart, so 1.5 prints as
        // 1.5 but 0.1 prints as 0.10000000000000001. Fewer digits could hide a real difference
        // between two dumps.
        return QStringLiteral("float:") + QString::number(v.toDouble(), 'g', 17);
    case iftBoolean:
        return v.toBool() ? QStringLiteral("boolean:true") : QStringLiteral("boolean:false");
    case iftDate:
        return QStringLiteral("date:") + ValueToText(v);
    }
    return QString();
}

namespace {

QString B(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }
QString N(int i) { return QString::number(i); }
QString Q(const QString &s) { return DumpQuote(s); }

QString CharText(QChar c)
{
    // A null character means that no character is set, as for the delimiter when the filter leaves
    // it to detection. It prints as an unquoted none, which cannot be mistaken for the quoted text
    // "none".
    if (c.isNull())
        return QStringLiteral("none");
    return Q(QString(c));
}

QString ScriptText(const TFilterScriptPtr &p)
{
    // The dash for a null script is unquoted, while a script's text is always quoted, so an absent
    // script and one whose text is a dash stay different.
    return p ? Q(p->text()) : QStringLiteral("-");
}

QString FieldName(const TImpZoneField *f)
{
    // Both the field and its definition are tested, because conditions such as always or never
    // carry no field. Callers quote the result, so here the dash appears as "-" with quotes.
    return f && f->fFieldDef ? f->fFieldDef->fname : QStringLiteral("-");
}

} // namespace

QStringList DumpFilterModel(const TImporter &e)
{
    QStringList out;
    // The first arg call fills %1 to %9 and the second fills %10 to %12, since each call takes the
    // lowest markers still left in the string. A new key therefore needs its marker number and its
    // value at the same position across both calls.
    out << QStringLiteral("filter type=%1 engine=%2 xlsengine=%3 encoding=%4 delim=%5 possibledelim=%6 strsep=%7 "
                          "maxheader=%8 reconcile=%9 removenulls=%10 unquote=%11 firstmatchingzoneonly=%12")
               .arg(impFileTypeName(e.FileType), impEngineName(e.Engine), impEngineName(e.xlsEngine), e.Encoding,
                    CharText(e.csvDelim), Q(e.PossibleDelim), e.strsep ? CharText(*e.strsep) : QStringLiteral("none"),
                    N(e.MaxHeader), B(e.ReconcileLines))
               .arg(B(e.RemoveNulls), B(e.Unquote), B(e.FirstMatchingZoneOnly));

    for (const TImpLevel *l : e.Levels)
        out << QStringLiteral("level %1 parent=%2 used=%3")
                   .arg(Q(l->fname), l->fParent ? Q(l->fParent->fname) : QStringLiteral("-"),
                        B(l->AtLeastOneZoneForThisLevel));

    for (const TImpLookupTable *t : e.LookupTables) {
        // The entry count stands on the header line and the entries follow, indented by two
        // spaces. Indentation is the only sign of nesting in the output, so child lines must
        // directly follow their parent.
        out << QStringLiteral("lookup %1 valuetype=%2 entries=%3")
                   .arg(Q(t->FName), impFieldTypeName(t->fValueType), N(t->GetCount()));
        for (const auto &[key, value] : t->FList)
            out << QStringLiteral("  entry %1 = %2").arg(Q(key), DumpValue(value));
    }

    for (const TImpSubZone *s : e.SubZones)
        out << QStringLiteral("subzone %1 col=%2 regex=%3 skipline=%4")
                   .arg(Q(s->fname), N(s->fCol), Q(s->fRegex), B(s->fSkipLine));

    // Default and current value are both printed. After a plain load they are equal, because the
    // reader copies the default into the value, so a difference shows that something changed the
    // option afterwards.
    for (const TImpOption *o : e.Options)
        out << QStringLiteral("option %1 type=%2 required=%3 checkregex=%4 default=%5 value=%6 description=%7 "
                              "hint=%8 description_en=%9 hint_en=%10")
                   .arg(Q(o->fname), impFieldTypeName(o->ftype), B(o->required), Q(o->checkregex),
                        DumpValue(o->defaultvalue), DumpValue(o->value), Q(o->desc), Q(o->hint), Q(o->desc_en))
                   .arg(Q(o->hint_en));

    for (const TImpTransformer *t : e.Transformers)
        out << QStringLiteral("transformer section=%1 find=%2 action=%3 replace=%4 replaceall=%5")
                   .arg(impSectionTypeName(t->ASection), Q(t->AFind),
                        t->Action == itaSkipLine ? QStringLiteral("skipline") : QStringLiteral("none"),
                        Q(t->AReplace), Q(t->AReplaceAll));

    for (const TImpZone *z : e.Zones) {
        out << QStringLiteral("zone %1 level=%2 type=%3 clone=%4 start=%5 col=%6 ghregex=%7 subzone=%8 parent=%9 "
                              "zonegroup=%10 storable=%11 operator=%12")
                   .arg(Q(z->fname), z->fLevel ? Q(z->fLevel->fname) : QStringLiteral("-"),
                        impZoneTypeName(z->fZoneType), B(z->fIsClone), N(z->fStart), Q(z->fCol), Q(z->fghregex),
                        z->fSubZone ? Q(z->fSubZone->fname) : QStringLiteral("-"),
                        z->fParent ? Q(z->fParent->fname) : QStringLiteral("-"))
                   .arg(Q(z->fZoneGroupIdentifier), B(z->fHasStorableFields),
                        z->fNewrecOperator == nroOr ? QStringLiteral("or") : QStringLiteral("and"));
        // The activity line appears when either the column or the regex is set, so zones without
        // an activity test stay short. The same rule is used for fields below, with a deeper
        // indent.
        if (!z->fIsActiveCol.isEmpty() || !z->fIsActiveRegex.isEmpty())
            out << QStringLiteral("  isactive col=%1 start=%2 length=%3 regex=%4 rowdelta=%5")
                       .arg(Q(z->fIsActiveCol), N(z->fIsActiveStart), N(z->fIsActiveLength), Q(z->fIsActiveRegex),
                            N(z->fIsActiveRowDelta));
        for (const TImpZoneField *f : z->fFields) {
            // The definition is read directly in the next statement, so each field must have one
            // by now. The reader ensures this for the fields it creates, by refusing a name for
            // which it finds no definition.
            const TImpFieldDef *d = f->fFieldDef;
            out << QStringLiteral("  field %1 deftype=%2 deflevel=%3 link=%4 maxlength=%5 start=%6 length=%7 col=%8 "
                                  "ghregex=%9")
                       .arg(Q(FieldName(f)), impFieldTypeName(d->ftype),
                            d->flevel ? Q(d->flevel->fname) : QStringLiteral("-"),
                            d->fFieldLink ? QStringLiteral("handle") : Q(d->fFieldName), N(d->fMaxLength),
                            N(f->fOriginalStart), N(f->fLength), Q(f->fCol), Q(f->fghregex));
            out << QStringLiteral("    check=%1 checkregex=%2 onfail=%3 onfailmessage=%4 saveif=%5")
                       .arg(impCheckTypeName(f->fCheckType), Q(f->fCheckRegex), impFailActionName(f->fOnFail),
                            Q(f->fOnFailMessage), Q(f->fSaveRegex));
            out << QStringLiteral("    readasstring=%1 sticky=%2 optional=%3 excludezone=%4 keepcrlf=%5 "
                                  "fillbeforeheadersfound=%6 keytype=%7 codetype=%8 allowemptypkey=%9")
                       .arg(B(f->ReadAsString), B(f->fIsSticky), B(f->Optional), B(f->fExcludeZone), B(f->keepcrlf),
                            B(f->FillBeforeHeadersFound), impKeyTypeName(f->KeyType), Q(f->fCodeType),
                            B(f->AllowEmptyPKey));
            out << QStringLiteral("    forced=%1 default=%2 subzone=%3")
                       .arg(DumpValue(f->forcedvalue), DumpValue(f->defaultvalue),
                            f->fSubZone ? Q(f->fSubZone->fname) : QStringLiteral("-"));
            if (!f->fIsActiveCol.isEmpty() || !f->fIsActiveRegex.isEmpty())
                out << QStringLiteral("    isactive col=%1 start=%2 length=%3 regex=%4 rowdelta=%5")
                           .arg(Q(f->fIsActiveCol), N(f->fIsActiveStart), N(f->fIsActiveLength),
                                Q(f->fIsActiveRegex), N(f->fIsActiveRowDelta));
            // Helpers are numbered from 1 again for each field. The number makes a change in their
            // order visible even when two helpers have the same type and attributes.
            int i = 0;
            for (const TImpHelper *h : f->fHelpers) {
                QString line = QStringLiteral("    helper %1 %2 when=%3")
                                   .arg(N(++i), impHelpersTypeName(h->fType), impHelpersWhenName(h->fWhen));
                // Only the attributes that the helper type uses are added. Types without
                // attributes, such as trim, uppercase or round2, take the default branch and keep
                // just number, type and when.
                switch (h->fType) {
                case htRegex:
                case htRegexEval:
                    line += QStringLiteral(" find=%1 replace=%2").arg(Q(h->fFind), Q(h->fReplace));
                    break;
                case htRegexElse:
                    line += QStringLiteral(" find=%1 replace=%2 else=%3")
                                .arg(Q(h->fFind), Q(h->fReplace), Q(h->fReplaceElse));
                    break;
                case htUserDefined:
                    line += QStringLiteral(" udname=%1").arg(Q(h->fUDName));
                    break;
                case htLookup:
                    line += QStringLiteral(" lookup=%1 keep=%2")
                                .arg(h->fLookup ? Q(h->fLookup->FName) : QStringLiteral("-"), B(h->fKeepIfLookupFail));
                    break;
                case htSplit:
                    line += QStringLiteral(" splitchars=%1 count=%2 defaultto1=%3")
                                .arg(Q(h->fSplitChars), Q(h->fSplitCount), B(h->fSplitDefaultTo1));
                    break;
                case htLeftPad:
                case htRightPad:
                    line += QStringLiteral(" fill=%1 length=%2").arg(CharText(h->fPadChar), N(h->fPadLength));
                    break;
                case htConcat:
                    // The separator of a concat helper is held in fReplace, the member that the
                    // regex helpers use for their replacement. The label printed here therefore
                    // depends on the type, not on the member.
                    line += QStringLiteral(" addfield=%1 separator=%2")
                                .arg(Q(FieldName(h->fSecondZoneField)), Q(h->fReplace));
                    break;
                case htCode:
                    line += QStringLiteral(" script=%1").arg(ScriptText(h->OnHlpProg));
                    break;
                case htLog:
                    line += QStringLiteral(" prefix=%1").arg(Q(h->fLogPrefix));
                    break;
                case htTableLookup:
                    line += QStringLiteral(" table=%1 key=%2 value=%3")
                                .arg(Q(h->fTable), Q(h->fKeyField), Q(h->fValueField));
                    break;
                default:
                    break;
                }
                out << line;
            }
        }
        // A separate counter from the one used for helpers; conditions are numbered from 1 within
        // their zone.
        int i = 0;
        for (const TImpNewrecCondition *c : z->fNewrecConditions)
            out << QStringLiteral("  condition %1 %2 field=%3 regex=%4 nthline=%5")
                       .arg(N(++i), impNewrecConditionTypeName(c->fType), Q(FieldName(c->fField)), Q(c->fregex),
                            N(c->NthLineModulo));
        if (z->OnOpenProg)
            out << QStringLiteral("  onopen %1 %2").arg(Q(z->OnOpenProg->name()), ScriptText(z->OnOpenProg));
        if (z->OnPostProg)
            out << QStringLiteral("  onpost %1 %2").arg(Q(z->OnPostProg->name()), ScriptText(z->OnPostProg));
    }

    if (e.OnBOFProg)
        out << QStringLiteral("on_bof %1").arg(ScriptText(e.OnBOFProg));
    if (e.OnEOFProg)
        out << QStringLiteral("on_eof %1").arg(ScriptText(e.OnEOFProg));

    for (const TImpTable *t : e.Tables) {
        // The size is narrowed to int because N takes an int. Tables come last, since they are
        // derived from the table zones already printed above.
        out << QStringLiteral("table %1 columns=%2").arg(Q(t->fname), N(int(t->vt.columns.size())));
        for (const auto &c : t->vt.columns)
            out << QStringLiteral("  column %1 type=%2 width=%3 required=%4")
                       .arg(Q(c.name), impFieldTypeName(c.type), N(c.width), B(c.required));
    }
    return out;
}
