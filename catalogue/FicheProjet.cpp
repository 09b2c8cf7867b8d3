/*
 * Builds the window that edits one project: a name editor on top, four tabs over the datasets held
 * by the logic object, and the save, cancel and OK buttons. Edits go straight into those datasets,
 * and the project dataset's signals come back to updateState, which enables the tabs and sets the
 * title. A tab change first lets the logic open the dataset behind the page and then fits the
 * column widths. Drops and detachments in the two link grids also go through the logic, which
 * writes them to the database. The lookup queries have to be open before build() runs, because the
 * pages make their lists from the results.
 */
#include "catalogue/FicheProjet.h"
#include "catalogue/RecordWindowParts.h"

#include "foundation/WindowHelpers.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/PropertyEditor.h"
#include "platform/grid/RecordWindow.h"
#include "platform/messages/Messages.h"

#include <QCloseEvent>
#include <QHBoxLayout>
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
using recordparts::selectedKeys;
using recordparts::run;
using recordparts::s;

// DM has to exist, as its connection is dereferenced here. An AOwner that is not a widget casts to
// null, and the window then has no parent.
TFFicheProjet::TFFicheProjet(QObject *AOwner, int AIdProjet)
    : TFFicheProjet(*DM->PgConnection1, AIdProjet, qobject_cast<QWidget *>(AOwner))
{
}

// The contract list has one row per contract and beneficiary: a contract with two beneficiaries
// appears twice, and one without a beneficiary is absent because both joins are inner.
TFFicheProjet::TFFicheProjet(pg::PgConnection &connection, int AIdProjet, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<TFicheProjetLogic>(connection, AIdProjet)),
      m_genres(&connection, QStringLiteral("SELECT idgenremusical, libelle FROM genresmusicaux ORDER BY libelle")),
      m_contrats(&connection,
                 QStringLiteral("SELECT c.idcontrat, c.numero, b.nom FROM contrats c "
                                "JOIN liencontratbenef l ON l.idcontrat = c.idcontrat "
                                "JOIN beneficiaires b ON b.idbeneficiaire = l.idbeneficiaire ORDER BY b.nom, c.numero"))
{
    setObjectName(QStringLiteral("FFicheProjet"));
    // The window frees itself once closed, so a pointer kept by the opener is dangling after that.
    setAttribute(Qt::WA_DeleteOnClose);
    m_genres.Open();
    m_contrats.Open();
    // A negative id finds no row, so one is inserted for the editors to bind to. It happens before
    // the signals are connected, which is why updateState() is also called directly below.
    if (AIdProjet < 0)
        m_logic->qProjets.insert();
    build();
    connect(&m_logic->qProjets, &EditableDataset::stateChanged, this, [this] { updateState(); });
    connect(&m_logic->qProjets, &EditableDataset::valueChanged, this, [this] { updateState(); });
    updateState();
    resize(900, 600);
}

TFFicheProjet::~TFFicheProjet() = default;

void TFFicheProjet::build()
{
    auto *top = new QVBoxLayout(this);
    vgNom = recordparts::oneLineEditor(m_logic->qProjets, EditColumn::text(s("nom"), s("Nom")), QStringLiteral("vgNom"), this);
    top->addWidget(vgNom);

    lgTab = new QTabWidget(this);
    lgTab->setObjectName(QStringLiteral("lgTab"));
    lgTab->addTab(buildGeneralites(), s("Généralités"));
    lgTab->addTab(buildSupports(), s("Supports rattachés"));
    lgTab->addTab(buildTitres(), s("Titres rattachés"));
    lgTab->addTab(buildCumul(), s("Cumul ventes"));
    // Connected after the four pages are added, since a QTabWidget already signals currentChanged
    // for the first tab it receives, when the grids do not all exist yet.
    connect(lgTab, &QTabWidget::currentChanged, this, [this](int index) {
        run([this, index] { m_logic->tabChanging(index); });
        // Widths follow the rows the first time a tab shows them; afterwards they are the user's.
        DatasetGrid *grids[] = {nullptr, vSupports, vTitres, vCumul};
        // Slot 0 is null because the first page has no grid. The first visit to tab 2 puts 2 in
        // m_fitted and fits vTitres; a second visit finds it there and leaves the widths alone.
        if (index > 0 && index < 4 && !m_fitted.contains(index)) {
            m_fitted.insert(index);
            recordparts::fitColumns(grids[index]);
        }
    });
    top->addWidget(lgTab, 1);

    const recordparts::RecordButtons b = recordparts::addRecordButtons(this, top, QString(), s("Enregistrer sans fermer"));
    BSave = b.save;
    BAnnuler = b.cancel;
    BValider = b.ok;
    // The result of Save() can be ignored: on failure it has already shown the message, and the
    // window stays open either way. After a first successful save the project has left the insert
    // state, so updateState() opens up the other tabs.
    connect(BSave, &QPushButton::clicked, this, [this] {
        m_logic->Save();
        updateState();
    });
    recordparts::connectCloseButtons(this, BValider, BAnnuler, m_closing, [this] { return m_logic->Save(); },
                                     [this] { m_logic->Cancel(); });

    // The drop targets are attached to grids made by the page builders, so they come after the
    // tabs. The first function accepts or refuses a drag, with a message on refusal; the second
    // performs the drop.
    releasesDrop = new grid::GridDropTarget(
        vSupports, {QStringLiteral("idsupport"), QStringLiteral("idtitre"), QStringLiteral("idcontrat")},
        [](const grid::GridDrop &d) {
            if (TFicheProjetLogic::acceptsReleases(d))
                return true;
            ui::ShowMessage(s("Vous devez faire glisser un support ici"));
            return false;
        },
        [this](const grid::GridDrop &d, bool) { m_logic->dropReleases(d); });
    releasesDrop->setSuspended({vSupports, vTitres});
    titlesDrop = new grid::GridDropTarget(
        vTitres, {QStringLiteral("idtitre"), QStringLiteral("idsupport"), QStringLiteral("idcontrat")},
        [](const grid::GridDrop &d) {
            if (TFicheProjetLogic::acceptsTitles(d))
                return true;
            ui::ShowMessage(s("Vous devez faire glisser un titre ici"));
            return false;
        },
        [this](const grid::GridDrop &d, bool) { m_logic->dropTitles(d); });
    titlesDrop->setSuspended({vTitres});
}

// The two editors and the memo share the current row of qProjets, as does the name editor above
// the tabs, so a single post saves all of them.
QWidget *TFFicheProjet::buildGeneralites()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *tiers = recordparts::oneLineEditor(m_logic->qProjets, EditColumn::check(s("gererpaliers"), s("Gérer paliers")),
                                             QStringLiteral("vgPaliers"), page);
    layout->addWidget(tiers);
    layout->addWidget(new QLabel(s("Les champs ci-dessous n'ont pas d'utilité"), page));
    vgProjet = new PropertyEditor(page);
    vgProjet->setObjectName(QStringLiteral("vgProjet"));
    vgProjet->setRows({
        {QString(), EditColumn::text(s("ref"), s("Référence"))},
        {QString(), EditColumn::text(s("interprete"), s("Interprète"))},
        {QString(), EditColumn::text(s("label"), s("Label"))},
        {QString(), EditColumn::lookupOf(s("idgenremusical"), s("Genre musical"),
                                         LookupList::fromResult(m_genres.result(), s("idgenremusical"), s("libelle")))},
        {QString(), EditColumn::text(s("territoires"), s("Territoires"))},
        {QString(), EditColumn::text(s("anneeorigine"), s("Année d'origine"))},
        {QString(), EditColumn::spin(s("duree"), s("Durée"), 0)},
    });
    vgProjet->setHeaderWidth(128);
    vgProjet->setDataset(&m_logic->qProjets);
    layout->addWidget(vgProjet, 1);
    layout->addWidget(new QLabel(s("Notes"), page));
    layout->addWidget(new grid::DatasetMemo(m_logic->qProjets, s("notes"), page), 1);
    return page;
}

QWidget *TFFicheProjet::buildSupports()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    vSupports = makeGrid(m_logic->qSUP,
                         {readOnly(EditColumn::text(s("ref"), s("Référence"))), readOnly(EditColumn::text(s("nom"), s("Nom"))),
                          readOnly(EditColumn::text(s("typesupport"), s("Type de support")))},
                         QStringLiteral("vSupports"), page);
    vSupports->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Releases join the project by being dropped here, so the grid offers neither insertion nor
    // editing.
    hideButtons(vSupports, {grid::nbInsert, grid::nbEdit});
    // The navigator asks about the selected releases, the Delete key about the release; either only detaches.
    auto detach = [this](const QString &question) {
        // The keys are read before the question and captured by value, so what is detached is what
        // was selected when the question appeared. With nothing selected there is no question.
        const QList<qint64> keys = selectedKeys(vSupports, m_logic->qSUP, s("idsupport"));
        if (!keys.isEmpty() && ui::MessageDlg(question, ui::MsgType::Warning, ui::mbYes | ui::mbCancel) == ui::mrYes)
            run([this, keys] { m_logic->detachReleases(keys); });
    };
    connect(vSupports->navigator(), &grid::DatasetNavigator::buttonClicked, this, [detach](int b, bool &done) {
        if (b != grid::nbDelete)
            return;
        // Marks the click as handled, because the delete button has to end in a detachment and not
        // in the deletion of the release's row.
        done = true;
        detach(s("Voulez-vous détacher ce(s) support(s) de ce projet ?"));
    });
    recordparts::onDeleteKey(vSupports, [detach] { detach(resstr::FicheProjet::Ask_UnlinkReleaseFromProject); });
    recordparts::opensRecordOnDoubleClick(vSupports, m_logic->qSUP, s("idsupport"), s("idsupport"));
    layout->addWidget(vSupports, 1);
    return page;
}

QWidget *TFFicheProjet::buildTitres()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    vTitres = makeGrid(m_logic->qTitres,
                       {readOnly(EditColumn::text(s("nom"), s("Nom"))), readOnly(EditColumn::text(s("interprete"), s("Interprete")))},
                       QStringLiteral("vTitres"), page);
    vTitres->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Titles can be dragged out of this grid, several at a time thanks to the extended selection.
    vTitres->view()->setDragRows(true, true);
    hideButtons(vTitres, {grid::nbInsert, grid::nbEdit});
    // From the navigator or the Delete key: the focused title leaves the project, after the question.
    auto detach = [this] {
        // Without a current row there is no key to detach, so the question is skipped.
        if (m_logic->qTitres.currentRow() < 0)
            return;
        if (ui::MessageDlg(resstr::FicheProjet::Ask_UnlinkTitleFromProject, ui::MsgType::Warning,
                           ui::mbYes | ui::mbCancel) == ui::mrYes)
            run([this] { m_logic->detachTitles({m_logic->qTitres.key().toLongLong()}); });
    };
    connect(vTitres->navigator(), &grid::DatasetNavigator::buttonClicked, this, [detach](int b, bool &done) {
        if (b != grid::nbDelete)
            return;
        done = true;
        detach();
    });
    recordparts::onDeleteKey(vTitres, detach);
    recordparts::opensRecordOnDoubleClick(vTitres, m_logic->qTitres, s("idtitre"), s("idtitre"));
    layout->addWidget(vTitres, 1);
    return page;
}

QWidget *TFFicheProjet::buildCumul()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // Both lists are keyed on idcontrat and differ in the column displayed. The two grid columns
    // therefore read the same field, and choosing another contract changes the beneficiary shown.
    auto contrats = LookupList::fromResult(m_contrats.result(), s("idcontrat"), s("numero"), {s("numero"), s("nom")});
    auto beneficiaires = LookupList::fromResult(m_contrats.result(), s("idcontrat"), s("nom"));
    // Unlike the releases and titles, these rows are edited in place, which is why the logic has a
    // separate close question for them.
    vCumul = makeGrid(m_logic->qVentesProjets,
                      {EditColumn::lookupOf(s("idcontrat"), s("Contrat"), contrats),
                       readOnly(EditColumn::lookupOf(s("idcontrat"), s("Bénéficiaire"), beneficiaires)),
                       EditColumn::date(s("datecloture"), s("Date clôture")), EditColumn::spin(s("qte"), s("Quantités")),
                       EditColumn::amount(s("ca"), s("Chiffre d'affaires"))},
                      QStringLiteral("vCumul"), page);
    layout->addWidget(vCumul, 1);
    return page;
}

void TFFicheProjet::updateState()
{
    // The other tabs hold rows tied to the project's key, so they wait until the project has one
    // and its insertion is posted. Editing an existing project leaves them enabled.
    const bool enabled = !m_logic->idProjet().isNull() && m_logic->qProjets.state() != EditableDataset::State::Insert;
    for (int i = 1; i < lgTab->count(); ++i)
        lgTab->setTabEnabled(i, enabled);
    setWindowTitle(m_logic->caption());
}

void TFFicheProjet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // True on the first show, as remembered in m_placed; later shows keep the tab the user was on.
    if (recordparts::placeOnFirstShow(this, m_placed))
        lgTab->setCurrentIndex(TFicheProjetLogic::lgGeneralites);
}

void TFFicheProjet::closeEvent(QCloseEvent *event)
{
    // Before a question is asked, the window turns to the tab it concerns so that the user sees
    // the data in doubt. A disabled tab, such as the sales of a new project, is not selected.
    grid::recordWindowClose(this, event, m_closing, [this] {
        return m_logic->closeQuery(grid::closeAnswersFromMessages([this](const dataset::CloseQuestion &q) {
            if (q.tab >= 0 && lgTab->isTabEnabled(q.tab))
                lgTab->setCurrentIndex(q.tab);
        }));
    });
}
