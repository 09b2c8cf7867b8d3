/*
 * Runs the catalogue's list windows and the merge and mass-change dialogs opened from them. A base
 * window wraps one smart list frame and is driven by a configuration: table, alias, key column,
 * captions and the helper callbacks that build the query. Nav buttons, shortcuts and menu entries
 * reach virtual methods through an error-showing wrapper; these act on the focused or selected
 * rows through the catalogue functions, and Refresh rebuilds the list from the current template.
 * The first load waits for the first show, or for the first search in the sales window. A merge
 * dialog must be given its id list before it is executed, and its kept id counts only when it
 * closes with OK.
 */
#include "catalogue/ListWindows.h"

#include "catalogue/GridQuery.h"
#include "catalogue/ListTemplatesEditor.h"
#include "catalogue/RecordWindowParts.h"
#include "catalogue/slh_Annuaire.h"
#include "catalogue/slh_ad.h"
#include "catalogue/slh_beneficiaires.h"
#include "catalogue/slh_contrats.h"
#include "catalogue/slh_projets.h"
#include "catalogue/slh_supports.h"
#include "catalogue/slh_titres.h"
#include "catalogue/slh_ventes.h"
#include "foundation/Codes.h"
#include "foundation/DataModule.h"
#include "foundation/Utils_Registry.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowRegistry.h"
#include "platform/error/Error.h"
#include "platform/grid/Grid.h"
#include "platform/grid/GridEditors.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>


// Shown by TFListeTitres::merge when fewer than two titles are selected.
TARSEL_RESOURCESTRING(ListeTitres, Err_YouMustSelectAtLeast2Titles,
                      "Vous devez sélectionner au moins 2 titres (avec Ctrl + clic)")

namespace {

// DM is dereferenced at each call, not when the getter is stored, so it only has to exist by the
// time a connection is first asked for.
pg::PgConnection &dmConnection() { return *DM->PgConnection1; }

// An empty getter is replaced by the data module's connection, so the base window can call m_conn
// without testing it.
TfrmSmartList::ConnectionGetter orDefault(TfrmSmartList::ConnectionGetter g)
{
    return g ? g : TfrmSmartList::ConnectionGetter(dmConnection);
}

// Joins the prefix and the list's name with one backslash, so "ListTitres" becomes the prefix
// followed by \ListTitres.
QString registryKey(const QString &name) { return RegistryPrefix + QStringLiteral("\\") + name; }

// A lookup editor over the rows of a query whose first column is the key: the editor shows the
// display column, its drop-down the shown columns under their captions (none: the display column).
grid::LookupEdit *lookupEdit(QWidget *parent, pg::PgConnection &conn, const QString &sql, const QString &display,
                             int rows, const QList<QPair<QString, QString>> &shown = {})
{
    // The query runs once, while the editor is being built; rows added to the table later do not
    // appear in an editor that is already open.
    const pg::PgResult r = conn.exec(sql);
    // Names and captions are filled in step, so caption i belongs to column i. Each name must
    // match a column name of the result.
    QStringList columns, captions;
    for (const auto &c : shown) {
        columns << c.first;
        captions << c.second;
    }
    // The key is taken by position, so every query given to this function must select its key as
    // the first column.
    auto list = grid::LookupList::fromResult(r, r.columnName(0), display, columns);
    list->captions = captions;
    list->dropDownRows = rows;
    return new grid::LookupEdit(list, parent);
}

// The mass-change dialog's placement is kept under a name of its own, not its form's.
const QString kMassChangesName = QStringLiteral("MassSalesChanges");

// The chosen key; 0 for none.
int lookupKey(const grid::LookupEdit *e) { return e->value().toInt(); }
// Zero or a negative key becomes a null value, which clears the editor; lookupKey then reads 0
// back, so "nothing chosen" survives a round trip.
void setLookupKey(grid::LookupEdit *e, int key) { e->setValue(key > 0 ? QVariant(key) : QVariant()); }

// A date edit whose lowest value stands for "no date".
QDateEdit *nullableDate(QWidget *parent)
{
    auto *d = new QDateEdit(parent);
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // This lower bound doubles as the "no date" marker, so dateOf and setDateOf have to go through
    // minimumDate() and the bound must stay below any real date.
    d->setMinimumDate(QDate(1752, 9, 14));
    // Qt shows this text in place of the minimum date. It must be a space and not an empty string,
    // because an empty text switches the feature off and 14/09/1752 would be displayed.
    d->setSpecialValueText(QStringLiteral(" "));
    d->setDate(d->minimumDate());
    return d;
}
// Turns the marker back into an invalid QDate, which callers test with isValid() or pass on as an
// open bound.
QDate dateOf(const QDateEdit *d) { return d->date() == d->minimumDate() ? QDate() : d->date(); }
// The reverse of dateOf: an invalid date moves the editor to its minimum and so shows it blank.
void setDateOf(QDateEdit *d, const QDate &v) { d->setDate(v.isValid() ? v : d->minimumDate()); }

// Runs fn at once and shows a std::exception as a message. Slots and grid callbacks use it because
// an exception must not travel through Qt's signal and event code. Anything not derived from
// std::exception still passes through.
void showErrorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
}

} // namespace

// --- the family ------------------------------------------------------------------------------------

TFListeBase::TFListeBase(TListWindowConfig cfg, TfrmSmartList::ConnectionGetter conn, QWidget *parent)
    : QWidget(parent), m_cfg(std::move(cfg)), m_conn(orDefault(std::move(conn)))
{
    // The form name identifies the window, and is also the key under which its active template is
    // read here and written in closeEvent.
    setObjectName(m_cfg.formName);
    setWindowTitle(m_cfg.caption);
    // The window deletes itself when closed, so it has to be created with new and a caller must
    // not keep a plain pointer to it past that point.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    frmSmartList1 = new TfrmSmartList(m_conn, this);
    lay->addWidget(frmSmartList1);
    // Installed before any list is loaded, so the buttons work even if the first load fails. The
    // call to navButton is virtual and therefore reaches the derived window's own buttons.
    frmSmartList1->SetCBNavButtons([this](TfrmSmartList *, int index, bool &done) {
        // Set before the work starts, so the button counts as handled even when navButton fails
        // and only a message is shown.
        done = true;
        showErrorOf([&] { navButton(index); });
    });
    barListTemplates = new QMenu(QStringLiteral("List templates"), this);
    aEditListTemplates = new QAction(QStringLiteral("Edit list templates"), this);
    connect(aEditListTemplates, &QAction::triggered, this, [this] { showErrorOf([this] { EditListTemplates(); }); });
    // The templates submenu is rebuilt whenever the extender runs, so it follows templates added
    // or renamed in the editor. If reading them fails, the error is shown and the rest of the menu
    // is still completed.
    frmSmartList1->GList->setCellMenuExtender([this](QMenu *menu, int, int) {
        addMenuItems(menu);
        showErrorOf([this] { BuildTemplatesMenu(); });
        menu->addSeparator();
        menu->addMenu(barListTemplates);
    });
    // a list that failed to load shows no rows rather than those of the previous load
    connect(frmSmartList1, &TfrmSmartList::listFailed, this, [this] { frmSmartList1->GList->setColumns({}); });
    // Only the template name is read here. Loading waits for showEvent, because a virtual call
    // from this constructor would miss the derived classes' Refresh and addFilter.
    Template = ReadActiveTemplate(m_cfg.formName);
    resize(1000, 650);
}

TFListeBase::~TFListeBase() = default;

void TFListeBase::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The window is placed before the list loads, so a slow query does not run with the window
    // still at its default position.
    recordparts::placeOnFirstShow(this, m_placed);
    // Loads on the first show only; hiding and showing the window again keeps the current rows.
    // TFListeVentes sets the same flag itself to suppress this load.
    if (!m_shown) {
        m_shown = true;
        Refresh();
    }
}

void TFListeBase::closeEvent(QCloseEvent *e)
{
    // The template in use at closing time becomes the one the constructor reads the next time this
    // kind of window is opened.
    WriteActiveTemplate(m_cfg.formName, Template);
    QWidget::closeEvent(e);
}

// Turns the template name into an id, then hands the frame everything it needs to build the query.
// Derived windows take part through addFilter and navButton, or by overriding this method and
// calling it.
void TFListeBase::Refresh()
{
    const int id = ResolveListTemplate(connection(), Template, m_cfg.table);
    if (id < 0) {
        frmSmartList1->GList->setColumns({});
        return; // a table without any template: nothing to show, nothing to say
    }
    try {
        // createTable is called for each load, so the frame gets a newly requested table
        // description every time. The lambdas capture this, which is sound because the frame
        // belongs to this window's widget tree and dies with it.
        frmSmartList1->SetupList(id, m_cfg.createTable(), m_cfg.alias, registryKey(m_cfg.registryName), m_cfg.addField,
                                 [this](TfrmSmartList *f) { addFilter(f); },
                                 [this](TfrmSmartList *, int index, bool &done) {
                                     done = true;
                                     showErrorOf([&] { navButton(index); });
                                 },
                                 m_cfg.resourcePrefix);
    } catch (...) {
        // Emptying the columns keeps a failed load from leaving the previous template's rows on
        // screen. The exception is passed on so that the caller decides how to report it.
        frmSmartList1->GList->setColumns({});
        throw;
    }
}

void TFListeBase::BuildTemplatesMenu()
{
    // clear() deletes the entries the menu itself created, but aEditListTemplates belongs to the
    // window and survives, so it can be added again at the end.
    barListTemplates->clear();
    for (const TListTemplateRef &t : ListTemplatesOf(connection(), m_cfg.table)) {
        QAction *a = barListTemplates->addAction(t.name);
        a->setCheckable(true);
        // The tick compares names, so the ticked entry is the one whose name equals Template; with
        // no match nothing is ticked.
        a->setChecked(t.name == Template);
        // The lambda runs long after the loop has ended, so it needs its own copy of the name and
        // not the reference t.
        const QString name = t.name;
        connect(a, &QAction::triggered, this, [this, name] {
            // The name has to change before Refresh, which looks the template up by it.
            Template = name;
            showErrorOf([this] { Refresh(); });
        });
    }
    barListTemplates->addSeparator();
    barListTemplates->addAction(aEditListTemplates);
}

void TFListeBase::EditListTemplates()
{
    // Editing needs an existing template, so a name that is not found is reported, unlike in
    // Refresh, where a missing template only leaves the grid empty.
    const int id = FindListTemplate(connection(), Template, m_cfg.table);
    if (id < 0) {
        ui::ShowMessage(QStringLiteral("Template %1 not found").arg(Template));
        return;
    }
    // section(u'.', -1) keeps the part after the last dot: "public.annuaire" gives "annuaire",
    // while "titres" stays as it is.
    auto *ed = new TFListTemplatesEditor(this, connection(), m_cfg.table, m_cfg.niceName, m_cfg.table.section(u'.', -1),
                                         m_cfg.editorPrefix, m_cfg.createTable, id, true);
    // The editor is not modal: show() returns at once and the editor frees itself when closed. It
    // is a child of this window, so closing the list destroys it too.
    ed->setAttribute(Qt::WA_DeleteOnClose);
    // Without this flag a widget that has a parent would be drawn inside the list window instead
    // of as a window of its own.
    ed->setWindowFlag(Qt::Window);
    ed->show();
}

QList<int> TFListeBase::selectedKeys() const
{
    // Parses the same selection text that the merge windows hand to their dialog as idlist, so
    // both views of the selection agree.
    return catalogue::ParseKeyList(frmSmartList1->GetSelectionAsString());
}

void TFListeBase::navButton(int index)
{
    // Handles the standard buttons only. Overrides test the indexes returned by AddNavButton first
    // and pass the rest here, where an unknown index is ignored.
    switch (index) {
    case grid::nbInsert: doAdd(); break;
    case grid::nbDelete: doDelete(); break;
    case grid::nbEdit: doOpen(); break;
    case grid::nbRefresh: Refresh(); break;
    default: break;
    }
}

void TFListeBase::openRecord(int id)
{
    // The key column's name tells which kind of record window to open, so "idtitre" and
    // "idsupport" lead to different windows. Projects and the directory override this and open
    // theirs by class name.
    OpenRecordWindow(m_cfg.keyColumn, id);
}

// The id -1 stands for a record that does not exist yet. Going through the virtual openRecord
// means an override serves both adding and opening.
void TFListeBase::doAdd() { openRecord(-1); }

void TFListeBase::enableListKeys()
{
    // The filter sits on the grid's view because key presses go to the widget with the focus, not
    // to this window. Only windows that call this method react to Return and Insert in this way.
    frmSmartList1->GList->view()->installEventFilter(this);
}

bool TFListeBase::eventFilter(QObject *obj, QEvent *e)
{
    // Other objects and other event types fall through to QWidget untouched, so the grid's own
    // navigation keys keep working.
    if (obj == frmSmartList1->GList->view() && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        // Return is the main key and Enter the one on the keypad; Qt reports them as different
        // keys.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            showErrorOf([this] { doOpen(); });
            // Returning true stops the event, so the grid does not also act on the key.
            return true;
        }
        if (key == Qt::Key_Insert) {
            showErrorOf([this] { doAdd(); });
            return true;
        }
    }
    return QWidget::eventFilter(obj, e);
}

void TFListeBase::doOpen()
{
    // A negative row means that nothing has the focus, and then there is no key to read. The
    // focused row is opened, whatever else is selected.
    if (frmSmartList1->GList->focusedDataRow() >= 0)
        openRecord(int(frmSmartList1->GetSelectedPrimaryKey()));
}

// Returns true only after DeleteEntities has finished without an exception; an empty selection, a
// refusal and a failure all give false. The warning argument chooses the icon and yesCancel the
// buttons, Yes/Cancel instead of Yes/No.
bool TFListeBase::confirmAndDelete(catalogue::TCatalogueEntity entity, const QString &question, bool warning, bool yesCancel)
{
    const QList<int> keys = selectedKeys();
    if (keys.isEmpty())
        return false;
    const int answer = ui::MessageDlg(question, warning ? ui::MsgType::Warning : ui::MsgType::Confirmation,
                                      yesCancel ? (ui::mbYes | ui::mbCancel) : ui::mbYesNo);
    // Only an explicit Yes goes on, so No, Cancel and closing the box all leave the records alone.
    if (answer != ui::mrYes)
        return false;
    try {
        catalogue::DeleteEntities(connection(), entity, keys);
        return true;
    } catch (const std::exception &e) {
        // The error is shown here and not rethrown, so the caller's error wrapper does not show it
        // a second time and the caller can still refresh.
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
}

// --- titles ----------------------------------------------------------------------------------------

TFListeTitres::TFListeTitres(QWidget *parent, TfrmSmartList::ConnectionGetter conn)
    : TFListeBase({QStringLiteral("FListeTitres"), QStringLiteral("Liste des titres"), QStringLiteral("titres"),
                   QStringLiteral("t"), QStringLiteral("ListTitres"), QStringLiteral("slh_titres"),
                   QStringLiteral("slh_titres"), QStringLiteral("Titres"), QStringLiteral("idtitre"),
                   TSmartListHelper_Titres::CreateSLTable, TSmartListHelper_Titres::AddFieldCallback},
                  std::move(conn), parent)
{
    barListTemplates->setTitle(QStringLiteral("Modèles de listes"));
    // AddNavButton returns the index that will later arrive in navButton, so it must be kept; the
    // two are compared there.
    NavBtn_Merge = frmSmartList1->AddNavButton(QStringLiteral("Fusionner ces titres"), 74);
    NavBtn_Clone = frmSmartList1->AddNavButton(QStringLiteral("Dupliquer ce titre"), 46);
    aAdd = new QAction(QStringLiteral("Ajouter"), this);
    aAdd->setToolTip(QStringLiteral("Ajouter un titre"));
    aAdd->setShortcut(Qt::Key_Insert);
    // The shortcut works while the focus is anywhere inside the window, which includes the grid,
    // but not when another window has it.
    aAdd->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    aDel = new QAction(QStringLiteral("Supprimer"), this);
    aDel->setToolTip(QStringLiteral("Supprimer un titre"));
    aDel->setShortcut(Qt::Key_Delete);
    aDel->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    aMerge = new QAction(QStringLiteral("Fusionner"), this);
    // An action's shortcut is live only once the action is added to a widget. aMerge has no
    // shortcut, so it appears in the cell menu only.
    addAction(aAdd);
    addAction(aDel);
    connect(aAdd, &QAction::triggered, this, [this] { showErrorOf([this] { doAdd(); }); });
    connect(aDel, &QAction::triggered, this, [this] { showErrorOf([this] { doDelete(); }); });
    connect(aMerge, &QAction::triggered, this, [this] { showErrorOf([this] { merge(); }); });
}

void TFListeTitres::navButton(int index)
{
    // The window's own buttons are tested first; everything else goes to the base, which handles
    // insert, delete, edit and refresh.
    if (index == NavBtn_Merge)
        merge();
    else if (index == NavBtn_Clone)
        duplicate();
    else
        TFListeBase::navButton(index);
}

void TFListeTitres::addMenuItems(QMenu *m)
{
    // Evaluated each time the menu is filled, so the entry follows the current selection. The nav
    // button has no such state, which is why merge() checks the count again.
    aMerge->setEnabled(frmSmartList1->GList->model()->selectedCount() > 1);
    m->addAction(aMerge);
}

void TFListeTitres::doDelete()
{
    // The result is ignored and the list reloads in every case, so after a failed deletion it
    // still shows what the database holds.
    confirmAndDelete(catalogue::TCatalogueEntity::Titres,
                     QStringLiteral("Supprimer ce(s) titre(s) ainsi que leurs liens aux contrats et supports ?\r\n"
                                    "Cette action est irréversible ..."),
                     true, false);
    Refresh();
}

void TFListeTitres::merge()
{
    const QList<int> keys = selectedKeys();
    // One title has to survive and at least one has to be absorbed, so two is the smallest
    // selection that makes sense.
    if (keys.size() < 2) {
        ui::ShowMessage(resstr::ListeTitres::Err_YouMustSelectAtLeast2Titles.text());
        return;
    }
    TFFusionTitres dlg(this, connection());
    // Must be set before exec(), because the dialog loads its grid from idlist when it is first
    // shown.
    dlg.idlist = frmSmartList1->GetSelectionAsString();
    // Any way out other than OK gives 0, and the test below then leaves the list alone. For
    // example, merging 12, 15 and 18 into 15 gives 15: the list reloads without the other two and
    // title 15 is opened.
    const int kept = dlg.exec() == ui::mrOk ? dlg.idKept : 0;
    if (kept >= 1) {
        Refresh();
        openRecord(kept);
    }
}

void TFListeTitres::duplicate()
{
    if (frmSmartList1->GList->focusedDataRow() < 0)
        return;
    // Copies the focused title only, even when several are selected.
    const int id = int(frmSmartList1->GetSelectedPrimaryKey());
    try {
        catalogue::DuplicateTitle(connection(), id);
    } catch (...) {
        // The list is reloaded on failure too, before the error goes on to the wrapper that shows
        // it.
        Refresh();
        throw;
    }
    Refresh();
}

// --- releases --------------------------------------------------------------------------------------

TFListeSupports::TFListeSupports(QWidget *parent, TfrmSmartList::ConnectionGetter conn)
    : TFListeBase({QStringLiteral("FListeSupports"), QStringLiteral("Liste des supports"), QStringLiteral("supports"),
                   QStringLiteral("s"), QStringLiteral("ListReleases"), QStringLiteral("slh_supports"),
                   QStringLiteral("slh_supports"), QStringLiteral("Supports"), QStringLiteral("idsupport"),
                   TSmartListHelper_Supports::CreateSLTable, TSmartListHelper_Supports::AddFieldCallback},
                  std::move(conn), parent)
{
    aEditListTemplates->setText(QStringLiteral("Modifier les modèles de liste"));
    NavBtn_Merge = frmSmartList1->AddNavButton(QStringLiteral("Fusionner ces supports"), 74);
    NavBtn_RecalcCastings = frmSmartList1->AddNavButton(QStringLiteral("Recalculer les castings"), 21);
    aRecalculerCastings = new QAction(QStringLiteral("Recalculer castings"), this);
    aFusionnerSupports = new QAction(QStringLiteral("Fusionner supports"), this);
    connect(aRecalculerCastings, &QAction::triggered, this, [this] { showErrorOf([this] { recalc(); }); });
    connect(aFusionnerSupports, &QAction::triggered, this, [this] { showErrorOf([this] { merge(); }); });
    // Return opens the focused release and Insert adds one; TFListeTitres uses action shortcuts
    // instead.
    enableListKeys();
}

void TFListeSupports::navButton(int index)
{
    // Both extra buttons share their code with the menu entries created in the constructor, so a
    // change in merge() or recalc() affects both ways in.
    if (index == NavBtn_Merge)
        merge();
    else if (index == NavBtn_RecalcCastings)
        recalc();
    else
        TFListeBase::navButton(index);
}

void TFListeSupports::addMenuItems(QMenu *m)
{
    // Only merging depends on the selection; recalculating is offered in every case because it
    // does not use the selected rows.
    aFusionnerSupports->setEnabled(frmSmartList1->GList->model()->selectedCount() > 1);
    m->addAction(aRecalculerCastings);
    m->addAction(aFusionnerSupports);
}

void TFListeSupports::doDelete()
{
    // Here the list reloads only after a successful deletion, so refusing keeps the current rows
    // and scroll position.
    if (confirmAndDelete(catalogue::TCatalogueEntity::Supports,
                         QStringLiteral("Supprimer ces supports ? Cette opération est irréversible !"), true, false))
        Refresh();
}

void TFListeSupports::merge()
{
    const QList<int> keys = selectedKeys();
    if (keys.size() < 2) {
        ui::ShowMessage(QStringLiteral("Vous devez sélectionner au moins 2 supports (avec Ctrl + clic)"));
        return;
    }
    TFFusionSupports dlg(this, connection());
    // The same contract as for titles: idlist goes in before exec(), and idKept is read only after
    // an OK.
    dlg.idlist = frmSmartList1->GetSelectionAsString();
    const int kept = dlg.exec() == ui::mrOk ? dlg.idKept : 0;
    if (kept >= 1) {
        Refresh();
        openRecord(kept);
    }
}

void TFListeSupports::recalc()
{
    // Override cursors form a stack, so each set needs exactly one restore. Both the failing and
    // the normal path do it; a missed one would leave the wait cursor over the whole application.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The id passed is 0 and not the key of a selected release.
        RecalculCastings(connection(), 0);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

// --- artists ---------------------------------------------------------------------------------------

TFListeAd::TFListeAd(QWidget *parent, TfrmSmartList::ConnectionGetter conn)
    : TFListeBase({QStringLiteral("FListeAd"), QStringLiteral("Liste des ayants droit"), QStringLiteral("artists"),
                   QStringLiteral("a"), QStringLiteral("ListAD"), QStringLiteral("slh_ad"), QStringLiteral("slh_ad"),
                   QStringLiteral("Artistes"), QStringLiteral("idad"), TSmartListHelper_Ad::CreateSLTable,
                   TSmartListHelper_Ad::AddFieldCallback},
                  std::move(conn), parent)
{
    aEditListTemplates->setText(QStringLiteral("Edit templates"));
    aVoirEnSommeil = new QAction(QStringLiteral("Voir en sommeil"), this);
    aVoirEnSommeil->setCheckable(true);
    // The tick is itself the filter's state: toggling it only reloads, and addFilter reads it
    // during that load. It starts unticked, so dormant artists are hidden at first.
    connect(aVoirEnSommeil, &QAction::toggled, this, [this] { showErrorOf([this] { Refresh(); }); });
}

// Called by the frame during each load. With ensommeil true the row is dropped; false and NULL
// both pass, whereas a comparison with false would lose the NULL rows. When the action is ticked
// no condition is added and all three cases are listed.
void TFListeAd::addFilter(TfrmSmartList *f)
{
    // an artist whose flag was never set is not dormant
    if (!aVoirEnSommeil->isChecked())
        f->AddWhere(QStringLiteral("a.ensommeil IS NOT TRUE"));
}

void TFListeAd::addMenuItems(QMenu *m) { m->addAction(aVoirEnSommeil); }

void TFListeAd::doDelete()
{
    // Uses the plain confirmation icon with Yes/No, and reloads the list whatever the answer.
    confirmAndDelete(catalogue::TCatalogueEntity::Artists,
                     QStringLiteral("Supprimer l'(es) artiste(s) sélectionné(s) (ainsi que les bénéficiaires et contrats "
                                    "rattachés) ?"),
                     false, false);
    Refresh();
}

// --- projects --------------------------------------------------------------------------------------

TFListeProjets::TFListeProjets(QWidget *parent, TfrmSmartList::ConnectionGetter conn)
    : TFListeBase({QStringLiteral("FListeProjets"), QStringLiteral("Liste des projets"), QStringLiteral("projets"),
                   QStringLiteral("s"), QStringLiteral("ListProjects"), QStringLiteral("slh_projets"),
                   QStringLiteral("slh_projets"), QStringLiteral("Projets"), QStringLiteral("idprojet"),
                   TSmartListHelper_Projets::CreateSLTable, TSmartListHelper_Projets::AddFieldCallback},
                  std::move(conn), parent)
{
    aEditListTemplates->setText(QStringLiteral("Edit lilst templates"));
    enableListKeys();
}

void TFListeProjets::doDelete()
{
    if (confirmAndDelete(catalogue::TCatalogueEntity::Projets, QStringLiteral("Supprimer ce(s) projet(s) ?"), false, false)) {
        // The list comes first, then the shared project query is reopened so that its rows no
        // longer include what was deleted. That second step has its own error wrapper, and is
        // skipped when there is no data module.
        Refresh();
        if (DM)
            showErrorOf([] { DM->qProjets.Open(); });
    }
}

void TFListeProjets::openRecord(int id)
{
    // Replaces the base lookup by key column with a window registered under this class name; -1
    // from doAdd arrives here as well.
    OpenRegisteredWindow(QStringLiteral("TFFicheProjet"), {{QStringLiteral("id"), id}});
}

// --- contracts -------------------------------------------------------------------------------------

TFListeContrats::TFListeContrats(QWidget *parent, TfrmSmartList::ConnectionGetter conn)
    : TFListeBase({QStringLiteral("FListeContrats"), QStringLiteral("Liste des contrats"), QStringLiteral("contrats"),
                   QStringLiteral("c"), QStringLiteral("ListContracts"), QStringLiteral("slh_contrats"),
                   QStringLiteral("slh_contrats"), QStringLiteral("Contrats"), QStringLiteral("idcontrat"),
                   TSmartListHelper_Contrats::CreateSLTable, TSmartListHelper_Contrats::AddFieldCallback},
                  std::move(conn), parent)
{
    NavBtn_Clone = frmSmartList1->AddNavButton(QStringLiteral("Dupliquer ce contrat"), 46);
}

void TFListeContrats::navButton(int index)
{
    // The refresh below runs even if no row has the focus, in which case nothing is copied and the
    // button acts as a plain reload.
    if (index == NavBtn_Clone) {
        // CloneContrat shows its own failure and leaves no part of the copy
        if (frmSmartList1->GList->focusedDataRow() >= 0)
            CloneContrat(dmConnection(), int(frmSmartList1->GetSelectedPrimaryKey()));
        Refresh();
    } else {
        TFListeBase::navButton(index);
    }
}

void TFListeContrats::doDelete()
{
    // Asks with Yes/Cancel; the reload below does not depend on the answer.
    confirmAndDelete(catalogue::TCatalogueEntity::Contrats,
                     QStringLiteral("Supprimer ce(s) contrat(s) ?\r\nCette action est irréversible ..."), true, true);
    Refresh();
}

// --- beneficiaries ---------------------------------------------------------------------------------

TFListeBeneficiaires::TFListeBeneficiaires(QWidget *parent, TfrmSmartList::ConnectionGetter conn)
    : TFListeBase({QStringLiteral("FListeBeneficiaires"), QStringLiteral("Liste des bénéficiaires"),
                   QStringLiteral("beneficiaires"), QStringLiteral("b"), QStringLiteral("ListBeneficiaries"),
                   QStringLiteral("slh_beneficiaires"), QStringLiteral("slh_beneficiaires"), QStringLiteral("Bénéficiaires"),
                   QStringLiteral("idbeneficiaire"), TSmartListHelper_Beneficiaires::CreateSLTable,
                   TSmartListHelper_Beneficiaires::AddFieldCallback},
                  std::move(conn), parent)
{
    NavBtn_Print = frmSmartList1->AddNavButton(QStringLiteral("Imprimer la fiche de ce bénéficiaire"), 29);
    aImprimeFicheBenef = new QAction(QStringLiteral("Imprimer fiche"), this);
    connect(aImprimeFicheBenef, &QAction::triggered, this, [this] { showErrorOf([this] { print(); }); });
}

void TFListeBeneficiaires::Refresh()
{
    // The helper's functions are called without an object, so what it remembers does not belong to
    // this window. It has to be reset before the base starts a load that uses its callbacks.
    TSmartListHelper_Beneficiaires::Reset();
    TFListeBase::Refresh();
}

void TFListeBeneficiaires::navButton(int index)
{
    // The same print() serves the nav button and the menu entry.
    if (index == NavBtn_Print)
        print();
    else
        TFListeBase::navButton(index);
}

void TFListeBeneficiaires::addMenuItems(QMenu *m)
{
    // the beneficiary sheet belongs to the configuration windows: offered once it is registered
    aImprimeFicheBenef->setEnabled(IsWindowRegistered(QStringLiteral("TFImprimeFicheBenef")));
    // The entry is shown even when it is disabled, so the menu keeps the same shape in both cases.
    m->addAction(aImprimeFicheBenef);
}

void TFListeBeneficiaires::print()
{
    // The registration is tested again because the nav button stays clickable when the menu entry
    // is greyed out.
    if (frmSmartList1->GList->focusedDataRow() < 0 || !IsWindowRegistered(QStringLiteral("TFImprimeFicheBenef")))
        return;
    // The window is reached by its registered name and gets its arguments as a name/value map, so
    // the names used here must match what it reads.
    OpenRegisteredWindow(QStringLiteral("TFImprimeFicheBenef"),
                         {{QStringLiteral("owner"), QVariant::fromValue<QObject *>(this)},
                          {QStringLiteral("idbeneficiaire"), int(frmSmartList1->GetSelectedPrimaryKey())}});
}

void TFListeBeneficiaires::doDelete()
{
    confirmAndDelete(catalogue::TCatalogueEntity::Beneficiaires,
                     QStringLiteral("Supprimer ce(s) bénéficiaire(s) ?\r\nCette action est irréversible !"), true, true);
    Refresh();
}

// --- sales -----------------------------------------------------------------------------------------

TFListeVentes::TFListeVentes(QWidget *parent, TfrmSmartList::ConnectionGetter conn)
    : TFListeBase({QStringLiteral("FListeVentes"), QStringLiteral("Liste des ventes"), QStringLiteral("ventes"),
                   QStringLiteral("v"), QStringLiteral("ListeVentes"), QStringLiteral("slh_ventes"),
                   QStringLiteral("slh_ventes"), QStringLiteral("Ventes"), QStringLiteral("idvente"),
                   TSmartListHelper_Ventes::CreateSLTable, TSmartListHelper_Ventes::AddFieldCallback},
                  std::move(conn), parent)
{
    barListTemplates->setTitle(QStringLiteral("Modèles de liste"));
    // the frame moves from the window's layout into the "Ventes" page
    layout()->removeWidget(frmSmartList1);
    // The tab widget takes the frame's former place in the window's layout, which the base
    // constructor created.
    lgRoot = new QTabWidget(this);
    layout()->addWidget(lgRoot);
    lgSearchForm = new QWidget(lgRoot);
    lgVentes = new QWidget(this);
    // Until it becomes a tab the page is a bare child of the window and would otherwise be drawn
    // over the search form.
    lgVentes->hide(); // a page from the first search on
    auto *vl = new QVBoxLayout(lgVentes);
    vl->setContentsMargins(0, 0, 0, 0);
    // Reparenting keeps the frame inside this window's tree, so frmSmartList1 and the callbacks
    // set up by the base remain valid.
    frmSmartList1->setParent(lgVentes);
    vl->addWidget(frmSmartList1);
    lgRoot->addTab(lgSearchForm, QStringLiteral("Recherche"));

    auto *form = new QFormLayout(lgSearchForm);
    // the search lists; none reads ventes
    pg::PgConnection &c = connection();
    // The highest import id comes first. The LEFT JOIN keeps imports that have no distributor, and
    // COALESCE gives those an empty name instead of NULL.
    lcbImports = lookupEdit(lgSearchForm, c,
                            QStringLiteral("SELECT i.idimport, COALESCE(d.nom,'') AS distributeur, i.filename "
                                           "FROM imports i LEFT JOIN distributeurs d ON d.iddistributeur=i.iddistributeur "
                                           "WHERE i.type='VENTES' ORDER BY idimport DESC"),
                            QStringLiteral("idimport"), 30,
                            {{QStringLiteral("idimport"), QStringLiteral("Import")},
                             {QStringLiteral("distributeur"), QStringLiteral("Distributeur")},
                             {QStringLiteral("filename"), QStringLiteral("Fichier")}});
    EDateMin = nullableDate(lgSearchForm);
    EDateMax = nullableDate(lgSearchForm);
    cbDistributeur = lookupEdit(lgSearchForm, c, QStringLiteral("SELECT iddistributeur, nom FROM distributeurs ORDER BY nom"),
                                QStringLiteral("nom"), 30);
    // Countries and country groups share one list, and the final ORDER BY sorts them together. A
    // group named Europe reads "Europe [groupe]", which tells it apart from a country. Whichever
    // key is chosen is passed on as idpays.
    cbPays = lookupEdit(lgSearchForm, c,
                        QStringLiteral("SELECT idpays, pays::VARCHAR(100) AS pays FROM pays UNION ALL "
                                       "SELECT idgroupedepays,(COALESCE(nom,'')||' [groupe]')::VARCHAR(100) AS pays "
                                       "FROM groupesdepays ORDER BY pays"),
                        QStringLiteral("pays"), 20);
    EInterprete = new QLineEdit(lgSearchForm);
    cbProjet = lookupEdit(lgSearchForm, c, QStringLiteral("SELECT idprojet, nom FROM projets ORDER BY nom"),
                          QStringLiteral("nom"), 20);
    ETitre = new QLineEdit(lgSearchForm);
    ESupport = new QLineEdit(lgSearchForm);
    ETitre->setPlaceholderText(QStringLiteral("Début du nom ou *Commence par"));
    ESupport->setPlaceholderText(QStringLiteral("Début du nom ou *Commence par"));
    ETag = lookupEdit(lgSearchForm, c, QStringLiteral("SELECT idtag, name FROM tags ORDER BY name"), QStringLiteral("name"), 20);
    cbTypeDistributeur = lookupEdit(lgSearchForm, c,
                                    QStringLiteral("SELECT idtypedistributeur, libelle FROM typesdistributeurs ORDER BY libelle"),
                                    QStringLiteral("libelle"), 30);
    lcbImports->setMinimumWidth(600);
    for (grid::LookupEdit *e : {cbDistributeur, cbPays, cbProjet, ETag, cbTypeDistributeur})
        e->setMinimumWidth(320);
    // Builds one exclusive group and its row. Each button's id is its position, so the caption
    // order must match the enum values that searchInputs casts the ids to: in the first group
    // "Titres seulement" is the third caption and has id 2.
    auto radios = [this](const QStringList &captions) {
        auto *g = new QButtonGroup(this);
        auto *row = new QHBoxLayout;
        for (int i = 0; i < captions.size(); ++i) {
            auto *rb = new QRadioButton(captions[i], lgSearchForm);
            g->addButton(rb, i);
            row->addWidget(rb);
        }
        row->addStretch();
        // With one button ticked from the start, an exclusive group always has a choice, so
        // checkedId() does not return -1.
        g->button(0)->setChecked(true);
        return std::make_pair(g, row);
    };
    auto dates = new QHBoxLayout;
    dates->addWidget(EDateMin);
    dates->addWidget(new QLabel(QStringLiteral("->"), lgSearchForm));
    dates->addWidget(EDateMax);
    dates->addStretch();
    form->addRow(QStringLiteral("Import"), lcbImports);
    form->addRow(QStringLiteral("Date vente"), dates);
    form->addRow(QStringLiteral("Distributeur"), cbDistributeur);
    form->addRow(QStringLiteral("Pays"), cbPays);
    form->addRow(QStringLiteral("Interprète"), EInterprete);
    form->addRow(QStringLiteral("Projet"), cbProjet);
    auto ts = radios({QStringLiteral("Titres et supports"), QStringLiteral("Supports seulement"),
                      QStringLiteral("Titres seulement")});
    rbTS = ts.first;
    form->addRow(QString(), ts.second);
    form->addRow(QStringLiteral("Titre"), ETitre);
    form->addRow(QStringLiteral("Support"), ESupport);
    form->addRow(QStringLiteral("Tag"), ETag);
    form->addRow(QStringLiteral("Type de distributeur"), cbTypeDistributeur);
    auto st = radios({QStringLiteral("Tous"), QStringLiteral("Seulement stream"), QStringLiteral("Seulement non-stream")});
    rbStream = st.first;
    form->addRow(QStringLiteral("Stream"), st.second);
    auto sy = radios({QStringLiteral("Tous"), QStringLiteral("Seulement sync"), QStringLiteral("Seulement non-sync")});
    rbSync = sy.first;
    form->addRow(QStringLiteral("Synchros"), sy.second);
    auto *buttons = new QHBoxLayout;
    bResetSearch = new QPushButton(QStringLiteral("Reset search"), lgSearchForm);
    bSearch = new QPushButton(QStringLiteral("Search"), lgSearchForm);
    bSearch->setDefault(true);
    buttons->addWidget(bResetSearch);
    buttons->addWidget(bSearch);
    buttons->addStretch();
    form->addRow(buttons);
    connect(bResetSearch, &QPushButton::clicked, this, [this] { ResetSearch(); });
    // Searching is simply a refresh: the inputs are read later, when the frame calls addFilter.
    connect(bSearch, &QPushButton::clicked, this, [this] { showErrorOf([this] { Refresh(); }); });

    BToggleFilter = new QAction(QStringLiteral("Surfiltrage"), this);
    BToggleFilter->setCheckable(true);
    // Ticked before the connection is made, so the slot does not run during construction; Refresh
    // applies the state to the grid after the load.
    BToggleFilter->setChecked(true);
    connect(BToggleFilter, &QAction::toggled, this,
            [this](bool on) { frmSmartList1->GList->setFilterValuesFromFilteredRows(on); });
    aMassModify = new QAction(QStringLiteral("Modification par lot"), this);
    connect(aMassModify, &QAction::triggered, this, [this] { showErrorOf([this] { massModify(); }); });
    NavBtn_Clone = frmSmartList1->AddNavButton(QStringLiteral("Dupliquer cette vente"), 46);
}

void TFListeVentes::showEvent(QShowEvent *e)
{
    m_shown = true; // the search loads the list, never the first show
    // Calls QWidget directly and skips the base window's version, so the placement that version
    // would have done is repeated on the next line.
    QWidget::showEvent(e);
    recordparts::placeOnFirstShow(this, m_placed);
    // Before the first search the window opens on the form. Once the result page exists, the tab
    // the user left is kept.
    if (lgRoot->indexOf(lgVentes) < 0)
        lgRoot->setCurrentWidget(lgSearchForm);
}

catalogue::TSalesSearch TFListeVentes::searchInputs() const
{
    // Takes a copy of the form: unset lookups become 0 and unset dates invalid. setSearchInputs
    // must cover the same fields, or resetting would miss one.
    catalogue::TSalesSearch s;
    s.dateMin = dateOf(EDateMin);
    s.dateMax = dateOf(EDateMax);
    s.idimport = lookupKey(lcbImports);
    s.idprojet = lookupKey(cbProjet);
    s.idtypedistributeur = lookupKey(cbTypeDistributeur);
    s.iddistributeur = lookupKey(cbDistributeur);
    s.idpays = lookupKey(cbPays);
    s.interprete = EInterprete->text();
    s.titre = ETitre->text();
    s.support = ESupport->text();
    s.idtag = lookupKey(ETag);
    // The casts rely on the button ids 0 to 2 set by the radio helper, so reordering the captions
    // would change the meaning of the search.
    s.tors = catalogue::TSalesSearch::TitlesOrReleases(rbTS->checkedId());
    s.stream = catalogue::TSalesSearch::Flag(rbStream->checkedId());
    s.sync = catalogue::TSalesSearch::Flag(rbSync->checkedId());
    return s;
}

void TFListeVentes::setSearchInputs(const catalogue::TSalesSearch &s)
{
    setDateOf(EDateMin, s.dateMin);
    setDateOf(EDateMax, s.dateMax);
    setLookupKey(lcbImports, s.idimport);
    setLookupKey(cbProjet, s.idprojet);
    setLookupKey(cbTypeDistributeur, s.idtypedistributeur);
    setLookupKey(cbDistributeur, s.iddistributeur);
    setLookupKey(cbPays, s.idpays);
    setLookupKey(ETag, s.idtag);
    EInterprete->setText(s.interprete);
    ETitre->setText(s.titre);
    ESupport->setText(s.support);
    // Looks the button up by the enum's number, so each value of tors, stream and sync needs a
    // button with that id.
    rbTS->button(int(s.tors))->setChecked(true);
    rbStream->button(int(s.stream))->setChecked(true);
    rbSync->button(int(s.sync))->setChecked(true);
}

void TFListeVentes::ResetSearch()
{
    // Starts from the current inputs, so any field that reset() leaves alone keeps what the user
    // entered. The result list is not reloaded.
    catalogue::TSalesSearch s = searchInputs();
    s.reset();
    setSearchInputs(s);
}

void TFListeVentes::Refresh()
{
    // The helper's remembered state is cleared before the new load starts to use its callbacks.
    TSmartListHelper_Ventes::Reset();
    // The result page is added by the first search only; later searches and reloads find it there
    // and just switch to it.
    if (lgRoot->indexOf(lgVentes) < 0)
        lgRoot->addTab(lgVentes, QStringLiteral("Ventes"));
    lgRoot->setCurrentWidget(lgVentes);
    TFListeBase::Refresh();
    // Done after the load, so the grid follows the current state of the toggle action.
    frmSmartList1->GList->setFilterValuesFromFilteredRows(BToggleFilter->isChecked());
}

void TFListeVentes::addFilter(TfrmSmartList *f)
{
    // Reads the form at the moment of the load. A reload after a deletion therefore uses whatever
    // the form holds now, even if it was edited since the last search.
    catalogue::ApplySalesConditions(f, catalogue::BuildSalesConditions(searchInputs()));
}

void TFListeVentes::navButton(int index)
{
    // Only the copy button is special here; refresh reaches this class's own override through the
    // base.
    if (index == NavBtn_Clone)
        duplicate();
    else
        TFListeBase::navButton(index);
}

void TFListeVentes::addMenuItems(QMenu *m)
{
    m->addAction(BToggleFilter);
    m->addAction(aMassModify);
}

void TFListeVentes::doDelete()
{
    const QList<int> keys = selectedKeys();
    // Does not go through confirmAndDelete: a failure in DeleteSales is thrown to the wrapper
    // around navButton, and the reload is skipped.
    if (keys.isEmpty() || !ui::Confirm(QStringLiteral("Supprimer ces fiches vente ?")))
        return;
    catalogue::DeleteSales(connection(), keys);
    Refresh();
}

void TFListeVentes::duplicate()
{
    if (frmSmartList1->GList->focusedDataRow() < 0)
        return;
    // DuplicateSale returns the id of the copy, and that record is opened, not the original.
    openRecord(catalogue::DuplicateSale(connection(), int(frmSmartList1->GetSelectedPrimaryKey())));
}

void TFListeVentes::massModify()
{
    // The keys are taken before the dialog opens, so the count in the warning and the rows that
    // are changed come from the same selection.
    const QList<int> keys = selectedKeys();
    TFMassSaleChanges dlg(this, connection());
    dlg.Label1->setText(QStringLiteral("ATTENTION vous allez modifier %1 ligne(s) de vente").arg(keys.size()));
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The dialog is closed by now but still exists, so values() can read its editors. Its OK
    // button has already tried to build the update from the same values.
    catalogue::ApplyMassSaleChange(connection(), keys, dlg.values());
}

// --- directory -------------------------------------------------------------------------------------

TFListeAnnuaire::TFListeAnnuaire(QWidget *AOwner, bool AIsQuorel, bool AIsTarsel, TfrmSmartList::ConnectionGetter conn)
    : TFListeBase({QStringLiteral("FListeAnnuaire"), QStringLiteral("Annuaire"), QStringLiteral("public.annuaire"),
                   QStringLiteral("ann"), QStringLiteral("ListAnnuaire"), QStringLiteral("dbAnnuaire"),
                   QStringLiteral("dbannuaire"), QStringLiteral("Annuaire"), QStringLiteral("idannuaire"),
                   TSmartListHelper_Annuaire::CreateSLTable, TSmartListHelper_Annuaire::AddFieldCallback},
                  std::move(conn), AOwner),
      IsQuorel(AIsQuorel), IsTarsel(AIsTarsel)
{
    NavBtn_Duplicate = frmSmartList1->AddNavButton(QStringLiteral("Dupliquer cette fiche annuaire"), 46);
}

void TFListeAnnuaire::Refresh()
{
    // the list frame brings the focused key back itself after a reload
    TFListeBase::Refresh();
}

void TFListeAnnuaire::openRecord(int id)
{
    // Besides the id, the record window receives the two flags this list was created with, for new
    // and existing entries alike.
    OpenRegisteredWindow(QStringLiteral("TFFicheAnnuaire"), {{QStringLiteral("id"), id},
                                                            {QStringLiteral("AIsQuorel"), IsQuorel},
                                                            {QStringLiteral("AIsTarsel"), IsTarsel}});
}

void TFListeAnnuaire::navButton(int index)
{
    if (index == NavBtn_Duplicate)
        duplicate();
    else
        TFListeBase::navButton(index);
}

void TFListeAnnuaire::doDelete()
{
    // Works on the focused entry alone, not on the selection, which is why it does not use
    // confirmAndDelete.
    if (frmSmartList1->GList->focusedDataRow() < 0)
        return;
    if (ui::MessageDlg(QStringLiteral("Supprimer cette fiche annuaire ?"), ui::MsgType::Warning, ui::mbYes | ui::mbCancel,
                       QStringLiteral(" ")) != ui::mrYes)
        return;
    catalogue::DeleteDirectoryEntry(connection(), frmSmartList1->GetSelectedPrimaryKey());
    Refresh();
}

void TFListeAnnuaire::duplicate()
{
    if (frmSmartList1->GList->focusedDataRow() < 0)
        return;
    // The hstore operator #= copies the row with one field replaced, here the key by the next
    // sequence value, and (x).* spreads it back into columns. New columns are thus copied without
    // changing the query. If entry 40 is copied and the sequence gives 97, the new row equals 40
    // except for its id, and 97 is returned.
    const QVariant id = connection().selectValue(
        QStringLiteral("INSERT INTO public.annuaire SELECT (x).* FROM (   SELECT t #= hstore('idannuaire', "
                       "nextval(pg_get_serial_sequence('annuaire','idannuaire'))::TEXT)   AS x   FROM annuaire t   "
                       "WHERE idannuaire = :id ) sub RETURNING idannuaire "),
        {{QStringLiteral("id"), frmSmartList1->GetSelectedPrimaryKey()}});
    openRecord(id.toInt());
    Refresh();
}

// --- merges ----------------------------------------------------------------------------------------

TFFusionBase::TFFusionBase(QWidget *owner, pg::PgConnection &conn, const QString &text, const QString &keyColumn)
    : QDialog(owner), m_conn(conn), m_keyColumn(keyColumn)
{
    auto *lay = new QVBoxLayout(this);
    // The key column also picks the wording: "idtitre" asks for the title to keep, any other key
    // for the release.
    auto *label = new QLabel(text + QStringLiteral("\n\n") +
                                 QStringLiteral("Veuillez sélectionner %1 à conserver et cliquez sur \"Fusionner\"")
                                     .arg(keyColumn == QLatin1String("idtitre") ? QStringLiteral("le titre")
                                                                                : QStringLiteral("le support")),
                             this);
    label->setWordWrap(true);
    lay->addWidget(label);
    m_grid = new grid::TGrid(this);
    m_grid->setGroupBoxVisible(false);
    lay->addWidget(m_grid, 1);
    BMerge = new QPushButton(QStringLiteral("Fusionner"), this);
    lay->addWidget(BMerge);
    // The dialog closes only when Merge() succeeds; with no row chosen or after an error it stays
    // open for another try.
    connect(BMerge, &QPushButton::clicked, this, [this] {
        if (Merge())
            done(ui::mrOk);
    });
    resize(800, 400);
}

void TFFusionBase::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The list cannot be loaded in the constructor: idlist is assigned afterwards, and listSql()
    // and setupColumns() belong to the derived class.
    if (!m_loaded)
        showErrorOf([this] { OpenList(); });
}

void TFFusionBase::OpenList()
{
    // Set before the query runs, so showing the dialog again does not load the list a second time,
    // even after a failure.
    m_loaded = true;
    // The ids travel as one array parameter, which both queries read as ANY(:ids::int[]), so the
    // SQL text is the same for any number of records.
    LoadGridNow(m_grid, m_conn, listSql(), {{QStringLiteral("ids"), catalogue::KeysParam(catalogue::ParseKeyList(idlist))}},
                [this] { setupColumns(); });
}

bool TFFusionBase::Merge()
{
    const qint64 row = m_grid->focusedDataRow();
    // The key is found by column name, so listSql() has to select it and setupColumns() must not
    // remove it.
    const int col = m_grid->columnOf(m_keyColumn);
    if (row < 0 || col < 0)
        return false;
    const int keep = m_grid->model()->data().value(row, col).toInt();
    try {
        // The whole list is passed, the kept id included; the derived class chooses between
        // merging titles and merging releases.
        merge(catalogue::ParseKeyList(idlist), keep);
    } catch (const std::exception &e) {
        ui::ShowError(QStringLiteral("Erreur pendant la fusion : %1").arg(tarsel::errorText(e)));
        return false;
    }
    // Set only once the merge has succeeded, so the list window cannot open a record on the
    // strength of a failed attempt.
    idKept = keep;
    ui::ShowMessage(QStringLiteral("Fusion effectuée."));
    return true;
}

TFFusionTitres::TFFusionTitres(QWidget *owner, pg::PgConnection &conn)
    : TFFusionBase(owner, conn,
                   QStringLiteral("Vous allez fusionner des titres. Celui qui sera conservé récupérera les codes, les ventes "
                                  "et les liens avec les contrats et supports de ceux qui seront supprimés. Vous aurez "
                                  "peut-être à dédoublonner certaines informations."),
                   QStringLiteral("idtitre"))
{
    setObjectName(QStringLiteral("FFusionTitres"));
    setWindowTitle(QStringLiteral("Fusionner des titres"));
}

QString TFFusionTitres::listSql() const
{
    // idtitre comes last for display, but it must be selected because Merge() reads the kept key
    // from it.
    return QStringLiteral("SELECT nom,isrc,interprete,version,label,idtitre\nFROM titres\nWHERE idtitre = ANY(:ids::int[])");
}

void TFFusionTitres::merge(const QList<int> &ids, int idkeep) { catalogue::MergeTitles(m_conn, ids, idkeep); }

// The title grid needs no captions of its own, so the columns stay as the load leaves them.
void TFFusionTitres::setupColumns() {}

TFFusionSupports::TFFusionSupports(QWidget *owner, pg::PgConnection &conn)
    : TFFusionBase(owner, conn,
                   QStringLiteral("Vous allez fusionner des supports. L'un sera conservé et récupérera les codes, les ventes "
                                  "et les liens avec les titres de ceux qui seront supprimés. Vous aurez peut-être à "
                                  "dédoublonner certaines informations."),
                   QStringLiteral("idsupport"))
{
    setObjectName(QStringLiteral("FFusionSupports"));
    setWindowTitle(QStringLiteral("Fusionner des supports"));
}

QString TFFusionSupports::listSql() const
{
    // The LEFT JOIN keeps releases that have no type; an inner join would hide them although they
    // are part of the merge.
    return QStringLiteral("SELECT s.idsupport,s.nom,ts.nom AS typesupp,s.codeean,s.interprete,label,ref\nFROM supports s\n"
                          "LEFT JOIN typessupports ts USING(idtypesupport)\nWHERE s.idsupport = ANY(:ids::int[])");
}

void TFFusionSupports::merge(const QList<int> &ids, int idkeep) { catalogue::MergeReleases(m_conn, ids, idkeep); }

void TFFusionSupports::setupColumns()
{
    // The captions are matched by result column name, so renaming an alias such as typesupp in
    // listSql() must be repeated here. idsupport is passed separately and gets no caption.
    SetGridCaptions(m_grid,
                    {{"nom", "Nom"}, {"typesupp", "Type"}, {"codeean", "UPC"}, {"interprete", "Interprete"},
                     {"label", "Label"}, {"ref", "Réf"}},
                    {QStringLiteral("idsupport")});
}

// --- mass change -----------------------------------------------------------------------------------

TFMassSaleChanges::TFMassSaleChanges(QWidget *owner, pg::PgConnection &conn) : QDialog(owner), m_conn(conn)
{
    setObjectName(QStringLiteral("FMassSaleChanges"));
    setWindowTitle(QStringLiteral("Modification de ventes"));
    auto *lay = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    lay->addWidget(Label1);
    auto *form = new QFormLayout;
    lay->addLayout(form);
    vgDateVente = nullableDate(this);
    // PostgreSQL folds unquoted names to lower case, so s.IsCoffret and the alias TypeSupport come
    // back as iscoffret and typesupport, the spelling the column list has to use.
    vgSupport = lookupEdit(this, conn,
                           QStringLiteral("SELECT s.idsupport, s.nom, s.ref, s.IsCoffret, COALESCE(p.nom,'') AS nomprojet, "
                                          "ts.nom AS TypeSupport FROM supports s "
                                          "LEFT JOIN projets p ON p.idprojet=s.idprojet "
                                          "LEFT JOIN typessupports ts USING(idtypesupport) ORDER BY s.nom"),
                           QStringLiteral("nom"), 30,
                           {{QStringLiteral("nom"), QStringLiteral("Nom")}, {QStringLiteral("ref"), QStringLiteral("Ref")},
                            {QStringLiteral("iscoffret"), QStringLiteral("Coffret")},
                            {QStringLiteral("nomprojet"), QStringLiteral("Projet")},
                            {QStringLiteral("typesupport"), QStringLiteral("Type")}});
    // The project's name needs its own alias, because both tables have a nom and the title's is
    // the display column.
    vgTitre = lookupEdit(this, conn,
                         QStringLiteral("SELECT t.idtitre, t.isrc, t.nom, t.interprete, t.version, COALESCE(p.nom,'') AS nomprojet "
                                        "FROM titres t LEFT JOIN projets p ON p.idprojet=t.idprojet ORDER BY nom, isrc"),
                         QStringLiteral("nom"), 30,
                         {{QStringLiteral("nom"), QStringLiteral("Nom")}, {QStringLiteral("idtitre"), QStringLiteral("idTitre")},
                          {QStringLiteral("isrc"), QStringLiteral("ISRC")},
                          {QStringLiteral("interprete"), QStringLiteral("Interprète")},
                          {QStringLiteral("version"), QStringLiteral("Version")},
                          {QStringLiteral("nomprojet"), QStringLiteral("Projet")}});
    vgPays = lookupEdit(this, conn, QStringLiteral("SELECT idpays, pays FROM pays ORDER BY pays"), QStringLiteral("pays"), 20);
    vgDistributeur = lookupEdit(this, conn, QStringLiteral("SELECT iddistributeur, nom FROM distributeurs ORDER BY nom"),
                                QStringLiteral("nom"), 20);
    vgTypeDistributeur = lookupEdit(this, conn,
                                    QStringLiteral("SELECT idtypedistributeur, libelle FROM typesdistributeurs ORDER BY libelle"),
                                    QStringLiteral("libelle"), 20);
    vgTorS = new QComboBox(this);
    vgQte = new QLineEdit(this);
    vgQte->setValidator(new QIntValidator(vgQte));
    vgSource = new QLineEdit(this);
    vgPGHT = new QLineEdit(this);
    // Accepts numbers in the default locale's format, the same one values() uses to read them.
    vgPGHT->setValidator(new QDoubleValidator(vgPGHT));
    vgCodeClient = new QLineEdit(this);
    // tri-state: the middle state is "no change"
    auto flag = [this](const QString &caption) {
        auto *c = new QCheckBox(caption, this);
        c->setTristate(true);
        // Starting in the middle state means that a flag the user never touches is left out of the
        // change.
        c->setCheckState(Qt::PartiallyChecked);
        return c;
    };
    vgStream = flag(QStringLiteral("(inchangé)"));
    vgSynchro = flag(QStringLiteral("(inchangé)"));
    vgIsPub = flag(QStringLiteral("(inchangé)"));
    // The blank entry is added first and so is the current one at the start; its empty data means
    // "no change".
    vgTorS->addItem(QString(), QString());
    vgTorS->addItem(QStringLiteral("Titre"), QStringLiteral("T"));
    vgTorS->addItem(QStringLiteral("Support"), QStringLiteral("S"));
    form->addRow(QStringLiteral("Date de vente"), vgDateVente);
    form->addRow(QStringLiteral("Support"), vgSupport);
    form->addRow(QStringLiteral("Titre"), vgTitre);
    form->addRow(QStringLiteral("Pays"), vgPays);
    form->addRow(QStringLiteral("Distributeur"), vgDistributeur);
    form->addRow(QStringLiteral("Quantité"), vgQte);
    form->addRow(QStringLiteral("Streaming"), vgStream);
    form->addRow(QStringLiteral("Synchronization"), vgSynchro);
    form->addRow(QStringLiteral("Publicité"), vgIsPub);
    form->addRow(QStringLiteral("Provenance"), vgSource);
    form->addRow(QStringLiteral("Prix de gros HT"), vgPGHT);
    form->addRow(QStringLiteral("Type de distributeur"), vgTypeDistributeur);
    form->addRow(QStringLiteral("Code client"), vgCodeClient);
    form->addRow(QStringLiteral("Titre ou Support"), vgTorS);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cxButton1 = new QPushButton(QStringLiteral("Annuler"), this);
    BOk = new QPushButton(QStringLiteral("Valider"), this);
    buttons->addWidget(cxButton1);
    buttons->addWidget(BOk);
    lay->addLayout(buttons);
    connect(cxButton1, &QPushButton::clicked, this, &QDialog::reject);
    connect(BOk, &QPushButton::clicked, this, [this] {
        // refused before the dialog closes, so the user can correct it
        try {
            // A trial run: the update is built for a dummy key and thrown away, and only a
            // possible exception matters. It is given no connection, so no sale is touched at this
            // point.
            catalogue::BuildMassSaleUpdate(values(), {0});
        } catch (const std::exception &e) {
            ui::ShowError(tarsel::errorText(e));
            return;
        }
        accept();
    });
}

void TFMassSaleChanges::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Uses the dialog's own placement name, which must be the one done() stores under.
    recordparts::placeOnFirstShow(this, m_placed, kMassChangesName);
}

void TFMassSaleChanges::done(int result)
{
    // accept(), reject() and closing the window all end in done(), so the placement is stored on
    // each way out. The test keeps a dialog that was never placed from overwriting the stored one.
    if (m_placed)
        recordparts::storePlacement(this, kMassChangesName);
    QDialog::done(result);
}

catalogue::TMassSaleChange TFMassSaleChanges::values() const
{
    // Starts with every field unset and fills only what the user entered; an unset field means the
    // sales keep their value.
    catalogue::TMassSaleChange c;
    // A key of 0 means nothing was chosen and becomes a null value, so this dialog cannot be used
    // to clear a link.
    auto key = [](const grid::LookupEdit *e) { return lookupKey(e) > 0 ? QVariant(lookupKey(e)) : QVariant(); };
    auto text = [](const QLineEdit *e) { return e->text().isEmpty() ? QVariant() : QVariant(e->text()); };
    auto flagOf = [](const QCheckBox *b) {
        // The middle state gives null, ticked gives true and unticked gives false, so switching a
        // flag off is different from leaving it alone.
        return b->checkState() == Qt::PartiallyChecked ? QVariant() : QVariant(b->checkState() == Qt::Checked);
    };
    if (dateOf(vgDateVente).isValid())
        c.datevente = dateOf(vgDateVente);
    c.idsupport = key(vgSupport);
    c.idtitre = key(vgTitre);
    c.idpays = key(vgPays);
    c.iddistributeur = key(vgDistributeur);
    // Emptiness is tested on the text and not on the number, so an entered 0 sets the quantity to
    // 0 while a blank field changes nothing.
    if (!vgQte->text().isEmpty())
        c.qte = vgQte->text().toInt();
    c.isstream = flagOf(vgStream);
    c.issynchro = flagOf(vgSynchro);
    c.ispub = flagOf(vgIsPub);
    c.source = text(vgSource);
    if (!vgPGHT->text().isEmpty())
        c.ppd = QLocale().toDouble(vgPGHT->text());
    c.idtypedistributeur = key(vgTypeDistributeur);
    c.codeclient = text(vgCodeClient);
    // The stored data is "T" or "S", not the visible caption, so the captions can be reworded
    // without affecting the update.
    if (!vgTorS->currentData().toString().isEmpty())
        c.tors = vgTorS->currentData().toString();
    return c;
}
