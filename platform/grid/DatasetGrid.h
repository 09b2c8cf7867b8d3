#pragma once
// The detail grid of record windows: an EditGridView over an EditableDataset (DatasetGridModel) with
// a footer of totals (shown once a column has one) and the dataset's navigator under it.
//
//     auto *g = new grid::DatasetGrid(fCAN, {grid::EditColumn::lookupOf("iddistributeur", "Distributeur", dealers), ...}, this);
//     g->model()->setNewItemRow(true);
//     g->navigator()->setButtonVisible(grid::nbEdit, false);
//     g->setFooterTotal(g->model()->columnOf("proratan"), grid::TotalKind::Sum);

#include "platform/grid/DatasetGridModel.h"
#include "platform/grid/DatasetNavigator.h"
#include "platform/grid/GridEditors.h"

#include <QWidget>

namespace grid {

class GridFooter;

class DatasetGrid : public QWidget
{
    Q_OBJECT
public:
    DatasetGrid(dataset::EditableDataset &ds, const QList<EditColumn> &columns, QWidget *parent = nullptr);

    DatasetGridModel *model() const { return m_model; }
    EditGridView *view() const { return m_view; }
    DatasetNavigator *navigator() const { return m_nav; }
    GridFooter *footer() const { return m_footer; }

    // The column's total in the footer, over the rows the view shows; format as EditModel's.
    void setFooterTotal(int col, TotalKind kind, const QString &format = {});
    QString footerText(int col) const;
    // Rows grouped on the column, each group with its sums of sumColumns (EditModel::setGroupColumn).
    void setGroupColumn(int col, const QList<int> &sumColumns = {});
    // After rows were hidden or shown in the view.
    void refreshFooter();

private:
    DatasetGridModel *m_model;
    EditGridView *m_view;
    GridFooter *m_footer;
    DatasetNavigator *m_nav;
};

} // namespace grid
