#pragma once
// The entity list windows: titles, releases, artists, projects, contracts and beneficiaries, the
// sales list with its search page and the directory list, each over one list frame (TfrmSmartList)
// with its templates menu, its navigator buttons and its actions. The changes they make are the
// functions of CatalogueOps and SalesOps; record windows open through OpenRecordWindow.

#include "catalogue/CatalogueOps.h"
#include "catalogue/SalesOps.h"
#include "catalogue/frameSmartList.h"

#include <QDialog>
#include <QWidget>

class QAction;
class QButtonGroup;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
namespace grid {
class LookupEdit;
}

// What tells the list windows apart.
struct TListWindowConfig
{
    QString formName;       // FListeTitres: also the key of the stored active template
    QString caption;
    QString table;          // maintable of its templates
    QString alias;
    QString registryName;   // the layout is kept under RegistryPrefix + "\" + registryName
    QString resourcePrefix;
    QString editorPrefix;   // resource prefix of the template editor (the directory's differs)
    QString niceName;       // for the template editor
    QString keyColumn;      // the record window's key column (OpenRecordWindow)
    TSLTableCreatorCallback createTable;
    TAddFieldCallback addField;
};

class TFListeBase : public QWidget
{
    Q_OBJECT
public:
    ~TFListeBase() override;
    TfrmSmartList *frmSmartList1 = nullptr;
    QString Template;
    QMenu *barListTemplates = nullptr;
    QAction *aEditListTemplates = nullptr;

    // Resolves the template (falling back to "default") and loads the list; errors are the frame's to
    // show, and a list that failed shows no rows.
    virtual void Refresh();
    // The template menu as the context menu shows it.
    void BuildTemplatesMenu();
    void EditListTemplates();
    // The keys of the selected rows.
    QList<int> selectedKeys() const;
    const TListWindowConfig &config() const { return m_cfg; }
    pg::PgConnection &connection() const { return m_conn(); }

protected:
    TFListeBase(TListWindowConfig cfg, TfrmSmartList::ConnectionGetter conn, QWidget *parent);
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    // The navigator callback: 6 add, 8 delete, 9 open, 12 refresh, custom buttons by index.
    virtual void navButton(int index);
    virtual void addFilter(TfrmSmartList *) {}
    // The window's own items of the context menu, above the templates submenu.
    virtual void addMenuItems(QMenu *) {}
    virtual void doAdd();
    virtual void doOpen();
    virtual void doDelete() {}
    // Opens the record window of the id (-1: a new record) through the record openers.
    virtual void openRecord(int id);
    // Enter on the list opens the focused row, Insert adds one (the releases and projects lists).
    void enableListKeys();
    bool eventFilter(QObject *obj, QEvent *e) override;
    // Asks, runs the delete in its transaction, shows a failure; true when it deleted.
    bool confirmAndDelete(catalogue::TCatalogueEntity entity, const QString &question, bool warning, bool yesCancel);

    TListWindowConfig m_cfg;
    TfrmSmartList::ConnectionGetter m_conn;
    bool m_shown = false;
    bool m_placed = false;
};

class TFListeTitres : public TFListeBase
{
    Q_OBJECT
public:
    explicit TFListeTitres(QWidget *parent = nullptr, TfrmSmartList::ConnectionGetter conn = {});
    // navigator indices of the window's own buttons, as the navigator callback receives them
    int NavBtn_Merge = -1, NavBtn_Clone = -1;
    QAction *aAdd, *aDel, *aMerge;

protected:
    void navButton(int index) override;
    void addMenuItems(QMenu *m) override;
    void doDelete() override;

private:
    void merge();
    void duplicate();
};

class TFListeSupports : public TFListeBase
{
    Q_OBJECT
public:
    explicit TFListeSupports(QWidget *parent = nullptr, TfrmSmartList::ConnectionGetter conn = {});
    int NavBtn_Merge = -1, NavBtn_RecalcCastings = -1;
    QAction *aRecalculerCastings, *aFusionnerSupports;

protected:
    void navButton(int index) override;
    void addMenuItems(QMenu *m) override;
    void doDelete() override;

private:
    void merge();
    void recalc();
};

class TFListeAd : public TFListeBase
{
    Q_OBJECT
public:
    explicit TFListeAd(QWidget *parent = nullptr, TfrmSmartList::ConnectionGetter conn = {});
    QAction *aVoirEnSommeil;

protected:
    void addFilter(TfrmSmartList *f) override;
    void addMenuItems(QMenu *m) override;
    void doDelete() override;
};

class TFListeProjets : public TFListeBase
{
    Q_OBJECT
public:
    explicit TFListeProjets(QWidget *parent = nullptr, TfrmSmartList::ConnectionGetter conn = {});

protected:
    void doDelete() override;
    void openRecord(int id) override; // the project window, registered as "TFFicheProjet" (argument "id")
};

class TFListeContrats : public TFListeBase
{
    Q_OBJECT
public:
    explicit TFListeContrats(QWidget *parent = nullptr, TfrmSmartList::ConnectionGetter conn = {});
    int NavBtn_Clone = -1;

protected:
    void navButton(int index) override;
    void doDelete() override;
};

class TFListeBeneficiaires : public TFListeBase
{
    Q_OBJECT
public:
    explicit TFListeBeneficiaires(QWidget *parent = nullptr, TfrmSmartList::ConnectionGetter conn = {});
    int NavBtn_Print = -1;
    QAction *aImprimeFicheBenef;
    void Refresh() override;

protected:
    void navButton(int index) override;
    void addMenuItems(QMenu *m) override;
    void doDelete() override;

private:
    void print();
};

class TFListeVentes : public TFListeBase
{
    Q_OBJECT
public:
    explicit TFListeVentes(QWidget *parent = nullptr, TfrmSmartList::ConnectionGetter conn = {});
    int NavBtn_Clone = -1;
    QTabWidget *lgRoot;
    QWidget *lgSearchForm, *lgVentes;
    grid::LookupEdit *lcbImports, *cbDistributeur, *cbPays, *cbProjet, *ETag, *cbTypeDistributeur;
    QDateEdit *EDateMin, *EDateMax;
    QLineEdit *EInterprete, *ETitre, *ESupport;
    QButtonGroup *rbTS, *rbStream, *rbSync;
    QPushButton *bResetSearch, *bSearch;
    QAction *BToggleFilter, *aMassModify;

    // The search page as inputs, and back.
    catalogue::TSalesSearch searchInputs() const;
    void setSearchInputs(const catalogue::TSalesSearch &s);
    void ResetSearch();
    void Refresh() override;

protected:
    void showEvent(QShowEvent *e) override; // shows the search page; loads nothing
    void navButton(int index) override;
    void addFilter(TfrmSmartList *f) override;
    void addMenuItems(QMenu *m) override;
    void doDelete() override;

private:
    void duplicate();
    void massModify();
};

class TFListeAnnuaire : public TFListeBase
{
    Q_OBJECT
public:
    TFListeAnnuaire(QWidget *AOwner, bool AIsQuorel, bool AIsTarsel, TfrmSmartList::ConnectionGetter conn = {});
    bool IsQuorel, IsTarsel;
    int NavBtn_Duplicate = -1;
    void Refresh() override; // keeps the focused entry

protected:
    void navButton(int index) override;
    void doDelete() override;
    // the directory entry window, registered as "TFFicheAnnuaire" (arguments "id", "AIsQuorel", "AIsTarsel")
    void openRecord(int id) override;

private:
    void duplicate();
};

// The merge dialogs: the selected rows, the user focuses the one to keep and presses "Fusionner".
class TFFusionBase : public QDialog
{
    Q_OBJECT
public:
    QString idlist; // keys joined by ","
    int idKept = 0;
    grid::TGrid *grid() const { return m_grid; }
    QPushButton *BMerge = nullptr;
    // Loads the rows of idlist (when shown, or by a test).
    void OpenList();
    // Merges into the focused row; true when done (the dialog then ends with mrOk).
    bool Merge();

protected:
    TFFusionBase(QWidget *owner, pg::PgConnection &conn, const QString &text, const QString &keyColumn);
    void showEvent(QShowEvent *e) override;
    virtual QString listSql() const = 0;
    virtual void merge(const QList<int> &ids, int idkeep) = 0;
    virtual void setupColumns() = 0;
    pg::PgConnection &m_conn;
    QString m_keyColumn;
    grid::TGrid *m_grid;
    bool m_loaded = false;
};

class TFFusionTitres : public TFFusionBase
{
    Q_OBJECT
public:
    TFFusionTitres(QWidget *owner, pg::PgConnection &conn);

protected:
    QString listSql() const override;
    void merge(const QList<int> &ids, int idkeep) override;
    void setupColumns() override;
};

class TFFusionSupports : public TFFusionBase
{
    Q_OBJECT
public:
    TFFusionSupports(QWidget *owner, pg::PgConnection &conn);

protected:
    QString listSql() const override;
    void merge(const QList<int> &ids, int idkeep) override;
    void setupColumns() override;
};

// The values of a mass change of sales; an empty editor leaves its column as it is.
class TFMassSaleChanges : public QDialog
{
    Q_OBJECT
public:
    TFMassSaleChanges(QWidget *owner, pg::PgConnection &conn);
    QLabel *Label1;
    QDateEdit *vgDateVente;
    grid::LookupEdit *vgSupport, *vgTitre, *vgPays, *vgDistributeur, *vgTypeDistributeur;
    QComboBox *vgTorS;
    QLineEdit *vgQte, *vgSource, *vgPGHT, *vgCodeClient;
    class QCheckBox *vgStream, *vgSynchro, *vgIsPub;
    QPushButton *BOk, *cxButton1;
    catalogue::TMassSaleChange values() const;
    void done(int result) override; // stores the size and position first

protected:
    void showEvent(QShowEvent *e) override; // its size and position come back where the user left them

private:
    pg::PgConnection &m_conn;
    bool m_placed = false;
};
