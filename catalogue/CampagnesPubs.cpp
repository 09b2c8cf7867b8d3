/*
 * Builds a window with the campaigns grid above two side-by-side grids of what is attached to the
 * focused campaign, and leaves the database work to TCampagnesPubsLogic. The logic object is
 * created first, with its datasets open, because the grids are built on those datasets. Rows enter
 * the lower grids by dropping: attachTarget asks the logic's predicate whether the drop carries
 * the needed key, then hands it to attachReleases or attachTitles. Deleting and duplicating a
 * campaign are also routed from the navigator to the logic.
 */
#include "catalogue/CampagnesPubs.h"
#include "catalogue/RecordWindowParts.h"

#include "foundation/DataModule.h"
#include "foundation/WindowHelpers.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/RecordWindow.h"
#include "platform/messages/Messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

using grid::EditColumn;
using recordparts::hideButtons;
using recordparts::readOnly;
using recordparts::run;
using recordparts::s;

namespace {

// A drop target that says why it refuses a grid without its key column, and takes rows of any
// grid so that it can say so.
grid::GridDropTarget *attachTarget(grid::DatasetGrid *g, bool (*accepts)(const grid::GridDrop &), const QString &refusal,
                                   std::function<void(const grid::GridDrop &)> handle)
{
    // The listed keys let in grids that cannot be attached here, so that the predicate below can
    // answer them with a message. A grid offering idtitre but no idsupport, dropped on the
    // releases, gets the refusal text instead of silence.
    auto *t = new grid::GridDropTarget(
        g->view()->viewport(), {s("idsupport"), s("idtitre"), s("idcontrat"), s("idprojet"), s("idad"), s("idbeneficiaire")},
        [accepts, refusal](const grid::GridDrop &d) {
            if (accepts(d))
                return true;
            ui::ShowMessage(refusal);
            return false;
        },
        [handle = std::move(handle)](const grid::GridDrop &d, bool) { handle(d); });
    t->setSuspended({g});
    return t;
}

} // namespace

TFCampagnesPubs::TFCampagnesPubs() : TFCampagnesPubs(*DM->PgConnection1) {}

TFCampagnesPubs::TFCampagnesPubs(pg::PgConnection &connection, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<TCampagnesPubsLogic>(connection))
{
    setObjectName(QStringLiteral("FCampagnesPubs"));
    setWindowTitle(campagnestexts::Caption);
    // The window deletes itself on closing, so it has to be created with new and no pointer to it
    // kept past the close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *root = new QVBoxLayout(this);
    auto *split = new QSplitter(Qt::Vertical, this);
    root->addWidget(split);

    vCampagnes = recordparts::makeGrid(m_logic->fCP,
                                       {EditColumn::date(s("datedebut"), s("DateDebut")),
                                        EditColumn::date(s("datefin"), s("DateFin")),
                                        EditColumn::text(s("libelle"), s("Libellé")),
                                        EditColumn::amount(s("prixnet"), s("Prix net")),
                                        EditColumn::amount(s("prixtarif"), s("Prix tarif"))},
                                       QStringLiteral("vCampagnes"), split);
    hideButtons(vCampagnes, {grid::nbEdit});
    // addButton gives the new button's index, which the slot compares so that it reacts to this
    // button alone.
    duplicateButton = vCampagnes->navigator()->addButton(campagnestexts::Hint_Duplicate);
    connect(vCampagnes->navigator(), &grid::DatasetNavigator::buttonClicked, this, [this](int index, bool &done) {
        if (index == duplicateButton) {
            done = true;
            m_logic->duplicateCampaign();
        }
    });
    // After the navigator's confirmation: the campaign goes with its attachments.
    vCampagnes->navigator()->setBeforeDelete([this] {
        // deleteCampaign has then already removed the row and its attachments, so the hook returns
        // false to keep the navigator from deleting by itself.
        run([this] { m_logic->deleteCampaign(); });
        return false;
    });

    auto *bottom = new QWidget(split);
    auto *h = new QHBoxLayout(bottom);
    h->setContentsMargins(0, 0, 0, 0);
    const auto column = [bottom, h](const QString &caption, grid::DatasetGrid *g) {
        auto *v = new QVBoxLayout;
        v->addWidget(new QLabel(caption, bottom));
        v->addWidget(g, 1);
        h->addLayout(v, 1);
    };
    // The columns show fields of the joined release and project, not of the attachment row, hence
    // read-only.
    vSupports = recordparts::makeGrid(m_logic->qPubsSupp,
                                      {readOnly(EditColumn::text(s("nom"), s("nom"))),
                                       readOnly(EditColumn::text(s("ref"), s("ref"))),
                                       readOnly(EditColumn::text(s("nomprojet"), s("nomprojet")))},
                                      QStringLiteral("vSupports"), bottom);
    vTitres = recordparts::makeGrid(m_logic->qPubsTitles,
                                    {readOnly(EditColumn::text(s("nom"), s("nom"))),
                                     readOnly(EditColumn::text(s("interprete"), s("interprete")))},
                                    QStringLiteral("vTitres"), bottom);
    // An attachment goes at once, without a question.
    for (grid::DatasetGrid *g : {vSupports, vTitres}) {
        // Rows arrive by dropping and are not edited, so the inserting and editing buttons are
        // hidden along with the navigation ones.
        hideButtons(g, {grid::nbFirst, grid::nbPrior, grid::nbNext, grid::nbLast, grid::nbInsert, grid::nbEdit,
                        grid::nbPost, grid::nbCancel, grid::nbRefresh});
        g->navigator()->setConfirmDelete(false);
    }
    column(s("Supports"), vSupports);
    column(s("Titres"), vTitres);
    // Adding them in this order puts the campaigns on top, whatever order they were created in.
    split->addWidget(vCampagnes);
    split->addWidget(bottom);

    releasesDrop = attachTarget(vSupports, &TCampagnesPubsLogic::acceptsReleases, campagnestexts::Msg_DragRelease,
                                [this](const grid::GridDrop &d) { m_logic->attachReleases(d); });
    titlesDrop = attachTarget(vTitres, &TCampagnesPubsLogic::acceptsTitles, campagnestexts::Msg_DragTitle,
                              [this](const grid::GridDrop &d) { m_logic->attachTitles(d); });

    connect(vSupports->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        // The view row is used as the dataset row, so a row beyond the dataset's last one is
        // ignored.
        if (i.row() < m_logic->qPubsSupp.rowCount())
            run([this, i] { OpenRecordWindow(s("idsupport"), m_logic->qPubsSupp.value(i.row(), s("idsupport"))); });
    });
    connect(vTitres->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.row() < m_logic->qPubsTitles.rowCount())
            run([this, i] { OpenRecordWindow(s("idtitre"), m_logic->qPubsTitles.value(i.row(), s("idtitre"))); });
    });
    resize(900, 600);
}

TFCampagnesPubs::~TFCampagnesPubs() = default;

void TFCampagnesPubs::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The columns are fitted only when placeOnFirstShow returns true; m_placed carries its state
    // from one show to the next.
    if (recordparts::placeOnFirstShow(this, m_placed))
        for (grid::DatasetGrid *g : {vCampagnes, vSupports, vTitres})
            recordparts::fitColumns(g);
}
