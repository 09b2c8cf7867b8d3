/*
 * Edits the list templates of one table and the fields each one holds, storing changes at once in
 * listtemplates and ltfields. Two item models back the screen, and their itemChanged signals are
 * the write path: a changed tick or name, from the user or from code, ends in SQL. Code that fills
 * the models therefore sets a guard first: m_fillingTemplates true for templates,
 * CanUpdateLTFields false for fields. m_shownTemplate is the template whose ticks are displayed
 * and for which a changed tick is stored. EditListTemplates opens the window from a template name.
 */
#include "catalogue/ListTemplatesEditor.h"

#include "catalogue/slh_Annuaire.h"
#include "catalogue/slh_ad.h"
#include "catalogue/slh_beneficiaires.h"
#include "catalogue/slh_contrats.h"
#include "catalogue/slh_projets.h"
#include "catalogue/slh_supports.h"
#include "catalogue/slh_titres.h"
#include "catalogue/slh_ventes.h"
#include "foundation/LangConsts.h"
#include "foundation/MainWindow.h"
#include "foundation/Utils_Registry.h"
#include "platform/error/Error.h"
#include "platform/messages/Messages.h"
#include "platform/text/Wtool32.h"
#include "platform/registry/Registry.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

enum FieldColumn { fcPresent = 0, fcNiceName = 1 };
// The field name is kept on both cells of a field row, the key flag on the "Present" cell alone.
enum FieldRole { roleFieldName = Qt::UserRole + 1, rolePrimaryKey };
enum TemplateColumn { tcId = 0, tcName = 1 };
// Shared by the cell editor and by onTemplateItemChanged, which cuts names that did not come
// through the editor.
constexpr int kNameLength = 50;

// The name cell takes at most the column's 50 characters.
class NameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
        // The limit applies when the default editor is a line edit; another kind of editor is
        // returned as it is.
        if (auto *e = qobject_cast<QLineEdit *>(w))
            e->setMaxLength(kNameLength);
        return w;
    }
};

// The templates grid, with the navigator's post and cancel of the cell being edited.
class TemplatesView : public QTableView
{
public:
    using QTableView::QTableView;
    // Ends the edit in progress, if there is one. With post the text goes through the delegate
    // into the model, whose itemChanged signal runs onTemplateItemChanged and so stores the name;
    // without it the text is discarded and nothing is written.
    void endEdit(bool post)
    {
        if (state() != EditingState)
            return;
        // When no widget is known for the current cell, the focused widget is tried instead. The
        // test below accepts it only if it lies inside this view, so a focused widget elsewhere is
        // never committed or closed.
        QWidget *editor = indexWidget(currentIndex());
        if (!editor)
            editor = QApplication::focusWidget();
        if (!editor || editor == this || !isAncestorOf(editor))
            return;
        // The commit has to come first, because closeEditor gives up the editor and its text with
        // it.
        if (post)
            commitData(editor);
        closeEditor(editor, post ? QAbstractItemDelegate::NoHint : QAbstractItemDelegate::RevertModelCache);
    }
};

// The constructor reads the window geometry under this key and closeEvent writes it there.
QString storageKey() { return RegistryStorageRoot + QStringLiteral("\\ListTemplatesEditor"); }

} // namespace

// Finds the target by an exact, case-sensitive comparison of the table name. The result points
// into a static array, so it stays valid after the call and must not be freed.
const TListTemplateTarget *ListTemplateTargetOf(const QString &maintable)
{
    // The virtual table name equals maintable except for the directory, where "public.annuaire"
    // goes with "annuaire". Both names select the rows of listtemplates, so changing either one
    // here would hide the templates already stored under it.
    static const TListTemplateTarget targets[] = {
        {QStringLiteral("titres"), QStringLiteral("Titres"), QStringLiteral("titres"), QStringLiteral("slh_titres"),
         TSmartListHelper_Titres::CreateSLTable},
        {QStringLiteral("ventes"), QStringLiteral("Ventes"), QStringLiteral("ventes"), QStringLiteral("slh_ventes"),
         TSmartListHelper_Ventes::CreateSLTable},
        {QStringLiteral("supports"), QStringLiteral("Supports"), QStringLiteral("supports"), QStringLiteral("slh_supports"),
         TSmartListHelper_Supports::CreateSLTable},
        {QStringLiteral("artists"), QStringLiteral("Artistes"), QStringLiteral("artists"), QStringLiteral("slh_ad"),
         TSmartListHelper_Ad::CreateSLTable},
        {QStringLiteral("projets"), QStringLiteral("Projets"), QStringLiteral("projets"), QStringLiteral("slh_projets"),
         TSmartListHelper_Projets::CreateSLTable},
        {QStringLiteral("contrats"), QStringLiteral("Contrats"), QStringLiteral("contrats"), QStringLiteral("slh_contrats"),
         TSmartListHelper_Contrats::CreateSLTable},
        {QStringLiteral("beneficiaires"), QStringLiteral("Bénéficiaires"), QStringLiteral("beneficiaires"),
         QStringLiteral("slh_beneficiaires"), TSmartListHelper_Beneficiaires::CreateSLTable},
        {QStringLiteral("public.annuaire"), QStringLiteral("Annuaire"), QStringLiteral("annuaire"),
         QStringLiteral("dbannuaire"), TSmartListHelper_Annuaire::CreateSLTable},
    };
    for (const TListTemplateTarget &t : targets)
        if (t.maintable == maintable)
            return &t;
    return nullptr;
}

// Builds the window, then fills it in a fixed order: the field rows come before the templates,
// because showTemplateFields can only tick rows that exist, and CanUpdateLTFields turns true last,
// so that nothing ticked during construction is written back. pgCnx is kept by reference and must
// outlive the editor.
TFListTemplatesEditor::TFListTemplatesEditor(QWidget *AOwner, pg::PgConnection &pgCnx, const QString &AMainTable,
                                             const QString &AMainTableNiceName, const QString &AVirtualTableName,
                                             const QString &AFieldNameResourcePrefix,
                                             TSLTableCreatorCallback ASLTableCreatorCallback, int ACurrentTemplateId,
                                             bool ShowList)
    : QWidget(AOwner, AOwner ? Qt::Window : Qt::WindowFlags()),
      maintable(AMainTable), virtualtablename(AVirtualTableName), ResourcePrefix(AFieldNameResourcePrefix),
      SLTableCreatorCallback(std::move(ASLTableCreatorCallback)), m_conn(pgCnx), m_niceTableName(AMainTableNiceName),
      m_showList(ShowList)
{
    setObjectName(QStringLiteral("FListTemplatesEditor"));
    auto *lay = new QVBoxLayout(this);
    liSplitter = new QSplitter(Qt::Horizontal, this);
    lay->addWidget(liSplitter);

    // templates of the table, with their navigator
    liTemplatesList = new QWidget(liSplitter);
    auto *tl = new QVBoxLayout(liTemplatesList);
    tl->setContentsMargins(0, 0, 0, 0);
    qListTemplates = new QStandardItemModel(0, 2, this);
    qListTemplates->setHorizontalHeaderLabels({QStringLiteral("N°"), QStringLiteral("Name")});
    vTemplates = new TemplatesView(liTemplatesList);
    vTemplates->setModel(qListTemplates);
    vTemplates->setSelectionBehavior(QAbstractItemView::SelectRows);
    vTemplates->setSelectionMode(QAbstractItemView::SingleSelection);
    vTemplates->setItemDelegateForColumn(tcName, new NameDelegate(vTemplates));
    vTemplates->verticalHeader()->hide();
    vTemplates->horizontalHeader()->setStretchLastSection(true);
    navTemplates = new QToolBar(liTemplatesList);
    actInsert = navTemplates->addAction(QStringLiteral("Insert"));
    actDelete = navTemplates->addAction(QStringLiteral("Delete"));
    actPost = navTemplates->addAction(QStringLiteral("Post"));
    actCancel = navTemplates->addAction(QStringLiteral("Cancel"));
    actRefresh = navTemplates->addAction(QStringLiteral("Refresh"));
    tl->addWidget(vTemplates, 1);
    tl->addWidget(navTemplates);
    liSplitter->addWidget(liTemplatesList);

    // fields of the catalogue
    vtFields = new QStandardItemModel(0, 2, this);
    vtFields->setHorizontalHeaderLabels({QStringLiteral("Present"), QStringLiteral("Field name")});
    vFields = new QTableView(liSplitter);
    vFields->setModel(vtFields);
    vFields->setSelectionBehavior(QAbstractItemView::SelectRows);
    // This stops text editing of the cells; the check boxes still react, as they depend on the
    // item flags and not on edit triggers.
    vFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vFields->verticalHeader()->hide();
    vFields->horizontalHeader()->setSectionResizeMode(fcPresent, QHeaderView::Fixed);
    vFields->horizontalHeader()->setMinimumSectionSize(20);
    vFields->setColumnWidth(fcPresent, 56);
    vFields->horizontalHeader()->setStretchLastSection(true);
    liSplitter->addWidget(vFields);
    liSplitter->setStretchFactor(1, 1);

    connect(actInsert, &QAction::triggered, this, [this] { InsertTemplate(); });
    connect(actDelete, &QAction::triggered, this, [this] { DeleteTemplate(); });
    connect(actPost, &QAction::triggered, this, [this] { postPendingEdit(); });
    connect(actCancel, &QAction::triggered, this, [this] {
        static_cast<TemplatesView *>(vTemplates)->endEdit(false); // the typed name is dropped
    });
    connect(actRefresh, &QAction::triggered, this, [this] { RefreshTemplates(); });
    connect(vtFields, &QStandardItemModel::itemChanged, this, [this](QStandardItem *it) { onFieldItemChanged(it); });
    connect(qListTemplates, &QStandardItemModel::itemChanged, this, [this](QStandardItem *it) { onTemplateItemChanged(it); });
    connect(&LanguageManager(), &TLanguageManager::languageChanged, this, [this] {
        ApplyLanguage();
        updateCaption();
    });

    updateCaption();
    buildFieldList();
    liTemplatesList->setVisible(m_showList);
    // Handle 1 is the one between the two panes; it goes with the hidden template list, leaving
    // the fields the full width.
    if (!m_showList)
        liSplitter->handle(1)->hide();
    // The selection is not connected yet, so focusing the starting template shows no fields by
    // itself; the explicit showTemplateFields call below does it.
    openTemplates(ACurrentTemplateId);
    // after the first fill, focus changes show the focused template's fields
    connect(vTemplates->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        // openTemplates empties and refills the list, which moves the current row. Without this
        // test those moves would each read ltfields for a row that is about to change.
        if (!m_fillingTemplates)
            showTemplateFields();
    });
    showTemplateFields();
    updateCaption();
    CanUpdateLTFields = true;

    registry::TRegistry reg(storageKey());
    const QByteArray geometry = QByteArray::fromBase64(reg.readString(QStringLiteral("Geometry")).toLatin1());
    // A missing value decodes to an empty array; that, or a geometry Qt rejects, gives the default
    // size.
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        resize(640, 480);
}

TFListTemplatesEditor::~TFListTemplatesEditor() = default;

void TFListTemplatesEditor::updateCaption()
{
    QString caption = resstr::ListTemplatesEditor::Msg_FormCaption.format(m_niceTableName);
    // With the template list hidden, the title is the one place that tells which template is being
    // edited.
    if (!m_showList)
        caption += QStringLiteral(" - ") + templateName(focusedTemplateId());
    setWindowTitle(caption);
}

// Tries the table's own prefix, then GlobalResourceStrings, and falls back on the raw field name.
// For each prefix SmartListText is asked first; if it has nothing, the registered strings are
// searched for a key such as "@slh_titres." followed by the field's descr_long.
QString TFListTemplatesEditor::computeNiceName(const TSLField &f) const
{
    for (const QString &prefix : {ResourcePrefix, QStringLiteral("GlobalResourceStrings")}) {
        const QString key = QLatin1Char('@') + prefix + QLatin1Char('.') + f.descr_long;
        QString text = SmartListText(prefix, f.descr_long);
        if (text.isEmpty()) {
            // caption keys are compared without regard to case ("dbannuaire" reaches "@dbAnnuaire.")
            for (const TResourceString *r : RegisteredResourceStrings())
                if (r->key().compare(key, Qt::CaseInsensitive) == 0) {
                    text = r->text();
                    break;
                }
        }
        // A caption made of blanks counts as missing, so the search goes on to the next prefix.
        if (!VarToStrDefault(text, QString()).trimmed().isEmpty())
            return text;
    }
    return f.fieldname;
}

// Rebuilds the field rows from a fresh catalogue table, with the key ticked or not later by
// showTemplateFields. Without a creator, or when it returns null, the list stays empty.
void TFListTemplatesEditor::buildFieldList()
{
    vtFields->removeRows(0, vtFields->rowCount());
    std::unique_ptr<TSLTable> table = SLTableCreatorCallback ? SLTableCreatorCallback() : nullptr;
    if (!table)
        return;
    // The previous value is restored at the end instead of plain true: during construction the
    // flag is still false and has to stay so until the first ticks are shown.
    const bool wasUpdating = CanUpdateLTFields;
    CanUpdateLTFields = false;
    for (const auto &f : table->fields()) {
        auto *present = new QStandardItem;
        present->setData(f->fieldname, roleFieldName);
        present->setData(f->primarykey, rolePrimaryKey);
        present->setCheckState(Qt::Unchecked);
        present->setTextAlignment(Qt::AlignCenter);
        auto *nice = new QStandardItem(computeNiceName(*f));
        // ApplyLanguage finds the catalogue field of a row through this copy of the name.
        nice->setData(f->fieldname, roleFieldName);
        nice->setEditable(false);
        if (f->primarykey) {
            // the key belongs to every template: its box cannot be changed, drawn grey
            present->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            present->setForeground(Qt::gray);
            nice->setForeground(Qt::gray);
            // InsertTemplate stores this field in each new template; it stays empty for a
            // catalogue without a key, and then no field row is inserted.
            primarykey = f->fieldname;
        } else {
            // isFieldEditable reads the checkable flag, so it also decides whether SetFieldPresent
            // accepts the field.
            present->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        }
        vtFields->appendRow({present, nice});
    }
    // Sorting by nice name breaks any link between row number and catalogue order, which is why
    // fields are looked up by name afterwards.
    vtFields->sort(fcNiceName, Qt::AscendingOrder);
    CanUpdateLTFields = wasUpdating;
}

// Changes the captions in place instead of rebuilding the rows, so the ticks survive without
// another read of ltfields. The rows are sorted again because their order follows the translated
// names.
void TFListTemplatesEditor::ApplyLanguage()
{
    std::unique_ptr<TSLTable> table = SLTableCreatorCallback ? SLTableCreatorCallback() : nullptr;
    if (!table)
        return;
    const bool wasUpdating = CanUpdateLTFields;
    CanUpdateLTFields = false;
    for (int r = 0; r < vtFields->rowCount(); ++r) {
        QStandardItem *nice = vtFields->item(r, fcNiceName);
        if (const TSLField *f = table->find(nice->data(roleFieldName).toString()))
            nice->setText(computeNiceName(*f));
    }
    vtFields->sort(fcNiceName, Qt::AscendingOrder);
    CanUpdateLTFields = wasUpdating;
}

// Reloads the templates of this table and focuses focusId, or the first row when that id is not
// listed. After a failed query the error is shown and the list is usable but not complete. The
// fields are not refreshed here; the caller has to do that.
void TFListTemplatesEditor::openTemplates(int focusId)
{
    m_fillingTemplates = true;
    qListTemplates->removeRows(0, qListTemplates->rowCount());
    try {
        const pg::PgResult r = m_conn.exec(
            QStringLiteral("SELECT idlisttemplate,name,maintable,virtualtablename FROM listtemplates "
                           "WHERE maintable=:maintable AND virtualtablename=:virtualtablename ORDER BY name, idlisttemplate"),
            pg::PgParams({QStringLiteral("maintable"), QStringLiteral("virtualtablename")}, {maintable, virtualtablename}));
        for (int i = 0; i < r.rowCount(); ++i) {
            auto *id = new QStandardItem(r.text(i, 0));
            // The number is kept as an integer beside the displayed text; the lookups by id
            // compare this value.
            id->setData(r.value(i, 0).toInt(), Qt::UserRole);
            id->setEditable(false);
            auto *name = new QStandardItem(r.text(i, 1));
            qListTemplates->appendRow({id, name});
        }
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
    }
    int row = rowOfTemplate(focusId);
    if (row < 0 && qListTemplates->rowCount() > 0)
        row = 0;
    if (row >= 0)
        vTemplates->setCurrentIndex(qListTemplates->index(row, tcName));
    // Lowered only after the focus has been set, so that setCurrentIndex above does not trigger a
    // read of the fields.
    m_fillingTemplates = false;
}

// Row numbers change when the list is reloaded, so callers keep the id and ask for its row when
// they need it.
int TFListTemplatesEditor::rowOfTemplate(int id) const
{
    for (int r = 0; r < qListTemplates->rowCount(); ++r)
        if (qListTemplates->item(r, tcId)->data(Qt::UserRole).toInt() == id)
            return r;
    return -1;
}

// Matches the catalogue's spelling exactly, unlike showTemplateFields, which ignores case for
// names read from the database.
int TFListTemplatesEditor::rowOfField(const QString &fieldname) const
{
    for (int r = 0; r < vtFields->rowCount(); ++r)
        if (vtFields->item(r, fcPresent)->data(roleFieldName).toString() == fieldname)
            return r;
    return -1;
}

int TFListTemplatesEditor::focusedTemplateId() const
{
    const QModelIndex i = vTemplates->currentIndex();
    if (!i.isValid())
        return -1;
    return qListTemplates->item(i.row(), tcId)->data(Qt::UserRole).toInt();
}

bool TFListTemplatesEditor::focusTemplate(int idlisttemplate)
{
    const int row = rowOfTemplate(idlisttemplate);
    if (row < 0)
        return false;
    // A name being typed is stored before the focus leaves its row. That changes the text of a
    // cell but does not reorder the rows, so the row found above still holds.
    postPendingEdit();
    vTemplates->setCurrentIndex(qListTemplates->index(row, tcName));
    return true;
}

QList<int> TFListTemplatesEditor::templateIds() const
{
    QList<int> ids;
    for (int r = 0; r < qListTemplates->rowCount(); ++r)
        ids << qListTemplates->item(r, tcId)->data(Qt::UserRole).toInt();
    return ids;
}

QString TFListTemplatesEditor::templateName(int idlisttemplate) const
{
    const int row = rowOfTemplate(idlisttemplate);
    return row < 0 ? QString() : qListTemplates->item(row, tcName)->text();
}

// Setting the state emits itemChanged just as a click does, so the caller must have
// CanUpdateLTFields at false or the tick would be written to the database.
void TFListTemplatesEditor::setPresent(int row, bool present)
{
    vtFields->item(row, fcPresent)->setCheckState(present ? Qt::Checked : Qt::Unchecked);
}

// Makes the boxes match the focused template: first a reset to the key field alone, then a tick
// for each stored name. The writes are suspended meanwhile, since these ticks come from the
// database.
void TFListTemplatesEditor::showTemplateFields()
{
    const bool wasUpdating = CanUpdateLTFields;
    CanUpdateLTFields = false;
    // Resetting each row first keeps the previous template's ticks from showing on this one, also
    // when there is no template or the query fails.
    for (int r = 0; r < vtFields->rowCount(); ++r)
        setPresent(r, vtFields->item(r, fcPresent)->data(rolePrimaryKey).toBool());
    // This is the one place where the shown template changes. It is -1 when nothing is focused,
    // and then onFieldItemChanged and SetFieldPresent do nothing.
    m_shownTemplate = focusedTemplateId();
    if (m_shownTemplate >= 0) {
        try {
            const pg::PgResult r = m_conn.exec(QStringLiteral("SELECT fieldname FROM ltfields WHERE idlisttemplate=:id"),
                                               pg::PgParams({QStringLiteral("id")}, {m_shownTemplate}));
            for (int i = 0; i < r.rowCount(); ++i) {
                const QString name = r.text(i, 0);
                // The search does not stop at a match and ignores case: a stored "NOM" ticks the
                // catalogue's "nom". Names the catalogue lacks are passed over.
                for (int row = 0; row < vtFields->rowCount(); ++row)
                    if (vtFields->item(row, fcPresent)->data(roleFieldName).toString().compare(name, Qt::CaseInsensitive) == 0)
                        setPresent(row, true);
            }
        } catch (const std::exception &e) {
            ui::ShowError(tarsel::errorText(e));
        }
    }
    CanUpdateLTFields = wasUpdating;
    if (!m_showList)
        updateCaption();
}

// Stores a changed tick for m_shownTemplate. The signal also fires for other changes, such as a
// new nice name, hence the column test; changes made while filling are stopped by
// CanUpdateLTFields.
void TFListTemplatesEditor::onFieldItemChanged(QStandardItem *item)
{
    if (!CanUpdateLTFields || item->column() != fcPresent)
        return;
    const int id = m_shownTemplate;
    if (id < 0)
        return;
    const QString fieldname = item->data(roleFieldName).toString();
    const bool present = item->checkState() == Qt::Checked;
    try {
        if (present)
            // a name already there (stored by another workstation, in any case) is not doubled
            m_conn.exec(QStringLiteral("INSERT INTO ltfields (idlisttemplate,fieldname) SELECT :idlt::integer,:fieldname::text "
                                       "WHERE NOT EXISTS (SELECT 1 FROM ltfields WHERE idlisttemplate=:idlt::integer "
                                       "AND lower(fieldname)=lower(:fieldname::text))"),
                        pg::PgParams({QStringLiteral("idlt"), QStringLiteral("fieldname")}, {id, fieldname}));
        else
            // a name stored in another case is shown ticked, so unticking removes it too
            m_conn.exec(QStringLiteral("DELETE FROM ltfields WHERE idlisttemplate=:idlt AND lower(fieldname)=lower(:fieldname::text)"),
                        pg::PgParams({QStringLiteral("idlt"), QStringLiteral("fieldname")}, {id, fieldname}));
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        // A slot has no return value, so the failure reaches SetFieldPresent through this flag.
        m_lastWriteFailed = true;
    }
}

// Ticks the box and lets the itemChanged signal do the writing. The slot runs inside
// setCheckState, so m_lastWriteFailed already holds the outcome when that call returns; it has to
// be cleared just before.
bool TFListTemplatesEditor::SetFieldPresent(const QString &fieldname, bool present)
{
    const int row = rowOfField(fieldname);
    if (row < 0 || !isFieldEditable(fieldname) || m_shownTemplate < 0)
        return false;
    QStandardItem *item = vtFields->item(row, fcPresent);
    // The box already has the wanted state, which counts as success without a write.
    if ((item->checkState() == Qt::Checked) == present)
        return true;
    m_lastWriteFailed = false;
    item->setCheckState(present ? Qt::Checked : Qt::Unchecked);
    return !m_lastWriteFailed;
}

bool TFListTemplatesEditor::isFieldPresent(const QString &fieldname) const
{
    const int row = rowOfField(fieldname);
    return row >= 0 && vtFields->item(row, fcPresent)->checkState() == Qt::Checked;
}

bool TFListTemplatesEditor::isFieldEditable(const QString &fieldname) const
{
    const int row = rowOfField(fieldname);
    // The key field is listed but not checkable, and an unknown field has row -1; both give false.
    return row >= 0 && (vtFields->item(row, fcPresent)->flags() & Qt::ItemIsUserCheckable);
}

QStringList TFListTemplatesEditor::presentFields() const
{
    QStringList out;
    for (int r = 0; r < vtFields->rowCount(); ++r)
        if (vtFields->item(r, fcPresent)->checkState() == Qt::Checked)
            out << vtFields->item(r, fcPresent)->data(roleFieldName).toString();
    return out;
}

QString TFListTemplatesEditor::niceNameOf(const QString &fieldname) const
{
    const int row = rowOfField(fieldname);
    return row < 0 ? QString() : vtFields->item(row, fcNiceName)->text();
}

// Creates the template in one transaction, then reloads the list so that the new row appears at
// its sorted place, focuses it and opens its name for typing.
int TFListTemplatesEditor::InsertTemplate()
{
    // The reload below replaces the rows, so a name still being typed has to be stored before
    // that.
    postPendingEdit();
    int id = -1;
    try {
        // the template and its key field stand or fall together
        pg::PgTransaction tx(m_conn);
        // RETURNING hands back the generated id, needed for the key field's row and for finding
        // the template after the reload.
        id = m_conn.selectValue(QStringLiteral("INSERT INTO listtemplates (maintable,virtualtablename) "
                                               "VALUES (:maintable,:virtualtablename) RETURNING idlisttemplate"),
                                pg::PgParams({QStringLiteral("maintable"), QStringLiteral("virtualtablename")},
                                             {maintable, virtualtablename}))
                 .toInt();
        if (!primarykey.isEmpty())
            m_conn.exec(QStringLiteral("INSERT INTO ltfields (idlisttemplate,fieldname) VALUES (:idlt,:fieldname)"),
                        pg::PgParams({QStringLiteral("idlt"), QStringLiteral("fieldname")}, {id, primarykey}));
        tx.commit();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return -1;
    }
    // The reload keeps the old focus; focusTemplate then moves it to the new row, and that move
    // shows its fields.
    RefreshTemplates();
    focusTemplate(id);
    // A call on a hidden editor still creates the template but opens no cell for typing.
    if (isVisible())
        vTemplates->edit(qListTemplates->index(rowOfTemplate(id), tcName));
    return id;
}

bool TFListTemplatesEditor::DeleteTemplate()
{
    const int id = focusedTemplateId();
    if (id < 0)
        return false;
    // Any answer but Yes, closing the box included, leaves the template in place.
    if (ui::MessageDlg(resstr::ListTemplatesEditor::Ask_DeleteThisListTemplate, ui::MsgType::Warning,
                       ui::mbYes | ui::mbCancel) != ui::mrYes)
        return false;
    try {
        // the template's fields go with it: nothing would ever read them again
        pg::PgTransaction tx(m_conn);
        m_conn.exec(QStringLiteral("DELETE FROM ltfields WHERE idlisttemplate=:id"), pg::PgParams({QStringLiteral("id")}, {id}));
        m_conn.exec(QStringLiteral("DELETE FROM listtemplates WHERE idlisttemplate=:id"), pg::PgParams({QStringLiteral("id")}, {id}));
        tx.commit();
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        return false;
    }
    // Taken before the reload, while the deleted template still has its row.
    const int row = rowOfTemplate(id);
    RefreshTemplates();
    // The reload no longer finds the deleted id and goes to the first row, so the focus is moved
    // to the neighbour instead. Deleting row 2 of rows 0 to 2 leaves two rows and min(2, 1)
    // focuses row 1; deleting row 0 focuses the template that followed it.
    if (qListTemplates->rowCount() > 0)
        vTemplates->setCurrentIndex(qListTemplates->index(qMin(row, qListTemplates->rowCount() - 1), tcName));
    showTemplateFields();
    return true;
}

bool TFListTemplatesEditor::RenameTemplate(int idlisttemplate, const QString &name)
{
    const int row = rowOfTemplate(idlisttemplate);
    if (row < 0)
        return false;
    // Cleared first, so that an earlier failure is not reported for this name. Setting the text a
    // cell already has emits no signal, so nothing is written and the result is true.
    m_lastWriteFailed = false;
    qListTemplates->item(row, tcName)->setText(name); // posts through onTemplateItemChanged
    return !m_lastWriteFailed;
}

// Stores a changed name, whether typed in the cell or set by RenameTemplate. The row keeps its
// place until the next reload sorts the list again.
void TFListTemplatesEditor::onTemplateItemChanged(QStandardItem *item)
{
    // Rows being loaded come from the database and must not be written back; the id column is
    // never stored.
    if (m_fillingTemplates || item->column() != tcName)
        return;
    const int id = qListTemplates->item(item->row(), tcId)->data(Qt::UserRole).toInt();
    // RenameTemplate does not pass through the cell editor, so the limit is applied here too: of
    // 60 characters the first 50 are stored.
    const QString name = item->text().left(kNameLength);
    try {
        m_conn.exec(QStringLiteral("UPDATE listtemplates SET name=:name WHERE idlisttemplate=:id"),
                    pg::PgParams({QStringLiteral("name"), QStringLiteral("id")}, {name, id}));
    } catch (const std::exception &e) {
        ui::ShowError(tarsel::errorText(e));
        m_lastWriteFailed = true;
    }
    if (!m_showList)
        updateCaption();
}

void TFListTemplatesEditor::RefreshTemplates()
{
    // The id has to be read before openTemplates empties the list and the current row with it.
    const int id = focusedTemplateId();
    openTemplates(id);
    // openTemplates keeps the focus handler quiet, so a change of focus is handled here, for
    // example when the focused template has been deleted elsewhere and the first row takes over.
    // If the focus stays, ltfields is not read again.
    if (focusedTemplateId() != m_shownTemplate)
        showTemplateFields();
}

// The cast holds because the constructor creates vTemplates as a TemplatesView; replacing that
// class means changing this and the Cancel action.
void TFListTemplatesEditor::postPendingEdit()
{
    // an open name editor commits its text (the view keeps it until the focus leaves)
    static_cast<TemplatesView *>(vTemplates)->endEdit(true);
}

void TFListTemplatesEditor::closeEvent(QCloseEvent *e)
{
    // Closing would otherwise lose a name still open in its cell.
    postPendingEdit();
    registry::TRegistry reg(storageKey());
    reg.writeString(QStringLiteral("Geometry"), QString::fromLatin1(saveGeometry().toBase64()));
    QWidget::closeEvent(e);
}

// Opens the editor on a template given by name. A table without a target and a name that is not
// found both end as id -1, with the same message and a null result.
TFListTemplatesEditor *EditListTemplates(QWidget *owner, pg::PgConnection &conn, const QString &maintable,
                                         const QString &templateName)
{
    const TListTemplateTarget *t = ListTemplateTargetOf(maintable);
    const int id = t ? FindListTemplate(conn, templateName, maintable) : -1;
    if (id < 0) {
        ui::ShowMessage(QStringLiteral("Template %1 not found").arg(templateName));
        return nullptr;
    }
    // With a main window the MDI sub-window becomes the parent, so none is given here; otherwise
    // owner is the parent and the editor opens as a window of its own.
    auto *editor = new TFListTemplatesEditor(FMain ? nullptr : owner, conn, t->maintable, t->niceName,
                                             t->virtualtablename, t->resourcePrefix, t->creator, id, true);
    // The editor deletes itself on closing, so the returned pointer must not be used after that.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    if (FMain) {
        QMdiSubWindow *sub = FMain->MdiArea->addSubWindow(editor);
        sub->show();
    } else {
        editor->show();
    }
    return editor;
}
