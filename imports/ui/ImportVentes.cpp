/*
 * Runs the sales import as a wizard: choices and files, reading, summary, currencies, preview,
 * validation and journal. The button handlers pass through runButton(), which guards the run,
 * shows errors and redraws the page that m_state names. Next hands the window to m_state, which
 * calls back the steps below: checks, preImport(), the currencies and validate(). m_sales holds
 * the import session from the first preImport() until a restart or the closing of the window, and
 * the grids are filled from its lists. While it reads, it reports through the progress methods,
 * which also keep the window drawn and pick up an interruption.
 */
#include "imports/ui/ImportVentes.h"
#include "imports/ui/ImportVentesPreview.h"

#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/LangConsts.h"
#include "foundation/ResourceStrings.h"
#include "foundation/Utils_Registry.h"
#include "platform/error/Error.h"
#include "platform/grid/GridEditors.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/registry/Registry.h"
#include "platform/ui/RunGuard.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A caption of the window in the interface language.
QString WizardText(const QString &key, const QString &french)
{
    return LanguageManager().LangText(QStringLiteral("FImportVentes.") + key, french);
}

// The French text is decoded as UTF-8 because the captions hold accents, as in "État"; the key is
// plain ASCII.
QString WizardText(const char *key, const char *french)
{
    return WizardText(QLatin1String(key), QString::fromUtf8(french));
}

// Gives the caption key of a page. The title is looked up under this key and the description under
// the key followed by ".Description", so renaming one here detaches its translations.
const char *pageKey(TSalesWizardPage page)
{
    switch (page) {
    case TSalesWizardPage::pgWelcome: return "pgWelcome";
    case TSalesWizardPage::pgProgress: return "pgProgress";
    case TSalesWizardPage::pgCompteRendu: return "pgCompteRendu";
    case TSalesWizardPage::pgCurrencies: return "pgCurrencies";
    case TSalesWizardPage::pgPreview: return "pgPreview";
    case TSalesWizardPage::pgValidate: return "pgValidate";
    case TSalesWizardPage::pgFinished: return "pgFinished";
    case TSalesWizardPage::pgLogs: return "pgLogs";
    }
    return "";
}

QString pageTitle(TSalesWizardPage page)
{
    return WizardText(QLatin1String(pageKey(page)), TSalesWizardState::titleOf(page));
}

// Three pages have a description; the others get an empty line under the title.
QString pageDescription(TSalesWizardPage page)
{
    const QString key = QLatin1String(pageKey(page)) + QStringLiteral(".Description");
    switch (page) {
    case TSalesWizardPage::pgProgress:
        return WizardText(key, QStringLiteral("Les données sont en cours de lecture, merci de patienter."));
    case TSalesWizardPage::pgValidate:
        return WizardText(key, QStringLiteral("Définissez ici les options de validation de l'import"));
    case TSalesWizardPage::pgFinished:
        return WizardText(key, QStringLiteral("Vous pouvez maintenant fermer cet assistant"));
    default:
        return QString();
    }
}

// closeEvent() writes the file name of the focused filter under this key and showEvent() focuses
// it again.
const QString kLastFilterKey = QStringLiteral("ImportsVentes_Last_Filter");
const QDate kNoDate(1900, 1, 1); // the date box's empty value

// The window's size and position, under the window's name.
QString storageKey()
{
    return RegistryStorageRoot + QStringLiteral("\\FImportVentes");
}

// "# ### ##0.00"
QString amountText(double v)
{
    // Fixed to French whatever the interface language: 1234.5 becomes "1 234,50", grouped with a
    // special space that amountOf() strips when such a text is typed back.
    QLocale l(QLocale::French);
    return l.toString(v, 'f', 2);
}

// The empty list says what it accepts.
class TFileListWidget : public QListWidget
{
public:
    using QListWidget::QListWidget;

protected:
    // The list draws itself first, then the hint goes over the empty viewport. Painting starts on
    // the viewport because that is the surface a scrolling view draws its content on.
    void paintEvent(QPaintEvent *event) override
    {
        QListWidget::paintEvent(event);
        if (count() > 0)
            return;
        QPainter p(viewport());
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(viewport()->rect(), Qt::AlignCenter, WizardText("lstFilesEmpty", "Drag/Drop file(s) or directorie(s) here"));
    }
};

// Reads an amount typed by the user. A blank box gives no value, which callers tell apart from 0.
// Ordinary, narrow and non-breaking spaces are dropped and a comma counts as the decimal point: "1
// 234,56" gives 1234.56. "1,234.56" turns into "1.234.56", which is no number, so it throws
// ESalesImportError with the text as typed.
std::optional<double> amountOf(const QLineEdit *edit)
{
    const QString t = edit->text().trimmed().remove(u' ').remove(QChar(0x202F)).remove(QChar(0xA0)).replace(u',', u'.');
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        throw ESalesImportError(FormatText(WizardText("msgNotAnAmount", "\"%s\" n'est pas un montant"), {edit->text()}));
    return v;
}

} // namespace

TFImportVentes::TFImportVentes(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FImportVentes"));
    caption("Caption", "Import de ventes", [this](const QString &t) { setWindowTitle(t); });
    m_guard = new ui::TRunGuard(this);
    m_timer = new QTimer(this);
    // Refresh interval of the counters in milliseconds; paintOnly() uses the same value when it
    // has to tick by hand.
    m_timer->setInterval(200);
    connect(m_timer, &QTimer::timeout, this, [this] { timerTick(); });

    lTitle = new QLabel;
    QFont f = lTitle->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    lTitle->setFont(f);
    lDescription = new QLabel;
    m_pages = new QStackedWidget;
    // The pages are added in the order of TSalesWizardPage, since showState() and pageWidget() use
    // the enum value as the index in the stack. A page added out of order would show under another
    // page's title.
    m_pages->addWidget(buildWelcome());
    m_pages->addWidget(buildProgress());
    m_pages->addWidget(buildSummary());
    m_pages->addWidget(buildCurrencies());
    m_pages->addWidget(buildPreview());
    m_pages->addWidget(buildValidate());
    m_pages->addWidget(buildFinished());
    memoLogs = new QPlainTextEdit;
    memoLogs->setReadOnly(true);
    memoLogs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pages->addWidget(memoLogs); // pgLogs

    bJournal = captioned(new QPushButton, "bJournal", "Journal");
    bRecommencer = captioned(new QPushButton, "bRecommencer", "Recommencer");
    bBack = captioned(new QPushButton, "bBack", "Back");
    bNext = captioned(new QPushButton, "bNext", "Next");
    bCancel = captioned(new QPushButton, "bCancel", "Cancel");
    bFinish = captioned(new QPushButton, "bFinish", "Finish");
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(bJournal);
    buttons->addWidget(bRecommencer);
    buttons->addStretch();
    for (QPushButton *b : {bBack, bNext, bCancel, bFinish})
        buttons->addWidget(b);
    connect(bNext, &QPushButton::clicked, this, [this] { NextClick(); });
    connect(bBack, &QPushButton::clicked, this, [this] { BackClick(); });
    connect(bJournal, &QPushButton::clicked, this, [this] { JournalClick(); });
    connect(bRecommencer, &QPushButton::clicked, this, [this] { RecommencerClick(); });
    // Cancel and Finish both just close the window, so the filter and the geometry are saved and
    // the session released by closeEvent() either way.
    connect(bCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(bFinish, &QPushButton::clicked, this, &QWidget::close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lTitle);
    layout->addWidget(lDescription);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);
    // The geometry is stored as base64 text. On a first opening, or when Qt refuses the stored
    // bytes, the window takes a default size.
    const QByteArray geometry =
        QByteArray::fromBase64(registry::TRegistry(storageKey()).readString(QStringLiteral("Geometry")).toLatin1());
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        resize(900, 640);

    // Filters come before dealers because choosing a dealer may focus a filter in that grid. Both
    // come after the pages are built, as dealerChanged() also fills boxes of the preview page.
    refreshFilters(QString());
    refreshDealers();
    // In developer mode the dealer whose id is 0 and today's date are chosen in advance. Selecting
    // the dealer fires dealerChanged(), so its defaults are filled in as after a click.
    if (DeveloperMode) {
        for (int i = 0; i < m_dealers.size(); ++i)
            if (m_dealers[i].id == 0)
                EDistributeur->setCurrentIndex(i);
        EDate->setDate(QDate::currentDate());
    }
    connect(&LanguageManager(), &TLanguageManager::languageChanged, this, [this] { retranslate(); });
    showState();
}

TFImportVentes::~TFImportVentes() = default;

// Registers a text of the window: the closure looks the caption up and hands it to the setter,
// once now and again at each language change. The key and the French text are kept as bare
// pointers, so pass string literals. Widgets captured by the setter must live as long as the
// window.
void TFImportVentes::caption(const char *key, const char *french, std::function<void(const QString &)> set)
{
    m_captions.push_back([key, french, set = std::move(set)] { set(WizardText(key, french)); });
    m_captions.back()();
}

// Applies the registered captions again, then showState(), because the title and description
// depend on the current page and are not registered.
void TFImportVentes::retranslate()
{
    for (const std::function<void()> &apply : m_captions)
        apply();
    showState();
}

QWidget *TFImportVentes::pageWidget(TSalesWizardPage page) const
{
    return m_pages->widget(int(page));
}

// ---- pages

QWidget *TFImportVentes::buildWelcome()
{
    auto *page = new QWidget;
    EDistributeur = new QComboBox;
    EDistributeur->setMaxVisibleItems(20);
    auto *bDealers = captioned(new QPushButton, "bDealers", "Actualiser");
    caption("bDealers.Hint", "Actualiser la liste des distributeurs", [bDealers](const QString &t) { bDealers->setToolTip(t); });
    connect(bDealers, &QPushButton::clicked, this, [this] { refreshDealers(); });
    connect(EDistributeur, &QComboBox::currentIndexChanged, this, [this] { dealerChanged(); });

    gridFiltres = new QTableWidget(0, 3);
    caption("gridFiltresName", "Filtres", [this](const QString &t) {
        // The labels are set together in one call, so the "Type" caption is looked up inside this
        // closure and is translated again along with the first.
        gridFiltres->setHorizontalHeaderLabels({QString(), t, WizardText("gridFiltresType", "Type")});
    });
    gridFiltres->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridFiltres->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridFiltres->setSelectionMode(QAbstractItemView::SingleSelection);
    gridFiltres->verticalHeader()->hide();
    gridFiltres->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    gridFiltres->setColumnWidth(0, 24);
    lFilterComment = new QLabel;
    lFilterComment->setWordWrap(true);
    connect(gridFiltres, &QTableWidget::currentCellChanged, this, [this] {
        // A row of the grid is also the index of its filter in DM->vtFiltres, which holds as long
        // as refreshFilters() fills both in step.
        const int r = focusedFilter();
        lFilterComment->setText(r >= 0 ? DM->vtFiltres[r].comment : QString());
    });
    auto *bFilters = captioned(new QPushButton, "bFilters", "Actualiser la liste des filtres");
    connect(bFilters, &QPushButton::clicked, this, [this] {
        // The filter is remembered by file name and not by row, since the reloaded list may place
        // it elsewhere.
        const int r = focusedFilter();
        refreshFilters(r >= 0 ? DM->vtFiltres[r].Filename : QString());
    });

    lstFiles = new TFileListWidget;
    lstFiles->setAcceptDrops(true);
    lstFiles->viewport()->setAcceptDrops(true);
    // Drag events arrive at the viewport of a scrolling view, so the filter is installed there as
    // well as on the list itself.
    lstFiles->viewport()->installEventFilter(this);
    lstFiles->installEventFilter(this);
    // Mirrors the selected row into m_fileList, from which removeCurrent() knows what to remove.
    connect(lstFiles, &QListWidget::currentRowChanged, this, [this](int row) { m_fileList.setCurrent(row); });
    lFileCount = new QLabel;
    auto *bAdd = new QPushButton(QStringLiteral("+"));
    auto *bDel = new QPushButton(QStringLiteral("−"));
    connect(bAdd, &QPushButton::clicked, this, [this] {
        const QStringList names = QFileDialog::getOpenFileNames(this, WizardText("OpenDialog", "Nom du fichier à importer"), QString(),
                                                                WizardText("OpenDialog.Filter", "Tous les fichiers (*)"));
        for (const QString &n : names)
            AddFileOrDir(n);
    });
    connect(bDel, &QPushButton::clicked, this, [this] {
        m_fileList.removeCurrent();
        refreshFileList();
    });

    ckForceDates = captioned(new QCheckBox, "ckForceDates", "Forcer les dates de vente");
    EDate = new QDateEdit;
    EDate->setCalendarPopup(true);
    EDate->setMinimumDate(kNoDate);
    // Qt shows this text when the date equals the minimum, so 01/01/1900 appears blank. It is a
    // space because an empty text would switch the feature off and show the date.
    EDate->setSpecialValueText(QStringLiteral(" "));
    EDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    EDate->setDate(kNoDate);
    ckDebug = captioned(new QCheckBox, "ckDebug", "Messages de débogage");
    EMaxLignes = new QLineEdit(QStringLiteral("0"));

    auto *dealerRow = new QHBoxLayout;
    dealerRow->addWidget(captioned(new QLabel, "lDistributeur", "Distributeur"));
    dealerRow->addWidget(EDistributeur, 1);
    dealerRow->addWidget(bDealers);
    auto *filters = new QVBoxLayout;
    filters->addWidget(gridFiltres, 1);
    filters->addWidget(lFilterComment);
    filters->addWidget(bFilters);
    auto *files = new QVBoxLayout;
    auto *fileButtons = new QHBoxLayout;
    fileButtons->addWidget(bAdd);
    fileButtons->addWidget(bDel);
    fileButtons->addStretch();
    fileButtons->addWidget(lFileCount);
    files->addWidget(lstFiles, 1);
    files->addLayout(fileButtons);
    auto *options = new QFormLayout;
    options->addRow(ckForceDates);
    options->addRow(captioned(new QLabel, "lDate", "Date"), EDate);
    options->addRow(ckDebug);
    options->addRow(captioned(new QLabel, "lMaxLignes", "MaxLignes"), EMaxLignes);
    auto *optionsBox = new QGroupBox;
    caption("gbOptions", "Options", [optionsBox](const QString &t) { optionsBox->setTitle(t); });
    optionsBox->setLayout(options);

    auto *middle = new QHBoxLayout;
    middle->addLayout(filters, 1);
    middle->addLayout(files, 1);
    auto *l = new QVBoxLayout(page);
    l->addLayout(dealerRow);
    l->addLayout(middle, 1);
    l->addWidget(optionsBox);
    return page;
}

QWidget *TFImportVentes::buildProgress()
{
    auto *page = new QWidget;
    lEtat = new QLabel;
    lOnglet = new QLabel;
    lLigne = new QLabel;
    lDuree = new QLabel;
    lFichier = new QLabel;
    pbProgress = new QProgressBar;
    bInterrompre = captioned(new QPushButton, "bInterrompre", "Interrompre");
    // The button just raises a flag. The import stops when it next asks abortRequested(), so it
    // can end its work in order.
    connect(bInterrompre, &QPushButton::clicked, this, [this] { AskUserAbort = true; });
    auto *form = new QFormLayout;
    form->addRow(captioned(new QLabel, "lEtatCaption", "État"), lEtat);
    form->addRow(captioned(new QLabel, "lOngletCaption", "Onglet"), lOnglet);
    form->addRow(captioned(new QLabel, "lLigneCaption", "Ligne"), lLigne);
    form->addRow(captioned(new QLabel, "lDureeCaption", "Durée"), lDuree);
    form->addRow(captioned(new QLabel, "lFichierCaption", "Fichier"), lFichier);
    auto *l = new QVBoxLayout(page);
    l->addLayout(form);
    l->addWidget(pbProgress);
    l->addWidget(bInterrompre, 0, Qt::AlignLeft);
    l->addStretch();
    return page;
}

namespace {

// The currencies page's table: the euro row ("") always converts at 1, so it is shown, never edited.
class TCurrenciesTable : public grid::MemoryTableModel
{
public:
    using grid::MemoryTableModel::MemoryTableModel;
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = grid::MemoryTableModel::flags(index);
        if (index.isValid() && index.row() < recordCount() && value(index.row(), QStringLiteral("Currency")).toString().isEmpty())
            f &= ~Qt::ItemIsEditable;
        return f;
    }
};

double rateOf(const QVariant &rate)
{
    // Text that is not a number gives 0, and the converted amount then shows as 0.
    return rate.toString().toDouble(); // display of the converted amount only: the rate stays text
}

// Sum of a column of an in-memory table, for the totals under its grid.
double columnTotal(const grid::MemoryTableModel *table, const QString &column)
{
    // An empty table gives 0, and a cell that does not convert to a number adds 0.
    double total = 0;
    for (int i = 0; i < table->recordCount(); ++i)
        total += table->value(i, column).toDouble();
    return total;
}

// A grid showing rows without editing them.
grid::EditColumn shown(grid::EditColumn c)
{
    // The column comes in by value, so the flag is set on a copy, which is returned.
    c.readOnly = true;
    return c;
}

} // namespace

QWidget *TFImportVentes::buildSummary()
{
    // Builds the summary page: a grid of files, a grid of the sheets of the current file, and the
    // overall figures. Moving in the first grid refills the second through showSheetsOf().
    auto *page = new QWidget;
    vtFiles = new grid::MemoryTableModel(this);
    // filenumber is kept in the table but has no column in the grid. idfile is what links a file
    // to its sheets.
    vtFiles->setTableColumns({QStringLiteral("idfile"), QStringLiteral("Filename"), QStringLiteral("ErrorMessage"),
                              QStringLiteral("nbLines"), QStringLiteral("Montant"), QStringLiteral("ActiveZones"),
                              QStringLiteral("filenumber")});
    vtFiles->setEditColumns({shown(grid::EditColumn::spin(QStringLiteral("idfile"), QStringLiteral("idfile"))),
                             shown(grid::EditColumn::text(QStringLiteral("Filename"), QString())),
                             shown(grid::EditColumn::text(QStringLiteral("ErrorMessage"), WizardText("gridFiles.ErrorMessage", "Message"))),
                             shown(grid::EditColumn::spin(QStringLiteral("nbLines"), WizardText("gridFiles.nbLines", "Nb lignes"))),
                             shown(grid::EditColumn::amount(QStringLiteral("Montant"), QString())),
                             shown(grid::EditColumn::text(QStringLiteral("ActiveZones"), QString()))});
    gridFiles = new grid::EditGridView;
    gridFiles->setEditModel(vtFiles);
    gridFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridFiles->horizontalHeader()->setStretchLastSection(true);
    gridFiles->verticalHeader()->hide();
    // The row is passed on as an index into m_sales->files(), so the grid must keep the order in
    // which fillSummary() filled it.
    connect(gridFiles, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            PreviewFile(index.row());
    });
    // A view has no selection model until it has been given its model, so this connection must
    // stay below setEditModel().
    connect(gridFiles->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { showSheetsOf(current.isValid() ? current.row() : -1); });
    lFilesTotals = new QLabel;
    lFilesTotals->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    vtTabs = new grid::MemoryTableModel(this);
    vtTabs->setTableColumns({QStringLiteral("idtab"), QStringLiteral("name"), QStringLiteral("lasterror"),
                             QStringLiteral("amount"), QStringLiteral("activezones"), QStringLiteral("filenumber"),
                             QStringLiteral("SubSheetIndex")});
    vtTabs->setEditColumns({shown(grid::EditColumn::text(QStringLiteral("name"), QString())),
                            shown(grid::EditColumn::text(QStringLiteral("lasterror"), QString())),
                            shown(grid::EditColumn::amount(QStringLiteral("amount"), QString())),
                            shown(grid::EditColumn::text(QStringLiteral("activezones"), QString())),
                            shown(grid::EditColumn::spin(QStringLiteral("filenumber"), QString())),
                            shown(grid::EditColumn::spin(QStringLiteral("SubSheetIndex"), WizardText("gridTabs.SubSheetIndex", "Sous-onglet")))});
    gridTabs = new grid::EditGridView;
    gridTabs->setEditModel(vtTabs);
    gridTabs->horizontalHeader()->setStretchLastSection(true);
    gridTabs->verticalHeader()->hide();
    lTabsTotals = new QLabel;
    lTabsTotals->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    lSynthese = new QLabel;
    // Plain text keeps Qt from guessing that a caption is rich text, so its line breaks show as
    // written.
    lSynthese->setTextFormat(Qt::PlainText);
    gridDealerTypes = new QTableWidget(0, 2);
    caption("gridDealerTypes.Type", "Type de distributeur", [this](const QString &t) {
        gridDealerTypes->setHorizontalHeaderLabels({t, WizardText("gridDealerTypes.Lines", "Nb lignes")});
    });
    gridDealerTypes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridDealerTypes->verticalHeader()->hide();
    gridDealerTypes->horizontalHeader()->setStretchLastSection(true);
    auto *box = new QGroupBox;
    caption("gbSynthese", "Synthèse", [box](const QString &t) { box->setTitle(t); });
    auto *bl = new QVBoxLayout(box);
    bl->addWidget(lSynthese);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(box, 1);
    bottom->addWidget(gridDealerTypes, 1);
    auto *l = new QVBoxLayout(page);
    l->addWidget(gridFiles, 2);
    l->addWidget(lFilesTotals);
    l->addWidget(gridTabs, 1);
    l->addWidget(lTabsTotals);
    l->addLayout(bottom);
    return page;
}

QWidget *TFImportVentes::buildCurrencies()
{
    auto *page = new QWidget;
    vtCurrencies = new TCurrenciesTable(this);
    // Amount is a stored column here, filled by listCurrencies(), and has to be recomputed when
    // the rate is edited.
    vtCurrencies->setTableColumns({QStringLiteral("Currency"), QStringLiteral("description"), QStringLiteral("AmountInCurrency"),
                                   QStringLiteral("SavedRate"), QStringLiteral("NewRate"), QStringLiteral("Amount")});
    QList<grid::EditColumn> cols;
    cols << grid::EditColumn::text(QStringLiteral("Currency"), QString());
    cols.last().readOnly = true;
    cols << grid::EditColumn::text(QStringLiteral("description"), QString());
    cols << grid::EditColumn::amount(QStringLiteral("AmountInCurrency"), QString());
    cols.last().readOnly = true;
    cols << grid::EditColumn::amount(QStringLiteral("SavedRate"), QString(), 10, 10);
    cols.last().readOnly = true;
    cols << grid::EditColumn::amount(QStringLiteral("NewRate"), QString(), 10, 10);
    cols << grid::EditColumn::amount(QStringLiteral("Amount"), QString());
    cols.last().readOnly = true;
    vtCurrencies->setEditColumns(cols);
    // Reacts to an edited cell. A description is cut to 100 characters. A new rate updates the
    // converted amount of its row: 200 in currency at a rate of 0.5 gives 100. Without this the
    // Amount column and its total would still show the old rate.
    connect(vtCurrencies, &grid::MemoryTableModel::valueEdited, this, [this](int row, const QString &column) {
        if (column == QLatin1String("description")) {
            const QString d = vtCurrencies->value(row, column).toString();
            if (d.size() > 100)
                vtCurrencies->setValue(row, column, d.left(100));
        } else if (column == QLatin1String("NewRate")) {
            vtCurrencies->setValue(row, QStringLiteral("Amount"),
                                   vtCurrencies->value(row, QStringLiteral("AmountInCurrency")).toDouble()
                                       * rateOf(vtCurrencies->value(row, column)));
        }
    });
    lCurrencyTotals = new QLabel;
    lCurrencyTotals->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // One function serves both signals below, so the totals follow a refill of the table as well
    // as the change of a single cell.
    const auto showTotals = [this] {
        lCurrencyTotals->setText(FormatText(WizardText("lCurrencyTotals", "Total AmountInCurrency %s — Total Amount %s"),
                                            {amountText(columnTotal(vtCurrencies, QStringLiteral("AmountInCurrency"))),
                                             amountText(columnTotal(vtCurrencies, QStringLiteral("Amount")))}));
    };
    connect(vtCurrencies, &QAbstractItemModel::modelReset, this, showTotals);
    connect(vtCurrencies, &QAbstractItemModel::dataChanged, this, showTotals);
    gridCurrencies = new grid::EditGridView;
    gridCurrencies->setEditModel(vtCurrencies);
    gridCurrencies->horizontalHeader()->setStretchLastSection(true);
    gridCurrencies->verticalHeader()->hide();
    auto *l = new QVBoxLayout(page);
    l->addWidget(gridCurrencies);
    l->addWidget(lCurrencyTotals);
    return page;
}

QWidget *TFImportVentes::buildPreview()
{
    auto *page = new QWidget;
    lPreviewDescription = new QLabel;
    lPreviewDescription->setWordWrap(true);
    qPreview = new TSalesPreviewModel(this);
    gridPreview = new QTableView;
    gridPreview->setModel(qPreview);
    gridPreview->horizontalHeader()->setResizeContentsPrecision(0); // sized on the rows in view: no other block read
    gridPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lPreviewTotals = new QLabel;
    // These starting values apply until a dealer is chosen; dealerChanged() then overwrites the
    // provenance, the percentage and the stream box with that dealer's own.
    EModeleProvenance = new QLineEdit(QStringLiteral("*"));
    ckForceStream = captioned(new QCheckBox, "ckForceStream", "Forcer stream");
    ETauxAGarder = new QLineEdit(QStringLiteral("100.00"));
    EContreValeur = new QLineEdit;
    bAppliquer = captioned(new QPushButton, "bAppliquer", "Appliquer");
    // Goes through runButton() because an unreadable amount in the boxes below throws.
    connect(bAppliquer, &QPushButton::clicked, this, [this] { runButton([this] { applyAdjustments(); }); });
    auto *form = new QFormLayout;
    form->addRow(captioned(new QLabel, "lModeleProvenance", "Modèle de provenance"), EModeleProvenance);
    form->addRow(ckForceStream);
    form->addRow(captioned(new QLabel, "lTauxAGarder", "% à garder"), ETauxAGarder);
    form->addRow(captioned(new QLabel, "lContreValeur", "Contre valeur"), EContreValeur);
    form->addRow(bAppliquer);
    auto *l = new QVBoxLayout(page);
    l->addWidget(lPreviewDescription);
    l->addWidget(gridPreview, 1);
    l->addWidget(lPreviewTotals);
    l->addLayout(form);
    return page;
}

QWidget *TFImportVentes::buildValidate()
{
    auto *page = new QWidget;
    ckMerge = captioned(new QCheckBox, "ckMerge", "Fusionner tous les fichiers dans un seul import");
    EContreValeurGlobale = new QLineEdit;
    // The counter value belongs to a merged import: the box opens when ckMerge is ticked, and
    // validate() ignores its content otherwise.
    EContreValeurGlobale->setEnabled(false);
    caption("EContreValeurGlobale.Hint", "laisser vide pour ne pas appliquer de contre-valeur",
            [this](const QString &t) { EContreValeurGlobale->setToolTip(t); });
    connect(ckMerge, &QCheckBox::toggled, EContreValeurGlobale, &QWidget::setEnabled);
    auto *row = new QHBoxLayout;
    row->addWidget(captioned(new QLabel, "lContreValeurGlobale", "En forçant une contre-valeur de"));
    row->addWidget(EContreValeurGlobale);
    row->addStretch();
    auto *l = new QVBoxLayout(page);
    l->addWidget(ckMerge);
    l->addLayout(row);
    l->addWidget(captioned(new QLabel, "lContreValeurGlobaleHint", "laisser vide pour ne pas appliquer de contre-valeur"));
    l->addStretch();
    return page;
}

QWidget *TFImportVentes::buildFinished()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    auto *text = captioned(new QLabel, "lFinished", "Import terminé\nLes ventes ont été ajoutées");
    text->setAlignment(Qt::AlignCenter);
    l->addWidget(text);
    return page;
}

// ---- lists

void TFImportVentes::AddFileOrDir(const QString &path)
{
    // The file dialog and the drop both come through here. m_fileList is the real list; the widget
    // is then rebuilt from it.
    m_fileList.AddFileOrDir(path);
    refreshFileList();
}

void TFImportVentes::refreshFileList()
{
    // Signals are blocked because clearing and refilling the widget moves its current row. Each
    // move would call m_fileList.setCurrent() and lose the row that is restored below.
    QSignalBlocker block(lstFiles);
    lstFiles->clear();
    for (const TSalesFileEntry &e : m_fileList.rows())
        lstFiles->addItem(e.Filename);
    lstFiles->setCurrentRow(m_fileList.current());
    lFileCount->setText(QString::number(m_fileList.rows().size()));
    // Repaints so that the hint of the empty list appears or goes away with the content.
    lstFiles->viewport()->update();
}

// Reloads the dealers and keeps the selected one by its id, as its position may have changed. If
// it is gone, nothing is selected and checkChoices() will ask for a dealer.
void TFImportVentes::refreshDealers()
{
    const int previous = EDistributeur->currentIndex() >= 0 ? m_dealers.value(EDistributeur->currentIndex()).id : -1;
    m_dealers.clear();
    const pg::PgResult r = DM->PgConnection1->exec(QStringLiteral(
        "SELECT iddistributeur, nom, signature, modeleprovenance, tauxagarder, forcestream, filterfilename "
        "FROM distributeurs ORDER BY nom"));
    for (int i = 0; i < r.rowCount(); ++i) {
        Dealer d;
        d.id = r.value(i, 0).toInt();
        d.nom = r.text(i, 1);
        d.signature = r.text(i, 2);
        d.modeleprovenance = r.text(i, 3);
        // A dealer without a stored percentage keeps everything, that is 100.
        d.tauxagarder = r.value(i, 4).isValid() ? r.value(i, 4).toDouble() : 100;
        d.forcestream = r.value(i, 5).toBool();
        // A NULL column becomes a null string, which dealerChanged() tests before it looks for the
        // dealer's filter.
        d.filterfilename = r.value(i, 6).isValid() ? r.text(i, 6) : QString();
        m_dealers.append(d);
    }
    // Blocked so that a mere refresh does not run dealerChanged(), which would replace the
    // adjustments typed on the preview page with the dealer's defaults.
    QSignalBlocker block(EDistributeur);
    EDistributeur->clear();
    int keep = -1;
    for (int i = 0; i < m_dealers.size(); ++i) {
        EDistributeur->addItem(m_dealers[i].nom);
        if (m_dealers[i].id == previous)
            keep = i;
    }
    EDistributeur->setCurrentIndex(keep);
}

void TFImportVentes::dealerChanged()
{
    const int i = EDistributeur->currentIndex();
    // Reached with -1 when the selection is cleared; the boxes then keep their values. Otherwise
    // the combo box position is the index in m_dealers.
    if (i < 0 || i >= m_dealers.size())
        return;
    const Dealer &d = m_dealers[i];
    // These are starting values: the user can change them on the preview page, and adjustments()
    // reads the boxes, not the dealer.
    EModeleProvenance->setText(d.modeleprovenance);
    ETauxAGarder->setText(QString::number(d.tauxagarder, 'f', 2));
    ckForceStream->setChecked(d.forcestream);
    if (!d.filterfilename.isNull())
        focusFilter(d.filterfilename);
}

void TFImportVentes::refreshFilters(const QString &focusFile)
{
    DM->RefreshFilterList();
    // Going through 0 rows drops the old cells and the current cell before the new rows are made.
    gridFiltres->setRowCount(0);
    gridFiltres->setRowCount(int(DM->vtFiltres.size()));
    for (int r = 0; r < DM->vtFiltres.size(); ++r) {
        const TFilterRow &f = DM->vtFiltres[r];
        gridFiltres->setItem(r, 0, new QTableWidgetItem(f.overloaded ? QStringLiteral("★") : QString()));
        gridFiltres->setItem(r, 1, new QTableWidgetItem(f.Name));
        gridFiltres->setItem(r, 2, new QTableWidgetItem(f.Type));
    }
    // The first filter is the default. focusFilter() then moves to the requested one and leaves
    // this row current when the name is empty or unknown.
    if (gridFiltres->rowCount() > 0)
        gridFiltres->setCurrentCell(0, 1);
    focusFilter(focusFile);
}

// Focuses the first filter whose file name or canonical name matches. With no match the current
// row stays as it is.
void TFImportVentes::focusFilter(const QString &fileName)
{
    if (fileName.isEmpty())
        return;
    for (int r = 0; r < DM->vtFiltres.size(); ++r)
        if (DM->vtFiltres[r].Filename == fileName || DM->vtFiltres[r].canonicalname == fileName) {
            gridFiltres->setCurrentCell(r, 1);
            return;
        }
}

// Returns -1 when no row is current or the row lies outside the filter list, so callers can use
// any other result as an index.
int TFImportVentes::focusedFilter() const
{
    const int r = gridFiltres->currentRow();
    return r >= 0 && r < DM->vtFiltres.size() ? r : -1;
}

// ---- buttons

void TFImportVentes::runButton(const std::function<void()> &action)
{
    // Runs a button's action inside the run guard. An exception ends in a message, and showState()
    // follows in either case. That call matters after a failure: preImport() and validate()
    // disable the wizard buttons and leave it to showState() to enable them again.
    m_guard->run([&] {
        try {
            action();
        } catch (const std::exception &e) {
            // An action that threw may have set the wait cursor without reaching its own restore,
            // as in PreviewFile().
            QApplication::restoreOverrideCursor();
            ui::ShowError(tarsel::errorText(e));
        }
        showState();
    });
}

void TFImportVentes::NextClick()
{
    // The window is passed as the object that carries out the steps; m_state decides which are
    // called and which page follows.
    runButton([this] { m_state.next(*this); });
}

void TFImportVentes::BackClick()
{
    runButton([this] { m_state.back(); });
}

void TFImportVentes::JournalClick()
{
    runButton([this] { m_state.showJournal(); });
}

void TFImportVentes::RecommencerClick()
{
    runButton([this] {
        // Dealer, filter, date, options and kept percentage stay as chosen for the next import.
        // The files and both counter values are cleared, so an amount meant for the last import is
        // not applied to the next one.
        m_state.restart();
        EContreValeur->clear();
        EContreValeurGlobale->clear();
        m_fileList.clear();
        refreshFileList();
        // The preview reads lines of the session, so it is closed before the session goes.
        qPreview->close();
        m_sales.reset(); // releases the session lock
    });
}

void TFImportVentes::PreviewFile(int fileRow)
{
    runButton([this, fileRow] {
        // A double click can refer to a row with no session or no file behind it; nothing happens
        // then.
        if (!m_sales || fileRow < 0 || fileRow >= m_sales->files().size())
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The preview is opened by filenumber, which belongs to the file, and not by its row in
        // the grid.
        qPreview->open(*DM->PgConnection1, m_sales->files()[fileRow].filenumber);
        showPreviewTotals();
        m_state.showPreview();
        // The page is shown before the columns are sized, since sizing looks at the rows in view
        // and a page still hidden would have no proper view to measure.
        showState();
        gridPreview->resizeColumnsToContents(); // over the rows in view: captions and values unclipped
        QApplication::restoreOverrideCursor();
    });
}

void TFImportVentes::applyAdjustments()
{
    if (!m_sales)
        return;
    // The boxes are read before the call starts, so an unreadable amount throws while the session
    // is still untouched.
    m_sales->ApplyUserAdjustments(adjustments());
    // The adjustments can change amounts, so the file grid, the sheets and the totals are read
    // again from the session.
    fillSummary();
    // The preview shows the adjusted amounts, not a mix of blocks read before and after.
    qPreview->refresh();
    showPreviewTotals();
}

void TFImportVentes::showPreviewTotals()
{
    const TSalesPreviewTotals &t = qPreview->totals();
    lPreviewTotals->setText(FormatText(WizardText("lPreviewTotals", "%d lignes — montant %s — qte %d — originalamount %s"),
                                       {QString::number(t.lines), amountText(t.montant), QString::number(t.qte),
                                        amountText(t.originalamount)}));
}

TSalesAdjustments TFImportVentes::adjustments() const
{
    // Collects the adjustments from the preview page. preImport() uses them too, so the dealer's
    // defaults already apply to the first reading, before the page has been seen. A blank
    // percentage counts as 100, while a blank counter value stays absent, which is not the same as
    // a counter value of 0.
    TSalesAdjustments a;
    a.sourceTemplate = EModeleProvenance->text();
    a.forceStream = ckForceStream->isChecked();
    a.keptPercent = amountOf(ETauxAGarder).value_or(100);
    a.counterValue = amountOf(EContreValeur);
    return a;
}

void TFImportVentes::setWizardButtonsEnabled(bool on)
{
    // bAppliquer is part of the list although it sits on the preview page, so adjustments cannot
    // be applied while an import or a validation runs.
    for (QPushButton *b : {bBack, bNext, bCancel, bFinish, bJournal, bRecommencer, bAppliquer})
        b->setEnabled(on);
}

// Brings the window in line with m_state: page, titles and buttons. The handlers change m_state
// and leave the display to this method.
void TFImportVentes::showState()
{
    const TSalesWizardPage page = m_state.page();
    m_pages->setCurrentIndex(int(page));
    lTitle->setText(pageTitle(page));
    lDescription->setText(pageDescription(page));
    const TSalesWizardButtons b = m_state.buttons();
    // Everything is enabled first, then narrowed by the state. Buttons that are merely shown or
    // hidden below, and bAppliquer, have no other line that enables them again.
    setWizardButtonsEnabled(true);
    bBack->setEnabled(b.backEnabled);
    bNext->setEnabled(b.nextEnabled);
    bCancel->setVisible(b.cancelVisible);
    bFinish->setEnabled(b.finishEnabled);
    bJournal->setVisible(b.journalVisible);
    bRecommencer->setVisible(b.recommencerVisible);
}

void TFImportVentes::showJournalText()
{
    // Without a session the text of the last import stays in the journal.
    if (m_sales)
        memoLogs->setPlainText(m_sales->journal().join(u'\n'));
}

// ---- steps of Next

bool TFImportVentes::checkChoices()
{
    // The checks stop at the first missing choice, so the user gets one message at a time.
    // preImport() relies on them: it uses the filter and the dealer as indexes without testing
    // them again.
    if (focusedFilter() < 0) {
        ui::ShowMessage(resstr::ImportVentes::Err_MustChooseFilter);
        return false;
    }
    const int d = EDistributeur->currentIndex();
    if (d < 0 || d >= m_dealers.size()) {
        ui::ShowMessage(resstr::ImportVentes::Err_MustChooseDealer);
        return false;
    }
    // The blank date is a real date, 01/01/1900, so it has to be compared and not just tested for
    // validity.
    if (EDate->date() == kNoDate || !EDate->date().isValid()) {
        ui::ShowMessage(resstr::ImportVentes::Err_MustChooseSalesDate);
        return false;
    }
    // A signature made of spaces counts as missing.
    if (m_dealers[d].signature.trimmed().isEmpty()) {
        ui::ShowMessage(resstr::ImportVentes::Err_DealerHasNoSignature);
        return false;
    }
    return true;
}

bool TFImportVentes::hasFiles()
{
    if (!m_fileList.rows().isEmpty())
        return true;
    ui::ShowMessage(WizardText("msgNoFileToProcess", "Aucun fichier à traiter"));
    return false;
}

impProcessResultStatus TFImportVentes::preImport()
{
    // Reset before the first events are processed: a press on the progress page from then on counts.
    AskUserAbort = false;
    qPreview->close(); // its lines go with the staging table
    // The progress page is shown directly, without telling m_state. When the step ends,
    // showState() goes to the page the state has settled on, so a failed reading does not leave
    // the window here.
    m_pages->setCurrentIndex(int(TSalesWizardPage::pgProgress));
    lTitle->setText(pageTitle(TSalesWizardPage::pgProgress));
    lDescription->setText(pageDescription(TSalesWizardPage::pgProgress));
    QCoreApplication::processEvents();
    setWizardButtonsEnabled(false);
    bInterrompre->setEnabled(true);
    // The session is created at the first import and reused when the user goes back and reads
    // again; a restart or closing the window drops it. It reports to this window and so must not
    // outlive it.
    if (!m_sales) {
        ISalesImportProgress *progress = this;
        m_sales = std::make_unique<TSalesImport>(*DM->PgConnection1, progress);
    }
    namespace rs = resstr::ImportVentes;
    // Formatting these texts with "%1" as the value leaves a Qt placeholder in them, to be filled
    // in by the import when the value is known.
    const QString arg1 = QStringLiteral("%1");
    TSalesImportTexts texts;
    texts.loadingFilter = rs::Msg_LoadingFilter;
    texts.loadingFile = rs::Msg_LoadingFile;
    texts.transferingToServer = rs::Msg_TransferingToServer;
    texts.cleaningImport = rs::Msg_CleaningImport.format(arg1);
    texts.applyingDealerSpecifics = rs::Msg_ApplyingDealerSpecifics;
    texts.loadingData = rs::Msg_LoadingData;
    texts.importCompleted = rs::Msg_ImportCompleted;
    texts.validationError = rs::Err_ValidationError.format(arg1);
    m_sales->setTexts(texts);
    // Valid as an index because checkChoices() has accepted the filter; the same goes for the
    // dealer below.
    const TFilterRow &filter = DM->vtFiltres[focusedFilter()];
    TSalesImportOptions o;
    o.iddistributeur = m_dealers[EDistributeur->currentIndex()].id;
    o.saleDate = EDate->date();
    o.forceSaleDates = ckForceDates->isChecked();
    o.debugMessages = ckDebug->isChecked();
    // Text that is not a whole number counts as 0.
    o.maxLines = EMaxLignes->text().trimmed().toInt();
    o.filterFile = filter.Filename;
    o.filterName = filter.Name;
    // The counters and grids of an earlier import are cleared first, so that no old figure shows
    // while the new one is read.
    m_currentLine = m_lastLine = m_progressPos = 0;
    vtFiles->clear();
    showSheetsOf(-1);
    // The clocks start before the timer because timerTick() reads m_started and paintOnly() reads
    // m_lastTick.
    m_started.start();
    m_lastTick.start();
    m_timer->start();
    // Runs however PreImport ends, by return or by exception. It stops the timer, ticks once more
    // so that the final line count and duration show, and copies the journal, which is wanted most
    // after a failure.
    struct StopTimer
    {
        TFImportVentes *w;
        ~StopTimer()
        {
            w->m_timer->stop();
            w->timerTick();
            w->showJournalText();
        }
    } stop{this};
    const impProcessResultStatus result = m_sales->PreImport(m_fileList.paths(), o, adjustments());
    // The summary is filled for a completed reading alone; any other status goes back to the
    // wizard as it is, with the grids left empty.
    if (result == prsOk) {
        lPreviewDescription->setText(resstr::ImportVentes::Msg_PreImportCompleted);
        fillSummary();
    }
    return result;
}

void TFImportVentes::showSheetsOf(int fileRow)
{
    QList<QVariantList> rows;
    // A row of -1 or beyond the table gives no idfile, and the grid of sheets is emptied. This is
    // how preImport() clears it.
    const int idfile = fileRow >= 0 && fileRow < vtFiles->recordCount() ? vtFiles->value(fileRow, QStringLiteral("idfile")).toInt() : -1;
    if (m_sales && idfile >= 0)
        for (const TSalesTabRow &t : m_sales->tabs())
            if (t.idFile == idfile)
                rows.append({t.idtab, t.name, t.lasterror, t.amount, t.activezones, t.filenumber, t.SubSheetIndex});
    vtTabs->setRows(rows);
    gridTabs->resizeColumnsToContents();
    lTabsTotals->setText(FormatText(WizardText("lTabsTotals", "Total amount %s"),
                                    {amountText(columnTotal(vtTabs, QStringLiteral("amount")))}));
}

void TFImportVentes::fillSummary()
{
    // Expects a session. The rows keep the order of m_sales->files(), because PreviewFile() and
    // validate() use the grid's row as an index in that list.
    QList<QVariantList> rows;
    for (const TSalesFileRow &f : m_sales->files())
        rows.append({f.idfile, f.Filename, f.ErrorMessage, f.nbLines, f.Montant, f.ActiveZones, f.filenumber});
    vtFiles->setRows(rows);
    gridFiles->resizeColumnsToContents();
    lFilesTotals->setText(FormatText(WizardText("lFilesTotals", "Total Montant %s"),
                                     {amountText(columnTotal(vtFiles, QStringLiteral("Montant")))}));
    if (vtFiles->recordCount() > 0)
        gridFiles->setCurrentIndex(vtFiles->index(0, 0));
    // Called directly as well as by the selection signal: the current row may be the same as
    // before, with new sheets behind it, or there may be no file at all.
    showSheetsOf(gridFiles->currentIndex().row());
    const TSalesSummary s = m_sales->Summary();
    // The eight values are listed in the order of the eight placeholders of the caption, so a
    // translation has to keep that order.
    lSynthese->setText(FormatText(WizardText("lSynthese", "Nb. lignes \"titre\" : %d\nNb. lignes \"support\" : %d\n"
                                             "Nb. lignes stream : %d\nNb lignes synchro : %d\nNb ISRC uniques : %d\n"
                                             "Nb UPC uniques : %d\nTotal montants : %s\nTotal quantités : %d"),
                                  {QString::number(s.titleLines), QString::number(s.releaseLines),
                                   QString::number(s.streamLines), QString::number(s.syncLines),
                                   QString::number(s.uniqueIsrc), QString::number(s.uniqueUpc),
                                   amountText(s.totalAmount), QString::number(s.totalUnits)}));
    gridDealerTypes->setRowCount(int(s.linesByDealerType.size()));
    for (int i = 0; i < s.linesByDealerType.size(); ++i) {
        gridDealerTypes->setItem(i, 0, new QTableWidgetItem(s.linesByDealerType[i].first));
        gridDealerTypes->setItem(i, 1, new QTableWidgetItem(QString::number(s.linesByDealerType[i].second)));
    }
    gridDealerTypes->resizeColumnToContents(0);
}

bool TFImportVentes::listCurrencies()
{
    // Fills the currencies grid and tells the wizard whether there is anything to show: false
    // means the import has no currency to convert.
    const QList<TSalesCurrency> list = m_sales->ListCurrencies();
    QList<QVariantList> rows;
    for (const TSalesCurrency &c : list)
        rows.append({c.Currency, c.description, c.AmountInCurrency, c.SavedRate, c.NewRate,
                     c.AmountInCurrency * rateOf(c.NewRate)});
    vtCurrencies->setRows(rows);
    gridCurrencies->resizeColumnsToContents();
    return !list.isEmpty();
}

void TFImportVentes::storeRates()
{
    // Reads the grid back row by row. The converted amount is left out, since it follows from the
    // other two.
    QList<TSalesCurrency> rates;
    for (int i = 0; i < vtCurrencies->recordCount(); ++i) {
        const auto v = [&](const char *column) { return vtCurrencies->value(i, QString::fromLatin1(column)); };
        TSalesCurrency c;
        c.Currency = v("Currency").toString();
        c.description = v("description").toString();
        c.AmountInCurrency = v("AmountInCurrency").toDouble();
        c.SavedRate = v("SavedRate").toDouble();
        // Handed over as text, so the rate keeps the digits the user typed and is not rounded by a
        // conversion to a floating-point number.
        c.NewRate = v("NewRate").toString();
        rates.append(c);
    }
    m_sales->StoreRates(rates);
    // New rates can change the converted amounts, so the summary is read again.
    fillSummary();
}

bool TFImportVentes::validate()
{
    lEtat->setText(resstr::ImportVentes::Msg_ValidatingImport);
    setWizardButtonsEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on each way out, including an exception from the amount below.
    struct Restore
    {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    // An unreadable amount throws here, before anything is validated, and is shown by runButton().
    const std::optional<double> cv = ckMerge->isChecked() ? amountOf(EContreValeurGlobale) : std::nullopt;
    // The row is -1 when no file is current; the first file is used then.
    const int focused = std::max(0, gridFiles->currentIndex().row());
    try {
        m_sales->ValidateImport(ckMerge->isChecked(), cv, focused);
    } catch (const ESalesImportError &e) {
        // An import error is shown here and returned as false, so the wizard learns that
        // validation failed. Other exceptions pass through to runButton().
        ui::ShowError(e.message());
        return false;
    }
    return true;
}

// ---- progress

void TFImportVentes::status(const QString &text)
{
    // Events are processed at once, so the new text is drawn and a press on the interrupt button
    // is taken in.
    lEtat->setText(text);
    QCoreApplication::processEvents();
}

void TFImportVentes::fileLabel(const QString &text)
{
    // Sets the text alone; it is drawn at the next point where events or paints are processed.
    lFichier->setText(text);
}

void TFImportVentes::sheet(const QString &name)
{
    lOnglet->setText(name);
}

void TFImportVentes::lines(int current, int last)
{
    m_currentLine = current;
    m_lastLine = last;
    if (last > 0) {
        pbProgress->setMaximum(100);
        m_progressPos = int(qint64(current) * 100 / last);
    }
}

void TFImportVentes::percent(int value)
{
    // For steps measured in percent and not in lines; the line counter keeps its last value.
    pbProgress->setMaximum(100);
    m_progressPos = value;
}

bool TFImportVentes::abortRequested()
{
    // Pending clicks are handled first, so a press made since the last call is seen in this
    // answer.
    QCoreApplication::processEvents();
    return AskUserAbort;
}

void TFImportVentes::paintOnly()
{
    // The connection is held by the load: the window is kept drawn and its own timer ticks, nothing
    // else runs (no click, no queued call).
    if (m_lastTick.elapsed() >= m_timer->interval())
        timerTick();
    ui::ProcessPaintEvents();
}

void TFImportVentes::timerTick()
{
    // Restarted by timer ticks and manual ticks alike, so paintOnly() waits a full interval after
    // either.
    m_lastTick.restart();
    // Lines are counted from 0 and shown from 1: position 49 with a last line of 199 reads
    // "50/200".
    lLigne->setText(QStringLiteral("%1/%2").arg(m_currentLine + 1).arg(m_lastLine + 1));
    const qint64 s = m_started.isValid() ? m_started.elapsed() / 1000 : 0;
    // Hours, minutes and seconds with two digits each: 3725 seconds give 01:02:05.
    lDuree->setText(QStringLiteral("%1:%2:%3")
                        .arg(s / 3600, 2, 10, QLatin1Char('0'))
                        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                        .arg(s % 60, 2, 10, QLatin1Char('0')));
    pbProgress->setValue(m_progressPos);
}

// ---- window events

void TFImportVentes::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored. Focusing the saved filter then would undo the user's present choice.
    if (event->spontaneous())
        return;
    focusFilter(ReadUserConfig(kLastFilterKey));
}

void TFImportVentes::closeEvent(QCloseEvent *event)
{
    // Saves the focused filter and the geometry before the session is released. With no filter
    // focused, the name saved earlier is kept.
    const int r = focusedFilter();
    if (r >= 0)
        WriteUserConfig(kLastFilterKey, DM->vtFiltres[r].Filename);
    registry::TRegistry(storageKey()).writeString(QStringLiteral("Geometry"), QString::fromLatin1(saveGeometry().toBase64()));
    m_sales.reset(); // releases the session lock
    QWidget::closeEvent(event);
}

bool TFImportVentes::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lstFiles || watched == lstFiles->viewport()) {
        // Both events have to be accepted, or Qt does not deliver the drop. A drag enter event
        // derives from the drag move event, so one cast serves both.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto *e = static_cast<QDragMoveEvent *>(event);
            if (e->mimeData()->hasUrls()) {
                e->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto *e = static_cast<QDropEvent *>(event);
            // Addresses that are not local files are skipped. Each remaining path goes through
            // AddFileOrDir(), so folders can be dropped as well.
            for (const QUrl &url : e->mimeData()->urls())
                if (url.isLocalFile())
                    AddFileOrDir(url.toLocalFile());
            e->acceptProposedAction();
            // Returning true keeps the event from the list widget, whose own drop handling would
            // otherwise run too.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
