#include "catalogue/RecordWindowParts.h"

#include "platform/messages/Messages.h"

#include <QHeaderView>
#include <QTableView>

#include <algorithm>

namespace recordparts {

grid::DatasetGrid *makeGrid(dataset::EditableDataset &ds, const QList<grid::EditColumn> &columns, const QString &name,
                            QWidget *parent)
{
    auto *g = new grid::DatasetGrid(ds, columns, parent);
    g->setObjectName(name);
    g->view()->setObjectName(name + QStringLiteral("View"));
    g->view()->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    g->view()->horizontalHeader()->setStretchLastSection(true);
    g->view()->resizeColumnsToContents();
    return g;
}

void fitColumns(grid::DatasetGrid *g)
{
    QTableView *v = g->view();
    v->resizeColumnsToContents();
    for (int c = 0; c < v->model()->columnCount(); ++c)
        v->setColumnWidth(c, std::clamp(v->columnWidth(c) + 8, 40, 320));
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

void run(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
}

} // namespace recordparts
