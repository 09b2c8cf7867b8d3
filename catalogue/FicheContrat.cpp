/*
 * Shows and edits one contract in a window of eight tabs. The widgets are bound to datasets held
 * by TFicheContratLogic, which does the saving, deleting, dropping and close questions, so the
 * code here lays out editors and passes actions on. Tabs load late: a tab change asks the logic
 * first, then refreshLookups fills the lists that the grid columns already share. m_shownTab holds
 * the last accepted tab and has to be set by hand wherever the tab widget's signals are blocked.
 * updateState keeps the parts that need a contract disabled until the logic allows them.
 */
#include "catalogue/FicheContrat.h"
#include "catalogue/RecordWindowParts.h"

#include "foundation/WindowHelpers.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/PropertyEditor.h"
#include "platform/grid/RecordWindow.h"
#include "platform/messages/Messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using dataset::EditableDataset;
using grid::DatasetGrid;
using grid::EditColumn;
using grid::EditorKind;
using grid::LookupList;
using grid::PropertyEditor;
using grid::PropertyRow;
using recordparts::fitColumns;
using recordparts::hideButtons;
using recordparts::makeGrid;
using recordparts::readOnly;
using recordparts::s;

namespace {

// Waits under the hourglass; the normal cursor comes back in every case.
struct WaitCursor
{
    // Qt stacks override cursors, so this push must be matched by exactly one restore. Tying the
    // pair to a scope keeps them matched on an early return or an exception as well.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

EditColumn percent(const char *column, const char *caption, int decimals = 2, int maxDecimals = 2)
{
    return EditColumn::percent(s(column), s(caption), decimals, maxDecimals);
}

EditColumn amount(const char *column, const char *caption, int decimals = 2, int maxDecimals = 2)
{
    return EditColumn::amount(s(column), s(caption), decimals, maxDecimals);
}

EditColumn hinted(EditColumn c, const char *hint)
{
    c.hint = s(hint);
    return c;
}

// Takes the column by value and returns the changed copy, like hinted, so the calls can be nested
// inside a column list. The flag is meant for columns whose new value should be posted at once
// instead of waiting for the row to be left.
EditColumn postOnChange(EditColumn c)
{
    c.postOnChange = true;
    return c;
}

// A lookup list over the rows of a query, shown by one column and edited by key.
std::shared_ptr<LookupList> listOf(const TPgQuery &q, const QString &key, const QString &display, const QStringList &shown = {})
{
    // Reads the query's result at the moment of the call, so the query has to be open by then. For
    // queries that open later with their tab, an empty LookupList is made first and fill is used
    // instead.
    return LookupList::fromResult(q.result(), key, display, shown);
}

// Rows of a query opened later (with its tab) into a list made beforehand.
void fill(LookupList &list, const TPgQuery &q)
{
    // Stays empty when the query is not active, so the list is then cleared rather than left with
    // old rows.
    QList<QVariantList> rows;
    if (q.Active()) {
        const pg::PgResult &r = q.result();
        // Columns are matched by name, in the list's own order, so the query may return them in
        // another order or return more of them. A name the result lacks gives a negative index,
        // and its cells become null below instead of shifting the others.
        QList<int> cols;
        for (const QString &c : list.columns())
            cols << r.columnIndex(c);
        for (int i = 0; i < r.rowCount(); ++i) {
            QVariantList row;
            for (int c : cols)
                row << (c >= 0 ? r.value(i, c) : QVariant());
            rows << row;
        }
    }
    list.setRows(rows);
}

} // namespace

// Uses the data module's shared connection, so DM must exist before this is called. The owner
// becomes the parent only if it is a widget; for another kind of object, or null, the cast gives
// null and the window has no parent.
TFFicheContrat::TFFicheContrat(QObject *AOwner, int AIdContrat)
    : TFFicheContrat(*DM->PgConnection1, AIdContrat, qobject_cast<QWidget *>(AOwner))
{
}

// The order of steps matters. The five small reference queries open first because the page
// builders read their results at once; the late-filled lists come next because the grid columns
// keep pointers to them; build() then makes the widgets; and only then are signals connected,
// since the handlers touch those widgets. The direct calls at the end bring the display in line
// with the state the datasets reached before anything was connected.
TFFicheContrat::TFFicheContrat(pg::PgConnection &connection, int AIdContrat, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<TFicheContratLogic>(connection, AIdContrat)),
      m_distributeurs(&connection, QStringLiteral("SELECT iddistributeur, nom FROM distributeurs ORDER BY nom")),
      m_typesDistributeurs(&connection, QStringLiteral("SELECT idtypedistributeur, libelle FROM typesdistributeurs")),
      m_typesSupports(&connection, QStringLiteral("SELECT idtypesupport, nom FROM typessupports ORDER BY nom")),
      m_categories(&connection, QStringLiteral("SELECT id_categoriesupport, libelle FROM categoriessupports")),
      m_societes(&connection, QStringLiteral("SELECT idsociete, nom FROM societes ORDER BY nom"))
{
    setObjectName(QStringLiteral("FFicheContrat"));
    setWindowTitle(QStringLiteral("Contrat"));
    // The window deletes itself once a close is accepted, so it must be created with new, and
    // callers must not use their pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    for (TPgQuery *q : {&m_distributeurs, &m_typesDistributeurs, &m_typesSupports, &m_categories, &m_societes})
        q->Open();
    // Created empty, with their column names fixed now. The columns built later share these
    // objects, so refreshLookups can replace the rows in place without rebuilding a grid.
    // m_lkPaliers is fed from the tier dataset by refreshTierList, not from a query.
    m_lkPays = std::make_shared<LookupList>(QStringList{QStringLiteral("idpays"), QStringLiteral("pays")},
                                            QStringLiteral("idpays"), QStringLiteral("pays"));
    m_lkBasePrix = std::make_shared<LookupList>(QStringList{QStringLiteral("idbaseprix"), QStringLiteral("libelle")},
                                                QStringLiteral("idbaseprix"), QStringLiteral("libelle"));
    m_lkPaliers = std::make_shared<LookupList>(QStringList{QStringLiteral("idpalier"), QStringLiteral("name")},
                                               QStringLiteral("idpalier"), QStringLiteral("name"));
    // One column set serves the three support lists below. They share the key idsupport and differ
    // in the column displayed, so the same query can fill each of them, and one stored id can
    // appear as a name, a reference and a performer.
    const QStringList supColumns = {QStringLiteral("idsupport"),  QStringLiteral("nom"),         QStringLiteral("ref"),
                                    QStringLiteral("iscoffret"),  QStringLiteral("nomprojet"),   QStringLiteral("typesupport"),
                                    QStringLiteral("interprete")};
    m_lkSup = std::make_shared<LookupList>(supColumns, QStringLiteral("idsupport"), QStringLiteral("nom"));
    // Limits the drop-down to five of the seven columns. The captions below follow this order, so
    // the two lists must be changed together.
    m_lkSup->setShownColumns({QStringLiteral("nom"), QStringLiteral("ref"), QStringLiteral("iscoffret"),
                              QStringLiteral("nomprojet"), QStringLiteral("typesupport")});
    m_lkSup->captions = {QStringLiteral("Nom"), QStringLiteral("Ref"), QStringLiteral("Coffret"), QStringLiteral("Projet"),
                         QStringLiteral("Type")};
    m_lkSupRef = std::make_shared<LookupList>(supColumns, QStringLiteral("idsupport"), QStringLiteral("ref"));
    m_lkSupInterprete = std::make_shared<LookupList>(supColumns, QStringLiteral("idsupport"), QStringLiteral("interprete"));
    m_lkTitres = std::make_shared<LookupList>(QStringList{QStringLiteral("idtitre"), QStringLiteral("nom")},
                                              QStringLiteral("idtitre"), QStringLiteral("nom"));
    build();
    connect(&m_logic->qContrats, &EditableDataset::stateChanged, this, [this] { updateState(); });
    connect(&m_logic->qContrats, &EditableDataset::valueChanged, this, [this] { updateState(); });
    connect(&m_logic->qPaliers, &EditableDataset::currentRowChanged, this, [this] { showTierLimits(); });
    // A reset can change both the current tier and the set of tiers, so both displays are rebuilt.
    // Moving to another row only changes which limits apply.
    connect(&m_logic->qPaliers, &EditableDataset::rowsReset, this, [this] {
        showTierLimits();
        refreshTierList();
    });
    // An empty column name is taken as a change that may touch any column, so it refreshes the
    // list too. Edits to rates or limits are ignored, because the channel grid shows only tier
    // names.
    connect(&m_logic->qPaliers, &EditableDataset::valueChanged, this, [this](int, const QString &column) {
        if (column.isEmpty() || column.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
            refreshTierList();
    });
    refreshTierList();
    fitColumns(vBeneficiaires);
    lgOnglets->setCurrentIndex(TFicheContratLogic::lgGeneralites);
    updateState();
    showTierLimits();
    resize(1100, 720);
}

TFFicheContrat::~TFFicheContrat() = default;

// Toolbar actions, double clicks that open a record and the list refresh after a tab change pass
// through here, so the way they are run is set in one place. The save button and the navigator
// buttons call the logic directly.
void TFFicheContrat::run(const std::function<void()> &action)
{
    recordparts::run(action);
}

void TFFicheContrat::build()
{
    auto *top = new QVBoxLayout(this);
    lgOnglets = new QTabWidget(this);
    lgOnglets->setObjectName(QStringLiteral("lgOnglets"));
    top->addWidget(lgOnglets, 1);
    // The order of these calls fixes the tab numbers. The same numbers are used for the captions,
    // for the logic's page constants and for the tab named by a close question, so a page cannot
    // be moved here alone.
    lgOnglets->addTab(buildGeneralites(), TFicheContratLogic::tabCaption(0));
    lgOnglets->addTab(buildCanaux(), TFicheContratLogic::tabCaption(1));
    lgOnglets->addTab(buildNotes(), TFicheContratLogic::tabCaption(2));
    lgOnglets->addTab(buildCampagnes(), TFicheContratLogic::tabCaption(3));
    lgOnglets->addTab(buildEquivalences(), TFicheContratLogic::tabCaption(4));
    lgOnglets->addTab(buildProvisions(), TFicheContratLogic::tabCaption(5));
    lgOnglets->addTab(buildSupports(), TFicheContratLogic::tabCaption(6));
    lgOnglets->addTab(buildTitres(), TFicheContratLogic::tabCaption(7));
    // Connected after the pages are added, because adding the first page already moves the current
    // index from -1 to 0. The signal comes once the widget has switched, so a refusal means
    // switching back, with signals blocked so that the way back is not handled as another tab
    // change.
    connect(lgOnglets, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == m_shownTab)
            return;
        bool allow = true;
        lgOngletsTabChanging(lgOnglets, index, allow);
        if (!allow) {
            const QSignalBlocker block(lgOnglets);
            lgOnglets->setCurrentIndex(m_shownTab);
            return;
        }
        m_shownTab = index;
    });

    // The save button's caption follows the state (updateState).
    const recordparts::RecordButtons b = recordparts::addRecordButtons(this, top, QStringLiteral("lIdContrat"), QString());
    m_key = b.key;
    BSave = b.save;
    Bannuler = b.cancel;
    BOk = b.ok;
    // The window stays open whatever Save returns. The state is refreshed afterwards because
    // saving can change the key, the button caption and whether the other tabs are enabled.
    connect(BSave, &QPushButton::clicked, this, [this] {
        m_logic->Save();
        updateState();
    });
    // m_closing is the same flag that closeEvent hands to recordWindowClose, so the buttons and
    // the window's own close share one closing state. Cancel goes through CancelAll, which covers
    // the logic's datasets and not just the contract row.
    recordparts::connectCloseButtons(this, BOk, Bannuler, m_closing, [this] { return m_logic->Save(); },
                                     [this] { m_logic->CancelAll(); });

    // Drops onto the window or any of its grids; the grids' display waits for the drop's end.
    dropTarget = new grid::GridDropTarget(
        this, {QStringLiteral("idsupport"), QStringLiteral("idbeneficiaire"), QStringLiteral("idcanalvente"), QStringLiteral("idtitre")},
        [this](const grid::GridDrop &d) { return m_logic->acceptsDrop(d); },
        [this](const grid::GridDrop &d, bool ctrl) { m_logic->drop(d, ctrl); });
    // Needs the grids to exist, so it comes after the page builders; called earlier it would pass
    // pointers that are not yet set.
    dropTarget->setSuspended({vBeneficiaires, vPaliers, vCanaux, VSupports, vTitres});
}

// Builds the first tab: contract fields on the left, beneficiaries and tiers on the right. The two
// boxes on the right go into m_needContract, so updateState can disable them while the contract
// fields beside them stay editable.
QWidget *TFFicheContrat::buildGeneralites()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);

    vgContrat = new PropertyEditor(page);
    vgContrat->setObjectName(QStringLiteral("vgContrat"));
    auto parents = listOf(l.qContratsParents, QStringLiteral("idcontrat"), QStringLiteral("numero"),
                          {QStringLiteral("numero"), QStringLiteral("nom")});
    auto nature = listOf(l.qNaturesContrats, QStringLiteral("idnaturecontrat"), QStringLiteral("libelle"));
    // Rows given the same group text are meant to stand together under it, and an empty text means
    // no group. Holding the text in one constant keeps the rows of a group from drifting apart
    // through a spelling change.
    const QString reversements = s("Début/fin de reversements");
    const QString reserve = s("Réserve pour retours");
    vgContrat->setRows({
        {QString(), EditColumn::text(s("numero"), s("Nom du contrat"))},
        {QString(), hinted(EditColumn::text(s("nomexterne"), s("Nom externe")), "Nom à utiliser sur les décomptes si différent du nom")},
        {QString(), EditColumn::lookupOf(s("idsociete"), s("Société"), listOf(m_societes, s("idsociete"), s("nom")))},
        {QString(), hinted(EditColumn::text(s("lettrage"), s("X-collat.")),
                            "Lettrage utilisé pour la cross-collatéralisation (indiquer * pour ne pas "
                            "cross-collatéraliser ce contrat)")},
        {QString(), EditColumn::check(s("isactive"), s("Actif"))},
        {QString(), EditColumn::lookupOf(s("idcontratparent"), s("Contrat parent"), parents)},
        {QString(), EditColumn::lookupOf(s("idad"), s("Artiste"), listOf(l.qArtists, s("idad"), s("nom")))},
        {QString(), EditColumn::text(s("territoire"), s("Territoires"))},
        {QString(), EditColumn::date(s("datedebut"), s("Date début"))},
        {QString(), EditColumn::date(s("datefin"), s("Date fin"))},
        {QString(), EditColumn::lookupOf(s("idnaturecontrat"), s("Nature"), nature)},
        {reversements, EditColumn::date(s("datedebutreversements"), s("Début"))},
        {reversements, EditColumn::date(s("datefinreversements"), s("Fin"))},
        {QString(), hinted(percent("baseredevance", "Base de redevance"),
                            "La proportion des ventes sur laquelle est payé l'artiste (pour les vieux contrats, "
                            "avant le BIEM).\nPour tous les contrats récents, la base est de 100%.")},
        {QString(), percent("abatsupcourts", "Abattement supp. courts")},
        {QString(), percent("abatcompil", "Abattement compilation")},
        {QString(), percent("qpsynchro", "Quote part synchro")},
        {QString(), percent("tauxcotisationsdrmfr", "Taux cotisation SDRM France", 3, 3)},
        {QString(), percent("tauxcotisationsdrmetr", "Taux cotisation SDRM Étranger", 3, 3)},
        {reserve, EditColumn::spin(s("nbmoisreintegrationreserves"), s("Nb mois avant libération"), 1)},
        {reserve, percent("pctretours", "Supports longs")},
        {reserve, percent("pctretourssupcourts", "Supports courts")},
        {QString(), readOnly(EditColumn::date(s("datedernierecloture"), s("Dernière clôture")))},
    });
    vgContrat->setHeaderWidth(240);
    vgContrat->setDataset(&l.qContrats);
    layout->addWidget(vgContrat, 1);

    auto *right = new QVBoxLayout;
    auto *benefBox = new QGroupBox(s("Bénéficiaires"), page);
    auto *benefLayout = new QVBoxLayout(benefBox);
    // Shared by the grid column and the navigator handler below. The handler captures the pointer
    // by value, so the list lives as long as either needs it, and refilling it changes what the
    // column shows.
    auto benefs = listOf(l.qBeneficiaires, s("idbeneficiaire"), s("nom"), {s("nom"), s("nomad")});
    vBeneficiaires = makeGrid(l.qLienContratBenef,
                              {EditColumn::lookupOf(s("idbeneficiaire"), s("Bénéficiaire"), benefs),
                               amount("proratan", "Prorata N"), amount("proratad", "Prorata D")},
                              QStringLiteral("vBeneficiaires"), benefBox);
    vBeneficiaires->view()->setDragRows(true, true);
    // Numerators and denominators are summed separately. The footer is therefore not the sum of
    // the fractions: 1/2 and 1/4 show 2 and 6, while the shares add up to 3/4. With a common
    // denominator, the numerator total can be compared with it directly.
    for (const char *share : {"proratan", "proratad"})
        vBeneficiaires->setFooterTotal(vBeneficiaires->model()->columnOf(s(share)), grid::TotalKind::Sum);
    // A link without its shares is drawn in the error style.
    vBeneficiaires->model()->setRowBackground([&ds = l.qLienContratBenef](int row) -> QVariant {
        // Only a null counts as missing. A share of 0 is a value and keeps the normal background.
        if (ds.value(row, s("proratan")).isNull() || ds.value(row, s("proratad")).isNull())
            return QColor(255, 200, 200);
        return QVariant();
    });
    hideButtons(vBeneficiaires, {grid::nbFirst, grid::nbPrior, grid::nbNext, grid::nbLast, grid::nbEdit});
    const int equal = vBeneficiaires->navigator()->addButton(s("Parts égales"));
    // Setting done tells the navigator that the click has been dealt with here; other buttons
    // leave it untouched and keep their standard action. On refresh, the beneficiary names are
    // reread and put into the shared list before the links, so that the refreshed rows find the
    // name of a newly added beneficiary.
    connect(vBeneficiaires->navigator(), &grid::DatasetNavigator::buttonClicked, this, [this, equal, benefs](int b, bool &done) {
        if (b == equal) {
            done = true;
            m_logic->equalShares();
        } else if (b == grid::nbRefresh) {
            done = true;
            m_logic->qBeneficiaires.Open();
            fill(*benefs, m_logic->qBeneficiaires);
            m_logic->qLienContratBenef.refresh();
        }
    });
    benefLayout->addWidget(vBeneficiaires);
    right->addWidget(benefBox, 1);
    m_needContract << benefBox;

    auto *tierBox = new QGroupBox(s("Paliers"), page);
    auto *tierLayout = new QHBoxLayout(tierBox);
    vPaliers = makeGrid(l.qPaliers, {EditColumn::text(s("name"), QString())}, QStringLiteral("vPaliers"), tierBox);
    vPaliers->view()->horizontalHeader()->hide();
    // Insert and delete are left visible. Tier values are edited in the property editors beside
    // the grid, which are bound to the same dataset and follow its current row.
    hideButtons(vPaliers, {grid::nbFirst, grid::nbPrior, grid::nbNext, grid::nbLast, grid::nbEdit, grid::nbPost,
                           grid::nbCancel, grid::nbRefresh});
    connect(vPaliers->navigator(), &grid::DatasetNavigator::buttonClicked, this, [this](int b, bool &done) {
        if (b != grid::nbDelete)
            return;
        // Set before the checks, so that a refused or declined delete does not fall through to the
        // navigator's own delete.
        done = true;
        // A tier still being inserted passes the test below whatever its isdefault value, so a new
        // row can be dropped; an existing row is refused when that flag is set. With no current
        // row nothing is asked.
        EditableDataset &p = m_logic->qPaliers;
        // The default tier is refused silently, before any question.
        if (p.currentRow() < 0 || (p.state() != EditableDataset::State::Insert && p.value(s("isdefault")).toBool()))
            return;
        if (ui::Confirm(s("Supprimer l'enregistrement ?")))
            m_logic->deleteTier();
    });
    tierLayout->addWidget(vPaliers, 1);

    auto *ratesBox = new QGridLayout;
    ratesBox->addWidget(new QLabel(s("Taux"), tierBox), 0, 0);
    ratesBox->addWidget(new QLabel(s("Limites"), tierBox), 0, 1);
    vgTaux = new PropertyEditor(tierBox);
    vgTaux->setObjectName(QStringLiteral("vgTaux"));
    QList<PropertyRow> rates, limits;
    // There are ten rates but nine limits: a limit separates two neighbouring rates, so the last
    // rate has no upper limit. The column names are built from the rank, from qpp1 to qpp10.
    for (int i = 1; i <= 10; ++i)
        rates << PropertyRow{QString(), EditColumn::percent(QStringLiteral("qpp%1").arg(i), QString::number(i), 2, 3)};
    for (int i = 1; i <= 9; ++i) {
        // Each rank gets both a quantity row and an amount row, eighteen in all. showTierLimits
        // then leaves nine visible, so switching the kind of limit does not rebuild the editor or
        // lose the hidden values.
        limits << PropertyRow{QString(), EditColumn::spin(QStringLiteral("qtep%1").arg(i), QString::number(i), 0)};
        limits << PropertyRow{QString(), EditColumn::amount(QStringLiteral("amountp%1").arg(i), QString::number(i))};
    }
    vgTaux->setRows(rates);
    vgTaux->setHeaderWidth(56);
    vgTaux->setDataset(&l.qPaliers);
    vgLimites = new PropertyEditor(tierBox);
    vgLimites->setObjectName(QStringLiteral("vgLimites"));
    vgLimites->setRows(limits);
    vgLimites->setHeaderWidth(56);
    vgLimites->setDataset(&l.qPaliers);
    ratesBox->addWidget(vgTaux, 1, 0);
    ratesBox->addWidget(vgLimites, 1, 1);
    auto *assess = new PropertyEditor(tierBox);
    assess->setObjectName(QStringLiteral("vgAssess"));
    assess->setRows({{QString(), EditColumn::check(s("assessonamounts"), s("Apprécier sur des montants"))}});
    assess->setHeaderWidth(200);
    assess->setDataset(&l.qPaliers);
    // Fits the editor to its single row: the row height, the frame on both sides and 2 spare
    // pixels. With a row of 24 and a frame of 1 that gives 28. It has to follow setRows, since the
    // height is asked of row 0.
    assess->setFixedHeight(assess->view()->sizeHintForRow(0) + 2 * assess->view()->frameWidth() + 2);
    ratesBox->addWidget(assess, 2, 0, 1, 2);
    auto *mini = new PropertyEditor(tierBox);
    mini->setObjectName(QStringLiteral("vgTauxMini"));
    mini->setRows({{QString(), percent("tauxmini", "Taux mini.", 2, 3)}});
    mini->setHeaderWidth(200);
    // Bound to the contract, unlike the editors around it. The minimum rate therefore stays the
    // same when another tier is selected, and it is saved with the contract row.
    mini->setDataset(&l.qContrats);
    mini->setFixedHeight(mini->view()->sizeHintForRow(0) + 2 * mini->view()->frameWidth() + 2);
    ratesBox->addWidget(mini, 3, 0, 1, 2);
    tierLayout->addLayout(ratesBox, 2);
    right->addWidget(tierBox, 1);
    m_needContract << tierBox;
    // Ticking or clearing the box must swap the limit rows at once, without waiting for a change
    // of tier. An empty column name is again treated as a possible change of this one.
    connect(&l.qPaliers, &EditableDataset::valueChanged, this, [this](int, const QString &column) {
        if (column.isEmpty() || column.compare(QLatin1String("assessonamounts"), Qt::CaseInsensitive) == 0)
            showTierLimits();
    });
    layout->addLayout(right, 1);
    return page;
}

// Copies the tiers from the dataset as it stands in memory, so a tier that was just added or
// renamed can be seen by the channels before it is saved. The values must follow the column order
// given to m_lkPaliers: key, then name. A closed dataset empties the list.
void TFFicheContrat::refreshTierList()
{
    const EditableDataset &p = m_logic->qPaliers;
    QList<QVariantList> rows;
    for (int i = 0; p.isOpen() && i < p.rowCount(); ++i)
        rows << QVariantList{p.value(i, s("idpalier")), p.value(i, s("name"))};
    m_lkPaliers->setRows(rows);
    // The channel rows themselves have not changed, only the names their tier keys lead to, so the
    // grid is asked to repaint.
    if (vCanaux)
        vCanaux->view()->viewport()->update();
}

void TFFicheContrat::showTierLimits()
{
    const EditableDataset &p = m_logic->qPaliers;
    // With no open dataset or no current tier this is false, and the quantity rows are shown.
    const bool amounts = p.isOpen() && p.currentRow() >= 0 && p.value(s("assessonamounts")).toBool();
    vgLimites->view()->setUpdatesEnabled(false); // the limits change in one pass
    for (int i = 1; i <= 9; ++i) {
        // Just one row of each pair is visible. For a tier judged on amounts, amountp1 to amountp9
        // show and qtep1 to qtep9 are hidden; otherwise it is the reverse.
        vgLimites->setRowVisible(QStringLiteral("qtep%1").arg(i), !amounts);
        vgLimites->setRowVisible(QStringLiteral("amountp%1").arg(i), amounts);
    }
    vgLimites->view()->setUpdatesEnabled(true);
}

// Builds the sales channel grid. The country and price base lists are still empty here and are
// filled when the tab is first entered, while the dealer lists are complete from the start because
// the constructor opened their queries.
QWidget *TFFicheContrat::buildCanaux()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto dealers = listOf(m_distributeurs, s("iddistributeur"), s("nom"));
    dealers->dropDownRows = 30;
    auto types = listOf(m_typesDistributeurs, s("idtypedistributeur"), s("libelle"));
    auto sign = std::make_shared<LookupList>(QStringList{s("id"), s("libelle")}, s("id"), s("libelle"));
    // The stored number is the sign of the quantities concerned: 0 for both, -1 for returns only,
    // 1 for sales only.
    sign->setRows({{0, s("Toutes")}, {-1, s("Retours seulemnt")}, {1, s("Ventes seulement")}});
    EditColumn palier = EditColumn::lookupOf(s("idpalier"), s("Palier"), m_lkPaliers);
    // A null tier key is a valid choice, not a missing entry, so the cell says so instead of
    // staying blank. The two PPD bounds below use the same means to show a null as an open end of
    // the range.
    palier.nullText = s("Par défaut");
    // An amount on price base 4, a percentage elsewhere.
    EditColumn coeff = percent("coeff", "Coefficient", 2, 3);
    // The editor is chosen for each row, so one column can mix both kinds. A null price base
    // converts to 0 and therefore gets the percentage editor.
    coeff.editorOfRow = [](const grid::RowValues &row) {
        return row(s("idbaseprix")).toInt() == 4 ? EditorKind::Amount : EditorKind::Percent;
    };
    EditColumn mini = amount("tauxppdmini", "Taux PPD Min", 2, 3);
    mini.nullText = s("-∞");
    EditColumn maxi = amount("tauxppdmaxi", "Taux PPD Max", 2, 3);
    maxi.nullText = s("+∞");
    vCanaux = makeGrid(l.fCAN,
                       {EditColumn::lookupOf(s("iddistributeur"), s("Distributeur"), dealers),
                        postOnChange(EditColumn::lookupOf(s("idpays"), s("Pays"), m_lkPays)),
                        postOnChange(EditColumn::lookupOf(s("idtypedistributeur"), s("Type de distributeur"), types)),
                        postOnChange(EditColumn::lookupOf(s("idbaseprix"), s("Base prix"), m_lkBasePrix)),
                        coeff,
                        percent("coeffdenominateur", "Coeff. Dén", 2, 3),
                        palier,
                        EditColumn::check(s("beneficierpaliers"), s("Bénéf. paliers")),
                        EditColumn::check(s("franchirpaliers"), s("Franchir paliers")),
                        EditColumn::check(s("gererreserves"), s("Réserves")),
                        EditColumn::check(s("gerercpubs"), s("C.Pubs")),
                        EditColumn::check(s("gerersupports"), s("Supports")),
                        EditColumn::check(s("gerertitres"), s("Titres")),
                        hinted(EditColumn::check(s("gererstream"), s("Stream")), "Gérer les ventes streaming"),
                        EditColumn::lookupOf(s("signedesquantites"), s("Signe qtés"), sign),
                        percent("baseredevance", "BaseRedevance"),
                        mini,
                        maxi,
                        percent("sdrmrate_forced_fr", "Taux SDRM FR forcé"),
                        percent("sdrmrate_forced_etr", "Taux SDRM ETR forcé"),
                        EditColumn::text(s("libelle"), s("Libellé"))},
                       QStringLiteral("vCanaux"), page);
    vCanaux->model()->setNewItemRow(true);
    vCanaux->view()->setDragRows(true, true);
    hideButtons(vCanaux, {grid::nbFirst, grid::nbPrior, grid::nbNext, grid::nbLast, grid::nbEdit});
    vCanaux->navigator()->setConfirmDelete(false); // the channel's own question only
    const int dup = vCanaux->navigator()->addButton(s("Dupliquer le canal sélectionné"));
    // Both actions are handed to the logic, and done keeps the navigator from also running its
    // standard delete after the channel has been handled.
    connect(vCanaux->navigator(), &grid::DatasetNavigator::buttonClicked, this, [this, dup](int b, bool &done) {
        if (b == dup) {
            done = true;
            m_logic->duplicateChannel();
        } else if (b == grid::nbDelete) {
            done = true;
            m_logic->deleteChannel();
        }
    });
    layout->addWidget(vCanaux, 1);
    return page;
}

QWidget *TFFicheContrat::buildNotes()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *cats = new QGroupBox(s("Abattements par catégories de supports"), page);
    auto *catLayout = new QVBoxLayout(cats);
    auto categories = listOf(m_categories, s("id_categoriesupport"), s("libelle"));
    vCategories = makeGrid(l.qLienContratCategorie,
                           {EditColumn::lookupOf(s("idcategoriesupport"), s("Catégorie de support"), categories),
                            EditColumn::lookupOf(s("idtypedistributeur"), s("Type distributeur"),
                                                 listOf(m_typesDistributeurs, s("idtypedistributeur"), s("libelle"))),
                            percent("abattement", "Abattement")},
                           QStringLiteral("vCategories"), cats);
    // The navigator asks nothing before a delete in this grid, and this page adds no question of
    // its own.
    vCategories->navigator()->setConfirmDelete(false);
    hideButtons(vCategories, {grid::nbFirst, grid::nbPrior, grid::nbNext, grid::nbLast, grid::nbEdit, grid::nbRefresh});
    catLayout->addWidget(vCategories);
    layout->addWidget(cats, 1);
    auto *notes = new QGroupBox(s("Notes (jamais imprimées)"), page);
    auto *notesLayout = new QVBoxLayout(notes);
    // Bound to the contract row, so the text is a pending change of the contract and is saved or
    // cancelled with it.
    notesLayout->addWidget(new grid::DatasetMemo(l.qContrats, s("notes"), notes));
    layout->addWidget(notes, 1);
    return page;
}

QWidget *TFFicheContrat::buildCampagnes()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *pe = new PropertyEditor(page);
    pe->setObjectName(QStringLiteral("vgCampagnes"));
    QList<PropertyRow> rows;
    for (int i = 1; i <= 4; ++i) {
        const QString bracket = QString::number(i);
        // Builds the column name from the bracket number and a suffix: for bracket 2, "maxqte"
        // gives cp2maxqte. The loop makes six rows for each of four brackets, 24 in all, and they
        // are columns of the contract row, not rows of a table. A fifth bracket would need new
        // columns.
        auto cp = [i](const char *f) { return QStringLiteral("cp%1%2").arg(i).arg(QLatin1String(f)); };
        rows << PropertyRow{bracket, EditColumn::amount(cp("montantmin"), s("Montant de la campagne"))}
             << PropertyRow{bracket, EditColumn::amount(cp("montantmax"), s("à"))}
             << PropertyRow{bracket, EditColumn::percent(cp("abatpct"), s("Abattement"))}
             << PropertyRow{bracket, EditColumn::spin(cp("maxqte"), s("Limites : Qté"), 0)}
             << PropertyRow{bracket, EditColumn::percent(cp("maxabatpct"), s("ou"))}
             << PropertyRow{bracket, EditColumn::check(cp("maxabatpt"), s("Sur prix tarif"))};
    }
    pe->setRows(rows);
    pe->setHeaderWidth(220);
    pe->setDataset(&l.qContrats);
    layout->addWidget(pe, 3);
    layout->addWidget(new QLabel(s("Mémo contrat"), page));
    layout->addWidget(new grid::DatasetMemo(l.qContrats, s("memocontrat"), page), 1);
    return page;
}

QWidget *TFFicheContrat::buildEquivalences()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QToolBar(page);
    // Opens a new row to be filled in the grid. Since the navigator is hidden, this toolbar is the
    // page's visible way to add or delete, and deleting goes through the logic.
    QAction *add = bar->addAction(s("Ajouter"), this, [this] { run([this] { m_logic->fEQ.insert(); }); });
    add->setToolTip(s("Ajouter une équivalence pour ce contrat"));
    QAction *del = bar->addAction(s("Supprimer"), this, [this] { run([this] { m_logic->deleteEquivalence(); }); });
    del->setToolTip(s("Supprimer cette équivalence"));
    layout->addWidget(bar);
    vEquivalences = makeGrid(l.fEQ,
                             {EditColumn::lookupOf(s("idtypesupport"), s("Type de support"),
                                                   listOf(m_typesSupports, s("idtypesupport"), s("nom"))),
                              amount("coeff", "Coefficient", 0, 2)},
                             QStringLiteral("vEquivalences"), page);
    vEquivalences->navigator()->hide(); // the toolbar only
    layout->addWidget(vEquivalences, 1);
    layout->addWidget(new QLabel(s("Les coefficients indiquent combien d'unités représentent 1 CD"), page));
    auto *pe = new PropertyEditor(page);
    pe->setObjectName(QStringLiteral("vgEquivalences"));
    pe->setRows({{QString(), amount("equivtitre", "Coefficient pour les ventes au titre par titre")},
                 {QString(), amount("equivstream", "Coefficient pour les streams", 1, 1)}});
    pe->setHeaderWidth(320);
    pe->setDataset(&l.qContrats);
    // Same calculation as for the one-row editors, here for two: with rows of 24 and a frame of 1
    // it gives 54. Adding a row above means changing the factor, or the new row will be cut off.
    pe->setFixedHeight(2 * pe->view()->sizeHintForRow(0) + 2 * pe->view()->frameWidth() + 4);
    layout->addWidget(pe);
    return page;
}

QWidget *TFFicheContrat::buildProvisions()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    vProvisions = makeGrid(l.qProvisions,
                           {EditColumn::date(s("datecloture"), s("Date constitution")),
                            EditColumn::date(s("dateliberation"), s("Date libération")), amount("montant", "Montant")},
                           QStringLiteral("vProvisions"), page);
    hideButtons(vProvisions, {grid::nbFirst, grid::nbPrior, grid::nbNext, grid::nbLast, grid::nbEdit});
    layout->addWidget(vProvisions, 1);
    auto *pe = new PropertyEditor(page);
    pe->setObjectName(QStringLiteral("vgProvisions"));
    pe->setRows({{QString(), EditColumn::text(s("libelleprovisions"), s("Libellé"))}});
    pe->setHeaderWidth(120);
    // The label belongs to the contract while the grid above lists the provision rows, so the two
    // parts of this page are bound to different datasets.
    pe->setDataset(&l.qContrats);
    pe->setFixedHeight(pe->view()->sizeHintForRow(0) + 2 * pe->view()->frameWidth() + 2);
    layout->addWidget(pe);
    return page;
}

QWidget *TFFicheContrat::buildSupports()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QToolBar(page);
    QAction *attach = bar->addAction(s("Rattacher"), this, [this] { run([this] { m_logic->qCast.insert(); }); });
    attach->setToolTip(s("Rattacher un nouveau support à ce contrat"));
    QAction *detach = bar->addAction(s("Détacher"), this, [this] { run([this] { m_logic->detachCasting(); }); });
    detach->setToolTip(s("Détacher ce support de ce contrat"));
    layout->addWidget(bar);
    // The first three columns read the same idsupport through three lists. Choosing a support in
    // the first one therefore changes the reference and the performer too, and those two are
    // read-only so that the key is edited in one place.
    VSupports = makeGrid(l.qCast,
                         {EditColumn::lookupOf(s("idsupport"), s("Support"), m_lkSup),
                          readOnly(EditColumn::lookupOf(s("idsupport"), s("Réf"), m_lkSupRef)),
                          readOnly(EditColumn::lookupOf(s("idsupport"), s("Interprète"), m_lkSupInterprete)),
                          amount("proratan", "Prorata Numérateur"), amount("proratad", "Prorata Dénominateur"),
                          readOnly(EditColumn::spin(s("nbtitres"), s("Nb titres total"))),
                          readOnly(EditColumn::spin(s("nbtitresrattaches"), s("Nb titres rattachés"))),
                          readOnly(EditColumn::check(s("iscompil"), s("Compil ?")))},
                         QStringLiteral("VSupports"), page);
    VSupports->navigator()->hide(); // the toolbar only
    VSupports->view()->setDragRows(true, true);
    // Replaces the default edit triggers and leaves out the double click, which opens the
    // support's own window below. Editing starts with the edit key, by typing, or by clicking a
    // cell already selected.
    VSupports->view()->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                                       QAbstractItemView::SelectedClicked);
    connect(VSupports->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        // The view may hold a row that is not in the dataset, and reading a value there would be
        // out of range.
        if (i.row() >= m_logic->qCast.rowCount())
            return;
        // A new row may have no support yet, so a null key or one below 1 opens nothing.
        const QVariant id = m_logic->qCast.value(i.row(), s("idsupport"));
        if (!id.isNull() && id.toInt() >= 1)
            run([id] { OpenRecordWindow(s("idsupport"), id); });
    });
    layout->addWidget(VSupports, 1);
    return page;
}

QWidget *TFFicheContrat::buildTitres()
{
    TFicheContratLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // The title and its details are read-only; the ratio is the column edited here. Insert is
    // hidden on the navigator, and the grid is among the window's drop grids.
    vTitres = makeGrid(l.qTitreContrat,
                       {readOnly(EditColumn::lookupOf(s("idtitre"), s("Titres"), m_lkTitres)),
                        readOnly(EditColumn::text(s("interprete"), s("Interprète"))),
                        readOnly(EditColumn::text(s("version"), s("Version"))),
                        readOnly(EditColumn::text(s("isrc"), s("ISRC"))), percent("ratio", "Ratio (%)")},
                       QStringLiteral("vTitres"), page);
    vTitres->view()->setDragRows(true, true);
    vTitres->setFooterTotal(vTitres->model()->columnOf(s("ratio")), grid::TotalKind::Sum);
    vTitres->navigator()->setRecordCountVisible(true);
    hideButtons(vTitres, {grid::nbFirst, grid::nbPrior, grid::nbNext, grid::nbLast, grid::nbInsert, grid::nbEdit});
    // This local number hides the function fill inside this method; the handler captures it to
    // recognise the added button.
    const int fill = vTitres->navigator()->addButton(s("Attribuer 100% à tous les titres dont le ratio est vide"));
    connect(vTitres->navigator(), &grid::DatasetNavigator::buttonClicked, this, [this, fill](int b, bool &done) {
        if (b == fill) {
            done = true;
            m_logic->fillEmptyRatios();
        } else if (b == grid::nbDelete) {
            done = true;
            // Every selected title link, castings recomputed once.
            QList<qint64> keys;
            // selectedRows returns a row only when its whole width is selected. The keys are
            // gathered before the question and the delete, since the row numbers would no longer
            // be valid once rows start to go.
            for (const QModelIndex &i : vTitres->view()->selectionModel()->selectedRows())
                if (i.row() < m_logic->qTitreContrat.rowCount())
                    keys << m_logic->qTitreContrat.value(i.row(), s("idtitrecontrat")).toLongLong();
            // Without a fully selected row, the current row is taken. If there is none either, the
            // list stays empty and no question is asked. One question covers the whole selection,
            // however many links it holds.
            if (keys.isEmpty() && m_logic->qTitreContrat.currentRow() >= 0)
                keys << m_logic->qTitreContrat.key().toLongLong();
            if (!keys.isEmpty() && ui::Confirm(s("Supprimer l'enregistrement ?")))
                m_logic->deleteTitleLinks(keys);
        }
    });
    // Only the title column opens the title's window, which leaves double clicks in the other
    // columns, such as the ratio, free for editing.
    connect(vTitres->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.row() >= m_logic->qTitreContrat.rowCount() || i.column() != 0)
            return;
        const QVariant id = m_logic->qTitreContrat.value(i.row(), s("idtitre"));
        run([id] { OpenRecordWindow(s("idtitre"), id); });
    });
    layout->addWidget(vTitres, 1);
    return page;
}

// Runs after the logic has accepted the tab, because the queries read here open with it. Lists are
// refilled at each visit, so reference rows that have changed in the query show up. Tabs not named
// in the switch have no late list or grid to fit; the beneficiary grid of the first tab is fitted
// by the constructor.
void TFFicheContrat::refreshLookups(int tab)
{
    TFicheContratLogic &l = *m_logic;
    // Column widths follow the rows the first time a tab shows them; afterwards they are the user's.
    const bool first = !m_fitted.contains(tab);
    // Must come after first is computed, or no tab would ever count as a first visit.
    m_fitted.insert(tab);
    auto fit = [first](DatasetGrid *g) {
        if (first)
            fitColumns(g);
    };
    switch (tab) {
    case TFicheContratLogic::lgCanauxDeVente:
        fill(*m_lkPays, l.qPays);
        fill(*m_lkBasePrix, l.qBasePrix);
        // New list rows change the text shown for keys already in the grid, not the grid's own
        // rows, so a repaint is requested. The fit comes after the fill so that widths are
        // measured on names instead of empty cells.
        vCanaux->view()->viewport()->update();
        fit(vCanaux);
        break;
    case TFicheContratLogic::lgSupports:
        for (LookupList *list : {m_lkSup.get(), m_lkSupRef.get(), m_lkSupInterprete.get()})
            fill(*list, l.qSup);
        VSupports->view()->viewport()->update();
        fit(VSupports);
        break;
    case TFicheContratLogic::lgTitres:
        fill(*m_lkTitres, l.qTitres);
        vTitres->view()->viewport()->update();
        fit(vTitres);
        break;
    case TFicheContratLogic::lgNotes:
        fit(vCategories);
        break;
    case TFicheContratLogic::lgEquivalences:
        fit(vEquivalences);
        break;
    case TFicheContratLogic::lgProvisions:
        fit(vProvisions);
        break;
    default:
        break;
    }
}

// Asks the logic whether the tab may be entered, which also gives it the chance to open that tab's
// data, then refreshes the lists. Allow is the logic's answer, passed back to the caller. The
// hourglass lasts until this method returns, so it covers both the opening and the filling.
void TFFicheContrat::lgOngletsTabChanging(QObject *Sender, int ANewTabIndex, bool &Allow)
{
    Q_UNUSED(Sender);
    WaitCursor wait;
    try {
        m_logic->tabChanging(ANewTabIndex, Allow);
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return;
    }
    if (!Allow) {
        // The caller also goes back on a refusal; doing it here as well keeps the tab widget and
        // m_shownTab in step if this method is called from elsewhere. The second switch to the
        // same index then has no effect.
        if (lgOnglets->currentIndex() != m_shownTab) {
            const QSignalBlocker block(lgOnglets);
            lgOnglets->setCurrentIndex(m_shownTab);
        }
        return;
    }
    // Recorded before the lists are filled, so the accepted tab is already the current one if
    // filling them fails.
    m_shownTab = ANewTabIndex;
    run([this, ANewTabIndex] { refreshLookups(ANewTabIndex); });
}

void TFFicheContrat::updateState()
{
    const bool enabled = m_logic->tabsEnabled();
    // Starts at 1 so that the first tab stays usable in any state: it is where a new contract gets
    // the fields it needs before the others can open.
    for (int i = 1; i < lgOnglets->count(); ++i)
        lgOnglets->setTabEnabled(i, enabled);
    for (QWidget *w : m_needContract)
        w->setEnabled(enabled);
    BSave->setText(m_logic->saveCaption());
    // While the contract has no key the label is left empty, so no number is shown that does not
    // exist.
    const QVariant id = m_logic->idContrat();
    m_key->setText(id.isNull() ? QString() : id.toString());
}

// The base class handles the event first. m_placed remembers that the placing has been done, so a
// later show, for instance after the window was hidden, leaves it where the user put it.
void TFFicheContrat::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    recordparts::placeOnFirstShow(this, m_placed);
}


// Before a question that concerns a tab, that tab is brought forward so the user sees the data in
// question. Signals are blocked because a normal tab change would call the logic and could be
// refused in the middle of closing, so m_shownTab is set by hand. A negative tab or a disabled one
// leaves the display as it is.
void TFFicheContrat::closeEvent(QCloseEvent *event)
{
    grid::recordWindowClose(this, event, m_closing, [this] {
        const bool close = m_logic->closeQuery(grid::closeAnswersFromMessages([this](const dataset::CloseQuestion &q) {
            if (q.tab >= 0 && lgOnglets->isTabEnabled(q.tab)) {
                const QSignalBlocker block(lgOnglets);
                lgOnglets->setCurrentIndex(q.tab);
                m_shownTab = q.tab;
            }
        }));
        // The answers may have saved or cancelled data while a later one kept the window open, so
        // the caption, the key and the enabled tabs are brought up to date before returning.
        updateState();
        return close;
    });
}
