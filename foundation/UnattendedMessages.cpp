/*
 * Replaces message boxes and input prompts by lines on standard error, with answers that depend
 * only on the buttons offered. Both methods build their line with lineOf and flush it at once. The
 * install function puts one static object in place, because the pointer handed over must outlive
 * the call.
 */
#include "foundation/UnattendedMessages.h"

#include "platform/ui/WidgetMessages.h"

#include <QRegularExpression>

#include <cstdio>

QString TUnattendedMessages::lineOf(const QString &text, const QString &caption)
{
    // Blank space around a run of breaks goes with it: "a \r\n\r\n b" becomes "a; b".
    static const QRegularExpression breaks(QStringLiteral("\\s*(\\r\\n|\\r|\\n)+\\s*"));
    QString line = text.trimmed();
    line.replace(breaks, QStringLiteral("; "));
    return caption.isEmpty() ? line : caption + QStringLiteral(": ") + line;
}

int TUnattendedMessages::messageDlg(const QString &text, ui::MsgType, int buttons, const QString &caption)
{
    std::fprintf(stderr, "%s\n", lineOf(text, caption).toLocal8Bit().constData());
    std::fflush(stderr);
    if (buttons & ui::mbNo)
        return ui::mrNo;
    if (buttons & ui::mbCancel)
        return ui::mrCancel;
    if (buttons & ui::mbAbort)
        return ui::mrAbort;
    return ui::mrOk;
}

bool TUnattendedMessages::inputQuery(const QString &caption, const QString &prompt, QString &, bool)
{
    std::fprintf(stderr, "%s\n", lineOf(prompt, caption).toLocal8Bit().constData());
    std::fflush(stderr);
    return false;
}

void InstallUnattendedMessages()
{
    // The program's own boxes (or none) give way; a fake a test installed stays.
    static TUnattendedMessages unattended;
    // The swap comes first because it is what reveals the previous handler, which is then put back
    // if it must stay.
    ui::IMessages *previous = ui::setMessages(&unattended);
    if (previous && previous != &unattended && previous != &ui::widgetMessages())
        ui::setMessages(previous);
}
