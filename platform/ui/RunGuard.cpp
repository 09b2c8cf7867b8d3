/*
 * Keeps a window open while a function runs inside it. run() marks the guard busy and calls the
 * work; close events delivered meanwhile by the work's own event processing reach eventFilter,
 * which refuses and records them.
 */
#include "platform/ui/RunGuard.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace ui {

TRunGuard::TRunGuard(QWidget *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

bool TRunGuard::run(const std::function<void()> &work)
{
    if (m_running)
        return false;
    m_closeRequested = false;
    struct Running
    {
        TRunGuard &g;
        explicit Running(TRunGuard &guard) : g(guard) { g.m_running = true; }
        // Runs on a normal return and on an exception alike, so m_running is reset either way.
        ~Running()
        {
            g.m_running = false;
            if (g.m_closeRequested && g.m_closeAfterRun) {
                QPointer<QWidget> w = g.m_window;
                // The zero timer lets run() unwind before the window closes.
                QTimer::singleShot(0, w, [w] {
                    if (w)
                        w->close();
                });
            }
        }
    } running(*this);
    work();
    return true;
}

bool TRunGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_running) {
        event->ignore();
        m_closeRequested = true;
        if (m_onCloseRequest)
            m_onCloseRequest();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ProcessPaintEvents()
{
    // Layouts go first, so the painting that follows uses the new geometry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

} // namespace ui
