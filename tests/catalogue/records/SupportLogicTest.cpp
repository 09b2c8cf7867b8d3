// The release window's logic against the installed schema: the UPC code upkeep, the castings
// (dropped, refused twice, recomputed), the titles linked and unlinked with the castings recomputed
// in the same transaction, the box-set content without doubles, and what Save and closing write.

#include "catalogue/FicheSupportLogic.h"
#include "foundation/Codes.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/records/SchemaDb.h"

using dataset::CloseAnswer;

namespace {

class SupportDb : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        // Release 1 (EAN A, its code registered) holds title 1, under contract C1 at 100 %; releases
        // 2 and 3 are what a box set may hold; title 2 is under C1 too.
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO contrats (idcontrat, numero) VALUES (1, 'C1'), (2, 'C2');
            INSERT INTO supports (idsupport, nom, codeean, iscoffret) VALUES
                (1, 'S1', '3700000000001', true), (2, 'S2', NULL, false), (3, 'S3', NULL, false);
            INSERT INTO codes (idsupport, codetype, code) VALUES (1, 'UPC', '3700000000001'), (1, 'REF', '3700000000001');
            INSERT INTO titres (idtitre, nom) VALUES (1, 'T1'), (2, 'T2');
            INSERT INTO titresupport (idtitre, idsupport) VALUES (1, 1);
            INSERT INTO titrecontrat (idtitre, idcontrat, ratio) VALUES (1, 1, 100), (2, 1, 100);
            SELECT fixsequence(t) FROM unnest(ARRAY['contrats', 'supports', 'codes', 'titres', 'titresupport',
                                                    'titrecontrat']) AS t;
        )"));
        RecalculCastings(*conn);
    }
};

} // namespace

// The release's 'UPC' code follows its EAN: replaced on a change, removed on a clear (a code of
// another type with the same text stays), created for a new release on its first post.
TEST_F(SupportDb, UpcCodeFollowsTheEan)
{
    ui::ScopedRecordingMessages msgs;
    {
        TFicheSupportLogic w(*conn, 1);
        w.qSUP.setValue(QStringLiteral("codeean"), QStringLiteral("3700000000002"));
        ASSERT_TRUE(w.Save());
        EXPECT_EQ(codesOf(QStringLiteral("idsupport"), 1), (QStringList{QStringLiteral("REF:3700000000001"), QStringLiteral("UPC:3700000000002")}));
        w.qSUP.setValue(QStringLiteral("codeean"), QString());
        ASSERT_TRUE(w.Save());
        EXPECT_EQ(codesOf(QStringLiteral("idsupport"), 1), QStringList{QStringLiteral("REF:3700000000001")});
    }
    TFicheSupportLogic n(*conn, -1);
    n.qSUP.insert();
    EXPECT_FALSE(n.tabsEnabled());
    EXPECT_FALSE(n.castingActionsEnabled());
    n.attachContract(); // refused before the first post
    EXPECT_FALSE(n.qCAST.hasPendingChanges());
    n.qSUP.setValue(QStringLiteral("nom"), QStringLiteral("Nouveau"));
    n.qSUP.setValue(QStringLiteral("codeean"), QStringLiteral("3700000000009"));
    ASSERT_TRUE(n.Save());
    EXPECT_TRUE(n.castingActionsEnabled());
    EXPECT_EQ(codesOf(QStringLiteral("idsupport"), n.idSupport().toInt()), QStringList{QStringLiteral("UPC:3700000000009")});
    EXPECT_EQ(n.caption(), QStringLiteral("Support Nouveau"));
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
}

// A contract already cast on the release (computed here) is refused; a new one gets Null shares.
TEST_F(SupportDb, DroppedContractsAreCastOnceWithNullShares)
{
    ui::ScopedRecordingMessages msgs;
    TFicheSupportLogic w(*conn, 1);
    ASSERT_EQ(w.qCAST.rowCount(), 1);
    EXPECT_FALSE(TFicheSupportLogic::acceptsContracts(dragged({QStringLiteral("idtitre")}, {})));
    EXPECT_EQ(w.dropContracts(dragged({QStringLiteral("idcontrat")}, {{1}, {2}})), 1);
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown[0].text, QStringLiteral("Le contrat est déjà présent sur ce support."));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idsupport = 1 AND idcontrat = 2 "
                                   "AND proratan IS NULL AND proratad IS NULL AND nbtitres IS NULL")),
              1);
    EXPECT_EQ(w.qCAST.rowCount(), 2);
}

// The castings come in the order of the contract numbers shown, not of their creation.
TEST_F(SupportDb, CastingsAreOrderedByContractNumber)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral("INSERT INTO contrats (idcontrat, numero) VALUES (3, 'A3')"));
    TFicheSupportLogic w(*conn, 1);
    ASSERT_EQ(w.dropContracts(dragged({QStringLiteral("idcontrat")}, {{2}, {3}})), 2);
    QStringList numbers;
    for (int r = 0; r < w.qCAST.rowCount(); ++r)
        numbers << w.qCAST.value(r, QStringLiteral("numero")).toString();
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("A3"), QStringLiteral("C1"), QStringLiteral("C2")}));
}

// Titles dropped on the release are linked once and the castings follow; unlinking recomputes too.
TEST_F(SupportDb, TitleLinksRecomputeCastings)
{
    ui::ScopedRecordingMessages msgs;
    TFicheSupportLogic w(*conn, 1);
    w.tabChanging(TFicheSupportLogic::tsTitres);
    ASSERT_EQ(w.qTitresSupports.rowCount(), 1);
    EXPECT_EQ(w.qTitresSupports.value(QStringLiteral("nbcontrats")).toInt(), 1);
    EXPECT_EQ(w.dropTitles(dragged({QStringLiteral("idtitre")}, {{1}, {2}})), 1);
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(msgs.rec.shown[0].text, QStringLiteral("Le titre T1 est déjà présent sur ce support."));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idsupport = 1 AND idcontrat = 1 "
                                   "AND nbtitres = 2 AND proratan = 100")),
              1);
    EXPECT_EQ(w.qTitresSupports.rowCount(), 2);

    // Title 2 goes: C1 covers one title of one again, and stays at 100 %.
    const int row = w.qTitresSupports.value(0, QStringLiteral("idtitre")).toInt() == 2 ? 0 : 1;
    w.unlinkTitles({w.qTitresSupports.value(row, QStringLiteral("idtitresupport")).toLongLong()});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idsupport = 1 AND nbtitres = 1 AND proratan = 100")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titres")), 2); // the title itself stays
    EXPECT_EQ(w.qTitresSupports.rowCount(), 1);
}

// Manual castings survive "Recalcul des castings"; computed ones are made again.
TEST_F(SupportDb, RecalcPostsManualCastingsAndKeepsThem)
{
    ui::ScopedRecordingMessages msgs;
    TFicheSupportLogic w(*conn, 1);
    w.attachContract();
    w.qCAST.setValue(QStringLiteral("idcontrat"), 2);
    w.qCAST.setValue(QStringLiteral("proratan"), 50.0);
    w.recalcCastings();
    EXPECT_FALSE(w.qCAST.hasPendingChanges());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idsupport = 1 AND idcontrat = 2 AND proratan = 50")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idsupport = 1 AND idcontrat = 1 AND nbtitres = 1")), 1);
    EXPECT_EQ(w.qCAST.rowCount(), 2);
}

// Box-set content: refused unless the release is a box set; a release already inside, or dropped
// twice, is added once.
TEST_F(SupportDb, BoxSetContentHasNoDoubles)
{
    ui::ScopedRecordingMessages msgs;
    {
        TFicheSupportLogic notBox(*conn, 2);
        EXPECT_EQ(notBox.boxSetDragMessage(dragged({QStringLiteral("idsupport")}, {})),
                  QStringLiteral("Vous devez cocher la case \"coffret\" pour lier des supports"));
        EXPECT_EQ(notBox.dropBoxSetContent(dragged({QStringLiteral("idsupport")}, {{3}})), 0);
    }
    TFicheSupportLogic w(*conn, 1);
    EXPECT_EQ(w.dropBoxSetContent(dragged({QStringLiteral("idsupport")}, {{2}, {3}, {2}})), 2);
    EXPECT_EQ(w.dropBoxSetContent(dragged({QStringLiteral("idsupport")}, {{3}})), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM coffrets WHERE idcoffret = 1")), 2);
    EXPECT_EQ(w.qCoffrets.rowCount(), 2);

    TFicheSupportLogic inner(*conn, 2);
    inner.tabChanging(TFicheSupportLogic::tsCoffretsLies);
    ASSERT_EQ(inner.qCoffretsLies.rowCount(), 1);
    EXPECT_EQ(inner.qCoffretsLies.value(QStringLiteral("nom")), QVariant(QStringLiteral("S1")));
}

// One question at closing: No drops the changes, Yes posts them (the release with its UPC code).
TEST_F(SupportDb, CloseQuestionPostsOrDiscardsEverything)
{
    ui::ScopedRecordingMessages msgs;
    {
        TFicheSupportLogic w(*conn, 1);
        w.qSUP.setValue(QStringLiteral("nom"), QStringLiteral("Jamais"));
        QStringList asked;
        EXPECT_TRUE(w.closeQuery([&](const dataset::CloseQuestion &q) {
            asked << q.question;
            return CloseAnswer::No;
        }));
        EXPECT_EQ(asked, QStringList{QStringLiteral("Enregistrer les modifications ?")});
        EXPECT_FALSE(w.qSUP.hasPendingChanges());
    }
    TFicheSupportLogic w(*conn, 1);
    w.qSUP.setValue(QStringLiteral("codeean"), QStringLiteral("3700000000005"));
    EXPECT_TRUE(w.closeQuery([](const dataset::CloseQuestion &) { return CloseAnswer::Yes; }));
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT nom FROM supports WHERE idsupport = 1")).toString(), QStringLiteral("S1"));
    EXPECT_TRUE(codesOf(QStringLiteral("idsupport"), 1).contains(QStringLiteral("UPC:3700000000005")));
}
