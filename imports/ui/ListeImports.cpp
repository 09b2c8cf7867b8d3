/*
 * Shows the imports in a grid and runs the user's actions on them through TImportList. An action
 * takes its target from the focused or ticked rows, asks for confirmation or a value where it
 * needs one, then goes through act(), which reports an error and reloads the list. The reload
 * rebuilds columns and rows from the query result and puts the focus back on the same import.
 * Focus and selection changes both lead to updateUnimport(), which keeps the un-import button in
 * step with the rows.
 */
#include "imports/ui/ListeImports.h"

#include "foundation/AskDialogs.h"
#include "foundation/Utils_Registry.h"

#include "platform/grid/Grid.h"
#include "platform/grid/GridPgLoader.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "platform/ui/WindowPlacement.h"

#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Row colours: the error look for an import not fully matched, greyed for a locked one.
class RowStyleDelegate : public QStyledItemDelegate
{
public:
    RowStyleDelegate(TFImports *owner) : QStyledItemDelegate(owner), m_owner(owner) {}
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const grid::GridModel *m = m_owner->GImports->model();
        // The view's row number is not the data row, so it is translated first; a negative answer
        // leaves the standard look.
        const qint64 row = m->dataRowAt(index.row());
        if (row < 0)
            return;
        // Columns are found by name at each paint because every refresh sets them again from the
        // query result.
        const int status = m->data().columnIndex(QStringLiteral("saved_status"));
        const int locked = m->data().columnIndex(QStringLiteral("islocked"));
        if (status < 0 || locked < 0)
            return;
        switch (TImportList::RowStyle(m->data().value(row, status).toString(), m->data().value(row, locked).toBool())) {
        case TImportRowStyle::Error:
            option->backgroundBrush = QColor(0xFF, 0xC7, 0xCE);
            option->palette.setColor(QPalette::Text, QColor(0x9C, 0x00, 0x06));
            break;
        case TImportRowStyle::Greyed:
            option->palette.setColor(QPalette::Text, Qt::gray);
            break;
        case TImportRowStyle::Default:
            break;
        }
    }

private:
    TFImports *m_owner;
};

} // namespace

// The connection is kept by reference and must outlive the window. The first load comes last, once
// the grid and actions it uses exist; an error from it is not caught here and reaches the code
// creating the window.
TFImports::TFImports(pg::PgConnection &connection, QWidget *parent)
    : QWidget(parent), m_conn(connection), m_list(connection)
{
    setObjectName(QStringLiteral("FImports"));
    setWindowTitle(QStringLiteral("Liste des imports"));
    // Closing deletes the window, so it must be created with new, and a plain pointer to it is
    // dangling after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QToolBar(this);
    aRefresh = bar->addAction(QStringLiteral("Actualiser"));
    bar->addSeparator();
    BUnimport = bar->addAction(QStringLiteral("Désimporter"));
    bar->addSeparator();
    bToggleLock = bar->addAction(QStringLiteral("(dé)Verrouiller"));
    bar->addSeparator();
    aChangeCounterValue = bar->addAction(QStringLiteral("Changer la contre-valeur"));
    bar->addSeparator();
    bDoMatch = bar->addAction(QStringLiteral("Correspondances"));
    bar->addSeparator();
    bExportList = bar->addAction(QStringLiteral("Exporter la liste"));
    // These two have no toolbar button; they are reached through the grid's context menu, which
    // lists the actions added to the view.
    aChangeSaleDate = new QAction(QStringLiteral("Modifier la date des ventes"), this);
    aChangeDateOrigin = new QAction(QStringLiteral("Modifier la date d'origine"), this);
    layout->addWidget(bar);
    GImports = new grid::TGrid(this);
    GImports->setFilterRowVisible(false);
    for (int b : {grid::nbInsert, grid::nbDelete, grid::nbEdit})
        GImports->setNavButtonVisible(b, false);
    GImports->view()->setItemDelegate(new RowStyleDelegate(this));
    GImports->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    GImports->view()->addActions({aChangeCounterValue, aChangeSaleDate, aChangeDateOrigin});
    layout->addWidget(GImports);
    BUnimport->setEnabled(false);

    connect(aRefresh, &QAction::triggered, this, [this] { aRefreshExecute(); });
    connect(BUnimport, &QAction::triggered, this, [this] { BUnimportClick(); });
    connect(bToggleLock, &QAction::triggered, this, [this] { bToggleLockClick(); });
    connect(aChangeCounterValue, &QAction::triggered, this, [this] { aChangeCounterValueExecute(); });
    connect(aChangeSaleDate, &QAction::triggered, this, [this] { changeDate(true); });
    connect(aChangeDateOrigin, &QAction::triggered, this, [this] { changeDate(false); });
    connect(bExportList, &QAction::triggered, this, [this] { bExportListClick(); });
    connect(bDoMatch, &QAction::triggered, this, [this] {
        // An id of 0 means no row is focused, and then no signal is sent.
        if (const int id = focusedImport())
            Q_EMIT matchingRequested(id);
    });
    connect(GImports, &grid::TGrid::rowDoubleClicked, this, [this](qint64) { bDoMatch->trigger(); });
    // Both signals are needed: the button's state depends on the focused row and on the number of
    // ticked rows, and either can change alone.
    connect(GImports, &grid::TGrid::focusedRowChanged, this, [this](qint64) { updateUnimport(); });
    connect(GImports->model(), &grid::GridModel::selectionChanged, this, [this] { updateUnimport(); });
    aRefreshExecute();
}

void TFImports::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A window gets a show event each time it is shown again; the flag makes the placement
    // tracking start only once.
    if (m_placed)
        return;
    m_placed = true;
    ui::TrackWindowPlacement(this, RegistryStorageRoot + QLatin1Char('\\') + objectName());
}

void TFImports::aRefreshExecute()
{
    // The import's id is remembered, not its row number, since the same import may stand on
    // another row after the reload.
    const qint64 focused = focusedImport();
    const pg::PgResult r = m_list.Refresh();
    const std::vector<grid::ColumnDef> defs = grid::columnDefsOf(r);
    GImports->setColumns(defs);
    GImports->model()->appendChunk(*grid::chunkOf(r, defs));
    static const char *const captions[][2] = {
        {"idimport", "N°"}, {"islocked", ""}, {"dateimport", "Date"}, {"datevente", "Date ventes"}, {"type", "Type"},
        {"subtype", "Sous-type"}, {"iddistributeur", "N° distributeur"}, {"nomdistributeur", "Nom distributeur"},
        {"filename", "Fichier"}, {"saved_status", "État"}, {"saved_amount", "Montant"},
        {"saved_amount_original", "Montant original"}};
    // Captions, the hidden column and the footer totals are applied again at every refresh, after
    // setColumns has replaced the column definitions.
    for (const auto &c : captions)
        GImports->model()->setColumnCaption(GImports->columnOf(QLatin1String(c[0])), QString::fromUtf8(c[1]));
    GImports->setColumnVisible(GImports->columnOf(QStringLiteral("lockeddate")), false);
    GImports->setFooterVisible(true);
    GImports->model()->setFooterTotal(GImports->columnOf(QStringLiteral("saved_amount")), grid::TotalKind::Sum);
    GImports->model()->setFooterTotal(GImports->columnOf(QStringLiteral("saved_amount_original")), grid::TotalKind::Sum);
    const int idCol = GImports->columnOf(QStringLiteral("idimport"));
    bool found = false;
    // A remembered id of 0 skips the search. If the import is gone from the list or its row can't
    // take the focus, the first row gets it.
    for (qint64 row = 0; focused && row < r.rowCount(); ++row)
        if (GImports->model()->data().value(row, idCol).toInt() == focused)
            found = GImports->focusDataRow(row);
    if (!found)
        GImports->focusFirstRow();
    updateUnimport();
}

QVariant TFImports::valueAt(qint64 dataRow, const QString &column) const
{
    const int col = GImports->columnOf(column);
    // The empty value returned here converts to 0, false or an empty string, so callers can pass a
    // row of -1 without a check; this is how focusedImport() gives 0 when nothing is focused.
    if (dataRow < 0 || col < 0)
        return {};
    return GImports->model()->data().value(dataRow, col);
}

int TFImports::focusedImport() const
{
    return valueAt(GImports->focusedDataRow(), QStringLiteral("idimport")).toInt();
}

QList<int> TFImports::selectedImports() const
{
    QList<int> ids;
    for (qint64 row : GImports->model()->selectedRows())
        ids.append(valueAt(row, QStringLiteral("idimport")).toInt());
    // Ticked rows win over the focus: with 12 and 15 ticked and 20 focused the result is 12 and
    // 15; with nothing ticked it is 20 alone. It is empty only when there is no focused import
    // either.
    if (ids.isEmpty() && focusedImport())
        ids.append(focusedImport());
    return ids;
}

void TFImports::updateUnimport()
{
    const qint64 focused = GImports->focusedDataRow();
    BUnimport->setEnabled(TImportList::CanUnimport(GImports->model()->data().rowCount() > 0, focused >= 0,
                                                   int(GImports->model()->selectedCount()),
                                                   valueAt(focused, QStringLiteral("islocked")).toBool()));
}

// The list is reloaded after a failure too, so the grid shows what the database holds now. Only
// tarsel::Error is caught; any other exception leaves through here and skips the reload. The
// action runs before act() returns, which is why callers can capture their locals by reference.
template <class F> void TFImports::act(F &&f)
{
    try {
        f();
    } catch (const tarsel::Error &e) {
        ui::ShowError(tarsel::errorText(e));
    }
    aRefreshExecute();
}

void TFImports::BUnimportClick()
{
    const qint64 row = GImports->focusedDataRow();
    // Only the focused row counts here, not the ticked ones. An import of another type, or no row
    // at all, ends the click without a message.
    if (valueAt(row, QStringLiteral("type")).toString() != QLatin1String("VENTES"))
        return;
    if (ui::MessageDlg(QStringLiteral("Êtes-vous sûr(e) de vouloir supprimer les lignes de ventes ajoutées lors de cet import ?"),
                       ui::MsgType::Confirmation, ui::mbYes | ui::mbCancel) != ui::mrYes)
        return;
    act([&] { m_list.Unimport(focusedImport()); });
}

void TFImports::bToggleLockClick()
{
    const QList<int> ids = selectedImports();
    if (ids.isEmpty())
        return;
    act([&] { m_list.ToggleLock(ids); });
}

void TFImports::aChangeCounterValueExecute()
{
    const QList<int> ids = selectedImports();
    // Passes with exactly one ticked row, or with none ticked and a row focused.
    if (ids.size() != 1) {
        ui::ShowError(QStringLiteral("SelectedRecordCount <> 1"));
        return;
    }
    TFAskAmount dlg(this);
    dlg.setWindowTitle(QStringLiteral("Changer le montant"));
    dlg.l1->setText(QStringLiteral("Indiquez la nouvelle contre valeur à associer ces ventes"));
    if (dlg.exec() != QDialog::Accepted)
        return;
    const double amount = dlg.EMontant->value().toDouble();
    act([&] { m_list.ChangeCounterValue(ids, amount); });
}

// One dialog serves both dates; saleDate chooses the texts and the TImportList call. The date
// entered is applied to all the selected imports.
void TFImports::changeDate(bool saleDate)
{
    const QList<int> ids = selectedImports();
    QDate date = valueAt(GImports->focusedDataRow(), QStringLiteral("datevente")).toDate();
    if (ids.isEmpty())
        return;
    TFAskDate dlg(this);
    dlg.setWindowTitle(saleDate ? QStringLiteral("Changer la date des ventes") : QStringLiteral("Changer la date d'origine des ventes"));
    dlg.l1->setText(saleDate ? QStringLiteral("Indiquez la nouvelle date à laquelle associer ces ventes")
                             : QStringLiteral("Indiquez la nouvelle date d'origine de ces ventes"));
    // The starting date is the focused row's datevente in both cases, even if other rows are
    // ticked, and today when that row has none.
    dlg.EDate->setValue(date.isValid() ? date : QDate::currentDate());
    if (dlg.exec() != QDialog::Accepted || !dlg.EDate->value().isValid())
        return;
    date = dlg.EDate->value();
    act([&] {
        if (saleDate)
            m_list.ChangeSaleDate(ids, date);
        else
            m_list.ChangeOriginDate(ids, date);
    });
}

void TFImports::bExportListClick()
{
    QString name = QFileDialog::getSaveFileName(this, QString(), QDir::currentPath(), QStringLiteral("*.xlsx"));
    if (name.isEmpty())
        return;
    // Only the last part of the path is tested, so a dot in a folder name doesn't count:
    // "/a.b/liste" becomes "/a.b/liste.xlsx", while "liste.v2" stays as typed.
    if (!QFileInfo(name).fileName().contains(u'.'))
        name += QStringLiteral(".xlsx");
    // This doesn't go through act() because an export changes nothing in the database, so there is
    // no reason to reload the list.
    try {
        GImports->exportToXlsx(name);
        ui::ShowMessage(QStringLiteral("La liste a été exportée vers le fichier %1").arg(name));
    } catch (const tarsel::Error &e) {
        ui::ShowError(tarsel::errorText(e));
    }
}
