/*
 * Checks a registry kept in an ini file: keys opened by backslash-separated paths through
 * TRegistry, and the user configuration functions that work on the same store. The store's root
 * folder and RegistryPrefix are global state, so the fixture points the root at a new temporary
 * folder before each test and resets both afterwards. Several tests write through one object or
 * function and read through another, which shows that the value went through the shared store.
 */
#include "foundation/Utils_Registry.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using registry::TRegistry;

namespace {

class RegistryTest : public ::testing::Test
{
protected:
    // Only the temporary folder exists at this point; the Brell folder below it is left for the
    // first write to create.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        registry::setRootFolder(dir.path() + u"/Brell"_qs);
    }
    // An empty root selects the default location again. The prefix is restored here because
    // UserConfigValues clears it, and the reset then happens even if that test stops early.
    void TearDown() override
    {
        registry::setRootFolder(QString());
        RegistryPrefix = u"Software\\Brell\\Tarsel"_qs;
    }
    QTemporaryDir dir;
};

TEST_F(RegistryTest, DefaultRootFollowsXdgConfigHome)
{
    registry::setRootFolder(QString());
    // The variable belongs to the whole process, so its former value is kept and put back at the
    // end.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    EXPECT_EQ(registry::storeFile(), dir.path() + u"/Brell/registry.ini"_qs);
    TRegistry(u"Software\\Brell\\Tarsel"_qs).writeString(u"x"_qs, u"1"_qs);
    EXPECT_TRUE(QFile::exists(dir.path() + u"/Brell/registry.ini"_qs));
    if (old.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
}

TEST_F(RegistryTest, TypedValuesRoundTrip)
{
    TRegistry k(u"Software\\Brell\\Tarsel\\userconfig"_qs);
    // Constructing a TRegistry does not create its key; the key exists once something has been
    // written to it.
    EXPECT_FALSE(k.keyExists());
    EXPECT_EQ(k.readString(u"language"_qs, u"def"_qs), u"def"_qs);
    ASSERT_TRUE(k.writeString(u"language"_qs, u"en"_qs));
    ASSERT_TRUE(k.writeInteger(u"width"_qs, -1200));
    ASSERT_TRUE(k.writeBool(u"maximised"_qs, true));
    // The text is full of characters that have a meaning in an ini file, plus an accent and a line
    // break, and must come back unchanged.
    ASSERT_TRUE(k.writeString(u"note"_qs, u"é; = #[x] \"q\"\nline"_qs));

    TRegistry again(u"\\Software\\Brell\\Tarsel\\userconfig\\"_qs);   // same key, other spelling
    EXPECT_TRUE(again.keyExists());
    EXPECT_EQ(again.readString(u"language"_qs), u"en"_qs);
    EXPECT_EQ(again.readInteger(u"width"_qs), -1200);
    EXPECT_TRUE(again.readBool(u"maximised"_qs));
    EXPECT_EQ(again.readString(u"note"_qs), u"é; = #[x] \"q\"\nline"_qs);
    EXPECT_EQ(again.readInteger(u"language"_qs, 7), 7);    // not an integer: the default
    // A bool is stored as text that other readers can see: true reads as 1.
    EXPECT_EQ(again.readString(u"maximised"_qs), u"1"_qs);
}

TEST_F(RegistryTest, NamesWithSeparatorsAreValuesNotSubKeys)
{
    TRegistry k(u"Software\\Brell\\Tarsel\\userconfig"_qs);
    // The backslash is part of the value's name here, although in a key path it separates levels.
    ASSERT_TRUE(k.writeString(u"TFListeTitres\\ActiveTemplate"_qs, u"Mon modèle"_qs));
    // This name holds both a slash and a literal %2F. If the store escapes slashes that way, the
    // percent sign needs escaping too, or the two would be confused on reading.
    ASSERT_TRUE(k.writeString(u"a/b%2F"_qs, u"slash"_qs));
    EXPECT_EQ(k.readString(u"TFListeTitres\\ActiveTemplate"_qs), u"Mon modèle"_qs);
    EXPECT_EQ(k.readString(u"a/b%2F"_qs), u"slash"_qs);
    EXPECT_TRUE(TRegistry(u"Software\\Brell\\Tarsel\\userconfig\\TFListeTitres"_qs).valueNames().isEmpty());
    QStringList names = k.valueNames();
    // Sorted because the test relies on no particular order from valueNames.
    names.sort();
    EXPECT_EQ(names, (QStringList{u"TFListeTitres\\ActiveTemplate"_qs, u"a/b%2F"_qs}));
}

TEST_F(RegistryTest, DeleteAndList)
{
    TRegistry tarsel(u"Software\\Brell\\Tarsel"_qs);
    TRegistry uc(u"Software\\Brell\\Tarsel\\userconfig"_qs);
    TRegistry layouts(u"Software\\Brell\\Tarsel\\TFMain"_qs);
    uc.writeString(u"a"_qs, u"1"_qs);
    uc.writeString(u"b"_qs, u"2"_qs);
    layouts.writeInteger(u"Left"_qs, 10);
    // Nothing was written directly into this key; its sub-keys are found from the values stored
    // below it.
    QStringList subs = tarsel.subKeyNames();
    subs.sort();
    EXPECT_EQ(subs, (QStringList{u"TFMain"_qs, u"userconfig"_qs}));
    EXPECT_TRUE(uc.deleteValue(u"a"_qs));
    // The second deletion finds nothing and reports false.
    EXPECT_FALSE(uc.deleteValue(u"a"_qs));
    EXPECT_FALSE(uc.valueExists(u"a"_qs));
    EXPECT_TRUE(uc.valueExists(u"b"_qs));
    EXPECT_TRUE(uc.deleteKey());
    EXPECT_FALSE(uc.keyExists());
    EXPECT_EQ(layouts.readInteger(u"Left"_qs), 10);   // sibling key untouched
}

TEST_F(RegistryTest, UserConfigValues)
{
    WriteUserConfigValue(u"language"_qs, u"en"_qs);
    EXPECT_EQ(ReadUserConfigValue(u"language"_qs), u"en"_qs);
    EXPECT_EQ(ReadUserConfig(u"language"_qs), u"en"_qs);   // both pairs reach the same key
    WriteUserConfig(u"MantisToken"_qs, u"abc"_qs);
    EXPECT_EQ(ReadUserConfigValue(u"MantisToken"_qs), u"abc"_qs);
    EXPECT_EQ(TRegistry(u"Software\\Brell\\Tarsel\\userconfig"_qs).readString(u"language"_qs), u"en"_qs);
    EXPECT_EQ(ReadUserConfigValue(u"missing"_qs), QString());

    // With an empty prefix, ReadUserConfigValue and WriteUserConfigValue must raise an assertion
    // instead of using a wrong key.
    RegistryPrefix.clear();
    try {
        ReadUserConfigValue(u"language"_qs);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.message(), u"RegistryPrefix is not defined"_qs);
    }
    EXPECT_THROW(WriteUserConfigValue(u"x"_qs, u"y"_qs), EAssertionFailed);
    // The value is still found with the prefix empty, so this function does not depend on
    // RegistryPrefix to reach its key.
    EXPECT_EQ(ReadUserConfig(u"language"_qs), u"en"_qs);   // no check on the storage pair
}

TEST_F(RegistryTest, UnwritableStoreIsIgnored)
{
    // An ordinary file placed where a folder is needed makes the store impossible to create,
    // whatever rights the test runs with.
    QFile blocker(dir.path() + u"/blocker"_qs);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    registry::setRootFolder(blocker.fileName() + u"/Brell"_qs);   // below a file: cannot be created
    EXPECT_FALSE(TRegistry(u"Software\\Brell\\Tarsel\\userconfig"_qs).writeString(u"a"_qs, u"b"_qs));
    // TRegistry reports the failure through its result, but the user configuration function
    // swallows it and later reads give an empty value.
    EXPECT_NO_THROW(WriteUserConfigValue(u"language"_qs, u"en"_qs));
    EXPECT_EQ(ReadUserConfigValue(u"language"_qs), QString());
}

TEST_F(RegistryTest, DeveloperFlag)
{
    EXPECT_FALSE(ReadDeveloperFlag());
    // The flag lives one level above the Tarsel key, and only the exact text OUI turns it on.
    TRegistry brell(u"\\Software\\Brell"_qs);
    brell.writeString(u"ChezTobry"_qs, u"oui"_qs);
    EXPECT_FALSE(ReadDeveloperFlag());   // exact case
    brell.writeString(u"ChezTobry"_qs, u"OUI"_qs);
    EXPECT_TRUE(ReadDeveloperFlag());
}

} // namespace
