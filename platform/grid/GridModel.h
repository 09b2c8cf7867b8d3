#pragma once
// The grid's model: the columnar rows, seen through the filter (filter row operators and value
// lists), the sort, the grouping (group rows and group footers) and the check-box selection.
// Model column 0 is the selection column; data column c is model column c + 1.

#include "platform/grid/GridData.h"
#include "platform/grid/GridTotals.h"

#include <QAbstractTableModel>
#include <QSet>

#include <functional>

namespace grid {

enum class FilterOp { Contains, Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, BeginsWith, EndsWith,
                      NotContains, IsNull, NotNull };

// French names of the operators, as the filter row offers them.
QString filterOpName(FilterOp op);

struct ColumnFilter
{
    FilterOp op = FilterOp::Contains;
    QString text;          // filter row value; empty: no condition (except IsNull / NotNull)
    QStringList values;    // value list chosen in the column's pop-up; empty: no condition
    bool isActive() const { return !text.isEmpty() || !values.isEmpty() || op == FilterOp::IsNull || op == FilterOp::NotNull; }
};

// Filter criteria by column name, so that they survive a rebuild of the columns.
using FilterCriteria = QList<QPair<QString, ColumnFilter>>;

class GridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Roles { ValueRole = Qt::UserRole + 1, RowKindRole, DataRowRole };
    enum RowKind { DataRow, GroupRow, GroupFooterRow };

    explicit GridModel(QObject *parent = nullptr);

    // Data -----------------------------------------------------------------------------------------
    void setColumns(const std::vector<ColumnDef> &defs); // clears rows, filters, sort, groups, selection
    void appendChunk(const GridData &chunk);
    void setLoading(bool loading);     // while loading, sorted or grouped views are rebuilt at the end
    bool isLoading() const { return m_loading; }
    const GridData &data() const { return m_data; }
    int dataColumnCount() const { return m_data.columnCount(); }
    qint64 totalRowCount() const { return m_data.rowCount(); }

    // View state ------------------------------------------------------------------------------------
    void setFilter(int col, const ColumnFilter &f);
    ColumnFilter filter(int col) const;
    void clearFilters();
    FilterCriteria filterCriteria() const;
    void setFilterCriteria(const FilterCriteria &criteria); // unknown column names are ignored
    void setSortColumn(int col, Qt::SortOrder order);     // col -1: load order
    int sortColumn() const { return m_sortCol; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    void sort(int modelColumn, Qt::SortOrder order) override;
    void setGroupColumns(const QList<int> &cols);
    QList<int> groupColumns() const { return m_groupCols; }
    void addGroupColumn(int col, int position = -1);
    void removeGroupColumn(int col);
    void setGroupFootersVisible(bool on);
    bool groupFootersVisible() const { return m_groupFooters; }
    void setGroupExpanded(int visibleRow, bool expanded);
    void expandAll(bool expanded);
    bool isGroupExpanded(int visibleRow) const;
    // Rows of a Boolean column whose value is true are drawn struck out; -1: none.
    void setStrikeOutColumn(int col);
    int strikeOutColumn() const { return m_strikeCol; }

    // Rows as the view lists them ------------------------------------------------------------------
    qint64 filteredRowCount() const { return qint64(m_order.size()); }
    // Data rows that pass the filter, in the view's order (groups expanded or not).
    const std::vector<qint64> &orderedRows() const { return m_order; }
    RowKind rowKind(int visibleRow) const;
    qint64 dataRowAt(int visibleRow) const;          // -1 for group rows and footers
    int visibleRowOfDataRow(qint64 dataRow) const;   // -1 when filtered out or in a collapsed group
    int groupLevel(int visibleRow) const;
    QString groupCaption(int visibleRow) const;
    // Range [first, last) in orderedRows() of a group row or footer.
    std::pair<qint64, qint64> groupRange(int visibleRow) const;

    // Totals ---------------------------------------------------------------------------------------
    void setFooterTotal(int col, TotalKind kind);
    TotalKind footerTotal(int col) const;
    double footerValue(int col) const;               // count or sum over the filtered rows
    QString footerText(int col) const;
    void setGroupTotals(const QList<QPair<int, TotalKind>> &totals);
    QList<QPair<int, TotalKind>> groupTotals() const { return m_groupTotals; }
    void addGroupTotal(int col, TotalKind kind);
    void removeGroupTotals(int col);                 // -1: every group total
    QString groupTotalText(int visibleRow, int col) const;

    // Whether a data row passes every active filter but the one of column exceptCol (-1: every filter).
    bool passesOtherFilters(qint64 row, int exceptCol) const;

    // Selection -------------------------------------------------------------------------------------
    bool isSelected(qint64 dataRow) const { return dataRow >= 0 && size_t(dataRow) < m_selected.size() && m_selected[size_t(dataRow)]; }
    void setSelected(qint64 dataRow, bool on);
    void selectVisibleRow(int visibleRow, bool on);  // a group row (de)selects its rows
    void selectAll(bool on);                          // every filtered row
    void clearSelection() { selectAll(false); }
    qint64 selectedCount() const { return m_selectedCount; }
    // Selected data rows in the view's order.
    std::vector<qint64> selectedRows() const;

    // QAbstractTableModel --------------------------------------------------------------------------
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

    void setColumnCaption(int col, const QString &caption);
    QString columnCaption(int col) const;
    void setColumnHint(int col, const QString &hint);

    // The mime type of dragged rows: JSON {"columns":[names], "rows":[[values]]}.
    static QString rowsMimeType() { return QStringLiteral("application/x-tarsel-gridrows"); }

Q_SIGNALS:
    void rebuilt();            // rows or groups changed: spans, footers, navigator follow
    void totalsChanged();
    void selectionChanged();

private:
    struct Group
    {
        int level;
        qint64 first, last; // range in m_order
        QString caption;
        QString path;
        bool footer;
    };
    bool passes(qint64 row) const;
    bool matches(int col, const ColumnFilter &f, qint64 row) const;
    int compareRows(int col, qint64 a, qint64 b) const;
    void rebuild();
    void rebuildVisible();
    void computeFooter();
    void addToFooter(qint64 row);
    void addCell(TotalAccumulator &t, int col, qint64 row) const;
    double groupValue(const Group &g, int col, TotalKind kind) const;

    GridData m_data;
    QStringList m_captions, m_hints;
    std::vector<ColumnFilter> m_filters;
    int m_sortCol = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QList<int> m_groupCols;
    bool m_groupFooters = false;
    QSet<QString> m_expanded;      // paths of expanded groups
    int m_strikeCol = -1;
    bool m_loading = false;
    bool m_deferred = false;

    std::vector<qint64> m_order;   // filtered, sorted data rows
    std::vector<qint64> m_visible; // >= 0 data row; < 0: -(group index + 1)
    std::vector<Group> m_groups;
    std::vector<TotalKind> m_footerKinds;
    std::vector<TotalAccumulator> m_footerTotals;
    QList<QPair<int, TotalKind>> m_groupTotals;
    std::vector<bool> m_selected;
    qint64 m_selectedCount = 0;
};

} // namespace grid
