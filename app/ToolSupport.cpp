#include "app/ToolSupport.h"

#include "importer/ImpTypes.h"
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
    m_onMessage(text);
    return ui::mrOk;
}

int ToolUsage(const char *synopsis)
{
    QTextStream(stderr) << "usage: " << synopsis << Qt::endl;
    return 2;
}

QString FilterFailureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EImporterException &e) {
        return e.message();
    } catch (const EFilterFileError &e) {
        return e.message();
    } catch (const EConvertError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}
