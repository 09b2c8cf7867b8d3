/*
 * Saves and restores a window's geometry under a key given by the caller. Reading and applying
 * both go through PlacedFrame, so the rectangle belongs to the same widget in each direction.
 * TrackWindowPlacement restores first, then installs an event filter that stores the placement on
 * Close.
 */
#include "platform/ui/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace ui {

QWidget *PlacedFrame(QWidget *window)
{
    for (QWidget *w = window->parentWidget(); w; w = w->parentWidget())
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w))
            return sub;
    return window;
}

registry::WindowPlacement CurrentPlacement(QWidget *window)
{
    QWidget *f = PlacedFrame(window);
    registry::WindowPlacement p;
    p.maximized = f->isMaximized();
    // A maximized frame's own geometry is the filled area, so the rectangle it returns to is
    // stored instead.
    p.geometry = p.maximized && f->normalGeometry().isValid() ? f->normalGeometry() : f->geometry();
    return p;
}

bool RestoreWindowPlacement(QWidget *window, const QString &key)
{
    const auto p = registry::ReadWindowPlacement(key);
    if (!p)
        return false;
    QWidget *f = PlacedFrame(window);
    QRect r = p->geometry;
    QRect area;
    if (f->parentWidget())
        area = f->parentWidget()->rect();
    else if (QScreen *s = QGuiApplication::screenAt(r.center()) ? QGuiApplication::screenAt(r.center())
                                                                 : QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    // Any overlap counts as in view. With an area of 1920x1040 at 0,0, an 800x600 window stored at
    // 2500,100 moves to 0,0.
    if (area.isValid() && !area.intersects(r))
        r.moveTopLeft(area.topLeft()); // stored on a screen that is gone: keep the size, come back in view
    // Set before maximizing, so that leaving the maximized state returns to this rectangle.
    f->setGeometry(r);
    if (p->maximized)
        f->showMaximized();
    return true;
}

bool StoreWindowPlacement(QWidget *window, const QString &key)
{
    return registry::WriteWindowPlacement(key, CurrentPlacement(window));
}

namespace {

class PlacementKeeper : public QObject
{
public:
    PlacementKeeper(QWidget *window, const QString &key) : QObject(window), m_window(window), m_key(key) {}

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Close && m_window)
            StoreWindowPlacement(m_window, m_key);
        // The event is only observed; returning false lets the close go on.
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QString m_key;
};

} // namespace

void TrackWindowPlacement(QWidget *window, const QString &key)
{
    RestoreWindowPlacement(window, key);
    auto *keeper = new PlacementKeeper(window, key);
    window->installEventFilter(keeper);
    QWidget *f = PlacedFrame(window);
    if (f != window)
        f->installEventFilter(keeper); // an MDI child closes through its frame
}

} // namespace ui
