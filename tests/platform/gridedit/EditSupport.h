#pragma once
// Drives a cell edit the way a view does: the delegate makes the cell's editor, loads the value,
// the test acts on the editor, the delegate hands the value to the model.

#include "platform/grid/GridEditors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <functional>
#include <memory>

namespace editsupport {

// Types text into a widget as key presses (a line edit sees textEdited).
inline void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

inline void pressKey(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
}

// Returns the editor's class name ("" when the cell is ticked in place, without an editor).
inline QString editCell(QAbstractItemModel *model, const QModelIndex &index, const std::function<void(QWidget *)> &act)
{
    QWidget parent;
    grid::EditDelegate delegate;
    QStyleOptionViewItem opt;
    QWidget *editor = delegate.createEditor(&parent, opt, index);
    if (!editor)
        return QString();
    delegate.setEditorData(editor, index);
    act(editor);
    delegate.setModelData(editor, model, index);
    return QString::fromLatin1(editor->metaObject()->className());
}

template <class T> T *as(QWidget *w)
{
    T *t = qobject_cast<T *>(w);
    if (!t)
        throw std::runtime_error(std::string("editor is a ") + w->metaObject()->className());
    return t;
}

} // namespace editsupport
