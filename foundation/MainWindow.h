#pragma once
// MainWindow: TFMain (global FMain), the maximised main window. Its ribbon (platform/ui/Ribbon.h)
// holds every action of the program; the windows behind the actions belong to later subsystems and
// are reached through foundation/WindowRegistry.h: an action is enabled while its window class is
// registered. Child windows live in the MDI area, shown as tabs when "Onglets" is on.
//
// Texts: the actions' captions and the ribbon's titles are looked up in the interface language under
// "FMain." + object name (tabs "FMain.tab...", groups "FMain.grp..."), with the French caption as
// default; the window re-reads them whenever the language changes.
//
// Skins and palettes: a skin is a Qt widget style (QStyleFactory::keys()); each skin offers named
// palettes ("Fusion": "Standard", "Sombre", "Bleu"; others only "Standard").

#include "foundation/ResourceStrings.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMdiArea>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTabBar;
class QToolButton;
namespace maintenance {
class TBulkImportLoad;
}
namespace ui {
class TRibbon;
class TRibbonGroup;
}

TARSEL_RESOURCESTRING(Main, Ask_DedoublonnerTitreSupport,
                      "Cette procédure dédoublonne les titres présents dans les supports (qui apparaissent "
                      "généralement lors des fusions de supports).\r\n\r\nVoulez-vous effectuer cette opération ?")
TARSEL_RESOURCESTRING(Main, Ask_UnvalidatedConstraint,
                      "%d contrainte(s) non validée(s).\r\nLes contraintes rendent votre base de données plus sûre, "
                      "notamment en évitant les données fantôme. \r\nVoulez-vous tenter de valider ces contraintes "
                      "maintenant (cela peut prendre quelques secondes à quelques minutes) ?")
TARSEL_RESOURCESTRING(Main, Err_YouMustConfigureAMantisToken, "Vous devez configurer un jeton d'API pour Mantis. ")
TARSEL_RESOURCESTRING(Main, Msg_ReportConstraintValidation,
                      "%d contrainte(s) à valider\r\n%d validée(s)\r\n%d non validée(s)")
// The main window's other texts.
TARSEL_RESOURCESTRING(Main, rsConstraintsHelp1,
                      "Pour identifier et corriger le(s) problème(s) qui empêche(nt) de valider toutes les contraintes, ")
TARSEL_RESOURCESTRING(Main, rsConstraintsHelp2,
                      "choisissez \"Utilitaires/Vérifier les contraintes de base de données\"")
TARSEL_RESOURCESTRING(Main, rsMantisArticle, "Cet article pourrait vous intéresser")
TARSEL_RESOURCESTRING(Main, rsAddDone, "Ajout effectué")
TARSEL_RESOURCESTRING(Main, rsAddEanUpcTitle, "Ajout de codes EAN/UPC")
TARSEL_RESOURCESTRING(Main, rsAddRefsTitle, "Ajout de références")
TARSEL_RESOURCESTRING(Main, rsNewVersionTitle, "Nouvelle version")
TARSEL_RESOURCESTRING(Main, rsNewVersionAvailable, "Version %s disponible")
TARSEL_RESOURCESTRING(Main, rsActiveDatabase, "Base de données active")
TARSEL_RESOURCESTRING(Main, rsTaskSchedulerPasswordUnreadable,
                      "Le mot de passe SMTP enregistré pour le planificateur de tâches ne peut pas être déchiffré "
                      "(la phrase de chiffrement de l'installation a peut-être changé) : il est transmis tel "
                      "qu'il est enregistré. Saisissez-le à nouveau dans la configuration.")
TARSEL_RESOURCESTRING(Main, rsMantisTokenUnreadable,
                      "Le jeton d'API Mantis enregistré ne peut pas être déchiffré (la phrase de chiffrement de "
                      "l'installation a peut-être changé) : il est utilisé tel qu'il est enregistré. Saisissez-le "
                      "à nouveau dans la configuration.")
// The child-window area: draws the program's logo centred behind the child windows.
class TMdiArea : public QMdiArea
{
    Q_OBJECT
public:
    explicit TMdiArea(QWidget *parent = nullptr);
    // The logo as drawn (loaded on first use and kept).
    const QPixmap &logo();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_logo;
};

class TFMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFMain(QWidget *parent = nullptr);
    ~TFMain() override;

    QMdiArea *MdiArea;
    ui::TRibbon *dxRibbon1;

    // Actions, with the names the rest of the program knows them by.
    QAction *aListeBenef, *aListeAnnuaire, *aListeAD, *AListeContrats, *aListeTitres, *aListeSupports,
        *aListeProjets, *aCampagnesPubs, *aEditCorrespTitres, *aEditCorrespSupports,
        *aGestionCorrespondancesPays, *aRechercheDoublonsVentes, *aImportBenefPellam, *aImportTitres,
        *aImportTitresBelieve, *aImportTitresSPPF, *aImportProvisions, *aListeImports, *aImportVentes,
        *aListeVentes, *aStatements, *aVentesSPPF, *aTaskScheduler, *aConfiguration, *aTest,
        *aToggleTabbedMDI, *aQuitter, *aCheckUpdate, *aCheckRI, *aConsoleSQL, *aLang_FR, *aLang_EN,
        *aCleanupCodes, *aDedoublonneTitreSupport, *aAddMissingEANUPC, *aAddMissingRefs, *aFixSequences,
        *aImportRefFromUPC, *aBackup, *aRestoreDB, *aBulkImport, *aCreateTranslations, *aMantis,
        *aImprimeComptes, *aCheckTitleRatios, *aCheckTotalSalesByRetailer, *aListeRules, *bSQLEditor;
    // Window arrangement (pmWindowActions).
    QAction *aTileVertical, *aArrange, *aCascade, *aTileHorizontal;
    // Information items: version (runs aCheckUpdate), server, database.
    QAction *bsVersion, *bsPostgres, *bsDB;
    QMenu *pmWindowActions, *mImports, *mNettoyages, *mRapports, *mVerifications, *bPalettes;
    QComboBox *dxSkinChooser; // the skin gallery of the "Thème" group

    // Every action of the window (arrangement and information items included), by object name.
    QAction *actionByName(const QString &name) const;
    QList<QAction *> allActions() const { return m_actions; }
    // The window class an action opens through the registry (empty for the built-in tools).
    QString windowClassOf(QAction *action) const { return m_windowClass.value(action); }

    // The show sequence (skin, backup run, language, constraints): runs once, queued after the first
    // show; callable directly (tests), later calls do nothing.
    void FormShow();
    void ValidateConstraints();
    void UpdateLanguageActions();
    // Language actions: switches the interface language and stores it for the user.
    void SetInterfaceLanguage(const QString &code);
    // Reads the login's rights and shows or hides the tools (also at creation).
    void ApplyAccessRights();
    bool canDoSQL() const { return m_canDoSQL; }
    bool canDoBackups() const { return m_canDoBackups; }

    // Skins and palettes.
    static QStringList SkinNames();
    static QStringList PaletteNames(const QString &skin);
    static QPalette NamedPalette(const QString &skin, const QString &palette);
    QString skinName() const { return m_skin; }
    QString paletteName() const { return m_palette; }
    // Applies without storing (the stored choice at show); an unknown or empty name changes nothing.
    void ApplySkin(const QString &skin, const QString &palette);
    // A choice of the user: applied and stored in the settings and the registry.
    void SkinChanged(const QString &skin);
    void PaletteChosen(const QString &palette);
    void FillPaletteList();
    void UpdatePaletteMenu();

    // Non-modal notice in a corner of the window, hidden after a few seconds.
    void Alert(const QString &title, const QString &text);
    QString lastAlertTitle() const { return m_alertTitle; }
    QString lastAlertText() const { return m_alertText; }

    // The task scheduler's mail overrides from the settings (non-empty values only, the password
    // deciphered); *passwordUnreadable tells a password that did not decipher (passed unchanged).
    static QVariantMap TaskSchedulerOverloads(bool *passwordUnreadable = nullptr);
    // The link of the missing-token message: the issue tracker's API token page (empty without a
    // tracker).
    static QString MantisTokenHelpUrl();
    // Bulk-import host: the importer (a registered window) calls these through the object it is given.
    Q_INVOKABLE void BulkImportBegin(QObject *sender, const QString &filename, const QString &tabname);
    Q_INVOKABLE void BulkImportRow(QObject *sender, int lineenumber, const QString &json);
    // Returns whether the rows were stored; a failing load is rolled back and its error raised again.
    Q_INVOKABLE bool BulkImportEnd(QObject *sender, bool success);

    // The tab bar of the tabbed display (nullptr without tabbed display).
    QTabBar *tabBar() const;
    // Drag over the tabs: true (and the tab under pos activated) when pos, in tab-bar coordinates,
    // is on a tab and not on its close button.
    bool DragOverTab(const QPoint &pos);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *newAction(QAction *&member, const char *name, const char *caption, const char *category,
                       int image, const QString &windowClass = QString());
    void buildActions();
    void buildRibbon();
    void connectActions();
    void formCreate();
    void retranslate();
    void updateRegisteredActions();
    void updateMenuVisibility();
    void toggleTabbed(bool on);
    QList<QMdiSubWindow *> visibleSubWindows() const; // neither minimised nor hidden
    // Qt::Vertical: full-height columns side by side; Qt::Horizontal: full-width rows.
    void tileSubWindows(Qt::Orientation orientation);
    QVariant openWindow(QAction *action, const QVariantMap &args = {});
    void runTool(const std::function<void()> &tool);
    void openSqlConsole(const QString &savedQuery);
    void openQueryEditor();
    void openTaskScheduler();
    void openMantis();
    void checkUpdate();
    void createTranslations();

    struct Text
    {
        QString key;
        QString french;
        std::function<void(const QString &)> set;
    };
    QList<Text> m_texts;
    QList<QAction *> m_actions;
    QHash<QAction *, QString> m_windowClass;
    bool m_canDoSQL = true;
    bool m_canDoBackups = true;
    bool m_shown = false;
    bool m_showQueued = false;
    QString m_skin;
    QString m_palette;
    QString m_alertTitle, m_alertText;
    QPointer<QLabel> m_alert;
    // The tab bar the filter watches, held as a plain QObject: events reach the filter while the bar is
    // being destroyed, when reading it as a QTabBar is no longer defined.
    QPointer<QObject> m_tabBar;
    // The running bulk import (one transaction from begin to end).
    std::unique_ptr<maintenance::TBulkImportLoad> m_bulk;
};

extern TFMain *FMain;
