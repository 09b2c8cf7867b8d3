/*
 * Gives several sheet imports one common dialog with a file field, an optional check box, a button
 * and a progress display. ImportClick calls the subclass's runImport under m_guard, and runImport
 * hands the file name and progressHook to its import function. The hook processes events at each
 * call and throws once closing was requested, so a stop travels as an exception through the import
 * function back to ImportClick. Subclasses supply the texts, the import function and the report at
 * the end.
 */
#include "imports/ui/SheetImportWindow.h"

#include "foundation/Codes.h"
#include "foundation/DataModule.h"
#include "foundation/MainWindow.h"
#include "imports/ui/CodeRegistry.h"
#include "platform/messages/Messages.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Uses the main window's notice when there is a main window, and a message box otherwise.
void alert(const QString &title, const QString &text)
{
    if (FMain)
        FMain->Alert(title, text);
    else
        ui::ShowMessage(text);
}

} // namespace

TFSheetImportWindow::TFSheetImportWindow(const QString &objectName, const QString &caption, const QString &fileCaption,
                                         const QString &checkCaption, QWidget *parent)
    : QDialog(parent)
{
    m_guard->setCloseAfterRun(true);   // closing mid-run stops the loop first, then closes
    setObjectName(objectName);
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(fileCaption, this));
    auto *row = new QHBoxLayout;
    EFile = new QLineEdit(this);
    EFile->setObjectName(QStringLiteral("EFile"));
    auto *browseButton = new QToolButton(this);
    browseButton->setText(QStringLiteral("..."));
    row->addWidget(EFile, 1);
    row->addWidget(browseButton);
    layout->addLayout(row);
    // ckOption is made only when a caption is given, so a subclass that passes an empty one must
    // not read it in runImport.
    if (!checkCaption.isEmpty()) {
        ckOption = new QCheckBox(checkCaption, this);
        ckOption->setObjectName(QStringLiteral("ckOption"));
        layout->addWidget(ckOption);
    }
    bImport = new QPushButton(QStringLiteral("Importer"), this);
    bImport->setObjectName(QStringLiteral("bImport"));
    layout->addWidget(bImport);
    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    layout->addWidget(pb);
    lStatus = new QLabel(this);
    layout->addWidget(lStatus);
    layout->addStretch();
    connect(browseButton, &QToolButton::clicked, this, &TFSheetImportWindow::browse);
    connect(bImport, &QPushButton::clicked, this, &TFSheetImportWindow::ImportClick);
}

void TFSheetImportWindow::browse()
{
    const QString name = QFileDialog::getOpenFileName(this, dialogTitle, EFile->text(), dialogFilters);
    // An empty name means the dialog was cancelled; the path already entered is kept.
    if (!name.isEmpty())
        EFile->setText(name);
}

TSheetProgress TFSheetImportWindow::progressHook()
{
    // The hook captures this window, so it may only be called while the window exists.
    return [this](int row, int last) {
        // A last row below 0 is raised to 0. With -1 the range becomes 0 to 0, which Qt draws as a
        // busy bar.
        pb->setRange(0, std::max(last, 0));
        pb->setValue(row);
        lStatus->setText(QString::number(row));
        // Keeps the window painted and lets a close request arrive during the import. It can also
        // let other clicks in, which is why ImportClick goes through the guard and disables its
        // button.
        QCoreApplication::processEvents();
        // Checked after the events, so a request that has just arrived stops the import at this
        // row. Throwing is how the hook ends the import, as it returns nothing.
        if (m_guard->closeRequested())
            throw ESheetImport(QStringLiteral("Import interrompu"));
    };
}

void TFSheetImportWindow::ImportClick()
{
    m_guard->run([this] {
        bImport->setEnabled(false);
        // Caught inside the guarded body, so that the button is enabled again after a failure or
        // an interruption.
        try {
            runImport(EFile->text());
        } catch (const std::exception &e) {
            ui::ShowError(tarsel::errorText(e));
        }
        bImport->setEnabled(true);
    });
}

void TFSheetImportWindow::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
}

TFImportBeneficiaires::TFImportBeneficiaires(QWidget *parent)
    : TFSheetImportWindow(QStringLiteral("FImportBeneficiaires"), QStringLiteral("Import de bénéficiaires/artistes/contrats"),
                          QStringLiteral("Fichier à importer :"),
                          QStringLiteral("Créer des contrats/artistes différents même lorsque le nom du contrat est identique"),
                          parent)
{
}

void TFImportBeneficiaires::runImport(const QString &fileName)
{
    // An error or a stop leaves by exception, so the closing message appears only when the import
    // has returned normally.
    ImportBeneficiairesSheet(*DM->PgConnection1, fileName, ckOption->isChecked(), progressHook());
    ui::ShowMessage(QStringLiteral("Import terminé"));
}

TFImportTitres::TFImportTitres(QWidget *parent)
    : TFSheetImportWindow(QStringLiteral("FImportTitres"), QStringLiteral("Import de titres"),
                          QStringLiteral("Fichier à importer (format Excel .XLS)"), QString(), parent)
{
    // Set after the base constructor has run; browse reads it at each click, so that is early
    // enough.
    dialogTitle = QStringLiteral("Fichier à importer");
}

void TFImportTitres::runImport(const QString &fileName)
{
    // Lives on the stack for this one import, which gets it by reference and uses it to obtain
    // codes.
    TCodeRegistry codes(CodesOf(*DM));
    ImportTitresSheet(*DM->PgConnection1, codes, fileName, progressHook());
    ui::ShowMessage(QStringLiteral("Import terminé"));
}

TFImportTitresSppf::TFImportTitresSppf(QWidget *parent)
    : TFSheetImportWindow(QStringLiteral("FImportTitresSppf"), QStringLiteral("Import des Titres - SPPF"),
                          QStringLiteral("Fichier à importer"), QStringLiteral("Mettre à jour"), parent)
{
}

void TFImportTitresSppf::runImport(const QString &fileName)
{
    TCodeRegistry codes(CodesOf(*DM));
    // The state of the check box is read once, at the start; changing it during the run has no
    // effect.
    const TSppfResult r = ImportTitresSppf(*DM->PgConnection1, codes, fileName, ckOption->isChecked(), progressHook());
    alert(QStringLiteral("Import titres SPPF"), r.noticeText());
}

TFImportProvisions::TFImportProvisions(QWidget *parent)
    : TFSheetImportWindow(QStringLiteral("FImportProvisions"), QStringLiteral("Import de provisions pour retours"),
                          QStringLiteral("Sélectionnez le fichier à importer (issu d'un état de synthèse ayants droit)"),
                          QString(), parent)
{
    setModal(true);
    dialogTitle = QStringLiteral("Fichier à importer");
    dialogFilters = QStringLiteral("Fichiers Excel (*.xls *.xlsx);;Tous les fichiers (*.*)");
}

void TFImportProvisions::runImport(const QString &fileName)
{
    const QString title = QStringLiteral("Import de provisions pour retours");
    // Missing items come back as a list instead of an exception. If there are any, each gets its
    // own message box, then the import is reported as cancelled and the success notice is skipped.
    const QStringList missing = ImportProvisionsSheet(*DM->PgConnection1, fileName, progressHook());
    if (!missing.isEmpty()) {
        for (const QString &m : missing)
            ui::ShowMessage(m);
        alert(title, QStringLiteral("Import annulé"));
        return;
    }
    alert(title, QStringLiteral("Import terminé"));
}
