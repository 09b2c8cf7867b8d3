// The schema the server scripts install: installation, idempotence, code and amount helpers, the
// audit trail, the directory link trigger and the demonstration database.
#include "tests/sql/SchemaInstall.h"
#include "tests/support/TestDb.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

using namespace schemainstall;

namespace {

// The second argument is the pg_dump option that picks a part, such as --schema-only; the result
// is compared as text, so equal dumps mean an equal schema or equal data.
QString dump(const testdb::TestDatabase &db, const QString &what) { return testdb::pgDump(db, what); }

// One connection set up as start-up leaves it, so unqualified names in the tests resolve in tarsel
// first, then in public. Declare it after its TestDatabase: locals are destroyed in reverse order,
// so the connection closes before the database object goes away.
struct Session
{
    // conn is built before the body runs, so prepareSession has an open connection; if it throws,
    // the finished member is still destroyed and the connection closed.
    explicit Session(const testdb::TestDatabase &db) : conn(db.conninfo()) { prepareSession(conn.get()); }
    // The namespace must be written out here: inside the class the plain name finds this
    // one-argument member and hides the free function. A failing statement throws and so fails the
    // test.
    void exec(const QString &sql) { schemainstall::exec(conn.get(), sql); }
    // NULL, an empty text and no row at all come back as the same empty string. Queries that must
    // tell them apart ask for IS NULL or coalesce to a visible word.
    QString value(const QString &sql) { return schemainstall::value(conn.get(), sql); }
    Conn conn;
};

// Gives the demonstration dump unpacked in memory. It throws when the archive cannot be opened and
// when backup.sql is missing, empty or not read in full, so a caller never loads half a dump.
QByteArray demoDump()
{
    // The archive is looked for beside the test executable, so the working directory does not
    // matter.
    const QString zipPath = QCoreApplication::applicationDirPath() + QStringLiteral("/tarseldemo.zip");
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &err);
    if (!z)
        throw std::runtime_error("cannot open " + zipPath.toStdString());
    zip_stat_t st;
    QByteArray data;
    // zip_stat gives the unpacked size, which lets the buffer be sized once and the whole entry be
    // read with one call.
    if (zip_stat(z, "backup.sql", 0, &st) == 0) {
        zip_file_t *f = zip_fopen(z, "backup.sql", 0);
        data.resize(qsizetype(st.size));
        // An entry that cannot be opened is given the count -1, which can equal no size, so it
        // falls into the same failure branch as a short read.
        const zip_int64_t n = f ? zip_fread(f, data.data(), st.size) : -1;
        if (f)
            zip_fclose(f);
        // Clearing the buffer turns a partial read into the empty case tested below, so one
        // exception covers a missing entry, a failed open, a short read and an entry of zero
        // bytes.
        if (n != zip_int64_t(st.size))
            data.clear();
    }
    // The archive is closed before the emptiness test, so it is released on the throwing path as
    // well.
    zip_close(z);
    if (data.isEmpty())
        throw std::runtime_error("no backup.sql in " + zipPath.toStdString());
    return data;
}

} // namespace

// ------------------------------------------------------------------ installation

TEST(SchemaInstall, TemplateHoldsTablesFunctionsAndReferenceRows)
{
    TARSEL_REQUIRE_DB();
    // Without an argument the database comes with the schema already in place; this test runs no
    // script itself and checks what the template holds.
    testdb::TestDatabase db;
    Session s(db);
    // to_regclass gives NULL for an unknown relation instead of raising an error, so the loop goes
    // on after a missing table and reports each one by name. The tarsel prefix keeps a table of
    // the same name in public from passing.
    for (const char *t : {"config", "settings", "translations", "permissions", "bulkdata", "listtemplates",
                          "ltfields", "societes", "rules", "tasks", "pays", "groupesdepays", "paysingdp",
                          "typessupports", "categoriessupports", "categoriesprix", "typesdistributeurs",
                          "distributeurs", "baseprix", "naturescontrats", "genresmusicaux", "currencyrates",
                          "corresppays", "projets", "titres", "supports", "titresupport", "coffrets",
                          "lienssupportscategories", "codes", "ventesprojets", "tags", "taglinks", "cpubs",
                          "pubssupp", "pubstitles", "contrats", "titrecontrat", "castings", "liencontratbenef",
                          "lienscontratscategories", "equivalences", "provisions", "paliers", "canauxvente",
                          "artists", "beneficiaires", "benefcontrats", "mvtsfin", "imports", "ventes",
                          "calculations", "tmprun", "tmplistebenefs", "tmpbenef", "tmpctr", "tmpven",
                          "tmpprojets", "tmpprovisions", "tmperrors", "debug"})
        EXPECT_EQ(s.value(QStringLiteral("SELECT to_regclass('tarsel.%1') IS NOT NULL").arg(QLatin1String(t))),
                  QStringLiteral("t")) << t;
    // These live outside the product schema, so each name carries its own schema instead of the
    // fixed tarsel prefix.
    for (const char *t : {"public.annuaire", "public.liensbenefsannuaire", "public.labels", "audit.tableslist",
                          "audit.logged_actions"})
        EXPECT_EQ(s.value(QStringLiteral("SELECT to_regclass('%1') IS NOT NULL").arg(QLatin1String(t))),
                  QStringLiteral("t")) << t;
    // to_regprocedure matches the argument types as well as the name, which is why arrondis
    // appears twice: the double and the numeric form are separate functions, and losing one would
    // not be noticed through the other.
    for (const char *f : {"tarsel.upgradedb()", "tarsel.upgradedb_annuaire()", "tarsel.addaudittrailsupport()",
                          "audit.audit_table(regclass)", "tarsel.fixsequence(text)", "public.shortcode(text)",
                          "public.onlyascii(text)", "public.arrondis(double precision)", "public.arrondis(numeric)",
                          "public.unaccent(text)", "public.hstore(text,text)"})
        EXPECT_EQ(s.value(QStringLiteral("SELECT to_regprocedure('%1') IS NOT NULL").arg(QLatin1String(f))),
                  QStringLiteral("t")) << f;
    // installSchema reads config with LIMIT 1, so a second row would make its choice of statement
    // file depend on row order.
    EXPECT_EQ(s.value(QStringLiteral("SELECT count(*) FROM config")), QStringLiteral("1"));
    // This value is a file name: installSchema appends it to the script folder and runs it. It is
    // also the fallback used there when the column is empty.
    EXPECT_EQ(s.value(QStringLiteral("SELECT statementsversion FROM config")), QStringLiteral("decomptes-1.0.sql"));
    // The ORDER BY inside string_agg makes the joined text independent of the order in which rows
    // are stored, so it can be compared as a whole.
    EXPECT_EQ(s.value(QStringLiteral("SELECT string_agg(maintable, ',' ORDER BY maintable) FROM listtemplates WHERE name='default'")),
              QStringLiteral("artists,beneficiaires,contrats,projets,public.annuaire,supports,titres,ventes"));
    // each default template lists its key field
    EXPECT_EQ(s.value(QStringLiteral(
                  "SELECT count(*) FROM listtemplates l WHERE name='default' AND NOT EXISTS (SELECT 1 FROM ltfields f "
                  "WHERE f.idlisttemplate=l.idlisttemplate AND f.fieldname IN ('idtitre','idvente','idsupport','idad',"
                  "'idprojet','idcontrat','idbeneficiaire','idannuaire'))")),
              QStringLiteral("0"));
    EXPECT_EQ(s.value(QStringLiteral("SELECT libelle FROM baseprix WHERE idbaseprix=4")), QStringLiteral("Montant fixe par unité"));
    EXPECT_EQ(s.value(QStringLiteral("SELECT idpays FROM pays WHERE code2l='FR'")), QStringLiteral("1"));
    // Country keys stay below 10000 and group keys start at 10000, so the two ranges cannot meet
    // and a bare number tells which kind it is.
    EXPECT_EQ(s.value(QStringLiteral("SELECT max(idpays) < 10000 AND (SELECT min(idgroupedepays) FROM groupesdepays) >= 10000 FROM pays")),
              QStringLiteral("t"));
    // a new country group takes a key of the group range
    EXPECT_EQ(s.value(QStringLiteral("INSERT INTO groupesdepays (nom) VALUES ('x') RETURNING idgroupedepays >= 10000")),
              QStringLiteral("t"));
}

// Installs twice and compares full dumps taken after each run, so a repeated insert or an altered
// definition shows as a text difference.
TEST(SchemaInstall, SecondRunOnAnInstalledDatabaseChangesNothing)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db(false); // an empty database: the upgrade functions create everything
    {
        // The block closes this connection before the dumps. The second run then opens a new one,
        // so session values set with set_config here are not carried over to it.
        Session s(db);
        installSchema(s.conn.get());
    }
    const QString schema1 = dump(db, QStringLiteral("--schema-only"));
    const QString data1 = dump(db, QStringLiteral("--data-only"));
    // Guards the comparisons below: two dumps that were both empty, or lacked the product tables,
    // would be equal too and prove nothing. ASSERT stops the test here.
    ASSERT_TRUE(schema1.contains(QLatin1String("CREATE TABLE tarsel.ventes")));
    {
        Session s(db);
        installSchema(s.conn.get());
    }
    EXPECT_EQ(dump(db, QStringLiteral("--schema-only")), schema1);
    EXPECT_EQ(dump(db, QStringLiteral("--data-only")), data1);
}

// Breaks one script in a private copy of the folder and checks that the error names that file. The
// scripts and calls that come before it in start-up order have to succeed first.
TEST(SchemaInstall, FailingScriptIsReportedByName)
{
    TARSEL_REQUIRE_DB();
    // The copies live in a temporary folder removed with this object, so the real scripts are not
    // touched by the append below.
    QTemporaryDir dir;
    for (const QString &f : QDir(sqlDir()).entryList({QStringLiteral("*.sql")}))
        QFile::copy(sqlDir() + f, dir.filePath(f));
    // This name must be one that installSchema runs; a broken file it never opens would leave the
    // installation succeeding and the test failing.
    QFile broken(dir.filePath(QStringLiteral("upgradedb-annuaire.sql")));
    ASSERT_TRUE(broken.open(QIODevice::Append));
    broken.write("\nCREATE TABLE (;\n");
    // Closing writes out the buffered text; installSchema opens the file by its path and would
    // otherwise read it without the broken statement.
    broken.close();
    testdb::TestDatabase db(false);
    Session s(db);
    try {
        // installSchema joins folder and file name without a separator, so the final slash has to
        // be supplied here.
        installSchema(s.conn.get(), dir.path() + QStringLiteral("/"));
        // Reached when nothing was thrown; without it an installation that swallowed the error
        // would pass.
        FAIL() << "a broken script was installed";
    } catch (const std::runtime_error &e) {
        // runFile puts the bare file name in front of the server's message. Just the prefix is
        // compared, since the rest is the server's wording. The check also shows that the ROLLBACK
        // in installSchema does not replace the first error.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QLatin1String("upgradedb-annuaire.sql: "))) << e.what();
    }
}

// Row copies take new keys from pg_get_serial_sequence; other code names some sequences.
TEST(SchemaInstall, KeysComeFromSequencesOwnedByTheirColumns)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db;
    Session s(db);
    // A null sequence means that the column must own some sequence but its name is free. The
    // others are pinned, and several cannot be derived from the table: artists uses
    // tarsel.ad_id_seq and projets uses tarsel.albums_id_seq.
    const struct { const char *table, *column, *sequence; } keys[] = {
        {"contrats", "idcontrat", "tarsel.contrats_id_seq"},
        {"equivalences", "idequivalence", nullptr},
        {"paliers", "idpalier", "tarsel.paliers_idpalier_seq"},
        {"canauxvente", "idcanalvente", "tarsel.canauxvente_id_seq"},
        {"lienscontratscategories", "id", "tarsel.lienscontratscategories_id_seq"},
        {"liencontratbenef", "idliencontratbenef", "tarsel.liencontratbenef_idliencontratbenef_seq"},
        {"ventes", "idvente", nullptr},
        {"public.annuaire", "idannuaire", "public.annuaire_idannuaire_seq"},
        {"cpubs", "idcpub", "tarsel.cpubs_id_seq"},
        {"pubssupp", "idpubssupp", nullptr},
        {"pubstitles", "idpubstitles", nullptr},
        {"titres", "idtitre", "tarsel.titres_idtitre_seq"},
        {"supports", "idsupport", "tarsel.supports_id_seq"},
        {"codes", "idcode", "tarsel.codes_idcode_seq"},
        {"artists", "idad", "tarsel.ad_id_seq"},
        {"projets", "idprojet", "tarsel.albums_id_seq"},
        {"imports", "idimport", "tarsel.imports_id_seq"},
        {"castings", "idcasting", "tarsel.castings_id_seq"},
        {"translations", "idtrad", "tarsel.translations_idtrad_seq"},
        {"beneficiaires", "idbeneficiaire", "tarsel.beneficiaires_id_seq"},
        {"public.liensbenefsannuaire", "idlienbenefannuaire", "public.liensbenefsannuaire_idlienbenefannuaire_seq"},
    };
    // pg_get_serial_sequence finds a sequence through its ownership by the column, not through the
    // default expression. With no owned sequence it gives NULL, which arrives here as an empty
    // string.
    for (const auto &k : keys) {
        const QString seq = s.value(QStringLiteral("SELECT pg_get_serial_sequence('%1', '%2')")
                                        .arg(QLatin1String(k.table), QLatin1String(k.column)));
        EXPECT_FALSE(seq.isEmpty()) << k.table;
        if (k.sequence) {
            EXPECT_EQ(seq, QLatin1String(k.sequence)) << k.table;
        }
    }
    // the whole-row copy of a contract, as the contract copy writes it
    s.exec(QStringLiteral("INSERT INTO contrats (numero) VALUES ('C1')"));
    // The #= operator replaces the key inside the row value and .* spreads the row back into
    // columns, so the copy needs no column list. The first contract took key 1 from the sequence,
    // so the copy must get 2.
    EXPECT_EQ(s.value(QStringLiteral(
                  "INSERT INTO contrats SELECT (c #= hstore('idcontrat', nextval(pg_get_serial_sequence('contrats','idcontrat'))::text)).* "
                  "FROM contrats c WHERE numero='C1' RETURNING idcontrat")),
              QStringLiteral("2"));
}

// The sales import's staging table, made from ventes, must take what the files give.
TEST(SchemaInstall, StagingCopyOfSalesKeepsLongCodesWhole)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db;
    Session s(db);
    // LIKE INCLUDING ALL also copies the key's default. Dropping idvente and adding it again as
    // SERIAL gives the staging table a sequence of its own, starting at 1, so loading it uses up
    // no sales keys.
    s.exec(QStringLiteral("DROP TABLE IF EXISTS tmpventes; CREATE TABLE tmpventes (LIKE ventes INCLUDING ALL); "
                          "ALTER TABLE tmpventes DROP idvente; ALTER TABLE tmpventes ADD idvente SERIAL PRIMARY KEY;"));
    // The values are longer than a plain barcode or ISRC and one ends in a blank. A column too
    // narrow for them would raise an error, which s.value turns into an exception.
    EXPECT_EQ(s.value(QStringLiteral(
                  "INSERT INTO tmpventes (tors, upc, isrc, rcode1, rcode1type, tcode1, tcode1type) VALUES "
                  "('S', '0-12345-67890-5 ', 'FR-Z03-14-00123', 'spotify:album:4aawyAB9vmqN3uQ7FjRGTy', "
                  "'SPOTIFY_ALBUM_URI', 'spotify:track:6rqhFgbbKwnb9MLmUQDhG6', 'SPOTIFY_TRACK_URI') RETURNING idvente")),
              QStringLiteral("1"));
    // Hyphens and the trailing blank must come back unchanged: the staging table keeps the text as
    // given and does not put it in the shortcode form.
    EXPECT_EQ(s.value(QStringLiteral("SELECT isrc || '|' || upc FROM tmpventes")),
              QStringLiteral("FR-Z03-14-00123|0-12345-67890-5 "));
    // same row, same key fields twice: no unique index was copied from ventes
    s.exec(QStringLiteral("INSERT INTO tmpventes (tors, upc) SELECT tors, upc FROM tmpventes"));
    // The same long album code must also fit the codes table, where it is stored whole.
    EXPECT_EQ(s.value(QStringLiteral("INSERT INTO codes (idsupport, codetype, code, provider) VALUES "
                                     "(1, 'SPOTIFY_ALBUM_URI', 'spotify:album:4aawyAB9vmqN3uQ7FjRGTy', 'NUMERIA') RETURNING idcode")),
              QStringLiteral("1"));
}

TEST(SchemaInstall, FixSequenceAlignsKeysAndLeavesOtherTablesAlone)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db;
    Session s(db);
    // An explicit key does not move the sequence, so without the call below the next generated key
    // would still come from the start.
    s.exec(QStringLiteral("INSERT INTO titres (idtitre, nom) VALUES (50, 'a')"));
    EXPECT_EQ(s.value(QStringLiteral("SELECT fixsequence('titres')")), QStringLiteral("1"));
    // The highest key is 50, so the next generated one is 51.
    EXPECT_EQ(s.value(QStringLiteral("INSERT INTO titres (nom) VALUES ('b') RETURNING idtitre")), QStringLiteral("51"));
    s.exec(QStringLiteral("DELETE FROM titres"));
    s.exec(QStringLiteral("SELECT fixsequence('titres')"));
    // With the table emptied there is no highest key, and numbering starts again at 1 rather than
    // going on from 52.
    EXPECT_EQ(s.value(QStringLiteral("INSERT INTO titres (nom) VALUES ('c') RETURNING idtitre")), QStringLiteral("1"));
    // A result of 0 stands for nothing aligned. It is returned for this table and for a name that
    // does not exist, where an error would stop the call over a whole schema.
    EXPECT_EQ(s.value(QStringLiteral("SELECT fixsequence('tmperrors')")), QStringLiteral("0"));
    EXPECT_EQ(s.value(QStringLiteral("SELECT fixsequence('no_such_table')")), QStringLiteral("0"));
    // the way fixsequences calls it: every base table of the product schema
    EXPECT_FALSE(s.value(QStringLiteral("SELECT sum(fixsequence(table_name)) FROM information_schema.tables "
                                        "WHERE table_schema='tarsel' AND table_type='BASE TABLE'")).isEmpty());
}

// ------------------------------------------------------------------ code and amount helpers

TEST(Shortcode, NormalisesSpellingsOfOneCodeToOneText)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db;
    Session s(db);
    // Each pair is a spelling and its normal form. For example 0-12345-67890-5 loses its hyphens,
    // leaving 12 digits, and is padded to the 13 of 0012345678905. Accented letters are dropped,
    // not replaced by their base letter, so Ünïcödé-ß leaves N, C and D.
    const struct { const char *in, *out; } cases[] = {
        {"FRZ031400123", "FRZ031400123"},
        {"fr-z03-14-00123", "FRZ031400123"},     // hyphenated, lower case
        {" FR Z03 14 00123 ", "FRZ031400123"},   // blanks
        {"3760123456789", "3760123456789"},      // EAN-13
        {"3760123456789.0", "3760123456789"},    // a spreadsheet number
        {"012345678905", "0012345678905"},       // UPC-A and its EAN-13 form compare equal
        {"0012345678905", "0012345678905"},
        {"00012345678905", "0012345678905"},     // GTIN-14 with packaging digit 0
        {"12345678905", "0012345678905"},        // UPC-A whose leading zero a spreadsheet dropped
        {"10012345678902", "10012345678902"},    // GTIN-14 with a packaging digit stays whole
        {"0-12345-67890-5", "0012345678905"},
        {"MIR-001/b", "MIR001B"},                // catalogue reference
        {"00123", "00123"},                      // short numbers keep their zeros
        {"Ünïcödé-ß", "NCD"},
        {"", ""},
        {"-", ""},
    };
    for (const auto &c : cases) {
        // The table holds UTF-8 text with accented letters, so both sides are decoded as UTF-8
        // before they are compared.
        const QString in = QString::fromUtf8(c.in);
        // Single quotes are doubled so that a case containing one would still make a valid SQL
        // literal.
        const QString lit = QStringLiteral("'%1'").arg(QString(in).replace(QLatin1Char('\''), QLatin1String("''")));
        EXPECT_EQ(s.value(QStringLiteral("SELECT shortcode(%1)").arg(lit)), QString::fromUtf8(c.out)) << c.in;
        // Normalising twice must change nothing, so stored normal forms can be compared with fresh
        // ones. This also proves that the empty cases give an empty text: with NULL the comparison
        // would not be true.
        EXPECT_EQ(s.value(QStringLiteral("SELECT shortcode(shortcode(%1)) = shortcode(%1)").arg(lit)), QStringLiteral("t")) << c.in;
    }
    // Asked as IS NULL because s.value would show NULL and an empty text alike.
    EXPECT_EQ(s.value(QStringLiteral("SELECT shortcode(NULL) IS NULL")), QStringLiteral("t"));
    // immutable, so that the codes index can use it
    EXPECT_EQ(s.value(QStringLiteral("SELECT provolatile FROM pg_proc WHERE oid='public.shortcode(text)'::regprocedure")),
              QStringLiteral("i"));
    // The index must be built on the function's result; an index on the raw code would not serve
    // searches by normalised code.
    EXPECT_TRUE(s.value(QStringLiteral("SELECT indexdef FROM pg_indexes WHERE indexname='codes_shortcode'"))
                    .contains(QLatin1String("shortcode")));
    // unaccent runs first and turns ô into o, so onlyascii receives a plain letter. The blank and
    // the apostrophe must come through both.
    EXPECT_EQ(s.value(QStringLiteral("SELECT lower(onlyascii(unaccent('Côte d''Ivoire')))")), QStringLiteral("cote d'ivoire"));
}

// Halves go to the even cent, on the amount taken first to the nearest ten-thousandth; a double is
// read through its 15-significant-digit decimal, so 2.675 stored as a double still gives 2.68.
TEST(Arrondis, TiesGoToTheEvenCent)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db;
    Session s(db);
    // Expected texts have no trailing zeros, as a double prints. 0.135 is 13.5 cents and goes to
    // the even 14, while 0.145 is 14.5 and stays at 14. 10.00511 becomes 10.0051 first, which is
    // past the half, so it gives 10.01.
    const struct { const char *in, *out; } cases[] = {
        {"0.125", "0.12"}, {"0.135", "0.14"}, {"0.145", "0.14"}, {"2.675", "2.68"}, {"1.005", "1"},
        {"1.015", "1.02"}, {"-0.125", "-0.12"}, {"-0.135", "-0.14"}, {"10.00499", "10"}, {"10.00501", "10"} /* 10.0050: a tie */, {"10.00511", "10.01"},
        {"0.12499", "0.12"}, {"0.124951", "0.12"}, // 0.1250 first, then a tie: the even cent
        {"1234567.895", "1234567.9"}, {"0", "0"},
    };
    for (const auto &c : cases) {
        const QString expected = QString::fromLatin1(c.out);
        EXPECT_EQ(s.value(QStringLiteral("SELECT arrondis(%1::float8)").arg(QLatin1String(c.in))), expected) << c.in;
        // The numeric result is cast to a double for its text form alone: a numeric may print
        // trailing zeros and would not match the shared expectation.
        EXPECT_EQ(s.value(QStringLiteral("SELECT arrondis(%1::numeric)::float8").arg(QLatin1String(c.in))), expected) << c.in;
    }
    // A sum of doubles can be off in its last bits. Read at 15 digits it is 0.125, a tie that goes
    // to 0.12.
    EXPECT_EQ(s.value(QStringLiteral("SELECT arrondis(sum(x)) FROM (VALUES (0.1::float8), (0.025::float8)) v(x)")),
              QStringLiteral("0.12"));
    // a missing amount counts as nothing, on both forms
    EXPECT_EQ(s.value(QStringLiteral("SELECT arrondis(NULL::float8)")), QStringLiteral("0"));
    EXPECT_EQ(s.value(QStringLiteral("SELECT arrondis(NULL::numeric)")), QStringLiteral("0"));
    // the two steps: 4 decimals first (1.0150), then cents; rounding straight to cents would give 1.01
    EXPECT_EQ(s.value(QStringLiteral("SELECT arrondis(1.01495::numeric)")), QStringLiteral("1.02"));
    // The double form goes through the same two ties: 10149.5 ten-thousandths go to the even
    // 10150, then 101.5 cents go to the even 102.
    EXPECT_EQ(s.value(QStringLiteral("SELECT arrondis(1.01495::float8)")), QStringLiteral("1.02"));
}

// The client's rule written out: the double's "%.15g" text read as an exact decimal, rounded to 4
// decimals then to cents, halves to even both times. The server must agree on every value, ties and
// near-ties included.
TEST(Arrondis, AgreesWithTheClientRuleOverASweep)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db;
    Session s(db);
    // Divides by a positive div and rounds to the nearest integer, ties to even. Integer
    // arithmetic keeps the tie test exact, which it would not be on doubles.
    auto halfEven = [](long long m, long long div) {
        long long q = m / div, r = m % div;
        // C++ division truncates towards zero, so a negative remainder is shifted to make it a
        // floor division. For -1250 by 100, q = -12 and r = -50 become -13 and 50; that is a tie
        // on an odd q, so the result is -12.
        if (r < 0) { r += div; --q; }
        if (2 * r > div || (2 * r == div && (q % 2 != 0)))
            ++q;
        return q;
    };
    // Turns the printed digits into an integer m and a decimal scale, so both rounding steps work
    // on whole numbers. For 7.00125, m is 700125 and the scale 5; dividing by 10 ties to 70012
    // ten-thousandths, which is 700 cents, so 7.
    auto client = [&](double d) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", d);
        const QString text = QString::fromLatin1(buf);
        // %.15g switches to exponent form for very small and very large values, for example 1e-05,
        // so the mantissa and the exponent are read separately.
        const qsizetype ePos = text.indexOf(QLatin1Char('e'));
        const int exp10 = ePos < 0 ? 0 : text.mid(ePos + 1).toInt();
        QString mant = ePos < 0 ? text : text.left(ePos);
        const qsizetype dot = mant.indexOf(QLatin1Char('.'));
        int places = 0;
        if (dot >= 0) {
            // The digits after the point are counted before the point is removed, since its
            // position is lost afterwards.
            places = int(mant.size() - dot - 1);
            mant.remove(dot, 1);
        }
        const long long m = mant.toLongLong();
        const int scale = places - exp10; // value = m / 10^scale
        long long raw; // the value in ten-thousandths
        if (scale <= 4) {
            // With four decimals or fewer nothing needs rounding yet, and the integer is scaled up
            // exactly: 0.005 gives m = 5 with scale 3, so 50. A negative scale just takes more
            // turns of the loop.
            raw = m;
            for (int i = scale; i < 4; ++i)
                raw *= 10;
        } else if (scale - 4 > 18) {
            // The divisor would be 10^19 or more, beyond long long. As m has at most 15 digits,
            // the quotient is far below one half and rounds to zero anyway.
            raw = 0;
        } else {
            // The divisor is 10^(scale - 4), at most 10^18 here, which still fits, as does the
            // doubled remainder in halfEven.
            long long div = 1;
            for (int i = 4; i < scale; ++i)
                div *= 10;
            raw = halfEven(m, div);
        }
        // The whole cents stay an integer until one final division, which gives the double nearest
        // to the decimal amount. The server's text parses to that same double, so the values can
        // be compared exactly.
        return static_cast<double>(halfEven(raw, 100) * 100) / 10000.0;
    };
    QStringList values;
    QList<double> inputs;
    for (int i = -3000; i <= 3000; ++i) {
        // Three series of 6001 values: steps of half a cent give ties in the second rounding,
        // steps of 0.00125 around 7 give ties in the first, and multiples of 0.333333 give
        // ordinary values up to about 1000 either way.
        inputs << i * 0.005 << i * 0.00125 + 7.0 << i * 0.333333;
    }
    for (double d : inputs)
        values << QString::number(d, 'g', 17);
    // One query handles the whole sweep. WITH ORDINALITY numbers the array elements and the
    // aggregate is ordered by that number, so got[i] belongs to inputs[i].
    const QString server = s.value(QStringLiteral("SELECT string_agg(arrondis(x)::text, ',' ORDER BY n) FROM "
                                                  "unnest('{%1}'::float8[]) WITH ORDINALITY AS u(x, n)").arg(values.join(QLatin1Char(','))));
    const QStringList got = server.split(QLatin1Char(','));
    // string_agg leaves out NULLs, which would shift later results onto the wrong inputs; ASSERT
    // stops before the loop can compare or index a shorter list.
    ASSERT_EQ(got.size(), inputs.size());
    int mismatches = 0;
    for (int i = 0; i < inputs.size(); ++i) {
        // The counter sits behind &&, so it moves on a mismatch alone. The first five are
        // described and the rest are just counted, which keeps a broad failure readable.
        if (got[i].toDouble() != client(inputs[i]) && ++mismatches <= 5)
            ADD_FAILURE() << values[i].toStdString() << ": server " << got[i].toStdString() << ", client " << client(inputs[i]);
    }
    EXPECT_EQ(mismatches, 0);
}

// ------------------------------------------------------------------ audit trail

TEST(AuditTrail, RecordsChangesAndHonoursSkipAudit)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db;
    Session s(db);
    s.exec(QStringLiteral("SELECT audit.audit_table('titres')"));
    s.exec(QStringLiteral("SELECT audit.audit_table('titres')")); // again: nothing more
    EXPECT_EQ(s.value(QStringLiteral("SELECT string_agg(auditedtable, ',') FROM audit.tableslist")), QStringLiteral("titres"));
    // One call installs two triggers; a second call that added its own would make four.
    EXPECT_EQ(s.value(QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgrelid='titres'::regclass AND tgname LIKE 'audit%'")),
              QStringLiteral("2"));
    // the start-up query no longer lists an audited table
    EXPECT_EQ(s.value(QStringLiteral("SELECT count(*) FROM (SELECT tablename FROM pg_tables WHERE schemaname='tarsel' "
                                     "EXCEPT SELECT auditedtable FROM audit.tableslist) x WHERE tablename='titres'")),
              QStringLiteral("0"));

    s.exec(QStringLiteral("INSERT INTO titres (idtitre, nom, isrc) VALUES (1, 'Avant', 'FRM1R2400001')"));
    s.exec(QStringLiteral("UPDATE titres SET nom='Après' WHERE idtitre=1"));
    s.exec(QStringLiteral("UPDATE titres SET nom='Après' WHERE idtitre=1")); // no change: not logged
    // One letter per logged action, in event order: the insert and the first update. The repeated
    // update changed no value and leaves no letter.
    EXPECT_EQ(s.value(QStringLiteral("SELECT string_agg(action, '' ORDER BY event_id) FROM audit.logged_actions")), QStringLiteral("IU"));
    // row_data keeps the row as it was before the update and changed_fields the new values. The
    // key count of 1 shows that columns left alone are not recorded.
    EXPECT_EQ(s.value(QStringLiteral("SELECT (row_data->'nom') || '>' || (changed_fields->'nom') || ' ' || "
                                     "array_length(akeys(changed_fields), 1) FROM audit.logged_actions WHERE action='U'")),
              QStringLiteral("Avant>Après 1"));
    EXPECT_EQ(s.value(QStringLiteral("SELECT table_name || '.' || schema_name FROM audit.logged_actions LIMIT 1")),
              QStringLiteral("titres.tarsel"));

    // The last argument false makes the setting last for the session rather than the transaction,
    // so it covers the following statements until it is set to FALSE.
    s.exec(QStringLiteral("SELECT set_config('myvars.skipaudit', 'TRUE', false)"));
    s.exec(QStringLiteral("UPDATE titres SET nom='Recalcul' WHERE idtitre=1"));
    s.exec(QStringLiteral("DELETE FROM titres"));
    // Still the two earlier events: neither the update nor the delete was recorded while the
    // setting was on.
    EXPECT_EQ(s.value(QStringLiteral("SELECT count(*) FROM audit.logged_actions")), QStringLiteral("2"));
    s.exec(QStringLiteral("SELECT set_config('myvars.skipaudit', 'FALSE', false)"));
    s.exec(QStringLiteral("INSERT INTO titres (idtitre, nom) VALUES (2, 'x')"));
    s.exec(QStringLiteral("TRUNCATE titres"));
    // Logging resumes after the two old events with the insert and one T for the TRUNCATE, which
    // fires no row triggers and needs a statement trigger.
    EXPECT_EQ(s.value(QStringLiteral("SELECT string_agg(action, '' ORDER BY event_id) FROM audit.logged_actions")), QStringLiteral("IUIT"));

    // a listed table re-created gets its triggers back at the next start
    s.exec(QStringLiteral("DROP TABLE titres"));
    // Dropping the table removed its triggers but not its row in audit.tableslist. upgradedb must
    // create the table first, since addaudittrailsupport can attach triggers just to a table that
    // exists.
    s.exec(QStringLiteral("SELECT upgradedb(); SELECT addaudittrailsupport()"));
    EXPECT_EQ(s.value(QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgrelid='titres'::regclass AND tgname LIKE 'audit%'")),
              QStringLiteral("2"));
}

// ------------------------------------------------------------------ directory links

TEST(DirectoryLinks, MainEntryOfABeneficiaryFollowsIsMain)
{
    TARSEL_REQUIRE_DB();
    testdb::TestDatabase db;
    Session s(db);
    s.exec(QStringLiteral("INSERT INTO beneficiaires (idbeneficiaire, nom) VALUES (1, 'B1'), (2, 'B2')"));
    s.exec(QStringLiteral("INSERT INTO public.annuaire (idannuaire, fullname) VALUES (10, 'A10'), (11, 'A11'), (12, 'A12')"));
    // NULL is spelled out as the word null, so a beneficiary without a main entry differs from one
    // that does not exist, which would give an empty string.
    auto mainOf = [&](int b) {
        return s.value(QStringLiteral("SELECT coalesce(idannuaire_main::text, 'null') FROM beneficiaires WHERE idbeneficiaire=%1").arg(b));
    };
    // Counts the flagged link rows themselves; idannuaire_main could look right while two links
    // were still marked as main.
    auto mains = [&](int b) {
        return s.value(QStringLiteral("SELECT count(*) FROM public.liensbenefsannuaire WHERE idbeneficiaire=%1 AND ismain").arg(b));
    };
    s.exec(QStringLiteral("INSERT INTO public.liensbenefsannuaire (idannuaire, idbeneficiaire) VALUES (10, 1)"));
    // A link without the flag does not become the main entry, even when it is the beneficiary's
    // first.
    EXPECT_EQ(mainOf(1), QStringLiteral("null"));
    s.exec(QStringLiteral("INSERT INTO public.liensbenefsannuaire (idannuaire, idbeneficiaire, ismain) VALUES (11, 1, true)"));
    EXPECT_EQ(mainOf(1), QStringLiteral("11"));
    // the record window's statement that makes an entry the main one
    s.exec(QStringLiteral("UPDATE public.liensbenefsannuaire SET ismain=(idannuaire=10) WHERE idbeneficiaire=1"));
    // That statement sets the flag on link 10 and clears it on link 11 in one go, so the result
    // must not depend on which row is handled last.
    EXPECT_EQ(mainOf(1), QStringLiteral("10"));
    EXPECT_EQ(mains(1), QStringLiteral("1"));
    // a new main link clears the former one
    s.exec(QStringLiteral("INSERT INTO public.liensbenefsannuaire (idannuaire, idbeneficiaire, ismain) VALUES (12, 1, true)"));
    EXPECT_EQ(mainOf(1), QStringLiteral("12"));
    EXPECT_EQ(mains(1), QStringLiteral("1"));
    // moving the main link to another beneficiary updates both
    s.exec(QStringLiteral("UPDATE public.liensbenefsannuaire SET idbeneficiaire=2 WHERE idannuaire=12"));
    // Beneficiary 1 still has links 10 and 11, but neither is flagged, and no other entry is
    // promoted in place of the one that moved.
    EXPECT_EQ(mainOf(1), QStringLiteral("null"));
    EXPECT_EQ(mainOf(2), QStringLiteral("12"));
    s.exec(QStringLiteral("DELETE FROM public.liensbenefsannuaire WHERE idannuaire=12"));
    // Deleting the main link clears the reference, so no beneficiary keeps pointing at a link that
    // is gone.
    EXPECT_EQ(mainOf(2), QStringLiteral("null"));
    EXPECT_EQ(mainOf(1), QStringLiteral("null"));
}

// ------------------------------------------------------------------ demonstration database

namespace {

// Shared by both ways of loading the demonstration data. Its last checks insert rows, so call it
// once per database and keep the counts ahead of those inserts.
void expectDemoContents(Session &s)
{
    // Exact row counts of the demonstration data after loading and installing; they also catch
    // reference rows added twice. A change to the archive's contents has to be carried over here.
    const struct { const char *table; int rows; } counts[] = {
        {"societes", 2}, {"public.labels", 2}, {"artists", 5}, {"beneficiaires", 7}, {"public.annuaire", 8},
        {"public.liensbenefsannuaire", 8}, {"projets", 5}, {"titres", 40}, {"supports", 12}, {"titresupport", 86},
        {"codes", 64}, {"contrats", 6}, {"titrecontrat", 51}, {"castings", 20}, {"liencontratbenef", 7},
        {"paliers", 6}, {"distributeurs", 2}, {"canauxvente", 16}, {"imports", 8}, {"ventes", 1105},
        {"provisions", 2}, {"benefcontrats", 3}, {"mvtsfin", 2}, {"tags", 1}, {"taglinks", 13},
        {"currencyrates", 2}, {"config", 1},
    };
    for (const auto &c : counts)
        EXPECT_EQ(s.value(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(c.table))), QString::number(c.rows)) << c.table;
    // every beneficiary has its main directory entry
    EXPECT_EQ(s.value(QStringLiteral("SELECT count(*) FROM beneficiaires b JOIN public.liensbenefsannuaire l "
                                     "ON l.idbeneficiaire=b.idbeneficiaire AND l.ismain AND l.idannuaire=b.idannuaire_main")),
              QStringLiteral("7"));
    // matched sales point at a code of their own release or title; the rest is the one unmatched group
    EXPECT_EQ(s.value(QStringLiteral("SELECT count(*) FROM ventes v JOIN codes c ON c.idcode=v.idcode "
                                     "WHERE (v.tors='S' AND c.idsupport=v.idsupport) OR (v.tors='T' AND c.idtitre=v.idtitre)")),
              QStringLiteral("1103"));
    // the stored castings are what the recomputation would give
    EXPECT_EQ(s.value(QStringLiteral(
                  "WITH tras AS (SELECT idsupport, count(idtitre) AS cnt FROM titresupport GROUP BY idsupport), "
                  "calc AS (SELECT ts.idsupport, tc.idcontrat, sum(tc.ratio)/tras.cnt AS n, count(*) AS nb "
                  "FROM titresupport ts JOIN tras USING (idsupport) JOIN titrecontrat tc ON tc.idtitre=ts.idtitre "
                  "GROUP BY ts.idsupport, tc.idcontrat, tras.cnt) "
                  "SELECT count(*) FROM calc FULL JOIN castings c USING (idsupport, idcontrat) "
                  "WHERE c.idcasting IS NULL OR calc.n IS NULL OR abs(calc.n - c.proratan) > 1e-9 OR calc.nb <> c.nbtitres")),
              QStringLiteral("0"));
    // every code is whole and distinct in its normalised form per kind
    EXPECT_EQ(s.value(QStringLiteral("SELECT count(*) FROM (SELECT codetype, shortcode(code) FROM codes GROUP BY 1, 2 HAVING count(*) > 1) d")),
              QStringLiteral("0"));
    // The value has to survive installSchema, which both tests run after the load.
    EXPECT_EQ(s.value(QStringLiteral("SELECT prefixbackup FROM config")), QStringLiteral("Mirabelle"));
    // keys go on after the demonstration rows
    EXPECT_EQ(s.value(QStringLiteral("INSERT INTO ventes (tors) VALUES ('S') RETURNING idvente")), QStringLiteral("1106"));
    // Eight directory entries were loaded, so the next key is 9; a sequence left behind by the
    // load would collide with an existing key instead.
    EXPECT_EQ(s.value(QStringLiteral("INSERT INTO public.annuaire (fullname) VALUES ('n') RETURNING idannuaire")), QStringLiteral("9"));
}

} // namespace

// Here the tables and reference rows exist before the load, so the dump has to cope with what it
// finds; the test below starts from nothing.
TEST(DemoDatabase, LoadsIntoAnInstalledDatabase)
{
    TARSEL_REQUIRE_DB();
    const QByteArray sql = demoDump();
    EXPECT_FALSE(sql.contains("OWNER TO")); // nothing for start-up to blank
    testdb::TestDatabase db;
    Session s(db);
    // Load, installation and checks share one connection, so session settings made by the dump
    // would reach the later steps.
    loadDump(s.conn.get(), sql, QStringLiteral("backup.sql"));
    // installSchema calls prepareSession again, so the search path and session values are renewed
    // before the scripts run and for the unqualified names in the checks.
    installSchema(s.conn.get()); // start-up runs the scripts after the restore
    expectDemoContents(s);
}

// Start-up offers the demonstration database on an empty database, before it runs the scripts.
TEST(DemoDatabase, LoadsIntoAnEmptyDatabaseAndMakesItInstalled)
{
    TARSEL_REQUIRE_DB();
    // The argument false gives a database without the schema, so the dump has to create the tables
    // it fills.
    testdb::TestDatabase db(false);
    Session s(db);
    loadDump(s.conn.get(), demoDump(), QStringLiteral("backup.sql"));
    // Checked before installSchema, which would create missing tables itself and hide a gap in the
    // dump. The unqualified names also need the search path of prepareSession to be still in force
    // after the load.
    EXPECT_EQ(s.value(QStringLiteral("SELECT to_regclass('castings') IS NOT NULL AND to_regclass('baseprix') IS NOT NULL")),
              QStringLiteral("t"));
    // The scripts must accept tables made by the dump as an existing installation and leave the
    // loaded rows in place, which the checks below confirm.
    installSchema(s.conn.get());
    expectDemoContents(s);
}
