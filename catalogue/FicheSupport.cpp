/*
 * Builds the window that edits one release: its name and properties, categories and contracts, the
 * content of a box set, titles, codes, sales and the box sets that contain it. The pages are views
 * over datasets held by the logic object, which also performs the drops, links and recalculations;
 * signals from the release's dataset lead back to updateState, which decides what is enabled. A
 * tab change goes to the logic first, then applies the sales filter and fits the widths. The sales
 * grid also has a stored layout, restored on the first show and written when a close is accepted.
 * Lookup queries have to be open before build(), and the order of the tabs has to match the
 * indexes used by the logic and by tabChanged.
 */
#include "catalogue/FicheSupport.h"

#include "catalogue/InfoCastingsReport.h"
#include "catalogue/RecordWindowParts.h"

#include "foundation/Utils_Registry.h"
#include "foundation/WindowHelpers.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/PropertyEditor.h"
#include "platform/grid/RecordWindow.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"

#include <QAction>
#include <QCloseEvent>
#include <QColor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

using dataset::EditableDataset;
using grid::DatasetGrid;
using grid::EditColumn;
using grid::LookupList;
using grid::PropertyEditor;
using recordparts::hideButtons;
using recordparts::makeGrid;
using recordparts::readOnly;
using recordparts::run;
using recordparts::s;
using recordparts::selectedKeys;

// Static and replaceable, so one assignment changes what the button does in every release window.
// By default it shows the report, with -1 as the id when the release has no key yet.
std::function<void(TFFicheSupport &)> TFFicheSupport::onInfoCastings = [](TFFicheSupport &w) {
    const QVariant id = w.logic().idSupport();
    ShowInfoCastings(&w, w.logic().connection(), id.isNull() ? -1 : id.toInt());
};

namespace {

// Takes and returns the column by value, so a hint can be added in the middle of a row list.
EditColumn hinted(EditColumn c, const char *hint)
{
    c.hint = s(hint);
    return c;
}

// Contracts by artist ("name first-name"), then number.
const char *const kContratsSql =
    "SELECT c.idcontrat, c.numero, left(a.nom || COALESCE(' ' || NULLIF(a.prenom, ''), ''), 100) AS artiste "
    "FROM contrats c LEFT JOIN artists a ON a.idad = c.idad ORDER BY artiste, c.numero";
// The releases a box set may hold: those that are not box sets themselves.
const char *const kLuSupportsSql =
    "SELECT s.idsupport, s.ref, s.nom, s.interprete, t.nom AS typedesupport FROM supports s "
    "LEFT JOIN typessupports t ON t.idtypesupport = s.idtypesupport "
    "WHERE s.iscoffret IS NULL OR NOT s.iscoffret ORDER BY s.nom";

// Name of the registry value that holds the sales layout. Reading and writing share it, and a
// change would leave stored layouts unread.
const QString kVentesValue = QStringLiteral("VVentes");

} // namespace

// DM has to exist, since its connection is used. An owner that is not a widget casts to null and
// gives a window without a parent.
TFFicheSupport::TFFicheSupport(QObject *AOwner, int AIdSupport)
    : TFFicheSupport(*DM->PgConnection1, AIdSupport, qobject_cast<QWidget *>(AOwner))
{
}

// In the contract list the artist's name is assembled in SQL: "Martin" with first name "Anne"
// gives "Martin Anne", while an empty or null first name gives "Martin" with no trailing space. A
// contract without an artist is kept by the LEFT JOIN, with a null name.
TFFicheSupport::TFFicheSupport(pg::PgConnection &connection, int AIdSupport, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<TFicheSupportLogic>(connection, AIdSupport)),
      m_typesSupports(&connection, QStringLiteral("SELECT idtypesupport, nom FROM typessupports ORDER BY nom")),
      m_projets(&connection, QStringLiteral("SELECT idprojet, nom FROM projets ORDER BY nom")),
      m_labels(&connection, QStringLiteral("SELECT idlabel, name FROM public.labels ORDER BY name")),
      m_categPrix(&connection, QStringLiteral("SELECT idcatprix, nom FROM categoriesprix ORDER BY nom")),
      m_categories(&connection, QStringLiteral("SELECT id_categoriesupport, libelle FROM categoriessupports ORDER BY libelle")),
      m_contrats(&connection, QString::fromLatin1(kContratsSql)),
      m_luSupports(&connection, QString::fromLatin1(kLuSupportsSql)),
      m_typesDistributeurs(&connection, QStringLiteral("SELECT idtypedistributeur, libelle FROM typesdistributeurs ORDER BY libelle"))
{
    setObjectName(QStringLiteral("FFicheSupport"));
    setAttribute(Qt::WA_DeleteOnClose);
    // All the lookups are opened before build(), which makes the lists of the grids and editors
    // from their results.
    for (TPgQuery *q : {&m_typesSupports, &m_projets, &m_labels, &m_categPrix, &m_categories, &m_contrats, &m_luSupports,
                        &m_typesDistributeurs})
        q->Open();
    // A negative id means a new release: the row is inserted before the editors are built, so they
    // have something to bind to.
    if (AIdSupport < 0)
        m_logic->qSUP.insert();
    build();
    // Connected after build(), because updateState() touches the tabs, the toolbar actions, the
    // box set grid and the key label.
    connect(&m_logic->qSUP, &EditableDataset::rowsReset, this, [this] { updateState(); });
    connect(&m_logic->qSUP, &EditableDataset::stateChanged, this, [this] { updateState(); });
    connect(&m_logic->qSUP, &EditableDataset::valueChanged, this, [this] { updateState(); });
    // The filter acts on the rows of the grid, so it is applied again whenever the sales are
    // reloaded.
    connect(&m_logic->qVentes, &EditableDataset::rowsReset, this, [this] { applySalesFilter(); });
    LCOnglets->setCurrentIndex(TFicheSupportLogic::tsGeneralites);
    // The insertion above took place before the signals were connected, so the first state is set
    // by hand.
    updateState();
    resize(1100, 720);
}

TFFicheSupport::~TFFicheSupport() = default;

void TFFicheSupport::build()
{
    auto *top = new QVBoxLayout(this);
    eNom = recordparts::oneLineEditor(m_logic->qSUP, EditColumn::text(s("nom"), s("Nom")), QStringLiteral("eNom"), this);
    top->addWidget(eNom);

    LCOnglets = new QTabWidget(this);
    LCOnglets->setObjectName(QStringLiteral("LCOnglets"));
    top->addWidget(LCOnglets, 1);
    // The order of these calls fixes the tab indexes: 1 for the box set, 2 titles, 3 codes, 4
    // sales, 5 linked box sets. The grid table in tabChanged follows it, so a tab added or moved
    // has to be changed there and in the logic's constants too.
    LCOnglets->addTab(buildGeneralites(), s("Généralités"));
    LCOnglets->addTab(buildCoffret(), s("Coffret"));
    LCOnglets->addTab(buildTitres(), s("Titres"));
    LCOnglets->addTab(buildCodes(), s("Codes"));
    LCOnglets->addTab(buildVentes(), s("Ventes"));
    LCOnglets->addTab(buildCoffretsLies(), s("Coffrets liés"));
    // Connected after the tabs are added: the first addTab already emits currentChanged, at a time
    // when the later grids are still null.
    connect(LCOnglets, &QTabWidget::currentChanged, this, [this](int index) { tabChanged(index); });

    const recordparts::RecordButtons b =
        recordparts::addRecordButtons(this, top, QStringLiteral("lIdSupport"), s("Enregistrer sans fermer"));
    // The label that receives the release's key; updateState() fills it.
    m_key = b.key;
    BSave = b.save;
    Bannuler = b.cancel;
    BValider = b.ok;
    // Whether or not the save succeeds the window stays open, so the state is read again: a new
    // release may now have a key to show and tabs to enable.
    connect(BSave, &QPushButton::clicked, this, [this] {
        m_logic->Save();
        updateState();
    });
    // OK saves and Cancel undoes through CancelAll(). Both share m_closing with closeEvent, which
    // takes part in the same closing.
    recordparts::connectCloseButtons(this, BValider, Bannuler, m_closing, [this] { return m_logic->Save(); },
                                     [this] { m_logic->CancelAll(); });

    contractsDrop = new grid::GridDropTarget(
        vCastings, {QStringLiteral("idcontrat"), QStringLiteral("idtitre"), QStringLiteral("idsupport"),
                    QStringLiteral("idbeneficiaire"), QStringLiteral("idad")},
        [this](const grid::GridDrop &d) {
            // Two separate conditions: a drag that holds no contract is refused with a message,
            // whereas a contract is refused silently while the castings cannot be changed, the
            // same condition that disables the toolbar actions.
            if (!TFicheSupportLogic::acceptsContracts(d)) {
                ui::ShowMessage(s("Vous devez faire glisser un contrat ici"));
                return false;
            }
            return m_logic->castingActionsEnabled();
        },
        [this](const grid::GridDrop &d, bool) { m_logic->dropContracts(d); });
    contractsDrop->setSuspended({vCastings});
    titlesDrop = new grid::GridDropTarget(
        VTitres, {QStringLiteral("idtitre"), QStringLiteral("idsupport"), QStringLiteral("idcontrat")},
        [](const grid::GridDrop &d) {
            if (TFicheSupportLogic::acceptsTitles(d))
                return true;
            ui::ShowMessage(s("Vous devez faire glisser un titre ici"));
            return false;
        },
        [this](const grid::GridDrop &d, bool) { m_logic->dropTitles(d); });
    titlesDrop->setSuspended({VTitres, vCastings});
    boxSetDrop = new grid::GridDropTarget(
        vCoffrets, {QStringLiteral("idsupport"), QStringLiteral("idtitre"), QStringLiteral("idcontrat")},
        [this](const grid::GridDrop &d) {
            // The logic words the refusal itself, as there can be several reasons; an empty text
            // means that the drag is accepted.
            const QString message = m_logic->boxSetDragMessage(d);
            if (message.isEmpty())
                return true;
            ui::ShowMessage(message);
            return false;
        },
        [this](const grid::GridDrop &d, bool) { m_logic->dropBoxSetContent(d); });
    boxSetDrop->setSuspended({vCoffrets});
}

QWidget *TFFicheSupport::buildGeneralites()
{
    TFicheSupportLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);

    vgSupport = new PropertyEditor(page);
    vgSupport->setObjectName(QStringLiteral("vgSupport"));
    // The three captions are shared by the rows placed under them, so the rows of a group carry
    // the same string.
    const QString sppf = s("Sociétés de gestion");
    const QString titres = s("Titres");
    const QString compil = s("Compilation");
    // The label is present twice: idlabel picks a row of the labels table, while label is free
    // text kept on the release. They are separate fields, and nothing here copies one into the
    // other.
    vgSupport->setRows({
        {QString(), EditColumn::text(s("interprete"), s("Interprète"))},
        {QString(), EditColumn::lookupOf(s("idlabel"), s("Label"),
                                         LookupList::fromResult(m_labels.result(), s("idlabel"), s("name")))},
        {QString(), EditColumn::text(s("label"), s("   Label (texte)"))},
        {QString(), EditColumn::text(s("ref"), s("Réf"))},
        {QString(), EditColumn::text(s("codeean"), s("Code EAN"))},
        {QString(), EditColumn::date(s("releasedate"), s("Date sortie"))},
        {QString(), EditColumn::lookupOf(s("idtypesupport"), s("Type de support"),
                                         LookupList::fromResult(m_typesSupports.result(), s("idtypesupport"), s("nom")))},
        {QString(), EditColumn::lookupOf(s("idprojet"), s("Projet"),
                                         LookupList::fromResult(m_projets.result(), s("idprojet"), s("nom")))},
        {QString(), EditColumn::lookupOf(s("idcatprix"), s("Catégorie de prix"),
                                         LookupList::fromResult(m_categPrix.result(), s("idcatprix"), s("nom")))},
        {sppf, EditColumn::check(s("declarsppf"), s("Déclarer à la SPPF"))},
        {sppf, EditColumn::text(s("uniquesppfidgood"), s("N° unique SPPF"))},
        {sppf, EditColumn::text(s("uniquesppfid"), s("Ancien n° SPPF"))},
        {sppf, EditColumn::check(s("declarsdrm"), s("Déclarer à la SDRM"))},
        {titres, hinted(EditColumn::spin(s("nbtitres"), s("Nombre de titres"), 0),
                        "Vous devez indiquer le nombre de titres si vous n'êtes pas le producteur de cette compilation")},
        {titres, hinted(EditColumn::spin(s("forcenbtitrescontrolled"), s("Forcer"), 0),
                        "Forcer le nombre de titres controllés dans ce support (si vous n'avez pas encore rattaché "
                        "tous les titres). Laisser vide si possible.")},
        {titres, EditColumn::check(s("forcer_listetitres_decomptes"), s("Titres sur les décomptes"))},
        {compil, hinted(EditColumn::check(s("iscompil"), s("Compilation")),
                        "Les remises \"compilation\" s'appliquent alors aux ventes de ce support")},
        {compil, EditColumn::text(s("editeurcompil"), s("Editeur compil"))},
    });
    vgSupport->setHeaderWidth(210); // the grouped rows' captions are indented
    vgSupport->setDataset(&l.qSUP);
    layout->addWidget(vgSupport, 2);

    auto *right = new QVBoxLayout;
    // The key is spelled id_categoriesupport in the category table and idcategoriesupport in the
    // rows of qLSC; the list uses the first and the grid column the second.
    auto categories = LookupList::fromResult(m_categories.result(), s("id_categoriesupport"), s("libelle"));
    vCategories = makeGrid(l.qLSC, {EditColumn::lookupOf(s("idcategoriesupport"), s("Catégories de supports"), categories)},
                           QStringLiteral("vCategories"), page);
    // Removing a category asks no question, unlike the detachments in the project window.
    vCategories->navigator()->setConfirmDelete(false);
    hideButtons(vCategories, {grid::nbFirst, grid::nbPrior, grid::nbNext, grid::nbLast, grid::nbEdit});
    vCategories->setMaximumHeight(150); // a few categories at most; the castings take the room
    right->addWidget(vCategories);

    auto *box = new QGroupBox(s("Contrats"), page);
    auto *boxLayout = new QVBoxLayout(box);
    // Two lists with the same key: the contract column is editable and the artist column beside it
    // reads the same idcontrat, so choosing a contract also changes the artist shown.
    auto contrats = LookupList::fromResult(m_contrats.result(), s("idcontrat"), s("numero"), {s("numero"), s("artiste")});
    auto artistes = LookupList::fromResult(m_contrats.result(), s("idcontrat"), s("artiste"));
    vCastings = makeGrid(l.qCAST,
                         {EditColumn::lookupOf(s("idcontrat"), s("Contrats"), contrats),
                          readOnly(EditColumn::lookupOf(s("idcontrat"), s("Artiste"), artistes)),
                          EditColumn::amount(s("proratan"), s("Prorata N"), 0, 6),
                          EditColumn::amount(s("proratad"), s("Prorata D")),
                          readOnly(EditColumn::spin(s("nbtitres"), s("NbTitres")))},
                         QStringLiteral("vCastings"), box);
    vCastings->navigator()->hide(); // the toolbar below
    vCastings->setFooterTotal(0, grid::TotalKind::Count);
    // The column is found by its field name, so the total stays on the right one if columns are
    // inserted before it.
    vCastings->setFooterTotal(vCastings->model()->columnOf(s("proratan")), grid::TotalKind::Sum);
    // A casting whose contract is no longer active is drawn greyed.
    vCastings->model()->setRowBackground([&ds = l.qCAST](int row) -> QVariant {
        // Grey needs a known false value. A null isactive, as on a row without a contract yet,
        // keeps the normal background.
        const QVariant active = ds.value(row, s("isactive"));
        return !active.isNull() && !active.toBool() ? QVariant(QColor(220, 220, 220)) : QVariant();
    });
    // With the navigator hidden, the Delete key has to be wired separately; it takes the same path
    // as the toolbar's detach action.
    recordparts::onDeleteKey(vCastings, [this] { run([this] { m_logic->detachCasting(); }); });
    boxLayout->addWidget(vCastings, 1);

    auto *bar = new QToolBar(box);
    bar->setObjectName(QStringLiteral("tbCastings"));
    aRattacherContrat = bar->addAction(s("Rattacher"), this, [this] { run([this] { m_logic->attachContract(); }); });
    aRattacherContrat->setToolTip(s("Rattacher un autre contrat à ce support"));
    aDetacherContrat = bar->addAction(s("Détacher"), this, [this] { run([this] { m_logic->detachCasting(); }); });
    aRecalcParTitres = bar->addAction(s("Recalcul des castings"), this, [this] { run([this] { m_logic->recalcCastings(); }); });
    // The function is looked up at each click, so a replacement set after the window was built is
    // used, and an empty one makes the button do nothing.
    aInfoCastings = bar->addAction(s("Info castings"), this, [this] {
        if (onInfoCastings)
            run([this] { onInfoCastings(*this); });
    });
    // updateState() does not disable this action, so it checks for itself that the castings are
    // open and that the current row has a contract. A row still without one opens nothing.
    aOuvrirContrat = bar->addAction(s("Ouvrir contrat"), this, [this] {
        EditableDataset &c = m_logic->qCAST;
        if (c.isOpen() && c.currentRow() >= 0 && !c.value(s("idcontrat")).isNull())
            run([&c] { OpenRecordWindow(s("idcontrat"), c.value(s("idcontrat"))); });
    });
    boxLayout->addWidget(bar);
    right->addWidget(box, 1);
    layout->addLayout(right, 3);
    return page;
}

QWidget *TFFicheSupport::buildCoffret()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // The box bound here belongs to the release's own row: ticking it changes qSUP, whose signal
    // reaches updateState(), and the grid below is enabled at once.
    eCoffret = recordparts::oneLineEditor(m_logic->qSUP, EditColumn::check(s("iscoffret"), s("Ce support est un coffret")),
                                          QStringLiteral("eCoffret"), page, 200);
    layout->addWidget(eCoffret);
    // The content's columns all show the chosen release, each by another of its columns.
    auto of = [this](const QString &display) { return LookupList::fromResult(m_luSupports.result(), s("idsupport"), display); };
    // The list for the editable column shows name and reference when it drops down, which tells
    // apart releases of the same name. The three read-only columns get lists of their own over the
    // same query and the same idsupport.
    auto releases = of(s("nom"));
    releases->setShownColumns({s("nom"), s("ref")});
    auto dealerTypes = LookupList::fromResult(m_typesDistributeurs.result(), s("idtypedistributeur"), s("libelle"));
    vCoffrets = makeGrid(m_logic->qCoffrets,
                         {EditColumn::lookupOf(s("idsupport"), s("Supports compris dans le coffret"), releases),
                          readOnly(EditColumn::lookupOf(s("idsupport"), s("Interprète"), of(s("interprete")))),
                          readOnly(EditColumn::lookupOf(s("idsupport"), s("Type support"), of(s("typedesupport")))),
                          readOnly(EditColumn::lookupOf(s("idsupport"), s("Réf"), of(s("ref")))),
                          EditColumn::amount(s("coeffcoffret"), s("Coeff. coffret"), 0, 6),
                          EditColumn::lookupOf(s("idtypedistributeur"), s("Type distributeur"), dealerTypes)},
                         QStringLiteral("vCoffrets"), page);
    // Content can be typed into an empty last row as well as dropped onto the grid.
    vCoffrets->model()->setNewItemRow(true);
    // The total lets the user check how the coefficients of the content add up.
    vCoffrets->setFooterTotal(vCoffrets->model()->columnOf(s("coeffcoffret")), grid::TotalKind::Sum);
    vCoffrets->navigator()->setRecordCountVisible(true);
    hideButtons(vCoffrets, {grid::nbEdit});
    layout->addWidget(vCoffrets, 1);
    return page;
}

QWidget *TFFicheSupport::buildTitres()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *hint = new QLabel(s("Pour ajouter des titres à ce Support, faites-les glisser depuis la liste des Titres."), page);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    EditableDataset &ts = m_logic->qTitresSupports;
    // The first six columns are read-only and dealamont, at index 6, is editable. The double-click
    // handler below depends on that position.
    VTitres = makeGrid(ts,
                       {readOnly(EditColumn::text(s("nom"), s("Titre"))),
                        readOnly(EditColumn::text(s("interprete"), s("Interprète"))),
                        readOnly(EditColumn::text(s("version"), s("Version"))), readOnly(EditColumn::text(s("isrc"), s("ISRC"))),
                        readOnly(EditColumn::text(s("upc"), s("UPC"))),
                        readOnly(EditColumn::spin(s("nbcontrats"), s("Nb contrats"))),
                        EditColumn::percent(s("dealamont"), s("Deal amont"))},
                       QStringLiteral("VTitres"), page);
    VTitres->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The count is placed under the first column, with the number put in place of %1: twelve rows
    // show "12 Titres".
    VTitres->setFooterTotal(0, grid::TotalKind::Count, s("%1 Titres"));
    hideButtons(VTitres, {grid::nbInsert, grid::nbEdit});
    // Unlinking asks nothing; the computed castings follow.
    auto unlink = [this] {
        // The keys are those of the link rows, idtitresupport, and not of the titles: what goes is
        // the link to this release.
        const QList<qint64> keys = selectedKeys(VTitres, m_logic->qTitresSupports, s("idtitresupport"));
        run([this, keys] { m_logic->unlinkTitles(keys); });
    };
    connect(VTitres->navigator(), &grid::DatasetNavigator::buttonClicked, this, [unlink](int b, bool &done) {
        if (b != grid::nbDelete)
            return;
        // Reports the click as handled, so that the unlinking done by the logic is the whole of
        // the deletion.
        done = true;
        unlink();
    });
    recordparts::onDeleteKey(VTitres, unlink);
    // Handled here and not by the shared helper because of column 6: a double click there is meant
    // for editing the deal, so it opens no title. The row test leaves out view rows that have no
    // dataset row behind them.
    connect(VTitres->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.row() < m_logic->qTitresSupports.rowCount() && i.column() != 6)
            run([this, i] { OpenRecordWindow(s("idtitre"), m_logic->qTitresSupports.value(i.row(), s("idtitre"))); });
    });
    layout->addWidget(VTitres, 1);
    return page;
}

QWidget *TFFicheSupport::buildCodes()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // The code's own fields can be edited; the two identifiers are for information.
    vCodes = makeGrid(m_logic->qCodes,
                      {EditColumn::text(s("codetype"), s("CodeType")), EditColumn::text(s("code"), s("Code")),
                       EditColumn::text(s("provider"), s("Provider")), EditColumn::text(s("title"), s("Title")),
                       EditColumn::text(s("artist"), s("Artist")), readOnly(EditColumn::spin(s("idcode"), s("idcode"))),
                       readOnly(EditColumn::spin(s("idimport"), s("idimport")))},
                      QStringLiteral("vCodes"), page);
    layout->addWidget(vCodes, 1);
    return page;
}

QWidget *TFFicheSupport::buildVentes()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // The caption of the filter is added before the grid, so it stands above the rows it
    // restricts.
    m_salesFilter.addCaption(layout, page);
    vVentes = makeGrid(m_logic->qVentes,
                       {readOnly(EditColumn::spin(s("idvente"), s("idVente"))),
                        readOnly(EditColumn::date(s("datevente"), s("Date vente"))),
                        readOnly(EditColumn::spin(s("qte"), s("Qté"))),
                        readOnly(EditColumn::amount(s("montant"), s("Montant"))),
                        readOnly(EditColumn::text(s("pays"), s("Pays"))),
                        readOnly(EditColumn::text(s("distributeur"), s("Distributeur"))),
                        readOnly(EditColumn::amount(s("ppd"), s("PGHT"))),
                        readOnly(EditColumn::text(s("source"), s("Provenance"))),
                        readOnly(EditColumn::check(s("issynchro"), s("isSynchro"))),
                        readOnly(EditColumn::check(s("isstream"), s("isstream"))),
                        readOnly(EditColumn::text(s("typedistributeur"), s("Type distributeur"))),
                        readOnly(EditColumn::spin(s("idimport"), s("idImport"))),
                        readOnly(EditColumn::date(s("date_saisie"), s("Date_saisie"))),
                        readOnly(EditColumn::spin(s("idsupport"), s("idSupport"))),
                        readOnly(EditColumn::spin(s("idcode"), s("idcode"))), readOnly(EditColumn::text(s("upc"), s("upc"))),
                        readOnly(EditColumn::text(s("title"), s("title"))),
                        readOnly(EditColumn::text(s("artists"), s("artists")))},
                       QStringLiteral("vVentes"), page);
    // Indexes 11 to 17, from idimport to artists, start hidden. The column chooser can show them,
    // and a restored layout replaces this initial choice, since a header's saved state includes
    // its hidden sections. A new column inserted before idimport shifts the limit.
    for (int c = 11; c < vVentes->model()->columnCount(); ++c)
        vVentes->view()->setColumnHidden(c, true);
    for (const char *summed : {"qte", "montant"})
        vVentes->setFooterTotal(vVentes->model()->columnOf(s(summed)), grid::TotalKind::Sum);
    hideButtons(vVentes, {grid::nbInsert, grid::nbEdit});
    aColonnesVentes = new QAction(s("Montrer/cacher les colonnes"), this);
    // addButton returns the number by which the click is recognised below. The button then
    // triggers the action, so both ways in lead to chooseSalesColumns().
    const int chooser = vVentes->navigator()->addButton(aColonnesVentes->text());
    connect(aColonnesVentes, &QAction::triggered, this, [this] { chooseSalesColumns(); });
    connect(vVentes->navigator(), &grid::DatasetNavigator::buttonClicked, this, [this, chooser](int b, bool &done) {
        if (b != chooser)
            return;
        done = true;
        aColonnesVentes->trigger();
    });
    recordparts::opensRecordOnDoubleClick(vVentes, m_logic->qVentes, s("idvente"), s("idvente"));
    layout->addWidget(vVentes, 1);
    return page;
}

QWidget *TFFicheSupport::buildCoffretsLies()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // A linked box set is itself a release, so the value of idcoffret is opened as an idsupport
    // record.
    vCoffretsLies = makeGrid(m_logic->qCoffretsLies,
                             {readOnly(EditColumn::spin(s("idcoffret"), s("idcoffret"))), readOnly(EditColumn::text(s("nom"), s("nom")))},
                             QStringLiteral("vCoffretsLies"), page);
    // The list shows which box sets contain this release; their content is changed in the window
    // of the box set itself.
    vCoffretsLies->navigator()->setReadOnly(true);
    recordparts::opensRecordOnDoubleClick(vCoffretsLies, m_logic->qCoffretsLies, s("idsupport"), s("idcoffret"));
    layout->addWidget(vCoffretsLies, 1);
    return page;
}

void TFFicheSupport::tabChanged(int index)
{
    // The logic goes first, so that the dataset behind the tab is ready before the filter and the
    // width fitting look at its rows.
    run([this, index] { m_logic->tabChanging(index); });
    if (index == TFicheSupportLogic::tsVentes)
        applySalesFilter();
    // Widths follow the rows the first time a tab shows them; afterwards they are the user's (the
    // sales grid's come from its stored layout when there is one).
    DatasetGrid *grids[] = {nullptr, vCoffrets, VTitres, vCodes, m_salesLayoutRestored ? nullptr : vVentes, vCoffretsLies};
    // A restored sales layout puts null in slot 4, so tab 4 is skipped and the stored widths
    // survive. Tab 0 is skipped as well, and so is -1, which Qt sends when no tab is current.
    if (index > 0 && index < int(std::size(grids)) && grids[index] && !m_fitted.contains(index)) {
        m_fitted.insert(index);
        recordparts::fitColumns(grids[index]);
    }
}

// May be called before the sales are loaded: the filter is kept in m_salesFilter and applied again
// when the rows arrive or the sales tab is shown.
void TFFicheSupport::setSalesFilter(const QVariant &idvente, const QString &caption)
{
    m_salesFilter.set(idvente, caption);
    applySalesFilter();
}

void TFFicheSupport::applySalesFilter()
{
    m_salesFilter.apply(vVentes, m_logic->qVentes);
}

void TFFicheSupport::chooseSalesColumns()
{
    QDialog dlg(this);
    dlg.setWindowTitle(s("Colonnes"));
    auto *lay = new QVBoxLayout(&dlg);
    auto *list = new QListWidget(&dlg);
    QTableView *v = vVentes->view();
    for (int c = 0; c < v->model()->columnCount(); ++c) {
        auto *it = new QListWidgetItem(v->model()->headerData(c, Qt::Horizontal).toString(), list);
        // The item keeps the column's index in the model, so hiding works on the right column even
        // if the user has moved the headers around.
        it->setData(Qt::UserRole, c);
        it->setCheckState(v->isColumnHidden(c) ? Qt::Unchecked : Qt::Checked);
    }
    // Connected after the list is filled, because setting the initial check marks would also emit
    // itemChanged. Each tick acts on the grid at once, so the dialog has just a Close button and
    // nothing to confirm.
    connect(list, &QListWidget::itemChanged, v, [v](QListWidgetItem *it) {
        v->setColumnHidden(it->data(Qt::UserRole).toInt(), it->checkState() != Qt::Checked);
    });
    lay->addWidget(list);
    auto *bb = new QDialogButtonBox(QDialogButtonBox::Close, &dlg);
    connect(bb, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    lay->addWidget(bb);
    dlg.exec();
}

QString TFFicheSupport::salesLayoutKey()
{
    // An empty prefix gives an empty key, which makes both restoring and storing do nothing.
    return RegistryPrefix.isEmpty() ? QString() : RegistryPrefix + QStringLiteral("\\FicheSupport\\VVentes");
}

void TFFicheSupport::restoreSalesLayout()
{
    const QString key = salesLayoutKey();
    if (key.isEmpty())
        return;
    const QString stored = registry::TRegistry(key).readString(kVentesValue);
    // The header's binary state is kept as Base64 text, since the registry value is a string. If
    // Qt rejects the state, the flag stays false and the widths are fitted to the rows as if
    // nothing had been stored.
    if (!stored.isEmpty())
        m_salesLayoutRestored = vVentes->view()->horizontalHeader()->restoreState(QByteArray::fromBase64(stored.toLatin1()));
}

void TFFicheSupport::storeSalesLayout()
{
    const QString key = salesLayoutKey();
    // A grid never shown has not been laid out: keeping its widths would stop them from ever fitting the rows.
    if (m_layoutStored || key.isEmpty() || !m_logic->qVentes.isOpen())
        return;
    // Set before writing, so a further accepted close event does not store the layout a second
    // time.
    m_layoutStored = true;
    registry::TRegistry(key).writeString(
        kVentesValue, QString::fromLatin1(vVentes->view()->horizontalHeader()->saveState().toBase64()));
}

void TFFicheSupport::updateState()
{
    TFicheSupportLogic &l = *m_logic;
    // The first tab is left out of the loop because it is where a new release is entered; the
    // others depend on the logic's answer.
    const bool tabs = l.tabsEnabled();
    for (int i = 1; i < LCOnglets->count(); ++i)
        LCOnglets->setTabEnabled(i, tabs);
    const bool castings = l.castingActionsEnabled();
    // The info and open-contract actions are not in the list: they change no casting and check
    // their own conditions.
    for (QAction *a : {aRattacherContrat, aDetacherContrat, aRecalcParTitres})
        a->setEnabled(castings);
    // The content can be edited just while the release is marked as a box set; the check box above
    // the grid stays available to change that.
    vCoffrets->setEnabled(l.isBoxSet());
    setWindowTitle(l.caption());
    const QVariant id = l.idSupport();
    // The label is blank while the release has no key.
    m_key->setText(id.isNull() ? QString() : id.toString());
}

void TFFicheSupport::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The layout is restored on the first show, before the user can reach the sales tab, so
    // tabChanged already knows whether the widths come from storage. Later shows keep both the tab
    // and the columns.
    if (recordparts::placeOnFirstShow(this, m_placed)) {
        restoreSalesLayout();
        LCOnglets->setCurrentIndex(TFicheSupportLogic::tsGeneralites);
    }
}

void TFFicheSupport::closeEvent(QCloseEvent *event)
{
    grid::recordWindowClose(this, event, m_closing, [this] {
        // Each question brings its tab to the front first, provided that tab is enabled, so the
        // user answers with the data in view.
        const bool close = m_logic->closeQuery(grid::closeAnswersFromMessages([this](const dataset::CloseQuestion &q) {
            if (q.tab >= 0 && LCOnglets->isTabEnabled(q.tab))
                LCOnglets->setCurrentIndex(q.tab);
        }));
        // The answers may have saved or cancelled changes and the window may still stay open, so
        // the display is brought up to date before the result is returned.
        updateState();
        return close;
    });
    // Tested after recordWindowClose has decided: when the user refuses to close, the layout is
    // not written yet and later column changes can still be stored.
    if (event->isAccepted())
        storeSalesLayout();
}
