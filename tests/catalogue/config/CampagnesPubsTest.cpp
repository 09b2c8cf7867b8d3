// Advertising campaigns: a dropped release or title is attached once (already attached ones are
// skipped and the grid is not read again for nothing), a campaign's copy carries its attachments and
// leaves the original alone, a failing copy leaves nothing behind, and a campaign goes with its
// attachments.

#include "catalogue/CampagnesPubs.h"
#include "foundation/WindowHelpers.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/RecordWindow.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/records/SchemaDb.h"

#include <QMimeData>
#include <QTableView>

#include <memory>

namespace {

// Each test starts from two campaigns, the first holding releases 10 and 11 and title 2, the
// second holding nothing. The tests act through TCampagnesPubsLogic or the TFCampagnesPubs window,
// mostly on the campaign that is current in fCP, and then query the tables to see what was really
// stored. Drops are built with dragged(), and the messages a user would get are recorded where a
// test needs them.
class Campagnes : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        // The rows are inserted with explicit keys, which does not advance their sequences, so
        // fixsequence runs last, once the rows exist. Copies and new attachments need fresh keys
        // from those sequences.
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO projets (idprojet, nom) VALUES (1, 'Projet A');
            INSERT INTO titres (idtitre, nom, interprete) VALUES (1, 'Alpha', 'X'), (2, 'Bravo', 'Y'), (3, 'Charlie', 'Z');
            INSERT INTO supports (idsupport, nom, ref, idprojet) VALUES (10, 'Album', 'REF10', 1), (11, 'Single', 'REF11', NULL);
            INSERT INTO cpubs (idcpub, libelle, prixnet, prixtarif, datedebut, datefin)
                VALUES (1, 'Printemps', 9.5, 12.25, '2025-03-01', '2025-05-31'), (2, 'Autre', 1, 2, NULL, NULL);
            INSERT INTO pubssupp (idcpub, idsupport) VALUES (1, 10), (1, 11);
            INSERT INTO pubstitles (idcpub, idtitre) VALUES (1, 2);
            SELECT fixsequence(t) FROM unnest(ARRAY['projets', 'titres', 'supports', 'cpubs', 'pubssupp', 'pubstitles']) AS t;
        )"));
        logic = std::make_unique<TCampagnesPubsLogic>(*conn);
        // The tests count on campaign 1 being current as soon as the logic is built; if it is not,
        // the fixture stops here.
        ASSERT_EQ(logic->fCP.key().toInt(), 1);
    }
    void TearDown() override
    {
        // The logic was built on *conn, so it is released before the base class takes the database
        // down.
        logic.reset();
        SchemaDbTest::TearDown();
    }
    // Gives releases, then titles, as "10,11 / 2", with ids sorted so the text is stable.
    // string_agg over no rows is NULL and concat_ws skips NULL, so a campaign with release 11
    // alone gives "11", and one with no attachments gives an empty string.
    QString attachments(int idcpub)
    {
        return conn->selectValue(QStringLiteral("SELECT concat_ws(' / ', "
                                                "(SELECT string_agg(idsupport::text, ',' ORDER BY idsupport) FROM pubssupp WHERE idcpub = %1), "
                                                "(SELECT string_agg(idtitre::text, ',' ORDER BY idtitre) FROM pubstitles WHERE idcpub = %1))")
                                     .arg(idcpub))
            .toString();
    }
    std::unique_ptr<TCampagnesPubsLogic> logic;
};

} // namespace

TEST_F(Campagnes, DroppedRowsAreAttachedOnce)
{
    const QStringList titleColumns{QStringLiteral("idtitre"), QStringLiteral("nom")};
    // Three titles, one of which is attached already.
    EXPECT_EQ(logic->attachTitles(dragged(titleColumns, {{1, "Alpha"}, {2, "Bravo"}, {3, "Charlie"}})), 2);
    // The call returned 2 for three dropped rows: it counts new attachments, and title 2 was
    // already there.
    EXPECT_EQ(attachments(1), QStringLiteral("10,11 / 1,2,3"));
    EXPECT_EQ(logic->qPubsTitles.rowCount(), 3);

    // A release already attached: nothing added, the attachments are not read again.
    int reread = 0;
    // Counting rowsReset shows whether the release dataset was read again, which the returned 0
    // alone would not tell.
    QObject::connect(&logic->qPubsSupp, &dataset::EditableDataset::rowsReset, [&reread] { ++reread; });
    EXPECT_EQ(logic->attachReleases(dragged({QStringLiteral("idsupport")}, {{10}})), 0);
    EXPECT_EQ(reread, 0);
    EXPECT_EQ(attachments(1), QStringLiteral("10,11 / 1,2,3"));

    // A source that takes only its focused row gives that row alone.
    grid::GridDrop focused = dragged({QStringLiteral("idsupport")}, {{11}, {10}});
    focused.multipleSelection = false;
    // Attachments go to the current campaign, so moving to the second row sends this drop to
    // campaign 2. The drop holds 11 and 10, yet only 11 is attached.
    logic->fCP.setCurrentRow(1);
    EXPECT_EQ(logic->attachReleases(focused), 1);
    EXPECT_EQ(attachments(2), QStringLiteral("11"));
}

TEST_F(Campagnes, AttachmentGridsRefuseGridsWithoutTheirIdWithAMessage)
{
    ui::ScopedRecordingMessages msgs;
    TFCampagnesPubs w(*conn);
    // The window lives on the stack, so Qt must not delete it when it closes.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    // Builds one row with the value 1 in every column; the cases differ only in their column
    // names.
    const auto mime = [this](const QStringList &columns) {
        return std::unique_ptr<QMimeData>(grid::gridRowsMimeData(dragged(columns, {QVariantList(columns.size(), 1)}), {}));
    };
    EXPECT_TRUE(w.releasesDrop->accepts(mime({QStringLiteral("idsupport"), QStringLiteral("idtitre")}).get()));
    EXPECT_TRUE(w.titlesDrop->accepts(mime({QStringLiteral("idtitre")}).get()));
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
    EXPECT_FALSE(w.releasesDrop->accepts(mime({QStringLiteral("idtitre")}).get()));
    EXPECT_FALSE(w.titlesDrop->accepts(mime({QStringLiteral("idcontrat")}).get()));
    // A refusal gives one message naming what that grid expects, while the two accepted drags
    // above gave none.
    EXPECT_EQ(msgs.rec.texts(), (QStringList{campagnestexts::Msg_DragRelease, campagnestexts::Msg_DragTitle}));
}

TEST_F(Campagnes, DuplicateCopiesTheCampaignWithItsOwnAttachments)
{
    ui::ScopedRecordingMessages msgs;
    const QVariant copy = logic->duplicateCampaign();
    ASSERT_FALSE(copy.isNull()) << msgs.rec.texts().join(' ').toStdString();
    EXPECT_NE(copy.toInt(), 1);
    // The copy becomes the current campaign, so edits made after duplicating go to the copy.
    EXPECT_EQ(logic->fCP.key(), copy);
    // The join compares with "=", which never matches NULL. It works because campaign 1 has every
    // compared column filled; campaign 2, with its null dates, could not be checked this way.
    const QString same = QStringLiteral("SELECT count(*) FROM cpubs a JOIN cpubs b ON a.libelle = b.libelle AND "
                                        "a.prixnet = b.prixnet AND a.prixtarif = b.prixtarif AND a.datedebut = b.datedebut "
                                        "AND a.datefin = b.datefin WHERE a.idcpub = 1 AND b.idcpub = %1")
                             .arg(copy.toInt());
    EXPECT_EQ(count(same), 1);
    EXPECT_EQ(attachments(copy.toInt()), QStringLiteral("10,11 / 2"));
    EXPECT_EQ(attachments(1), QStringLiteral("10,11 / 2"));
    // Rows of their own: the copies have new keys.
    EXPECT_EQ(count(QStringLiteral("SELECT count(DISTINCT idpubssupp) FROM pubssupp")), 4);
    // The release dataset now shows the copy's two rows, not all four in the table.
    EXPECT_EQ(logic->qPubsSupp.rowCount(), 2);
}

TEST_F(Campagnes, FailingDuplicateLeavesNoPartialCopy)
{
    // The title attachments are copied last: their failure must take back the campaign and its releases.
    conn->execRaw(QStringLiteral(R"(
        CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'refus du serveur'; END $$;
        CREATE TRIGGER refuse BEFORE INSERT ON pubstitles FOR EACH ROW EXECUTE FUNCTION refuse();
    )"));
    ui::ScopedRecordingMessages msgs;
    EXPECT_TRUE(logic->duplicateCampaign().isNull());
    // Both counts are those of the fixture: the campaign and releases inserted before the failure
    // were rolled back.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM cpubs")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM pubssupp")), 2);
    ASSERT_EQ(msgs.rec.texts().size(), 1);
    EXPECT_TRUE(msgs.rec.texts()[0].startsWith(QStringLiteral("Erreur : "))) << msgs.rec.texts()[0].toStdString();
    EXPECT_TRUE(msgs.rec.texts()[0].contains(QStringLiteral("refus du serveur")));
    // PostgreSQL refuses further statements in a failed transaction until it is rolled back, so
    // one left open would break the next action on this connection.
    EXPECT_FALSE(conn->inTransaction());
}

TEST_F(Campagnes, DeletedCampaignTakesItsAttachments)
{
    logic->deleteCampaign();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM cpubs WHERE idcpub = 1")), 0);
    // Empty text means that neither releases nor titles remain for campaign 1; the next check
    // shows that campaign 2 was not touched.
    EXPECT_EQ(attachments(1), QString());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM cpubs")), 1);
}

TEST_F(Campagnes, DoubleClickOpensTheRecordWindowOfTheAttachedRow)
{
    ui::ScopedRecordingMessages msgs;
    QList<int> titles, releases;
    RegisterRecordWindow(QStringLiteral("idtitre"), [&titles](int id) { titles << id; });
    RegisterRecordWindow(QStringLiteral("idsupport"), [&releases](int id) { releases << id; });
    TFCampagnesPubs w(*conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    // The signal is emitted directly, without mouse events. Row 0 of the titles is title 2 and row
    // 1 of the releases is release 11; the differing column numbers show that the row decides, not
    // the cell.
    Q_EMIT w.vTitres->view()->doubleClicked(w.vTitres->view()->model()->index(0, 1));
    Q_EMIT w.vSupports->view()->doubleClicked(w.vSupports->view()->model()->index(1, 0));
    EXPECT_EQ(titles, QList<int>{2});
    EXPECT_EQ(releases, QList<int>{11});
    EXPECT_TRUE(w.isVisible());
    // The registered handlers hold references to the local lists, so they must be removed before
    // the test ends.
    UnregisterRecordWindows();
}
