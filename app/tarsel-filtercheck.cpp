// tarsel-filtercheck FILTER
//
// Loads an import filter as the sales import does (level "sales", its definitions and globals) and
// prints the canonical dump of the model on standard output, exit status 0. A refused filter prints the
// message the import would show, exit status 1. Wrong usage: exit status 2.

#include "app/ToolSupport.h"
#include "importer/FilterDump.h"
#include "importer/FilterScriptHost.h"
#include "importer/brellImporter.h"
#include "imports/SalesLevel.h"

#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    // Message boxes of the loader go to the error output.
    TToolApp app(argc, argv, [](const QString &text) { QTextStream(stderr) << text << Qt::endl; });

    QTextStream out(stdout);
    const QStringList args = app.arguments();
    if (args.size() != 1)
        return ToolUsage("tarsel-filtercheck FILTER");

    // Scripts are compiled as the import compiles them, so a script that would fail there is refused here.
    TImporter engine;
    InstallFilterScriptHost(engine);
    TSalesGlobals globals;
    QStringList log;
    try {
        RegisterSalesLevel(engine, globals);
        engine.OnLog = [&log](TImporter *, const QString &message, bool, int) { log << message; };
        engine.LoadFilter(args[0]);
    } catch (...) {
        out << FilterFailureText(std::current_exception()) << Qt::endl;
        return 1;
    }
    for (const QString &line : log)
        out << "log " << DumpQuote(line) << Qt::endl;
    for (const QString &line : DumpFilterModel(engine))
        out << line << Qt::endl;
    return 0;
}
