// tarsel-filtercheck FILTER
//
// Loads an import filter as the sales import does (level "sales", its definitions and globals) and
// prints the canonical dump of the model on standard output, exit status 0. A refused filter prints the
// message the import would show, exit status 1. Wrong usage: exit status 2.

#include "importer/FilterDump.h"
#include "importer/FilterScriptHost.h"
#include "importer/brellImporter.h"
#include "imports/SalesLevel.h"
#include "platform/ui/Messages.h"

#include <QCoreApplication>
#include <QTextStream>

#include <clocale>
#include <cstdio>

namespace {

// Message boxes of the loader go to the error output: this tool has no window.
class ConsoleMessages : public ui::IMessages
{
public:
    int messageDlg(const QString &text, ui::MsgType, int, const QString &) override
    {
        QTextStream(stderr) << text << Qt::endl;
        return ui::mrOk;
    }
    bool inputQuery(const QString &, const QString &, QString &, bool) override { return false; }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ConsoleMessages console;
    ui::setMessages(&console);

    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: tarsel-filtercheck FILTER" << Qt::endl;
        return 2;
    }

    // Scripts are compiled as the import compiles them, so a script that would fail there is refused here.
    TImporter engine;
    InstallFilterScriptHost(engine);
    TSalesGlobals globals;
    QStringList log;
    try {
        RegisterSalesLevel(engine, globals);
        engine.OnLog = [&log](TImporter *, const QString &message, bool, int) { log << message; };
        engine.LoadFilter(args[1]);
    } catch (const EImporterException &e) {
        out << e.message() << Qt::endl;
        return 1;
    } catch (const EFilterFileError &e) {
        out << e.message() << Qt::endl;
        return 1;
    } catch (const EConvertError &e) {
        out << e.message() << Qt::endl;
        return 1;
    } catch (const std::exception &e) {
        out << QString::fromUtf8(e.what()) << Qt::endl;
        return 1;
    }
    for (const QString &line : log)
        out << "log " << DumpQuote(line) << Qt::endl;
    for (const QString &line : DumpFilterModel(engine))
        out << line << Qt::endl;
    return 0;
}
