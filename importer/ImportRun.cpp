// The driver of an import run: files, sheets, passes over a sheet, resets, progress and the result.

#include "importer/ImportRun.h"

#include "platform/error/Error.h"
#include "platform/text/Currency.h"
#include "platform/workbook/TextFile.h"
#include "platform/workbook/Workbook.h"

#include <QFileInfo>

// The run works on the caller's engine by reference: position, status and callbacks are kept
// there, so the engine must outlive the run.
TImportRun::TImportRun(TImporter &engine) : E(engine) {}
TImportRun::~TImportRun() = default;

// The host receives only the kind of event and the engine, and reads position and status from the
// latter. Whatever an event is about must therefore be stored in the engine before this call.
void TImportRun::Progress(impProgressEventType pet)
{
    if (E.OnProgress)
        E.OnProgress(&E, pet);
}

// A name other than "filename" is taken as the tab name. The two members written here are the ones
// DoImport registers by address as global fields.
void TImportRun::SetGlobal(const QString &name, const QString &value)
{
    if (name == QLatin1String("filename"))
        fFilenameValue = value;
    else
        fTabnameValue = value;
}

// Builds the place added to an error message, leaving out the parts that are not known. Lines are
// counted from 0 inside the engine and from 1 for the user: currligne 11 shows "ligne 12", and -1,
// before the first line, shows nothing.
QString TImportRun::PlaceText() const
{
    QStringList parts;
    if (!fFileName.isEmpty())
        parts << QStringLiteral("fichier \"%1\"").arg(QFileInfo(fFileName).fileName());
    if (E.RealFileType == ftExcel && !E.status_tabname.isEmpty())
        parts << QStringLiteral("onglet \"%1\"").arg(E.status_tabname);
    if (E.currligne >= 0)
        parts << QStringLiteral("ligne %1").arg(E.currligne + 1);
    // The field is named whenever this pointer is set, so the run clears it after each stretch of
    // field work; otherwise a later error would be blamed on the wrong field.
    if (fCurrentField)
        parts << QStringLiteral("champ %1").arg(fCurrentField->Place());
    return parts.join(QStringLiteral(", "));
}

// The message is thrown without its place. When this happens inside the try block of DoImport, the
// handler there appends PlaceText.
void TImportRun::Fail(const QString &message)
{
    throw EImporterException(message);
}

// A script that reports failure, or one that has no runner to execute it, is logged and the run
// continues. A null script means the filter defines none for this moment and is skipped silently.
void TImportRun::RunScript(const TFilterScriptPtr &script, impScriptKind kind, TImpZone *zone, QVariant *value)
{
    if (!script)
        return;
    QString error;
    bool ok = false;
    if (ScriptRunner) {
        ok = ScriptRunner(E, *script, kind, zone, value, error);
    } else {
        error = QStringLiteral("hôte de scripts absent, script %1 non exécuté").arg(script->name());
    }
    if (!ok)
        E.Log(error, false, 0);
}

impProcessResultStatus TImportRun::DoImport(bool CheckOnly, int AMaxLigne, TImporterLogCallback AOnLog,
                                            TImporterProgressCallback AOnProgress, TImporterPostCallback AOnPost,
                                            TImporterReloadCallback AOnReload, TImporterResaveCallback AOnResave)
{
    E.OnLog = std::move(AOnLog);
    E.OnProgress = std::move(AOnProgress);
    E.OnPost = std::move(AOnPost);
    E.OnReload = std::move(AOnReload);
    E.OnResave = std::move(AOnResave);
    E.UserAbort = false;
    E.FatalError = false;
    E.SomeDataPosted = false;
    fCheckOnly = CheckOnly;

    // However the run ends, the host hears of its final status.
    struct Guard
    {
        TImportRun *run;
        ~Guard()
        {
            // This runs after the return value is chosen and also while an exception unwinds. It
            // sends whatever status_action holds then, which is why each return below assigns it
            // first.
            run->Progress(petStatusupdate);
            run->E.Log(run->E.status_action, false, 0);
        }
    } guard{this};

    E.status_action = QStringLiteral("Analyse du fichier");
    Progress(petStatusupdate);

    if (E.FFilenames.isEmpty()) {
        E.status_action = QStringLiteral("Aucun fichier à traiter");
        return prsFatalError;
    }
    // Registered once by address; SetGlobal then changes the two values for each file and each
    // sheet.
    E.AddGlobalField(QStringLiteral("filename"), iftString, &fFilenameValue);
    E.AddGlobalField(QStringLiteral("tabname"), iftString, &fTabnameValue);

    fAnyFieldHeader = false;
    for (TImpZone *z : E.Zones)
        for (TImpZoneField *f : z->fFields)
            if (!f->fghregex.isEmpty())
                fAnyFieldHeader = true;
    // The loader refuses it; a model built by other means must not divide by zero either.
    for (TImpZone *z : E.Zones)
        for (TImpNewrecCondition *c : z->fNewrecConditions)
            if (c->fType == nrctEveryNthLine && c->NthLineModulo <= 0)
                Fail(QStringLiteral("Zone %1 : la condition everynthline demande un intervalle positif (nthline=%2)")
                         .arg(z->fname)
                         .arg(c->NthLineModulo));

    try {
        // The index lives in the engine, where callbacks can read it. An abort or a fatal error is
        // tested before the next file is opened.
        for (E.currFilenumber = 0; E.currFilenumber < E.FFilenames.size(); ++E.currFilenumber) {
            if (E.UserAbort || E.FatalError)
                break;
            const QString fileName = E.FFilenames[E.currFilenumber];
            // Set to prsOk before opening, because OpenImportFile returns nothing: its failure is
            // read from status_lastresult below.
            E.status_lastresult = prsOk;
            E.status_lasterror.clear();
            fCurrentField = nullptr;
            fCurrentZone = nullptr;
            Progress(petNewfile);
            fFileName = fileName;
            fUnconverted.clear();
            E.currligne = -1;
            E.status_tabname.clear();
            OpenImportFile(fileName);
            SetGlobal(QStringLiteral("filename"), QFileInfo(fileName).fileName());
            if (E.status_lastresult == prsOk) {
                ResetRunState(ireNewFile);
                E.SheetIndex = 0;
                E.SubSheetIndex = 0;
                E.AbortFile = false;
                // -1 means that no resumption is pending. A value of 0 or more is left by a sheet
                // switch and makes the next pass start just after that line index.
                E.StartAtLine = -1;
                fLastSwitchSheet = -1;
                fLastSwitchLine = -2;
                RunScript(E.OnBOFProg, impScriptKind::BOF, nullptr, nullptr);
                int openSheet = -1;
                // The second condition keeps the loop alive for the same sheet when a switch asked
                // to resume inside it.
                while ((E.SheetIndex <= E.MaxSheetIndex || E.StartAtLine >= 0) && !E.UserAbort && !E.FatalError) {
                    if (E.RealFileType == ftExcel) {
                        // The rows are rebuilt only when the sheet index changes, so a pass
                        // resumed after a switch uses the sheet already open.
                        if (openSheet != E.SheetIndex) {
                            fSheet = std::make_unique<workbook::SheetRows>(*fBook, E.SheetIndex);
                            openSheet = E.SheetIndex;
                        }
                        E.MaxLigne = fSheet->lastDataRow();
                        E.status_tabname = fBook->sheetNames().value(E.SheetIndex);
                    } else {
                        E.MaxLigne = TextLineCount() - 1;
                        E.status_tabname.clear();
                    }
                    SetGlobal(QStringLiteral("tabname"), E.status_tabname);
                    if (AMaxLigne > 0 && AMaxLigne - 1 < E.MaxLigne)
                        E.MaxLigne = AMaxLigne - 1;
                    // Must come before ProcessTab, since the cached line may belong to the
                    // previous sheet under the same line number.
                    InvalidateLineCache();
                    fColumnCountRow = -2;
                    ProcessTab(CheckOnly);
                    // A check needs only one sheet with headers. This leaves the sheets of the
                    // current file; the end-of-file steps below are still carried out.
                    if (CheckOnly && E.SomeheadersFound)
                        break;
                    // ProcessTab clears StartAtLine on entry, so a value other than -1 here was
                    // set by a switch during that pass, and the sheet index must not move.
                    if (E.StartAtLine == -1) {
                        ++E.SheetIndex;
                        E.SubSheetIndex = 0;
                    } else {
                        ++E.SubSheetIndex;
                    }
                }
                JournalUnconvertedCounts();
                fMap.reset();
                // Cleared before the end-of-file script, whose errors belong to no field.
                fCurrentField = nullptr;
                RunScript(E.OnEOFProg, impScriptKind::EOF_, nullptr, nullptr);
            } else {
                // The file is skipped; the run goes on and its result will say so.
                E.Log(E.status_lasterror, false, 0);
                fAnyFileSkipped = true;
                fSkippedError = E.status_lasterror;
            }
            Progress(petEndFile);
            E.Log(QString(), false, 0);
        }
    } catch (const tarsel::Error &e) {
        // The status keeps the bare message, while the exception adds the place. PlaceText still
        // finds the line and field of the fault, as nothing has reset them yet: the text ends like
        // [fichier "a.csv", ligne 12].
        E.status_action = e.message();
        throw EImporterException(QStringLiteral("%1 [%2]").arg(e.message(), PlaceText()));
    }
    CloseReaders();
    fCurrentField = nullptr;

    // The order of these tests sets the priority of the results. A user abort wins over a fatal
    // error, and a single skipped file gives prsFileLoadError even when the other files were
    // imported.
    if (E.UserAbort) {
        E.status_action = QStringLiteral("Interruption utilisateur ligne %1").arg(E.currligne + 1);
        return prsUserAbort;
    }
    if (E.FatalError) {
        E.status_action = QStringLiteral("Erreur fatale");
        return prsFatalError;
    }
    if (fAnyFileSkipped) {
        E.status_action = QStringLiteral("Erreur de lecture du fichier : %1").arg(fSkippedError);
        return prsFileLoadError;
    }
    if (E.SomeheadersFound) {
        E.status_action = QStringLiteral("Import terminé");
        return prsOk;
    }
    E.status_action = QStringLiteral("En-têtes non trouvés");
    return prsHeadersNotFound;
}

// Makes one pass over a sheet or text file, or over the part of it that follows a switch. Lines go
// to SearchHeaders until the global headers are found, then to AnalyzeLine. The outcome is left in
// status_lastresult, and a pending resumption in StartAtLine.
void TImportRun::ProcessTab(bool CheckOnly)
{
    const bool isSheet = E.RealFileType == ftExcel;
    if (DebugLog)
        E.Log(isSheet ? QStringLiteral("Processing tab \"%1\"").arg(E.status_tabname) : QStringLiteral("Processing file"),
              true, 0);
    E.AbortTab = false;
    E.status_lastresult = prsOk;
    E.status_lasterror.clear();
    E.SomeDataPosted = false;
    E.currligne = E.StartAtLine;
    const int enteredAt = E.StartAtLine;
    E.StartAtLine = -1;
    bool endedBySwitch = false;

    Progress(petNewtab);
    ResetRunState(ireNewTab);

    if (E.MaxLigne >= -99) {
        for (;;) {
            ++E.currligne;
            fCurrentField = nullptr;
            if (DebugLog && E.OnLog)
                E.Log(QStringLiteral("=== [ %1 ] ========================================== %2")
                          .arg(E.currligne)
                          .arg(TextAt(1, 1000)),
                      true, 0);
            E.TransformerAction = itaNone;
            // Transformers apply to text lines only. A skipped line still counts in currligne and
            // still reaches the end tests below.
            if (E.RealFileType != ftExcel && E.Transformers.Count() > 0)
                E.TransformerAction = LineTransformerAction(E.currligne);
            if (E.TransformerAction != itaSkipLine) {
                ComputeZonesValidity();
                if (E.AllGlobalHeadersFound) {
                    // Negative until the first data line of the pass, so this message is logged
                    // once. ResetRunState makes it negative again.
                    if (E.FirstLineNumberAfterHeaders < 0) {
                        E.FirstLineNumberAfterHeaders = E.currligne;
                        QStringList names;
                        for (TImpZone *z : E.Zones)
                            if (z->isvalid && !z->ZoneIsExcluded)
                                names << z->fname;
                        E.Log(QStringLiteral("Headers found, valid zones : %1").arg(names.join(QStringLiteral(", "))),
                              false, 0);
                    }
                    Progress(petNewline);
                    for (TImpZone *z : E.Zones) {
                        // A zone that names itself as its parent stands at the top.
                        if (z->fParent && z->fParent != z)
                            continue;
                        AnalyzeLine(z);
                        // Copied after the analysis, so that while a line is being analysed
                        // LastLineValue still holds the value of the line before.
                        for (TImpZoneField *f : z->fFields)
                            impAssign(f->LastLineValue, f->Value);
                    }
                    fCurrentField = nullptr;
                    if (E.SheetSwitchTriggered) {
                        // Re-entering at the switching line would find the same switch there again: the
                        // pass would never move on.
                        if (enteredAt >= 0 && E.currligne == enteredAt + 1)
                            Fail(QStringLiteral("Changement d'onglet déclenché de nouveau sur la ligne %1, où la "
                                                "lecture venait de reprendre : le filtre relirait cette ligne sans fin")
                                     .arg(E.currligne + 1));
                        E.Log(QStringLiteral("--- SheetSwitch %1 -------------------------").arg(E.currligne), false, 0);
                        // The levels are closed before ResetRunState below clears the run-time
                        // data of zones and levels.
                        for (TImpZone *z : E.Zones)
                            if (!z->fParent || z->fParent == z)
                                CloseLevels(z->fLevel);
                        // The part that ends here had its headers: it counts as found.
                        E.SomeheadersFound = true;
                        // The reset below puts FirstLineNumberAfterHeaders back to -1, so readData
                        // will be false after the loop. This flag then keeps the part from being
                        // reported as having no headers.
                        endedBySwitch = true;
                        Progress(petEndTab);
                        ResetRunState(ireNewTab);
                        // The switching line is read again by the next pass, as the first line of
                        // the new part.
                        E.StartAtLine = E.currligne - 1;
                        ++E.SubSheetIndex;
                        E.SheetSwitchTriggered = false;
                    }
                } else {
                    // This branch does not call AnalyzeLine: the line that completes the headers
                    // is not read as data, which starts on the next line.
                    SearchHeaders();
                    ComputeZonesValidity();
                    HeadersFoundPass();
                }
            }
            if (E.currligne >= E.MaxLigne)
                break;
            // MaxHeader is a number of lines: with 20, the search gives up after line index 19. A
            // value of 0 never matches, so it sets no limit.
            if (E.currligne + 1 == E.MaxHeader && !E.AllGlobalHeadersFound)
                break;
            // StartAtLine serves as the switch signal here: once it is 0 or more, the pass ends. A
            // check also ends as soon as the headers are found.
            if (!(E.StartAtLine < 0 && !E.AbortTab && !E.AbortFile && !E.UserAbort && !E.FatalError
                  && (!CheckOnly || !E.AllGlobalHeadersFound)))
                break;
        }
    }
    fCurrentField = nullptr;

    // A pass that read data lines found its headers, even when a failure action removed its zones
    // afterwards: its records reached the host.
    const bool readData = E.FirstLineNumberAfterHeaders >= 0;
    // The end of the sheet closes the levels of the top zones, as no further line will do it.
    if (E.AllGlobalHeadersFound) {
        E.SomeheadersFound = true;
        for (TImpZone *z : E.Zones)
            if (!z->fParent || z->fParent == z)
                CloseLevels(z->fLevel);
    } else if (readData) {
        E.SomeheadersFound = true;
    }
    if (!E.AllGlobalHeadersFound && E.OnLog && !endedBySwitch) {
        E.Log(isSheet ? QStringLiteral("Onglet %1 - En-têtes non trouvés").arg(E.status_tabname)
                      : QStringLiteral("En-têtes non trouvés"),
              false, 0);
        // Worked out again so that the list of levels without a zone reflects the state at the end
        // of the pass.
        ComputeZonesValidity();
        for (TImpLevel *l : E.Levels) {
            if (l == E.LevelNone() || l->AtLeastOneZoneOk)
                continue;
            E.Log(QStringLiteral("Niveau sans zone : %1").arg(l->fname), false, 0);
        }
        DumpZones();
    }

    // Sets the result of this pass, not of the run. If no branch applies it remains prsOk, as set
    // on entry.
    if (E.UserAbort) {
        E.status_lastresult = prsUserAbort;
        E.status_lasterror = QStringLiteral("Interruption utilisateur ligne %1").arg(E.currligne + 1);
    } else if (E.FatalError) {
        E.status_lastresult = prsFatalError;
        E.status_lasterror = QStringLiteral("Erreur fatale");
    } else if (!E.AllGlobalHeadersFound && !endedBySwitch && !readData) {
        E.status_lastresult = prsHeadersNotFound;
        E.status_lasterror = QStringLiteral("En-têtes non trouvés");
    } else if (!E.SomeDataPosted) {
        E.status_lastresult = prsNothingImported;
        // An error text recorded during the pass is more precise and is kept.
        if (E.status_lasterror.isEmpty())
            E.status_lasterror = QStringLiteral("Rien n'a été importé");
    }
    Progress(petEndTab);
}

void TImportRun::ResetRunState(impResetEvent ire)
{
    E.SheetSwitchTriggered = false;
    for (TImpZone *z : E.Zones)
        z->ResetRunTimeData(ire);
    for (TImpLevel *l : E.Levels)
        l->ResetRunTimeData(ire);
    E.CurrentSubZone = nullptr;
    E.SubZoneFoundStopProcessingLine = false;
    E.FirstLineNumberAfterHeaders = -1;
    InvalidateLineCache();
    // On a new file DoImport calls this before it has loaded a sheet, so validity is worked out
    // only for a new tab, when there are lines to look at.
    if (ire == ireNewTab) {
        ComputeZonesValidity();
        HeadersFoundPass();
    }
}

impProcessResultStatus TImporter::DoImport(bool CheckOnly, int AMaxLigne, TImporterLogCallback AOnLog,
                                           TImporterProgressCallback AOnProgress, TImporterPostCallback AOnPost,
                                           TImporterReloadCallback AOnReload, TImporterResaveCallback AOnResave)
{
    // The run lives on the stack for this one call. The hook receives it before it starts, while
    // CurrentRun does not yet point to it.
    TImportRun run(*this);
    if (OnPrepareRun)
        OnPrepareRun(run);
    struct Current
    {
        TImporter *e;
        // Clears the pointer on normal return and on an exception alike. Declared after run, this
        // object is destroyed first, so CurrentRun never points to a destroyed run.
        ~Current() { e->CurrentRun = nullptr; }
    } current{this};
    CurrentRun = &run;
    return run.DoImport(CheckOnly, AMaxLigne, std::move(AOnLog), std::move(AOnProgress), std::move(AOnPost),
                        std::move(AOnReload), std::move(AOnResave));
}
