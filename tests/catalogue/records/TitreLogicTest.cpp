// The title window's logic against the installed schema: the ISRC code upkeep, the tab rule, what
// Save and the close questions write, and the contracts and releases that drops link, with the
// computed castings recomputed in the same transaction.

#include "catalogue/FicheTitreLogic.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/records/SchemaDb.h"

using dataset::CloseAnswer;
using dataset::EditableDataset;

namespace {

class TitreDb : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        // Title 1 (ISRC A, its code registered) is on release 1 with title 2, and covered by contract
        // C1 at 50 %. Contract C2 covers nothing yet.
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO artists (idad, nom, prenom) VALUES (1, 'Nom', 'Prénom');
            INSERT INTO contrats (idcontrat, numero, idad) VALUES (1, 'C1', 1), (2, 'C2', 1);
            INSERT INTO supports (idsupport, nom) VALUES (1, 'S1'), (2, 'S2');
            INSERT INTO titres (idtitre, nom, isrc) VALUES (1, 'T1', 'FRAAA0000001'), (2, 'T2', NULL);
            INSERT INTO codes (idtitre, codetype, code) VALUES (1, 'ISRC', 'FRAAA0000001'), (1, 'ISWC', 'FRAAA0000001');
            INSERT INTO titresupport (idtitre, idsupport) VALUES (1, 1), (2, 1);
            INSERT INTO titrecontrat (idtitre, idcontrat, ratio) VALUES (1, 1, 50);
            SELECT fixsequence(t) FROM unnest(ARRAY['artists', 'contrats', 'supports', 'titres', 'codes',
                                                    'titresupport', 'titrecontrat']) AS t;
        )"));
    }
};

} // namespace

// The title's 'ISRC' code follows its ISRC: replaced on a change, removed on a clear (other codes
// with the same text stay), created for a new title on its first post.
TEST_F(TitreDb, IsrcCodeFollowsTheTitlesIsrc)
{
    ui::ScopedRecordingMessages msgs;
    {
        TFicheTitreLogic w(*conn, 1);
        w.qTitres.setValue(QStringLiteral("isrc"), QStringLiteral("FRBBB0000002"));
        EXPECT_EQ(w.SaveIsrc, QStringLiteral("FRAAA0000001"));
        ASSERT_TRUE(w.SaveWithoutClosing());
        EXPECT_EQ(codesOf(QStringLiteral("idtitre"), 1), (QStringList{QStringLiteral("ISWC:FRAAA0000001"), QStringLiteral("ISRC:FRBBB0000002")}));
        EXPECT_EQ(w.qCodes.rowCount(), 2);

        // A post that leaves the ISRC alone touches no code.
        w.qTitres.setValue(QStringLiteral("nom"), QStringLiteral("T1 bis"));
        ASSERT_TRUE(w.SaveWithoutClosing());
        EXPECT_EQ(codesOf(QStringLiteral("idtitre"), 1).size(), 2);

        w.qTitres.setValue(QStringLiteral("isrc"), QString());
        ASSERT_TRUE(w.Save());
        EXPECT_EQ(codesOf(QStringLiteral("idtitre"), 1), QStringList{QStringLiteral("ISWC:FRAAA0000001")});
    }
    TFicheTitreLogic n(*conn, -1);
    n.qTitres.insert();
    EXPECT_EQ(n.SaveIsrc, kEmptyCodeMarker);
    EXPECT_FALSE(n.tabsEnabled());
    EXPECT_FALSE(n.contractsEnabled());
    EXPECT_TRUE(n.qTitres.value(QStringLiteral("declarsppf")).toBool()); // shown ticked before the first post
    n.qTitres.setValue(QStringLiteral("nom"), QStringLiteral("Nouveau"));
    n.qTitres.setValue(QStringLiteral("isrc"), QStringLiteral("FRCCC0000003"));
    ASSERT_TRUE(n.SaveWithoutClosing());
    const int id = n.idTitre().toInt();
    ASSERT_GT(id, 2);
    EXPECT_TRUE(n.tabsEnabled());
    EXPECT_TRUE(n.contractsEnabled());
    EXPECT_EQ(codesOf(QStringLiteral("idtitre"), id), QStringList{QStringLiteral("ISRC:FRCCC0000003")});
    EXPECT_EQ(n.caption(), QStringLiteral("Titre Nouveau"));
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
}

// A title refused by the server writes no code either, and keeps its pending changes.
TEST_F(TitreDb, RefusedPostWritesNoCodeAndKeepsTheEdit)
{
    ui::ScopedRecordingMessages msgs;
    TFicheTitreLogic w(*conn, 1);
    w.qTitres.setValue(QStringLiteral("isrc"), QStringLiteral("FRBBB0000002"));
    w.qTitres.setValue(QStringLiteral("version"), QString(41, QLatin1Char('x'))); // wider than the column
    EXPECT_FALSE(w.Save());
    EXPECT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_TRUE(w.qTitres.hasPendingChanges());
    EXPECT_EQ(codesOf(QStringLiteral("idtitre"), 1), (QStringList{QStringLiteral("ISRC:FRAAA0000001"), QStringLiteral("ISWC:FRAAA0000001")}));
}

// Another tab is refused while the title has pending changes; the sales and releases open with it.
TEST_F(TitreDb, TabChangeIsRefusedWhileTheTitleIsEdited)
{
    ui::ScopedRecordingMessages msgs;
    TFicheTitreLogic w(*conn, 1);
    w.qTitres.setValue(QStringLiteral("nom"), QStringLiteral("Autre"));
    bool allow = true;
    w.tabChanging(TFicheTitreLogic::lgCodes, allow);
    EXPECT_FALSE(allow);
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown[0].text, QStringLiteral("Vous devez d'abord enregistrer la fiche Titre."));

    ASSERT_TRUE(w.SaveWithoutClosing());
    allow = true;
    w.tabChanging(TFicheTitreLogic::lgSupports, allow);
    EXPECT_TRUE(allow);
    ASSERT_TRUE(w.qTitreSupport.isOpen());
    EXPECT_EQ(w.qTitreSupport.rowCount(), 1);
    EXPECT_EQ(w.qTitreSupport.value(QStringLiteral("nom")), QVariant(QStringLiteral("S1")));
    w.tabChanging(TFicheTitreLogic::lgVentes, allow);
    EXPECT_TRUE(w.qVentes.isOpen());
}

// The contracts grid reads the contract's number, artist and activity.
TEST_F(TitreDb, ContractsGridNamesTheContractAndItsArtist)
{
    TFicheTitreLogic w(*conn, 1);
    ASSERT_EQ(w.qTitreContrats.rowCount(), 1);
    EXPECT_EQ(w.qTitreContrats.value(QStringLiteral("nomcontrat")), QVariant(QStringLiteral("C1")));
    EXPECT_EQ(w.qTitreContrats.value(QStringLiteral("nomad")), QVariant(QStringLiteral("Nom Prénom")));
    EXPECT_EQ(w.qTitreContrats.value(QStringLiteral("idad")).toInt(), 1);
    EXPECT_TRUE(w.qTitreContrats.value(QStringLiteral("isactive")).toBool());
}

// Contracts dropped from the contract list get a Null ratio, from another title's grid its ratio; a
// contract already on the title is named and skipped; the castings are recomputed with the links.
TEST_F(TitreDb, DroppedContractsAreLinkedOnceAndRecomputeCastings)
{
    ui::ScopedRecordingMessages msgs;
    TFicheTitreLogic w(*conn, 2);
    EXPECT_EQ(w.contractDragMessage(dragged({QStringLiteral("idtitre")}, {})),
              QStringLiteral("Vous devez faire glisser un contrat ici"));
    EXPECT_TRUE(w.contractDragMessage(dragged({QStringLiteral("idcontrat")}, {})).isEmpty());

    // From title 1's contracts grid: C1 at 50 %.
    EXPECT_EQ(w.dropContracts(dragged({QStringLiteral("idtitrecontrat"), QStringLiteral("idcontrat"), QStringLiteral("ratio")},
                                   {{1, 1, 50.0}})),
              1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titrecontrat WHERE idtitre = 2 AND idcontrat = 1 AND ratio = 50")), 1);
    // Both titles of release 1 are now under C1 at 50 %: (50 + 50) / 2 titles.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idcontrat = 1 AND idsupport = 1 "
                                   "AND nbtitres = 2 AND proratan = 50")),
              1);

    // From the contract list (no ratio column): C1 again and C2.
    EXPECT_EQ(w.dropContracts(dragged({QStringLiteral("idcontrat"), QStringLiteral("numero")}, {{1, "C1"}, {2, "C2"}})), 1);
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown[0].text, QStringLiteral("Le contrat C1 est déjà présent sur ce titre."));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titrecontrat WHERE idtitre = 2 AND idcontrat = 2 AND ratio IS NULL")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idcontrat = 2 AND idsupport = 1 AND nbtitres = 1")), 1);
    EXPECT_EQ(w.qTitreContrats.rowCount(), 2);

    // Unlinking recomputes too: C2 no longer covers release 1.
    w.qTitreContrats.setCurrentRow(w.qTitreContrats.value(0, QStringLiteral("idcontrat")).toInt() == 2 ? 0 : 1);
    w.deleteContractLinks({w.qTitreContrats.key().toLongLong()});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idcontrat = 2")), 0);
    EXPECT_EQ(w.qTitreContrats.rowCount(), 1);
}

// A ratio changed in the grid is posted with the castings it changes.
TEST_F(TitreDb, RatioEditRecomputesCastingsOnSave)
{
    ui::ScopedRecordingMessages msgs;
    TFicheTitreLogic w(*conn, 1);
    w.qTitreContrats.setValue(QStringLiteral("ratio"), 100.0);
    ASSERT_TRUE(w.Save());
    // Title 1 at 100 % on a release of two titles.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idcontrat = 1 AND idsupport = 1 "
                                   "AND nbtitres = 1 AND proratan = 50")),
              1);
}

// A contract drop on a title not yet posted links nothing.
TEST_F(TitreDb, ContractDropNeedsAPostedTitle)
{
    ui::ScopedRecordingMessages msgs;
    TFicheTitreLogic w(*conn, -1);
    w.qTitres.insert();
    EXPECT_EQ(w.contractDragMessage(dragged({QStringLiteral("idcontrat")}, {})),
              QStringLiteral("Vous devez enregistrer le titre avant de rattacher un contrat"));
    EXPECT_EQ(w.dropContracts(dragged({QStringLiteral("idcontrat")}, {{2}})), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titrecontrat")), 1);
}

// Releases dropped on the title are linked once (the one already linked is named) and the castings
// of the contracts covering the title follow.
TEST_F(TitreDb, DroppedReleasesAreLinkedOnceAndRecomputeCastings)
{
    ui::ScopedRecordingMessages msgs;
    TFicheTitreLogic w(*conn, 1);
    EXPECT_FALSE(TFicheTitreLogic::acceptsReleases(dragged({QStringLiteral("idtitre")}, {})));
    bool allow = true;
    w.tabChanging(TFicheTitreLogic::lgSupports, allow);
    EXPECT_EQ(w.dropReleases(dragged({QStringLiteral("idsupport")}, {{1}, {2}})), 1);
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown[0].text, QStringLiteral("Le support S1 est déjà lié à ce titre."));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titresupport WHERE idtitre = 1")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idcontrat = 1 AND idsupport = 2 "
                                   "AND nbtitres = 1 AND proratan = 50")),
              1);
    EXPECT_EQ(w.qTitreSupport.rowCount(), 2);
}

// Closing asks about the title, then its contracts; a Cancel keeps the window open and saves nothing
// of the cancelled one; Yes to the contracts posts them with the castings.
TEST_F(TitreDb, CloseQuestionsInOrder)
{
    ui::ScopedRecordingMessages msgs;
    TFicheTitreLogic w(*conn, 1);
    w.qTitres.setValue(QStringLiteral("nom"), QStringLiteral("Fermé"));
    w.qTitreContrats.setValue(QStringLiteral("ratio"), 100.0);
    QStringList asked;
    QList<CloseAnswer> answers{CloseAnswer::Cancel, CloseAnswer::Yes};
    EXPECT_FALSE(w.closeQuery([&](const dataset::CloseQuestion &q) {
        asked << q.question;
        return answers.takeFirst();
    }));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Enregistrer les données du titre ?"),
                                  QStringLiteral("Enregistrer les données des contrats ?")}));
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT nom FROM titres WHERE idtitre = 1")).toString(), QStringLiteral("T1"));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idcontrat = 1 AND nbtitres = 1 AND proratan = 50")), 1);
}
