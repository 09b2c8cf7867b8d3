// The contract window's logic against the installed schema: what a first post, Save and the close
// questions write, the tab rule, shares and ratios, what each kind of drop links, the channel and
// tier rules, and the contract copy on the server.

#include "catalogue/FicheContratLogic.h"
#include "catalogue/slh_contrats.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/records/SchemaDb.h"

using dataset::CloseAnswer;
using dataset::EditableDataset;

namespace {

// Fixture for the contract window's logic: each test starts from the same small set of rows,
// builds a TFicheContratLogic on conn and drives it with the calls the window would make. Results
// are then checked on two sides: SQL through count() and value() for what reached the server, and
// the logic's datasets for what the window still holds. A tab's dataset has to be opened with
// tabChanging() before a test edits it. Ids 1 to 4 below are relied on by number throughout, so
// changing a seed row shifts the expected counts of many tests.
class ContratDb : public SchemaDbTest
{
protected:
    // The rows are inserted with explicit ids, which leaves a PostgreSQL sequence where it was, so
    // fixsequence is run on each seeded table before a test inserts rows without an id.
    // canauxvente is not seeded, and ChannelCopies counts on its first two rows getting ids 1 and
    // 2.
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        // Contract 1 has three tiers (the default one first) and beneficiary 1; contract 2 its
        // default tier. Release 1 holds titles 1 and 2, release 2 title 3.
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO artists (idad, nom) VALUES (1, 'Artiste');
            INSERT INTO contrats (idcontrat, numero, idad, notes) VALUES (1, 'C12', 1, 'note'), (2, 'C2', 1, NULL);
            INSERT INTO paliers (idpalier, idcontrat, isdefault, name, qpp1) VALUES
                (1, 1, true, 'Default', 10), (2, 1, false, 'P2', 12), (3, 1, false, 'P3', 15), (4, 2, true, 'Default', 8);
            INSERT INTO supports (idsupport, nom) VALUES (1, 'S1'), (2, 'S2'), (3, 'S3');
            INSERT INTO titres (idtitre, nom) VALUES (1, 'T1'), (2, 'T2'), (3, 'T3');
            INSERT INTO titresupport (idtitre, idsupport) VALUES (1, 1), (2, 1), (3, 2);
            INSERT INTO beneficiaires (idbeneficiaire, nom) VALUES (1, 'B1'), (2, 'B2'), (3, 'B3');
            INSERT INTO liencontratbenef (idcontrat, idbeneficiaire, proratan, proratad) VALUES (1, 1, 1, 1);
            SELECT fixsequence(t) FROM unnest(ARRAY['artists', 'contrats', 'paliers', 'supports', 'titres',
                                                    'titresupport', 'beneficiaires', 'liencontratbenef']) AS t;
        )"));
    }
    // A NULL or invalid QVariant converts to 0 here, so this suits count(*) queries, which return
    // a number even when nothing matches. Use value() where NULL must be told apart from 0.
    int count(const QString &sql) { return conn->selectValue(sql).toInt(); }
    QVariant value(const QString &sql) { return conn->selectValue(sql); }

    // Values are matched to columns by position, so each inner list must follow the order of the
    // column names. Passing false for multi stands for a source grid that hands over its focused
    // row only.
    static grid::GridDrop rows(const QStringList &columns, const QList<QVariantList> &values, bool multi = true)
    {
        grid::GridDrop d;
        d.columns = columns;
        d.rows = values;
        d.multipleSelection = multi;
        return d;
    }
    // Scripts the replies to closeQuery() and records each question in asked, which must outlive
    // the returned source. One reply is used per question, in order, so the list needs at least as
    // many replies as questions expected: takeFirst() may not be called on an empty list.
    static dataset::CloseAnswerSource answers(QList<CloseAnswer> list, QStringList *asked)
    {
        // The queue sits behind a shared pointer because the lambda is not mutable and the
        // function object may be copied; each copy then takes replies from the same queue.
        auto queue = std::make_shared<QList<CloseAnswer>>(std::move(list));
        return [queue, asked](const dataset::CloseQuestion &q) {
            asked->append(q.question);
            return queue->takeFirst();
        };
    }
};

} // namespace

// A contract never exists without its default tier, and gets exactly one.
TEST_F(ContratDb, FirstPostOfANewContractCreatesItsDefaultTierOnceAndOpensTheTabs)
{
    ui::ScopedRecordingMessages msgs;
    // The id -1 followed by insert() on qContrats is how these tests start a contract that has no
    // row yet.
    TFicheContratLogic w(*conn, -1);
    w.qContrats.insert();
    EXPECT_TRUE(w.IsCreation);
    EXPECT_FALSE(w.tabsEnabled());
    EXPECT_EQ(w.saveCaption(), QStringLiteral("Créer"));
    w.qContrats.setValue(QStringLiteral("numero"), QStringLiteral("Nouveau"));

    ASSERT_TRUE(w.Save());
    const int id = w.idContrat().toInt();
    // Contracts 1 and 2 are seeded, so an id above 2 can only have been given by the server during
    // Save.
    ASSERT_GT(id, 2);
    // Two counts are needed: this one rules out a surplus tier, the next one shows that the single
    // tier is the default and carries the expected name.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM paliers WHERE idcontrat = %1").arg(id)), 1);
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(*) FROM paliers WHERE idcontrat = %1 AND isdefault AND name = 'Default'")
                  .arg(id)),
        1);
    // The tier was created on the server side of the post, so the open tier dataset has to show it
    // without the window being reopened.
    EXPECT_EQ(w.qPaliers.rowCount(), 1);
    EXPECT_FALSE(w.IsCreation);
    EXPECT_TRUE(w.tabsEnabled());
    EXPECT_EQ(w.saveCaption(), QStringLiteral("Enregistrer sans fermer"));
    // The server's defaults came back with the row.
    EXPECT_EQ(w.qContrats.value(QStringLiteral("nbmoisreintegrationreserves")).toInt(), 6);

    // The second Save updates an existing row. The tier count must stay at 1, which shows that the
    // default tier is tied to the first post and not to each Save.
    w.qContrats.setValue(QStringLiteral("numero"), QStringLiteral("Renommé"));
    ASSERT_TRUE(w.Save());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM paliers WHERE idcontrat = %1").arg(id)), 1);
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
}

// The contract and its default tier stand or fall together.
TEST_F(ContratDb, ARefusedDefaultTierLeavesNoContract)
{
    // The trigger lets the contract's own insert through and fails the tier's, the one point where
    // a contract could be left without a tier.
    conn->execRaw(QStringLiteral(R"(
        CREATE FUNCTION refuse_tier() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN RAISE EXCEPTION 'palier refusé'; END $$;
        CREATE TRIGGER refuse_tier BEFORE INSERT ON paliers FOR EACH ROW EXECUTE FUNCTION refuse_tier();
    )"));
    ui::ScopedRecordingMessages msgs;
    TFicheContratLogic w(*conn, -1);
    w.qContrats.insert();
    w.qContrats.setValue(QStringLiteral("numero"), QStringLiteral("Nouveau"));
    EXPECT_FALSE(w.Save());
    // Only the two seeded contracts remain, so the contract's insert was undone along with the
    // tier's.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM contrats")), 2);
    // The dataset stays in Insert with what was typed, so the user can try again without entering
    // the contract a second time.
    EXPECT_EQ(w.qContrats.state(), EditableDataset::State::Insert);
    EXPECT_EQ(w.qContrats.value(QStringLiteral("numero")).toString(), QStringLiteral("Nouveau"));
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_TRUE(msgs.rec.shown[0].text.contains(QStringLiteral("palier refusé")));
}

// Save posts in the window's order and stops at the first refusal, keeping that dataset as it was.
TEST_F(ContratDb, ARefusedPostKeepsItsDatasetAndStopsTheSave)
{
    ui::ScopedRecordingMessages msgs;
    TFicheContratLogic w(*conn, 1);
    bool allow = true;
    // fCAN is closed until its tab is entered, so both tabs are visited before anything is
    // inserted in their datasets.
    w.tabChanging(TFicheContratLogic::lgCanauxDeVente, allow);
    w.tabChanging(TFicheContratLogic::lgProvisions, allow);
    // Three datasets are left pending: a valid contract, a channel the server must refuse and a
    // valid provision. Where the writing stops then reveals the order in which Save posts them.
    w.qContrats.setValue(QStringLiteral("numero"), QStringLiteral("C12 bis"));
    w.fCAN.insert();
    w.fCAN.setValue(QStringLiteral("baseredevance"), QVariant()); // NOT NULL on the server
    w.qProvisions.insert();
    w.qProvisions.setValue(QStringLiteral("montant"), 50.0);

    EXPECT_FALSE(w.Save());
    // The contract was posted before the refusal and stays written: Save does not undo earlier
    // datasets when a later one fails.
    EXPECT_EQ(value(QStringLiteral("SELECT numero FROM contrats WHERE idcontrat = 1")).toString(),
              QStringLiteral("C12 bis"));
    EXPECT_EQ(w.fCAN.state(), EditableDataset::State::Insert);
    EXPECT_EQ(w.qProvisions.state(), EditableDataset::State::Insert); // after the refusal: not posted
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM provisions")), 0);
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown[0].type, ui::MsgType::Error);
    EXPECT_TRUE(msgs.rec.shown[0].text.contains(QStringLiteral("baseredevance")));
}

// tabChanging() answers through its allow argument, and entering a permitted tab also opens the
// data behind it. A refused tab must leave its dataset closed, since a channel could not yet name
// its contract.
TEST_F(ContratDb, OnlyGeneralitesWhileTheContractIsBeingCreated)
{
    ui::ScopedRecordingMessages msgs;
    TFicheContratLogic w(*conn, -1);
    w.qContrats.insert();
    bool allow = true;
    w.tabChanging(TFicheContratLogic::lgCanauxDeVente, allow);
    EXPECT_FALSE(allow);
    EXPECT_FALSE(w.fCAN.isOpen());
    EXPECT_EQ(msgs.rec.texts(), QStringList{QStringLiteral("Vous devez d'abord enregistrer le contrat")});
    // The refusal above left allow at false, so it is set back to true, the value a tab change
    // starts with.
    allow = true;
    w.tabChanging(TFicheContratLogic::lgGeneralites, allow);
    EXPECT_TRUE(allow);

    // With a saved contract the same tab is allowed, and entering it opens both the channels and
    // the country list they refer to.
    TFicheContratLogic existing(*conn, 1);
    existing.tabChanging(TFicheContratLogic::lgCanauxDeVente, allow);
    EXPECT_TRUE(allow);
    EXPECT_TRUE(existing.fCAN.isOpen());
    EXPECT_TRUE(existing.qPays.Active());
}

// Contract and provisions pending: contract asked first; Cancel on it and Yes on the provisions keep
// the window open with the provisions written.
TEST_F(ContratDb, CloseQuestionsInTheWindowsOrder)
{
    ui::ScopedRecordingMessages msgs;
    TFicheContratLogic w(*conn, 1);
    bool allow = true;
    w.tabChanging(TFicheContratLogic::lgProvisions, allow);
    w.qContrats.setValue(QStringLiteral("numero"), QStringLiteral("Changé"));
    w.qProvisions.insert();
    w.qProvisions.setValue(QStringLiteral("montant"), 12.5);
    QStringList asked;
    // The first reply goes to the contract and the second to the provisions. Cancel does not cut
    // the questions short, but one Cancel is enough to make the result false even though the
    // provisions were written.
    EXPECT_FALSE(w.closeQuery(answers({CloseAnswer::Cancel, CloseAnswer::Yes}, &asked)));
    EXPECT_EQ(asked,
              (QStringList{QStringLiteral("Voulez-vous enregistrer les modifications apportées à ce contrat ?"),
                           QStringLiteral("Voulez-vous enregistrer les modifications apportées aux provisions ?")}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM provisions WHERE idcontrat = 1 AND montant = 12.5")), 1);
    // The row still holds the seeded number while the dataset keeps its pending edit, so Cancel
    // neither writes nor discards.
    EXPECT_EQ(value(QStringLiteral("SELECT numero FROM contrats WHERE idcontrat = 1")).toString(),
              QStringLiteral("C12"));
    EXPECT_TRUE(w.qContrats.hasPendingChanges());

    // Yes to a new contract's question creates its default tier too.
    TFicheContratLogic n(*conn, -1);
    n.qContrats.insert();
    n.qContrats.setValue(QStringLiteral("numero"), QStringLiteral("Fermé"));
    asked.clear();
    // Only one reply is supplied, so this also relies on no other dataset of the new contract
    // having a question to ask.
    EXPECT_TRUE(n.closeQuery(answers({CloseAnswer::Yes}, &asked)));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM paliers p JOIN contrats c USING (idcontrat) "
                                   "WHERE c.numero = 'Fermé' AND p.isdefault")),
              1);
}

// Both helpers work on the contract's whole list and must leave other contracts alone, which is
// why contract 2 gets a share and an empty ratio of its own. The castings are checked after each
// change to the ratios, since they are derived from them.
TEST_F(ContratDb, EqualSharesAndFullRatiosForEmptyOnes)
{
    // With the seeded link, contract 1 now has three beneficiaries at 1/1, 3/4 and NULL, so
    // equalShares() has to replace filled shares as well as empty ones. Among its titles one ratio
    // is empty and one is 40.
    conn->execRaw(QStringLiteral(R"(
        INSERT INTO liencontratbenef (idcontrat, idbeneficiaire, proratan, proratad) VALUES (1, 2, 3, 4), (1, 3, NULL, NULL), (2, 1, 5, 7);
        INSERT INTO titrecontrat (idcontrat, idtitre, ratio) VALUES (1, 1, NULL), (1, 2, 40), (2, 1, NULL);
    )"));
    TFicheContratLogic w(*conn, 1);
    w.equalShares();
    // Three links give 1/3 each: the numerator is 1 and the denominator is the number of
    // beneficiaries on the contract.
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT count(*) FROM liencontratbenef WHERE idcontrat = 1 AND proratan = 1 AND proratad = 3")),
              3);
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT count(*) FROM liencontratbenef WHERE idcontrat = 2 AND proratan = 5 AND proratad = 7")),
              1);
    // The open dataset shows the new denominator too, so the window does not go on displaying the
    // old shares.
    EXPECT_EQ(w.qLienContratBenef.value(0, QStringLiteral("proratad")).toDouble(), 3.0);

    bool allow = true;
    // The title links belong to this tab, so it is entered before the ratios are filled and edited
    // through qTitreContrat.
    w.tabChanging(TFicheContratLogic::lgTitres, allow);
    w.fillEmptyRatios();
    EXPECT_EQ(value(QStringLiteral("SELECT ratio FROM titrecontrat WHERE idcontrat = 1 AND idtitre = 1")).toDouble(),
              100.0);
    // A ratio already entered is kept; only NULL becomes 100.
    EXPECT_EQ(value(QStringLiteral("SELECT ratio FROM titrecontrat WHERE idcontrat = 1 AND idtitre = 2")).toDouble(),
              40.0);
    EXPECT_TRUE(value(QStringLiteral("SELECT ratio FROM titrecontrat WHERE idcontrat = 2")).isNull());
    // Castings follow the new ratios: release 1 holds titles 1 and 2, (100 + 40) / 2.
    EXPECT_EQ(
        value(QStringLiteral("SELECT proratan FROM castings WHERE idcontrat = 1 AND idsupport = 1 AND nbtitres = 2"))
            .toDouble(),
        70.0);

    // So does a ratio changed in the grid and saved.
    ASSERT_EQ(w.qTitreContrat.value(QStringLiteral("idtitre")).toInt(), 1);
    // The expected casting is (60 + 40) / 2 = 50.
    w.qTitreContrat.setValue(QStringLiteral("ratio"), 60.0);
    ASSERT_TRUE(w.Save());
    EXPECT_EQ(value(QStringLiteral("SELECT proratan FROM castings WHERE idcontrat = 1 AND idsupport = 1")).toDouble(), 50.0);
    // Back to 100, which brings the casting to (100 + 40) / 2 = 70. The 50 expected after the
    // deletion is then a new result and not the one left from the previous step.
    w.qTitreContrat.setValue(QStringLiteral("ratio"), 100.0);
    ASSERT_TRUE(w.Save());

    // Deleting a title link recomputes them as well.
    const qint64 link =
        value(QStringLiteral("SELECT idtitrecontrat FROM titrecontrat WHERE idcontrat = 1 AND idtitre = 2"))
            .toLongLong();
    // The argument takes ids of links (idtitrecontrat), not ids of titles.
    w.deleteTitleLinks({link});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titrecontrat WHERE idcontrat = 1")), 1);
    // Title 2 is still on the release but no longer on the contract, so it adds nothing while the
    // divisor stays 2: (100 + 0) / 2 = 50.
    EXPECT_EQ(value(QStringLiteral("SELECT proratan FROM castings WHERE idcontrat = 1 AND idsupport = 1")).toDouble(),
              50.0);
    EXPECT_EQ(w.qTitreContrat.rowCount(), 1);
}

// A casting with a NULL nbtitres is a manual one; a number there marks a casting computed from
// titles. Only a manual casting makes a dropped release count as already present.
TEST_F(ContratDb, DroppedReleasesBecomeManualCastings)
{
    ui::ScopedRecordingMessages msgs;
    // Release 1 has a manual casting already; release 2 only a computed one.
    conn->execRaw(QStringLiteral(R"(
        INSERT INTO castings (idcontrat, idsupport, proratan, proratad, nbtitres) VALUES (1, 1, 100, 100, NULL), (1, 2, 50, 100, 1);
    )"));
    TFicheContratLogic w(*conn, 1);
    bool allow = true;
    w.tabChanging(TFicheContratLogic::lgSupports, allow);
    ASSERT_EQ(w.qCast.rowCount(), 2);
    // idsupport is placed second on purpose: the id has to be found by its column name, not by its
    // position in the row.
    const auto drop = rows({QStringLiteral("nom"), QStringLiteral("idsupport")},
                           {{QStringLiteral("S1"), 1}, {QStringLiteral("S2"), 2}, {QStringLiteral("S3"), 3}});
    ASSERT_TRUE(w.acceptsDrop(drop));
    // The result counts the castings added: release 1 is skipped for its manual casting, releases
    // 2 and 3 each get one.
    EXPECT_EQ(w.drop(drop, false), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idcontrat = 1 AND idsupport = 1")), 1);
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(*) FROM castings WHERE idcontrat = 1 AND idsupport = 2 AND nbtitres IS NULL "
                             "AND proratan = 100 AND proratad = 100")),
        1);
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(*) FROM castings WHERE idcontrat = 1 AND idsupport = 3 AND nbtitres IS NULL "
                             "AND proratan = 100 AND proratad = 100")),
        1);
    // The computed casting of release 2 is kept beside its new manual one, which makes four:
    // release 1, release 2 twice and release 3.
    EXPECT_EQ(w.qCast.rowCount(), 4);
    EXPECT_TRUE(msgs.rec.shown.isEmpty());

    // Dropped again: nothing new.
    EXPECT_EQ(w.drop(drop, false), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idcontrat = 1")), 4);

    // A source that takes only its focused row gives one release.
    const auto focused = rows({QStringLiteral("idsupport")}, {{1}, {3}}, false);
    TFicheContratLogic other(*conn, 2);
    EXPECT_EQ(other.drop(focused, false), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idcontrat = 2")), 1);
}

TEST_F(ContratDb, DroppedBeneficiariesAndTitles)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral("INSERT INTO titrecontrat (idcontrat, idtitre, ratio) VALUES (1, 3, 100)"));
    TFicheContratLogic w(*conn, 1);
    // Beneficiary 1 is linked by the seed data and is passed over, so only beneficiary 2 counts.
    // No message comes with it, unlike a title already present: the message list checked further
    // down holds the title's alone.
    EXPECT_EQ(w.drop(rows({QStringLiteral("idbeneficiaire")}, {{1}, {2}}), false), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM liencontratbenef WHERE idcontrat = 1")), 2);
    EXPECT_EQ(w.qLienContratBenef.rowCount(), 2);

    // From another contract's titles: ratios carried; title 3 is linked already.
    EXPECT_EQ(
        w.drop(rows({QStringLiteral("idtitre"), QStringLiteral("ratio")}, {{1, 60}, {3, 100}, {2, QVariant()}}), false),
        2);
    EXPECT_EQ(msgs.rec.texts(), QStringList{QStringLiteral("Le titre T3 est déjà présent sur ce contrat.")});
    EXPECT_EQ(value(QStringLiteral("SELECT ratio FROM titrecontrat WHERE idcontrat = 1 AND idtitre = 1")).toDouble(),
              60.0);
    // An empty ratio at the source stays empty here. It is not turned into 100, which only
    // fillEmptyRatios() does.
    EXPECT_TRUE(value(QStringLiteral("SELECT ratio FROM titrecontrat WHERE idcontrat = 1 AND idtitre = 2")).isNull());
    // The drop recomputed castings: release 1 has titles 1 and 2 on this contract, 60 / 2.
    EXPECT_EQ(
        value(QStringLiteral("SELECT proratan FROM castings WHERE idcontrat = 1 AND idsupport = 1 AND nbtitres = 2"))
            .toDouble(),
        30.0);

    // From a list without a ratio column: Null.
    TFicheContratLogic c2(*conn, 2);
    EXPECT_EQ(c2.drop(rows({QStringLiteral("idtitre")}, {{1}}), false), 1);
    EXPECT_TRUE(value(QStringLiteral("SELECT ratio FROM titrecontrat WHERE idcontrat = 2 AND idtitre = 1")).isNull());
}

TEST_F(ContratDb, NothingIsDroppedOnAContractBeingCreated)
{
    TFicheContratLogic w(*conn, -1);
    w.qContrats.insert();
    // The same kind of drop is taken by a saved contract in the test on releases, so the refusal
    // here comes from the contract having no row yet.
    const auto drop = rows({QStringLiteral("idsupport")}, {{1}});
    EXPECT_FALSE(w.acceptsDrop(drop));
    // drop() refuses by itself and does not depend on the caller having asked acceptsDrop() first.
    EXPECT_EQ(w.drop(drop, false), 0);
    EXPECT_FALSE(w.acceptsDrop(rows({QStringLiteral("nom")}, {{QStringLiteral("x")}})));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings")), 0);
}

TEST_F(ContratDb, ChannelCopies)
{
    ui::ScopedRecordingMessages msgs;
    // The two channels differ where copies are checked: the first names tier 2, while the second
    // has a NULL tier, which stands for the contract's default one.
    conn->execRaw(QStringLiteral(R"(
        INSERT INTO canauxvente (idcontrat, idpays, idpalier, coeff, libelle, gererreserves) VALUES
            (1, 1, 2, 12.5, 'France', true), (1, 2, NULL, 8, 'Belgique', false);
    )"));
    TFicheContratLogic w(*conn, 1);
    bool allow = true;
    w.tabChanging(TFicheContratLogic::lgCanauxDeVente, allow);
    ASSERT_EQ(w.fCAN.rowCount(), 2);
    // duplicateChannel() takes the current row, so the test makes sure that is the channel on tier
    // 2; the other one could not show that the tier is kept.
    ASSERT_EQ(w.fCAN.value(QStringLiteral("libelle")).toString(), QStringLiteral("France"));

    // The duplicate button keeps the tier and every column.
    w.duplicateChannel();
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT count(*) FROM canauxvente WHERE idcontrat = 1 AND libelle = 'France' AND idpalier = 2 "
                  "AND coeff = 12.5 AND gererreserves")),
              2);
    EXPECT_EQ(w.fCAN.rowCount(), 3);

    // idcontrat travels with each row so that the logic can tell a copy within one contract from a
    // copy onto another. The ids 1 and 2 are the two channels inserted above, not the duplicate.
    const auto both = rows({QStringLiteral("idcanalvente"), QStringLiteral("idcontrat")}, {{1, 1}, {2, 1}});
    // Same contract without Ctrl: nothing, and the message.
    EXPECT_EQ(w.drop(both, false), 0);
    EXPECT_EQ(msgs.rec.texts(),
              QStringList{QStringLiteral("Vous devez appuyer sur Ctrl avant de relacher le bouton de la souris "
                                         "pour dupliquer des canaux de vente ainsi")});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM canauxvente")), 3);
    // With Ctrl: copies on the default tier.
    EXPECT_EQ(w.drop(both, true), 2);
    // The three are the original 'Belgique' channel, which had no tier from the start, and the two
    // copies. The copy of 'France' loses tier 2 here, whereas the duplicate button kept it.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM canauxvente WHERE idcontrat = 1 AND idpalier IS NULL")), 3);
    EXPECT_EQ(w.fCAN.rowCount(), 5);

    // Onto another contract, with or without Ctrl: its copies, on its default tier.
    TFicheContratLogic c2(*conn, 2);
    // A tier belongs to one contract, so a copy that still named tier 2 would point at contract 1;
    // with NULL it falls on contract 2's own default tier.
    EXPECT_EQ(c2.drop(both, false), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM canauxvente WHERE idcontrat = 2 AND idpalier IS NULL")), 2);
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT count(*) FROM canauxvente WHERE idcontrat = 2 AND libelle = 'France' AND coeff = 12.5")),
              1);
    // Still the single message from the first attempt: copying to another contract does not ask
    // for Ctrl.
    EXPECT_EQ(msgs.rec.shown.size(), 1);
}

// Nothing is set between insert() and post(), so each value checked below, the contract's id
// included, has to come from the logic or from the server's defaults.
TEST_F(ContratDb, NewChannelDefaults)
{
    TFicheContratLogic w(*conn, 1);
    bool allow = true;
    w.tabChanging(TFicheContratLogic::lgCanauxDeVente, allow);
    w.fCAN.insert();
    w.fCAN.post();
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(*) FROM canauxvente WHERE idcontrat = 1 AND gerersupports AND gerertitres "
                             "AND gererstream AND beneficierpaliers AND franchirpaliers AND signedesquantites = 0 "
                             "AND baseredevance = 100")),
        1);
}

TEST_F(ContratDb, TierDeletion)
{
    ui::ScopedRecordingMessages msgs;
    // Tier 2 is named by two channels, one of them with an empty label, and tier 3 by one, which
    // must come through the deletion of tier 2 unchanged.
    conn->execRaw(QStringLiteral(R"(
        INSERT INTO canauxvente (idcontrat, idpays, idpalier, libelle) VALUES (1, 1, 2, 'France'), (1, 2, 2, ''), (1, 3, 3, 'Suisse');
    )"));
    TFicheContratLogic w(*conn, 1);
    ASSERT_EQ(w.qPaliers.rowCount(), 3);
    ASSERT_TRUE(w.qPaliers.value(QStringLiteral("isdefault")).toBool()); // the default tier comes first

    // The current row is the default tier. It is refused with no question and no message, so the
    // caller learns of it only from the result.
    EXPECT_FALSE(w.deleteTier());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM paliers WHERE idcontrat = 1")), 3);
    EXPECT_TRUE(msgs.rec.shown.isEmpty());

    // A tier named by channels: the question names them; No keeps everything.
    w.qPaliers.setCurrentRow(1);
    ASSERT_EQ(w.qPaliers.key().toInt(), 2);
    // Sets the reply to the next question, which deleteTier() asks only because channels name this
    // tier.
    msgs.rec.answers = {ui::mrNo};
    EXPECT_FALSE(w.deleteTier());
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    // A channel is listed by its label; the one with an empty label shows up from a '#' instead,
    // so the user can see that it is affected too.
    EXPECT_TRUE(msgs.rec.shown[0].text.contains(QStringLiteral("France, #")));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM paliers WHERE idpalier = 2")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM canauxvente WHERE idpalier = 2")), 2);

    // Yes: the tier goes, its channels fall back to the default tier, the others stay.
    msgs.rec.answers = {ui::mrYes};
    EXPECT_TRUE(w.deleteTier());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM paliers WHERE idpalier = 2")), 0);
    // Each channel was inserted with a tier, so the two NULLs are exactly those that named tier 2.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM canauxvente WHERE idpalier IS NULL")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM canauxvente WHERE idpalier = 3")), 1);
    EXPECT_EQ(w.qPaliers.rowCount(), 2);
}

// --- contract copy ---------------------------------------------------------------------------------

TEST_F(ContratDb, CopyKeepsTermsAndMovesChannelsOntoTheCopiedTiers)
{
    ui::ScopedRecordingMessages msgs;
    // Two labels spell out the name of their tier, so a query can later check that each copied
    // channel landed on the right copied tier. The title link and the closing date are there to
    // show that they are not carried over.
    conn->execRaw(QStringLiteral(R"(
        INSERT INTO canauxvente (idcontrat, idpays, idpalier, libelle) VALUES (1, 1, 2, 'sur P2'), (1, 2, 3, 'sur P3'), (1, 3, NULL, 'défaut');
        INSERT INTO equivalences (idcontrat, idtypesupport, coeff) VALUES (1, 1, 2);
        INSERT INTO lienscontratscategories (idcontrat, idcategoriesupport, abattement) VALUES (1, 1, 5);
        INSERT INTO titrecontrat (idcontrat, idtitre, ratio) VALUES (1, 1, 100);
        UPDATE contrats SET datedernierecloture = '2024-12-31' WHERE idcontrat = 1;
    )"));
    const int copy = CloneContrat(*conn, 1);
    ASSERT_GT(copy, 2);
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
    const QString c = QString::number(copy);
    // The number gets a suffix, while the notes and the last closing date start empty; both were
    // filled on the source, so the NULLs show a deliberate reset.
    EXPECT_EQ(value("SELECT numero FROM contrats WHERE idcontrat = " + c).toString(), QStringLiteral("C12-DUP"));
    EXPECT_TRUE(value("SELECT notes FROM contrats WHERE idcontrat = " + c).isNull());
    EXPECT_TRUE(value("SELECT datedernierecloture FROM contrats WHERE idcontrat = " + c).isNull());
    EXPECT_EQ(value("SELECT idad FROM contrats WHERE idcontrat = " + c).toInt(), 1);
    EXPECT_EQ(count("SELECT count(*) FROM paliers WHERE idcontrat = " + c), 3);
    // Each copied tier names its source; each channel names the copy of its tier.
    EXPECT_EQ(count("SELECT count(*) FROM paliers p JOIN paliers o ON o.idpalier = p.idpalier_clonedfrom "
                    "WHERE p.idcontrat = " +
                    c + " AND o.idcontrat = 1 AND o.name = p.name AND o.qpp1 = p.qpp1"),
              3);
    // The channel's tier must belong to the copy itself, and its name must match the label: 'sur
    // P2' has to sit on the copy's P2. A channel still naming the source's tier fails the first
    // condition.
    EXPECT_EQ(count("SELECT count(*) FROM canauxvente cv JOIN paliers p ON p.idpalier = cv.idpalier "
                    "WHERE cv.idcontrat = " +
                    c + " AND p.idcontrat = " + c + " AND cv.libelle = 'sur ' || p.name"),
              2);
    EXPECT_EQ(count("SELECT count(*) FROM canauxvente WHERE idcontrat = " + c +
                    " AND idpalier IS NULL AND libelle = 'défaut'"),
              1);
    EXPECT_EQ(count("SELECT count(*) FROM equivalences WHERE idcontrat = " + c), 1);
    EXPECT_EQ(count("SELECT count(*) FROM lienscontratscategories WHERE idcontrat = " + c), 1);
    EXPECT_EQ(count("SELECT count(*) FROM liencontratbenef WHERE idcontrat = " + c + " AND idbeneficiaire = 1"), 1);
    // The source has one title, so 0 means that titles are left out of a copy, unlike
    // beneficiaries, equivalences and categories.
    EXPECT_EQ(count("SELECT count(*) FROM titrecontrat WHERE idcontrat = " + c), 0);
    // The source is untouched.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM canauxvente WHERE idcontrat = 1 AND idpalier IN (2, 3)")), 2);

    // Copying a copy adds the suffix once more, and the channels have to move to the newest tiers,
    // not stay on those of the first copy.
    const int copyOfCopy = CloneContrat(*conn, copy);
    EXPECT_EQ(value("SELECT numero FROM contrats WHERE idcontrat = " + QString::number(copyOfCopy)).toString(),
              QStringLiteral("C12-DUP-DUP"));
    EXPECT_EQ(
        count("SELECT count(*) FROM canauxvente cv JOIN paliers p ON p.idpalier = cv.idpalier WHERE cv.idcontrat = " +
              QString::number(copyOfCopy) + " AND p.idcontrat = " + QString::number(copyOfCopy)),
        2);
}

TEST_F(ContratDb, AFailingCopyLeavesNothing)
{
    // The refusal is placed on the beneficiary link, one of several tables a copy writes to, and
    // the channel gives the copy one more kind of row that must not remain.
    conn->execRaw(QStringLiteral(R"(
        INSERT INTO canauxvente (idcontrat, idpays, idpalier) VALUES (1, 1, 2);
        CREATE FUNCTION refuse_link() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN RAISE EXCEPTION 'lien refusé'; END $$;
        CREATE TRIGGER refuse_link BEFORE INSERT ON liencontratbenef FOR EACH ROW EXECUTE FUNCTION refuse_link();
    )"));
    // Joins four counts into one string so that a single comparison covers each of these tables;
    // here it starts as 2/4/1/1: contracts, tiers, channels and beneficiary links.
    auto totals = [this] {
        return value(QStringLiteral(
                         "SELECT (SELECT count(*) FROM contrats) || '/' || (SELECT count(*) FROM paliers) || '/' || "
                         "(SELECT count(*) FROM canauxvente) || '/' || (SELECT count(*) FROM liencontratbenef)"))
            .toString();
    };
    const QString before = totals();
    {
        ui::ScopedRecordingMessages msgs;
        // Failure is told by -1 and one message, which opens with the server's text and also
        // includes the statement that was run.
        EXPECT_EQ(CloneContrat(*conn, 1), -1);
        ASSERT_EQ(msgs.rec.shown.size(), 1);
        EXPECT_TRUE(msgs.rec.shown[0].text.startsWith(QStringLiteral("CloneContrat: lien refusé")));
        EXPECT_TRUE(msgs.rec.shown[0].text.contains(QStringLiteral("SELECT clonecontrat(1)")));
    }
    EXPECT_EQ(totals(), before);
    // The call began outside a transaction and must end outside one, or later statements on this
    // connection would join a transaction nobody closes.
    EXPECT_FALSE(conn->inTransaction());

    // Inside the caller's transaction the failure leaves that transaction usable and open.
    conn->begin();
    {
        ui::ScopedRecordingMessages msgs;
        EXPECT_EQ(CloneContrat(*conn, 1), -1);
    }
    EXPECT_TRUE(conn->inTransaction());
    // PostgreSQL refuses further queries in a transaction that has failed, so the fact that this
    // SELECT answers shows that the failure was contained inside the caller's transaction.
    EXPECT_EQ(totals(), before);
    conn->rollback();

    // A contract that does not exist copies nothing.
    conn->execRaw(QStringLiteral("DROP TRIGGER refuse_link ON liencontratbenef"));
    ui::ScopedRecordingMessages msgs;
    // An unknown id is reported the same way as a refused copy: -1, one message and no row added.
    EXPECT_EQ(CloneContrat(*conn, 999), -1);
    EXPECT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(totals(), before);
}
