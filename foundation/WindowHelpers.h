#pragma once
// WindowHelpers: opening a window once, opening the record window of an id column, the lookup lists
// of the SQL console, editor buttons, running a program and waiting for it, version texts.

#include <QIcon>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>

class QAction;
class QLineEdit;

// (column name, value) of a double-clicked result cell.
using TDoubleClickFunc = std::function<void(const QString &key, const QVariant &value)>;
// SQL listing the choices (columns id and nom) of a lookup parameter.
using TLookupQueriesFunc = std::function<QString(const QString &lookupfieldname)>;

// Creates a window; OpenFormSingle shows it (as a child window of the main window when there is one).
using TFormFactory = std::function<QWidget *()>;

// Brings the first open window of that class (or a class derived from it) to the front, unless the
// field listmultiinstances of config is set; otherwise creates one. Returns the window.
QWidget *OpenFormSingle(const QMetaObject &windowClass, const TFormFactory &create);
// Always a new window, shown as OpenFormSingle shows one.
QWidget *OpenForm(const TFormFactory &create);
template <class T> QWidget *OpenFormSingle()
{
    return OpenFormSingle(T::staticMetaObject, [] { return new T(); });
}

// Record windows opened for an id column ("idtitre", "idsupport", "idcontrat", "idad",
// "idbeneficiaire", "idvente"); the application registers them at start.
using TRecordOpener = std::function<void(int id)>;
void RegisterRecordWindow(const QString &columnName, TRecordOpener opener);
void UnregisterRecordWindows();
// Opens the record window of the column (name without regard to case) for a non-null value; any
// other column or a null value does nothing. A value that is not an integer raises EConvertError.
void OpenRecordWindow(const QString &key, const QVariant &value);

QString LookupQuerySql(const QString &lookupfieldname);

// Adds a button (an action with that caption) to an editor, once per caption.
void AddEditButton(QLineEdit *editor, int imageIndex, const QString &caption, bool isDefault,
                   const std::function<void()> &onClick);

// The common set-up of an entity list window's list frame: the images of DMGlyphs' ilGeneral on its
// customize-columns action (22) and its export action (65). Either may be null. The list frame
// (TfrmSmartList) calls it when it is created, so every list window gets it.
void SetupListWindow(QAction *bCustomizeColumns, QAction *bExportListToXLS);

// Gives the grids the program's texts (DataModule's msg_GroupByCaption, msg_NoDataToDisplay,
// btn_Clear, btn_Today) in the current language, and again after every interface language switch.
void ApplyGridTexts();

// Starts the program with its arguments (no shell) in the working folder and waits for its end,
// polling every 500 ms. Returns its exit code; -1 (after "Error starting ...") when it cannot start;
// 259 when the wait stopped because the application is closing.
int RunAndWait(const QString &fileName, const QString &workingDir, const QStringList &arguments);

bool ParseVersion(const QString &version, QString &major, QString &minor, QString &build, QString &suffix);
// True when version a is newer than b.
bool IsNewerVersion(const QString &a, const QString &b);
