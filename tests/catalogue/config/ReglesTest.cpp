// The special rules grid: the target choice stores its one-letter code.

#include "catalogue/ListeRegles.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/GridEditing.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/records/SchemaDb.h"

namespace {

// Adds rules through the grid's query as a user would, picking the target by its caption, and
// reads the stored code back from the table. SetUp supplies distributor 1, to which the new rules
// point.
class Regles : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        openSchemaDb(QStringLiteral("INSERT INTO distributeurs (iddistributeur, nom) VALUES (1, 'Dealer');"));
    }
};

} // namespace

TEST_F(Regles, TargetChosenByItsCaptionStoresItsCode)
{
    ui::ScopedRecordingMessages msgs;
    TFRegles w(*conn);
    // The window lives on the stack, so Qt must not delete it when it closes.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    const int col = w.vRules->model()->columnOf(QStringLiteral("targettype"));
    ASSERT_GE(col, 0);
    const auto &targets = *w.vRules->model()->editColumn(col).lookup;
    for (const auto &[caption, code] : {std::pair{"Global", "G"}, std::pair{"Contrat", "C"}}) {
        // The caption is looked up in the column's own list and must match one entry; its key, not
        // the caption, is what goes into the field below.
        const QList<int> rows = targets.matching(QString::fromUtf8(caption));
        ASSERT_EQ(rows.size(), 1) << caption;
        w.qRules.insert();
        w.qRules.setValue(QStringLiteral("libelle"), QString::fromUtf8(caption));
        w.qRules.setValue(QStringLiteral("iddistributeur"), 1);
        w.qRules.setValue(QStringLiteral("targettype"), targets.key(rows[0]));
        w.qRules.post();
        EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT targettype FROM rules WHERE libelle = '%1'").arg(caption)).toString(),
                  QString::fromUtf8(code));
    }
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
}
