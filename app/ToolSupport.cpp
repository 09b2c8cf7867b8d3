/*
 * Gives the command-line tools their start-up, usage texts and failure messages. While a TToolApp
 * lives, the message boxes go to its callback; its destructor puts the previous handler back.
 */
#include "app/ToolSupport.h"

#include "importer/ImpTypes.h"
#include "platform/error/Error.h"
#include "platform/text/Currency.h"

#include <QTextStream>

#include <clocale>
#include <cstdio>

TToolApp::TToolApp(int &argc, char **argv, std::function<void(const QString &)> onMessage)
    : m_app(argc, argv), m_messages(std::move(onMessage))
{
    // After the application object, which sets the locale from the environment.
    std::setlocale(LC_NUMERIC, "C");
    m_previous = ui::setMessages(&m_messages);
}

TToolApp::~TToolApp()
{
    // Runs before the members are destroyed, so the handler in place never points to a dead
    // m_messages.
    ui::setMessages(m_previous);
}

QStringList TToolApp::arguments() const
{
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    return args;
}

int TToolApp::Messages::messageDlg(const QString &text, ui::MsgType, int, const QString &)
{
    // Each dialog is answered mrOk, whatever its type or buttons.
    m_onMessage(text);
    return ui::mrOk;
}

int ToolUsage(const char *synopsis)
{
    QTextStream(stderr) << "usage: " << synopsis << Qt::endl;
    return 2;
}

bool ToolHelpAsked(const QStringList &args)
{
    return args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"));
}

int ToolHelp(const char *synopsis, const char *details)
{
    QTextStream(stdout) << "usage: " << synopsis << "\n\n" << details << Qt::flush;
    return 0;
}

QStringList WithoutFailure(const QStringList &messages, const QString &failure)
{
    // A message is dropped when the failure begins with it: "Bad date" goes if the failure is "Bad
    // date: row 3". An empty failure keeps them all.
    QStringList kept;
    for (const QString &m : messages)
        if (failure.isEmpty() || !failure.startsWith(m))
            kept << m;
    return kept;
}

QString FilterFailureText(const std::exception_ptr &failure)
{
    // Rethrowing is how the type behind the pointer is recovered; failure must not be null.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return tarsel::errorText(e);
    }
}
