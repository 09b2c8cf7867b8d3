/*
 * Puts close questions into message boxes, settles a window's close event, keeps a memo and one
 * dataset column in step, and turns drags over a widget into calls of a handler. Dataset signals
 * refresh the memo through show() and typing goes back through setValue(); m_showing and text
 * comparisons stop the two directions from feeding each other. For drops, eventFilter() asks
 * accepts() during the drag and again on release, then drop() decodes the rows and runs the
 * handler while SuspendedDisplay holds back painting.
 */
#include "platform/grid/RecordWindow.h"

#include "platform/error/Error.h"
#include "platform/messages/Messages.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

namespace grid {

dataset::CloseAnswerSource closeAnswersFromMessages(std::function<void(const dataset::CloseQuestion &)> before)
{
    return [before](const dataset::CloseQuestion &q) {
        if (before)
            before(q);
        // A result other than Yes or No counts as Cancel. With no interface installed the box
        // takes its default, which for these three buttons is Yes.
        switch (ui::MessageDlg(q.question, ui::MsgType::Confirmation, ui::mbYesNoCancel)) {
        case ui::mrYes: return dataset::CloseAnswer::Yes;
        case ui::mrNo: return dataset::CloseAnswer::No;
        default: return dataset::CloseAnswer::Cancel;
        }
    };
}

void recordWindowClose(QWidget *window, QCloseEvent *event, bool closing, const std::function<bool()> &ask)
{
    if (!closing) {
        window->raise();
        if (!ask()) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

// --- memo ------------------------------------------------------------------------------------------------

DatasetMemo::DatasetMemo(dataset::EditableDataset &ds, const QString &column, QWidget *parent)
    : QPlainTextEdit(parent), m_ds(ds), m_column(column)
{
    using dataset::EditableDataset;
    connect(&m_ds, &EditableDataset::rowsReset, this, &DatasetMemo::show);
    connect(&m_ds, &EditableDataset::currentRowChanged, this, &DatasetMemo::show);
    connect(&m_ds, &EditableDataset::stateChanged, this, &DatasetMemo::show);
    // An empty column name in the signal is taken as concerning this memo's column too.
    connect(&m_ds, &EditableDataset::valueChanged, this, [this](int, const QString &c) {
        if (c.isEmpty() || c.compare(m_column, Qt::CaseInsensitive) == 0)
            show();
    });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // Text put in by show() must not be written back, since setValue() would start an edit the
        // user never made.
        if (m_showing || !m_ds.isOpen())
            return;
        const QString t = toPlainText();
        // Without a current row the stored text counts as empty, so an empty memo writes nothing
        // while a first typed letter goes to setValue().
        const QVariant now = m_ds.currentRow() >= 0 ? m_ds.value(m_column) : QVariant();
        if (t == now.toString())
            return;
        try {
            // A cleared memo stores null, not an empty string.
            m_ds.setValue(m_column, t.isEmpty() ? QVariant() : QVariant(t));
        } catch (const std::exception &e) {
            ui::ShowError(tarsel::errorText(e));
        }
    });
    show();
}

void DatasetMemo::show()
{
    const QString t = m_ds.isOpen() && m_ds.currentRow() >= 0 ? m_ds.value(m_column).toString() : QString();
    // setPlainText() resets the cursor and the undo history, so text that already matches, as
    // after the user's own typing, is left alone.
    if (t == toPlainText())
        return;
    // textChanged is emitted inside setPlainText(), so the flag needs to be up just for that call.
    m_showing = true;
    setPlainText(t);
    m_showing = false;
}

// --- drops -----------------------------------------------------------------------------------------------

namespace {

// Display suspended for the scope, restored also when an exception leaves it.
class SuspendedDisplay
{
public:
    explicit SuspendedDisplay(const QList<QPointer<QWidget>> &widgets)
    {
        // Widgets whose updates are already off are not recorded, so the destructor leaves them
        // off for whoever turned them off. A widget listed twice is recorded once.
        for (const QPointer<QWidget> &w : widgets)
            if (w && w->updatesEnabled()) {
                w->setUpdatesEnabled(false);
                m_widgets << w;
            }
    }
    ~SuspendedDisplay()
    {
        // The QPointer is null if the handler destroyed the widget meanwhile.
        for (const QPointer<QWidget> &w : m_widgets)
            if (w)
                w->setUpdatesEnabled(true);
    }
    SuspendedDisplay(const SuspendedDisplay &) = delete;
    SuspendedDisplay &operator=(const SuspendedDisplay &) = delete;

private:
    QList<QPointer<QWidget>> m_widgets;
};

} // namespace

GridDropTarget::GridDropTarget(QWidget *target, QStringList keys, Accept accepts, Handle handle)
    : QObject(target), m_keys(std::move(keys)), m_accepts(std::move(accepts)), m_handle(std::move(handle))
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

void GridDropTarget::setSuspended(const QList<QWidget *> &widgets)
{
    m_suspended.clear();
    for (QWidget *w : widgets)
        m_suspended << QPointer<QWidget>(w);
}

bool GridDropTarget::accepts(const QMimeData *mime) const
{
    if (!hasGridRows(mime))
        return false;
    try {
        const GridDrop d = decodeGridDrop(mime);
        // An empty m_accepts takes whatever carries one of the keys.
        return !d.firstColumn(m_keys).isEmpty() && (!m_accepts || m_accepts(d));
    } catch (const GridDropError &) {
        return false; // rows that cannot be read are simply not taken
    }
}

void GridDropTarget::drop(const QMimeData *mime, bool ctrl)
{
    SuspendedDisplay suspended(m_suspended);
    try {
        // Decoding sits inside the try as well, so its failure is shown in the same way as the
        // handler's.
        m_handle(decodeGridDrop(mime), ctrl);
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
}

bool GridDropTarget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
        auto *e = static_cast<QDragMoveEvent *>(event);
        if (accepts(e->mimeData()))
            e->acceptProposedAction();
        else
            e->ignore();
        // Returning true keeps the event from the target's own drag handling, also when the drag
        // is refused.
        return true;
    }
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        // The Ctrl key as it is when the button is released, not as the drag began.
        const bool ctrl = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
        if (accepts(e->mimeData())) {
            e->acceptProposedAction();
            drop(e->mimeData(), ctrl);
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace grid
