// The filter reader: turns an import filter document into the engine's model.
//
// The document is walked element by element; nothing is selected by building path expressions from the
// names found in it (a zone name holding a quote or a bracket is just a name).

#include "importer/brellImporter.h"

#include "platform/messages/Messages.h"
#include "platform/text/Wtool32.h"
#include "platform/text/XmlEncoding.h"

#include <QFile>
#include <QRegularExpression>

#include <memory>

#include <pugixml.hpp>

namespace {

using pugi::xml_attribute;
using pugi::xml_node;

// The messages in this file hold accented letters written as UTF-8, and pugixml hands out its
// names and values as UTF-8 too, so both go through this one conversion. The result is a copy and
// does not depend on the parsed document.
QString S(const char *utf8) { return QString::fromUtf8(utf8); }

// Marked noreturn so that code after a failed test can rely on the test having passed. The
// exception ends the whole load, and what was already added to the engine stays there, because
// nothing in the reader takes it back.
[[noreturn]] void Fail(const QString &message) { throw EImporterException(message); }

// Attribute access: values as written, an empty value counting as present.
struct Attr
{
    // The node is a light handle into the parsed document, not a copy of the element, so an Attr
    // must not outlive that document.
    explicit Attr(const xml_node &n) : node(n) {}
    bool has(const char *name) const { return bool(node.attribute(name)); }
    // A missing attribute gives an empty string, just like an empty one. Code that must tell the
    // two apart has to call has() first.
    QString str(const char *name) const { return S(node.attribute(name).value()); }
    int num(const char *name) const { return StrToIntZero(str(name)); }
    // A flag is set when its value read as a whole number is above 0 ("1" sets it, "true" does not).
    bool flag(const char *name) const { return has(name) && num(name) > 0; }
    xml_node node;
};

// Child elements of a name, in document order.
template <class F> void forEachChild(const xml_node &parent, const char *name, F f)
{
    // Only direct children are visited. Nested structures need one call per level, as with zones
    // and then zone, and every block of the same name is read, not just the first.
    for (xml_node c = parent.child(name); c; c = c.next_sibling(name))
        f(c);
}

// The whole text content of an element: every character-data section and text run of it and of its
// descendants, in document order (not only the first CDATA section).
QString ElementText(const xml_node &n)
{
    // The recursion keeps text in place: an element holding the text a, then a child element
    // holding c, then a CDATA section holding d, gives "acd". Other node types add nothing.
    QString out;
    for (xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            out += S(c.value());
        else if (c.type() == pugi::node_element)
            out += ElementText(c);
    }
    return out;
}

QString Negate(const QString &regex)
{
    // A leading exclamation mark is how a stored regex says that it must not match. Adding or
    // removing it flips the meaning, so "^A" becomes "!^A" and "!^A" becomes "^A". This lets the
    // ignoreif and fatalif attributes share the same check fields as acceptif and fatalifnot.
    return regex.startsWith(u'!') ? regex.mid(1) : u'!' + regex;
}

// Reads one filter document into the engine.
class TFilterReader
{
public:
    TFilterReader(TImporter &engine, const xml_node &root) : imp(engine), root(root) {}

    // The order matters. Zones and helpers look up lookup tables and sub-zones by name while they
    // are read, so those come first. The filter element comes before the zones because keepcrlf on
    // a field tests the reconcile setting. Finish needs all the fields and therefore comes last.
    // Levels and host field definitions are not read here, so they must already be in the engine.
    void Read()
    {
        ReadLookups();
        ReadSubZones();
        ReadOptions();
        ReadTransformers();
        ReadFilterElement();
        ReadZones();
        ReadFileScripts();
        Finish();
    }

private:
    TImporter &imp;
    xml_node root;

    // --- Lookups ---
    void ReadLookups()
    {
        forEachChild(root, "lookups", [&](const xml_node &lookups) {
            forEachChild(lookups, "lookup", [&](const xml_node &n) { ReadLookup(n); });
        });
    }

    void ReadLookup(const xml_node &n)
    {
        Attr a(n);
        // The table joins the engine's list before its attributes are checked, so when a check
        // below fails the list already holds it and no loose pointer is lost. The other
        // collections are filled in the same way.
        auto *t = imp.LookupTables.Add(new TImpLookupTable);
        if (!a.has("name"))
            Fail(S("Chaque lookup doit avoir un \"name\""));
        t->FName = a.str("name");
        if (!a.has("valuetype"))
            Fail(S("Le lookup \"%1\" n'a pas de \"valuetype\"").arg(t->FName));
        // The type keyword is compared as written, so "Integer" is refused here, while the type of
        // an option is lower-cased first and accepts it.
        const QString vt = a.str("valuetype");
        if (vt == u"string")
            t->fValueType = iftString;
        else if (vt == u"integer")
            t->fValueType = iftInteger;
        else if (vt == u"boolean")
            t->fValueType = iftBoolean;
        else if (vt == u"float")
            t->fValueType = iftFloat;
        else if (vt == u"date")
            t->fValueType = iftDate;
        else
            Fail(S("valuetype \"%1\" inconnue pour le lookup %2").arg(vt, t->FName));

        forEachChild(n, "entry", [&](const xml_node &e) {
            Attr ea(e);
            if (!ea.has("key"))
                Fail(S("Lookup %1 : une entrée n'a pas de \"key\"").arg(t->FName));
            const QString key = ea.str("key");
            if (!ea.has("value"))
                Fail(S("Lookup %1 : l'entrée \"%2\" n'a pas de \"value\"").arg(t->FName, key));
            const QString text = ea.str("value");
            QVariant v;
            try {
                // Strings are kept exactly as written and the other types are converted once, at
                // load time. The null case is there only to complete the enum: the chain above has
                // set one of the five real types or failed.
                switch (t->fValueType) {
                case iftString: v = text; break;
                case iftInteger: StrToTypedValue(iftInteger, text, v); break;
                case iftFloat: v = StrToFloatValue(text); break;
                case iftBoolean: v = StrToBooleanValue(text); break;
                case iftDate: v = StrToDateValue(text); break;
                case iftNull: break;
                }
            } catch (const EConvertError &err) {
                // A conversion error knows only the bad text. It is raised again with the lookup
                // name and the key, so that the filter writer can find the entry.
                Fail(S("Lookup %1 : problème de valeur : %2 (clé %3)").arg(t->FName, err.message(), key));
            }
            // Called once for each entry in document order, so what happens to a repeated key is
            // decided by SetValue.
            t->SetValue(key, v);
        });
    }

    // --- Sub-zones ---
    void ReadSubZones()
    {
        forEachChild(root, "subzones", [&](const xml_node &subzones) {
            forEachChild(subzones, "subzone", [&](const xml_node &n) {
                Attr a(n);
                auto *s = imp.SubZones.Add(new TImpSubZone);
                if (!a.has("name"))
                    Fail(S("Chaque subzone doit avoir un \"name\""));
                s->fname = a.str("name");
                if (!a.has("col"))
                    Fail(S("La subzone %1 doit avoir un \"col\"").arg(s->fname));
                // The column of a sub-zone is read as a number, unlike the col of a zone or a
                // field, where letters are converted to an index.
                s->fCol = a.num("col");
                if (!a.has("regex"))
                    Fail(S("La subzone %1 doit avoir une \"regex\"").arg(s->fname));
                s->fRegex = a.str("regex");
                if (!a.has("skipline"))
                    Fail(S("Vous devez préciser \"skipline=1 ou 0\" pou la subzone %1").arg(s->fname));
                // The attribute must be written even when it is off: skipline="0" is accepted, but
                // leaving it out is refused just above, so the choice is always explicit in the
                // filter.
                s->fSkipLine = a.flag("skipline");
            });
        });
    }

    // --- Options ---
    static bool TypeKeyword(const QString &lower, impFieldType &t)
    {
        // Expects text already in lower case. When the keyword is unknown the target is left as it
        // was, so the caller has to test the result before using it.
        if (lower == u"string") t = iftString;
        else if (lower == u"integer") t = iftInteger;
        else if (lower == u"boolean") t = iftBoolean;
        else if (lower == u"float") t = iftFloat;
        else if (lower == u"date") t = iftDate;
        else return false;
        return true;
    }

    void ReadOptions()
    {
        // Options sit directly under the root, without a grouping element such as the one around
        // lookups or sub-zones.
        forEachChild(root, "option", [&](const xml_node &n) {
            Attr a(n);
            auto *o = imp.Options.Add(new TImpOption);
            if (!a.has("name"))
                Fail(S("Chaque option doit avoir un \"name\""));
            // The name is stored in lower case, so code that searches for an option must compare
            // with a lower-case name.
            o->fname = AsciiLower(a.str("name"));
            if (!a.has("type"))
                Fail(S("Chaque option doit avoir un \"type\""));
            const QString t = AsciiLower(a.str("type"));
            if (!TypeKeyword(t, o->ftype))
                Fail(S("type \"%1\" inconnue pour l'option %2").arg(t, o->fname));
            o->required = a.flag("required");
            o->checkregex = a.str("checkregex");
            // Without a default the variant stays null, and so does the value copied from it. A
            // default written as an empty string is still passed to the conversion, because it
            // counts as present.
            if (a.has("defaultvalue"))
                StrToTypedValue(o->ftype, a.str("defaultvalue"), o->defaultvalue);
            // Scripts read an option's value and nothing else sets it: the default is in force.
            o->value = o->defaultvalue;
            o->desc = a.str("description");
            o->desc_en = a.str("description_en");
            o->hint = a.str("hint");
            o->hint_en = a.str("hint_en");
        });
    }

    // --- Transformers ---
    static QString Unescape(QString s)
    {
        // Turns the two typed characters backslash and t into one tab, and likewise for r and n;
        // other backslashes stay. It is applied to replacement texts only: the find text is stored
        // as written.
        s.replace(QLatin1String("\\t"), QStringLiteral("\t"));
        s.replace(QLatin1String("\\r"), QStringLiteral("\r"));
        s.replace(QLatin1String("\\n"), QStringLiteral("\n"));
        return s;
    }

    void ReadTransformers()
    {
        forEachChild(root, "transformer", [&](const xml_node &n) {
            Attr a(n);
            auto *t = imp.Transformers.Add(new TImpTransformer);
            if (!a.has("section"))
                Fail(S("Chaque transformer doit avoir une \"section\""));
            // Upper-casing first makes the section names case-insensitive, so "h+b" becomes "H+B"
            // and selects headers and body.
            const QString sec = AsciiUpper(a.str("section"));
            if (sec == u"HEADER" || sec == u"H")
                t->ASection = istHeaders;
            else if (sec == u"BODY" || sec == u"B")
                t->ASection = istBody;
            else if (sec == u"HEADER+BODY" || sec == u"H+B" || sec == u"BOTH" || sec == u"HB")
                t->ASection = istHeadersOrBody;
            else
                Fail(S("La section d'un transformer doit être HEADER, BODY ou HEADER+BODY"));
            if (!a.has("find"))
                Fail(S("Le transformer doit avoir un \"find\""));
            t->AFind = a.str("find");
            // Exactly one of the three attributes takes effect, in the order action, replace,
            // replaceall; the ones after the first found are ignored. An empty replace is still a
            // valid choice, because presence is tested and not content.
            if (a.has("action")) {
                const QString act = AsciiLower(a.str("action"));
                if (act != u"skipline")
                    Fail(S("Transformer : Action inconnue : %1").arg(act));
                t->Action = itaSkipLine;
            } else if (a.has("replace")) {
                t->AReplace = Unescape(a.str("replace"));
            } else if (a.has("replaceall")) {
                t->AReplaceAll = Unescape(a.str("replaceall"));
            } else {
                Fail(S("Le transformer doit avoir un \"replace\" ou un \"replaceall\" ou une \"action\""));
            }
        });
    }

    // --- Reader settings ---
    static impEngine WorkbookEngine(const QString &value)
    {
        // Shared by the engine of a workbook filter and the xlsengine of a CSV filter. A missing
        // or unknown name is not an error here: it selects eeCx.
        const QString v = AsciiLower(value);
        if (v == u"xlsrw")
            return eeXlsRW;
        if (v == u"auto")
            return eeAuto;
        return eeCx;
    }

    static QString EncodingOf(const QString &part)
    {
        // "cp1252" becomes "CP1252" and is kept, since any name starting with CP passes.
        // Everything else, including an empty part when no encoding was written, becomes UTF8, so
        // a misspelt encoding raises no error.
        const QString u = AsciiUpper(part);
        if (u == u"UNICODE" || u == u"ANSI" || u == u"ASCII" || u.startsWith(QLatin1String("CP")))
            return u;
        return QStringLiteral("UTF8");
    }

    void ReadTextEngine(const Attr &a)
    {
        // Without an engine attribute, a fixed-width file gets the memory map, while a CSV file
        // keeps the engine that the importer already had.
        if (!a.has("engine")) {
            if (imp.FileType == ftFix)
                imp.Engine = eeMemoryMap;
            return;
        }
        const QString v = AsciiLower(a.str("engine"));
        // The engine may carry an encoding after a dot: "stream.cp1252" splits into "stream" and
        // "cp1252". Splitting always gives at least one part, so parts[0] is valid even for an
        // empty value. The memorymap name is compared whole, because it takes no encoding. A name
        // matching no branch changes nothing.
        const QStringList parts = v.split(u'.');
        const QString second = parts.size() > 1 ? parts[1] : QString();
        if (parts[0] == u"fileread") {
            imp.Engine = eeFileRead;
            imp.Encoding = EncodingOf(second);
        } else if (v == u"memorymap") {
            imp.Engine = eeMemoryMap;
        } else if (parts[0] == u"stream") {
            imp.Engine = eeStreamReader;
            imp.Encoding = EncodingOf(second);
        }
    }

    void ReadDelimiter(const QString &d)
    {
        // A dollar sign and two digits give the character code in decimal, so "$09" is a tab and
        // "$59" a semicolon. The comparison with 128 is needed because isDigit also accepts digits
        // of other scripts. "$00" fails the last test and falls through, which makes the dollar
        // sign itself the delimiter.
        if (d.size() == 3 && d[0] == u'$' && d[1].isDigit() && d[2].isDigit() && d[1].unicode() < 128
            && d[2].unicode() < 128 && d.mid(1).toInt() > 0) {
            imp.csvDelim = QChar(char16_t(d.mid(1).toInt()));
        } else if (d == u"tab" || d == u"\\t") {
            imp.csvDelim = QChar(u'\t');
        } else if (d.startsWith(QLatin1String("auto"))) {
            // A null delimiter means that none is fixed. What follows the word auto, less one
            // separating character, is the list of candidates: "auto:;," gives ":;," after the cut
            // at four and then ";,". A bare "auto" gives an empty list.
            imp.csvDelim = QChar(0);
            QString rest = d.mid(4);
            if (!rest.isEmpty())
                rest.remove(0, 1);
            imp.PossibleDelim = rest;
        } else if (!d.isEmpty()) {
            // Only the first character of a longer text is used. The final branch, for an empty
            // attribute, stores the null character without touching the list of candidates.
            imp.csvDelim = d[0];
        } else {
            imp.csvDelim = QChar(0);
        }
    }

    void ReadFilterElement()
    {
        // The element is optional and only the first one counts. Without it, all the reader
        // settings keep the values that the engine had before the load.
        const xml_node n = root.child("filter");
        if (!n)
            return;
        Attr a(n);
        if (!a.has("type"))
            Fail(S("Type de fichier non défini : <filter type=\"???\">"));
        const QString type = AsciiLower(a.str("type"));
        if (type == u"xls")
            imp.FileType = ftExcel;
        else if (type == u"csv")
            imp.FileType = ftCSV;
        else if (type == u"fix")
            imp.FileType = ftFix;
        else
            Fail(S("Type de fichier inconnu : %1").arg(type));

        // The engine has to be settled here, before the reconcile and removenulls tests further
        // down, since both are refused unless it is eeFileRead.
        if (imp.FileType == ftExcel)
            imp.Engine = WorkbookEngine(a.str("engine"));
        else
            ReadTextEngine(a);
        if (imp.FileType == ftCSV) {
            if (a.has("xlsengine"))
                imp.xlsEngine = WorkbookEngine(a.str("xlsengine"));
            if (!a.has("delim"))
                Fail(S("Pas de délimiteur indiqué pour un import CSV"));
            ReadDelimiter(a.str("delim"));
            // Three cases: no attribute means the double quote, an empty attribute means no
            // quoting at all, and any other value gives its first character. The empty optional
            // and the default must stay distinct.
            if (a.has("strsep")) {
                const QString q = a.str("strsep");
                if (q.isEmpty())
                    imp.strsep.reset(); // no quoting
                else
                    imp.strsep = q[0];
            } else {
                imp.strsep = QChar(u'"');
            }
        }
        if (a.has("maxheader"))
            imp.MaxHeader = a.num("maxheader");
        // Presence alone triggers the engine test, so even reconcile="0" is refused with another
        // engine. The same holds for removenulls below.
        if (a.has("reconcile")) {
            if (imp.Engine != eeFileRead)
                Fail(S("reconcile ne fonctionne qu'avec le moteur \"fileread\""));
            imp.ReconcileLines = a.flag("reconcile");
        }
        if (a.has("removenulls")) {
            if (imp.Engine != eeFileRead)
                Fail(S("removenulls ne fonctionne qu'avec le moteur \"fileread\""));
            imp.RemoveNulls = a.flag("removenulls");
            imp.Log(QStringLiteral("  WARNING: removenulls might not work as expected"), false, 0);
        }
        // These two flags are assigned without testing for the attribute, so leaving it out
        // switches them off. The settings above it, such as maxheader, keep their earlier value in
        // that case.
        imp.Unquote = a.flag("unquote");
        imp.FirstMatchingZoneOnly = a.flag("firstmatchingzoneonly");
    }

    // --- Zones ---

    // The zone elements whose "name" is exactly this zone's name: where its fields, record conditions
    // and scripts come from.
    QList<xml_node> OwnElements(const QString &zoneName) const
    {
        // The comparison is exact and case-sensitive. An element without a name is skipped, so it
        // does not contribute fields or conditions through this list. The nodes kept are handles
        // and cost little to copy.
        QList<xml_node> out;
        forEachChild(root, "zones", [&](const xml_node &zones) {
            forEachChild(zones, "zone", [&](const xml_node &z) {
                const xml_attribute na = z.attribute("name");
                if (na && S(na.value()) == zoneName)
                    out.append(z);
            });
        });
        return out;
    }

    void ReadZones()
    {
        forEachChild(root, "zones", [&](const xml_node &zones) {
            forEachChild(zones, "zone", [&](const xml_node &z) { ReadZone(z); });
        });
    }

    TImpZone *FindZoneExact(const QString &name) const
    {
        // Searches only the zones read so far, because zones are added one by one. A zone named in
        // clone, clonenohelper or parent must therefore stand earlier in the document, with the
        // same letter case.
        for (TImpZone *z : imp.Zones)
            if (z->fname == name)
                return z;
        return nullptr;
    }

    void ReadZoneColumn(TImpZone *z, const QString &v, bool ghregexPresent)
    {
        // The written text is kept beside the parsed start. For "auto" the start is -1, for
        // letters it is the column index, and for a range such as "12-20" it is the number before
        // the dash, 12. An empty text leaves the start unchanged.
        z->fCol = v;
        if (v.isEmpty())
            return;
        if (v == u"auto") {
            if (!ghregexPresent)
                Fail(S("\"ghregex\" obligatoire pour col=\"auto\", zone %1").arg(z->fname));
            z->fStart = -1;
        } else if (!v.contains(u'-')) {
            if (v.startsWith(u'+'))
                Fail(S("Une zone ne peut pas avoir un \"col\" commençant par \"+\" (zone %1)").arg(z->fname));
            z->fStart = ColumnLettersToIndex(v);
        } else {
            if (v.startsWith(u'-'))
                Fail(S("\"col\" ne peut pas commencer par un tiret \"-\", zone %1").arg(z->fname));
            z->fStart = StrToIntZero(v.left(v.indexOf(u'-')));
        }
    }

    // "a,len" and "a-b" slices of activity tests.
    static void StartLength(const QString &v, QChar sep, int &start, int &length)
    {
        // Callers have already checked that the separator is present and not the first character.
        // With a comma the second number is the length: "10,5" gives start 10 and length 5. With a
        // dash it is the last position, included: "10-14" gives 14 - 10 + 1 = 5. Nothing after the
        // separator gives length 0.
        const qsizetype at = v.indexOf(sep);
        start = StrToIntZero(v.left(at));
        const QString rest = v.mid(at + 1);
        if (sep == u',')
            length = rest.isEmpty() ? 0 : StrToIntZero(rest);
        else
            length = rest.isEmpty() ? 0 : StrToIntZero(rest) - start + 1;
    }

    void ReadZoneActivity(TImpZone *z, const Attr &a)
    {
        const QString v = a.str("isactivecol");
        z->fIsActiveCol = v;
        if (!v.isEmpty()) {
            // A zone's activity test needs a fixed place, so auto is refused here, whereas a field
            // accepts it when it has a ghregex.
            if (v == u"auto")
                Fail(S("IsActiveCol ne peut pas être \"auto\", zone %1").arg(z->fname));
            if (!v.contains(u'-') && !v.contains(u',')) {
                if (v.startsWith(u'+'))
                    Fail(S("IsActiveCol ne peut pas commencer par un \"+\", zone %1").arg(z->fname));
                z->fIsActiveStart = ColumnLettersToIndex(v);
            } else if (!v.contains(u'-')) {
                if (v.startsWith(u','))
                    Fail(S("\"isactivecol\" ne peut pas commencer par une virgule, zone %1").arg(z->fname));
                StartLength(v, u',', z->fIsActiveStart, z->fIsActiveLength);
            } else {
                if (v.startsWith(u'-'))
                    Fail(S("\"isactivecol\" ne peut pas commencer par un tiret \"-\", zone %1").arg(z->fname));
                StartLength(v, u'-', z->fIsActiveStart, z->fIsActiveLength);
            }
        }
        // Once isactivecol is written, isactiveregex must be written too, even if empty, so half
        // an activity test is never loaded silently.
        if (!a.has("isactiveregex"))
            Fail(S("Il manque isactiveregex=\"\" pour la zone %1").arg(z->fname));
        z->fIsActiveRegex = a.str("isactiveregex");
        z->fIsActiveRowDelta = a.has("isactiverowdelta") ? a.num("isactiverowdelta") : 0;
    }

    void ReadZone(const xml_node &n)
    {
        // The steps depend on each other. Cloning comes first, so that the zone's own attributes
        // override what was copied. The level comes before the type, because only zones at the
        // none level have a choice of type. Both come before the fields, which test them. The
        // fields come before the conditions, which point to them.
        Attr a(n);
        auto *z = imp.Zones.Add(new TImpZone(&imp));
        z->fZoneType = ztData;

        // name
        if (a.has("name")) {
            const QString name = a.str("name");
            bool taken = name.isEmpty();
            // The new zone is already in the list, so it has to be left out of the comparison.
            // Duplicates are found ignoring case, so "Lines" and "LINES" cannot coexist, and an
            // empty name is refused as if it were taken.
            for (TImpZone *other : imp.Zones)
                if (other != z && AsciiSameText(other->fname, name))
                    taken = true;
            if (taken)
                Fail(S("Zone %1 redeclared").arg(name));
            z->fname = name;
        } else {
            // The duplicate test is skipped for zones without a name, so several of them can share
            // this placeholder.
            z->fname = QStringLiteral("*noname*");
        }
        // Kept aside because cloning works on the whole zone; the name is put back after each
        // CloneFrom call, and the lookup of the zone's own elements further down depends on it.
        const QString ownName = z->fname;

        // clone / clonenohelper
        if (a.has("clone")) {
            const QString src = a.str("clone");
            TImpZone *s = FindZoneExact(src);
            if (!s)
                Fail(S("Zone %1 : clone=%2 : zone inconnue").arg(ownName, src));
            // The second argument is the only difference between the two forms: true for clone and
            // false for clonenohelper. When both attributes are written, clone wins and the other
            // is not read.
            z->CloneFrom(s, true);
            z->fname = ownName;
        } else if (a.has("clonenohelper")) {
            const QString src = a.str("clonenohelper");
            TImpZone *s = FindZoneExact(src);
            if (!s)
                Fail(S("Zone %1 : clonenohelper=%2 : zone inconnue").arg(ownName, src));
            z->CloneFrom(s, false);
            z->fname = ownName;
        }

        // level
        if (a.has("level")) {
            // Levels are not created here: a name that the engine does not know is an error. A
            // clone may leave the level out and keep the one it has, but any other zone must name
            // one.
            const QString lv = a.str("level");
            TImpLevel *l = imp.Levels.FindLevel(lv);
            if (!l)
                Fail(S("Niveau incorrect pour la zone %1 : %2").arg(z->fname, lv));
            z->fLevel = l;
            l->AtLeastOneZoneForThisLevel = true;
        } else if (!z->fIsClone) {
            Fail(S("Zone sans attribut \"level\" : %1").arg(z->fname));
        }

        // type
        if (z->IsLevelNone()) {
            if (!a.has("type"))
                Fail(S("Manque le \"type\" pour la zone 0 %1").arg(z->fname));
            const QString t = a.str("type");
            if (t == u"sheetswitch")
                z->fZoneType = ztSheetSwitch;
            else if (t == u"table")
                z->fZoneType = ztTable;
            else if (t == u"none")
                z->fZoneType = ztNone;
            else
                Fail(S("Type de zone \"%1\" inconnu, zone %2").arg(t, z->fname));
        } else if (!z->fIsClone) {
            z->fZoneType = ztData;
        }

        // Read before col, because col="auto" is valid only with a header regex. One inherited
        // from the cloned zone counts as well, which is why the stored value is tested next to the
        // attribute.
        if (a.has("ghregex"))
            z->fghregex = a.str("ghregex");
        if (a.has("col"))
            ReadZoneColumn(z, a.str("col"), a.has("ghregex") || !z->fghregex.isEmpty());
        if (a.has("subzone")) {
            const QString sz = a.str("subzone");
            z->fSubZone = imp.SubZones.FindsubZoneByName(sz);
            if (!z->fSubZone)
                Fail(S("zone %1 : subzone %2 inconnue").arg(z->fname, sz));
        }
        if (a.has("isactivecol"))
            ReadZoneActivity(z, a);
        if (a.has("parent")) {
            const QString p = a.str("parent");
            z->fParent = FindZoneExact(p);
            if (!z->fParent)
                Fail(S("parent non trouvée pour la zone %1").arg(z->fname));
        }
        if (a.has("zonegroup"))
            z->fZoneGroupIdentifier = a.str("zonegroup");

        // Looked up by name and not taken from the current node, so fields, conditions and scripts
        // all come from the same list of elements.
        const QList<xml_node> own = OwnElements(z->fname);
        for (const xml_node &e : own)
            forEachChild(e, "field", [&](const xml_node &f) { ReadField(z, f); });
        ReadConditions(z, own);
        ReadZoneScripts(z, own);
        // Tested once everything else is in place. The explicit types always and never count as
        // conditions too, so a zone that should not start records has to say so.
        if (z->fNewrecConditions.Count() == 0)
            Fail(S("Il manque une newrec condition pour la zone %1").arg(z->fname));
    }

    // --- Fields ---
    static bool TableTypeKeyword(const QString &lower, impFieldType &t)
    {
        // Table zones use their own three-letter type names, not the words accepted for options
        // and lookups. As there, an unknown keyword leaves the target alone and returns false.
        if (lower == u"str") t = iftString;
        else if (lower == u"int") t = iftInteger;
        else if (lower == u"flt") t = iftFloat;
        else if (lower == u"dat") t = iftDate;
        else if (lower == u"boo") t = iftBoolean;
        else return false;
        return true;
    }

    void ReadFieldColumn(TImpZoneField *f, const QString &v, bool ghregexPresent)
    {
        const QString place = f->Place();
        // The written text is kept, and fOriginalStart receives either a position or a marker: -1
        // for auto, -2 for a place relative to a named column, such as "Price+2", and -3 for text
        // with a bar or a tilde. Readers of the start must test for these negative values before
        // using it as a column.
        f->fCol = v;
        if (v.isEmpty())
            return;
        static const QRegularExpression relative(QStringLiteral("^[A-Za-z0-9]+\\+[0-9-]+$"));
        if (v == u"auto") {
            if (!ghregexPresent)
                Fail(S("\"ghregex\" obligatoire pour col=\"auto\", zone %1").arg(place));
            f->fOriginalStart = -1;
        } else if (v.contains(u'|') || v.contains(u'~')) {
            f->fOriginalStart = -3;
        } else if (v.startsWith(u'-')) {
            if (v.size() == 1)
                Fail(S("\"col\" commençant par \"-\" doit être suivi d'un nombre, champ %1").arg(place));
            f->fOriginalStart = 0; // n columns left of the zone's column, resolved by the run
        } else if (!v.contains(u'-') && !v.contains(u',')) {
            if (v.startsWith(u'+')) {
                if (v.size() == 1)
                    Fail(S("\"col\" commençant par \"+\" doit être suivi d'un nombre, champ %1").arg(place));
                f->fOriginalStart = 0; // n columns right of the zone's column, resolved by the run
            } else if (relative.match(v).hasMatch()) {
                f->fOriginalStart = -2;
            } else {
                // Plain letters are left at this point, since signs, slices and relative names
                // have been dealt with above.
                f->fOriginalStart = ColumnLettersToIndex(v);
            }
        } else if (v.contains(u',')) {
            if (v.startsWith(u','))
                Fail(S("\"col\" ne peut pas commencer par une virgule, champ %1").arg(place));
            StartLength(v, u',', f->fOriginalStart, f->fLength);
        } else {
            StartLength(v, u'-', f->fOriginalStart, f->fLength);
        }
    }

    void ReadFieldActivity(TImpZoneField *f, const Attr &a, bool ghregexPresent)
    {
        const QString place = f->Place();
        const QString v = a.str("isactivecol");
        f->fIsActiveCol = v;
        static const QRegularExpression relative(QStringLiteral("^[A-Za-z0-9]+\\+\\d+$"));
        if (!v.isEmpty()) {
            // Unlike for a zone, auto is possible here, because a field can find its column
            // through its own header regex. The start is then -1, the same marker as in
            // ReadFieldColumn.
            if (v == u"auto") {
                if (!ghregexPresent)
                    Fail(S("\"ghregex\" obligatoire pour isactivecol=\"auto\", zone %1, champ %2")
                             .arg(f->fZone->fname, f->fFieldDef->fname));
                f->fIsActiveStart = -1;
            } else if (v.contains(u'-')) {
                if (v.startsWith(u'-'))
                    Fail(S("\"isactivecol\" ne peut pas commencer par un tiret \"-\", champ %1").arg(place));
                StartLength(v, u'-', f->fIsActiveStart, f->fIsActiveLength);
            } else if (v.contains(u',')) {
                if (v.startsWith(u','))
                    Fail(S("\"isactivecol\" ne peut pas commencer par une virgule, champ %1").arg(place));
                StartLength(v, u',', f->fIsActiveStart, f->fIsActiveLength);
            } else if (v.startsWith(u'+')) {
                Fail(S("IsActiveCol ne peut pas commencer par un \"+\", champ %1").arg(place));
            } else if (relative.match(v).hasMatch()) {
                // NAME+n: resolved by the run (its reset sets the start to -2)
            } else {
                f->fIsActiveStart = ColumnLettersToIndex(v);
            }
        }
        if (!a.has("isactiveregex"))
            Fail(S("Il manque isactiveregex=\"\", champ %1").arg(place));
        f->fIsActiveRegex = a.str("isactiveregex");
        f->fIsActiveRowDelta = a.has("isactiverowdelta") ? a.num("isactiverowdelta") : 0;
    }

    void ReadField(TImpZone *z, const xml_node &n)
    {
        Attr a(n);
        if (!a.has("name"))
            Fail(S("Champ sans nom dans la zone %1").arg(z->fname));
        const QString name = a.str("name");
        // The lower-case form serves for definition lookups, while messages mostly show the name
        // as the filter writer typed it.
        const QString lname = AsciiLower(name);

        // Finding the field is normal in a cloned zone: the element then changes the copied field,
        // and attributes that are not written keep their copied value. That is why most settings
        // below are assigned only when present. In any other zone it is a duplicate and is
        // refused.
        TImpZoneField *f = z->FindField(name);
        if (f) {
            if (!z->fIsClone)
                Fail(S("Zone %1 : champ %2 redéclaré").arg(z->fname, name));
            // Without this flag, the helpers of this element are added after the copied ones. With
            // it, the field starts again from an empty list.
            if (a.flag("clearhelpers"))
                f->fHelpers.Clear();
        } else {
            // Owned here until the zone takes it: a refused field is not lost.
            auto owned = std::make_unique<TImpZoneField>();
            if (z->fZoneType == ztTable) {
                if (!a.has("type"))
                    Fail(S("Zone %1 : manque un type pour le champ %2").arg(z->fname, lname));
                const QString t = AsciiLower(a.str("type"));
                impFieldType ft = iftString;
                if (!TableTypeKeyword(t, ft))
                    Fail(S("Zone %1 : type inconnu \"%2\" pour le champ %3").arg(z->fname, t, name));
                int length = 0;
                if (ft == iftString) {
                    // A missing or zero length gives a text column 200 characters; the other types
                    // pass 0.
                    length = a.num("length");
                    if (length == 0)
                        length = 200;
                }
                // The definition is named after zone and field in lower case, so the field Code in
                // the zone Rates becomes "rates.code". Columns of the same name in two table zones
                // thus get different definitions.
                owned->fFieldDef = imp.AddFieldDef(nullptr, AsciiLower(z->fname) + u'.' + lname, ft,
                                                   static_cast<void *>(nullptr), length);
            }
            // The plain pointer is taken before ownership moves to the zone, since owned is empty
            // after release. From here on the zone holds the field, even if a later check fails.
            f = owned.get();
            f->fZone = z;
            z->fFields.Add(owned.release());
            // A table zone's column keeps the definition made for it, even when the host registered a
            // definition of the same name: the table stays self-contained.
            if (!f->fFieldDef) {
                TImpFieldDef *d = imp.FieldDefs.findByName(lname);
                if (d) {
                    // A definition belongs to one level and may be used only by zones of that
                    // level. Zones at the none level are exempt from this rule.
                    if (!z->IsLevelNone() && d->flevel != z->fLevel)
                        Fail(S("Niveau incorrect pour le champ %1 dans la zone %2").arg(name, z->fname));
                    f->fFieldDef = d;
                }
            }
            if (!f->fFieldDef)
                Fail(S("Champ %1 inconnu (zone %2)").arg(name, z->fname));
        }
        // Taken only now, when both the zone and the definition of the field are set, for use in
        // the messages below.
        const QString place = f->Place();

        if (a.has("ghregex"))
            f->fghregex = a.str("ghregex");
        // As for zones, an inherited header regex is enough for auto, so the regex has to be
        // stored before the two column attributes are read.
        const bool ghregexPresent = a.has("ghregex") || !f->fghregex.isEmpty();
        if (a.has("col"))
            ReadFieldColumn(f, a.str("col"), ghregexPresent);
        else if (!z->fIsClone)
            Fail(S("Il manque \"col=...\" zone %1, champ %2").arg(z->fname, f->fFieldDef->fname));
        if (a.has("subzone")) {
            const QString sz = a.str("subzone");
            f->fSubZone = imp.SubZones.FindsubZoneByName(sz);
            if (!f->fSubZone)
                Fail(S("zone %1, champ %2 : subzone %3 inconnue").arg(z->fname, f->fFieldDef->fname, sz));
        }
        if (a.has("isactivecol"))
            ReadFieldActivity(f, a, ghregexPresent);
        // Read before the forced and default values, because it decides whether they are stored as
        // text or converted to the type of the definition. Checks and helpers can also switch it
        // on, but they are read later and do not change values stored here.
        if (a.has("readasstring"))
            f->ReadAsString = a.flag("readasstring");
        if (a.has("sticky"))
            f->fIsSticky = a.flag("sticky");
        if (a.has("forcedvalue")) {
            const QString v = a.str("forcedvalue");
            // A null marker forces the field to null, which is different from not forcing it at
            // all or from forcing an empty text.
            if (IsNullMarker(v))
                f->forcedvalue = QVariant();
            else if (f->ReadAsString)
                f->forcedvalue = v;
            else
                StrToTypedValue(f->fFieldDef->ftype, v, f->forcedvalue);
        }
        if (a.has("defaultvalue")) {
            const QString v = a.str("defaultvalue");
            if (f->ReadAsString)
                f->defaultvalue = v;
            else
                StrToTypedValue(f->fFieldDef->ftype, v, f->defaultvalue);
        }
        if (a.has("optional"))
            f->Optional = a.flag("optional");
        if (a.has("excludezone"))
            f->fExcludeZone = a.flag("excludezone");
        if (a.has("keepcrlf")) {
            // The option makes sense only when lines are being joined, and the setting is known by
            // now because the filter element was read before the zones.
            if (!imp.ReconcileLines)
                Fail(S("keepcrlf is only valid when reconcile=\"1\" : %1").arg(place));
            f->keepcrlf = a.flag("keepcrlf");
        }
        if (a.has("fillbeforeheadersfound"))
            f->FillBeforeHeadersFound = a.flag("fillbeforeheadersfound");
        if (a.has("keytype")) {
            const QString k = a.str("keytype");
            if (k == u"primary")
                f->KeyType = ktPrimary;
            else if (k == u"unique")
                f->KeyType = ktUnique;
            else if (k == u"fallback")
                f->KeyType = ktFallback;
            else
                Fail(S("Invalid KeyType \"%1\" (valid are \"primary\", \"unique\" and \"fallback\") : %2")
                         .arg(k, place));
        }
        if (a.has("codetype")) {
            const QString c = a.str("codetype");
            // Must follow keytype, since a code type belongs to a key. For a cloned field the
            // copied key type is enough.
            if (f->KeyType == ktNone)
                Fail(S("codetype \"%1\" indicated without KeyType : %2").arg(c, place));
            f->fCodeType = c;
        }
        if (a.has("allowemptypkey"))
            f->AllowEmptyPKey = a.flag("allowemptypkey");
        ReadChecks(f, a);
        if (a.has("saveif"))
            f->fSaveRegex = a.str("saveif");

        // Helpers come last, in document order, when the field is complete. One that refers to
        // another field can find only those already in the zone, so that field must be declared
        // earlier or come from the clone.
        forEachChild(n, "helper", [&](const xml_node &h) { ReadHelper(f, h); });
    }

    void ReadChecks(TImpZoneField *f, const Attr &a)
    {
        const QString place = f->Place();
        // A field holds one check only: one type, one regex and one action. The long form is read
        // first and the short attributes after it, so when several are written the last one
        // handled wins, in the order acceptif, ignoreif, fatalifnot, fatalif.
        if (a.has("checktype")) {
            const QString t = a.str("checktype");
            if (t == u"regex") {
                f->fCheckType = ctRegex;
                if (!a.has("checkregex"))
                    Fail(S("Il manque \"checkregex\" pour le champ %1").arg(place));
                f->fCheckRegex = a.str("checkregex");
                // A regex is matched against text, so the field has to be read as text whatever
                // the type of its definition. The short forms below do the same.
                f->ReadAsString = true;
            } else if (t == u"change") {
                f->fCheckType = ctChange;
            }
            if (!a.has("onfail"))
                Fail(S("Il manque l'action OnFail champ %1").arg(place));
            // Once checktype is written, an action is compulsory: there is no default for what
            // happens to a value that fails. The keywords are compared in lower case exactly as
            // listed.
            const QString of = a.str("onfail");
            static const std::pair<const char *, impFailAction> actions[] = {
                {"null", faNull},           {"empty", faEmpty},         {"ignorerec", faIgnoreRec},
                {"ignoretab", faIgnoreTab}, {"ignorezone", faIgnoreZone}, {"abortfile", faAbortFile},
                {"fatalerror", faFatalError}};
            bool known = false;
            for (const auto &[kw, act] : actions)
                if (of == QLatin1String(kw)) {
                    f->fOnFail = act;
                    known = true;
                }
            if (!known)
                Fail(S("OnFail : action iconnue %1, champ %2").arg(of, place));
            if (a.has("onfailmessage"))
                f->fOnFailMessage = a.str("onfailmessage");
        }
        // The stored regex describes values that pass, and the action applies when it fails. The
        // lambda sets all the check fields except the message, which only the fatal forms add.
        auto regexCheck = [&](const QString &regex, impFailAction action) {
            f->fCheckType = ctRegex;
            f->fCheckRegex = regex;
            f->ReadAsString = true;
            f->fOnFail = action;
        };
        auto fatalMessage = [&] {
            // When no message is written, the text is just the %s marker.
            f->fOnFailMessage = a.has("onfailmessage") ? a.str("onfailmessage") : QStringLiteral("%s");
        };
        if (a.has("acceptif"))
            regexCheck(a.str("acceptif"), faIgnoreRec);
        // Rejecting a match is the same as requiring a non-match: ignoreif="^X" is stored as "!^X"
        // with the ignore-record action, so a value starting with X fails the check and its record
        // is ignored.
        if (a.has("ignoreif"))
            regexCheck(Negate(a.str("ignoreif")), faIgnoreRec);
        if (a.has("fatalifnot")) {
            regexCheck(a.str("fatalifnot"), faFatalError);
            fatalMessage();
        }
        if (a.has("fatalif")) {
            regexCheck(Negate(a.str("fatalif")), faFatalError);
            fatalMessage();
        }
    }

    // --- Helpers ---
    void ReadHelper(TImpZoneField *f, const xml_node &n)
    {
        Attr a(n);
        TImpZone *z = f->fZone;
        const QString place = f->Place();
        // The helper is attached to the field at once, and its back pointer is set before any
        // attribute is read.
        auto *h = f->fHelpers.Add(new TImpHelper);
        h->fParentZoneField = f;
        if (!a.has("type"))
            Fail(S("Helper sans \"type\" pour %1").arg(place));
        const QString type = a.str("type");

        // Returns the value of a compulsory attribute, or fails with the given text. Only presence
        // is tested, so an empty value passes and the caller has to refuse it where it matters, as
        // for the fill character.
        auto require = [&](const char *attr, const QString &message) {
            if (!a.has(attr))
                Fail(message);
            return a.str(attr);
        };
        auto regexAttrs = [&] {
            h->fFind = require("find", S("Helper %1 sans attribut \"find\" : %2").arg(type, place));
            h->fReplace = require("replace", S("Helper %1 sans attribut \"replace\" : %2").arg(type, place));
        };

        // Helpers that work on text also switch the field to being read as text. The rounding,
        // userdefined, code, log and tablelookup helpers leave that setting as it is. Type names
        // are compared exactly, in lower case.
        if (type == u"lowercase") {
            h->fType = htLower;
            f->ReadAsString = true;
        } else if (type == u"uppercase") {
            h->fType = htUpper;
            f->ReadAsString = true;
        } else if (type == u"trim") {
            h->fType = htTrim;
            f->ReadAsString = true;
        } else if (type == u"round2") {
            h->fType = htRound2;
        } else if (type == u"round8") {
            h->fType = htRound8;
        } else if (type == u"eval") {
            h->fType = htEval;
            f->ReadAsString = true;
        } else if (type == u"regex") {
            h->fType = htRegex;
            f->ReadAsString = true;
            regexAttrs();
        } else if (type == u"regexeval") {
            h->fType = htRegexEval;
            f->ReadAsString = true;
            regexAttrs();
        } else if (type == u"regexelse") {
            h->fType = htRegexElse;
            f->ReadAsString = true;
            regexAttrs();
            // Three texts are needed here: what to find, the replacement, and the text for the
            // case without a match. All must be written, though each may be empty.
            h->fReplaceElse = require("else", S("Helper %1 sans attribut \"else\" : %2").arg(type, place));
        } else if (type == u"userdefined") {
            h->fType = htUserDefined;
            h->fUDName = require("udname", S("Helper userdefined sans attribut \"udname\" : %1").arg(place));
        } else if (type == u"lookup") {
            h->fType = htLookup;
            f->ReadAsString = true;
            const QString name = require("lookup", S("Helper lookup sans attribut \"lookup\" : %1").arg(place));
            // The table is resolved while loading, so a wrong name stops the load instead of
            // surfacing during an import. This is why lookups are read before zones.
            h->fLookup = imp.LookupTables.FindExact(name);
            if (!h->fLookup)
                Fail(S("Helper lookup %1 : table de lookup %2 non trouvée").arg(place, name));
            h->fKeepIfLookupFail = a.flag("keep");
        } else if (type == u"split") {
            h->fType = htSplit;
            f->ReadAsString = true;
            h->fSplitChars = require(
                "splitchars", S("Manque l'attribut \"splitchars\" pour le helper \"split\" pour %1").arg(place));
            // The count is kept as text and not converted here, unlike the pad length below.
            h->fSplitCount =
                require("count", S("Manque l'attribut \"count\" pour le helper \"split\" pour %1").arg(place));
            h->fSplitDefaultTo1 = a.flag("defaultto1");
        } else if (type == u"lpad" || type == u"rpad") {
            h->fType = type == u"lpad" ? htLeftPad : htRightPad;
            f->ReadAsString = true;
            const QString fill =
                require("fill", S("Manque l'attribut \"fill\" pour le helper \"%1\" pour %2").arg(type, place));
            // Only the first character is used for padding, so an empty text must be refused
            // before fill[0] is read.
            if (fill.isEmpty())
                Fail(S("L'attribut \"fill\" est vide pour le helper \"%1\" pour %2").arg(type, place));
            h->fPadChar = fill[0];
            h->fPadLength = StrToIntZero(
                require("length", S("Manque l'attribut \"length\" pour le helper \"%1\" pour %2").arg(type, place)));
        } else if (type == u"concat") {
            h->fType = htConcat;
            f->ReadAsString = true;
            const QString other =
                require("addfield", S("Attribute \"addfield\" is missing for helper \"%1\" pour %2").arg(type, place));
            // The other field is searched within the same zone. The separator is optional and goes
            // into fReplace, which this helper type does not need for anything else.
            h->fSecondZoneField = z->FindField(other);
            if (!h->fSecondZoneField)
                Fail(S("Unknown \"addfield\" field \"%1\" for %2").arg(other, place));
            h->fReplace = a.str("separator");
        } else if (type == u"code") {
            h->fType = htCode;
            // The label describes where the script stands, in the words used for messages. The
            // text is taken from the whole element, so a script split over several CDATA sections
            // arrives in one piece.
            h->OnHlpProg = imp.CompileFilterScript(S("le helper \"code\" de ") + place, ElementText(n));
        } else if (type == u"log") {
            h->fType = htLog;
            h->fLogPrefix = a.str("prefix");
        } else if (type == u"tablelookup") {
            h->fType = htTableLookup;
            h->fTable = require("table", S("Helper TableLookup: manque l'attribut \"table\" : %1").arg(place));
            h->fKeyField = require("key", S("Helper TableLookup: manque l'attribut \"key\" : %1").arg(place));
            h->fValueField = require("value", S("Helper TableLookup: manque l'attribut \"value\" : %1").arg(place));
        } else {
            Fail(S("Type de helper inconnu \"%1\" pour %2").arg(type, place));
        }

        // The moment at which the helper runs is compulsory for every type and is checked after
        // the type's own attributes, so a helper with both faults reports the attribute first.
        if (!a.has("when"))
            Fail(S("Helper sans \"when\" pour %1").arg(place));
        const QString when = a.str("when");
        if (when == u"afterheaderread")
            h->fWhen = hwAfterHeaderRead;
        else if (when == u"afterread")
            h->fWhen = hwAfterRead;
        else if (when == u"beforepost")
            h->fWhen = hwBeforePost;
        else if (when == u"beforecheckactive")
            h->fWhen = hwBeforeCheckActive;
        else if (when == u"userdefined")
            h->fWhen = hwUserDefined;
        else
            Fail(S("Helper.when \"%1\" inconnu pour %2").arg(when, place));
    }

    // --- Record conditions ---
    void ReadConditions(TImpZone *z, const QList<xml_node> &own)
    {
        // All conditions go into a single list per zone, whereas the operator belongs to the zone.
        // With several newrec elements the last one decides it, and one without the attribute sets
        // it back to "and".
        for (const xml_node &e : own) {
            forEachChild(e, "newrec", [&](const xml_node &nr) {
                Attr a(nr);
                if (a.has("operator")) {
                    const QString op = a.str("operator");
                    if (op == u"and")
                        z->fNewrecOperator = nroAnd;
                    else if (op == u"or")
                        z->fNewrecOperator = nroOr;
                    else
                        Fail(S("newrec operator doit être \"and\" ou \"or\", zone %1").arg(z->fname));
                } else {
                    z->fNewrecOperator = nroAnd;
                }
                forEachChild(nr, "condition", [&](const xml_node &c) { ReadCondition(z, c); });
            });
        }
    }

    void ReadCondition(TImpZone *z, const xml_node &n)
    {
        Attr a(n);
        auto *c = z->fNewrecConditions.Add(new TImpNewrecCondition);
        if (!a.has("type"))
            Fail(S("Il manque un attribut \"type\" à une newrec condition, zone %1").arg(z->fname));
        const QString t = a.str("type");
        // Only one keyword can match, so the loop runs to the end without a break and the flag
        // tells whether a type was found.
        static const std::pair<const char *, impNewrecConditionType> types[] = {
            {"regex", nrctRegex}, {"always", nrctAlways}, {"change", nrctChange}, {"never", nrctNever},
            {"empty", nrctEmpty}, {"everynthline", nrctEveryNthLine}, {"notempty", nrctNotEmpty}};
        bool known = false;
        for (const auto &[kw, ct] : types)
            if (t == QLatin1String(kw)) {
                c->fType = ct;
                known = true;
            }
        if (!known)
            Fail(S("type inconnu pour la newrec condition, zone %1").arg(z->fname));
        if (c->fType == nrctRegex) {
            if (!a.has("regex"))
                Fail(S("Il manque l'attribut \"regex\" pour la newrec condition, zone %1").arg(z->fname));
            c->fregex = a.str("regex");
        }
        if (c->fType == nrctEveryNthLine) {
            // The run divides the line count by the interval: refuse an interval it cannot use.
            c->NthLineModulo = a.num("nthline");
            if (c->NthLineModulo <= 0)
                Fail(S("La newrec condition \"everynthline\" doit avoir un attribut \"nthline\" supérieur à 0, "
                       "zone %1")
                         .arg(z->fname));
        }
        // These four types look at a field's value and therefore need one. The types always, never
        // and everynthline work without, and their field pointer stays unset, so code that reads
        // conditions must allow for that.
        if (c->fType == nrctRegex || c->fType == nrctChange || c->fType == nrctEmpty || c->fType == nrctNotEmpty) {
            if (!a.has("field"))
                Fail(S("Il manque un attribut \"field\" à une newrec condition, zone %1").arg(z->fname));
            const QString fname = AsciiLower(a.str("field"));
            // The name is compared with the lower-case definition name, among the fields of this
            // zone only. The condition keeps a pointer to the field, so the field must stay in the
            // zone as long as the condition does.
            for (TImpZoneField *f : z->fFields)
                if (f->fFieldDef && f->fFieldDef->fname == fname) {
                    c->fField = f;
                    break;
                }
            if (!c->fField)
                Fail(S("Champ inconnu pour Newrec condition, zone %1").arg(z->fname));
        }
    }

    // --- Scripts ---
    static xml_node FirstOwnChild(const QList<xml_node> &own, const char *name)
    {
        // The first element that has such a child wins. An empty node tests as false, so the
        // callers can use the result directly as a condition.
        for (const xml_node &e : own)
            if (xml_node c = e.child(name))
                return c;
        return xml_node();
    }

    void ReadZoneScripts(TImpZone *z, const QList<xml_node> &own)
    {
        // A zone without the element keeps the script it had, so for a clone, what was copied is
        // replaced only when a new script is written.
        if (xml_node p = FirstOwnChild(own, "onpost"))
            z->OnPostProg = imp.CompileFilterScript(S("la zone %1.OnPost").arg(z->fname), ElementText(p));
        if (xml_node o = FirstOwnChild(own, "onopen"))
            z->OnOpenProg = imp.CompileFilterScript(S("la zone %1.OnOpen").arg(z->fname), ElementText(o));
    }

    void ReadFileScripts()
    {
        // The end-of-file scripts are all compiled before the beginning-of-file ones, whatever
        // their order in the document. If there are several of one kind, each is compiled and the
        // last one stays.
        forEachChild(root, "zones", [&](const xml_node &zones) {
            forEachChild(zones, "on_eof", [&](const xml_node &s) {
                imp.OnEOFProg = imp.CompileFilterScript(QStringLiteral("EOF"), ElementText(s));
            });
        });
        forEachChild(root, "zones", [&](const xml_node &zones) {
            forEachChild(zones, "on_bof", [&](const xml_node &s) {
                imp.OnBOFProg = imp.CompileFilterScript(QStringLiteral("BOF"), ElementText(s));
            });
        });
    }

    // --- Finishing steps ---
    void Finish()
    {
        for (TImpZone *z : imp.Zones) {
            // Reset and recomputed from the final list of fields, so a zone made by cloning does
            // not keep a flag that no longer fits its own fields.
            z->fHasStorableFields = false;
            for (TImpZoneField *f : z->fFields)
                if (f->fFieldDef && f->fFieldDef->IsStorable())
                    z->fHasStorableFields = true;
        }
        for (TImpZone *z : imp.Zones) {
            // A table zone without fields gets no table, so its fImpTable is not set here and
            // users of that pointer have to allow for it.
            if (z->fZoneType != ztTable || z->fFields.Count() == 0)
                continue;
            auto *t = imp.Tables.Add(new TImpTable);
            t->fname = z->fname;
            // The columns follow the order of the fields in the zone, and they are all added
            // before the table is opened.
            for (TImpZoneField *f : z->fFields)
                t->vt.columns.append({f->fFieldDef->fname, f->fFieldDef->ftype, 200, false});
            t->vt.Open();
            z->fImpTable = t;
        }
    }
};

} // namespace

void TImporter::LoadFilter(const QString &AFileName)
{
    QFile file(AFileName);
    QByteArray data;
    // A file that cannot be opened is reported twice: in a message box for the user, then as an
    // exception so that the caller does not go on with an empty model. The text is built once and
    // used for both.
    if (!file.open(QIODevice::ReadOnly)) {
        const QString msg = QStringLiteral("Erreur à la lecture de %1 : %2").arg(AFileName, file.errorString());
        ui::ShowMessage(msg);
        throw EFilterFileError(msg);
    }
    data = file.readAll();
    // readAll can return part of the data when reading breaks off, and its result does not show
    // it. The error state has to be tested before parsing, or a cut file would be reported as bad
    // XML.
    if (file.error() != QFileDevice::NoError) {
        const QString msg = QStringLiteral("Erreur à la lecture de %1 : %2").arg(AFileName, file.errorString());
        ui::ShowMessage(msg);
        throw EFilterFileError(msg);
    }
    // From here on the file name serves only for error messages, so data from another source can
    // be loaded with any descriptive name.
    LoadFilterFromData(data, AFileName);
}

void TImporter::LoadFilterFromData(const QByteArray &AData, const QString &AFileName)
{
    // The document owns every node that the reader visits, so it must live until Read has
    // finished. The model keeps converted copies of the texts and does not depend on it
    // afterwards.
    pugi::xml_document doc;
    // Whitespace-only text is kept so that a script's text is exactly what its element holds.
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    bool recoded = false;
    // When the data was converted, the encoding named in its XML declaration no longer describes
    // the bytes. The parser is then told to take them as UTF-8; otherwise it works out the
    // encoding itself.
    const QByteArray data = DecodeXmlDeclaredEncoding(AData, recoded);
    const pugi::xml_parse_result res = doc.load_buffer(data.constData(), size_t(data.size()), options,
                                                       recoded ? pugi::encoding_utf8 : pugi::encoding_auto);
    if (!res) {
        // Report the line of the fault, which is what a filter writer needs.
        int line = 1;
        for (qsizetype i = 0; i < data.size() && i < qsizetype(res.offset); ++i)
            if (data[i] == '\n')
                ++line;
        throw EImporterException(QStringLiteral("Erreur à la lecture de %1 : %2 (ligne %3)")
                                     .arg(AFileName, QString::fromUtf8(res.description()))
                                     .arg(line));
    }
    // The name of the root element is not tested: any root is accepted, and elements that the
    // reader does not ask for are ignored. Only a document without a root element is refused.
    const pugi::xml_node root = doc.document_element();
    if (!root)
        throw EImporterException(
            QStringLiteral("Erreur à la lecture de %1 : %2").arg(AFileName, QStringLiteral("document vide")));
    TFilterReader(*this, root).Read();
}
