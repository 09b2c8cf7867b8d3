// The filter script host: what scripts see of the engine (value names, run control, lookups), what the
// run sees of scripts (variable exchange, failures, endless loops), and the compile step.

#include "importer/FilterScriptHost.h"
#include "importer/ImportRun.h"
#include "importer/brellImporter.h"

#include <gtest/gtest.h>

#include <QDate>

// Exercises the script layer at three depths: ScriptGet and ScriptPut functions called directly,
// short scripts compiled and run on zones built by hand in Fixture, and whole imports of a two-row
// CSV file through RunFixture. Effects are read back from field values, zone flags and the
// messages collected from the engine. An ordinary script failure comes back as a text, while
// refused compilations and exhausted budgets arrive as EImporterException, which failure() turns
// into its message. The current zone and the current helper value are shared state that outlives a
// run, so some tests set them beforehand or read them just afterwards.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
// PrintTo stands between these two macros because GoogleTest finds it by argument-dependent
// lookup, in the namespace of QString, and Qt can be built inside a namespace of its own.
QT_END_NAMESPACE

namespace {

// An engine with a sales level, a parent zone "Ventes" and its child zone "Detail", a table zone's
// definition, globals, an option and a lookup table, as a filter would leave them.
struct Fixture
{
    // The engine receives the addresses of the globals below and a log callback that captures
    // this, so a Fixture must stay where it was built: a copy would still write to the first one.
    TImporter e;
    TImpLevel *sales = nullptr;
    TImpZone *ventes = nullptr;
    TImpZone *detail = nullptr;
    // A plain QString storage cannot hold Null, unlike the QVariant globals on the next line; the
    // IsNull checks on %gstr and %gint rest on this difference.
    QString gstr;
    QVariant gint, gflt, gdat;
    QStringList log;

    Fixture()
    {
        // The level comes first because def() and zone() both store this pointer; the definitions
        // must then exist before zone() looks them up by name.
        sales = e.AddLevel(nullptr, QStringLiteral("sales"));
        def("title", iftString);
        def("qty", iftInteger);
        def("amount", iftFloat);
        def("saledate", iftDate);
        def("isstream", iftBoolean);
        def("label", iftString); // a reserved word of the language
        def("units", iftInteger);
        def("code", iftString);
        // This definition has no level, and its name holds a dot, which a script cannot write as
        // an identifier. It is there to show that such a definition still gets its variable when a
        // script is compiled.
        e.AddFieldDef(nullptr, QStringLiteral("rates.code"), iftString, static_cast<void *>(nullptr), 0);
        // Registered by address: a script writing %gstr changes the member itself, so the tests
        // can compare x.gstr directly.
        e.AddGlobalField(QStringLiteral("gstr"), iftString, &gstr);
        e.AddGlobalField(QStringLiteral("gint"), iftInteger, &gint);
        e.AddGlobalField(QStringLiteral("gflt"), iftFloat, &gflt);
        e.AddGlobalField(QStringLiteral("gdat"), iftDate, &gdat);
        auto *o = new TImpOption;
        o->fname = QStringLiteral("rate");
        o->ftype = iftFloat;
        o->value = 1.5;
        e.Options.Add(o);
        auto *t = new TImpLookupTable;
        t->FName = QStringLiteral("Pays");
        t->SetValue(QStringLiteral("FR"), QStringLiteral("France"));
        // The key contains an equals sign on purpose. Lookup_GetKey gives it back cut at that
        // sign, as "BE", while lookup_dump prints the whole key, "BE=x = Belgique".
        t->SetValue(QStringLiteral("BE=x"), QStringLiteral("Belgique"));
        e.LookupTables.Add(t);

        // Ventes has to be built before Detail, which takes it as parent. Scripts run on Detail
        // therefore reach title or qty through the parent, while scripts run on Ventes do not see
        // units or code.
        ventes = zone("Ventes", nullptr, {"title", "qty", "amount", "saledate", "isstream", "label"});
        detail = zone("Detail", ventes, {"units", "code"});
        // Debug messages get the prefix "D ", so one list keeps both kinds in their order and the
        // tests can still tell them apart.
        e.OnLog = [this](TImporter *, const QString &m, bool debug, int) { log << (debug ? "D " : "") + m; };
    }

    void def(const char *name, impFieldType t)
    {
        // The cast gives the null argument a pointer type. RunFixture passes a text in the same
        // place, so the argument's type decides which overload is called.
        e.AddFieldDef(sales, QString::fromLatin1(name), t, static_cast<void *>(nullptr), 0);
    }

    TImpZone *zone(const char *name, TImpZone *parent, std::initializer_list<const char *> fields)
    {
        // Builds an open zone by hand, without a filter. The names in fields must already be known
        // to the engine, because findByName is asked here and its answer is stored in the field as
        // it is.
        auto *z = new TImpZone(&e);
        z->fname = QString::fromLatin1(name);
        z->fLevel = sales;
        z->fParent = parent;
        z->isopen = true;
        for (const char *f : fields) {
            auto *zf = new TImpZoneField;
            zf->fFieldDef = e.FieldDefs.findByName(QString::fromLatin1(f));
            zf->fZone = z;
            z->fFields.Add(zf);
        }
        e.Zones.Add(z);
        return z;
    }

    TImpZoneField *field(TImpZone *z, const char *name) { return z->FindField(QString::fromLatin1(name)); }

    TFilterScriptPtr compile(const QString &text, const QString &name = QStringLiteral("la zone Ventes.OnPost"))
    {
        // The name is not checked against the zones; it is the label that compile errors, endless
        // loops and memory failures carry. A refused text throws EImporterException, so no pointer
        // is returned in that case.
        return CompileFilterScript(e, name, text);
    }

    // Runs a zone script on Ventes; the failure text, or "ok".
    QString runOn(TImpZone *z, const QString &text)
    {
        TFilterScriptPtr s = compile(text);
        QString error;
        // False covers ordinary failures, whose text is returned with its position. An endless
        // loop or exhausted memory is thrown instead and passes through this function, so tests of
        // those wrap the call in failure().
        return RunZoneScript(*s, *z, &error) ? QStringLiteral("ok") : error;
    }
    // Runs on the parent zone; tests that need the search through parents or a change of current
    // zone call runOn with detail instead.
    QString run(const QString &text) { return runOn(ventes, text); }
};

QString failure(const std::function<void()> &f)
{
    // Only importer exceptions are turned into text. Another type escapes and fails the test, so a
    // wrong kind of error cannot pass for an expected message.
    try {
        f();
    } catch (const EImporterException &e) {
        return e.message();
    }
    return QStringLiteral("no error");
}

} // namespace

TEST(ScriptHostValues, GetFunctionsByNameSuffixAndType)
{
    Fixture x;
    TImpZoneField *title = x.field(x.ventes, "title");
    // The four states of title hold four different texts, so each suffix read below proves which
    // of them it took.
    title->Value = QStringLiteral("Now");
    title->OldValue = QStringLiteral("Before");
    title->LastLineValue = QStringLiteral("Above");
    title->SetLastNonEmptyValue(QStringLiteral("Kept"));
    TImpZoneField *qty = x.field(x.ventes, "qty");
    qty->Value = 7;
    // The last non-empty value differs from the current 7 so that the two can be told apart: the
    // text reader honours the suffix on title, the integer reader ignores it on qty and gives 7.
    qty->SetLastNonEmptyValue(3);
    x.field(x.ventes, "amount")->Value = 12.5;
    x.field(x.ventes, "saledate")->Value = QDate(2024, 3, 1);
    x.field(x.ventes, "isstream")->Value = true;
    x.field(x.detail, "units")->Value = 4;
    x.gstr = QStringLiteral("G");
    x.gflt = QVariant::fromValue(TCurrency::fromDouble(2.25));

    TImporter &e = x.e;
    TImpZone *d = x.detail;
    // Text: suffixes, a float field gives nothing, integers their digits, the parent zone is searched.
    EXPECT_EQ(ScriptGetString(e, d, "TITLE"), "Now");
    EXPECT_EQ(ScriptGetString(e, d, "title.old"), "Before");
    EXPECT_EQ(ScriptGetString(e, d, "title.lastline"), "Above");
    EXPECT_EQ(ScriptGetString(e, d, "title.lastnonempty"), "Kept");
    // An unknown suffix is no error: it falls back to the current value.
    EXPECT_EQ(ScriptGetString(e, d, "title.whatever"), "Now");
    EXPECT_EQ(ScriptGetString(e, d, "amount"), "");
    EXPECT_EQ(ScriptGetString(e, d, "units"), "4");
    EXPECT_EQ(ScriptGetString(e, d, "nothing"), "");
    EXPECT_EQ(ScriptGetString(e, d, ""), "");
    // With no zone at all, the "#sales." prefix finds the field through its level, and the suffix
    // after the field name still applies.
    EXPECT_EQ(ScriptGetString(e, nullptr, "#sales.title.old"), "Before");
    EXPECT_EQ(ScriptGetString(e, d, "%GSTR"), "G");
    // Typed readers: only fields of their type; lastnonempty reads the current value.
    EXPECT_DOUBLE_EQ(ScriptGetFloat(e, d, "amount"), 12.5);
    EXPECT_EQ(ScriptGetInteger(e, d, "qty.lastnonempty"), 7);
    EXPECT_EQ(ScriptGetInteger(e, d, "title"), 0);
    EXPECT_EQ(ScriptGetInteger(e, d, "NOTHING"), 0);
    EXPECT_EQ(ScriptGetInteger(e, d, "  "), 0);
    // Scripts handle dates as a count of days from 30 December 1899: 1 March 2024 is 45352.
    EXPECT_DOUBLE_EQ(ScriptGetDate(e, d, "saledate"), double(QDate(1899, 12, 30).daysTo(QDate(2024, 3, 1))));
    EXPECT_TRUE(ScriptGetBoolean(e, d, "isstream"));
    EXPECT_DOUBLE_EQ(ScriptGetFloat(e, d, "%gflt"), 2.25);
    // The option was added as "rate", so option names are found without regard to case.
    EXPECT_DOUBLE_EQ(ScriptGetFloat(e, d, "+Rate"), 1.5);
    // A text read as text in an integer field still gives its number.
    qty->Value = QStringLiteral("42");
    EXPECT_EQ(ScriptGetInteger(e, d, "qty"), 42);
    qty->ReadAsString = true;
    EXPECT_EQ(ScriptGetString(e, d, "qty.old"), "42") << "a field read as text gives its current value";

    // IsNull: unknown fields are null, an empty text is not.
    title->Value = QString();
    EXPECT_FALSE(ScriptIsNull(e, d, "title"));
    // Only the current value of units was set, to 4; its old value was left alone and is therefore
    // Null, which shows that IsNull honours the suffix.
    EXPECT_TRUE(ScriptIsNull(e, d, "units.old"));
    EXPECT_TRUE(ScriptIsNull(e, d, "nothing"));
    // gint has been given no value by this test and still does not count as Null; it takes the
    // explicit null QVariant assigned next to make it so.
    EXPECT_FALSE(ScriptIsNull(e, d, "%gint"));
    x.gint = QVariant();
    EXPECT_TRUE(ScriptIsNull(e, d, "%gint"));
    EXPECT_FALSE(ScriptIsNull(e, d, "%gstr")) << "a plain storage always holds a value";

    // Faults of names and types.
    const struct { std::function<void()> f; const char *message; } faults[] = {
        {[&] { ScriptGetString(e, d, "%nothing"); }, "Champ global inconnu : nothing"},
        {[&] { ScriptGetString(e, d, "%gint"); }, "Type de champ incorrect pour gint. Attendu : String, Effectif : Integer"},
        {[&] { ScriptGetInteger(e, d, "%gflt"); }, "Type de champ incorrect pour gflt. Attendu : Integer, Effectif : Float"},
        {[&] { ScriptGetString(e, d, "+nothing"); }, "Option inconnue : nothing"},
        {[&] { ScriptGetString(e, d, "+rate"); }, "Type inconnu pour l'option rate. Attendu : String, effectif : Float"},
        {[&] { ScriptGetString(e, d, "#Ventes.title"); }, "codeGetString: unknown level \"#ventes\" (wanted \"#ventes.title\")"},
        {[&] { ScriptIsNull(e, d, "%nothing"); }, "Champ global inconnu : nothing"},
        {[&] { qty->Value = QStringLiteral("douze"); ScriptGetInteger(e, d, "qty"); },
         "Could not convert variant of type (String) into type (Integer)"},
    };
    for (const auto &c : faults)
        EXPECT_EQ(failure(c.f), QString::fromUtf8(c.message));
}

TEST(ScriptHostValues, PutProceduresWriteFieldsAndGlobals)
{
    Fixture x;
    TImporter &e = x.e;
    TImpZone *d = x.detail;
    TImpZoneField *title = x.field(x.ventes, "title");

    ScriptPutString(e, d, "Title.CodeType", "ISRC");
    // The suffix redirects the write to the code type. The value stays Null, yet the field is
    // marked postable just as if its value had been written.
    EXPECT_EQ(title->fCodeType, "ISRC");
    EXPECT_TRUE(impIsNull(title->Value)) << "codetype changes the code type, not the value";
    EXPECT_TRUE(title->IsPostable);
    ScriptPutString(e, d, "title", "Song");
    EXPECT_EQ(title->Value, QVariant(QStringLiteral("Song")));
    ScriptPutString(e, d, "isstream", "oui");
    // Boolean is the one type besides text shown to accept PutString, which converts the word:
    // "oui" becomes true. A Float field refuses it, as the faults below show.
    EXPECT_EQ(x.field(x.ventes, "isstream")->Value, QVariant(true));
    ScriptPutString(e, nullptr, "#sales.code", "C1");
    // No zone is given, so the field is found through its level, here in the child zone.
    EXPECT_EQ(x.field(x.detail, "code")->Value, QVariant(QStringLiteral("C1")));
    ScriptPutInteger(e, d, "UNITS", 5);
    EXPECT_EQ(x.field(x.detail, "units")->Value, QVariant(5));
    ScriptPutFloat(e, d, "amount", 9.75);
    EXPECT_EQ(x.field(x.ventes, "amount")->Value, QVariant(9.75));
    ScriptPutBoolean(e, d, "isstream", false);
    EXPECT_EQ(x.field(x.ventes, "isstream")->Value, QVariant(false));
    const double day = double(QDate(1899, 12, 30).daysTo(QDate(2023, 12, 31)));
    // Day 45291 plus three quarters of a day: the time part is dropped and the field receives a
    // plain QDate.
    ScriptPutDate(e, d, "saledate", day + 0.75);
    EXPECT_EQ(x.field(x.ventes, "saledate")->Value, QVariant(QDate(2023, 12, 31)));
    ScriptPutString(e, d, "%gstr", "text");
    ScriptPutInteger(e, d, "%gint", 3);
    ScriptPutFloat(e, d, "%gflt", 2.5);
    ScriptPutDate(e, d, "%gdat", day);
    EXPECT_EQ(x.gstr, "text");
    EXPECT_EQ(x.gint, QVariant(3));
    EXPECT_EQ(x.gflt, QVariant(2.5));
    // The script side passes a Double, and a Date global converts it back to a QDate as a Date
    // field does.
    EXPECT_EQ(x.gdat, QVariant(QDate(2023, 12, 31)));
    ScriptPutString(e, d, " ", "ignored"); // a blank name does nothing

    // Unlike the readers, the writers raise on an unknown field. PutBoolean and PutFloat take
    // "%gint" and "+rate" as names they cannot find, so options are not writable this way. "#none"
    // gets past the level check and fails on the field, while "#nolevel" fails on the level
    // itself. Without a zone, a bare name such as qty is not found either.
    const struct { std::function<void()> f; const char *message; } faults[] = {
        {[&] { ScriptPutInteger(e, d, "NOTHING", 1); }, "codePutInteger: nothing not found"},
        {[&] { ScriptPutInteger(e, d, "title", 1); }, "codePutInteger: title is not of type Integer"},
        {[&] { ScriptPutFloat(e, d, "qty", 1); }, "codePutFloat: qty is not of type Float"},
        {[&] { ScriptPutBoolean(e, d, "%gint", true); }, "codePutBoolean: %gint not found"},
        {[&] { ScriptPutBoolean(e, d, "title", true); }, "codePutBoolean: title is not of type Boolean"},
        {[&] { ScriptPutString(e, d, "amount", "1"); }, "codePutString: amount is not of type String"},
        {[&] { ScriptPutString(e, d, "nothing.codetype", "1"); }, "codePutString: field \"nothing\" not found"},
        {[&] { ScriptPutString(e, d, "#none.title", "1"); }, "codePutString: field \"title\" not found"},
        {[&] { ScriptPutString(e, d, "#nolevel.title", "1"); },
         "codePutString: unknown level \"#nolevel\" (wanted \"#nolevel.title\")"},
        {[&] { ScriptPutDate(e, d, "title", 1); }, "codePutDate: title is not of type Date"},
        {[&] { ScriptPutDate(e, d, "nothing", 1); }, "codePutDate: nothing not found"},
        {[&] { ScriptPutString(e, d, "%gint", "1"); }, "Type de champ incorrect pour gint. Attendu : String, Effectif : Integer"},
        {[&] { ScriptPutFloat(e, d, "+rate", 1); }, "codePutFloat: +rate not found"},
        {[&] { ScriptPutInteger(e, nullptr, "qty", 1); }, "codePutInteger: qty not found"},
    };
    for (const auto &c : faults)
        EXPECT_EQ(failure(c.f), QString::fromUtf8(c.message));
}

TEST(ScriptHostCompile, VariablesFunctionsAndTheHostsAdditions)
{
    Fixture x;
    int addCodeCalls = 0;
    // The engine calls this once for a compilation, early enough for the text being compiled to
    // use what is registered here. A failed ASSERT_NE leaves only the lambda; the compilation
    // would then go on without HostExtra.
    x.e.OnAddCode = [&](TImporter *sender, TFilterScript *script) {
        ++addCodeCalls;
        EXPECT_EQ(sender, &x.e);
        auto *ps = dynamic_cast<TPSFilterScript *>(script);
        ASSERT_NE(ps, nullptr);
        ps->Script().registerFunction("function HostExtra: Integer;", [](pascalscript::NativeCall &c) { c.setResult(41); });
    };
    // Worked values: qty is 41 + 1 = 42; amount is 1024 + 0.5 + 1 = 1025.5; value is 12 + 0 + 1.5
    // = 13.5, since Eval gives 0 for a text that is no number and DEval accepts the decimal comma.
    TFilterScriptPtr s = x.compile("begin\n  qty := HostExtra + 1;\n  amount := power(2, 10) + power(2, -1) + power(3, 0);\n"
                                   "  saledate := EncodeDate(2024, 1, 2);\n  value := Eval('12') + Eval('x') + DEval('1,5');\nend.");
    EXPECT_EQ(addCodeCalls, 1);
    auto *ps = dynamic_cast<TPSFilterScript *>(s.get());
    ASSERT_NE(ps, nullptr);
    EXPECT_TRUE(ps->Script().options().booleanShortCircuit);
    // Every definition but the Boolean one has its variable, names the language cannot write included.
    for (const char *n : {"title", "qty", "amount", "saledate", "label", "rates.code"})
        EXPECT_TRUE(ps->FieldVariable(x.e.FieldDefs.findByName(n)).valid()) << n;
    // An invalid reference is how FieldVariable reports a definition without a variable. Code that
    // walks the definitions must test valid() before it reads one.
    EXPECT_FALSE(ps->FieldVariable(x.e.FieldDefs.findByName("isstream")).valid());
    // A Date definition is a Double on the script side, which is what lets scripts write saledate
    // + 1 for the next day.
    EXPECT_EQ(ps->Script().variableType(ps->FieldVariable(x.e.FieldDefs.findByName("saledate"))), "Double");
    // Runs the script without a zone, so nothing is exchanged with fields and the results are read
    // straight from the script's variables.
    ASSERT_TRUE(ExecuteFilterScript(*s));
    const auto var = [&](const char *n) { return ps->Script().variable(ps->FieldVariable(x.e.FieldDefs.findByName(n))); };
    EXPECT_EQ(var("qty").toInt(), 42);
    EXPECT_DOUBLE_EQ(var("amount").toDouble(), 1025.5);
    EXPECT_DOUBLE_EQ(var("saledate").toDouble(), double(QDate(1899, 12, 30).daysTo(QDate(2024, 1, 2))));
    EXPECT_DOUBLE_EQ(ps->Script().variable(ps->ValueVariable()).toDouble(), 13.5);
}

TEST(ScriptHostCompile, RefusedScriptsReportEveryMessageWithItsRow)
{
    Fixture x;
    // The row stands before the message and again in the (row:column) pair, and the refused source
    // line follows with its indentation. Columns count from 1: in the second case the quote of
    // 'text' is the tenth character. The whole text, CR LF included, is compared.
    EXPECT_EQ(failure([&] { x.compile("begin\n  nothing := 1;\nend.", "BOF"); }),
              "Erreur de compilation pour BOF\r\n2: [Error] (2:3): Unknown identifier 'nothing' :   nothing := 1;\r\n");
    EXPECT_EQ(failure([&] { x.compile("begin\n  qty := 'text';\nend.", "la zone Ventes.OnOpen"); }),
              "Erreur de compilation pour la zone Ventes.OnOpen\r\n2: [Error] (2:10): Type mismatch :   qty := 'text';\r\n");
    // Short-circuit evaluation: the right side is not evaluated, so no failure.
    TFilterScriptPtr s = x.compile("var s: String;\nbegin\n  s := '';\n  if (s <> '') and (s[1] = 'X') then log('x');\nend.");
    EXPECT_TRUE(ExecuteFilterScript(*s));
    // A definition whose name is a host function's cannot become a variable: the script is refused.
    x.e.AddFieldDef(x.sales, QStringLiteral("log"), iftString, static_cast<void *>(nullptr), 0);
    // The script does not mention log at all, yet it is refused, because the variables are made
    // from the definitions and not from the text. Every later compilation on this engine would
    // meet the same clash, so this check comes last.
    const QString m = failure([&] { x.compile("begin end.", "EOF"); });
    EXPECT_TRUE(m.startsWith("Erreur de compilation pour EOF\r\n")) << m.toStdString();
    EXPECT_TRUE(m.contains("log")) << m.toStdString();
}

TEST(ScriptHostRun, HostFaultsFailTheScriptVisiblyAndCanBeCaught)
{
    Fixture x;
    // An uncaught host fault gets its position appended, " at 2:3". Caught in the script,
    // ExceptionParam holds the bare message, as the next check shows.
    EXPECT_EQ(x.run("begin\n  PutInteger('Nothing', 1);\nend."), "codePutInteger: nothing not found at 2:3");
    EXPECT_EQ(x.run("begin\n  try PutInteger('nothing', 1); except log('caught ' + ExceptionParam); end;\nend."), "ok");
    EXPECT_EQ(x.log.last(), "caught codePutInteger: nothing not found");
    // The first 30 characters are the expected words exactly; what follows is left out of the
    // comparison.
    EXPECT_EQ(x.run("begin\n  if TestRegex('a', '(', '') then ;\nend.").left(30), "Expression régulière incorrect");
    // A script that was only recorded cannot run.
    TFilterScript recorded("BOF", "begin end.");
    QString error;
    EXPECT_FALSE(RunFileScript(recorded, &error));
    EXPECT_EQ(error, "Le script BOF n'est pas compilé");
}

TEST(ScriptHostRun, AnEndlessLoopIsAFatalErrorNamingTheScript)
{
    Fixture x;
    TFilterScriptPtr s = x.compile("var i: Integer;\nbegin\n  while true do\n    i := i + 1;\nend.", "la zone Ventes.OnPost");
    // The budget belongs to the compiled script and is read while it runs, so it can be lowered
    // after compilation. A small one ends the loop at once instead of making the test wait.
    dynamic_cast<TPSFilterScript &>(*s).Script().options().stepBudget = 50000;
    const QString m = failure([&] { RunZoneScript(*s, *x.ventes); });
    EXPECT_TRUE(m.startsWith("Boucle sans fin pour la zone Ventes.OnPost : arrêt après ")) << m.toStdString();
    EXPECT_TRUE(m.endsWith(", ligne 4") || m.endsWith(", ligne 3")) << m.toStdString();
    // The same script in a helper and in a file script.
    QVariant v = 1;
    EXPECT_NE(failure([&] { RunHelperScript(*s, v); }), "no error");
    EXPECT_NE(failure([&] { RunFileScript(*s); }), "no error");
}

TEST(ScriptHostRun, RunawayMemoryIsAFatalErrorNamingTheScript)
{
    Fixture x;
    // The text doubles on each pass: after 20 passes it has 1,048,576 characters, and 40 would ask
    // for about a million times more. The 4 MiB budget set below stops it long before the loop
    // ends.
    TFilterScriptPtr s = x.compile("var s: String; i: Integer;\nbegin\n  s := 'x';\n  for i := 1 to 40 do\n    s := s + s;\nend.", "la zone Ventes.OnPost");
    dynamic_cast<TPSFilterScript &>(*s).Script().options().memoryBudget = 4 << 20;
    EXPECT_EQ(failure([&] { RunZoneScript(*s, *x.ventes); }),
              "Mémoire épuisée pour la zone Ventes.OnPost : 4 Mo de chaînes et de tableaux au plus, ligne 5");
}

TEST(ScriptHostExchange, OnlyTheVariablesAScriptChangesGoBack)
{
    Fixture x;
    TImpZoneField *title = x.field(x.ventes, "title");
    TImpZoneField *qty = x.field(x.ventes, "qty");
    TImpZoneField *amount = x.field(x.ventes, "amount");
    TImpZoneField *label = x.field(x.ventes, "label");
    TImpZoneField *date = x.field(x.ventes, "saledate");
    title->Value = QStringLiteral("Song");
    qty->Value = 2;
    amount->Value = QVariant::fromValue(TCurrency::fromDouble(1.23)); // a rounded amount keeps its kind
    label->Value = QStringLiteral("Label");
    date->Value = QDate(2024, 5, 6);
    // The test amount = 1.23 has to hold for saledate to move from 6 to 7 May, so the new date
    // also proves that the script read the currency amount correctly. The label variable was
    // filled before PutString changed the field; it is not assigned, so it is not written back
    // over the new text.
    EXPECT_EQ(x.run("begin\n  title := title + '!';\n  qty := qty * 10;\n  if amount = 1.23 then saledate := saledate + 1;\n"
                    "  PutString('label', GetString('label') + ' (put)');\nend."),
              "ok");
    EXPECT_EQ(title->Value, QVariant(QStringLiteral("Song!")));
    EXPECT_EQ(qty->Value, QVariant(20));
    EXPECT_EQ(amount->Value.metaType(), QMetaType::fromType<TCurrency>()) << "untouched, not rewritten as a double";
    EXPECT_EQ(date->Value, QVariant(QDate(2024, 5, 7)));
    EXPECT_EQ(label->Value, QVariant(QStringLiteral("Label (put)"))) << "a Put is not overwritten by a stale variable";

    // Null fields stay Null unless the script gives them a value; 0 put into a Null integer stays Null.
    title->Value = QVariant();
    qty->Value = QVariant();
    amount->Value = QVariant();
    // A Null text reads as '' in the script, so the condition holds and amount gets 4.5. Title was
    // read but not assigned and keeps its Null.
    EXPECT_EQ(x.run("begin\n  qty := 0;\n  if title = '' then amount := 4.5;\nend."), "ok");
    EXPECT_TRUE(impIsNull(title->Value));
    EXPECT_TRUE(impIsNull(qty->Value));
    EXPECT_EQ(amount->Value, QVariant(4.5));

    // A failing script still leaves what it changed.
    qty->Value = 1;
    // The assignment comes before the fault, so 5 reaches the field although the run reports a
    // failure. Nothing is rolled back.
    EXPECT_NE(x.run("begin\n  qty := 5;\n  PutInteger('nothing', 1);\nend."), "ok");
    EXPECT_EQ(qty->Value, QVariant(5));
}

// A variable the script assigns goes back even when it equals what the script read (a Null float read
// as 0 and set to 0 once stayed Null); a Null integer set to 0 stays Null; what the script leaves alone,
// Null included, stays; a Put call and an assignment of another field both hold.
TEST(ScriptHostExchange, AssignedVariablesGoBackEvenWhenUnchanged)
{
    Fixture x;
    TImpZoneField *qty = x.field(x.ventes, "qty");
    TImpZoneField *amount = x.field(x.ventes, "amount");
    TImpZoneField *title = x.field(x.ventes, "title");
    TImpZoneField *date = x.field(x.ventes, "saledate");
    // Null is the state in which "assigned" and "equal to what was read" are easiest to confuse.
    // IsPostable is cleared as well, because a write sets it, and it then shows whether a write
    // took place.
    const auto reset = [&] {
        for (TImpZoneField *f : {qty, amount, title, date}) {
            f->Value = QVariant();
            f->IsPostable = false;
        }
    };
    reset();
    EXPECT_EQ(x.run("begin amount := 0; end."), "ok");
    EXPECT_EQ(amount->Value, QVariant(0.0)) << "a Null float set to 0 stores 0";
    EXPECT_TRUE(amount->IsPostable);
    reset();
    EXPECT_EQ(x.run("begin qty := 0; end."), "ok");
    EXPECT_TRUE(impIsNull(qty->Value)) << "a Null integer set to 0 stays Null";
    reset();
    EXPECT_EQ(x.run("begin if amount = 0 then log('read'); end."), "ok");
    EXPECT_TRUE(impIsNull(amount->Value)) << "an unassigned Null float stays Null";
    EXPECT_FALSE(amount->IsPostable);
    reset();
    EXPECT_EQ(x.run("begin PutFloat('amount', 2.5); title := 'T'; end."), "ok");
    EXPECT_EQ(amount->Value, QVariant(2.5)) << "the Put holds: its variable was not assigned";
    EXPECT_EQ(title->Value, QVariant(QStringLiteral("T")));
    reset();
    EXPECT_EQ(x.run("begin title := title; saledate := saledate; end."), "ok");
    EXPECT_EQ(title->Value, QVariant(QString())) << "assigned the value it read";
    // A Null date reads as 0. Assigning it back stores day 0, which is 30 December 1899, so this
    // self-assignment does not preserve Null.
    EXPECT_EQ(date->Value, QVariant(QDate(1899, 12, 30)));
    // Writes that are not plain assignments count too: Inc and a var parameter.
    reset();
    qty->Value = 4;
    // Twice changes amount only through its parameter: the Null float enters as 0, 0 * 2 is 0, and
    // that 0 is stored. Passing a variable by reference therefore counts as an assignment to it.
    // Inc takes qty from 4 to 5.
    EXPECT_EQ(x.run("procedure Twice(var a: Double); begin a := a * 2; end;\n"
                    "begin Inc(qty); Twice(amount); end."),
              "ok");
    EXPECT_EQ(qty->Value, QVariant(5));
    EXPECT_EQ(amount->Value, QVariant(0.0));
}

TEST(ScriptHostExchange, HelperValueGoesThroughTheVariableValue)
{
    Fixture x;
    TFilterScriptPtr s = x.compile("begin\n  if VarIsNull(value) then value := 'none'\n  else value := value * 2;\nend.",
                                   "le helper \"code\" de Ventes.amount");
    // One compiled script serves all the cases, so value must be loaded anew for each run. The
    // result takes its type from the script's arithmetic: the text "3" becomes the integer 6, and
    // a currency of 0.5 becomes the double 1.0.
    const struct { QVariant in, out; } cases[] = {
        {QVariant(), QVariant(QStringLiteral("none"))},
        {QVariant(21), QVariant(42)},
        {QVariant(1.25), QVariant(2.5)},
        {QVariant::fromValue(TCurrency::fromDouble(0.5)), QVariant(1.0)},
        {QVariant(QStringLiteral("3")), QVariant(6)},
    };
    for (const auto &c : cases) {
        QVariant v = c.in;
        QString error;
        ASSERT_TRUE(RunHelperScript(*s, v, &error)) << error.toStdString();
        EXPECT_EQ(v, c.out) << c.in.toString().toStdString();
        // The result stays readable through CurrentHelperValue after the run has ended, not only
        // through the variable passed in.
        EXPECT_EQ(CurrentHelperValue(), c.out);
    }
    // A date stays a date.
    TFilterScriptPtr next = x.compile("begin value := value + 1; end.", "le helper \"code\" de Ventes.saledate");
    // 28 February 2024 is day 45350; adding 1 gives 45351, converted back to the 29th because the
    // value came in as a QDate.
    QVariant v = QDate(2024, 2, 28);
    ASSERT_TRUE(RunHelperScript(*next, v));
    EXPECT_EQ(v, QVariant(QDate(2024, 2, 29)));
}

TEST(ScriptHostRunControl, ReloadResaveAndTheCurrentZone)
{
    Fixture x;
    x.field(x.ventes, "title")->Value = QStringLiteral("parent");
    // Without OnReload, reload answers false and the zone stays.
    EXPECT_EQ(x.runOn(x.detail, "begin\n  if reload('Ventes', 1) then log('yes') else log('no');\n"
                                "  log(GetString('code'));\nend."),
              "ok");
    EXPECT_EQ(x.log.mid(x.log.size() - 2), QStringList({"no", ""}));
    QList<std::pair<QString, int>> reloads;
    // Stands in for a host that really reloads a record: it notes the request and changes the
    // title, so a read after reload shows whether the script sees the new values.
    x.e.OnReload = [&](TImporter *, TImpZone *z, int serial) {
        reloads.append({z->fname, serial});
        z->FindField("title")->Value = QStringLiteral("reloaded");
        return true;
    };
    QList<TImpZone *> resaved;
    x.e.OnResave = [&](TImporter *, TImpZone *z) { resaved.append(z); };
    x.log.clear();
    x.field(x.detail, "code")->Value = QStringLiteral("C");
    // 'ventes' matches no zone, so the callback is not called and code still reads "C" from
    // Detail. 'Ventes' matches and becomes the current zone, so title reads "reloaded" and code
    // reads empty, being a field of the child. The assignment to code still goes back to Detail,
    // on which the script was started, but resave acts on the current zone, Ventes.
    EXPECT_EQ(x.runOn(x.detail, "begin\n  if reload('ventes', 1) then log('unexpected');\n  log(GetString('code'));\n"
                                "  if reload('Ventes', 7) then log(GetString('title'));\n  log(GetString('code'));\n"
                                "  code := 'X';\n  resave;\nend."),
              "ok");
    EXPECT_EQ(x.log, QStringList({"C", "reloaded", ""})) << "zone names compare with their case; the reloaded zone stays current";
    EXPECT_EQ(reloads, (QList<std::pair<QString, int>>{{"Ventes", 7}}));
    EXPECT_EQ(resaved, QList<TImpZone *>({x.ventes}));
    // The change of current zone is not undone when the script ends; later code on the same engine
    // finds Ventes here.
    EXPECT_EQ(CurrentZone(), x.ventes);
    EXPECT_EQ(x.field(x.detail, "code")->Value, QVariant(QStringLiteral("X"))) << "written back to the script's own zone";
}

TEST(ScriptHostRunControl, AbortZoneAbortThisLineFatalAndAbortWholeFile)
{
    Fixture x;
    auto *other = x.zone("Other", nullptr, {});
    x.field(x.ventes, "title")->Value = QStringLiteral("kept");
    x.ventes->isvalid = true;
    // An empty name means the current zone. The zone is closed, excluded and made invalid, but its
    // values stay, unlike with AbortThisLine below.
    EXPECT_EQ(x.run("begin abortzone(''); end."), "ok");
    EXPECT_FALSE(x.ventes->isvalid);
    EXPECT_TRUE(x.ventes->ZoneIsExcluded);
    EXPECT_FALSE(x.ventes->isopen);
    EXPECT_EQ(x.field(x.ventes, "title")->Value, QVariant(QStringLiteral("kept"))) << "values kept";
    EXPECT_EQ(x.log.last(), "* Ventes.AbortZone()");
    EXPECT_EQ(x.run("begin abortzone('Other'); abortzone('other'); end."), "ok");
    EXPECT_TRUE(other->ZoneIsExcluded);
    // The call is logged before the zone is looked up, so the wrongly cased 'other' leaves two
    // lines: the call itself and the message that no such zone exists.
    EXPECT_EQ(x.log.mid(x.log.size() - 3),
              QStringList({"* Ventes.AbortZone(Other)", "* Ventes.AbortZone(other)", "* Ventes.AbortZone(other) : Zone inconnue !"}));

    // AbortThisLine drops the record of the zone and of its children, values shifted.
    x.ventes->isopen = x.detail->isopen = true;
    x.detail->fParent = x.ventes;
    x.ventes->fParent = x.ventes; // a zone naming itself as parent must not loop
    x.field(x.ventes, "title")->Value = QStringLiteral("dropped");
    x.field(x.detail, "units")->Value = 3;
    x.sales->Serial = 12;
    x.e.currligne = 40;
    x.log.clear();
    EXPECT_EQ(x.run("begin AbortThisLine; end."), "ok");
    EXPECT_EQ(x.log, QStringList({"D * sales.codeAbortThisLine (Line=40)", "D Serial-- 12 [codeAbortThisLine]"}));
    for (TImpZone *z : {x.ventes, x.detail}) {
        EXPECT_TRUE(z->IgnoreCurrentRec) << z->fname.toStdString();
        EXPECT_FALSE(z->isopen);
    }
    // Other is on the same level but is not a child of Ventes, so its record is kept:
    // AbortThisLine follows the parent links, not the level.
    EXPECT_FALSE(other->IgnoreCurrentRec);
    EXPECT_TRUE(impIsNull(x.field(x.ventes, "title")->Value));
    // Dropping the record moves the current values into OldValue and leaves the current ones Null,
    // so a later script can still read the dropped text through the ".old" suffix.
    EXPECT_EQ(x.field(x.ventes, "title")->OldValue, QVariant(QStringLiteral("dropped")));
    EXPECT_EQ(x.field(x.detail, "units")->OldValue, QVariant(3));

    // AbortWholeFile and Fatal set flags on the engine and log their text; the script itself ends
    // normally and run() says "ok". The debug call after Fatal below still executes. Only Fatal
    // sets FatalError.
    EXPECT_EQ(x.run("begin AbortWholeFile('stop here'); end."), "ok");
    EXPECT_TRUE(x.e.AbortFile);
    EXPECT_FALSE(x.e.FatalError);
    EXPECT_EQ(x.e.status_lasterror, "stop here");
    EXPECT_EQ(x.run("begin Fatal('broken'); debug('detail'); end."), "ok");
    EXPECT_TRUE(x.e.FatalError);
    EXPECT_EQ(x.log.mid(x.log.size() - 3), QStringList({"stop here", "broken", "D detail"}));
    // The level answers with the serial set above, 12, and its name is found without regard to
    // case. An unknown level gives 0 instead of failing.
    EXPECT_EQ(x.run("begin if GetLastSerial('SALES') = 12 then log('serial'); log(IntToStr(GetLastSerial('x'))); end."), "ok");
    EXPECT_EQ(x.log.mid(x.log.size() - 2), QStringList({"serial", "0"}));
}

TEST(ScriptHostLookups, TablesByExactNameKeysWithoutCase)
{
    Fixture x;
    // Table names must match exactly, so 'pays' counts as missing: a message is logged and -1
    // returned. A missing key in an existing table gives Null instead. Keys ignore case, so
    // setting 'FR' replaces the first entry and 'de' is added third, at position 2.
    EXPECT_EQ(x.run("begin\n"
                    "  log(IntToStr(lookup_count('Pays')));\n"
                    "  log(IntToStr(lookup_count('pays')));\n"
                    "  if Lookup_HasKey('Pays', 'fr') then log(Lookup_Get('Pays', 'fR'));\n"
                    "  if VarIsNull(Lookup_Get('Pays', 'DE')) then log('null');\n"
                    "  log(IntToStr(Lookup_Get('nothing', 'x')));\n"
                    "  Lookup_Set('Pays', 'de', 'Allemagne');\n"
                    "  Lookup_Set('Pays', 'FR', 33);\n"
                    "  log(Lookup_GetKey('Pays', 1) + '|' + Lookup_GetKey('Pays', 2) + '|' + Lookup_GetKey('Pays', 3) + '|');\n"
                    "  lookup_dump('Pays');\n"
                    "  lookup_clear('Pays');\n"
                    "  lookup_dump('Pays');\n"
                    "end."),
              "ok");
    // Positions run from 0 to 2 here. Asking for 3 logs the limit and gives an empty text, and
    // that line comes before "BE|de||" because the whole argument is built before log is called.
    EXPECT_EQ(x.log, QStringList({"2", "codeLookup_Count: Lookup table pays not found", "-1", "France", "null",
                                  "codeLookup_Get: Lookup table nothing not found", "-1",
                                  "Lookup_GetKey hors limite : [Pays] 3 (max=2)", "BE|de||", "FR = 33",
                                  "BE=x = Belgique", "de = Allemagne", "Lookup table Pays is empty"}));
    // The two ends differ: a position past the last entry is logged and the script goes on,
    // whereas a negative one makes the script fail.
    EXPECT_NE(x.run("begin log(Lookup_GetKey('Pays', -1)); end."), "ok") << "a negative position is an index error";
    x.log.clear();
    // No lookup call fails on a missing table; each logs a line under its own name. HasKey then
    // answers false and GetKey an empty text, which leaves the single "." as the last line.
    EXPECT_EQ(x.run("begin lookup_clear('x'); Lookup_Set('x', 'k', 1); lookup_dump('x');\n"
                    "  if not Lookup_HasKey('x', 'k') then log(Lookup_GetKey('x', 0) + '.'); end."),
              "ok");
    EXPECT_EQ(x.log, QStringList({"codeLookup_Clear: Lookup table x not found", "codeLookup_Set: Lookup table x not found",
                                  "codeLookup_Dump: Lookup table x not found", "codeLookup_HasKey: Lookup table x not found",
                                  "codeLookup_GetKey: Lookup table x not found", "."}));
}

TEST(ScriptHostRun, FileScriptsHaveNoCurrentZone)
{
    Fixture x;
    x.field(x.ventes, "title")->Value = QStringLiteral("zone value");
    x.field(x.ventes, "qty")->Value = 1;
    x.gstr = QStringLiteral("file.csv");
    // A zone is made current on purpose, so that the checks below prove RunFileScript clears it
    // instead of finding it empty by chance.
    SetCurrentZone(x.ventes);
    TFilterScriptPtr bof = x.compile("begin\n  log('[' + GetString('title') + ']' + GetString('%gstr') + FloatToStr(GetFloat('+rate')));\n"
                                     "  if IsNull('title') then log('null');\n  Lookup_Set('Pays', 'IT', 'Italie');\n"
                                     "  AbortThisLine; abortzone(''); resave;\n  PutInteger('qty', 5);\nend.",
                                     "BOF");
    QString error;
    int resaves = 0;
    // Resave is passed on even without a current zone, so an OnResave handler must be ready for a
    // null zone.
    x.e.OnResave = [&](TImporter *, TImpZone *z) { ++resaves; EXPECT_EQ(z, nullptr); };
    EXPECT_FALSE(RunFileScript(*bof, &error));
    EXPECT_EQ(error, "codePutInteger: qty not found at 6:3");
    EXPECT_EQ(x.log, QStringList({"[]file.csv1.5", "null"}));
    EXPECT_EQ(x.e.LookupTables[0]->GetValue("it"), QVariant(QStringLiteral("Italie")));
    EXPECT_EQ(resaves, 1);
    EXPECT_EQ(CurrentZone(), nullptr);
    EXPECT_FALSE(x.ventes->IgnoreCurrentRec);
    EXPECT_FALSE(x.ventes->ZoneIsExcluded);
    EXPECT_EQ(x.field(x.ventes, "qty")->Value, QVariant(1));
}

TEST(ScriptHostRun, RegularExpressionsAndTheirOptions)
{
    Fixture x;
    // With empty options the dot matches a line feed, #10. Giving 'i' replaces that default
    // instead of adding to it, so 'a.b' no longer matches across the line. In replacements \3 and
    // $1 both name groups, and $$ stands for one dollar sign.
    EXPECT_EQ(x.run("begin\n"
                    "  if TestRegex('Abc', '^a', 'i') then log('i');\n"
                    "  if not TestRegex('Abc', '^a', '') then log('case');\n"
                    "  if TestRegex('a'#10'b', 'a.b', '') then log('dotall');\n"
                    "  if not TestRegex('a'#10'b', 'a.b', 'i') then log('dot');\n"
                    "  log(ReplaceRegex('2024-03-01', '(\\d+)-(\\d+)-(\\d+)', '\\3/\\2/$1', ''));\n"
                    "  log(ReplaceRegex('aXa', 'a', '[$$]', 'i'));\n"
                    "end."),
              "ok");
    EXPECT_EQ(x.log, QStringList({"i", "case", "dotall", "dot", "01/03/2024", "[$]X[$]"}));
}

// Helpers and scripts share one replacement rule: a second digit only when the pattern has that many
// groups (they once split on "$10" against nine groups that took part), a group that took no part
// gives nothing, a malformed "${...}" stays as written (one of them read "${-1}" as a group).
TEST(ScriptHostRun, ReplacementGroupsReadTheSameInHelpersAndScripts)
{
    struct Case { const char *pattern, *subject, *replacement, *expected; };
    // With ten groups "$10" is group 10; with nine it is group 1 followed by "0", giving "a0".
    // Braces fix the number, so "${10}" beyond the groups gives nothing, while "$99" is group 9
    // followed by "9", giving "i9". "${1}0" is the way to put a digit after group 1. The last row
    // has empty matches, which must neither loop nor lose the letters.
    const Case cases[] = {
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)?", "abcdefghi", "[$10|${-1}]", "[|${-1}]"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)?", "abcdefghij", "$10\\10${10}", "jjj"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)", "abcdefghi", "$10", "a0"},        // nine groups: "$1" then "0"
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)", "abcdefghi", "${10}|$99", "|i9"},  // beyond the groups: nothing
        {"(\\d+)-(\\d+)", "12-34 5-6", "$2/\\1", "34/12 6/5"},
        {"(\\d+)-(\\d+)", "12-34", "${1}0|$0|\\0", "120|12-34|12-34"},
        {"(\\d+)-(\\d+)", "12-34", "$$1\\\\|$|\\", "$1\\|$|\\"},
        {"(\\d+)", "7", "${x}${}${1|${+1}$a\\q", "${x}${}${1|${+1}$a\\q"},
        {"(x)?y", "y", "<$1>", "<>"},
        {"a", "", "b", ""},
        {"\\s*", "a b", "", "ab"},
    };
    for (const Case &c : cases) {
        const QString pattern = QString::fromUtf8(c.pattern), subject = QString::fromUtf8(c.subject),
                      replacement = QString::fromUtf8(c.replacement), expected = QString::fromUtf8(c.expected);
        // The option matches what ReplaceRegex uses when its options text is empty, so both routes
        // run the same expression.
        const QRegularExpression re(pattern, QRegularExpression::DotMatchesEverythingOption);
        EXPECT_EQ(TImportRun::RegexReplace(subject, re, replacement), expected) << c.pattern << " " << c.replacement;
        // Doubling the quotes makes a text valid inside a script literal. The three texts are then
        // inserted by one arg() call, which does not search inserted text for further %1 markers.
        const auto quoted = [](QString s) { return u'\'' + s.replace(u'\'', QStringLiteral("''")) + u'\''; };
        // A new fixture for each case, so that the log holds exactly the one line compared below.
        Fixture x;
        EXPECT_EQ(x.run(QStringLiteral("begin log(ReplaceRegex(%1, %2, %3, '')); end.")
                            .arg(quoted(subject), quoted(pattern), quoted(replacement))),
                  "ok");
        EXPECT_EQ(x.log, QStringList{expected}) << c.pattern << " " << c.replacement;
    }
}

// A pattern that backtracks past the engine's match limit is an error naming it, not a "no match".
TEST(ScriptHostRun, MatchLimitIsAnErrorNotANoMatch)
{
    Fixture x;
    // Forty letters a can be split between the nested repeats in a huge number of ways, and the
    // final b makes each one fail at $. The script must stop with an error before it reaches log,
    // which the empty log proves.
    const QString error = x.run(QStringLiteral("begin if not TestRegex('%1', '(a+)+$|a!', '') then log('no match'); end.")
                                    .arg(QString(40, u'a') + u'b'));
    EXPECT_TRUE(error.contains(QStringLiteral("\"(a+)+$|a!\""))) << error.toStdString();
    EXPECT_TRUE(x.log.isEmpty());
    const QRegularExpression re(QStringLiteral("(a+)+$|a!"));
    EXPECT_THROW(TImportRun::RegexReplace(QString(40, u'a') + u'b', re, QString()), EImporterException);
    EXPECT_THROW(TImportRun::Matches(re, QString(40, u'a') + u'b'), EImporterException);
}

// --- Through the import run ------------------------------------------------------------------------------

#include <QTemporaryDir>

namespace {

// RunFixture puts its body into the fourth line of the OnPost script, which fixes the positions in
// expected messages. OnOpen records the title as read from the file, before OnPost extends it. The
// helper doubles the amount after it is read, and on_bof and on_eof look at the table before and
// after the rows.
const char *const kRunFilter = R"(<?xml version="1.0" encoding="UTF-8"?>
<tarselsalesfilter>
  <filter type="csv" delim=";"/>
  <lookups><lookup name="Seen" valuetype="integer"/></lookups>
  <zones>
    <zone name="Ventes" level="sales" col="1">
      <field name="title" col="1"/>
      <field name="amount" col="2">
        <helper type="code" when="afterread"><![CDATA[begin
  if not VarIsNull(value) then value := value * 2;
end.]]></helper>
      </field>
      <field name="qty" col="3"/>
      <newrec><condition type="always"/></newrec>
      <onopen>begin Lookup_Set('Seen', title, 1); end.</onopen>
      <onpost><![CDATA[begin
  title := title + ' / ' + GetString('%filename');
  if qty = 0 then PutInteger('qty', lookup_count('Seen'));
  %BODY%
end.]]></onpost>
    </zone>
    <on_bof>begin log('bof ' + IntToStr(lookup_count('Seen'))); end.</on_bof>
    <on_eof>begin lookup_dump('Seen'); end.</on_eof>
  </zones>
</tarselsalesfilter>
)";

struct RunFixture
{
    // The directory and the CSV file in it are deleted with the fixture, so the import has to run
    // while the fixture lives.
    QTemporaryDir dir;
    TImporter e;
    QStringList log;
    QList<QStringList> posted;

    explicit RunFixture(const QString &body)
    {
        // The level and its three fields are defined before the filter is loaded, because the
        // filter and its scripts refer to them by name.
        TImpLevel *sales = e.AddLevel(nullptr, QStringLiteral("sales"));
        e.AddFieldDef(sales, QStringLiteral("title"), iftString, QStringLiteral("title"), 0);
        e.AddFieldDef(sales, QStringLiteral("amount"), iftFloat, QStringLiteral("amount"), 0);
        e.AddFieldDef(sales, QStringLiteral("qty"), iftInteger, QStringLiteral("qty"), 0);
        InstallFilterScriptHost(e);
        e.LoadFilterFromData(QString::fromUtf8(kRunFilter).replace(QStringLiteral("%BODY%"), body).toUtf8(),
                             QStringLiteral("run.tarselsalesfilter"));
        QFile f(dir.filePath(QStringLiteral("sales.csv")));
        f.open(QIODevice::WriteOnly);
        // The amount uses a decimal comma, and the second row has no third column. Its qty is
        // therefore empty and reads as 0 in the script, which triggers the PutInteger branch.
        f.write("A;1,5;2\nB;2;\n");
        // Closed before the import starts, so the buffered rows are on disk when the engine opens
        // the file.
        f.close();
        e.AddFileName(f.fileName());
    }

    impProcessResultStatus run()
    {
        // Debug messages are dropped here, unlike in Fixture. The last callback copies the values
        // as text while the zone is being posted, because the zone's fields serve again for the
        // next row.
        return e.DoImport(false, 0, [this](TImporter *, const QString &m, bool debug, int) { if (!debug) log << m; }, {},
                          [this](TImporter *, TImpZone *z) {
                              QStringList row;
                              for (TImpZoneField *f : z->fFields)
                                  row << f->fFieldDef->fname + u'=' + ValueToText(f->Value);
                              posted << row;
                          });
    }
};

} // namespace

TEST(ScriptHostImport, ScriptsRunAtTheirMomentsOfTheRun)
{
    RunFixture x(QString{});
    EXPECT_EQ(x.run(), prsOk) << x.log.join(u'\n').toStdString();
    // Row A: 1.5 doubled gives 3, and qty 2 comes from the file. Row B: 2 doubled gives 4, and its
    // missing qty is replaced by the number of titles recorded so far, A and B, so the same 2 has
    // another source.
    EXPECT_EQ(x.posted, (QList<QStringList>{{"title=A / sales.csv", "amount=3", "qty=2"},
                                           {"title=B / sales.csv", "amount=4", "qty=2"}}));
    // The table is declared by the filter but still empty when the file starts. The entries "A =
    // 1" and "B = 1" come from the dump at the end of the file.
    EXPECT_TRUE(x.log.contains("bof 0"));
    EXPECT_TRUE(x.log.contains("A = 1"));
    EXPECT_TRUE(x.log.contains("B = 1"));
}

TEST(ScriptHostImport, AFailingScriptIsLoggedAndAnEndlessLoopEndsTheRun)
{
    RunFixture failing(QStringLiteral("PutFloat('nothing', 1);"));
    EXPECT_EQ(failing.run(), prsOk);
    EXPECT_TRUE(failing.log.contains("codePutFloat: nothing not found at 4:3")) << failing.log.join(u'\n').toStdString();
    EXPECT_EQ(failing.posted.size(), 2);

    RunFixture endless(QStringLiteral("while true do ;"));
    // The endless loop is not handled like a failing script: it comes out of DoImport as an
    // exception. OnPost runs before the row is handed to the posting callback, so nothing has been
    // posted.
    const QString m = failure([&] { endless.run(); });
    EXPECT_TRUE(m.startsWith("Boucle sans fin pour la zone Ventes.OnPost")) << m.toStdString();
    EXPECT_TRUE(endless.posted.isEmpty());
}

// A new engine runs filter scripts without its host having to plug anything in.
TEST(ScriptHostDefault, NewEngineCompilesRealScripts)
{
    TImporter e;
    // The recording compiler keeps a script's text without making it runnable. The null cast shows
    // that a new engine has another compiler, and the next line shows that it really rejects a
    // malformed text.
    EXPECT_EQ(dynamic_cast<TRecordingScriptCompiler *>(e.ScriptCompiler()), nullptr);
    EXPECT_THROW(e.CompileFilterScript(QStringLiteral("BOF"), QStringLiteral("begin x := ; end.")), EImporterException);
}
