// The list templates editor against the installed schema: what the user does in it reaches
// listtemplates and ltfields at once, and a list opened with the template shows those columns.
#include "catalogue/ListTemplatesEditor.h"
#include "catalogue/slh_Annuaire.h"
#include "catalogue/slh_titres.h"
#include "platform/messages/Messages.h"
#include "tests/support/TestDb.h"

#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

struct Fixture
{
    testdb::TestDatabase db;
    pg::PgConnection c{pg::PgSettings::fromConninfo(db.conninfo())};
    Fixture()
    {
        c.setSearchPath(QStringLiteral("tarsel,public"));
        c.open();
    }
    int defaultId(const char *table)
    {
        return c.selectValue(QStringLiteral("SELECT idlisttemplate FROM listtemplates WHERE name='default' AND maintable=:t"),
                             pg::PgParams({QStringLiteral("t")}, {QString::fromLatin1(table)})).toInt();
    }
    QStringList storedFields(int id)
    {
        const pg::PgResult r = c.exec(QStringLiteral("SELECT fieldname FROM ltfields WHERE idlisttemplate=:id ORDER BY idltfield"),
                                      pg::PgParams({QStringLiteral("id")}, {id}));
        QStringList out;
        for (int i = 0; i < r.rowCount(); ++i)
            out << r.text(i, 0);
        return out;
    }
    std::unique_ptr<TFListTemplatesEditor> titlesEditor(int focusId, bool showList = true)
    {
        return std::make_unique<TFListTemplatesEditor>(nullptr, c, QStringLiteral("titres"), QStringLiteral("Titres"),
                                                       QStringLiteral("titres"), QStringLiteral("slh_titres"),
                                                       TSmartListHelper_Titres::CreateSLTable, focusId, showList);
    }
    // The column names a titles list shows with the template, in their order.
    QStringList listColumns(int id)
    {
        TfrmSmartList frame([this]() -> pg::PgConnection & { return c; });
        frame.setBackgroundLoading(false);
        frame.SetupList(id, TSmartListHelper_Titres::CreateSLTable(), QStringLiteral("t"),
                        QStringLiteral("Software\\Brell\\Tarsel\\TestTemplates"), TSmartListHelper_Titres::AddFieldCallback,
                        nullptr, nullptr, QStringLiteral("slh_titres"));
        QStringList out;
        for (int col = 0; col < frame.GList->model()->dataColumnCount(); ++col)
            out << frame.GList->model()->data().def(col).name;
        return out;
    }
};

} // namespace

TEST(ListTemplatesEditor, CreateTickRenameAndTheListShowsThoseColumns)
{
    TARSEL_REQUIRE_DB();
    Fixture f;
    ui::ScopedRecordingMessages msgs;
    auto ed = f.titlesEditor(f.defaultId("titres"));
    EXPECT_EQ(ed->windowTitle(), QStringLiteral("List templates for Titres"));
    EXPECT_EQ(ed->focusedTemplateId(), f.defaultId("titres"));
    EXPECT_EQ(ed->primarykey, QStringLiteral("idtitre"));
    // nice names: the catalogue's long text in the current language, else the field name
    EXPECT_EQ(ed->niceNameOf(QStringLiteral("nbcontrats")), QStringLiteral("Nb de contrats"));
    EXPECT_EQ(ed->niceNameOf(QStringLiteral("nomprojet")), QStringLiteral("Nom du projet"));
    EXPECT_EQ(ed->niceNameOf(QStringLiteral("isrc")), QStringLiteral("isrc"));

    // a new template holds exactly the key field, stored with the window's two table names
    const int id = ed->InsertTemplate();
    ASSERT_GT(id, 0);
    EXPECT_EQ(ed->focusedTemplateId(), id);
    EXPECT_EQ(f.storedFields(id), QStringList{QStringLiteral("idtitre")});
    const pg::PgResult row = f.c.exec(QStringLiteral("SELECT maintable, virtualtablename, name FROM listtemplates WHERE idlisttemplate=:id"),
                                      pg::PgParams({QStringLiteral("id")}, {id}));
    EXPECT_EQ(row.text(0, 0), QStringLiteral("titres"));
    EXPECT_EQ(row.text(0, 1), QStringLiteral("titres"));
    EXPECT_FALSE(row.value(0, 2).isValid()); // the name stays empty until the user types one
    EXPECT_EQ(ed->presentFields(), QStringList{QStringLiteral("idtitre")});
    // the key's box cannot be unticked
    EXPECT_FALSE(ed->isFieldEditable(QStringLiteral("idtitre")));
    EXPECT_FALSE(ed->SetFieldPresent(QStringLiteral("idtitre"), false));
    EXPECT_TRUE(ed->isFieldPresent(QStringLiteral("idtitre")));

    // ticks are stored at once, in the order given; the list's columns follow that order
    for (const char *name : {"nom", "nbcontrats", "isrc", "interprete"})
        EXPECT_TRUE(ed->SetFieldPresent(QString::fromLatin1(name), true)) << name;
    EXPECT_EQ(f.storedFields(id), (QStringList{"idtitre", "nom", "nbcontrats", "isrc", "interprete"}));
    EXPECT_TRUE(ed->RenameTemplate(id, QStringLiteral("Mes titres")));
    EXPECT_EQ(f.c.selectValue(QStringLiteral("SELECT name FROM listtemplates WHERE idlisttemplate=:id"),
                              pg::PgParams({QStringLiteral("id")}, {id})).toString(),
              QStringLiteral("Mes titres"));
    EXPECT_EQ(FindListTemplate(f.c, QStringLiteral("Mes titres"), QStringLiteral("titres")), id);
    EXPECT_EQ(f.listColumns(id), (QStringList{"idtitre", "nom", "nbcontrats", "isrc", "interprete"}));

    // reordering: a field unticked and ticked again moves to the end of the list
    EXPECT_TRUE(ed->SetFieldPresent(QStringLiteral("nom"), false));
    EXPECT_TRUE(ed->SetFieldPresent(QStringLiteral("nbcontrats"), false));
    EXPECT_TRUE(ed->SetFieldPresent(QStringLiteral("nom"), true));
    EXPECT_EQ(f.listColumns(id), (QStringList{"idtitre", "isrc", "interprete", "nom"}));

    // switching to another template and back shows the ticks of each
    ASSERT_TRUE(ed->focusTemplate(f.defaultId("titres")));
    EXPECT_TRUE(ed->isFieldPresent(QStringLiteral("version")));  // in the seeded default
    EXPECT_FALSE(ed->isFieldPresent(QStringLiteral("upc")));
    ASSERT_TRUE(ed->focusTemplate(id));
    EXPECT_EQ(ed->presentFields().size(), 4);
    EXPECT_TRUE(ed->isFieldPresent(QStringLiteral("isrc")));
    EXPECT_FALSE(ed->isFieldPresent(QStringLiteral("version")));
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral("\n")).toStdString();
}

TEST(ListTemplatesEditor, NamesStoredInAnotherCaseAndOnlyTheTablesTemplates)
{
    TARSEL_REQUIRE_DB();
    Fixture f;
    ui::ScopedRecordingMessages msgs;
    const int other = f.c.selectValue(QStringLiteral("INSERT INTO listtemplates (name, maintable, virtualtablename) "
                                                     "VALUES ('x', 'titres', 'titres') RETURNING idlisttemplate")).toInt();
    f.c.exec(QStringLiteral("INSERT INTO ltfields (idlisttemplate, fieldname) VALUES (:id,'idtitre'),(:id,'NOM'),(:id,'gone')"),
             pg::PgParams({QStringLiteral("id")}, {other}));
    auto ed = f.titlesEditor(other);
    // a name in another case is shown ticked; unticking removes it, ticking again does not double it
    EXPECT_TRUE(ed->isFieldPresent(QStringLiteral("nom")));
    EXPECT_EQ(ed->presentFields().size(), 2); // "gone" is not a catalogue field: no row
    EXPECT_TRUE(ed->SetFieldPresent(QStringLiteral("nom"), false));
    EXPECT_EQ(f.storedFields(other), (QStringList{"idtitre", "gone"}));
    f.c.exec(QStringLiteral("INSERT INTO ltfields (idlisttemplate, fieldname) VALUES (:id,'Nom')"),
             pg::PgParams({QStringLiteral("id")}, {other}));
    EXPECT_TRUE(ed->SetFieldPresent(QStringLiteral("nom"), true));
    EXPECT_EQ(f.storedFields(other), (QStringList{"idtitre", "gone", "Nom"}));

    // the directory editor lists the templates of public.annuaire / annuaire only
    f.c.execRaw(QStringLiteral("INSERT INTO listtemplates (name, maintable, virtualtablename) VALUES "
                               "('wrong', 'public.annuaire', 'public.annuaire'), ('other', 'titres', 'annuaire')"));
    TFListTemplatesEditor dir(nullptr, f.c, QStringLiteral("public.annuaire"), QStringLiteral("Annuaire"),
                              QStringLiteral("annuaire"), QStringLiteral("dbannuaire"),
                              TSmartListHelper_Annuaire::CreateSLTable, f.defaultId("public.annuaire"), false);
    EXPECT_EQ(dir.templateIds(), QList<int>{f.defaultId("public.annuaire")});
    EXPECT_EQ(dir.windowTitle(), QStringLiteral("List templates for Annuaire - default"));
    EXPECT_TRUE(dir.liTemplatesList->isHidden());
    EXPECT_EQ(dir.primarykey, QStringLiteral("idannuaire"));
    EXPECT_EQ(dir.niceNameOf(QStringLiteral("isforeign")), QStringLiteral("isforeign"));
    EXPECT_TRUE(dir.isFieldPresent(QStringLiteral("fullname")));
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral("\n")).toStdString();
}

TEST(ListTemplatesEditor, DeleteAsksFirst)
{
    TARSEL_REQUIRE_DB();
    Fixture f;
    ui::ScopedRecordingMessages msgs;
    auto ed = f.titlesEditor(f.defaultId("titres"));
    const int id = ed->InsertTemplate();
    ASSERT_GT(id, 0);
    ed->SetFieldPresent(QStringLiteral("nom"), true);
    const int before = ed->templateIds().size();
    for (int answer : {int(ui::mrCancel), int(ui::mrNo)}) {
        msgs.rec.answers = {answer};
        EXPECT_FALSE(ed->DeleteTemplate());
        EXPECT_EQ(ed->templateIds().size(), before);
        EXPECT_EQ(f.storedFields(id).size(), 2);
    }
    ASSERT_EQ(msgs.rec.shown.size(), 2);
    EXPECT_EQ(msgs.rec.shown[0].text, QStringLiteral("Delete this list template ?"));
    EXPECT_EQ(msgs.rec.shown[0].type, ui::MsgType::Warning);
    EXPECT_EQ(msgs.rec.shown[0].buttons, ui::mbYes | ui::mbCancel);
    ASSERT_TRUE(ed->focusTemplate(id));
    msgs.rec.answers = {ui::mrYes};
    EXPECT_TRUE(ed->DeleteTemplate());
    EXPECT_FALSE(ed->templateIds().contains(id));
    EXPECT_FALSE(f.c.selectValue(QStringLiteral("SELECT 1 FROM listtemplates WHERE idlisttemplate=:id"),
                                 pg::PgParams({QStringLiteral("id")}, {id})).isValid());
    EXPECT_TRUE(f.storedFields(id).isEmpty());
    // another template is focused and shows its own ticks
    EXPECT_GE(ed->focusedTemplateId(), 0);
    EXPECT_TRUE(ed->isFieldPresent(QStringLiteral("idtitre")));
}

TEST(ListTemplateLookup, ActiveTemplateFallsBackToDefault)
{
    TARSEL_REQUIRE_DB();
    Fixture f;
    ui::ScopedRecordingMessages msgs;
    const int def = f.defaultId("ventes");
    QString active = QStringLiteral("renamed elsewhere");
    EXPECT_EQ(ResolveListTemplate(f.c, active, QStringLiteral("ventes")), def);
    EXPECT_EQ(active, QStringLiteral("default"));
    // the name is bound, never pasted: a quote in it is only a name
    active = QStringLiteral("x' OR '1'='1");
    EXPECT_EQ(ResolveListTemplate(f.c, active, QStringLiteral("ventes")), def);
    // two templates of one name: the oldest
    f.c.execRaw(QStringLiteral("INSERT INTO listtemplates (name, maintable, virtualtablename) VALUES "
                               "('twice','ventes','ventes'),('twice','ventes','ventes')"));
    const int first = f.c.selectValue(QStringLiteral("SELECT min(idlisttemplate) FROM listtemplates WHERE name='twice'")).toInt();
    active = QStringLiteral("twice");
    EXPECT_EQ(ResolveListTemplate(f.c, active, QStringLiteral("ventes")), first);
    EXPECT_EQ(active, QStringLiteral("twice"));
    // a table without templates has no usable list
    active = QStringLiteral("default");
    EXPECT_EQ(ResolveListTemplate(f.c, active, QStringLiteral("nothing")), -1);
    // the template menu lists the table's templates
    const QList<TListTemplateRef> menu = ListTemplatesOf(f.c, QStringLiteral("ventes"));
    ASSERT_EQ(menu.size(), 3);
    EXPECT_EQ(menu[0].name, QStringLiteral("default"));
    // the editor action on a missing template says so and opens nothing
    EXPECT_EQ(EditListTemplates(nullptr, f.c, QStringLiteral("ventes"), QStringLiteral("missing")), nullptr);
    EXPECT_EQ(msgs.rec.texts(), QStringList{QStringLiteral("Template missing not found")});
    TFListTemplatesEditor *ed = EditListTemplates(nullptr, f.c, QStringLiteral("ventes"), QStringLiteral("twice"));
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->focusedTemplateId(), first);
    EXPECT_EQ(ed->windowTitle(), QStringLiteral("List templates for Ventes"));
    ed->close(); // frees itself
}
