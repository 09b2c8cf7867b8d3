/*
 * Sends every message and input request through one replaceable handler. The free functions call
 * messages(), which picks the handler set by setMessages or else the widget one. WidgetMessages
 * opens Qt dialogs, while RecordingMessages logs each request and answers from prepared lists, so
 * code can run without a user.
 */
#include "platform/ui/Messages.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace ui {

static WidgetMessages g_widgetMessages;
// Not owned: whoever sets a handler must keep it alive until it is replaced.
static IMessages *g_messages = nullptr;

IMessages &messages()
{
    return g_messages ? *g_messages : g_widgetMessages;
}

// Returns the previous pointer so that the caller can put it back later; null stands for the
// built-in widget handler and may be passed to return to it.
IMessages *setMessages(IMessages *m)
{
    IMessages *prev = g_messages;
    g_messages = m;
    return prev;
}

void ShowMessage(const QString &text) { messages().messageDlg(text, MsgType::Information, mbOK, QString()); }
void ShowError(const QString &text) { messages().messageDlg(text, MsgType::Error, mbOK, QString()); }

int MessageDlg(const QString &text, MsgType type, int buttons, const QString &caption)
{
    return messages().messageDlg(text, type, buttons, caption);
}

// Any answer other than Yes counts as a refusal.
bool Confirm(const QString &text)
{
    return messages().messageDlg(text, MsgType::Confirmation, mbYesNo, QString()) == mrYes;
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
    // When no known button bit is set the box still gets an OK button, and pressing it gives mrOk.
    if (!sbs)
        sbs = QMessageBox::Ok;
    box.setStandardButtons(sbs);
    const int r = box.exec();
    // exec() returns the value of the pressed standard button, translated back through the same
    // table that built the box.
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
    // value is the initial text of the dialog and stays unchanged on cancel.
    if (ok)
        value = v;
    return ok;
}

int RecordingMessages::messageDlg(const QString &text, MsgType type, int buttons, const QString &caption)
{
    // Logged before an answer is chosen, so every request appears in shown. Prepared answers are
    // then used up in order, before defaultAnswer applies.
    shown.append({text, type, buttons, caption});
    if (!answers.isEmpty())
        return answers.takeFirst();
    // An mrOk default cannot answer a question that offers Yes but no OK, so it becomes mrYes and
    // Confirm returns true.
    if (defaultAnswer == mrOk && (buttons & mbYes) && !(buttons & mbOK))
        return mrYes;
    return defaultAnswer;
}

bool RecordingMessages::inputQuery(const QString &caption, const QString &prompt, QString &value, bool password)
{
    shown.append({prompt, MsgType::Custom, 0, caption});
    // No prepared input acts as a cancelled dialog and leaves value unchanged.
    if (inputs.isEmpty())
        return false;
    value = inputs.takeFirst();
    return true;
}

// Lists message texts and input prompts together, in the order they were requested.
QStringList RecordingMessages::texts() const
{
    QStringList l;
    for (const Entry &e : shown)
        l << e.text;
    return l;
}

} // namespace ui
