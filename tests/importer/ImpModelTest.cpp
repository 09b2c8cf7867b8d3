// The engine's model: registration, lookups, list searches, record closing, validity, cloning, and the
// sales level that the sales import registers.

#include "importer/brellImporter.h"
#include "imports/SalesLevel.h"

#include <gtest/gtest.h>

namespace {

// Checks the importer's model by building small importers in memory and reading their public
// members back, with no file loaded. The tests build their own objects, so nothing passes from one
// to the next. Those on zones start from Fixture, which supplies a level with two field
// definitions, and then add zones and zone fields by hand. Refusals are compared through
// messageOf, which runs a callable and gives the text of the EImporterException it raised, or "(no
// error)" when it returns normally. An exception of another type goes through it and fails the
// test. The last test registers the sales level on a plain importer.
std::string messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EImporterException &e) {
        return e.message().toStdString();
    }
    return "(no error)";
}

TEST(TImporter, CreationDefaults)
{
    TImporter e;
    EXPECT_EQ(e.MaxHeader, 20);
    EXPECT_EQ(e.Engine, eeFileRead);
    EXPECT_EQ(e.xlsEngine, eeCx);
    EXPECT_EQ(e.Encoding, QStringLiteral("UTF8"));
    EXPECT_EQ(e.FileType, ftExcel);
    EXPECT_EQ(e.MaxLigne, -100);
    EXPECT_EQ(e.currligne, -1);
    EXPECT_EQ(e.FirstLineNumberAfterHeaders, -1);
    EXPECT_EQ(e.zsr_lastlinenumber, -1);
    EXPECT_EQ(e.status_lastresult, prsOk);
    // A new importer is not empty: it already holds one level and one global. What a caller
    // registers therefore starts at index 1 in both lists.
    ASSERT_EQ(e.Levels.Count(), 1);
    EXPECT_EQ(e.Levels[0]->fname, QStringLiteral("none"));
    ASSERT_EQ(e.GlobalFields.Count(), 1);
    EXPECT_EQ(e.GlobalFields[0]->fname, QStringLiteral("currentlinenumber"));
    EXPECT_FALSE(e.GlobalFields[0]->IsVariant);
    // std::get throws unless the storage is held as an int pointer, so this checks the kind of
    // storage as well as the address. The global points straight at currligne, so reading it gives
    // the current line number without a copy to refresh.
    EXPECT_EQ(std::get<int *>(e.GlobalFields[0]->fValuePtr), &e.currligne);
}

TEST(TImporter, RegistrationRules)
{
    TImporter e;
    // The name is taken from creation on, by the level the importer registers itself.
    EXPECT_EQ(messageOf([&] { e.AddLevel(nullptr, "none"); }), "Le niveau \"none\" existe déjà");
    TImpLevel *upper = nullptr;
    // Assigned inside the lambda, so a refusal would leave upper null and the parent check below
    // would show it.
    EXPECT_EQ(messageOf([&] { upper = e.AddLevel(nullptr, "None"); }), "(no error)") << "level names keep their case";
    TImpLevel *child = e.AddLevel(upper, "lines");
    EXPECT_EQ(child->fParent, upper);
    EXPECT_EQ(e.Levels.FindLevel("Lines"), nullptr);
    EXPECT_EQ(e.Levels.FindLevel("lines"), child);

    // Field names, unlike level names, are folded to lower case when registered. "AMOUNT" then
    // collides with this one, and the message quotes the folded name.
    TImpFieldDef *d = e.AddFieldDef(child, "Amount", iftFloat, QStringLiteral("montant"), 0);
    EXPECT_EQ(d->fname, QStringLiteral("amount"));
    EXPECT_TRUE(d->IsStorable());
    EXPECT_EQ(messageOf([&] { e.AddFieldDef(child, "AMOUNT", iftFloat, static_cast<void *>(nullptr), 0); }),
              "Champ amount dupliqué");
    int handle = 0;
    // A field is storable through a column name or through a non-null link: amount has the first,
    // qty the second, and tmp has neither.
    EXPECT_TRUE(e.AddFieldDef(child, "qty", iftInteger, &handle, 0)->IsStorable());
    EXPECT_FALSE(e.AddFieldDef(child, "tmp", iftString, static_cast<void *>(nullptr), 0)->IsStorable());
    EXPECT_EQ(e.FieldDefs.findByName("QTY")->fFieldLink, &handle);

    // fv starts with a text to show that registration overwrites whatever the caller's storage
    // held.
    QVariant fv = QStringLiteral("old"), sv, iv, bv, dv;
    e.AddGlobalField("Rate", iftFloat, &fv);
    // The type is checked before the value because value<TCurrency>() gives a default TCurrency
    // when the content cannot be converted. The next line alone would pass on wrong content.
    EXPECT_EQ(fv.metaType(), QMetaType::fromType<TCurrency>()) << "a float global starts as currency 0";
    EXPECT_EQ(fv.value<TCurrency>(), TCurrency());
    e.AddGlobalField("s", iftString, &sv);
    EXPECT_EQ(sv, QVariant(QString()));
    e.AddGlobalField("i", iftInteger, &iv);
    EXPECT_EQ(iv, QVariant(0));
    e.AddGlobalField("b", iftBoolean, &bv);
    EXPECT_EQ(bv, QVariant(false));
    e.AddGlobalField("d", iftDate, &dv);
    // A date global starts as the integer 0, not as a QDate, so code reading it before a date is
    // set must expect a number.
    EXPECT_EQ(dv, QVariant(0));
    double plain = 5;
    // Plain storage is reset like a variant: 5 becomes 0. It has to match the declared type, which
    // the int given for a text global below does not.
    e.AddGlobalField("p", iftFloat, &plain);
    EXPECT_EQ(plain, 0.0);
    EXPECT_EQ(messageOf([&] { e.AddGlobalField("RATE", iftFloat, &fv); }), "Champ global rate dupliqué");
    int wrong = 0;
    EXPECT_NE(messageOf([&] { e.AddGlobalField("w", iftString, &wrong); }), "(no error)")
        << "a plain storage of another type is refused";
    EXPECT_EQ(e.GlobalFields.findByName("rAtE")->fname, QStringLiteral("rate"));
}

TEST(TImpLookupTable, CaseInsensitiveKeysKeepTheirPlace)
{
    TImpLookupTable t;
    t.SetValue("Écoute", 1);
    t.SetValue("dl", 2);
    // Folding here goes beyond ASCII, so this meets the first key. The value goes from 1 to 3,
    // while the entry keeps index 0 and the spelling it was first added with.
    t.SetValue("ÉCOUTE", 3);
    ASSERT_EQ(t.GetCount(), 2);
    EXPECT_EQ(t.FList[0].first, QStringLiteral("Écoute"));
    EXPECT_EQ(t.GetValue("écoute"), QVariant(3));
    EXPECT_EQ(t.IndexOf("DL"), 1);
    EXPECT_TRUE(impIsNull(t.GetValue("absent")));
    EXPECT_EQ(t.IndexOf("absent"), -1);
    EXPECT_EQ(t.IndexOf("d"), -1) << "a prefix is not the key";
    // Folding beyond ASCII can meet an ASCII key: the Kelvin sign and the long s.
    t.SetValue(QString(QChar(0x212A)) + "m", 4);
    t.SetValue("ba\u017F", 5);
    // The replaced key added no entry, so the two new ones take indexes 2 and 3 after "Écoute" and
    // "dl".
    EXPECT_EQ(t.IndexOf("KM"), 2);
    EXPECT_EQ(t.GetValue("bAs"), QVariant(5));
    t.Clear();
    EXPECT_EQ(t.GetCount(), 0);
}

// Members are initialized in the order they are declared: the importer has to come first, then the
// level, because the definitions below are registered on both. Moving e down would use it before
// it is built.
struct Fixture
{
    TImporter e;
    TImpLevel *sales = e.AddLevel(nullptr, "sales");
    TImpFieldDef *title = e.AddFieldDef(sales, "title", iftString, QStringLiteral("title"), 100);
    TImpFieldDef *amount = e.AddFieldDef(sales, "amount", iftFloat, QStringLiteral("montant"), 0);

    // Sets only the name and the level. A test that calls CheckValidity gives fStart itself, since
    // the start takes part in the result.
    TImpZone *zone(const QString &name)
    {
        auto *z = e.Zones.Add(new TImpZone(&e));
        z->fname = name;
        z->fLevel = sales;
        return z;
    }
    // Puts a field in the state it has once its header is found. The start goes to both members:
    // fStart is the working column, and fOriginalStart is what a reset brings back.
    TImpZoneField *field(TImpZone *z, TImpFieldDef *d, int start)
    {
        auto *f = z->fFields.Add(new TImpZoneField);
        f->fFieldDef = d;
        f->fZone = z;
        f->fOriginalStart = start;
        f->fStart = start;
        f->ghfound = true;
        return f;
    }
};

TEST(TImpZoneList, AsciiCaseOnly)
{
    Fixture fx;
    TImpZone *z = fx.zone(QStringLiteral("Détail"));
    // "TAIL" folds to "tail" and the é is the same on both sides. With É the names differ,
    // although the lookup table above would treat those two letters as equal.
    EXPECT_EQ(fx.e.Zones.FindZoneByName(QStringLiteral("DéTAIL")), z);
    EXPECT_EQ(fx.e.Zones.FindZoneByName(QStringLiteral("DÉTAIL")), nullptr) << "accented letters must match exactly";
    fx.field(z, fx.title, 1);
    EXPECT_NE(z->FindField("TITLE"), nullptr);
    EXPECT_EQ(z->FindField("titre"), nullptr);
}

TEST(TImpZone, CloseRecordKeepsLastNonEmpty)
{
    Fixture fx;
    TImpZone *z = fx.zone("V");
    TImpZoneField *t = fx.field(z, fx.title, 1);
    TImpZoneField *a = fx.field(z, fx.amount, 2);
    t->Value = QStringLiteral("Song");
    a->Value = 0.0;
    z->isopen = true;
    // Closing moves each Value to OldValue and leaves Value null for the next record. The last
    // non-empty value is kept apart from OldValue.
    z->CloseRecord(false);
    EXPECT_FALSE(z->isopen);
    EXPECT_EQ(t->OldValue, QVariant(QStringLiteral("Song")));
    EXPECT_EQ(t->LastNonEmptyValue(), QVariant(QStringLiteral("Song")));
    EXPECT_EQ(a->LastNonEmptyValue(), QVariant(0.0)) << "0 is a value, only Null and empty text are not";
    EXPECT_TRUE(impIsNull(t->Value));

    // OldValue follows the record even when the text is empty, so from here on the two memories
    // differ: OldValue is empty while the last non-empty value is still "Song".
    t->Value = QString();
    // isopen is already false here, yet the values are moved all the same: closing does not depend
    // on the flag.
    z->CloseRecord(false);
    EXPECT_EQ(t->OldValue, QVariant(QString()));
    EXPECT_EQ(t->LastNonEmptyValue(), QVariant(QStringLiteral("Song"))) << "an empty text does not replace it";
    a->Value = QVariant();
    z->CloseRecord(false);
    EXPECT_EQ(a->LastNonEmptyValue(), QVariant(0.0)) << "nor does Null";
    EXPECT_EQ(t->LastNonEmptyValue(), QVariant(QStringLiteral("Song")));

    // Three records in a row, then OldValue cleared by a reset: the last non-empty value stays.
    for (const char *title : {"One", "Two", "Three"}) {
        t->Value = QString::fromLatin1(title);
        z->CloseRecord(false);
    }
    EXPECT_EQ(t->LastNonEmptyValue(), QVariant(QStringLiteral("Three")));
    t->ResetRunTimeData();
    EXPECT_TRUE(impIsNull(t->OldValue));
    EXPECT_EQ(t->LastNonEmptyValue(), QVariant(QStringLiteral("Three")));

    t->Value = QStringLiteral("Kept");
    z->isopen = true;
    // With true the record is closed but Value stays in place instead of being cleared.
    z->CloseRecord(true);
    EXPECT_FALSE(z->isopen);
    EXPECT_EQ(t->Value, QVariant(QStringLiteral("Kept")));
}

TEST(TImpZone, CheckValidity)
{
    Fixture fx;
    std::vector<QString> log;
    fx.e.OnLog = [&](TImporter *, const QString &m, bool, int) { log.push_back(m); };

    TImpZone *z = fx.zone("V");
    // A start above 0 is set first, so that the results below come from the fields. The zone at
    // the end of the test shows that a start of 0 is refused by itself.
    z->fStart = 3;
    fx.field(z, fx.title, 0);
    fx.field(z, fx.amount, 0);
    z->CheckValidity();
    EXPECT_FALSE(z->isvalid) << "a zone whose fields all have no column";

    // One field with a column is enough: title is still at 0 and only amount gets column 4.
    z->fFields[1]->fStart = 4;
    z->CheckValidity();
    EXPECT_TRUE(z->isvalid);

    z->fFields[1]->ghfound = false;
    z->CheckValidity();
    EXPECT_FALSE(z->isvalid) << "a header not found";
    z->fFields[1]->Optional = true;
    z->CheckValidity();
    EXPECT_TRUE(z->isvalid) << "unless the field is optional";

    // An excluding field acts once it has a column. Title carries 2 here, so the zone becomes
    // invalid although its other field passes.
    z->fFields[0]->fStart = 2;
    z->fFields[0]->fExcludeZone = true;
    z->CheckValidity();
    EXPECT_FALSE(z->isvalid);
    EXPECT_TRUE(z->ZoneIsExcluded);
    // The earlier refusals logged nothing: only the exclusion leaves a message.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], QStringLiteral("Zone V : le champ title exclut la zone"));

    // This zone has neither fields nor a start of its own, which shows that its level is looked at
    // ahead of the other conditions.
    TImpZone *none = fx.zone("N");
    none->fLevel = fx.e.LevelNone();
    none->CheckValidity();
    EXPECT_TRUE(none->isvalid) << "level none is always valid";

    TImpZone *low = fx.zone("L");
    low->fStart = 0;
    fx.field(low, fx.title, 1);
    low->CheckValidity();
    EXPECT_FALSE(low->isvalid);
    low->fStart = 1;
    // The flag belongs to the importer, not to the zone, so it is set last: the zones checked
    // before it would be affected too.
    fx.e.AbortTab = true;
    low->CheckValidity();
    EXPECT_FALSE(low->isvalid);
}

TEST(TImpZone, ResetRunTimeData)
{
    Fixture fx;
    TImpZone *z = fx.zone("V");
    // The original start is -1 and the working one is moved to 7 below, as if a header had been
    // found there. The reset must return to -1, or the column of one tab would serve for the next.
    TImpZoneField *f = fx.field(z, fx.title, -1);
    f->fghregex = QStringLiteral("^Titre");
    f->fIsActiveCol = QStringLiteral("amount+2");
    f->fStart = 7;
    f->Value = QStringLiteral("x");
    z->ZoneIsActive = false;
    z->ZoneIsExcluded = true;
    z->ResetRunTimeData(ireNewTab);
    // The helper set ghfound to true. A field located by a header expression has to be searched
    // again in the new tab.
    EXPECT_FALSE(f->ghfound);
    EXPECT_EQ(f->fStart, -1);
    EXPECT_EQ(f->fIsActiveStart, -2);
    EXPECT_TRUE(impIsNull(f->Value));
    EXPECT_TRUE(z->ZoneIsActive);
    EXPECT_FALSE(z->ZoneIsExcluded);
}

TEST(TImpZone, CloneFromSharesScriptsAndRepointsFields)
{
    Fixture fx;
    TImpZone *src = fx.zone("Detail");
    src->OnPostProg = std::make_shared<TFilterScript>("p", "begin end.");
    TImpZoneField *a = fx.field(src, fx.amount, 2);
    // The next four attributes are set to non-default values to show which ones a clone takes
    // over: only the sticky flag does.
    a->fSaveRegex = QStringLiteral(".");
    a->fExcludeZone = true;
    a->keepcrlf = true;
    a->fIsSticky = true;
    TImpZoneField *t = fx.field(src, fx.title, 3);
    auto *h = t->fHelpers.Add(new TImpHelper);
    h->fType = htConcat;
    h->fParentZoneField = t;
    // A helper that refers to a sibling field is the delicate case: its pointer has to be
    // translated, not copied.
    h->fSecondZoneField = a;
    auto *c = src->fNewrecConditions.Add(new TImpNewrecCondition);
    c->fType = nrctChange;
    c->fField = t;

    TImpZone *clone = fx.zone("x");
    clone->CloneFrom(src, true);
    EXPECT_EQ(clone->fname, QStringLiteral("*clone of Detail*"));
    EXPECT_TRUE(clone->fIsClone);
    // Shared pointers are equal when they hold the same object, so the script is shared and not
    // duplicated.
    EXPECT_EQ(clone->OnPostProg, src->OnPostProg);
    ASSERT_EQ(clone->fFields.Count(), 2);
    TImpZoneField *ca = clone->fFields[0], *ct = clone->fFields[1];
    EXPECT_TRUE(ca->fSaveRegex.isEmpty());
    EXPECT_FALSE(ca->fExcludeZone);
    EXPECT_FALSE(ca->keepcrlf);
    EXPECT_TRUE(ca->fIsSticky);
    ASSERT_EQ(ct->fHelpers.Count(), 1);
    EXPECT_EQ(ct->fHelpers[0]->fParentZoneField, ct);
    // The pointer leads to the clone's own amount field. Had it been copied as it was, the clone's
    // helper would work on the source zone's values.
    EXPECT_EQ(ct->fHelpers[0]->fSecondZoneField, ca);
    ASSERT_EQ(clone->fNewrecConditions.Count(), 1);
    EXPECT_EQ(clone->fNewrecConditions[0]->fField, ct);

    TImpZone *bare = fx.zone("y");
    // The second argument governs the helpers only: the new record conditions are copied either
    // way.
    bare->CloneFrom(src, false);
    EXPECT_EQ(bare->fFields[1]->fHelpers.Count(), 0);
    EXPECT_EQ(bare->fNewrecConditions.Count(), 1);
}

TEST(SalesLevel, DefinitionsAndGlobals)
{
    TImporter e;
    TSalesGlobals g;
    g[5] = 42;
    TImpLevel *sales = RegisterSalesLevel(e, g);
    EXPECT_EQ(sales->fname, QStringLiteral("sales"));
    EXPECT_EQ(sales->fParent, nullptr);
    // The count fixes the order too: index 0 is the first definition and index 58 the last, so one
    // inserted in between shows up here.
    ASSERT_EQ(e.FieldDefs.Count(), 59);
    EXPECT_EQ(e.FieldDefs[0]->fname, QStringLiteral("skipstr1"));
    EXPECT_EQ(e.FieldDefs[58]->fname, QStringLiteral("flt10"));
    struct Expect { const char *name; impFieldType type; const char *column; int max; };
    // Rows are name, type, column and maximum length. The empty column marks work fields that go
    // to no column, and a length of 0 is what the types other than text carry.
    const Expect expects[] = {
        {"idrelease", iftInteger, "idsupport", 0}, {"title", iftString, "title", 100},
        {"country", iftString, "country_text", 40}, {"saledate", iftDate, "datevente", 0},
        {"units", iftInteger, "qte", 0},           {"amount", iftFloat, "montant", 0},
        {"issync", iftBoolean, "issynchro", 0},     {"offer_text", iftString, "offer_text", 200},
        {"iddealertype", iftInteger, "idtypedistributeur", 0}, {"ratepaid", iftFloat, "ratepaid", 0},
        {"skipstr2", iftString, "", 0},             {"int3", iftInteger, "", 0},
        {"str10", iftString, "", 0},
    };
    for (const auto &x : expects) {
        const TImpFieldDef *d = e.FieldDefs.findByName(x.name);
        // ASSERT ends the test on a missing name, before the pointer is used below.
        ASSERT_NE(d, nullptr) << x.name;
        EXPECT_EQ(d->ftype, x.type) << x.name;
        EXPECT_EQ(d->fFieldName, QString::fromLatin1(x.column)) << x.name;
        EXPECT_EQ(d->fMaxLength, x.max) << x.name;
        EXPECT_EQ(d->flevel, sales) << x.name;
    }
    ASSERT_EQ(e.GlobalFields.Count(), 17) << "currentlinenumber and the 16 sales globals";
    EXPECT_EQ(e.GlobalFields[1]->fname, QStringLiteral("gstr1"));
    EXPECT_EQ(e.GlobalFields[16]->fname, QStringLiteral("gflt10"));
    EXPECT_EQ(g[0], QVariant(QString()));
    EXPECT_EQ(g[5], QVariant(0)) << "registration resets the globals";
    EXPECT_EQ(g[6].metaType(), QMetaType::fromType<TCurrency>());
    // The importer's own global takes index 0, so g[i] is global i + 1: g[6] is global 7. The
    // address is compared because the import works on the caller's array itself.
    EXPECT_EQ(std::get<QVariant *>(e.GlobalFields[7]->fValuePtr), &g[6]);
    // A second registration on the same importer stops at the level name.
    EXPECT_EQ(messageOf([&] { RegisterSalesLevel(e, g); }), "Le niveau \"sales\" existe déjà");
}

} // namespace
