#include "app/Registrations.h"

#include "catalogue/BalancesReport.h"
#include "catalogue/BeneficiarySheet.h"
#include "catalogue/CampagnesPubs.h"
#include "catalogue/FicheAD.h"
#include "catalogue/FicheAnnuaire.h"
#include "catalogue/FicheBeneficiaire.h"
#include "catalogue/FicheConfiguration.h"
#include "catalogue/FicheContrat.h"
#include "catalogue/FicheProjet.h"
#include "catalogue/FicheSupport.h"
#include "catalogue/FicheTitre.h"
#include "catalogue/FicheVente.h"
#include "catalogue/GestionCorrespondances.h"
#include "catalogue/ListWindows.h"
#include "catalogue/ListeRegles.h"
#include "catalogue/Tool_ImportRefFromUPC.h"
#include "foundation/Backup.h"
#include "foundation/Globals.h"
#include "foundation/IssueTicket.h"
#include "foundation/Restore.h"
#include "foundation/UpgradeApp.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowRegistry.h"
#include "importer/ui/brellBulkImporter.h"
#include "imports/ui/ImportTitresBelieve.h"
#include "imports/ui/ImportVentes.h"
#include "imports/ui/SheetImportWindow.h"
#include "statements/DMLunet.h"
#include "platform/messages/Messages.h"
#include "platform/ui/ReportPreview.h"
#include "statements/Decomptes.h"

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

// A record window: a new child window on the row at each request, owned by the application. A
// window that cannot open its row says why and is not shown (nullptr).
template <class T> T *openRecord(int id)
{
    try {
        auto *w = new T(qApp, id);
        ShowChildWindow(w);
        return w;
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return nullptr;
    }
}

} // namespace

void RegisterApplicationWindows()
{
    RegisterRecordWindow(QStringLiteral("idcontrat"), [](int id) { openRecord<TFFicheContrat>(id); });
    RegisterRecordWindow(QStringLiteral("idvente"), [](int id) { openRecord<TFFicheVente>(id); });
    RegisterRecordWindow(QStringLiteral("idad"), [](int id) { openRecord<TFFicheAD>(id); });
    RegisterRecordWindow(QStringLiteral("idtitre"), [](int id) { openRecord<TFFicheTitre>(id); });
    RegisterRecordWindow(QStringLiteral("idsupport"), [](int id) { openRecord<TFFicheSupport>(id); });
    // A new beneficiary (-1) is inserted by its first change: the name waits for it.
    RegisterRecordWindow(QStringLiteral("idbeneficiaire"), [](int id) {
        if (TFFicheBeneficiaire *w = openRecord<TFFicheBeneficiaire>(id); w && id < 0)
            w->focusName();
    });

    // Once: the open window comes to the front (unless listmultiinstances is set).
    RegisterWindow(QStringLiteral("TFBackup"), [](const QVariantMap &) { return windowResult(OpenFormSingle<TFBackup>()); });
    RegisterWindow(QStringLiteral("TFRestore"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFRestore>()); });

    // The configuration window, once; its companies page asks the portal module for the realms.
    SetConfigRealmsSource([] {
        TConfigRealms r;
        if (!DMLunet)
            return r;
        DMLunet->RefreshRealmsList();
        r.reachable = LunetReachable;
        if (r.reachable && DMLunet->vtRealms)
            for (int i = 0; i < DMLunet->vtRealms->rowCount(); ++i) {
                const TRealm &realm = DMLunet->vtRealms->at(i);
                r.realms << TConfigRealm{realm.idRealm, realm.Name, realm.issolo};
            }
        return r;
    });
    RegisterWindow(QStringLiteral("TFConfiguration"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFConfiguration>()); });

    // The campaigns, the correspondences and the special rules: once each; the UPC tool modal, anew each time.
    RegisterWindow(QStringLiteral("TFCampagnesPubs"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFCampagnesPubs>()); });
    RegisterWindow(QStringLiteral("TFGestionCorrespondancesTitres"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFGestionCorrespondancesTitres>()); });
    RegisterWindow(QStringLiteral("TFGestionCorrespondancesSupports"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFGestionCorrespondancesSupports>()); });
    RegisterWindow(QStringLiteral("TFCorrespondancesPays"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFCorrespondancesPays>()); });
    RegisterWindow(QStringLiteral("TFRegles"), [](const QVariantMap &) { return windowResult(OpenFormSingle<TFRegles>()); });
    RegisterWindow(QStringLiteral("TFTool_ImportRefFromUPC"), [](const QVariantMap &args) {
        TFTool_ImportRefFromUPC dlg(ownerOf(args));
        dlg.exec();
        return QVariant();
    });

    // The catalogue lists: once each; the directory list anew at every request (several may be open).
    RegisterWindow(QStringLiteral("TFListeTitres"), [](const QVariantMap &) { return windowResult(OpenFormSingle<TFListeTitres>()); });
    RegisterWindow(QStringLiteral("TFListeSupports"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFListeSupports>()); });
    RegisterWindow(QStringLiteral("TFListeAd"), [](const QVariantMap &) { return windowResult(OpenFormSingle<TFListeAd>()); });
    RegisterWindow(QStringLiteral("TFListeProjets"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFListeProjets>()); });
    RegisterWindow(QStringLiteral("TFListeContrats"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFListeContrats>()); });
    RegisterWindow(QStringLiteral("TFListeBeneficiaires"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFListeBeneficiaires>()); });
    RegisterWindow(QStringLiteral("TFListeVentes"), [](const QVariantMap &) { return windowResult(OpenFormSingle<TFListeVentes>()); });
    // A project's record window, anew at each request ({id}: -1 creates a project).
    RegisterWindow(QStringLiteral("TFFicheProjet"), [](const QVariantMap &args) {
        const int id = args.value(QStringLiteral("id"), -1).toInt();
        return windowResult(OpenFormNew([id] { return new TFFicheProjet(qApp, id); }));
    });
    // A release's record window, anew at each request ({id}: -1 creates a release).
    RegisterWindow(QStringLiteral("TFFicheSupport"), [](const QVariantMap &args) {
        const int id = args.value(QStringLiteral("id"), -1).toInt();
        return windowResult(OpenFormNew([id] { return new TFFicheSupport(qApp, id); }));
    });
    // A directory entry's record window, anew at each request ({id, AIsQuorel, AIsTarsel}: -1 creates an entry).
    RegisterWindow(QStringLiteral("TFFicheAnnuaire"), [](const QVariantMap &args) {
        const qint64 id = args.value(QStringLiteral("id"), -1).toLongLong();
        const bool quorel = args.value(QStringLiteral("AIsQuorel"), false).toBool();
        const bool tarsel = args.value(QStringLiteral("AIsTarsel"), true).toBool();
        return windowResult(OpenFormNew([id, quorel, tarsel] {
            auto *w = new TFFicheAnnuaire(qApp, id, quorel, tarsel);
            if (id < 0)
                w->qAnnuaire().insert();
            return w;
        }));
    });
    RegisterWindow(QStringLiteral("TFListeAnnuaire"), [](const QVariantMap &args) {
        const bool quorel = args.value(QStringLiteral("AIsQuorel"), false).toBool();
        const bool tarsel = args.value(QStringLiteral("AIsTarsel"), true).toBool();
        return windowResult(OpenFormNew([quorel, tarsel] { return new TFListeAnnuaire(nullptr, quorel, tarsel); }));
    });

    // The catalogue and sheet imports: once, as child windows; the provisions dialog modal, anew each time.
    RegisterWindow(QStringLiteral("TFImportTitresBelieve"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFImportTitresBelieve>()); });
    RegisterWindow(QStringLiteral("TFImportBeneficiaires"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFImportBeneficiaires>()); });
    RegisterWindow(QStringLiteral("TFImportTitres"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFImportTitres>()); });
    RegisterWindow(QStringLiteral("TFImportTitresSppf"),
                   [](const QVariantMap &) { return windowResult(OpenFormSingle<TFImportTitresSppf>()); });
    RegisterWindow(QStringLiteral("TFImportProvisions"), [](const QVariantMap &args) {
        TFImportProvisions dlg(ownerOf(args));
        dlg.exec();
        return QVariant();
    });

    // Modal: the bulk importer, its rows going to the host given (the main window's callbacks).
    RegisterWindow(QStringLiteral("TFBulkImporter"), [](const QVariantMap &args) {
        QObject *host = args.value(QStringLiteral("host")).value<QObject *>();
        if (!host)
            return QVariant();
        TFBulkImporter dlg(ownerOf(args));
        dlg.DoImport(host);
        return QVariant();
    });

    // The sales import wizard, once; "new" opens another one (the developers' test), "addFile" lists a file.
    RegisterWindow(QStringLiteral("TFImportVentes"), [](const QVariantMap &args) {
        QWidget *w = nullptr;
        if (args.value(QStringLiteral("new")).toBool())
            w = OpenFormNew([] { return new TFImportVentes(); });
        else
            w = OpenFormSingle<TFImportVentes>();
        const QString file = args.value(QStringLiteral("addFile")).toString();
        if (auto *wizard = qobject_cast<TFImportVentes *>(w); wizard && !file.isEmpty())
            wizard->AddFileOrDir(file);
        return windowResult(w);
    });

    // The printed sheets: each opens its preview, freed when it closes; a failing query throws before.
    RegisterWindow(QStringLiteral("TFImprimeComptes"),
                   [](const QVariantMap &args) { return windowResult(ShowBalances(ownerOf(args))); });
    RegisterWindow(QStringLiteral("TFImprimeFicheBenef"), [](const QVariantMap &args) {
        return windowResult(ShowBeneficiarySheet(ownerOf(args), args.value(QStringLiteral("idbeneficiaire")).toInt()));
    });

    // The statements wizard, once.
    RegisterWindow(QStringLiteral("TFDecomptes"), [](const QVariantMap &) { return windowResult(OpenFormSingle<TFDecomptes>()); });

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
