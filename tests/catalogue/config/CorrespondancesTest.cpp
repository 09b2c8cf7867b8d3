// The correspondence windows: codes of one kind, newest first, for one signature or all; a signature
// typed in lower case searched in upper case; a code deleted only on Yes and gone at the next search;
// the grid's export; a country text deleted on Yes, with or without its country.

#include "catalogue/GestionCorrespondances.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/Grid.h"
#include "platform/grid/GridModel.h"
#include "platform/messages/Messages.h"
#include "platform/workbook/Workbook.h"

#include "tests/catalogue/records/SchemaDb.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QApplication>
#include <QKeyEvent>

namespace {

// Gives each test a small set of codes and country texts whose ids rise with age of entry, so
// "newest first" can be checked as descending ids.
class Correspondances : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        // Titles have codes 1 and 3 under DLR and code 2 under ZED; the only release code, 4, is
        // under DLR. Filtering by kind or by signature thus always has something to leave out. One
        // country text borrows the lowest idpays present, the other has no country.
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO titres (idtitre, nom, isrc) VALUES (1, 'Alpha', 'FR0000000001'), (2, 'Bravo', NULL);
            INSERT INTO supports (idsupport, nom, ref) VALUES (10, 'Album', 'R10');
            INSERT INTO codes (idcode, idtitre, idsupport, codetype, code, provider, title) VALUES
                (1, 1, NULL, 'ISRC', 'a1', 'DLR', 'alpha'),
                (2, 2, NULL, 'ISRC', 'b2', 'ZED', 'bravo'),
                (3, 1, NULL, 'ISRC', 'a3', 'DLR', 'alpha (live)'),
                (4, NULL, 10, 'UPC', '3760000000010', 'DLR', 'album');
            INSERT INTO corresppays (id_corresppays, pays, idpays) SELECT 1, 'FRANCE', min(idpays) FROM pays;
            INSERT INTO corresppays (id_corresppays, pays, idpays) VALUES (2, 'Atlantide', NULL);
        )"));
    }
    // The idcode column of the window's list, in its order.
    static QList<int> listed(const TFGestionCorrespondances &w)
    {
        QList<int> out;
        // Looked up by name, since the position depends on how the window lays out its columns.
        const int col = w.vCorresp->columnOf(QStringLiteral("idcode"));
        for (qint64 r = 0; r < w.vCorresp->model()->data().rowCount(); ++r)
            out << w.vCorresp->model()->data().value(r, col).toInt();
        return out;
    }
};

} // namespace

TEST_F(Correspondances, SearchListsTheCodesOfOneKindNewestFirst)
{
    // An empty signature means all of them. "ZED" finds nothing among releases although code 2
    // carries it, because that code belongs to a title.
    const struct {
        TCodeKind kind;
        const char *signature;
        QList<int> codes;
    } cases[] = {
        {TCodeKind::Titles, "", {3, 2, 1}},
        {TCodeKind::Titles, "DLR", {3, 1}},
        {TCodeKind::Titles, "NONE", {}},
        {TCodeKind::Releases, "", {4}},
        {TCodeKind::Releases, "ZED", {}},
    };
    for (const auto &c : cases) {
        // Runs the built statement straight on the connection, without a window, so this test
        // covers the query alone.
        const TCodesQuery q = CorrespondancesSearch(c.kind, QString::fromUtf8(c.signature));
        const pg::PgResult r = conn->exec(q.sql, q.params);
        QList<int> got;
        for (int i = 0; i < r.rowCount(); ++i)
            got << r.value(i, QStringLiteral("idcode")).toInt();
        // The lists are compared in order, which is what checks newest first.
        EXPECT_EQ(got, c.codes) << c.signature;
    }
}

TEST_F(Correspondances, LowerCaseSignatureIsShownAndSearchedInUpperCase)
{
    ui::ScopedRecordingMessages msgs;
    TFGestionCorrespondancesTitres w(*conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(listed(w), QList<int>{}); // empty until the first search
    // Sends the letters as key presses, not through setText, so they take the path of typed input.
    // The character travels in the event's text, so the key code does not matter.
    for (const QChar ch : QStringLiteral("dlr")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w.ESignature, &press);
    }
    EXPECT_EQ(w.ESignature->text(), QStringLiteral("DLR"));
    w.BSearch->click();
    EXPECT_EQ(listed(w), (QList<int>{3, 1}));
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(' ').toStdString();
}

TEST_F(Correspondances, DeletedCodeStaysListedUntilTheNextSearch)
{
    ui::ScopedRecordingMessages msgs;
    TFGestionCorrespondancesTitres w(*conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.search();
    // The deletion acts on the focused row, which after a search is the first and therefore the
    // newest. The test stops here if that is not code 3.
    ASSERT_EQ(w.focusedValue(QStringLiteral("idcode")).toInt(), 3);

    // Answers are queued before the click because the question is asked while the click is
    // handled.
    msgs.rec.answers = {ui::mrCancel};
    w.BSupprimer->click();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM codes WHERE idcode = 3")), 1);

    msgs.rec.answers = {ui::mrYes};
    w.BSupprimer->click();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM codes WHERE idcode = 3")), 0);
    // One question for the click answered Cancel and one for the click answered Yes.
    EXPECT_EQ(msgs.rec.texts(), QStringList(2, correspondancestexts::Ask_DeleteCode));
    // The row is gone from the table but the list still shows it; only the new search below drops
    // it.
    EXPECT_EQ(listed(w), (QList<int>{3, 2, 1}));
    w.search();
    EXPECT_EQ(listed(w), (QList<int>{2, 1}));
}

TEST_F(Correspondances, ExportWritesTheListedCodes)
{
    ui::ScopedRecordingMessages msgs;
    TFGestionCorrespondancesSupports w(*conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.search();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("codes.xlsx"));
    w.exportExcel(file);
    const auto book = workbook::Workbook::open(file);
    workbook::SheetRows rows(*book, 0);
    // Row 0 holds the headings and row 1 the single release code. The assertion protects the reads
    // of row 1 that follow.
    ASSERT_EQ(rows.lastDataRow(), 1);
    QStringList header, values;
    for (int c = 0; c < rows.columnCount(); ++c) {
        header << rows.row(0).cell(c).text;
        values << rows.row(1).cell(c).text;
    }
    EXPECT_TRUE(header.contains(QStringLiteral("Réf")));
    EXPECT_FALSE(header.contains(QStringLiteral("codetype"))); // hidden columns stay out
    EXPECT_TRUE(values.contains(QStringLiteral("3760000000010")));
    // This reference is stored on the release, not in codes, so the export has to carry the joined
    // column too.
    EXPECT_TRUE(values.contains(QStringLiteral("R10")));
}

TEST_F(Correspondances, CountryTextIsDeletedOnYesWithOrWithoutItsCountry)
{
    ui::ScopedRecordingMessages msgs;
    TFCorrespondancesPays w(*conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    TCorrespondancesPaysLogic &l = w.logic();
    // Both texts are there without any search, unlike in the codes windows.
    ASSERT_EQ(l.qCorrespPays.rowCount(), 2);
    EXPECT_EQ(l.qCorrespPays.value(0, QStringLiteral("cor_pays")).toString(), QStringLiteral("Atlantide")); // newest first
    // The typed text and the country's own name are separate columns; the name is null because
    // this text has no idpays.
    EXPECT_TRUE(l.qCorrespPays.value(0, QStringLiteral("pays")).isNull());

    msgs.rec.answers = {ui::mrCancel};
    w.vCorrespPays->navigator()->clickButton(grid::nbDelete);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM corresppays")), 2);
    // Two answers for the two clicks below. The first click removes the text without a country,
    // the second the one linked to a country.
    msgs.rec.answers = {ui::mrYes, ui::mrYes};
    w.vCorrespPays->navigator()->clickButton(grid::nbDelete);
    w.vCorrespPays->navigator()->clickButton(grid::nbDelete);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM corresppays")), 0);
    // Here a deleted row leaves the list at once, which is what lets the second click reach the
    // remaining row.
    EXPECT_EQ(l.qCorrespPays.rowCount(), 0);
    // Three questions in all: the one cancelled and the two answered Yes, with the same wording
    // whether or not a country is linked.
    EXPECT_EQ(msgs.rec.texts(), QStringList(3, correspondancestexts::Ask_DeleteCountry));
}
