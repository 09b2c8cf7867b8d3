#pragma once
// A window's size and position kept per window in the registry: values "Left", "Top", "Width",
// "Height" and "Maximized" under the window's own key (the program's prefix plus the window's name).
// platform/ui/WindowPlacement.h applies them to a widget.

#include <QRect>
#include <QString>

#include <optional>

namespace registry {

struct WindowPlacement
{
    QRect geometry;          // the normal (not maximized) frame rectangle
    bool maximized = false;
    bool operator==(const WindowPlacement &o) const { return geometry == o.geometry && maximized == o.maximized; }
};

// Nothing when the key holds no complete, non-empty placement.
std::optional<WindowPlacement> ReadWindowPlacement(const QString &key);
bool WriteWindowPlacement(const QString &key, const WindowPlacement &placement); // false: store not written

} // namespace registry
