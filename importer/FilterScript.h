#pragma once
// How the filter loader hands the scripts of a filter to the script host.
//
// The loader calls IFilterScriptCompiler::CompileFilterScript for every script as it meets it, with the
// engine, the script's name ("BOF", "EOF", "la zone Ventes.OnPost", "le helper \"code\" de Ventes.isrc")
// and its text. The compiler returns the compiled script, or raises EImporterException with
// "Erreur de compilation pour %s\r\n%s" and the compiler's messages, which ends the load.
// The engine owns the compiled scripts (shared by a zone and its clones).

#include <QList>
#include <QString>

#include <memory>

class TImporter;

// A compiled filter script. The script host derives its own class holding the compiled program.
class TFilterScript
{
public:
    TFilterScript(const QString &name, const QString &text) : fName(name), fText(text) {}
    virtual ~TFilterScript() = default;

    const QString &name() const { return fName; }
    const QString &text() const { return fText; }

private:
    QString fName;
    QString fText;
};

using TFilterScriptPtr = std::shared_ptr<TFilterScript>;

class IFilterScriptCompiler
{
public:
    virtual ~IFilterScriptCompiler() = default;
    virtual TFilterScriptPtr CompileFilterScript(TImporter &engine, const QString &name, const QString &text) = 0;
};

// Stand-in until the script host is plugged in: accepts every text and records what it was given,
// so the loader and the filter check can be used and tested. Its scripts cannot run.
class TRecordingScriptCompiler : public IFilterScriptCompiler
{
public:
    struct Entry { QString name; QString text; };
    QList<Entry> compiled;

    TFilterScriptPtr CompileFilterScript(TImporter &engine, const QString &name, const QString &text) override
    {
        compiled.append({name, text});
        return std::make_shared<TFilterScript>(name, text);
    }
};
