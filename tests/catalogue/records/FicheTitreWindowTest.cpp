// The title window under the offscreen platform: a new title shows only "Généralités" until its
// first post; a tab change with the title edited stays on the tab; a caller's sales filter applies
// when the "Ventes" tab opens the sales.

#include "catalogue/FicheTitre.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/records/SchemaDb.h"

#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

namespace {

// Each test opens a real title window on a fresh database seeded with title 1 and its sales 10, 11
// and 12, of quantities 1, 2 and 3. Edits go straight into the logic's titles dataset, while
// saving and tab changes go through the widgets, so the checks cover the link between the two. The
// messages are recorded from before the window exists, which lets a test assert both a refusal's
// text and the absence of messages.
class FicheTitreWindow : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO titres (idtitre, nom) VALUES (1, 'T1');
            INSERT INTO ventes (idvente, idtitre, tors, qte) VALUES (10, 1, 'T', 1), (11, 1, 'T', 2), (12, 1, 'T', 3);
            SELECT fixsequence('titres'), fixsequence('ventes');
        )"));
    }
};

} // namespace

TEST_F(FicheTitreWindow, NewTitleOpensItsTabsAfterTheFirstPost)
{
    ui::ScopedRecordingMessages msgs;
    // QPointer turns null if the window is destroyed on its own, which leaves the final delete
    // harmless.
    QPointer<TFFicheTitre> w = new TFFicheTitre(*conn, -1);
    w->show();
    // Index 0, the general tab, is left out because it stays usable before the first post.
    for (int i = 1; i < w->lgOnglets->count(); ++i)
        EXPECT_FALSE(w->lgOnglets->isTabEnabled(i)) << i;
    EXPECT_FALSE(w->tvContrats->isEnabled());
    w->logic().qTitres.setValue(QStringLiteral("nom"), QStringLiteral("Neuf"));
    w->aValNoClose->click();
    for (int i = 1; i < w->lgOnglets->count(); ++i)
        EXPECT_TRUE(w->lgOnglets->isTabEnabled(i)) << i;
    EXPECT_TRUE(w->tvContrats->isEnabled());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Titre Neuf"));
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
    delete w;
}

TEST_F(FicheTitreWindow, EditedTitleKeepsItsTabAndTheSalesFilterAppliesOnOpening)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheTitre> w = new TFFicheTitre(*conn, 1);
    w->show();
    // Set while the sales are still closed, so the window has to keep the filter until the tab
    // opens them.
    w->setSalesFilter(11, QStringLiteral("Vente en erreur"));

    w->logic().qTitres.setValue(QStringLiteral("nom"), QStringLiteral("T1 bis"));
    w->lgOnglets->setCurrentIndex(TFicheTitreLogic::lgVentes);
    EXPECT_EQ(w->lgOnglets->currentIndex(), TFicheTitreLogic::lgGeneralites);
    EXPECT_TRUE(msgs.rec.texts().contains(QStringLiteral("Vous devez d'abord enregistrer la fiche Titre.")));
    EXPECT_FALSE(w->logic().qVentes.isOpen());

    w->aValNoClose->click();
    w->lgOnglets->setCurrentIndex(TFicheTitreLogic::lgVentes);
    ASSERT_EQ(w->lgOnglets->currentIndex(), TFicheTitreLogic::lgVentes);
    // The filter hides rows in the view only: the dataset still holds all three sales.
    ASSERT_EQ(w->logic().qVentes.rowCount(), 3);
    QList<qint64> shown;
    for (int r = 0; r < 3; ++r)
        if (!w->vVentes->view()->isRowHidden(r))
            shown << w->logic().qVentes.value(r, QStringLiteral("idvente")).toLongLong();
    EXPECT_EQ(shown, QList<qint64>{11});
    // the quantity total is that of the sales shown
    const int qte = w->vVentes->model()->columnOf(QStringLiteral("qte"));
    EXPECT_EQ(w->vVentes->footerText(qte), QStringLiteral("2"));
    w->setSalesFilter(QVariant(), QString());
    // A Null id lifts the filter, and the total goes from 2 (sale 11 alone) to 1 + 2 + 3 = 6.
    EXPECT_EQ(w->vVentes->footerText(qte), QStringLiteral("6"));
    delete w;
}
