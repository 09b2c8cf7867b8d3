/*
 * Turns a field catalogue and a stored list template into one SQL statement, runs it and feeds the
 * grid. SetupList remembers the filter and focused key of an open list, checks the template and
 * calls openQuery, which lets the window's filter callback fill the SQL lists before BuildListSql
 * assembles them. Rows then come either from the background loader's signals or from a direct
 * load; both paths go through afterColumns, appendChunk and afterLoad in that order. The layout
 * key depends on the template name, which therefore has to be set before the columns arrive.
 */
#include "catalogue/frameSmartList.h"

#include "catalogue/brelldx.h"
#include "foundation/DMGlyphs.h"
#include "foundation/LangConsts.h"
#include "foundation/Utils_Registry.h"
#include "foundation/WindowHelpers.h"
#include "platform/error/Error.h"
#include "platform/text/Wtool32.h"
#include "platform/grid/GridPgLoader.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

// Replacing a field keeps its position, so the declaration order of the others does not move. The
// name comparison is exact: "Name" and "name" are two fields.
void TSLTable::add(TSLField *f)
{
    for (auto &existing : m_fields)
        if (existing->fieldname == f->fieldname) {
            existing.reset(f);
            return;
        }
    m_fields.emplace_back(f);
}

const TSLField *TSLTable::find(const QString &fieldname) const
{
    for (const auto &f : m_fields)
        if (f->fieldname == fieldname)
            return f.get();
    return nullptr;
}

// The first field flagged as key wins. A null result makes SetupList leave primarykey empty.
const TSLField *TSLTable::keyField() const
{
    for (const auto &f : m_fields)
        if (f->primarykey)
            return f.get();
    return nullptr;
}

// The texts are keys for SmartListText, not captions: a field "year" without texts gets
// "year_short" and "year_long".
void AddSLField(TSLTable &t, const QString &name, const QString &shortText, const QString &longText, bool isKey)
{
    t.add(TSLField::create(name, shortText.isEmpty() ? name + QStringLiteral("_short") : shortText,
                           longText.isEmpty() ? name + QStringLiteral("_long") : longText, isKey));
}

void AddSLFieldFull(TSLTable &t, const QString &name, const QString &disableLine, const QString &shortText,
                    const QString &longText, bool isKey)
{
    t.add(TSLField::createFull(name, shortText.isEmpty() ? name + QStringLiteral("_short") : shortText,
                               longText.isEmpty() ? name + QStringLiteral("_long") : longText, disableLine, isKey));
}

// The list's own text goes before the shared one. With prefix "Artists" and key "year_short",
// "@Artists.year_short" is tried first, then "@GlobalResourceStrings.year_short".
QString SmartListText(const QString &prefix, const QString &keyText)
{
    TLanguageManager &lm = LanguageManager();
    for (const QString &key : {QLatin1Char('@') + prefix + QLatin1Char('.') + keyText,
                               QStringLiteral("@GlobalResourceStrings.") + keyText}) {
        if (lm.hasKey(key))
            return lm.LangText(key, QString());
    }
    return QString();
}

int FindListTemplate(pg::PgConnection &conn, const QString &name, const QString &maintable)
{
    const QVariant id = conn.selectValue(
        QStringLiteral("SELECT idlisttemplate FROM listtemplates WHERE name=:templatename AND maintable=:maintable "
                       "ORDER BY idlisttemplate LIMIT 1"),
        pg::PgParams({QStringLiteral("templatename"), QStringLiteral("maintable")}, {name, maintable}));
    return id.isValid() ? id.toInt() : -1;
}

// activeName is the caller's variable and changes as soon as the first lookup fails, so it reads
// "default" even when the result is -1.
int ResolveListTemplate(pg::PgConnection &conn, QString &activeName, const QString &maintable)
{
    int id = FindListTemplate(conn, activeName, maintable);
    if (id < 0) {
        activeName = QStringLiteral("default");
        id = FindListTemplate(conn, activeName, maintable);
    }
    return id;
}

QList<TListTemplateRef> ListTemplatesOf(pg::PgConnection &conn, const QString &maintable)
{
    const pg::PgResult r = conn.exec(
        QStringLiteral("SELECT idlisttemplate,name FROM listtemplates WHERE maintable=:maintable ORDER BY idlisttemplate"),
        pg::PgParams({QStringLiteral("maintable")}, {maintable}));
    QList<TListTemplateRef> out;
    for (int i = 0; i < r.rowCount(); ++i)
        out.append({r.value(i, 0).toInt(), r.text(i, 1)});
    return out;
}

QString ReadActiveTemplate(const QString &windowName)
{
    const QString name = ReadUserConfigValue(windowName + QStringLiteral("\\ActiveTemplate"));
    return name.isEmpty() ? QStringLiteral("default") : name;
}

void WriteActiveTemplate(const QString &windowName, const QString &templateName)
{
    WriteUserConfigValue(windowName + QStringLiteral("\\ActiveTemplate"), templateName);
}

TfrmSmartList::TfrmSmartList(ConnectionGetter connection, QWidget *parent)
    : QWidget(parent), m_connection(std::move(connection))
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    GList = new grid::TGrid(this);
    btnCreate = new QPushButton(QStringLiteral("Create"), this);
    lblStatus = new QLabel(this);
    lblStatus->hide();
    lay->addWidget(btnCreate);
    lay->addWidget(GList, 1);
    lay->addWidget(lblStatus);
    // The button goes through the same callback as the grid's insert button, so a window handles
    // both in one place. The done flag is not used afterwards.
    connect(btnCreate, &QPushButton::clicked, this, [this] {
        bool done = false;
        if (CBNavButtons)
            CBNavButtons(this, grid::nbInsert, done);
    });
    connect(GList, &grid::TGrid::navButtonClicked, this, [this](int i, bool &done) { onNav(i, done); });
    connect(GList, &grid::TGrid::rowDoubleClicked, this, [this] {
        bool done = false;
        if (CBNavButtons)
            CBNavButtons(this, grid::nbEdit, done);
    });
    bCustomizeColumns = new QAction(QStringLiteral("Colonnes..."), this);
    connect(bCustomizeColumns, &QAction::triggered, GList, &grid::TGrid::openColumnChooser);
    bExportListToXLS = new QAction(resstr::frameSmartList::Menu_ExportToExcel, this);
    connect(bExportListToXLS, &QAction::triggered, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, QStringLiteral("Exporter la liste au format Excel"),
                                                       QString(), QStringLiteral("*.xlsx"));
        if (f.isEmpty())
            return;
        try {
            // The suffix is added here because the dialog can return a name typed without one.
            GList->exportToXlsx(f.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ? f : f + QStringLiteral(".xlsx"));
        } catch (const std::exception &e) {
            ui::ShowError(tarsel::errorText(e));
        }
    });
    SetupListWindow(bCustomizeColumns, bExportListToXLS);
    GList->setHeaderMenuExtender([this](QMenu *menu, int) {
        menu->addAction(bExportListToXLS);
        connect(menu->addAction(QStringLiteral("Export Excel (nouveau)")), &QAction::triggered, this, [this] {
            const QString f = QFileDialog::getSaveFileName(this, QStringLiteral("Exporter la liste au format Excel"),
                                                           QString(), QStringLiteral("*.xlsx"));
            if (f.isEmpty())
                return;
            try {
                ExportNew(f);
            } catch (const std::exception &e) {
                ui::ShowError(tarsel::errorText(e));
            }
        });
    });
    // Columns are set up before the first chunk is appended. The loading mark is cleared by the
    // finished or failed handler, and waitLoaded depends on that.
    connect(&m_loader, &grid::GridPgLoader::columnsReady, this, [this](const std::vector<grid::ColumnDef> &defs) {
        afterColumns(defs);
        GList->model()->setLoading(true);
    });
    connect(&m_loader, &grid::GridPgLoader::chunkReady, this, [this](const grid::GridChunk &c) {
        GList->model()->appendChunk(*c);
        // While a saved key waits to be found again, the focus is left alone; afterLoad moves it
        // once all rows are in.
        if (GList->focusedVisibleRow() < 0 && !m_savedKey.isValid())
            GList->focusFirstRow(); // the first screen shows while the rest arrives
    });
    connect(&m_loader, &grid::GridPgLoader::finished, this, [this](qint64 n) {
        GList->model()->setLoading(false);
        afterLoad();
        Q_EMIT listLoaded(n);
    });
    // The grid gives way to the create button, as it does before a first load. In developer mode
    // the statement is also put on the clipboard, ready to be run by hand.
    connect(&m_loader, &grid::GridPgLoader::failed, this, [this](const QString &msg) {
        GList->model()->setLoading(false);
        m_open = false;
        showState();
        if (DeveloperModeFlag()) {
            QApplication::clipboard()->setText(m_lastSql);
            ui::ShowError(msg + u'\n' + m_lastSql);
        } else {
            ui::ShowError(msg);
        }
        Q_EMIT listFailed(msg);
    });
    // captions follow the interface language
    connect(&LanguageManager(), &TLanguageManager::languageChanged, this, [this] {
        bExportListToXLS->setText(resstr::frameSmartList::Menu_ExportToExcel);
        ApplyCaptions();
    });
    // Set last, so that ensureInstantiated accepts calls only once the child widgets exist.
    instanciated = true;
    showState();
}

TfrmSmartList::~TfrmSmartList()
{
    instanciated = false;
}

// The flag is read once, at the first call, and keeps that value for the rest of the process.
bool TfrmSmartList::DeveloperModeFlag()
{
    static const bool flag = ReadDeveloperFlag();
    return flag;
}

void TfrmSmartList::ensureInstantiated() const
{
    if (!instanciated)
        throw EAssertionFailed(QStringLiteral("TFrmSmartList not instantiated"));
}

void TfrmSmartList::AddWhere(const QString &s) { ensureInstantiated(); wherelist << s; }
void TfrmSmartList::AddWith(const QString &s) { ensureInstantiated(); withlist << s; }

// A join already in a list, compared without regard to case, is not added twice, so several
// callbacks may ask for the same table. AddToWith also puts it inside the myselect query; this is
// needed when a condition names the joined table, because the conditions are repeated there.
void TfrmSmartList::AddJoin(const QString &s, bool AddToWith)
{
    ensureInstantiated();
    auto addTo = [&s](QStringList &list) {
        for (const QString &j : list)
            if (j.compare(s, Qt::CaseInsensitive) == 0)
                return;
        list << s;
    };
    addTo(joinlist);
    if (AddToWith)
        addTo(withjoinlist);
}

// A second value under the same name replaces the first.
void TfrmSmartList::AddParam(const QString &s, const QVariant &value)
{
    ensureInstantiated();
    paramlist.insert(s, value);
}

// Keep the returned index: onNav receives it when the button is clicked and passes it to the
// window's callback.
int TfrmSmartList::AddNavButton(const QString &Ahint, int AImageIndex)
{
    Q_UNUSED(AImageIndex);
    return GList->addNavButton(Ahint);
}

// Exactly one of the two is shown: the create button without an open query, the grid with one.
void TfrmSmartList::showState()
{
    btnCreate->setVisible(!m_open);
    GList->setVisible(m_open);
}

// The myselect query picks the keys that meet the conditions; the main query joins back to it for
// the displayed columns. With field "name", table "artists", alias "a", key "idartist" and no
// conditions, the statement amounts to WITH myselect AS (SELECT a.idartist FROM artists a) SELECT
// a.name, a.idartist FROM artists a JOIN myselect ON myselect.idartist=a.idartist.
QString TfrmSmartList::BuildListSql(const QStringList &templateFields, const QString &mainTable, const QString &alias)
{
    ensureInstantiated();
    m_skipped.clear();
    QStringList selectList;
    QSet<QString> taken;
    // With alias "a", "name" becomes "a.name", while "b.name" already has its table and stays as
    // it is.
    auto prefixed = [&alias](const QString &s) { return s.contains(u'.') ? s : alias + u'.' + s; };
    TAddFieldCallback noCallback;
    for (const QString &raw : templateFields) {
        // only catalogue names reach the statement (compared without regard to case, spelled as the catalogue)
        const TSLField *field = SLTable->find(raw);
        // The exact name is tried first; the search without regard to case only runs when that
        // fails.
        if (!field)
            for (const auto &f : SLTable->fields())
                if (f->fieldname.compare(raw, Qt::CaseInsensitive) == 0)
                    field = f.get();
        if (!field) {
            if (!m_skipped.contains(raw))
                m_skipped << raw;
            continue;
        }
        const QString name = field->fieldname;
        // A field listed twice in the template is selected once, even when its spelling differs in
        // case.
        if (taken.contains(name.toLower()))
            continue;
        taken.insert(name.toLower());
        QString expr = name;
        // The callback may rewrite the name, for instance to point at a joined table. taken holds
        // the catalogue name, not the rewritten one, so the duplicate and key tests still work.
        if (m_addField)
            m_addField(this, expr);
        selectList << prefixed(expr);
        // The strike-out column is fetched along with its field; afterColumns hides it and uses it
        // to mark rows.
        if (!field->disableline_fieldname.isEmpty()) {
            QString d = field->disableline_fieldname;
            if (m_addField)
                m_addField(this, d);
            selectList << prefixed(d);
        }
    }
    const QString key = primarykey;
    // The key is selected even when the template leaves it out, since reading the selection and
    // restoring the focus both look rows up by it.
    if (!taken.contains(key.toLower())) {
        taken.insert(key.toLower());
        QString expr = key;
        if (m_addField)
            m_addField(this, expr);
        selectList << prefixed(expr);
    }
    QString sql = QStringLiteral("WITH myselect AS (\n  SELECT ") + alias + u'.' + key + QStringLiteral("\n  FROM ") +
                  mainTable + u' ' + alias + u'\n';
    for (const QString &j : withjoinlist)
        sql += j + u'\n';
    if (!wherelist.isEmpty())
        sql += QStringLiteral("  WHERE ") + wherelist.join(QStringLiteral("\n  AND ")) + u'\n';
    sql += QStringLiteral(") \n");
    // These queries come after myselect and can therefore read from it.
    if (!withlist.isEmpty())
        sql += QStringLiteral(", ") + withlist.join(QStringLiteral(", ")) + u'\n';
    sql += QStringLiteral("SELECT ") + selectList.join(QStringLiteral(", ")) + u'\n';
    sql += QStringLiteral("FROM ") + mainTable + u' ' + alias + u'\n';
    sql += QStringLiteral("JOIN myselect ON myselect.") + key + u'=' + alias + u'.' + key + u'\n';
    for (const QString &j : joinlist)
        sql += j + u'\n';
    // The conditions apply to the main query as well, so each table they name needs a join on both
    // sides.
    if (!wherelist.isEmpty())
        sql += QStringLiteral("WHERE ") + wherelist.join(QStringLiteral("\n  AND "));
    m_lastSql = sql;
    return sql;
}

// Returns false only for a template without fields, and in that case the previous list stays as it
// was. In direct mode a failed load is thrown; in background mode true means the load was started,
// and its outcome comes through listLoaded or listFailed.
bool TfrmSmartList::openQuery(int idListTemplate, const QString &mainTable, const QString &alias,
                              TAddFieldCallback CBAddField, TAddFilterCallback CBAddFilter)
{
    pg::PgConnection &conn = m_connection();
    // columns come in the order the fields were chosen
    const pg::PgResult fields = conn.exec(QStringLiteral("SELECT fieldname FROM LTfields WHERE idlisttemplate=:id ORDER BY idltfield"),
                                          pg::PgParams({QStringLiteral("id")}, {idListTemplate}));
    if (fields.rowCount() == 0) {
        ui::ShowMessage(resstr::frameSmartList::Err_NoFieldsInTemplate);
        return false;
    }
    QStringList names;
    for (int i = 0; i < fields.rowCount(); ++i)
        names << fields.text(i, 0);
    // The lists start empty on each run; otherwise the conditions of the previous load would add
    // up with the new ones.
    wherelist.clear();
    withlist.clear();
    joinlist.clear();
    withjoinlist.clear();
    paramlist.clear();
    // Has to run before BuildListSql, which reads the lists this callback fills.
    if (CBAddFilter)
        CBAddFilter(this);
    m_addField = std::move(CBAddField);
    const QString sql = BuildListSql(names, mainTable, alias);
    if (m_skipped.isEmpty()) {
        lblStatus->hide();
    } else {
        // Unknown fields do not stop the list: the rest is shown and the missing names are given
        // below it.
        lblStatus->setText(QStringLiteral("Champs inconnus du modèle, non affichés : ") + m_skipped.join(QStringLiteral(", ")));
        lblStatus->show();
    }
    QStringList pnames;
    QVariantList pvalues;
    for (auto it = paramlist.cbegin(); it != paramlist.cend(); ++it) {
        pnames << it.key();
        pvalues << it.value();
    }
    const pg::PgParams params(pnames, pvalues);
    // Set before loading starts, because afterColumns calls showState and the grid would otherwise
    // stay hidden.
    m_open = true;
    if (m_background) {
        // The loader takes ownership of a connection of its own, which leaves the frame's
        // connection to the calling thread.
        auto second = conn.clone();
        m_loader.start(std::move(second), sql, params, 10000);
        return true;
    }
    m_loadingRows = true;
    try {
        bool first = true;
        const qint64 n = grid::GridPgLoader::loadNow(conn, sql, params, 10000,
                                                     [&](const std::vector<grid::ColumnDef> &defs, const grid::GridChunk &c) {
                                                         // The column definitions come with each chunk but
                                                         // are applied once, as they have to be in place
                                                         // before any row is appended.
                                                         if (first) {
                                                             afterColumns(defs);
                                                             first = false;
                                                         }
                                                         GList->model()->appendChunk(*c);
                                                     });
        m_loadingRows = false;
        afterLoad();
        Q_EMIT listLoaded(n);
    } catch (const std::exception &e) {
        m_loadingRows = false;
        m_open = false;
        showState();
        if (DeveloperModeFlag()) {
            QApplication::clipboard()->setText(sql);
            ui::ShowError(tarsel::errorText(e) + u'\n' + sql);
        }
        // The error goes on to the caller of SetupList, after the grid has been put back to its
        // closed state.
        throw;
    }
    return true;
}

// Order matters here: the saved layout is restored on fresh columns, and the strike-out columns
// are hidden after it so that a stored layout cannot bring them back. Captions come last, over
// whatever the layout set.
void TfrmSmartList::afterColumns(const std::vector<grid::ColumnDef> &defs)
{
    GList->setColumns(defs);
    GList->restoreLayout(layoutKey());
    registry::TRegistry reg(layoutKey());
    // Without a stored value, the filter row keeps its present state.
    if (reg.valueExists(QStringLiteral("ViewFilterBox")))
        GList->setFilterRowVisible(reg.readBool(QStringLiteral("ViewFilterBox")));
    // disable-line columns are hidden and strike their rows out; the filter row matches substrings
    for (const auto &f : SLTable->fields()) {
        if (f->disableline_fieldname.isEmpty())
            continue;
        const int c = GList->columnOf(f->disableline_fieldname);
        if (c >= 0) {
            GList->setColumnVisible(c, false);
            GList->model()->setStrikeOutColumn(c);
            // The grid gets one strike-out column: the first in catalogue order that the result
            // contains. The loop below hides the others.
            break;
        }
    }
    for (const auto &f : SLTable->fields()) {
        if (f->disableline_fieldname.isEmpty())
            continue;
        const int c = GList->columnOf(f->disableline_fieldname);
        if (c >= 0)
            GList->setColumnVisible(c, false);
    }
    GList->setDefaultFilterOperator(grid::FilterOp::Contains);
    // Found again by hint at every set-up; once added they are kept, so a language switch between two
    // set-ups does not add a second pair.
    if (abiSaveCustomization < 0)
        abiSaveCustomization = AddNavButton(resstr::frameSmartList::Msg_SaveCustomization, glyph::Save);
    if (abiResizeAllColumns < 0)
        abiResizeAllColumns = AddNavButton(resstr::frameSmartList::Msg_ResizeAllColumns, glyph::OptimizeWidth);
    // Set before the first chunk, so a reload is filtered while rows are still arriving; afterLoad
    // sets it again once they are complete.
    if (m_restoreFilter)
        GList->model()->setFilterCriteria(m_savedFilter);
    ApplyCaptions();
    showState();
}

// Ends a load on either path and uses up the saved filter and key, so that they serve for one
// reload only.
void TfrmSmartList::afterLoad()
{
    if (m_restoreFilter)
        GList->model()->setFilterCriteria(m_savedFilter);
    m_restoreFilter = false;
    if (m_savedKey.isValid()) {
        const int keyCol = GList->columnOf(primarykey);
        bool found = false;
        const auto &order = GList->model()->orderedRows();
        // Only rows the filter keeps are searched. If the saved row was deleted or is filtered
        // out, the focus goes to the first row.
        for (qint64 r : order)
            if (GList->model()->data().value(r, keyCol) == m_savedKey) {
                found = GList->focusDataRow(r);
                break;
            }
        if (!found)
            GList->focusFirstRow();
        m_savedKey = QVariant();
    } else {
        GList->focusFirstRow();
    }
}

// An open list is reloaded in place: its filter and focused row are read from the old model before
// anything replaces it. An unknown template or one of another table ends in a message, with no
// query started.
void TfrmSmartList::SetupList(int idListTemplate, std::unique_ptr<TSLTable> ASLTable, const QString &maintablealias,
                              const QString &AFormRegistryPrefix, TAddFieldCallback CBAddField,
                              TAddFilterCallback CBAddFilter, TNavButtonsCallback ACBNavButtons,
                              const QString &AFieldNameResourcePrefix)
{
    ensureInstantiated();
    const bool wasOpen = m_open;
    SLTable = std::move(ASLTable);
    // Without a key field this becomes an empty string.
    primarykey = SLTable->keyField() ? SLTable->keyField()->fieldname : QString();
    if (wasOpen) {
        m_savedFilter = GList->model()->filterCriteria();
        m_restoreFilter = true;
        const qint64 r = GList->focusedDataRow();
        const int keyCol = GList->columnOf(primarykey);
        // An invalid value means there is nothing to restore, and afterLoad then focuses the first
        // row.
        m_savedKey = (r >= 0 && keyCol >= 0) ? GList->model()->data().value(r, keyCol) : QVariant();
    }
    CBNavButtons = std::move(ACBNavButtons);
    FieldNameResourcePrefix = AFieldNameResourcePrefix;
    FormRegistryPrefix = AFormRegistryPrefix;
    pg::PgConnection &conn = m_connection();
    const pg::PgResult t = conn.exec(QStringLiteral("SELECT name,maintable FROM ListTemplates WHERE idlisttemplate=:id"),
                                     pg::PgParams({QStringLiteral("id")}, {idListTemplate}));
    if (t.rowCount() == 0) {
        ui::ShowMessage(resstr::frameSmartList::Err_UnknownTemplate.format(idListTemplate));
        return;
    }
    // The table read is the catalogue's; a template of another table is refused, not pasted into SQL.
    const QString mainTable = SLTable->mainTable().isEmpty() ? t.text(0, 1) : SLTable->mainTable();
    if (t.text(0, 1).compare(mainTable, Qt::CaseInsensitive) != 0) {
        ui::ShowError(QStringLiteral("Le modèle de liste %1 porte sur la table %2, pas sur %3")
                          .arg(t.text(0, 0), t.text(0, 1), mainTable));
        return;
    }
    // layoutKey() uses this name: prefix "Artists" and template "default" give
    // "Artists\vlist|default". Set after openQuery, it would load the layout of the previous
    // template.
    LTName = t.text(0, 0);
    openQuery(idListTemplate, mainTable, maintablealias, std::move(CBAddField), std::move(CBAddFilter));
}

void TfrmSmartList::waitLoaded()
{
    // The model's loading mark is tested besides the thread, because the thread may have ended
    // while its last signals are still queued. m_open ends the wait after a failure.
    while (m_loader.isRunning() || (m_open && GList->model()->isLoading()))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QApplication::processEvents();
}

// Can run before any SetupList, as a language change triggers it too; without a catalogue, the
// texts are derived from the column names.
void TfrmSmartList::ApplyCaptions()
{
    grid::GridModel *m = GList->model();
    for (int c = 0; c < m->dataColumnCount(); ++c) {
        const QString name = m->data().def(c).name;
        QString shortText, longText;
        if (const TSLField *f = SLTable ? SLTable->find(name) : nullptr) {
            shortText = f->descr_short;
            longText = f->descr_long;
        } else {
            // A column outside the catalogue follows the naming of AddSLField: "year" looks for
            // "year_short" and "year_long".
            const QString base = name.contains(u'.') ? GetEscapedField(name, 2, u'.') : name;
            shortText = base + QStringLiteral("_short");
            longText = base + QStringLiteral("_long");
        }
        const QString caption = SmartListText(FieldNameResourcePrefix, shortText);
        // A missing caption falls back on the column's name, so no header is blank; a missing hint
        // stays empty.
        m->setColumnCaption(c, caption.isEmpty() ? name : caption);
        m->setColumnHint(c, SmartListText(FieldNameResourcePrefix, longText));
    }
}

// The frame's own two buttons are handled here and never reach the window's callback. Other
// indexes, including those from AddNavButton, are passed on, and the callback decides about done.
void TfrmSmartList::onNav(int index, bool &done)
{
    if (index == abiResizeAllColumns) {
        GList->bestFitColumns();
        done = true;
    } else if (index == abiSaveCustomization) {
        SaveCustomization();
        done = true;
    } else if (CBNavButtons) {
        CBNavButtons(this, index, done);
    }
}

// Writes under the key that afterColumns reads, so the layout comes back with the next load of the
// same window and template.
void TfrmSmartList::SaveCustomization()
{
    GList->saveLayout(layoutKey());
    registry::TRegistry reg(layoutKey());
    reg.writeBool(QStringLiteral("ViewFilterBox"), GList->filterRowVisible());
}

// Throws when the key column is missing or no row is focused, rather than returning a number that
// could pass for a key.
qint64 TfrmSmartList::GetSelectedPrimaryKey() const
{
    const int keyCol = GList->columnOf(primarykey);
    if (keyCol < 0)
        throw EAssertionFailed(QStringLiteral("GetSelectedPrimaryKey: idx of ") + primarykey + QStringLiteral(" should not be nil"));
    const qint64 r = GList->focusedDataRow();
    if (r < 0)
        throw EAssertionFailed(QStringLiteral("GetSelectedPrimaryKey: no row is focused"));
    return GList->model()->data().value(r, keyCol).toLongLong();
}

// Works on the selected rows, not the focused one: keys 3 and 7 give "3,7", and no selection gives
// an empty string.
QString TfrmSmartList::GetSelectionAsString() const
{
    const int keyCol = GList->columnOf(primarykey);
    if (keyCol < 0)
        throw EAssertionFailed(QStringLiteral("GetSelectionAsString: idx of ") + primarykey + QStringLiteral(" should not be nil"));
    QString out;
    for (qint64 r : GList->model()->selectedRows())
        AppendWithSeparator(out, QStringLiteral(","), QString::number(GList->model()->data().value(r, keyCol).toLongLong()));
    return out;
}

// Errors pass to the caller; the header menu entry catches them and shows a message box.
void TfrmSmartList::ExportNew(const QString &fileName)
{
    ExportGridRowsToXlsx(fileName, *GList);
}
