#include "app/Registrations.h"

#include "foundation/Backup.h"
#include "foundation/Globals.h"
#include "foundation/IssueTicket.h"
#include "foundation/Restore.h"
#include "foundation/UpgradeApp.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowRegistry.h"
#include "imports/ui/ImportVentes.h"

#include <QApplication>

namespace {

QVariant windowResult(QWidget *w)
{
    return QVariant::fromValue<QObject *>(w);
}

QWidget *ownerOf(const QVariantMap &args)
{
    if (auto *w = qobject_cast<QWidget *>(args.value(QStringLiteral("owner")).value<QObject *>()))
        return w;
    return QApplication::activeWindow();
}

} // namespace

void RegisterApplicationWindows()
{
    // Once: the open window comes to the front (unless listmultiinstances is set).
    RegisterWindow(QStringLiteral("TFBackup"), [](const QVariantMap &) { return windowResult(OpenFormSingle<TFBackup>()); });
    RegisterWindow(QStringLiteral("TFRestore"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFRestore>()); });

    // The sales import wizard, once; "new" opens another one (the developers' test), "addFile" lists a file.
    RegisterWindow(QStringLiteral("TFImportVentes"), [](const QVariantMap &args) {
        QWidget *w = nullptr;
        if (args.value(QStringLiteral("new")).toBool())
            w = OpenForm([] { return new TFImportVentes(); });
        else
            w = OpenFormSingle<TFImportVentes>();
        const QString file = args.value(QStringLiteral("addFile")).toString();
        if (auto *wizard = qobject_cast<TFImportVentes *>(w); wizard && !file.isEmpty())
            wizard->AddFileOrDir(file);
        return windowResult(w);
    });

    // Modal: the update dialog; true when an installer was started (the main window then closes).
    RegisterWindow(QStringLiteral("ShowUpgradeDialog"), [](const QVariantMap &args) {
        const QString version = args.value(QStringLiteral("version"), ProgramVersion).toString();
        return QVariant(ShowUpgradeDialog(version, UpdateBaseUrl()));
    });

    // Modal: the issue ticket, with the token the main window read (it reports a missing one).
    RegisterWindow(QStringLiteral("TFMantis"), [](const QVariantMap &args) {
        const QString project = args.value(QStringLiteral("project"), MantisProjectName).toString();
        TFMantis dlg(ownerOf(args), MantisIssuesUrl(), args.value(QStringLiteral("token")).toString(), project);
        dlg.exec();
        return QVariant();
    });
}
