// The sale and artist windows' logic against the installed schema: a sale belongs to exactly one
// release or one title, and what the artist window writes and asks.

#include "catalogue/FicheADLogic.h"
#include "catalogue/FicheVenteLogic.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/records/SchemaDb.h"

using dataset::CloseAnswer;
using dataset::EditableDataset;

namespace {

// Drives the logic of the sale and artist windows against a small database and checks both sides:
// what the calls return and what the tables then hold. The tests build a logic object on a record
// key, or on -1 followed by insert() for a new record, edit its dataset, then save it or close
// through closeQuery. The closing questions are answered by a scripted callback that also counts
// them. Messages go to a recorder created before the logic object, so a refusal is checked by its
// text as well as by its result.
class RecordDb : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO supports (idsupport, nom) VALUES (1, 'S1');
            INSERT INTO titres (idtitre, nom) VALUES (1, 'T1');
            INSERT INTO ventes (idvente, idsupport, qte, tors) VALUES (1, 1, 10, 'S');
            SELECT fixsequence('ventes');
        )"));
    }
    // Gives the same answer to each question and counts the questions through the pointer, so the
    // caller's counter has to outlive the returned source. Nothing here resets the counter: a test
    // that reuses it reads a running total.
    static dataset::CloseAnswerSource always(CloseAnswer a, int *asked)
    {
        return [a, asked](const dataset::CloseQuestion &) {
            ++*asked;
            return a;
        };
    }
};

const QString kOneOfThem = QStringLiteral("Vous devez choisir un support OU un titre");

} // namespace

// Each combination gets its own recorder and logic object, so no message or pending row carries
// over to the next. The row count taken before and after shows that a refused sale leaves the
// table alone, not just that Valider returns false.
TEST_F(RecordDb, ASaleNeedsExactlyOneOfReleaseAndTitle)
{
    struct Case
    {
        const char *why;
        QVariant idsupport, idtitre;
        bool valid;
    };
    const Case cases[] = {
        {"release only", 1, QVariant(), true},
        {"title only", QVariant(), 1, true},
        {"title, and a release key of -1 counting as missing", -1, 1, true},
        {"both", 1, 1, false},
        {"neither", QVariant(), QVariant(), false},
        {"neither: -1 and Null", -1, QVariant(), false},
    };
    for (const Case &c : cases) {
        ui::ScopedRecordingMessages msgs;
        TFicheVenteLogic w(*conn, -1);
        w.qVEN.insert();
        w.qVEN.setValue(QStringLiteral("idsupport"), c.idsupport);
        w.qVEN.setValue(QStringLiteral("idtitre"), c.idtitre);
        w.qVEN.setValue(QStringLiteral("qte"), 3);
        const int before = conn->selectValue(QStringLiteral("SELECT count(*) FROM ventes")).toInt();
        EXPECT_EQ(w.Valider(), c.valid) << c.why;
        EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT count(*) FROM ventes")).toInt(), before + (c.valid ? 1 : 0))
            << c.why;
        EXPECT_EQ(msgs.rec.texts(), c.valid ? QStringList() : QStringList{kOneOfThem}) << c.why;
        EXPECT_EQ(w.qVEN.hasPendingChanges(), !c.valid) << c.why;
        // The refused row is still pending at this point, so it is cancelled before the logic
        // object goes out of scope.
        if (!c.valid)
            w.Annuler();
    }
}

TEST_F(RecordDb, ClosingASaleWithPendingChanges)
{
    ui::ScopedRecordingMessages msgs;
    TFicheVenteLogic w(*conn, 1);
    ASSERT_EQ(w.qVEN.rowCount(), 1);
    EXPECT_EQ(w.qSupports.RecordCount(), 1);
    int asked = 0;
    EXPECT_TRUE(w.closeQuery(always(CloseAnswer::Yes, &asked))); // nothing pending: no question
    EXPECT_EQ(asked, 0);

    // Yes on a sale given a title beside its release: refused, the window stays with the changes.
    w.qVEN.setValue(QStringLiteral("idtitre"), 1);
    EXPECT_FALSE(w.closeQuery(always(CloseAnswer::Yes, &asked)));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(msgs.rec.texts(), QStringList{kOneOfThem});
    EXPECT_TRUE(w.qVEN.hasPendingChanges());
    // The refusal did not use up the edit: closing again finds the same change, and Cancel keeps
    // it too.
    EXPECT_FALSE(w.closeQuery(always(CloseAnswer::Cancel, &asked)));
    EXPECT_TRUE(w.qVEN.hasPendingChanges());

    // Release cleared: Yes posts and closes.
    w.qVEN.setValue(QStringLiteral("idsupport"), QVariant());
    // The title set earlier is still in the row, so clearing the release leaves exactly one of the
    // two, title 1.
    EXPECT_TRUE(w.closeQuery(always(CloseAnswer::Yes, &asked)));
    EXPECT_EQ(
        conn->selectValue(QStringLiteral("SELECT idtitre FROM ventes WHERE idvente = 1 AND idsupport IS NULL")).toInt(),
        1);

    // No drops the change.
    w.qVEN.setValue(QStringLiteral("qte"), 99);
    EXPECT_TRUE(w.closeQuery(always(CloseAnswer::No, &asked)));
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT qte FROM ventes WHERE idvente = 1")).toInt(), 10);
}

TEST_F(RecordDb, ANewArtistTakesItsKeyAndIsNotDormant)
{
    ui::ScopedRecordingMessages msgs;
    TFicheADLogic w(*conn, -1);
    w.qAd.insert();
    w.qAd.setValue(QStringLiteral("nom"), QStringLiteral("Nouvel artiste"));
    ASSERT_TRUE(w.Save());
    // The logic was built on -1, so a positive key here was taken during the post.
    const int id = w.qAd.key().toInt();
    EXPECT_GT(id, 0);
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT ensommeil FROM artists WHERE idad = %1").arg(id)),
              QVariant(false));
    // The test sets only the name, so the entry date, like the dormant flag, is filled in without
    // the window's user.
    EXPECT_FALSE(conn->selectValue(QStringLiteral("SELECT date_saisie FROM artists WHERE idad = %1").arg(id)).isNull());

    // Editing the first name only asks once at closing; Cancel keeps the window, Yes posts.
    w.qAd.setValue(QStringLiteral("prenom"), QStringLiteral("Prénom"));
    int asked = 0;
    EXPECT_FALSE(w.closeQuery(always(CloseAnswer::Cancel, &asked)));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(w.closeQuery(always(CloseAnswer::Yes, &asked)));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT prenom FROM artists WHERE idad = %1").arg(id)).toString(),
              QStringLiteral("Prénom"));
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
}
