#include "platform/grid/DatasetGridModel.h"

namespace grid {

DatasetGridModel::DatasetGridModel(dataset::EditableDataset &ds, QObject *parent) : EditModel(parent), m_ds(ds)
{
    connect(&m_ds, &dataset::EditableDataset::rowsReset, this, [this] {
        if (!m_inserting)
            resetRows();
    });
    connect(&m_ds, &dataset::EditableDataset::valueChanged, this, [this](int row, const QString &column) {
        if (column.isEmpty())
            rowChanged(row);
        else
            cellChanged(row, column);
    });
    connect(&m_ds, &dataset::EditableDataset::currentRowChanged, this, [this](int row) {
        if (m_inserting)
            return; // announced once the row is in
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
    // A row inserted from a cell is announced as one row, not as a reset: the view keeps the editor
    // whose value is being committed, and its focus.
    if (m_ds.hasPendingChanges())
        m_ds.post();
    const int row = m_ds.rowCount();
    beginInsertRecord(row);
    m_inserting = true;
    try {
        m_ds.insert();
    } catch (...) {
        m_inserting = false;
        endInsertRecord(row);
        resetRows();
        throw;
    }
    m_inserting = false;
    endInsertRecord(row);
    Q_EMIT currentRecordChanged(m_ds.currentRow()); // the view's focus moves onto the new row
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
