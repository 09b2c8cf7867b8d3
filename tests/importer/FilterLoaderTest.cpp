// The filter reader beyond what the golden dumps show: what it hands to the script compiler, how its
// faults reach the host, and the state it leaves.

#include "importer/brellImporter.h"
#include "imports/SalesLevel.h"
#include "platform/messages/Messages.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// A small zone that loads without faults and holds no script, for tests whose subject lies
// elsewhere.
const char *kZone = R"(<zone name="V" level="sales" col="1"><field name="title" col="1"/>
  <newrec><condition type="always"/></newrec></zone>)";

// Puts the filter element before the zones element. zonesInner may also hold on_bof and on_eof,
// which stand beside the zones.
QByteArray filter(const QString &zonesInner, const QString &filterElement = QStringLiteral(R"(<filter type="csv" delim=";"/>)"))
{
    return (QStringLiteral("<f>") + filterElement + QStringLiteral("<zones>") + zonesInner
            + QStringLiteral("</zones></f>"))
        .toUtf8();
}

struct Loaded
{
    TImporter e;
    TSalesGlobals g;
    // The level has to be registered before a load, because zones refer to it by name and an
    // unknown level is refused.
    Loaded() { RegisterSalesLevel(e, g); }
    // The document comes from memory; the name serves to identify it in messages, as the test of
    // the malformed document shows.
    void load(const QByteArray &doc) { e.LoadFilterFromData(doc, QStringLiteral("test.tarselsalesfilter")); }
};

// A compiler that refuses one script by name, like a script with a syntax error.
class RefusingCompiler : public TRecordingScriptCompiler
{
public:
    // Name of the script to refuse. Left empty it matches none of the scripts here, and the
    // compiler accepts them all.
    QString refuse;
    TFilterScriptPtr CompileFilterScript(TImporter &engine, const QString &name, const QString &text) override
    {
        // Recorded before the refusal, so the failing script is counted in compiled too.
        TRecordingScriptCompiler::CompileFilterScript(engine, name, text);
        if (name == refuse)
            throw EImporterException(QStringLiteral("Erreur de compilation pour %1\r\n1: Syntax error\r\n").arg(name));
        return std::make_shared<TFilterScript>(name, text);
    }
};

TEST(FilterLoader, ScriptsCompiledInReadingOrderWithTheirWholeText)
{
    Loaded l;
    RefusingCompiler compiler;
    l.e.SetScriptCompiler(&compiler);
    l.load(filter(QStringLiteral(R"(
      <on_bof>A</on_bof>
      <zone name="Z" level="sales" col="1">
        <field name="amount" col="2"><helper type="code" when="afterread"><![CDATA[x]]><![CDATA[y]]></helper></field>
        <newrec><condition type="always"/></newrec>
        <onopen>open</onopen>
        <onpost><![CDATA[p1]]> <![CDATA[p2]]></onpost>
      </zone>
      <on_eof>E</on_eof>
      <on_bof>B</on_bof>)")));
    QStringList names, texts;
    for (const auto &c : compiler.compiled) {
        names << c.name;
        texts << c.text;
    }
    // The order is not that of the document: the field's helper comes first, then OnPost before
    // OnOpen although onopen is written first, then EOF, and the two BOF scripts last.
    EXPECT_EQ(names, (QStringList{"le helper \"code\" de Z.amount", "la zone Z.OnPost", "la zone Z.OnOpen", "EOF",
                                  "BOF", "BOF"}));
    // Neighbouring CDATA sections are joined, "x" and "y" to "xy", and the blank between "p1" and
    // "p2" is kept.
    EXPECT_EQ(texts, (QStringList{"xy", "p1 p2", "open", "E", "A", "B"}));
    EXPECT_EQ(l.e.OnBOFProg->text(), QStringLiteral("B")) << "the last BOF compiled is kept";
    EXPECT_EQ(l.e.Zones[0]->fFields[0]->fHelpers[0]->OnHlpProg->text(), QStringLiteral("xy"));
}

TEST(FilterLoader, CompileErrorStopsTheLoad)
{
    Loaded l;
    RefusingCompiler compiler;
    compiler.refuse = QStringLiteral("BOF");
    l.e.SetScriptCompiler(&compiler);
    try {
        // Both scripts have the name BOF, so the first is already refused. The zone brings no
        // script of its own, which leaves one entry in compiled.
        l.load(filter(QString::fromLatin1(kZone) + QStringLiteral("<on_bof>bad</on_bof><on_bof>good</on_bof>")));
        ADD_FAILURE() << "loaded";
    } catch (const EImporterException &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Erreur de compilation pour BOF\r\n")));
    }
    EXPECT_EQ(compiler.compiled.size(), 1) << "the first failing script ends the load";
}

TEST(FilterLoader, TableZonesAreSeenByLaterScripts)
{
    // A script compiled after a table zone sees that zone's definitions (the compiler registers them).
    Loaded l;
    QStringList seen;
    class Peek : public TRecordingScriptCompiler
    {
    public:
        // A class local to a function cannot use that function's local variables, so the list is
        // reached through a pointer.
        QStringList *seen = nullptr;
        TFilterScriptPtr CompileFilterScript(TImporter &engine, const QString &name, const QString &text) override
        {
            // Looks at the engine's definitions at the moment BOF is compiled, not after the load.
            // The dot picks out names qualified by a zone.
            if (name == u"BOF")
                for (const TImpFieldDef *d : engine.FieldDefs)
                    if (d->fname.contains(u'.'))
                        *seen << d->fname;
            return TRecordingScriptCompiler::CompileFilterScript(engine, name, text);
        }
    } peek;
    peek.seen = &seen;
    l.e.SetScriptCompiler(&peek);
    l.load(filter(QStringLiteral(R"(<zone name="Rates" level="none" type="table" col="1">
        <field name="code" type="str" col="1"/><field name="rate" type="flt" col="2"/>
        <newrec><condition type="always"/></newrec></zone><on_bof>x</on_bof>)")));
    // The zone is written "Rates", but its definitions carry the name in lower case.
    EXPECT_EQ(seen, (QStringList{"rates.code", "rates.rate"}));
    ASSERT_EQ(l.e.Tables.Count(), 1);
    // The zone and the engine's table list refer to the same table object.
    EXPECT_EQ(l.e.Zones[0]->fImpTable, l.e.Tables[0]);
    EXPECT_TRUE(l.e.Tables[0]->vt.active);
    EXPECT_FALSE(l.e.Zones[0]->fHasStorableFields);
}

TEST(FilterLoader, UnreadableFileIsShownThenRaised)
{
    // Set up before the load so that the message is recorded and can be counted: the fault must be
    // shown exactly once and also thrown.
    ui::ScopedRecordingMessages rec;
    Loaded l;
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("absent.tarselsalesfilter"));
    EXPECT_THROW(l.e.LoadFilter(missing), EFilterFileError);
    ASSERT_EQ(rec.rec.shown.size(), 1);
    EXPECT_TRUE(rec.rec.shown[0].text.startsWith(QStringLiteral("Erreur à la lecture de ") + missing + " : "));
}

TEST(FilterLoader, MalformedDocumentNamesTheLine)
{
    Loaded l;
    try {
        l.load("<f>\n<filter type=\"csv\" delim=\";\">\n</f>");
        ADD_FAILURE();
    } catch (const EImporterException &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Erreur à la lecture de test.tarselsalesfilter : ")));
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("(ligne 3)"))) << e.message().toStdString();
    }
}

TEST(FilterLoader, RemoveNullsWarnsThroughTheLog)
{
    Loaded l;
    QStringList log;
    // Installed before the load because the warning is issued while the filter is read. The two
    // leading spaces belong to the message itself, as indent is 0.
    l.e.OnLog = [&](TImporter *, const QString &m, bool debug, int indent) {
        EXPECT_FALSE(debug);
        EXPECT_EQ(indent, 0);
        log << m;
    };
    l.load(filter(QString::fromLatin1(kZone), QStringLiteral(R"(<filter type="csv" delim=";" removenulls="1"/>)")));
    EXPECT_EQ(log, QStringList{QStringLiteral("  WARNING: removenulls might not work as expected")});
    // The warning does not cancel the setting.
    EXPECT_TRUE(l.e.RemoveNulls);
}

TEST(FilterLoader, ReadSoFarStaysAfterAFault)
{
    Loaded l;
    // Level "x" is not registered, so the second zone is at fault. It is already in Zones when the
    // exception leaves the load, and the mark set on the level by the first zone stays as well.
    EXPECT_THROW(l.load(filter(QString::fromLatin1(kZone) + QStringLiteral(R"(<zone name="W" level="x"/>)"))),
                 EImporterException);
    EXPECT_EQ(l.e.Zones.Count(), 2) << "the host discards the engine after a failed load";
    EXPECT_TRUE(l.e.Levels.FindLevel("sales")->AtLeastOneZoneForThisLevel);
}

TEST(FilterLoader, ZoneNamesWithQuotesAndBrackets)
{
    // Fields are those of the zone's own element, whatever characters its name holds.
    Loaded l;
    // Quotes and brackets would upset a search expression built from the zone's name. The zones
    // have one and two fields, so a mix-up would show in the counts.
    l.load(filter(QStringLiteral(R"(<zone name="a'b[1]" level="sales" col="1"><field name="title" col="1"/>
        <newrec><condition type="always"/></newrec></zone>
      <zone name="a&quot;b" level="sales" col="1"><field name="isrc" col="2"/><field name="upc" col="3"/>
        <newrec><condition type="always"/></newrec></zone>)")));
    ASSERT_EQ(l.e.Zones.Count(), 2);
    EXPECT_EQ(l.e.Zones[0]->fname, QStringLiteral("a'b[1]"));
    EXPECT_EQ(l.e.Zones[0]->fFields.Count(), 1);
    EXPECT_EQ(l.e.Zones[1]->fname, QStringLiteral("a\"b"));
    EXPECT_EQ(l.e.Zones[1]->fFields.Count(), 2);
}

TEST(FilterLoader, OptionsFoundWhateverTheirCase)
{
    Loaded l;
    // The option element stands beside the zones element, not inside it, so it is inserted into
    // the finished document.
    l.load(filter(QString::fromLatin1(kZone))
               .replace("<zones>", R"(<option name="TauxBase" type="Float" defaultvalue="0,5"/><zones>)"));
    const TImpOption *o = l.e.Options.findByName("TAUXBASE");
    ASSERT_NE(o, nullptr);
    // The name is stored in lower case, and a search in either spelling returns the same object.
    EXPECT_EQ(o->fname, QStringLiteral("tauxbase"));
    // The decimal comma of "0,5" is read as 0.5, and the value is set although the host supplied
    // none.
    EXPECT_EQ(o->value, QVariant(0.5)) << "the default is in force";
    EXPECT_EQ(l.e.Options.findByName("tauxbase"), o);
}

} // namespace
