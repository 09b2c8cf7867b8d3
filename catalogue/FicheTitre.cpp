/*
 * Builds the record window for one title and keeps its widgets in step with a logic object that
 * holds the datasets and the saving rules. The constructor prepares the logic and the lookup
 * queries first, then lays out the tabs, and connects dataset signals last because their handlers
 * touch those widgets. State and value changes in the title dataset lead to updateState, which
 * derives the enabled tabs, window title and displayed key from the logic. Tab changes, drops,
 * buttons and closing are passed to the logic, and the window then refreshes what it shows. The
 * last accepted tab index and the sales filter are the main state it keeps for itself.
 */
#include "catalogue/FicheTitre.h"
#include "catalogue/RecordWindowParts.h"

#include "foundation/WindowHelpers.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/PropertyEditor.h"
#include "platform/grid/RecordWindow.h"
#include "platform/messages/Messages.h"

#include <QCloseEvent>
#include <QColor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

using dataset::EditableDataset;
using grid::DatasetGrid;
using grid::EditColumn;
using grid::LookupList;
using grid::PropertyEditor;
using recordparts::hideButtons;
using recordparts::makeGrid;
using recordparts::readOnly;
using recordparts::s;
using recordparts::selectedKeys;

// The data module is dereferenced here, so it must exist before this constructor is used. An owner
// that is not a widget makes the cast return null, and the window then has no parent.
TFFicheTitre::TFFicheTitre(QObject *AOwner, int AIdTitre)
    : TFFicheTitre(*DM->PgConnection1, AIdTitre, qobject_cast<QWidget *>(AOwner))
{
}

TFFicheTitre::TFFicheTitre(pg::PgConnection &connection, int AIdTitre, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<TFicheTitreLogic>(connection, AIdTitre)),
      m_labels(&connection, QStringLiteral("SELECT idlabel, name FROM public.labels ORDER BY name")),
      m_projets(&connection, QStringLiteral("SELECT idprojet, nom FROM projets ORDER BY nom"))
{
    setObjectName(QStringLiteral("FFicheTitre"));
    // Closing deletes the object, so it has to live on the heap and a caller must not keep using
    // its pointer after the window has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    // Both lookup queries have to be open before build(), because buildGeneralites() turns their
    // results into lookup lists.
    m_labels.Open();
    m_projets.Open();
    // A negative id means a new title, so the row is inserted before the editors are built on the
    // dataset. The window's own signal connections do not exist yet at this point, which is why
    // updateState() is called explicitly further down.
    if (AIdTitre < 0)
        m_logic->qTitres.insert();
    build();
    connect(&m_logic->qTitres, &EditableDataset::stateChanged, this, [this] { updateState(); });
    connect(&m_logic->qTitres, &EditableDataset::valueChanged, this, [this] { updateState(); });
    connect(&m_logic->qTitres, &EditableDataset::rowsReset, this, [this] { updateState(); });
    // Sales rows are loaded later than the window is built, so the stored filter is applied again
    // each time the dataset resets its rows.
    connect(&m_logic->qVentes, &EditableDataset::rowsReset, this, [this] { applySalesFilter(); });
    lgOnglets->setCurrentIndex(TFicheTitreLogic::lgGeneralites);
    updateState();
    resize(980, 640);
}

TFFicheTitre::~TFFicheTitre() = default;

void TFFicheTitre::run(const std::function<void()> &action)
{
    recordparts::run(action);
}

// Creates the pages in the order that the index-based code relies on: the grid array in
// lgOngletsTabChanging uses the same positions. The drop targets come last because they need
// tvContrats and vSupports, which the page builders create.
void TFFicheTitre::build()
{
    auto *top = new QVBoxLayout(this);
    cxDBTextEdit1 = recordparts::oneLineEditor(m_logic->qTitres, EditColumn::text(s("nom"), s("Nom")),
                                               QStringLiteral("cxDBTextEdit1"), this);
    top->addWidget(cxDBTextEdit1);

    lgOnglets = new QTabWidget(this);
    lgOnglets->setObjectName(QStringLiteral("lgOnglets"));
    top->addWidget(lgOnglets, 1);
    lgOnglets->addTab(buildGeneralites(), TFicheTitreLogic::tabCaption(0));
    lgOnglets->addTab(buildVentes(), TFicheTitreLogic::tabCaption(1));
    lgOnglets->addTab(buildCodes(), TFicheTitreLogic::tabCaption(2));
    lgOnglets->addTab(buildSupports(), TFicheTitreLogic::tabCaption(3));
    // Connected after the pages are added, so the selection of the first page during construction
    // does not reach the handler. Selecting the tab already recorded in m_shownTab is ignored. The
    // handler puts the old tab back itself on refusal, so allow is not read again here.
    connect(lgOnglets, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == m_shownTab)
            return;
        bool allow = true;
        lgOngletsTabChanging(lgOnglets, index, allow);
    });

    const recordparts::RecordButtons b =
        recordparts::addRecordButtons(this, top, QStringLiteral("lIdTitre"), s("Valider sans fermer"));
    m_key = b.key;
    aValNoClose = b.save;
    aCancel = b.cancel;
    aVal = b.ok;
    // A first save gives a new title its key, so updateState() must follow to show it and enable
    // the tabs that an insert keeps disabled. It also runs after a failed save, where it simply
    // shows the unchanged state again.
    connect(aValNoClose, &QPushButton::clicked, this, [this] {
        m_logic->SaveWithoutClosing();
        updateState();
    });
    // OK goes through Save(), whose false result reports a failed post, and Cancel goes through
    // CancelAll(). The m_closing flag passed here is also the one closeEvent() hands to the
    // closing helper.
    recordparts::connectCloseButtons(this, aVal, aCancel, m_closing, [this] { return m_logic->Save(); },
                                     [this] { m_logic->CancelAll(); });

    contractsDrop = new grid::GridDropTarget(
        tvContrats, {QStringLiteral("idcontrat"), QStringLiteral("idtitre"), QStringLiteral("idsupport"),
                     QStringLiteral("idad"), QStringLiteral("idbeneficiaire")},
        [this](const grid::GridDrop &d) {
            // The message covers both a title without a key and a drag without contracts, while
            // the returned value depends on the key alone. dropContracts() tests both conditions
            // again and returns 0 if either fails.
            const QString message = m_logic->contractDragMessage(d);
            if (!message.isEmpty())
                ui::ShowMessage(message);
            return !m_logic->idTitre().isNull();
        },
        [this](const grid::GridDrop &d, bool) { m_logic->dropContracts(d); });
    contractsDrop->setSuspended({tvContrats});
    releasesDrop = new grid::GridDropTarget(
        vSupports, {QStringLiteral("idsupport"), QStringLiteral("idtitre"), QStringLiteral("idcontrat")},
        [](const grid::GridDrop &d) {
            // Acceptance depends on the dragged columns alone. The title's key is tested later, in
            // dropReleases(), which creates nothing while there is none.
            if (TFicheTitreLogic::acceptsReleases(d))
                return true;
            ui::ShowMessage(resstr::FicheTitre::Err_YouMustDragAReleaseHere);
            return false;
        },
        [this](const grid::GridDrop &d, bool) { m_logic->dropReleases(d); });
    releasesDrop->setSuspended({vSupports});
}

QWidget *TFFicheTitre::buildGeneralites()
{
    TFicheTitreLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);

    auto labels = LookupList::fromResult(m_labels.result(), s("idlabel"), s("name"));
    auto projets = LookupList::fromResult(m_projets.result(), s("idprojet"), s("nom"));
    auto genres = std::make_shared<LookupList>(QStringList{s("code"), s("libelle")}, s("code"), s("libelle"));
    // The window can also be built on an explicit connection without the data module. In that case
    // the genre list keeps its two columns but has no rows.
    if (DM)
        for (const TSCPPGenre &g : DM->vtSCPPGenres)
            genres->appendRow({g.code, g.libelle});
    const QString sppf = s("Sociétés de producteurs");
    const QString origine = s("Origine");
    vgTitre = new PropertyEditor(page);
    vgTitre->setObjectName(QStringLiteral("vgTitre"));
    vgTitre->setRows({
        {QString(), EditColumn::text(s("version"), s("Version"))},
        {QString(), EditColumn::text(s("interprete"), s("Interprète"))},
        {QString(), EditColumn::text(s("isrc"), s("ISRC"))},
        {QString(), EditColumn::text(s("upc"), s("UPC"))},
        {QString(), EditColumn::amount(s("minutage"), s("Minutage"))},
        {QString(), EditColumn::lookupOf(s("idlabel"), s("Label"), labels)},
        {QString(), readOnly(EditColumn::text(s("label"), s("   Ancien label")))},
        {QString(), EditColumn::date(s("releasedate"), s("Date de sortie"))},
        {QString(), EditColumn::lookupOf(s("idprojet"), s("Projet"), projets)},
        {QString(), EditColumn::text(s("projet"), s("Notes projet"))},
        {sppf, EditColumn::text(s("uniquesppfid"), s("N° unique SPPF"))},
        {sppf, EditColumn::check(s("declarsppf"), s("Déclarer à la SPPF"))},
        {sppf, EditColumn::lookupOf(s("scppgenrecode"), s("Genre SCPP"), genres)},
        {origine, readOnly(EditColumn::date(s("date_saisie"), s("Date de création")))},
        {origine, readOnly(EditColumn::spin(s("idimport"), s("N° import")))},
    });
    vgTitre->setHeaderWidth(128);
    vgTitre->setDataset(&l.qTitres);
    layout->addWidget(vgTitre, 2);

    auto *right = new QVBoxLayout;
    auto *box = new QGroupBox(s("Contrats associés"), page);
    auto *boxLayout = new QVBoxLayout(box);
    auto *hint = new QLabel(s("Pour ajouter des Contrats à ce titre, faites-les glisser depuis la liste des Contrats."), box);
    hint->setWordWrap(true);
    boxLayout->addWidget(hint);
    // The names come from joined tables and are read-only, leaving the ratio as the one column
    // edited here. The double-click handler below tests column positions 0 and 1, so reordering
    // these columns means changing it as well.
    tvContrats = makeGrid(l.qTitreContrats,
                          {readOnly(EditColumn::text(s("nomcontrat"), s("Contrats associés"))),
                           readOnly(EditColumn::text(s("nomad"), s("Ayant droit"))),
                           readOnly(EditColumn::text(s("nomsociete"), s("Société"))),
                           EditColumn::percent(s("ratio"), s("Ratio"))},
                          QStringLiteral("tvContrats"), box);
    recordparts::fitColumns(tvContrats);
    tvContrats->view()->setDragRows(true, true);
    tvContrats->setFooterTotal(tvContrats->model()->columnOf(s("nomcontrat")), grid::TotalKind::Count);
    tvContrats->setFooterTotal(tvContrats->model()->columnOf(s("ratio")), grid::TotalKind::Sum);
    // A contract that is no longer active is drawn greyed.
    tvContrats->model()->setRowBackground([&ds = l.qTitreContrats](int row) -> QVariant {
        // A null flag is kept apart from false, because the contract is reached through a left
        // join. True or null gives no background, while false gives the grey 220, 220, 220.
        const QVariant active = ds.value(row, s("isactive"));
        return !active.isNull() && !active.toBool() ? QVariant(QColor(220, 220, 220)) : QVariant();
    });
    hideButtons(tvContrats, {grid::nbFirst, grid::nbPrior, grid::nbNext, grid::nbLast, grid::nbInsert, grid::nbEdit});
    connect(tvContrats->navigator(), &grid::DatasetNavigator::buttonClicked, this, [this](int b, bool &done) {
        if (b != grid::nbDelete)
            return;
        // Marks the click as handled, since deletion goes through deleteContractLinks(), which
        // removes the links and recalculates the castings in one transaction. The selected keys
        // are collected first and passed by value to the action.
        done = true;
        const QList<qint64> keys = selectedKeys(tvContrats, m_logic->qTitreContrats, s("idtitrecontrat"));
        run([this, keys] { m_logic->deleteContractLinks(keys); });
    });
    connect(tvContrats->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        // A view row at or past the dataset's row count has no record behind it, so there is no
        // key to open. With 3 records, rows 0 to 2 pass this test and row 3 does not.
        if (i.row() >= m_logic->qTitreContrats.rowCount())
            return;
        if (i.column() == 0)
            run([this, i] { OpenRecordWindow(s("idcontrat"), m_logic->qTitreContrats.value(i.row(), s("idcontrat"))); });
        else if (i.column() == 1)
            run([this, i] { OpenRecordWindow(s("idad"), m_logic->qTitreContrats.value(i.row(), s("idad"))); });
    });
    boxLayout->addWidget(tvContrats, 1);
    right->addWidget(box, 3);

    auto *notes = new QGroupBox(s("Notes"), page);
    auto *notesLayout = new QVBoxLayout(notes);
    notesLayout->addWidget(new grid::DatasetMemo(l.qTitres, s("notes"), notes));
    right->addWidget(notes, 1);
    layout->addLayout(right, 3);
    return page;
}

// Builds the sales grid over a dataset that is still closed: tabChanging() in the logic opens it
// when the tab is chosen. The columns are all read-only, and a double-click opens the sale itself
// by its idvente.
QWidget *TFFicheTitre::buildVentes()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    m_salesFilter.addCaption(layout, page);
    vVentes = makeGrid(m_logic->qVentes,
                       {readOnly(EditColumn::spin(s("idvente"), s("idVente"))),
                        readOnly(EditColumn::date(s("datevente"), s("DateVente"))),
                        readOnly(EditColumn::spin(s("qte"), s("Qté"))),
                        readOnly(EditColumn::amount(s("montant"), s("Montant"))),
                        readOnly(EditColumn::amount(s("ppd"), s("PPD"))),
                        readOnly(EditColumn::text(s("distributeur"), s("Distributeur"))),
                        readOnly(EditColumn::text(s("pays"), s("Pays"))),
                        readOnly(EditColumn::text(s("source"), s("Provenance"))),
                        readOnly(EditColumn::spin(s("idimport"), s("Import"))),
                        readOnly(EditColumn::check(s("isstream"), s("Strm"))),
                        readOnly(EditColumn::check(s("issynchro"), s("Sync")))},
                       QStringLiteral("vVentes"), page);
    hideButtons(vVentes, {grid::nbInsert, grid::nbEdit});
    // The totals are attached by looking up field names, so moving a column in the list above does
    // not shift them.
    for (const char *summed : {"qte", "montant"})
        vVentes->setFooterTotal(vVentes->model()->columnOf(s(summed)), grid::TotalKind::Sum);
    vVentes->navigator()->setRecordCountVisible(true);
    recordparts::opensRecordOnDoubleClick(vVentes, m_logic->qVentes, s("idvente"), s("idvente"));
    layout->addWidget(vVentes, 1);
    return page;
}

QWidget *TFFicheTitre::buildCodes()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    vCodes = makeGrid(m_logic->qCodes,
                      {EditColumn::text(s("codetype"), s("Type de code")), EditColumn::text(s("code"), s("Code")),
                       EditColumn::text(s("provider"), s("Fournisseur")), EditColumn::text(s("title"), s("Titre")),
                       EditColumn::text(s("artist"), s("Artiste")), readOnly(EditColumn::spin(s("idimport"), s("idimport"))),
                       readOnly(EditColumn::date(s("created"), s("created"))),
                       readOnly(EditColumn::text(s("creator"), s("creator")))},
                      QStringLiteral("vCodes"), page);
    layout->addWidget(vCodes, 1);
    return page;
}

QWidget *TFFicheTitre::buildSupports()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    vSupports = makeGrid(m_logic->qTitreSupport,
                         {readOnly(EditColumn::text(s("ref"), s("Ref"))), readOnly(EditColumn::text(s("nom"), s("Nom"))),
                          readOnly(EditColumn::text(s("interprete"), s("Interprète"))),
                          readOnly(EditColumn::text(s("typesupp"), s("Type supp")))},
                         QStringLiteral("vSupports"), page);
    // Links to releases are added by dropping rows on this grid, so its insert, edit and delete
    // buttons are hidden.
    hideButtons(vSupports, {grid::nbInsert, grid::nbEdit, grid::nbDelete});
    vSupports->navigator()->setRecordCountVisible(true);
    vSupports->view()->setDragRows(true, true);
    // The record opened is the release, so the key used is idsupport and not idtitresupport, which
    // identifies the link row.
    recordparts::opensRecordOnDoubleClick(vSupports, m_logic->qTitreSupport, s("idsupport"), s("idsupport"));
    layout->addWidget(vSupports, 1);
    return page;
}

// Can be called before the sales are loaded: the filter is stored first, then applied again when
// the rows arrive or the sales tab is accepted.
void TFFicheTitre::setSalesFilter(const QVariant &idvente, const QString &caption)
{
    m_salesFilter.set(idvente, caption);
    applySalesFilter();
}

void TFFicheTitre::applySalesFilter()
{
    m_salesFilter.apply(vVentes, m_logic->qVentes);
}

// Runs after the tab widget has already switched, so a refusal means going back and not preventing
// the move. Allow should be true on entry, because the logic sets it only to refuse. An exception
// while opening a tab's dataset is shown and treated as a refusal.
void TFFicheTitre::lgOngletsTabChanging(QObject *Sender, int ANewTabIndex, bool &Allow)
{
    Q_UNUSED(Sender);
    try {
        m_logic->tabChanging(ANewTabIndex, Allow);
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        Allow = false;
    }
    if (!Allow) {
        // Signals are blocked so that going back does not look like another tab change. For
        // example, choosing tab 2 from tab 0 with unsaved title changes leaves m_shownTab at 0 and
        // selects index 0 again.
        const QSignalBlocker block(lgOnglets);
        lgOnglets->setCurrentIndex(m_shownTab);
        return;
    }
    m_shownTab = ANewTabIndex;
    if (ANewTabIndex == TFicheTitreLogic::lgVentes)
        applySalesFilter();
    // Widths follow the rows the first time a tab shows them; afterwards they are the user's.
    DatasetGrid *grids[] = {nullptr, vVentes, vCodes, vSupports};
    // Index 0 is left out because its contracts grid is fitted when the page is built, and its
    // array entry is null. The index is remembered in m_fitted, so a second visit keeps the
    // current widths.
    if (ANewTabIndex > 0 && ANewTabIndex < TFicheTitreLogic::tabCount && !m_fitted.contains(ANewTabIndex)) {
        m_fitted.insert(ANewTabIndex);
        recordparts::fitColumns(grids[ANewTabIndex]);
    }
}

// Needs the widgets from build() to exist. Tabs from index 1 on are disabled during an insert,
// while index 0 stays available so that the new title can be filled in. Since value changes also
// trigger this, the window title follows the name as it is edited.
void TFFicheTitre::updateState()
{
    const bool enabled = m_logic->tabsEnabled();
    for (int i = 1; i < lgOnglets->count(); ++i)
        lgOnglets->setTabEnabled(i, enabled);
    tvContrats->setEnabled(m_logic->contractsEnabled());
    setWindowTitle(m_logic->caption());
    const QVariant id = m_logic->idTitre();
    m_key->setText(id.isNull() ? QString() : id.toString());
}

void TFFicheTitre::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first showing returns to the general tab, whatever was selected between construction and
    // display. Later showings depend on m_placed and leave the user's tab alone.
    if (recordparts::placeOnFirstShow(this, m_placed))
        lgOnglets->setCurrentIndex(TFicheTitreLogic::lgGeneralites);
}

void TFFicheTitre::closeEvent(QCloseEvent *event)
{
    grid::recordWindowClose(this, event, m_closing, [this] {
        // The answers can post or cancel changes even when the window ends up staying open, so the
        // display is refreshed before the result is returned.
        const bool close = m_logic->closeQuery(grid::closeAnswersFromMessages());
        updateState();
        return close;
    });
}
