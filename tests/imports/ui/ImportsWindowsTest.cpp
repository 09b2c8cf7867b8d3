// The windows of the matching, the import list and the duplicates over a small import: what their
// buttons do through the logic, the matching loop's guard, and pictures of each (written to
// TARSEL_SCREENSHOT_DIR when it is set, to be looked at).

#include "foundation/Codes.h"
#include "imports/ui/ListeImports.h"
#include "imports/ui/MatchSales.h"
#include "imports/ui/SalesDuplicates.h"
#include "platform/grid/Grid.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "tests/imports/match/MatchFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QHeaderView>
#include <QTemporaryDir>

namespace {

using matchtest::MatchDbTest;

// Shows the window at a fixed size and runs the pending events, so layout and painting are done
// before the grab. The picture is written only when the variable names a folder, but the window is
// shown either way and stays open, so later clicks in a test act on a visible window. A picture
// that can't be saved fails the test without stopping it.
void Shot(QWidget &w, const QString &name)
{
    w.resize(1100, 600);
    w.show();
    QApplication::processEvents();
    const QString dir = qEnvironmentVariable("TARSEL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(w.grab().save(dir + u'/' + name + QStringLiteral(".png")));
    }
}

class WindowsTest : public MatchDbTest
{
protected:
    // Four lines that the matching window counts as 4 territories (France, BE, Frankreich and the
    // line without a country), 1 release and 2 titles. The first two lines share code, title and
    // label, so they form one release group; the last two are title lines. The expected counts in
    // the tests depend on these values.
    int FillImport()
    {
        const int imp = Import();
        Line(imp, {{"country_text", "France"}, {"upc", "3760123456789"}, {"releasetitle", "Album A"}, {"label", "L1"},
                   {"qte", 1}, {"montant", 10.0}, {"originalamount", 10.0}});
        Line(imp, {{"country_text", "BE"}, {"upc", "3760123456789"}, {"releasetitle", "Album A"}, {"label", "L1"},
                   {"qte", 1}, {"montant", 5.0}, {"originalamount", 5.0}});
        Line(imp, {{"country_text", "Frankreich"}, {"tors", "T"}, {"isrc", "FRZ031400123"}, {"title", "Song"},
                   {"artists", "Singer"}, {"qte", 2}, {"montant", 2.0}, {"originalamount", 2.0}});
        Line(imp, {{"tors", "T"}, {"title", "Song 2"}, {"artists", "Singer"}, {"qte", 2}, {"montant", 2.0}});
        return imp;
    }
};

TEST_F(WindowsTest, MatchingWindowGuessApplyAndCreateAll)
{
    TARSEL_REQUIRE_DB();
    ui::ScopedRecordingMessages msgs;
    const int imp = FillImport();
    TCodes codes(*conn);
    TFMatchSales w(*conn, codes, imp);
    // The window lives on the stack, so Qt must not delete it when it closes.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    Shot(w, QStringLiteral("match-territories-before"));
    EXPECT_EQ(w.LReste->text(), "Reste : 4 territoire(s), 1 support(s), 2 titre(s)");
    EXPECT_FALSE(w.bManualReleases->isEnabled()) << "no identify dialogs given";
    w.bGuess->click();
    EXPECT_EQ(w.territories->item(1, 2)->text(), "Belgique");
    // Guess, force and apply together take the territories from 4 to 0; the release and title
    // counts must not move.
    w.cbForce->setCurrentIndex(w.cbForce->findText("Allemagne"));
    w.bForce->click();
    w.bApply->click();
    EXPECT_EQ(w.LReste->text(), "Reste : 0 territoire(s), 1 support(s), 2 titre(s)");
    Shot(w, QStringLiteral("match-territories-applied"));
    // The notices count groups, not lines: two lines share the one release, hence 1 created, while
    // the two titles give 2.
    w.bCreateAllReleases->click();
    w.bCreateAllTitles->click();
    EXPECT_EQ(w.LReste->text(), "Reste : 0 territoire(s), 0 support(s), 0 titre(s)");
    EXPECT_EQ(msgs.rec.texts(), QStringList({"1 support(s) créé(s)", "2 titre(s) créé(s)"}));
    w.tabs->setCurrentIndex(2);
    Shot(w, QStringLiteral("match-titles"));
    EXPECT_EQ(w.vPrevTitlesMatch->model()->rowCount(), 2);
    // The window's counts are checked against the table: no line may lack a country, or lack both
    // a release and a title.
    EXPECT_EQ(Int(QStringLiteral("SELECT count(*) FROM ventes WHERE idimport = %1 AND (idpays IS NULL OR "
                                 "(idsupport IS NULL AND idtitre IS NULL))").arg(imp)), 0);
}

// Closing the window while a loop runs stops the loop at its next group and closes afterwards; a second
// click meanwhile starts nothing.
class ClosingIdentify : public IMatchIdentify
{
public:
    // Set by the test once the window exists, since the window's constructor already needs the
    // factory that hands out this object. Neither pointer is owned.
    TFMatchSales *w = nullptr;
    int *asked = nullptr;
    // Answers Skip rather than Stop, so if the loop ends after one group it is because of the
    // close and not because of the answer.
    TIdentifyAnswer askRelease(const TMatchGroup &, int, int, const QString &) override
    {
        ++*asked;
        w->bManualReleases->click(); // re-entrant click: ignored
        w->close();
        return {TIdentifyAnswer::Skip, 0};
    }
    // Needed by the interface only; the test clicks just the releases button.
    TIdentifyAnswer askTitle(const TMatchGroup &, int, int) override { return {TIdentifyAnswer::Stop, 0}; }
};

TEST_F(WindowsTest, ClosingDuringTheLoopStopsItFirst)
{
    TARSEL_REQUIRE_DB();
    ui::ScopedRecordingMessages msgs;
    const int imp = Import();
    // Three different titles make three groups, so a loop that ignored the close would ask more
    // than once.
    for (const char *t : {"A", "B", "C"})
        Line(imp, {{"releasetitle", t}});
    TCodes codes(*conn);
    int asked = 0;
    auto *identify = new ClosingIdentify;
    identify->asked = &asked;
    // The factory wraps the same raw pointer in a unique_ptr, so it may run only once; a second
    // call would give the object two owners. The window is on the heap and keeps its own close
    // behaviour, as its deletion is part of what is tested.
    auto *w = new TFMatchSales(*conn, codes, imp, [identify](QWidget *) { return std::unique_ptr<IMatchIdentify>(identify); });
    identify->w = w;
    // Turns null when the window is destroyed, so the check below never touches a dangling
    // pointer.
    QPointer<TFMatchSales> alive(w);
    w->show();
    w->bManualReleases->click();
    // No event loop is running here to carry out a deferred deletion, so it is delivered by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "closed once the loop returned";
    EXPECT_EQ(asked, 1) << "the loop stopped after the group during which the window was closed";
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << "no notice for a closing window";
    EXPECT_EQ(Int("SELECT count(*) FROM ventes WHERE idsupport IS NULL"), 3);
}

TEST_F(WindowsTest, ImportListAndDuplicates)
{
    TARSEL_REQUIRE_DB();
    ui::ScopedRecordingMessages msgs;
    const int a = FillImport();
    const int b = Import();
    // The two lines differ only in their amounts, 10 and 5, which makes them duplicates that can
    // be merged.
    Line(b, {{"idsupport", 1}, {"qte", 3}, {"idpays", 1}, {"montant", 10.0}, {"originalamount", 10.0}});
    Line(b, {{"idsupport", 1}, {"qte", 3}, {"idpays", 1}, {"montant", 5.0}, {"originalamount", 5.0}});
    conn->exec(QStringLiteral("UPDATE imports SET lockeddate = now() WHERE idimport = %1").arg(b));
    TFImports list(*conn);
    list.setAttribute(Qt::WA_DeleteOnClose, false);
    Shot(list, QStringLiteral("import-list"));
    ASSERT_EQ(list.GImports->model()->data().rowCount(), 2);
    // The import created last is in the first row and has the focus when the list opens; the older
    // one is in row 1.
    EXPECT_EQ(list.focusedImport(), b);
    EXPECT_FALSE(list.BUnimport->isEnabled()) << "the focused import is locked";
    list.GImports->focusDataRow(1);
    EXPECT_EQ(list.focusedImport(), a);
    EXPECT_TRUE(list.BUnimport->isEnabled());

    TFSalesDuplicates dup(*conn);
    dup.setAttribute(Qt::WA_DeleteOnClose, false);
    dup.BSearchClick();
    Shot(dup, QStringLiteral("sales-duplicates"));
    ASSERT_EQ(dup.vDuplicates->model()->data().rowCount(), 2);
    dup.vDuplicates->model()->selectAll(true);
    dup.miMergeLinesClick();
    // The amounts are joined with commas, so "15" proves both the sum 10 + 5 and that a single
    // line is left; two lines would give two values.
    EXPECT_EQ(Value(QStringLiteral("SELECT string_agg(montant::text, ',') FROM ventes WHERE idimport = %1").arg(b)), "15");
}

} // namespace

namespace {

// Finds a column by its header text, so callers don't depend on its position. Returns -1 when no
// header matches; the header view reports size 0 for that, so a width check on a missing column
// fails too.
int sectionNamed(QTableView *v, const QString &name)
{
    for (int s = 0; s < v->model()->columnCount(); ++s)
        if (v->model()->headerData(s, Qt::Horizontal).toString() == name)
            return s;
    return -1;
}

// Guards column layouts that a new search, a refill or the next opening of the window threw away.
TEST_F(WindowsTest, DuplicatesAndTitleMatchesKeepTheUsersColumns)
{
    TARSEL_REQUIRE_DB();
    ui::ScopedRecordingMessages msgs;
    // Declared before the windows, so the folder is removed only after they are destroyed.
    QTemporaryDir dir;
    registry::setRootFolder(dir.path());
    const int imp = FillImport();
    const int b = Import();
    Line(b, {{"idsupport", 1}, {"qte", 3}, {"idpays", 1}, {"montant", 10.0}, {"originalamount", 10.0}});
    Line(b, {{"idsupport", 1}, {"qte", 3}, {"idpays", 1}, {"montant", 5.0}, {"originalamount", 5.0}});
    {
        // The inner block destroys this window before the next one opens, so the hidden column can
        // only come back from what was stored.
        TFSalesDuplicates dup(*conn);
        dup.setAttribute(Qt::WA_DeleteOnClose, false);
        dup.show();
        dup.BSearchClick();
        dup.vDuplicates->setColumnVisible(dup.vDuplicates->columnOf("source"), false);
        dup.BSearchClick(); // a new search keeps it
        EXPECT_FALSE(dup.vDuplicates->isColumnVisible(dup.vDuplicates->columnOf("source")));
        dup.close();
    }
    TFSalesDuplicates dup(*conn);
    dup.setAttribute(Qt::WA_DeleteOnClose, false);
    dup.show();
    dup.BSearchClick();
    EXPECT_FALSE(dup.vDuplicates->isColumnVisible(dup.vDuplicates->columnOf("source")));
    // The counterpart of the hidden column: another column still shows, and the grouping is still
    // by digest alone.
    EXPECT_TRUE(dup.vDuplicates->isColumnVisible(dup.vDuplicates->columnOf("montant")));
    EXPECT_EQ(dup.vDuplicates->model()->groupColumns(), QList<int>{dup.vDuplicates->columnOf("digest")});

    TCodes codes(*conn);
    {
        TFMatchSales w(*conn, codes, imp);
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.show();
        const int name = sectionNamed(w.vPrevTitlesMatch, "Nom");
        ASSERT_GE(name, 0);
        w.vPrevTitlesMatch->horizontalHeader()->resizeSection(name, 211);
        w.refreshGrids(); // refilled: the width stays
        // The section is looked up again by name, since the refill may have rebuilt the columns.
        EXPECT_EQ(w.vPrevTitlesMatch->horizontalHeader()->sectionSize(sectionNamed(w.vPrevTitlesMatch, "Nom")), 211);
        w.close();
    }
    TFMatchSales w(*conn, codes, imp);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    EXPECT_EQ(w.vPrevTitlesMatch->horizontalHeader()->sectionSize(sectionNamed(w.vPrevTitlesMatch, "Nom")), 211);
    EXPECT_TRUE(w.vPrevTitlesMatch->isColumnHidden(0)); // the key stays hidden
    // Closed while the root folder is still the temporary one, so a layout stored on closing goes
    // there.
    w.close();
    registry::setRootFolder(QString());
}

// Guards the title matches' codes and creation times cut at the default width: once rows first show,
// every column is at least as wide as its values.
TEST_F(WindowsTest, TitleMatchesShowTheirValuesUnclippedOnceRowsShow)
{
    TARSEL_REQUIRE_DB();
    ui::ScopedRecordingMessages msgs;
    QTemporaryDir dir;
    registry::setRootFolder(dir.path()); // no stored layout
    const int imp = FillImport();
    TCodes codes(*conn);
    TFMatchSales w(*conn, codes, imp);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.resize(1100, 600);
    w.show();
    // The titles tab is in front before the rows are created, so they first appear in a view that
    // is already on screen.
    w.tabs->setCurrentIndex(2);
    w.bCreateAllTitles->click();
    QTableView *v = w.vPrevTitlesMatch;
    // Without rows the inner loop would compare nothing and the test would pass for no reason.
    ASSERT_EQ(v->model()->rowCount(), 2);
    for (const char *column : {"Code", "Created", "Nom"}) {
        const int c = sectionNamed(v, QString::fromLatin1(column));
        ASSERT_GE(c, 0) << column;
        for (int r = 0; r < v->model()->rowCount(); ++r) {
            const QString text = v->model()->index(r, c).data().toString();
            // The bare text width is a lower bound: it leaves out cell margins, so a column that
            // fails here certainly cuts its value.
            EXPECT_GE(v->columnWidth(c), v->fontMetrics().horizontalAdvance(text)) << column << " " << text.toStdString();
        }
    }
    w.close();
    registry::setRootFolder(QString());
}

} // namespace
