// The editable dataset against a real server: what a post writes and reads back, a refused post,
// cancel and delete, master and detail, the first edit of an empty master, hostile names and values.

#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"

#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <functional>

using namespace dataset;
using pg::PgConnection;
using pg::PgError;
using pg::PgParams;

namespace {

class Dataset : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        db = std::make_unique<testdb::TestDatabase>(false);
        conn = std::make_unique<PgConnection>(pg::PgSettings::fromConninfo(db->conninfo()));
        conn->open();
        // The serial keys number the seed rows from 1: 'A' is contract 1 with links 1 and 2, 'B'
        // is contract 2 with link 3. The tests use these numbers directly, so adding or reordering
        // seed rows shifts their expectations.
        conn->execRaw(QStringLiteral(R"(
            CREATE TABLE contrats (
                idcontrat serial PRIMARY KEY,
                numero varchar(100),
                isactive boolean DEFAULT true,
                baseredevance float DEFAULT 100,
                montant numeric(20,4),
                taux numeric,
                date_saisie timestamp DEFAULT now(),
                nbmois int DEFAULT 6 CHECK (nbmois >= 1));
            CREATE TABLE liens (
                idlien serial PRIMARY KEY,
                idcontrat int NOT NULL REFERENCES contrats,
                nom text,
                prorata float);
            INSERT INTO contrats (numero) VALUES ('A'), ('B');
            INSERT INTO liens (idcontrat, nom) VALUES (1, 'a1'), (1, 'a2'), (2, 'b1');
        )"));
    }
    void TearDown() override
    {
        // The connection goes first, because PostgreSQL refuses to drop a database that still has
        // a session.
        conn.reset();
        db.reset();
    }
    // Asks the server rather than a dataset's copy of the row. It runs on the datasets' own
    // connection, so it would also see work not yet committed there.
    QVariant sql(const QString &s, const PgParams &p = PgParams()) { return conn->selectValue(s, p); }

    // The filter is the key itself, so a dataset opened with this definition holds one row or
    // none. Serial keys start at 1, so a filter of -1 opens it empty.
    static DatasetDef contratsDef()
    {
        DatasetDef d;
        d.table = QStringLiteral("contrats");
        d.key = QStringLiteral("idcontrat");
        d.filterColumn = QStringLiteral("idcontrat");
        return d;
    }
    // Several links share one idcontrat, so the filter selects a group of rows. The order by
    // idlien makes row numbers predictable: for contract 1, row 0 is 'a1' and row 1 is 'a2'.
    static DatasetDef liensDef()
    {
        DatasetDef d;
        d.table = QStringLiteral("liens");
        d.key = QStringLiteral("idlien");
        d.filterColumn = QStringLiteral("idcontrat");
        d.orderBy = {QStringLiteral("idlien")};
        return d;
    }

    // Declared before conn because members are destroyed in reverse order, so the connection still
    // ends first if TearDown did not reset them.
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<PgConnection> conn;
};

} // namespace

TEST_F(Dataset, InsertBringsBackServerDefaultsAndKey)
{
    EditableDataset c(*conn, contratsDef());
    c.setFilterValue(-1);
    c.open();
    ASSERT_TRUE(c.isEmpty());
    c.insert();
    EXPECT_EQ(c.state(), EditableDataset::State::Insert);
    // The only column assigned. The values checked below were not set here, so they must come from
    // the table's defaults through the row the server returns.
    c.setValue(QStringLiteral("numero"), QStringLiteral("Nouveau"));
    c.post();

    EXPECT_EQ(c.state(), EditableDataset::State::Browse);
    EXPECT_FALSE(c.hasPendingChanges());
    // The seed rows took 1 and 2, so the sequence gives 3.
    EXPECT_EQ(c.key().toInt(), 3);
    EXPECT_EQ(c.value(QStringLiteral("isactive")).toBool(), true);
    EXPECT_DOUBLE_EQ(c.value(QStringLiteral("baseredevance")).toDouble(), 100.0);
    EXPECT_EQ(c.value(QStringLiteral("nbmois")).toInt(), 6);
    EXPECT_TRUE(c.value(QStringLiteral("date_saisie")).toDateTime().isValid());
    EXPECT_FALSE(c.value(QStringLiteral("montant")).isValid()); // Null stays Null

    // The master now stands on its new row: a refresh reads it again, not the -1 it opened with.
    c.refresh();
    ASSERT_EQ(c.rowCount(), 1);
    EXPECT_EQ(c.value(QStringLiteral("numero")).toString(), QStringLiteral("Nouveau"));
}

TEST_F(Dataset, EditWritesOnlyTheAssignedColumns)
{
    EditableDataset c(*conn, contratsDef());
    c.setFilterValue(1);
    c.open();
    ASSERT_EQ(c.rowCount(), 1);
    // Someone else changes another column meanwhile: the post must not write it back.
    conn->exec(QStringLiteral("UPDATE contrats SET nbmois = 12 WHERE idcontrat = 1"));
    c.setValue(QStringLiteral("numero"), QStringLiteral("A bis"));
    EXPECT_EQ(c.state(), EditableDataset::State::Edit);
    EXPECT_TRUE(c.isModified(QStringLiteral("numero")));
    EXPECT_FALSE(c.isModified(QStringLiteral("nbmois")));
    c.post();
    // The dataset loaded nbmois as 6, so an update that listed all the columns would put that back
    // and give 'A bis/6'.
    EXPECT_EQ(sql(QStringLiteral("SELECT numero || '/' || nbmois FROM contrats WHERE idcontrat = 1")).toString(),
              QStringLiteral("A bis/12"));
    EXPECT_EQ(c.value(QStringLiteral("nbmois")).toInt(), 12); // the returned row replaces ours
    EXPECT_FALSE(c.isModified());
}

TEST_F(Dataset, ExactNumericsNeverPassThroughBinaryFloatingPoint)
{
    EditableDataset c(*conn, contratsDef());
    c.setFilterValue(1);
    c.open();
    c.setValue(QStringLiteral("montant"), QStringLiteral("12345678901234.5678")); // more digits than a double holds
    c.post();
    EXPECT_EQ(sql(QStringLiteral("SELECT montant::text FROM contrats WHERE idcontrat = 1")).toString(),
              QStringLiteral("12345678901234.5678"));
    EXPECT_EQ(c.value(QStringLiteral("montant")).toString(), QStringLiteral("12345678901234.5678"));
    c.setValue(QStringLiteral("montant"), 0.1); // an editor's double: written as the decimal typed
    c.post();
    // The four decimals come from the column's scale, numeric(20,4).
    EXPECT_EQ(sql(QStringLiteral("SELECT montant::text FROM contrats WHERE idcontrat = 1")).toString(),
              QStringLiteral("0.1000"));
    // Through a float8 parameter the server would keep 15 digits of it (0.300000000000000).
    c.setValue(QStringLiteral("taux"), 0.1 + 0.2);
    c.post();
    // taux has no declared scale, so the server keeps all the digits it is sent. montant would
    // have rounded this sum to 0.3000 and hidden a loss of digits. The nearest double to the sum
    // needs 17 digits to be written exactly enough to read back.
    EXPECT_EQ(sql(QStringLiteral("SELECT taux::text FROM contrats WHERE idcontrat = 1")).toString(),
              QStringLiteral("0.30000000000000004"));
}

TEST_F(Dataset, RefusedPostKeepsValuesAndStateWithTheServersMessage)
{
    EditableDataset c(*conn, contratsDef());
    c.setFilterValue(1);
    c.open();
    c.setValue(QStringLiteral("numero"), QStringLiteral("changé"));
    // Breaks CHECK (nbmois >= 1), while the change to numero is valid. Both travel in one update,
    // so neither may reach the table.
    c.setValue(QStringLiteral("nbmois"), 0);
    try {
        c.post();
        FAIL() << "the check constraint must refuse the post";
    } catch (const PgError &e) {
        // The code of a check violation, which does not depend on the server's language as the
        // message text does. The constraint has no name in the table definition; PostgreSQL builds
        // it from the table and the column.
        EXPECT_EQ(e.sqlState(), QStringLiteral("23514"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("contrats_nbmois_check"))) << e.message().toStdString();
    }
    EXPECT_EQ(c.state(), EditableDataset::State::Edit);
    EXPECT_EQ(c.value(QStringLiteral("numero")).toString(), QStringLiteral("changé"));
    EXPECT_TRUE(c.isModified(QStringLiteral("numero")));
    EXPECT_EQ(sql(QStringLiteral("SELECT numero FROM contrats WHERE idcontrat = 1")).toString(), QStringLiteral("A"));
    c.setValue(QStringLiteral("nbmois"), 3); // the user mends the value and saves again
    c.post();
    // numero was not assigned again after the refusal, so 'changé' can only come from the change
    // the dataset kept.
    EXPECT_EQ(sql(QStringLiteral("SELECT numero || nbmois FROM contrats WHERE idcontrat = 1")).toString(),
              QStringLiteral("changé3"));

    // The same for an insert: the row stays in insert state with what was typed, and no key.
    c.insert();
    c.setValue(QStringLiteral("numero"), QStringLiteral("N"));
    c.setValue(QStringLiteral("nbmois"), -1);
    EXPECT_THROW(c.post(), PgError);
    EXPECT_EQ(c.state(), EditableDataset::State::Insert);
    EXPECT_EQ(c.value(QStringLiteral("numero")).toString(), QStringLiteral("N"));
    // A key left over from the refused insert would point at a row that does not exist.
    EXPECT_FALSE(c.key().isValid());
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*)::int FROM contrats")).toInt(), 2);
}

TEST_F(Dataset, PostHookSharesTheTransactionAndItsFailureUndoesThePost)
{
    EditableDataset c(*conn, contratsDef());
    c.setFilterValue(-1);
    c.open();
    c.setValue(QStringLiteral("numero"), QStringLiteral("avec palier"));
    // Runs after the insert and before the commit. The link it adds refers to the new contract by
    // foreign key, so it can only succeed inside the transaction that holds that contract.
    auto failing = [](EditableDataset &ds, bool inserted) {
        EXPECT_TRUE(inserted);
        EXPECT_TRUE(ds.key().isValid()); // the hook sees the key the server gave
        ds.connection().exec(QStringLiteral("INSERT INTO liens (idcontrat, nom) VALUES (:id, 'Default')"),
                             PgParams{{QStringLiteral("id"), ds.key()}});
        throw std::runtime_error("second statement failed");
    };
    EXPECT_THROW(c.post(failing), std::runtime_error);
    EXPECT_EQ(c.state(), EditableDataset::State::Insert);
    // The hook saw a key, but the rollback removed its row, so the key has to be taken back too.
    // The next post can then insert again instead of updating a row that is gone.
    EXPECT_FALSE(c.key().isValid());
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*)::int FROM contrats")).toInt(), 2);
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*)::int FROM liens WHERE nom = 'Default'")).toInt(), 0);

    // Posts the row still held from the failed attempt; numero is not typed again.
    c.post([](EditableDataset &ds, bool) {
        ds.connection().exec(QStringLiteral("INSERT INTO liens (idcontrat, nom) VALUES (:id, 'Default')"),
                             PgParams{{QStringLiteral("id"), ds.key()}});
    });
    // Found by numero and not by a key number: a rollback does not return sequence values, so the
    // failed insert used up 3.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*)::int FROM liens l JOIN contrats c USING (idcontrat) "
                                 "WHERE l.nom = 'Default' AND c.numero = 'avec palier'")).toInt(), 1);
    // Neither the failed post nor the good one may leave a transaction open on the shared
    // connection.
    EXPECT_FALSE(conn->inTransaction());
}

// The before-post handler runs for every way a row gets posted (a move to another row, a refresh,
// an explicit post), and what it assigns is written with the row.
TEST_F(Dataset, BeforePostHandlerRunsForEveryPostAndItsValuesAreWritten)
{
    struct Case
    {
        const char *how;
        std::function<void(EditableDataset &)> postIt;
    } cases[] = {
        {"post", [](EditableDataset &c) { c.post(); }},
        {"move", [](EditableDataset &c) { c.setCurrentRow(1); }},
        {"refresh", [](EditableDataset &c) { c.refresh(); }},
    };
    for (const Case &k : cases) {
        // Without the filter both contracts are loaded, which gives the "move" case a row 1 to go
        // to.
        EditableDataset c(*conn, [] {
            DatasetDef d = contratsDef();
            d.filterColumn.clear();
            d.orderBy = {QStringLiteral("idcontrat")};
            return d;
        }());
        int calls = 0;
        // The handler assigns a value while the post is under way. That must not start another
        // post: the count stays 1 and numero gets a single "!".
        c.setBeforePost([&calls](EditableDataset &ds) {
            ++calls;
            ds.setValue(QStringLiteral("numero"), ds.value(QStringLiteral("numero")).toString() + QStringLiteral("!"));
        });
        c.open();
        c.setCurrentRow(0);
        // Only nbmois is edited, so the "!" found in numero can only come from the handler.
        c.setValue(QStringLiteral("nbmois"), 9);
        k.postIt(c);
        EXPECT_EQ(calls, 1) << k.how;
        EXPECT_EQ(sql(QStringLiteral("SELECT numero || nbmois FROM contrats WHERE idcontrat = 1")).toString(),
                  QStringLiteral("A!9"))
            << k.how;
        // The cases share one database, so the next one needs the row as it was seeded; otherwise
        // numero would become 'A!!'.
        conn->exec(QStringLiteral("UPDATE contrats SET numero = 'A', nbmois = 6 WHERE idcontrat = 1"));
    }
}

// Listeners of written rows hear of each post once, with whether it inserted, and of each delete the
// server made; a refused post, a cancel and the delete of a row never written say nothing.
TEST_F(Dataset, PostedAndDeletedAreSignalledForWhatTheServerDid)
{
    EditableDataset c(*conn, [] {
        DatasetDef d = contratsDef();
        d.filterColumn.clear();
        d.orderBy = {QStringLiteral("idcontrat")};
        return d;
    }());
    QStringList heard;
    QObject::connect(&c, &EditableDataset::posted, [&](int, bool inserted) { heard << (inserted ? "insert" : "update"); });
    QObject::connect(&c, &EditableDataset::deleted, [&] { heard << "delete"; });
    c.open();
    c.setValue(QStringLiteral("numero"), QStringLiteral("A2"));
    c.setCurrentRow(1); // posts by the move
    c.setValue(QStringLiteral("nbmois"), 0);
    // Row 1 is contract 2, and its 0 is refused by the check, so no second "update" may be heard.
    EXPECT_THROW(c.post(), PgError);
    // Drops the refused 0, which a failed post leaves pending, before the next row is begun.
    c.cancel();
    c.insert();
    // The row exists only in the dataset, so removing it needs no delete on the server and gives
    // no signal.
    c.deleteCurrent(); // never written
    c.insert();
    c.setValue(QStringLiteral("numero"), QStringLiteral("C"));
    c.post();
    // This row was posted just before, so here the server does delete and the signal follows.
    c.deleteCurrent();
    EXPECT_EQ(heard, (QStringList{QStringLiteral("update"), QStringLiteral("insert"), QStringLiteral("delete")}));
}

TEST_F(Dataset, CancelRestoresAnEditAndDropsAnInsert)
{
    EditableDataset l(*conn, liensDef());
    l.setFilterValue(1);
    l.open();
    ASSERT_EQ(l.rowCount(), 2);
    l.setCurrentRow(1);
    l.setValue(QStringLiteral("nom"), QStringLiteral("x"));
    l.cancel();
    EXPECT_EQ(l.value(QStringLiteral("nom")).toString(), QStringLiteral("a2"));
    EXPECT_EQ(l.state(), EditableDataset::State::Browse);
    l.insert();
    // An inserted row counts at once, before anything is written: two links plus the new one.
    EXPECT_EQ(l.rowCount(), 3);
    l.cancel();
    EXPECT_EQ(l.rowCount(), 2);
    // The cancel goes back to the row that was current before the insert, not to the first one.
    EXPECT_EQ(l.currentRow(), 1);
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*)::int FROM liens")).toInt(), 3);
}

TEST_F(Dataset, DeleteRemovesTheKeyedRowOnly)
{
    EditableDataset l(*conn, liensDef());
    l.setFilterValue(1);
    l.open();
    l.setCurrentRow(0);
    l.deleteCurrent();
    EXPECT_EQ(l.rowCount(), 1);
    EXPECT_EQ(l.value(QStringLiteral("nom")).toString(), QStringLiteral("a2"));
    // Both links of contract 1 match the filter, so a delete by filter column instead of key would
    // leave only 'b1'.
    EXPECT_EQ(sql(QStringLiteral("SELECT string_agg(nom, ',' ORDER BY idlien) FROM liens")).toString(),
              QStringLiteral("a2,b1"));
}

TEST_F(Dataset, DetailFollowsTheMasterRowAndTakesItsKey)
{
    DatasetDef md;
    md.table = QStringLiteral("contrats");
    md.key = QStringLiteral("idcontrat");
    md.orderBy = {QStringLiteral("idcontrat")};
    EditableDataset m(*conn, md);
    EditableDataset l(*conn, liensDef());
    // No filter value is set on the detail: the master's key takes its place in the filter on
    // idcontrat, so a move of the master reads the detail again.
    l.setMaster(&m);
    m.open();
    l.open();
    EXPECT_EQ(l.rowCount(), 2);
    m.setCurrentRow(1);
    ASSERT_EQ(l.rowCount(), 1);
    EXPECT_EQ(l.value(QStringLiteral("nom")).toString(), QStringLiteral("b1"));

    l.insert(); // after-insert: the master's key
    EXPECT_EQ(l.value(QStringLiteral("idcontrat")).toInt(), 2);
    l.setValue(QStringLiteral("nom"), QStringLiteral("b2"));
    m.setCurrentRow(0); // the detail's pending row is written before it follows the master
    // The order matters here: written after following the master to contract 1, the row would
    // carry 1 instead of 2.
    EXPECT_EQ(sql(QStringLiteral("SELECT idcontrat FROM liens WHERE nom = 'b2'")).toInt(), 2);
    // The detail now shows 'a1' and 'a2'; 'b2' went to the contract it was begun under.
    EXPECT_EQ(l.rowCount(), 2);

    // A new master: the detail is empty, and a row inserted beside it receives the key once the
    // master is written.
    m.insert();
    EXPECT_EQ(l.rowCount(), 0);
    l.insert();
    l.setValue(QStringLiteral("nom"), QStringLiteral("c1"));
    // The new master has no key until the server gives one, so there is nothing to copy yet.
    EXPECT_FALSE(l.value(QStringLiteral("idcontrat")).isValid());
    m.setValue(QStringLiteral("numero"), QStringLiteral("C"));
    m.post();
    EXPECT_EQ(l.value(QStringLiteral("idcontrat")), m.key());
    EXPECT_EQ(l.state(), EditableDataset::State::Insert);
    // Has to come after the master's post, since idcontrat is NOT NULL and references contrats.
    // The master's post fills in the key but does not write the detail row itself, as the Insert
    // state above shows.
    l.post();
    EXPECT_EQ(sql(QStringLiteral("SELECT c.numero FROM liens l JOIN contrats c USING (idcontrat) WHERE l.nom = 'c1'")).toString(),
              QStringLiteral("C"));

    // A detail row begun beside a new master that is then cancelled has nothing to belong to: it
    // goes with it instead of being written without a key.
    m.insert();
    l.insert();
    l.setValue(QStringLiteral("nom"), QStringLiteral("orphelin"));
    m.cancel();
    EXPECT_FALSE(l.hasPendingChanges());
    EXPECT_EQ(l.rowCount(), 1); // the rows of "C", where the master stands again
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*)::int FROM liens WHERE nom = 'orphelin'")).toInt(), 0);

    // A closed detail reads the master's current key when it opens.
    EditableDataset late(*conn, liensDef());
    late.setMaster(&m);
    // The linked detail is still closed during this move, so it cannot follow it; the two rows it
    // opens with are those of contract 1.
    m.setCurrentRow(0);
    late.open();
    EXPECT_EQ(late.rowCount(), 2);
}

TEST_F(Dataset, FirstEditOfAnEmptyMasterBecomesTheInsert)
{
    EditableDataset c(*conn, contratsDef());
    c.setFilterValue(-1);
    c.open();
    // There is no row to edit, so the assignment starts one, without a call to insert().
    c.setValue(QStringLiteral("numero"), QStringLiteral("premier"));
    EXPECT_EQ(c.state(), EditableDataset::State::Insert);
    EXPECT_TRUE(c.hasPendingChanges());
    c.post();
    EXPECT_EQ(sql(QStringLiteral("SELECT numero FROM contrats WHERE idcontrat = :id"), PgParams{{QStringLiteral("id"), c.key()}}).toString(),
              QStringLiteral("premier"));
    c.setValue(QStringLiteral("numero"), QStringLiteral("second")); // now an edit of that row
    EXPECT_EQ(c.state(), EditableDataset::State::Edit);
    c.post();
    // Two seed rows plus one. If the second assignment had begun another insert, there would be
    // four.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*)::int FROM contrats")).toInt(), 3);
}

TEST_F(Dataset, JoinedColumnsAreReadOnlyAndReadAgainAfterAPost)
{
    DatasetDef d = liensDef();
    // numero belongs to contrats while the dataset writes to liens, so it has to be listed as
    // read-only.
    d.select = QStringLiteral("SELECT l.*, c.numero FROM liens l JOIN contrats c USING (idcontrat)");
    d.readOnly = {QStringLiteral("numero")};
    EditableDataset l(*conn, d);
    l.setFilterValue(2);
    l.open();
    EXPECT_THROW(l.setValue(QStringLiteral("numero"), QStringLiteral("x")), DatasetError);
    // The refusal comes before the state changes, so a rejected assignment does not leave the row
    // in edit.
    EXPECT_EQ(l.state(), EditableDataset::State::Browse);
    l.insert();
    l.setValue(QStringLiteral("nom"), QStringLiteral("b9"));
    EXPECT_FALSE(l.value(QStringLiteral("numero")).isValid());
    l.post();
    // An insert into liens cannot return numero, so the row has to be read again through the join.
    // idcontrat was not assigned either: reaching 'B' shows that the new row took the filter value
    // 2.
    EXPECT_EQ(l.value(QStringLiteral("numero")).toString(), QStringLiteral("B"));
}

TEST_F(Dataset, HostileValuesStayValuesAndOddNamesAreQuoted)
{
    // The names hold what could break built SQL: a doubled quote, a semicolon, a comment mark, and
    // a %1 that QString::arg would replace if the name were put into a template before another
    // argument.
    conn->execRaw(QStringLiteral(R"(CREATE TABLE "odd ""t""" ("k;ey" serial PRIMARY KEY, "Sel %1 ect" text, "x') --" int))"));
    DatasetDef d;
    d.table = QStringLiteral("odd \"t\"");
    d.key = QStringLiteral("k;ey");
    d.orderBy = {QStringLiteral("k;ey")};
    EditableDataset t(*conn, d);
    t.open();
    // Besides the closing quote and the second statement, it holds text shaped like a named
    // parameter and like PostgreSQL's own $1, which must not be replaced inside a value.
    const QString hostile = QStringLiteral("'); DROP TABLE contrats; -- :v0 $1 \"k;ey\"");
    t.insert();
    t.setValue(QStringLiteral("Sel %1 ect"), hostile);
    t.setValue(QStringLiteral("x') --"), 5);
    t.post();
    // The first post was an insert; this one sends the same kind of text through an update, whose
    // condition also uses the odd key name.
    t.setValue(QStringLiteral("Sel %1 ect"), hostile + hostile);
    t.post();
    EXPECT_EQ(sql(QStringLiteral(R"(SELECT "Sel %1 ect" FROM "odd ""t""")")).toString(), hostile + hostile);
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*)::int FROM contrats")).toInt(), 2);
    t.deleteCurrent();
    EXPECT_EQ(sql(QStringLiteral(R"(SELECT count(*)::int FROM "odd ""t""")")).toInt(), 0);

    // A filter value made to look like SQL matches nothing instead of everything.
    EditableDataset l(*conn, liensDef());
    l.setFilterValue(QStringLiteral("1 OR true"));
    EXPECT_THROW(l.open(), PgError); // not an integer: the server refuses the value
    // The same dataset opens after the failed attempt, and text is accepted as a filter as long as
    // the server can read it as an integer.
    l.setFilterValue(QStringLiteral("1"));
    l.open();
    EXPECT_EQ(l.rowCount(), 2);
}

TEST_F(Dataset, RowGoneFromTheServerIsReported)
{
    EditableDataset c(*conn, contratsDef());
    c.setFilterValue(2);
    c.open();
    // The links go first: the foreign key has no cascade, so deleting the contract before them
    // would be refused.
    conn->exec(QStringLiteral("DELETE FROM liens WHERE idcontrat = 2"));
    conn->exec(QStringLiteral("DELETE FROM contrats WHERE idcontrat = 2"));
    c.setValue(QStringLiteral("numero"), QStringLiteral("perdu"));
    // An update that matches no row is no error to the server, so the dataset has to notice it and
    // raise its own DatasetError.
    EXPECT_THROW(c.post(), DatasetError);
    EXPECT_EQ(c.state(), EditableDataset::State::Edit);
}

TEST_F(Dataset, CloseQuestionsPostAndDiscardRealDatasets)
{
    EditableDataset c(*conn, contratsDef());
    c.setFilterValue(1);
    c.open();
    EditableDataset l(*conn, liensDef());
    l.setFilterValue(1);
    l.open();
    EditableDataset untouched(*conn, liensDef());
    untouched.setFilterValue(2);
    untouched.open();
    c.setValue(QStringLiteral("numero"), QStringLiteral("oui"));
    l.setValue(QStringLiteral("nom"), QStringLiteral("non"));
    QStringList asked;
    // The unchanged dataset stands between the two changed ones, so the list of questions also
    // shows that it is passed over without stopping the rest.
    const CloseDecision d = askCloseQuestions(
        {CloseQuestion::forDataset(c, QStringLiteral("contrat")), CloseQuestion::forDataset(untouched, QStringLiteral("rien")),
         CloseQuestion::forDataset(l, QStringLiteral("liens"))},
        [&](const CloseQuestion &q) {
            asked << q.question;
            return q.question == QStringLiteral("contrat") ? CloseAnswer::Yes : CloseAnswer::No;
        });
    EXPECT_TRUE(d.close);
    EXPECT_EQ(asked, (QStringList{"contrat", "liens"}));
    EXPECT_EQ(sql(QStringLiteral("SELECT numero FROM contrats WHERE idcontrat = 1")).toString(), QStringLiteral("oui"));
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*)::int FROM liens WHERE nom = 'non'")).toInt(), 0);
    // The Yes wrote the contract, and the No was carried out once the window could close, so the
    // edit of the link is gone from the dataset as well as absent from the table.
    EXPECT_FALSE(l.hasPendingChanges());
}
