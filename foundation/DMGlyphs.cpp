#include "foundation/DMGlyphs.h"

#include <QFile>

TDMGlyphs *DMGlyphs = nullptr;

namespace {

// File names of the icon set in index order.
const char *const IconNames[glyph::Count] = {
    "ok", "cancel", "add", "edit", "delete", "refresh", "beneficiaries", "directory", "artists", "contracts",
    "titles", "releases", "projects", "campaigns", "corresptitles", "correspreleases", "countries", "imports",
    "importslist", "importsales",
    "saleslist", "statements", "columns", "sppf", "tasks", "configuration", "test", "tabs", "quit", "update",
    "server", "database", "checkri", "sqlconsole", "langfr", "langen", "cleanup", "fixsequences",
    "importrefupc", "backup",
    "restore", "bulkimport", "translations", "lock", "ticket", "massmodify", "reports", "checks", "save",
    "rules",
    "duplicates", "importbenef", "importtitles", "importtitlesbelieve", "importtitlessppf",
    "importprovisions", "cleanupcodes", "deduptitles", "addeanupc", "picture",
    "addrefs", "theme", "cascade", "tileh", "tilev", "exportxls", "arrange", "sqleditor", "titleratios",
    "optimizewidth",
    "salesbyretailer", "printaccounts",
};

} // namespace

// Outside any namespace: Q_INIT_RESOURCE declares the resource's function in the enclosing one.
static void initIconResources()
{
    // The icon set lives in the foundation library, a static library: its resources must be
    // registered by hand.
    static const bool done = [] {
        Q_INIT_RESOURCE(Icons);
        return true;
    }();
    (void)done;
}

QString TDMGlyphs::iconFile(int index)
{
    if (index < 0 || index >= glyph::Count)
        return QString();
    return QStringLiteral(":/tarsel/icons/") + QLatin1String(IconNames[index]) + QStringLiteral(".svg");
}

QString TDMGlyphs::logoFile()
{
    initIconResources();
    return QStringLiteral(":/tarsel/icons/logo.svg");
}

TDMGlyphs::TDMGlyphs()
{
    initIconResources();
    for (int i = 0; i < glyph::Count; ++i) {
        const QString file = iconFile(i);
        // The SVG engine renders each size on demand; the sizes added are the ones asked for.
        QIcon small;
        small.addFile(file, QSize(16, 16));
        QIcon large;
        large.addFile(file, QSize(32, 32));
        ilGeneral.append(small);
        ilLarge.append(large);
    }
}
