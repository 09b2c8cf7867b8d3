/*
 * Shows the current row of a dataset as a two-column tree, captions on the left and editable
 * values on the right, grouped under category rows. The model holds only the row descriptions and
 * their grouping; values are read from the dataset when a cell is painted and written straight
 * back to it by setData. Signals of the dataset lead to valuesChanged, which has the value cells
 * drawn again. The widget joins model, tree view and delegate, and finds rows by column name to
 * hide or show them.
 */
#include "platform/grid/PropertyEditor.h"

#include "platform/grid/GridEditors.h"
#include "platform/error/Error.h"
#include "platform/messages/Messages.h"

#include <QFont>
#include <QHeaderView>
#include <QPalette>
#include <QTreeView>
#include <QVBoxLayout>

namespace grid {

namespace {
// The + 1 keeps the child ids apart from 0: children of the category at top row 0 carry id 1,
// those at top row 3 carry id 4.
constexpr quintptr kTopLevel = 0; // internal id of top items; a child's is its category's top row + 1
}

PropertyModel::PropertyModel(QObject *parent) : QAbstractItemModel(parent) {}

// Top items stand in order of first appearance. Rows A, none, A give category A with children 0
// and 2, followed by the row without a category.
void PropertyModel::setRows(const QList<PropertyRow> &rows)
{
    beginResetModel();
    m_rows = rows;
    m_top.clear();
    for (int i = 0; i < m_rows.size(); ++i) {
        const QString &cat = m_rows[i].category;
        if (cat.isEmpty()) {
            Top t;
            t.row = i;
            m_top << t;
            continue;
        }
        // Top items without a category are property rows with row >= 0; only those with row < 0
        // can take children.
        auto it = std::find_if(m_top.begin(), m_top.end(), [&](const Top &t) { return t.row < 0 && t.category == cat; });
        if (it == m_top.end()) {
            Top t;
            t.category = cat;
            m_top << t;
            // Appending may move the list's storage, so the iterator is fetched anew before it is
            // used.
            it = m_top.end() - 1;
        }
        it->children << i;
    }
    endResetModel();
}

void PropertyModel::setDataset(dataset::EditableDataset *ds)
{
    // Only the links made here are cut, so other connections between the two objects stay. Without
    // this, the former dataset would go on triggering redraws.
    for (const auto &c : m_links)
        disconnect(c);
    m_links.clear();
    m_ds = ds;
    if (m_ds) {
        m_links << connect(m_ds, &dataset::EditableDataset::valueChanged, this, &PropertyModel::valuesChanged)
                << connect(m_ds, &dataset::EditableDataset::currentRowChanged, this, &PropertyModel::valuesChanged)
                << connect(m_ds, &dataset::EditableDataset::rowsReset, this, &PropertyModel::valuesChanged)
                << connect(m_ds, &dataset::EditableDataset::stateChanged, this, &PropertyModel::valuesChanged)
                << connect(m_ds, &QObject::destroyed, this, [this] { m_ds = nullptr; valuesChanged(); });
    }
    // Also runs for a null dataset, so that the old values vanish from the cells.
    valuesChanged();
}

void PropertyModel::valuesChanged()
{
    // One row's value can change another row's editor (editorOfRow): every value cell is redrawn.
    for (int t = 0; t < m_top.size(); ++t) {
        if (m_top[t].row >= 0) {
            Q_EMIT dataChanged(index(t, 1), index(t, 1));
        } else if (!m_top[t].children.isEmpty()) {
            // Children are reported under their category's index, as one range per category; an
            // empty range would have a last row of -1, hence the test above.
            const QModelIndex p = index(t, 0);
            Q_EMIT dataChanged(index(0, 1, p), index(int(m_top[t].children.size()) - 1, 1, p));
        }
    }
}

QVariant PropertyModel::currentValue(const QString &column) const
{
    // An invalid QVariant stands for no dataset, a closed one, no current row or an unknown
    // column, so callers need no tests of their own.
    if (!m_ds || !m_ds->isOpen() || m_ds->currentRow() < 0 || m_ds->columnIndex(column) < 0)
        return QVariant();
    return m_ds->value(column);
}

// Gives the position in m_rows, or -1 for an invalid index and for category rows; the other
// methods tell a category by that -1.
int PropertyModel::propertyRowOf(const QModelIndex &i) const
{
    if (!i.isValid())
        return -1;
    if (i.internalId() == kTopLevel)
        return m_top[i.row()].row;
    return m_top[int(i.internalId() - 1)].children[i.row()];
}

// Names are compared without case and the first match in tree order wins, so a name used twice
// reaches only its first row.
QModelIndex PropertyModel::indexOfColumn(const QString &name, int column) const
{
    for (int t = 0; t < m_top.size(); ++t) {
        if (m_top[t].row >= 0 && m_rows[m_top[t].row].column.name.compare(name, Qt::CaseInsensitive) == 0)
            return index(t, column);
        for (int c = 0; c < m_top[t].children.size(); ++c)
            if (m_rows[m_top[t].children[c]].column.name.compare(name, Qt::CaseInsensitive) == 0)
                return index(c, column, index(t, 0));
    }
    return QModelIndex();
}

QModelIndex PropertyModel::indexOfCategory(const QString &category) const
{
    for (int t = 0; t < m_top.size(); ++t)
        if (m_top[t].row < 0 && m_top[t].category == category)
            return index(t, 0);
    return QModelIndex();
}

// Null for captions and categories. The pointer leads into m_rows and must not be kept beyond the
// next setRows.
const EditColumn *PropertyModel::editColumnAt(const QModelIndex &i) const
{
    const int r = propertyRowOf(i);
    return r >= 0 && i.column() == 1 ? &m_rows[r].column : nullptr;
}

EditorKind PropertyModel::editorKindAt(const QModelIndex &i) const
{
    const int r = propertyRowOf(i);
    if (r < 0)
        return EditorKind::Text;
    const EditColumn &c = m_rows[r].column;
    // The callback receives a reader for the other columns of the current row, so the kind of
    // editor can depend on their values and must be asked for anew each time.
    if (c.editorOfRow)
        return c.editorOfRow([this](const QString &column) { return currentValue(column); });
    return c.kind;
}

QModelIndex PropertyModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column > 1 || row < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row < m_top.size() ? createIndex(row, column, kTopLevel) : QModelIndex();
    // Only a category has children, so the tree ends at two levels.
    if (parent.internalId() != kTopLevel || m_top[parent.row()].row >= 0 || row >= m_top[parent.row()].children.size())
        return QModelIndex();
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex PropertyModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kTopLevel)
        return QModelIndex();
    // Reverses the + 1 from index(): id 4 leads back to top row 3. A parent is in column 0, since
    // rowCount gives children to that column alone.
    return createIndex(int(child.internalId() - 1), 0, kTopLevel);
}

int PropertyModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_top.size());
    if (parent.internalId() != kTopLevel || parent.column() != 0)
        return 0;
    return int(m_top[parent.row()].children.size());
}

int PropertyModel::columnCount(const QModelIndex &) const
{
    return 2;
}

QVariant PropertyModel::data(const QModelIndex &i, int role) const
{
    if (!i.isValid())
        return QVariant();
    const int r = propertyRowOf(i);
    // A category has a bold name in the first column and no value; returning here keeps m_rows
    // from being read with -1.
    if (r < 0) {
        const Top &t = m_top[i.row()];
        if (role == Qt::DisplayRole && i.column() == 0)
            return t.category;
        if (role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return QVariant();
    }
    const EditColumn &c = m_rows[r].column;
    if (i.column() == 0) {
        if (role == Qt::DisplayRole)
            return c.caption.isEmpty() ? c.name : c.caption;
        if (role == Qt::ToolTipRole && !c.hint.isEmpty())
            return c.hint;
        if (role == Qt::FontRole && c.bold) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return QVariant();
    }
    const EditorKind kind = editorKindAt(i);
    const QVariant v = currentValue(c.name);
    switch (role) {
    case Qt::DisplayRole: return displayText(c, kind, v);
    case Qt::EditRole: return v;
    case Qt::CheckStateRole:
        return kind == EditorKind::Check ? QVariant(v.toBool() ? Qt::Checked : Qt::Unchecked) : QVariant();
    // The grey marks nullText as a placeholder, so it is not taken for a stored value.
    case Qt::ForegroundRole:
        return v.isNull() && !c.nullText.isEmpty() ? QVariant(QColor(112, 112, 112)) : QVariant();
    default: return QVariant();
    }
}

Qt::ItemFlags PropertyModel::flags(const QModelIndex &i) const
{
    if (!i.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int r = propertyRowOf(i);
    // Past this point r is a valid property row and the dataset is open, which setData relies on
    // as well.
    if (r < 0 || i.column() != 1 || !m_ds || !m_ds->isOpen())
        return f;
    const EditColumn &c = m_rows[r].column;
    if (c.readOnly || m_ds->isReadOnly(c.name))
        return f;
    // A check cell is toggled in place and gets no editor, so it is never given both flags.
    return f | (editorKindAt(i) == EditorKind::Check ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

bool PropertyModel::setData(const QModelIndex &i, const QVariant &value, int role)
{
    // Asking flags() makes read-only columns and a missing dataset refuse writes from code too,
    // not only from the view.
    if (!(flags(i) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    QVariant v;
    if (!editedValue(value, role, v))
        return false;
    const EditColumn &c = m_rows[propertyRowOf(i)].column;
    try {
        // No dataChanged is emitted here: the redraw comes from the dataset's signals connected in
        // setDataset.
        m_ds->setValue(c.name, v);
        // For columns with postOnChange the edit is saved at once; for the others it stays pending
        // in the dataset.
        if (c.postOnChange && m_ds->hasPendingChanges())
            m_ds->post();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e)); // the edit ends at the user; the row keeps its value
        return false;
    }
    return true;
}

// --- widget ------------------------------------------------------------------------------------------------

PropertyEditor::PropertyEditor(QWidget *parent) : QWidget(parent)
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_model = new PropertyModel(this);
    m_view = new QTreeView(this);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new EditDelegate(m_view));
    m_view->setHeaderHidden(true);
    m_view->setRootIsDecorated(true);
    m_view->setAlternatingRowColors(false);
    // Lets the view take one row's height for all, which saves measuring; rows of differing height
    // would need this off.
    m_view->setUniformRowHeights(true);
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    m_view->header()->setStretchLastSection(true);
    // Must follow setModel, since the header has no sections to size before that.
    m_view->setColumnWidth(0, 150);
    m_view->setStyleSheet(QStringLiteral("QTreeView::item { border-bottom: 1px solid palette(midlight); border-right: 1px solid palette(midlight); }"));
    lay->addWidget(m_view);
    // Connected after setModel, so the view has handled the reset itself before the categories are
    // opened.
    connect(m_model, &QAbstractItemModel::modelReset, m_view, &QTreeView::expandAll);
}

void PropertyEditor::setRows(const QList<PropertyRow> &rows)
{
    // The reset makes the view forget hidden and spanned rows, so the spans are set again below
    // and setRowVisible has to be called again after setRows.
    m_model->setRows(rows);
    m_view->expandAll();
    // Category rows span both columns.
    for (int t = 0; t < m_model->rowCount(); ++t)
        m_view->setFirstColumnSpanned(t, QModelIndex(), m_model->propertyRowOf(m_model->index(t, 0)) < 0);
}

void PropertyEditor::setHeaderWidth(int width)
{
    m_view->setColumnWidth(0, width);
}

void PropertyEditor::setRowVisible(const QString &column, bool visible)
{
    // An unknown column gives an invalid index and is ignored. For a child row the parent index is
    // needed too, as row numbers restart within a category.
    const QModelIndex i = m_model->indexOfColumn(column, 0);
    if (i.isValid())
        m_view->setRowHidden(i.row(), i.parent(), !visible);
}

bool PropertyEditor::isRowVisible(const QString &column) const
{
    const QModelIndex i = m_model->indexOfColumn(column, 0);
    // Tells only whether the row itself is hidden: a row in a collapsed category still counts as
    // visible, an unknown column does not.
    return i.isValid() && !m_view->isRowHidden(i.row(), i.parent());
}

} // namespace grid
