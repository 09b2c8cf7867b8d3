/*
 * Checks how declared resource strings take translated texts from tab-separated language files and
 * return to French. A string is known by the key "@unit.identifier"; SwitchInterfaceLanguage looks
 * in the language folder for the file named after the language code, updates the texts and then
 * signals languageChanged. Language, folder and current texts belong to the whole process, so the
 * fixture gives the manager a fresh folder for each test and switches to "fr" afterwards. Filling
 * the percent markers is checked separately.
 */
#include "foundation/DataModule.h"
#include "foundation/Globals.h"
#include "foundation/LangConsts.h"
#include "foundation/PgConnect.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

// Strings of the test besides the program's own (DataModule, brellPgConnect): in a unit of the fixed
// order that is not built yet, and in one outside the order.
TARSEL_RESOURCESTRING(Decomptes, Msg_WePay_Auto, "Selon seuil")
TARSEL_RESOURCESTRING(Decomptes, Msg_WePay_No, "Ne pas payer")
TARSEL_RESOURCESTRING(zzTestUnit, hello, "Bonjour")

namespace {

// Captured before any test runs: what a reader at start-up sees.
const QString startText = resstr::DataModule::err_ConnectionFailed.text();

// Opening with WriteOnly empties an existing file, so a second call replaces the content. The file
// is closed when f goes out of scope, so the text is on disk on return.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

class LangConsts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        LanguageManager().setLanguageFolder(dir.path());
    }
    // The strings are shared static objects: without this switch, English texts would still be in
    // force in the next test.
    void TearDown() override { SwitchInterfaceLanguage(QStringLiteral("fr")); }
    QTemporaryDir dir;
};

TEST_F(LangConsts, FrenchBeforeAnyTranslation)
{
    EXPECT_EQ(startText, QString::fromUtf8("La connexion au serveur PostgreSQL a échoué : %s"));
    EXPECT_EQ(resstr::DataModule::err_ConnectionFailed.key(), u"@DataModule.err_ConnectionFailed"_qs);
}

TEST_F(LangConsts, EnglishThenFrench)
{
    // Besides two good entries the file has a comment, an empty line and a line without a tab,
    // which are passed over. The backslash and n written in the text become a line break, and the
    // CR of a CRLF ending does not enter the text.
    writeFile(dir.path() + u"/en.lng"_qs,
              "# English texts\n"
              "@DataModule.err_ConnectionFailed\tConnection to the PostgreSQL server failed: %s\n"
              "@Decomptes.Msg_WePay_Auto\tBy threshold\\nonly\r\n"
              "\n"
              "not a line\n");
    ASSERT_TRUE(SwitchInterfaceLanguage(u"en"_qs));
    EXPECT_EQ(InterfaceLanguage, u"en"_qs);
    EXPECT_EQ(resstr::DataModule::err_ConnectionFailed.format(u"timeout"_qs),
              u"Connection to the PostgreSQL server failed: timeout"_qs);
    EXPECT_EQ(QString(resstr::Decomptes::Msg_WePay_Auto), u"By threshold\nonly"_qs);
    EXPECT_EQ(resstr::Decomptes::Msg_WePay_No.text(), u"Ne pas payer"_qs);   // missing: French kept

    // The folder has no fr.lng, yet the switch succeeds, whereas a missing en.lng makes it fail.
    ASSERT_TRUE(SwitchInterfaceLanguage(u"fr"_qs));
    EXPECT_EQ(InterfaceLanguage, u"fr"_qs);
    // French is built in: every string returns to its compiled text
    EXPECT_EQ(resstr::DataModule::err_ConnectionFailed.text(), startText);
    EXPECT_EQ(resstr::Decomptes::Msg_WePay_Auto.text(), u"Selon seuil"_qs);
}

TEST_F(LangConsts, KeyMissingInNewTextsKeepsPreviousText)
{
    writeFile(dir.path() + u"/en.lng"_qs, "@brellPgConnect.Err_Error\tError\n@zzTestUnit.hello\tHello\n");
    ASSERT_TRUE(SwitchInterfaceLanguage(u"en"_qs));
    EXPECT_EQ(resstr::zzTestUnit::hello.text(), u"Hello"_qs);
    // Switching from "en" to "en" reads the file again; it is not skipped because the code is
    // unchanged.
    writeFile(dir.path() + u"/en.lng"_qs, "@brellPgConnect.Err_Error\tFailure\n");
    ASSERT_TRUE(SwitchInterfaceLanguage(u"en"_qs));
    EXPECT_EQ(resstr::brellPgConnect::Err_Error.text(), u"Failure"_qs);
    EXPECT_EQ(resstr::zzTestUnit::hello.text(), u"Hello"_qs);   // the lookup's default is the current text
}

TEST_F(LangConsts, MissingLanguageFileChangesNothing)
{
    // The fixture's folder is new and empty, so there is no en.lng to read.
    EXPECT_FALSE(SwitchInterfaceLanguage(u"en"_qs));
    EXPECT_EQ(resstr::brellPgConnect::Err_Error.text(), u"Erreur: %s"_qs);
    EXPECT_EQ(LanguageManager().LangText(u"@nobody.x"_qs, u"def"_qs), u"def"_qs);
}

TEST_F(LangConsts, FrenchFileOverridesBuiltInText)
{
    // A key without the leading @ belongs to no resource string, but its text can still be fetched
    // through LangText.
    writeFile(dir.path() + u"/fr.lng"_qs, "@brellPgConnect.Err_Error\tErreur grave\nFMain.Caption\tTarsel\n");
    ASSERT_TRUE(SwitchInterfaceLanguage(u"fr"_qs));
    EXPECT_EQ(resstr::brellPgConnect::Err_Error.text(), u"Erreur grave"_qs);
    EXPECT_EQ(LanguageManager().LangText(u"FMain.Caption"_qs, u"x"_qs), u"Tarsel"_qs);
}

TEST_F(LangConsts, ProcessingOrderFollowsUnitTable)
{
    QStringList keys;
    for (const TResourceString *rs : RegisteredResourceStrings())
        keys << rs->key();
    const auto pos = [&](const char *k) { return keys.indexOf(QString::fromLatin1(k)); };
    ASSERT_GE(pos("@zzTestUnit.hello"), 0);
    // C++ leaves the order of static initialisation between source files open, so the order of
    // units has to come from the table and not from the order of registration.
    EXPECT_LT(pos("@brellPgConnect.Err_Error"), pos("@DataModule.err_ConnectionFailed"));
    EXPECT_LT(pos("@DataModule.err_ConnectionFailed"), pos("@Decomptes.Msg_WePay_Auto"));
    EXPECT_LT(pos("@Decomptes.Msg_WePay_Auto"), pos("@Decomptes.Msg_WePay_No"));   // declaration order
    EXPECT_EQ(keys.last(), u"@zzTestUnit.hello"_qs);   // units outside the table come last
    // The lookup returns the registered object itself, not a copy, so the addresses can be
    // compared.
    EXPECT_EQ(FindResourceString(u"@Decomptes.Msg_WePay_No"_qs), &resstr::Decomptes::Msg_WePay_No);
}

TEST(ResourceStringRegistry, SharedStringsInTheirOrder)
{
    QStringList ids;
    for (const TResourceString *rs : RegisteredResourceStrings()) {
        if (rs->unit() == u"GlobalResourceStrings"_qs)
            ids << rs->identifier();
    }
    // The exact count is part of the check: adding or removing a string in this unit means
    // changing it here.
    ASSERT_EQ(ids.size(), 14);
    EXPECT_EQ(ids.mid(0, 4), (QStringList{u"button_create"_qs, u"button_SaveWithoutClosing"_qs,
                                          u"idimport_long"_qs, u"idimport_short"_qs}));
    EXPECT_EQ(ids.last(), u"nomsociete_short"_qs);
    EXPECT_EQ(resstr::GlobalResourceStrings::nomsociete_short.text(), QString::fromUtf8("Société"));
}

TEST(ResourceStringFormat, MarkersFilledInOrder)
{
    // Arguments arrive as text; %.2f reads "2.5" as a number and writes 2.50, and %% gives one
    // percent sign without using up an argument.
    EXPECT_EQ(FormatText(u"%s : %d lignes, 100%% (%.2f)"_qs, {u"a"_qs, u"3"_qs, u"2.5"_qs}),
              u"a : 3 lignes, 100% (2.50)"_qs);
    // A marker with no argument left stays in the text as written.
    EXPECT_EQ(FormatText(u"%s et %s"_qs, {u"seul"_qs}), u"seul et %s"_qs);
    // A percent sign followed by a space or ending the text is no marker, so the argument goes
    // unused.
    EXPECT_EQ(FormatText(u"50 % fin %"_qs, {u"x"_qs}), u"50 % fin %"_qs);
    EXPECT_EQ(resstr::Decomptes::Msg_WePay_No.format(), u"Ne pas payer"_qs);
}

TEST_F(LangConsts, LanguageChangeIsSignalled)
{
    // The handler joins the code and the string's text at the moment of the signal, so "enError"
    // shows that the texts were replaced before the signal went out.
    QString seen;
    auto c = QObject::connect(&LanguageManager(), &TLanguageManager::languageChanged,
                              [&](const QString &code) { seen = code + resstr::brellPgConnect::Err_Error.text(); });
    writeFile(dir.path() + u"/en.lng"_qs, "@brellPgConnect.Err_Error\tError\n");
    SwitchInterfaceLanguage(u"en"_qs);
    // The handler writes to a local variable and the fixture switches language once more in
    // TearDown, so the connection must not outlive this test.
    QObject::disconnect(c);
    EXPECT_EQ(seen, u"enError"_qs);   // windows see the translated strings when notified
}

} // namespace

// The English file of the installation parses and translates the shared strings.
TEST(ShippedLanguageFile, EnglishTexts)
{
    QFile f(QString::fromUtf8(TARSEL_FIXTURES) + u"/../../data/lang/en.lng"_qs);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Parses the bytes alone, so the language in force is not changed for other tests.
    const auto texts = TLanguageManager::parseLanguageFile(f.readAll());
    EXPECT_EQ(texts.value(u"@GlobalResourceStrings.button_create"_qs), u"Create"_qs);
    // A key that has a space and no leading @ would mean that running text was taken for a key.
    for (auto it = texts.begin(); it != texts.end(); ++it)
        EXPECT_TRUE(it.key().startsWith(u'@') || !it.key().contains(u' ')) << it.key().toStdString();
}

// format() must accept every argument type callers pass: sizes and counts are often qsizetype or size_t.
TEST(ResourceStringFormat, AcceptsIntegerWidthsAndFloats)
{
    const qsizetype n = 3;
    const size_t m = 4;
    const long l = -5;
    EXPECT_EQ(FormatText(u"%d %d %d"_qs, {QString::number(n), QString::number(m), QString::number(l)}), u"3 4 -5"_qs);
    // The marker is the last thing in this message, so the end of the result is the formatted
    // argument.
    EXPECT_EQ(resstr::DataModule::err_ConnectionFailed.format(n).right(1), u"3"_qs);
    EXPECT_EQ(resstr::DataModule::err_ConnectionFailed.format(m).right(1), u"4"_qs);
    EXPECT_EQ(resstr::DataModule::err_ConnectionFailed.format(l).right(2), u"-5"_qs);
    EXPECT_EQ(resstr::DataModule::err_ConnectionFailed.format(0.1).right(3), u"0.1"_qs);
}
