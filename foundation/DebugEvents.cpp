/*
 * Keeps an in-memory log of events, each owned by the list and numbered by its position. The
 * AddFatal to AddDebug methods differ only in severity: they go through addEvent, which builds the
 * record and hands it to Add, where number and time are set. Times are measured from the moment of
 * construction, read from the same replaceable clock.
 */
#include "foundation/DebugEvents.h"

#include <stdexcept>

TDebugEventList::TDebugEventList() : TDebugEventList([] { return QDateTime::currentDateTime(); }) {}

// The start time is read through m_clock, not the parameter, which the move has emptied. This
// needs m_clock to stay declared before m_startAt, since members are initialised in declaration
// order.
TDebugEventList::TDebugEventList(Clock clock) : m_clock(std::move(clock)), m_startAt(m_clock()) {}

std::int32_t TDebugEventList::Add(std::unique_ptr<TDebugEvent> event)
{
    if (!event)
        throw std::invalid_argument("TDebugEventList::Add: no event");
    const auto index = std::int32_t(m_items.size());
    event->idevent = index;
    // Milliseconds divided by those in a day give a fraction of a day: 21,600,000 ms, six hours,
    // is stored as 0.25.
    event->timestamp = double(m_startAt.msecsTo(m_clock())) / 86400000.0;
    m_items.push_back(std::move(event));
    return index;
}

std::int32_t TDebugEventList::addEvent(TDebugSeverities sev, const TDebugElementType &elementType,
                                       std::int32_t idElement, const QString &processName,
                                       const QString &message)
{
    auto e = std::make_unique<TDebugEvent>();
    e->Severity = sev;
    e->ElementType = elementType.left(5);
    e->IdElement = idElement;
    e->ProcessName = processName.left(40);
    e->message = message;
    return Add(std::move(e));
}

std::int32_t TDebugEventList::AddFatal(const TDebugElementType &t, std::int32_t id, const QString &p, const QString &m)
{
    return addEvent(dbgFatal, t, id, p, m);
}

std::int32_t TDebugEventList::AddError(const TDebugElementType &t, std::int32_t id, const QString &p, const QString &m)
{
    return addEvent(dbgError, t, id, p, m);
}

std::int32_t TDebugEventList::AddWarn(const TDebugElementType &t, std::int32_t id, const QString &p, const QString &m)
{
    return addEvent(dbgWarn, t, id, p, m);
}

std::int32_t TDebugEventList::AddInfo(const TDebugElementType &t, std::int32_t id, const QString &p, const QString &m)
{
    return addEvent(dbgInfo, t, id, p, m);
}

std::int32_t TDebugEventList::AddDebug(const TDebugElementType &t, std::int32_t id, const QString &p, const QString &m)
{
    return addEvent(dbgDebug, t, id, p, m);
}

std::int32_t TDebugEventList::CountErrors() const
{
    std::int32_t n = 0;
    for (const auto &e : m_items) {
        if (e->Severity == dbgFatal || e->Severity == dbgError)
            ++n;
    }
    return n;
}

TDebugEvent &TDebugEventList::Items(std::int32_t index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return *m_items[size_t(index)];
}

const TDebugEvent &TDebugEventList::Items(std::int32_t index) const
{
    // The cast lets both overloads share one range check; the non-const one changes nothing
    // itself.
    return const_cast<TDebugEventList *>(this)->Items(index);
}

void TDebugEventList::SetItem(std::int32_t index, std::unique_ptr<TDebugEvent> event)
{
    Items(index); // range check
    if (!event)
        throw std::invalid_argument("TDebugEventList::SetItem: no event");
    // The event previously held here is destroyed, so references obtained from Items for this
    // position become invalid.
    m_items[size_t(index)] = std::move(event);
}
