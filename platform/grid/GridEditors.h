#pragma once
// The in-cell editors of editable grids and of the property editor, the delegate that picks them per
// cell (EditorSource tells which), and the table view that edits an EditModel.

#include "platform/grid/GridEditing.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableView>

#include <limits>

class QAction;
class QCompleter;

namespace grid {

class LookupPopupModel;

// A lookup: the cell shows the chosen row's display text; typing offers, in a drop-down with the
// list's columns, the rows whose display text contains what was typed, without regard to case.
// Ctrl+Delete (clearKey()) clears the value; so does emptying the text.
class LookupEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit LookupEdit(std::shared_ptr<LookupList> list, QWidget *parent = nullptr);

    static QKeySequence clearKey() { return QKeySequence(Qt::CTRL | Qt::Key_Delete); }

    // The chosen key: the row picked in the drop-down, else the row whose display text is the text
    // (any case), else the only row the text matches; otherwise the value it was given. Null for "".
    QVariant value() const;
    void setValue(const QVariant &key);
    void clearValue();
    // Lookup rows the drop-down offers for the text typed so far.
    QList<int> offeredRows() const;
    QCompleter *dropDown() const { return m_completer; }
    QAction *dropDownButton() const { return m_dropDownButton; }
    const LookupList &list() const { return *m_list; }

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void typed(const QString &text);
    void openDropDown();
    std::shared_ptr<LookupList> m_list;
    LookupPopupModel *m_popupModel;
    QCompleter *m_completer;
    QAction *m_dropDownButton;
    QVariant m_key;
};

// A percentage or an amount typed as decimal text ("1 234,56"); value() is the normalised exact text.
class DecimalEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DecimalEdit(int maxDecimals, QWidget *parent = nullptr);
    // Empty, a number with at most maxDecimals decimals, or the text it was given untouched.
    bool hasValidValue() const;
    // Null when empty; the normalised text; the value it was given while its text is untouched (a
    // stored value with more decimals than the editor takes is not refused when merely looked at).
    QVariant value() const;
    void setValue(const QVariant &v);
    // A typed number must lie in [minimum, maximum]; the value it was given is not judged.
    void setRange(double minimum, double maximum);
    bool isInRange() const;
    QString rangeText() const; // "1 et 100"

private:
    int m_maxDecimals;
    double m_minimum = -std::numeric_limits<double>::infinity(), m_maximum = std::numeric_limits<double>::infinity();
    QString m_loadedText;
    QVariant m_loaded;
};

// A date and time typed as "31/12/2026 23:59:58" (the seconds, or the time, may be left out).
class DateTimeEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DateTimeEdit(QWidget *parent = nullptr);
    // Empty, a date and time, or the text it was given untouched.
    bool hasValidValue() const;
    // Null when empty; the value it was given while its text is untouched (a stored time's
    // milliseconds, which the text does not show, are kept when merely looked at).
    QVariant value() const;
    void setValue(const QVariant &v);

private:
    QString m_loadedText;
    QVariant m_loaded;
};

class EditDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    // The value an editor holds, as the model takes it; false (with a message shown) when its text is
    // not a value of its kind.
    static bool editorValue(QWidget *editor, QVariant &value);
};

// A table view editing an EditModel: its delegate, editing on any key or double click, and the
// focused row following the model's current record both ways.
class EditGridView : public QTableView
{
    Q_OBJECT
public:
    explicit EditGridView(QWidget *parent = nullptr);
    void setEditModel(EditModel *model);
    EditModel *editModel() const { return m_model; }
    // Rows dragged to other windows: several selected rows, else the focused one.
    void setDragRows(bool on, bool multipleSelection);

protected:
    // Left, right, Tab, Home and End go on past the cells of skipped columns; with no other cell
    // that way the cursor stays.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    EditModel *m_model = nullptr;
    bool m_following = false;
};

} // namespace grid
