// The project window's logic against the installed schema: releases attached with or without their
// titles as the user answers, titles attached, detaching that never deletes, saving and closing.

#include "catalogue/FicheProjetLogic.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/records/SchemaDb.h"

using dataset::CloseAnswer;

namespace {

class ProjetDb : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        // Release 1 holds titles 1 and 2, release 2 title 3; project 1 has nothing yet.
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO projets (idprojet, nom) VALUES (1, 'P1');
            INSERT INTO supports (idsupport, nom) VALUES (1, 'S1'), (2, 'S2');
            INSERT INTO titres (idtitre, nom) VALUES (1, 'T1'), (2, 'T2'), (3, 'T3');
            INSERT INTO titresupport (idtitre, idsupport) VALUES (1, 1), (2, 1), (3, 2);
            SELECT fixsequence(t) FROM unnest(ARRAY['projets', 'supports', 'titres', 'titresupport']) AS t;
        )"));
    }
};

} // namespace

// "Yes" also attaches the release's titles, "No" the release only.
TEST_F(ProjetDb, DroppedReleaseTakesItsTitlesOnYesOnly)
{
    ui::ScopedRecordingMessages msgs;
    TFicheProjetLogic w(*conn, 1);
    w.tabChanging(TFicheProjetLogic::liSupports);
    w.tabChanging(TFicheProjetLogic::liTitres);
    EXPECT_FALSE(TFicheProjetLogic::acceptsReleases(dragged({QStringLiteral("idtitre")}, {})));

    msgs.rec.answers = {ui::mrYes};
    EXPECT_EQ(w.dropReleases(dragged({QStringLiteral("idsupport")}, {{1}})), 1);
    EXPECT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titres WHERE idprojet = 1")), 2);
    EXPECT_EQ(w.qTitres.rowCount(), 2);

    msgs.rec.answers = {ui::mrNo};
    EXPECT_EQ(w.dropReleases(dragged({QStringLiteral("idsupport")}, {{2}})), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM supports WHERE idprojet = 1")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titres WHERE idprojet = 1")), 2); // not title 3
    EXPECT_EQ(w.qSUP.rowCount(), 2);
}

// Detaching clears the project of the releases and titles and deletes none of them.
TEST_F(ProjetDb, DetachingDeletesNothing)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral("UPDATE supports SET idprojet = 1; UPDATE titres SET idprojet = 1;"));
    TFicheProjetLogic w(*conn, 1);
    w.tabChanging(TFicheProjetLogic::liSupports);
    w.tabChanging(TFicheProjetLogic::liTitres);
    w.detachReleases({1, 2});
    w.detachTitles({3});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM supports WHERE idprojet IS NULL")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titres WHERE idprojet IS NULL")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM supports")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titres")), 3);
    EXPECT_EQ(w.qSUP.rowCount(), 0);
    EXPECT_EQ(w.qTitres.rowCount(), 2);
}

// Dropped titles join the project; a new sales cumul row belongs to it; closing asks about the
// cumul rows, then the project.
TEST_F(ProjetDb, TitlesCumulRowsAndCloseQuestions)
{
    ui::ScopedRecordingMessages msgs;
    TFicheProjetLogic w(*conn, 1);
    EXPECT_EQ(w.dropTitles(dragged({QStringLiteral("idtitre")}, {{3}})), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titres WHERE idprojet = 1 AND idtitre = 3")), 1);

    w.tabChanging(TFicheProjetLogic::liCumulVentes);
    w.qVentesProjets.insert();
    EXPECT_EQ(w.qVentesProjets.value(QStringLiteral("idprojet")).toInt(), 1);
    w.qVentesProjets.setValue(QStringLiteral("qte"), 12);
    w.qProjets.setValue(QStringLiteral("nom"), QStringLiteral("P1 bis"));
    QStringList asked;
    EXPECT_TRUE(w.closeQuery([&](const dataset::CloseQuestion &q) {
        asked << q.question;
        return CloseAnswer::Yes;
    }));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Voulez-vous enregistrer les modifications apportées à ces ventes projet ?"),
                                  QStringLiteral("Voulez-vous enregistrer les modifications apportées à ce projet ?")}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ventesprojets WHERE idprojet = 1 AND qte = 12")), 1);
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT nom FROM projets WHERE idprojet = 1")).toString(),
              QStringLiteral("P1 bis"));
    EXPECT_EQ(w.caption(), QStringLiteral("Projet P1 bis"));
}
