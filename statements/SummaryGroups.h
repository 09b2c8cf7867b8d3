#pragma once
// The summary grid's grouping: the rows of the summary model (ordered by company name, then
// beneficiary name) shown under one caption row per company and followed by that company's footer
// row (ticked rows counted, gross and balances summed). Group rows are always expanded; every
// other cell, its edits and ticks are the summary model's own.

#include "platform/text/Currency.h"

#include <QAbstractTableModel>
#include <QList>

namespace grid {
class EditModel;
}

// A result's amount (a double column) as the footers add it: to the cent and beyond, never as binary.
TCurrency resultAmount(const QVariant &v);

// Sums of one company's rows, or of every row.
struct TSummaryTotals
{
    int ticked = 0;
    TCurrency brutp, reserves, soldectr, brut;
};

class TSummaryGroupModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum RowKind { GroupRow, DataRow, FooterRow };

    TSummaryGroupModel(grid::EditModel *source, QString groupColumn, QObject *parent = nullptr);

    RowKind rowKind(int row) const { return m_rows.value(row).kind; }
    // The summary model's row shown at row; -1 for caption and footer rows.
    int sourceRow(int row) const;
    // The row that shows the summary model's row.
    int rowOfSource(int sourceRow) const;
    QString groupCaption(int row) const;
    // The sums of the group that row belongs to (a caption, data or footer row), or of every row.
    TSummaryTotals groupTotals(int row) const;
    TSummaryTotals totals() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // The caption rows changed: the view spans them again.
    void groupsRebuilt();

private:
    struct Row
    {
        RowKind kind = DataRow;
        int source = -1; // data rows: the summary model's row; caption and footer rows: the group's first
        int last = -1;   // caption and footer rows: the group's last row
    };
    void rebuild();
    TSummaryTotals sum(int first, int last) const;
    const Row *groupOf(int row) const;

    grid::EditModel *m_source;
    QString m_groupColumn;
    QList<Row> m_rows;
    QList<int> m_rowOfSource;
};
