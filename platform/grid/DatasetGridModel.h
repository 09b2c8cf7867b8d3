#pragma once
// An EditableDataset shown as an editable grid: one row per dataset row, the edit columns naming
// dataset columns. A cell edit moves the dataset to that row (posting what was pending) and assigns
// the value, which starts the dataset's edit; the new-item row inserts. The dataset keeps its states:
// posting, cancelling and refreshing stay the caller's (the navigator, the window's save).

#include "platform/dataset/EditableDataset.h"
#include "platform/grid/GridEditing.h"

namespace grid {

class DatasetGridModel : public EditModel
{
    Q_OBJECT
public:
    explicit DatasetGridModel(dataset::EditableDataset &ds, QObject *parent = nullptr);

    dataset::EditableDataset &dataset() const { return m_ds; }

    QStringList recordColumns() const override { return m_ds.columns(); }
    int recordCount() const override;
    QVariant value(int row, const QString &column) const override;
    void setValue(int row, const QString &column, const QVariant &value) override;
    bool isColumnWritable(const QString &column) const override;
    int insertRecord() override;
    void postRecord() override;
    int currentRecord() const override;
    void setCurrentRecord(int row) override;

private:
    dataset::EditableDataset &m_ds;
    bool m_inserting = false;
};

} // namespace grid
