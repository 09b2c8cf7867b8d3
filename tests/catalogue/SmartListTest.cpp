// The list frame's statement and the field catalogues against the installed schema: a template
// holding every catalogue field must open for every entity (this catches every column-name mismatch).
#include "catalogue/frameSmartList.h"
#include "catalogue/slh_Annuaire.h"
#include "catalogue/slh_ad.h"
#include "catalogue/slh_beneficiaires.h"
#include "catalogue/slh_contrats.h"
#include "catalogue/slh_projets.h"
#include "catalogue/slh_supports.h"
#include "catalogue/slh_titres.h"
#include "catalogue/slh_ventes.h"
#include "platform/messages/Messages.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The frames reach the database through conn(), which dereferences gConn, so a test points gConn
// at a connection before it builds a frame. The first test compares the text BuildListSql returns
// and never opens its connection. The SmartListDb tests open a database each in SetUp, store a
// list template in listtemplates and ltfields, and hand its id to SetupList with a catalogue's
// factory and callback. They then read the outcome from the frame's grid, its skipped fields and
// the recorded messages.
pg::PgConnection *gConn = nullptr;
pg::PgConnection &conn() { return *gConn; }

} // namespace

TEST(SmartListSql, ShapeJoinsOnceKeyAlwaysAndUnknownFieldsLeftOut)
{
    pg::PgConnection none;
    gConn = &none;
    TfrmSmartList f(conn);
    f.SLTable = TSmartListHelper_Titres::CreateSLTable();
    f.primarykey = QStringLiteral("idtitre");
    TSmartListHelper_Ventes::Reset();
    TAddFieldCallback cb = TSmartListHelper_Titres::AddFieldCallback;
    // reach the private callback through a build the way SetupList makes it
    f.AddWhere(QStringLiteral("t.idtitre > 0"));
    f.AddJoin(QStringLiteral("LEFT JOIN x ON true"), true);
    f.AddJoin(QStringLiteral("left join X on TRUE"), true); // same text in another case: once
    // The request holds a repeated field, an expression that is not in the catalogue and a name in
    // capitals. The select list becomes t.nom once, t.isrc in the catalogue's case, then
    // t.idtitre, which was not asked for but is the primary key.
    const QString sql = f.BuildListSql({QStringLiteral("nom"), QStringLiteral("nom"), QStringLiteral("pg_sleep(1) AS x"),
                                        QStringLiteral("ISRC")},
                                       QStringLiteral("titres"), QStringLiteral("t"));
    // The statement picks the keys in myselect first and joins the table back on them. The join
    // and the condition appear in both halves, so a change to one half must be made in the other.
    EXPECT_EQ(sql, QStringLiteral("WITH myselect AS (\n  SELECT t.idtitre\n  FROM titres t\nLEFT JOIN x ON true\n"
                                  "  WHERE t.idtitre > 0\n) \nSELECT t.nom, t.isrc, t.idtitre\nFROM titres t\n"
                                  "JOIN myselect ON myselect.idtitre=t.idtitre\nLEFT JOIN x ON true\nWHERE t.idtitre > 0"));
    // A stored name the catalogue does not know is reported here and never reaches the SQL text.
    EXPECT_EQ(f.skipped(), QStringList{QStringLiteral("pg_sleep(1) AS x")});
    Q_UNUSED(cb);
}

// A database of its own for each test; its connection is the one the frames use, messages are
// recorded once it is open.
class SmartListDb : public ::testing::Test
{
protected:
    // The optionals let SetUp build these after the database check. They are destroyed in reverse
    // order of declaration, so the connection goes before the database it is open on.
    std::optional<testdb::TestDatabase> db;
    std::optional<pg::PgConnection> pgc;
    std::optional<ui::ScopedRecordingMessages> recorded;

    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        db.emplace();
        pgc.emplace(pg::PgSettings::fromConninfo(db->conninfo()));
        pgc->setSearchPath(QStringLiteral("tarsel,public")); // kept by the loader's second connection
        pgc->open();
        // This points into the fixture's own member, so it holds only for the life of the current
        // test.
        gConn = &*pgc;
        recorded.emplace();
    }
};

struct Entity
{
    const char *table;
    const char *alias;
    const char *prefix;
    TSLTableCreatorCallback create;
    TAddFieldCallback addField;
};

TEST_F(SmartListDb, EveryCatalogueFieldOpensOnTheSchema)
{
    pg::PgConnection &c = *pgc;
    ui::ScopedRecordingMessages &msgs = *recorded;
    // An alias has to be unique only within one statement: supports and projets both use "s", as
    // each entity gets a frame and a query of its own.
    const Entity entities[] = {
        {"titres", "t", "slh_titres", TSmartListHelper_Titres::CreateSLTable, TSmartListHelper_Titres::AddFieldCallback},
        {"ventes", "v", "slh_ventes", TSmartListHelper_Ventes::CreateSLTable, TSmartListHelper_Ventes::AddFieldCallback},
        {"supports", "s", "slh_supports", TSmartListHelper_Supports::CreateSLTable, TSmartListHelper_Supports::AddFieldCallback},
        {"artists", "a", "slh_ad", TSmartListHelper_Ad::CreateSLTable, TSmartListHelper_Ad::AddFieldCallback},
        {"contrats", "c", "slh_contrats", TSmartListHelper_Contrats::CreateSLTable, TSmartListHelper_Contrats::AddFieldCallback},
        {"projets", "s", "slh_projets", TSmartListHelper_Projets::CreateSLTable, TSmartListHelper_Projets::AddFieldCallback},
        {"beneficiaires", "b", "slh_beneficiaires", TSmartListHelper_Beneficiaires::CreateSLTable, TSmartListHelper_Beneficiaires::AddFieldCallback},
        {"public.annuaire", "ann", "dbAnnuaire", TSmartListHelper_Annuaire::CreateSLTable, TSmartListHelper_Annuaire::AddFieldCallback},
    };
    for (const Entity &e : entities) {
        SCOPED_TRACE(e.table);
        // The single parameter :t fills both table columns, and RETURNING gives the generated id
        // that SetupList opens below.
        const int id = c.selectValue(QStringLiteral("INSERT INTO listtemplates (name, maintable, virtualtablename) "
                                                    "VALUES ('all', :t, :t) RETURNING idlisttemplate"),
                                     pg::PgParams({QStringLiteral("t")}, {QString::fromLatin1(e.table)})).toInt();
        auto cat = e.create();
        // The count is taken now because SetupList receives the catalogue by std::move, after
        // which cat can no longer be read.
        const int nfields = cat->count();
        for (const auto &f : cat->fields())
            c.exec(QStringLiteral("INSERT INTO ltfields (idlisttemplate, fieldname) VALUES (:id, :f)"),
                   pg::PgParams({QStringLiteral("id"), QStringLiteral("f")}, {id, f->fieldname}));
        TSmartListHelper_Ventes::Reset();
        TSmartListHelper_Beneficiaires::Reset();
        TfrmSmartList frame(conn);
        // With background loading off, the checks below can follow SetupList directly; the next
        // test calls waitLoaded instead.
        frame.setBackgroundLoading(false);
        // Catching here reports the failing entity with its statement and lets the loop go on to
        // the others, so one run shows every mismatch.
        try {
            frame.SetupList(id, std::move(cat), QString::fromLatin1(e.alias), QStringLiteral("Software\\Brell\\Tarsel\\Test"),
                            e.addField, nullptr, nullptr, QString::fromLatin1(e.prefix));
        } catch (const std::exception &ex) {
            ADD_FAILURE() << ex.what() << "\n" << frame.lastSql().toStdString();
            continue;
        }
        EXPECT_TRUE(frame.queryOpen());
        // A field left out would still let the query open, so this check is what proves that each
        // catalogue name was recognised.
        EXPECT_TRUE(frame.skipped().isEmpty());
        // every field is a column (the contracts add their hidden disable-line column)
        EXPECT_GE(frame.GList->model()->dataColumnCount(), nfields);
    }
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral("\n")).toStdString();
}

TEST_F(SmartListDb, SelectionFocusDisabledRowsAndMissingTemplates)
{
    pg::PgConnection &c = *pgc;
    ui::ScopedRecordingMessages &msgs = *recorded;
    // The keys are out of step with numero on purpose: sorted by numero they read 12, 7, 30, by
    // key they would read 7, 12, 30. The three isactive values cover true, false and NULL.
    c.execRaw(QStringLiteral("INSERT INTO contrats (idcontrat, numero, isactive) VALUES (12,'A',true),(7,'B',false),(30,'C',NULL)"));
    const int id = c.selectValue(QStringLiteral("INSERT INTO listtemplates (name, maintable, virtualtablename) "
                                                "VALUES ('t', 'contrats', 'contrats') RETURNING idlisttemplate")).toInt();
    c.exec(QStringLiteral("INSERT INTO ltfields (idlisttemplate, fieldname) VALUES (:id,'idcontrat'),(:id,'numero'),(:id,'nbtitres'),(:id,'bogus')"),
           pg::PgParams({QStringLiteral("id")}, {id}));
    TfrmSmartList frame(conn);
    // Each call repeats the whole setup on the same frame: first to open the list, then as a
    // refresh, then with an unknown id. The extra condition uses minid = 0, which keeps all three
    // contracts.
    auto setup = [&](int tid) {
        frame.SetupList(tid, TSmartListHelper_Contrats::CreateSLTable(), QStringLiteral("c"),
                        QStringLiteral("Software\\Brell\\Tarsel\\ListContrats"), TSmartListHelper_Contrats::AddFieldCallback,
                        [](TfrmSmartList *s) { s->AddWhere(QStringLiteral("c.idcontrat > :minid")); s->AddParam(QStringLiteral("minid"), 0); },
                        nullptr, QStringLiteral("slh_contrats"));
        frame.waitLoaded();
    };
    setup(id);
    ASSERT_TRUE(frame.queryOpen());
    grid::TGrid &g = *frame.GList;
    EXPECT_EQ(g.model()->totalRowCount(), 3);
    EXPECT_EQ(frame.skipped(), QStringList{QStringLiteral("bogus")});
    // This column is not among the template's fields; the contracts catalogue adds it, hidden, and
    // the grid strikes out rows by it. The ASSERT stops the test before a missing column's index
    // is used.
    const int dis = g.columnOf(QStringLiteral("idcontrat_isdisabled"));
    ASSERT_GE(dis, 0);
    EXPECT_FALSE(g.isColumnVisible(dis));
    EXPECT_EQ(g.model()->strikeOutColumn(), dis);
    EXPECT_EQ(g.model()->columnCaption(g.columnOf(QStringLiteral("nbtitres"))), QStringLiteral("Nb titres"));
    // selection keys in the grid's order
    const int keyCol = g.columnOf(QStringLiteral("idcontrat"));
    g.model()->setSortColumn(g.columnOf(QStringLiteral("numero")), Qt::AscendingOrder);
    EXPECT_EQ(frame.GetSelectionAsString(), QString());
    for (qint64 r = 0; r < 3; ++r)
        g.model()->setSelected(r, true);
    EXPECT_EQ(frame.GetSelectionAsString(), QStringLiteral("12,7,30"));
    // a refresh keeps the filter and the focused key
    g.setFilterText(g.columnOf(QStringLiteral("numero")), QStringLiteral("b"));
    g.focusFirstRow();
    EXPECT_EQ(frame.GetSelectedPrimaryKey(), 7);
    setup(id);
    EXPECT_EQ(g.model()->filteredRowCount(), 1);
    EXPECT_EQ(frame.GetSelectedPrimaryKey(), 7);
    EXPECT_EQ(g.customButtonCount(), 2);
    Q_UNUSED(keyCol);
    // an unknown template leaves the rows; an empty list has no focused key
    setup(99999);
    EXPECT_EQ(msgs.rec.texts().last(), QStringLiteral("Modèle de liste inconnu : 99999"));
    // totalRowCount also counts rows hidden by the filter, so 3 means the rows loaded earlier are
    // all still there.
    EXPECT_EQ(g.model()->totalRowCount(), 3);
    g.setFilterText(g.columnOf(QStringLiteral("numero")), QStringLiteral("zzz"));
    // With every row filtered out there is no key to return, and the method throws instead of
    // giving a value such as 0; callers must be ready for that.
    EXPECT_THROW(frame.GetSelectedPrimaryKey(), std::exception);
}
