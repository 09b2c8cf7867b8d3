/*
 * Puts three import windows in the window registry, each as a function that runs when its name is
 * requested. The import list reaches the matching window by name through the same registry,
 * passing the import's number in the argument map. DM is read inside these functions, so
 * registration itself does not touch the data module; main registers before it calls RunStartup.
 */
#include "app/ImportsRegistrations.h"

#include "app/MatchIdentify.h"
#include "foundation/Codes.h"
#include "foundation/DataModule.h"
#include "foundation/MainWindow.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowRegistry.h"
#include "imports/ui/ListeImports.h"
#include "imports/ui/MatchSales.h"
#include "imports/ui/SalesDuplicates.h"
#include "platform/messages/Messages.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

QVariant windowResult(QWidget *w)
{
    return QVariant::fromValue<QObject *>(w);
}

} // namespace

void RegisterImportsWindows()
{
    // The import list, the duplicate sales, and the matching window of one import (a new one each time,
    // made only for an import and a dealer that exist), its ask mode through the identify dialogs.
    RegisterWindow(QStringLiteral("TFImports"), [](const QVariantMap &) {
        return windowResult(OpenFormSingle(TFImports::staticMetaObject, [] {
            auto *w = new TFImports(*DM->PgConnection1);
            // With w as the context object, the connection ends with the window.
            QObject::connect(w, &TFImports::matchingRequested, w, [](int idimport) {
                OpenRegisteredWindow(QStringLiteral("TFMatchSales"), {{QStringLiteral("idimport"), idimport}});
            });
            return w;
        }));
    });
    RegisterWindow(QStringLiteral("TFSalesDuplicates"), [](const QVariantMap &) {
        return windowResult(OpenFormSingle(TFSalesDuplicates::staticMetaObject,
                                           [] { return new TFSalesDuplicates(*DM->PgConnection1); }));
    });
    RegisterWindow(QStringLiteral("TFMatchSales"), [](const QVariantMap &args) {
        // A request without idimport reads as 0.
        const int idimport = args.value(QStringLiteral("idimport")).toInt();
        try {
            auto *w = new TFMatchSales(*DM->PgConnection1, CodesOf(*DM), idimport,
                                       IdentifyDialogsFactory(*DM->PgConnection1, CodesOf(*DM), idimport));
            if (FMain) {
                QMdiSubWindow *sub = FMain->MdiArea->addSubWindow(w);
                // Queued, so the subwindow closes from the event loop, after the destruction of w
                // has finished. If the subwindow goes first, the connection goes with it.
                QObject::connect(w, &QObject::destroyed, sub, &QMdiSubWindow::close, Qt::QueuedConnection);
                sub->show();
            } else {
                w->show();
            }
            return windowResult(w);
        } catch (const EMatchSalesError &e) {
            // The caller gets an invalid QVariant here, not a window.
            ui::ShowMessage(e.message());
            return QVariant();
        }
    });
}
