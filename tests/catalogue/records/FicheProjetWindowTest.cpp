// The project window under the offscreen platform: a new project opens its tabs once posted, and
// the navigator's delete on the releases detaches the selected releases after the question.

#include "catalogue/FicheProjet.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/records/SchemaDb.h"

#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

namespace {

class FicheProjetWindow : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO projets (idprojet, nom) VALUES (1, 'P1');
            INSERT INTO supports (idsupport, nom, idprojet) VALUES (1, 'S1', 1), (2, 'S2', 1);
            SELECT fixsequence('projets'), fixsequence('supports');
        )"));
    }
};

} // namespace

TEST_F(FicheProjetWindow, NewProjectOpensItsTabsOncePosted)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheProjet> w = new TFFicheProjet(*conn, -1);
    w->show();
    EXPECT_FALSE(w->lgTab->isTabEnabled(TFicheProjetLogic::liSupports));
    w->logic().qProjets.setValue(QStringLiteral("nom"), QStringLiteral("Neuf"));
    w->BSave->click();
    EXPECT_TRUE(w->lgTab->isTabEnabled(TFicheProjetLogic::liSupports));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Projet Neuf"));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM projets WHERE nom = 'Neuf'")), 1);
    delete w;
}

TEST_F(FicheProjetWindow, DeleteOnTheReleasesDetachesTheSelectedOnYes)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheProjet> w = new TFFicheProjet(*conn, 1);
    w->show();
    w->lgTab->setCurrentIndex(TFicheProjetLogic::liSupports);
    ASSERT_EQ(w->logic().qSUP.rowCount(), 2);
    w->vSupports->view()->selectAll();
    msgs.rec.answers = {ui::mrCancel};
    bool done = false;
    Q_EMIT w->vSupports->navigator()->buttonClicked(grid::nbDelete, done);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM supports WHERE idprojet = 1")), 2);
    msgs.rec.answers = {ui::mrYes};
    w->vSupports->view()->selectAll();
    Q_EMIT w->vSupports->navigator()->buttonClicked(grid::nbDelete, done);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM supports WHERE idprojet IS NULL")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM supports")), 2);
    EXPECT_TRUE(msgs.rec.texts().contains(QStringLiteral("Voulez-vous détacher ce(s) support(s) de ce projet ?")));
    delete w;
}
