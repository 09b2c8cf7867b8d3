// The beneficiary and directory entry windows under the offscreen platform: the entry created from
// the beneficiary opens for this product, the directory window's buttons and tax items follow the
// entry, and closing the beneficiary window with changes asks on the right tab.

#include "catalogue/FicheAnnuaire.h"
#include "catalogue/FicheBeneficiaire.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/PropertyEditor.h"
#include "platform/grid/RecordWindow.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/records/SchemaDb.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

#include <memory>

namespace {

class FicheBeneficiaireWindow : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO beneficiaires (idbeneficiaire, nom) VALUES (1, 'Alpha');
            INSERT INTO public.annuaire (idannuaire, fullname) VALUES (10, 'Dix');
            INSERT INTO public.liensbenefsannuaire (idannuaire, idbeneficiaire, ismain) VALUES (10, 1, true);
            SELECT fixsequence('beneficiaires'), fixsequence('public.annuaire'), fixsequence('public.liensbenefsannuaire');
        )"));
    }
};

} // namespace

// The new entry's window stays open on the entry, showing the beneficiaries it is linked to and not
// the sibling product's actors.
TEST_F(FicheBeneficiaireWindow, CreatedDirectoryEntryOpensForThisProduct)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheBeneficiaire> w = new TFFicheBeneficiaire(*conn, 1);
    w->show();
    EXPECT_EQ(w->pc->currentIndex(), TFicheBeneficiaireLogic::tsCoordonnees);
    QStringList tabs;
    for (int i = 0; i < w->pc->count(); ++i)
        tabs << w->pc->tabText(i);
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("Coordonnées"), QStringLiteral("Contrats"), QStringLiteral("Soldes"),
                                 QStringLiteral("Mouvements financiers")}));

    QPointer<TFFicheAnnuaire> entry = w->createDirectoryEntry();
    ASSERT_TRUE(entry) << msgs.rec.texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(entry->isVisible());
    EXPECT_TRUE(entry->lgPageControl->isTabVisible(TFicheAnnuaireLogic::liBenefsLies));
    EXPECT_FALSE(entry->lgPageControl->isTabVisible(TFicheAnnuaireLogic::liActeursLies));
    EXPECT_EQ(entry->qAnnuaire().value(QStringLiteral("fullname")).toString(), QStringLiteral("Alpha"));
    EXPECT_FALSE(entry->lgValidationButtons->isVisible());
    EXPECT_EQ(w->logic().qLiensBenefsAnnuaire.rowCount(), 2);
    delete entry;
    delete w;
}

// No buttons until the first edit; ticking "Est une société" swaps the person's items for the
// company's, and "Réside à l'étranger" shows the withholding taxes.
TEST_F(FicheBeneficiaireWindow, DirectoryButtonsAndTaxItemsFollowTheEntry)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheAnnuaire> w = new TFFicheAnnuaire(*conn, 10, false, true);
    w->show();
    EXPECT_FALSE(w->lgValidationButtons->isVisible());
    // On opening, every item shows.
    EXPECT_TRUE(w->liRetenues->isVisible());
    EXPECT_TRUE(w->vgCalculs->isRowVisible(QStringLiteral("socialsecuritynumber")));
    EXPECT_TRUE(w->vgCalculs->isRowVisible(QStringLiteral("intracommunityvatnumber")));

    w->qAnnuaire().setValue(QStringLiteral("iscompany"), true);
    EXPECT_TRUE(w->lgValidationButtons->isVisible());
    EXPECT_FALSE(w->vgCalculs->isRowVisible(QStringLiteral("socialsecuritynumber")));
    EXPECT_FALSE(w->vgCalculs->isRowVisible(QStringLiteral("assujettitvamaster")));
    EXPECT_TRUE(w->vgCalculs->isRowVisible(QStringLiteral("intracommunityvatnumber")));
    EXPECT_TRUE(w->liLegalDescription->isVisible());
    EXPECT_FALSE(w->liRetenues->isVisible());
    w->qAnnuaire().setValue(QStringLiteral("isforeign"), true);
    EXPECT_TRUE(w->liRetenues->isVisible());

    w->BOk->click(); // "Enregistrer" writes and closes
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM public.annuaire WHERE idannuaire = 10 AND iscompany AND isforeign")), 1);
}

// A pending beneficiary change is asked about on "Coordonnées"; Cancel keeps the window open, No lets it go.
TEST_F(FicheBeneficiaireWindow, ClosingWithAChangeAsksOnItsTab)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheBeneficiaire> w = new TFFicheBeneficiaire(*conn, 1);
    w->show();
    w->pc->setCurrentIndex(TFicheBeneficiaireLogic::tsMvts);
    w->logic().qBenef.setValue(QStringLiteral("pseudo"), QStringLiteral("Al"));
    msgs.rec.answers = {ui::mrCancel};
    EXPECT_FALSE(w->close());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->pc->currentIndex(), TFicheBeneficiaireLogic::tsCoordonnees);
    EXPECT_EQ(msgs.rec.texts(), QStringList{QStringLiteral("Voulez-vous enregistrer ce bénéficiaire ?")});
    msgs.rec.answers = {ui::mrNo};
    EXPECT_TRUE(w->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM beneficiaires WHERE pseudo IS NULL")), 1);
}

// The window's grids take rows of their own kind only: directory entries on the directory links,
// contracts on the contract links; a contract dropped on the directory links is not taken.
TEST_F(FicheBeneficiaireWindow, GridsTakeDropsOfTheirOwnKind)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral("INSERT INTO public.annuaire (idannuaire, fullname) VALUES (11, 'Onze');"
                                 "INSERT INTO contrats (idcontrat, numero) VALUES (1, 'C1');"));
    QPointer<TFFicheBeneficiaire> w = new TFFicheBeneficiaire(*conn, 1);
    w->show();
    grid::GridDrop entries;
    entries.columns = {QStringLiteral("idannuaire")};
    entries.rows = {{10}, {11}};
    grid::GridDrop contracts;
    contracts.columns = {QStringLiteral("idcontrat")};
    contracts.rows = {{1}};
    std::unique_ptr<QMimeData> e(grid::gridRowsMimeData(entries, QString()));
    std::unique_ptr<QMimeData> c(grid::gridRowsMimeData(contracts, QString()));
    EXPECT_TRUE(w->directoryDrop->accepts(e.get()));
    EXPECT_FALSE(w->directoryDrop->accepts(c.get()));
    EXPECT_TRUE(w->contractsDrop->accepts(c.get()));
    EXPECT_FALSE(w->contractsDrop->accepts(e.get()));

    w->directoryDrop->drop(e.get(), false);
    EXPECT_EQ(msgs.rec.texts(), QStringList{QStringLiteral("La fiche annuaire Dix est déjà liée à ce bénéficiaire.")});
    EXPECT_EQ(w->vAnnuaire->model()->recordCount(), 2);
    EXPECT_TRUE(w->vAnnuaire->updatesEnabled());
    w->pc->setCurrentIndex(TFicheBeneficiaireLogic::tsContrats);
    w->contractsDrop->drop(c.get(), false);
    EXPECT_EQ(w->vContrats->model()->recordCount(), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM liencontratbenef WHERE idbeneficiaire = 1 AND idcontrat = 1")), 1);
    delete w;
}

// The balances' and movements' footers sum exactly what the grids hold, a pending edit included, and
// the directory links' navigator counts them.
TEST_F(FicheBeneficiaireWindow, FootersSumBalancesAndMovements)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral(R"(
        INSERT INTO contrats (idcontrat, numero) VALUES (1, 'C1');
        INSERT INTO benefcontrats (idbeneficiaire, idcontrat, solde) VALUES (1, 1, 0.1), (1, 1, 0.2);
        INSERT INTO mvtsfin (idbeneficiaire, idcontrat, libelle, montant) VALUES (1, 1, 'a', 10.5), (1, 1, 'b', -0.25);
    )"));
    QPointer<TFFicheBeneficiaire> w = new TFFicheBeneficiaire(*conn, 1);
    w->show();
    EXPECT_TRUE(w->vAnnuaire->navigator()->isRecordCountVisible());
    EXPECT_TRUE(w->vAnnuaire->navigator()->recordCountText().endsWith(QStringLiteral("1")))
        << w->vAnnuaire->navigator()->recordCountText().toStdString();

    w->pc->setCurrentIndex(TFicheBeneficiaireLogic::tsSoldes);
    const int solde = w->vSoldes->model()->columnOf(QStringLiteral("solde"));
    EXPECT_EQ(w->vSoldes->footerText(solde), QStringLiteral("0,30")); // not 0.30000000000000004

    w->pc->setCurrentIndex(TFicheBeneficiaireLogic::tsMvts);
    const int montant = w->vMvts->model()->columnOf(QStringLiteral("montant"));
    EXPECT_EQ(w->vMvts->footerText(montant), QStringLiteral("10,25"));
    w->aAjouterMvt->click();
    w->logic().qMVTS.setValue(QStringLiteral("montant"), 1);
    EXPECT_EQ(w->vMvts->footerText(montant), QStringLiteral("11,25")); // pending, not yet posted
    w->logic().qMVTS.cancel();
    EXPECT_EQ(w->vMvts->footerText(montant), QStringLiteral("10,25"));
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral("|")).toStdString();
    delete w;
}

// The movements are grouped by contract in the contracts' order, each group with its amount's sum;
// a movement added lands, focused, in the group without contract until it is given one.
TEST_F(FicheBeneficiaireWindow, MovementsGroupedByContractWithTheirSums)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral(R"(
        INSERT INTO contrats (idcontrat, numero) VALUES (1, 'C1'), (2, 'A2');
        INSERT INTO liencontratbenef (idbeneficiaire, idcontrat) VALUES (1, 1), (1, 2);
        INSERT INTO mvtsfin (idbeneficiaire, idcontrat, libelle, montant) VALUES (1, 1, 'a', 10.5), (1, 2, 'b', 1), (1, 1, 'c', -0.25);
    )"));
    QPointer<TFFicheBeneficiaire> w = new TFFicheBeneficiaire(*conn, 1);
    w->show();
    w->pc->setCurrentIndex(TFicheBeneficiaireLogic::tsMvts);
    grid::DatasetGridModel *m = w->vMvts->model();
    const int libelle = m->columnOf(QStringLiteral("libelle")), montant = m->columnOf(QStringLiteral("montant"));
    const auto shown = [&] {
        QStringList rows;
        for (int r = 0; r < m->rowCount(); ++r)
            switch (m->rowKind(r)) {
            case grid::EditModel::GroupCaptionRow: rows << m->index(r, 0).data().toString(); break;
            case grid::EditModel::GroupFooterRow: rows << QStringLiteral("= ") + m->index(r, montant).data().toString(); break;
            default: rows << m->index(r, libelle).data().toString(); break;
            }
        return rows;
    };
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("Contrat : A2 (1)"), QStringLiteral("b"), QStringLiteral("= 1,00"),
                                    QStringLiteral("Contrat : C1 (2)"), QStringLiteral("a"), QStringLiteral("c"),
                                    QStringLiteral("= 10,25")}));
    EXPECT_EQ(w->vMvts->footerText(montant), QStringLiteral("11,25"));

    w->aAjouterMvt->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown().mid(0, 3), (QStringList{QStringLiteral("Contrat :  (1)"), QString(), QStringLiteral("= 0,00")}));
    EXPECT_EQ(m->recordOfRow(w->vMvts->view()->currentIndex().row()), w->logic().qMVTS.currentRow());
    w->logic().qMVTS.setValue(QStringLiteral("libelle"), QStringLiteral("d"));
    w->logic().qMVTS.setValue(QStringLiteral("montant"), 2);
    w->logic().qMVTS.setValue(QStringLiteral("idcontrat"), 2);
    w->logic().qMVTS.post();
    EXPECT_EQ(shown().mid(0, 4), (QStringList{QStringLiteral("Contrat : A2 (2)"), QStringLiteral("b"), QStringLiteral("d"),
                                              QStringLiteral("= 3,00")}));
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral("|")).toStdString();
    delete w;
}
