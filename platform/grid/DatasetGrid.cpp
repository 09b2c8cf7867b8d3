/*
 * Stacks an editing view, a totals footer and a record navigator over one dataset. The model and
 * the navigator both hold that dataset, so a move or edit made through either reaches the other by
 * way of its signals. Model changes repaint the footer, whose text is worked out on request from
 * the rows the view does not hide.
 */
#include "platform/grid/DatasetGrid.h"

#include "platform/grid/GridFooter.h"

#include <QVBoxLayout>

namespace grid {

DatasetGrid::DatasetGrid(dataset::EditableDataset &ds, const QList<EditColumn> &columns, QWidget *parent) : QWidget(parent)
{
    // The model keeps a reference to ds, so the dataset must outlive the grid.
    m_model = new DatasetGridModel(ds, this);
    m_model->setEditColumns(columns);
    m_view = new EditGridView(this);
    m_view->setEditModel(m_model);
    m_footer = new GridFooter(m_view, this);
    m_footer->setTextOf([this](int section) { return footerText(section); });
    m_footer->hide();
    m_nav = new DatasetNavigator(this);
    m_nav->setDataset(&ds);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(m_view, 1);
    lay->addWidget(m_footer);
    lay->addWidget(m_nav);
    connect(m_model, &QAbstractItemModel::modelReset, this, &DatasetGrid::refreshFooter);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &DatasetGrid::refreshFooter);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &DatasetGrid::refreshFooter);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &DatasetGrid::refreshFooter);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &DatasetGrid::refreshFooter);
    connect(m_model, &EditModel::footerTotalsChanged, this, [this] {
        m_footer->setVisible(m_model->hasFooterTotals());
        refreshFooter();
    });
}

void DatasetGrid::setFooterTotal(int col, TotalKind kind, const QString &format)
{
    m_model->setFooterTotal(col, kind, format);
}

void DatasetGrid::setGroupColumn(int col, const QList<int> &sumColumns)
{
    m_model->setGroupColumn(col, sumColumns);
}

QString DatasetGrid::footerText(int col) const
{
    // The view hides rows, not records, so a record is mapped to its row before the test.
    return m_model->footerText(col, [this](int record) { return !m_view->isRowHidden(m_model->rowOfRecord(record)); });
}

void DatasetGrid::refreshFooter()
{
    m_footer->update();
}

} // namespace grid
