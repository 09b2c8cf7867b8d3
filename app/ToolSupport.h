#pragma once
// What the filter authors' command-line tools (tarsel-filtercheck, tarsel-importcheck) share: the
// start-up, the usage error and the message of a refused filter or a failed run.
//
// Exit status of these tools: 0 done, 1 filter refused or run failed, 2 wrong usage.

#include "platform/messages/Messages.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

// The application object, numbers read and written with "." whatever the locale, and the message
// boxes of the engine handed to onMessage (these tools have no window; questions are cancelled).
class TToolApp
{
public:
    TToolApp(int &argc, char **argv, std::function<void(const QString &)> onMessage);
    ~TToolApp();
    TToolApp(const TToolApp &) = delete;
    TToolApp &operator=(const TToolApp &) = delete;

    QStringList arguments() const;   // the command line after the program's name

private:
    class Messages : public ui::IMessages
    {
    public:
        explicit Messages(std::function<void(const QString &)> onMessage) : m_onMessage(std::move(onMessage)) {}
        int messageDlg(const QString &text, ui::MsgType, int, const QString &) override;
        bool inputQuery(const QString &, const QString &, QString &, bool) override { return false; }

    private:
        std::function<void(const QString &)> m_onMessage;
    };

    QCoreApplication m_app;
    Messages m_messages;
    ui::IMessages *m_previous = nullptr;
};

// Prints "usage: " and synopsis on the error output; returns the exit status of wrong usage (2).
int ToolUsage(const char *synopsis);
// "--help" or "-h" among the arguments.
bool ToolHelpAsked(const QStringList &args);
// Prints "usage: " and synopsis, then the details, on the standard output; returns 0.
int ToolHelp(const char *synopsis, const char *details);

// The engine shows some errors in a message box and then raises them: the tools write each error once,
// leaving out the messages the failure they report already says.
QStringList WithoutFailure(const QStringList &messages, const QString &failure);

// The message the import shows for a failure caught while loading or running a filter (call from a
// catch block with std::current_exception()). What is not a std::exception is thrown on.
QString FilterFailureText(const std::exception_ptr &failure);
