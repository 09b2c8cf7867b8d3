#pragma once
// A plain table model over an editable dataset, for the record windows until the grid edits the
// editable dataset itself: chosen columns with captions, lookup columns shown by name, edits
// written into the dataset's current row, and a bound line edit or check box for single fields.

#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

#include <functional>

class QCheckBox;
class QComboBox;
class QCloseEvent;
class QLineEdit;
class QPlainTextEdit;
class QTableView;

struct DatasetColumn
{
    QString name;
    QString caption;
    QHash<qint64, QString> lookup; // key -> text shown; empty: the value itself
    bool readOnly = false;
    QString nullText; // shown for Null
};

class DatasetTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    DatasetTableModel(dataset::EditableDataset &ds, QList<DatasetColumn> columns, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    dataset::EditableDataset &dataset() const { return m_ds; }
    // Lookups are read with their tab: given once they are open.
    void setLookup(const QString &column, const QHash<qint64, QString> &lookup);
    // Rows drawn in the error style (a link whose shares are missing).
    void setErrorRow(std::function<bool(int row)> isError) { m_errorRow = std::move(isError); }

    // A table view on the model that follows the dataset's current row both ways.
    static QTableView *makeView(DatasetTableModel *model, QWidget *parent);

private:
    dataset::EditableDataset &m_ds;
    QList<DatasetColumn> m_columns;
    std::function<bool(int row)> m_errorRow;
};

// Editors bound to a column of a dataset's current row: they show its value and write what is typed.
void bindField(QLineEdit *editor, dataset::EditableDataset &ds, const QString &column);
void bindField(QCheckBox *editor, dataset::EditableDataset &ds, const QString &column);
void bindField(QPlainTextEdit *editor, dataset::EditableDataset &ds, const QString &column);
// A lookup: the rows of a query (key, then the texts shown, joined), an empty first choice for Null.
class TPgQuery;
void bindField(QComboBox *editor, dataset::EditableDataset &ds, const QString &column, const TPgQuery &lookup,
               int textColumns = 1);

// Key -> text of the first two columns of a query's rows.
QHash<qint64, QString> lookupOf(const TPgQuery &q, int keyColumn = 0, int textColumn = 1);

// The close questions asked in a confirmation box (Yes, No, Cancel), after before() has shown what
// the question is about (its tab).
dataset::CloseAnswerSource closeAnswersFromMessages(std::function<void(const dataset::CloseQuestion &)> before = {});

// A record window's close event: unless the window closes itself (closing), it comes to the front
// and ask() (its close questions) decides; false keeps it open.
void recordWindowClose(QWidget *window, QCloseEvent *event, bool closing, const std::function<bool()> &ask);

// A record window's size and position in the registry under RegistryStorageRoot + "\\" + its object
// name: the frame it is shown in (its child-window frame in the main window) is placed as stored
// when first shown, and stored when the window closes.
void restoreWindowPlacement(QWidget *window);
void storeWindowPlacement(QWidget *window);
