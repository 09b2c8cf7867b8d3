#pragma once
// The close and re-entrancy guard of a window whose run processes messages on the interface thread:
// while a run is under way a second start is refused, and closing the window stops the run first
// (the window closes once the run has ended).

#include <QCloseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class TRunGuard
{
public:
    explicit TRunGuard(QWidget *window) : m_window(window) {}

    bool running() const { return m_running; }
    bool closeRequested() const { return m_closeRequested; }

    // For closeEvent: true when the event was refused because a run is under way (it is asked to stop).
    bool refuseClose(QCloseEvent *event)
    {
        if (!m_running)
            return false;
        m_closeRequested = true;
        event->ignore();
        return true;
    }

    // Runs body unless a run is under way; closes the window afterwards when that was asked meanwhile.
    template <class F> void run(F body)
    {
        if (m_running)
            return;
        m_running = true;
        m_closeRequested = false;
        struct Reset
        {
            TRunGuard &g;
            ~Reset()
            {
                g.m_running = false;
                if (g.m_closeRequested && g.m_window) {
                    QPointer<QWidget> w = g.m_window;
                    QTimer::singleShot(0, w, [w] {
                        if (w)
                            w->close();
                    });
                }
            }
        } reset{*this};
        body();
    }

private:
    QPointer<QWidget> m_window;
    bool m_running = false;
    bool m_closeRequested = false;
};
