/*
 * Shows a grid of tags next to a grid of the focused tag's members and connects both to
 * TConfigTagsLogic, which holds the datasets and does the writing. The constructor builds the
 * grids, the export button and the drop target; data arrives when OpenFrame is called. Drops on
 * the members go straight to the logic, and the export button follows the window registry and the
 * focused tag.
 */
#include "catalogue/ConfigTags.h"
#include "catalogue/RecordWindowParts.h"

#include "foundation/WindowRegistry.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/RecordWindow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QTableView>

using grid::EditColumn;
using recordparts::readOnly;
using recordparts::s;

TfrmConfigTags::TfrmConfigTags(pg::PgConnection &connection, QWidget *parent)
    : QWidget(parent), m_logic(std::make_unique<TConfigTagsLogic>(connection))
{
    setObjectName(QStringLiteral("frmConfigTags"));
    auto *h = new QHBoxLayout(this);
    vTags = recordparts::makeGrid(m_logic->qTags,
                                  {readOnly(EditColumn::spin(s("idtag"), s("idTag"))), EditColumn::text(s("name"), s("Name"))},
                                  QStringLiteral("vTags"), this);
    recordparts::hideButtons(vTags, {grid::nbEdit});
    // Keeps the index of the new button, which both the click handler and updateExportButton use
    // to recognise it.
    exportButton = vTags->navigator()->addButton(configtagstexts::Hint_ExportScpp);
    connect(vTags->navigator(), &grid::DatasetNavigator::buttonClicked, this, [this](int index, bool &done) {
        if (index == exportButton) {
            // Marks the click as handled here; other buttons leave done untouched.
            done = true;
            exportDeclaration();
        }
    });
    h->addWidget(vTags, 2);

    vTagLinks = recordparts::makeGrid(m_logic->qTagLinks,
                                      {readOnly(EditColumn::spin(s("idtaglink"), s("idtaglink"))),
                                       readOnly(EditColumn::spin(s("idtitre"), s("idTitre"))),
                                       readOnly(EditColumn::spin(s("idsupport"), s("idSupport"))),
                                       readOnly(EditColumn::text(s("assetname"), s("Nom"))),
                                       readOnly(EditColumn::text(s("assettype"), s("Type")))},
                                      QStringLiteral("vTagLinks"), this);
    // Members come only by drops: a row typed in would be a link to nothing.
    recordparts::hideButtons(vTagLinks, {grid::nbInsert, grid::nbEdit, grid::nbPost, grid::nbCancel});
    vTagLinks->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    h->addWidget(vTagLinks, 3);

    // Placed on the viewport because that is the widget of an item view that receives drag and
    // drop events. A source qualifies with either id column.
    linksDrop = new grid::GridDropTarget(vTagLinks->view()->viewport(), {s("idtitre"), s("idsupport")},
                                         &TConfigTagsLogic::acceptsDrop,
                                         [this](const grid::GridDrop &d, bool) { m_logic->dropMembers(d); });
    linksDrop->setSuspended({vTagLinks});

    // The button depends on three things that change independently: the registered windows, the
    // focused row and the dataset's state, as a tag being inserted cannot be exported.
    connect(&WindowRegistryNotifier(), &TWindowRegistryNotifier::changed, this, [this] { updateExportButton(); });
    connect(&m_logic->qTags, &dataset::EditableDataset::currentRowChanged, this, [this] { updateExportButton(); });
    connect(&m_logic->qTags, &dataset::EditableDataset::stateChanged, this, [this] { updateExportButton(); });
    updateExportButton();
}

TfrmConfigTags::~TfrmConfigTags() = default;

// Can be called each time the page is shown: the datasets are opened through the logic, while the
// columns are fitted on the first call alone, so widths set by the user afterwards are kept.
void TfrmConfigTags::OpenFrame()
{
    m_logic->OpenFrame();
    if (!m_fitted) {
        m_fitted = true;
        recordparts::fitColumns(vTags);
        recordparts::fitColumns(vTagLinks);
    }
    updateExportButton();
}

void TfrmConfigTags::updateExportButton()
{
    const bool on = IsWindowRegistered(configtagstexts::ExportWindow) && !m_logic->exportTag().isNull();
    // The navigator's action is looked up by object name, "nav" followed by the button's index; if
    // none is found, nothing happens.
    if (auto *a = vTags->navigator()->findChild<QAction *>(QStringLiteral("nav%1").arg(exportButton)))
        a->setEnabled(on);
}

// Tests the same conditions as the button again, since this method is public and can be called
// without it.
void TfrmConfigTags::exportDeclaration()
{
    const QVariant tag = m_logic->exportTag();
    if (tag.isNull() || !IsWindowRegistered(configtagstexts::ExportWindow))
        return;
    recordparts::run([&] { OpenRegisteredWindow(configtagstexts::ExportWindow, {{QStringLiteral("idtag"), tag}}); });
}
