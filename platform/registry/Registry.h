#pragma once
// Per-user values in place of the Windows registry (current user's hive): one INI file,
// <config>/Brell/registry.ini, where <config> is $XDG_CONFIG_HOME (else ~/.config).
// Keys keep their Windows form ("Software\Brell\Tarsel\userconfig", a leading "\" is the same key)
// and map to nested groups; value names are stored as given (a "\" or "/" inside a name is kept,
// not read as a sub-key). Names are case-sensitive, unlike Windows: callers use fixed names.

#include <QString>
#include <QStringList>

namespace registry {

// The folder holding the store. An explicit folder (tests) wins; an empty one restores the default.
void setRootFolder(const QString &folder);
QString rootFolder();
QString storeFile();

class TRegistry
{
public:
    explicit TRegistry(const QString &key);

    QString key() const { return m_key; }
    // The key holds at least one value or sub-key.
    bool keyExists() const;
    bool valueExists(const QString &name) const;

    // A missing value (or one of another kind, for integers and Booleans) reads as the default.
    QString readString(const QString &name, const QString &def = QString()) const;
    int readInteger(const QString &name, int def = 0) const;
    bool readBool(const QString &name, bool def = false) const;

    // Each write is saved at once; false when the store cannot be written.
    bool writeString(const QString &name, const QString &value);
    bool writeInteger(const QString &name, int value);
    bool writeBool(const QString &name, bool value);   // stored as 1 or 0, as the original did

    bool deleteValue(const QString &name);   // false when there was no such value
    bool deleteKey();                        // the key with its values and sub-keys

    QStringList valueNames() const;
    QStringList subKeyNames() const;

private:
    QString m_key;
    QString m_group;   // the QSettings group of the key
};

} // namespace registry
