#pragma once
// The message interface on QMessageBox and QInputDialog: what the program installs at start
// (ui::setMessages(&ui::widgetMessages())), and the tests of windows that need real boxes.

#include "platform/messages/Messages.h"

namespace ui {

class WidgetMessages : public IMessages
{
public:
    int messageDlg(const QString &text, MsgType type, int buttons, const QString &caption) override;
    bool inputQuery(const QString &caption, const QString &prompt, QString &value, bool password) override;
};

// The one instance the program installs.
WidgetMessages &widgetMessages();

} // namespace ui
