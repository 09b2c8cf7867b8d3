// The beneficiary window's logic against the installed schema: the main directory entry and the
// beneficiary's idannuaire_main, the directory entry made from the beneficiary, the movement copy,
// the lookups re-read on the tabs, saving in order with a refused post keeping its values, a new
// beneficiary's details, and the close questions.

#include "catalogue/FicheAnnuaireLogic.h"
#include "catalogue/FicheBeneficiaireLogic.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/records/SchemaDb.h"

using dataset::CloseAnswer;
using dataset::EditableDataset;

namespace {

class BeneficiaireDb : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        // Beneficiary 1 has three directory entries (10 main), beneficiary 2 (no name) one main entry
        // of its own; contract 1 is linked to beneficiary 1, contract 2 to nobody; one movement.
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO beneficiaires (idbeneficiaire, nom) VALUES (1, 'Alpha'), (2, NULL);
            INSERT INTO public.annuaire (idannuaire, fullname) VALUES (10, 'A dix'), (11, 'B onze'), (12, 'C douze'), (20, 'Vingt');
            INSERT INTO public.liensbenefsannuaire (idannuaire, idbeneficiaire, ismain)
                VALUES (10, 1, true), (11, 1, false), (12, 1, false), (20, 2, true);
            INSERT INTO contrats (idcontrat, numero, lettrage) VALUES (1, 'C1', 'A'), (2, 'C2', 'B');
            INSERT INTO liencontratbenef (idcontrat, idbeneficiaire, proratan, proratad) VALUES (1, 1, 1, 2);
            INSERT INTO mvtsfin (idmvtfin, idbeneficiaire, dateope, dateetat, libelle, montant, tva, isnet, idcontrat,
                                 hidectrnameonstatement)
                VALUES (1, 1, '2026-03-01', '2026-06-30', 'Avance', 150.5, true, false, 1, true);
            SELECT fixsequence(t) FROM unnest(ARRAY['beneficiaires', 'public.annuaire', 'public.liensbenefsannuaire',
                                                     'contrats', 'liencontratbenef', 'mvtsfin']) AS t;
        )"));
    }
    QString mainEntries(int idbeneficiaire)
    {
        return conn->selectValue(QStringLiteral("SELECT string_agg(idannuaire::text, ',' ORDER BY idannuaire) FROM "
                                                "public.liensbenefsannuaire WHERE idbeneficiaire = %1 AND ismain")
                                     .arg(idbeneficiaire))
            .toString();
    }
    static void focusRow(EditableDataset &d, const QString &column, const QVariant &value)
    {
        for (int r = 0; r < d.rowCount(); ++r)
            if (d.value(r, column) == value) {
                d.setCurrentRow(r);
                return;
            }
        FAIL() << "no row with " << column.toStdString() << " = " << value.toString().toStdString();
    }
};

} // namespace

// Marking the second of three links leaves exactly that one main, the beneficiary's idannuaire_main
// follows it, and another beneficiary's main entry is left alone.
TEST_F(BeneficiaireDb, MainEntryLeavesExactlyOneMainAndIdannuaireMainFollows)
{
    ui::ScopedRecordingMessages msgs;
    TFicheBeneficiaireLogic w(*conn, 1);
    ASSERT_EQ(w.qLiensBenefsAnnuaire.rowCount(), 3);
    for (int entry : {11, 12, 11}) {
        focusRow(w.qLiensBenefsAnnuaire, QStringLiteral("idannuaire"), qlonglong(entry));
        w.setMainEntry();
        EXPECT_EQ(mainEntries(1), QString::number(entry));
        EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT idannuaire_main FROM beneficiaires WHERE idbeneficiaire = 1")).toInt(),
                  entry);
    }
    EXPECT_EQ(mainEntries(2), QStringLiteral("20"));
    // The grid shows the new flags.
    int shownMain = 0;
    for (int r = 0; r < w.qLiensBenefsAnnuaire.rowCount(); ++r)
        shownMain += w.qLiensBenefsAnnuaire.value(r, QStringLiteral("ismain")).toBool() ? 1 : 0;
    EXPECT_EQ(shownMain, 1);
}

// The new entry takes the beneficiary's name, is linked to it, and the lookup offers it at once; a
// beneficiary without a name gets the refusal and no entry.
TEST_F(BeneficiaireDb, NewDirectoryEntryIsNamedAfterTheBeneficiaryAndLinked)
{
    ui::ScopedRecordingMessages msgs;
    {
        TFicheBeneficiaireLogic w(*conn, 1);
        TFicheAnnuaireLogic entry(*conn, -1, false, true);
        ASSERT_TRUE(w.createDirectoryEntry(entry));
        const qint64 id = entry.idAnnuaire().toLongLong();
        EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT fullname FROM public.annuaire WHERE idannuaire = %1").arg(id)).toString(),
                  QStringLiteral("Alpha"));
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM public.liensbenefsannuaire WHERE idbeneficiaire = 1 AND "
                                       "idannuaire = %1").arg(id)),
                  1);
        EXPECT_EQ(w.qLiensBenefsAnnuaire.rowCount(), 4);
        EXPECT_EQ(w.qluAnnuaire->displayOfKey(w.qLiensBenefsAnnuaire.value(QStringLiteral("idannuaire"))), QStringLiteral("Alpha"));
        EXPECT_FALSE(entry.qAnnuaire.hasPendingChanges());
    }
    {
        TFicheBeneficiaireLogic w(*conn, 2);
        TFicheAnnuaireLogic entry(*conn, -1, false, true);
        EXPECT_FALSE(w.createDirectoryEntry(entry));
        EXPECT_EQ(msgs.rec.texts(), QStringList{QStringLiteral("Vous devez saisir un nom avant de créer une fiche annuaire")});
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM public.annuaire")), 5);
    }
}

// A beneficiary being created is written first: the entry's link needs its key.
TEST_F(BeneficiaireDb, NewDirectoryEntryOfANewBeneficiaryWritesTheBeneficiaryFirst)
{
    ui::ScopedRecordingMessages msgs;
    TFicheBeneficiaireLogic w(*conn, -1);
    EXPECT_TRUE(w.idBeneficiaire().isNull());
    w.qBenef.setValue(QStringLiteral("nom"), QStringLiteral("Nouveau"));
    EXPECT_EQ(w.qBenef.state(), EditableDataset::State::Insert);
    TFicheAnnuaireLogic entry(*conn, -1, false, true);
    ASSERT_TRUE(w.createDirectoryEntry(entry));
    const int idb = w.idBeneficiaire().toInt();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM beneficiaires WHERE idbeneficiaire = %1 AND nom = 'Nouveau'").arg(idb)), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM public.liensbenefsannuaire l JOIN public.annuaire a USING (idannuaire) "
                                   "WHERE l.idbeneficiaire = %1 AND a.fullname = 'Nouveau'").arg(idb)),
              1);
}

// The copy keeps every field of the movement but "Masquer", and takes a key of its own.
TEST_F(BeneficiaireDb, MovementCopyLeavesOutMasquer)
{
    ui::ScopedRecordingMessages msgs;
    TFicheBeneficiaireLogic w(*conn, 1);
    w.tabChanging(TFicheBeneficiaireLogic::tsMvts);
    ASSERT_EQ(w.qMVTS.rowCount(), 1);
    const QVariant copy = w.duplicateMovement();
    ASSERT_FALSE(copy.isNull());
    EXPECT_NE(copy.toInt(), 1);
    EXPECT_EQ(w.qMVTS.rowCount(), 2);
    const pg::PgResult r = conn->exec(QStringLiteral(
        "SELECT count(*) FROM mvtsfin a JOIN mvtsfin b ON b.idmvtfin = 1 WHERE a.idmvtfin = :id "
        "AND (a.idbeneficiaire, a.dateope, a.dateetat, a.libelle, a.montant, a.tva, a.isnet, a.idcontrat) "
        "= (b.idbeneficiaire, b.dateope, b.dateetat, b.libelle, b.montant, b.tva, b.isnet, b.idcontrat) "
        "AND NOT coalesce(a.hidectrnameonstatement, false)"),
        pg::PgParams().set(QStringLiteral("id"), copy));
    EXPECT_EQ(r.value(0, 0).toInt(), 1);

    // A movement typed but not yet written is written, then copied as shown.
    w.qMVTS.setValue(QStringLiteral("libelle"), QStringLiteral("Avance corrigée"));
    w.duplicateMovement();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mvtsfin WHERE libelle = 'Avance corrigée'")), 2);
}

// A contract linked on the "Contrats" tab is offered by the balance and movement lookups once those
// tabs show.
TEST_F(BeneficiaireDb, ContractLinkedMeanwhileIsOfferedOnBalancesAndMovements)
{
    ui::ScopedRecordingMessages msgs;
    TFicheBeneficiaireLogic w(*conn, 1);
    for (int tab : {TFicheBeneficiaireLogic::tsSoldes, TFicheBeneficiaireLogic::tsMvts}) {
        w.tabChanging(TFicheBeneficiaireLogic::tsContrats);
        EXPECT_EQ(w.qContrats->rowCount(), 2);
        w.tabChanging(tab);
        EXPECT_EQ(w.ql_contrats->rowOfKey(2) >= 0, tab == TFicheBeneficiaireLogic::tsMvts) << tab;
        if (tab == TFicheBeneficiaireLogic::tsSoldes) {
            w.tabChanging(TFicheBeneficiaireLogic::tsContrats);
            w.qLienContratBenef.insert();
            EXPECT_EQ(w.qLienContratBenef.value(QStringLiteral("idbeneficiaire")).toInt(), 1);
            w.qLienContratBenef.setValue(QStringLiteral("idcontrat"), 2);
            ASSERT_TRUE(w.Save());
        }
    }
    EXPECT_EQ(w.ql_contrats->displayOfKey(2), QStringLiteral("C2"));
}

// Saving posts the beneficiary, the movements, the balances and the contract links in that order; a
// refused post stops there and keeps its values for the user to mend.
TEST_F(BeneficiaireDb, RefusedPostStopsTheSaveAndKeepsTheValues)
{
    ui::ScopedRecordingMessages msgs;
    TFicheBeneficiaireLogic w(*conn, 1);
    w.tabChanging(TFicheBeneficiaireLogic::tsMvts);
    w.tabChanging(TFicheBeneficiaireLogic::tsSoldes);
    w.qBenef.setValue(QStringLiteral("pseudo"), QStringLiteral("Al"));
    const QString tooLong(151, QLatin1Char('x'));
    w.qMVTS.setValue(QStringLiteral("libelle"), tooLong);
    w.addBalance();
    w.TBenefContrats.setValue(QStringLiteral("solde"), QStringLiteral("12.5"));

    EXPECT_FALSE(w.Save());
    EXPECT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT pseudo FROM beneficiaires WHERE idbeneficiaire = 1")).toString(),
              QStringLiteral("Al"));
    EXPECT_EQ(w.qMVTS.state(), EditableDataset::State::Edit);
    EXPECT_EQ(w.qMVTS.value(QStringLiteral("libelle")).toString(), tooLong);
    EXPECT_EQ(w.TBenefContrats.state(), EditableDataset::State::Insert);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM benefcontrats")), 0);

    w.qMVTS.setValue(QStringLiteral("libelle"), QStringLiteral("Avance"));
    EXPECT_TRUE(w.Save());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM benefcontrats WHERE idbeneficiaire = 1 AND solde = 12.5")), 1);
}

// The details of a beneficiary typed in a new window belong to it once saved: the beneficiary is
// written first and hands its key on.
TEST_F(BeneficiaireDb, NewBeneficiaryHandsItsKeyToItsDetailsOnSave)
{
    ui::ScopedRecordingMessages msgs;
    TFicheBeneficiaireLogic w(*conn, -1);
    w.qBenef.setValue(QStringLiteral("nom"), QStringLiteral("Beta"));
    w.tabChanging(TFicheBeneficiaireLogic::tsMvts);
    w.addMovement();
    w.qMVTS.setValue(QStringLiteral("libelle"), QStringLiteral("Premier"));
    ASSERT_TRUE(w.Save());
    const int idb = w.idBeneficiaire().toInt();
    EXPECT_GT(idb, 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mvtsfin WHERE idbeneficiaire = %1 AND libelle = 'Premier'").arg(idb)), 1);
}

// Balances and movements are deleted only on "Yes" to their own question.
TEST_F(BeneficiaireDb, DeletesAskTheirQuestion)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral("INSERT INTO benefcontrats (idbeneficiaire, idcontrat, solde) VALUES (1, 1, 10);"));
    TFicheBeneficiaireLogic w(*conn, 1);
    w.tabChanging(TFicheBeneficiaireLogic::tsMvts);
    w.tabChanging(TFicheBeneficiaireLogic::tsSoldes);
    struct Case
    {
        bool (TFicheBeneficiaireLogic::*del)();
        QString question, table;
    };
    for (const Case &c : {Case{&TFicheBeneficiaireLogic::deleteBalance, QStringLiteral("Supprimer ce solde ?"),
                               QStringLiteral("benefcontrats")},
                          Case{&TFicheBeneficiaireLogic::deleteMovement, QStringLiteral("Supprimer ce mouvement financier ?"),
                               QStringLiteral("mvtsfin")}}) {
        msgs.rec.shown.clear();
        msgs.rec.answers = {ui::mrNo, ui::mrYes};
        EXPECT_FALSE((w.*c.del)());
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM %1").arg(c.table)), 1);
        EXPECT_TRUE((w.*c.del)());
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM %1").arg(c.table)), 0);
        EXPECT_EQ(msgs.rec.texts(), (QStringList{c.question, c.question}));
    }
}

// Closing asks about the movements, the balances, the beneficiary and the contract links, in that
// order and on their tabs; a Cancel keeps the window open but the later questions are still asked.
TEST_F(BeneficiaireDb, CloseQuestionsInOrderAndCancelKeepsOpen)
{
    ui::ScopedRecordingMessages msgs;
    TFicheBeneficiaireLogic w(*conn, 1);
    for (int tab : {TFicheBeneficiaireLogic::tsMvts, TFicheBeneficiaireLogic::tsSoldes, TFicheBeneficiaireLogic::tsContrats})
        w.tabChanging(tab);
    w.qMVTS.setValue(QStringLiteral("libelle"), QStringLiteral("Modifié"));
    w.addBalance();
    w.qBenef.setValue(QStringLiteral("pseudo"), QStringLiteral("P"));
    w.qLienContratBenef.setValue(QStringLiteral("sortorder"), QStringLiteral("1"));

    QStringList asked;
    QList<int> tabs;
    const QList<CloseAnswer> answers{CloseAnswer::Yes, CloseAnswer::Cancel, CloseAnswer::No, CloseAnswer::Yes};
    EXPECT_FALSE(w.closeQuery([&](const dataset::CloseQuestion &q) {
        asked << q.question;
        tabs << q.tab;
        return answers[asked.size() - 1];
    }));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Voulez-vous enregistrer ce mouvement financier ?"),
                                  QStringLiteral("Voulez-vous enregistrer ce solde ?"),
                                  QStringLiteral("Voulez-vous enregistrer ce bénéficiaire ?"),
                                  QStringLiteral("Voulez-vous enregistrer ce lien contrat/bénéficiaire ?")}));
    EXPECT_EQ(tabs, (QList<int>{TFicheBeneficiaireLogic::tsMvts, TFicheBeneficiaireLogic::tsSoldes,
                                TFicheBeneficiaireLogic::tsCoordonnees, TFicheBeneficiaireLogic::tsContrats}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM mvtsfin WHERE libelle = 'Modifié'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM liencontratbenef WHERE sortorder = '1'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM beneficiaires WHERE pseudo = 'P'")), 0);
    EXPECT_TRUE(w.TBenefContrats.hasPendingChanges()); // cancelled: still there for the open window
}

// "Dupliquer ce contrat" copies the focused link's contract, which comes back linked to the beneficiary.
TEST_F(BeneficiaireDb, DuplicatedContractShowsAmongTheLinks)
{
    ui::ScopedRecordingMessages msgs;
    TFicheBeneficiaireLogic w(*conn, 1);
    w.tabChanging(TFicheBeneficiaireLogic::tsContrats);
    const int id = w.duplicateContract();
    ASSERT_GT(id, 2) << msgs.rec.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(w.qLienContratBenef.rowCount(), 2);
    EXPECT_EQ(w.qContrats->displayOfKey(id), QStringLiteral("C1-DUP"));
}

// Dropped directory entries and contracts are linked once: one already linked inserts nothing and
// is named in an error box, while the others of the same drop are still linked.
TEST_F(BeneficiaireDb, DroppedEntityAlreadyLinkedIsNamedAndSkipped)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral("INSERT INTO public.annuaire (idannuaire, fullname) VALUES (30, 'Trente');"));
    TFicheBeneficiaireLogic w(*conn, 1);
    w.tabChanging(TFicheBeneficiaireLogic::tsContrats);
    EXPECT_FALSE(TFicheBeneficiaireLogic::acceptsContracts(dragged({QStringLiteral("idannuaire")}, {})));
    EXPECT_FALSE(TFicheBeneficiaireLogic::acceptsDirectoryEntries(dragged({QStringLiteral("idcontrat")}, {})));

    EXPECT_EQ(w.dropDirectoryEntries(dragged({QStringLiteral("idannuaire"), QStringLiteral("fullname")},
                                             {{11, QStringLiteral("B onze")}, {30, QStringLiteral("Trente")}})),
              1);
    EXPECT_EQ(w.dropContracts(dragged({QStringLiteral("idcontrat")}, {{1}, {2}})), 1);
    EXPECT_EQ(msgs.rec.texts(), (QStringList{QStringLiteral("La fiche annuaire B onze est déjà liée à ce bénéficiaire."),
                                             QStringLiteral("Le contrat C1 est déjà lié à ce bénéficiaire.")}));
    EXPECT_EQ(msgs.rec.shown.value(0).type, ui::MsgType::Error);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM public.liensbenefsannuaire WHERE idbeneficiaire = 1")), 4);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM liencontratbenef WHERE idbeneficiaire = 1")), 2);
    EXPECT_EQ(w.qLiensBenefsAnnuaire.rowCount(), 4);
    EXPECT_EQ(w.qLienContratBenef.rowCount(), 2);
    EXPECT_EQ(w.qluAnnuaire->displayOfKey(30), QStringLiteral("Trente"));
}
