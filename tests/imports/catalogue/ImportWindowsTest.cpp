// The catalogue and sheet import windows: the format check, a run to its notice, the buttons idle
// again, and a close asked in the middle of a run that stops it first. With TARSEL_SHOTS set to a
// folder, pictures of each window after its run are written there.
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "imports/ui/ImportTitresBelieve.h"
#include "imports/ui/SheetImportWindow.h"
#include "platform/messages/Messages.h"
#include "tests/imports/catalogue/CatalogueTestDb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

// The tests drive real window objects: each fills in the file field, calls the click handler
// directly, then reads the recorded messages, the widgets and the database. Two connections reach
// the same test database: the one of the base fixture, used for counting, and the one of the
// global DM, opened in SetUp because the windows are handed no connection. Tests build on their
// own earlier steps, as both the messages and the imported rows stay until the test ends.
const QString Fixtures = QStringLiteral(TARSEL_FIXTURES "/catalogue/");

class ImportWindows : public CatalogueTestDb
{
protected:
    void SetUp() override
    {
        // Must come first: it creates db, whose conninfo is read below.
        CatalogueTestDb::SetUp();
        // A skip inside the base SetUp returns only from that function; without this check the
        // code below would use a null db.
        if (IsSkipped())
            return;
        ResetProgramGlobals();
        DM = new TDM();
        pg::PgSettings s = pg::PgSettings::fromConninfo(db->conninfo());
        // Same search path as the fixture's connection, so unqualified table names mean the same
        // tables on both.
        s.searchPath = QStringLiteral("tarsel,public");
        DM->PgConnection1->setSettings(s);
        DM->PgConnection1->open();
    }
    void TearDown() override
    {
        // googletest calls TearDown after a skipped SetUp too; deleting a null DM does nothing.
        delete DM;
        DM = nullptr;
        ResetProgramGlobals();
    }
    void shot(QWidget &w, const QString &name)
    {
        const QString dir = qEnvironmentVariable("TARSEL_SHOTS");
        if (dir.isEmpty())
            return;
        w.resize(640, 420);
        w.show();
        // A freshly shown window needs its pending layout and paint events handled before it is
        // grabbed.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        w.grab().save(dir + "/" + name + ".png");
    }
    // Collects the texts of the whole test in order, which is why later checks look at last() or
    // at the tail of the list.
    ui::ScopedRecordingMessages messages;
};

TEST_F(ImportWindows, CatalogueWindowRunsAndComesBackIdle)
{
    TFImportTitresBelieve w;
    w.eFileName->setText(Fixtures + "believe.xlsx");
    w.BImportClick();
    EXPECT_EQ(messages.rec.texts(), QStringList{"Vous devez choisir un format de fichier"});
    // The refusal comes before any import row is written.
    EXPECT_EQ(count("SELECT count(*) FROM imports"), 0);

    w.cbTypeImport->setCurrentIndex(0);
    w.BImportClick();
    EXPECT_EQ(count("SELECT count(*) FROM titres"), 12);
    EXPECT_TRUE(messages.rec.texts().last().startsWith("Import terminé, titres : 12 nouveau(x)"));
    EXPECT_EQ(w.LCount->text(), "Import terminé");
    EXPECT_TRUE(w.BImport->isEnabled());
    EXPECT_FALSE(w.bInterrupt->isEnabled());
    shot(w, "ImportTitresBelieve");

    // A file without its columns: the refusal, and the window idle.
    w.eFileName->setText(Fixtures + "titres.xlsx");
    // Format 0 is still selected from the run before, so the columns are what is refused here, not
    // the format.
    w.BImportClick();
    EXPECT_TRUE(messages.rec.texts().last().startsWith("Ce fichier n'est pas au bon format")) << messages.rec.texts().last().toStdString();
    EXPECT_TRUE(w.BImport->isEnabled());
}

TEST_F(ImportWindows, ClosingMidRunStopsTheRunThenCloses)
{
    // On the heap because WA_DeleteOnClose makes Qt delete it; the QPointer turns null when that
    // happens.
    auto *w = new TFImportTitresBelieve;
    w->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TFImportTitresBelieve> alive = w;
    w->show();
    w->eFileName->setText(Fixtures + "believe.csv");
    w->cbTypeImport->setCurrentIndex(0);
    QTimer::singleShot(0, w, [w] { w->close(); }); // delivered at the run's first progress step
    w->BImportClick();
    ASSERT_TRUE(alive);                             // not destroyed under its own run
    EXPECT_EQ(count("SELECT count(*) FROM titres"), 1); // stopped after the first row
    EXPECT_TRUE(messages.rec.texts().last().startsWith("Import terminé, titres : 1 nouveau(x)"));
    // processEvents alone does not deliver these deferred deletes, so they are sent explicitly;
    // the loop ends as soon as the window is gone.
    for (int i = 0; i < 5 && alive; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete), QCoreApplication::processEvents();
    EXPECT_FALSE(alive);
}

// Each window lives in its own block and is destroyed before the next one opens.
TEST_F(ImportWindows, SheetWindowsRunTheirImports)
{
    {
        TFImportTitresSppf w;
        w.EFile->setText(Fixtures + "sppf.xlsx");
        w.ImportClick();
        EXPECT_EQ(messages.rec.texts().last(), "Import terminé, 3 nouveau(x) titre(s), 0 mis à jour");
        shot(w, "ImportTitresSppf");
    }
    {
        TFImportBeneficiaires w;
        w.EFile->setText(Fixtures + "beneficiaires.xlsx");
        w.ImportClick();
        EXPECT_EQ(messages.rec.texts().last(), "Import terminé");
        EXPECT_EQ(count("SELECT count(*) FROM beneficiaires"), 5);
        shot(w, "ImportBeneficiaires");
    }
    {
        TFImportTitres w;
        w.EFile->setText(Fixtures + "titres.xlsx");
        w.ImportClick();
        EXPECT_EQ(messages.rec.texts().last(), "Import terminé");
        shot(w, "ImportTitres");
    }
    {
        TFImportProvisions w;
        w.EFile->setText(Fixtures + "titres.xlsx"); // no provision header: one message each, then cancelled
        w.ImportClick();
        const QStringList t = messages.rec.texts();
        // Only the last five texts are compared, as the list still holds the notices of the
        // windows above.
        EXPECT_EQ(t.mid(t.size() - 5), (QStringList{"Colonne \"N°Contrat\" introuvable", "Colonne \"PPR sur période\" introuvable",
                                                     "Colonne \"Date constitution\" introuvable",
                                                     "Colonne \"Date libération\" introuvable", "Import annulé"}));
        // The same window is used again, which shows that a cancelled import does not prevent the
        // next one.
        w.EFile->setText(Fixtures + "provisions.xlsx");
        w.ImportClick();
        EXPECT_EQ(messages.rec.texts().last(), "Import terminé");
        EXPECT_EQ(count("SELECT count(*) FROM provisions"), 2);
        shot(w, "ImportProvisions");
    }
}

} // namespace
