// The script host as the import run uses it: the runner of TImportRun and the engine's set-up.

#include "importer/FilterScriptHost.h"
#include "importer/ImportRun.h"
#include "importer/brellImporter.h"

bool RunFilterScriptOfKind(TImporter &engine, TFilterScript &script, impScriptKind kind, TImpZone *zone,
                           QVariant *value, QString &error)
{
    TImportRun *run = engine.CurrentRun;
    bool ok = false;
    switch (kind) {
    case impScriptKind::BOF:
    case impScriptKind::EOF_:
        ok = RunFileScript(script, &error);
        break;
    case impScriptKind::OnOpen:
    case impScriptKind::OnPost:
        if (!zone) {
            error = QStringLiteral("Le script %1 n'a pas de zone").arg(script.name());
            return false;
        }
        ok = RunZoneScript(script, *zone, &error);
        break;
    case impScriptKind::Helper: {
        // A helper works on the zone last set by the run (or by a reload).
        if (run)
            SetCurrentZone(run->CurrentZone());
        QVariant none;
        ok = RunHelperScript(script, value ? *value : none, &error);
        break;
    }
    }
    if (run)
        run->SetCurrentZone(CurrentZone());
    return ok;
}

void InstallFilterScriptHost(TImporter &engine)
{
    static TFilterScriptHost host; // stateless: one serves every engine
    engine.SetScriptCompiler(&host);
    engine.OnPrepareRun = [](TImportRun &run) {
        // Nothing of an earlier engine's run stays current.
        SetCurrentZone(nullptr);
        CurrentHelperValue() = QVariant();
        run.ScriptRunner = RunFilterScriptOfKind;
    };
}
