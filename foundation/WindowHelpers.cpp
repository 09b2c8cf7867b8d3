/*
 * Shows windows as children of FMain's MDI area or, while FMain is null, as windows of their own
 * kept in a list; a request for a single window searches both places before creating one. Record
 * openers sit in a table that registration fills and OpenRecordWindow consults. The other
 * functions supply lookup SQL, editor buttons, icons and grid texts, run a program to its end and
 * compare versions.
 */
#include "foundation/WindowHelpers.h"

#include "foundation/DMGlyphs.h"
#include "foundation/DataModule.h"
#include "foundation/LangConsts.h"
#include "foundation/MainWindow.h"
#include "platform/grid/Grid.h"
#include "platform/messages/Messages.h"
#include "platform/text/Currency.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>

namespace {

QHash<QString, TRecordOpener> &recordOpeners()
{
    static QHash<QString, TRecordOpener> openers;
    return openers;
}

// Windows opened outside the main window, in creation order.
QList<QPointer<QWidget>> &looseWindows()
{
    // QPointer turns null when its window is deleted, so an entry can be stale but never dangling;
    // OpenForm drops the null ones.
    static QList<QPointer<QWidget>> list;
    return list;
}

bool listMultiInstances()
{
    if (!DM)
        throw EDataModuleError(QStringLiteral("Data module not created"));
    // An invalid field value counts as false, which means one window per class.
    const QVariant v = DM->fCFG.FieldByName(QStringLiteral("listmultiinstances"));
    return v.isValid() && v.toBool();
}

} // namespace

QWidget *OpenFormSingle(const QMetaObject &windowClass, const TFormFactory &create)
{
    if (!listMultiInstances()) {
        const char *name = windowClass.className();
        if (FMain) {
            for (QMdiSubWindow *sub : FMain->MdiArea->subWindowList(QMdiArea::CreationOrder)) {
                // inherits() compares class names along the meta-object chain, so a window class
                // needs its own Q_OBJECT; without it the name is that of its base and other
                // windows would match.
                if (sub->widget() && sub->widget()->inherits(name)) {
                    FMain->MdiArea->setActiveSubWindow(sub);
                    sub->raise();
                    return sub->widget();
                }
            }
        }
        // Searched even when FMain exists, since a window opened before the main window stays in
        // this list.
        for (const QPointer<QWidget> &w : looseWindows()) {
            if (w && w->inherits(name)) {
                // OpenForm does not set WA_DeleteOnClose on these windows, so a closed one may
                // only be hidden and has to be shown again.
                w->show();
                w->raise();
                w->activateWindow();
                return w;
            }
        }
    }
    return OpenForm(create);
}

QWidget *OpenForm(const TFormFactory &create)
{
    QWidget *w = create();
    if (FMain) {
        // Closing the window deletes it, so a caller must not keep the returned pointer beyond
        // that.
        w->setAttribute(Qt::WA_DeleteOnClose);
        QMdiSubWindow *sub = FMain->MdiArea->addSubWindow(w);
        // A window that closes itself (the backup window after its backup) takes its frame along;
        // queued, as the frame may itself be the one deleting the window.
        QObject::connect(w, &QObject::destroyed, sub, &QMdiSubWindow::close, Qt::QueuedConnection);
        sub->show();
    } else {
        looseWindows().removeAll(nullptr);
        looseWindows().append(w);
        w->show();
    }
    return w;
}

void RegisterRecordWindow(const QString &columnName, TRecordOpener opener)
{
    // Lower case here matches the lookup in OpenRecordWindow; registering a column again replaces
    // its opener.
    recordOpeners().insert(columnName.toLower(), std::move(opener));
}

void UnregisterRecordWindows()
{
    recordOpeners().clear();
}

void OpenRecordWindow(const QString &key, const QVariant &value)
{
    static const QStringList columns{QStringLiteral("idtitre"), QStringLiteral("idsupport"),
                                     QStringLiteral("idcontrat"), QStringLiteral("idad"),
                                     QStringLiteral("idbeneficiaire"), QStringLiteral("idvente")};
    const QString k = key.toLower();
    if (!columns.contains(k) || !value.isValid() || value.isNull())
        return;
    // Converted before the opener is looked up, so a bad value raises even for a column without
    // one. "IdTitre" with the text "42" calls the opener of "idtitre" with 42.
    bool ok = false;
    const int id = value.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' n'est pas une valeur entière correcte").arg(value.toString()));
    const auto it = recordOpeners().constFind(k);
    if (it != recordOpeners().constEnd() && *it)
        (*it)(id);
}

QString LookupQuerySql(const QString &lookupfieldname)
{
    if (lookupfieldname == QLatin1String("lu_idtitre"))
        return QStringLiteral("SELECT idtitre AS id,nom FROM titres ORDER BY nom");
    if (lookupfieldname == QLatin1String("lu_idsupport"))
        return QStringLiteral("SELECT idsupport AS id,nom FROM supports ORDER BY nom");
    if (lookupfieldname == QLatin1String("lu_idcontrat"))
        return QStringLiteral("SELECT idcontrat AS id,numero AS nom FROM contrats ORDER BY nom");
    return QString();
}

void AddEditButton(QLineEdit *editor, int imageIndex, const QString &caption, bool isDefault,
                   const std::function<void()> &onClick)
{
    // The first button with a caption wins: a repeated call changes neither its icon nor its
    // callback.
    for (QAction *a : editor->actions())
        if (a->text() == caption)
            return;
    QIcon icon;
    if (DMGlyphs && imageIndex >= 0 && imageIndex < DMGlyphs->ilGeneral.size())
        icon = DMGlyphs->ilGeneral.at(imageIndex);
    QAction *a = editor->addAction(icon, QLineEdit::TrailingPosition);
    a->setText(caption);
    a->setToolTip(caption);
    if (isDefault)
        editor->setProperty("tarselDefaultButton", caption);
    // The editor is the context object, so the connection ends with it; onClick is captured by
    // copy because the caller's function may be gone by the time of the click.
    QObject::connect(a, &QAction::triggered, editor, [onClick] {
        if (onClick)
            onClick();
    });
}

void SetupListWindow(QAction *bCustomizeColumns, QAction *bExportListToXLS)
{
    auto image = [](int index) {
        if (DMGlyphs && index < DMGlyphs->ilGeneral.size())
            return DMGlyphs->ilGeneral.at(index);
        return QIcon(TDMGlyphs::iconFile(index)); // before the image lists exist (tests, tools)
    };
    if (bCustomizeColumns)
        bCustomizeColumns->setIcon(image(glyph::Columns));
    if (bExportListToXLS)
        bExportListToXLS->setIcon(image(glyph::ExportXls));
}

void ApplyGridTexts()
{
    auto set = [] {
        grid::SetGridTexts({resstr::DataModule::msg_GroupByCaption, resstr::DataModule::msg_NoDataToDisplay,
                            resstr::DataModule::btn_Clear, resstr::DataModule::btn_Today});
    };
    set();
    // Connects once however often the function is called; later calls only apply the current texts
    // again.
    static bool following = false;
    if (!following) {
        following = true;
        QObject::connect(&LanguageManager(), &TLanguageManager::languageChanged, &LanguageManager(), set);
    }
}

int RunAndWait(const QString &fileName, const QString &workingDir, const QStringList &arguments)
{
    QProcess p;
    p.setProgram(fileName);
    p.setArguments(arguments);
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    // Output goes straight to this program's own channels, so nothing piles up in QProcess while
    // the loop waits.
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start();
    if (!p.waitForStarted()) {
        ui::ShowError(QStringLiteral("Error starting ") + fileName);
        return -1;
    }
    for (;;) {
        if (p.waitForFinished(500))
            break;
        // waitForFinished also returns false for a program that has already ended, so the state
        // tells that case from a timeout.
        if (p.state() == QProcess::NotRunning)
            break;
        if (QCoreApplication::closingDown())
            return 259;
    }
    // A crash never yields 0, so it cannot pass for success.
    if (p.exitStatus() != QProcess::NormalExit)
        return p.exitCode() != 0 ? p.exitCode() : -1;
    return p.exitCode();
}

bool ParseVersion(const QString &version, QString &major, QString &minor, QString &build, QString &suffix)
{
    // The build is matched lazily, which leaves trailing non-digits to the suffix: "3.12.7b" gives
    // 3, 12, 7 and "b", while "3.12b" gives an empty build and "b".
    static const QRegularExpression re(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(.*?))?(\\D*)?$"));
    const QRegularExpressionMatch m = re.match(version);
    if (!m.hasMatch()) {
        ui::ShowError(QStringLiteral("Bad version format : %1").arg(version));
        return false;
    }
    major = m.captured(1);
    minor = m.captured(2);
    build = m.captured(3);
    suffix = m.captured(4);
    return true;
}

bool IsNewerVersion(const QString &a, const QString &b)
{
    QString ma, mia, ba, sa, mb, mib, bb, sb;
    // A text that cannot be parsed makes the answer false, after ParseVersion has shown its
    // message.
    if (!ParseVersion(a, ma, mia, ba, sa))
        return false;
    if (!ParseVersion(b, mb, mib, bb, sb))
        return false;
    // An empty build counts as 0, so "2.1" and "2.1.0" compare as equal.
    auto num = [](const QString &s) {
        bool ok = false;
        const qlonglong v = s.toLongLong(&ok);
        return ok ? v : 0;
    };
    // Parts are compared as numbers, so "1.10.0" is newer than "1.9.5" because 10 > 9.
    if (num(ma) != num(mb))
        return num(ma) > num(mb);
    if (num(mia) != num(mib))
        return num(mia) > num(mib);
    if (num(ba) != num(bb))
        return num(ba) > num(bb);
    // With equal numbers the suffix decides as text: "1.2.3b" is newer than "1.2.3a", which is
    // newer than "1.2.3".
    return QString::compare(sa, sb, Qt::CaseSensitive) > 0;
}
