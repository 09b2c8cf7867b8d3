// The layers of the source tree, read from the #include lines of every file: a folder uses only the
// folders before it, the import engine and the imports' logic stay free of windows, and libpq is
// reached through platform/pg alone. The link edges of the CMake files follow the same order; this
// test is what keeps a stray include from running up a layer unnoticed.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace {

// The product folders in their order; tests and benchmarks come after all of them.
const QStringList kLayers{"platform", "foundation", "catalogue", "importer", "imports", "statements", "tools", "app"};
// The platform layers in their own order (the order of platform/CMakeLists.txt).
const QStringList kPlatformLayers{"error", "text", "messages", "registry", "zip", "pg", "dataset", "net", "workbook", "report",
                                  "pascalscript", "ui", "grid"};
// Platform layers that link Qt Widgets; a folder that must stay windowless may not include them.
const QStringList kWidgetPlatformLayers{"ui", "grid"};
// Qt modules whose headers need Qt Widgets.
const QStringList kWidgetQtModules{"QtWidgets", "QtPrintSupport", "QtCharts", "QtSvgWidgets", "QtOpenGLWidgets"};

// Whether <name> is a header of a Qt module that needs Qt Widgets: "QDialog", "QtWidgets/QDialog".
bool isWidgetsHeader(const QString &name)
{
    const QString root = QStringLiteral(TARSEL_QT_INCLUDE_ROOT);
    const QString first = name.section(u'/', 0, 0);
    if (name.contains(u'/'))
        return kWidgetQtModules.contains(first);
    if (!name.startsWith(u'Q'))
        return false;
    for (const QString &m : kWidgetQtModules)
        if (QFileInfo::exists(root + u'/' + m + u'/' + name))
            return true;
    return false;
}

// Where a file or an included path sits: its top folder, the platform layer, and whether it is in the
// windows target of the import engine or of the imports ("importer/ui", "imports/ui").
struct Place
{
    QString top;
    QString platformLayer;
    bool uiTarget = false;
};

Place placeOf(const QString &path)
{
    const QStringList parts = path.split(u'/');
    Place p;
    p.top = parts.value(0);
    if (p.top == u"platform" && parts.size() > 2)
        p.platformLayer = parts.value(1);
    p.uiTarget = (p.top == u"importer" || p.top == u"imports") && parts.size() > 2 && parts.value(1) == u"ui";
    return p;
}

// The reasons an include breaks the layers (empty when it is allowed). file and the included path are
// relative to the source root; angle tells <...> from "...".
QStringList violations(const QString &file, const QString &include, bool angle)
{
    QStringList out;
    const Place from = placeOf(file);
    const Place to = placeOf(include);
    const bool testing = from.top == u"tests" || from.top == u"bench";
    const qsizetype fromLayer = kLayers.indexOf(from.top);
    const qsizetype toLayer = kLayers.indexOf(to.top);
    const bool projectInclude = toLayer >= 0 || to.top == u"tests" || to.top == u"bench";

    if (!angle && !projectInclude)
        out << "a quoted include is written from the source root";
    if (projectInclude) {
        if (to.top == u"tests" || to.top == u"bench") {
            // Benchmarks may reuse the tests' file writers; the tests never reach into bench/.
            if (from.top != to.top && !(from.top == u"bench" && to.top == u"tests"))
                out << "only " + to.top + "/ itself includes " + to.top + "/";
        } else if (!testing && toLayer > fromLayer) {
            out << from.top + "/ comes before " + to.top + "/";
        }
        if (from.top == u"platform" && to.top == u"platform" && !from.platformLayer.isEmpty()) {
            const qsizetype a = kPlatformLayers.indexOf(from.platformLayer);
            const qsizetype b = kPlatformLayers.indexOf(to.platformLayer);
            if (a < 0)
                out << "platform/" + from.platformLayer + " is not in the platform order of this test";
            else if (b < 0)
                out << "platform/" + to.platformLayer + " is not in the platform order of this test";
            else if (b > a)
                out << "platform/" + from.platformLayer + " comes before platform/" + to.platformLayer;
        }
    }

    // The engine and the imports' logic run headless (command-line tools, unattended runs).
    const bool headless = (from.top == u"importer" || from.top == u"imports") && !from.uiTarget;
    if (headless) {
        if (angle && isWidgetsHeader(include))
            out << from.top + "/ outside its ui target includes no Qt Widgets header";
        if (to.top == u"platform" && kWidgetPlatformLayers.contains(to.platformLayer))
            out << from.top + "/ outside its ui target includes no widget layer (platform/" + to.platformLayer + ")";
        if (to.top == u"foundation" || to.top == u"catalogue")
            out << from.top + "/ outside its ui target includes no " + to.top + "/ header (they link Qt Widgets)";
        if (to.top == u"importer" && to.uiTarget)
            out << from.top + "/ outside its ui target includes no window of importer/ui";
    }
    if (from.top == u"importer" && !from.uiTarget && to.top == u"platform"
        && (to.platformLayer == u"pg" || to.platformLayer == u"grid"))
        out << "importer/ outside its ui target includes no platform/" + to.platformLayer;
    // The windowless platform layers.
    if (from.top == u"platform" && !from.platformLayer.isEmpty() && !kWidgetPlatformLayers.contains(from.platformLayer)
        && angle && isWidgetsHeader(include))
        out << "platform/" + from.platformLayer + " includes no Qt Widgets header";

    if (include == u"libpq-fe.h" && from.top != u"tests" && !(from.top == u"platform" && from.platformLayer == u"pg"))
        out << "libpq-fe.h is included in platform/pg only";
    return out;
}

struct Case
{
    const char *file;
    const char *include;
    bool angle;
    bool allowed;
};

TEST(Layering, RulesTellAllowedIncludesFromFaults)
{
    const Case cases[] = {
        // the order of the product folders
        {"foundation/DataModule.cpp", "platform/pg/PgConnection.h", false, true},
        {"catalogue/frameSmartList.cpp", "foundation/DataModule.h", false, true},
        {"foundation/MainWindow.cpp", "catalogue/frameSmartList.h", false, false},
        {"catalogue/slh_ventes.cpp", "importer/ImportRun.h", false, false},
        {"statements/DMLunet.cpp", "imports/SalesLevel.h", false, true},
        {"platform/pg/PgConnection.cpp", "foundation/Globals.h", false, false},
        {"app/main.cpp", "statements/DMLunet.h", false, true},
        {"importer/ImportRun.cpp", "app/ToolSupport.h", false, false},
        // tests and benchmarks come last; their own support stays theirs
        {"tests/foundation/mainwindow/MainWindowTest.cpp", "app/Registrations.h", false, true},
        {"bench/importer/ImporterBench.cpp", "bench/support/BenchSupport.h", false, true},
        {"foundation/Globals.cpp", "tests/support/TestDb.h", false, false},
        {"bench/grid/GridListBench.cpp", "tests/support/TestDb.h", false, true},
        {"tests/support/TestDb.cpp", "bench/support/BenchSupport.h", false, false},
        // platform layers in their own order
        {"platform/grid/GridPgLoader.h", "platform/pg/PgConnection.h", false, true},
        {"platform/pg/PgResult.cpp", "platform/text/Wtool32.h", false, true},
        {"platform/text/Wtool32.cpp", "platform/messages/Messages.h", false, false},
        {"platform/messages/Messages.cpp", "platform/ui/WidgetMessages.h", false, false},
        {"platform/newlayer/X.cpp", "platform/text/Wtool32.h", false, false},
        {"platform/messages/Messages.cpp", "QMessageBox", true, false},
        {"platform/ui/WidgetMessages.cpp", "QMessageBox", true, true},
        // the headless engine and its windows target
        {"importer/ImportRun.cpp", "platform/text/Currency.h", false, true},
        {"importer/ImportRun.cpp", "platform/messages/Messages.h", false, true},
        {"importer/FilterLoader.cpp", "foundation/Wtool32.h", false, false},
        {"importer/ImportRun.cpp", "platform/pg/PgConnection.h", false, false},
        {"importer/ImportRun.cpp", "platform/grid/Grid.h", false, false},
        {"importer/ImportRun.cpp", "platform/ui/WidgetMessages.h", false, false},
        {"importer/ImportRun.cpp", "QWidget", true, false},
        {"importer/ImportRun.cpp", "QtWidgets/QDialog", true, false},
        {"importer/ImportRun.cpp", "QString", true, true},
        {"importer/ui/BulkImporter.cpp", "foundation/DataModule.h", false, true},
        {"importer/ui/BulkImporter.cpp", "platform/grid/Grid.h", false, true},
        {"importer/ui/BulkImporter.cpp", "QDialog", true, true},
        {"imports/SalesLevel.cpp", "platform/pg/PgConnection.h", false, true},
        {"imports/SalesLevel.cpp", "QDialog", true, false},
        {"imports/SalesLevel.cpp", "foundation/DataModule.h", false, false},
        {"imports/SalesLevel.cpp", "importer/ui/BulkImporter.h", false, false},
        {"imports/ui/SalesWizard.cpp", "QWizard", true, true},
        // libpq behind platform/pg
        {"platform/pg/PgCopy.cpp", "libpq-fe.h", true, true},
        {"platform/grid/GridPgLoader.cpp", "libpq-fe.h", true, false},
        {"foundation/MainWindow.cpp", "libpq-fe.h", true, false},
        {"tests/support/TestDb.cpp", "libpq-fe.h", true, true},
        {"bench/pg/PgTextBench.cpp", "libpq-fe.h", true, false},
        // includes are written from the root
        {"importer/ImportRun.cpp", "ImportRun.h", false, false},
        {"importer/ImportRun.cpp", "pugixml.hpp", true, true},
    };
    for (const Case &c : cases) {
        const QStringList v = violations(QString::fromLatin1(c.file), QString::fromLatin1(c.include), c.angle);
        EXPECT_EQ(v.isEmpty(), c.allowed) << c.file << " -> " << c.include << ": " << v.join("; ").toStdString();
    }
}

TEST(Layering, EverySourceFileKeepsToItsLayer)
{
    const QDir root(QStringLiteral(TARSEL_SOURCE_DIR));
    static const QRegularExpression includeLine(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));
    const QStringList folders = kLayers + QStringList{"tests", "bench"};
    const QStringList suffixes{"h", "hpp", "cpp", "cc", "cxx", "inc"};
    QStringList faults;
    int files = 0;
    for (const QString &folder : folders) {
        QDirIterator it(root.filePath(folder), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!suffixes.contains(QFileInfo(path).suffix()))
                continue;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            const QString rel = root.relativeFilePath(path);
            int lineNo = 0;
            while (!f.atEnd()) {
                const QString line = QString::fromUtf8(f.readLine());
                ++lineNo;
                const QRegularExpressionMatch m = includeLine.match(line);
                if (!m.hasMatch())
                    continue;
                for (const QString &why : violations(rel, m.captured(2), m.captured(1) == u"<"))
                    faults << QStringLiteral("%1:%2: %3 (%4)").arg(rel).arg(lineNo).arg(m.captured(2), why);
            }
        }
    }
    EXPECT_GT(files, 100) << "the source tree was not found at " TARSEL_SOURCE_DIR;
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

} // namespace
