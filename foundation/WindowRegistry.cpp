/*
 * Keeps one map from window class name to opener, filled by registration and read when a window is
 * opened. The map is changed before the changed signal goes out, so a listener that calls
 * IsWindowRegistered sees the new state.
 */
#include "foundation/WindowRegistry.h"

#include <QHash>

namespace {

QHash<QString, TWindowOpener> &openers()
{
    static QHash<QString, TWindowOpener> map;
    return map;
}

} // namespace

TWindowRegistryNotifier &WindowRegistryNotifier()
{
    static TWindowRegistryNotifier notifier;
    return notifier;
}

void RegisterWindow(const QString &windowClass, TWindowOpener opener)
{
    // An empty opener removes the entry, so the map holds only callable ones and
    // OpenRegisteredWindow can call what it finds.
    if (opener)
        openers().insert(windowClass, std::move(opener));
    else
        openers().remove(windowClass);
    Q_EMIT WindowRegistryNotifier().changed();
}

void UnregisterWindow(const QString &windowClass)
{
    if (openers().remove(windowClass) > 0)
        Q_EMIT WindowRegistryNotifier().changed();
}

void UnregisterWindows()
{
    openers().clear();
    Q_EMIT WindowRegistryNotifier().changed();
}

bool IsWindowRegistered(const QString &windowClass)
{
    return openers().contains(windowClass);
}

QVariant OpenRegisteredWindow(const QString &windowClass, const QVariantMap &args)
{
    const auto it = openers().constFind(windowClass);
    if (it == openers().constEnd())
        return QVariant();
    const TWindowOpener opener = *it; // the opener may register or unregister windows itself
    return opener(args);
}
