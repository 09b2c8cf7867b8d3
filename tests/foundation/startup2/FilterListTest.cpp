// The import filter list: the shared "Filters" folder beside the executable and the user's own
// folder named by the setting UserKeyPrefix + ".userdir", read on a real database's settings.
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/Settings.h"
#include "platform/pg/PgConnection.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Puts one or more filter elements under the root element. The declared encoding matches the UTF-8
// bytes that write() stores.
QString filterXml(const QString &filters)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tarselsalesfilter>\n" + filters + "\n</tarselsalesfilter>\n";
}

// Builds the data module directly, without RunStartup, so the globals that the list depends on are
// set by hand. The tests add files or settings to the shared set made in SetUp and then call
// RefreshFilterList().
class FilterList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        ASSERT_TRUE(app.isValid() && user.isValid());
        ResetProgramGlobals();
        PgSchema = "tarsel,public";
        // A fixed prefix makes the setting's name predictable: 00000000DEADBEEF.postgres.userdir.
        UserKeyPrefix = "00000000DEADBEEF.postgres";
        db = std::make_unique<testdb::TestDatabase>();
        pg::PgSettings s = pg::PgSettings::fromConninfo(db->conninfo());
        // Lets statements name the settings table without its schema. It is put into the settings
        // before the connection opens.
        s.searchPath = PgSchema;
        DM = new TDM();
        DM->PgConnection1->setSettings(s);
        DM->PgConnection1->open();
        AppDir = app.path() + "/";
        // Both paths end with a separator because write() simply joins folder and file name.
        shared = app.path() + "/Filters/";
        own = user.path() + "/Filters/";
        ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(own));

        // Six of the entries below are expected in the list: alpha, beta, modele0, modelex, deux
        // and gamma.
        write(shared, "alpha.tarselsalesfilter", R"(<filter name="Alpha" type="xls" comment="partagé"/>)");
        write(shared, "beta.tarselsalesfilter", R"(<filter name="Beta" type="csv"/>)");
        write(shared, "modele1.tarselsalesfilter", R"(<filter name="Modèle un" istemplate="1"/>)");
        write(shared, "modele2.tarselsalesfilter", R"(<filter name="Modèle deux" istemplate="2"/>)");
        // An istemplate of 0, or one that is not a number as in the next file, does not make a
        // template, so both are listed.
        write(shared, "modele0.tarselsalesfilter", R"(<filter name="Modèle zéro" istemplate="0"/>)");
        write(shared, "modelex.tarselsalesfilter", R"(<filter name="Modèle abc" istemplate="abc"/>)");
        // Several accepted elements: one row, the last one's values over the first one's.
        write(shared, "deux.tarselsalesfilter",
              R"(<filter name="Deux A" type="txt" comment="premier"/><filter name="Deux B"/>)");
        // A filter without a name and a name on another element: neither is accepted, so the file
        // gives no row.
        write(shared, "sansnom.tarselsalesfilter", R"(<filter type="xls"/><zone name="Pas un filtre"/>)");
        // Text after the extension is allowed, so this file is listed, unlike notes.txt.
        write(shared, "gamma.tarselsalesfilter.old", R"(<filter name="Gamma ancien"/>)");
        write(shared, "notes.txt", R"(<filter name="Pas listé"/>)");
        // A folder whose name matches the pattern must not be read as a filter file.
        ASSERT_TRUE(QDir().mkpath(shared + "dossier.tarselsalesfilter"));
    }
    // The module goes before the database it is connected to. Clearing the pointer keeps later
    // code from using freed memory, and deleting null is harmless if SetUp stopped early.
    void TearDown() override
    {
        delete DM;
        DM = nullptr;
        db.reset();
        ResetProgramGlobals();
    }
    static void write(const QString &folder, const QString &name, const QString &filters)
    {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(filterXml(filters).toUtf8());
    }
    // Stores the bytes unchanged, for files that are malformed or not in UTF-8.
    static void writeRaw(const QString &folder, const QString &name, const QByteArray &bytes)
    {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Keeps the list's own order, so comparing the result also checks the sorting.
    QStringList names() const
    {
        QStringList n;
        for (const TFilterRow &r : DM->vtFiltres)
            n << r.Name;
        return n;
    }
    // Finds a row by its file name without the folder, or returns null. The pointer leads into
    // DM->vtFiltres, so look it up again after each RefreshFilterList().
    const TFilterRow *row(const QString &canonical) const
    {
        for (const TFilterRow &r : DM->vtFiltres)
            if (r.canonicalname == canonical)
                return &r;
        return nullptr;
    }

    QTemporaryDir app, user;
    QString shared, own;
    std::unique_ptr<testdb::TestDatabase> db;
};

TEST_F(FilterList, SharedFolderOnly)
{
    DM->RefreshFilterList();
    // Rows are sorted by displayed name and not by file name: "Modèle abc" comes before "Modèle
    // zéro", although modele0 precedes modelex on disk.
    EXPECT_EQ(names(), (QStringList{"Alpha", "Beta", "Deux B", "Gamma ancien", "Modèle abc", "Modèle zéro"}))
        << "templates (istemplate 1 or more), elements without a name and other files are left out";
    const TFilterRow *deux = row("deux.tarselsalesfilter");
    // The check stops the test before a null pointer would be read.
    ASSERT_NE(deux, nullptr);
    EXPECT_EQ(deux->Type, "txt") << "the last element has no type: the first one's stays";
    EXPECT_EQ(deux->comment, "premier");
    const TFilterRow *alpha = row("alpha.tarselsalesfilter");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->Filename, shared + "alpha.tarselsalesfilter");
    EXPECT_EQ(alpha->Type, "xls");
    EXPECT_EQ(alpha->comment, "partagé");
    for (const TFilterRow &r : DM->vtFiltres)
        EXPECT_FALSE(r.overloaded) << r.Name.toStdString();
}

TEST_F(FilterList, UserFolderReplacesTheSharedFileOfTheSameName)
{
    // Gives a name and nothing else, to show which values are carried over from the shared file.
    write(own, "alpha.tarselsalesfilter", R"(<filter name="Alpha perso"/>)");
    write(own, "perso.tarselsalesfilter", R"(<filter name="Perso" type="txt" comment="à moi"/>)");
    // A template of the user does not hide the shared filter of the same name.
    write(own, "modele0.tarselsalesfilter", R"(<filter name="Modèle zéro perso" istemplate="1"/>)");
    SetSetting(UserKeyPrefix + ".userdir", user.path()); // no trailing separator
    DM->RefreshFilterList();
    // Six shared rows and one new one make seven; Alpha is replaced in place and not added.
    EXPECT_EQ(names(),
              (QStringList{"Alpha perso", "Beta", "Deux B", "Gamma ancien", "Modèle abc", "Modèle zéro", "Perso"}));
    const TFilterRow *alpha = row("alpha.tarselsalesfilter");
    ASSERT_NE(alpha, nullptr);
    EXPECT_TRUE(alpha->overloaded);
    EXPECT_EQ(alpha->Filename, own + "alpha.tarselsalesfilter");
    EXPECT_EQ(alpha->Type, "xls") << "attributes the user's file lacks keep the shared values";
    EXPECT_EQ(alpha->comment, "partagé");
    const TFilterRow *perso = row("perso.tarselsalesfilter");
    ASSERT_NE(perso, nullptr);
    // The flag marks rows that come from the user's folder, even when no shared file was replaced.
    EXPECT_TRUE(perso->overloaded);
    EXPECT_EQ(perso->comment, "à moi");
    const TFilterRow *modele = row("modele0.tarselsalesfilter");
    ASSERT_NE(modele, nullptr);
    EXPECT_FALSE(modele->overloaded);
    EXPECT_EQ(modele->Filename, shared + "modele0.tarselsalesfilter");

    // Read again: the same list, not doubled.
    DM->RefreshFilterList();
    EXPECT_EQ(DM->vtFiltres.size(), 7);
}

TEST_F(FilterList, UserFolderSettingVariants)
{
    write(own, "perso.tarselsalesfilter", R"(<filter name="Perso"/>)");
    const std::pair<QString, bool> cases[] = {
        {user.path() + "/", true},              // with a trailing separator
        {user.path() + "/nowhere", false},      // a folder without "Filters"
        {app.path() + "/Filters", false},       // "Filters/Filters" does not exist
    };
    // The list is rebuilt in each round, so a row from an earlier value must disappear again: 7
    // rows when the user's folder is found, otherwise the 6 shared ones.
    for (const auto &[value, listed] : cases) {
        SetSetting(UserKeyPrefix + ".userdir", value);
        DM->RefreshFilterList();
        EXPECT_EQ(row("perso.tarselsalesfilter") != nullptr, listed) << value.toStdString();
        EXPECT_EQ(DM->vtFiltres.size(), listed ? 7 : 6) << value.toStdString();
    }
    // The setting of another workstation is not this one's.
    SetSetting(UserKeyPrefix + ".userdir", QString());
    // Same user name but another leading number, so the full prefix has to match.
    SetSetting("0000000000000001.postgres.userdir", user.path());
    DM->RefreshFilterList();
    EXPECT_EQ(row("perso.tarselsalesfilter"), nullptr);
}

// The list reads a filter declared in a Windows code page as the filter loader does, not as mojibake.
TEST_F(FilterList, NameInADeclaredWindowsCodePage)
{
    // In windows-1252 the byte E9 is é and 80 is the euro sign, which ISO-8859-1 does not have
    // there, so the second byte tells the two code pages apart. The literal is split after \xE9
    // because the following letters c and e are hexadecimal digits and would be read as part of
    // the escape.
    writeRaw(shared, "releve.tarselsalesfilter",
             "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<tarselsalesfilter>\n"
             "<filter name=\"Relev\xE9 \x80\" comment=\"d\xE9" "cembre\"/>\n</tarselsalesfilter>\n");
    DM->RefreshFilterList();
    const TFilterRow *releve = row("releve.tarselsalesfilter");
    ASSERT_NE(releve, nullptr);
    EXPECT_EQ(releve->Name, u"Relevé €"_qs);
    EXPECT_EQ(releve->comment, u"décembre"_qs);
}

TEST_F(FilterList, MalformedFileStopsTheListThereAndIsReported)
{
    // The text ends inside a tag. In name order the file falls after beta and before deux.
    writeRaw(shared, "cassé.tarselsalesfilter", "<tarselsalesfilter><filter name=\"Cassé\"");
    write(own, "perso.tarselsalesfilter", R"(<filter name="Perso"/>)");
    SetSetting(UserKeyPrefix + ".userdir", user.path());
    // Caught by hand to check that the message names the broken file.
    try {
        DM->RefreshFilterList();
        FAIL() << "a malformed filter file is an error";
    } catch (const EDataModuleError &e) {
        EXPECT_TRUE(e.message().contains("cassé.tarselsalesfilter")) << e.message().toStdString();
    }
    // Files are read in name order: those before the broken one stay listed, sorted; the rest is not read.
    EXPECT_EQ(names(), (QStringList{"Alpha", "Beta"}));
    // The shared folder is read first, so the error there keeps the user's folder from being read
    // at all.
    EXPECT_EQ(row("perso.tarselsalesfilter"), nullptr);
}

TEST_F(FilterList, InstalledFiltersAreListed)
{
    // Replaces the temporary folder with the one that holds the executable and its installed
    // filters.
    AppDir = QCoreApplication::applicationDirPath() + "/";
    DM->RefreshFilterList();
    // The trailing star also takes names with text after the extension, as the list itself does.
    const QStringList files = QDir(AppDir + "Filters").entryList({"*.tarselsalesfilter*"}, QDir::Files);
    // Without this, an empty folder would pass the next check with 0 equal to 0.
    ASSERT_FALSE(files.isEmpty());
    EXPECT_EQ(DM->vtFiltres.size(), files.size()) << "every shipped filter has a name and is not a template";
    for (const TFilterRow &r : DM->vtFiltres)
        EXPECT_FALSE(r.Name.isEmpty());
}

} // namespace
