/*
 * Searches the sales for suspected duplicates, shows them grouped by digest with a summed amount,
 * and merges the lines the user selects. The form's values go to TSalesDuplicates as criteria, and
 * the result gives the grid both its columns and its rows. m_layout carries the column layout
 * between searches and sessions: it is read on the first show, taken from the grid before a refill
 * and written on close. A merge that succeeds runs the search again, so the grid shows the new
 * state.
 */
#include "imports/ui/SalesDuplicates.h"

#include "foundation/AskDialogs.h"
#include "foundation/Utils_Registry.h"
#include "platform/grid/Grid.h"
#include "platform/grid/GridLayout.h"
#include "platform/grid/GridPgLoader.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/ui/WindowPlacement.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFSalesDuplicates::TFSalesDuplicates(pg::PgConnection &connection, QWidget *parent)
    : QWidget(parent), m_conn(connection), m_duplicates(connection)
{
    setObjectName(QStringLiteral("SalesDuplicates"));
    setWindowTitle(QStringLiteral("Recherche de doublons de ventes"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    auto *criteria = new QGroupBox(QStringLiteral("Analyser les ventes par..."), this);
    auto *g = new QGridLayout(criteria);
    EIdImport = new QComboBox(criteria);
    EIdImport->setMaxVisibleItems(30);
    // The blank entry carries an invalid QVariant, which is what the criteria receive when no
    // import is chosen. The dealer box works the same way.
    EIdImport->addItem(QString(), QVariant());
    const pg::PgResult imports = m_duplicates.Imports();
    for (int i = 0; i < imports.rowCount(); ++i)
        EIdImport->addItem(QStringLiteral("%1  %2  %3  %4")
                               .arg(imports.text(i, 0), imports.value(i, "datevente").toDate().toString(QStringLiteral("dd/MM/yyyy")),
                                    imports.value(i, "nom").toString(), imports.value(i, "filename").toString()),
                           imports.value(i, 0));
    EIdDistributeur = new QComboBox(criteria);
    EIdDistributeur->addItem(QString(), QVariant());
    const pg::PgResult dealers = m_conn.exec(QStringLiteral("SELECT iddistributeur, nom FROM distributeurs ORDER BY nom"));
    for (int i = 0; i < dealers.rowCount(); ++i)
        EIdDistributeur->addItem(dealers.text(i, 1), dealers.value(i, 0));
    EDateMin = new TNullableDateEdit(criteria);
    EDateMax = new TNullableDateEdit(criteria);
    // Null dates leave both ends of the period open at the start.
    EDateMin->setValue(QDate());
    EDateMax->setValue(QDate());
    g->addWidget(new QLabel(QStringLiteral("N° d'import")), 0, 0);
    g->addWidget(EIdImport, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Distributeur")), 1, 0);
    g->addWidget(EIdDistributeur, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Du")), 0, 2);
    g->addWidget(EDateMin, 0, 3);
    g->addWidget(new QLabel(QStringLiteral("au")), 1, 2);
    g->addWidget(EDateMax, 1, 3);
    BSearch = new QPushButton(QStringLiteral("Rechercher"), criteria);
    BCustomize = new QPushButton(QStringLiteral("..."), criteria);
    BCustomize->setToolTip(QStringLiteral("Choisir les colonnes"));
    g->addWidget(BSearch, 0, 4);
    g->addWidget(BCustomize, 1, 4);
    layout->addWidget(criteria);
    vDuplicates = new grid::TGrid(this);
    vDuplicates->setFilterRowVisible(false);
    for (int b : {grid::nbInsert, grid::nbDelete, grid::nbEdit})
        vDuplicates->setNavButtonVisible(b, false);
    layout->addWidget(vDuplicates, 1);
    auto *merge = new QAction(QStringLiteral("Fusionner les lignes sélectionnées"), this);
    // With this policy Qt builds the context menu from the view's own actions, so adding the
    // action is enough to show it.
    vDuplicates->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    vDuplicates->view()->addAction(merge);
    connect(BSearch, &QPushButton::clicked, this, [this] { BSearchClick(); });
    connect(BCustomize, &QPushButton::clicked, this, [this] { vDuplicates->openColumnChooser(); });
    connect(merge, &QAction::triggered, this, [this] { miMergeLinesClick(); });
}

QString TFSalesDuplicates::layoutKey()
{
    // Beside the program's key, not under it: no backslash after the prefix.
    return RegistryPrefix + QStringLiteral("SalesDuplicates/vDuplicates");
}

void TFSalesDuplicates::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Placement and stored layout are handled on the first show only; reading the layout again
    // later would replace the one kept from searches made since.
    if (m_placed)
        return;
    m_placed = true;
    ui::TrackWindowPlacement(this, RegistryStorageRoot + QLatin1Char('\\') + objectName());
    // Only kept for now: the grid has no columns before the first search, so BSearchClick applies
    // it.
    m_layout = grid::readLayoutValue(layoutKey());
}

void TFSalesDuplicates::closeEvent(QCloseEvent *e)
{
    // Without a search the grid has no columns and no layout worth saving. m_layout then still
    // holds the text read on the first show, and that is written back unchanged.
    if (vDuplicates->model()->dataColumnCount() > 0)
        m_layout = vDuplicates->saveLayoutText();
    if (!m_layout.isEmpty())
        grid::writeLayoutValue(layoutKey(), m_layout);
    QWidget::closeEvent(e);
}

void TFSalesDuplicates::BSearchClick()
{
    TDuplicateCriteria c;
    c.idimport = EIdImport->currentData();
    c.iddistributeur = EIdDistributeur->currentData();
    c.dateMin = EDateMin->value();
    c.dateMax = EDateMax->value();
    // The query runs before the grid is touched, so an error here leaves the earlier result on
    // screen.
    const pg::PgResult r = m_duplicates.Search(c);
    const std::vector<grid::ColumnDef> defs = grid::columnDefsOf(r);
    if (vDuplicates->model()->dataColumnCount() > 0)
        m_layout = vDuplicates->saveLayoutText(); // the user's columns survive the new search
    // The columns come from the result itself, so the layout has to be saved before this line and
    // restored after it.
    vDuplicates->setColumns(defs);
    vDuplicates->model()->appendChunk(*grid::chunkOf(r, defs));
    if (!m_layout.isEmpty()) {
        vDuplicates->restoreLayoutText(m_layout);
    } else {
        // With no layout known, widths are fitted to the contents, which needs the rows to be in
        // the grid already.
        vDuplicates->setAutoWidth(false);
        vDuplicates->bestFitColumns();
    }
    // Looked up by name after the columns are set, so the code does not depend on their order in
    // the query.
    const int digest = vDuplicates->columnOf(QStringLiteral("digest"));
    const int montant = vDuplicates->columnOf(QStringLiteral("montant"));
    vDuplicates->setGroupBoxVisible(false);
    // Grouping is set after the layout is restored, so it applies whatever the layout held. Two
    // lines of 10 with the same digest appear as one group with a total of 20.
    vDuplicates->model()->setGroupColumns({digest});
    vDuplicates->model()->setGroupTotals({{montant, grid::TotalKind::Sum}});
    vDuplicates->setGroupFootersVisible(true);
    vDuplicates->model()->expandAll(true);
}

void TFSalesDuplicates::miMergeLinesClick()
{
    const grid::GridData &data = vDuplicates->model()->data();
    // These positions belong to the grid's data, which value() reads, and are looked up at each
    // merge because every search brings its own columns.
    const int id = data.columnIndex(QStringLiteral("idvente"));
    const int digest = data.columnIndex(QStringLiteral("digest"));
    QList<TDuplicateLine> lines;
    for (qint64 row : vDuplicates->model()->selectedRows())
        lines.append({data.value(row, id).toInt(), data.value(row, digest).toString()});
    try {
        // When Merge returns false the grid and the selection stay as they are.
        if (m_duplicates.Merge(lines))
            BSearchClick();
    } catch (const tarsel::Error &e) {
        ui::ShowError(e.message());
    }
}
