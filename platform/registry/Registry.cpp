/*
 * Keeps registry-style keys and values in one INI file through QSettings. A TRegistry holds only
 * its key and the matching group name; each operation opens the store anew, enters the group and
 * works on encoded names. Writes share writeValue(), which syncs and reports the resulting status.
 * The only state shared between objects in memory is the explicit root folder, guarded by a mutex.
 */
#include "platform/registry/Registry.h"

#include <QDir>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace registry {

namespace {

// Guards explicitRoot. QMutex is not recursive, so code holding it must not call rootFolder(),
// storeFile() or openStore().
QMutex rootLock;
QString explicitRoot;

// QSettings reads "/" and "\" in a key as group separators, and cannot hold an empty name:
// names and key segments are escaped so that they come back exactly.
QString encodeName(const QString &name)
{
    // A lone "%" can stand for the empty name because a real "%" is stored as "%25".
    if (name.isEmpty())
        return QStringLiteral("%");
    QString s;
    s.reserve(name.size());
    for (const QChar c : name) {
        if (c == u'%')
            s += QLatin1String("%25");
        else if (c == u'/')
            s += QLatin1String("%2F");
        else if (c == u'\\')
            s += QLatin1String("%5C");
        else
            s += c;
    }
    return s;
}

// "%25" must be decoded last: the name "%2F" is stored as "%252F" and comes back as "%2F", while
// decoding "%25" first would turn it into "/".
QString decodeName(const QString &stored)
{
    if (stored == QLatin1String("%"))
        return QString();
    QString s = stored;
    s.replace(QLatin1String("%2F"), QLatin1String("/"));
    s.replace(QLatin1String("%5C"), QLatin1String("\\"));
    s.replace(QLatin1String("%25"), QLatin1String("%"));
    return s;
}

// The path is worked out at each call, so a change of root folder takes effect from the next
// operation on.
std::unique_ptr<QSettings> openStore()
{
    auto s = std::make_unique<QSettings>(storeFile(), QSettings::IniFormat);
    return s;
}

} // namespace

void setRootFolder(const QString &folder)
{
    QMutexLocker g(&rootLock);
    explicitRoot = folder;
}

QString rootFolder()
{
    {
        QMutexLocker g(&rootLock);
        if (!explicitRoot.isEmpty())
            return explicitRoot;
    }
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QLatin1String("/Brell");
}

QString storeFile()
{
    return rootFolder() + QLatin1String("/registry.ini");
}

// Empty segments are dropped, so "\Software\\A/B" gives the key "Software\A/B" and the group
// "Software/A%2FB". Segments are encoded before the join, which leaves "/" as the separator
// between groups only.
TRegistry::TRegistry(const QString &key)
{
    QStringList segs;
    for (const QString &part : key.split(u'\\', Qt::SkipEmptyParts))
        segs << encodeName(part);
    m_key = key.split(u'\\', Qt::SkipEmptyParts).join(u'\\');
    m_group = segs.join(u'/');
}

bool TRegistry::keyExists() const
{
    auto s = openStore();
    s->beginGroup(m_group);
    return !s->childKeys().isEmpty() || !s->childGroups().isEmpty();
}

bool TRegistry::valueExists(const QString &name) const
{
    auto s = openStore();
    s->beginGroup(m_group);
    return s->contains(encodeName(name));
}

QString TRegistry::readString(const QString &name, const QString &def) const
{
    auto s = openStore();
    s->beginGroup(m_group);
    const QVariant v = s->value(encodeName(name));
    return v.isValid() ? v.toString() : def;
}

// The value is parsed from its text: " 42 " reads as 42, while "4x" or a number beyond the range
// of int gives the default.
int TRegistry::readInteger(const QString &name, int def) const
{
    auto s = openStore();
    s->beginGroup(m_group);
    const QVariant v = s->value(encodeName(name));
    bool ok = false;
    const int i = v.toString().trimmed().toInt(&ok);
    return ok ? i : def;
}

// Accepts true and false in any letter case, then any integer, where nonzero is true: "TRUE" and
// "7" read as true, "0" as false, "yes" as the default.
bool TRegistry::readBool(const QString &name, bool def) const
{
    auto s = openStore();
    s->beginGroup(m_group);
    const QVariant v = s->value(encodeName(name));
    if (!v.isValid())
        return def;
    const QString t = v.toString().trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const int i = t.toInt(&ok);
    return ok ? i != 0 : def;
}

namespace {
bool writeValue(const QString &group, const QString &name, const QVariant &value)
{
    QDir().mkpath(rootFolder());
    auto s = openStore();
    s->beginGroup(group);
    s->setValue(encodeName(name), value);
    s->endGroup();
    // QSettings may put off saving; the sync forces it now, so that the status tells whether this
    // write reached the file.
    s->sync();
    return s->status() == QSettings::NoError;
}
} // namespace

bool TRegistry::writeString(const QString &name, const QString &value)
{
    return writeValue(m_group, name, value);
}

bool TRegistry::writeInteger(const QString &name, int value)
{
    return writeValue(m_group, name, QString::number(value));
}

bool TRegistry::writeBool(const QString &name, bool value)
{
    return writeValue(m_group, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TRegistry::deleteValue(const QString &name)
{
    auto s = openStore();
    s->beginGroup(m_group);
    const QString n = encodeName(name);
    if (!s->contains(n))
        return false;
    // An empty name would make QSettings remove the whole group; encodeName() never returns one.
    s->remove(n);
    s->endGroup();
    s->sync();
    return s->status() == QSettings::NoError;
}

bool TRegistry::deleteKey()
{
    if (m_group.isEmpty())
        return false; // never the whole hive
    // No group is entered, since m_group is already the full path; removing it takes the nested
    // groups too. Deleting a key that does not exist still returns true when the store has no
    // error.
    auto s = openStore();
    s->remove(m_group);
    s->sync();
    return s->status() == QSettings::NoError;
}

// Lists the values directly under the key, decoded to the names they were written with; those of
// sub-keys are left out.
QStringList TRegistry::valueNames() const
{
    auto s = openStore();
    s->beginGroup(m_group);
    QStringList names;
    for (const QString &k : s->childKeys())
        names << decodeName(k);
    return names;
}

QStringList TRegistry::subKeyNames() const
{
    auto s = openStore();
    s->beginGroup(m_group);
    QStringList names;
    for (const QString &k : s->childGroups())
        names << decodeName(k);
    return names;
}

} // namespace registry
