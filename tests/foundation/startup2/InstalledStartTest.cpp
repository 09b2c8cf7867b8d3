// Start-up with the installation's own files (scripts, tarseldemo.zip, translations.csv, Filters)
// copied into a private AppDir: the demonstration offer on an empty database, the translations
// merged at start, and a broken filter file reported at start.
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/Translations.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The literal holds UTF-8 accents, so the tests wrap it in QString::fromUtf8 before comparing it
// with a recorded message.
const char *const Question = "Votre base de données semble vide, voulez-vous importer une base vierge ?";

// Rows each COPY block of a plain dump loads, by table.
QMap<QString, int> copyRowCounts(const QString &dumpFile)
{
    // One pass over the lines with "table" as the state: empty means outside a COPY block,
    // otherwise it names the block being read. A COPY line followed by three data lines and "\."
    // gives a count of 3 for its table.
    QMap<QString, int> counts;
    QFile f(dumpFile);
    // An unreadable dump gives an empty map, which the caller has to refuse: comparing an empty
    // map with an empty map would prove nothing.
    if (!f.open(QIODevice::ReadOnly))
        return counts;
    // The line has to carry a column list and end in "FROM stdin;". The captured name is kept as
    // the dump writes it, with the schema prefix if there is one, because it is later used
    // unchanged in SELECT statements.
    static const QRegularExpression copy(QStringLiteral("^COPY ([\\w.]+) \\(.*\\) FROM stdin;$"));
    QString table;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).remove(QLatin1Char('\r'));
        if (table.isEmpty()) {
            const auto m = copy.match(line);
            if (m.hasMatch()) {
                table = m.captured(1);
                // Adding 0 creates the entry, so a table whose block has no data lines is still
                // listed and compared, with a count of 0.
                counts[table] += 0;
            }
        } else if (line == QLatin1String("\\.")) {
            table.clear();
        } else {
            // One line is one row: the text format of COPY writes a line break inside a value as
            // an escape, never as a real new line.
            ++counts[table];
        }
    }
    return counts;
}

// A zip archive holding one entry, written with libzip.
void writeZip(const QString &zipFile, const char *entry, const QByteArray &content)
{
    int err = 0;
    // ZIP_TRUNCATE discards the entries of an archive already there. The test calls this on the
    // tarseldemo.zip that SetUp copied, and no entry of that one may remain.
    zip_t *z = zip_open(QFile::encodeName(zipFile).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // An ASSERT in a helper returns from the helper alone and needs a void function. The failure
    // is recorded, but the calling test goes on.
    ASSERT_NE(z, nullptr);
    // libzip reads the buffer at zip_close, before content goes.
    zip_source_t *src = zip_source_buffer(z, content.constData(), zip_uint64_t(content.size()), 0);
    ASSERT_NE(src, nullptr);
    ASSERT_GE(zip_file_add(z, entry, src, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(z), 0);
}

class InstalledStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        const QDir bin(QCoreApplication::applicationDirPath());
        // Without the installed files there is nothing to start from, so the test is skipped
        // instead of failing.
        if (!bin.exists("upgradedb-tarsel.sql") || !bin.exists("tarseldemo.zip") || !bin.exists("translations.csv"))
            GTEST_SKIP() << "installation files not beside the executable";
        ASSERT_TRUE(appDir.isValid());
        // A private copy: the start extracts "backup.sql" beside the scripts.
        QStringList files = bin.entryList({"*.sql"}, QDir::Files);
        // A dump left beside the executable must not be copied: one test takes the presence of
        // "backup.sql" in appDir as proof of an extraction, another its absence as proof that none
        // took place.
        files.removeAll("backup.sql");
        files << "tarseldemo.zip" << "translations.csv";
        for (const QString &f : files)
            ASSERT_TRUE(QFile::copy(bin.filePath(f), appDir.filePath(f))) << f.toStdString();
        // The folder has to exist before the copies below, since QFile::copy does not create it.
        ASSERT_TRUE(QDir().mkpath(appDir.filePath("Filters")));
        for (const QString &f : QDir(bin.filePath("Filters")).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(bin.filePath("Filters/" + f), appDir.filePath("Filters/" + f)));
        // A file that cannot be parsed gives -1, which no row count can equal, so the comparisons
        // with csvRows then fail instead of passing by accident.
        csvRows = bin.exists("translations.csv") ? csvRowCount(bin.filePath("translations.csv")) : 0;
        ResetProgramGlobals();
    }
    void TearDown() override
    {
        // The program's modules go first, then the test's own connection, and the database last,
        // when its users are gone. googletest also calls TearDown after a skipped or failed SetUp.
        // The two pointers may then be null, and resetting them does nothing.
        FreeStartupModules();
        ForgetTranslationsCache();
        admin.reset();
        db.reset();
        ResetProgramGlobals();
    }

    static int csvRowCount(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        QList<TTranslationRow> rows;
        QString error;
        // A header-only file is valid and gives 0; -1 is kept for a file that cannot be opened or
        // is refused by the parser.
        return ParseTranslationsCsv(f.readAll(), rows, error) ? int(rows.size()) : -1;
    }
    void makeDatabase(bool withSchema)
    {
        // Without the schema the start finds an empty database and makes its offer; with it there
        // is no offer. This has to run before start(), which takes its connection arguments from
        // db.
        db = std::make_unique<testdb::TestDatabase>(withSchema);
        pg::PgSettings s = pg::PgSettings::fromConninfo(db->conninfo());
        // The search path lets the tests write plain names such as "titres"; a table in public is
        // found after those in tarsel.
        s.searchPath = "tarsel,public";
        // A connection apart from the program's own: it still works after FreeStartupModules, and
        // it sees what the start has committed, not what it left in an open transaction.
        admin = std::make_unique<pg::PgConnection>(s);
        admin->open();
    }
    // One start of the program block (no event loop); the modules are freed afterwards.
    TStartupResult start()
    {
        // Globals and cached translations are cleared first, so that a second start in the same
        // test begins like a new process. AppDir is set after the reset and so keeps its value.
        ResetProgramGlobals();
        ForgetTranslationsCache();
        AppDir = appDir.path() + "/";
        TStartupOptions o;
        o.arguments = {"db=" + db->name(), "srv=" + db->host(), "port=" + QString::number(db->port()),
                       "user=" + db->user()};
        return RunStartup(o);
    }
    int count(const QString &table)
    {
        // A table name cannot be a bound parameter, so it is joined into the SQL. Pass only names
        // fixed in the tests or read from the dump.
        return admin->selectValue("SELECT count(*) FROM " + table).toInt();
    }
    bool tableExists(const QString &table)
    {
        // to_regclass gives NULL for an unknown name where a plain SELECT would raise an error, so
        // a missing table is a false and not an exception.
        return admin->selectValue("SELECT to_regclass(:t) IS NOT NULL", {{"t", table}}).toBool();
    }
    QMap<QString, int> counts(const QStringList &tables)
    {
        QMap<QString, int> c;
        for (const QString &t : tables)
            c[t] = count(t);
        return c;
    }

    // Row counts of the tables in a database holding only the installed schema.
    QMap<QString, int> emptySchemaCounts(const QStringList &tables)
    {
        // A second database is used because the one under test already holds the restored rows by
        // now, and the two sources could no longer be told apart.
        testdb::TestDatabase empty(true);
        pg::PgSettings s = pg::PgSettings::fromConninfo(empty.conninfo());
        s.searchPath = "tarsel,public";
        pg::PgConnection c(s);
        c.open();
        QMap<QString, int> n;
        for (const QString &t : tables)
            n[t] = c.selectValue("SELECT count(*) FROM " + t).toInt();
        return n;
    }

    // QTemporaryDir deletes the folder when the fixture is destroyed, which is after TearDown has
    // freed the modules.
    QTemporaryDir appDir;
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<pg::PgConnection> admin;
    int csvRows = 0;
};

TEST_F(InstalledStart, DemonstrationAcceptedIsRestoredAndASecondStartChangesNothing)
{
    makeDatabase(false);
    QMap<QString, int> expected;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ui::ScopedRecordingMessages msgs;
        // The same answer is prepared for both runs. In the second it must stay unused, as no
        // question may appear.
        msgs.rec.answers = {ui::mrYes};
        const TStartupResult r = start();
        if (run == 0) {
            // An ASSERT, because shown[0] is read next. The size also proves that the restore
            // itself reported nothing.
            ASSERT_EQ(msgs.rec.shown.size(), 1) << msgs.rec.texts().join("|").toStdString();
            EXPECT_EQ(msgs.rec.shown[0].text, QString::fromUtf8(Question));
            EXPECT_EQ(msgs.rec.shown[0].type, ui::MsgType::Confirmation);
            ASSERT_TRUE(QFile::exists(appDir.filePath("backup.sql"))) << "the extracted dump stays in AppDir";
            expected = copyRowCounts(appDir.filePath("backup.sql"));
            ASSERT_FALSE(expected.isEmpty());
            // On top of the reference rows the empty schema already holds (the default currency...).
            const QMap<QString, int> seeded = emptySchemaCounts(expected.keys());
            // The figures of the demonstration label.
            EXPECT_EQ(expected.value("titres"), 40);
            EXPECT_EQ(expected.value("supports"), 12);
            EXPECT_EQ(expected.value("ventes"), 1105);
            // For a table with one seeded row and a dump block of one row, 2 is expected. The sums
            // are made once, in run 0, and used again in run 1, so any row added by the second
            // start shows up.
            for (auto it = expected.begin(); it != expected.end(); ++it)
                *it += seeded.value(it.key());
        } else {
            EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join("|").toStdString()
                                                  << ": no offer once the database holds the schema";
        }
        EXPECT_FALSE(r.startAborted);
        EXPECT_TRUE(r.mainWindowCreated);
        FreeStartupModules();
        EXPECT_EQ(counts(expected.keys()), expected) << "every table holds the rows the dump loads";
        EXPECT_EQ(admin->selectValue("SELECT lastversiondbupdate FROM config").toString(), ProgramVersion);
        EXPECT_EQ(admin->selectValue("SELECT prefixbackup FROM config").toString(), "Mirabelle");
        EXPECT_EQ(count("config"), 1);
        EXPECT_EQ(count("translations"), csvRows) << "translations.csv merged once, not again";
    }
    // The sequences follow the restored rows: a new title does not collide with the demonstration's.
    EXPECT_GT(admin->selectValue("SELECT nextval(pg_get_serial_sequence('titres', 'idtitre'))").toInt(),
              admin->selectValue("SELECT max(idtitre) FROM titres").toInt());
}

TEST_F(InstalledStart, DemonstrationDeclinedInstallsTheEmptySchema)
{
    makeDatabase(false);
    ui::ScopedRecordingMessages msgs;
    msgs.rec.answers = {ui::mrNo};
    const TStartupResult r = start();
    EXPECT_EQ(msgs.rec.texts(), QStringList{QString::fromUtf8(Question)});
    EXPECT_TRUE(r.mainWindowCreated);
    // The statements' lookups see the merged file at once.
    EXPECT_EQ(TranslateToken("lo", "Statement", "Royalty statement"), QString::fromUtf8("Décompte de redevances"));
    EXPECT_EQ(TranslateToken("en", "Statement", "Project "), "Project ");
    // This token is not in the file: the lookup returns its default and inserts it as a new row.
    // That explains the csvRows + 1 below; the row is then deleted so that the later count is
    // csvRows again.
    EXPECT_EQ(TranslateToken("en", "Statement", "_DT_PHYSIQUE"), "PHYSIQUE");
    FreeStartupModules();
    EXPECT_EQ(count("translations"), csvRows + 1);
    admin->exec("DELETE FROM translations WHERE token='_DT_PHYSIQUE'");
    EXPECT_FALSE(QFile::exists(appDir.filePath("backup.sql")));
    EXPECT_TRUE(tableExists("baseprix")) << "its reference rows come with the schema";
    for (const char *t : {"castings", "titres", "supports", "ventes", "codes", "public.labels"}) {
        ASSERT_TRUE(tableExists(t)) << t;
        EXPECT_EQ(count(t), 0) << t;
    }
    EXPECT_EQ(admin->selectValue("SELECT lastversiondbupdate FROM config").toString(), ProgramVersion);
    EXPECT_EQ(count("translations"), csvRows);
    EXPECT_EQ(admin->selectValue("SELECT translation FROM translations WHERE language='lo' AND "
                                 "context='Statement' AND token='Royalty statement'")
                  .toString(),
              QString::fromUtf8("Décompte de redevances"));
}

// A dump of our own: owner lines in both cases are blanked (the role does not exist), a failing
// statement is reported with its SQL and the next one still runs.
TEST_F(InstalledStart, RestoreBlanksOwnerLinesAndGoesOnAfterAFailingStatement)
{
    makeDatabase(false);
    writeZip(appDir.filePath("tarseldemo.zip"), "backup.sql",
             "CREATE TABLE public.demo_t (id int);\n"
             "ALTER TABLE public.demo_t OWNER TO no_such_role_here;\n"
             "alter table public.demo_t owner to no_such_role_here;\n"
             "INSERT INTO public.no_such_table VALUES (1);\n"
             "INSERT INTO public.demo_t VALUES (1), (2);\n");
    ui::ScopedRecordingMessages msgs;
    msgs.rec.answers = {ui::mrYes};
    const TStartupResult r = start();
    // The offer and one error. Had an owner line reached the server, its unknown role would have
    // raised a further message.
    ASSERT_EQ(msgs.rec.shown.size(), 2) << msgs.rec.texts().join("|").toStdString();
    EXPECT_EQ(msgs.rec.shown[0].text, QString::fromUtf8(Question));
    EXPECT_TRUE(msgs.rec.shown[1].text.contains("no_such_table")) << msgs.rec.shown[1].text.toStdString();
    EXPECT_TRUE(msgs.rec.shown[1].text.contains("\r\nINSERT INTO public.no_such_table"))
        << "the failing SQL follows the error";
    EXPECT_TRUE(r.mainWindowCreated);
    FreeStartupModules();
    EXPECT_EQ(count("public.demo_t"), 2);
    EXPECT_EQ(admin->selectValue("SELECT tableowner FROM pg_tables WHERE tablename='demo_t'").toString(),
              db->user());
    EXPECT_TRUE(tableExists("castings")) << "the scripts then install the schema";
}

TEST_F(InstalledStart, MissingDemonstrationArchiveEndsTheRoutineButTheProgramGoesOn)
{
    makeDatabase(false);
    // Removed from the private copy, so the answer Yes leads to an archive that is not there.
    ASSERT_TRUE(QFile::remove(appDir.filePath("tarseldemo.zip")));
    ui::ScopedRecordingMessages msgs;
    msgs.rec.answers = {ui::mrYes};
    const TStartupResult r = start();
    ASSERT_EQ(msgs.rec.shown.size(), 2) << msgs.rec.texts().join("|").toStdString();
    EXPECT_EQ(msgs.rec.shown[0].text, QString::fromUtf8(Question));
    EXPECT_EQ(msgs.rec.shown[1].type, ui::MsgType::Error);
    EXPECT_TRUE(msgs.rec.shown[1].text.contains("tarseldemo.zip")) << msgs.rec.shown[1].text.toStdString();
    EXPECT_FALSE(r.startAborted);
    EXPECT_TRUE(r.mainWindowCreated) << "an error outside the guarded steps does not mark the start as failed";
    FreeStartupModules();
    EXPECT_FALSE(tableExists("castings")) << "the routine ended before the scripts";
}

TEST_F(InstalledStart, BrokenFilterFileIsReportedAsConfigurationError)
{
    // With the schema in place no offer is made, so the filter error is the one message expected
    // and no answer is prepared.
    makeDatabase(true);
    // The "zz" prefix sorts the file behind the shipped ones, which the count of listed filters
    // below relies on.
    QFile broken(appDir.filePath("Filters/zz-cassé.tarselsalesfilter"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<tarselsalesfilter><filter name=\"Cassé\"");
    broken.close();
    ui::ScopedRecordingMessages msgs;
    const TStartupResult r = start();
    ASSERT_EQ(msgs.rec.shown.size(), 1) << msgs.rec.texts().join("|").toStdString();
    EXPECT_TRUE(msgs.rec.shown[0].text.startsWith("Configuration: ")) << msgs.rec.shown[0].text.toStdString();
    EXPECT_TRUE(msgs.rec.shown[0].text.contains("zz-cassé.tarselsalesfilter"));
    EXPECT_TRUE(r.mainWindowCreated);
    ASSERT_NE(DM, nullptr);
    // The pattern also matches the broken file, hence the minus one: with four matching files,
    // three filters are expected in the list.
    const int shipped = int(QDir(appDir.filePath("Filters")).entryList({"*.tarselsalesfilter*"}, QDir::Files).size());
    EXPECT_EQ(DM->vtFiltres.size(), shipped - 1) << "the filters read before the broken one stay listed";
    EXPECT_EQ(count("translations"), csvRows) << "the translations are merged before the filters are read";
}

} // namespace
