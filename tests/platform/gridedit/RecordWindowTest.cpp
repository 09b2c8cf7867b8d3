// What the record windows share: the drop side of dragged grid rows (which drags are taken, the Ctrl
// state handed on, the suspended display restored also after a failing drop) and the memo bound to
// a dataset column (showing a row's text is not an edit); column hints and bold captions.

#include "platform/grid/GridModel.h"
#include "platform/grid/PropertyEditor.h"
#include "platform/grid/RecordWindow.h"
#include "platform/messages/Messages.h"

#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QMimeData>

#include <memory>

using namespace grid;

namespace {

std::unique_ptr<QMimeData> rows(const QStringList &columns, const QList<QVariantList> &values, bool multi = true)
{
    GridDrop d;
    d.columns = columns;
    d.rows = values;
    d.multipleSelection = multi;
    return std::unique_ptr<QMimeData>(gridRowsMimeData(d, QString()));
}

struct Target
{
    QWidget window;
    QWidget *gridView = new QWidget(&window);
    bool allow = true;
    QList<QList<qint64>> dropped;
    QList<bool> ctrls;
    bool fail = false;
    bool suspendedDuringDrop = false;
    GridDropTarget *target;
    Target()
    {
        target = new GridDropTarget(
            &window, {QStringLiteral("idsupport"), QStringLiteral("idtitre")}, [this](const GridDrop &) { return allow; },
            [this](const GridDrop &d, bool ctrl) {
                suspendedDuringDrop = !gridView->updatesEnabled();
                dropped << d.keys(d.firstColumn({QStringLiteral("idsupport"), QStringLiteral("idtitre")}));
                ctrls << ctrl;
                if (fail)
                    throw tarsel::Error(QStringLiteral("refusé par le serveur"));
            });
        target->setSuspended({gridView});
    }
};

} // namespace

TEST(GridDropTarget, TakesOnlyRowsCarryingAnExpectedKey)
{
    Target t;
    QMimeData text;
    text.setText(QStringLiteral("idsupport"));
    EXPECT_FALSE(t.target->accepts(&text)) << "not grid rows";
    QMimeData broken;
    broken.setData(GridModel::rowsMimeType(), "{not json");
    EXPECT_FALSE(t.target->accepts(&broken)) << "unreadable rows";
    EXPECT_FALSE(t.target->accepts(rows({QStringLiteral("idbeneficiaire")}, {{1}}).get())) << "no expected key";
    EXPECT_TRUE(t.target->accepts(rows({QStringLiteral("nom"), QStringLiteral("IDTITRE")}, {{"a", 1}}).get()))
        << "the key among other columns, any case";
    t.allow = false;
    EXPECT_FALSE(t.target->accepts(rows({QStringLiteral("idtitre")}, {{1}}).get())) << "the window refuses (contract being created)";
}

// The rows of one drop reach the handler once, every selected row or the focused one only, with the
// Ctrl state of the drop.
TEST(GridDropTarget, OneHandlingPerDropWithTheSourceSelection)
{
    ui::ScopedRecordingMessages msgs;
    Target t;
    t.target->drop(rows({QStringLiteral("idsupport")}, {{3}, {4}, {5}}).get(), true);
    t.target->drop(rows({QStringLiteral("idsupport")}, {{7}, {8}}, false).get(), false);
    ASSERT_EQ(t.dropped.size(), 2);
    EXPECT_EQ(t.dropped[0], (QList<qint64>{3, 4, 5}));
    EXPECT_EQ(t.dropped[1], (QList<qint64>{7}));
    EXPECT_EQ(t.ctrls, (QList<bool>{true, false}));
    EXPECT_TRUE(msgs.rec.shown.isEmpty());

    // Through the events a drag and a drop send to the window.
    auto mime = rows({QStringLiteral("idtitre")}, {{9}});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&t.window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&t.window, &drop);
    ASSERT_EQ(t.dropped.size(), 3);
    EXPECT_EQ(t.dropped[2], (QList<qint64>{9}));
}

TEST(GridDropTarget, DisplayComesBackAfterAFailingDrop)
{
    ui::ScopedRecordingMessages msgs;
    Target t;
    t.fail = true;
    t.target->drop(rows({QStringLiteral("idsupport")}, {{3}}).get(), false);
    EXPECT_TRUE(t.suspendedDuringDrop);
    EXPECT_TRUE(t.gridView->updatesEnabled());
    EXPECT_EQ(msgs.rec.texts(), QStringList{QStringLiteral("refusé par le serveur")});

    // A key that is not a number fails in the reading of the rows: the same.
    t.fail = false;
    t.target->drop(rows({QStringLiteral("idsupport")}, {{QStringLiteral("x")}}).get(), false);
    EXPECT_TRUE(t.gridView->updatesEnabled());
    EXPECT_EQ(msgs.rec.shown.size(), 2);
}

// A memo that wrote back what it was shown would start an edit on every row it displays.
TEST(DatasetMemo, ShowingARowIsNoEditTypingIs)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db(false);
    pg::PgConnection conn(pg::PgSettings::fromConninfo(db.conninfo()));
    conn.open();
    conn.execRaw(QStringLiteral("CREATE TABLE notes (id serial PRIMARY KEY, texte text);"
                                "INSERT INTO notes (texte) VALUES ('première\nligne'), (NULL);"));
    dataset::DatasetDef def;
    def.table = QStringLiteral("notes");
    def.key = QStringLiteral("id");
    def.orderBy = {QStringLiteral("id")};
    dataset::EditableDataset ds(conn, def);
    ds.open();
    DatasetMemo memo(ds, QStringLiteral("texte"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("première\nligne"));
    ds.setCurrentRow(1);
    EXPECT_EQ(memo.toPlainText(), QString());
    EXPECT_FALSE(ds.hasPendingChanges());
    ds.setCurrentRow(0);
    EXPECT_FALSE(ds.hasPendingChanges());

    memo.setPlainText(QStringLiteral("autre"));
    EXPECT_TRUE(ds.hasPendingChanges());
    ds.post();
    EXPECT_EQ(conn.selectValue(QStringLiteral("SELECT texte FROM notes WHERE id = 1")).toString(), QStringLiteral("autre"));
    memo.clear();
    ds.post();
    EXPECT_TRUE(conn.selectValue(QStringLiteral("SELECT texte FROM notes WHERE id = 1")).isNull()) << "emptied is Null";
}

// Hints and bold captions reach the views: a header's tooltip, a property row's caption.
TEST(EditColumnLook, HintsAndBoldCaptions)
{
    EditColumn stream = EditColumn::check(QStringLiteral("gererstream"), QStringLiteral("Stream"));
    stream.hint = QStringLiteral("Gérer les ventes streaming");
    MemoryTableModel table;
    table.setTableColumns({QStringLiteral("gererstream"), QStringLiteral("libelle")});
    table.setEditColumns({stream, EditColumn::text(QStringLiteral("libelle"), QStringLiteral("Libellé"))});
    EXPECT_EQ(table.headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(), stream.hint);
    EXPECT_FALSE(table.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());

    EditColumn date = EditColumn::date(QStringLiteral("datevente"), QStringLiteral("Date vente"));
    date.bold = true;
    PropertyModel pm;
    pm.setRows({{QString(), date}, {QStringLiteral("Données de l'import"), stream}});
    EXPECT_TRUE(pm.indexOfColumn(QStringLiteral("datevente"), 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(pm.indexOfColumn(QStringLiteral("gererstream"), 0).data(Qt::FontRole).isValid());
    EXPECT_EQ(pm.indexOfColumn(QStringLiteral("gererstream"), 0).data(Qt::ToolTipRole).toString(), stream.hint);
}
