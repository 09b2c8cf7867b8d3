// The main window on a database with the installed schema: access rights, windows reached through
// the registry (once or new), the tabbed display, the language switch, the constraint offer, the
// "backup=" run, and the maintenance tools' statements; the windows the application registers (each
// enabling its action and opening once, modally or anew); the update lookup at creation; the
// ribbon fitting the window at 1280 and 800 pixels.
#include "app/Registrations.h"
#include "foundation/AskDialogs.h"
#include "foundation/Backup.h"
#include "foundation/Cipher.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/InstallSettings.h"
#include "foundation/IssueTicket.h"
#include "foundation/LangConsts.h"
#include "foundation/MainWindow.h"
#include "foundation/Maintenance.h"
#include "foundation/Restore.h"
#include "foundation/Settings.h"
#include "foundation/UpgradeApp.h"
#include "foundation/Utils_Registry.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowRegistry.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Ribbon.h"
#include "tests/support/TestDb.h"
#include "tests/support/peers/Peers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

// Closes the next modal dialog once it shows, after inspect has seen it.
void onNextModal(std::function<void(QWidget *)> inspect)
{
    // Arm this before the call that opens the dialog. A modal dialog's exec() blocks the caller in
    // a nested event loop, and that loop is what lets this timer fire.
    auto *timer = new QTimer;
    timer->setInterval(5);
    // The functor is copied into the connection, but whatever it captures by reference lives in
    // the test body, so the dialog has to appear while that body is still running. Until one
    // appears, every tick finds no modal widget and the polling goes on.
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return;
        // Stopped before inspect runs, so an event loop entered by inspect or by the closing
        // cannot deliver another tick for the same dialog. deleteLater is needed because the timer
        // is still emitting its own signal here.
        timer->stop();
        timer->deleteLater();
        inspect(w);
        // reject() makes the dialog's exec() return, which gives control back to the test after
        // the trigger that opened it. A modal widget that is not a QDialog has no result to set
        // and is only closed.
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
        else
            w->close();
    });
    timer->start();
}

// True only if every byte was accepted. Truncate makes a second call replace the old content
// entirely, and the QFile destructor closes the file on return, so a reader started afterwards
// finds the complete text.
bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Gives each test its own database, registry folder and message recorder. The program under test
// runs in this process through globals such as FMain, DM and PgUser, so TearDown has to put that
// global state back. The admin connection is separate from the program's: it prepares data and
// checks results from outside, and therefore sees only what the program has committed.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        ASSERT_TRUE(home.isValid());
        // The folder lies in a temporary directory created for this test, so nothing stored there
        // by an earlier test, such as a language or a token, is found again.
        registry::setRootFolder(home.path() + "/Brell");
        db = std::make_unique<testdb::TestDatabase>();
        admin = std::make_unique<pg::PgConnection>(pg::PgSettings::fromConninfo(db->conninfo()));
        admin->open();
        // Lets the tests write plain table names: they are looked up in tarsel first and then in
        // public, and a table created without a schema goes to the first of the two that exists.
        admin->exec("SET search_path TO tarsel,public");
        ResetProgramGlobals();
        // Assigned after the reset, as in every restart below. applicationDirPath() returns no
        // trailing separator, so one is added here.
        AppDir = QCoreApplication::applicationDirPath() + "/";
    }
    void TearDown() override
    {
        SetInstallSettingsFile(QString());
        // Factories registered by a test capture its local variables by reference, and those are
        // already gone when TearDown runs. They are removed first so that nothing later in the
        // teardown can call one.
        UnregisterWindows();
        FreeStartupModules();
        // The interface language belongs to the process, not to the window. Tests expect French
        // texts right after start(), so one that ended in English must not pass its language on.
        if (LanguageManager().language() != "fr")
            SwitchInterfaceLanguage("fr");
        LanguageManager().setLanguageFolder(QString());
        ResetProgramGlobals();
        registry::setRootFolder(QString());
        // Both database users go before the database itself: the program's modules were freed
        // above, then this connection closes. PostgreSQL refuses a plain DROP DATABASE while
        // another session is connected.
        admin.reset();
        db.reset();
    }
    // Starts the program on the test database and runs the show sequence with the recorded answers.
    void start(const QStringList &extra = {}, bool show = true)
    {
        // Everything the program needs to connect is passed as key=value arguments, as on a
        // command line. The extra ones follow, for example "backup=" with a path.
        TStartupOptions o;
        o.arguments = QStringList{"db=" + db->name(), "srv=" + db->host(), "port=" + QString::number(db->port()),
                                  "user=" + db->user()}
                      + extra;
        // ASSERT_TRUE leaves the function with a bare return, which is why start() returns void.
        // On failure the recorded messages are printed, since they usually tell why the start
        // stopped.
        ASSERT_TRUE(RunStartup(o).mainWindowCreated) << msgs.rec.texts().join("|").toStdString();
        // With show false the window has been created but its show sequence has not run. Tests use
        // this to look at what creation alone does, or to call FormShow themselves.
        if (show)
            FMain->FormShow();
    }
    // The ribbon buttons bound to an action that would be on screen when their page is shown.
    static int shownButtons(QAction *a)
    {
        // isVisible() would be false for each button on a page that is not current. The walk
        // instead asks every widget from the button up to its page whether it is hidden itself,
        // and stops before the page. A button in a hidden group thus counts 0, and one on the
        // other page still counts 1.
        int n = 0;
        for (QToolButton *b : FMain->dxRibbon1->findChildren<QToolButton *>()) {
            if (b->defaultAction() != a)
                continue;
            bool shown = true;
            // A button that lies outside every page is followed up to the top-level window, where
            // parentWidget() returns null and ends the loop.
            for (QWidget *w = b; w && !qobject_cast<ui::TRibbonPage *>(w); w = w->parentWidget())
                shown = shown && !w->isHidden();
            n += shown;
        }
        return n;
    }
    // Counts child windows by the class name of their content, derived classes included. A frame
    // whose content is gone has a null widget() and is not counted, so tests looking for empty
    // frames use the size of subWindowList() instead.
    int windowsOf(const char *cls) const
    {
        int n = 0;
        for (QMdiSubWindow *s : FMain->MdiArea->subWindowList())
            n += s->widget() && s->widget()->inherits(cls);
        return n;
    }

    // Declared first and therefore destroyed last, after the other members have gone.
    QTemporaryDir home;
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<pg::PgConnection> admin;
    // In place from the construction of the fixture, so messages raised during startup are
    // recorded too. Answers are set in rec.answers before the call that asks, and shown is cleared
    // by a test that wants to count afresh.
    ui::ScopedRecordingMessages msgs;
};

// Superuser; rows without the login; candosql; candobackups; both; empty permissions.
TEST_F(MainWindow, AccessRightsShowAndHideTheTools)
{
    start();
    // Each case replaces the whole content of permissions, sets the two globals and applies the
    // rights again in the same window, so a tool hidden by one case must come back in a later one.
    struct Case
    {
        const char *name;
        bool superuser;
        const char *rows; // VALUES of (username, candosql, candobackups), or empty
        bool sql, backups;
    };
    // Two cases look alike but differ. With rows present and none for clerk, both rights are
    // refused; with no rows at all, both are granted. A superuser gets both although the table
    // names only somebody else.
    const Case cases[] = {
        {"superuser", true, "('someone', false, false)", true, true},
        {"rows without the login", false, "('someone', true, true)", false, false},
        {"candosql", false, "('clerk', true, false)", true, false},
        {"candobackups", false, "('clerk', false, true)", false, true},
        {"both", false, "('clerk', true, true), ('other', false, false)", true, true},
        {"empty permissions", false, "", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        admin->exec("DELETE FROM permissions");
        // Without rows the insert is skipped, because VALUES followed by nothing is a syntax
        // error.
        if (*c.rows)
            admin->exec(QStringLiteral("INSERT INTO permissions (username, candosql, candobackups) VALUES ")
                        + QLatin1String(c.rows));
        // The login is changed in the globals only; the program stays connected as the test user,
        // and no role called clerk has to exist on the server.
        IsSuperUser = c.superuser;
        PgUser = "clerk";
        FMain->ApplyAccessRights();
        for (QAction *a : {FMain->aConsoleSQL, FMain->bSQLEditor, FMain->aCheckTitleRatios,
                           FMain->aCheckTotalSalesByRetailer}) {
            EXPECT_EQ(a->isVisible(), c.sql) << a->objectName().toStdString();
        }
        // Action and ribbon are checked separately: an action can be invisible while its button,
        // or the group around it, still takes up room. The count also shows that each tool has
        // exactly one button.
        EXPECT_EQ(shownButtons(FMain->aConsoleSQL), c.sql ? 1 : 0);
        EXPECT_EQ(shownButtons(FMain->bSQLEditor), c.sql ? 1 : 0) << "quick-access button";
        EXPECT_EQ(FMain->mVerifications->menuAction()->isVisible(), c.sql) << "a menu of hidden tools hides";
        EXPECT_EQ(FMain->aBackup->isVisible(), c.backups);
        EXPECT_EQ(FMain->aRestoreDB->isVisible(), c.backups);
        EXPECT_EQ(shownButtons(FMain->aBackup), c.backups ? 1 : 0);
        // Never affected by the rights.
        EXPECT_TRUE(FMain->aListeTitres->isVisible());
        EXPECT_TRUE(FMain->aCheckRI->isVisible());
        EXPECT_FALSE(FMain->aListeRules->isVisible());
        EXPECT_FALSE(FMain->aBulkImport->isVisible()) << "developer mode only";
        EXPECT_FALSE(FMain->aTest->isVisible()) << "developer mode only";
    }
    // A group whose tools are all hidden disappears from the ribbon.
    auto *save = FMain->aBackup;
    // The group is found through its button, by the default action, so the test does not depend on
    // the group's title or position.
    ui::TRibbonGroup *group = nullptr;
    for (ui::TRibbonGroup *g : FMain->dxRibbon1->findChildren<ui::TRibbonGroup *>())
        for (QToolButton *b : g->findChildren<QToolButton *>())
            if (b->defaultAction() == save)
                group = g;
    ASSERT_NE(group, nullptr);
    // The last case left the table empty, IsSuperUser false and PgUser at clerk, so this single
    // row withdraws both rights from the current login.
    admin->exec("INSERT INTO permissions (username, candosql, candobackups) VALUES ('clerk', false, false)");
    FMain->ApplyAccessRights();
    EXPECT_FALSE(group->isVisibleTo(FMain->dxRibbon1));
    // The clerk row still refuses both rights, so what appears now depends on DeveloperMode and
    // not on permissions.
    DeveloperMode = true;
    FMain->ApplyAccessRights();
    EXPECT_TRUE(FMain->aBulkImport->isVisible());
    EXPECT_TRUE(FMain->aTest->isVisible());
}

TEST_F(MainWindow, ActionsOpenRegisteredWindowsOnceOrNew)
{
    start();
    EXPECT_FALSE(FMain->aListeTitres->isEnabled()) << "no window registered yet";
    // Counted in the inner function, which runs only when OpenFormSingle really builds a window. A
    // click that merely brings the existing one forward leaves it unchanged.
    int created = 0;
    RegisterWindow("TFListeTitres", [&created](const QVariantMap &) {
        return QVariant::fromValue<QObject *>(OpenFormSingle(QPlainTextEdit::staticMetaObject, [&created] {
            ++created;
            return new QPlainTextEdit;
        }));
    });
    EXPECT_TRUE(FMain->aListeTitres->isEnabled());
    // Registering one class enables the action of that class and leaves its neighbours disabled.
    EXPECT_FALSE(FMain->aListeSupports->isEnabled());

    FMain->aListeTitres->trigger();
    ASSERT_EQ(windowsOf("QPlainTextEdit"), 1);
    // Kept to prove identity later: the second click must activate this very child window, not an
    // equal one.
    QMdiSubWindow *first = FMain->MdiArea->subWindowList().constFirst();
    // Another window comes in front, then the second click brings the list back.
    QWidget *other = OpenFormSingle(QTextEdit::staticMetaObject, [] { return new QTextEdit; });
    EXPECT_EQ(FMain->MdiArea->activeSubWindow()->widget(), other);
    FMain->aListeTitres->trigger();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(windowsOf("QPlainTextEdit"), 1);
    EXPECT_EQ(FMain->MdiArea->activeSubWindow(), first);

    // The change is made on the admin connection, so the program's configuration dataset is opened
    // again to read it. The same factory and the same OpenFormSingle call then build a second
    // window.
    admin->exec("UPDATE config SET listmultiinstances=true");
    DM->fCFG.Open();
    FMain->aListeTitres->trigger();
    EXPECT_EQ(created, 2);
    EXPECT_EQ(windowsOf("QPlainTextEdit"), 2);

    // The directory list opens a new window at each request, with its arguments.
    QList<QVariantMap> directoryArgs;
    RegisterWindow("TFListeAnnuaire", [&directoryArgs](const QVariantMap &args) {
        directoryArgs.append(args);
        return QVariant();
    });
    FMain->aListeAnnuaire->trigger();
    FMain->aListeAnnuaire->trigger();
    ASSERT_EQ(directoryArgs.size(), 2);
    // toBool() also gives false for a key that is absent, so the second check accepts an argument
    // that is missing as well as one that is false.
    EXPECT_EQ(directoryArgs[0].value("AIsTarsel").toBool(), true);
    EXPECT_EQ(directoryArgs[0].value("AIsQuorel").toBool(), false);

    // The SQL console behind three actions, each with its saved query.
    QStringList savedQueries;
    // The prefix is checked inside the factory and thus once for each of the three actions. The
    // factory opens no window; it only notes what it was asked for.
    RegisterWindow("TFRequeteSQL", [&savedQueries](const QVariantMap &args) {
        EXPECT_EQ(args.value("officialPrefix").toString(), "TARSEL_");
        savedQueries.append(args.value("savedQuery").toString());
        return QVariant();
    });
    FMain->aConsoleSQL->trigger();
    FMain->aCheckTitleRatios->trigger();
    FMain->aCheckTotalSalesByRetailer->trigger();
    // The order is that of the three triggers. The plain console comes first with an empty query
    // name, and an absent argument would read the same.
    EXPECT_EQ(savedQueries, QStringList({"", "TARSEL_check_titleratios", "TARSEL_TotalVentesParDistributeur"}));

    UnregisterWindow("TFListeTitres");
    EXPECT_FALSE(FMain->aListeTitres->isEnabled());
}

TEST_F(MainWindow, OngletsSwitchesTheTabbedDisplay)
{
    start();
    EXPECT_EQ(FMain->MdiArea->viewMode(), QMdiArea::SubWindowView) << "off at start";
    EXPECT_FALSE(FMain->aToggleTabbedMDI->isChecked());
    // The order of opening matters below: a becomes the first tab and b the second, and b, opened
    // last, is the active window.
    QWidget *a = OpenFormSingle(QPlainTextEdit::staticMetaObject, [] { return new QPlainTextEdit; });
    QWidget *b = OpenFormSingle(QTextEdit::staticMetaObject, [] { return new QTextEdit; });
    EXPECT_EQ(FMain->tabBar(), nullptr);
    EXPECT_FALSE(FMain->DragOverTab(QPoint(5, 5))) << "nothing is accepted without tabs";

    FMain->aToggleTabbedMDI->trigger();
    EXPECT_EQ(FMain->MdiArea->viewMode(), QMdiArea::TabbedView);
    EXPECT_TRUE(FMain->aToggleTabbedMDI->isChecked());
    QTabBar *bar = FMain->tabBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->count(), 2);
    // Dragging over the first tab brings its window forward; the close button takes no drop.
    EXPECT_EQ(FMain->MdiArea->activeSubWindow()->widget(), b);
    // The point is in the tab bar's own coordinates. Returning true means the drag is accepted,
    // and the tab's window has been activated on the way.
    EXPECT_TRUE(FMain->DragOverTab(bar->tabRect(0).center()));
    EXPECT_EQ(FMain->MdiArea->activeSubWindow()->widget(), a);
    // Some styles put the close button on the left or leave it out, hence the test for null. Its
    // geometry is relative to the bar, so the centre can be passed on as it is. The point lies on
    // the second tab, yet a must remain active.
    if (QWidget *close = bar->tabButton(1, QTabBar::RightSide)) {
        EXPECT_FALSE(FMain->DragOverTab(close->geometry().center()));
        EXPECT_EQ(FMain->MdiArea->activeSubWindow()->widget(), a);
    }
    // 50 pixels beyond the right end of the bar, where there is no tab to accept the drag.
    EXPECT_FALSE(FMain->DragOverTab(QPoint(bar->width() + 50, 2)));

    FMain->aToggleTabbedMDI->trigger();
    EXPECT_EQ(FMain->MdiArea->viewMode(), QMdiArea::SubWindowView);
    EXPECT_FALSE(FMain->aToggleTabbedMDI->isChecked());
}

TEST_F(MainWindow, LanguageSwitchRetranslatesTheRibbon)
{
    QTemporaryDir lang;
    ASSERT_TRUE(lang.isValid());
    {
        // The inner block closes the file before the program starts, so the buffered text is on
        // disk when the language is loaded. Each line is a name, a tab and the text; names
        // beginning with @ address message constants, the others address the window's components.
        QFile f(lang.filePath("en.lng"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("FMain.aListeTitres\tTitles\nFMain.tabMain\tMain functions\nFMain.grpPersonnes\tPeople\n"
                "FMain.mImports\tImports menu\n@Main.rsAddDone\tAdded\n");
    }
    // Set before start() so that the folder is known during startup. It holds English only, so the
    // French texts checked below do not come from a file in it.
    LanguageManager().setLanguageFolder(lang.path());
    start();
    // Only the language that is not in use is offered, so one of the two actions is visible at any
    // time in this test.
    EXPECT_FALSE(FMain->aLang_FR->isVisible());
    EXPECT_TRUE(FMain->aLang_EN->isVisible());
    EXPECT_EQ(FMain->aListeTitres->text(), "Titres");

    FMain->aLang_EN->trigger();
    EXPECT_EQ(InterfaceLanguage, "en");
    // The choice is also stored for the user, and the restart at the end of this test relies on
    // that.
    EXPECT_EQ(ReadUserConfigValue("language"), "en");
    EXPECT_EQ(FMain->aListeTitres->text(), "Titles");
    EXPECT_EQ(FMain->dxRibbon1->pageTitle(0), "Main functions");
    EXPECT_EQ(FMain->mImports->title(), "Imports menu");
    EXPECT_EQ(FMain->aListeSupports->text(), "Supports") << "a text the language lacks stays";
    EXPECT_EQ(resstr::Main::rsAddDone.text(), "Added");
    // Groups are not reachable by name here, so the ribbon is searched for any group that bears
    // the translated title.
    bool groupRenamed = false;
    for (ui::TRibbonGroup *g : FMain->dxRibbon1->findChildren<ui::TRibbonGroup *>())
        groupRenamed = groupRenamed || g->title() == "People";
    EXPECT_TRUE(groupRenamed);
    EXPECT_TRUE(FMain->aLang_FR->isVisible());
    EXPECT_FALSE(FMain->aLang_EN->isVisible());
    EXPECT_EQ(shownButtons(FMain->aLang_FR), 1);
    EXPECT_EQ(shownButtons(FMain->aLang_EN), 0);

    FMain->aLang_FR->trigger();
    EXPECT_EQ(ReadUserConfigValue("language"), "fr");
    EXPECT_EQ(FMain->aListeTitres->text(), "Titres");
    EXPECT_EQ(FMain->dxRibbon1->pageTitle(0), "Fonctions principales");

    // A stored language is applied at the next show.
    WriteUserConfigValue("language", "en");
    // A restart within the process: free the modules, reset the globals, set AppDir again, start.
    // The registry folder and the database are left alone, so what the user stored outlives it.
    FreeStartupModules();
    ResetProgramGlobals();
    AppDir = QCoreApplication::applicationDirPath() + "/";
    start();
    EXPECT_EQ(FMain->aListeTitres->text(), "Titles");
    EXPECT_TRUE(FMain->aLang_FR->isVisible());
    EXPECT_FALSE(FMain->aLang_EN->isVisible());
}

TEST_F(MainWindow, CaptionAndInformationItems)
{
    start();
    // The whole caption is compared, including the space after the closing bracket. The database
    // name is shown in capitals whatever its real spelling.
    EXPECT_EQ(FMain->windowTitle(), "Tarsel*64 - Version " + FullVersion + " [ " + db->name().toUpper() + " @ "
                                        + PgServer + " ] ");
    EXPECT_EQ(FMain->bsVersion->text(), ProgramVersion);
    EXPECT_EQ(FMain->bsDB->text(), db->name().toUpper());
    // Ties this test to a PostgreSQL 15 server; on another major release it fails with the text
    // that was shown.
    EXPECT_TRUE(FMain->bsPostgres->text().startsWith("15")) << FMain->bsPostgres->text().toStdString();
    EXPECT_EQ(FMain->bsPostgres->toolTip(), PgUser + "@" + PgServer);
    EXPECT_EQ(FMain->dxRibbon1->currentIndex(), 0);
}

// Three constraints left unvalidated, one of which the data breaks; the table names need quoting.
TEST_F(MainWindow, ConstraintOfferValidatesWhatItCan)
{
    // NOT VALID makes PostgreSQL accept a constraint without checking the rows already there,
    // which is how qty_positive can be added beside a row with qty -1. Both ids are positive and
    // plain_lines is empty, so the other two constraints can be validated.
    admin->exec(R"SQL(
        CREATE TABLE "Stock Lines" (id int, qty int);
        INSERT INTO "Stock Lines" VALUES (1, 5), (2, -1);
        ALTER TABLE "Stock Lines" ADD CONSTRAINT "Id Positive" CHECK (id > 0) NOT VALID;
        ALTER TABLE "Stock Lines" ADD CONSTRAINT qty_positive CHECK (qty > 0) NOT VALID;
        CREATE TABLE plain_lines (id int);
        ALTER TABLE plain_lines ADD CONSTRAINT plain_id CHECK (id IS NOT NULL) NOT VALID;
    )SQL");
    // Yes answers the offer. The summary that follows is the second recorded message.
    msgs.rec.answers = {ui::mrYes};
    start();
    const QStringList texts = msgs.rec.texts();
    ASSERT_EQ(texts.size(), 2) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[0].startsWith("3 contrainte(s) non validée(s).")) << texts[0].toStdString();
    EXPECT_EQ(msgs.rec.shown[0].caption, "Database conformity");
    // The figures follow from the data above: 3 offered, 2 validated, 1 refused because of the row
    // with qty -1. The refusal must not undo the two that succeeded.
    EXPECT_EQ(texts[1], "3 contrainte(s) à valider\r\n2 validée(s)\r\n1 non validée(s)\r\n\r\n"
                        "Pour identifier et corriger le(s) problème(s) qui empêche(nt) de valider toutes les "
                        "contraintes, choisissez \"Utilitaires/Vérifier les contraintes de base de données\"");
    // Looks at the catalog for the whole database, so it also relies on the installed schema
    // having no unvalidated constraint of its own.
    EXPECT_EQ(admin->selectValue("SELECT count(*) FROM pg_constraint WHERE NOT convalidated").toInt(), 1);
    EXPECT_EQ(admin->selectValue("SELECT conname FROM pg_constraint WHERE NOT convalidated").toString(),
              "qty_positive");

    // Declined: nothing is validated and no summary follows.
    FreeStartupModules();
    ResetProgramGlobals();
    AppDir = QCoreApplication::applicationDirPath() + "/";
    // The second start is on the same database, where two constraints are validated by now.
    // Clearing the record keeps the earlier two messages out of the count.
    msgs.rec.shown.clear();
    msgs.rec.answers = {ui::mrNo};
    start();
    // The offer alone: it names the one constraint still open, and after a No there is no second
    // message.
    ASSERT_EQ(msgs.rec.texts().size(), 1);
    EXPECT_TRUE(msgs.rec.texts()[0].startsWith("1 contrainte(s) non validée(s)."));
}

TEST_F(MainWindow, NoQuestionWithoutUnvalidatedConstraints)
{
    start();
    // Stricter than the name: an ordinary start on a fresh schema must show no message whatever.
    // Tests that count messages after start() build on this.
    EXPECT_TRUE(msgs.rec.texts().isEmpty()) << msgs.rec.texts().join("|").toStdString();
}

TEST_F(MainWindow, BackupRunMakesTheBackupAndCloses)
{
    if (FindPgTool("pg_dump").isEmpty())
        GTEST_SKIP() << "pg_dump not found";
    // An unvalidated constraint that would bring up the offer in an ordinary start. It makes the
    // check for "contrainte" below meaningful.
    admin->exec("CREATE TABLE loose (id int); ALTER TABLE loose ADD CONSTRAINT c CHECK (id > 0) NOT VALID;");
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // Started without the show sequence so that the window can be seen to be visible first.
    // FormShow then runs the backup and closes it, and the later check proves a real change.
    start({"backup=" + out.filePath("nightly")}, false);
    ASSERT_TRUE(FMain->isVisible());
    FMain->FormShow();
    // The argument names the file without its extension; ".backup" is added to it.
    EXPECT_TRUE(QFile::exists(out.filePath("nightly.backup"))) << msgs.rec.texts().join("|").toStdString();
    EXPECT_FALSE(FMain->isVisible()) << "the window closes, which ends the program";
    for (const QString &t : msgs.rec.texts())
        EXPECT_FALSE(t.contains("contrainte")) << "no constraint question after a backup run";
    // Nothing modal may wait for an answer: nobody is there to give one.
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join("|").toStdString();
    // The success is reported in the window's notice, which waits for nobody, and not in a message
    // box.
    EXPECT_EQ(FMain->lastAlertTitle(), "Sauvegarde effectuée");
}

// The backup window closes itself after its backup; its child-window frame used to stay behind, one
// more empty frame for every backup.
TEST_F(MainWindow, BackupWindowLeavesNoFrameAfterItsBackup)
{
    if (FindPgTool("pg_dump").isEmpty())
        GTEST_SKIP() << "pg_dump not found";
    start();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // Two runs, because a frame left by the first would make the second find two child windows
    // where one is expected.
    for (int run = 0; run < 2; ++run) {
        auto *w = qobject_cast<TFBackup *>(OpenFormSingle<TFBackup>());
        ASSERT_TRUE(w);
        ASSERT_EQ(FMain->MdiArea->subWindowList().size(), 1);
        ASSERT_TRUE(w->DoBackup(out.filePath(QStringLiteral("b%1").arg(run)))) << msgs.rec.texts().join("|").toStdString();
        // processEvents() called from plain code does not carry out deleteLater() requests, so the
        // deferred deletions are sent explicitly. Destroying one object can queue the deletion of
        // another, hence several rounds. The pointer w must not be used after this.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(FMain->MdiArea->subWindowList().isEmpty()) << "run " << run;
    }
}

// A start that cannot go on ends the program with a failing status after its message; asking for the
// usage text is no failure.
TEST_F(MainWindow, AbortedStartEndsWithAFailingStatus)
{
    // RunStartup is called directly because start() asserts that the main window was created, and
    // here it must not be. The prefix turns the test database's name into one that does not exist.
    TStartupOptions o;
    o.arguments = QStringList{"db=nosuchdb_" + db->name(), "srv=" + db->host(), "port=" + QString::number(db->port()),
                              "user=" + db->user()};
    const TStartupResult failed = RunStartup(o);
    EXPECT_TRUE(failed.startAborted);
    EXPECT_FALSE(failed.mainWindowCreated);
    EXPECT_NE(failed.exitStatus, 0);
    // One message and no more: the failed connection is reported once, without follow-up errors
    // from later startup steps.
    ASSERT_EQ(msgs.rec.shown.size(), 1) << msgs.rec.texts().join("|").toStdString();
    EXPECT_TRUE(msgs.rec.shown[0].text.startsWith("La connexion au serveur PostgreSQL a échoué"));
    FreeStartupModules();
    ResetProgramGlobals();
    AppDir = QCoreApplication::applicationDirPath() + "/";

    msgs.rec.shown.clear();
    // The same connection arguments with the real database name, plus the request for the usage
    // text. The window is created in this case and the status remains 0.
    o.arguments = QStringList{"db=" + db->name(), "srv=" + db->host(), "port=" + QString::number(db->port()),
                              "user=" + db->user(), "/?"};
    const TStartupResult usage = RunStartup(o);
    EXPECT_TRUE(usage.mainWindowCreated);
    EXPECT_EQ(usage.exitStatus, 0);
}

// Qt's own standard buttons speak the interface language (they stayed English in the French interface).
TEST_F(MainWindow, StandardButtonsFollowTheInterfaceLanguage)
{
    start();
    // A new box is built at each call, so its captions belong to the language in force at that
    // moment. It is never shown, and no event loop is needed. The ampersands mark the keyboard
    // shortcuts and are part of the text.
    auto texts = [] {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        return QStringList{box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
                           box.button(QMessageBox::Cancel)->text()};
    };
    EXPECT_EQ(texts(), (QStringList{"&Oui", "&Non", "Annuler"})) << "French from the start";
    FMain->SetInterfaceLanguage("en");
    EXPECT_EQ(texts(), (QStringList{"&Yes", "&No", "Cancel"}));
    FMain->SetInterfaceLanguage("fr");
    EXPECT_EQ(texts(), (QStringList{"&Oui", "&Non", "Annuler"}));
}

TEST_F(MainWindow, TaskSchedulerReceivesTheNonEmptyOverrides)
{
    start();
    QVariantMap received;
    RegisterWindow("TFTaskScheduler", [&received](const QVariantMap &args) {
        // Keeps only the arguments of the latest trigger; each of the triggers below overwrites
        // it.
        received = args.value("overloads").toMap();
        return QVariant();
    });
    FMain->aTaskScheduler->trigger();
    EXPECT_TRUE(received.isEmpty());

    SetSetting("taskscheduler.overloads.smtphost", "smtp.example.org");
    // An override that is stored but empty must be left out, not handed over as an empty host or
    // login.
    SetSetting("taskscheduler.overloads.smtplogin", "");
    // Passwords are stored enciphered and reach the window in clear text, as the check of the
    // received value shows.
    SetSetting("taskscheduler.overloads.smtppassword", EncipherText("s3cret"));
    FMain->aTaskScheduler->trigger();
    // QMap returns its keys in ascending order, so the list can be compared directly; smtplogin is
    // missing from it because its value is empty.
    EXPECT_EQ(received.keys(), QStringList({"smtphost", "smtppassword"}));
    EXPECT_EQ(received.value("smtppassword").toString(), "s3cret");
    EXPECT_TRUE(msgs.rec.texts().isEmpty());

    // A stored password that does not decipher goes on unchanged, and the user is told.
    SetSetting("taskscheduler.overloads.smtppassword", "plain-old-password");
    FMain->aTaskScheduler->trigger();
    EXPECT_EQ(received.value("smtppassword").toString(), "plain-old-password");
    ASSERT_EQ(msgs.rec.texts().size(), 1);
    EXPECT_TRUE(msgs.rec.texts()[0].contains("ne peut pas être déchiffré"));
}

TEST_F(MainWindow, MantisTokenMissingOrUnreadable)
{
    start();
    int opened = 0;
    QString token;
    RegisterWindow("TFMantis", [&](const QVariantMap &args) {
        ++opened;
        token = args.value("token").toString();
        return QVariant();
    });
    QString shown;
    // The notice about a missing token is a real modal window and does not pass through the
    // message recorder. It has to be caught by the timer, otherwise the trigger below would not
    // return.
    onNextModal([&shown](QWidget *w) {
        if (auto *m = qobject_cast<TFBrellShowMessage *>(w))
            shown = m->Label1->text();
    });
    FMain->aMantis->trigger();
    // Without a token the ticket window is not opened at all; the notice takes its place.
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(shown.startsWith("Vous devez configurer un jeton d'API pour Mantis.")) << shown.toStdString();
    EXPECT_TRUE(msgs.rec.texts().isEmpty());

    WriteUserConfigValue("MantisToken", EncipherText("tok-123"));
    // No dialog is awaited this time: with a token stored the registered factory is called at
    // once, and it receives the deciphered text.
    FMain->aMantis->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(token, "tok-123");

    msgs.rec.shown.clear();
    WriteUserConfigValue("MantisToken", "not a stored form");
    // A token that cannot be deciphered is handled differently from a missing one. The window
    // still opens with the stored text as it is, and the problem is told in one message.
    FMain->aMantis->trigger();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(token, "not a stored form");
    ASSERT_EQ(msgs.rec.texts().size(), 1);
    EXPECT_TRUE(msgs.rec.texts()[0].contains("ne peut pas être déchiffré"));
}

TEST_F(MainWindow, CodeToolsAndDeduplication)
{
    // Supports 1 and 3 have a reference, 1 and 4 have a barcode, and empty strings stand beside
    // NULL as "nothing". Support 3 already has a REF row and support 4 a UPC row, both with a null
    // code, which must not pass for an existing code. In titresupport the pair of title 7 and
    // support 1 occurs three times, as rows 10, 11 and 13.
    admin->exec(R"SQL(
        INSERT INTO supports (idsupport, nom, interprete, ref, codeean) VALUES
            (1, 'Album', 'Band', 'ABC', '3700000000011'), (2, 'Single', 'Band', '', NULL), (3, 'EP', 'Duo', 'DEF', ''),
            (4, 'Live', 'Trio', '', '3700000000028');
        INSERT INTO codes (idsupport, codetype, code) VALUES (3, 'REF', NULL), (4, 'UPC', NULL);
        INSERT INTO titresupport (idtitresupport, idtitre, idsupport) VALUES (10, 7, 1), (11, 7, 1), (12, 8, 1), (13, 7, 1);
    )SQL");
    start();
    // The second pass must find nothing left to add. If it inserted again, the aggregated lists
    // below would show repeated entries.
    for (int run = 0; run < 2; ++run) {
        FMain->aAddMissingRefs->trigger();
        FMain->aAddMissingEANUPC->trigger();
    }
    EXPECT_EQ(admin->selectValue("SELECT string_agg(idsupport || ':' || code, ',' ORDER BY idsupport) FROM codes "
                                 "WHERE codetype='REF' AND code IS NOT NULL").toString(),
              "1:ABC,3:DEF") << "added once, also beside a REF row whose code is null";
    EXPECT_EQ(admin->selectValue("SELECT string_agg(idsupport || ':' || code, ',' ORDER BY idsupport) FROM codes "
                                 "WHERE codetype='UPC' AND code IS NOT NULL").toString(),
              "1:3700000000011,4:3700000000028")
        << "added once, also beside a UPC row whose code is null";
    EXPECT_EQ(FMain->lastAlertText(), "Ajout effectué");

    // Cancelling the question must leave all four rows untouched before the same action is
    // confirmed.
    msgs.rec.answers = {ui::mrCancel};
    FMain->aDedoublonneTitreSupport->trigger();
    EXPECT_EQ(admin->selectValue("SELECT count(*) FROM titresupport").toInt(), 4);
    msgs.rec.answers = {ui::mrYes};
    FMain->aDedoublonneTitreSupport->trigger();
    // Of the three equal pairs the lowest id, 10, is kept, and 11 and 13 are deleted. Row 12 links
    // another title and stays.
    EXPECT_EQ(admin->selectValue("SELECT string_agg(idtitresupport::text, ',' ORDER BY idtitresupport) FROM "
                                 "titresupport").toString(),
              "10,12");
}

TEST_F(MainWindow, BulkImportStandsOrFallsAsAWhole)
{
    start();
    // The installed schema may bring import rows of its own, so the failed import is measured
    // against this count and not against zero.
    const int importsBefore = admin->selectValue("SELECT count(*) FROM imports").toInt();
    // The calls belong together in this order: Begin with the file and sheet names, one Row for
    // each line, then End with the importer's verdict. Passing false must discard the import
    // record as well as all its rows.
    FMain->BulkImportBegin(nullptr, "sheet.xlsx", "Feuil1");
    for (int i = 1; i <= 600; ++i)
        FMain->BulkImportRow(nullptr, i, QStringLiteral("{\"n\":%1}").arg(i));
    EXPECT_FALSE(FMain->BulkImportEnd(nullptr, false)) << "the importer failed on a row";
    EXPECT_EQ(admin->selectValue("SELECT count(*) FROM imports").toInt(), importsBefore);
    EXPECT_EQ(admin->selectValue("SELECT count(*) FROM bulkdata").toInt(), 0);

    // A new import of the same sheet directly after the failed one shows that nothing was left
    // open by it.
    FMain->BulkImportBegin(nullptr, "sheet.xlsx", "Feuil1");
    // In this literal \\t is a backslash followed by the letter t, which is a JSON escape. Loading
    // must store the two characters as they are and not turn them into a tab.
    for (int i = 1; i <= 3; ++i)
        FMain->BulkImportRow(nullptr, i, QStringLiteral("{\"name\":\"tab\\there\",\"n\":%1}").arg(i));
    EXPECT_TRUE(FMain->BulkImportEnd(nullptr, true));
    EXPECT_EQ(admin->selectValue("SELECT count(*) FROM imports WHERE type='BulkImport' AND filename='sheet.xlsx' "
                                 "AND tabname='Feuil1'").toInt(), 1);
    // The join counts only rows attached to an existing import, so the three rows must carry the
    // id of the record made by Begin.
    EXPECT_EQ(admin->selectValue("SELECT count(*) FROM bulkdata b JOIN imports i USING (idimport)").toInt(), 3);
    // Compared character by character, so a reformatted JSON text would fail as well. Row 2
    // carries n = 2, which also ties the row number to its data.
    EXPECT_EQ(admin->selectValue("SELECT data FROM bulkdata WHERE rownumber=2").toString(),
              "{\"name\":\"tab\\there\",\"n\":2}");
}

TEST_F(MainWindow, CreateTranslationsWritesTheMergeFile)
{
    admin->exec("DELETE FROM translations; INSERT INTO translations (language, context, token, translation) VALUES "
                "('en', 'decompte', 'Relevé', 'Statement'), ('en', 'decompte', 'Total', 'Total €')");
    start();
    QTemporaryDir out;
    // Writes directly to a given path over the program's own connection, without going through the
    // window's action.
    maintenance::WriteTranslationsFile(*DM->PgConnection1, out.filePath("translations.csv"));
    QFile f(out.filePath("translations.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The header has to be at the very first byte, which rules out a byte order mark. The file is
    // opened without text mode, so the line ends are seen as written.
    EXPECT_TRUE(bytes.startsWith("language\tcontext\ttoken\ttranslation\r\n"));
    // The single byte E9 is é in Windows-1252; UTF-8 would need two bytes there.
    EXPECT_TRUE(bytes.contains("en\tdecompte\tRelev\xe9\tStatement\r\n")) << "Windows-1252, no BOM";
    // The euro sign is byte 80 in Windows-1252 and does not exist in Latin-1, so this line tells
    // the two encodings apart.
    EXPECT_TRUE(bytes.contains("Total \x80\r\n"));
}

// ---- the windows the application registers

TEST_F(MainWindow, RegisteredWindowsEnableTheirActionsAndOpenTheRightWay)
{
    start();
    // The same list is checked before and after the registration. An action that was enabled all
    // along, or one whose class is registered under another name, is found either way.
    const QList<QAction *> registered{FMain->aBackup,           FMain->aRestoreDB,          FMain->aCheckUpdate,
                                      FMain->aMantis,           FMain->aImportTitresBelieve, FMain->aImportBenefPellam,
                                      FMain->aImportTitres,     FMain->aImportTitresSPPF,    FMain->aImportProvisions,
                                      FMain->aBulkImport,       FMain->aListeTitres,         FMain->aListeSupports,
                                      FMain->aListeAD,          FMain->aListeProjets,        FMain->AListeContrats,
                                      FMain->aListeBenef,       FMain->aListeVentes,         FMain->aListeAnnuaire};
    for (QAction *a : registered)
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString() << " before the registrations";
    RegisterApplicationWindows();
    for (QAction *a : registered)
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(FMain->bsVersion->isEnabled()) << "the version item runs the update check";

    // Backup and restore: one window each, however many clicks.
    FMain->aBackup->trigger();
    FMain->aBackup->trigger();
    FMain->aRestoreDB->trigger();
    FMain->aRestoreDB->trigger();
    EXPECT_EQ(windowsOf("TFBackup"), 1);
    EXPECT_EQ(windowsOf("TFRestore"), 1);
    // The total confirms the two counts above: both windows are inside the main window's area and
    // no further frame was created by the second clicks.
    EXPECT_EQ(FMain->MdiArea->subWindowList().size(), 2) << "child windows of the main window";

    // The catalogue import: one child window however many clicks; the provisions dialog modal,
    // owned by the main window.
    FMain->aImportTitresBelieve->trigger();
    FMain->aImportTitresBelieve->trigger();
    EXPECT_EQ(windowsOf("TFImportTitresBelieve"), 1);
    // Stays null if another dialog appears instead, so the comparison with FMain checks the class
    // as well as the owner.
    QWidget *provisionsOwner = nullptr;
    onNextModal([&](QWidget *w) {
        if (w->inherits("TFImportProvisions"))
            provisionsOwner = w->parentWidget();
    });
    FMain->aImportProvisions->trigger();
    EXPECT_EQ(provisionsOwner, FMain);

    // The update dialog: modal, on the running version; closing it keeps the program running.
    int dialogs = 0;
    QString current;
    // Armed again because each call serves a single dialog. The trigger returns once the dialog
    // has been rejected, and the captured values can then be read.
    onNextModal([&](QWidget *w) {
        if (auto *d = qobject_cast<TFUpgradeApp *>(w)) {
            ++dialogs;
            current = d->LCurrent->text();
        }
    });
    FMain->aCheckUpdate->trigger();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(current, ProgramVersion);
    EXPECT_FALSE(FMain->isHidden() && FMain->isVisible());
    EXPECT_NE(FMain, nullptr);

    // The issue ticket with a stored token: a modal dialog owned by the main window.
    WriteUserConfigValue("MantisToken", EncipherText("tok-9"));
    QString title;
    QWidget *owner = nullptr;
    onNextModal([&](QWidget *w) {
        if (qobject_cast<TFMantis *>(w)) {
            title = w->windowTitle();
            owner = w->parentWidget();
        }
    });
    FMain->aMantis->trigger();
    EXPECT_EQ(title, "Créer un ticket Mantis - Tarsel 8");
    EXPECT_EQ(owner, FMain);
    EXPECT_TRUE(QApplication::activeModalWidget() == nullptr) << "freed after closing";
}

TEST_F(MainWindow, MissingMantisTokenLinksToTheTrackersTokenPage)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("tarsel.ini");
    ASSERT_TRUE(writeFile(ini, "[mantis]\nissuesurl=https://tracker.example.test/mantis/api/rest/issues\n"));
    // Set before start() so that the address is in place from the beginning. TearDown clears it
    // again for the next test.
    SetInstallSettingsFile(ini);
    start();
    RegisterApplicationWindows();
    QString html;
    onNextModal([&html](QWidget *w) {
        if (auto *m = qobject_cast<TFBrellShowMessage *>(w))
            html = m->Label1->text();
    });
    // No token is stored in this test's registry folder, so the action ends in the notice even
    // though the ticket window is registered.
    FMain->aMantis->trigger();
    // The apostrophe may arrive as it is or as an HTML entity; both read the same to the user.
    EXPECT_TRUE(html.startsWith("Vous devez configurer un jeton d&#x27;API pour Mantis. ")
                || html.startsWith("Vous devez configurer un jeton d'API pour Mantis. "))
        << html.toStdString();
    // The link is derived from the configured issues address: the ending api/rest/issues gives way
    // to api_tokens_page.php and the mantis folder before it is kept.
    EXPECT_TRUE(html.contains("<a href=\"https://tracker.example.test/mantis/api_tokens_page.php\">Cet article pourrait "
                              "vous intéresser</a>"))
        << html.toStdString();
    EXPECT_EQ(TFMain::MantisTokenHelpUrl(), "https://tracker.example.test/mantis/api_tokens_page.php");
}

// The update lookup at creation: only when the configuration asks; a failing service is reported
// once and announces nothing.
TEST_F(MainWindow, UpdateLookupAtCreation)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("tarsel.ini");
    // Nothing listens on port 9 of the loopback: the lookup fails at once.
    ASSERT_TRUE(writeFile(ini, "[update]\nbaseurl=https://127.0.0.1:9/dl/\n"));
    SetInstallSettingsFile(ini);

    admin->exec("UPDATE config SET checkautoupdate=false");
    // The show sequence is left out, so whatever is recorded here comes from the creation of the
    // window.
    start({}, false);
    EXPECT_TRUE(msgs.rec.texts().isEmpty()) << "no lookup without CheckAutoUpdate";
    EXPECT_EQ(FMain->bsVersion->text(), ProgramVersion);
    EXPECT_TRUE(FMain->lastAlertTitle().isEmpty());
    FreeStartupModules();

    // The modules were freed above, so the next start reads the changed configuration from the
    // database anew.
    admin->exec("UPDATE config SET checkautoupdate=true");
    ResetProgramGlobals();
    AppDir = QCoreApplication::applicationDirPath() + "/";
    start({}, false);
    // The failure is told once, with the address that was tried: the configured base followed by
    // "latest". The start still succeeds, as start() itself asserts.
    ASSERT_EQ(msgs.rec.texts().size(), 1) << msgs.rec.texts().join("|").toStdString();
    EXPECT_TRUE(msgs.rec.texts()[0].contains("https://127.0.0.1:9/dl/latest")) << msgs.rec.texts()[0].toStdString();
    EXPECT_EQ(FMain->bsVersion->text(), ProgramVersion);
    EXPECT_TRUE(FMain->lastAlertTitle().isEmpty()) << "nothing announced";
    EXPECT_FALSE(FMain->bsVersion->toolTip().contains("disponible"));
}

// A newer version on the (local) update service is announced at creation: the version item's hint
// and the notice; the same version announces nothing.
TEST_F(MainWindow, NewerVersionIsAnnouncedAtCreation)
{
    if (!peers::pythonHas("ssl")) {
        // On a developer's machine a missing ssl module only skips the test. On the build server
        // it is an error, so the test cannot drop out there unnoticed.
        if (qEnvironmentVariable("CI") == "true")
            FAIL() << "/usr/bin/python3 without ssl: no local update service";
        GTEST_SKIP() << "/usr/bin/python3 without ssl: no local update service";
    }
    QTemporaryDir dir;
    peers::TestCerts certs;
    QString error;
    ASSERT_TRUE(peers::makeCerts(dir.path(), certs, &error)) << error.toStdString();
    const QString root = dir.filePath("root");
    // The folder below the served root matches the path in the base address, so a request for
    // "latest" under it finds the file written later.
    QDir().mkpath(root + "/dl");
    peers::Peer server;
    ASSERT_TRUE(server.start("update_peer.py",
                             {"--cert", certs.serverCert, "--key", certs.serverKey, "--root", root, "--outdir",
                              dir.path()},
                             &error))
        << error.toStdString();
    // Written only now because the port is known once the server runs. The CA file lets the
    // program verify the test certificate, which no system store knows.
    const QString ini = dir.filePath("tarsel.ini");
    ASSERT_TRUE(writeFile(ini, QStringLiteral("[update]\nbaseurl=https://127.0.0.1:%1/dl/\n[https]\ncafile=%2\n")
                                   .arg(server.port())
                                   .arg(certs.caFile)
                                   .toUtf8()));
    SetInstallSettingsFile(ini);
    admin->exec("UPDATE config SET checkautoupdate=true");

    // The leading spaces and the carriage return are deliberate: the announced version must be
    // 99.0.1 without them. The installer's name after the tab must not show up in the notice.
    ASSERT_TRUE(writeFile(root + "/dl/latest", "  99.0.1\tTarsel Setup 99.0.1.exe\r\n"));
    start({}, false);
    EXPECT_TRUE(msgs.rec.texts().isEmpty()) << msgs.rec.texts().join("|").toStdString();
    // The item goes on showing the running version; the news is only in its hint and in the
    // notice.
    EXPECT_EQ(FMain->bsVersion->text(), ProgramVersion);
    EXPECT_EQ(FMain->bsVersion->toolTip(), "Version 99.0.1 disponible");
    EXPECT_EQ(FMain->lastAlertTitle(), "Nouvelle version");
    EXPECT_EQ(FMain->lastAlertText(), "Version 99.0.1 disponible");
    FreeStartupModules();

    // The file is replaced by one that names the running version, and the restart creates a new
    // window, so the notice of the first start cannot be mistaken for a new one.
    ASSERT_TRUE(writeFile(root + "/dl/latest", (ProgramVersion + "\tsetup.exe\n").toUtf8()));
    ResetProgramGlobals();
    AppDir = QCoreApplication::applicationDirPath() + "/";
    start({}, false);
    EXPECT_TRUE(FMain->lastAlertTitle().isEmpty()) << "the running version is not announced";
}

// ---- the ribbon in the window

// The buttons of the current page that are on screen draw their whole caption inside the page.
void expectWholeCaptions(ui::TRibbonPage *page)
{
    // Buttons that are not on screen, for instance those of a collapsed group, and buttons without
    // a caption have nothing to measure and are passed over.
    for (QToolButton *b : page->findChildren<QToolButton *>()) {
        if (!b->isVisible() || b->text().isEmpty())
            continue;
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_GE(b->width(), b->sizeHint().width()) << "narrower than its caption";
        // Room taken by the icon when the caption stands beside it: the icon's width and 8 pixels
        // of spacing. With the caption below the icon nothing is deducted.
        const int beside = b->toolButtonStyle() == Qt::ToolButtonTextBesideIcon ? b->iconSize().width() + 8 : 0;
        // A caption may be broken over two lines, and each line has to fit by itself; measuring
        // the whole text at once would ask for too much width.
        for (const QString &line : b->text().split('\n'))
            EXPECT_LE(b->fontMetrics().horizontalAdvance(line) + beside, b->width());
        // The button lies in a group and not directly in the page, so its position is translated
        // before the comparison. contains() requires all four edges to be inside.
        const QRect r(b->mapTo(page, QPoint(0, 0)), b->size());
        EXPECT_TRUE(page->rect().contains(r)) << "cut by the window's edge";
    }
}

// After Fusion -> Windows -> Fusion every disabled ribbon action was drawn as enabled, and the named
// palettes gave disabled texts the enabled colour: a disabled button's caption must differ from the
// same button enabled, in every palette.
TEST_F(MainWindow, DisabledActionsStayDrawnDisabledAfterAStyleRoundTrip)
{
    if (!TFMain::SkinNames().contains("Windows", Qt::CaseInsensitive))
        GTEST_SKIP() << "no Windows style";
    start();
    // The size set next must be the one in effect, so a maximised state is removed first.
    FMain->setWindowState(Qt::WindowNoState);
    FMain->resize(1280, 800);
    FMain->show();
    FMain->dxRibbon1->setCurrentIndex(0);
    QToolButton *button = nullptr;
    for (QToolButton *b : FMain->dxRibbon1->findChildren<QToolButton *>())
        if (b->defaultAction() == FMain->aListeBenef)
            button = b;
    ASSERT_TRUE(button);
    // This test does not register the application's windows, and that is what keeps the action
    // disabled. Registering them here would remove its starting condition.
    ASSERT_FALSE(FMain->aListeBenef->isEnabled()) << "its window is not registered here";
    // The caption only: the icon's disabled form differs anyway.
    auto caption = [button] {
        QCoreApplication::processEvents();
        const QSize icon = button->iconSize();
        // The height tells which of the two layouts the button has. With a 32-pixel icon, anything
        // taller than 44 counts as large and the caption is taken from 3 + 32 + 2 = 37 downwards.
        // With a 16-pixel icon in a small button it is taken from 4 + 16 + 4 = 24 to the right.
        if (button->height() > icon.height() + 12) { // large: the caption under the icon
            const int top = 3 + icon.height() + 2;
            return button->grab(QRect(0, top, button->width(), button->height() - top)).toImage();
        }
        const int left = 4 + icon.width() + 4; // small: the caption beside it
        return button->grab(QRect(left, 0, button->width() - left, button->height())).toImage();
    };
    FMain->ApplySkin("Fusion", "Standard");
    QCoreApplication::processEvents();
    // Reference picture of the ribbon under Fusion with its standard palette, taken before any
    // change to the Windows style.
    const QImage ribbonBefore = FMain->dxRibbon1->grab().toImage();
    for (const QString &palette : TFMain::PaletteNames("Fusion")) {
        SCOPED_TRACE(palette.toStdString());
        // Each palette begins from the same state, so its result does not depend on the palette
        // tried before it.
        FMain->ApplySkin("Fusion", "Standard");
        FMain->ApplySkin("Windows", "Standard");
        FMain->ApplySkin("Fusion", palette);
        // Only the standard palette can be compared with the reference picture; the others have
        // different colours.
        if (palette == "Standard") {
            QCoreApplication::processEvents();
            EXPECT_EQ(FMain->dxRibbon1->grab().toImage(), ribbonBefore)
                << "tabs and buttons drawn by Fusion again, not by the style left";
        }
        EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
        EXPECT_NE(QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText),
                  QApplication::palette().color(QPalette::Active, QPalette::ButtonText));
        // Application palette and button palette are compared for both states, because a widget
        // can keep colours of its own after a style change while the application's are already
        // right.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled})
            for (QPalette::ColorRole role : {QPalette::Button, QPalette::ButtonText, QPalette::Base})
                EXPECT_EQ(button->palette().color(group, role), QApplication::palette().color(group, role))
                    << "the ribbon takes the palette: group " << group << " role " << role;
        // Same button, same palette, only the state changes. Going back to disabled and getting
        // the first picture again shows that the difference comes from the state and not from
        // chance in the drawing.
        const QImage disabled = caption();
        FMain->aListeBenef->setEnabled(true);
        const QImage enabled = caption();
        FMain->aListeBenef->setEnabled(false);
        EXPECT_NE(disabled, enabled);
        EXPECT_EQ(caption(), disabled);
    }
    // Style and palette belong to the application and would otherwise be carried into the tests
    // that follow.
    FMain->ApplySkin("Fusion", "Standard");
}

TEST_F(MainWindow, RibbonFitsTheWindow)
{
    start();
    RegisterApplicationWindows();
    FMain->setWindowState(Qt::WindowNoState);
    FMain->show();
    // The captions differ in length between the languages, so a layout that fits in one says
    // nothing about the other.
    for (const char *lang : {"fr", "en"}) {
        SCOPED_TRACE(lang);
        FMain->SetInterfaceLanguage(lang);
        FMain->resize(1280, 800);
        for (int index = 0; index < 2; ++index) {
            FMain->dxRibbon1->setCurrentIndex(index);
            QCoreApplication::processEvents();
            ui::TRibbonPage *page = FMain->dxRibbon1->page(index);
            // A page wider than the window would pass the caption checks while its right end is
            // cut off, so the widths are compared first.
            EXPECT_EQ(page->width(), FMain->width());
            EXPECT_FALSE(page->isScrollable()) << "fits at 1280 pixels";
            expectWholeCaptions(page);
        }

        // The window shrinks while the ribbon exists, so the groups have to be laid out again from
        // the wide arrangement of the loop above.
        FMain->resize(800, 600);
        FMain->dxRibbon1->setCurrentIndex(0);
        QCoreApplication::processEvents();
        ui::TRibbonPage *page = FMain->dxRibbon1->page(0);
        expectWholeCaptions(page);
        bool collapsed = false;
        for (ui::TRibbonGroup *g : page->groups()) {
            // A group is hidden when it has no tool to show; there is nothing to look for in it.
            if (g->isHidden())
                continue;
            SCOPED_TRACE(g->title().toStdString());
            // Where the group's buttons are searched: in the group itself, or in its drop-down
            // once it is collapsed.
            QWidget *holder = g;
            if (g->reduction() == ui::TRibbonGroup::Reduction::Collapsed) {
                collapsed = true;
                const QRect r(g->collapsedButton()->mapTo(page, QPoint(0, 0)), g->collapsedButton()->size());
                EXPECT_TRUE(page->rect().contains(r));
                // Opened by a click as the user would do it. The events are processed so that the
                // drop-down is laid out and visible before its buttons are measured.
                g->collapsedButton()->click();
                QCoreApplication::processEvents();
                ASSERT_TRUE(g->popup() && g->popup()->isVisible());
                holder = g->popup();
            }
            // Every command of the group is on a button on screen.
            for (QAction *a : g->visibleActions()) {
                bool onScreen = false;
                // One button that is visible and at least as wide as its size hint is enough. This
                // goes through the actions and not the buttons, so a command that lost its button
                // is noticed too.
                for (QToolButton *b : holder->findChildren<QToolButton *>())
                    onScreen = onScreen || (b->defaultAction() == a && b->isVisible() && b->width() >= b->sizeHint().width());
                EXPECT_TRUE(onScreen) << a->text().toStdString();
            }
            // Closed before the next group is tried, so that only one drop-down is open at a time.
            g->hidePopup();
        }
        // Guards the loop above: if no group collapsed at this width, the drop-downs would never
        // have been examined. The page also has to manage by collapsing alone, without scrolling.
        EXPECT_TRUE(collapsed) << "groups collapse at 800 pixels";
        EXPECT_FALSE(page->isScrollable());
    }
    // The backup action reached from a collapsed group opens its window once.
    FMain->dxRibbon1->setCurrentIndex(1);
    QCoreApplication::processEvents();
    FMain->aBackup->trigger();
    FMain->aBackup->trigger();
    EXPECT_EQ(windowsOf("TFBackup"), 1);
}

} // namespace
