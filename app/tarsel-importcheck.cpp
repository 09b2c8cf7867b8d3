// tarsel-importcheck [options] FILTER FILE...
//
// Runs an import filter over distributors' files as the sales import does (level "sales" with its
// definitions and globals) with a recording host, and prints what the host was given: one JSON line
// per posted record, then the journal (the engine's log lines and the messages it showed), then the
// result status. The filter author's tool, and the base of the golden tests.
//
// A record line: {"zone", "level", "serial" (the level's serial), "file" (its index in the run),
// "tab", "subsheet", "line" (the line being read when the record was handed over, from 1), "values"
// (every field of the zone in filter order: null, text, integer, float, true/false, {"date":...} or
// {"currency":...}), "codetypes" (fields with a code type)}.
//
// Options:
//   --out DIR         write records.jsonl, journal.txt and status.txt into DIR instead of printing
//   --debug           put the detail lines (IsDebug) in the journal too
//   --events          put the progress events in the journal
//   --checkonly       stop at the first sheet whose headers are all found
//   --maxligne N      read at most the first N lines of each sheet
//   --level NAME[:PARENT]        register one more record level (for filters of other hosts)
//   --field LEVEL.NAME:TYPE      one more field definition (string, integer, float, boolean, date)
//
//   --help, -h        this usage (exit status 0)
//
// Exit status: 0 when the run ended (whatever its status), 1 when the filter was refused or the run
// ended by an error, 2 on wrong usage.

#include "app/ToolSupport.h"
#include "importer/FilterScriptHost.h"
#include "importer/ImportRun.h"
#include "importer/brellImporter.h"
#include "imports/SalesLevel.h"
#include "platform/text/Currency.h"
#include "platform/text/Wtool32.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace {

QStringList gJournal;

QString JsonString(const QString &s)
{
    return u'"' + JsonEscape(s) + u'"';
}

QString JsonNumber(double d)
{
    if (!std::isfinite(d))
        return QStringLiteral("null");
    QString t = QString::number(d, 'g', 15);
    if (!t.contains(u'.') && !t.contains(u'e'))
        t += QStringLiteral(".0");
    return t;
}

// Values keep their kind: a date or an amount must not pass for a text.
QString JsonValue(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("null");
    if (v.metaType() == QMetaType::fromType<TCurrency>())
        return QStringLiteral("{\"currency\":\"%1\"}").arg(v.value<TCurrency>().toString());
    switch (v.metaType().id()) {
    case QMetaType::QString: return JsonString(v.toString());
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::LongLong: return QString::number(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return JsonNumber(v.toDouble());
    case QMetaType::QDate: return QStringLiteral("{\"date\":\"%1\"}").arg(v.toDate().toString(QStringLiteral("yyyy-MM-dd")));
    case QMetaType::QDateTime:
        return QStringLiteral("{\"date\":\"%1\"}").arg(v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    default: return JsonString(v.toString());
    }
}

const char *EventName(impProgressEventType pet)
{
    switch (pet) {
    case petStatusupdate: return "petStatusupdate";
    case petNewfile: return "petNewfile";
    case petNewtab: return "petNewtab";
    case petNewline: return "petNewline";
    case petHeadersFound: return "petHeadersFound";
    case petNetworkTransfer: return "petNetworkTransfer";
    case petEndFile: return "petEndFile";
    case petEndTab: return "petEndTab";
    }
    return "?";
}

bool ParseType(const QString &name, impFieldType &t)
{
    static const QStringList names = {"string", "integer", "float", "boolean", "date"};
    const int i = int(names.indexOf(name.toLower()));
    if (i < 0)
        return false;
    t = impFieldType(i);
    return true;
}

const char *const kSynopsis =
    "tarsel-importcheck [--out DIR] [--debug] [--events] [--checkonly] [--maxligne N]\n"
    "                          [--level NAME[:PARENT]]... [--field LEVEL.NAME:TYPE]... FILTER FILE...";
const char *const kDetails =
    "Runs the import filter over the files as the sales import does and prints the records posted (one\n"
    "JSON line each), the journal and the result.\n"
    "\n"
    "  --out DIR                write records.jsonl, journal.txt and status.txt into DIR\n"
    "  --debug                  put the detail lines in the journal too\n"
    "  --events                 put the progress events in the journal\n"
    "  --checkonly              stop at the first sheet whose headers are all found\n"
    "  --maxligne N             read at most the first N lines of each sheet\n"
    "  --level NAME[:PARENT]    register one more record level\n"
    "  --field LEVEL.NAME:TYPE  one more field definition (string, integer, float, boolean, date)\n"
    "  --help, -h               this usage\n"
    "\n"
    "Exit status: 0 when the run ended, 1 when the filter was refused or the run failed, 2 on wrong usage.\n";

int Usage()
{
    return ToolUsage(kSynopsis);
}

} // namespace

int main(int argc, char **argv)
{
    // The messages the engine shows belong to the journal.
    TToolApp app(argc, argv, [](const QString &text) { gJournal << QStringLiteral("message: ") + text; });

    const QStringList args = app.arguments();
    if (ToolHelpAsked(args))
        return ToolHelp(kSynopsis, kDetails);
    QString outDir;
    bool debug = false, events = false, checkOnly = false;
    int maxLigne = 0;
    QStringList levelSpecs, fieldSpecs, positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const auto value = [&](QString &into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--out")) {
            if (!value(outDir))
                return Usage();
        } else if (a == QLatin1String("--debug")) {
            debug = true;
        } else if (a == QLatin1String("--events")) {
            events = true;
        } else if (a == QLatin1String("--checkonly")) {
            checkOnly = true;
        } else if (a == QLatin1String("--maxligne")) {
            bool ok = false;
            if (!value(v) || (maxLigne = v.toInt(&ok), !ok))
                return Usage();
        } else if (a == QLatin1String("--level")) {
            if (!value(v))
                return Usage();
            levelSpecs << v;
        } else if (a == QLatin1String("--field")) {
            if (!value(v))
                return Usage();
            fieldSpecs << v;
        } else if (a.startsWith(QLatin1String("--"))) {
            return Usage();
        } else {
            positional << a;
        }
    }
    if (positional.size() < 1)
        return Usage();

    QStringList records;
    QString status;
    int exitCode = 0;
    TImporter engine;
    TSalesGlobals globals;
    try {
        RegisterSalesLevel(engine, globals);
        InstallFilterScriptHost(engine);
        for (const QString &spec : levelSpecs) {
            const QString name = spec.section(u':', 0, 0);
            const QString parentName = spec.section(u':', 1);
            TImpLevel *parent = parentName.isEmpty() ? nullptr : engine.Levels.FindLevel(parentName);
            if (!parentName.isEmpty() && !parent)
                throw EImporterException(QStringLiteral("--level : niveau parent inconnu %1").arg(parentName));
            engine.AddLevel(parent, name);
        }
        for (const QString &spec : fieldSpecs) {
            const QString levelName = spec.section(u'.', 0, 0);
            const QString rest = spec.section(u'.', 1);
            const QString fieldName = rest.section(u':', 0, 0);
            impFieldType type = iftString;
            TImpLevel *level = engine.Levels.FindLevel(levelName);
            if (!level || fieldName.isEmpty() || !ParseType(rest.section(u':', 1), type))
                throw EImporterException(QStringLiteral("--field : définition incorrecte %1").arg(spec));
            engine.AddFieldDef(level, fieldName, type, fieldName, 0);
        }
        engine.OnLog = [&](TImporter *, const QString &m, bool isDebug, int) {
            if (!isDebug || debug)
                gJournal << m;
        };
        engine.LoadFilter(positional[0]);
        engine.ResetFileNames();
        for (int i = 1; i < positional.size(); ++i)
            engine.AddFileName(positional[i]);
        engine.OnPrepareRun = [debug, host = engine.OnPrepareRun](TImportRun &run) {
            if (host)
                host(run);
            run.DebugLog = debug;
        };

        const auto onLog = [&](TImporter *, const QString &m, bool isDebug, int indent) {
            if (!isDebug || debug)
                gJournal << (debug && indent != 0 ? QStringLiteral("[%1] ").arg(indent) : QString()) + m;
        };
        const auto onProgress = [&](TImporter *e, impProgressEventType pet) {
            if (events)
                gJournal << QStringLiteral("event %1 line=%2 subsheet=%3")
                                .arg(QLatin1String(EventName(pet)))
                                .arg(e->currligne)
                                .arg(e->SubSheetIndex);
        };
        const auto onPost = [&](TImporter *e, TImpZone *z) {
            QStringList values, codes;
            for (TImpZoneField *f : z->fFields) {
                if (!f->fFieldDef)
                    continue;
                values << JsonString(f->fFieldDef->fname) + u':' + JsonValue(f->Value);
                if (!f->fCodeType.isEmpty())
                    codes << JsonString(f->fFieldDef->fname) + u':' + JsonString(f->fCodeType);
            }
            QString line = QStringLiteral("{\"zone\":%1,\"level\":%2,\"serial\":%3,\"file\":%4,\"tab\":%5,\"subsheet\":%6,"
                                          "\"line\":%7,\"values\":{%8}")
                               .arg(JsonString(z->fname), JsonString(z->fLevel ? z->fLevel->fname : QString()))
                               .arg(z->fLevel ? z->fLevel->Serial : 0)
                               .arg(e->currFilenumber)
                               .arg(JsonString(e->status_tabname))
                               .arg(e->SubSheetIndex)
                               .arg(e->currligne + 1)
                               .arg(values.join(u','));
            if (!codes.isEmpty())
                line += QStringLiteral(",\"codetypes\":{%1}").arg(codes.join(u','));
            records << line + u'}';
        };
        const impProcessResultStatus r =
            engine.DoImport(checkOnly, maxLigne, onLog, onProgress, onPost, {}, {});
        status = impProcessResultStatusName(r) + u' ' + engine.status_action;
    } catch (...) {
        const QString failure = FilterFailureText(std::current_exception());
        status = QStringLiteral("error ") + failure;
        exitCode = 1;
        // The status says it: a message box that showed the same error is not written again.
        const QString prefix = QStringLiteral("message: ");
        QStringList shown;
        for (const QString &line : gJournal)
            if (line.startsWith(prefix))
                shown << line.mid(prefix.size());
        const QStringList kept = WithoutFailure(shown, failure);
        QStringList journal;
        for (const QString &line : gJournal)
            if (!line.startsWith(prefix) || kept.contains(line.mid(prefix.size())))
                journal << line;
        gJournal = journal;
    }

    const auto text = [](const QStringList &lines) {
        QString t;
        for (const QString &l : lines)
            t += l + u'\n';
        return t;
    };
    if (!outDir.isEmpty()) {
        QDir().mkpath(outDir);
        const auto write = [&](const QString &name, const QString &content) {
            QFile f(QDir(outDir).filePath(name));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
            f.write(content.toUtf8());
            return true;
        };
        if (!write(QStringLiteral("records.jsonl"), text(records)) || !write(QStringLiteral("journal.txt"), text(gJournal))
            || !write(QStringLiteral("status.txt"), status + u'\n')) {
            QTextStream(stderr) << "cannot write into " << outDir << Qt::endl;
            return 2;
        }
    } else {
        QTextStream out(stdout);
        out << text(records) << "--- journal\n" << text(gJournal) << "--- status\n" << status << '\n';
    }
    return exitCode;
}
