/*
 * A modal window that loads a workbook or a delimited text into an in-memory grid, shows it, and
 * passes its rows to the caller's callbacks. The public entry stores the callbacks and then blocks
 * in the dialog loop until the window closes. Loading fills m_grid, which is then copied into the
 * table widget; header renaming and the import work on m_grid, so the import posts what was last
 * loaded, while the header line, file name and tab are read from the inputs at the click. The
 * inputs are restored at construction and saved on closing.
 */
#include "importer/ui/brellBulkImporter.h"

#include "foundation/Utils_Registry.h"
#include "platform/messages/Messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Puts every setting of this window under one prefix, so reading and saving meet on the same name:
// "EType" gives "BulkImporter\EType".
QString key(const char *name)
{
    return QStringLiteral("BulkImporter\\") + QLatin1String(name);
}

} // namespace

TFBulkImporter::TFBulkImporter(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FBulkImporter"));
    setWindowTitle(QStringLiteral("Bulk importer"));
    // Without this, Qt delivers neither the drag nor the drop event handled below.
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    auto *params = new QGroupBox(QStringLiteral("Paramètres de l'import"), this);
    auto *g = new QGridLayout(params);
    EFilename = new QLineEdit(params);
    auto *bBrowse = new QToolButton(params);
    bBrowse->setText(QStringLiteral("..."));
    auto *bReload = new QToolButton(params);
    bReload->setText(QStringLiteral("↻"));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(EFilename, 1);
    fileRow->addWidget(bBrowse);
    fileRow->addWidget(bReload);
    g->addWidget(new QLabel(QStringLiteral("Fichier à importer"), params), 0, 0);
    g->addLayout(fileRow, 0, 1, 1, 5);
    EMaxLine = new QLineEdit(params);
    EType = new QComboBox(params);
    EType->addItems({QStringLiteral("XLS"), QStringLiteral("CSV"), QStringLiteral("FIX")});
    cbUnQuote = new QCheckBox(QStringLiteral("UnQuote"), params);
    EDelim = new QLineEdit(params);
    EDelim->setMaxLength(3);
    EDelim->setToolTip(QStringLiteral("Tab=$09"));
    EXlsTab = new QComboBox(params);
    EXlsTab->setEditable(true);
    EHeaderH = new QSpinBox(params);
    EHeaderH->setRange(0, 1000000);
    EHeaderH->setValue(1);
    EGiveupAfter = new QLineEdit(params);
    EGiveupAfter->setMaxLength(6);
    EGiveupAfter->setToolTip(QStringLiteral("Abandonner après XXX lignes si toujours pas de headers trouvés"));
    auto *bMakeHeadersUnique = new QPushButton(QStringLiteral("Make headers unique"), params);
    auto *bImport = new QPushButton(QStringLiteral("Import"), params);
    LStatus = new QLabel(params);
    const std::pair<const char *, QWidget *> fields[] = {
        {"EMaxLine", EMaxLine},       {"Type", EType},           {"Délimiteur", EDelim},
        {"XLS tab", EXlsTab},         {"Header line number", EHeaderH}, {"GiveUpAfter", EGiveupAfter}};
    int i = 0;
    // Three label and input pairs go on each grid row, starting at row 1 under the file row. Item
    // 4, the header line number, lands on row 1 + 4/3 = 2 with its label in column 2 and its input
    // in column 3. Labels are decoded as UTF-8 because one holds an accented letter.
    for (const auto &[label, w] : fields) {
        g->addWidget(new QLabel(QString::fromUtf8(label), params), 1 + i / 3, (i % 3) * 2);
        g->addWidget(w, 1 + i / 3, (i % 3) * 2 + 1);
        ++i;
    }
    g->addWidget(cbUnQuote, 3, 0);
    g->addWidget(bMakeHeadersUnique, 3, 1);
    g->addWidget(bImport, 3, 3);
    g->addWidget(LStatus, 3, 5);
    layout->addWidget(params);
    auto *tabs = new QTabWidget(this);
    GOriginal = new QTableWidget(tabs);
    GOriginal->setObjectName(QStringLiteral("GOriginal"));
    // Makes the table emit customContextMenuRequested, on which the copy menu depends.
    GOriginal->setContextMenuPolicy(Qt::CustomContextMenu);
    GOriginal->verticalHeader()->hide(); // the line numbers have their own column
    tabs->addTab(GOriginal, QStringLiteral("Original"));
    layout->addWidget(tabs, 1);

    EDelim->setText(ReadUserConfig(key("EDelim")));
    EGiveupAfter->setText(ReadUserConfig(key("EGiveupAfter")));
    // An empty setting keeps the preset 1. Converting it regardless would give 0, which is a valid
    // value of the spin box.
    const QString header = ReadUserConfig(key("EHeaderH"));
    if (!header.isEmpty())
        EHeaderH->setValue(header.toInt());
    EMaxLine->setText(ReadUserConfig(key("EMaxLine")));
    EFilename->setText(ReadUserConfig(key("EFilename")));
    const QString type = ReadUserConfig(key("EType"));
    if (!type.isEmpty())
        EType->setCurrentText(type);
    cbUnQuote->setChecked(ReadUserConfig(key("cbUnQuote")) == QLatin1String("1"));

    connect(bBrowse, &QToolButton::clicked, this, &TFBulkImporter::browse);
    connect(bReload, &QToolButton::clicked, this, [this] { LoadBulkGrid(); });
    connect(bImport, &QPushButton::clicked, this, &TFBulkImporter::bImportClick);
    connect(bMakeHeadersUnique, &QPushButton::clicked, this, &TFBulkImporter::bMakeHeadersUniqueClick);
    // The position arrives in viewport coordinates, so the viewport, not the table, has to map it
    // to the screen.
    connect(GOriginal, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Copy"), this, &TFBulkImporter::copyCell);
        menu.addAction(QStringLiteral("Copy definition"), this, &TFBulkImporter::copyDefinition);
        menu.exec(GOriginal->viewport()->mapToGlobal(p));
    });
}

TFBulkImporter::~TFBulkImporter() = default;

// Looks only at the last suffix, whatever its case: "A.XLSX" gives XLS, while "a.txt" or a name
// with no suffix gives CSV. FIX is never proposed; the user has to select it.
QString TFBulkImporter::typeForFile(const QString &fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    return (ext == u"xls" || ext == u"xlsx") ? QStringLiteral("XLS") : QStringLiteral("CSV");
}

// Builds callbacks that reach the host by method name through Qt's meta-object system, so the host
// needs no common base class but must expose these methods as invokable with matching argument
// types. Direct connection runs each call to its end before the import goes on. Both pointers are
// captured as they are, so host and sender must outlive the callbacks.
TBulkCallbacks TFBulkImporter::hostCallbacks(QObject *host, QObject *sender)
{
    TBulkCallbacks cb;
    cb.start = [host, sender](const QString &f, const QString &t) {
        QMetaObject::invokeMethod(host, "BulkImportBegin", Qt::DirectConnection, Q_ARG(QObject *, sender),
                                  Q_ARG(QString, f), Q_ARG(QString, t));
    };
    cb.post = [host, sender](int n, const QString &json) {
        QMetaObject::invokeMethod(host, "BulkImportRow", Qt::DirectConnection, Q_ARG(QObject *, sender), Q_ARG(int, n),
                                  Q_ARG(QString, json));
    };
    cb.stop = [host, sender](bool success) {
        bool stored = false;
        QMetaObject::invokeMethod(host, "BulkImportEnd", Qt::DirectConnection, Q_RETURN_ARG(bool, stored),
                                  Q_ARG(QObject *, sender), Q_ARG(bool, success));
    };
    return cb;
}

void TFBulkImporter::DoImport(const TBulkCallbacks &callbacks)
{
    m_callbacks = callbacks;
    exec();
}

void TFBulkImporter::DoImport(QObject *host)
{
    DoImport(hostCallbacks(host, this));
}

// Runs at each showing. A remembered file name decides the type again, overriding the type
// restored by the constructor; the restored one stands only while the file name is empty.
void TFBulkImporter::showEvent(QShowEvent *event)
{
    LStatus->clear();
    if (EMaxLine->text().isEmpty())
        EMaxLine->setText(QStringLiteral("300"));
    if (!EFilename->text().isEmpty())
        EType->setCurrentText(typeForFile(EFilename->text()));
    QDialog::showEvent(event);
}

void TFBulkImporter::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Takes the first file of a multiple drop and sets only its name and type; unlike browsing, it
// loads nothing.
void TFBulkImporter::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    EFilename->setText(urls.first().toLocalFile());
    EType->setCurrentText(typeForFile(EFilename->text()));
    event->acceptProposedAction();
}

void TFBulkImporter::browse()
{
    const QString name = QFileDialog::getOpenFileName(
        this, QString(), EFilename->text(),
        QStringLiteral("xls/xlsx (*.xls *.xlsx);;txt/asc/csv (*.txt *.csv *.asc);;* (*)"));
    // A cancelled file dialog returns an empty name; the current file and grid then stay as they
    // are.
    if (name.isEmpty())
        return;
    EFilename->setText(name);
    LoadBulkGrid();
}

void TFBulkImporter::LoadBulkGrid()
{
    const QString file = EFilename->text();
    if (file.isEmpty())
        return;
    GOriginal->clear();
    GOriginal->setRowCount(0);
    GOriginal->setColumnCount(0);
    // The old rows go before the type is examined, so a type that loads nothing can't leave the
    // previous file's rows available for import.
    m_grid = TBulkGrid();
    const int maxLines = EMaxLine->text().toInt();
    if (EType->currentText() == u"XLS") {
        QStringList sheets;
        // Must be read before the list is cleared, since clearing an editable combo box also wipes
        // its text.
        const QString wanted = EXlsTab->currentText();
        m_grid = LoadBulkWorkbook(file, wanted, EHeaderH->value(), maxLines, &sheets);
        EXlsTab->clear();
        EXlsTab->addItems(sheets);
        // Keeps the requested sheet if the workbook has it, otherwise shows the first. With no
        // sheets, value(0) yields an empty text instead of failing.
        EXlsTab->setCurrentText(sheets.contains(wanted) ? wanted : sheets.value(0));
    } else if (EType->currentText() == u"CSV") {
        QString shown;
        m_grid = LoadBulkText(file, EDelim->text(), EHeaderH->value(), maxLines, cbUnQuote->isChecked(), &shown);
        // Shows the delimiter reported by the loader when none was given. The next load then
        // passes it explicitly, until the user empties the input.
        if (EDelim->text().isEmpty())
            EDelim->setText(shown);
    }
    // "FIX": no layout of fixed-width fields is defined, so nothing is loaded.
    fillGrid();
}

// Table column 0 holds line numbers, so grid column c is shown in table column c + 1. Existing
// items may be overwritten freely: setItem takes ownership of the new one and deletes the old.
void TFBulkImporter::fillGrid()
{
    GOriginal->setColumnCount(m_grid.columnCount() + 1);
    GOriginal->setRowCount(int(m_grid.records.size()));
    QStringList headers{QString()};
    headers << m_grid.captions;
    GOriginal->setHorizontalHeaderLabels(headers);
    // The input counts from 1 and records from 0: 3 highlights record 2, and 0 gives -1, which
    // highlights nothing.
    const int headerRecord = EHeaderH->value() - 1;
    for (int r = 0; r < m_grid.records.size(); ++r) {
        if (r > 0)
            GOriginal->setItem(r, 0, new QTableWidgetItem(QString::number(m_grid.lineNumbers[r])));
        // Bounded by the record's own length, so a short record just leaves its last cells without
        // items.
        for (int c = 0; c < m_grid.records[r].size(); ++c) {
            auto *item = new QTableWidgetItem(m_grid.records[r][c]);
            if (r == headerRecord)
                item->setBackground(QColor(0xEE, 0xF4, 0xFF));
            GOriginal->setItem(r, c + 1, item);
        }
    }
    GOriginal->resizeColumnsToContents();
}

void TFBulkImporter::bMakeHeadersUniqueClick()
{
    if (m_grid.records.isEmpty())
        return;
    // Changes the grid and not just the display, so a later import or copied definition sees the
    // new names.
    m_grid.records[0] = MakeBulkHeadersUnique(m_grid.records[0]);
    fillGrid();
}

// m_running blocks a second import, because processEvents below can deliver another click while
// rows are still being posted. It also makes done() refuse to close the window, and is cleared
// after success and after a caught exception alike.
void TFBulkImporter::bImportClick()
{
    if (m_running || !m_callbacks.start)
        return;
    m_running = true;
    const QString tab = !EXlsTab->currentText().isEmpty() ? EXlsTab->currentText() : EXlsTab->itemText(0);
    int count = 0;
    try {
        count = PostBulkRows(m_grid, EHeaderH->value(), EFilename->text(), tab, m_callbacks, [this](int n) {
            // Repaints on multiples of 100 only. After 250 rows the label would still read 200,
            // hence the final count written after the loop.
            if (n % 100 == 0) {
                LStatus->setText(QString::number(n));
                QApplication::processEvents();
            }
        });
        LStatus->setText(QString::number(count));
        ui::ShowMessage(QString::asprintf("Import done, %d line(s)", count));
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
    m_running = false;
}

void TFBulkImporter::copyCell()
{
    // A cell never filled has no item; the clipboard then keeps its content.
    if (const QTableWidgetItem *item = GOriginal->currentItem())
        QApplication::clipboard()->setText(item->text());
}

void TFBulkImporter::copyDefinition()
{
    const int col = GOriginal->currentColumn();
    // Rejects both the line number column (0) and the absence of a current cell (-1). Table column
    // 3 passes number 3 with the name at index 2 of the first record, or an empty name if that
    // record is shorter.
    if (col < 1 || m_grid.records.isEmpty())
        return;
    QApplication::clipboard()->setText(BulkFieldDefinition(col, m_grid.records[0].value(col - 1)));
}

// Names and formats must match what the constructor reads, including "1" for a ticked box. The
// sheet name is not kept.
void TFBulkImporter::saveSettings()
{
    WriteUserConfig(key("EDelim"), EDelim->text());
    WriteUserConfig(key("EGiveupAfter"), EGiveupAfter->text());
    WriteUserConfig(key("EHeaderH"), QString::number(EHeaderH->value()));
    WriteUserConfig(key("EMaxLine"), EMaxLine->text());
    WriteUserConfig(key("EFilename"), EFilename->text());
    WriteUserConfig(key("EType"), EType->currentText());
    WriteUserConfig(key("cbUnQuote"), cbUnQuote->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

// Accepting, rejecting and the title bar's close button all end here in QDialog, so the settings
// are saved however the window is closed.
void TFBulkImporter::done(int r)
{
    // Closing during a run would free the window under its own loop.
    if (m_running)
        return;
    saveSettings();
    QDialog::done(r);
}
