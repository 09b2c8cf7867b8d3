// The configuration window on the grid framework: its navigation, the masked mail password that is
// never read back into the editor, and Valider writing a typed password enciphered.

#include "catalogue/FicheConfiguration.h"
#include "foundation/Cipher.h"
#include "foundation/Globals.h"
#include "foundation/Settings.h"
#include "foundation/InstallSettings.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/Grid.h"
#include "platform/grid/PropertyEditor.h"
#include "platform/messages/Messages.h"

#include "tests/catalogue/config/ConfigDb.h"
#include "tests/platform/gridedit/EditSupport.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// Seeds one company, row 1, whose mail password is already enciphered, and leaves the rest of the
// configuration as openConfigDb made it. Tests that need other rows or settings add them before
// they build the window, so that it starts from them.
class ConfigWindow : public ConfigDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        openConfigDb(QString());
        // openConfigDb can leave conn null; SetUp then returns before the inserts, which
        // dereference it.
        if (!conn)
            return;
        // The id is given explicitly because the tests read the row back with idsociete = 1. The
        // password goes in as EncipherText output, the form that Valider also writes.
        conn->exec(QStringLiteral("INSERT INTO societes (idsociete, nom, smtppassword) VALUES (1, 'Alpha', :pw)"),
                   pg::PgParams{{QStringLiteral("pw"), EncipherText(QStringLiteral("ancien"))}});
        // Comes after the insert: a row inserted with an explicit id does not advance a PostgreSQL
        // sequence, so a later insert could otherwise draw 1 again.
        conn->execRaw(QStringLiteral("SELECT fixsequence('societes')"));
    }
};

} // namespace

TEST_F(ConfigWindow, NavigationShowsThePageOfTheItem)
{
    // Declared before the window, so it is destroyed after it and still records what the window
    // shows while being built or torn down.
    ui::ScopedRecordingMessages msgs;
    TFConfiguration w(*conn);
    // With this attribute set, Qt deletes a widget once it has closed. This window lives on the
    // stack, so the attribute is cleared to leave its destruction to the end of the scope.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    QStringList items;
    for (int row = 0; row < w.NB->count(); ++row)
        items << w.NB->item(row)->text();
    // Both the wording and the order are compared. Hidden items count too, so "Permissions" is in
    // the list whatever the login; a page added, renamed or moved has to be changed here as well.
    EXPECT_EQ(items, (QStringList{QStringLiteral("Général"), QStringLiteral("Sociétés"), QStringLiteral("Types de supports"),
                                  QStringLiteral("Décomptes"), QStringLiteral("Distributeurs"),
                                  QStringLiteral("Catégories de supports"), QStringLiteral("Groupes de pays"),
                                  QStringLiteral("Catégories de prix"), QStringLiteral("Translations"), QStringLiteral("Labels"),
                                  QStringLiteral("Devises"), QStringLiteral("Pays"), QStringLiteral("Permissions"),
                                  QStringLiteral("Types de distributeurs"), QStringLiteral("Tags"), QStringLiteral("Task scheduler"),
                                  QStringLiteral("Lunet")}));
    // Selecting a row is what switches the page, as a click in the list would. The page shown is
    // recognised by its "title" property, which has to equal the item's text.
    for (int row = 0; row < w.NB->count(); ++row) {
        if (w.NB->item(row)->isHidden())
            continue;
        w.NB->setCurrentRow(row);
        const auto *box = w.lgPageControl->currentWidget();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->property("title").toString(), w.NB->item(row)->text());
    }
    // Checked after the loop because the loop is what displays the price categories and currencies
    // pages.
    EXPECT_TRUE(w.logic().TCategPrix.isOpen()); // opened on first display of its page
    EXPECT_TRUE(w.logic().qCurrencies.isOpen());
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral(" | ")).toStdString();
}

// A login that is neither superuser nor the administrator never reaches "Permissions"; the
// administrator login does, and its users list is read then.
TEST_F(ConfigWindow, PermissionsPageOnlyForTheAdministratorLogin)
{
    ui::ScopedRecordingMessages msgs;
    // Finds the item by the page identifier kept under Qt::UserRole, so the test does not depend
    // on its row or label. The cast gives both returns the same pointer type, which a lambda with
    // a deduced return type requires.
    const auto permissionsItem = [](TFConfiguration &w) {
        for (int row = 0; row < w.NB->count(); ++row)
            if (w.NB->item(row)->data(Qt::UserRole).toInt() == TFicheConfigurationLogic::pgPermissions)
                return w.NB->item(row);
        return static_cast<QListWidgetItem *>(nullptr);
    };
    // Set before the window is built, since the item's visibility is checked straight after
    // construction. The inner block destroys this first window before the login changes.
    PgUser = QStringLiteral("bob");
    {
        TFConfiguration w(*conn);
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        ASSERT_TRUE(permissionsItem(w));
        EXPECT_TRUE(permissionsItem(w)->isHidden());
        // Asks for the page directly, without the navigation list. Hiding the item is therefore
        // not enough: showPage itself has to refuse this login, and the permissions query has to
        // stay closed.
        w.showPage(TFicheConfigurationLogic::pgPermissions);
        EXPECT_NE(w.lgPageControl->currentWidget()->property("title").toString(), QStringLiteral("Permissions"));
        EXPECT_FALSE(w.logic().qPermissions.isOpen());
    }
    PgUser = QStringLiteral("admin");
    TFConfiguration w(*conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_FALSE(permissionsItem(w)->isHidden());
    w.showPage(TFicheConfigurationLogic::pgPermissions);
    EXPECT_EQ(w.lgPageControl->currentWidget()->property("title").toString(), QStringLiteral("Permissions"));
    EXPECT_TRUE(w.logic().qPermissions.isOpen());
}

// The stored password never reaches the editor; a typed one is stored enciphered by Valider.
TEST_F(ConfigWindow, MailPasswordIsMaskedAndWrittenOnlyWhenTyped)
{
    ui::ScopedRecordingMessages msgs;
    // Created with new and left with its own close behaviour, unlike the stack windows; w is not
    // used again after the click on BOk.
    auto *w = new TFConfiguration(*conn);
    w->showPage(TFicheConfigurationLogic::pgSocietes);
    EXPECT_EQ(w->smtpPassword->echoMode(), QLineEdit::Password);
    // The edit stays empty although 'ancien' is stored; only the placeholder tells the user that a
    // password exists.
    EXPECT_TRUE(w->smtpPassword->text().isEmpty());
    EXPECT_FALSE(w->smtpPassword->placeholderText().isEmpty());
    w->smtpPassword->setText(QStringLiteral("nouveau"));
    // QLineEdit::setText emits textChanged but not textEdited, which Qt keeps for user input. The
    // signal is emitted by hand so that the text counts as typed.
    Q_EMIT w->smtpPassword->textEdited(QStringLiteral("nouveau"));
    w->BOk->click();
    QApplication::processEvents();
    // Read back from the table, not from the window, and compared after deciphering, so the test
    // does not depend on the enciphered form.
    const QString stored = conn->selectValue(QStringLiteral("SELECT smtppassword FROM societes WHERE idsociete = 1")).toString();
    EXPECT_EQ(DecipherText(stored), QStringLiteral("nouveau"));
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral(" | ")).toStdString();
}

// The companies' post button writes as Valider does: a legacy clear password is enciphered with its company.
TEST_F(ConfigWindow, PostButtonEnciphersALegacyClearPassword)
{
    ui::ScopedRecordingMessages msgs;
    // Replaces the enciphered seed before the window is built, so the companies dataset loads the
    // clear text.
    conn->exec(QStringLiteral("UPDATE societes SET smtppassword = 'clair' WHERE idsociete = 1"));
    TFConfiguration w(*conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    // Changes an unrelated column to give the row something to post. The password edit is left
    // alone, so the enciphering checked below comes from the post itself.
    w.logic().qSOC.setValue(QStringLiteral("ville"), QStringLiteral("Nantes"));
    w.vSocietes->navigator()->clickButton(grid::nbPost);
    const QString stored = conn->selectValue(QStringLiteral("SELECT smtppassword FROM societes WHERE idsociete = 1")).toString();
    // The two checks go together: the first shows that the stored text changed, the second that it
    // still stands for the same password.
    EXPECT_NE(stored, QStringLiteral("clair"));
    EXPECT_EQ(DecipherText(stored), QStringLiteral("clair"));
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral(" | ")).toStdString();
}

// The secret edits of the settings pages are masked and never filled from the stored values; what is
// typed there is what Valider stores, enciphered.
TEST_F(ConfigWindow, SettingsSecretsAreMaskedAndStoredWhenTyped)
{
    ui::ScopedRecordingMessages msgs;
    // The account settings are kept per login: the key read at the end starts with "alice.", so
    // the login is set before the window is built.
    PgUser = QStringLiteral("alice");
    const QString token = QStringLiteral("taskscheduler.overloads.smtppassword");
    SetSetting(token, EncipherText(QStringLiteral("ancien")));
    auto *w = new TFConfiguration(*conn);
    // Stops the test when no edit is registered for the token, because the loop below dereferences
    // it.
    ASSERT_TRUE(w->vOverloads.value(token));
    for (QLineEdit *e : {w->vOverloads.value(token), w->EPassword, w->EMantisToken}) {
        SCOPED_TRACE(e->objectName().toStdString());
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(e->text().isEmpty());
    }
    EXPECT_FALSE(w->vOverloads.value(token)->placeholderText().isEmpty()); // one is stored
    // Nothing was stored for this login, so the edit has no placeholder, in contrast to the token
    // seeded above.
    EXPECT_TRUE(w->EPassword->placeholderText().isEmpty());
    w->EPassword->setText(QStringLiteral("pw-lunet"));
    Q_EMIT w->EPassword->textEdited(QStringLiteral("pw-lunet"));
    w->BOk->click();
    QApplication::processEvents();
    EXPECT_EQ(DecipherText(GetSetting(QStringLiteral("alice.VelorinAPI.password"))), QStringLiteral("pw-lunet"));
    // The token's edit was left empty. Valider must take that as unchanged and keep 'ancien', not
    // store an empty password over it.
    EXPECT_EQ(DecipherText(GetSetting(token)), QStringLiteral("ancien"));
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral(" | ")).toStdString();
}

// Closing stores the web-platform account, Annuler included.
TEST_F(ConfigWindow, AnnulerStillStoresTheAccountEmail)
{
    ui::ScopedRecordingMessages msgs;
    PgUser = QStringLiteral("alice");
    auto *w = new TFConfiguration(*conn);
    // Only the text is set and no textEdited is emitted, so storing the address does not rest on
    // that signal as a typed password's test does.
    w->EEMail->setText(QStringLiteral("alice@label.example"));
    w->BAnnuler->click();
    QApplication::processEvents();
    EXPECT_EQ(GetSetting(QStringLiteral("alice.VelorinAPI.email")), QStringLiteral("alice@label.example"));
}

// The statement messages and the mail templates are memos over their columns: several lines typed
// there are what Valider writes.
TEST_F(ConfigWindow, MemosWriteTheirColumns)
{
    ui::ScopedRecordingMessages msgs;
    auto *w = new TFConfiguration(*conn);
    // The line break and the non-ASCII characters have to come back unchanged from the database.
    const QString text = QStringLiteral("Ligne 1\nLigne 2 : « accents »");
    // The first two columns belong to config and the third to the company's row, so one click on
    // Valider has to write both tables.
    for (const char *column : {"msgpolitesse_en", "msgseuil", "smtptemplatefr"}) {
        // Each memo is looked up by its object name, which is the name of its column; renaming one
        // without the other stops the test at the assertion.
        auto *memo = w->findChild<QPlainTextEdit *>(QString::fromLatin1(column));
        ASSERT_TRUE(memo) << column;
        memo->setPlainText(text);
    }
    w->BOk->click();
    QApplication::processEvents();
    EXPECT_EQ(value(QStringLiteral("SELECT msgpolitesse_en FROM config")).toString(), text);
    EXPECT_EQ(value(QStringLiteral("SELECT msgseuil FROM config")).toString(), text);
    EXPECT_EQ(value(QStringLiteral("SELECT smtptemplatefr FROM societes WHERE idsociete = 1")).toString(), text);
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral(" | ")).toStdString();
}

// On the countries page the keyboard's cursor passes over the name and the code, which nobody edits
// there, to "Importance"; the id, read-only too, still takes the cursor.
TEST_F(ConfigWindow, CountriesCursorSkipsNameAndCode)
{
    ui::ScopedRecordingMessages msgs;
    // Two rows are needed for Tab to leave the last column of row 0 for row 1, and for back-tab to
    // return.
    conn->execRaw(QStringLiteral("DELETE FROM pays; INSERT INTO pays (idpays, pays, code2l, highlightweight, priorite) "
                                 "VALUES (1, 'France', 'FR', 9, 1), (2, 'Zambie', 'ZM', 0, 2)"));
    TFConfiguration w(*conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    w.showPage(TFicheConfigurationLogic::pgPays);
    QTableView *view = w.vPays->view();
    const auto *model = w.vPays->model();
    // Positions are looked up by field name, so the expected moves hold if the columns are
    // rearranged.
    const int id = model->columnOf(QStringLiteral("idpays")), weight = model->columnOf(QStringLiteral("highlightweight"));
    view->setFocus();

    struct Move
    {
        const char *what;
        int key;
        Qt::KeyboardModifiers mods;
        int row, column; // where the cursor lands
    };
    // Sets the start of the first move only; each later move begins where the one before it
    // landed, so their order matters. With (row, column), the path is (0, id), (0, weight), (0,
    // id), (0, weight), (1, id), (0, weight), (0, id).
    view->setCurrentIndex(model->index(0, id));
    for (const Move &m : {Move{"right from the id", Qt::Key_Right, Qt::NoModifier, 0, weight},
                          Move{"left from the weight", Qt::Key_Left, Qt::NoModifier, 0, id},
                          Move{"tab from the id", Qt::Key_Tab, Qt::NoModifier, 0, weight},
                          Move{"tab from the last column", Qt::Key_Tab, Qt::NoModifier, 1, id},
                          Move{"back-tab to the previous row", Qt::Key_Backtab, Qt::ShiftModifier, 0, weight},
                          Move{"back-tab from the weight", Qt::Key_Backtab, Qt::ShiftModifier, 0, id}}) {
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, hence the pairs in the
        // table. sendEvent delivers at once, so the current index can be read on the next line.
        QKeyEvent press(QEvent::KeyPress, m.key, m.mods);
        QApplication::sendEvent(view, &press);
        EXPECT_EQ(view->currentIndex().row(), m.row) << m.what;
        EXPECT_EQ(view->currentIndex().column(), m.column) << m.what;
    }
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral(" | ")).toStdString();
}

// The dealers, currencies and labels grids tell the record count; the countries and permissions
// navigators, which offer only the row's own buttons, do not.
TEST_F(ConfigWindow, RecordCountOnTheGridsThatShowIt)
{
    ui::ScopedRecordingMessages msgs;
    // Leaves exactly three rates, the total expected in the currencies navigator's text below.
    conn->execRaw(QStringLiteral("DELETE FROM currencyrates; INSERT INTO currencyrates (currency, rate) VALUES "
                                 "('CHF', 0.9), ('USD', 1.1), ('GBP', 1.2)"));
    TFConfiguration w(*conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    // Displaying the page opens the currencies query, without which there would be no three
    // records to count.
    w.showPage(TFicheConfigurationLogic::pgDevises);
    w.showPage(TFicheConfigurationLogic::pgPays);
    const struct
    {
        const char *grid;
        grid::DatasetGrid *g;
        bool counted;
    } cases[] = {{"dealers", w.vDistributeurs, true}, {"currencies", w.vCurrencies, true}, {"labels", w.vLabels, true},
                 {"countries", w.vPays, false}, {"permissions", w.vPermissions, false}};
    for (const auto &c : cases)
        EXPECT_EQ(c.g->navigator()->isRecordCountVisible(), c.counted) << c.grid;
    // First record of three. The expected text comes from navigatorInfoText, so the test fixes the
    // numbers and not the wording.
    EXPECT_EQ(w.vCurrencies->navigator()->recordCountText(), grid::navigatorInfoText(1, 3));
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral(" | ")).toStdString();
}

// An "Assiette" is a share of the income in percent: a typed value outside 1 to 100 is refused with
// a message and the configuration keeps its value; the bounds themselves and a decimal are taken.
TEST_F(ConfigWindow, AssietteAcceptsOneToHundred)
{
    ui::ScopedRecordingMessages msgs;
    TFConfiguration w(*conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    auto *model = w.vgGeneral->model();
    const QModelIndex cell = model->indexOfColumn(QStringLiteral("decasscsgi"));
    ASSERT_TRUE(cell.isValid());
    // Holds the last value accepted, starting with the one loaded. After "1" is taken, "100,01"
    // must leave 1; after "100" is taken, "-5" must leave 100.
    QVariant kept = w.logic().fCFG.value(QStringLiteral("decasscsgi"));
    const struct
    {
        const char *typed;
        bool taken;
    } cases[] = {{"0", false}, {"1", true}, {"100,01", false}, {"100", true}, {"-5", false}, {"98,25", true}};
    for (const auto &c : cases) {
        // Recorded messages add up over the cases, so each case is measured against the count
        // before its edit: none more when taken, exactly one more when refused.
        const int shown = int(msgs.rec.shown.size());
        editsupport::editCell(model, cell, [&](QWidget *e) {
            auto *d = editsupport::as<grid::DecimalEdit>(e);
            // Empties the editor first, or the typed digits would mix with the value already
            // there.
            d->clear();
            editsupport::typeText(d, QString::fromUtf8(c.typed));
        });
        const QVariant now = w.logic().fCFG.value(QStringLiteral("decasscsgi"));
        if (c.taken) {
            EXPECT_DOUBLE_EQ(now.toDouble(), QString::fromUtf8(c.typed).replace(u',', u'.').toDouble()) << c.typed;
            EXPECT_EQ(int(msgs.rec.shown.size()), shown) << c.typed;
            kept = now;
        } else {
            EXPECT_EQ(int(msgs.rec.shown.size()), shown + 1) << c.typed;
            EXPECT_EQ(now, kept) << c.typed;
        }
    }
}

// The companies list and the release types grid take a name of 20 characters at most.
TEST_F(ConfigWindow, NamesOfTheListsTakeTwentyCharacters)
{
    ui::ScopedRecordingMessages msgs;
    // Guarantees a row 0 to edit in the release types grid; the companies grid has the seeded
    // company.
    conn->execRaw(QStringLiteral("INSERT INTO typessupports (nom) VALUES ('CD')"));
    TFConfiguration w(*conn);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    const QString typed = QStringLiteral("Une société au nom bien trop long");
    for (grid::DatasetGrid *g : {w.vSocietes, w.vTypesSupports}) {
        const QModelIndex cell = g->model()->index(0, g->model()->columnOf(QStringLiteral("nom")));
        editsupport::editCell(g->model(), cell, [&](QWidget *e) {
            auto *t = editsupport::as<QLineEdit>(e);
            t->clear();
            editsupport::typeText(t, typed);
        });
        // The 33 typed characters are cut to the first 20, "Une société au nom b". The model's
        // value is checked, not just the editor's text.
        EXPECT_EQ(g->model()->value(0, QStringLiteral("nom")).toString(), typed.left(20)) << g->objectName().toStdString();
    }
}
