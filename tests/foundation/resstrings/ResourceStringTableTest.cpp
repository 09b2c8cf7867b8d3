// The resource strings are looked up by "@" + unit + "." + identifier in the language files, so a
// string declared under another spelling or in another unit silently stays French. These tests hold
// the fixed units and identifiers as data and check the program's declarations against them.

#include "catalogue/FicheADLogic.h"
#include "catalogue/FicheContratLogic.h"
#include "catalogue/ListTemplatesEditor.h"
#include "catalogue/frameSmartList.h"
#include "catalogue/slh_ad.h"
#include "catalogue/slh_beneficiaires.h"
#include "catalogue/slh_contrats.h"
#include "catalogue/slh_projets.h"
#include "catalogue/slh_supports.h"
#include "catalogue/slh_titres.h"
#include "catalogue/slh_ventes.h"
#include "foundation/DMGlyphs.h"
#include "foundation/DataModule.h"
#include "foundation/LangConsts.h"
#include "foundation/MainWindow.h"
#include "foundation/PgConnect.h"
#include "foundation/ResourceStrings.h"
#include "foundation/Restore.h"
#include "foundation/UpgradeApp.h"
#include "foundation/WindowHelpers.h"
#include "imports/ui/ImportVentes.h"
#include "platform/grid/Grid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

// One row of the fixed table. The identifiers of a unit are packed into one string, which
// identifiersOf() splits and expands, so a row stays readable and its order is the order the tests
// compare against.
struct UnitSpec
{
    // Compared case-sensitively with the unit name a string registers under, so "FicheAd" and
    // "FicheAD" count as two different units.
    const char *unit;
    // Counts strings, not names. In a fieldPairs unit it is twice the number of names: slh_ad
    // lists 7 fields, so its count is 14.
    int count;        // strings of the unit
    // Chooses how strictly the unit is checked. When true, all its identifiers must be declared
    // and other strings may stand beside them; when false, some may be absent but nothing outside
    // the list is accepted.
    bool built;       // our code declares the unit
    // GlobalResourceStrings leaves this false although it holds pairs, because button_create and
    // button_SaveWithoutClosing have none; its pairs are written out in full instead.
    bool fieldPairs;  // names are fields, each giving "_long" then "_short"
    // Names are separated by spaces. The literal is split over several source lines that the
    // language joins without a separator, so each piece but the last must end with a space or two
    // names would merge into one.
    const char *names;
};

// Units in processing order, with their identifiers (or field names) in order.
const UnitSpec kUnits[] = {
    {"brellPgConnect", 6, true, false,
     "ask_EnterYourPassword Err_CACertificateNotFound Err_Error Err_PersonnalCertificateNotFound Err_PrivateKeyNotFound "
     "title_UnlockPrivateKey"},
    {"brellUpgradeApp", 6, true, false,
     "Err_ErrorDownloading Err_LatestVersionNumberUnavailable Msg_AlreadyHaveLatestVersion Msg_BytesReceived "
     "Msg_DownloadingNewVersion Msg_UnknownLatestVersion"},
    {"DataModule", 22, true, false,
     "btn_Clear btn_Today err_ConnectionFailed Err_ErrorReadingFile Err_FileNotFound Msg_AuditTrail "
     "msg_ConnectedToServer msg_ConnectingToServer Msg_DefiningFunctions1 Msg_DefiningFunctions2 "
     "Msg_DefiningFunctionsCommon msg_GroupByCaption msg_InstallingStatementsCode msg_InstallingStatementsCodeNew "
     "msg_LoadingDBUpgradeCode msg_LoadingDBUpgradeCodeForDirectory Msg_LoadingImportFilters Msg_LoadingTranslations "
     "msg_NoDataToDisplay Msg_OpeningGlobalTables msg_ReadingParameters Msg_UpgradingDB"},
    {"Decomptes", 6, false, false,
     "Err_NoRightsForShareholder Msg_CalculationComplete Msg_LoadingResults Msg_WePay_Auto Msg_WePay_No Msg_WePay_Yes"},
    {"FicheAd", 2, true, false, "ask_SaveArtist msg_YouMustFirstSaveArtist"},
    {"FicheBeneficiaire", 7, false, false,
     "ask_DeleteBalanceEntry ask_DeleteThisFinancialOperation ask_SaveContractBeneficiaryLink "
     "ask_SaveFinancialOperation ask_SaveThisBalanceEntry ask_SaveThisBeneficiary "
     "msg_NameRequiredToCreateDirectoryEntry"},
    {"FicheContrat", 15, true, false,
     "Ask_DeleteThisChannel Ask_DeleteThisEquivalence Ask_DetachThisRelease Ask_RemoveThisDiscountOnReleaseCategories "
     "Ask_SaveChangesToCastings Ask_SaveChangesToComplements Ask_SaveChangesToEquivalences Ask_SaveChangesToProvisions "
     "Ask_SaveChangesToSalesChannels Ask_SaveChangesToThisContract Ask_SaveChangesToTitles "
     "Err_TitleIsAlreadyLinkedToThisContract Err_YouMustDragAChannelHere Err_YouMustDragATitleHere "
     "Err_YouMustFirstSaveTheContract"},
    {"FicheProjet", 2, false, false, "Ask_UnlinkReleaseFromProject Ask_UnlinkTitleFromProject"},
    {"FicheSupport", 1, false, false, "Err_MustTickBoxSet"},
    {"FicheTitre", 8, false, false,
     "Ask_DetachThisContractFromTitle Ask_SaveContractData Ask_SaveTitleData Err_ContractIsAlreadyAttachedToThisTitle "
     "Err_MustSaveFirst Err_SaveTitleBeforeAttachingAContract Err_YouMustDragAContractHere Err_YouMustDragAReleaseHere"},
    {"frameSmartList", 5, true, false,
     "Err_NoFieldsInTemplate Err_UnknownTemplate Menu_ExportToExcel Msg_ResizeAllColumns Msg_SaveCustomization"},
    {"GlobalResourceStrings", 14, true, false,
     "button_create button_SaveWithoutClosing idimport_long idimport_short idtypesupport_long idtypesupport_short "
     "libellenaturecontrat_long libellenaturecontrat_short nomad_long nomad_short nomprojet_long nomprojet_short "
     "nomsociete_long nomsociete_short"},
    {"ImportTitresBelieve", 1, false, false, "Err_YouMustChooseAnImportFormat"},
    {"ImportVentes", 14, false, false,
     "Err_DealerHasNoSignature Err_MustChooseDealer Err_MustChooseFilter Err_MustChooseSalesDate Err_ValidationError "
     "Msg_ApplyingDealerSpecifics Msg_CleaningImport Msg_ImportCompleted Msg_LoadingData Msg_LoadingFile "
     "Msg_LoadingFilter Msg_PreImportCompleted Msg_TransferingToServer Msg_ValidatingImport"},
    {"ListeTitres", 2, false, false, "Err_YouMustSelectAtLeast2Titles Msg_OperationCancelled"},
    {"ListTemplatesEditor", 2, true, false, "Ask_DeleteThisListTemplate Msg_FormCaption"},
    {"Main", 4, true, false,
     "Ask_DedoublonnerTitreSupport Ask_UnvalidatedConstraint Err_YouMustConfigureAMantisToken "
     "Msg_ReportConstraintValidation"},
    {"Restore", 6, true, false,
     "Ask_SureYouWantToRestoreDB Err_BadBackupFormat Msg_AlertTitle Msg_ExtractingData Msg_RestoringBackup "
     "Msg_RestoringDone"},
    {"slh_ad", 14, true, true, "date_saisie datedernierecloture ensommeil idad nbbeneficiaires nbcontrats prenom"},
    {"slh_beneficiaires", 36, true, true,
     "calcchargessociales calctva comment_short email enanglais idad idbeneficiaire isetranger issociete nbcontrats "
     "nbfichesannuaire nom numerocomptable numsecu numtvaintracomm objetdecompte prelevementsource pseudo"},
    {"slh_contrats", 66, true, true,
     "abatcompil abatsupcourts abattementcategorie baseredevance categoriesupport date_saisie datedebut "
     "datedebutreversements datefin datefinreversements equivstream equivtitre idad idcontrat idnaturecontrat idsociete "
     "isactive lettrage memocontrat nbbenefs nbmoisreintegrationreserves nbtitres nomexterne nomsbenefs notes numero "
     "pctretours pctretourssupcourts qpsynchro qtereserve soldeanterieur tauxmini territoire"},
    {"slh_projets", 26, true, true,
     "anneeorigine created datesortie duree gererpaliers idgenremusical idprojet interprete label nom notes ref "
     "territoires"},
    {"slh_supports", 52, true, true,
     "catprix catsup codeean created declarsdrm declarsppf editeurcompil forcenbtitrescontrolled "
     "forcer_listetitres_decomptes hasventes idcatprix idprojet idsupport interprete iscoffret iscompil label "
     "nbcontratsrattaches nbcontratsrattachesall nbtitres nbtitresrattaches nom ref releasedate typesupport "
     "uniquesppfid"},
    {"slh_titres", 36, true, true,
     "date_saisie declarsppf hasventes idprojet idtitre interprete isrc label minutage nbcontrats nbcontratsactifs "
     "nbsupports nom notes projet uniquesppfid upc version"},
    {"slh_ventes", 100, true, true,
     "artists codeclient country_text currency date_saisie dateorigin datevente drm idcode idvente interprete ispub "
     "isrc isstream issync label libelletd matchedcode montant nomdistributeur nompays nomsupport nomtitre offer_text "
     "originalamount originalppd originalsource platform_text ppd qte ratepaid rcode1 rcode1type rcode2 rcode2type "
     "rcode3 rcode3type ref refsupport releaseartists releasetitle source tcode1 tcode1type title titleisrc "
     "titleversion tmpzoneid tors upc"},
};

// Gives the full identifiers of a unit in table order. A field whose own name already ends in
// "_short" still gets both suffixes: comment_short becomes comment_short_long and then
// comment_short_short.
QStringList identifiersOf(const UnitSpec &u)
{
    QStringList out;
    // The table holds plain ASCII names, so Latin-1 decoding is exact. Empty parts are dropped, so
    // a doubled or trailing space adds no empty identifier.
    for (const QString &n : QString::fromLatin1(u.names).split(u' ', Qt::SkipEmptyParts)) {
        if (u.fieldPairs)
            out << n + QStringLiteral("_long") << n + QStringLiteral("_short");
        else
            out << n;
    }
    return out;
}

// Returns a pointer into the static table, valid for the whole run, or null when no row has
// exactly this unit name. Callers have to test for null.
const UnitSpec *specOf(const QString &unit)
{
    for (const UnitSpec &u : kUnits)
        if (unit == QLatin1String(u.unit))
            return &u;
    return nullptr;
}

// Registered identifiers of a unit, in processing order.
QStringList registeredOf(const QString &unit)
{
    // The result keeps the order of RegisteredResourceStrings(), which the order checks below
    // depend on. A unit that registered nothing gives an empty list, not an error.
    QStringList out;
    for (const TResourceString *rs : RegisteredResourceStrings())
        if (rs->unit() == unit)
            out << rs->identifier();
    return out;
}

// Climbs two folders from the fixtures path given at compile time. The language file, the source
// scan and the grid fixture all build their paths from here, so moving the fixtures folder breaks
// all three.
QString repoRoot()
{
    return QString::fromUtf8(TARSEL_FIXTURES) + QStringLiteral("/../..");
}

// Reads and parses the English language file afresh on each call. A file that can't be opened
// gives an empty hash, so the tests first assert that the hash or the looked-up text isn't empty;
// otherwise a missing file would show up as a confusing text mismatch.
QHash<QString, QString> shippedEnglish()
{
    QFile f(repoRoot() + QStringLiteral("/data/lang/en.lng"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return TLanguageManager::parseLanguageFile(f.readAll());
}

// The format markers of a text, in order ("%s", "%d", "%.2f"...).
QStringList markers(const QString &text)
{
    // Between the percent sign and the type letter only flags, widths, precisions and argument
    // indexes are accepted. A space isn't, so a French percentage such as "50 % des" gives no
    // marker.
    static const QRegularExpression re(QStringLiteral("%[-.:0-9]*[sduxXfgenmp]"));
    QStringList out;
    // Escaped percent signs are removed first, on a copy. Otherwise "100%%d" would yield a false
    // "%d" from its second percent sign and the letter after it.
    for (auto it = re.globalMatch(QString(text).replace(QStringLiteral("%%"), QString())); it.hasNext();)
        out << it.next().captured(0);
    return out;
}

} // namespace

// The data above agrees with the fixed table of units: 25 units, 453 strings.
TEST(ResourceStringTable, DataMatchesTheUnitTable)
{
    // Each row is checked against its own count and the counts are then summed. A name dropped
    // from a row fails at that unit, while a changed count that still fits its row shows up in the
    // total.
    int total = 0;
    QStringList order;
    for (const UnitSpec &u : kUnits) {
        const QStringList ids = identifiersOf(u);
        EXPECT_EQ(ids.size(), u.count) << u.unit;
        // Putting the identifiers in a set removes repeats, so a smaller size means that a name
        // was listed twice in the row.
        EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size()) << u.unit;
        total += u.count;
        order << QString::fromLatin1(u.unit);
    }
    EXPECT_EQ(total, 453);
    // Compares whole lists, so a unit that is missing, added, renamed or moved in either place
    // fails here. A new unit has to be entered in both, at the same position.
    EXPECT_EQ(order, ResourceStringUnitOrder());
}

// Every unit we build declares exactly its identifiers, spelled as fixed, in the fixed order; its
// other strings (texts the code needs besides them) never take a fixed name in another case.
TEST(ResourceStringTable, BuiltUnitsDeclareTheirIdentifiers)
{
    // Declared strings are sorted into two groups: those with a fixed identifier, gathered in
    // listed, and the unit's own extra texts, which may stand anywhere between them without
    // disturbing the order check.
    for (const UnitSpec &u : kUnits) {
        if (!u.built)
            continue;
        const QStringList expected = identifiersOf(u);
        const QStringList declared = registeredOf(QString::fromLatin1(u.unit));
        QStringList listed;
        for (const QString &id : declared) {
            if (expected.contains(id)) {
                listed << id;
                continue;
            }
            // An extra text must differ from each fixed name by more than case. Btn_Clear in
            // DataModule, for example, isn't found by the exact search above but equals btn_Clear
            // when case is ignored, so it is reported with the right spelling.
            for (const QString &e : expected)
                EXPECT_NE(id.compare(e, Qt::CaseInsensitive), 0)
                    << u.unit << "." << id.toStdString() << " is spelled " << e.toStdString();
        }
        // Equality of the two lists covers three things at once: no fixed identifier is missing,
        // none is registered twice, and their order is that of the table.
        EXPECT_EQ(listed, expected) << u.unit;
    }
}

// A unit built in part (the strings whose texts are known) declares only fixed identifiers, spelled
// as fixed and in the fixed order.
TEST(ResourceStringTable, PartlyBuiltUnitsDeclareFixedIdentifiers)
{
    // Gaps are allowed here, so the lists can't be compared whole. Each declared string is instead
    // looked up in the fixed list, and its position has to be higher than those before it. A unit
    // with no declarations yet passes.
    for (const UnitSpec &u : kUnits) {
        if (u.built)
            continue;
        const QStringList expected = identifiersOf(u);
        const QStringList declared = registeredOf(QString::fromLatin1(u.unit));
        // Starts below the first valid position, so that a string at position 0 is accepted.
        int last = -1;
        for (const QString &id : declared) {
            // An unknown identifier gives -1 and fails both checks below. A repeated one gives the
            // same position twice and fails the second.
            const int at = int(expected.indexOf(id));
            EXPECT_GE(at, 0) << u.unit << "." << id.toStdString() << " is not a fixed identifier of its unit";
            EXPECT_GT(at, last) << u.unit << "." << id.toStdString() << " is out of the fixed order";
            // Keeps the highest position seen, so one misplaced string doesn't lower the bar for
            // the next. With positions 0, 3, 2, 4 only the 2 is reported, and 4 is still compared
            // with 3.
            last = std::max(last, at);
        }
    }
    // With an empty registry the loop above would pass without checking anything. These two units,
    // which are built, show that strings really were registered.
    EXPECT_FALSE(registeredOf(QStringLiteral("FicheContrat")).isEmpty());
    EXPECT_FALSE(registeredOf(QStringLiteral("FicheAd")).isEmpty());
}

// A string under a fixed identifier sits in that identifier's unit, and every unit of the program is
// one of the fixed units (a unit named otherwise is never looked up).
TEST(ResourceStringTable, StringsBelongToTheirUnits)
{
    // A list is needed because one identifier can belong to several units: nom_long, for instance,
    // is in slh_beneficiaires, slh_projets, slh_supports and slh_titres.
    QHash<QString, QStringList> unitsOfId; // identifier (lower case) -> units that list it
    for (const UnitSpec &u : kUnits)
        for (const QString &id : identifiersOf(u))
            unitsOfId[id.toLower()] << QString::fromLatin1(u.unit);
    for (const TResourceString *rs : RegisteredResourceStrings()) {
        const UnitSpec *spec = specOf(rs->unit());
        EXPECT_TRUE(spec) << rs->key().toStdString() << " is in no known unit";
        // EXPECT_TRUE reports a failure but lets the test go on, so the null pointer has to be
        // caught here before it is used.
        if (!spec || spec->fieldPairs)
            continue; // field names repeat across the catalogues
        // Empty for a text that isn't in the table at all, which is allowed. The search ignores
        // case, so a misspelt name is still traced to its owner.
        const QStringList owners = unitsOfId.value(rs->identifier().toLower());
        // Fails only when other units list the identifier and this one doesn't. Msg_LoadingFile
        // declared in DataModule, for example, would be reported as an identifier of ImportVentes.
        if (!owners.isEmpty() && !identifiersOf(*spec).contains(rs->identifier(), Qt::CaseInsensitive))
            ADD_FAILURE() << rs->key().toStdString() << " is an identifier of " << owners.join(u',').toStdString();
    }
}

// No key is declared in two places of the sources (one declaration per string, in its unit's header).
TEST(ResourceStringTable, NoKeyDeclaredTwice)
{
    // Captures the unit and the identifier, the first two arguments of the macro. The comma after
    // the identifier is part of the pattern, so a declaration is counted only if everything up to
    // that comma stands on one line.
    static const QRegularExpression decl(QStringLiteral("TARSEL_RESOURCESTRING\\(\\s*(\\w+)\\s*,\\s*(\\w+)\\s*,"));
    QHash<QString, QStringList> places;
    // These are the source folders under the repository root, searched with their subfolders. A
    // new folder that declares strings has to be added here, or its declarations aren't compared.
    for (const char *folder : {"foundation", "catalogue", "importer", "imports", "statements", "tools", "app"}) {
        QDirIterator it(repoRoot() + u'/' + QString::fromLatin1(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
            for (int i = 0; i < lines.size(); ++i) {
                const QString line = lines[i].trimmed();
                // Skips declarations that are commented out and the definition of the macro
                // itself, which aren't declarations of a string.
                if (line.startsWith(QLatin1String("//")) || line.startsWith(QLatin1String("#define")))
                    continue;
                // Only the first declaration on a line is found, so each one needs a line of its
                // own to be counted.
                const auto m = decl.match(line);
                if (m.hasMatch())
                    places[QLatin1Char('@') + m.captured(1) + u'.' + m.captured(2)]
                        << QStringLiteral("%1:%2").arg(QFileInfo(f.fileName()).fileName()).arg(i + 1);
            }
        }
    }
    // Guards against a scan that finds nothing, through a wrong root or a renamed macro, in which
    // case the loop below would have nothing to compare and would pass.
    EXPECT_GT(places.size(), 400);
    for (auto it = places.begin(); it != places.end(); ++it)
        EXPECT_EQ(it.value().size(), 1) << it.key().toStdString() << " at " << it.value().join(u' ').toStdString();
    // and the registry holds each key once
    QSet<QString> keys;
    for (const TResourceString *rs : RegisteredResourceStrings())
        EXPECT_FALSE(keys.contains(rs->key().toLower())) << rs->key().toStdString();
}

// The installation's English file translates every declared key, keeping the format markers.
TEST(ResourceStringTable, EnglishFileHasEveryKey)
{
    const QHash<QString, QString> en = shippedEnglish();
    ASSERT_FALSE(en.isEmpty());
    for (const TResourceString *rs : RegisteredResourceStrings()) {
        // The lookup is exact, case included, so an entry whose key differs from the declared one
        // only in case counts as missing.
        const auto it = en.constFind(rs->key());
        // An entry holding only spaces counts as missing too. After either failure the loop moves
        // on, because the iterator may be at the end and must not be read below.
        if (it == en.constEnd() || it.value().trimmed().isEmpty()) {
            ADD_FAILURE() << "no English text for " << rs->key().toStdString();
            continue;
        }
        // The arguments are filled in by position, so both texts need the same markers in the same
        // order. "%s of %d" against "%d de %s" fails even though both hold one of each.
        EXPECT_EQ(markers(it.value()), markers(rs->french())) << rs->key().toStdString();
    }
    // and holds no key of a string that does not exist (a misspelt key is never read)
    for (auto it = en.begin(); it != en.end(); ++it) {
        // The check runs the other way here, from the file to the program. Only keys starting with
        // "@" name resource strings; other entries of the file are left alone.
        if (it.key().startsWith(u'@')) {
            EXPECT_TRUE(FindResourceString(it.key())) << it.key().toStdString() << " names no string";
        }
    }
}

// The French texts of the strings the start-up and the grids show.
TEST(ResourceStringTable, FrenchTextsWhereShown)
{
    // Each case refers to the declared string itself, so a renamed or removed declaration stops
    // the test from compiling. comment_short_long is the long text of the field comment_short.
    const struct { const TResourceString &rs; const char *french; } cases[] = {
        {resstr::DataModule::err_ConnectionFailed, "La connexion au serveur PostgreSQL a échoué : %s"},
        {resstr::DataModule::msg_GroupByCaption, "Déplacez un en-tête de colonne ici pour grouper par cette colonne."},
        {resstr::DataModule::btn_Clear, "Effacer"},
        {resstr::DataModule::btn_Today, "Aujourd'hui"},
        {resstr::DataModule::msg_NoDataToDisplay, "(Aucun élément à afficher)"},
        {resstr::DataModule::Err_FileNotFound, "Fichier non trouvé : %s"},
        {resstr::brellPgConnect::Err_PrivateKeyNotFound, "Clé privée \"%s.key\" non trouvée"},
        {resstr::frameSmartList::Err_UnknownTemplate, "Modèle de liste inconnu : %d"},
        {resstr::slh_ventes::qte_long, "Quantité"},
        {resstr::slh_titres::nom_short, "nom"},
        {resstr::slh_beneficiaires::comment_short_long, "Commentaire (court)"},
    };
    // The expected texts hold accented letters, so they are decoded as UTF-8. The comparison uses
    // french(), which makes it independent of the language in force.
    for (const auto &c : cases)
        EXPECT_EQ(c.rs.french(), QString::fromUtf8(c.french)) << c.rs.key().toStdString();
}

// Points the language manager at the repository's language files and puts French back afterwards.
// The language is shared by the whole process, and TearDown runs even when an assertion ends the
// test early, so later tests don't inherit English.
class GridTextsLanguage : public ::testing::Test
{
protected:
    void SetUp() override { LanguageManager().setLanguageFolder(repoRoot() + QStringLiteral("/data/lang")); }
    void TearDown() override { SwitchInterfaceLanguage(QStringLiteral("fr")); }
};

// The grids show the program's texts, and a language switch changes them in grids already open.
TEST_F(GridTextsLanguage, SwitchChangesTheGroupByPrompt)
{
    // This grid is created before any texts are applied and kept through both switches, so it
    // stands for a grid the user already has open.
    grid::TGrid g;
    ApplyGridTexts();
    EXPECT_EQ(g.groupBoxPrompt(), resstr::DataModule::msg_GroupByCaption.french());
    // ApplyGridTexts() isn't called again after this, so the checks below hold only if the switch
    // itself hands the new texts to the grids.
    ASSERT_TRUE(SwitchInterfaceLanguage(QStringLiteral("en")));
    const QString english = shippedEnglish().value(QStringLiteral("@DataModule.msg_GroupByCaption"));
    // Without this, a missing file or key would give an empty expected text, and the comparison
    // would say nothing useful about the switch.
    ASSERT_FALSE(english.isEmpty());
    EXPECT_EQ(g.groupBoxPrompt(), english);
    EXPECT_EQ(grid::CurrentGridTexts().noDataToDisplay,
              shippedEnglish().value(QStringLiteral("@DataModule.msg_NoDataToDisplay")));
    EXPECT_EQ(grid::CurrentGridTexts().dateToday, shippedEnglish().value(QStringLiteral("@DataModule.btn_Today")));
    grid::TGrid later; // a grid made after the switch
    EXPECT_EQ(later.groupBoxPrompt(), english);
    // Switching back shows that the French texts return on the same grid, so the English ones
    // haven't replaced the originals for good.
    ASSERT_TRUE(SwitchInterfaceLanguage(QStringLiteral("fr")));
    EXPECT_EQ(g.groupBoxPrompt(), resstr::DataModule::msg_GroupByCaption.french());
}

// The list frame's customize-columns and export actions carry the images 22 and 65.
TEST(SetupListWindow, ListFrameImages)
{
    // Declared before the frame, so it is destroyed after it and the images outlive the actions
    // that show them.
    TDMGlyphs glyphs;
    DMGlyphs = &glyphs;
    // The frame takes a function that supplies the connection. This one throws, so a constructor
    // that asked for the database would make the test fail.
    TfrmSmartList frame([]() -> pg::PgConnection & { throw std::runtime_error("no connection in this test"); });
    // The global pointer is needed only while the frame is built. It is cleared at once because it
    // points to a local object, and because the last part of the test needs it to be null.
    DMGlyphs = nullptr;
    // Stops the test here if either action wasn't created, since both pointers are used below.
    ASSERT_TRUE(frame.bCustomizeColumns && frame.bExportListToXLS);
    // Copies of an icon share its cache key, so equal keys show that the action carries this very
    // image without comparing pixels.
    EXPECT_EQ(frame.bCustomizeColumns->icon().cacheKey(), glyphs.ilGeneral.at(22).cacheKey());
    EXPECT_EQ(frame.bExportListToXLS->icon().cacheKey(), glyphs.ilGeneral.at(65).cacheKey());
    EXPECT_EQ(frame.bExportListToXLS->text(), resstr::frameSmartList::Menu_ExportToExcel.text());
    // without image lists (tools, tests) the icon files of the same indexes
    QAction a(nullptr), b(nullptr);
    // With DMGlyphs null again, the icon has to come from another source than the image lists. The
    // action b isn't passed in and stays without an icon, which shows that a new action has none
    // of its own.
    SetupListWindow(&a, nullptr);
    EXPECT_FALSE(a.icon().isNull());
    EXPECT_TRUE(b.icon().isNull());
}
