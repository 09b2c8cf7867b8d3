#pragma once
// Editing in grids: column definitions with their in-cell editors, the lookup lists those editors
// choose from, and the base of the editable models (a dataset's rows, an in-memory table).
//
// Values as the models hold them (what reaches an EditableDataset or an in-memory table):
//   Text     QString as typed
//   Lookup   the chosen row's key (Null when cleared)
//   Check    bool (Null shown unticked)
//   Date     QDate (Null when emptied)
//   DateTime QDateTime to the second, typed "31/12/2026 23:59:58" (Null when emptied)
//   Spin     int
//   Percent  exact decimal text in percentage points: "12.5" is 12.5 %, shown "12,50 %". Rates and
//            shares are stored as percentages (100 means 100 %), so the editor neither multiplies nor
//            divides by 100.
//   Amount   exact decimal text, "1234.56", shown "1 234,56"
// Percents and amounts never pass through binary floating point on their way in: the typed text is
// checked and normalised ("1 234,56" -> "1234.56") and handed on as text, which the dataset writes as
// an exact numeric (a float column gets it as a literal that the server reads).

#include "platform/grid/GridTotals.h"
#include "platform/pg/PgResult.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

#include <climits>
#include <functional>
#include <memory>
#include <optional>

namespace grid {

enum class EditorKind { Text, Lookup, Check, Date, DateTime, Spin, Percent, Amount };

// "1 234,56", "-0.5", "12." -> "1234.56", "-0.5", "12"; nothing for a text that is not a decimal
// number or has more than maxDecimals decimals (an amount is stored as typed, never rounded).
// Spaces (also no-break and narrow no-break) may group thousands; "." or "," marks the decimals.
std::optional<QString> normalizeDecimal(const QString &typed, int maxDecimals);
// A stored number (decimal text, double or integer) as shown: at least minDecimals decimals, at most
// maxDecimals, "," as decimal mark, thousands grouped by a no-break space. Empty for Null.
QString formatDecimal(const QVariant &value, int minDecimals, int maxDecimals);

// The rows a lookup editor offers: columns shown in its drop-down, the key it stores and the column
// whose text stands in the cell.
class LookupList
{
public:
    LookupList(const QStringList &columns, const QString &keyColumn, const QString &displayColumn);
    // Every row of a result; shown: the columns of the drop-down (empty: the display column).
    static std::shared_ptr<LookupList> fromResult(const pg::PgResult &r, const QString &keyColumn,
                                                  const QString &displayColumn, const QStringList &shown = {});

    void setRows(const QList<QVariantList> &rows);
    void appendRow(const QVariantList &row);
    int rowCount() const { return int(m_rows.size()); }
    const QStringList &columns() const { return m_columns; }
    QStringList shownColumns() const { return m_shown; }
    void setShownColumns(const QStringList &columns);
    QStringList captions;       // drop-down headers by shown column; empty: no header
    int dropDownRows = 20;

    QVariant value(int row, int column) const { return m_rows[row].value(column); }
    QVariant key(int row) const { return value(row, m_key); }
    QString display(int row) const { return value(row, m_display).toString(); }
    int keyColumn() const { return m_key; }
    int displayColumn() const { return m_display; }
    int columnIndex(const QString &name) const;   // without regard to case; -1 when missing

    int rowOfKey(const QVariant &key) const;      // -1 when Null or unknown
    QString displayOfKey(const QVariant &key) const;
    // Rows whose display text contains typed, without regard to case, in list order (all for "").
    QList<int> matching(const QString &typed) const;

private:
    QStringList m_columns, m_shown;
    int m_key, m_display;
    QList<QVariantList> m_rows;
};

// The values of one row by column name, for editors that depend on the row.
using RowValues = std::function<QVariant(const QString &column)>;

struct EditColumn
{
    QString name;      // the column of the rows (a dataset column)
    QString caption;   // header; empty: the name
    EditorKind kind = EditorKind::Text;
    bool readOnly = false;
    bool skipped = false; // the keyboard's cursor moves over its cells without stopping
    int maxLength = 0;    // Text: the characters its editor takes; 0: no limit
    int decimals = 2;     // Percent, Amount: decimals always shown
    int maxDecimals = 2;  // Percent, Amount: decimals accepted and shown ("##0.00#": 2 and 3)
    int minimum = INT_MIN, maximum = INT_MAX;  // Spin; Percent, Amount: the range of a typed value
    std::shared_ptr<LookupList> lookup;        // Lookup
    QString nullText;  // shown, greyed, for Null ("Par défaut", "-∞")
    QString hint;      // the header's (a property row caption's) tooltip
    bool bold = false; // a property row's caption in bold
    bool postOnChange = false; // a value chosen in this column posts the row at once
    // The editor of one row when it depends on the row's values (a coefficient is an amount on price
    // base 4, a percentage elsewhere); unset: kind.
    std::function<EditorKind(const RowValues &row)> editorOfRow;

    static EditColumn text(const QString &name, const QString &caption);
    static EditColumn check(const QString &name, const QString &caption);
    static EditColumn date(const QString &name, const QString &caption);
    static EditColumn dateTime(const QString &name, const QString &caption);
    static EditColumn spin(const QString &name, const QString &caption, int minimum = INT_MIN, int maximum = INT_MAX);
    static EditColumn percent(const QString &name, const QString &caption, int decimals = 2, int maxDecimals = 2);
    static EditColumn amount(const QString &name, const QString &caption, int decimals = 2, int maxDecimals = 2);
    static EditColumn lookupOf(const QString &name, const QString &caption, std::shared_ptr<LookupList> list);
};

// What an editor shows for a value of a column edited with kind (the display of a cell).
QString displayText(const EditColumn &column, EditorKind kind, const QVariant &value);

// A typed date and time: "dd/MM/yyyy HH:mm:ss", without its seconds, or a date alone (midnight);
// an invalid QDateTime for any other text.
QDateTime parseDateTime(const QString &typed);

// The value a setData call carries: the edit role's value, or a tick as a bool; false for other roles.
bool editedValue(const QVariant &value, int role, QVariant &out);

// What the cell editors ask of a model about one of its cells (EditModel, the property editor's model).
class EditorSource
{
public:
    virtual ~EditorSource() = default;
    virtual const EditColumn *editColumnAt(const QModelIndex &index) const = 0; // nullptr: not edited
    virtual EditorKind editorKindAt(const QModelIndex &index) const = 0;
};

// The models the editors work on: rows of named values, shown through column definitions, with an
// optional new-item row after the last row (typing into it inserts a row). Errors of an edit end at the
// user through ui::ShowError: a value the rows refuse is not taken; a postOnChange post the server
// refuses leaves the value pending in the dataset's edit, for the user to mend or cancel.
class EditModel : public QAbstractTableModel, public EditorSource
{
    Q_OBJECT
public:
    enum Roles { ValueRole = Qt::UserRole + 1 };

    explicit EditModel(QObject *parent = nullptr);

    void setEditColumns(const QList<EditColumn> &columns);
    const QList<EditColumn> &editColumns() const { return m_columns; }
    const EditColumn &editColumn(int col) const { return m_columns[col]; }
    int columnOf(const QString &name) const; // without regard to case; -1 when missing
    // The editor of a record's cell: the column's editorOfRow, else its kind.
    EditorKind editorAt(int record, int col) const;

    void setNewItemRow(bool on);
    bool hasNewItemRow() const { return m_newItemRow; }
    bool isNewItemRow(int row) const { return m_newItemRow && row == layoutRowCount(); }

    // Grouping on an edit column (-1: none): the records ordered by its values (Null first, stable)
    // and cut into groups of equal values, each under a caption row ("Contrat : C1 (2)") and over a
    // footer row with the group's sums of sumColumns; groups are always expanded. A record inserted
    // from the grid stays at the foot until its group value is set or it is written.
    // Rows below are the view's rows; records are the rows of value(), setValue() and currentRecord().
    void setGroupColumn(int col, const QList<int> &sumColumns = {});
    int groupColumn() const { return m_groupCol; }
    enum RowKind { RecordRow, GroupCaptionRow, GroupFooterRow, NewItemRow };
    RowKind rowKind(int row) const;
    int recordOfRow(int row) const;    // -1 for a caption or footer row, recordCount() for the new-item row
    int rowOfRecord(int record) const; // -1 when out of range
    // After a lookup list of the columns was reloaded: the groups, ordered and captioned by the
    // lookup's texts, are laid out again.
    void lookupsChanged();

    // Rows dragged to other windows (the grid rows format, every column of the rows); multiple: the
    // view takes several rows, else the drop takes the focused one.
    void setDragEnabled(bool on, bool multipleSelection = true);
    bool dragEnabled() const { return m_drag; }
    bool multipleSelection() const { return m_multi; }

    // Footer totals by edit column: the count of values that are not Null, or their exact sum, over
    // the rows (never the new-item row); counted, when given, leaves out the rows it refuses (rows a
    // view hides). Computed when asked, so they follow every edit, insert and delete.
    // format, when given, holds the total as %1 ("%1 Titres").
    void setFooterTotal(int col, TotalKind kind, const QString &format = {});
    TotalKind footerTotal(int col) const { return m_footerKinds.value(col, TotalKind::None); }
    bool hasFooterTotals() const;
    TotalAccumulator footerTotalOf(int col, const std::function<bool(int row)> &counted = {}) const;
    // The total as the column shows its values (a sum of percentages "12,50 %"); a count as an integer.
    QString footerText(int col, const std::function<bool(int row)> &counted = {}) const;

    // A row's background (a row drawn in an error style); unset or invalid: the view's own.
    void setRowBackground(std::function<QVariant(int row)> background) { m_rowBackground = std::move(background); }

    // Rows -------------------------------------------------------------------------------------------
    virtual QStringList recordColumns() const = 0; // every column of the rows, shown or not
    virtual int recordCount() const = 0;
    virtual QVariant value(int row, const QString &column) const = 0;
    // Assigns without catching: the caller sees what the dataset or table refused.
    virtual void setValue(int row, const QString &column, const QVariant &value) = 0;
    virtual bool isColumnWritable(const QString &column) const { Q_UNUSED(column); return true; }
    // A new row after the last one; returns its row.
    virtual int insertRecord() = 0;
    // Writes the row being edited (a dataset's post); nothing for in-memory rows.
    virtual void postRecord() {}
    // The record the views follow (a dataset's current row); -1 when none.
    virtual int currentRecord() const { return -1; }
    virtual void setCurrentRecord(int row) { Q_UNUSED(row); }

    // An edit of a view row as a cell editor makes it: the new-item row inserts first, a postOnChange
    // column posts.
    void editValue(int row, int col, const QVariant &value);

    const EditColumn *editColumnAt(const QModelIndex &index) const override;
    EditorKind editorKindAt(const QModelIndex &index) const override { return editorAt(recordOfRow(index.row()), index.column()); }

    // QAbstractTableModel -------------------------------------------------------------------------------
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

Q_SIGNALS:
    void currentRecordChanged(int row);
    void footerTotalsChanged();

protected:
    // Derived models announce their changes of records through these.
    void resetRows();
    // Within a reset the derived model makes itself: lays the records out again.
    void layoutRecords();
    void rowChanged(int record);
    void cellChanged(int record, const QString &column);
    // Around adding the record after the last one (the view shows it before the new-item row).
    void beginInsertRecord(int record);
    void endInsertRecord(int record);

private:
    struct LayoutRow
    {
        int record; // -1: the caption or footer of group
        int group;
        bool footer;
        bool operator==(const LayoutRow &) const = default;
    };
    struct Layout
    {
        std::vector<LayoutRow> rows;
        std::vector<std::vector<int>> groups; // records by group
        std::vector<QString> captions;
        bool operator==(const Layout &) const = default;
    };
    Layout computeLayout() const;
    void setLayout(Layout layout);
    bool regroup(int record, bool placed); // true: laid out anew
    void groupFooterChanged(int row);
    int compareGroupValues(int a, int b) const;
    int layoutRowCount() const { return m_groupCol >= 0 ? int(m_layout.rows.size()) : recordCount(); }
    QString totalText(int col, const TotalAccumulator &t) const;
    QVariant groupRowData(const LayoutRow &r, int col, int role) const;

    int m_groupCol = -1;
    QList<int> m_groupSums;
    Layout m_layout;
    std::vector<int> m_rowOfRecord;
    QList<int> m_unplaced; // inserted records kept at the foot
    bool m_insertingRecord = false; // between beginInsertRecord and endInsertRecord
    QList<EditColumn> m_columns;
    QList<TotalKind> m_footerKinds;
    QStringList m_footerFormats;
    bool m_newItemRow = false;
    bool m_drag = false, m_multi = true;
    std::function<QVariant(int row)> m_rowBackground;
};

// An in-memory table: rows of values by the edit columns' names (the currency rates of the sales
// road, the territories of the matching window, a tick column beside statements).
class MemoryTableModel : public EditModel
{
    Q_OBJECT
public:
    explicit MemoryTableModel(QObject *parent = nullptr);

    // The table's columns: the edit columns' names plus hidden ones (keys...).
    void setTableColumns(const QStringList &names);
    const QStringList &tableColumns() const { return m_names; }
    void setRows(const QList<QVariantList> &rows); // values in tableColumns() order
    const QList<QVariantList> &rows() const { return m_rows; }
    void removeRecord(int row);
    void clear();

    QStringList recordColumns() const override { return m_names; }
    int recordCount() const override { return int(m_rows.size()); }
    QVariant value(int row, const QString &column) const override;
    void setValue(int row, const QString &column, const QVariant &value) override;
    int insertRecord() override;

Q_SIGNALS:
    void valueEdited(int row, const QString &column);

private:
    int requireColumn(const QString &name) const;
    QStringList m_names;
    QList<QVariantList> m_rows;
};

} // namespace grid
