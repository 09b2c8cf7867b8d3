#pragma once
// The property editor of record windows: one typed editor row per column of a dataset's current row
// (the grid's cell editors: lookup, check box, date, spin, percent, amount, text), grouped under
// categories, captions on the left. Editing a row assigns the value to the dataset's current row,
// which starts its edit (on an empty dataset, its insert); posting stays the window's.
//
//     grid::PropertyEditor pe;
//     pe.setRows({{QString(), grid::EditColumn::text("version", "Version")},
//                 {"Origine", grid::EditColumn::date("date_saisie", "Date de création")}});
//     pe.setDataset(&qTitres);

#include "platform/dataset/EditableDataset.h"
#include "platform/grid/GridEditing.h"

#include <QAbstractItemModel>
#include <QWidget>

class QTreeView;

namespace grid {

struct PropertyRow
{
    QString category; // empty: a row outside any category
    EditColumn column;
};

class PropertyModel : public QAbstractItemModel, public EditorSource
{
    Q_OBJECT
public:
    explicit PropertyModel(QObject *parent = nullptr);

    // Rows in order; a category stands where its first row stands and gathers its later rows.
    void setRows(const QList<PropertyRow> &rows);
    const QList<PropertyRow> &rows() const { return m_rows; }
    void setDataset(dataset::EditableDataset *ds);
    dataset::EditableDataset *dataset() const { return m_ds; }

    QModelIndex indexOfColumn(const QString &name, int column = 1) const; // the value cell by default
    QModelIndex indexOfCategory(const QString &category) const;
    int propertyRowOf(const QModelIndex &index) const; // -1 for a category

    const EditColumn *editColumnAt(const QModelIndex &index) const override;
    EditorKind editorKindAt(const QModelIndex &index) const override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct Top
    {
        int row = -1;         // a property row outside categories
        QString category;     // or a category
        QList<int> children;  // its property rows
    };
    QVariant currentValue(const QString &column) const;
    void valuesChanged();

    QList<PropertyRow> m_rows;
    QList<Top> m_top;
    dataset::EditableDataset *m_ds = nullptr;
    QList<QMetaObject::Connection> m_links;
};

class PropertyEditor : public QWidget
{
    Q_OBJECT
public:
    explicit PropertyEditor(QWidget *parent = nullptr);

    void setRows(const QList<PropertyRow> &rows);
    void setDataset(dataset::EditableDataset *ds) { m_model->setDataset(ds); }
    void setHeaderWidth(int width);
    // Shows or hides the row of a column (the tier's quantity or amount limits).
    void setRowVisible(const QString &column, bool visible);
    bool isRowVisible(const QString &column) const;

    PropertyModel *model() const { return m_model; }
    QTreeView *view() const { return m_view; }

private:
    PropertyModel *m_model;
    QTreeView *m_view;
};

} // namespace grid
