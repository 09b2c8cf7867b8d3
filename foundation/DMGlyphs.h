#pragma once
// DMGlyphs: the shared image lists of buttons, menus and grids, filled from the program's own icon
// set (foundation/icons, compiled in as resources). ilGeneral holds the small images (16 pixels),
// ilLarge the same images for large buttons (32 pixels), index for index.

#include <QIcon>
#include <QList>
#include <QString>

// Indexes of the image lists. Some are fixed by the windows that use them (0 Ok, 2 to 5 the list
// navigator, 22 and 65 the list frame, 43 a certificate connection, 45 mass change, 48 and 69 the
// column buttons, 59 the picture buttons).
namespace glyph {
enum Index : int {
    Ok = 0, Cancel, Add, Edit, Delete, Refresh, Beneficiaries, Directory, Artists, Contracts,
    Titles = 10, Releases, Projects, Campaigns, CorrespTitles, CorrespReleases, Countries, Imports,
    ImportsList, ImportSales,
    SalesList = 20, Statements, Columns, SalesSPPF, Tasks, Configuration, Test, Tabs, Quit, Update,
    Server = 30, Database, CheckRI, SqlConsole, LangFR, LangEN, Cleanup, FixSequences, ImportRefFromUPC,
    Backup,
    Restore = 40, BulkImport, Translations, Lock, Ticket, MassModify, Reports, Checks, Save, Rules,
    Duplicates = 50, ImportBeneficiaries, ImportTitles, ImportTitlesBelieve, ImportTitlesSPPF,
    ImportProvisions, CleanupCodes, DedupTitles, AddEanUpc, Picture,
    AddRefs = 60, Theme, Cascade, TileHorizontal, TileVertical, ExportXls, Arrange, SqlEditor,
    TitleRatios, OptimizeWidth,
    SalesByRetailer = 70, PrintAccounts,
    Count
};
}

class TDMGlyphs
{
public:
    TDMGlyphs();
    QList<QIcon> ilGeneral; // 16 by 16
    QList<QIcon> ilLarge;   // 32 by 32

    // The icon file of an index (":/tarsel/icons/<name>.svg"), empty outside the lists.
    static QString iconFile(int index);
    // The program's logo (the background of the child-window area), as an SVG resource.
    static QString logoFile();
};

extern TDMGlyphs *DMGlyphs;
