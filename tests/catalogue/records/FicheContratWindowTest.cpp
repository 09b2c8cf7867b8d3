// The contract window under the offscreen platform: the tab rule on a contract being created (by the
// user and by code) and the close questions as message boxes (one per pending dataset, in order, the
// tab of each shown, any Cancel keeping the window open).

#include "catalogue/FicheContrat.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"

#include "tests/catalogue/records/SchemaDb.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

using dataset::EditableDataset;

namespace {

class FicheContratWindow : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO contrats (idcontrat, numero) VALUES (1, 'C1');
            INSERT INTO paliers (idcontrat, isdefault, name) VALUES (1, true, 'Default');
            SELECT fixsequence('contrats'), fixsequence('paliers');
        )"));
    }
    int count(const QString &sql) { return conn->selectValue(sql).toInt(); }
};

} // namespace

TEST_F(FicheContratWindow, OnlyGeneralitesUntilTheContractIsCreated)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheContrat> w = new TFFicheContrat(*conn, -1);
    w->qContrats().insert();
    w->show();
    EXPECT_EQ(w->BSave->text(), QStringLiteral("Créer"));
    for (int i = 1; i < w->lgOnglets->count(); ++i)
        EXPECT_FALSE(w->lgOnglets->isTabEnabled(i)) << i;

    // Selected by code, as the statements' error list does, then the handler with no sender.
    w->lgOnglets->setCurrentIndex(TFicheContratLogic::lgCanauxDeVente);
    bool allow = true;
    w->lgOngletsTabChanging(nullptr, TFicheContratLogic::lgCanauxDeVente, allow);
    EXPECT_FALSE(allow);
    EXPECT_EQ(w->lgOnglets->currentIndex(), TFicheContratLogic::lgGeneralites);
    EXPECT_FALSE(w->logic().fCAN.isOpen());
    EXPECT_TRUE(msgs.rec.texts().contains(QStringLiteral("Vous devez d'abord enregistrer le contrat")));

    // "Créer": the contract and its default tier; every tab opens.
    w->qContrats().setValue(QStringLiteral("numero"), QStringLiteral("Nouveau"));
    w->BSave->click();
    EXPECT_EQ(w->BSave->text(), QStringLiteral("Enregistrer sans fermer"));
    for (int i = 1; i < w->lgOnglets->count(); ++i)
        EXPECT_TRUE(w->lgOnglets->isTabEnabled(i)) << i;
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM paliers p JOIN contrats c USING (idcontrat) WHERE c.numero = 'Nouveau'")), 1);
    w->lgOnglets->setCurrentIndex(TFicheContratLogic::lgCanauxDeVente);
    EXPECT_TRUE(w->logic().fCAN.isOpen());
    delete w;
}

TEST_F(FicheContratWindow, CloseQuestionsKeepTheWindowOnAnyCancel)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheContrat> w = new TFFicheContrat(*conn, 1);
    w->show();
    w->lgOnglets->setCurrentIndex(TFicheContratLogic::lgProvisions);
    w->lgOnglets->setCurrentIndex(TFicheContratLogic::lgGeneralites);
    w->qContrats().setValue(QStringLiteral("numero"), QStringLiteral("Changé"));
    w->logic().qProvisions.insert();
    w->logic().qProvisions.setValue(QStringLiteral("montant"), 7.0);

    msgs.rec.answers = {ui::mrCancel, ui::mrYes};
    EXPECT_FALSE(w->close());
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(msgs.rec.shown.size(), 2);
    EXPECT_EQ(msgs.rec.shown[0].text, QStringLiteral("Voulez-vous enregistrer les modifications apportées à ce contrat ?"));
    EXPECT_EQ(msgs.rec.shown[0].buttons, ui::mbYesNoCancel);
    EXPECT_EQ(msgs.rec.shown[1].text, QStringLiteral("Voulez-vous enregistrer les modifications apportées aux provisions ?"));
    EXPECT_EQ(w->lgOnglets->currentIndex(), TFicheContratLogic::lgProvisions); // the tab of the last question
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM provisions WHERE montant = 7")), 1);

    // Only the contract is pending now: No lets the window go without writing it.
    msgs.rec.answers = {ui::mrNo};
    EXPECT_TRUE(w->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w);
    EXPECT_EQ(msgs.rec.shown.size(), 3);
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT numero FROM contrats WHERE idcontrat = 1")).toString(), QStringLiteral("C1"));
}

// The window comes back with the size it had when it closed (per user, in the registry).
TEST_F(FicheContratWindow, SizeKeptPerWindow)
{
    QTemporaryDir home;
    registry::setRootFolder(home.path() + QStringLiteral("/Brell"));
    ui::ScopedRecordingMessages msgs;
    {
        QPointer<TFFicheContrat> w = new TFFicheContrat(*conn, 1);
        w->show();
        w->resize(1010, 730);
        EXPECT_TRUE(w->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(w);
    }
    auto *again = new TFFicheContrat(*conn, 1);
    again->show();
    EXPECT_EQ(again->size(), QSize(1010, 730));
    delete again;
    registry::setRootFolder(QString());
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
}
