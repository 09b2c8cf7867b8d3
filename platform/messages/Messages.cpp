/*
 * Routes messages and prompts to one installed IMessages, or to the error-output object while none
 * is installed. The helper functions go through messages() at each call, so a change made by
 * setMessages() takes effect at once. The two implementations here never wait for a user: one
 * prints and takes defaults, the other records and answers from queues.
 */
#include "platform/messages/Messages.h"

#include <QTextStream>

namespace ui {

static StdErrMessages g_stdErrMessages;
// Not owned: the installed object must stay alive until another one, or nullptr, replaces it.
static IMessages *g_messages = nullptr;

IMessages &messages()
{
    return g_messages ? *g_messages : g_stdErrMessages;
}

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

bool Confirm(const QString &text)
{
    return messages().messageDlg(text, MsgType::Confirmation, mbYesNo, QString()) == mrYes;
}

int DefaultAnswer(int buttons)
{
    if (buttons & mbOK)
        return mrOk;
    if (buttons & mbYes)
        return mrYes;
    if (buttons & mbRetry)
        return mrRetry;
    // Searched in this order once OK, Yes and Retry are ruled out: No with Cancel (0x02 | 0x08 =
    // 0x0A) gives mrNo.
    static const int order[][2] = {{mbNo, mrNo}, {mbCancel, mrCancel}, {mbAbort, mrAbort},
                                   {mbIgnore, mrIgnore}, {mbAll, mrAll}};
    for (const auto &o : order)
        if (buttons & o[0])
            return o[1];
    return mrOk;
}

int StdErrMessages::messageDlg(const QString &text, MsgType type, int buttons, const QString &caption)
{
    QTextStream err(stderr);
    if (!caption.isEmpty())
        err << caption << ": ";
    err << text << Qt::endl;
    return DefaultAnswer(buttons);
}

bool StdErrMessages::inputQuery(const QString &caption, const QString &prompt, QString &value, bool password)
{
    QTextStream(stderr) << prompt << Qt::endl;
    return false;
}

int RecordingMessages::messageDlg(const QString &text, MsgType type, int buttons, const QString &caption)
{
    shown.append({text, type, buttons, caption});
    if (!answers.isEmpty())
        return answers.takeFirst();
    // mrOk would not be a possible answer to a Yes/No question, and Confirm() would read it as a
    // refusal, so the untouched default becomes mrYes there.
    if (defaultAnswer == mrOk && (buttons & mbYes) && !(buttons & mbOK))
        return mrYes;
    return defaultAnswer;
}

bool RecordingMessages::inputQuery(const QString &caption, const QString &prompt, QString &value, bool password)
{
    // Recorded before the queue is looked at, so a cancelled prompt is listed too; value then
    // keeps what the caller put in it.
    shown.append({prompt, MsgType::Custom, 0, caption});
    if (inputs.isEmpty())
        return false;
    value = inputs.takeFirst();
    return true;
}

QStringList RecordingMessages::texts() const
{
    QStringList l;
    for (const Entry &e : shown)
        l << e.text;
    return l;
}

} // namespace ui
