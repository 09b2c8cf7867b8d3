#pragma once
// Small pieces the record windows of the catalogue build their grids with.

#include "platform/dataset/EditableDataset.h"
#include "platform/grid/DatasetGrid.h"
#include "platform/grid/PropertyEditor.h"

#include <QString>

class QBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

#include <functional>
#include <initializer_list>
#include <utility>

namespace recordparts {

// A grid over a detail dataset, named (its view too) for tests and stored layouts, its columns as
// wide as their contents at creation.
grid::DatasetGrid *makeGrid(dataset::EditableDataset &ds, const QList<grid::EditColumn> &columns, const QString &name,
                            QWidget *parent);
// Columns as wide as their captions and values once rows and lookups are read, within bounds.
void fitColumns(grid::DatasetGrid *g);
void hideButtons(grid::DatasetGrid *g, std::initializer_list<int> buttons);
grid::EditColumn readOnly(grid::EditColumn c);
// The keys (values of column) of the grid's selected rows, else of the dataset's current row.
QList<qint64> selectedKeys(grid::DatasetGrid *g, dataset::EditableDataset &ds, const QString &column);
// The Delete key on the grid's rows (not while a cell is being edited) runs action, the window's own
// question and deletion, in place of the navigator's.
void onDeleteKey(grid::DatasetGrid *g, std::function<void()> action);
// A property editor of one row high over the given rows of the dataset's current row (the name edit
// at the top of a record window, a check box above a group).
grid::PropertyEditor *oneLineEditor(dataset::EditableDataset &ds, const grid::EditColumn &column, const QString &name,
                                    QWidget *parent, int headerWidth = 128);
// The bottom row of a record window, added to top: the key label (named keyName; none when empty),
// then the buttons save-without-closing (saveCaption), "Annuler" and "Valider" (the default button).
struct RecordButtons
{
    QLabel *key = nullptr;
    QPushButton *save = nullptr, *cancel = nullptr, *ok = nullptr;
};
RecordButtons addRecordButtons(QWidget *window, QBoxLayout *top, const QString &keyName, const QString &saveCaption);
// A double click on a row of a grid over ds opens the record window of key (OpenRecordWindow) on the
// row's value of column.
void opensRecordOnDoubleClick(grid::DatasetGrid *g, dataset::EditableDataset &ds, const QString &key,
                              const QString &column);
// Of a grid over ds, only the rows whose column equals value show; a Null value shows every row.
void showOnlyRows(grid::DatasetGrid *g, const dataset::EditableDataset &ds, const QString &column, const QVariant &value);
// A grid's rows filtered by a caller to those whose column equals a value (the statements' error list
// shows one sale), the filter's caption above the grid while one is set.
class RowFilter
{
public:
    explicit RowFilter(QString column) : m_column(std::move(column)) {}
    // The caption's label, hidden until a filter is set, added to layout.
    void addCaption(QBoxLayout *layout, QWidget *parent);
    // A Null value ends the filter.
    void set(const QVariant &value, const QString &caption);
    // Hides the other rows of the grid over ds (again each time its rows are read); the footer's
    // totals become those of the rows shown.
    void apply(grid::DatasetGrid *g, const dataset::EditableDataset &ds) const;

private:
    QString m_column;
    QLabel *m_caption = nullptr;
    QVariant m_value;
};
// The closing buttons of a record window: ok closes it once save() has succeeded, cancel closes it
// after undo(). Both set closing first, so that the window's close event asks no more questions.
void connectCloseButtons(QWidget *window, QPushButton *ok, QPushButton *cancel, bool &closing,
                         std::function<bool()> save, std::function<void()> undo);
// On the window's first show (placed still false), its place and size are restored and kept from
// then on under its name (name, when given, in place of the window's object name); true that first
// time only.
bool placeOnFirstShow(QWidget *window, bool &placed, const QString &name = QString());
// The registry key of that placement.
QString placementKey(const QWidget *window, const QString &name = QString());
// Stores a shown window's placement now: a dialog ended by accept or reject gets a close event that
// QDialog keeps from its event filters, so the tracking never sees it and the dialog's done() calls this.
void storePlacement(QWidget *window, const QString &name = QString());
// The windows' captions and column names, written in UTF-8.
QString s(const char *text);
// Runs a window's action; a failure ends in the error box.
void run(const std::function<void()> &action);

} // namespace recordparts
