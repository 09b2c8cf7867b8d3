/*
 * Shows a dialog that takes the path of a spreadsheet and runs TImportRefFromUPC on it, with the
 * log and progress sent back to the dialog's widgets. The import runs on the window's own thread
 * and handles pending events at each progress report, so the button is disabled for its duration.
 * The file path is read from the registry at construction and written back at destruction.
 */
#include "catalogue/Tool_ImportRefFromUPC.h"
#include "catalogue/RecordWindowParts.h"
#include "catalogue/Tool_ImportRefFromUPCLogic.h"

#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/Utils_Registry.h"
#include "platform/registry/Registry.h"
#include "platform/text/Wtool32.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using recordparts::s;

namespace {
const QString kFileNameValue = QStringLiteral("eFileName.Text");
}

// Uses the data module's connection, so DM must exist by then. The other constructor takes a
// connection, kept by reference, which must outlive the dialog.
TFTool_ImportRefFromUPC::TFTool_ImportRefFromUPC(QWidget *parent) : TFTool_ImportRefFromUPC(*DM->PgConnection1, parent) {}

TFTool_ImportRefFromUPC::TFTool_ImportRefFromUPC(pg::PgConnection &connection, QWidget *parent)
    : QDialog(parent), m_conn(connection)
{
    setObjectName(QStringLiteral("FTool_ImportRefFromUPC"));
    setWindowTitle(s("Importer des références depuis des UPC"));
    auto *root = new QVBoxLayout(this);
    auto *intro = new QLabel(s("Cette fonction vous permet d'associer des références à des supports à partir de leur "
                               "code UPC/EAN.\n\nFabriquez un fichier Excel ainsi :\n\n* colonne 1 : le code UPC\n"
                               "* colonne 2 : la référence\n\nLa première ligne est ignorée (en-têtes)"),
                             this);
    intro->setWordWrap(true);
    root->addWidget(intro);

    auto *form = new QFormLayout;
    eFileName = new QLineEdit(this);
    eFileName->setObjectName(QStringLiteral("eFileName"));
    eFileName->setPlaceholderText(s("Choisissez le fichier"));
    QAction *browse = eFileName->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    connect(browse, &QAction::triggered, this, [this] { chooseFile(); });
    form->addRow(s("Fichier"), eFileName);
    root->addLayout(form);

    auto *run = new QHBoxLayout;
    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setValue(0);
    bGo = new QPushButton(s("Associer"), this);
    bGo->setObjectName(QStringLiteral("bGo"));
    run->addWidget(pb, 1);
    run->addWidget(bGo);
    root->addLayout(run);

    m1 = new QPlainTextEdit(this);
    m1->setObjectName(QStringLiteral("m1"));
    m1->setReadOnly(true);
    m1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    root->addWidget(m1, 1);

    // The key contains the object name, so setObjectName must have run before this read; the
    // destructor then writes under the same key.
    eFileName->setText(registry::TRegistry(storeKey()).readString(kFileNameValue));
    // An exception from the import ends in the error box instead of leaving the slot.
    connect(bGo, &QPushButton::clicked, this, [this] { recordparts::run([this] { bGoClick(); }); });
    resize(620, 520);
}

TFTool_ImportRefFromUPC::~TFTool_ImportRefFromUPC()
{
    // Saved however the dialog was closed, and even if no import ran. The line edit still exists
    // here: Qt deletes child widgets after this body.
    registry::TRegistry(storeKey()).writeString(kFileNameValue, eFileName->text());
}

QString TFTool_ImportRefFromUPC::storeKey() const
{
    return RegistryStorageRoot + QLatin1Char('\\') + objectName();
}

void TFTool_ImportRefFromUPC::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    recordparts::placeOnFirstShow(this, m_placed);
}

void TFTool_ImportRefFromUPC::chooseFile()
{
    const QString current = eFileName->text();
    // Browsing starts in the folder of the path already entered, or in CurrentDir when the field
    // is empty.
    const QString start = current.isEmpty() ? CurrentDir : ExtractDirNoSlash(current);
    const QString file = QFileDialog::getOpenFileName(this, s("Fichier"), start);
    // A cancelled file dialog returns an empty string, and the earlier path stays.
    if (!file.isEmpty())
        eFileName->setText(file);
}

void TFTool_ImportRefFromUPC::bGoClick()
{
    m1->clear();
    pb->setValue(0);
    // The importer lives for one run; its callbacks use the dialog's widgets directly and are
    // called during run.
    TImportRefFromUPC tool(m_conn);
    tool.log = [this](const QString &line) { m1->appendPlainText(line); };
    tool.progress = [this](int position, int maximum) {
        // The maximum goes first, because QProgressBar ignores a value outside its range.
        pb->setMaximum(maximum);
        pb->setValue(position);
        QCoreApplication::processEvents();
    };
    // The run lets the window paint between rows: no second run meanwhile.
    bGo->setEnabled(false);
    // Restores the button in a destructor, so that it is enabled again even when the import
    // throws.
    struct Enable {
        QPushButton *b;
        ~Enable() { b->setEnabled(true); }
    } enable{bGo};
    tool.run(eFileName->text());
}
