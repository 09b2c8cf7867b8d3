/*
 * Shows modal boxes over the active window and turns the user's answer into the program's own
 * result codes. messageDlg uses one table both to choose the buttons and to translate the click;
 * inputQuery hands text back only on acceptance. Neither keeps state between calls, so one shared
 * instance serves.
 */
#include "platform/ui/WidgetMessages.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace ui {

WidgetMessages &widgetMessages()
{
    static WidgetMessages instance;
    return instance;
}

int WidgetMessages::messageDlg(const QString &text, MsgType type, int buttons, const QString &caption)
{
    QMessageBox box(QApplication::activeWindow());
    switch (type) {
    case MsgType::Information: box.setIcon(QMessageBox::Information); break;
    case MsgType::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgType::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgType::Confirmation: box.setIcon(QMessageBox::Question); break;
    case MsgType::Custom: break;
    }
    box.setWindowTitle(caption.isEmpty() ? QApplication::applicationDisplayName() : caption);
    box.setText(text);
    struct Map { int button; QMessageBox::StandardButton sb; int result; };
    // For mbYes | mbNo the first loop below adds Yes and No; a click on No then matches the second
    // row and returns mrNo.
    static const Map map[] = {
        {mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
        {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
        {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
        {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbAll, QMessageBox::YesToAll, mrAll},
    };
    QMessageBox::StandardButtons sbs;
    for (const Map &m : map)
        if (buttons & m.button)
            sbs |= m.sb;
    // Flags that match no row, such as 0, still give a box that can be answered.
    if (!sbs)
        sbs = QMessageBox::Ok;
    box.setStandardButtons(sbs);
    const int r = box.exec();
    for (const Map &m : map)
        if (r == m.sb)
            return m.result;
    return (buttons & mbCancel) ? mrCancel : mrNone;
}

bool WidgetMessages::inputQuery(const QString &caption, const QString &prompt, QString &value, bool password)
{
    bool ok = false;
    const QString v = QInputDialog::getText(QApplication::activeWindow(), caption, prompt,
                                            password ? QLineEdit::Password : QLineEdit::Normal, value, &ok);
    // On cancel the caller's value stays as it was.
    if (ok)
        value = v;
    return ok;
}

} // namespace ui
