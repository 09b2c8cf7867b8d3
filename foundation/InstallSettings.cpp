#include "foundation/InstallSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutex>

namespace {

QMutex lock;
QString explicitFile;
bool loaded = false;
QHash<QString, QString> values;

QString fileLocked()
{
    if (!explicitFile.isEmpty())
        return explicitFile;
    return QCoreApplication::applicationDirPath() + QLatin1String("/tarsel.ini");
}

} // namespace

void SetInstallSettingsFile(const QString &path)
{
    QMutexLocker g(&lock);
    explicitFile = path;
    loaded = false;
    values.clear();
}

QString InstallSettingsFile()
{
    QMutexLocker g(&lock);
    return fileLocked();
}

QString InstallSetting(const QString &key, const QString &def)
{
    QMutexLocker g(&lock);
    if (!loaded) {
        // Read once: the file is the installation's and does not change while the program runs.
        // A plain reader (not QSettings, which would turn "a,b" into a list): "[group]" lines,
        // "name=value" lines with the value taken as written (trimmed), ";" or "#" comment lines.
        QFile f(fileLocked());
        if (f.open(QIODevice::ReadOnly)) {
            QString group;
            for (const QString &raw : QString::fromUtf8(f.readAll()).split(u'\n')) {
                const QString line = raw.trimmed();
                if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
                    continue;
                if (line.startsWith(u'[') && line.endsWith(u']')) {
                    group = line.mid(1, line.size() - 2).trimmed();
                    continue;
                }
                const qsizetype eq = line.indexOf(u'=');
                if (eq <= 0)
                    continue;
                const QString name = line.left(eq).trimmed();
                values.insert(group.isEmpty() ? name : group + u'/' + name, line.mid(eq + 1).trimmed());
            }
        }
        loaded = true;
    }
    const auto it = values.constFind(key);
    return it == values.constEnd() ? def : it.value();
}
