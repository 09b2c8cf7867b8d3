/*
 * Builds the catalogue import window and drives one TCatalogueImport through callbacks. The
 * constructor creates the widgets, then the code registry and the run, and ties the run's log,
 * notices, progress and running state to the widgets. BImportClick checks that a format is chosen,
 * hands the file and the update flag to the run and starts ImportCatalogue inside the run guard.
 * The progress callback is where a press on the interrupt button or a request to close reaches a
 * run that is under way.
 */
#include "imports/ui/ImportTitresBelieve.h"

#include "foundation/Codes.h"
#include "foundation/DataModule.h"
#include "foundation/MainWindow.h"
#include "foundation/Utils_Registry.h"
#include "imports/CatalogueReaders.h"
#include "imports/ui/CodeRegistry.h"
#include "platform/messages/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kFileKey = QStringLiteral("ImportTitresBelieve\\FileName");
}

TFImportTitresBelieve::TFImportTitresBelieve(QWidget *parent) : QWidget(parent)
{
    // Closing mid-run interrupts the run, then closes once it has stopped.
    m_guard->setCloseAfterRun(true);
    // The run is created at the end of the constructor, so the handler tests m_run before asking
    // it to stop.
    m_guard->setOnCloseRequest([this] {
        if (m_run)
            m_run->interrupt();
    });
    setObjectName(QStringLiteral("FImportTitresBelieve"));
    setWindowTitle(QStringLiteral("Import des Titres (Believe+IDOL+Universal)"));
    auto *layout = new QVBoxLayout(this);

    auto *params = new QGroupBox(QStringLiteral("Paramètres de l'import"), this);
    auto *form = new QFormLayout(params);
    eFileName = new QLineEdit(params);
    eFileName->setObjectName(QStringLiteral("eFileName"));
    auto *browse = new QToolButton(params);
    browse->setText(QStringLiteral("..."));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(eFileName);
    fileRow->addWidget(browse);
    form->addRow(QStringLiteral("Fichier à importer"), fileRow);
    cbTypeImport = new QComboBox(params);
    cbTypeImport->setObjectName(QStringLiteral("cbTypeImport"));
    // The position in this list is the number given to CatalogueFormatFor, so the order of the
    // items matters.
    cbTypeImport->addItems({QStringLiteral("Believe"), QStringLiteral("Idol"), QStringLiteral("Universal")});
    // Adding items to an empty combo box selects the first one. Clearing that forces a deliberate
    // choice, which BImportClick checks.
    cbTypeImport->setCurrentIndex(-1);
    form->addRow(QStringLiteral("Type d'import"), cbTypeImport);
    ckUpdate = new QCheckBox(QStringLiteral("Mettre à jour"), params);
    ckUpdate->setObjectName(QStringLiteral("ckUpdate"));
    form->addRow(QString(), ckUpdate);
    BImport = new QPushButton(QStringLiteral("Importer"), params);
    BImport->setObjectName(QStringLiteral("BImport"));
    form->addRow(QString(), BImport);
    layout->addWidget(params);

    auto *progress = new QGroupBox(QStringLiteral("Progression"), this);
    auto *prow = new QHBoxLayout(progress);
    pb = new QProgressBar(progress);
    pb->setObjectName(QStringLiteral("pb"));
    LCount = new QLabel(progress);
    LCount->setObjectName(QStringLiteral("LCount"));
    bInterrupt = new QPushButton(QStringLiteral("Interrompre"), progress);
    bInterrupt->setObjectName(QStringLiteral("bInterrupt"));
    bInterrupt->setEnabled(false);
    prow->addWidget(pb, 1);
    prow->addWidget(LCount);
    prow->addWidget(bInterrupt);
    layout->addWidget(progress);
    mLog = new QPlainTextEdit(this);
    mLog->setObjectName(QStringLiteral("mLog"));
    mLog->setReadOnly(true);
    layout->addWidget(mLog, 1);

    eFileName->setText(ReadUserConfig(kFileKey));
    // Connected after the saved name has been put in the box, so filling it does not write the
    // same value back.
    connect(eFileName, &QLineEdit::textChanged, this, [](const QString &t) { WriteUserConfig(kFileKey, t); });
    connect(browse, &QToolButton::clicked, this, &TFImportTitresBelieve::eFileNamePropertiesButtonClick);
    connect(BImport, &QPushButton::clicked, this, &TFImportTitresBelieve::BImportClick);
    connect(bInterrupt, &QPushButton::clicked, this, &TFImportTitresBelieve::bInterruptClick);

    // The run keeps using the registry, so the registry is created first; as m_codes is declared
    // before m_run, it is also destroyed last.
    m_codes = std::make_unique<TCodeRegistry>(CodesOf(*DM));
    m_run = std::make_unique<TCatalogueImport>(*DM->PgConnection1, *m_codes);
    m_run->onRunning = [this](bool running) {
        BImport->setEnabled(!running);
        bInterrupt->setEnabled(running);
        if (!running)
            LCount->setText(QStringLiteral("Import terminé"));
    };
    m_run->onLog = [this](const QString &line) { mLog->appendPlainText(line); };
    m_run->onNotice = [](const QString &title, const QString &text) {
        if (FMain)
            FMain->Alert(title, text);
        else
            ui::ShowMessage(text);
    };
    // A negative maximum is raised to 0. With a range of 0 to 0 Qt draws a busy bar instead of a
    // percentage.
    m_run->onProgressMax = [this](int max) { pb->setRange(0, std::max(max, 0)); };
    m_run->onProgress = [this](int position, int count) {
        pb->setValue(position);
        LCount->setText(QString::number(count));
        // A request to close made during the run is turned into an interruption here, at the next
        // progress step.
        if (m_guard->closeRequested())
            m_run->interrupt();
        QCoreApplication::processEvents();
    };
}

TFImportTitresBelieve::~TFImportTitresBelieve() = default;

void TFImportTitresBelieve::eFileNamePropertiesButtonClick()
{
    // The dialog opens in the folder of the current file, or in Qt's default folder when the box
    // is empty.
    const QString start = eFileName->text().isEmpty() ? QString() : QFileInfo(eFileName->text()).absolutePath();
    const QString name = QFileDialog::getOpenFileName(this, QString(), start);
    if (!name.isEmpty())
        eFileName->setText(QFileInfo(name).absoluteFilePath());
}

void TFImportTitresBelieve::bInterruptClick()
{
    m_run->interrupt();
}

void TFImportTitresBelieve::BImportClick()
{
    if (cbTypeImport->currentIndex() < 0) {
        ui::ShowMessage(QStringLiteral("Vous devez choisir un format de fichier"));
        return;
    }
    m_guard->run([this] {
        // The name is read once: events are processed during the run, and an edit of the box must
        // not change the file under way.
        const QString file = eFileName->text();
        m_run->setFileName(file);
        m_run->setUpdateMode(ckUpdate->isChecked());
        // Caught inside the guarded action, so a failed import ends in a message and no exception
        // travels up into Qt's event loop.
        try {
            ImportCatalogue(CatalogueFormatFor(cbTypeImport->currentIndex(), file), file, *m_run);
        } catch (const std::exception &e) {
            ui::ShowError(tarsel::errorText(e));
        }
    });
}

void TFImportTitresBelieve::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
}
