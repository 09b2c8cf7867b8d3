#pragma once
// What every record window does the same way: its close questions asked in message boxes, its close
// event, a memo bound to a column of a dataset's current row, and the drop side of the grid rows
// format.

#include "platform/dataset/CloseQuestions.h"
#include "platform/dataset/EditableDataset.h"
#include "platform/grid/GridDrop.h"

#include <QList>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>

#include <functional>

class QCloseEvent;
class QWidget;

namespace grid {

// The close questions asked in a confirmation box (Yes, No, Cancel), after before() has shown what
// the question is about (its tab).
dataset::CloseAnswerSource closeAnswersFromMessages(std::function<void(const dataset::CloseQuestion &)> before = {});

// A record window's close event: unless the window closes itself (closing: its own buttons have
// decided), it comes to the front and ask() (its close questions) decides; false keeps it open.
void recordWindowClose(QWidget *window, QCloseEvent *event, bool closing, const std::function<bool()> &ask);

// A memo (several lines of text) showing a column of a dataset's current row and writing what is typed.
class DatasetMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    DatasetMemo(dataset::EditableDataset &ds, const QString &column, QWidget *parent = nullptr);

private:
    void show();
    dataset::EditableDataset &m_ds;
    QString m_column;
    bool m_showing = false;
};

// The drop side of rows dragged from any grid of the program (GridModel, EditModel): a widget takes
// the drag when the rows carry one of the expected key columns and accepts() says yes. On the drop,
// the Ctrl key is read as it is at that moment, the display of the given widgets is suspended while
// handle() runs and restored afterwards, also when it fails; its error ends at the user.
class GridDropTarget : public QObject
{
    Q_OBJECT
public:
    using Accept = std::function<bool(const GridDrop &)>;
    using Handle = std::function<void(const GridDrop &, bool ctrl)>;

    // Installs itself on target (and makes it accept drops).
    GridDropTarget(QWidget *target, QStringList keys, Accept accepts, Handle handle);

    // The widgets (grids) whose display the drop suspends.
    void setSuspended(const QList<QWidget *> &widgets);

    // The decision of a drag over the target, and the drop itself, without events (tests, other callers).
    bool accepts(const QMimeData *mime) const;
    void drop(const QMimeData *mime, bool ctrl);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStringList m_keys;
    Accept m_accepts;
    Handle m_handle;
    QList<QPointer<QWidget>> m_suspended;
};

} // namespace grid
