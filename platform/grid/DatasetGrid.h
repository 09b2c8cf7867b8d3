#pragma once
// The detail grid of record windows: an EditGridView over an EditableDataset (DatasetGridModel) with
// the dataset's navigator under it.
//
//     auto *g = new grid::DatasetGrid(fCAN, {grid::EditColumn::lookupOf("iddistributeur", "Distributeur", dealers), ...}, this);
//     g->model()->setNewItemRow(true);
//     g->navigator()->setButtonVisible(grid::nbEdit, false);

#include "platform/grid/DatasetGridModel.h"
#include "platform/grid/DatasetNavigator.h"
#include "platform/grid/GridEditors.h"

#include <QWidget>

namespace grid {

class DatasetGrid : public QWidget
{
    Q_OBJECT
public:
    DatasetGrid(dataset::EditableDataset &ds, const QList<EditColumn> &columns, QWidget *parent = nullptr);

    DatasetGridModel *model() const { return m_model; }
    EditGridView *view() const { return m_view; }
    DatasetNavigator *navigator() const { return m_nav; }

private:
    DatasetGridModel *m_model;
    EditGridView *m_view;
    DatasetNavigator *m_nav;
};

} // namespace grid
