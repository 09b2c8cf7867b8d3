#pragma once
// An editable dataset over one table: the rows of a SELECT, a current row, and the browse, edit and
// insert states of the record windows. Posting writes only the assigned columns, as
// UPDATE ... WHERE key = $n RETURNING * or INSERT ... RETURNING *, so that server defaults and serial
// keys come back into the row. A detail dataset follows its master's current key: it is re-read when
// the master row changes, and its inserted rows receive that key.
//
// Table and column names come from the dataset's definition (the program's own constants) and are
// quoted as identifiers; every value is a bound parameter. A value is a QVariant; an invalid QVariant
// is Null. Numeric columns hold their exact decimal text and are written as exact numerics.

#include "platform/error/Error.h"
#include "platform/pg/PgConnection.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <vector>

namespace dataset {

// Misuse of a dataset (unknown column, post outside edit or insert...) or a row that the server no
// longer holds. Statements the server refuses raise the server's pg::PgError unchanged.
class DatasetError : public tarsel::Error
{
public:
    using tarsel::Error::Error;
};

struct DatasetDef
{
    QString schema;             // empty: the connection's search path
    QString table;              // the table written
    QString key;                // its key column
    // The program's own SELECT giving the table's columns and, read-only, columns of joined tables;
    // empty: every column of the table. It is read as a sub-query filtered and ordered below.
    QString select;
    QStringList readOnly;       // columns of select that are not the table's
    QString filterColumn;       // only rows whose column equals the filter value; empty: every row
    QStringList orderBy;        // column names
    QVariantMap insertDefaults; // column -> value given to every inserted row
};

class EditableDataset : public QObject
{
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    Q_ENUM(State)

    // Runs in the post's transaction after the statement; its exception undoes the post.
    using PostHook = std::function<void(EditableDataset &, bool inserted)>;

    EditableDataset(pg::PgConnection &conn, DatasetDef def, QObject *parent = nullptr);
    ~EditableDataset() override;

    const DatasetDef &definition() const { return m_def; }
    pg::PgConnection &connection() const { return m_conn; }

    // The value the filter column must equal (a master: its key; -1 matches no row). A detail takes
    // its filter value from the master instead.
    void setFilterValue(const QVariant &value);
    QVariant filterValue() const { return m_filterValue; }

    // Follows master's current row: filterColumn of this dataset equals masterColumn of the master's
    // current row (master's key when empty).
    void setMaster(EditableDataset *master, const QString &masterColumn = QString());
    EditableDataset *master() const { return m_master; }

    void open();    // reads the rows; opening an open dataset does nothing
    void close();   // drops rows and pending changes
    void refresh(); // posts pending changes, reads again, stays on the same key when it is still there
    bool isOpen() const { return m_state != State::Inactive; }

    State state() const { return m_state; }
    bool hasPendingChanges() const { return m_state == State::Edit || m_state == State::Insert; }

    // Rows and columns.
    int rowCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    int currentRow() const { return m_current; } // -1 when empty
    void setCurrentRow(int row);                  // posts pending changes first
    const QStringList &columns() const { return m_columns; }
    int columnIndex(const QString &name) const;   // without regard to case; -1 when missing
    bool isReadOnly(const QString &column) const;

    // Values of the current row (with its pending changes) and of any row.
    QVariant value(const QString &column) const;
    QVariant value(int row, const QString &column) const;
    QVariant key() const { return value(m_def.key); }
    bool isModified(const QString &column) const; // assigned since edit or insert began
    bool isModified() const;                      // any column

    // Assigning in browse state starts an edit (an insert on an empty dataset).
    void setValue(const QString &column, const QVariant &value);

    // Browse -> Edit on the current row; on an empty dataset the first edit becomes an insert.
    void edit();
    // Each edit first reads the current row again from the server, so that a value another user
    // changed meanwhile is what the edit starts from; a row deleted meanwhile raises DatasetError.
    void setRefreshBeforeEdit(bool on) { m_refreshBeforeEdit = on; }
    // A new row after the last one, with the definition's defaults, the filter value (a detail: the
    // master's key) and the after-insert handler's values.
    void insert();
    void setAfterInsert(std::function<void(EditableDataset &)> handler) { m_afterInsert = std::move(handler); }
    // Runs at the start of every post, whatever asks for it (a move to another row, a refresh, a
    // navigator button), before the statement is built: it may still assign values of the row.
    void setBeforePost(std::function<void(EditableDataset &)> handler) { m_beforePost = std::move(handler); }

    // Writes the pending row. A statement the server refuses raises its PgError and leaves values,
    // modified flags and state as they were. With a hook the statement and the hook share one
    // transaction (a savepoint inside an open one).
    void post(const PostHook &hook = PostHook());
    void cancel();          // drops the pending changes; an inserted row goes away
    void deleteCurrent();   // DELETE ... WHERE key = $n; a row being inserted is only cancelled

Q_SIGNALS:
    void stateChanged(dataset::EditableDataset::State state);
    void currentRowChanged(int row);
    void valueChanged(int row, const QString &column);
    void rowsReset(); // opened, closed, refreshed, or a row inserted or removed
    // The server has the row now (after the post's statement, back in browse state), or has deleted it.
    void posted(int row, bool inserted);
    void deleted();

private:
    struct Row
    {
        QVariantList values;
    };
    QString qualifiedTable() const;
    QString qi(const QString &name) const;
    int requireColumn(const QString &name) const;
    void setState(State s);
    void readRows(const QVariant &keepKey);
    void applyReturned(const pg::PgResult &r, int row);
    QString rowsSelect() const; // the rows' query, its columns as d.<column>
    void rereadCurrent();
    QVariant writeValue(int col, const QVariant &v) const;
    void masterRowChanged();
    void notifyDetails();
    void addDetail(EditableDataset *d);
    void removeDetail(EditableDataset *d);

    pg::PgConnection &m_conn;
    DatasetDef m_def;
    State m_state = State::Inactive;
    QVariant m_filterValue;
    EditableDataset *m_master = nullptr;
    QString m_masterColumn;
    std::vector<EditableDataset *> m_details;

    QStringList m_columns;
    std::vector<unsigned int> m_types; // column type OIDs
    std::vector<Row> m_rows;
    int m_current = -1;

    // Pending row: values at edit start, assigned columns, the row shown before an insert.
    QVariantList m_original;
    std::vector<bool> m_modified;
    int m_beforeInsert = -1;
    bool m_refreshBeforeEdit = false;
    bool m_notifyingInsert = false; // details hear of a row this master has just inserted
    std::function<void(EditableDataset &)> m_afterInsert;
    std::function<void(EditableDataset &)> m_beforePost;
};

} // namespace dataset
