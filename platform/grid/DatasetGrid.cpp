#include "platform/grid/DatasetGrid.h"

#include <QVBoxLayout>

namespace grid {

DatasetGrid::DatasetGrid(dataset::EditableDataset &ds, const QList<EditColumn> &columns, QWidget *parent) : QWidget(parent)
{
    m_model = new DatasetGridModel(ds, this);
    m_model->setEditColumns(columns);
    m_view = new EditGridView(this);
    m_view->setEditModel(m_model);
    m_nav = new DatasetNavigator(this);
    m_nav->setDataset(&ds);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(m_view, 1);
    lay->addWidget(m_nav);
}

} // namespace grid
