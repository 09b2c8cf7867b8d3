#pragma once
// The list templates editor: creates, renames and deletes the templates of one entity list and
// chooses their fields among the entity's field catalogue. Templates are shared by every user
// (tables listtemplates and ltfields); each tick is stored at once, so a list shows the change at
// its next refresh.

#include "catalogue/frameSmartList.h"
#include "foundation/ResourceStrings.h"
#include "platform/pg/PgConnection.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QAction;
class QSplitter;
class QStandardItem;
class QStandardItemModel;
class QTableView;
class QToolBar;

TARSEL_RESOURCESTRING(ListTemplatesEditor, Ask_DeleteThisListTemplate, "Delete this list template ?")
TARSEL_RESOURCESTRING(ListTemplatesEditor, Msg_FormCaption, "List templates for %s")

// What a list window hands to the editor: its table, the editor's nice name, the second key of the
// templates, the caption key prefix and the catalogue.
struct TListTemplateTarget
{
    QString maintable;
    QString niceName;
    QString virtualtablename;
    QString resourcePrefix;
    TSLTableCreatorCallback creator;
};

// The eight entity lists ("titres", "ventes", "supports", "artists", "projets", "contrats",
// "beneficiaires", "public.annuaire"); nullptr for another table.
const TListTemplateTarget *ListTemplateTargetOf(const QString &maintable);

class TFListTemplatesEditor : public QWidget
{
    Q_OBJECT
public:
    TFListTemplatesEditor(QWidget *AOwner, pg::PgConnection &pgCnx, const QString &AMainTable,
                          const QString &AMainTableNiceName, const QString &AVirtualTableName,
                          const QString &AFieldNameResourcePrefix, TSLTableCreatorCallback ASLTableCreatorCallback,
                          int ACurrentTemplateId, bool ShowList);
    ~TFListTemplatesEditor() override;

    // The focused template (-1 when the list is empty) and focusing one; false when it is not listed.
    int focusedTemplateId() const;
    bool focusTemplate(int idlisttemplate);
    // Template ids and names in the list's order (by name).
    QList<int> templateIds() const;
    QString templateName(int idlisttemplate) const;

    // The navigator's actions on the templates, callable as the buttons call them.
    // Insert: a new template of this table holding only the key field, focused, its name empty;
    // returns its id (-1 after an error, which has been shown).
    int InsertTemplate();
    // Delete: asks first; true when the template was deleted.
    bool DeleteTemplate();
    // The name typed into the "Name" cell of a template, posted at once (at most 50 characters).
    bool RenameTemplate(int idlisttemplate, const QString &name);
    // Reads the templates again, keeping the focused one.
    void RefreshTemplates();

    // A tick of the "Present" box of a field, as the user gives it (the key field refuses it).
    // Returns false when refused or when the database write failed (the error has been shown).
    bool SetFieldPresent(const QString &fieldname, bool present);
    bool isFieldPresent(const QString &fieldname) const;
    // The ticked fields in the list's order (by nice name).
    QStringList presentFields() const;
    // The name shown for a field ("Field name" column); empty for a field the catalogue lacks.
    QString niceNameOf(const QString &fieldname) const;
    bool isFieldEditable(const QString &fieldname) const;

    // Nice names in the current interface language (on a language change).
    void ApplyLanguage();

    // State of the editor.
    QString maintable;
    QString virtualtablename;
    QString ResourcePrefix;
    QString primarykey;
    TSLTableCreatorCallback SLTableCreatorCallback;
    bool CanUpdateLTFields = false;

    // Components.
    QStandardItemModel *qListTemplates = nullptr; // idlisttemplate, name
    QTableView *vTemplates = nullptr;
    QToolBar *navTemplates = nullptr;
    QAction *actInsert = nullptr, *actDelete = nullptr, *actPost = nullptr, *actCancel = nullptr,
            *actRefresh = nullptr;
    QStandardItemModel *vtFields = nullptr; // present, nicename; fieldname and primarykey as item data
    QTableView *vFields = nullptr;
    QWidget *liTemplatesList = nullptr;
    QSplitter *liSplitter = nullptr;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    QString computeNiceName(const TSLField &f) const;
    void buildFieldList();
    void openTemplates(int focusId);
    void showTemplateFields();
    void onFieldItemChanged(QStandardItem *item);
    void onTemplateItemChanged(QStandardItem *item);
    int rowOfTemplate(int id) const;
    int rowOfField(const QString &fieldname) const;
    void setPresent(int row, bool present);
    void postPendingEdit();
    void updateCaption();

    pg::PgConnection &m_conn;
    QString m_niceTableName;
    bool m_showList = true;
    bool m_fillingTemplates = false;
    int m_shownTemplate = -1;
    bool m_lastWriteFailed = false;
};

// The "Edit list templates" action of a list window: looks the active template up by name and
// table; without a row shows "Template %s not found" and opens nothing. Otherwise opens the editor
// on the window's table (as a child window of the main window when there is one) and returns it;
// it frees itself when closed.
TFListTemplatesEditor *EditListTemplates(QWidget *owner, pg::PgConnection &conn, const QString &maintable,
                                         const QString &templateName);
