#pragma once
// Record windows keep their size and position per window in the registry. A window calls
// TrackWindowPlacement once it is placed in its frame (an MDI child: after addSubWindow): the stored
// placement is applied at once and written again when the window closes.
//
//     ui::TrackWindowPlacement(this, RegistryPrefix + u"\\" + objectName());

#include "platform/registry/WindowPlacement.h"

#include <QString>

class QWidget;

namespace ui {

// The frame that moves: the QMdiSubWindow around an MDI child, else the window itself.
QWidget *PlacedFrame(QWidget *window);

registry::WindowPlacement CurrentPlacement(QWidget *window);
// Applies the stored placement; false when there is none (the window keeps its own). A rectangle
// that no longer meets the screen or the MDI area is moved back inside it.
bool RestoreWindowPlacement(QWidget *window, const QString &key);
bool StoreWindowPlacement(QWidget *window, const QString &key);
// Restores now and stores when the window closes.
void TrackWindowPlacement(QWidget *window, const QString &key);

} // namespace ui
