// The release window under the offscreen platform: a new release keeps its other tabs and castings
// actions off until its first post; the close question's Cancel keeps the window and No loses the
// edit; contracts and box-set content dropped on the window; the Delete key on the castings asks
// before detaching; the sales filter of a caller; the windows it opens and the castings summary
// hook; the program's record opener reaches the window.

#include "app/Registrations.h"
#include "catalogue/FicheSupport.h"
#include "foundation/DataModule.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowRegistry.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/GridFooter.h"
#include "platform/grid/RecordWindow.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "platform/ui/ReportPreview.h"

#include "tests/catalogue/records/SchemaDb.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>

namespace {

class FicheSupportWindow : public SchemaDbTest
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        // Release 1 is cast under C1 (artist Léa Fontaine, through title 1); release 2 is not a box
        // set; C2, without an artist, is free.
        openSchemaDb(QStringLiteral(R"(
            INSERT INTO artists (idad, nom, prenom) VALUES (1, 'Fontaine', 'Léa');
            INSERT INTO contrats (idcontrat, numero, idad) VALUES (1, 'C1', 1), (2, 'C2', NULL);
            INSERT INTO supports (idsupport, nom, iscoffret) VALUES (1, 'S1', false), (2, 'S2', false);
            INSERT INTO titres (idtitre, nom) VALUES (1, 'T1');
            INSERT INTO titresupport (idtitre, idsupport) VALUES (1, 1);
            INSERT INTO titrecontrat (idtitre, idcontrat, ratio) VALUES (1, 1, 100);
            INSERT INTO castings (idcontrat, idsupport, proratan, proratad, nbtitres) VALUES (1, 1, 100, 100, 1);
            INSERT INTO ventes (idvente, idsupport, tors, qte, montant) VALUES (10, 1, 'S', 1, 1.1), (11, 1, 'S', 2, 2.2);
            SELECT fixsequence(t) FROM unnest(ARRAY['contrats', 'supports', 'titres', 'titresupport',
                                                    'titrecontrat', 'castings', 'ventes']) AS t;
        )"));
    }
    static std::unique_ptr<QMimeData> rows(const QStringList &columns, const QList<QVariantList> &values)
    {
        return std::unique_ptr<QMimeData>(grid::gridRowsMimeData(dragged(columns, values), QString()));
    }
};

} // namespace

// Before its first post a release has no key: every tab but "Généralités" and the castings actions
// that need the key stay off; the post turns them on and names the window.
TEST_F(FicheSupportWindow, NewReleaseOpensItsTabsAndCastingsOnceSaved)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheSupport> w = new TFFicheSupport(*conn, -1);
    w->show();
    for (int i = 1; i < w->LCOnglets->count(); ++i)
        EXPECT_FALSE(w->LCOnglets->isTabEnabled(i)) << i;
    for (QAction *a : {w->aRattacherContrat, w->aDetacherContrat, w->aRecalcParTitres})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(w->vCoffrets->isEnabled());

    w->logic().qSUP.setValue(QStringLiteral("nom"), QStringLiteral("Neuf"));
    w->logic().qSUP.setValue(QStringLiteral("iscoffret"), true);
    w->BSave->click();
    for (int i = 1; i < w->LCOnglets->count(); ++i)
        EXPECT_TRUE(w->LCOnglets->isTabEnabled(i)) << i;
    for (QAction *a : {w->aRattacherContrat, w->aDetacherContrat, w->aRecalcParTitres})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(w->vCoffrets->isEnabled());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Support Neuf"));
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("lIdSupport"))->text(), w->logic().idSupport().toString());
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral("|")).toStdString();
    delete w;
}

// Closing an edited release asks once: Cancel keeps the window and the edit, No closes it and
// writes nothing; Yes writes the edit.
TEST_F(FicheSupportWindow, CloseQuestionCancelKeepsTheWindowNoLosesTheEdit)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheSupport> w = new TFFicheSupport(*conn, 1);
    w->show();
    w->logic().qSUP.setValue(QStringLiteral("nom"), QStringLiteral("Perdu"));
    msgs.rec.answers = {ui::mrCancel};
    EXPECT_FALSE(w->close());
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(w->logic().qSUP.hasPendingChanges());
    msgs.rec.answers = {ui::mrNo};
    EXPECT_TRUE(w->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(msgs.rec.texts(), (QStringList{QStringLiteral("Enregistrer les modifications ?"),
                                             QStringLiteral("Enregistrer les modifications ?")}));
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT nom FROM supports WHERE idsupport = 1")).toString(), QStringLiteral("S1"));

    QPointer<TFFicheSupport> y = new TFFicheSupport(*conn, 1);
    y->show();
    y->logic().qSUP.setValue(QStringLiteral("nom"), QStringLiteral("Gardé"));
    msgs.rec.answers = {ui::mrYes};
    EXPECT_TRUE(y->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(conn->selectValue(QStringLiteral("SELECT nom FROM supports WHERE idsupport = 1")).toString(), QStringLiteral("Gardé"));
}

// Rows dragged onto the castings grid: titles are refused with the message; of two contracts the
// one already cast is named and skipped, the other cast with Null shares and shown.
TEST_F(FicheSupportWindow, DroppedContractsAreCastOnceAndOtherRowsRefused)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheSupport> w = new TFFicheSupport(*conn, 1);
    w->show();
    ASSERT_EQ(w->logic().qCAST.rowCount(), 1);
    EXPECT_FALSE(w->contractsDrop->accepts(rows({QStringLiteral("idtitre")}, {{1}}).get()));
    EXPECT_EQ(msgs.rec.texts(), QStringList{QStringLiteral("Vous devez faire glisser un contrat ici")});

    msgs.rec.shown.clear();
    auto contracts = rows({QStringLiteral("idcontrat"), QStringLiteral("numero")}, {{1, QStringLiteral("C1")}, {2, QStringLiteral("C2")}});
    ASSERT_TRUE(w->contractsDrop->accepts(contracts.get()));
    w->contractsDrop->drop(contracts.get(), false);
    EXPECT_EQ(msgs.rec.texts(), QStringList{QStringLiteral("Le contrat est déjà présent sur ce support.")});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idsupport = 1 AND idcontrat = 2 AND proratan IS NULL")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idsupport = 1")), 2);
    QAbstractItemModel *m = w->vCastings->view()->model();
    ASSERT_EQ(m->rowCount(), 2);
    // The artist column: the name, a space and the first name; nothing for a contract without artist.
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("C1"));
    EXPECT_EQ(m->index(0, 1).data().toString(), QStringLiteral("Fontaine Léa"));
    EXPECT_EQ(m->index(1, 0).data().toString(), QStringLiteral("C2"));
    EXPECT_EQ(m->index(1, 1).data().toString(), QString());
    delete w;
}

// Box-set content is refused, with its message, until the release is marked as a box set; then the
// dropped releases are its content.
TEST_F(FicheSupportWindow, BoxSetContentNeedsTheBoxSetTick)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheSupport> w = new TFFicheSupport(*conn, 1);
    w->show();
    auto release = rows({QStringLiteral("idsupport")}, {{2}});
    EXPECT_FALSE(w->boxSetDrop->accepts(release.get()));
    EXPECT_EQ(msgs.rec.texts(), QStringList{QStringLiteral("Vous devez cocher la case \"coffret\" pour lier des supports")});
    EXPECT_FALSE(w->vCoffrets->isEnabled());

    w->logic().qSUP.setValue(QStringLiteral("iscoffret"), true);
    EXPECT_TRUE(w->vCoffrets->isEnabled());
    w->BSave->click();
    ASSERT_TRUE(w->boxSetDrop->accepts(release.get()));
    w->boxSetDrop->drop(release.get(), false);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM coffrets WHERE idcoffret = 1 AND idsupport = 2")), 1);
    EXPECT_EQ(w->logic().qCoffrets.rowCount(), 1);
    delete w;
}

// The Delete key on the castings grid is "Détacher": No keeps the casting, Yes deletes it.
TEST_F(FicheSupportWindow, DeleteKeyOnTheCastingsAsksBeforeDetaching)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheSupport> w = new TFFicheSupport(*conn, 1);
    w->show();
    QTableView *view = w->vCastings->view();
    view->setCurrentIndex(view->model()->index(0, 2));
    auto press = [view] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(view, &key);
    };
    msgs.rec.answers = {ui::mrNo};
    press();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idsupport = 1")), 1);
    msgs.rec.answers = {ui::mrYes};
    press();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM castings WHERE idsupport = 1")), 0);
    EXPECT_EQ(msgs.rec.texts(), (QStringList{QStringLiteral("Voulez-vous détacher ce support du contrat ?"),
                                             QStringLiteral("Voulez-vous détacher ce support du contrat ?")}));
    delete w;
}

// A caller's sales filter shows only its sale once the "Ventes" tab reads the sales.
TEST_F(FicheSupportWindow, SalesFilterAppliesWhenTheSalesTabOpens)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheSupport> w = new TFFicheSupport(*conn, 1);
    w->show();
    w->setSalesFilter(11, QStringLiteral("Vente en erreur"));
    EXPECT_FALSE(w->logic().qVentes.isOpen());
    w->LCOnglets->setCurrentIndex(TFicheSupportLogic::tsVentes);
    ASSERT_EQ(w->logic().qVentes.rowCount(), 2);
    QList<qint64> shown;
    for (int r = 0; r < 2; ++r)
        if (!w->vVentes->view()->isRowHidden(r))
            shown << w->logic().qVentes.value(r, QStringLiteral("idvente")).toLongLong();
    EXPECT_EQ(shown, QList<qint64>{11});
    // The footer sums only the sale shown.
    EXPECT_EQ(w->vVentes->footerText(w->vVentes->model()->columnOf(QStringLiteral("qte"))), QStringLiteral("2"));
    EXPECT_EQ(w->vVentes->footerText(w->vVentes->model()->columnOf(QStringLiteral("montant"))), QStringLiteral("2,20"));
    w->setSalesFilter(QVariant(), QString());
    EXPECT_EQ(w->vVentes->footerText(w->vVentes->model()->columnOf(QStringLiteral("qte"))), QStringLiteral("3"));
    EXPECT_EQ(w->vVentes->footerText(w->vVentes->model()->columnOf(QStringLiteral("montant"))), QStringLiteral("3,30"));
    delete w;
}

// The footers follow the rows: a dropped contract adds to the castings' count and its Null share
// adds nothing to the sum; the titles' count reads "N Titres"; the box-set coefficients add up
// exactly and the navigator counts the content.
TEST_F(FicheSupportWindow, FootersCountAndSumTheGridsRows)
{
    ui::ScopedRecordingMessages msgs;
    QPointer<TFFicheSupport> w = new TFFicheSupport(*conn, 1);
    w->show();
    grid::DatasetGrid *cast = w->vCastings;
    const int contrat = 0, proratan = cast->model()->columnOf(QStringLiteral("proratan"));
    EXPECT_TRUE(cast->footer()->isVisibleTo(w));
    EXPECT_EQ(cast->footerText(contrat), QStringLiteral("1"));
    EXPECT_EQ(cast->footerText(proratan), QStringLiteral("100"));
    auto contract = rows({QStringLiteral("idcontrat")}, {{2}});
    w->contractsDrop->drop(contract.get(), false);
    EXPECT_EQ(cast->footerText(contrat), QStringLiteral("2"));
    EXPECT_EQ(cast->footerText(proratan), QStringLiteral("100"));

    w->LCOnglets->setCurrentIndex(TFicheSupportLogic::tsTitres);
    EXPECT_EQ(w->VTitres->footerText(0), QStringLiteral("1 Titres"));
    EXPECT_EQ(w->findChild<QLabel *>(QStringLiteral("lNbTitres")), nullptr); // the footer says it now

    delete w;

    // Two coefficients whose binary sum is 0.30000000000000004.
    conn->execRaw(QStringLiteral(R"(
        INSERT INTO supports (idsupport, nom) VALUES (3, 'S3');
        UPDATE supports SET iscoffret = true WHERE idsupport = 1;
        INSERT INTO coffrets (idcoffret, idsupport, coeffcoffret) VALUES (1, 2, 0.1), (1, 3, 0.2);
    )"));
    w = new TFFicheSupport(*conn, 1);
    w->show();
    w->LCOnglets->setCurrentIndex(TFicheSupportLogic::tsCoffret);
    ASSERT_EQ(w->logic().qCoffrets.rowCount(), 2);
    grid::DatasetGrid *box = w->vCoffrets;
    EXPECT_EQ(box->footerText(box->model()->columnOf(QStringLiteral("coeffcoffret"))), QStringLiteral("0,3"));
    EXPECT_TRUE(box->navigator()->isRecordCountVisible());
    EXPECT_TRUE(box->navigator()->recordCountText().endsWith(QStringLiteral("2"))) << box->navigator()->recordCountText().toStdString();
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral("|")).toStdString();
    delete w;
}

// "Ouvrir contrat" opens the focused casting's contract, a "Coffrets liés" row the box set (not the
// release shown), and "Info castings" reaches its hook with the window, doing nothing without one.
TEST_F(FicheSupportWindow, OpenersAndTheCastingsSummaryHook)
{
    ui::ScopedRecordingMessages msgs;
    conn->execRaw(QStringLiteral("INSERT INTO supports (idsupport, nom, iscoffret) VALUES (3, 'Boîte', true);"
                                 "INSERT INTO coffrets (idcoffret, idsupport) VALUES (3, 1);"));
    QList<QPair<QString, int>> opened;
    for (const QString &column : {QStringLiteral("idcontrat"), QStringLiteral("idsupport")})
        RegisterRecordWindow(column, [&opened, column](int id) { opened.append({column, id}); });
    QPointer<TFFicheSupport> w = new TFFicheSupport(*conn, 1);
    w->show();
    w->aOuvrirContrat->trigger();
    w->LCOnglets->setCurrentIndex(TFicheSupportLogic::tsCoffretsLies);
    ASSERT_EQ(w->logic().qCoffretsLies.rowCount(), 1);
    Q_EMIT w->vCoffretsLies->view()->doubleClicked(w->vCoffretsLies->view()->model()->index(0, 1));
    EXPECT_EQ(opened, (QList<QPair<QString, int>>{{QStringLiteral("idcontrat"), 1}, {QStringLiteral("idsupport"), 3}}));

    // "Info castings" opens the castings summary's preview of this release.
    w->aInfoCastings->trigger();
    QPointer<ui::ReportPreview> preview;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<ui::ReportPreview *>(top))
            preview = p;
    ASSERT_TRUE(preview) << "the castings summary was not shown";
    delete preview;

    const auto previous = TFFicheSupport::onInfoCastings;
    TFFicheSupport::onInfoCastings = nullptr;
    w->aInfoCastings->trigger(); // no hook: nothing
    QVariant shownFor;
    TFFicheSupport::onInfoCastings = [&shownFor](TFFicheSupport &f) { shownFor = f.logic().idSupport(); };
    w->aInfoCastings->trigger();
    TFFicheSupport::onInfoCastings = previous;
    EXPECT_EQ(shownFor.toInt(), 1);
    UnregisterRecordWindows();
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral("|")).toStdString();
    delete w;
}

// The sales grid's layout (here a column shown that is hidden at first) comes back in the next
// window; a window whose sales were never shown keeps the layout it found.
TEST_F(FicheSupportWindow, SalesLayoutIsKeptFromOneWindowToTheNext)
{
    ui::ScopedRecordingMessages msgs;
    QTemporaryDir home;
    registry::setRootFolder(home.path());
    const int upc = 15; // hidden at first
    auto open = [this] {
        QPointer<TFFicheSupport> w = new TFFicheSupport(*conn, 1);
        w->show();
        return w;
    };
    QPointer<TFFicheSupport> w = open();
    w->LCOnglets->setCurrentIndex(TFicheSupportLogic::tsVentes);
    ASSERT_TRUE(w->vVentes->view()->isColumnHidden(upc));
    w->vVentes->view()->setColumnHidden(upc, false);
    EXPECT_TRUE(w->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    w = open();
    EXPECT_TRUE(w->close()); // the sales never shown
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    w = open();
    w->LCOnglets->setCurrentIndex(TFicheSupportLogic::tsVentes);
    EXPECT_FALSE(w->vVentes->view()->isColumnHidden(upc));
    EXPECT_TRUE(w->vVentes->view()->isColumnHidden(upc + 1));
    delete w;
    registry::setRootFolder(QString());
}

// The program's registrations open a release window for an idsupport column, and a new release for
// the window name with id -1.
TEST_F(FicheSupportWindow, RecordOpenerReachesTheReleaseWindow)
{
    ui::ScopedRecordingMessages msgs;
    TDM dm;
    dm.PgConnection1->setSettings(conn->settings());
    dm.PgConnection1->open();
    DM = &dm;
    RegisterApplicationWindows();
    auto opened = [] {
        QList<TFFicheSupport *> out;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<TFFicheSupport *>(top); f && f->isVisible())
                out << f;
        return out;
    };
    OpenRecordWindow(QStringLiteral("idsupport"), 2);
    QList<TFFicheSupport *> windows = opened();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->windowTitle(), QStringLiteral("Support S2"));
    EXPECT_EQ(windows[0]->logic().idSupport().toInt(), 2);

    OpenRegisteredWindow(QStringLiteral("TFFicheSupport"), {{QStringLiteral("id"), -1}});
    windows = opened();
    ASSERT_EQ(windows.size(), 2);
    int inserting = 0;
    for (TFFicheSupport *f : windows)
        inserting += f->logic().qSUP.state() == dataset::EditableDataset::State::Insert;
    EXPECT_EQ(inserting, 1);
    for (TFFicheSupport *f : windows) {
        f->logic().CancelAll();
        delete f;
    }
    UnregisterWindows();
    UnregisterRecordWindows();
    DM = nullptr;
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join(QStringLiteral("|")).toStdString();
}
