#pragma once
// The currencies page's rows (vtCurrencies) as an editable table: the description and the new rate
// are edited, the converted amount follows the new rate. A plain model of its own until the grid layer
// offers editable in-memory tables.

#include "imports/SalesImport.h"

#include <QAbstractTableModel>

class TCurrencyRatesModel : public QAbstractTableModel
{
public:
    enum Column { cCurrency, cDescription, cAmountInCurrency, cSavedRate, cNewRate, cAmount, cCount };

    using QAbstractTableModel::QAbstractTableModel;
    void setRows(const QList<TSalesCurrency> &rows);
    const QList<TSalesCurrency> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : cCount; }
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

private:
    QList<TSalesCurrency> m_rows;
};
