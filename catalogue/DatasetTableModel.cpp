/*
 * Puts the rows of an EditableDataset on screen, either as a Qt table or as single editors bound
 * to one column. Nothing here keeps a copy of the rows: values are read from the dataset on
 * demand, user edits go back through setValue(), and the dataset's signals then refresh the views.
 * The dataset's current row is the shared state that ties a table and its bound editors together.
 * Models, views and editors hold the dataset by reference, so it must outlive them. The remaining
 * functions build lookups, ask close questions and keep window placement.
 */
#include "catalogue/DatasetTableModel.h"

#include "foundation/DataModule.h"
#include "foundation/Utils_Registry.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "platform/ui/WindowPlacement.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QColor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTableView>

using dataset::EditableDataset;

DatasetTableModel::DatasetTableModel(EditableDataset &ds, QList<DatasetColumn> columns, QObject *parent)
    : QAbstractTableModel(parent), m_ds(ds), m_columns(std::move(columns))
{
    connect(&m_ds, &EditableDataset::rowsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // The whole row is refreshed, not just the changed column, because the error background is
    // decided per row. The range check drops signals for rows the model does not show, such as -1.
    connect(&m_ds, &EditableDataset::valueChanged, this, [this](int row, const QString &) {
        if (row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
}

int DatasetTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent has no children: the table is flat, and Qt's item views expect 0 here.
    return parent.isValid() || !m_ds.isOpen() ? 0 : m_ds.rowCount();
}

int DatasetTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DatasetTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_ds.isOpen() || index.row() >= m_ds.rowCount())
        return QVariant();
    const DatasetColumn &c = m_columns[index.column()];
    // The current row is read through the same one-argument value() as the bound editors, so the
    // grid and an editor on the same column show the same value.
    const QVariant v = m_ds.currentRow() == index.row() ? m_ds.value(c.name) : m_ds.value(index.row(), c.name);
    if (role == Qt::EditRole)
        return v;
    // Colours are answered before the display role is singled out below. The error test is
    // optional and applies to every column of the row.
    if (role == Qt::BackgroundRole && m_errorRow && m_errorRow(index.row()))
        return QColor(255, 200, 200);
    if (role == Qt::ForegroundRole && v.isNull() && !c.nullText.isEmpty())
        return QColor(112, 112, 112);
    if (role != Qt::DisplayRole)
        return QVariant();
    if (v.isNull())
        return c.nullText.isEmpty() ? QVariant() : QVariant(c.nullText);
    // A key the lookup lacks is shown as its own text: with {3: "Paris"}, 3 reads "Paris" and 7
    // reads "7". This comes before the bool test, so a lookup column never reads Oui or Non.
    if (!c.lookup.isEmpty() && !v.isNull())
        return c.lookup.value(v.toLongLong(), v.toString());
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("Oui") : QStringLiteral("Non");
    return v;
}

QVariant DatasetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_columns.size())
        return m_columns[section].caption;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DatasetTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Either side can forbid editing: the column's own flag or the dataset's rule for that column
    // name.
    if (index.isValid() && !m_columns[index.column()].readOnly && !m_ds.isReadOnly(m_columns[index.column()].name))
        f |= Qt::ItemIsEditable;
    return f;
}

bool DatasetTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // setValue() takes no row and writes to the current one, so the edited row must become current
    // first. dataChanged is not emitted here; it follows from the valueChanged connection made in
    // the constructor.
    if (m_ds.currentRow() != index.row())
        m_ds.setCurrentRow(index.row());
    // Clearing a cell stores Null rather than an empty string, as the bound text editors do.
    const QVariant v = value.typeId() == QMetaType::QString && value.toString().isEmpty() ? QVariant() : value;
    m_ds.setValue(m_columns[index.column()].name, v);
    return true;
}

void DatasetTableModel::setLookup(const QString &column, const QHash<qint64, QString> &lookup)
{
    // The search does not stop at the first match, so a dataset column shown twice gets the lookup
    // in both places. Without rows there is no valid range to announce.
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name == column) {
            m_columns[i].lookup = lookup;
            if (rowCount() > 0)
                Q_EMIT dataChanged(index(0, i), index(rowCount() - 1, i));
        }
}

QTableView *DatasetTableModel::makeView(DatasetTableModel *model, QWidget *parent)
{
    auto *view = new QTableView(parent);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->setDefaultSectionSize(22);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->horizontalHeader()->setStretchLastSection(true);
    EditableDataset &ds = model->dataset();
    // This must come after setModel(), which gives the view a new selection model. The comparison
    // with the dataset's current row here, and with the view's current index below, stops the two
    // connections from calling each other endlessly.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view,
                     [&ds](const QModelIndex &cur) {
                         if (cur.isValid() && ds.isOpen() && cur.row() != ds.currentRow() && cur.row() < ds.rowCount())
                             ds.setCurrentRow(cur.row());
                     });
    QObject::connect(&ds, &EditableDataset::currentRowChanged, view, [view, model](int row) {
        if (row >= 0 && row < model->rowCount() && view->currentIndex().row() != row)
            view->setCurrentIndex(model->index(row, 0));
    });
    return view;
}

namespace {

// Calls show() on each signal that can alter what the editor displays, and once at the end for the
// first fill. The editor is the connection's context, so the connections end with it.
template <class W, class Show> void follow(W *editor, EditableDataset &ds, Show show)
{
    QObject::connect(&ds, &EditableDataset::rowsReset, editor, show);
    QObject::connect(&ds, &EditableDataset::currentRowChanged, editor, show);
    QObject::connect(&ds, &EditableDataset::valueChanged, editor, show);
    QObject::connect(&ds, &EditableDataset::stateChanged, editor, show);
    show();
}

QVariant currentValue(const EditableDataset &ds, const QString &column)
{
    return ds.isOpen() && ds.currentRow() >= 0 ? ds.value(column) : QVariant();
}

// Dates without a time read as dates; the server reads the ISO text back.
QString editText(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        // 2024-03-05 00:00:00 gives "2024-03-05", while 14:30 on that day gives "2024-03-05
        // 14:30:00".
        return dt.time() == QTime(0, 0) ? dt.date().toString(Qt::ISODate) : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    return v.toString();
}

} // namespace

void bindField(QLineEdit *editor, EditableDataset &ds, const QString &column)
{
    follow(editor, ds, [editor, &ds, column] {
        const QString text = editText(currentValue(ds, column));
        // Typing triggers this refresh too, through valueChanged. Setting an identical text again
        // would move the cursor to the end, hence the comparison.
        if (editor->text() != text)
            editor->setText(text);
    });
    // textEdited is emitted for user input but not for setText(), so a refresh never writes back
    // to the dataset.
    QObject::connect(editor, &QLineEdit::textEdited, editor, [&ds, column](const QString &t) {
        ds.setValue(column, t.isEmpty() ? QVariant() : QVariant(t));
    });
}

void bindField(QCheckBox *editor, EditableDataset &ds, const QString &column)
{
    // Null shows as unchecked. setChecked() does not emit clicked, so showing a row leaves its
    // value Null until the user clicks.
    follow(editor, ds, [editor, &ds, column] { editor->setChecked(currentValue(ds, column).toBool()); });
    QObject::connect(editor, &QCheckBox::clicked, editor, [&ds, column](bool on) { ds.setValue(column, on); });
}

void bindField(QPlainTextEdit *editor, EditableDataset &ds, const QString &column)
{
    follow(editor, ds, [editor, &ds, column] {
        const QString text = currentValue(ds, column).toString();
        if (editor->toPlainText() != text)
            editor->setPlainText(text);
    });
    // Unlike textEdited, textChanged also fires for setPlainText(). Comparing with the dataset
    // keeps a mere change of row from being recorded as an edit; Null and an empty text compare
    // equal here.
    QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [editor, &ds, column] {
        const QString t = editor->toPlainText();
        if (t != currentValue(ds, column).toString())
            ds.setValue(column, t.isEmpty() ? QVariant() : QVariant(t));
    });
}

void bindField(QComboBox *editor, EditableDataset &ds, const QString &column, const TPgQuery &lookup, int textColumns)
{
    editor->addItem(QString(), QVariant());
    if (lookup.Active()) {
        const pg::PgResult &r = lookup.result();
        // Column 0 is the key and texts start at column 1. With textColumns 2, (5, "A", "B") gives
        // "A - B" and (5, "A", "") gives just "A".
        for (int i = 0; i < r.rowCount(); ++i) {
            QStringList texts;
            for (int c = 1; c <= textColumns && c < r.columnCount(); ++c)
                if (!r.value(i, c).toString().isEmpty())
                    texts << r.value(i, c).toString();
            editor->addItem(texts.join(QStringLiteral(" - ")), r.value(i, 0));
        }
    }
    follow(editor, ds, [editor, &ds, column] {
        const QVariant v = currentValue(ds, column);
        // Null selects the empty entry at index 0. Other values are sought as a 64-bit number
        // first, then in their own type. An entry added for an unknown key stays in the list for
        // later rows.
        int at = v.isNull() ? 0 : editor->findData(v.toLongLong());
        if (at < 0)
            at = editor->findData(v);
        if (at < 0) { // a key the lookup does not hold: shown as it is
            editor->addItem(v.toString(), v);
            at = editor->count() - 1;
        }
        if (editor->currentIndex() != at)
            editor->setCurrentIndex(at);
    });
    // activated reports the user's choice and not setCurrentIndex(), so no loop arises. The first
    // entry carries an invalid QVariant, which writes Null.
    QObject::connect(editor, &QComboBox::activated, editor, [editor, &ds, column](int index) {
        ds.setValue(column, editor->itemData(index));
    });
}

QHash<qint64, QString> lookupOf(const TPgQuery &q, int keyColumn, int textColumn)
{
    // An inactive query gives an empty hash, which data() treats as no lookup at all. When a key
    // occurs twice, the later row wins.
    QHash<qint64, QString> out;
    if (!q.Active())
        return out;
    const pg::PgResult &r = q.result();
    for (int i = 0; i < r.rowCount(); ++i)
        out.insert(r.value(i, keyColumn).toLongLong(), r.value(i, textColumn).toString());
    return out;
}

dataset::CloseAnswerSource closeAnswersFromMessages(std::function<void(const dataset::CloseQuestion &)> before)
{
    return [before](const dataset::CloseQuestion &q) {
        if (before)
            before(q);
        switch (ui::MessageDlg(q.question, ui::MsgType::Confirmation, ui::mbYesNoCancel)) {
        case ui::mrYes: return dataset::CloseAnswer::Yes;
        case ui::mrNo: return dataset::CloseAnswer::No;
        // Any result other than Yes or No, such as dismissing the box, counts as Cancel.
        default: return dataset::CloseAnswer::Cancel;
        }
    };
}

void recordWindowClose(QWidget *window, QCloseEvent *event, bool closing, const std::function<bool()> &ask)
{
    // With closing set the question is skipped. Placement is stored only once the close is
    // certain, so a refused close writes nothing.
    if (!closing) {
        window->raise();
        if (!ask()) {
            event->ignore();
            return;
        }
    }
    storeWindowPlacement(window);
    event->accept();
}

namespace {

QString placementKey(const QWidget *window)
{
    // Storing and restoring share this key, so the object name must be set before either call and
    // stay the same. Windows with the same object name share one placement.
    return RegistryStorageRoot + QLatin1Char('\\') + window->objectName();
}

} // namespace

void restoreWindowPlacement(QWidget *window)
{
    ui::RestoreWindowPlacement(window, placementKey(window));
}

void storeWindowPlacement(QWidget *window)
{
    ui::StoreWindowPlacement(window, placementKey(window));
}
