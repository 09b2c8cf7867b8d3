// A window whose run processes events must survive its own close box and a second click: closing
// would free it under the run (a crash), a second start would run the loop inside itself.
#include "platform/ui/RunGuard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QWidget>

#include <stdexcept>

namespace {

TEST(RunGuard, ClosingAndASecondStartAreRefusedWhileRunning)
{
    QMdiArea area;
    auto *w = new QWidget;
    w->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow *sub = area.addSubWindow(w);
    area.show();
    ui::TRunGuard guard(w);
    bool closedInside = true, subClosedInside = true, nested = true;
    EXPECT_TRUE(guard.run([&] {
        EXPECT_TRUE(guard.running());
        closedInside = w->close();
        subClosedInside = sub->close();
        nested = guard.run([] {});
    }));
    EXPECT_FALSE(closedInside);
    EXPECT_FALSE(subClosedInside);
    EXPECT_FALSE(nested);
    EXPECT_TRUE(w->isVisible());

    // An exception ends the run: the window can close again.
    EXPECT_THROW(guard.run([] { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_FALSE(guard.running());
    EXPECT_TRUE(w->close());
}

// A catalogue import asked to close mid-run stops its loop and closes once the loop has ended, rather
// than leaving the user's close ignored.
TEST(RunGuard, ACloseDuringTheRunStopsItAndClosesAfterwards)
{
    QWidget w;
    w.show();
    auto *guard = new ui::TRunGuard(&w);
    guard->setCloseAfterRun(true);
    int stopRequests = 0;
    guard->setOnCloseRequest([&] { ++stopRequests; });
    int turns = 0;
    guard->run([&] {
        for (; turns < 100 && !guard->closeRequested(); ++turns)
            if (turns == 3)
                EXPECT_FALSE(w.close());
    });
    EXPECT_EQ(turns, 4);
    EXPECT_EQ(stopRequests, 1);
    EXPECT_TRUE(w.isVisible());           // the close comes once the event loop turns
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible());

    // A run without a close request leaves the window open.
    w.show();
    guard->run([] {});
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(guard->closeRequested());
}

// During a COPY the window is repainted, but no queued call (another window's work) may run.
TEST(RunGuard, PaintEventsOnlyLeaveQueuedCallsWaiting)
{
    struct Painted : QWidget
    {
        int paints = 0;
        void paintEvent(QPaintEvent *) override { ++paints; }
    } w;
    w.resize(100, 60);
    w.show();
    QCoreApplication::processEvents();
    const int before = w.paints;
    bool queuedRan = false;
    QMetaObject::invokeMethod(&w, [&] { queuedRan = true; }, Qt::QueuedConnection);
    w.update();
    ui::ProcessPaintEvents();
    EXPECT_GT(w.paints, before);
    EXPECT_FALSE(queuedRan);
    QCoreApplication::processEvents();
    EXPECT_TRUE(queuedRan);
}

} // namespace
