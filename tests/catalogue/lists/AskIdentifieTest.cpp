// The identify dialogs under the offscreen platform: the result of each button, Escape and the
// window's frame; Ok refused while the filter shows no row; the UPC and ISRC buttons filter on
// equality; the codes and completed fields the release dialog registers on acceptance.
#include "catalogue/AskIdentifie.h"
#include "platform/grid/Grid.h"
#include "platform/registry/Registry.h"
#include "tests/catalogue/lists/ListsDb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <optional>

namespace {

// Opens the release and title dialogs on three releases and three titles, works their buttons as a
// user would, and checks the modal result, the focused key and what was written to codes and
// supports. Most tests call OpenList before touching the filters, since it fills the grid from
// which the focused row comes.
class AskIdentifieDb : public ListsDb
{
protected:
    QString fixtureSql() const override
    {
        // Release 12 and title 2 carry the code of release 10 and title 1 with one more digit, so
        // a filter by prefix or by content would find two rows. Release 11 has no code, reference
        // or artist, which leaves fields to complete.
        return QStringLiteral(
            "INSERT INTO supports (idsupport, nom, codeean, ref, interprete) VALUES "
            "(10, 'Alpha', '3700000000010', 'REF-OLD', 'X'), (11, 'Beta', NULL, NULL, NULL), (12, 'Alpha live', '37000000000100', NULL, 'Y');"
            "INSERT INTO titres (idtitre, nom, isrc) VALUES (1, 'Un', 'FRX000000001'), (2, 'Deux', 'FRX0000000011'), (3, 'Trois', NULL);");
    }
};

int pressEscape(QDialog &d)
{
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the result is settled on return.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&d, &esc);
    return d.result();
}

} // namespace

TEST_F(AskIdentifieDb, ButtonsGiveTheirModalResults)
{
    struct Case
    {
        const char *button;
        int expected;
    };
    // Closing by the frame gives 2 while Cancel and Escape give 3, so a caller can tell them
    // apart. Both accepting buttons give 1.
    for (const Case &c : {Case{"create", 6}, Case{"skip", 5}, Case{"cancel", 3}, Case{"ok", 1}, Case{"okdoc", 1},
                          Case{"escape", 3}, Case{"frame", 2}}) {
        // A new dialog for each case, because a dialog keeps the result of its last closing.
        TFAskIdentifieSupport d(nullptr, 0, *conn);
        d.OpenList();
        d.show();
        // Held as std::string so that == compares the text; two char pointers would compare
        // addresses.
        const std::string b = c.button;
        if (b == "create") d.BCreerSupport->click();
        else if (b == "skip") d.BSkip->click();
        else if (b == "cancel") d.cxButton2->click();
        else if (b == "ok") d.BOk->click();
        else if (b == "okdoc") d.bFillData->click();
        else if (b == "escape") pressEscape(d);
        else d.close();
        EXPECT_EQ(d.result(), c.expected) << c.button;
    }
    // The same codes hold for the title dialog, whose table has no okdoc case.
    for (const Case &c : {Case{"create", 6}, Case{"skip", 5}, Case{"cancel", 3}, Case{"ok", 1}, Case{"escape", 3},
                          Case{"frame", 2}}) {
        TFAskIdentifieTitre d(nullptr, *conn);
        d.OpenList();
        d.show();
        const std::string b = c.button;
        if (b == "create") d.BCreerTitre->click();
        else if (b == "skip") d.BSkip->click();
        else if (b == "cancel") d.cxButton2->click();
        else if (b == "ok") d.BOk->click();
        else if (b == "escape") pressEscape(d);
        else d.close();
        EXPECT_EQ(d.result(), c.expected) << "title " << c.button;
    }
}

// Guards the acceptance that took the query's hidden current row while the filter showed none.
TEST_F(AskIdentifieDb, OkOnlyWithAVisibleFocusedRow)
{
    TFAskIdentifieSupport d(nullptr, 0, *conn);
    d.OpenList();
    d.show();
    d.EEAN->setText(QStringLiteral("0000000000000"));
    d.cxButton1->click(); // no release has that UPC
    EXPECT_EQ(d.grid()->model()->rowCount(), 0);
    EXPECT_FALSE(d.BOk->isEnabled());
    EXPECT_FALSE(d.bFillData->isEnabled());
    // Qt ignores click() on a disabled button, so the dialog stays visible with result 0 and no
    // code is registered.
    d.BOk->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM codes")), 0);

    TFAskIdentifieTitre t(nullptr, *conn);
    t.OpenList();
    t.show();
    t.LISRC->setText(QStringLiteral("NOPE"));
    t.BISRC->click();
    EXPECT_FALSE(t.BOk->isEnabled());
    // -1 stands for no focused row, which a caller must not take for a key.
    EXPECT_EQ(t.focusedKey(), -1);
}

// Guards a "contains" filter on the codes: 3700000000010 must not also find 37000000000100.
TEST_F(AskIdentifieDb, UpcAndIsrcButtonsFilterOnEquality)
{
    TFAskIdentifieSupport d(nullptr, 0, *conn);
    d.OpenList();
    // The list opens unfiltered, with the three seeded releases.
    EXPECT_EQ(d.grid()->model()->rowCount(), 3);
    d.EEAN->setText(QStringLiteral("3700000000010"));
    d.cxButton1->click();
    ASSERT_EQ(d.grid()->model()->rowCount(), 1);
    EXPECT_EQ(d.focusedKey(), 10);

    TFAskIdentifieTitre t(nullptr, *conn);
    t.OpenList();
    // Title 2 has this ISRC followed by another 1, so it must drop out.
    t.LISRC->setText(QStringLiteral("FRX000000001"));
    t.BISRC->click();
    ASSERT_EQ(t.grid()->model()->rowCount(), 1);
    EXPECT_EQ(t.focusedKey(), 1);
}

TEST_F(AskIdentifieDb, AcceptanceRegistersTheCodesAndDocumentsOnlyEmptyFields)
{
    // 42 is the import number; the codes registered on acceptance are found again by it in
    // idimport.
    TFAskIdentifieSupport d(nullptr, 42, *conn);
    d.OpenList();
    d.show();
    d.Sig = QStringLiteral("DEAL");
    d.ETitre->setText(QStringLiteral("Nouveau nom"));
    d.EArtistes->setText(QStringLiteral("Art"));
    d.ECodeType->setText(QStringLiteral("REF"));
    d.ECode->setText(QStringLiteral("REF-NEW"));
    d.EEAN->setText(QStringLiteral("3700000000010"));
    d.cxButton1->click();
    // The UPC filter leaves release 10 as the single row, and acceptance works on the focused row.
    ASSERT_EQ(d.focusedKey(), 10);
    d.bFillData->click();
    EXPECT_EQ(d.result(), 1);
    EXPECT_EQ(d.Resultat, 10);
    // Ordered by idcode, the text also shows the order of registration: the UPC first, then the
    // typed code.
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT string_agg(codetype||':'||code, ',' ORDER BY idcode) FROM codes "
                                               "WHERE idsupport=10 AND idimport=42"))
                  .toString(),
              QStringLiteral("UPC:3700000000010,REF:REF-NEW"));
    // every field of release 10 was set: nothing changes
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT concat_ws('|', nom, ref, codeean, interprete) FROM supports WHERE idsupport=10"))
                  .toString(),
              QStringLiteral("Alpha|REF-OLD|3700000000010|X"));

    // Of the four fields, codeean alone changes: the ISRC does not go into ref, the title T does
    // not replace Beta, and the empty artist leaves interprete Null. The query marks Nulls with a
    // dash because concat_ws would skip them.
    DocumentRelease(*conn, 11, QStringLiteral("ISRC"), QStringLiteral("FRX1"), QStringLiteral("123"), QStringLiteral("T"),
                    QString());
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT concat_ws('|', nom, coalesce(ref,'-'), codeean, coalesce(interprete,'-')) "
                                               "FROM supports WHERE idsupport=11"))
                  .toString(),
              QStringLiteral("Beta|-|123|-"));
    // Without a code type, the code x is left out of the list and the UPC stands alone.
    EXPECT_EQ(IdentifyReleaseCodeList(QStringLiteral("123"), QString(), QStringLiteral("x")), QStringLiteral("UPC:123"));
}

// Guards the dialog that closed as accepted although registering the codes failed.
TEST_F(AskIdentifieDb, AFailingRegistrationKeepsTheDialogOpen)
{
    // Makes updates of supports fail, so the error comes while the release is being completed,
    // after its code was registered.
    failOn(QStringLiteral("UPDATE"), QStringLiteral("supports"));
    TFAskIdentifieSupport d(nullptr, 0, *conn);
    d.OpenList();
    d.show();
    // The UPC is typed but the filter button is not pressed, so the list keeps its rows and the
    // dialog can still try to accept.
    d.EEAN->setText(QStringLiteral("999"));
    d.ETitre->setText(QStringLiteral("x"));
    d.bFillData->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.result(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM codes")), 0); // the code went back with the failed update
    // The user is told of the failure while the dialog is still open.
    ASSERT_FALSE(recorded->rec.shown.isEmpty());
}

// Guards identify dialogs that came back at their default size for every group of a matching run.
TEST_F(AskIdentifieDb, DialogComesBackWithTheSizeTheUserGaveIt)
{
    QTemporaryDir dir;
    // The sizes go to a root of this test's own, so no size saved elsewhere can decide the result.
    registry::setRootFolder(dir.path());
    {
        // The first dialog is gone before the second opens, so the size can only come back from
        // storage. It is kept even though the dialog ends by Cancel.
        TFAskIdentifieTitre d(nullptr, *conn);
        d.show();
        d.resize(910, 530);
        d.done(ui::mrCancel);
    }
    TFAskIdentifieTitre d(nullptr, *conn);
    d.show();
    EXPECT_EQ(d.size(), QSize(910, 530));
    d.done(ui::mrCancel);
    registry::setRootFolder(QString());
}
