// The list windows over a fresh schema and a few rows: the sales window opens on its search page
// without reading ventes, a search lists what the conditions keep, the artists list shows artists
// whose dormant flag was never set, and the merge dialog merges into the focused row.
#include "catalogue/ListWindows.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowRegistry.h"
#include "platform/grid/Grid.h"
#include "platform/grid/GridEditors.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WindowPlacement.h"
#include "tests/platform/gridedit/EditSupport.h"
#include "tests/catalogue/lists/ListsDb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <optional>

namespace {

class ListWindowsDb : public ListsDb
{
protected:
    QString fixtureSql() const override
    {
        return QStringLiteral(
            "INSERT INTO titres (idtitre, nom, isrc) VALUES (1, 'Love me', 'FRX1'), (2, 'Lovely', NULL), (3, 'Other', NULL);"
            "INSERT INTO supports (idsupport, nom) VALUES (10, 'Best of');"
            "INSERT INTO tags (idtag, name) VALUES (1, 'rock');"
            "INSERT INTO taglinks (idtag, idtitre) VALUES (1, 1);"
            "INSERT INTO taglinks (idtag, idsupport) VALUES (1, 10);"
            "INSERT INTO ventes (idvente, tors, idtitre, idsupport, qte) VALUES (100, 'T', 1, NULL, 1), (101, 'T', 2, NULL, 2), "
            "  (102, 'S', NULL, 10, 3), (103, 'T', 3, NULL, 4);"
            "INSERT INTO artists (idad, nom, ensommeil) VALUES (1, 'Awake', false), (2, 'Never set', NULL), (3, 'Asleep', true);");
    }
    TfrmSmartList::ConnectionGetter getter()
    {
        return [this]() -> pg::PgConnection & { return *conn; };
    }
    static QList<qint64> keys(TfrmSmartList *f, const QString &column)
    {
        QList<qint64> out;
        const int col = f->GList->columnOf(column);
        for (int r = 0; r < f->GList->model()->rowCount(); ++r)
            out << f->GList->model()->data().value(f->GList->model()->dataRowAt(r), col).toLongLong();
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace

// Guards a sales window that loaded the whole sales table before the user searched.
TEST_F(ListWindowsDb, SalesWindowOpensOnItsSearchPageWithoutReadingSales)
{
    conn->execRaw(QStringLiteral("ALTER TABLE ventes RENAME TO ventes_hidden"));
    {
        TFListeVentes w(nullptr, getter());
        w.show();
        QApplication::processEvents();
        EXPECT_EQ(w.lgRoot->currentWidget(), w.lgSearchForm);
        EXPECT_EQ(w.lgRoot->indexOf(w.lgVentes), -1);
        EXPECT_FALSE(w.frmSmartList1->queryOpen());
        EXPECT_TRUE(recorded->rec.shown.isEmpty()) << recorded->rec.texts().join(" | ").toStdString();
        w.hide();
    }
    conn->execRaw(QStringLiteral("ALTER TABLE ventes_hidden RENAME TO ventes"));
}

TEST_F(ListWindowsDb, SalesSearchListsWhatItsConditionsKeepOnce)
{
    TFListeVentes w(nullptr, getter());
    w.frmSmartList1->setBackgroundLoading(false);
    w.show();
    w.ETitre->setText(QStringLiteral("love"));
    w.Refresh();
    w.frmSmartList1->waitLoaded();
    EXPECT_EQ(w.lgRoot->currentWidget(), w.lgVentes);
    EXPECT_EQ(keys(w.frmSmartList1, QStringLiteral("idvente")), (QList<qint64>{100, 101}));

    // the tag that both the title and the release carry lists each sale once
    w.ETitre->clear();
    w.ETag->setValue(1);
    w.Refresh();
    w.frmSmartList1->waitLoaded();
    EXPECT_EQ(keys(w.frmSmartList1, QStringLiteral("idvente")), (QList<qint64>{100, 102}));
    EXPECT_TRUE(w.frmSmartList1->GList->filterValuesFromFilteredRows()) << "Surfiltrage starts down";
    w.BToggleFilter->toggle();
    EXPECT_FALSE(w.frmSmartList1->GList->filterValuesFromFilteredRows());
    EXPECT_TRUE(recorded->rec.shown.isEmpty()) << recorded->rec.texts().join(" | ").toStdString();
    w.hide();
}

// Guards "NOT a.ensommeil", which hid the artists whose flag was never set.
TEST_F(ListWindowsDb, ArtistsWhoseDormantFlagIsUnsetAreListed)
{
    TFListeAd w(nullptr, getter());
    w.frmSmartList1->setBackgroundLoading(false);
    w.Refresh();
    w.frmSmartList1->waitLoaded();
    EXPECT_EQ(keys(w.frmSmartList1, QStringLiteral("idad")), (QList<qint64>{1, 2}));
    w.aVoirEnSommeil->setChecked(true);
    w.frmSmartList1->waitLoaded();
    EXPECT_EQ(keys(w.frmSmartList1, QStringLiteral("idad")), (QList<qint64>{1, 2, 3}));
}

TEST_F(ListWindowsDb, MergeDialogMergesIntoTheFocusedRowOrStaysOpen)
{
    TFFusionTitres d(nullptr, *conn);
    d.idlist = QStringLiteral("2,1");
    d.OpenList();
    ASSERT_EQ(d.grid()->model()->rowCount(), 2);
    const int col = d.grid()->columnOf(QStringLiteral("idtitre"));
    int row = 0;
    while (d.grid()->model()->data().value(d.grid()->model()->dataRowAt(row), col).toInt() != 1)
        ++row;
    d.grid()->focusVisibleRow(row);
    ASSERT_TRUE(d.Merge());
    EXPECT_EQ(d.idKept, 1);
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT string_agg(idtitre::text, ',' ORDER BY idtitre) FROM titres")).toString(),
              QStringLiteral("1,3"));
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT idtitre FROM ventes WHERE idvente=101")).toInt(), 1);

    // a merge that fails shows the error, keeps the dialog open and reports nothing merged
    TFFusionTitres again(nullptr, *conn);
    again.idlist = QStringLiteral("1,3");
    again.OpenList();
    failOn(QStringLiteral("DELETE"), QStringLiteral("titres"));
    recorded->rec.shown.clear();
    EXPECT_FALSE(again.Merge());
    EXPECT_EQ(again.idKept, 0);
    ASSERT_FALSE(recorded->rec.shown.isEmpty());
    EXPECT_TRUE(recorded->rec.texts().join(" ").contains(QStringLiteral("Erreur pendant la fusion")));
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT count(*) FROM titres")).toInt(), 2);
}

// Guards the search whose failure was dropped, leaving the rows of the previous search on show.
TEST_F(ListWindowsDb, AFailingSearchShowsTheErrorAndNoStaleRows)
{
    TFListeVentes w(nullptr, getter());
    w.frmSmartList1->setBackgroundLoading(false);
    w.show();
    w.Refresh();
    w.frmSmartList1->waitLoaded();
    ASSERT_EQ(w.frmSmartList1->GList->model()->rowCount(), 4);
    w.ETitre->setText(QStringLiteral("*(")); // not a regular expression: the server refuses the list
    w.bSearch->click();
    w.frmSmartList1->waitLoaded();
    EXPECT_FALSE(recorded->rec.shown.isEmpty());
    EXPECT_FALSE(w.frmSmartList1->queryOpen());
    EXPECT_EQ(w.frmSmartList1->GList->model()->rowCount(), 0);
    w.hide();
}

// Guards a mass change dialog that wrote every row, or took a box ticked then unticked for "no change".
TEST_F(ListWindowsDb, MassChangeDialogGivesOnlyTheValuesSet)
{
    TFMassSaleChanges d(nullptr, *conn);
    EXPECT_TRUE(d.values().isEmpty());
    d.vgQte->setText(QStringLiteral("5"));
    d.vgStream->setCheckState(Qt::Checked);
    d.vgStream->setCheckState(Qt::Unchecked);
    d.vgSupport->setValue(10);
    const catalogue::TMassSaleChange c = d.values();
    EXPECT_EQ(c.qte, QVariant(5));
    EXPECT_EQ(c.isstream, QVariant(false));
    EXPECT_EQ(c.idsupport, QVariant(10));
    EXPECT_FALSE(c.idtitre.isValid());
    EXPECT_FALSE(c.issynchro.isValid());
    EXPECT_EQ(catalogue::BuildMassSaleUpdate(c, {1}).sql,
              QStringLiteral("UPDATE ventes SET idsupport=:idsupport, idtitre=NULL, tors='S', idcode=NULL, qte=:qte, "
                             "isstream=:isstream WHERE idvente = ANY(:idventes::int[])"));

    // a release and a title together: refused, the dialog stays open
    d.vgTitre->setValue(1);
    d.show();
    d.BOk->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(recorded->rec.shown.isEmpty());
}

// Guards search and mass-change pickers that only matched a name's beginning, or kept a choice the
// user could not clear: typing filters on contained text in any case, the clear key empties the choice.
TEST_F(ListWindowsDb, SearchAndMassChangeLookupsFilterOnContainedTextAndClear)
{
    using editsupport::pressKey;
    using editsupport::typeText;
    TFListeVentes w(nullptr, getter());
    typeText(w.ETag, QStringLiteral("OC"));
    EXPECT_EQ(w.ETag->offeredRows(), QList<int>{0});
    EXPECT_EQ(w.searchInputs().idtag, 1);
    pressKey(w.ETag, Qt::Key_Delete, Qt::ControlModifier); // the clear key
    EXPECT_EQ(w.searchInputs().idtag, 0);
    w.ETag->setValue(1);
    w.ResetSearch(); // keeps the tag
    EXPECT_EQ(w.searchInputs().idtag, 1);

    TFMassSaleChanges d(nullptr, *conn);
    EXPECT_EQ(d.vgTitre->list().shownColumns(),
              (QStringList{"nom", "idtitre", "isrc", "interprete", "version", "nomprojet"}));
    typeText(d.vgTitre, QStringLiteral("LOVE"));
    EXPECT_EQ(d.vgTitre->offeredRows().size(), 2); // "Love me", "Lovely": no choice yet
    EXPECT_FALSE(d.values().idtitre.isValid());
    typeText(d.vgTitre, QStringLiteral("LY"));
    EXPECT_EQ(d.values().idtitre, QVariant(2));
    pressKey(d.vgTitre, Qt::Key_Delete, Qt::ControlModifier); // the clear key
    EXPECT_FALSE(d.values().idtitre.isValid());
    EXPECT_TRUE(d.values().isEmpty());
}

// Guards a mass-change dialog that came back at its default place and size every time.
TEST_F(ListWindowsDb, MassChangeDialogComesBackWhereTheUserLeftIt)
{
    QTemporaryDir dir;
    registry::setRootFolder(dir.path());
    {
        TFMassSaleChanges d(nullptr, *conn);
        d.show();
        d.setGeometry(120, 140, 640, 520);
        d.reject(); // closes it: its placement is stored
    }
    const auto stored = registry::ReadWindowPlacement(QStringLiteral("Software\\Brell\\Tarsel\\MassSalesChanges"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->geometry.size(), QSize(640, 520));
    TFMassSaleChanges d(nullptr, *conn);
    d.show();
    EXPECT_EQ(d.size(), QSize(640, 520));
    d.reject();
    registry::setRootFolder(QString());
}

// Guards a sales list (it shows itself without the base's first load) that forgot its size.
TEST_F(ListWindowsDb, SalesListComesBackWithItsSize)
{
    QTemporaryDir dir;
    registry::setRootFolder(dir.path());
    {
        TFListeVentes w(nullptr, getter());
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.show();
        w.resize(777, 555);
        w.close();
    }
    TFListeVentes w(nullptr, getter());
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    EXPECT_EQ(w.size(), QSize(777, 555));
    w.hide();
    registry::setRootFolder(QString());
}

TEST_F(ListWindowsDb, EnterOpensAndInsertAddsInTheReleasesList)
{
    QList<int> opened;
    RegisterRecordWindow(QStringLiteral("idsupport"), [&opened](int id) { opened << id; });
    TFListeSupports w(nullptr, getter());
    w.frmSmartList1->setBackgroundLoading(false);
    w.Refresh();
    w.frmSmartList1->waitLoaded();
    w.frmSmartList1->GList->focusFirstRow();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w.frmSmartList1->GList->view(), &enter);
    QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QApplication::sendEvent(w.frmSmartList1->GList->view(), &insert);
    EXPECT_EQ(opened, (QList<int>{10, -1}));
    UnregisterRecordWindows();
}

// The directory list deletes the focused entry only, whatever the selection, and its duplicate opens
// the copy.
TEST_F(ListWindowsDb, DirectoryDeletesTheFocusedEntryOnlyAndDuplicates)
{
    conn->execRaw(QStringLiteral("INSERT INTO public.annuaire (idannuaire, fullname) VALUES (7, 'Sept'), (8, 'Huit');"
                                 "INSERT INTO public.liensbenefsannuaire (idannuaire, idbeneficiaire) VALUES (7, 1), (8, 1);"));
    QList<int> opened;
    RegisterWindow(QStringLiteral("TFFicheAnnuaire"), [&opened](const QVariantMap &args) {
        EXPECT_TRUE(args.value(QStringLiteral("AIsTarsel")).toBool());
        opened << args.value(QStringLiteral("id")).toInt();
        return QVariant();
    });
    TFListeAnnuaire w(nullptr, false, true, getter());
    w.frmSmartList1->setBackgroundLoading(false);
    w.Refresh();
    w.frmSmartList1->waitLoaded();
    grid::TGrid *g = w.frmSmartList1->GList;
    g->model()->selectAll(true);
    const int col = g->columnOf(QStringLiteral("idannuaire"));
    for (int r = 0; r < g->model()->rowCount(); ++r)
        if (g->model()->data().value(g->model()->dataRowAt(r), col).toInt() == 7)
            g->focusVisibleRow(r);
    recorded->rec.answers = {ui::mrYes};
    g->clickNavButton(grid::nbDelete);
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT string_agg(idannuaire::text, ',') FROM public.annuaire")).toString(),
              QStringLiteral("8"));
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT string_agg(idannuaire::text, ',') FROM public.liensbenefsannuaire")).toString(),
              QStringLiteral("8"));

    w.frmSmartList1->waitLoaded();
    g->focusFirstRow();
    ASSERT_GE(g->focusedDataRow(), 0);
    g->clickNavButton(w.NavBtn_Duplicate);
    ASSERT_EQ(opened.size(), 1) << recorded->rec.texts().join(" | ").toStdString();
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT fullname FROM public.annuaire WHERE idannuaire=%1").arg(opened[0])).toString(),
              QStringLiteral("Huit"));
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT count(*) FROM public.liensbenefsannuaire")).toInt(), 1);
    UnregisterWindow(QStringLiteral("TFFicheAnnuaire"));
}
