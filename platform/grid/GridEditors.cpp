/*
 * Carries a cell's value from the model into an editor widget and back, and keeps the focused row
 * and the model's current record in step. The delegate asks the index's model, as an EditorSource,
 * which widget a cell needs, loads it from the edit role, and on commit reads it back through
 * editorValue(), which can refuse the text with a message. Decimal and date-time editors remember
 * the text they were loaded with, so an untouched cell gives back its original value. The view
 * sets m_following around moves it makes itself, so that its row handler does not take them for
 * the user's.
 */
#include "platform/grid/GridEditors.h"

#include "platform/error/Error.h"
#include "platform/grid/GridData.h"
#include "platform/messages/Messages.h"
#include "platform/ui/NullableDateEdit.h"

#include <QAction>
#include <QCompleter>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSpinBox>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

namespace grid {

// --- lookup ------------------------------------------------------------------------------------------

class LookupPopupModel : public QAbstractTableModel
{
public:
    // Columns are kept as list column indexes in shown order, so a popup column number and a list
    // column number are different things.
    explicit LookupPopupModel(const LookupList &list, QObject *parent) : QAbstractTableModel(parent), m_list(list)
    {
        for (const QString &c : list.shownColumns())
            m_cols << list.columnIndex(c);
        setRows(list.matching(QString()));
    }
    void setRows(const QList<int> &rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    const QList<int> &rows() const { return m_rows; }
    // A display column that is not among the shown ones gives -1, which becomes 0: the completer
    // then works on the first shown column.
    int displayPosition() const { return std::max(0, int(m_cols.indexOf(m_list.displayColumn()))); }

    int rowCount(const QModelIndex &p = QModelIndex()) const override { return p.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &p = QModelIndex()) const override { return p.isValid() ? 0 : int(m_cols.size()); }
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (!i.isValid())
            return QVariant();
        const int r = m_rows[i.row()];
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return m_list.value(r, m_cols[i.column()]).toString();
        // The list's own row number, the same for each column. The popup's positions change with
        // the filter: when rows 4 and 9 match, popup row 1 answers 9, and the activated handler
        // needs that 9 to find the key.
        if (role == Qt::UserRole)
            return r;
        return QVariant();
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        // Captions go by shown position, not by list column. A list with fewer captions than
        // columns leaves the remaining headers without text.
        if (o == Qt::Horizontal && role == Qt::DisplayRole && s < m_list.captions.size())
            return m_list.captions[s];
        return QVariant();
    }

private:
    // A reference, not a copy: the LookupEdit that creates this model holds the list through its
    // shared pointer.
    const LookupList &m_list;
    QList<int> m_cols;
    QList<int> m_rows;
};

namespace {

// The arrow the style draws on its combo boxes, so the button reads as the date edits' arrows do.
QIcon dropDownArrow(QWidget *w)
{
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QStyleOption opt;
    opt.initFrom(w);
    opt.rect = pm.rect();
    w->style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &opt, &p, w);
    return QIcon(pm);
}

} // namespace

// The completer serves only to show the popup and report the pick. Which rows it holds is decided
// by setRows(), called from typed(), the button, setValue() and clearValue(); its size is decided
// by openDropDown().
LookupEdit::LookupEdit(std::shared_ptr<LookupList> list, QWidget *parent) : QLineEdit(parent), m_list(std::move(list))
{
    m_popupModel = new LookupPopupModel(*m_list, this);
    m_completer = new QCompleter(this);
    m_completer->setModel(m_popupModel);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion); // the rows are filtered here
    m_completer->setCompletionColumn(m_popupModel->displayPosition());
    m_completer->setMaxVisibleItems(m_list->dropDownRows);
    auto *popup = new QTableView;
    popup->setSelectionBehavior(QAbstractItemView::SelectRows);
    popup->verticalHeader()->hide();
    popup->horizontalHeader()->setVisible(!m_list->captions.isEmpty());
    popup->setShowGrid(false);
    popup->setWordWrap(false);
    popup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One fixed height for each row, which openDropDown() multiplies by the row count to size the
    // popup.
    popup->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_completer->setPopup(popup);
    // Not the line edit's own completer: that one would reopen the drop-down at the cell's width.
    m_completer->setWidget(this);
    // The key is stored along with the text, so value() can tell two rows with the same display
    // text apart. setText() does not emit textEdited, so a pick neither filters again nor reopens
    // the drop-down.
    connect(m_completer, QOverload<const QModelIndex &>::of(&QCompleter::activated), this, [this](const QModelIndex &i) {
        const int r = i.data(Qt::UserRole).toInt();
        m_key = m_list->key(r);
        setText(m_list->display(r));
    });
    connect(this, &QLineEdit::textEdited, this, &LookupEdit::typed);
    // The drop-down button offers every row, whatever the text.
    m_dropDownButton = addAction(dropDownArrow(this), QLineEdit::TrailingPosition);
    m_dropDownButton->setToolTip(QStringLiteral("Liste"));
    connect(m_dropDownButton, &QAction::triggered, this, [this] {
        m_popupModel->setRows(m_list->matching(QString()));
        openDropDown();
    });
}

void LookupEdit::typed(const QString &text)
{
    m_popupModel->setRows(m_list->matching(text));
    // Only emptying the text drops the key at once. Other text leaves it in place, and value()
    // decides later whether it still applies.
    if (text.isEmpty())
        m_key = QVariant();
    openDropDown();
}

void LookupEdit::openDropDown()
{
    // As wide as its columns need, at least as wide as the cell.
    auto *popup = static_cast<QTableView *>(m_completer->popup());
    // Starts from both frame edges and the vertical scroll bar, counted even when no bar is
    // needed, so that a bar does not cover the last column.
    int w = 2 * popup->frameWidth() + popup->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < m_popupModel->columnCount(); ++c) {
        // The cast is needed because QTableView makes sizeHintForColumn() protected while the base
        // class has it public. The wider of contents and header wins: contents of 90 and a header
        // of 60 give 98 with the margin.
        const int cw = std::max(static_cast<QAbstractItemView *>(popup)->sizeHintForColumn(c), popup->horizontalHeader()->sectionSizeHint(c)) + 8;
        popup->setColumnWidth(c, cw);
        w += cw;
    }
    // The completer sets its own popup geometry in complete(), so the final resize has to come
    // after that call.
    w = std::max(w, width());
    m_completer->complete(QRect(0, 0, w, height()));
    // Room for the header and the rows (the completer counts rows only).
    const int rows = std::min(m_popupModel->rowCount(), m_list->dropDownRows);
    const int header = popup->horizontalHeader()->isVisible() ? popup->horizontalHeader()->sizeHint().height() : 0;
    // The height is capped by dropDownRows and never less than one row: with a limit of 8, 20
    // matches give 8 rows, 3 give 3 and none gives 1.
    popup->resize(w, 2 * popup->frameWidth() + header + std::max(1, rows) * popup->verticalHeader()->defaultSectionSize());
}

QList<int> LookupEdit::offeredRows() const
{
    return m_popupModel->rows();
}

// Goes from the surest reading of the text to the loosest and stops at the first that fits.
// Nothing is stored, so asking twice gives the same answer.
QVariant LookupEdit::value() const
{
    const QString t = text().trimmed();
    if (t.isEmpty())
        return QVariant();
    // The held key comes first: with two rows displayed alike, the search below would return the
    // first one even if the second was picked.
    if (m_list->rowOfKey(m_key) >= 0 && m_list->displayOfKey(m_key).compare(t, Qt::CaseInsensitive) == 0)
        return m_key;
    // Equality is tried before containment. With "Nord" and "Nord-Est" in the list, "nord" is
    // contained in both but equals just one.
    for (int r = 0; r < m_list->rowCount(); ++r)
        if (m_list->display(r).compare(t, Qt::CaseInsensitive) == 0)
            return m_list->key(r);
    const QList<int> rows = m_list->matching(t);
    if (rows.size() == 1)
        return m_list->key(rows.first());
    // Text that fits no row, or several without equalling one, is not refused: the key last set or
    // picked stands, which may be null.
    return m_key;
}

void LookupEdit::setValue(const QVariant &key)
{
    // A key the list does not hold becomes null, so m_key is either null or a key found in the
    // list when it was set.
    m_key = m_list->rowOfKey(key) >= 0 ? key : QVariant();
    setText(m_list->displayOfKey(m_key));
    // setText() does not go through typed(), so the rows left from earlier typing have to be reset
    // here. clearValue() does the same for the same reason.
    m_popupModel->setRows(m_list->matching(QString()));
}

void LookupEdit::clearValue()
{
    m_key = QVariant();
    clear();
    m_popupModel->setRows(m_list->matching(QString()));
}

void LookupEdit::keyPressEvent(QKeyEvent *e)
{
    // Checked before the base class, where Ctrl+Delete is a usual shortcut for deleting to the end
    // of a word and would leave the rest of the text.
    if (QKeySequence(e->keyCombination()) == clearKey()) {
        clearValue();
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// --- decimals ----------------------------------------------------------------------------------------------

DecimalEdit::DecimalEdit(int maxDecimals, QWidget *parent) : QLineEdit(parent), m_maxDecimals(maxDecimals)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Limits what can be typed, not what is valid: a sign, digits with plain or no-break spaces,
    // one comma or point, and a percent sign. "1 234,56 %" passes and "1,2,3" does not, but a lone
    // "-" or too many decimals get through and are left to hasValidValue(). Text put in by
    // setText() is not held back by it.
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^\\s*[-+]?[0-9\\s\\x{00A0}\\x{202F}]*([.,][0-9]*)?\\s*%?\\s*$")), this));
}

bool DecimalEdit::hasValidValue() const
{
    if (text() == m_loadedText)
        return true;
    QString t = text();
    // The percent sign is dropped without scaling: "12,5 %" is read as 12,5 and not as 0,125.
    t.remove(u'%');
    return t.trimmed().isEmpty() || normalizeDecimal(t, m_maxDecimals).has_value();
}

// Gives null for unreadable text as well as for empty text, so a caller that must tell them apart
// asks hasValidValue() first, as editorValue() does.
QVariant DecimalEdit::value() const
{
    if (text() == m_loadedText)
        return m_loaded;
    QString t = text();
    t.remove(u'%');
    if (t.trimmed().isEmpty())
        return QVariant();
    const auto n = normalizeDecimal(t, m_maxDecimals);
    return n ? QVariant(*n) : QVariant();
}

void DecimalEdit::setRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
}

// Both bounds are included and an empty field passes. Unreadable text passes too, since value()
// gives null for it, so this check means something only after hasValidValue().
bool DecimalEdit::isInRange() const
{
    if (text() == m_loadedText)
        return true;
    const QVariant v = value();
    return v.isNull() || (v.toDouble() >= m_minimum && v.toDouble() <= m_maximum);
}

QString DecimalEdit::rangeText() const
{
    return QStringLiteral("%1 et %2").arg(QLocale::c().toString(m_minimum), QLocale::c().toString(m_maximum));
}

void DecimalEdit::setValue(const QVariant &v)
{
    // The original variant is kept beside the text shown for it. The other methods compare the
    // current text with m_loadedText to know whether the user changed anything; typing a change
    // and then undoing it by hand counts as untouched.
    m_loaded = v;
    if (v.isNull() || !v.isValid()) {
        clear();
        m_loadedText = text();
        return;
    }
    // Numeric text as stored ("1234.5600"), a float column's double by its shortest exact form.
    const QString stored = v.typeId() == QMetaType::QString ? v.toString()
                                                            : QLocale::c().toString(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    // The limit of 1000 decimals is far above what an editor takes, so a long stored value is
    // shown rather than refused. Text that cannot be read as a number is shown trimmed, as it is.
    QString s = normalizeDecimal(stored, 1000).value_or(stored.trimmed());
    s.replace(u'.', u',');
    setText(s);
    // Read back from the widget rather than taken from s, so the later comparisons are with what
    // the field really holds.
    m_loadedText = text();
}

DateTimeEdit::DateTimeEdit(QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("jj/mm/aaaa hh:mm:ss"));
}

bool DateTimeEdit::hasValidValue() const
{
    return text() == m_loadedText || text().trimmed().isEmpty() || parseDateTime(text()).isValid();
}

// Works as DecimalEdit::value() does: the loaded variant for untouched text, null for both empty
// and unreadable text, with hasValidValue() telling those two apart.
QVariant DateTimeEdit::value() const
{
    if (text() == m_loadedText)
        return m_loaded;
    const QDateTime dt = parseDateTime(text());
    return dt.isValid() ? QVariant(dt) : QVariant();
}

void DateTimeEdit::setValue(const QVariant &v)
{
    m_loaded = v.isValid() && !v.isNull() ? v : QVariant();
    const QDateTime dt = v.toDateTime();
    // A stored value that does not convert to a date and time is shown as its plain text, and
    // counts as valid as long as it is left alone.
    setText(m_loaded.isNull() ? QString() : dt.isValid() ? dt.toString(dateTimeFormat()) : v.toString());
    m_loadedText = text();
}

// --- delegate ----------------------------------------------------------------------------------------------

namespace {
// Null when the model is not an EditorSource, and also for an invalid index, which has no model.
// The delegate then falls back on the standard Qt behaviour.
const EditorSource *sourceOf(const QModelIndex &index)
{
    return dynamic_cast<const EditorSource *>(index.model());
}
} // namespace

QWidget *EditDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const EditorSource *src = sourceOf(index);
    const EditColumn *col = src ? src->editColumnAt(index) : nullptr;
    if (!col)
        return QStyledItemDelegate::createEditor(parent, option, index);
    QWidget *w = nullptr;
    // The kind is asked per cell, so cells of one column may get different editors, while limits
    // and lookup list come from the column.
    switch (src->editorKindAt(index)) {
    case EditorKind::Check:
        // With no widget returned, the view opens no editor.
        return nullptr; // ticked in place
    case EditorKind::Lookup:
        if (col->lookup)
            w = new LookupEdit(col->lookup, parent);
        else
            w = new QLineEdit(parent); // a lookup column without its list yet: the key as text
        break;
    case EditorKind::Date:
        w = new ui::TNullableDateEdit(parent);
        break;
    case EditorKind::DateTime:
        w = new DateTimeEdit(parent);
        break;
    case EditorKind::Spin: {
        auto *s = new QSpinBox(parent);
        s->setRange(col->minimum, col->maximum);
        s->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        w = s;
        break;
    }
    case EditorKind::Percent:
    case EditorKind::Amount:
    {
        auto *d = new DecimalEdit(col->maxDecimals, parent);
        // INT_MIN and INT_MAX together mean that no range was given. Passing them on would refuse
        // an amount such as 3 000 000 000, so the editor keeps its infinite bounds.
        if (col->minimum != INT_MIN || col->maximum != INT_MAX)
            d->setRange(col->minimum, col->maximum);
        w = d;
        break;
    }
    case EditorKind::Text: {
        auto *t = new QLineEdit(parent);
        if (col->maxLength > 0)
            t->setMaxLength(col->maxLength);
        w = t;
        break;
    }
    }
    // The editor lies over the painted cell, whose text would otherwise show through.
    w->setAutoFillBackground(true);
    return w;
}

void EditDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QVariant v = index.data(Qt::EditRole);
    // The order of the tests matters: the lookup, decimal and date-time editors are all
    // QLineEdits, so the plain QLineEdit test must come after them. editorValue() follows the same
    // order.
    if (auto *l = qobject_cast<LookupEdit *>(editor))
        l->setValue(v);
    else if (auto *d = qobject_cast<DecimalEdit *>(editor))
        d->setValue(v);
    else if (auto *dt = qobject_cast<DateTimeEdit *>(editor))
        dt->setValue(v);
    else if (auto *de = qobject_cast<ui::TNullableDateEdit *>(editor))
        de->setValue(v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate());
    else if (auto *s = qobject_cast<QSpinBox *>(editor))
        s->setValue(v.toInt());
    else if (auto *t = qobject_cast<QLineEdit *>(editor))
        t->setText(v.toString());
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

bool EditDelegate::editorValue(QWidget *editor, QVariant &value)
{
    if (auto *l = qobject_cast<LookupEdit *>(editor)) {
        value = l->value();
    } else if (auto *d = qobject_cast<DecimalEdit *>(editor)) {
        // Validity is tested before the range, because unreadable text reads as null and would
        // pass the range test.
        if (!d->hasValidValue()) {
            ui::ShowError(QStringLiteral("« %1 » n'est pas un nombre valide").arg(d->text()));
            return false;
        }
        if (!d->isInRange()) {
            ui::ShowError(QStringLiteral("« %1 » n'est pas compris entre %2").arg(d->text(), d->rangeText()));
            return false;
        }
        value = d->value();
    } else if (auto *dt = qobject_cast<DateTimeEdit *>(editor)) {
        if (!dt->hasValidValue()) {
            ui::ShowError(QStringLiteral("« %1 » n'est pas une date et heure valide").arg(dt->text()));
            return false;
        }
        value = dt->value();
    } else if (auto *de = qobject_cast<ui::TNullableDateEdit *>(editor)) {
        // An invalid date is turned into a null variant, so an empty date compares as null with
        // the stored value in setModelData().
        value = de->value().isValid() ? QVariant(de->value()) : QVariant();
    } else if (auto *s = qobject_cast<QSpinBox *>(editor)) {
        // Takes in text still being typed; otherwise value() could return the number from before.
        s->interpretText();
        value = s->value();
    } else if (auto *t = qobject_cast<QLineEdit *>(editor)) {
        value = t->text();
    } else {
        return false;
    }
    return true;
}

void EditDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (!sourceOf(index)) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    QVariant v;
    // A refused value leaves the model as it was; editorValue() has already told the user.
    if (!editorValue(editor, v))
        return;
    const QVariant before = index.data(Qt::EditRole);
    // Being null is compared separately, so a change between null and a value that compares equal
    // to it is still written.
    if (v == before && v.isNull() == before.isNull())
        return; // an editor closed without a change starts no edit
    model->setData(index, v, Qt::EditRole);
}

// --- view --------------------------------------------------------------------------------------------------

EditGridView::EditGridView(QWidget *parent) : QTableView(parent)
{
    setItemDelegate(new EditDelegate(this));
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
}

void EditGridView::setDragRows(bool on, bool multipleSelection)
{
    // Without dragging, the view goes back to single selection, whatever multipleSelection says.
    setSelectionMode(on && multipleSelection ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    setDragEnabled(on);
    setDragDropMode(on ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
    // When no model is set yet, the choice stays in the view's own drag and selection settings,
    // and setEditModel() passes it on from there.
    if (m_model)
        m_model->setDragEnabled(on, multipleSelection);
}

QModelIndex EditGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex next = QTableView::moveCursor(action, modifiers);
    // This reads m_model without a test, so the condition below must check the pointer before
    // calling it. Hidden columns are passed over like skipped ones.
    const auto skipped = [this](int row, int logical) {
        const EditColumn *c = m_model->editColumnAt(m_model->index(row, logical));
        return isColumnHidden(logical) || (c && c->skipped);
    };
    if (!m_model || !next.isValid() || !skipped(next.row(), next.column()))
        return next;
    int step = 0;
    switch (action) {
    // Home has landed on the first cell, so the search goes on to the right from there; End
    // searches to the left.
    case MoveRight: case MoveNext: case MoveHome: step = 1; break;
    case MoveLeft: case MovePrevious: case MoveEnd: step = -1; break;
    default: return next; // up and down keep the column
    }
    // Only Tab and Shift+Tab go on into the next or previous row; the other moves stop at the
    // row's edge.
    const bool wraps = action == MoveNext || action == MovePrevious;
    const int columns = m_model->columnCount(), rows = m_model->rowCount();
    // Steps follow the order on screen, which differs from the logical one once columns are moved.
    // With logical columns shown as 2, 1, 0 and column 1 skipped, going right from 2 lands on
    // visual 1, then moves to visual 2, which is column 0.
    int row = next.row(), visual = horizontalHeader()->visualIndex(next.column());
    // At most two rows' worth of steps, 10 for 5 columns, so the search ends even when each column
    // is skipped.
    for (int left = columns * 2; left > 0; --left) {
        visual += step;
        if (visual < 0 || visual >= columns) {
            row += step;
            if (!wraps || row < 0 || row >= rows)
                break;
            visual = step > 0 ? 0 : columns - 1;
        }
        const int logical = horizontalHeader()->logicalIndex(visual);
        if (!skipped(row, logical))
            return m_model->index(row, logical);
    }
    return currentIndex();
}

void EditGridView::setEditModel(EditModel *model)
{
    m_model = model;
    // setModel() gives the view a new selection model, so the connection to selectionModel() below
    // must come after it.
    setModel(model);
    if (dragEnabled())
        m_model->setDragEnabled(true, selectionMode() == QAbstractItemView::ExtendedSelection);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &cur) {
        // A group's caption or footer row is no record: the current record stays.
        if (m_following || !cur.isValid() || m_model->rowKind(cur.row()) != EditModel::RecordRow ||
            m_model->recordOfRow(cur.row()) == m_model->currentRecord())
            return;
        try {
            // By now the view has already moved its focus. If posting fails, the record has not
            // followed, and the handler moves the focus back in the same column.
            m_model->setCurrentRecord(m_model->recordOfRow(cur.row())); // posts what the previous row had pending
        } catch (const std::exception &e) {
            ui::ShowError(tarsel::errorText(e));
            // The refused row stays the current one, and so does its focus.
            const int back = m_model->rowOfRecord(m_model->currentRecord());
            if (back >= 0) {
                m_following = true;
                setCurrentIndex(m_model->index(back, cur.column()));
                m_following = false;
            }
        }
    });
    // Queued: the record can change while an editor commits (the new-item row's insert), and moving
    // the focus then would close that editor under the view's feet.
    connect(model, &EditModel::currentRecordChanged, this, [this](int record) {
        // The row is looked up when the queued call arrives, not when the record changed, so it
        // may be gone or lie past the end by then.
        const int row = m_model->rowOfRecord(record);
        if (row < 0 || currentIndex().row() == row || row >= m_model->rowCount())
            return;
        m_following = true;
        // Without a current cell the column is -1, which becomes the first column.
        setCurrentIndex(m_model->index(row, std::max(0, currentIndex().column())));
        m_following = false;
    }, Qt::QueuedConnection);
    // Connected after setModel(), so the view's own reset runs first and the spans and focus set
    // here are not lost to it.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // A group's caption reads across the row.
        clearSpans();
        // Without grouping the loop does not run at all. A table of one column needs no span, and
        // Qt warns about a span of a single cell.
        for (int r = 0; m_model->groupColumn() >= 0 && r < m_model->rowCount(); ++r)
            if (m_model->rowKind(r) == EditModel::GroupCaptionRow && m_model->columnCount() > 1)
                setSpan(r, 0, 1, m_model->columnCount());
        // A reset leaves the view without a current cell, so the focus is put back on the model's
        // current record, in the first column.
        const int row = m_model->rowOfRecord(m_model->currentRecord());
        if (row >= 0) {
            m_following = true;
            setCurrentIndex(m_model->index(row, 0));
            m_following = false;
        }
    });
}

} // namespace grid
