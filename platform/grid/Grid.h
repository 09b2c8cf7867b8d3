#pragma once
// The data grid widget of every list: a table view over GridModel with a filter row (operator per
// column), column filter pop-ups (value lists), a grouping box that takes column headers dragged
// onto it, group footers, footer totals ("Compter", "Additionner", "Retirer le total"), a column
// chooser, check-box selection, sorting, a record navigator "[RecordIndex] / [RecordCount]",
// rows dragged to other windows, its own grouped workbook export, and layouts stored per user.

#include "platform/grid/GridModel.h"

#include <QTableView>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;
class QHBoxLayout;
class QAction;

namespace grid {

class GridFilterRow;
class GridFooter;
class GridGroupBox;

// Navigator buttons by index: 0 first, 2 prior, 3 next, 5 last, 6 insert, 8 delete, 9 edit, 10 post, 11 cancel,
// 12 refresh; custom buttons from 16.
enum NavButton { nbFirst = 0, nbPrior = 2, nbNext = 3, nbLast = 5, nbInsert = 6, nbDelete = 8, nbEdit = 9, nbPost = 10, nbCancel = 11,
                 nbRefresh = 12, nbCustom = 16 };

// The text and hint of a standard navigator button (every navigator shows the same).
struct NavButtonLook
{
    QString text, hint;
};
NavButtonLook navButtonLook(int index);
// The record text of every navigator, "[RecordIndex] / [RecordCount]" (index 0: no focused record).
QString navigatorInfoText(qint64 index, qint64 count);

// Texts every grid shows, program-wide: the application sets them in its interface language and
// sets them again after a switch; every grid shows the new texts at once.
struct GridTexts
{
    QString groupByPrompt;   // the empty grouping box
    QString noDataToDisplay; // a grid without rows
    QString dateClear;       // buttons of a date editor
    QString dateToday;
};
void SetGridTexts(const GridTexts &texts);
GridTexts CurrentGridTexts();

// Announces changes of the program-wide texts to the grids.
class GridTextsNotifier : public QObject
{
    Q_OBJECT
public:
    static GridTextsNotifier &instance();
Q_SIGNALS:
    void changed();
};

class GridTableView : public QTableView
{
    Q_OBJECT
public:
    explicit GridTableView(QWidget *parent = nullptr);
protected:
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void paintEvent(QPaintEvent *e) override; // the empty-grid text over a grid without rows
};

class TGrid : public QWidget
{
    Q_OBJECT
public:
    explicit TGrid(QWidget *parent = nullptr);
    ~TGrid() override;

    GridModel *model() const { return m_model; }
    GridTableView *view() const { return m_view; }

    // Columns ----------------------------------------------------------------------------------------
    void setColumns(const std::vector<ColumnDef> &defs);
    int columnOf(const QString &name) const { return m_model->data().columnIndex(name); }
    void setColumnVisible(int col, bool visible);
    bool isColumnVisible(int col) const;
    // Data columns in the order shown (visual order), visible ones only.
    QList<int> visibleColumns() const;
    void setColumnWidth(int col, int width);
    int columnWidth(int col) const;
    void bestFitColumns();
    void setAutoWidth(bool on);
    bool autoWidth() const { return m_autoWidth; }

    // Parts shown -----------------------------------------------------------------------------------
    void setFilterRowVisible(bool on);
    bool filterRowVisible() const;
    void setFooterVisible(bool on);
    bool footerVisible() const;
    void setGroupBoxVisible(bool on);
    bool groupBoxVisible() const;
    // The prompt the empty grouping box shows.
    QString groupBoxPrompt() const;
    void setGroupFootersVisible(bool on) { m_model->setGroupFootersVisible(on); }

    // Filter row: the value and the operator of a column (the model applies them at once).
    void setFilterText(int col, const QString &text);
    void setFilterOperator(int col, FilterOp op);
    void setDefaultFilterOperator(FilterOp op); // for every column
    // Distinct display values of a column over all rows (first 10000), for the filter pop-up; with
    // filter values from filtered rows on, only over the rows that pass the other columns' filters.
    QStringList distinctValues(int col, int limit = 10000) const;
    void setFilterValuesFromFilteredRows(bool on) { m_valuesFromFilteredRows = on; }
    bool filterValuesFromFilteredRows() const { return m_valuesFromFilteredRows; }

    // Focus and navigation ---------------------------------------------------------------------------
    qint64 focusedDataRow() const;          // -1 when none
    int focusedVisibleRow() const;
    void focusVisibleRow(int visibleRow);
    bool focusDataRow(qint64 dataRow);      // false when not visible
    void focusFirstRow();
    QString navigatorText() const;          // "[RecordIndex] / [RecordCount]"

    // Navigator ----------------------------------------------------------------------------------------
    // Returns the index of the custom button whose hint is hint, adding it when there is none.
    int addNavButton(const QString &hint, const QIcon &icon = QIcon());
    int customButtonCount() const { return m_customButtons.size(); }
    void setNavButtonVisible(int index, bool visible);
    void clickNavButton(int index); // as a click

    // Menus ------------------------------------------------------------------------------------------
    // Header menu: the owner's items first (addHeaderMenuItems), then the grid's.
    QMenu *buildHeaderMenu(int col, QWidget *parent);
    QMenu *buildFooterMenu(int col, bool groupFooter, QWidget *parent);
    void setHeaderMenuExtender(std::function<void(QMenu *, int col)> fn) { m_headerExtender = std::move(fn); }
    void setCellMenuExtender(std::function<void(QMenu *, int visibleRow, int col)> fn) { m_cellExtender = std::move(fn); }
    void openColumnChooser();

    // Footer and group totals as the menus change them.
    void applyFooterChoice(int col, TotalKind kind);      // removes the column's total, then adds kind
    void applyGroupFooterChoice(int col, TotalKind kind);

    // Layout (columns, order, widths, visibility, sorting, grouping, totals, parts shown; never filters)
    QString saveLayoutText() const;
    void restoreLayoutText(const QString &text);
    bool saveLayout(const QString &registryKey) const;    // value "Layout" under the key
    void restoreLayout(const QString &registryKey);

    // Own export of the whole grid: every filtered row, groups expanded, typed cells, totals.
    void exportToXlsx(const QString &fileName) const;

Q_SIGNALS:
    // done set to true stops the grid's own handling.
    void navButtonClicked(int index, bool &done);
    void rowDoubleClicked(qint64 dataRow);
    void focusedRowChanged(qint64 dataRow);

protected:
    bool eventFilter(QObject *obj, QEvent *e) override;

private:
    void updateNavigator();
    void relayoutBars();
    void handleNav(int index);
    void showFilterPopup(int col);
    void onRebuilt();

    GridModel *m_model;
    GridTableView *m_view;
    GridFilterRow *m_filterRow;
    GridFooter *m_footer;
    GridGroupBox *m_groupBox;
    QToolBar *m_nav;
    QLabel *m_navLabel;
    QMap<int, QAction *> m_navActions;
    QList<QAction *> m_customButtons;
    bool m_autoWidth = true;
    bool m_valuesFromFilteredRows = false;
    std::function<void(QMenu *, int)> m_headerExtender;
    std::function<void(QMenu *, int, int)> m_cellExtender;
    friend class GridFilterRow;
    friend class GridGroupBox;
};

} // namespace grid
