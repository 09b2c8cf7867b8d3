// The project window under the offscreen platform: a new project opens its tabs once posted, the
// navigator's delete on the releases detaches the selected releases after the question, and the
// Delete key on the releases and titles detaches after its own question.

#include "catalogue/FicheProjet.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/records/SchemaDb.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

namespace {

// Drives real project windows against a database seeded before each test with one project and its
// two releases. Edits, clicks and key presses go in through the window, and the outcome is mostly
// read back with SQL, so a change that only reached the display would not pass. Answers to the
// questions are set in the recorded messages before the action that asks them, so that order must
// be kept.
class FicheProjetWindow : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        // Explicit ids do not advance a PostgreSQL sequence, so the sequences are handled after
        // the inserts; otherwise a project posted by a test could be given id 1 again.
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
    // With id -1 the window starts on a new record by itself: the name is set below without any
    // insert() call here.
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
    // Emitting the navigator's signal directly stands in for a click on its delete button.
    Q_EMIT w->vSupports->navigator()->buttonClicked(grid::nbDelete, done);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM supports WHERE idprojet = 1")), 2);
    msgs.rec.answers = {ui::mrYes};
    // Selected again so that the second attempt does not depend on what the cancelled one left
    // selected.
    w->vSupports->view()->selectAll();
    Q_EMIT w->vSupports->navigator()->buttonClicked(grid::nbDelete, done);
    // Two rows without a project, and still two rows in total, show that the link was cleared and
    // nothing deleted.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM supports WHERE idprojet IS NULL")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM supports")), 2);
    EXPECT_TRUE(msgs.rec.texts().contains(QStringLiteral("Voulez-vous détacher ce(s) support(s) de ce projet ?")));
    delete w;
}

// The Delete key on either grid detaches after its own question, Cancel keeping the link; the
// release or title itself stays in the database.
TEST_F(FicheProjetWindow, DeleteKeyDetachesAfterItsQuestion)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral("INSERT INTO titres (idtitre, nom, idprojet) VALUES (1, 'T1', 1)"));
    QPointer<TFFicheProjet> w = new TFFicheProjet(*conn, 1);
    w->show();
    // Makes the first row current, then sends the key synchronously: the question has been asked
    // and answered when press returns. The grid needs at least one row.
    auto press = [](QTableView *view) {
        view->setCurrentIndex(view->model()->index(0, 0));
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(view, &key);
    };
    struct Case
    {
        int tab;
        grid::DatasetGrid *grid;
        QString question, linked;
    } cases[] = {
        {TFicheProjetLogic::liSupports, w->vSupports, QStringLiteral("Voulez-vous vraiment détacher ce support du projet ?"),
         QStringLiteral("SELECT count(*) FROM supports WHERE idprojet = 1")},
        {TFicheProjetLogic::liTitres, w->vTitres, QStringLiteral("Voulez-vous vraiment détacher ce titre du projet ?"),
         QStringLiteral("SELECT count(*) FROM titres WHERE idprojet = 1")},
    };
    for (const Case &c : cases) {
        w->lgTab->setCurrentIndex(c.tab);
        // Taken per case: 2 releases or 1 title, so Yes must leave 1 or 0.
        const int before = count(c.linked);
        // Cleared so that the exact comparison below sees this grid's two questions only, one for
        // Cancel and one for Yes.
        msgs.rec.shown.clear();
        msgs.rec.answers = {ui::mrCancel};
        press(c.grid->view());
        EXPECT_EQ(count(c.linked), before) << c.tab;
        msgs.rec.answers = {ui::mrYes};
        press(c.grid->view());
        EXPECT_EQ(count(c.linked), before - 1) << c.tab;
        EXPECT_EQ(msgs.rec.texts(), (QStringList{c.question, c.question})) << c.tab;
    }
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM supports")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM titres")), 1);
    delete w;
}
