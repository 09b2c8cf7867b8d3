/*
 * Checks the text cipher and the installation settings file that supplies its pass phrase. The
 * fixture writes a settings file with a known phrase into a temporary folder and makes it the
 * current one; EncipherText and DecipherText then read the phrase from there, while the variants
 * ending in With take it as an argument. The current settings file is state of the whole process,
 * so tests that change it go back to the empty name. The stored form is pinned by round trips, by
 * Base64 lengths and by comparison with the openssl tool.
 */
#include "foundation/Cipher.h"
#include "foundation/InstallSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Written to the fixture's settings file and also passed directly to the With functions, so that
// both routes can be compared.
const QString Phrase = u"Tarsel.Brell-cle-de-chiffre.7"_qs;

class CipherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile f(dir.path() + u"/tarsel.ini"_qs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[cipher]\npassphrase=" + Phrase.toUtf8() + "\n");
        // Closed before its name is handed over, so that the content is on disk when the settings
        // are read.
        f.close();
        SetInstallSettingsFile(f.fileName());
    }
    // The temporary folder goes away with the fixture, so the settings must stop pointing into it.
    void TearDown() override { SetInstallSettingsFile(QString()); }
    QTemporaryDir dir;
};

TEST_F(CipherTest, RoundTripAndStoredLength)
{
    // b64 is the expected Base64 length, and 0 skips that check. One 16-byte block gives 24
    // characters, two blocks give 44.
    const struct { QString text; int b64; } cases[] = {
        {QString(), 24},                  // one block, count 0
        {u"abcdefg"_qs, 24},              // 14 bytes: one block
        {u"abcdefgh"_qs, 44},             // 16 bytes: a full block and the count block
        {u"mot de passe é€ Ж 中 🎵"_qs, 0},
        {QString(40, u'x'), 0},
    };
    for (const auto &c : cases) {
        const QString stored = EncipherText(c.text);
        if (c.b64) {
            EXPECT_EQ(stored.size(), c.b64) << c.text.toStdString();
        }
        EXPECT_EQ(DecipherText(stored), c.text);
        EXPECT_EQ(stored, EncipherTextWith(c.text, Phrase));   // the installation's phrase is used
    }
}

// The same bytes as the openssl command-line tool doing AES-128-ECB without padding over the
// layout: UTF-16LE text, final block zero filled with the count in its last byte.
TEST_F(CipherTest, SameBytesAsOpensslTool)
{
    const QString openssl = QStandardPaths::findExecutable(u"openssl"_qs);
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl tool not installed";
    const QString text = u"Élodie-2024!pwd"_qs;   // 15 characters: 30 bytes, count 14
    QByteArray plain;
    for (QChar c : text) {
        // Low byte first, written out by hand so that the result is UTF-16LE whatever the byte
        // order of the machine.
        plain.append(char(c.unicode() & 0xFF));
        plain.append(char(c.unicode() >> 8));
    }
    // 30 % 16 = 14: the last 14 bytes move to the final block, whose byte 14 stays zero and whose
    // byte 15 holds 14. With the first 16 bytes that makes 32.
    const int rest = int(plain.size() % 16);
    QByteArray last(16, '\0');
    last.replace(0, rest, plain.right(rest));
    last[15] = char(rest);
    // Cut only after the tail has been copied into the final block, otherwise those bytes would be
    // lost.
    plain.chop(rest);
    plain += last;

    QProcess p;
    // -K passes the raw key in hex instead of a password, -nopad because the layout already fills
    // whole blocks, and -A keeps the Base64 on one line.
    p.start(openssl, {u"enc"_qs, u"-aes-128-ecb"_qs, u"-nopad"_qs, u"-nosalt"_qs, u"-K"_qs,
                      QString::fromLatin1(CipherKey(Phrase).toHex()), u"-base64"_qs, u"-A"_qs});
    ASSERT_TRUE(p.waitForStarted());
    p.write(plain);
    // openssl reads to the end of its input; with the channel left open it would keep waiting and
    // waitForFinished would time out.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished());
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString expected = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    EXPECT_EQ(EncipherText(text), expected);

    // and the key is MD5 over the UTF-16LE pass phrase
    QByteArray phrase16;
    for (QChar c : Phrase) {
        phrase16.append(char(c.unicode() & 0xFF));
        phrase16.append(char(c.unicode() >> 8));
    }
    QProcess md5;
    // -r prints the digest before the file name, so the first 32 characters are the 16 bytes of
    // the MD5 in hex.
    md5.start(openssl, {u"dgst"_qs, u"-md5"_qs, u"-r"_qs});
    ASSERT_TRUE(md5.waitForStarted());
    md5.write(phrase16);
    md5.closeWriteChannel();
    ASSERT_TRUE(md5.waitForFinished());
    EXPECT_EQ(md5.readAllStandardOutput().left(32), CipherKey(Phrase).toHex());
}

TEST_F(CipherTest, TextsThatAreNotStoredForms)
{
    const struct { QString stored; const char *error; } cases[] = {
        {QString(), "Invalid file format"},
        {u"abc def"_qs, "Invalid Base64 Character"},     // space is below "+"
        {u"abc~"_qs, "Invalid Base64 Character"},        // above "z"
        {u"QUJD"_qs, "Invalid file format"},             // three bytes: not a whole block
        {QString::fromLatin1(QByteArray(20, 'a').toBase64()), "Invalid file format"},   // 20 bytes
    };
    // try and catch rather than EXPECT_THROW, since the exact message matters: a bad character and
    // a wrong length are told apart.
    for (const auto &c : cases) {
        try {
            DecipherText(c.stored);
            ADD_FAILURE() << "deciphered " << c.stored.toStdString();
        } catch (const ECipherError &e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.error)) << c.stored.toStdString();
        }
    }
}

TEST_F(CipherTest, CountByteAboveFifteenIsRefused)
{
    // A block whose last plain byte is 16, enciphered with the key: not a stored form.
    const QString one = EncipherTextWith(QString(), Phrase);
    bool refused = false;
    // A wrong key gives a practically random last byte, and about 1 in 16 values is an acceptable
    // count (0 to 15). One refusal is enough, and 64 phrases make it all but certain.
    for (int i = 0; i < 64 && !refused; ++i) {
        // another phrase gives another count byte: most are above 15
        try {
            DecipherTextWith(one, Phrase + QString::number(i));
        } catch (const ECipherError &e) {
            refused = e.message() == u"Invalid file format"_qs;
        }
    }
    EXPECT_TRUE(refused);
}

TEST_F(CipherTest, StoredValueThatDoesNotDecipherIsUsedUnchanged)
{
    // Starts as true so that the false below must come from the call. The space in the text is not
    // a Base64 character, so the text cannot be a stored form.
    bool ok = true;
    EXPECT_EQ(DecipherStoredText(u"plain password"_qs, &ok), u"plain password"_qs);
    EXPECT_FALSE(ok);
    EXPECT_EQ(DecipherStoredText(EncipherText(u"secret"_qs), &ok), u"secret"_qs);
    EXPECT_TRUE(ok);
}

TEST_F(CipherTest, MissingPassPhraseRefusesToEncipher)
{
    QFile f(dir.path() + u"/empty.ini"_qs);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[cipher]\npassphrase=\n");
    f.close();
    // Replaces the fixture's file with one whose phrase is present but empty. Enciphering throws,
    // while reading a stored value still returns the text as it is, with ok false.
    SetInstallSettingsFile(f.fileName());
    EXPECT_THROW(EncipherText(u"secret"_qs), ECipherError);
    bool ok = true;
    EXPECT_EQ(DecipherStoredText(u"abc"_qs, &ok), u"abc"_qs);
    EXPECT_FALSE(ok);
}

TEST(Base64Lines, BreakEvery76Characters)
{
    EXPECT_EQ(BytesToBase64("Tarsel"), QByteArray("VGFyc2Vs"));
    EXPECT_EQ(BytesToBase64(""), QByteArray());
    // 120 bytes give 160 characters, broken into 76, 76 and 8. Splitting at LF leaves the CR at
    // the end of a full line.
    const QByteArray data(120, 'a');   // 160 characters
    const QList<QByteArray> lines = BytesToBase64(data).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 77);   // 76 and the CR
    EXPECT_TRUE(lines[0].endsWith('\r'));
    // fromBase64 skips characters outside the alphabet by default, so the line breaks do not
    // disturb the decoding.
    EXPECT_EQ(QByteArray::fromBase64(BytesToBase64(data)), data);
}

TEST(InstallSettingsFile, ValuesAsWritten)
{
    QTemporaryDir dir;
    QFile f(dir.path() + u"/tarsel.ini"_qs);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Blanks around the equals sign and at the end of the value are dropped, but a comma or
    // semicolon inside the value is plain text and does not start a list or a comment.
    f.write("; comment\n[database]\ndefaultpassword = a,b;c \n# other\n[update]\nbaseurl=https://x.example/u/\n");
    f.close();
    SetInstallSettingsFile(f.fileName());
    EXPECT_EQ(InstallSetting(u"database/defaultpassword"_qs), u"a,b;c"_qs);
    EXPECT_EQ(InstallSetting(u"update/baseurl"_qs), u"https://x.example/u/"_qs);
    EXPECT_EQ(InstallSetting(u"backup/defaultprefix"_qs, u"tarsel"_qs), u"tarsel"_qs);
    // A settings file that does not exist behaves like one without the key: the caller's default
    // comes back and nothing is thrown.
    SetInstallSettingsFile(dir.path() + u"/missing.ini"_qs);
    EXPECT_EQ(InstallSetting(u"update/baseurl"_qs, u"d"_qs), u"d"_qs);
    SetInstallSettingsFile(QString());
}

TEST(InstallSettingsFile, ShippedFileBesideTheExecutable)
{
    SetInstallSettingsFile(QString());
    if (!QFile::exists(InstallSettingsFile()))
        GTEST_SKIP() << "no tarsel.ini beside the executable";
    EXPECT_EQ(InstallSetting(u"cipher/passphrase"_qs).size(), 29);
    EXPECT_EQ(InstallSetting(u"backup/defaultprefix"_qs), u"tarsel"_qs);
}

} // namespace
