// The statements wizard driven as a user would, on the computation's fixture: the period shortcuts
// through their buttons, "Tous"/"Aucun" under a filter, the Next rule on the pages a real run shows,
// and Back from the error page.
#include "app/Registrations.h"
#include "foundation/AskDialogs.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/MainWindow.h"
#include "foundation/WindowRegistry.h"
#include "platform/grid/GridEditing.h"
#include "platform/grid/GridEditors.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "platform/text/Currency.h"
#include "statements/Decomptes.h"
#include "statements/SummaryGroups.h"
#include "tests/statements/engine/EngineSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTableView>
#include <QTimer>

namespace {

// "1 234,50" (the grid's display) as "1234.5"; empty stays empty.
QString normalisedAmount(QString shown)
{
    shown.remove(QChar(0x00A0)).remove(QChar(0x202F)).remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
    return engine::normalised(shown);
}

class DecomptesWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        ASSERT_TRUE(home.isValid());
        registry::setRootFolder(home.path() + "/Brell");
        db = std::make_unique<testdb::TestDatabase>();
        {
            engine::Session s(db->conninfo());
            schemainstall::exec(s.get(), schemainstall::readFile(engine::fixturePath()), QStringLiteral("fixture.sql"));
        }
        ResetProgramGlobals();
        AppDir = QCoreApplication::applicationDirPath() + "/";
        TStartupOptions o;
        o.arguments = QStringList{"db=" + db->name(), "srv=" + db->host(), "port=" + QString::number(db->port()),
                                  "user=" + db->user()};
        ASSERT_TRUE(RunStartup(o).mainWindowCreated) << msgs.rec.texts().join("|").toStdString();
        FMain->FormShow();
        RegisterApplicationWindows();
    }
    void TearDown() override
    {
        UnregisterWindows();
        FreeStartupModules();
        ResetProgramGlobals();
        registry::setRootFolder(QString());
        db.reset();
    }

    TFDecomptes *open()
    {
        EXPECT_TRUE(FMain->aStatements->isEnabled()) << "the registration enables the statements action";
        FMain->aStatements->trigger();
        QMdiSubWindow *sub = FMain->MdiArea->activeSubWindow();
        auto *w = sub ? qobject_cast<TFDecomptes *>(sub->widget()) : nullptr;
        EXPECT_NE(w, nullptr) << msgs.rec.texts().join("|").toStdString();
        return w;
    }

    // Events processed until the computation ends (a minute at most).
    static void waitForRun(TFDecomptes *w)
    {
        QDeadlineTimer deadline(60000);
        while (w->run().isRunning() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    static int rowOf(TFDecomptes *w, int idbeneficiaire)
    {
        for (int r = 0; r < w->qPreBenef->recordCount(); ++r)
            if (w->qPreBenef->value(r, "idbeneficiaire").toInt() == idbeneficiaire)
                return r;
        return -1;
    }
    static QList<int> ticked(TFDecomptes *w)
    {
        QList<int> ids;
        for (int r = 0; r < w->qPreBenef->recordCount(); ++r)
            if (w->qPreBenef->value(r, "selection").toBool())
                ids << w->qPreBenef->value(r, "idbeneficiaire").toInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    QTemporaryDir home;
    ui::ScopedRecordingMessages msgs;
    std::unique_ptr<testdb::TestDatabase> db;
};

// A shortcut that took the wrong quarter or year at a boundary month would put a whole quarter of
// sales in the wrong statement; both dates are set even where the start date is disabled.
TEST_F(DecomptesWindow, PeriodShortcutsForEveryMonthAcrossTheYearBoundary)
{
    TFDecomptes *w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->rbPrintFromLastClosure->isChecked());
    EXPECT_FALSE(w->EDateMin->isEnabled());
    struct Case
    {
        int month;
        QDate qStart, qEnd, sStart, sEnd;
    };
    const Case cases[] = {
        {1, {2024, 10, 1}, {2024, 12, 31}, {2024, 7, 1}, {2024, 12, 31}},
        {2, {2024, 10, 1}, {2024, 12, 31}, {2024, 7, 1}, {2024, 12, 31}},
        {3, {2024, 10, 1}, {2024, 12, 31}, {2024, 7, 1}, {2024, 12, 31}},
        {4, {2025, 1, 1}, {2025, 3, 31}, {2024, 7, 1}, {2024, 12, 31}},
        {5, {2025, 1, 1}, {2025, 3, 31}, {2024, 7, 1}, {2024, 12, 31}},
        {6, {2025, 1, 1}, {2025, 3, 31}, {2024, 7, 1}, {2024, 12, 31}},
        {7, {2025, 4, 1}, {2025, 6, 30}, {2025, 1, 1}, {2025, 6, 30}},
        {8, {2025, 4, 1}, {2025, 6, 30}, {2025, 1, 1}, {2025, 6, 30}},
        {9, {2025, 4, 1}, {2025, 6, 30}, {2025, 1, 1}, {2025, 6, 30}},
        {10, {2025, 7, 1}, {2025, 9, 30}, {2025, 1, 1}, {2025, 6, 30}},
        {11, {2025, 7, 1}, {2025, 9, 30}, {2025, 1, 1}, {2025, 6, 30}},
        {12, {2025, 7, 1}, {2025, 9, 30}, {2025, 1, 1}, {2025, 6, 30}},
    };
    for (const Case &c : cases) {
        const QDate today(2025, c.month, c.month == 7 ? 1 : 15);
        w->Today = [today] { return today; };
        w->BLastQuarter->click();
        EXPECT_EQ(w->EDateMin->date(), c.qStart) << "quarter, month " << c.month;
        EXPECT_EQ(w->EDateMax->date(), c.qEnd) << "quarter, month " << c.month;
        w->BLastSemester->click();
        EXPECT_EQ(w->EDateMin->date(), c.sStart) << "semester, month " << c.month;
        EXPECT_EQ(w->EDateMax->date(), c.sEnd) << "semester, month " << c.month;
    }
    // The any-period mode enables the start date; the mode of the last closing disables it again.
    w->rbRecalculate->click();
    EXPECT_TRUE(w->EDateMin->isEnabled());
    w->rbPrintFromLastClosure->click();
    EXPECT_FALSE(w->EDateMin->isEnabled());
}

// "Tous" under a filter must not tick beneficiaries the user cannot see (they would be computed and
// closed unseen); "Aucun" must untick hidden ones too, or they would be computed silently.
TEST_F(DecomptesWindow, AllTicksOnlyFilteredRowsNoneUnticksHiddenOnes)
{
    TFDecomptes *w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_GE(w->qPreBenef->recordCount(), 3);
    EXPECT_TRUE(ticked(w).isEmpty()) << "every row starts unticked";
    EXPECT_TRUE(w->bNext->isEnabled());

    w->EPreFilter->setText(QStringLiteral("BRUNO"));
    w->BPreAll->click();
    EXPECT_EQ(ticked(w), QList<int>{2});

    w->EPreFilter->clear();
    w->qPreBenef->setValue(rowOf(w, 3), "selection", true);
    w->EPreFilter->setText(QStringLiteral("chloé"));
    ASSERT_TRUE(w->VPreBenef->isRowHidden(rowOf(w, 2)));
    EXPECT_EQ(w->ChosenBeneficiaries(), (QList<int>{2, 3})) << "hidden ticked rows are still chosen";
    w->BPreNone->click();
    EXPECT_TRUE(ticked(w).isEmpty());

    // "Sélection" adds the selected rows and keeps the other ticks.
    w->EPreFilter->clear();
    w->qPreBenef->setValue(rowOf(w, 4), "selection", true);
    w->VPreBenef->selectRow(rowOf(w, 5));
    w->BPreSelected->click();
    EXPECT_EQ(ticked(w), (QList<int>{4, 5}));
}

// Next on every page a real run walks through: the summary needs a ticked row; Back from the error
// page goes to the summary and hides the error page again.
TEST_F(DecomptesWindow, NextRuleOnTheRunPagesAndBackFromTheErrorPage)
{
    TFDecomptes *w = open();
    ASSERT_NE(w, nullptr);
    w->EDateMax->setDate(QDate(2025, 3, 31));
    w->qPreBenef->setValue(rowOf(w, 2), "selection", true);
    w->qPreBenef->setValue(rowOf(w, 3), "selection", true);
    w->bNext->click();
    EXPECT_TRUE(w->isPageShown(TWizardPage::Progress));
    waitForRun(w);
    ASSERT_EQ(w->currentPage(), TWizardPage::Summary) << w->LStatus->text().toStdString();
    ASSERT_EQ(w->qBenef->recordCount(), 2);
    EXPECT_FALSE(w->isPageShown(TWizardPage::Progress));
    for (int r = 0; r < w->qBenef->recordCount(); ++r)
        EXPECT_EQ(w->qBenef->value(r, "paytext").toString(), QStringLiteral("Selon seuil"));

    EXPECT_FALSE(w->bNext->isEnabled()) << "no summary row ticked";
    w->BAll->click();
    EXPECT_TRUE(w->bNext->isEnabled());
    w->BNone->click();
    EXPECT_FALSE(w->bNext->isEnabled());
    w->qBenef->editValue(0, 0, true); // a tick by hand
    EXPECT_TRUE(w->bNext->isEnabled());

    // "Payer" on one row changes that row only.
    w->SetPayChoice(1, 1);
    EXPECT_EQ(w->qBenef->value(1, "paytext").toString(), QStringLiteral("Payer"));
    EXPECT_EQ(w->qBenef->value(0, "paytext").toString(), QStringLiteral("Selon seuil"));

    w->bNext->click();
    EXPECT_EQ(w->currentPage(), TWizardPage::Actions);
    w->bBack->click();
    EXPECT_EQ(w->currentPage(), TWizardPage::Summary);

    DM->PgConnection1->exec(QStringLiteral("INSERT INTO tmperrors (idcontrat, typ, msg) VALUES (NULL, 'TST', 'essai')"));
    w->ShowErrorsClick();
    EXPECT_EQ(w->currentPage(), TWizardPage::Errors);
    EXPECT_TRUE(w->isPageShown(TWizardPage::Errors));
    EXPECT_GE(w->qErrors->rowCount(), 1);
    w->OpenErrorCell(0, QStringLiteral("Titre")); // no title: opens nothing
    w->bBack->click();
    EXPECT_EQ(w->currentPage(), TWizardPage::Summary);
    EXPECT_FALSE(w->isPageShown(TWizardPage::Errors));
    EXPECT_TRUE(w->bShowErrors->isVisibleTo(w)) << "the error button follows tmperrors";

    w->DebugClick();
    EXPECT_EQ(w->currentPage(), TWizardPage::Debug);
    w->bBack->click();
    EXPECT_EQ(w->currentPage(), TWizardPage::Summary);
    EXPECT_FALSE(w->isPageShown(TWizardPage::Debug));
}

// The summary: one row per beneficiary and issuing company, under a caption per company (by company
// name, then beneficiary name), each company's footer counting its ticked rows and summing its gross;
// the pay buttons act on the focused row's own summary row, never on a caption or footer.
TEST_F(DecomptesWindow, SummaryGroupedByCompanyWithFooters)
{
    TFDecomptes *w = open();
    ASSERT_NE(w, nullptr);
    w->EDateMax->setDate(QDate(2025, 3, 31));
    w->qPreBenef->setValue(rowOf(w, 1), "selection", true);
    w->qPreBenef->setValue(rowOf(w, 2), "selection", true);
    w->bNext->click();
    waitForRun(w);
    ASSERT_EQ(w->currentPage(), TWizardPage::Summary) << w->LStatus->text().toStdString();
    ASSERT_EQ(w->qBenef->recordCount(), 3);

    TSummaryGroupModel *g = w->summaryGroups;
    const int nom = w->qBenef->columnOf("nom"), brut = w->qBenef->columnOf("brut");
    const auto cell = [&](int row, int col) { return g->data(g->index(row, col)).toString(); };
    struct Shown
    {
        TSummaryGroupModel::RowKind kind;
        QString first, brut; // caption or name; gross or footer sum
    };
    const auto expectShown = [&](const QList<Shown> &rows) {
        ASSERT_EQ(g->rowCount(), rows.size());
        for (int r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(g->rowKind(r), rows[r].kind);
            if (rows[r].kind == TSummaryGroupModel::GroupRow) {
                EXPECT_EQ(cell(r, 0), rows[r].first);
            } else {
                EXPECT_EQ(cell(r, nom), rows[r].first.isEmpty() ? cell(r, nom) : rows[r].first);
                EXPECT_EQ(normalisedAmount(cell(r, brut)), rows[r].brut);
            }
        }
    };
    using K = TSummaryGroupModel;
    expectShown({{K::GroupRow, "Société : Label Deux", ""}, {K::DataRow, "Alice Prod", "10"}, {K::FooterRow, "", "10"},
                 {K::GroupRow, "Société : Label Un", ""}, {K::DataRow, "Alice Prod", "90"}, {K::DataRow, "Bruno Martin", "10.01"},
                 {K::FooterRow, "", "100.01"}});
    EXPECT_TRUE(w->VResume->isColumnHidden(w->qBenef->columnOf("nomsociete"))) << "the company is the grouping";
    EXPECT_EQ(w->VResume->columnSpan(0, 0), g->columnCount()) << "a caption spans the row";

    // A tick counts in its company's footer and in the grid's footer only.
    const int checked = w->qBenef->columnOf("checked");
    ASSERT_TRUE(g->setData(g->index(5, checked), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(w->qBenef->value(2, "checked").toBool());
    EXPECT_EQ(cell(6, checked), "1");
    EXPECT_EQ(cell(2, checked), "0");
    EXPECT_TRUE(w->lSummaryTotals->text().startsWith("Sélect. : 1")) << w->lSummaryTotals->text().toStdString();
    EXPECT_TRUE(w->bNext->isEnabled());
    EXPECT_FALSE(g->setData(g->index(3, checked), Qt::Checked, Qt::CheckStateRole)) << "a caption is no row";

    w->VResume->setCurrentIndex(g->index(5, nom));
    w->BPayPayer->click();
    EXPECT_EQ(w->qBenef->value(2, "paytext").toString(), QStringLiteral("Payer"));
    w->VResume->setCurrentIndex(g->index(3, 0));
    w->BPayNon->click();
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(w->qBenef->value(r, "paytext").toString(), QStringLiteral("Selon seuil")) << r;
}

// Postponing moves exactly the sales of the selected error rows, and a selected row without a sale
// stops the postponement before anything is written.
TEST_F(DecomptesWindow, PostponingMovesTheSelectedSalesOnly)
{
    const pg::PgResult sales = DM->PgConnection1->exec(QStringLiteral("SELECT idvente FROM ventes ORDER BY idvente LIMIT 4"));
    ASSERT_EQ(sales.rowCount(), 4);
    QList<int> ids;
    for (int i = 0; i < 4; ++i) {
        ids << sales.value(i, 0).toInt();
        DM->PgConnection1->exec(QStringLiteral("INSERT INTO tmperrors (idvente, typ, msg) VALUES (:id, 'TST', 'essai')"),
                                {{QStringLiteral("id"), ids.last()}});
    }
    DM->PgConnection1->exec(QStringLiteral("INSERT INTO tmperrors (idvente, typ, msg) VALUES (NULL, 'TST', 'sans vente')"));
    TFDecomptes *w = open();
    ASSERT_NE(w, nullptr);
    w->ShowErrorsClick();
    ASSERT_EQ(w->qErrors->rowCount(), 5);
    const auto rowOfSale = [&](int idvente) {
        for (int r = 0; r < w->qErrors->rowCount(); ++r)
            if (w->qErrors->item(r, 0)->data(Qt::UserRole).toInt() == idvente && !w->qErrors->item(r, 0)->data(Qt::UserRole).isNull())
                return r;
        return -1;
    };
    const auto select = [&](const QList<int> &rows) {
        w->vErrors->clearSelection();
        for (int r : rows)
            w->vErrors->selectionModel()->select(w->qErrors->index(r, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    const auto answerDate = [](const QDate &d) {
        QTimer::singleShot(0, [d] {
            auto *dlg = qobject_cast<TFAskDate *>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Report de ventes"));
            dlg->EDate->setValue(d);
            dlg->accept();
        });
    };
    const auto datesOf = [&] {
        QStringList out;
        for (int id : ids)
            out << DM->PgConnection1->selectValue(QStringLiteral("SELECT datevente FROM ventes WHERE idvente = :id"),
                                                  {{QStringLiteral("id"), id}}).toDate().toString(Qt::ISODate);
        return out;
    };
    const QStringList before = datesOf();

    select({});
    w->PostponeSales();
    EXPECT_TRUE(msgs.rec.texts().contains(QStringLiteral("Vous devez sélectionner au moins une ligne")));

    int withoutSale = -1;
    for (int r = 0; r < w->qErrors->rowCount(); ++r)
        if (w->qErrors->item(r, 0)->data(Qt::UserRole).isNull())
            withoutSale = r;
    ASSERT_GE(withoutSale, 0);
    select({rowOfSale(ids[0]), withoutSale});
    EXPECT_THROW(w->PostponeSales(), EConvertError);
    EXPECT_EQ(datesOf(), before);

    select({rowOfSale(ids[0]), rowOfSale(ids[1]), rowOfSale(ids[2])});
    answerDate(QDate(2025, 1, 31));
    w->PostponeSales();
    const QStringList after = datesOf();
    EXPECT_EQ(after.mid(0, 3), (QStringList{"2025-01-31", "2025-01-31", "2025-01-31"}));
    EXPECT_EQ(after[3], before[3]) << "an unselected sale stays";
}

// Closing the window while the computation runs: the run is cancelled and its thread joined, nothing
// is left running and nothing crashes; the run row is closed.
TEST_F(DecomptesWindow, ClosingMidRunLeavesNothingRunning)
{
    TFDecomptes *w = open();
    ASSERT_NE(w, nullptr);
    w->BPreAll->click();
    QPointer<TFDecomptes> guard(w);
    w->bNext->click();
    const int id = w->run().idCalculation();
    ASSERT_GT(id, 0);
    FMain->MdiArea->closeAllSubWindows();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull()) << "the window frees itself when closed";
    EXPECT_FALSE(DM->PgConnection1->selectValue(QStringLiteral("SELECT stopped FROM calculations WHERE idcalculation = :id"),
                                                {{QStringLiteral("id"), id}}).isNull());
}

// "Reload code" re-runs server code as the owner: only superusers and users allowed SQL see it, and its
// click goes through the one check of the statement-code file named by the database.
TEST_F(DecomptesWindow, ReloadCodeOnlyForSuperusersAndSqlUsersAndTheFileChecked)
{
    DM->PgConnection1->exec(QStringLiteral("INSERT INTO permissions (username, candosql) VALUES ('jeanne', true), ('paul', false)"));
    struct Case
    {
        bool superuser;
        QString user;
        bool shown;
    };
    const Case cases[] = {{true, "paul", true}, {false, "jeanne", true}, {false, "paul", false}, {false, "inconnu", false}};
    const bool superuser = IsSuperUser;
    const QString user = PgUser;
    for (const Case &c : cases) {
        IsSuperUser = c.superuser;
        PgUser = c.user;
        TFDecomptes w;
        EXPECT_EQ(!w.bReloadCode->isHidden(), c.shown) << c.user.toStdString() << (c.superuser ? " superuser" : "");
    }
    IsSuperUser = superuser;
    PgUser = user;

    DM->PgConnection1->exec(QStringLiteral("UPDATE config SET statementsversion = '../decomptes-1.0.sql'"));
    TFDecomptes *w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->bReloadCode->isHidden());
    const qsizetype before = msgs.rec.shown.size();
    w->bReloadCode->click();
    QStringList after = msgs.rec.texts().mid(before);
    EXPECT_TRUE(std::any_of(after.cbegin(), after.cend(), [](const QString &t) { return t.contains(QStringLiteral("« ../decomptes-1.0.sql »")); }))
        << after.join("|").toStdString();
}

// With no beneficiary under an active contract there is nothing to compute: Next stays disabled.
TEST_F(DecomptesWindow, EmptyPreselectionKeepsNextDisabled)
{
    DM->PgConnection1->exec(QStringLiteral("UPDATE contrats SET isactive = false"));
    TFDecomptes *w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->qPreBenef->recordCount(), 0);
    EXPECT_FALSE(w->bNext->isEnabled());
}

} // namespace
