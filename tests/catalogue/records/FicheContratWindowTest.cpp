// The contract window under the offscreen platform: the tab rule on a contract being created (by the
// user and by code) and the close questions as message boxes (one per pending dataset, in order, the
// tab of each shown, any Cancel keeping the window open); the channel grid's editors; drops onto the window.

#include "catalogue/FicheContrat.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/RecordWindow.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"

#include "tests/catalogue/records/SchemaDb.h"

#include <QApplication>
#include <QMimeData>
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

// The channel grid's editors: the coefficient is an amount on price base 4 and a percentage
// elsewhere; choosing a country, a dealer type or a price base writes the row at once; a channel
// without tier reads "Par défaut".
TEST_F(FicheContratWindow, ChannelGridEditorsFollowTheRow)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral("INSERT INTO canauxvente (idcontrat, idbaseprix, coeff, baseredevance, libelle) VALUES "
                                 "(1, 4, 1.5, 100, 'forfait'), (1, 1, 80, 100, 'taux');"));
    auto *w = new TFFicheContrat(*conn, 1);
    w->show();
    w->lgOnglets->setCurrentIndex(TFicheContratLogic::lgCanauxDeVente);
    grid::DatasetGridModel *m = w->vCanaux->model();
    ASSERT_EQ(m->recordCount(), 2);
    const int coeff = m->columnOf(QStringLiteral("coeff"));
    const int base = m->columnOf(QStringLiteral("idbaseprix"));
    int forfait = m->value(0, QStringLiteral("libelle")).toString() == QLatin1String("forfait") ? 0 : 1;
    EXPECT_EQ(m->editorAt(forfait, coeff), grid::EditorKind::Amount);
    EXPECT_EQ(m->editorAt(1 - forfait, coeff), grid::EditorKind::Percent);
    EXPECT_EQ(m->index(forfait, m->columnOf(QStringLiteral("idpalier"))).data().toString(), QStringLiteral("Par défaut"));
    for (const char *c : {"idpays", "idtypedistributeur", "idbaseprix"})
        EXPECT_TRUE(m->editColumn(m->columnOf(QString::fromLatin1(c))).postOnChange) << c;
    EXPECT_FALSE(m->editColumn(m->columnOf(QStringLiteral("iddistributeur"))).postOnChange);

    // The price base chosen in the cell: written at once, and the coefficient turns into a percentage.
    ASSERT_TRUE(m->setData(m->index(forfait, base), 1, Qt::EditRole));
    EXPECT_FALSE(w->logic().fCAN.hasPendingChanges());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM canauxvente WHERE libelle = 'forfait' AND idbaseprix = 1")), 1);
    forfait = m->value(0, QStringLiteral("libelle")).toString() == QLatin1String("forfait") ? 0 : 1;
    EXPECT_EQ(m->editorAt(forfait, coeff), grid::EditorKind::Percent);
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(u'|').toStdString();
    delete w;
}

// A drop onto the window makes its links with the grids' display suspended; the grids draw again
// afterwards, also when the drop fails half-way.
TEST_F(FicheContratWindow, DropOntoTheWindowRestoresTheGrids)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral("INSERT INTO titres (idtitre, nom) VALUES (5, 'Un'), (6, 'Deux');"
                                 "INSERT INTO titrecontrat (idcontrat, idtitre) VALUES (1, 5);"));
    auto *w = new TFFicheContrat(*conn, 1);
    w->show();
    w->lgOnglets->setCurrentIndex(TFicheContratLogic::lgTitres);
    grid::GridDrop d;
    d.columns = {QStringLiteral("idtitre"), QStringLiteral("ratio")};
    d.rows = {{5, 50}, {6, 40}};
    std::unique_ptr<QMimeData> mime(grid::gridRowsMimeData(d, QString()));
    EXPECT_TRUE(w->dropTarget->accepts(mime.get()));
    w->dropTarget->drop(mime.get(), false);
    EXPECT_EQ(msgs.rec.texts(), QStringList{QStringLiteral("Le titre Un est déjà présent sur ce contrat.")});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titrecontrat WHERE idcontrat = 1 AND idtitre = 6 AND ratio = 40")), 1);
    EXPECT_EQ(w->vTitres->model()->recordCount(), 2);
    EXPECT_TRUE(w->vTitres->updatesEnabled());
    // the footer and the record count follow the dropped title (the linked one has no ratio)
    EXPECT_EQ(w->vTitres->footerText(w->vTitres->model()->columnOf(QStringLiteral("ratio"))), QStringLiteral("40,00 %"));
    EXPECT_TRUE(w->vTitres->navigator()->recordCountText().endsWith(QStringLiteral("/ 2")));

    // A row whose key is not a number: the error is told, nothing stays suspended.
    d.rows = {{QStringLiteral("x"), 1}};
    mime.reset(grid::gridRowsMimeData(d, QString()));
    w->dropTarget->drop(mime.get(), false);
    EXPECT_EQ(msgs.rec.shown.size(), 2);
    for (QWidget *g : {static_cast<QWidget *>(w->vTitres), static_cast<QWidget *>(w->vBeneficiaires),
                       static_cast<QWidget *>(w->vCanaux), static_cast<QWidget *>(w->VSupports)})
        EXPECT_TRUE(g->updatesEnabled());
    delete w;
}
