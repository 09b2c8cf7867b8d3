// Grid editing without a server: decimal texts in and out of the percent and amount editors, lookup
// filtering and its clearing key, an in-memory table edited through each editor, its new-item row,
// the editor chosen per row.

#include "platform/grid/GridDrop.h"
#include "platform/grid/GridEditing.h"
#include "platform/grid/GridEditors.h"
#include "platform/messages/Messages.h"
#include "platform/ui/NullableDateEdit.h"

#include "tests/platform/gridedit/EditSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCompleter>
#include <QMimeData>
#include <QSpinBox>

using namespace grid;
using namespace editsupport;

namespace {

const QString nbsp(QChar(0x00A0));

std::shared_ptr<LookupList> dealers()
{
    auto l = std::make_shared<LookupList>(QStringList{"iddistributeur", "nom", "pays"}, "iddistributeur", "nom");
    l->setRows({{1, "Rock Alpha", "FR"}, {2, "alpha Beta", "BE"}, {3, "Jazz", "FR"}, {4, "Été Records", "FR"}});
    l->setShownColumns({"nom", "pays"});
    l->captions = {"Nom", "Pays"};
    return l;
}

} // namespace

// Typed amounts are stored as typed: grouping and either decimal mark accepted, never rounded.
TEST(DecimalText, NormalisesTypedNumbersAndRefusesWhatItCannotKeepExactly)
{
    struct Case { QString typed; int maxDecimals; std::optional<QString> out; };
    const Case cases[] = {
        {"1234.56", 2, QString("1234.56")},
        {"1 234,56", 2, QString("1234.56")},
        {"1" + nbsp + "234,56", 2, QString("1234.56")},
        {QString("1") + QChar(0x202F) + "234,5", 2, QString("1234.5")}, // narrow no-break space of French files
        {"  -0,50 ", 2, QString("-0.5")},
        {"12.", 2, QString("12")},
        {",5", 2, QString("0.5")},
        {"0012", 2, QString("12")},
        {"-0", 2, QString("0")},
        {"+7", 2, QString("7")},
        {"12.1250", 3, QString("12.125")},   // trailing zeros are not decimals lost
        {"12.345", 2, std::nullopt},         // a third decimal would be rounded away: refused
        {"1.234,56", 2, std::nullopt},
        {"1e3", 2, std::nullopt},
        {"abc", 2, std::nullopt},
        {"", 2, std::nullopt},
        {"-", 2, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(normalizeDecimal(c.typed, c.maxDecimals), c.out) << c.typed.toStdString();
}

TEST(DecimalText, FormatsStoredNumbersForDisplay)
{
    struct Case { QVariant v; int minD, maxD; QString shown; };
    const Case cases[] = {
        {QString("1234.56"), 2, 2, "1" + nbsp + "234,56"},
        {QString("1234.5600"), 2, 2, "1" + nbsp + "234,56"}, // numeric(20,4) text
        {12.5, 2, 3, "12,50"},
        {QString("12.125"), 2, 3, "12,125"},
        {1234567, 2, 2, "1" + nbsp + "234" + nbsp + "567,00"},
        {QString("-1234.5"), 2, 2, "-1" + nbsp + "234,50"},
        {QString("-0.001"), 2, 2, "0,00"},
        {QString("7"), 0, 0, "7"},
        {QVariant(), 2, 2, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatDecimal(c.v, c.minD, c.maxD), c.shown) << c.v.toString().toStdString();
}

TEST(Lookup, TypingOffersRowsContainingTheTextInAnyCase)
{
    const auto l = dealers();
    EXPECT_EQ(l->matching("ALPHA"), (QList<int>{0, 1}));
    EXPECT_EQ(l->matching("zz"), (QList<int>{2}));
    EXPECT_EQ(l->matching("été"), (QList<int>{3}));
    EXPECT_EQ(l->matching("ÉTÉ"), (QList<int>{3}));
    EXPECT_EQ(l->matching("FR"), QList<int>{}); // only the display column is searched
    EXPECT_EQ(l->matching(""), (QList<int>{0, 1, 2, 3}));

    LookupEdit e(l);
    typeText(&e, "lPh");
    EXPECT_EQ(e.offeredRows(), (QList<int>{0, 1}));
    EXPECT_EQ(e.dropDown()->completionModel()->rowCount(), 2); // what the drop-down lists
    EXPECT_EQ(e.dropDown()->completionModel()->columnCount(), 2);
    // the drop-down button offers every row, whatever was typed
    e.dropDownButton()->trigger();
    EXPECT_EQ(e.offeredRows(), (QList<int>{0, 1, 2, 3}));
}

TEST(Lookup, TextResolvesToAKeyOrKeepsTheGivenOne)
{
    LookupEdit e(dealers());
    e.setValue(3);
    EXPECT_EQ(e.text(), "Jazz");
    EXPECT_EQ(e.value(), QVariant(3));
    e.selectAll();
    typeText(&e, "alpha");           // two rows match: no choice made, the value stays
    EXPECT_EQ(e.value(), QVariant(3));
    typeText(&e, " b");              // "alpha b": one row left
    EXPECT_EQ(e.value(), QVariant(2));
    e.setText("ROCK ALPHA");         // the whole display text in another case
    EXPECT_EQ(e.value(), QVariant(1));
}

TEST(Lookup, ClearKeyEmptiesTheValue)
{
    LookupEdit e(dealers());
    e.setValue(2);
    pressKey(&e, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(e.text().isEmpty());
    EXPECT_TRUE(e.value().isNull());

    // A plain Delete edits the text, it does not clear the value.
    e.setValue(2);
    e.setCursorPosition(0);
    pressKey(&e, Qt::Key_Delete);
    EXPECT_EQ(e.text(), "lpha Beta");
}

class MemoryTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m.setTableColumns({"id", "nom", "iddistributeur", "coche", "jour", "nb", "taux", "montant"});
        m.setEditColumns({EditColumn::text("nom", "Nom"), EditColumn::lookupOf("iddistributeur", "Distributeur", dealers()),
                          EditColumn::check("coche", "✓"), EditColumn::date("jour", "Jour"),
                          EditColumn::spin("nb", "Nb", 0, 99), EditColumn::percent("taux", "Taux", 2, 3),
                          EditColumn::amount("montant", "Montant")});
        m.setRows({{1, "a", 1, false, QDate(2024, 1, 31), 3, "10", "5"}});
    }
    QModelIndex cell(int row, const QString &col) { return m.index(row, m.columnOf(col)); }
    MemoryTableModel m;
    ui::ScopedRecordingMessages msgs;
};

TEST_F(MemoryTable, EachEditorKindStoresItsValueConvention)
{
    EXPECT_EQ(editCell(&m, cell(0, "nom"), [](QWidget *w) { as<QLineEdit>(w)->setText("Nouveau"); }), "QLineEdit");
    EXPECT_EQ(editCell(&m, cell(0, "iddistributeur"), [](QWidget *w) {
        as<LookupEdit>(w)->selectAll();
        typeText(w, "JAZ");
    }), "grid::LookupEdit");
    EXPECT_EQ(editCell(&m, cell(0, "jour"), [](QWidget *w) { as<ui::TNullableDateEdit>(w)->setValue(QDate(2025, 2, 28)); }),
              "ui::TNullableDateEdit");
    EXPECT_EQ(editCell(&m, cell(0, "nb"), [](QWidget *w) { as<QSpinBox>(w)->setValue(42); }), "QSpinBox");
    EXPECT_EQ(editCell(&m, cell(0, "taux"), [](QWidget *w) { as<DecimalEdit>(w)->setText("12,125 %"); }), "grid::DecimalEdit");
    EXPECT_EQ(editCell(&m, cell(0, "montant"), [](QWidget *w) { as<DecimalEdit>(w)->setText("1 234,56"); }), "grid::DecimalEdit");
    EXPECT_EQ(editCell(&m, cell(0, "coche"), [](QWidget *) {}), ""); // ticked in place
    EXPECT_TRUE(m.setData(cell(0, "coche"), Qt::Checked, Qt::CheckStateRole));

    EXPECT_EQ(m.value(0, "nom"), QVariant("Nouveau"));
    EXPECT_EQ(m.value(0, "iddistributeur"), QVariant(3));
    EXPECT_EQ(m.value(0, "coche"), QVariant(true));
    EXPECT_EQ(m.value(0, "jour"), QVariant(QDate(2025, 2, 28)));
    EXPECT_EQ(m.value(0, "nb"), QVariant(42));
    EXPECT_EQ(m.value(0, "taux"), QVariant(QString("12.125"))); // percentage points, exact text
    EXPECT_EQ(m.value(0, "montant"), QVariant(QString("1234.56")));
    EXPECT_EQ(m.value(0, "id"), QVariant(1));                     // hidden columns untouched

    EXPECT_EQ(cell(0, "iddistributeur").data().toString(), "Jazz");
    EXPECT_EQ(cell(0, "taux").data().toString(), "12,125 %");
    EXPECT_EQ(cell(0, "montant").data().toString(), "1" + nbsp + "234,56");
    EXPECT_EQ(cell(0, "jour").data().toString(), "28/02/2025");
    EXPECT_EQ(cell(0, "coche").data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
}

TEST_F(MemoryTable, BadNumberIsRefusedWithAMessageAndTheCellKeepsItsValue)
{
    editCell(&m, cell(0, "montant"), [](QWidget *w) { as<DecimalEdit>(w)->setText("12,345"); });
    EXPECT_EQ(m.value(0, "montant"), QVariant(QString("5")));
    ASSERT_EQ(msgs.rec.shown.size(), 1);
    EXPECT_TRUE(msgs.rec.shown[0].text.contains("12,345"));
}

TEST_F(MemoryTable, ClearedLookupAndEmptiedDateStoreNull)
{
    editCell(&m, cell(0, "iddistributeur"), [](QWidget *w) { pressKey(w, Qt::Key_Delete, Qt::ControlModifier); });
    editCell(&m, cell(0, "jour"), [](QWidget *w) { pressKey(w, Qt::Key_Delete); });
    EXPECT_TRUE(m.value(0, "iddistributeur").isNull());
    EXPECT_TRUE(m.value(0, "jour").isNull());
}

TEST_F(MemoryTable, NewItemRowInsertsARowAndStaysLast)
{
    m.setNewItemRow(true);
    ASSERT_EQ(m.rowCount(), 2);
    EXPECT_TRUE(m.isNewItemRow(1));
    EXPECT_TRUE(cell(1, "nom").data().toString().isEmpty());
    editCell(&m, cell(1, "nom"), [](QWidget *w) { as<QLineEdit>(w)->setText("b"); });
    ASSERT_EQ(m.recordCount(), 2);
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(m.value(1, "nom"), QVariant("b"));
    EXPECT_TRUE(m.isNewItemRow(2));
    EXPECT_FALSE(m.isNewItemRow(1));
}

TEST_F(MemoryTable, EditorChosenPerRowFollowsTheRowsValues)
{
    m.setTableColumns({"idbaseprix", "coeff"});
    EditColumn coeff = EditColumn::percent("coeff", "Coefficient", 2, 3);
    coeff.editorOfRow = [](const RowValues &row) {
        return row("idbaseprix").toInt() == 4 ? EditorKind::Amount : EditorKind::Percent;
    };
    m.setEditColumns({EditColumn::spin("idbaseprix", "Base"), coeff});
    m.setRows({{1, "12.5"}, {4, "12.5"}});
    EXPECT_EQ(cell(0, "coeff").data().toString(), "12,50 %");
    EXPECT_EQ(cell(1, "coeff").data().toString(), "12,50");
    EXPECT_EQ(m.editorAt(1, m.columnOf("coeff")), EditorKind::Amount);

    bool redrawn = false;
    QObject::connect(&m, &QAbstractItemModel::dataChanged, [&](const QModelIndex &a, const QModelIndex &b) {
        redrawn = redrawn || (a.row() <= 0 && b.row() >= 0 && a.column() <= 1 && b.column() >= 1);
    });
    m.setValue(0, "idbaseprix", 4); // the coefficient's cell changes with the price base
    EXPECT_TRUE(redrawn);
    EXPECT_EQ(cell(0, "coeff").data().toString(), "12,50");
}

TEST_F(MemoryTable, ReadOnlyColumnsTakeNoEdit)
{
    auto cols = m.editColumns();
    cols[0].readOnly = true;
    m.setEditColumns(cols);
    EXPECT_FALSE(m.flags(cell(0, "nom")) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.setData(cell(0, "nom"), "x"));
    EXPECT_EQ(m.value(0, "nom"), QVariant("a"));
}

// A stored value with more decimals than the editor takes (numeric(20,4) under a two-decimal amount)
// must not be refused, nor rewritten, when its editor is only opened and closed.
TEST_F(MemoryTable, UntouchedDecimalEditorKeepsTheStoredValue)
{
    m.setValue(0, "montant", QString("98765.4321"));
    m.setValue(0, "taux", 0.1); // a float column's double
    bool edited = false;
    QObject::connect(&m, &MemoryTableModel::valueEdited, [&] { edited = true; });
    QString shown, shownTaux;
    editCell(&m, cell(0, "montant"), [&](QWidget *w) { shown = as<DecimalEdit>(w)->text(); });
    editCell(&m, cell(0, "taux"), [&](QWidget *w) { shownTaux = as<DecimalEdit>(w)->text(); });
    EXPECT_EQ(shown, "98765,4321");
    EXPECT_EQ(shownTaux, "0,1");
    EXPECT_FALSE(edited);
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join("\n").toStdString();
    EXPECT_EQ(m.value(0, "montant"), QVariant(QString("98765.4321")));

    m.setValue(0, "montant", QString("1234.5600"));
    editCell(&m, cell(0, "montant"), [&](QWidget *w) { shown = as<DecimalEdit>(w)->text(); });
    EXPECT_EQ(shown, "1234,56"); // the stored scale's zeros are not shown in the editor
}

// A date and time cell: what each typed form stores, Null for an empty text, and a text that is no
// date and time refused with a message naming it while the cell keeps its value.
TEST_F(MemoryTable, DateTimeCellStoresTypedFormsAndRefusesOtherText)
{
    m.setTableColumns({"id", "saisie"});
    m.setEditColumns({EditColumn::dateTime("saisie", "Saisie")});
    const QDateTime before(QDate(2020, 5, 6), QTime(7, 8, 9));
    struct Case
    {
        const char *typed;
        QVariant stored; // invalid: refused
    };
    const Case cases[] = {
        {"31/12/2026 23:59:58", QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58))},
        {"  31/12/2026   23:59 ", QDateTime(QDate(2026, 12, 31), QTime(23, 59))},
        {"31/12/2026", QDateTime(QDate(2026, 12, 31), QTime(0, 0))},
        {"", QVariant(QMetaType(QMetaType::QDateTime))},
        {"31/02/2026 10:00", QVariant()},
        {"31/12/2026 24:00", QVariant()},
        {"2026-12-31 10:00", QVariant()},
        {"demain", QVariant()},
    };
    for (const Case &c : cases) {
        m.setRows({{1, before}});
        msgs.rec.shown.clear();
        EXPECT_EQ(editCell(&m, m.index(0, 0), [&](QWidget *w) { as<DateTimeEdit>(w)->setText(QString::fromUtf8(c.typed)); }),
                  "grid::DateTimeEdit");
        const QVariant v = m.value(0, "saisie");
        if (!c.stored.isValid()) {
            EXPECT_EQ(v, QVariant(before)) << c.typed;
            ASSERT_EQ(msgs.rec.shown.size(), 1) << c.typed;
            EXPECT_TRUE(msgs.rec.shown[0].text.contains(QString::fromUtf8(c.typed))) << c.typed;
        } else if (c.stored.isNull()) {
            EXPECT_TRUE(v.isNull()) << c.typed;
            EXPECT_TRUE(m.index(0, 0).data().toString().isEmpty()) << c.typed;
        } else {
            EXPECT_EQ(v, c.stored) << c.typed;
            EXPECT_TRUE(msgs.rec.shown.isEmpty()) << c.typed;
        }
    }
}

// A stored time with milliseconds (a server's now()) shows to the second and comes back whole when its
// editor is only opened and closed; the text shown reads back as the same second.
TEST_F(MemoryTable, DateTimeCellRoundTripsItsStoredValue)
{
    m.setTableColumns({"id", "saisie"});
    m.setEditColumns({EditColumn::dateTime("saisie", "Saisie")});
    const QDateTime stored(QDate(2026, 3, 4), QTime(5, 6, 7, 890));
    m.setRows({{1, stored}, {2, QVariant()}});
    bool edited = false;
    QObject::connect(&m, &MemoryTableModel::valueEdited, [&] { edited = true; });
    QString shown, shownNull;
    editCell(&m, m.index(0, 0), [&](QWidget *w) { shown = as<DateTimeEdit>(w)->text(); });
    editCell(&m, m.index(1, 0), [&](QWidget *w) { shownNull = as<DateTimeEdit>(w)->text(); });
    EXPECT_EQ(shown, "04/03/2026 05:06:07");
    EXPECT_EQ(m.index(0, 0).data().toString(), "04/03/2026 05:06:07");
    EXPECT_TRUE(shownNull.isEmpty());
    EXPECT_FALSE(edited);
    EXPECT_EQ(m.value(0, "saisie"), QVariant(stored));
    EXPECT_TRUE(m.value(1, "saisie").isNull());
    EXPECT_EQ(parseDateTime(shown), stored.addMSecs(-890));
}

// Rows dragged from an editable grid carry every column of the rows (hidden keys too) in the grid rows
// format that drop targets read; a single-selection source hands over its focused row only.
TEST_F(MemoryTable, DraggedRowsCarryEveryColumnInTheGridRowsFormat)
{
    m.setRows({{1, "a", 1, false, QDate(2024, 1, 31), 3, "10", "5"}, {2, "b", 2, true, QVariant(), 4, "20", "6"}});
    m.setNewItemRow(true);
    m.setDragEnabled(true, true);
    EXPECT_TRUE(m.flags(cell(0, "nom")) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(m.flags(cell(2, "nom")) & Qt::ItemIsDragEnabled); // the new-item row holds nothing to drag
    std::unique_ptr<QMimeData> mime(m.mimeData({cell(1, "nom"), cell(0, "taux"), cell(1, "montant"), cell(2, "nom")}));
    ASSERT_TRUE(mime);
    const GridDrop drop = decodeGridDrop(mime.get());
    EXPECT_EQ(drop.columns, m.tableColumns());
    EXPECT_EQ(drop.keys("id"), (QList<qint64>{1, 2}));
    EXPECT_EQ(drop.rows[0][drop.columnIndex("jour")], QVariant("2024-01-31"));
    EXPECT_TRUE(drop.multipleSelection);

    m.setDragEnabled(true, false);
    mime.reset(m.mimeData({cell(1, "nom")}));
    EXPECT_EQ(decodeGridDrop(mime.get()).keys("id"), (QList<qint64>{2}));
    EXPECT_FALSE(decodeGridDrop(mime.get()).multipleSelection);
}
