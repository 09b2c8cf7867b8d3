#pragma once
// The messages of an unattended run (the command line's "backup="): nobody is there to read a box or
// answer a question, so every message goes to standard error and every question gets the answer that
// changes nothing.

#include "platform/messages/Messages.h"

#include <QString>

class TUnattendedMessages : public ui::IMessages
{
public:
    // Writes the text (after the caption, when there is one) as one line to standard error. Returns
    // No, else Cancel, else Abort when the buttons offer it; OK otherwise.
    int messageDlg(const QString &text, ui::MsgType type, int buttons, const QString &caption) override;
    // Writes the prompt to standard error and answers as cancelled.
    bool inputQuery(const QString &caption, const QString &prompt, QString &value, bool password) override;

    // The line written for a message: line breaks become "; ".
    static QString lineOf(const QString &text, const QString &caption);
};

// Installs the unattended messages for the rest of the process, unless a replacement (a test's
// recorder) is already installed: that one stays.
void InstallUnattendedMessages();
