/*
 * Builds and wires the grids, one-line editors, buttons and window placement that record windows
 * have in common. Most functions work on a grid and the dataset behind it, going through the
 * grid's model to turn view rows into record numbers and back. The handlers connected here keep
 * references to the caller's dataset or closing flag, so those must live as long as the widgets.
 * Placement is restored, tracked and stored under one registry key per window name.
 */
#include "catalogue/RecordWindowParts.h"

#include "foundation/Utils_Registry.h"
#include "foundation/WindowHelpers.h"
#include "platform/grid/GridLayout.h"
#include "platform/messages/Messages.h"
#include "platform/ui/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>

#include <algorithm>

namespace recordparts {

grid::DatasetGrid *makeGrid(dataset::EditableDataset &ds, const QList<grid::EditColumn> &columns, const QString &name,
                            QWidget *parent)
{
    auto *g = new grid::DatasetGrid(ds, columns, parent);
    g->setObjectName(name);
    g->view()->setObjectName(name + QStringLiteral("View"));
    g->view()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The last column takes up the width left over, so its own fitted width acts as a minimum at
    // most.
    g->view()->horizontalHeader()->setStretchLastSection(true);
    g->view()->resizeColumnsToContents();
    return g;
}

void fitColumns(grid::DatasetGrid *g)
{
    grid::fitColumnsToContents(g->view());
}

void hideButtons(grid::DatasetGrid *g, std::initializer_list<int> buttons)
{
    for (int b : buttons)
        g->navigator()->setButtonVisible(b, false);
}

grid::EditColumn readOnly(grid::EditColumn c)
{
    c.readOnly = true;
    return c;
}

// Maps the selected view rows to records through the model, leaving out rows that stand for no
// record. Qt's selectedRows counts a row when all its columns are selected, so single selected
// cells give no key.
QList<qint64> selectedKeys(grid::DatasetGrid *g, dataset::EditableDataset &ds, const QString &column)
{
    QList<qint64> keys;
    for (const QModelIndex &i : g->view()->selectionModel()->selectedRows())
        if (const int r = g->model()->recordOfRow(i.row()); r >= 0 && r < ds.rowCount())
            keys << ds.value(r, column).toLongLong();
    // With no usable selection the current record stands in; the list stays empty only when the
    // dataset has no current row either.
    if (keys.isEmpty() && ds.currentRow() >= 0)
        keys << ds.value(column).toLongLong();
    return keys;
}

namespace {

// Event filter that lives as a child of the view and is deleted with it. It swallows a plain
// Delete key press after running the action, and passes on other events, including Delete with a
// modifier.
class DeleteKeyFilter : public QObject
{
public:
    DeleteKeyFilter(QAbstractItemView *view, std::function<void()> action)
        : QObject(view), m_view(view), m_action(std::move(action))
    {
        // Qt calls the filter installed last first, so this one sees the key before filters
        // already on the view.
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_view && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete &&
            static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier && !editorHasFocus()) {
            m_action();
            // True ends the event here; otherwise the key would go on to the view and the earlier
            // filters after the action has run.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A cell editor's key that it left unused reaches the view too.
    bool editorHasFocus() const
    {
        // Cell editors are children of the viewport, so focus on a widget inside it means a cell
        // is being edited.
        QWidget *f = QApplication::focusWidget();
        return f && m_view->viewport()->isAncestorOf(f);
    }
    QAbstractItemView *m_view;
    std::function<void()> m_action;
};

} // namespace

void onDeleteKey(grid::DatasetGrid *g, std::function<void()> action)
{
    new DeleteKeyFilter(g->view(), std::move(action));
}

grid::PropertyEditor *oneLineEditor(dataset::EditableDataset &ds, const grid::EditColumn &column, const QString &name,
                                    QWidget *parent, int headerWidth)
{
    auto *pe = new grid::PropertyEditor(parent);
    pe->setObjectName(name);
    pe->setRows({{QString(), column}});
    pe->setHeaderWidth(headerWidth);
    pe->setDataset(&ds);
    // Comes after setRows, because the height is taken from row 0. A row hint of 24 with a frame
    // of 1 gives 24 + 2 + 2 = 28 pixels.
    pe->setFixedHeight(pe->view()->sizeHintForRow(0) + 2 * pe->view()->frameWidth() + 2);
    return pe;
}

RecordButtons addRecordButtons(QWidget *window, QBoxLayout *top, const QString &keyName, const QString &saveCaption)
{
    RecordButtons b;
    auto *row = new QHBoxLayout;
    // With an empty keyName, b.key stays null, so a caller that passes none must not use the
    // label.
    if (!keyName.isEmpty()) {
        b.key = new QLabel(window);
        b.key->setObjectName(keyName);
        row->addWidget(b.key);
    }
    row->addStretch(1);
    b.save = new QPushButton(saveCaption, window);
    b.cancel = new QPushButton(QStringLiteral("Annuler"), window);
    b.ok = new QPushButton(QStringLiteral("Valider"), window);
    b.ok->setDefault(true);
    for (QPushButton *button : {b.save, b.cancel, b.ok})
        row->addWidget(button);
    top->addLayout(row);
    return b;
}

void opensRecordOnDoubleClick(grid::DatasetGrid *g, dataset::EditableDataset &ds, const QString &key,
                              const QString &column)
{
    // A view row is a record only in an ungrouped grid: read the record through the model.
    QObject::connect(g->view(), &QAbstractItemView::doubleClicked, g, [g, &ds, key, column](const QModelIndex &i) {
        if (const int r = g->model()->recordOfRow(i.row()); r >= 0 && r < ds.rowCount())
            run([&ds, key, column, r] { OpenRecordWindow(key, ds.value(r, column)); });
    });
}

void showOnlyRows(grid::DatasetGrid *g, const dataset::EditableDataset &ds, const QString &column, const QVariant &value)
{
    // Walks the records rather than the view rows, skipping those without a row. Values are
    // compared as 64-bit integers, so column should hold whole-number keys: texts that are not
    // numbers would all count as 0.
    for (int r = 0; r < ds.rowCount(); ++r)
        if (const int row = g->model()->rowOfRecord(r); row >= 0)
            g->view()->setRowHidden(row, !value.isNull() && ds.value(r, column).toLongLong() != value.toLongLong());
}

void RowFilter::addCaption(QBoxLayout *layout, QWidget *parent)
{
    m_caption = new QLabel(parent);
    m_caption->hide();
    layout->addWidget(m_caption);
}

void RowFilter::set(const QVariant &value, const QString &caption)
{
    // Needs addCaption to have run, since the label is used without a check. The grid itself
    // changes at the next apply.
    m_value = value;
    m_caption->setText(caption);
    m_caption->setVisible(!value.isNull());
}

void RowFilter::apply(grid::DatasetGrid *g, const dataset::EditableDataset &ds) const
{
    showOnlyRows(g, ds, m_column, m_value);
    // After the hiding, so that the footer counts the new set of visible rows.
    g->refreshFooter();
}

void connectCloseButtons(QWidget *window, QPushButton *ok, QPushButton *cancel, bool &closing,
                         std::function<bool()> save, std::function<void()> undo)
{
    // closing is held by reference, so it must outlive the window's connections; a member of the
    // window does. When save returns false, the flag and the window stay as they are.
    QObject::connect(ok, &QPushButton::clicked, window, [window, &closing, save = std::move(save)] {
        if (save()) {
            closing = true;
            window->close();
        }
    });
    QObject::connect(cancel, &QPushButton::clicked, window, [window, &closing, undo = std::move(undo)] {
        // Undo runs before the flag is set: if it throws, closing is still false and the window
        // stays open.
        undo();
        closing = true;
        window->close();
    });
}

QString placementKey(const QWidget *window, const QString &name)
{
    return RegistryStorageRoot + QLatin1Char('\\') + (name.isEmpty() ? window->objectName() : name);
}

void storePlacement(QWidget *window, const QString &name)
{
    // A hidden window is skipped, so the placement already stored is kept.
    if (window->isVisible())
        ui::StoreWindowPlacement(window, placementKey(window, name));
}

bool placeOnFirstShow(QWidget *window, bool &placed, const QString &name)
{
    if (placed)
        return false;
    placed = true;
    ui::TrackWindowPlacement(window, placementKey(window, name));
    return true;
}

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

void run(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
}

} // namespace recordparts
