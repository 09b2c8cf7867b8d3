// The list windows' catalogue changes on a small catalogue: deletes that leave nothing dangling and
// never touch history, all-or-nothing transactions (a trigger makes the last statement fail), the
// title copy, merges of two and three titles or releases, and the mass change of sales.
#include "catalogue/CatalogueOps.h"
#include "catalogue/SalesOps.h"
#include "foundation/Codes.h"
#include "tests/catalogue/lists/ListsDb.h"

using namespace catalogue;

namespace {

// Titles 1 A, 2 B, 3 C; releases 10 R1, 11 R2, 12 R3 (a box set holding R1 and R2); contracts 100
// (artist 300) and 101 (artist 301, with a balance); beneficiaries 200 (artist 300) and 201 (with a
// balance); projects 400 (title C) and 401 (with project totals); sales on B, R1 and R2.
const char *kFixture = R"SQL(
INSERT INTO artists (idad, nom) VALUES (300, 'Art A'), (301, 'Art B');
INSERT INTO projets (idprojet, nom) VALUES (400, 'P1'), (401, 'P2');
INSERT INTO titres (idtitre, nom, isrc, interprete, minutage, notes, version, idprojet, date_saisie) VALUES
  (1, 'A', NULL, 'Int A', NULL, '', NULL, NULL, NULL),
  (2, 'B', 'FRX000000002', 'Int B', 3.5, 'notes B', 'v2', 401, '2020-01-02'),
  (3, 'C', 'FRX000000003', NULL, 4, NULL, 'v3', 400, '2020-01-03');
INSERT INTO supports (idsupport, nom, codeean, ref, iscoffret, licencepctverse, idtypesupport, releasedate) VALUES
  (10, 'R1', NULL, '', false, NULL, NULL, NULL),
  (11, 'R2', '3700000000011', 'REF2', true, 5, 2, '2021-05-01'),
  (12, 'R3', '3700000000012', NULL, true, NULL, 3, NULL);
INSERT INTO titresupport (idtitresupport, idtitre, idsupport) VALUES (1, 1, 10), (2, 2, 10), (3, 2, 11), (4, 3, 11), (5, 3, 12);
INSERT INTO coffrets (idcoffret, idsupport) VALUES (12, 10), (12, 11);
INSERT INTO lienssupportscategories (idsupport, idcategoriesupport) VALUES (10, 1), (11, 1), (11, 2), (12, 2);
INSERT INTO contrats (idcontrat, numero, idad) VALUES (100, 'C100', 300), (101, 'C101', 301);
INSERT INTO titrecontrat (idtitrecontrat, idtitre, idcontrat, ratio) VALUES (1, 1, 100, 50), (2, 2, 100, 60), (3, 2, 101, 40), (4, 3, 101, 100);
INSERT INTO castings (idcontrat, idsupport, proratan, proratad, nbtitres) VALUES (101, 12, 1, 2, NULL), (100, 11, 1, 3, NULL);
INSERT INTO beneficiaires (idbeneficiaire, nom, idad) VALUES (200, 'Ben A', 300), (201, 'Ben B', 301);
INSERT INTO liencontratbenef (idcontrat, idbeneficiaire, proratan, proratad) VALUES (100, 200, 1, 1), (101, 201, 1, 1);
INSERT INTO paliers (idcontrat, isdefault, name) VALUES (100, true, 'Par défaut');
INSERT INTO canauxvente (idcontrat, libelle) VALUES (100, 'tout');
INSERT INTO equivalences (idcontrat, coeff) VALUES (100, 1);
INSERT INTO lienscontratscategories (idcontrat, idcategoriesupport) VALUES (100, 1);
INSERT INTO benefcontrats (idbeneficiaire, idcontrat, solde) VALUES (201, 101, 12.5);
INSERT INTO ventesprojets (idprojet, qte) VALUES (401, 5);
INSERT INTO codes (idtitre, idsupport, codetype, code, provider, title, artist) VALUES
  (1, NULL, 'ISRC', 'FRX000000001', '', 'T', 'A'), (2, NULL, 'ISRC', 'FRX000000002', '', 'T', 'A'),
  (2, NULL, 'ISRC', 'FRX000000001', '', 'T', 'A'), (NULL, 10, 'UPC', '3700000000010', '', 'R', 'A'),
  (NULL, 11, 'UPC', '3700000000011', '', 'R', 'A'), (NULL, 12, 'UPC', '3700000000012', '', 'R', 'A');
INSERT INTO tags (idtag, name) VALUES (1, 'rock'), (2, 'jazz');
INSERT INTO taglinks (idtag, idtitre) VALUES (1, 1), (1, 2), (2, 2), (2, 3);
INSERT INTO taglinks (idtag, idsupport) VALUES (1, 10), (1, 11), (2, 12);
INSERT INTO cpubs (idcpub, libelle) VALUES (1, 'camp');
INSERT INTO pubstitles (idcpub, idtitre) VALUES (1, 1), (1, 2), (1, 3);
INSERT INTO pubssupp (idcpub, idsupport) VALUES (1, 10), (1, 11), (1, 12);
INSERT INTO ventes (idvente, tors, idtitre, idsupport, idcode, qte, datevente) VALUES
  (1000, 'T', 2, NULL, 2, 1, '2024-01-01'), (1001, 'S', NULL, 11, 5, 2, '2024-02-01'),
  (1002, 'S', NULL, 10, 4, 3, NULL);
SELECT setval(pg_get_serial_sequence(t, c), 5000) FROM (VALUES ('titres','idtitre'), ('supports','idsupport'),
  ('ventes','idvente'), ('contrats','idcontrat'), ('beneficiaires','idbeneficiaire'), ('artists','idad'),
  ('projets','idprojet'), ('titresupport','idtitresupport'), ('titrecontrat','idtitrecontrat')) AS s(t, c);
)SQL";

// Runs the catalogue operations on the fixture above and compares the tables as text before and
// after. afterFixture brings the castings up to date first, so a later difference comes from the
// operation under test. Failing cases install a trigger with failOn, take a snapshot, expect an
// exception and ask for the same snapshot again. Successful ones check the moved links, the
// absence of dangling ones and, for merges, that a further recomputation changes nothing.
class CatalogueOpsDb : public ListsDb
{
protected:
    QString fixtureSql() const override { return QString::fromUtf8(kFixture); }
    // The fixture inserts just the two castings whose nbtitres is Null; the computed ones are
    // added by this call.
    void afterFixture() override { RecalculCastingsNow(); }
    void RecalculCastingsNow();
    void failDeletesOf(const QString &table) { failOn(QStringLiteral("DELETE"), table); }
    // The castings without their keys, which a recomputation renews.
    QString castings()
    {
        // concat_ws skips Nulls, so a manual casting gives four parts, such as 101:12:1:2, and a
        // computed one gives five.
        return text(QStringLiteral("SELECT string_agg(concat_ws(':', idcontrat, idsupport, proratan, proratad, nbtitres), ',' "
                                   "ORDER BY idcontrat, idsupport, nbtitres) FROM castings"));
    }
    // Every row of the tables an entity may leave behind, as one text to compare before and after.
    QString snapshot()
    {
        // A row cast to text covers its columns, keys included, and sorting by that text makes the
        // result independent of storage order. The line break after each table keeps a row of one
        // from being read as a row of the next, and COALESCE turns an empty table into an empty
        // line.
        QString out;
        for (const char *t : {"titres", "supports", "artists", "projets", "contrats", "beneficiaires", "titresupport",
                              "titrecontrat", "coffrets", "castings", "codes", "taglinks", "pubstitles", "pubssupp",
                              "lienssupportscategories", "liencontratbenef", "paliers", "canauxvente", "equivalences",
                              "lienscontratscategories", "ventes", "public.liensbenefsannuaire", "public.annuaire"})
            out += text(QStringLiteral("SELECT COALESCE(string_agg(x::text, ';' ORDER BY x::text), '') FROM %1 x")
                            .arg(QLatin1String(t))) +
                   QLatin1Char('\n');
        return out;
    }
};

} // namespace

// The merge tests call this after taking castings(): the same text afterwards means that the merge
// had already recomputed them.
void CatalogueOpsDb::RecalculCastingsNow() { RecalculCastings(*conn, 0); }

// Links that point at no existing row of their entity: none may remain after any delete.
static const char *kDangling = R"SQL(SELECT
 (SELECT count(*) FROM titresupport l WHERE NOT EXISTS (SELECT 1 FROM titres x WHERE x.idtitre=l.idtitre)
                                         OR NOT EXISTS (SELECT 1 FROM supports x WHERE x.idsupport=l.idsupport))
+(SELECT count(*) FROM titrecontrat l WHERE NOT EXISTS (SELECT 1 FROM titres x WHERE x.idtitre=l.idtitre)
                                         OR NOT EXISTS (SELECT 1 FROM contrats x WHERE x.idcontrat=l.idcontrat))
+(SELECT count(*) FROM castings l WHERE NOT EXISTS (SELECT 1 FROM supports x WHERE x.idsupport=l.idsupport)
                                     OR NOT EXISTS (SELECT 1 FROM contrats x WHERE x.idcontrat=l.idcontrat))
+(SELECT count(*) FROM coffrets l WHERE NOT EXISTS (SELECT 1 FROM supports x WHERE x.idsupport=l.idsupport)
                                     OR NOT EXISTS (SELECT 1 FROM supports x WHERE x.idsupport=l.idcoffret))
+(SELECT count(*) FROM codes l WHERE (l.idtitre IS NOT NULL AND NOT EXISTS (SELECT 1 FROM titres x WHERE x.idtitre=l.idtitre))
                                  OR (l.idsupport IS NOT NULL AND NOT EXISTS (SELECT 1 FROM supports x WHERE x.idsupport=l.idsupport)))
+(SELECT count(*) FROM taglinks l WHERE (l.idtitre IS NOT NULL AND NOT EXISTS (SELECT 1 FROM titres x WHERE x.idtitre=l.idtitre))
                                     OR (l.idsupport IS NOT NULL AND NOT EXISTS (SELECT 1 FROM supports x WHERE x.idsupport=l.idsupport)))
+(SELECT count(*) FROM pubstitles l WHERE NOT EXISTS (SELECT 1 FROM titres x WHERE x.idtitre=l.idtitre))
+(SELECT count(*) FROM pubssupp l WHERE NOT EXISTS (SELECT 1 FROM supports x WHERE x.idsupport=l.idsupport))
+(SELECT count(*) FROM lienssupportscategories l WHERE NOT EXISTS (SELECT 1 FROM supports x WHERE x.idsupport=l.idsupport))
+(SELECT count(*) FROM liencontratbenef l WHERE NOT EXISTS (SELECT 1 FROM contrats x WHERE x.idcontrat=l.idcontrat)
                                             OR NOT EXISTS (SELECT 1 FROM beneficiaires x WHERE x.idbeneficiaire=l.idbeneficiaire))
+(SELECT count(*) FROM canauxvente l WHERE NOT EXISTS (SELECT 1 FROM contrats x WHERE x.idcontrat=l.idcontrat))
+(SELECT count(*) FROM paliers l WHERE NOT EXISTS (SELECT 1 FROM contrats x WHERE x.idcontrat=l.idcontrat))
+(SELECT count(*) FROM equivalences l WHERE NOT EXISTS (SELECT 1 FROM contrats x WHERE x.idcontrat=l.idcontrat))
+(SELECT count(*) FROM lienscontratscategories l WHERE NOT EXISTS (SELECT 1 FROM contrats x WHERE x.idcontrat=l.idcontrat))
+(SELECT count(*) FROM public.liensbenefsannuaire l WHERE NOT EXISTS (SELECT 1 FROM beneficiaires x WHERE x.idbeneficiaire=l.idbeneficiaire))
+(SELECT count(*) FROM titres l WHERE l.idprojet IS NOT NULL AND NOT EXISTS (SELECT 1 FROM projets x WHERE x.idprojet=l.idprojet))
+(SELECT count(*) FROM supports l WHERE l.idprojet IS NOT NULL AND NOT EXISTS (SELECT 1 FROM projets x WHERE x.idprojet=l.idprojet))
)SQL";

// One entity to delete, shared by the test where the delete succeeds and the one where it must
// roll back, so both cover the same entities.
struct DeleteCase
{
    const char *name;
    TCatalogueEntity entity;
    // Keys chosen without sales, balances or project totals, since those would get the delete
    // refused.
    QList<int> ids;
    const char *gone;       // counts 0 after the delete
    const char *mainTable;  // its last statement fails when deletes of this table fail
};

// The list is built at the first call and the same object is returned afterwards; the delete test
// relies on that when it compares the address of a case with that of the first one.
static const QList<DeleteCase> &deleteCases()
{
    // Deleting artist 300 also takes contract 100 and beneficiary 200, which belong to him, so
    // that query adds up three tables. Project 400 is linked from title 3, whose idprojet must not
    // be left pointing at it.
    static const QList<DeleteCase> c{
        {"title", TCatalogueEntity::Titres, {3}, "SELECT count(*) FROM titres WHERE idtitre=3", "titres"},
        {"release", TCatalogueEntity::Supports, {12}, "SELECT count(*) FROM supports WHERE idsupport=12", "supports"},
        {"project", TCatalogueEntity::Projets, {400}, "SELECT count(*) FROM projets WHERE idprojet=400", "projets"},
        {"contract", TCatalogueEntity::Contrats, {100}, "SELECT count(*) FROM contrats WHERE idcontrat=100", "contrats"},
        {"beneficiary", TCatalogueEntity::Beneficiaires, {200}, "SELECT count(*) FROM beneficiaires WHERE idbeneficiaire=200",
         "beneficiaires"},
        {"artist", TCatalogueEntity::Artists, {300},
         "SELECT (SELECT count(*) FROM artists WHERE idad=300)+(SELECT count(*) FROM contrats WHERE idad=300)"
         "+(SELECT count(*) FROM beneficiaires WHERE idad=300)",
         "artists"},
    };
    return c;
}

// Guards deletes that left castings, channels, box-set rows, tags or links pointing at a deleted row.
TEST_F(CatalogueOpsDb, EachDeleteTakesItsLinksAndLeavesNothingDangling)
{
    // a directory entry as the beneficiary's main entry, so its link is one of the links to take
    conn->execRaw(QStringLiteral("INSERT INTO public.annuaire (idannuaire, fullname) VALUES (7, 'Dir'); "
                                 "INSERT INTO public.liensbenefsannuaire (idannuaire, idbeneficiaire, ismain) VALUES (7, 200, true);"));
    for (const DeleteCase &c : deleteCases()) {
        SCOPED_TRACE(c.name);
        // The first case uses the database as it was set up. The others start again from the
        // fixture, which does not hold the directory entry, so it is inserted once more.
        if (&c != &deleteCases().first()) {
            fresh();
            conn->execRaw(QStringLiteral("INSERT INTO public.annuaire (idannuaire, fullname) VALUES (7, 'Dir'); "
                                         "INSERT INTO public.liensbenefsannuaire (idannuaire, idbeneficiaire, ismain) VALUES (7, 200, true);"));
        }
        // Nothing may dangle beforehand, or a count after the delete would prove nothing about it.
        ASSERT_EQ(count(QString::fromLatin1(kDangling)), 0);
        // The sales are counted just before the delete and must be as many after it: these
        // entities have none, and the delete may not touch those of others.
        const qint64 sales = count(QStringLiteral("SELECT count(*) FROM ventes"));
        DeleteEntities(*conn, c.entity, c.ids);
        EXPECT_EQ(count(QString::fromLatin1(c.gone)), 0);
        EXPECT_EQ(count(QString::fromLatin1(kDangling)), 0);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ventes")), sales);
        // The operation has to close its own transaction, or the connection would stay inside it
        // for the next caller.
        EXPECT_FALSE(conn->inTransaction());
    }
}

// Guards a delete that stops halfway: the links deleted before the failing statement come back.
TEST_F(CatalogueOpsDb, AFailingDeleteDeletesNothing)
{
    for (const DeleteCase &c : deleteCases()) {
        SCOPED_TRACE(c.name);
        // Starting from the fixture in each round also removes the trigger of the case before, so
        // one table fails at a time.
        fresh();
        // The failing statement is the last one, so the links have already been deleted when it
        // throws and the rollback has something to bring back. The trigger is in place before the
        // snapshot is taken.
        failDeletesOf(QString::fromLatin1(c.mainTable));
        const QString before = snapshot();
        EXPECT_THROW(DeleteEntities(*conn, c.entity, c.ids), tarsel::Error);
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(conn->inTransaction());
    }
}

// Guards deletes that took sales, balances or project totals with them, or dropped the sales'
// entity and so dropped the sales from every statement.
TEST_F(CatalogueOpsDb, HistoryRefusesTheDeleteAndNamesWhatBlocks)
{
    // A delete that must be refused, with the text its message has to contain.
    struct Refused
    {
        TCatalogueEntity entity;
        QList<int> ids;
        const char *named;
    };
    // Title 3 could go alone, but title 2 has sale 1000, so the list is refused as a whole.
    // Releases 10 and 11 have one sale each, hence 2. Contract 101, beneficiary 201 and artist 301
    // are held by the same balance of 12.5.
    const QList<Refused> cases{
        {TCatalogueEntity::Titres, {3, 2}, "ventes (1)"},
        {TCatalogueEntity::Supports, {10, 11}, "ventes (2)"},
        {TCatalogueEntity::Contrats, {101}, "benefcontrats"},
        {TCatalogueEntity::Beneficiaires, {201}, "benefcontrats"},
        {TCatalogueEntity::Projets, {401}, "ventesprojets"},
        {TCatalogueEntity::Artists, {301}, "benefcontrats"},
    };
    // One snapshot serves the whole loop because a refusal changes nothing.
    const QString before = snapshot();
    for (const Refused &r : cases) {
        try {
            DeleteEntities(*conn, r.entity, r.ids);
            // ADD_FAILURE does not stop the test, so the remaining cases still run. Another kind
            // of exception is not caught here and fails the test.
            ADD_FAILURE() << "not refused: " << r.named;
        } catch (const ECatalogueRefused &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(r.named))) << e.message().toStdString();
        }
        EXPECT_EQ(snapshot(), before) << r.named;
    }
}

// Guards the directory delete that ran statement by statement and left idannuaire_main on a
// deleted entry.
TEST_F(CatalogueOpsDb, DirectoryDeleteTakesItsLinksAndResetsTheMainEntry)
{
    // Entry 8 with beneficiary 201 is the control: it must come through the deletion of entry 7
    // untouched.
    conn->execRaw(QStringLiteral(
        "INSERT INTO public.annuaire (idannuaire, fullname) VALUES (7, 'Dir'), (8, 'Other'); "
        "INSERT INTO public.liensbenefsannuaire (idannuaire, idbeneficiaire, ismain) VALUES (7, 200, true), (8, 201, true);"));
    // count() returns the single number a query gives, here a key. Inserting a link marked ismain
    // has set idannuaire_main, which the test depends on.
    ASSERT_EQ(count(QStringLiteral("SELECT idannuaire_main FROM beneficiaires WHERE idbeneficiaire=200")), 7);

    // First the failing run: the directory row cannot be deleted, so its link and the main entry
    // must both be as before.
    failDeletesOf(QStringLiteral("public.annuaire"));
    EXPECT_THROW(DeleteDirectoryEntry(*conn, 7), tarsel::Error);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM public.liensbenefsannuaire WHERE idannuaire=7")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT idannuaire_main FROM beneficiaires WHERE idbeneficiaire=200")), 7);
    // test_fail is the trigger just installed by failOn; without this the second attempt would
    // fail too.
    conn->execRaw(QStringLiteral("DROP TRIGGER test_fail ON public.annuaire"));

    DeleteDirectoryEntry(*conn, 7);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM public.annuaire WHERE idannuaire=7")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM public.liensbenefsannuaire WHERE idannuaire=7")), 0);
    // The main entry becomes Null, not another number, as beneficiary 200 had no other directory
    // entry.
    EXPECT_TRUE(conn->selectValue(QStringLiteral("SELECT idannuaire_main FROM beneficiaires WHERE idbeneficiaire=200")).isNull());
    EXPECT_EQ(count(QStringLiteral("SELECT idannuaire_main FROM beneficiaires WHERE idbeneficiaire=201")), 8);
}

// Guards the copy that kept codes or releases, lost its ratios, or was left without its contract
// links when the second statement failed.
TEST_F(CatalogueOpsDb, TitleCopyHasItsContractsAndRatiosOnly)
{
    // Title 2 has two contracts, two releases, two codes and an ISRC, so each thing the copy must
    // carry or leave out is present in the source.
    const int id = DuplicateTitle(*conn, 2);
    EXPECT_EQ(text(QStringLiteral("SELECT nom FROM titres WHERE idtitre=%1").arg(id)), QStringLiteral("B (copie)"));
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(idcontrat||'='||ratio, ',' ORDER BY idcontrat) FROM titrecontrat "
                                  "WHERE idtitre=%1").arg(id)),
              QStringLiteral("100=60,101=40"));
    // The ISRC identifies one title, so the copy starts with no code, no release and an empty isrc
    // field.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM codes WHERE idtitre=%1").arg(id)), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titresupport WHERE idtitre=%1").arg(id)), 0);
    EXPECT_TRUE(conn->selectValue(QStringLiteral("SELECT isrc FROM titres WHERE idtitre=%1").arg(id)).isNull());

    // The new title is inserted before its contract links, so this failure comes halfway and the
    // title must disappear again.
    failOn(QStringLiteral("INSERT"), QStringLiteral("titrecontrat"));
    // Counted after the first copy, which stays; the failed attempt may not add another.
    const qint64 titles = count(QStringLiteral("SELECT count(*) FROM titres"));
    EXPECT_THROW(DuplicateTitle(*conn, 2), tarsel::Error);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titres")), titles);
}

// Guards the title merge: doubled release or contract links (which skew the castings), tags and
// campaign links left on the deleted titles, completion rules, castings not recomputed.
TEST_F(CatalogueOpsDb, MergeTwoTitles)
{
    // Titles 1 and 2 share release 10, contract 100, tag 1, campaign 1 and the code FRX000000001,
    // so every kind of link checked below could be doubled by a plain change of key.
    MergeTitles(*conn, {1, 2}, 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titres WHERE idtitre=2")), 0);
    // Title 1 was on release 10 and title 2 on 10 and 11. The shared release is listed once.
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(idsupport::text, ',' ORDER BY idsupport) FROM titresupport WHERE idtitre=1")),
              QStringLiteral("10,11"));
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(idcontrat||'='||ratio, ',' ORDER BY idcontrat) FROM titrecontrat WHERE idtitre=1")),
              QStringLiteral("100=50,101=40")); // the kept title's own ratio stays
    // Tag 1 was on both titles and tag 2 comes from B.
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(idtag::text, ',' ORDER BY idtag) FROM taglinks WHERE idtitre=1")),
              QStringLiteral("1,2"));
    // Both titles were in campaign 1, and one link remains.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM pubstitles WHERE idtitre=1")), 1);
    // Reads the sale's title, not a number of rows: sale 1000 was on B and now belongs to title 1.
    EXPECT_EQ(count(QStringLiteral("SELECT idtitre FROM ventes WHERE idvente=1000")), 1);
    // codes moved, and the code both titles had is kept once
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(code, ',' ORDER BY code) FROM codes WHERE idtitre=1")),
              QStringLiteral("FRX000000001,FRX000000002"));
    // empty fields completed from B; name and a float never; an empty text counts as empty
    EXPECT_EQ(text(QStringLiteral("SELECT concat_ws('|', nom, isrc, interprete, notes, version, idprojet, date_saisie::date, "
                                  "coalesce(minutage::text,'null')) FROM titres WHERE idtitre=1")),
              QStringLiteral("A|FRX000000002|Int A|notes B|v2|401|2020-01-02|null"));
    EXPECT_EQ(count(QString::fromLatin1(kDangling)), 0);
    // castings follow the merged links: R1 holds one title now, so contract 100 gets its ratio alone
    EXPECT_EQ(text(QStringLiteral("SELECT proratan||'/'||nbtitres FROM castings WHERE idcontrat=100 AND idsupport=10 AND nbtitres>0")),
              QStringLiteral("50/1"));
    // Compares without keys, since recomputing renews them. A difference would mean that the merge
    // left outdated castings behind.
    const QString after = castings();
    RecalculCastingsNow();
    EXPECT_EQ(castings(), after);
}

TEST_F(CatalogueOpsDb, MergeThreeTitlesKeepsTheChosenOne)
{
    // The kept title is last in the list, which separates the rule for the kept one from the rule
    // for the first of the others.
    MergeTitles(*conn, {1, 2, 3}, 3);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titres")), 1);
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(idsupport::text, ',' ORDER BY idsupport) FROM titresupport")),
              QStringLiteral("10,11,12"));
    // Contract 100 has ratio 50 on title 1 and 60 on title 2, and the first wins. For contract 101
    // the kept title's 100 stays, not the 40 of title 2.
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(idcontrat||'='||ratio, ',' ORDER BY idcontrat) FROM titrecontrat")),
              QStringLiteral("100=50,101=100")); // the first other title in the list gives contract 100
    // taglinks holds release tags as well, so the query keeps to the rows of titles.
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(idtag::text, ',' ORDER BY idtag) FROM taglinks WHERE idtitre IS NOT NULL")),
              QStringLiteral("1,2"));
    // The notes come from B although A is listed first, because A's notes are an empty text and
    // that counts as empty. The version v3 is C's own and stays.
    EXPECT_EQ(text(QStringLiteral("SELECT concat_ws('|', nom, isrc, interprete, notes, version) FROM titres")),
              QStringLiteral("C|FRX000000003|Int A|notes B|v3")); // interprete from A, the first in the list
    EXPECT_EQ(count(QString::fromLatin1(kDangling)), 0);
}

TEST_F(CatalogueOpsDb, AFailingTitleMergeLeavesEveryRow)
{
    // The titles are deleted after their links have moved, so this failure must undo the moves
    // too.
    failDeletesOf(QStringLiteral("titres"));
    const QString before = snapshot();
    EXPECT_THROW(MergeTitles(*conn, {1, 2}, 1), tarsel::Error);
    EXPECT_EQ(snapshot(), before);
    EXPECT_THROW(MergeTitles(*conn, {1, 2}, 3), tarsel::Error); // the kept one must be merged
}

// Guards the release merge that doubled title links, left box-set rows, castings and tags on the
// deleted release, ran without a transaction and never recomputed castings.
TEST_F(CatalogueOpsDb, MergeTwoReleases)
{
    // Releases 10 and 11 share title 2, the box set 12, category 1, tag 1 and campaign 1, and each
    // shared link has to end up single.
    MergeReleases(*conn, {10, 11}, 10);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM supports WHERE idsupport=11")), 0);
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(idtitre::text, ',' ORDER BY idtitre) FROM titresupport WHERE idsupport=10")),
              QStringLiteral("1,2,3")); // title 2 was on both: once
    // Both releases were in box set 12. Two rows become one, with the kept release inside.
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(idcoffret||'>'||idsupport, ',') FROM coffrets")), QStringLiteral("12>10"));
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(idcategoriesupport::text, ',' ORDER BY idcategoriesupport) FROM lienssupportscategories "
                                  "WHERE idsupport=10")),
              QStringLiteral("1,2"));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM taglinks WHERE idsupport=10")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM pubssupp WHERE idsupport=10")), 1);
    // Sales are history, so both are kept and counted: 1002, already on release 10, and 1001,
    // which moves from 11.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ventes WHERE idsupport=10")), 2);
    // The two UPC codes differ, so none is dropped as a duplicate.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM codes WHERE idsupport=10")), 2);
    // the manual casting moved; Booleans and floats never taken; empty ref and null fields completed
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idsupport=10 AND idcontrat=100 AND nbtitres IS NULL")), 1);
    EXPECT_EQ(text(QStringLiteral("SELECT concat_ws('|', nom, codeean, ref, iscoffret::text, coalesce(licencepctverse::text,'null'), "
                                  "idtypesupport, releasedate) FROM supports WHERE idsupport=10")),
              QStringLiteral("R1|3700000000011|REF2|false|null|2|2021-05-01"));
    EXPECT_EQ(count(QString::fromLatin1(kDangling)), 0);
    // As for titles, a further recomputation must find nothing to change.
    const QString after = castings();
    RecalculCastingsNow();
    EXPECT_EQ(castings(), after);
}

TEST_F(CatalogueOpsDb, MergeThreeReleasesIntoTheBoxSet)
{
    // The kept release is the box set that holds the other two, so moving their rows as they stand
    // would make it its own content.
    MergeReleases(*conn, {10, 11, 12}, 12);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM supports")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM coffrets")), 0); // it cannot hold itself
    // The three releases had titles 1 and 2, 2 and 3, and 3; the union has each title once.
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(idtitre::text, ',' ORDER BY idtitre) FROM titresupport")),
              QStringLiteral("1,2,3"));
    // Tag 1 comes from releases 10 and 11, and tag 2 was already on the box set.
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(idtag::text, ',' ORDER BY idtag) FROM taglinks WHERE idsupport IS NOT NULL")),
              QStringLiteral("1,2"));
    // The two manual castings are for different contracts, 101 on release 12 and 100 on release
    // 11, so both remain after the second one moves.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE nbtitres IS NULL")), 2);
    EXPECT_EQ(count(QString::fromLatin1(kDangling)), 0);
}

TEST_F(CatalogueOpsDb, AFailingReleaseMergeLeavesEveryRow)
{
    // The release rows go last, so titles, box-set rows, sales and the rest have moved by the time
    // this fails and must all be put back.
    failDeletesOf(QStringLiteral("supports"));
    const QString before = snapshot();
    EXPECT_THROW(MergeReleases(*conn, {10, 11}, 10), tarsel::Error);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(conn->inTransaction());
}

// Guards the mass change that left a sale on both a release and a title, a tors that contradicts
// its link, or the old matched code.
TEST_F(CatalogueOpsDb, MassChangeKeepsEachSaleOnOneItem)
{
    // A change names just the values to set; fields left alone are not written. This one is used
    // again below with an empty list of sales.
    TMassSaleChange toRelease;
    toRelease.idsupport = 12;
    // Sale 1000 was on a title and 1001 on another release. The result is the number of sales
    // changed.
    EXPECT_EQ(ApplyMassSaleChange(*conn, {1000, 1001}, toRelease), 2);
    // For both sales the title is empty, the marker is S and the matched code is cleared. Sale
    // 1002 was not in the list and keeps release 10 and code 4.
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(concat_ws('|', idvente, idsupport, coalesce(idtitre::text,'-'), tors, "
                                  "coalesce(idcode::text,'-')), ',' ORDER BY idvente) FROM ventes")),
              QStringLiteral("1000|12|-|S|-,1001|12|-|S|-,1002|10|-|S|4"));

    // The opposite direction, with a quantity and a Boolean in the same change: the release is
    // cleared, the marker becomes T and code 4 goes.
    TMassSaleChange toTitle;
    toTitle.idtitre = 3;
    toTitle.qte = 7;
    toTitle.isstream = false;
    EXPECT_EQ(ApplyMassSaleChange(*conn, {1002}, toTitle), 1);
    EXPECT_EQ(text(QStringLiteral("SELECT concat_ws('|', coalesce(idsupport::text,'-'), idtitre, tors, coalesce(idcode::text,'-'), "
                                  "qte, isstream::text) FROM ventes WHERE idvente=1002")),
              QStringLiteral("-|3|T|-|7|false"));

    // One snapshot covers the next four calls: two are refused and two have nothing to do.
    const QString before = snapshot();
    TMassSaleChange both;
    both.idsupport = 10;
    both.idtitre = 1;
    EXPECT_THROW(ApplyMassSaleChange(*conn, {1000}, both), EMassChangeRefused);
    // S is the marker of a release, so T together with a release is refused and not silently
    // corrected.
    TMassSaleChange contradicts;
    contradicts.idsupport = 10;
    contradicts.tors = QStringLiteral("T");
    EXPECT_THROW(ApplyMassSaleChange(*conn, {1000}, contradicts), EMassChangeRefused);
    // Neither an empty list of sales nor a change without values is an error: both give 0.
    EXPECT_EQ(ApplyMassSaleChange(*conn, {}, toRelease), 0);
    EXPECT_EQ(ApplyMassSaleChange(*conn, {1000}, TMassSaleChange()), 0);
    EXPECT_EQ(snapshot(), before);

    // the marker alone changes the marker only
    TMassSaleChange marker;
    marker.tors = QStringLiteral("T");
    EXPECT_EQ(ApplyMassSaleChange(*conn, {1001}, marker), 1);
    EXPECT_EQ(text(QStringLiteral("SELECT concat_ws('|', idsupport, tors) FROM ventes WHERE idvente=1001")), QStringLiteral("12|T"));
}

// Checks the text and the parameters of the statement without a database, which is why it is a
// plain TEST.
TEST(MassSaleStatement, OnlyTheGivenValuesWithTheirParameterNames)
{
    TMassSaleChange c;
    c.qte = 4;
    c.issynchro = false; // ticked then unticked: false, not "no change"
    c.ppd = 1.5;
    const TMassSaleStatement st = BuildMassSaleUpdate(c, {5, 6});
    // Two parameters are not named after their columns: issynchro takes :issync and ppd takes
    // :pght. The keys travel as one array, so the text is the same for any number of sales.
    EXPECT_EQ(st.sql, QStringLiteral("UPDATE ventes SET qte=:qte, issynchro=:issync, ppd=:pght WHERE idvente = ANY(:idventes::int[])"));
    // Three values and the list of keys make four parameters, with the keys last.
    ASSERT_EQ(st.params.size(), 4);
    EXPECT_EQ(st.params[1].first, QStringLiteral("issync"));
    EXPECT_EQ(st.params[1].second, QVariant(false));
    EXPECT_EQ(st.params[3].second.toList().size(), 2);
}

TEST_F(CatalogueOpsDb, SalesDeleteAndCopyTouchOnlyTheirSales)
{
    // Sale 1000 is the sale of title 2, with marker T and quantity 1, and these must be found
    // again under the new key.
    const int copy = DuplicateSale(*conn, 1000);
    EXPECT_NE(copy, 1000);
    EXPECT_EQ(text(QStringLiteral("SELECT concat_ws('|', tors, idtitre, qte, coalesce(date_saisie::text,'null')) FROM ventes "
                                  "WHERE idvente=%1").arg(copy)),
              QStringLiteral("T|2|1|null"));
    // The source and its copy go together, leaving the two release sales.
    DeleteSales(*conn, {1000, copy});
    EXPECT_EQ(text(QStringLiteral("SELECT string_agg(idvente::text, ',' ORDER BY idvente) FROM ventes")), QStringLiteral("1001,1002"));
    // The title of the deleted sales stays, since deleting sales does not reach the catalogue.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titres WHERE idtitre=2")), 1);
}

TEST(KeyList, SelectionTextToKeys)
{
    // The empty piece between two commas is skipped, and the keys keep the order of the text
    // without being sorted.
    EXPECT_EQ(ParseKeyList(QStringLiteral("3,1,,20")), (QList<int>{3, 1, 20}));
    EXPECT_TRUE(ParseKeyList(QString()).isEmpty());
    // A piece that is no number fails the whole list instead of being dropped, so an operation
    // cannot run on part of a selection.
    EXPECT_THROW(ParseKeyList(QStringLiteral("1,x")), tarsel::Error);
}
