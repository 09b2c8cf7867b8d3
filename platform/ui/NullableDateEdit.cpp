/*
 * Stores "no date" as the edit's minimum date, which is shown as a blank. setValue() and value()
 * translate between that minimum and a null QDate, and the key handler goes through the same pair.
 */
#include "platform/ui/NullableDateEdit.h"

#include <QKeyEvent>

namespace ui {

namespace {
const QDate NullDate(1752, 9, 14); // the edit's minimum stands for "no date"
}

TNullableDateEdit::TNullableDateEdit(QWidget *parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    setMinimumDate(NullDate);
    setSpecialValueText(QStringLiteral(" "));
    setValue(QDate());
}

QDate TNullableDateEdit::value() const
{
    return date() == minimumDate() ? QDate() : date();
}

void TNullableDateEdit::setValue(const QDate &d)
{
    // A date on or before the minimum also empties the edit.
    setDate(d.isValid() && d > minimumDate() ? d : minimumDate());
}

void TNullableDateEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        setValue(QDate());
        event->accept();
        return;
    }
    // The digit still reaches the base class below, so it edits today's date.
    if (date() == minimumDate() && !event->text().isEmpty() && event->text()[0].isDigit())
        setDate(QDate::currentDate()); // typing into an empty edit starts from today
    QDateEdit::keyPressEvent(event);
}

} // namespace ui
