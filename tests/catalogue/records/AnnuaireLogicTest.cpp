// The directory entry window's logic: the tax items shown for a foreign resident or a company, the
// links listed for the product the window was opened for, the actor detach question, the buttons
// that show only while the entry has changes, a refused post keeping its values, and the close question.

#include "catalogue/FicheAnnuaireLogic.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/records/SchemaDb.h"

using dataset::CloseAnswer;
using dataset::EditableDataset;

// Each flag decides its own items only: residence abroad the withholding taxes, company status the
// VAT number and legal description against the person's social-security group.
TEST(AnnuaireVisibility, ForeignAndCompanyDecideTheirItemsApart)
{
    struct Case
    {
        QVariant foreign, company;
        bool withholding, vat, legal, person;
    };
    const Case cases[] = {
        {false, false, false, false, false, true},
        {true, false, true, false, false, true},
        {false, true, false, true, true, false},
        {true, true, true, true, true, false},
        {QVariant(), QVariant(), false, false, false, true}, // Null flags count as unticked
    };
    for (const Case &c : cases) {
        const auto v = TFicheAnnuaireLogic::visibilityFor(c.foreign, c.company);
        SCOPED_TRACE(QStringLiteral("foreign %1 company %2").arg(c.foreign.toString(), c.company.toString()).toStdString());
        EXPECT_EQ(v.withholdingTax, c.withholding);
        EXPECT_EQ(v.vatNumber, c.vat);
        EXPECT_EQ(v.legalDescription, c.legal);
        EXPECT_EQ(v.personGroup, c.person);
    }
}

namespace {

class AnnuaireDb : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO beneficiaires (idbeneficiaire, nom) VALUES (1, 'Alpha'), (2, 'Beta');
            INSERT INTO public.annuaire (idannuaire, fullname) VALUES (10, 'Dix'), (11, 'Onze');
            INSERT INTO public.liensbenefsannuaire (idannuaire, idbeneficiaire, ismain) VALUES (10, 1, true), (10, 2, false), (11, 2, true);
            SELECT fixsequence('public.annuaire');
        )"));
    }
    // The sibling product's tables, as it would have created them.
    void addSiblingTables()
    {
        conn->execRaw(QStringLiteral(R"(
            CREATE TABLE public.liensacteursannuaire (idlienacteurannuaire bigserial PRIMARY KEY, idannuaire bigint,
                                                      idacteur integer, ismain boolean DEFAULT false);
            CREATE TABLE public.ad (idad serial PRIMARY KEY, nom varchar(100));
            INSERT INTO public.ad (idad, nom) VALUES (5, 'Acteur cinq'), (6, 'Acteur six');
            INSERT INTO public.liensacteursannuaire (idannuaire, idacteur, ismain) VALUES (10, 5, true), (10, 6, false);
        )"));
    }
};

} // namespace

// Opened for this product the entry lists its beneficiaries with their names, and leaves the
// sibling's links alone (its table may not even exist).
TEST_F(AnnuaireDb, ThisProductListsTheBeneficiaryLinks)
{
    TFicheAnnuaireLogic w(*conn, 10, false, true);
    EXPECT_FALSE(w.hasActorLinks);
    EXPECT_FALSE(w.qLiensActeursAnnuaire.isOpen());
    ASSERT_EQ(w.qLiensBeneficiairesAnnuaire.rowCount(), 2);
    EXPECT_EQ(w.qLiensBeneficiairesAnnuaire.value(0, QStringLiteral("nom")).toString(), QStringLiteral("Alpha"));
    EXPECT_TRUE(w.qLiensBeneficiairesAnnuaire.value(0, QStringLiteral("ismain")).toBool());
    EXPECT_EQ(w.qLiensBeneficiairesAnnuaire.value(1, QStringLiteral("nom")).toString(), QStringLiteral("Beta"));
}

// Opened for the sibling product, the actors show with their names; detaching asks first and removes
// the link only, on Yes.
TEST_F(AnnuaireDb, SiblingProductDetachesAnActorAfterTheQuestion)
{
    addSiblingTables();
    ui::ScopedRecordingMessages msgs;
    TFicheAnnuaireLogic w(*conn, 10, true, false);
    EXPECT_FALSE(w.qLiensBeneficiairesAnnuaire.isOpen());
    ASSERT_TRUE(w.qLiensActeursAnnuaire.isOpen());
    ASSERT_EQ(w.qLiensActeursAnnuaire.rowCount(), 2);
    EXPECT_EQ(w.qLiensActeursAnnuaire.value(0, QStringLiteral("nom")).toString(), QStringLiteral("Acteur cinq"));

    msgs.rec.answers = {ui::mrCancel, ui::mrYes};
    EXPECT_FALSE(w.detachActor());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM public.liensacteursannuaire")), 2);
    EXPECT_TRUE(w.detachActor());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM public.liensacteursannuaire")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM public.ad")), 2);
    EXPECT_EQ(msgs.rec.texts().value(0), QStringLiteral("Détacher l'acteur sélectionné de cette fiche annuaire ?"));
}

// The buttons show from the first edit until the post; a refused post keeps the edit and its values.
TEST_F(AnnuaireDb, ButtonsFollowPendingChangesAndARefusedPostKeepsTheValues)
{
    ui::ScopedRecordingMessages msgs;
    TFicheAnnuaireLogic w(*conn, 11, false, true);
    EXPECT_FALSE(w.buttonsVisible());
    w.qAnnuaire.setValue(QStringLiteral("iban"), QStringLiteral("FR76"));
    EXPECT_TRUE(w.buttonsVisible());
    w.qAnnuaire.setValue(QStringLiteral("fullname"), QVariant()); // required
    EXPECT_FALSE(w.Save());
    EXPECT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_TRUE(w.buttonsVisible());
    EXPECT_EQ(w.qAnnuaire.value(QStringLiteral("iban")).toString(), QStringLiteral("FR76"));
    w.qAnnuaire.setValue(QStringLiteral("fullname"), QStringLiteral("Onze bis"));
    EXPECT_TRUE(w.Save());
    EXPECT_FALSE(w.buttonsVisible());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM public.annuaire WHERE fullname = 'Onze bis' AND iban = 'FR76'")), 1);
}

// Closing with changes: Yes writes them, No drops them, Cancel keeps the window open with them.
TEST_F(AnnuaireDb, CloseQuestionYesNoCancel)
{
    ui::ScopedRecordingMessages msgs;
    struct Case
    {
        CloseAnswer answer;
        bool closes;
        int stored;
    };
    for (const Case &c : {Case{CloseAnswer::Cancel, false, 0}, Case{CloseAnswer::No, true, 0}, Case{CloseAnswer::Yes, true, 1}}) {
        TFicheAnnuaireLogic w(*conn, 10, false, true);
        w.qAnnuaire.setValue(QStringLiteral("notes"), QStringLiteral("vu"));
        QStringList asked;
        EXPECT_EQ(w.closeQuery([&](const dataset::CloseQuestion &q) {
            asked << q.question;
            return c.answer;
        }),
                  c.closes);
        EXPECT_EQ(asked, QStringList{QStringLiteral("Voulez-vous enregistrer cette fiche annuaire ?")});
        EXPECT_EQ(w.qAnnuaire.hasPendingChanges(), !c.closes);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM public.annuaire WHERE notes = 'vu'")), c.stored);
    }
}
