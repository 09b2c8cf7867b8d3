#include "platform/grid/DatasetGridModel.h"

namespace grid {

DatasetGridModel::DatasetGridModel(dataset::EditableDataset &ds, QObject *parent) : EditModel(parent), m_ds(ds)
{
    connect(&m_ds, &dataset::EditableDataset::rowsReset, this, [this] { resetRows(); });
    connect(&m_ds, &dataset::EditableDataset::valueChanged, this, [this](int row, const QString &column) {
        if (column.isEmpty())
            rowChanged(row);
        else
            cellChanged(row, column);
    });
    connect(&m_ds, &dataset::EditableDataset::currentRowChanged, this, [this](int row) {
        Q_EMIT headerDataChanged(Qt::Vertical, 0, std::max(0, rowCount() - 1));
        Q_EMIT currentRecordChanged(row);
    });
}

int DatasetGridModel::recordCount() const
{
    return m_ds.isOpen() ? m_ds.rowCount() : 0;
}

QVariant DatasetGridModel::value(int row, const QString &column) const
{
    return m_ds.value(row, column);
}

void DatasetGridModel::setValue(int row, const QString &column, const QVariant &value)
{
    m_ds.setCurrentRow(row);
    m_ds.setValue(column, value);
}

bool DatasetGridModel::isColumnWritable(const QString &column) const
{
    return !m_ds.isReadOnly(column);
}

int DatasetGridModel::insertRecord()
{
    m_ds.insert();
    return m_ds.currentRow();
}

void DatasetGridModel::postRecord()
{
    if (m_ds.hasPendingChanges())
        m_ds.post();
}

int DatasetGridModel::currentRecord() const
{
    return m_ds.isOpen() ? m_ds.currentRow() : -1;
}

void DatasetGridModel::setCurrentRecord(int row)
{
    if (m_ds.isOpen() && row >= 0 && row < m_ds.rowCount())
        m_ds.setCurrentRow(row);
}

} // namespace grid
