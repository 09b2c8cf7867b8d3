#pragma once
// The list frame of every entity list window: builds the list query from the entity's field
// catalogue, a list template (tables listtemplates and ltfields) and the window's callbacks, shows
// it in the data grid and keeps the grid layout per window and template.
//
// Only names of the catalogue reach the SQL text: a template field the catalogue does not know is
// left out (and named in the status line), and the template's main table must be the catalogue's.

#include "foundation/ResourceStrings.h"
#include "platform/grid/Grid.h"
#include "platform/grid/GridPgLoader.h"
#include "platform/pg/PgConnection.h"

#include <QMap>
#include <QPushButton>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class TfrmSmartList;

TARSEL_RESOURCESTRING(frameSmartList, Err_NoFieldsInTemplate, "Aucun champ associé à ce modèle de liste")
TARSEL_RESOURCESTRING(frameSmartList, Err_UnknownTemplate, "Modèle de liste inconnu : %d")
TARSEL_RESOURCESTRING(frameSmartList, Menu_ExportToExcel, "Exporter en Excel (XLS)")
TARSEL_RESOURCESTRING(frameSmartList, Msg_ResizeAllColumns, "Optimiser la largeur de toutes les colonnes")
TARSEL_RESOURCESTRING(frameSmartList, Msg_SaveCustomization, "Enregistrer la configuration des colonnes")

class TSLField
{
public:
    TSLField(const QString &Afieldname, const QString &AShort, const QString &ALong, bool IsPrimaryKey)
        : fieldname(Afieldname), descr_short(AShort), descr_long(ALong), primarykey(IsPrimaryKey) {}
    static TSLField *create(const QString &Afieldname, const QString &AShort, const QString &ALong, bool IsPrimaryKey)
    {
        return new TSLField(Afieldname, AShort, ALong, IsPrimaryKey);
    }
    static TSLField *createFull(const QString &Afieldname, const QString &AShort, const QString &ALong,
                                const QString &ADisableLine_Fieldname, bool IsPrimaryKey)
    {
        auto *f = new TSLField(Afieldname, AShort, ALong, IsPrimaryKey);
        f->disableline_fieldname = ADisableLine_Fieldname;
        return f;
    }
    QString fieldname;
    QString descr_short;
    QString descr_long;
    bool primarykey = false;
    QString disableline_fieldname;
};

// The field catalogue of an entity: fields by name (kept in declaration order) and its main table.
class TSLTable
{
public:
    explicit TSLTable(const QString &mainTable = QString()) : m_mainTable(mainTable) {}
    void add(TSLField *f);                          // takes ownership; a second field of a name replaces it
    const TSLField *find(const QString &fieldname) const; // exact name
    const TSLField *keyField() const;
    const std::vector<std::unique_ptr<TSLField>> &fields() const { return m_fields; }
    int count() const { return int(m_fields.size()); }
    const QString &mainTable() const { return m_mainTable; }

private:
    QString m_mainTable;
    std::vector<std::unique_ptr<TSLField>> m_fields;
};

// AddSLField: short and long texts default to the name followed by "_short" and "_long".
void AddSLField(TSLTable &t, const QString &name, const QString &shortText = QString(), const QString &longText = QString(),
                bool isKey = false);
void AddSLFieldFull(TSLTable &t, const QString &name, const QString &disableLine, const QString &shortText = QString(),
                    const QString &longText = QString(), bool isKey = true);

using TAddFieldCallback = std::function<void(TfrmSmartList *Sender, QString &fieldname)>;
using TAddFilterCallback = std::function<void(TfrmSmartList *Sender)>;
using TNavButtonsCallback = std::function<void(TfrmSmartList *Sender, int AButtonIndex, bool &ADone)>;
using TSLTableCreatorCallback = std::function<std::unique_ptr<TSLTable>()>;

// The caption texts of a key text: "@" + prefix + "." + text, then "@GlobalResourceStrings." + text;
// empty when neither exists.
QString SmartListText(const QString &prefix, const QString &keyText);

// Templates of a list (table listtemplates), looked up by name and main table (bound, never pasted).
// The template named name for maintable (the oldest when two share the name); -1 when none.
int FindListTemplate(pg::PgConnection &conn, const QString &name, const QString &maintable);
// The template a list window shows at a refresh: the one named activeName, else the one named
// "default", activeName then becoming "default"; -1 when the table has neither.
int ResolveListTemplate(pg::PgConnection &conn, QString &activeName, const QString &maintable);
struct TListTemplateRef
{
    int idlisttemplate = -1;
    QString name;
};
// The templates of a table for the window's template menu, oldest first.
QList<TListTemplateRef> ListTemplatesOf(pg::PgConnection &conn, const QString &maintable);
// The active template's name of a list window, kept per user under "<window>\ActiveTemplate";
// "default" when empty or missing.
QString ReadActiveTemplate(const QString &windowName);
void WriteActiveTemplate(const QString &windowName, const QString &templateName);

class TfrmSmartList : public QWidget
{
    Q_OBJECT
public:
    using ConnectionGetter = std::function<pg::PgConnection &()>;
    explicit TfrmSmartList(ConnectionGetter connection, QWidget *parent = nullptr);
    ~TfrmSmartList() override;

    void SetupList(int idListTemplate, std::unique_ptr<TSLTable> ASLTable, const QString &maintablealias,
                   const QString &AFormRegistryPrefix, TAddFieldCallback CBAddField, TAddFilterCallback CBAddFilter,
                   TNavButtonsCallback ACBNavButtons, const QString &AFieldNameResourcePrefix);
    void SetCBNavButtons(TNavButtonsCallback cb) { CBNavButtons = std::move(cb); }
    void AddWhere(const QString &s);
    void AddWith(const QString &s);
    void AddJoin(const QString &s, bool AddToWith = false);
    void AddParam(const QString &s, const QVariant &value);
    int AddNavButton(const QString &Ahint, int AImageIndex);
    qint64 GetSelectedPrimaryKey() const;
    QString GetSelectionAsString() const;

    // Builds the list statement for the template's field names (the SQL building steps alone, for
    // SetupList and tests). Fields left out are listed in skipped().
    QString BuildListSql(const QStringList &templateFields, const QString &mainTable, const QString &alias);
    const QStringList &skipped() const { return m_skipped; }
    QString lastSql() const { return m_lastSql; }

    // Rows arrive on a thread of their own over a second connection (the default), or on the
    // calling thread over the frame's connection.
    void setBackgroundLoading(bool on) { m_background = on; }
    bool isLoading() const { return m_loader.isRunning() || m_loadingRows; }
    void waitLoaded(); // processes events until the rows are in (tests, callers that need every row)

    // Captions and hints of the columns in the current language.
    void ApplyCaptions();
    // The "Export Excel (nouveau)" export of the visible columns and filtered rows.
    void ExportNew(const QString &fileName);
    // Stores the layout (and "ViewFilterBox") under FormRegistryPrefix + "\vlist|" + LTName.
    void SaveCustomization();

    grid::TGrid *GList = nullptr;
    QPushButton *btnCreate = nullptr;
    // The column chooser and the grid's own workbook export ("Exporter en Excel (XLS)", on the
    // column header menu); list windows may put them on their bars too.
    QAction *bCustomizeColumns = nullptr;
    QAction *bExportListToXLS = nullptr;
    QLabel *lblStatus = nullptr;
    std::unique_ptr<TSLTable> SLTable;
    QString primarykey;
    QString FieldNameResourcePrefix;
    QString FormRegistryPrefix;
    QString LTName;
    int abiResizeAllColumns = -1;
    int abiSaveCustomization = -1;
    bool queryOpen() const { return m_open; }

Q_SIGNALS:
    void listLoaded(qint64 rows);
    void listFailed(const QString &message);

private:
    void ensureInstantiated() const;
    bool openQuery(int idListTemplate, const QString &mainTable, const QString &alias, TAddFieldCallback CBAddField,
                   TAddFilterCallback CBAddFilter);
    void afterColumns(const std::vector<grid::ColumnDef> &defs);
    void afterLoad();
    void onNav(int index, bool &done);
    void showState();
    static bool DeveloperModeFlag();
    QString layoutKey() const { return FormRegistryPrefix + QStringLiteral("\\vlist|") + LTName; }

    ConnectionGetter m_connection;
    bool instanciated = false;
    QStringList wherelist, withlist, joinlist, withjoinlist;
    QMap<QString, QVariant> paramlist;
    TNavButtonsCallback CBNavButtons;
    TAddFieldCallback m_addField;
    QStringList m_skipped;
    QString m_lastSql;
    bool m_open = false;
    bool m_background = true;
    bool m_loadingRows = false;
    grid::GridPgLoader m_loader;
    // restored once the rows are in
    grid::FilterCriteria m_savedFilter;
    QVariant m_savedKey;
    bool m_restoreFilter = false;
};
