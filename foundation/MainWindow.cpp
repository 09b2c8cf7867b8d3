/*
 * Runs the main window: creates the actions, lays them out on a ribbon and opens the windows
 * behind them by class name through the window registry. The constructor builds actions, ribbon
 * and connections in that order, because each step uses objects of the earlier ones. The first
 * show queues FormShow, which applies the stored skin and then either performs a command-line
 * backup and closes, or goes on to the language and the constraint check. Tool commands pass
 * through runTool, which shows exceptions as messages. Captions are kept with their setters in
 * m_texts, which retranslate goes through after a language change.
 */
#include "foundation/MainWindow.h"

#include "foundation/AskDialogs.h"
#include "foundation/Backup.h"
#include "foundation/Cipher.h"
#include "foundation/Codes.h"
#include "foundation/DMGlyphs.h"
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/IssueTicket.h"
#include "foundation/LangConsts.h"
#include "foundation/Maintenance.h"
#include "foundation/Settings.h"
#include "foundation/UpgradeApp.h"
#include "foundation/Utils_Registry.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowRegistry.h"
#include "platform/error/Error.h"
#include "platform/messages/Messages.h"
#include "platform/text/Wtool32.h"
#include "platform/pg/PgError.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

// The destructor resets this pointer, but only when it still refers to the window being destroyed.
TFMain *FMain = nullptr;

namespace {

// The French text is the fallback, so a key that the current language lacks shows the French
// caption and not the one displayed before.
QString langText(const QString &key, const QString &french)
{
    return LanguageManager().LangText(key, french);
}

} // namespace

// ---- child-window area

TMdiArea::TMdiArea(QWidget *parent) : QMdiArea(parent) {}

// The SVG is rendered on the first call only, at 160 by 160 pixels and 35 percent opacity; later
// paint events reuse the pixmap. The transparent fill is needed because a new QPixmap has
// undefined content.
const QPixmap &TMdiArea::logo()
{
    if (m_logo.isNull()) {
        QSvgRenderer svg(TDMGlyphs::logoFile());
        QPixmap pm(160, 160);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setOpacity(0.35);
        svg.render(&p);
        m_logo = pm;
    }
    return m_logo;
}

void TMdiArea::paintEvent(QPaintEvent *event)
{
    // The base class paints first, because its background would otherwise cover the logo.
    QMdiArea::paintEvent(event);
    // QMdiArea is a scroll area, so painting has to go to its viewport and not to the widget
    // itself. In a viewport of 1000 by 700 the logo's corner lands at (420, 270).
    QPainter p(viewport());
    const QPixmap &pm = logo();
    const QRect r = viewport()->rect();
    p.drawPixmap(r.width() / 2 - pm.width() / 2, r.height() / 2 - pm.height() / 2, pm);
}

// ---- main window

TFMain::TFMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QStringLiteral("Tarsel"));
    // Must exist before buildActions and buildRibbon, which take their icons from it.
    if (!DMGlyphs)
        DMGlyphs = new TDMGlyphs();
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(QIcon(TDMGlyphs::logoFile())); // also the child windows' icon
    MdiArea = new TMdiArea(this);
    MdiArea->setViewMode(QMdiArea::SubWindowView);
    setCentralWidget(MdiArea);

    // The order matters. The ribbon places the actions made by buildActions, and connectActions
    // uses both these actions and the skin chooser made by buildRibbon.
    buildActions();
    buildRibbon();
    connectActions();
    setMenuWidget(dxRibbon1);
    // Starting values for FormShow and ApplySkin, which keep this skin when no stored one applies
    // or when the stored name is unknown.
    m_skin = QApplication::style()->name();
    m_palette = QStringLiteral("Standard");

    // Fills the information items and applies the access rights, so the actions must exist by now.
    formCreate();
    retranslate();
    connect(&LanguageManager(), &TLanguageManager::languageChanged, this, [this] { retranslate(); });
    connect(&WindowRegistryNotifier(), &TWindowRegistryNotifier::changed, this,
            [this] { updateRegisteredActions(); });
    // Called once by hand, since the connection above reports later changes but not the windows
    // that are registered already.
    updateRegisteredActions();
    setWindowState(windowState() | Qt::WindowMaximized);
}

TFMain::~TFMain()
{
    // An unfinished bulk import rolls back while the data module's connection still exists; without
    // it the load is abandoned (the server drops an open transaction with its connection).
    if (m_bulk && !(DM && DM->PgConnection1))
        m_bulk->abandon();
    m_bulk.reset();
    if (FMain == this)
        FMain = nullptr;
}

// Creates an action and enters it in the window's tables: m_actions for the search by name,
// m_windowClass for the window it opens, and m_texts for its caption. The name is both object name
// and translation key, so aListeTitres is looked up as "FMain.aListeTitres". Renaming an action
// therefore also changes the key expected in the language files.
QAction *TFMain::newAction(QAction *&member, const char *name, const char *caption, const char *category,
                           int image, const QString &windowClass)
{
    member = new QAction(QString::fromUtf8(caption), this);
    member->setObjectName(QLatin1String(name));
    member->setProperty("category", QString::fromUtf8(category));
    // A number outside the range leaves the action without an icon.
    if (image >= 0 && image < DMGlyphs->ilGeneral.size())
        member->setIcon(DMGlyphs->ilLarge.at(image));
    m_actions.append(member);
    // Actions without a class are not touched by updateRegisteredActions, so the registry has no
    // influence on whether they are enabled.
    if (!windowClass.isEmpty())
        m_windowClass.insert(member, windowClass);
    // The setter below outlives this call, so it captures a copy of the pointer and not the
    // reference parameter.
    QAction *a = member;
    const QString french = QString::fromUtf8(caption);
    m_texts.append(Text{QStringLiteral("FMain.") + QLatin1String(name), french,
                        [a](const QString &t) { a->setText(t); }});
    return member;
}

// Compares names with case and returns nullptr when none matches, so callers must test the result.
QAction *TFMain::actionByName(const QString &name) const
{
    for (QAction *a : m_actions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

void TFMain::buildActions()
{
    using namespace glyph;
    // The categories are stored as an action property; the arrangement on the ribbon is decided
    // separately in buildRibbon.
    const char *pers = "Personnes", *base = "Base de données", *corr = "Correspondances", *imp = "Imports",
               *per = "Période", *sys = "Système", *gen = "Général", *net = "Nettoyage et réparation",
               *sav = "Sauvegardes", *spe = "Spécial", *sup = "Support", *obs = "Outils obsolètes",
               *win = "Fenêtres", *inf = "Infos";
    newAction(aListeBenef, "aListeBenef", "Bénéficiaires", pers, Beneficiaries, "TFListeBeneficiaires");
    newAction(aListeAnnuaire, "aListeAnnuaire", "Annuaire", pers, Directory, "TFListeAnnuaire");
    newAction(aListeAD, "aListeAD", "&Artistes", pers, Artists, "TFListeAd");
    newAction(AListeContrats, "AListeContrats", "Contrats", base, Contracts, "TFListeContrats");
    newAction(aListeTitres, "aListeTitres", "Titres", base, Titles, "TFListeTitres");
    newAction(aListeSupports, "aListeSupports", "Supports", base, Releases, "TFListeSupports");
    newAction(aListeProjets, "aListeProjets", "Projets", base, Projects, "TFListeProjets");
    newAction(aCampagnesPubs, "aCampagnesPubs", "Campagnes publicitaires", base, Campaigns, "TFCampagnesPubs");
    newAction(aEditCorrespTitres, "aEditCorrespTitres", "Titres", corr, CorrespTitles,
              "TFGestionCorrespondancesTitres");
    newAction(aEditCorrespSupports, "aEditCorrespSupports", "Supports", corr, CorrespReleases,
              "TFGestionCorrespondancesSupports");
    newAction(aGestionCorrespondancesPays, "aGestionCorrespondancesPays", "Pays", corr, Countries,
              "TFCorrespondancesPays");
    newAction(aRechercheDoublonsVentes, "aRechercheDoublonsVentes", "Recherche de doublons de ventes", imp,
              Duplicates, "TFSalesDuplicates");
    newAction(aImportBenefPellam, "aImportBenefPellam", "Import de bénéficiaires", imp, ImportBeneficiaries,
              "TFImportBeneficiaires");
    newAction(aImportTitres, "aImportTitres", "Import de titres", imp, ImportTitles, "TFImportTitres");
    newAction(aImportTitresBelieve, "aImportTitresBelieve", "Import de titres - Believe+IDOL", imp,
              ImportTitlesBelieve, "TFImportTitresBelieve");
    newAction(aImportTitresSPPF, "aImportTitresSPPF", "Import de titres - SPPF", imp, ImportTitlesSPPF,
              "TFImportTitresSppf");
    newAction(aImportProvisions, "aImportProvisions", "Import de provisions pour retours", imp,
              ImportProvisions, "TFImportProvisions");
    newAction(aListeImports, "aListeImports", "Liste des imports", imp, ImportsList, "TFImports");
    newAction(aImportVentes, "aImportVentes", "Import de ventes", imp, ImportSales, "TFImportVentes");
    newAction(aListeVentes, "aListeVentes", "Liste des &ventes", imp, SalesList, "TFListeVentes");
    newAction(aStatements, "aStatements", "Décomptes", per, Statements, "TFDecomptes");
    newAction(aVentesSPPF, "aVentesSPPF", "Ventes SPPF", per, SalesSPPF, "TFVentesSPPF");
    newAction(aTaskScheduler, "aTaskScheduler", "Tâches", per, Tasks, "TFTaskScheduler");
    newAction(aConfiguration, "aConfiguration", "&Configuration", sys, Configuration, "TFConfiguration");
    // Shares its window class with aImportVentes and is enabled together with it; the arguments
    // given in connectActions make the difference.
    newAction(aTest, "aTest", "Test", sys, Test, "TFImportVentes");
    newAction(aToggleTabbedMDI, "aToggleTabbedMDI", "Onglets", sys, Tabs);
    newAction(aQuitter, "aQuitter", "&Quitter", sys, Quit);
    // The registered name here is a dialog routine's; checkUpdate calls it under the same name.
    newAction(aCheckUpdate, "aCheckUpdate", "Rechercher une mise à jour", sys, Update, "ShowUpgradeDialog");
    newAction(aCheckRI, "aCheckRI", "Vérifier les contraintes de base de données (CBD)", gen, CheckRI, "TFCheckRI");
    newAction(aConsoleSQL, "aConsoleSQL", "Console SQL", gen, SqlConsole, "TFRequeteSQL");
    newAction(aLang_FR, "aLang_FR", "Basculer en français", gen, LangFR);
    newAction(aLang_EN, "aLang_EN", "Switch to english", gen, LangEN);
    newAction(aCleanupCodes, "aCleanupCodes", "Dédoublonner le fichier des codes", net, CleanupCodes);
    newAction(aDedoublonneTitreSupport, "aDedoublonneTitreSupport", "Dédoublonner les titres dans les supports",
              net, DedupTitles);
    newAction(aAddMissingEANUPC, "aAddMissingEANUPC", "Ajouter les codes EAN/UPC manquants", net, AddEanUpc);
    newAction(aAddMissingRefs, "aAddMissingRefs", "Ajouter les codes référence manquants", net, AddRefs);
    newAction(aFixSequences, "aFixSequences", "Réparer les séquences", net, FixSequences);
    newAction(aImportRefFromUPC, "aImportRefFromUPC", "Importer réf depuis des UPC", net, ImportRefFromUPC,
              "TFTool_ImportRefFromUPC");
    newAction(aBackup, "aBackup", "Sauvegarde", sav, glyph::Backup, "TFBackup");
    newAction(aRestoreDB, "aRestoreDB", "Restaurer une sauvegarde", sav, Restore, "TFRestore");
    newAction(aBulkImport, "aBulkImport", "Bulk import", spe, BulkImport, "TFBulkImporter");
    newAction(aCreateTranslations, "aCreateTranslations", "Create translations", spe, Translations);
    newAction(aMantis, "aMantis", "Créer un ticket Mantis", sup, Ticket, "TFMantis");
    newAction(aImprimeComptes, "aImprimeComptes", "Imprimer la liste des comptes", obs, PrintAccounts,
              "TFImprimeComptes");
    // The class is that of the SQL console, so the two checks are available exactly when the
    // console is registered, although openSqlConsole opens them with a saved query.
    newAction(aCheckTitleRatios, "aCheckTitleRatios", "Vérifier les ratios des titres", obs, TitleRatios,
              "TFRequeteSQL");
    newAction(aCheckTotalSalesByRetailer, "aCheckTotalSalesByRetailer", "Total des ventes par distributeur", obs,
              SalesByRetailer, "TFRequeteSQL");
    newAction(aListeRules, "aListeRules", "Règles", obs, Rules, "TFRegles");
    newAction(bSQLEditor, "bSQLEditor", "SQL Editor", gen, SqlEditor, "TFbrellQueryEditor");
    newAction(aTileVertical, "aTileVertical", "Mosaïque &verticale", win, TileVertical);
    newAction(aArrange, "aArrange", "&Réorganiser", win, Arrange);
    newAction(aCascade, "aCascade", "&Cascade", win, Cascade);
    newAction(aTileHorizontal, "aTileHorizontal", "Mosaïque &horizontale", win, TileHorizontal);
    // These three items get their text from formCreate, so their entries are taken out of m_texts
    // again below; retranslate would otherwise overwrite the version and the server data. The
    // prefix "FMain.bs" is compared with case, which is why "FMain.bSQLEditor" keeps its entry.
    newAction(bsVersion, "bsVersion", "", inf, glyph::Update);
    newAction(bsPostgres, "bsPostgres", "", inf, Server);
    newAction(bsDB, "bsDB", "", inf, Database);
    // The information items show data, not captions.
    m_texts.erase(std::remove_if(m_texts.begin(), m_texts.end(),
                                 [](const Text &t) { return t.key.startsWith(QLatin1String("FMain.bs")); }),
                  m_texts.end());

    // Without this the action would not emit toggled, the signal that switches the child-window
    // area.
    aToggleTabbedMDI->setCheckable(true);
    aQuitter->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    aListeRules->setVisible(false);
    aLang_FR->setVisible(false);
    // These commands take their icon from the general list, replacing the one that newAction set
    // from the large list. The last branch of the chain, Tabs, is the case of aToggleTabbedMDI.
    for (QAction *a : {aTileVertical, aArrange, aCascade, aTileHorizontal, aLang_FR, aLang_EN, aQuitter,
                       aToggleTabbedMDI})
        a->setIcon(DMGlyphs->ilGeneral.at(a == aTileVertical    ? TileVertical
                                          : a == aArrange       ? Arrange
                                          : a == aCascade       ? Cascade
                                          : a == aTileHorizontal ? TileHorizontal
                                          : a == aLang_FR       ? LangFR
                                          : a == aLang_EN       ? LangEN
                                          : a == aQuitter       ? Quit
                                                                : Tabs));
}

void TFMain::buildRibbon()
{
    dxRibbon1 = new ui::TRibbon(this);
    // Records a caption that belongs to no action. The setters made below capture raw pointers or
    // an index, so the pages, groups and menus must stay in place as long as m_texts is used.
    auto addText = [this](const QString &key, const QString &french, std::function<void(const QString &)> set) {
        m_texts.append(Text{QStringLiteral("FMain.") + key, french, std::move(set)});
    };
    auto page = [&](const QString &key, const QString &french) {
        ui::TRibbonPage *p = dxRibbon1->addPage(french);
        // The title is later set by index, which holds because pages are only appended here.
        // Inserting or removing a page afterwards would send a translation to the wrong tab.
        const int index = dxRibbon1->indexOf(p);
        addText(key, french, [this, index](const QString &t) { dxRibbon1->setPageTitle(index, t); });
        return p;
    };
    auto group = [&](ui::TRibbonPage *p, const QString &key, const QString &french) {
        ui::TRibbonGroup *g = p->addGroup(french);
        addText(key, french, [g](const QString &t) { g->setTitle(t); });
        return g;
    };
    // The key serves as object name and translation key, and the caption is registered for
    // retranslate like those of pages and groups.
    auto menu = [&](const QString &key, const QString &french, int image) {
        auto *m = new QMenu(french, this);
        m->setObjectName(key);
        m->setIcon(DMGlyphs->ilLarge.at(image));
        addText(key, french, [m](const QString &t) { m->setTitle(t); });
        return m;
    };

    // The menus come before the pages because the menu buttons below need them. mImports and
    // mRapports are also placed in the application menu, so a change to their content appears in
    // both places.
    mImports = menu(QStringLiteral("mImports"), QStringLiteral("Imports"), glyph::Imports);
    mImports->addActions({aRechercheDoublonsVentes, aImportBenefPellam, aImportTitres, aImportTitresBelieve,
                          aImportTitresSPPF});
    mImports->addSeparator();
    mImports->addAction(aImportProvisions);
    mNettoyages = menu(QStringLiteral("mNettoyages"), QStringLiteral("Nettoyages"), glyph::Cleanup);
    mNettoyages->addActions({aCleanupCodes, aDedoublonneTitreSupport, aAddMissingEANUPC, aAddMissingRefs});
    mRapports = menu(QStringLiteral("mRapports"), QStringLiteral("Rapports"), glyph::Reports);
    mRapports->addAction(aImprimeComptes);
    mVerifications = menu(QStringLiteral("mVerifications"), QStringLiteral("Vérifications"), glyph::Checks);
    mVerifications->addActions({aCheckTitleRatios, aCheckTotalSalesByRetailer});
    pmWindowActions = new QMenu(this);
    pmWindowActions->setObjectName(QStringLiteral("pmWindowActions"));
    pmWindowActions->addActions({aTileVertical, aArrange, aCascade, aTileHorizontal});
    // Left empty here; FillPaletteList fills it whenever a skin is applied.
    bPalettes = menu(QStringLiteral("bPalettes"), QStringLiteral("Palettes"), glyph::Theme);

    // "Fonctions principales"
    ui::TRibbonPage *main = page(QStringLiteral("tabMain"), QStringLiteral("Fonctions principales"));
    ui::TRibbonGroup *g = group(main, QStringLiteral("grpPersonnes"), QStringLiteral("Personnes"));
    g->addLargeButton(aListeBenef);
    g->addLargeButton(aListeAnnuaire);
    g->addLargeButton(aListeAD);
    g = group(main, QStringLiteral("grpBase"), QStringLiteral("Base de données"));
    g->addLargeButton(AListeContrats);
    g->addLargeButton(aListeTitres);
    g->addLargeButton(aListeSupports);
    g->addSmallButton(aListeProjets);
    g->addSmallButton(aCampagnesPubs);
    g = group(main, QStringLiteral("grpCorrespondances"), QStringLiteral("Correspondances"));
    g->addButtonRow({aEditCorrespTitres, aEditCorrespSupports});
    g->addSmallButton(aGestionCorrespondancesPays);
    g = group(main, QStringLiteral("grpImports"), QStringLiteral("Imports"));
    g->addMenuButton(mImports, true);
    g->addLargeButton(aListeImports);
    g->addLargeButton(aImportVentes);
    g->addLargeButton(aListeVentes);
    g = group(main, QStringLiteral("grpPeriode"), QStringLiteral("Période"));
    g->addLargeButton(aStatements);
    g->addLargeButton(aVentesSPPF);
    g->addLargeButton(aTaskScheduler);
    g = group(main, QStringLiteral("grpSysteme"), QStringLiteral("Système"));
    g->addLargeButton(aConfiguration);
    g->addSeparator();
    g->addSmallButton(aTest);
    g->addSplitButton(aToggleTabbedMDI, pmWindowActions, false);
    g->addSeparator();
    g->addLargeButton(aQuitter);
    g = group(main, QStringLiteral("grpInfos"), QStringLiteral("Infos"));
    g->addInfoItem(bsVersion);
    g->addInfoItem(bsPostgres);
    g->addInfoItem(bsDB);
    // The version item acts as a second button for the update check. Triggering a disabled action
    // does nothing, and updateRegisteredActions keeps both items enabled or disabled together.
    connect(bsVersion, &QAction::triggered, aCheckUpdate, &QAction::trigger);

    // "Utilitaires"
    ui::TRibbonPage *util = page(QStringLiteral("tabUtilitaires"), QStringLiteral("Utilitaires"));
    g = group(util, QStringLiteral("grpGeneral"), QStringLiteral("Général"));
    g->addLargeButton(aCheckRI);
    g->addLargeButton(aConsoleSQL);
    g->addSmallButton(aLang_FR);
    g->addSmallButton(aLang_EN);
    g = group(util, QStringLiteral("grpNettoyage"), QStringLiteral("Nettoyage et réparation"));
    g->addMenuButton(mNettoyages, true);
    g->addLargeButton(aFixSequences);
    g->addLargeButton(aImportRefFromUPC);
    g = group(util, QStringLiteral("grpSauvegardes"), QStringLiteral("Sauvegardes"));
    g->addLargeButton(aBackup);
    g->addLargeButton(aRestoreDB);
    g = group(util, QStringLiteral("grpSpecial"), QStringLiteral("Spécial"));
    g->addLargeButton(aBulkImport);
    g->addLargeButton(aCreateTranslations);
    g = group(util, QStringLiteral("grpSupport"), QStringLiteral("Support"));
    g->addLargeButton(aMantis);
    g = group(util, QStringLiteral("grpTheme"), QStringLiteral("Thème"));
    dxSkinChooser = new QComboBox;
    dxSkinChooser->setObjectName(QStringLiteral("dxSkinChooser"));
    // The list holds the style names Qt reports on this machine, so it can differ between
    // platforms.
    dxSkinChooser->addItems(SkinNames());
    dxSkinChooser->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    g->addWidget(dxSkinChooser);
    g->addMenuButton(bPalettes, false);

    // "Outils obsolètes"
    ui::TRibbonPage *old = page(QStringLiteral("tabObsoletes"), QStringLiteral("Outils obsolètes"));
    g = group(old, QStringLiteral("grpObsoletes"), QStringLiteral("Outils obsolètes"));
    g->addMenuButton(mRapports, true);
    g->addMenuButton(mVerifications, true);
    g->addLargeButton(aListeRules);

    dxRibbon1->addQuickAccess(bSQLEditor);
    dxRibbon1->setApplicationButtonText(QStringLiteral("Tarsel"));
    dxRibbon1->applicationMenu()->addMenu(mImports);
    dxRibbon1->applicationMenu()->addMenu(mRapports);
    dxRibbon1->setCurrentIndex(0);
}

void TFMain::connectActions()
{
    // Windows reached through the registry.
    const QList<QAction *> plain{aListeBenef, aListeAD, AListeContrats, aListeTitres, aListeSupports,
                                 aListeProjets, aCampagnesPubs, aEditCorrespTitres, aEditCorrespSupports,
                                 aGestionCorrespondancesPays, aRechercheDoublonsVentes, aImportBenefPellam,
                                 aImportTitres, aImportTitresBelieve, aImportTitresSPPF, aListeImports,
                                 aImportVentes, aListeVentes, aStatements, aVentesSPPF, aConfiguration,
                                 aCheckRI, aBackup, aRestoreDB, aListeRules, aImportRefFromUPC, aImprimeComptes};
    // Each connection captures its own copy of the action, from which openWindow later finds the
    // class. An action in this list must have been given a class in buildActions.
    for (QAction *a : plain)
        connect(a, &QAction::triggered, this, [this, a] { runTool([this, a] { openWindow(a); }); });
    connect(aListeAnnuaire, &QAction::triggered, this, [this] {
        runTool([this] {
            openWindow(aListeAnnuaire, {{QStringLiteral("AIsQuorel"), false}, {QStringLiteral("AIsTarsel"), true}});
        });
    });
    connect(aImportProvisions, &QAction::triggered, this, [this] {
        // The argument map carries only a pointer to this window; it passes no ownership.
        runTool([this] { openWindow(aImportProvisions, {{QStringLiteral("owner"), QVariant::fromValue<QObject *>(this)}}); });
    });
    connect(aTest, &QAction::triggered, this, [this] {
        runTool([this] {
            openWindow(aTest, {{QStringLiteral("new"), true},
                               {QStringLiteral("addFile"), AppDir + QStringLiteral("Samples/ventes-test.xlsx")}});
        });
    });
    connect(aBulkImport, &QAction::triggered, this, [this] {
        // The import window receives this window as its host, the object that has the
        // BulkImportBegin, BulkImportRow and BulkImportEnd methods.
        runTool([this] { openWindow(aBulkImport, {{QStringLiteral("host"), QVariant::fromValue<QObject *>(this)}}); });
    });
    // An empty query name opens the console without a saved query; the two checks below use the
    // same routine with a name.
    connect(aConsoleSQL, &QAction::triggered, this, [this] { runTool([this] { openSqlConsole(QString()); }); });
    connect(aCheckTitleRatios, &QAction::triggered, this,
            [this] { runTool([this] { openSqlConsole(QStringLiteral("TARSEL_check_titleratios")); }); });
    connect(aCheckTotalSalesByRetailer, &QAction::triggered, this,
            [this] { runTool([this] { openSqlConsole(QStringLiteral("TARSEL_TotalVentesParDistributeur")); }); });
    connect(bSQLEditor, &QAction::triggered, this, [this] { runTool([this] { openQueryEditor(); }); });
    connect(aTaskScheduler, &QAction::triggered, this, [this] { runTool([this] { openTaskScheduler(); }); });
    connect(aMantis, &QAction::triggered, this, [this] { runTool([this] { openMantis(); }); });
    connect(aCheckUpdate, &QAction::triggered, this, [this] { runTool([this] { checkUpdate(); }); });

    // Built-in windows and tools.
    connect(aFixSequences, &QAction::triggered, this, [this] { runTool([] { DM->fixsequences(); }); });
    connect(aCleanupCodes, &QAction::triggered, this,
            [this] { runTool([] { CleanupDuplicateCodes(*DM->PgConnection1); }); });
    connect(aAddMissingEANUPC, &QAction::triggered, this, [this] {
        runTool([this] {
            // The notice follows only when the call returns normally. An exception skips it and is
            // shown by runTool instead.
            maintenance::AddMissingEanUpcCodes(*DM->PgConnection1);
            Alert(resstr::Main::rsAddEanUpcTitle, resstr::Main::rsAddDone);
        });
    });
    connect(aAddMissingRefs, &QAction::triggered, this, [this] {
        runTool([this] {
            maintenance::AddMissingRefCodes(*DM->PgConnection1);
            Alert(resstr::Main::rsAddRefsTitle, resstr::Main::rsAddDone);
        });
    });
    connect(aDedoublonneTitreSupport, &QAction::triggered, this, [this] {
        runTool([] {
            if (ui::MessageDlg(resstr::Main::Ask_DedoublonnerTitreSupport, ui::MsgType::Warning, ui::mbYes | ui::mbCancel)
                == ui::mrYes)
                maintenance::DedupTitreSupport(*DM->PgConnection1);
        });
    });
    connect(aCreateTranslations, &QAction::triggered, this, [this] { runTool([this] { createTranslations(); }); });

    // Window and language commands.
    connect(aToggleTabbedMDI, &QAction::toggled, this, [this](bool on) { toggleTabbed(on); });
    // Quitting goes through close(), so it takes the same way as the window's own close button.
    connect(aQuitter, &QAction::triggered, this, &QWidget::close);
    connect(aCascade, &QAction::triggered, MdiArea, &QMdiArea::cascadeSubWindows);
    connect(aArrange, &QAction::triggered, MdiArea, &QMdiArea::tileSubWindows);
    connect(aTileVertical, &QAction::triggered, this, [this] { tileSubWindows(Qt::Vertical); });
    connect(aTileHorizontal, &QAction::triggered, this, [this] { tileSubWindows(Qt::Horizontal); });
    connect(aLang_FR, &QAction::triggered, this, [this] { SetInterfaceLanguage(QStringLiteral("fr")); });
    connect(aLang_EN, &QAction::triggered, this, [this] { SetInterfaceLanguage(QStringLiteral("en")); });
    // textActivated is emitted for a choice by the user and not for setCurrentIndex, so ApplySkin
    // can update the box without starting SkinChanged again.
    connect(dxSkinChooser, &QComboBox::textActivated, this, [this](const QString &s) { SkinChanged(s); });
}

// Qt does not support exceptions that leave a slot and pass through its event loop. A command that
// can throw should therefore be started through here.
void TFMain::runTool(const std::function<void()> &tool)
{
    try {
        tool();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
}

QVariant TFMain::openWindow(QAction *action, const QVariantMap &args)
{
    // For an action without an entry the class name is empty. The result is whatever the
    // registered window routine returns.
    return OpenRegisteredWindow(m_windowClass.value(action), args);
}

void TFMain::updateRegisteredActions()
{
    // An action is greyed out while its window class is not registered. Visibility is a separate
    // matter, handled by ApplyAccessRights.
    for (auto it = m_windowClass.cbegin(); it != m_windowClass.cend(); ++it)
        it.key()->setEnabled(IsWindowRegistered(it.value()));
    bsVersion->setEnabled(aCheckUpdate->isEnabled());
}

// Hides a menu whose actions are all hidden, separators not counting. For example, mVerifications
// holds just the two SQL checks and disappears when SQL is not permitted. It must run after the
// visibility of the single actions has been set, as at the end of ApplyAccessRights.
void TFMain::updateMenuVisibility()
{
    for (QMenu *m : {mImports, mNettoyages, mRapports, mVerifications}) {
        bool any = false;
        for (QAction *a : m->actions())
            any = any || (!a->isSeparator() && a->isVisible());
        m->menuAction()->setVisible(any);
    }
}

void TFMain::retranslate()
{
    // The fallback is the French text stored with the entry, so going back to French works even
    // without a language file.
    for (const Text &t : m_texts)
        t.set(langText(t.key, t.french));
    // This text comes from a resource string, not from m_texts. SwitchInterfaceLanguage emits
    // languageChanged after it has translated these strings, so the new text is already there.
    bsDB->setToolTip(resstr::Main::rsActiveDatabase);
}

// ---- creation

void TFMain::formCreate()
{
    // Latest version and the version item. The lookup runs only when the configuration row asks
    // for it; it keeps serving events while it waits (at most the service's 30-second time-outs),
    // reports its own failure and then announces nothing.
    const QString latest = StartupLatestVersion();
    // Set before the comparison, so the running version is shown whatever the lookup gave.
    bsVersion->setText(ProgramVersion);
    if (NewVersionAvailable(latest, ProgramVersion)) {
        QFont f = font();
        f.setBold(true);
        bsVersion->setFont(f);
        bsVersion->setProperty("cxsNewVersion", true);
        bsVersion->setToolTip(resstr::Main::rsNewVersionAvailable.format(latest));
        Alert(resstr::Main::rsNewVersionTitle, bsVersion->toolTip());
    }

    // Server and database items.
    QString serverVersion;
    if (DM && DM->PgConnection1 && DM->PgConnection1->isOpen())
        serverVersion = DM->PgConnection1->parameterStatus(QStringLiteral("server_version"))
                            .section(QLatin1Char(' '), 0, 0); // "15.18", without the packager's suffix
    // Stays empty when there is no open connection to ask.
    bsPostgres->setText(serverVersion);
    bsPostgres->setToolTip(QStringLiteral("%1@%2").arg(PgUser, PgServer));
    bsDB->setText(PgDatabase.toUpper());
    if (!PgSslPrefix.isEmpty())
        bsDB->setIcon(DMGlyphs->ilGeneral.at(glyph::Lock));

    ApplyAccessRights();
}

// Decides which actions are visible from the superuser flag, the permissions table and developer
// mode. A superuser is not looked up in the table. Once the table has rows, a user needs the
// matching flag: with canDoSQL true and canDoBackups false, the SQL actions show and both backup
// actions are hidden. A user without a row then gets neither.
void TFMain::ApplyAccessRights()
{
    bool allAllowed = true;
    bool sql = false, backups = false;
    if (DM && !IsSuperUser) {
        bool ok = true;
        const QVariant count = DM->SelectValue(QStringLiteral("SELECT COUNT(*) cnt FROM permissions"), {}, {}, &ok);
        if (ok && count.toLongLong() > 0)
            allAllowed = false;
        if (DM->OpenRequeteP(QStringLiteral("SELECT canDoSQL, canDoBackups, canEmptyDB FROM permissions "
                                            "WHERE username = :username"),
                             {QStringLiteral("username")}, {PgUser})) {
            if (DM->qAlter.RecordCount() > 0) {
                // PostgreSQL folds unquoted names to lower case, so canDoSQL in the query comes
                // back as "candosql".
                sql = DM->qAlter.FieldByName(QStringLiteral("candosql")).toBool();
                backups = DM->qAlter.FieldByName(QStringLiteral("candobackups")).toBool();
            }
        }
        // qAlter is shared by the data module's users and is closed so that the next query finds
        // it free.
        DM->qAlter.Close();
    }
    m_canDoSQL = allAllowed || sql;
    m_canDoBackups = allAllowed || backups;
    // The two ratio and sales checks belong to this group because they open in the SQL console.
    for (QAction *a : {aConsoleSQL, bSQLEditor, aCheckTitleRatios, aCheckTotalSalesByRetailer})
        a->setVisible(m_canDoSQL);
    aBackup->setVisible(m_canDoBackups);
    aRestoreDB->setVisible(m_canDoBackups);
    aBulkImport->setVisible(DeveloperMode);
    aTest->setVisible(DeveloperMode);
    aListeRules->setVisible(false);
    updateMenuVisibility();
}

// ---- show

void TFMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Show events come again, for instance after the window was hidden. m_showQueued covers the
    // time between queuing and running, and m_shown the time after, so the start sequence runs
    // once.
    if (!m_shown && !m_showQueued) {
        m_showQueued = true;
        // After the window is on screen: the questions of the show sequence need a visible parent.
        QMetaObject::invokeMethod(this, [this] { FormShow(); }, Qt::QueuedConnection);
    }
}

void TFMain::FormShow()
{
    if (m_shown)
        return;
    // Set before the work begins, because the message boxes below run their own event loop, in
    // which this method could be called again.
    m_shown = true;
    if (StartAborted) {
        // A start that was given up ends here, before settings are read or questions are asked.
        QCoreApplication::quit();
        return;
    }
    dxRibbon1->setCurrentIndex(0);
    setWindowTitle(QStringLiteral("Tarsel*64 - Version ") + FullVersion + QStringLiteral(" [ ") + PgDatabase.toUpper()
                   + QStringLiteral(" @ ") + PgServer + QStringLiteral(" ] "));

    // Skin and palette: this workstation's settings, else the user's registry.
    QString skin = m_skin, palette = m_palette;
    // The test looks at the skin name alone; when it exists, both names come from the settings and
    // the registry is not read.
    if (DM && SettingExists(UserKeyPrefix + QStringLiteral(".skinname"))) {
        skin = GetSetting(UserKeyPrefix + QStringLiteral(".skinname"));
        palette = GetSetting(UserKeyPrefix + QStringLiteral(".skinpalettename"));
    } else {
        registry::TRegistry skinKey(QStringLiteral("\\Software\\Brell\\Tarsel"));
        // Without the key the value from the constructor stays. Names read here need no check,
        // since ApplySkin replaces unknown ones.
        if (skinKey.keyExists())
            skin = skinKey.readString(QStringLiteral("SkinName"));
        registry::TRegistry paletteKey(RegistryPrefix);
        if (paletteKey.keyExists())
            palette = paletteKey.readString(QStringLiteral("SkinPaletteName"));
    }
    ApplySkin(skin, palette);

    if (DM && !DM->BackupName.isEmpty()) {
        // The backup window's routine, outside the child-window area; its outcome is shown by it, and a
        // failure is also the process's exit status.
        if (!RunCommandLineBackup(DM->BackupName) && ExitStatus == 0)
            ExitStatus = 2;
        // Closing at once skips the language and constraint steps below, so a backup started from
        // the command line does not stop at their questions.
        close();
        return;
    }

    // Two letters are enough to name a language, so a longer stored value is cut before it is
    // compared. When it differs from the loaded language everything is switched; when it is equal
    // the texts are already loaded and only InterfaceLanguage is set.
    const QString stored = ReadUserConfigValue(QStringLiteral("language")).left(2);
    if (!stored.isEmpty() && stored != LanguageManager().language())
        SwitchInterfaceLanguage(stored);
    else if (!stored.isEmpty())
        InterfaceLanguage = stored;
    UpdateLanguageActions();
    ValidateConstraints();
}

// Offers one of the two commands at a time: with "fr" the switch to English, with any other
// language the way back to French.
void TFMain::UpdateLanguageActions()
{
    aLang_FR->setVisible(InterfaceLanguage != QLatin1String("fr"));
    aLang_EN->setVisible(InterfaceLanguage == QLatin1String("fr"));
}

void TFMain::SetInterfaceLanguage(const QString &code)
{
    SwitchInterfaceLanguage(code); // reloads the resource strings; the ribbon follows languageChanged
    // Stored for the user, so that FormShow finds the choice at the next start.
    WriteUserConfigValue(QStringLiteral("language"), code);
    InterfaceLanguage = code;
    UpdateLanguageActions();
}

// Looks for constraints that PostgreSQL has marked as not validated, which is the state after ADD
// CONSTRAINT ... NOT VALID. Such a constraint is applied to new rows while existing rows were not
// checked. After the user agrees, each one is validated by its own statement and the outcome is
// reported in one message.
void TFMain::ValidateConstraints()
{
    if (!DM)
        return;
    bool ok = true;
    const QVariant v = DM->SelectValue(QStringLiteral("SELECT COUNT(*) AS cnt FROM pg_constraint WHERE NOT convalidated"),
                                       {}, {}, &ok);
    // The query object is closed before the question, since it is used again for the list of
    // names.
    DM->qAlter.Close();
    const int count = v.toInt();
    if (!ok || count == 0)
        return;
    if (ui::MessageDlg(resstr::Main::Ask_UnvalidatedConstraint.format(count), ui::MsgType::Confirmation,
                       ui::mbYesNo, QStringLiteral("Database conformity"))
        != ui::mrYes)
        return;
    if (!DM->OpenRequeteP(QStringLiteral("SELECT cl.relname AS tablename, conname AS ConstraintName, "
                                         "ns.nspname AS schemaname FROM pg_constraint co "
                                         "JOIN pg_class cl ON cl.oid=co.conrelid "
                                         "JOIN pg_namespace ns ON ns.oid=cl.relnamespace WHERE NOT convalidated "),
                          {}, {}))
        return;
    struct Row
    {
        QString schema, table, constraint;
    };
    // The names are copied and the query is closed before the first ALTER TABLE, so the loop does
    // not depend on an open result.
    QList<Row> rows;
    for (DM->qAlter.First(); !DM->qAlter.Eof(); DM->qAlter.Next())
        rows.append({DM->qAlter.FieldByName(QStringLiteral("schemaname")).toString(),
                     DM->qAlter.FieldByName(QStringLiteral("tablename")).toString(),
                     DM->qAlter.FieldByName(QStringLiteral("constraintname")).toString()});
    DM->qAlter.Close();
    int validated = 0, failed = 0;
    pg::PgConnection &c = *DM->PgConnection1;
    for (const Row &r : rows) {
        // Names from the catalogue are quoted: a table or constraint name with capitals, blanks or
        // quotes must name that object and nothing else.
        const QString sql = QStringLiteral("ALTER TABLE ") + c.quoteIdent(r.schema) + QLatin1Char('.')
                            + c.quoteIdent(r.table) + QStringLiteral(" VALIDATE CONSTRAINT ")
                            + c.quoteIdent(r.constraint);
        // Caught for each constraint, so rows that violate one do not keep the others from being
        // tried. With 5 found and 1 refused by the server, the report gives 5, 4 and 1.
        try {
            c.exec(sql);
            ++validated;
        } catch (const std::exception &) {
            ++failed;
        }
    }
    QString text = resstr::Main::Msg_ReportConstraintValidation.format(count, validated, failed);
    // The help text is added only when something failed.
    if (failed > 0)
        text += QStringLiteral("\r\n\r\n") + resstr::Main::rsConstraintsHelp1.text()
                + resstr::Main::rsConstraintsHelp2.text();
    ui::ShowMessage(text);
}

// ---- skins and palettes

QStringList TFMain::SkinNames()
{
    return QStyleFactory::keys();
}

// Fusion is the one style offered with alternatives. "Standard" comes first in both lists, because
// ApplySkin takes the first name when the requested palette is not available.
QStringList TFMain::PaletteNames(const QString &skin)
{
    if (skin.compare(QLatin1String("Fusion"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Standard"), QStringLiteral("Sombre"), QStringLiteral("Bleu")};
    return {QStringLiteral("Standard")};
}

// Starts from the style's own palette and overwrites selected roles. Any name other than "Sombre"
// or "Bleu" returns the standard palette unchanged.
QPalette TFMain::NamedPalette(const QString &skin, const QString &palette)
{
    // create returns nullptr for an unknown name, and the application's current style is used
    // then. The caller owns the new style object; the palette is a copy, so deleting the style
    // does not affect it.
    QStyle *style = QStyleFactory::create(skin);
    QPalette p = style ? style->standardPalette() : QApplication::style()->standardPalette();
    delete style;
    // Active and inactive take the colour; the disabled group takes its own (the colour itself when
    // none is given), so that a disabled action never reads like an enabled one.
    auto set = [&p](QPalette::ColorRole role, const QColor &c, const QColor &disabled = QColor()) {
        p.setColor(QPalette::Active, role, c);
        p.setColor(QPalette::Inactive, role, c);
        p.setColor(QPalette::Disabled, role, disabled.isValid() ? disabled : c);
    };
    if (palette == QLatin1String("Sombre")) {
        // Used for the disabled group of the text roles, so that disabled text is a darker grey
        // than the enabled text on the dark background.
        const QColor text(0xe8, 0xe8, 0xe8), disabledText(0x80, 0x84, 0x8a);
        set(QPalette::Window, QColor(0x35, 0x39, 0x3e));
        set(QPalette::WindowText, text, disabledText);
        set(QPalette::Base, QColor(0x2a, 0x2d, 0x31), QColor(0x35, 0x39, 0x3e));
        set(QPalette::AlternateBase, QColor(0x33, 0x37, 0x3c));
        set(QPalette::Text, text, disabledText);
        set(QPalette::Button, QColor(0x3d, 0x42, 0x48), QColor(0x38, 0x3c, 0x41));
        set(QPalette::ButtonText, text, disabledText);
        set(QPalette::BrightText, Qt::white, disabledText);
        set(QPalette::Highlight, QColor(0x3d, 0x7e, 0xc8), QColor(0x50, 0x55, 0x5b));
        set(QPalette::HighlightedText, Qt::white, disabledText);
        set(QPalette::PlaceholderText, QColor(0xa0, 0xa4, 0xa8), QColor(0x6a, 0x6e, 0x73));
        set(QPalette::Light, QColor(0x5a, 0x60, 0x66));
        set(QPalette::Midlight, QColor(0x48, 0x4d, 0x53));
        set(QPalette::Mid, QColor(0x50, 0x55, 0x5b));
        set(QPalette::Dark, QColor(0x23, 0x26, 0x29));
        set(QPalette::Shadow, QColor(0x15, 0x17, 0x19));
        set(QPalette::ToolTipBase, QColor(0x2a, 0x2d, 0x31));
        set(QPalette::ToolTipText, text);
    } else if (palette == QLatin1String("Bleu")) {
        // Backgrounds only: the texts, enabled and disabled, stay those of the style.
        set(QPalette::Window, QColor(0xdf, 0xe9, 0xf5));
        set(QPalette::Base, QColor(0xf7, 0xfa, 0xfd), QColor(0xdf, 0xe9, 0xf5));
        set(QPalette::Button, QColor(0xd3, 0xe1, 0xf1));
        set(QPalette::Highlight, QColor(0x2f, 0x6d, 0xb5), QColor(0x9d, 0xb6, 0xd3));
        set(QPalette::Mid, QColor(0x9d, 0xb6, 0xd3));
        set(QPalette::Midlight, QColor(0xc0, 0xd2, 0xe8));
    }
    return p;
}

// The one place where style, palette, ribbon and chooser are changed together. It changes the
// display and the two members but stores nothing; SkinChanged and PaletteChosen save the choice
// afterwards.
void TFMain::ApplySkin(const QString &skin, const QString &palette)
{
    // Unknown names keep the present skin. The search ignores case and takes over Qt's spelling,
    // so "fusion" becomes "Fusion" when Qt lists it that way.
    QString s = m_skin;
    for (const QString &k : SkinNames())
        if (k.compare(skin, Qt::CaseInsensitive) == 0)
            s = k;
    QString p = PaletteNames(s).contains(palette) ? palette : PaletteNames(s).constFirst();
    // The style is replaced only when it really changes, which spares all widgets a needless
    // restyling when just the palette is new.
    if (s.compare(QApplication::style()->name(), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(s);
    // Set after the style, because the palette was computed for that style.
    QApplication::setPalette(NamedPalette(s, p));
    // The ribbon's style sheet fixed its widgets' style and palette when it was polished: set again,
    // its tabs and buttons take the new style and every colour group of the new palette.
    const QString sheet = dxRibbon1->styleSheet();
    dxRibbon1->setStyleSheet(QString());
    dxRibbon1->setStyleSheet(sheet);
    m_skin = s;
    m_palette = p;
    dxRibbon1->setProperty("colorScheme", s); // the ribbon's colour scheme follows the skin
    // MatchFixedString compares whole names without regard to case.
    const int i = dxSkinChooser->findText(s, Qt::MatchFixedString);
    if (i >= 0)
        dxSkinChooser->setCurrentIndex(i);
    // Both calls read m_skin and m_palette, so they must come after the assignments above.
    FillPaletteList();
    UpdatePaletteMenu();
}

void TFMain::SkinChanged(const QString &skin)
{
    // The empty palette name is in no list, so the new skin starts with its first palette,
    // "Standard".
    ApplySkin(skin, QString());
    // The stored value is m_skin, the name that ApplySkin accepted, and not the text passed in.
    // FormShow falls back on this registry value when there is no setting for the workstation.
    registry::TRegistry(QStringLiteral("\\Software\\Brell\\Tarsel")).writeString(QStringLiteral("SkinName"), m_skin);
    if (DM)
        SetSetting(UserKeyPrefix + QStringLiteral(".skinname"), m_skin);
}

void TFMain::PaletteChosen(const QString &palette)
{
    // Refuses a palette that the current skin does not offer.
    if (!PaletteNames(m_skin).contains(palette))
        return;
    // The skin stays the same, so only the palette and the ribbon's style sheet are applied again.
    ApplySkin(m_skin, palette);
    registry::TRegistry(RegistryPrefix).writeString(QStringLiteral("SkinPaletteName"), m_palette);
    if (DM)
        SetSetting(UserKeyPrefix + QStringLiteral(".skinpalettename"), m_palette);
}

void TFMain::FillPaletteList()
{
    // The menu is rebuilt and not updated, because the number of palettes depends on the skin. The
    // check mark follows m_palette, which ApplySkin has set by then.
    bPalettes->clear();
    for (const QString &name : PaletteNames(m_skin)) {
        QAction *a = bPalettes->addAction(name);
        a->setCheckable(true);
        a->setChecked(name == m_palette);
        connect(a, &QAction::triggered, this, [this, name] { PaletteChosen(name); });
    }
}

void TFMain::UpdatePaletteMenu()
{
    // With a single palette there is nothing to choose, so the menu is shown for Fusion and hidden
    // for the other styles.
    bPalettes->menuAction()->setVisible(PaletteNames(m_skin).size() > 1);
}

// ---- notices

void TFMain::Alert(const QString &title, const QString &text)
{
    m_alertTitle = title;
    m_alertText = text;
    // One label is created at the first notice and reused; a new notice replaces the text of the
    // previous one.
    if (!m_alert) {
        m_alert = new QLabel(this);
        m_alert->setObjectName(QStringLiteral("alert"));
        m_alert->setStyleSheet(QStringLiteral("#alert { background: palette(tooltip-base); color: palette(tooltip-text);"
                                              " border: 1px solid palette(mid); padding: 8px; }"));
        m_alert->setTextFormat(Qt::RichText);
    }
    // Title and text are escaped because the label reads rich text; a "<" in a message would
    // otherwise be taken as a tag.
    m_alert->setText(QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b><br>")
                     + text.toHtmlEscaped());
    // The size must be known before the position is computed. In a window of 1000 by 700, a label
    // of 300 by 60 goes to (684, 624), 16 pixels from the lower right corner.
    m_alert->adjustSize();
    m_alert->move(width() - m_alert->width() - 16, height() - m_alert->height() - 16);
    m_alert->raise();
    m_alert->show();
    // The guarded pointer becomes null when the label is destroyed, so the delayed hide does not
    // touch a deleted object.
    QPointer<QLabel> alert = m_alert;
    QTimer::singleShot(6000, m_alert, [alert] {
        if (alert)
            alert->hide();
    });
}

// ---- child windows

void TFMain::toggleTabbed(bool on)
{
    if (on) {
        MdiArea->setViewMode(QMdiArea::TabbedView);
        MdiArea->setTabsClosable(true);
        MdiArea->setDocumentMode(true);
        // The tab bar belongs to QMdiArea and is looked up after the switch to tabs. The
        // comparison keeps the setup from being repeated for a bar that is already watched, and
        // lets a newly created bar be set up in turn.
        if (QTabBar *bar = MdiArea->findChild<QTabBar *>(); bar && bar != m_tabBar.data()) {
            m_tabBar = bar;
            bar->setAcceptDrops(true);
            bar->installEventFilter(this);
        }
    } else {
        MdiArea->setViewMode(QMdiArea::SubWindowView);
    }
    // Brings the button into line when this method is called directly. setChecked emits toggled
    // only on a change, so a call that came from the signal does not start again.
    aToggleTabbedMDI->setChecked(on);
}

// Returns nullptr outside the tabbed view, where drags over tabs have no meaning.
QTabBar *TFMain::tabBar() const
{
    if (MdiArea->viewMode() != QMdiArea::TabbedView)
        return nullptr;
    return MdiArea->findChild<QTabBar *>();
}

// Brings the window of the tab under the pointer to the front during a drag, so that the user can
// go on and drop inside it. The position is in the tab bar's coordinates. The result tells
// eventFilter whether to accept the drag there.
bool TFMain::DragOverTab(const QPoint &pos)
{
    QTabBar *bar = tabBar();
    if (!bar)
        return false;
    const int index = bar->tabAt(pos);
    if (index < 0)
        return false;
    // The area of a tab's own buttons, such as the close button, does not count as a place to
    // drop.
    for (QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide})
        if (QWidget *b = bar->tabButton(index, side); b && b->geometry().contains(pos))
            return false;
    // Creation order is used because the tab index is taken as the position in this list; the
    // stacking or activation order would select other windows.
    const QList<QMdiSubWindow *> windows = MdiArea->subWindowList(QMdiArea::CreationOrder);
    // Drag moves arrive continuously, so a window that is already active is not activated again.
    if (index < windows.size() && MdiArea->activeSubWindow() != windows.at(index))
        MdiArea->setActiveSubWindow(windows.at(index));
    return true;
}

bool TFMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tabBar.data()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // A drag-enter event derives from the drag-move event in Qt, so this cast fits both
            // cases.
            auto *e = static_cast<QDragMoveEvent *>(event);
            if (DragOverTab(e->position().toPoint()))
                e->acceptProposedAction();
            else
                e->ignore();
            // Returning true keeps the event from the tab bar, whose own handling could change the
            // answer given here.
            return true;
        }
        case QEvent::Drop: {
            // The drop goes to the child window of the active tab, when it takes drops.
            auto *e = static_cast<QDropEvent *>(event);
            QMdiSubWindow *sub = MdiArea->activeSubWindow();
            QWidget *child = sub ? sub->widget() : nullptr;
            if (child && child->acceptDrops()) {
                // The original position lies on the tab bar, outside the child, so the copy uses
                // the child's centre. The data, buttons and modifiers are those of the real drop.
                QDropEvent forwarded(QPointF(child->rect().center()), e->possibleActions(), e->mimeData(),
                                     e->buttons(), e->modifiers());
                QCoreApplication::sendEvent(child, &forwarded);
                // The outer drop is accepted only when the child took it, so the source of the
                // drag learns the true outcome.
                if (forwarded.isAccepted())
                    e->acceptProposedAction();
            }
            return true;
        }
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QList<QMdiSubWindow *> TFMain::visibleSubWindows() const
{
    QList<QMdiSubWindow *> shown;
    // Minimized and hidden windows are left out, so they take no share of the space when tiling.
    for (QMdiSubWindow *w : MdiArea->subWindowList())
        if (!w->isMinimized() && w->isVisible())
            shown.append(w);
    return shown;
}

void TFMain::tileSubWindows(Qt::Orientation orientation)
{
    const QList<QMdiSubWindow *> shown = visibleSubWindows();
    // The empty case must leave here, because the number of windows is the divisor below. In the
    // tabbed view the area itself arranges its windows.
    if (shown.isEmpty() || MdiArea->viewMode() == QMdiArea::TabbedView)
        return;
    const QRect r = MdiArea->viewport()->rect();
    const int n = int(shown.size());
    // Vertical means side by side in columns, horizontal means one above the other.
    const bool columns = orientation == Qt::Vertical;
    // Whole-number division: three windows in a width of 1000 get 333 each at 0, 333 and 666, and
    // one pixel stays free on the right.
    const int step = (columns ? r.width() : r.height()) / n;
    for (int i = 0; i < n; ++i) {
        // A maximized window must first return to its normal state for the geometry below to
        // apply.
        shown[i]->showNormal();
        if (columns)
            shown[i]->setGeometry(i * step, 0, step, r.height());
        else
            shown[i]->setGeometry(0, i * step, r.width(), step);
    }
}

// ---- windows with arguments

void TFMain::openSqlConsole(const QString &savedQuery)
{
    OpenRegisteredWindow(QStringLiteral("TFRequeteSQL"), {{QStringLiteral("officialPrefix"), QStringLiteral("TARSEL_")},
                                                          {QStringLiteral("savedQuery"), savedQuery}});
}

void TFMain::openQueryEditor()
{
    // Each entry is a list of three texts in fixed order: the lookup's name, its caption, and a
    // query that returns the columns id and name. The editor receives them by position, so the
    // order must be kept.
    const QVariantList lookups{
        QStringList{QStringLiteral("lu_idtitre"), QStringLiteral("Liste des titres"),
                    QStringLiteral("SELECT idtitre AS id,nom AS name FROM titres ORDER BY nom")},
        QStringList{QStringLiteral("lu_idsupport"), QStringLiteral("Liste des supports"),
                    QStringLiteral("SELECT idsupport AS id,nom AS name FROM supports ORDER BY nom")},
        QStringList{QStringLiteral("lu_idcontrat"), QStringLiteral("Liste des contrats"),
                    QStringLiteral("SELECT idcontrat AS id,numero AS name FROM contrats ORDER BY numero")},
        QStringList{QStringLiteral("lu_idprojet"), QStringLiteral("Liste des projets"),
                    QStringLiteral("SELECT idprojet AS id,nom AS name FROM projets ORDER BY nom")},
        QStringList{QStringLiteral("lu_idtags"), QStringLiteral("Liste des tags"),
                    QStringLiteral("SELECT idtag AS id,name AS name FROM tags ORDER BY name")},
    };
    OpenRegisteredWindow(QStringLiteral("TFbrellQueryEditor"),
                         {{QStringLiteral("makeMDI"), true},
                          {QStringLiteral("officialPrefix"), QStringLiteral("TARSEL_")},
                          {QStringLiteral("folder"), AppDir + QStringLiteral("Requetes")},
                          {QStringLiteral("defaultExt"), QStringLiteral("sql")},
                          {QStringLiteral("english"), LanguageManager().language() == QLatin1String("en")},
                          {QStringLiteral("lookups"), lookups}});
}

// Collects the mail settings that have a value. An empty setting gets no entry, so the receiver
// can tell "not set" by the missing key. The out parameter may be nullptr; otherwise it is reset
// first and becomes true when the stored password cannot be deciphered.
QVariantMap TFMain::TaskSchedulerOverloads(bool *passwordUnreadable)
{
    if (passwordUnreadable)
        *passwordUnreadable = false;
    static const char *const keys[] = {"smtphost", "smtplogin", "smtppassword", "smtpreplyto", "smtpfrom"};
    QVariantMap dict;
    for (const char *k : keys) {
        const QString key = QLatin1String(k);
        QString value = GetSetting(QStringLiteral("taskscheduler.overloads.") + key);
        if (value.isEmpty())
            continue;
        // The password is the one value kept enciphered; the others are passed on as read.
        if (key == QLatin1String("smtppassword")) {
            bool ok = true;
            value = DecipherStoredText(value, &ok);
            if (!ok && passwordUnreadable)
                *passwordUnreadable = true;
        }
        dict.insert(key, value);
    }
    return dict;
}

void TFMain::openTaskScheduler()
{
    bool unreadable = false;
    const QVariantMap dict = TaskSchedulerOverloads(&unreadable);
    // The warning does not stop the command; the scheduler window opens afterwards.
    if (unreadable)
        ui::MessageDlg(resstr::Main::rsTaskSchedulerPasswordUnreadable, ui::MsgType::Warning, ui::mbOK);
    OpenRegisteredWindow(QStringLiteral("TFTaskScheduler"), {{QStringLiteral("overloads"), dict}});
}

void TFMain::openMantis()
{
    const QString stored = ReadUserConfigValue(QStringLiteral("MantisToken"));
    bool ok = true;
    // An empty value is not given to the cipher, so a token that was never stored does not count
    // as unreadable.
    const QString token = stored.isEmpty() ? QString() : DecipherStoredText(stored, &ok);
    if (!ok)
        ui::MessageDlg(resstr::Main::rsMantisTokenUnreadable, ui::MsgType::Warning, ui::mbOK);
    // Without a token the ticket window is not opened. The user gets an explanation instead, with
    // a link to the tracker's token page when MantisTokenHelpUrl can build one and plain text
    // otherwise.
    if (token.isEmpty()) {
        const QString link = MantisTokenHelpUrl();
        if (link.isEmpty())
            ShowFormattedMessage(resstr::Main::Err_YouMustConfigureAMantisToken.text() + resstr::Main::rsMantisArticle.text());
        else
            ShowFormattedMessage(resstr::Main::Err_YouMustConfigureAMantisToken.text() + QStringLiteral("[URL=") + link
                                 + QStringLiteral("]") + resstr::Main::rsMantisArticle.text()
                                 + QStringLiteral("[/URL]"));
        return;
    }
    OpenRegisteredWindow(QStringLiteral("TFMantis"), {{QStringLiteral("token"), token},
                                                      {QStringLiteral("project"), QStringLiteral("Tarsel 8")},
                                                      {QStringLiteral("owner"), QVariant::fromValue<QObject *>(this)}});
}

QString TFMain::MantisTokenHelpUrl()
{
    // The tracker's own page where a user creates an API token, beside its REST endpoint.
    QString base = MantisIssuesUrl().trimmed();
    if (base.isEmpty())
        return {};
    const QString api = QStringLiteral("/api/rest/issues");
    // Trailing slashes go first, or the comparison with the endpoint's path would fail. A
    // configured path "/mantis/api/rest/issues/" loses its slash, then the endpoint part, and ends
    // as "/mantis/api_tokens_page.php".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.endsWith(api, Qt::CaseInsensitive))
        base.chop(api.size());
    // Only a plain address can go into the link markup.
    if (base.contains(QLatin1Char(']')) || base.contains(QLatin1Char('[')) || base.contains(QLatin1Char('"')))
        return {};
    return base + QStringLiteral("/api_tokens_page.php");
}

void TFMain::checkUpdate()
{
    const QVariant started = OpenRegisteredWindow(QStringLiteral("ShowUpgradeDialog"),
                                                  {{QStringLiteral("version"), ProgramVersion}});
    // The dialog's result is true when the main window has to close for the update; an invalid or
    // false result leaves the program running.
    if (started.toBool())
        close();
}

// ---- maintenance tools

void TFMain::createTranslations()
{
    maintenance::WriteTranslationsFile(*DM->PgConnection1, AppDir + QStringLiteral("translations.csv"));
}

// ---- bulk import host

void TFMain::BulkImportBegin(QObject *, const QString &filename, const QString &tabname)
{
    // The load works on the data module's connection, so it must end before that connection does;
    // the destructor sees to this for an import left open. BulkImportRow and BulkImportEnd work on
    // this object until the import is finished.
    m_bulk = std::make_unique<maintenance::TBulkImportLoad>(*DM->PgConnection1);
    m_bulk->begin(filename, tabname);
}

void TFMain::BulkImportRow(QObject *, int lineenumber, const QString &json)
{
    // Rows that arrive without a begun load are ignored.
    if (m_bulk)
        m_bulk->addRow(lineenumber, json);
}

bool TFMain::BulkImportEnd(QObject *, bool success)
{
    // A second call, or one without a begin, reports failure and has no other effect.
    if (!m_bulk)
        return false;
    // Moving the load into a local variable empties m_bulk before end runs. The object is thus
    // destroyed on leaving, even when end throws, and rows arriving afterwards are ignored.
    const std::unique_ptr<maintenance::TBulkImportLoad> load = std::move(m_bulk);
    return load->end(success);
}
