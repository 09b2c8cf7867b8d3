#include "platform/ui/RunGuard.h"

#include <QCloseEvent>
#include <QCoreApplication>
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
    struct Running
    {
        bool &flag;
        explicit Running(bool &f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(m_running);
    work();
    return true;
}

bool TRunGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_running) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ProcessPaintEvents()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

} // namespace ui
