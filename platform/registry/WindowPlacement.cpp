/*
 * Saves and restores a window's rectangle and maximized flag as five separate registry values.
 * Reading requires the four numbers to be present and the size to be positive, while a missing
 * maximized flag reads as false.
 */
#include "platform/registry/WindowPlacement.h"

#include "platform/registry/Registry.h"

namespace registry {

namespace {
const QString kLeft = QStringLiteral("Left"), kTop = QStringLiteral("Top"), kWidth = QStringLiteral("Width"),
              kHeight = QStringLiteral("Height"), kMaximized = QStringLiteral("Maximized");
}

std::optional<WindowPlacement> ReadWindowPlacement(const QString &key)
{
    const TRegistry reg(key);
    for (const QString &n : {kLeft, kTop, kWidth, kHeight})
        if (!reg.valueExists(n))
            return std::nullopt;
    WindowPlacement p;
    p.geometry = QRect(reg.readInteger(kLeft), reg.readInteger(kTop), reg.readInteger(kWidth), reg.readInteger(kHeight));
    if (p.geometry.width() <= 0 || p.geometry.height() <= 0)
        return std::nullopt;
    p.maximized = reg.readBool(kMaximized);
    return p;
}

// The writes run in order and stop at the first failure, so a false result can leave some values
// new and others old.
bool WriteWindowPlacement(const QString &key, const WindowPlacement &p)
{
    TRegistry reg(key);
    return reg.writeInteger(kLeft, p.geometry.x()) && reg.writeInteger(kTop, p.geometry.y()) &&
           reg.writeInteger(kWidth, p.geometry.width()) && reg.writeInteger(kHeight, p.geometry.height()) &&
           reg.writeBool(kMaximized, p.maximized);
}

} // namespace registry
