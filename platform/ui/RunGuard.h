#pragma once
// A window's long run that keeps the interface alive by processing events (engine run, bulk load,
// matching loops, catalogue imports, statements): while it runs, the window ignores closing (closing
// would free it under the run) and a second start, reached through the event processing (a second
// click), does nothing.

#include <QObject>

#include <functional>

class QWidget;

namespace ui {

class TRunGuard : public QObject
{
public:
    // Watches the window's close events; the guard is a child of the window.
    explicit TRunGuard(QWidget *window);

    bool running() const { return m_running; }
    // A close asked for while the run was in progress (the loop may stop at it).
    bool closeRequested() const { return m_closeRequested; }
    // When on, a close refused during the run closes the window once the run has ended.
    void setCloseAfterRun(bool on) { m_closeAfterRun = on; }
    // Called when a close is refused during the run (to ask the run to stop).
    void setOnCloseRequest(std::function<void()> f) { m_onCloseRequest = std::move(f); }
    // Runs the work unless a run is already in progress; true when it ran. An exception from the work
    // ends the run and travels on.
    bool run(const std::function<void()> &work);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    bool m_running = false;
    bool m_closeRequested = false;
    bool m_closeAfterRun = false;
    std::function<void()> m_onCloseRequest;
};

// Processes what a window needs to stay drawn and nothing else: pending layout and paint requests
// (no user input, no queued call, no socket). For runs that hold the connection (a COPY).
void ProcessPaintEvents();

} // namespace ui
