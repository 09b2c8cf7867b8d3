// tarsel-filtercheck FILTER
//
// Loads an import filter as the sales import does (level "sales", its definitions and globals), compiles
// its scripts and every regular expression as the run prepares them, and prints the canonical dump of
// the model on standard output, exit status 0. A refused filter prints the message the import would
// show, exit status 1. Wrong usage: exit status 2. --help, -h: this usage, exit status 0.

#include "app/ToolSupport.h"
#include "importer/FilterDump.h"
#include "importer/FilterPattern.h"
#include "importer/FilterScriptHost.h"
#include "importer/brellImporter.h"
#include "imports/SalesLevel.h"

#include <QTextStream>

#include <cstdio>

namespace {

const char *const kSynopsis = "tarsel-filtercheck FILTER";
const char *const kDetails =
    "Loads the import filter as the sales import does, compiles its scripts and its regular expressions,\n"
    "and prints the model read (exit status 0) or the message that refuses the filter (exit status 1).\n";

} // namespace

int main(int argc, char **argv)
{
    // Message boxes of the loader go to the error output, after the failure is known.
    QStringList shown;
    TToolApp app(argc, argv, [&shown](const QString &text) { shown << text; });

    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (ToolHelpAsked(args))
        return ToolHelp(kSynopsis, kDetails);
    if (args.size() != 1)
        return ToolUsage(kSynopsis);
    const auto showMessages = [&shown](const QString &failure) {
        for (const QString &m : WithoutFailure(shown, failure))
            QTextStream(stderr) << m << Qt::endl;
    };

    // Scripts are compiled as the import compiles them, so a script that would fail there is refused here.
    TImporter engine;
    InstallFilterScriptHost(engine);
    TSalesGlobals globals;
    QStringList log;
    try {
        RegisterSalesLevel(engine, globals);
        engine.OnLog = [&log](TImporter *, const QString &message, bool, int) { log << message; };
        engine.LoadFilter(args[0]);
        // A pattern that would stop the run is refused here with the run's message.
        CheckFilterPatterns(engine);
    } catch (...) {
        const QString failure = FilterFailureText(std::current_exception());
        showMessages(failure);
        out << failure << Qt::endl;
        return 1;
    }
    showMessages(QString());
    for (const QString &line : log)
        out << "log " << DumpQuote(line) << Qt::endl;
    for (const QString &line : DumpFilterModel(engine))
        out << line << Qt::endl;
    return 0;
}
