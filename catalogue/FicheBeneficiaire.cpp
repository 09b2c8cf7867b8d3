/*
 * Builds the beneficiary window, two one-line editors above four tabs and a row of buttons, over
 * datasets that belong to the logic object. The editors and grids are bound straight to those
 * datasets, while buttons, drops and double clicks call logic methods or open other windows,
 * mostly inside run(), which reports failures. Dataset signals come back to refresh the id label.
 * The position of a tab is also its number for the logic, the column fitting and the close
 * questions, so these must change together. Closing by button or by the window itself shares one
 * flag, m_closing.
 */
#include "catalogue/FicheBeneficiaire.h"
#include "catalogue/FicheAnnuaire.h"
#include "catalogue/RecordWindowParts.h"

#include "foundation/DataModule.h"
#include "foundation/WindowHelpers.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/PropertyEditor.h"
#include "platform/grid/RecordWindow.h"

#include <QApplication>
#include <QCloseEvent>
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
using grid::PropertyEditor;
using recordparts::hideButtons;
using recordparts::makeGrid;
using recordparts::readOnly;
using recordparts::run;
using recordparts::s;

namespace {

// Takes the column by value and returns it, so that a hint can be added in the middle of a braced
// column list.
EditColumn hinted(EditColumn c, const char *hint)
{
    c.hint = s(hint);
    return c;
}

QPushButton *actionButton(const char *caption, const char *hint, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(s(caption), parent);
    b->setObjectName(name);
    // A null hint means no tooltip; s() is not called on it.
    if (hint)
        b->setToolTip(s(hint));
    return b;
}

} // namespace

// The data module and its connection must exist by now, since the pointer is dereferenced before
// the other constructor runs. An owner that is null or not a widget gives a window without a
// parent.
TFFicheBeneficiaire::TFFicheBeneficiaire(QObject *AOwner, int Aidbeneficiaire)
    : TFFicheBeneficiaire(*DM->PgConnection1, Aidbeneficiaire, qobject_cast<QWidget *>(AOwner))
{
}

TFFicheBeneficiaire::TFFicheBeneficiaire(pg::PgConnection &connection, int Aidbeneficiaire, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<TFicheBeneficiaireLogic>(connection, Aidbeneficiaire))
{
    setObjectName(QStringLiteral("FFicheBeneficiaire"));
    // Qt deletes the window once a close is accepted, so it must be created with new, and pointers
    // to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(s("Fiche bénéficiaire"));
    build();
    // These connections report later changes only, hence the direct call to updateState() below,
    // which fills the label for the state reached so far.
    connect(&m_logic->qBenef, &EditableDataset::stateChanged, this, [this] { updateState(); });
    connect(&m_logic->qBenef, &EditableDataset::rowsReset, this, [this] { updateState(); });
    connect(&m_logic->qLiensBenefsAnnuaire, &EditableDataset::rowsReset, this, [this] { updateState(); });
    updateState();
    resize(1100, 640);
}

TFFicheBeneficiaire::~TFFicheBeneficiaire() = default;

void TFFicheBeneficiaire::build()
{
    EditableDataset &b = m_logic->qBenef;
    auto *top = new QVBoxLayout(this);
    ENom = recordparts::oneLineEditor(b, EditColumn::text(s("nom"), s("Nom")), QStringLiteral("ENom"), this);
    top->addWidget(ENom);
    EComment = recordparts::oneLineEditor(b, EditColumn::text(s("comment_short"), s("Commentaire")),
                                          QStringLiteral("EComment"), this);
    top->addWidget(EComment);

    pc = new QTabWidget(this);
    pc->setObjectName(QStringLiteral("pc"));
    // The order of these calls fixes the tab numbers: 0 for the details, 1 contracts, 2 balances,
    // 3 movements. The handler below and closeEvent() rely on them. Each page is built without a
    // parent and is taken over by the tab widget here.
    pc->addTab(buildCoordonnees(), s("Coordonnées"));
    pc->addTab(buildContrats(), s("Contrats"));
    pc->addTab(buildSoldes(), s("Soldes"));
    pc->addTab(buildMvts(), s("Mouvements financiers"));
    // Connected after the pages are added: adding the first one makes it current and emits
    // currentChanged, which would otherwise call tabChanging() halfway through the build.
    connect(pc, &QTabWidget::currentChanged, this, [this](int index) {
        // run() ends every failure in the error box, so the cursor always comes back.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The logic goes first, so that whatever it loads for the tab is there when the groups are
        // renewed and the widths are measured.
        run([this, index] { m_logic->tabChanging(index); });
        if (index == TFicheBeneficiaireLogic::tsMvts)
            vMvts->model()->lookupsChanged(); // the contracts linked meanwhile make their groups
        QApplication::restoreOverrideCursor();
        // Widths follow the rows the first time a tab shows them; afterwards they are the user's.
        DatasetGrid *grids[] = {nullptr, vContrats, vSoldes, vMvts};
        // Index 0 has no entry in the table, and Qt sends -1 when no tab is current, so both are
        // kept out. The first visit to tab 2 records 2 and fits vSoldes; on the second visit
        // contains(2) is true and the widths stay as they are.
        if (index > 0 && index < 4 && !m_fitted.contains(index)) {
            m_fitted.insert(index);
            recordparts::fitColumns(grids[index]);
        }
    });
    top->addWidget(pc, 1);

    auto *buttons = new QHBoxLayout;
    m_key = new QLabel(this);
    m_key->setObjectName(QStringLiteral("lIdBeneficiaire"));
    buttons->addWidget(m_key);
    buttons->addStretch(1);
    BSave = new QPushButton(s("Enregistrer sans fermer"), this);
    Bannuler = new QPushButton(s("Annuler"), this);
    BOk = new QPushButton(s("Valider"), this);
    BOk->setDefault(true);
    for (QPushButton *p : {BSave, Bannuler, BOk})
        buttons->addWidget(p);
    top->addLayout(buttons);
    // The window stays open whether or not the save succeeds, so the result is not used. The label
    // is read again because saving can give a new beneficiary its id.
    connect(BSave, &QPushButton::clicked, this, [this] {
        m_logic->Save();
        updateState();
    });
    // Takes the same m_closing as closeEvent(), so the buttons and the close handling know of each
    // other.
    recordparts::connectCloseButtons(this, BOk, Bannuler, m_closing, [this] { return m_logic->Save(); },
                                     [this] { m_logic->CancelAll(); });

    // The drop targets come after the pages because they need vAnnuaire and vContrats to exist. In
    // both, the acceptance test is a static function that sees nothing but the dragged data, while
    // the drop itself acts on this window's logic.
    directoryDrop = new grid::GridDropTarget(
        vAnnuaire, {s("idannuaire")}, [](const grid::GridDrop &d) { return TFicheBeneficiaireLogic::acceptsDirectoryEntries(d); },
        [this](const grid::GridDrop &d, bool) { m_logic->dropDirectoryEntries(d); });
    directoryDrop->setSuspended({vAnnuaire});
    contractsDrop = new grid::GridDropTarget(
        vContrats, {s("idcontrat")}, [](const grid::GridDrop &d) { return TFicheBeneficiaireLogic::acceptsContracts(d); },
        [this](const grid::GridDrop &d, bool) { m_logic->dropContracts(d); });
    contractsDrop->setSuspended({vContrats});
}

QWidget *TFFicheBeneficiaire::buildCoordonnees()
{
    TFicheBeneficiaireLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);

    const QString adresse = s("Adresse");
    const QString decompte = s("Décompte");
    // Copies the pointer, not the lookup, so the captions are set on the logic's own object.
    auto artists = l.qArtists;
    artists->captions = {s("Nom"), s("Prénom")};
    vgBenef = new PropertyEditor(page);
    vgBenef->setObjectName(QStringLiteral("vgBenef"));
    vgBenef->setRows({
        {adresse, EditColumn::text(s("pseudo"), s("Pseudo"))},
        {QString(), EditColumn::lookupOf(s("idad"), s("Artiste lié"), artists)},
        {decompte, EditColumn::check(s("calcchargessociales"), s("Calculer cotisations sociales"))},
        {decompte, hinted(EditColumn::check(s("calctva"), s("Calculer TVA")),
                          "Si coché, Tarsel calcule une TVA à 20% pour les sociétés, à 10% pour les personnes physiques.")},
        {decompte, EditColumn::spin(s("periodicity"), s("Périodicité"), 0)},
        {decompte, EditColumn::text(s("numerocomptable"), s("Numéro comptable"))},
        {decompte, EditColumn::text(s("objetdecompte"), s("Objet"))},
    });
    vgBenef->setHeaderWidth(230);
    vgBenef->setDataset(&l.qBenef);
    // Expands the groups that exist at this moment, so it has to follow setRows().
    vgBenef->view()->expandAll();
    layout->addWidget(vgBenef, 3);

    auto *box = new QGroupBox(s("Fiches annuaire"), page);
    auto *boxLayout = new QVBoxLayout(box);
    EditColumn entry = EditColumn::lookupOf(s("idannuaire"), s("Fiches liées"), l.qluAnnuaire);
    entry.postOnChange = true; // the links are saved by no button of the window
    // The main mark is read only in the grid because it is moved by its own button, through
    // setMainEntry().
    vAnnuaire = makeGrid(l.qLiensBenefsAnnuaire, {entry, readOnly(EditColumn::check(s("ismain"), s("Principal")))},
                         QStringLiteral("vAnnuaire"), box);
    vAnnuaire->view()->horizontalHeader()->setStretchLastSection(false);
    vAnnuaire->view()->setColumnWidth(0, 320);
    // As a changed link is posted at once, there is no pending edit for the edit, post and cancel
    // buttons to act on.
    hideButtons(vAnnuaire, {grid::nbFirst, grid::nbPrior, grid::nbNext, grid::nbLast, grid::nbEdit, grid::nbPost, grid::nbCancel});
    btnMainEntry = vAnnuaire->navigator()->addButton(s("Définir la fiche annuaire principale"));
    btnNewEntry = vAnnuaire->navigator()->addButton(s("Créer une nouvelle fiche annuaire"));
    // done is set before the action, so it stays set even when run() ends in an error message.
    // Refresh is redirected to the logic's own method, and buttons not named here leave done
    // untouched. createDirectoryEntry() is called bare because it has its own run().
    connect(vAnnuaire->navigator(), &grid::DatasetNavigator::buttonClicked, this, [this](int button, bool &done) {
        if (button == btnMainEntry) {
            done = true;
            run([this] { m_logic->setMainEntry(); });
        } else if (button == btnNewEntry) {
            done = true;
            createDirectoryEntry();
        } else if (button == grid::nbRefresh) {
            done = true;
            run([this] { m_logic->refreshDirectoryLinks(); });
        }
    });
    connect(vAnnuaire->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        // Column 1 is the read-only main mark; a double click in column 0 is left to the lookup
        // editor. The row test keeps out a grid row with no dataset row behind it. The number is a
        // position in the column list above and must follow it if columns move.
        if (i.column() == 1 && i.row() < m_logic->qLiensBenefsAnnuaire.rowCount())
            openDirectoryEntry(m_logic->qLiensBenefsAnnuaire.value(i.row(), s("idannuaire")));
    });
    vAnnuaire->navigator()->setRecordCountVisible(true);
    boxLayout->addWidget(vAnnuaire, 1);
    layout->addWidget(box, 4); // room for the links' buttons beside their count
    return page;
}

QWidget *TFFicheBeneficiaire::buildContrats()
{
    TFicheBeneficiaireLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    vContrats = makeGrid(l.qLienContratBenef,
                         {readOnly(EditColumn::text(s("lettrage"), s("X-Collat"))),
                          EditColumn::lookupOf(s("idcontrat"), s("Contrat"), l.qContrats),
                          EditColumn::amount(s("proratan"), s("Prorata N")), EditColumn::amount(s("proratad"), s("Prorata D")),
                          hinted(EditColumn::text(s("sortorder"), s("Tri")), "Ordre de tri"),
                          readOnly(EditColumn::check(s("isactive"), s("Actif")))},
                         QStringLiteral("vContrats"), page);
    vContrats->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vContrats->view()->setDragRows(true, true);
    vContrats->navigator()->setConfirmDelete(false);
    // The post and cancel buttons stay, unlike in the directory grid: postOnChange is not set on
    // these columns, so a row being edited can still be confirmed or dropped.
    hideButtons(vContrats, {grid::nbFirst, grid::nbPrior, grid::nbNext, grid::nbLast, grid::nbEdit});
    btnDuplicateContract = vContrats->navigator()->addButton(s("Dupliquer ce contrat"));
    // Works like the handler of the directory grid: the duplicate button and refresh go to the
    // logic, and other buttons are left alone.
    connect(vContrats->navigator(), &grid::DatasetNavigator::buttonClicked, this, [this](int button, bool &done) {
        if (button == btnDuplicateContract) {
            done = true;
            run([this] { m_logic->duplicateContract(); });
        } else if (button == grid::nbRefresh) {
            done = true;
            run([this] { m_logic->refreshContracts(); });
        }
    });
    connect(vContrats->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        const EditableDataset &d = m_logic->qLienContratBenef;
        // Columns 0 and 5, the collation text and the active mark, are the two read-only ones, so
        // a double click there is free to open the contract. In columns 1 to 4, such as proratan
        // at 2, it does nothing here and remains available for editing.
        if (i.row() < d.rowCount() && (i.column() == 0 || i.column() == 5))
            run([&d, i] { OpenRecordWindow(s("idcontrat"), d.value(i.row(), s("idcontrat"))); });
    });
    layout->addWidget(vContrats, 1);
    return page;
}

QWidget *TFFicheBeneficiaire::buildSoldes()
{
    TFicheBeneficiaireLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(s("Soldes"), page));
    aAjouterSolde = actionButton("Ajouter", nullptr, QStringLiteral("aAjouterSolde"), page);
    aSupprimerSolde = actionButton("Supprimer", nullptr, QStringLiteral("aSupprimerSolde"), page);
    bar->addWidget(aAjouterSolde);
    bar->addWidget(aSupprimerSolde);
    bar->addStretch(1);
    layout->addLayout(bar);
    // run() returns even after a failure, so the focus moves from the button to the grid in both
    // cases, ready for typing into the new row.
    connect(aAjouterSolde, &QPushButton::clicked, this, [this] {
        run([this] { m_logic->addBalance(); });
        vSoldes->view()->setFocus();
    });
    connect(aSupprimerSolde, &QPushButton::clicked, this, [this] { run([this] { m_logic->deleteBalance(); }); });
    vSoldes = makeGrid(l.TBenefContrats,
                       {EditColumn::lookupOf(s("idcontrat"), s("Contrat"), l.ql_contrats),
                        EditColumn::amount(s("solde"), s("Solde")), EditColumn::date(s("datecloture"), s("Date clôture"))},
                       QStringLiteral("vSoldes"), page);
    vSoldes->navigator()->hide(); // the toolbar above acts for it
    // The column is looked up by field name, so the total stays on the balance if columns are
    // reordered. The grid must already have its columns.
    vSoldes->setFooterTotal(vSoldes->model()->columnOf(s("solde")), grid::TotalKind::Sum);
    layout->addWidget(vSoldes, 1);
    return page;
}

QWidget *TFFicheBeneficiaire::buildMvts()
{
    TFicheBeneficiaireLogic &l = *m_logic;
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *bar = new QHBoxLayout;
    aAjouterMvt = actionButton("Ajouter", "Ajouter un mouvement financier pour ce bénéficiaire", QStringLiteral("aAjouterMvt"), page);
    aSupprimerMvt = actionButton("Supprimer", "Supprimer ce mouvement financier", QStringLiteral("aSupprimerMvt"), page);
    aDupliquerMvt = actionButton("Dupliquer", nullptr, QStringLiteral("aDupliquerMvt"), page);
    for (QPushButton *p : {aAjouterMvt, aSupprimerMvt, aDupliquerMvt})
        bar->addWidget(p);
    bar->addStretch(1);
    layout->addLayout(bar);
    connect(aAjouterMvt, &QPushButton::clicked, this, [this] {
        run([this] { m_logic->addMovement(); });
        vMvts->view()->setFocus();
    });
    connect(aSupprimerMvt, &QPushButton::clicked, this, [this] { run([this] { m_logic->deleteMovement(); }); });
    connect(aDupliquerMvt, &QPushButton::clicked, this, [this] { run([this] { m_logic->duplicateMovement(); }); });
    // Movements and balances take their contracts from the same lookup, ql_contrats, whereas the
    // contracts tab uses qContrats.
    vMvts = makeGrid(l.qMVTS,
                     {EditColumn::date(s("dateope"), s("Date opération")), EditColumn::date(s("dateetat"), s("Période")),
                      EditColumn::lookupOf(s("idcontrat"), s("Contrat"), l.ql_contrats),
                      EditColumn::text(s("libelle"), s("Libellé")), EditColumn::amount(s("montant"), s("Montant")),
                      EditColumn::check(s("tva"), s("Tva")), EditColumn::check(s("isnet"), s("Net")),
                      hinted(EditColumn::check(s("hidectrnameonstatement"), s("Masquer")),
                             "Masquer le nom du contrat sur le décompte")},
                     QStringLiteral("vMvts"), page);
    vMvts->navigator()->hide(); // the toolbar above acts for it
    // One index serves both the footer and the grouping by contract. Amounts of 100, -30 and 50
    // give 120 in the footer, whichever contracts they belong to. The group captions depend on the
    // contract lookup, which is why build() calls lookupsChanged() each time this tab is shown.
    const int montant = vMvts->model()->columnOf(s("montant"));
    vMvts->setFooterTotal(montant, grid::TotalKind::Sum);
    vMvts->setGroupColumn(vMvts->model()->columnOf(s("idcontrat")), {montant});
    layout->addWidget(vMvts, 1);
    return page;
}

TFFicheAnnuaire *TFFicheBeneficiaire::createDirectoryEntry()
{
    TFFicheAnnuaire *w = nullptr;
    // The window is created first because it holds the entry's logic that createDirectoryEntry()
    // has to fill. The flags false and true leave the actors' links closed and open the
    // beneficiaries'. Until the logic accepts, the unique_ptr owns the window: a refusal or an
    // exception destroys it unseen and w stays null. On success release() hands it over, and it
    // frees itself when closed.
    run([this, &w] {
        auto entry = std::make_unique<TFFicheAnnuaire>(m_logic->connection(), -1, false, true);
        if (m_logic->createDirectoryEntry(entry->logic()))
            w = static_cast<TFFicheAnnuaire *>(ShowChildWindow(entry.release()));
    });
    return w;
}

void TFFicheBeneficiaire::focusName()
{
    // Both steps are needed: the first brings the keyboard to the editor, the second picks the
    // name cell in it.
    ENom->view()->setFocus();
    ENom->view()->setCurrentIndex(ENom->model()->indexOfColumn(s("nom")));
}

void TFFicheBeneficiaire::openDirectoryEntry(const QVariant &idannuaire)
{
    // A link row may have no entry chosen yet. Without this test the null would convert to 0 and a
    // window would open on id 0.
    if (idannuaire.isNull())
        return;
    run([this, idannuaire] {
        ShowChildWindow(new TFFicheAnnuaire(m_logic->connection(), idannuaire.toLongLong(), false, true));
    });
}

// Runs after the build, after a save without closing and on the dataset signals, so it must stay
// cheap and must not change the datasets, which could set off the signals again. A null id leaves
// the label empty.
void TFFicheBeneficiaire::updateState()
{
    const QVariant id = m_logic->idBeneficiaire();
    m_key->setText(id.isNull() ? QString() : id.toString());
}

void TFFicheBeneficiaire::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_placed limits this to the first show: hiding the window and showing it again keeps the tab
    // the user was on.
    if (recordparts::placeOnFirstShow(this, m_placed))
        pc->setCurrentIndex(TFicheBeneficiaireLogic::tsCoordonnees);
}

void TFFicheBeneficiaire::closeEvent(QCloseEvent *event)
{
    // The close questions are put only through this callback, so the logic needs no widgets. A
    // question that carries a tab number brings that tab forward, letting the user see what it is
    // about; a negative number leaves the current tab. The switch emits currentChanged, so the tab
    // handler in build() runs as it does for a click.
    grid::recordWindowClose(this, event, m_closing, [this] {
        return m_logic->closeQuery(grid::closeAnswersFromMessages([this](const dataset::CloseQuestion &q) {
            if (q.tab >= 0)
                pc->setCurrentIndex(q.tab);
        }));
    });
}
