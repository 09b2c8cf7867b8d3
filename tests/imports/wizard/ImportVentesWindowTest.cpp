// The wizard driven as a user would, on fixture files: first page checks, pre-import, summary,
// currencies, validation and the finished page; the window survives its close box and a second Next
// pressed during the run; the last filter is remembered.
#include "app/Registrations.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/LangConsts.h"
#include "foundation/MainWindow.h"
#include "foundation/Settings.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowRegistry.h"
#include "imports/ui/ImportVentes.h"
#include "imports/ui/ImportVentesPreview.h"
#include "platform/grid/GridEditors.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/registry/Registry.h"
#include "platform/workbook/WorkbookWriter.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <memory>

namespace {

const QString kHeader = QStringLiteral("Titre;Artiste;ISRC;Quantite;Montant;Prix;Devise;Provenance;Date\n");

class WizardWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        ASSERT_TRUE(home.isValid());
        registry::setRootFolder(home.path() + "/Brell");
        db = std::make_unique<testdb::TestDatabase>();
        ResetProgramGlobals();
        AppDir = QCoreApplication::applicationDirPath() + "/";
        TStartupOptions o;
        o.arguments = QStringList{"db=" + db->name(), "srv=" + db->host(), "port=" + QString::number(db->port()),
                                  "user=" + db->user()};
        ASSERT_TRUE(RunStartup(o).mainWindowCreated) << msgs.rec.texts().join("|").toStdString();
        FMain->FormShow();
        RegisterApplicationWindows();
        // The test filter in the user's own filter folder.
        QDir(home.path()).mkpath("user/Filters");
        QFile::copy(TARSEL_FIXTURES "/sales/ventes.tarselsalesfilter", home.filePath("user/Filters/ventes.tarselsalesfilter"));
        SetSetting(UserKeyPrefix + ".userdir", home.filePath("user"));
        DM->PgConnection1->exec("INSERT INTO distributeurs (iddistributeur, nom, signature, modeleprovenance, tauxagarder) "
                                "VALUES (71, 'Disques Test', 'DT', 'Web-*', 100), (72, 'Sans signature', NULL, '*', 100)");
    }
    void TearDown() override
    {
        UnregisterWindows();
        FreeStartupModules();
        ResetProgramGlobals();
        registry::setRootFolder(QString());
        db.reset();
    }

    QString file(const QString &name, const QString &body)
    {
        const QString path = home.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((kHeader + body).toUtf8());
        return path;
    }

    TFImportVentes *open(const QVariantMap &args = {})
    {
        return qobject_cast<TFImportVentes *>(OpenRegisteredWindow("TFImportVentes", args).value<QObject *>());
    }

    static void choose(TFImportVentes *w, const QString &dealer, const QString &filterName)
    {
        w->EDistributeur->setCurrentIndex(w->EDistributeur->findText(dealer));
        for (int r = 0; r < w->gridFiltres->rowCount(); ++r)
            if (w->gridFiltres->item(r, 1)->text() == filterName)
                w->gridFiltres->setCurrentCell(r, 1);
        w->EDate->setDate(QDate(2024, 3, 31));
    }

    qint64 count(const QString &sql) { return DM->PgConnection1->selectValue(sql).toLongLong(); }

    QTemporaryDir home;
    std::unique_ptr<testdb::TestDatabase> db;
    ui::ScopedRecordingMessages msgs;
};

TEST_F(WizardWindow, DrivenToTheFinishedPage)
{
    TARSEL_REQUIRE_DB();
    const QString eur = file("eur.csv", "Un;A;FRZ031400001;2;10;5;;Stream;\nDeux;B;FRZ031400002;1;4;4;;Stream;\n");
    const QString usd = file("usd.csv", "Trois;C;FRZ031400003;1;100;100;USD ;Store;\n");
    TFImportVentes *w = open({{"addFile", eur}});
    ASSERT_TRUE(w);
    EXPECT_TRUE(FMain->aImportVentes->isEnabled());
    EXPECT_EQ(w->windowTitle(), QString("Import de ventes"));
    w->AddFileOrDir(usd);
    EXPECT_EQ(w->fileList().rows().size(), 2);

    // The checks of the first page, in their order.
    w->EDistributeur->setCurrentIndex(-1);
    w->gridFiltres->setCurrentCell(-1, -1);
    w->NextClick();
    EXPECT_EQ(msgs.rec.texts().value(msgs.rec.texts().size() - 1), QString("Vous devez choisir un filtre"));
    choose(w, "Sans signature", "Ventes de test");
    w->NextClick();
    EXPECT_EQ(msgs.rec.texts().last(), QString("Le distributeur choisi n'a pas de signature associée"));
    EXPECT_EQ(w->state().state(), isWelcome);

    choose(w, "Disques Test", "Ventes de test");
    EXPECT_EQ(w->EModeleProvenance->text(), QString("Web-*")); // the dealer's defaults
    // Closing and a second Next while the pre-import runs are refused (its events are processed).
    QPointer<TFImportVentes> alive(w);
    bool closed = true;
    QTimer::singleShot(0, w, [&] {
        closed = w->parentWidget() ? w->parentWidget()->close() : w->close();
        w->NextClick();
    });
    w->NextClick();
    ASSERT_TRUE(alive);
    EXPECT_FALSE(closed);
    ASSERT_EQ(w->state().state(), isPreimported) << msgs.rec.texts().join("|").toStdString();
    ASSERT_EQ(w->vtFiles->recordCount(), 2);
    // The file grid's total, in the files' currencies before the adjustments: 14 + 100.
    EXPECT_EQ(w->lFilesTotals->text(), QString("Total Montant 114,00"));
    EXPECT_EQ(w->vtTabs->recordCount(), 0); // text files have no sheets
    EXPECT_EQ(count("SELECT count(*) FROM tmpventes"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM tmpventes WHERE source = 'Web-Stream'"), 2);

    // The summary's preview of the first file, and Back to the summary.
    w->PreviewFile(0);
    EXPECT_EQ(w->state().state(), isPreview);
    EXPECT_FALSE(w->bNext->isEnabled());
    w->BackClick();
    EXPECT_EQ(w->state().state(), isPreimported);

    // Currencies: the USD line (written with a blank) gets its rate, typed in the grid's rate editor
    // and kept as the exact text typed; the euro row is not editable.
    w->NextClick();
    ASSERT_EQ(w->state().state(), isAskCurrencies);
    grid::MemoryTableModel *m = w->vtCurrencies;
    const int cNewRate = m->columnOf("NewRate");
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_FALSE(m->flags(m->index(0, cNewRate)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m->flags(m->index(0, m->columnOf("description"))) & Qt::ItemIsEditable);
    ASSERT_EQ(m->value(1, "Currency").toString(), QString("USD"));
    const QModelIndex rate = m->index(1, cNewRate);
    ASSERT_TRUE(m->flags(rate) & Qt::ItemIsEditable);
    {
        QAbstractItemDelegate *delegate = w->gridCurrencies->itemDelegate();
        std::unique_ptr<QWidget> editor(delegate->createEditor(nullptr, QStyleOptionViewItem(), rate));
        auto *typed = qobject_cast<grid::DecimalEdit *>(editor.get());
        ASSERT_NE(typed, nullptr);
        delegate->setEditorData(typed, rate);
        typed->setText("0,9");
        delegate->setModelData(typed, m, rate);
    }
    EXPECT_EQ(m->value(1, "NewRate"), QVariant(QString("0.9")));
    EXPECT_DOUBLE_EQ(m->value(1, "Amount").toDouble(), 90);
    // The grid's converted total follows the edited rate: 14 in euros + 100 USD at 0.9.
    EXPECT_TRUE(w->lCurrencyTotals->text().endsWith(QString("Total Amount 104,00"))) << w->lCurrencyTotals->text().toStdString();
    w->NextClick();
    ASSERT_EQ(w->state().state(), isBeforeValidate);

    w->NextClick();
    ASSERT_EQ(w->state().state(), isFinished) << msgs.rec.texts().join("|").toStdString();
    EXPECT_EQ(w->state().page(), TSalesWizardPage::pgFinished);
    EXPECT_TRUE(w->bRecommencer->isVisible());
    EXPECT_FALSE(w->bCancel->isVisible());
    EXPECT_EQ(count("SELECT count(*) FROM imports WHERE type = 'VENTES' AND iddistributeur = 71"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM ventes WHERE iddistributeur = 71"), 3);
    EXPECT_EQ(count("SELECT round(sum(montant))::bigint FROM ventes WHERE currency = 'USD'"), 90);

    // Recommencer keeps the choices and empties the file list.
    w->RecommencerClick();
    EXPECT_EQ(w->state().state(), isWelcome);
    EXPECT_TRUE(w->fileList().rows().isEmpty());
    EXPECT_EQ(w->EDistributeur->currentText(), QString("Disques Test"));

    // The focused filter is remembered when the window closes and focused again in the next one.
    ASSERT_TRUE(w->parentWidget()->close());
    QCoreApplication::processEvents();
    TFImportVentes *again = open();
    ASSERT_TRUE(again);
    const int r = again->gridFiltres->currentRow();
    ASSERT_GE(r, 0);
    EXPECT_EQ(again->gridFiltres->item(r, 1)->text(), QString("Ventes de test"));
}

TEST_F(WizardWindow, EmptyFileListStaysOnTheFirstPage)
{
    TARSEL_REQUIRE_DB();
    TFImportVentes *w = open();
    ASSERT_TRUE(w);
    choose(w, "Disques Test", "Ventes de test");
    w->NextClick();
    EXPECT_EQ(msgs.rec.texts().last(), QString("Aucun fichier à traiter"));
    EXPECT_EQ(w->state().state(), isWelcome);
    EXPECT_EQ(w->state().page(), TSalesWizardPage::pgWelcome);
}

// "Interrompre" pressed while the pre-import reads the file stops it: nothing is staged, the journal
// page says why and the first page is back; the next run is not stopped by the earlier press.
TEST_F(WizardWindow, InterrompreStopsThePreImportAndTheNextRunCompletes)
{
    TARSEL_REQUIRE_DB();
    QString body;
    for (int i = 0; i < 3000; ++i)
        body += QString("T%1;A;FRZ0314%2;1;1;1;;Stream;\n").arg(i).arg(10000 + i);
    const QString path = file("long.csv", body);
    TFImportVentes *w = open({{"addFile", path}});
    ASSERT_TRUE(w);
    choose(w, "Disques Test", "Ventes de test");
    bool pressed = false;
    QTimer press;
    press.setInterval(0);
    QObject::connect(&press, &QTimer::timeout, w, [&] {
        if (!pressed && w->state().state() == isPreimporting && w->bInterrompre->isEnabled()) {
            pressed = true;
            w->bInterrompre->click();
        }
    });
    press.start();
    w->NextClick();
    press.stop();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(w->state().state(), isWelcome);
    EXPECT_EQ(w->state().page(), TSalesWizardPage::pgLogs);
    EXPECT_FALSE(w->bNext->isEnabled());
    EXPECT_EQ(count("SELECT count(*) FROM tmpventes"), 0);

    w->BackClick();
    ASSERT_EQ(w->state().page(), TSalesWizardPage::pgWelcome);
    w->NextClick();
    ASSERT_EQ(w->state().state(), isPreimported) << msgs.rec.texts().join("|").toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM tmpventes"), 3000);
}

// The preview reads the lines of the file it shows block by block: every row shows its own line (also
// across block boundaries), the totals count the whole file, only the blocks looked at are read, and
// "Appliquer" shows the adjusted amounts.
TEST_F(WizardWindow, PreviewReadsTheLinesItShows)
{
    TARSEL_REQUIRE_DB();
    QString body;
    const int n = 3 * TSalesPreviewModel::kBlockRows + 10;
    for (int i = 0; i < n; ++i)
        body += QString("T%1;A;FRZ0314%2;1;2;2;;Store;\n").arg(i).arg(10000 + i);
    const QString other = file("other.csv", "Autre;B;FRZ031499999;1;7;7;;Store;\n");
    TFImportVentes *w = open({{"addFile", other}});
    ASSERT_TRUE(w);
    w->AddFileOrDir(file("long.csv", body));
    choose(w, "Disques Test", "Ventes de test");
    w->NextClick();
    ASSERT_EQ(w->state().state(), isPreimported) << msgs.rec.texts().join("|").toStdString();
    w->PreviewFile(1);
    ASSERT_EQ(w->state().state(), isPreview);
    TSalesPreviewModel *m = w->qPreview;
    ASSERT_EQ(m->rowCount(), n);
    EXPECT_EQ(m->totals().lines, n);
    EXPECT_DOUBLE_EQ(m->totals().montant, 2.0 * n);
    const QString amount = QLocale(QLocale::French).toString(2.0 * n, 'f', 2);
    EXPECT_EQ(w->lPreviewTotals->text(), QString("%1 lignes — montant %2 — qte %1 — originalamount %2").arg(n).arg(amount));
    QApplication::processEvents(); // the grid paints its first rows
    EXPECT_LE(m->blocksFetched(), 1);

    int title = -1, montant = -1;
    for (int c = 0; c < m->columnCount(); ++c) {
        if (m->headerData(c, Qt::Horizontal).toString() == "title")
            title = c;
        if (m->headerData(c, Qt::Horizontal).toString() == "montant")
            montant = c;
    }
    ASSERT_GE(title, 0);
    ASSERT_GE(montant, 0);
    EXPECT_EQ(m->headerData(m->columnCount() - 1, Qt::Horizontal).toString(), QString("typedistributeur"));
    for (int row : {0, TSalesPreviewModel::kBlockRows - 1, TSalesPreviewModel::kBlockRows, 2 * TSalesPreviewModel::kBlockRows + 1, n - 1})
        EXPECT_EQ(m->data(m->index(row, title)).toString(), QString("T%1").arg(row)) << row;
    EXPECT_LE(m->blocksFetched(), 4);

    w->ETauxAGarder->setText("50");
    w->bAppliquer->click();
    EXPECT_EQ(m->data(m->index(n - 1, montant)).toString(), QString("1"));
    EXPECT_DOUBLE_EQ(m->totals().montant, 1.0 * n);
}

// The window's captions and messages follow the interface language, also when it changes while the
// window is open; a key the language lacks keeps the French text.
TEST_F(WizardWindow, TextsFollowTheInterfaceLanguage)
{
    TARSEL_REQUIRE_DB();
    QTemporaryDir lang;
    ASSERT_TRUE(lang.isValid());
    {
        QFile f(lang.filePath("en.lng"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("FImportVentes.Caption\tSales import\nFImportVentes.bInterrompre\tStop\n"
                "FImportVentes.pgWelcome\tDealer, file and filter\n"
                "FImportVentes.msgNoFileToProcess\tNo file to process\n@ImportVentes.Err_MustChooseFilter\tChoose a filter\n"
                "@ImportVentes.Msg_ImportCompleted\tImport complete\n");
    }
    const QString folder = LanguageManager().languageFolder();
    struct Back
    {
        QString folder;
        ~Back()
        {
            SwitchInterfaceLanguage("fr");
            LanguageManager().setLanguageFolder(folder);
        }
    } back{folder};
    LanguageManager().setLanguageFolder(lang.path());
    TFImportVentes *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->bInterrompre->text(), QString("Interrompre"));
    ASSERT_TRUE(SwitchInterfaceLanguage("en"));
    EXPECT_EQ(w->windowTitle(), QString("Sales import"));
    EXPECT_EQ(w->bInterrompre->text(), QString("Stop"));
    EXPECT_EQ(w->lTitle->text(), QString("Dealer, file and filter"));
    EXPECT_EQ(w->bRecommencer->text(), QString("Recommencer"));
    choose(w, "Disques Test", "Ventes de test");
    w->NextClick();
    EXPECT_EQ(msgs.rec.texts().last(), QString("No file to process"));
    w->gridFiltres->setCurrentCell(-1, -1);
    w->NextClick();
    EXPECT_EQ(msgs.rec.texts().last(), QString("Choose a filter"));
    // The run's statuses too.
    w->AddFileOrDir(file("eur.csv", "Un;A;FRZ031400001;2;10;5;;Stream;\n"));
    choose(w, "Disques Test", "Ventes de test");
    w->NextClick();
    ASSERT_EQ(w->state().state(), isPreimported) << msgs.rec.texts().join("|").toStdString();
    EXPECT_EQ(w->lEtat->text(), QString("Import complete"));
}

// The summary's detail grid shows the sheets of the focused file only, with their totals, and follows
// the focus; a sheet whose zone was found invalid shows 0 and the file's total counts what remains.
TEST_F(WizardWindow, SummaryShowsTheSheetsOfTheFocusedFile)
{
    TARSEL_REQUIRE_DB();
    QFile::copy(TARSEL_FIXTURES "/sales/sheets.tarselsalesfilter", home.filePath("user/Filters/sheets.tarselsalesfilter"));
    const auto book = [&](const QString &name, const QList<QPair<QString, QList<double>>> &sheets) {
        workbook::WorkbookWriter wb;
        for (const auto &sheet : sheets) {
            workbook::WorksheetWriter &ws = wb.addSheet(sheet.first);
            ws.text(0, 0, "isrc");
            ws.text(0, 1, "title");
            ws.text(0, 2, "amount");
            for (int i = 0; i < sheet.second.size(); ++i) {
                // A negative amount stands for a line whose ISRC the filter refuses.
                ws.text(i + 1, 0, sheet.second[i] < 0 ? QString("REFUSÉ") : QString("FRZ0314%1").arg(10000 + i));
                ws.text(i + 1, 1, QString("T%1").arg(i));
                ws.number(i + 1, 2, std::abs(sheet.second[i]));
            }
        }
        const QString path = home.filePath(name);
        wb.save(path);
        return path;
    };
    const QString first = book("mois.xlsx", {{"Janvier", {10, 20, -40}}, {"Février", {5, 7}}});
    const QString second = book("trimestre.xlsx", {{"T1", {3}}});
    TFImportVentes *w = open({{"addFile", first}});
    ASSERT_TRUE(w);
    w->AddFileOrDir(second);
    choose(w, "Disques Test", "Onglets de test");
    w->NextClick();
    ASSERT_EQ(w->state().state(), isPreimported) << msgs.rec.texts().join("|").toStdString();
    ASSERT_EQ(w->vtFiles->recordCount(), 2);
    EXPECT_EQ(w->lFilesTotals->text(), QString("Total Montant 15,00"));

    const auto sheets = [&] {
        QStringList out;
        for (int i = 0; i < w->vtTabs->recordCount(); ++i)
            out << w->vtTabs->value(i, "name").toString() + "=" + w->vtTabs->value(i, "amount").toString();
        return out.join(",");
    };
    EXPECT_EQ(sheets(), QString("Janvier=0,Février=12"));
    EXPECT_EQ(w->lTabsTotals->text(), QString("Total amount 12,00"));
    w->gridFiles->setCurrentIndex(w->vtFiles->index(1, 0));
    EXPECT_EQ(sheets(), QString("T1=3"));
    EXPECT_EQ(w->lTabsTotals->text(), QString("Total amount 3,00"));
}

} // namespace
