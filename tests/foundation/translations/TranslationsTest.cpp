// Statement-text translations: the default of a token, the reading of "translations.csv", and the
// lookups and merge against table "translations" of a real database.
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/Translations.h"
#include "platform/messages/Messages.h"
#include "platform/pg/PgConnection.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

TEST(TranslationDefault, GreedyWordPartOrTheTokenItself)
{
    // An underscore, one or more word characters and a further underscore are cut from the front,
    // and the rest is the default. In "_ab_cd_ef" the word part stretches to "ab_cd", which leaves
    // "ef". Without such a front part the token is returned whole.
    const std::pair<const char *, const char *> cases[] = {
        {"_DT_DIGITAL", "DIGITAL"},
        {"_ab_cd_ef", "ef"},         // the word part takes every underscore it can
        {"_abc_", ""},               // nothing after the word part
        {"_DT_", ""},
        {"___", ""},                 // word part "_", then "_"
        {"__x", "__x"},              // no closing underscore after a word part
        {"_a b_c", "_a b_c"},        // a blank is not a word character
        {"_x_ keeps blanks ", " keeps blanks "},
        {"Royalty statement", "Royalty statement"},
        {"RsrvAndSdrm_SDRM", "RsrvAndSdrm_SDRM"}, // no leading underscore
        {"Contract %s", "Contract %s"},
        {"", ""},
    };
    for (const auto &[token, expected] : cases)
        EXPECT_EQ(TranslationDefault(QString::fromUtf8(token)), QString::fromUtf8(expected)) << token;
}

// Ends in CR LF, while several rows in the tests end in a bare LF, so both line endings are
// covered.
const char *const Header = "language\tcontext\ttoken\ttranslation\r\n";

TEST(ParseTranslationsCsv, HeaderMustBeExact)
{
    // Names are compared with their case and in their order, and TAB is the separator. Quoted
    // names are equal to plain ones.
    const std::pair<const char *, bool> cases[] = {
        {"language\tcontext\ttoken\ttranslation\n", true},
        {"\"language\"\t\"context\"\t\"token\"\t\"translation\"\n", true},
        {"language\tcontext\ttoken\ttranslation\textra\n", true}, // only the four fields are read
        {"Language\tcontext\ttoken\ttranslation\n", false},
        {"language\tcontext\ttoken\n", false},
        {"language;context;token;translation\n", false},
        {"language\tcontext\ttranslation\ttoken\n", false},
        {"", false},
    };
    for (const auto &[text, ok] : cases) {
        QList<TTranslationRow> rows;
        QString error;
        // The data row follows every header. After a good one it must give one row; with the empty
        // text it becomes the first line itself and is refused as a header.
        EXPECT_EQ(ParseTranslationsCsv(QByteArray(text) + "lo\tStatement\tA\tB\n", rows, error), ok) << text;
        if (!ok) {
            EXPECT_EQ(error, "Le fichier translations.csv n'est pas au format attendu.");
            // A refused file must leave no rows behind, so a caller cannot pick up half a result.
            EXPECT_TRUE(rows.isEmpty());
        } else {
            EXPECT_EQ(rows.size(), 1);
        }
    }
}

TEST(ParseTranslationsCsv, QuotedFieldsMissingFieldsAndBlankLines)
{
    // Six lines follow the header, but the empty one and the one of blanks give no row, so four
    // are expected.
    const QByteArray text = QByteArray(Header)
        + "lo\tStatement\t\"Project \"\t\"Projet \"\r\n"
        + "lo\tStatement\t\"a\tb\"\t\"dit \"\"oui\"\"\"\r\n"  // TAB inside quotes, doubled quotes
        + "\r\n"
        + "   \r\n"
        + "en\tStatement\tNo translation\r\n"                 // a field left out is empty
        + "en\tStatement\tmid\"quote\tx\"y\n";               // a quote inside a field is kept
    QList<TTranslationRow> rows;
    QString error;
    ASSERT_TRUE(ParseTranslationsCsv(text, rows, error)) << error.toStdString();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].token, "Project ");
    EXPECT_EQ(rows[0].translation, "Projet ");
    EXPECT_EQ(rows[1].token, "a\tb");
    EXPECT_EQ(rows[1].translation, "dit \"oui\"");
    EXPECT_EQ(rows[2].language, "en");
    EXPECT_EQ(rows[2].token, "No translation");
    EXPECT_EQ(rows[2].translation, "");
    EXPECT_EQ(rows[2].line, 6);
    // A quote has a special meaning only as the first character of a field; further on it is
    // ordinary text and does not protect a TAB.
    EXPECT_EQ(rows[3].token, "mid\"quote");
    EXPECT_EQ(rows[3].translation, "x\"y");
}

TEST(ParseTranslationsCsv, Encodings)
{
    const QString expected = QString::fromUtf8("Décompte €");
    const QByteArray body = QByteArray(Header) + "lo\tStatement\tRoyalty statement\t";
    QByteArray utf16("\xFF\xFE", 2);
    const QString all = QString::fromUtf8(body) + expected + "\r\n";
    // utf16() gives the code units in the byte order of the machine, which matches the FF FE mark
    // on a little-endian one. Two bytes are appended per unit.
    utf16.append(reinterpret_cast<const char *>(all.utf16()), all.size() * 2);
    // The Windows-1252 text is split after \xE9 because the "c" that follows is a hex digit and
    // would be read as part of the escape. E9 followed by "c" is not valid UTF-8, which is what
    // tells this case from the unmarked UTF-8 one. 80 is the euro sign in Windows-1252.
    const std::pair<const char *, QByteArray> cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF" + body + expected.toUtf8() + "\r\n"},
        {"UTF-8 without mark", body + expected.toUtf8() + "\r\n"},
        {"Windows-1252 without mark", body + QByteArray("D\xE9" "compte \x80\r\n")},
        {"UTF-16 LE with mark", utf16},
    };
    for (const auto &[what, bytes] : cases) {
        QList<TTranslationRow> rows;
        QString error;
        ASSERT_TRUE(ParseTranslationsCsv(bytes, rows, error)) << what << error.toStdString();
        ASSERT_EQ(rows.size(), 1) << what;
        EXPECT_EQ(rows[0].translation, expected) << what;
    }
}

TEST(ParseTranslationsCsv, ALanguageCodeTheTableCannotHoldRefusesTheFile)
{
    const QByteArray text = QByteArray(Header) + "lo\tStatement\tA\tB\n" + "fra\tStatement\tC\tD\n";
    QList<TTranslationRow> rows;
    QString error;
    EXPECT_FALSE(ParseTranslationsCsv(text, rows, error));
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_TRUE(error.contains("ligne 3")) << error.toStdString();
    EXPECT_TRUE(error.contains("fra"));
}

// The installation's own file: readable, every row a statement text, no key twice, both languages.
TEST(ParseTranslationsCsv, InstalledFile)
{
    QFile f(QCoreApplication::applicationDirPath() + "/translations.csv");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "translations.csv is placed beside the executables";
    QList<TTranslationRow> rows;
    QString error;
    ASSERT_TRUE(ParseTranslationsCsv(f.readAll(), rows, error)) << error.toStdString();
    // A lower bound, so texts can be added to the file without changing the test.
    EXPECT_GE(rows.size(), 24);
    QSet<QString> keys;
    QSet<QString> languages;
    for (const TTranslationRow &r : rows) {
        EXPECT_EQ(r.context, "Statement") << r.line;
        EXPECT_FALSE(r.translation.isEmpty()) << r.line;
        // The context is left out of the key because every row has just been checked to have the
        // same one.
        const QString key = r.language + "|" + r.token;
        EXPECT_FALSE(keys.contains(key)) << "twice: " << key.toStdString();
        keys.insert(key);
        languages.insert(r.language);
    }
    // Compared as whole sets: a missing language fails, and so does an additional one.
    EXPECT_EQ(languages, (QSet<QString>{"lo", "en"}));
    EXPECT_TRUE(keys.contains("lo|Royalty statement"));
    EXPECT_TRUE(keys.contains("en|Royalty statement"));
    EXPECT_TRUE(keys.contains("lo|Project ")) << "trailing blanks survive the quoting";
}

// A data module connected to a fresh database holding the installed schema.
class TranslationsDb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TARSEL_REQUIRE_DB();
        ASSERT_TRUE(dir.isValid());
        ResetProgramGlobals();
        // Set after the reset and used below for both connections, so the test and the data module
        // resolve table names alike.
        PgSchema = "tarsel,public";
        db = std::make_unique<testdb::TestDatabase>();
        pg::PgSettings s = pg::PgSettings::fromConninfo(db->conninfo());
        s.searchPath = PgSchema;
        admin = std::make_unique<pg::PgConnection>(s);
        admin->open();
        DM = new TDM();
        // The settings have to be in place before the connection is opened.
        DM->PgConnection1->setSettings(s);
        DM->PgConnection1->open();
        // Translations remembered from an earlier test belong to a database that is gone, and
        // would hide what this one holds.
        ForgetTranslationsCache();
        AppDir = dir.path() + "/";
    }
    void TearDown() override
    {
        // The data module and then the admin connection go before the database, because PostgreSQL
        // refuses to drop a database that still has sessions.
        ForgetTranslationsCache();
        delete DM;
        DM = nullptr;
        admin.reset();
        db.reset();
        ResetProgramGlobals();
    }
    void writeCsv(const QByteArray &bytes)
    {
        // The file is closed when f goes out of scope, so its bytes are on disk when the import
        // reads it.
        QFile f(dir.filePath("translations.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    int count(const QString &where = "true")
    {
        // The condition is joined into the SQL as it stands; the default "true" counts the whole
        // table.
        return admin->selectValue("SELECT count(*) FROM translations WHERE " + where).toInt();
    }
    QString stored(const QString &language, const QString &token)
    {
        // A missing row and a NULL translation both come back as an empty string. A test that has
        // to tell them apart asks with IS NULL or counts rows.
        return admin->selectValue("SELECT translation FROM translations WHERE language=:l AND context='Statement' "
                                  "AND token=:t",
                                  {{"l", language}, {"t", token}})
            .toString();
    }
    // The translation is a QVariant so that a test can store NULL by passing an empty QVariant.
    void insertRow(const QString &language, const QString &token, const QVariant &translation)
    {
        admin->exec("INSERT INTO translations (language, context, token, translation) "
                    "VALUES (:l, 'Statement', :t, :v)",
                    {{"l", language}, {"t", token}, {"v", translation}});
    }

    QTemporaryDir dir;
    std::unique_ptr<testdb::TestDatabase> db;
    std::unique_ptr<pg::PgConnection> admin;
};

TEST_F(TranslationsDb, MissingTokenIsInsertedWithItsDefaultOnce)
{
    ASSERT_EQ(count(), 0);
    DM->qTranslations.Open();
    EXPECT_EQ(TranslateToken("lo", "Statement", "_DT_STREAM"), "STREAM");
    // Read over the other connection, which proves that the insert is committed and not just
    // remembered by the lookup.
    EXPECT_EQ(stored("lo", "_DT_STREAM"), "STREAM");
    EXPECT_EQ(TranslateToken("lo", "Statement", "_DT_STREAM"), "STREAM");
    EXPECT_EQ(TranslateToken("lo", "Statement", "Royalty statement"), "Royalty statement")
        << "a token without a word part is its own translation";
    EXPECT_EQ(stored("lo", "Royalty statement"), "Royalty statement");
    EXPECT_EQ(count(), 2) << "each missing token is inserted once";
    // Rows are told apart by language, context and token, compared exactly.
    EXPECT_EQ(TranslateToken("en", "Statement", "Royalty statement"), "Royalty statement");
    EXPECT_EQ(TranslateToken("lo", "statement", "Royalty statement"), "Royalty statement");
    EXPECT_EQ(TranslateToken("lo", "Statement", "royalty statement"), "royalty statement");
    // The three lookups above differ from a stored row in language, in the case of the context and
    // in the case of the token. Each one adds a row, and 2 + 3 makes 5.
    EXPECT_EQ(count(), 5);
}

TEST_F(TranslationsDb, StoredTranslationOrDefaultWhenEmpty)
{
    insertRow("lo", "Royalty statement", QString::fromUtf8("Décompte de redevances"));
    // Two kinds of row without a text, one given a null QString and one a NULL value; both must
    // lead to the default.
    insertRow("lo", "_DT_PHYS", QString());
    insertRow("lo", "_DT_DIG", QVariant());
    DM->qTranslations.Open();
    EXPECT_EQ(TranslateToken("lo", "Statement", "Royalty statement"), QString::fromUtf8("Décompte de redevances"));
    EXPECT_EQ(TranslateToken("lo", "Statement", "_DT_PHYS"), "PHYS");
    EXPECT_EQ(TranslateToken("lo", "Statement", "_DT_DIG"), "DIG");
    EXPECT_EQ(count(), 3) << "a row with an empty translation is not inserted again";
}

TEST_F(TranslationsDb, RowAddedByAnotherWorkstationSinceStartIsFoundNotDuplicated)
{
    DM->qTranslations.Open();
    EXPECT_EQ(TranslateToken("en", "Statement", "Units"), "Units"); // the snapshot is read
    insertRow("en", "Rate", "Royalty rate");                        // after the snapshot
    // The snapshot does not have this token, but the stored text is returned and not the default
    // "Rate". So the table is asked again before anything is inserted.
    EXPECT_EQ(TranslateToken("en", "Statement", "Rate"), "Royalty rate");
    EXPECT_EQ(count("token='Rate'"), 1);
}

TEST_F(TranslationsDb, LookupsFollowAReopenedQuery)
{
    DM->qTranslations.Open();
    EXPECT_EQ(TranslateToken("en", "Statement", "Units"), "Units");
    // Changed behind the program's back over the other connection. Opening the query again has to
    // be enough for the new text to appear, without a call to ForgetTranslationsCache.
    admin->exec("UPDATE translations SET translation='Quantity' WHERE token='Units'");
    DM->qTranslations.Open(); // a restore or a new start opens it again
    EXPECT_EQ(TranslateToken("en", "Statement", "Units"), "Quantity");
}

TEST_F(TranslationsDb, ErrorsReachTheCaller)
{
    DM->qTranslations.Open();
    // The insert of the default fails on the three-letter code, and the lookup passes the error on
    // instead of returning the default as if it were stored.
    EXPECT_THROW(TranslateToken("eng", "Statement", "Units"), pg::PgError) << "the language column holds 2";
    EXPECT_EQ(count(), 0);
}

TEST_F(TranslationsDb, ImportAddsNewRowsAndLeavesExistingOnesUnchanged)
{
    insertRow("lo", "Royalty statement", "Relevé maison");
    insertRow("en", "Units", QVariant());
    writeCsv(QByteArray(Header)
             + "lo\tStatement\tRoyalty statement\tDécompte de redevances\r\n"
             + "en\tStatement\tUnits\tUnits sold\r\n"
             + "en\tStatement\t\"Summary for \"\t\"Summary for \"\r\n"
             + "en\tStatement\tRate\tRate\r\n"
             + "en\tStatement\tRate\tSecond rate\r\n"); // the same key again: the first one stands
    DM->qTranslations.Open();
    ui::ScopedRecordingMessages msgs;
    // Of the five rows two have keys already stored and one repeats a key of the file, which
    // leaves "Summary for " and the first "Rate". With the two rows there before, the table then
    // holds 4.
    EXPECT_EQ(ImportTranslationsCsv(), 2);
    EXPECT_TRUE(msgs.rec.shown.isEmpty()) << msgs.rec.texts().join("|").toStdString();
    EXPECT_EQ(stored("lo", "Royalty statement"), QString::fromUtf8("Relevé maison"));
    EXPECT_EQ(admin->selectValue("SELECT translation IS NULL FROM translations WHERE token='Units'").toBool(), true)
        << "even an empty existing row is left as it is";
    EXPECT_EQ(stored("en", "Summary for "), "Summary for ");
    EXPECT_EQ(stored("en", "Rate"), "Rate");
    EXPECT_EQ(count(), 4);
    // The query was opened before the import, so the import itself must have refreshed it.
    EXPECT_EQ(DM->qTranslations.RecordCount(), 4) << "the shared query shows the imported rows";
    EXPECT_EQ(TranslateToken("lo", "Statement", "Royalty statement"), QString::fromUtf8("Relevé maison"));
    EXPECT_EQ(TranslateToken("en", "Statement", "Rate"), "Rate");
    // A second merge of the same file changes nothing.
    EXPECT_EQ(ImportTranslationsCsv(), 0);
    EXPECT_EQ(count(), 4);
}

TEST_F(TranslationsDb, MalformedFilesImportNothing)
{
    const std::pair<QByteArray, QString> cases[] = {
        {"langue\tcontexte\tjeton\ttraduction\nlo\tStatement\tA\tB\n",
         "Le fichier translations.csv n'est pas au format attendu."},
        {QByteArray(Header) + "lo\tStatement\tA\tB\nxyz\tStatement\tC\tD\n", "ligne 3"},
    };
    DM->qTranslations.Open();
    for (const auto &[bytes, message] : cases) {
        writeCsv(bytes);
        // A new recorder for each case, so the size check below counts the messages of this file
        // alone.
        ui::ScopedRecordingMessages msgs;
        // A malformed file is reported to the user and returns 0, whereas a database error is
        // thrown.
        EXPECT_EQ(ImportTranslationsCsv(), 0);
        ASSERT_EQ(msgs.rec.shown.size(), 1);
        EXPECT_TRUE(msgs.rec.shown[0].text.contains(message)) << msgs.rec.shown[0].text.toStdString();
        EXPECT_EQ(msgs.rec.shown[0].type, ui::MsgType::Error);
        // In the second case a valid row stands before the bad line, and even that one must not be
        // stored.
        EXPECT_EQ(count(), 0);
    }
}

TEST_F(TranslationsDb, NoFileNoChange)
{
    ui::ScopedRecordingMessages msgs;
    // The file is optional: its absence is neither an error nor worth a message.
    EXPECT_EQ(ImportTranslationsCsv(), 0);
    EXPECT_TRUE(msgs.rec.shown.isEmpty());
}

TEST_F(TranslationsDb, AFailingRowUndoesTheWholeImport)
{
    // The constraint makes the second of three rows fail in the database after the first has gone
    // in, a fault the parser cannot see.
    admin->exec("ALTER TABLE translations ADD CONSTRAINT no_boom CHECK (translation <> 'BOOM')");
    writeCsv(QByteArray(Header) + "lo\tStatement\tA\tfine\r\n" + "lo\tStatement\tB\tBOOM\r\n"
             + "lo\tStatement\tC\tfine\r\n");
    DM->qTranslations.Open();
    EXPECT_THROW(ImportTranslationsCsv(), pg::PgError);
    EXPECT_EQ(count(), 0);
    // The import has to end its transaction when it fails, because PostgreSQL refuses further
    // statements in a failed one and the program shares this connection.
    EXPECT_FALSE(DM->PgConnection1->inTransaction());
    // The rows the failed import tried are not taken for stored ones.
    EXPECT_EQ(TranslateToken("lo", "Statement", "A"), "A");
    EXPECT_EQ(count(), 1);
}

} // namespace
