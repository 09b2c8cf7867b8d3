#pragma once
// In-memory event log of a long process that collects problems instead of stopping at the first
// (the SCPP declaration builder and its export window): severity, step, message, element concerned.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum TDebugSeverities { dbgFatal, dbgError, dbgWarn, dbgInfo, dbgDebug, dbgTrace };

using TDebugElementType = QString;   // at most 5 characters (kept by the list)
using TDebugProcessName = QString;   // at most 40 characters (kept by the list)

struct TDebugEvent
{
    std::int32_t idevent = 0;      // index in its list, set when added
    double timestamp = 0;          // days elapsed since the list was created
    TDebugSeverities Severity = dbgInfo;
    TDebugProcessName ProcessName;
    QString message;
    TDebugElementType ElementType;
    std::int32_t IdElement = 0;
};

class TDebugEventList
{
public:
    using Clock = std::function<QDateTime()>;

    TDebugEventList();
    // A list reading the time from clock (tests).
    explicit TDebugEventList(Clock clock);

    // Appends the event (the list owns it); sets its idevent (the index returned) and its timestamp.
    std::int32_t Add(std::unique_ptr<TDebugEvent> event);

    std::int32_t AddFatal(const TDebugElementType &elementType, std::int32_t idElement,
                          const QString &processName, const QString &message);
    std::int32_t AddError(const TDebugElementType &elementType, std::int32_t idElement,
                          const QString &processName, const QString &message);
    std::int32_t AddWarn(const TDebugElementType &elementType, std::int32_t idElement,
                         const QString &processName, const QString &message);
    std::int32_t AddInfo(const TDebugElementType &elementType, std::int32_t idElement,
                         const QString &processName, const QString &message);
    std::int32_t AddDebug(const TDebugElementType &elementType, std::int32_t idElement,
                          const QString &processName, const QString &message);

    // Events of severity fatal or error.
    std::int32_t CountErrors() const;

    std::int32_t Count() const { return std::int32_t(m_items.size()); }
    // The event at a position from 0; std::out_of_range outside the list.
    TDebugEvent &Items(std::int32_t index);
    const TDebugEvent &Items(std::int32_t index) const;
    TDebugEvent &GetItem(std::int32_t index) { return Items(index); }
    void SetItem(std::int32_t index, std::unique_ptr<TDebugEvent> event);

    QDateTime startAt() const { return m_startAt; }

private:
    std::int32_t addEvent(TDebugSeverities sev, const TDebugElementType &elementType,
                          std::int32_t idElement, const QString &processName, const QString &message);

    Clock m_clock;
    QDateTime m_startAt;
    std::vector<std::unique_ptr<TDebugEvent>> m_items;
};
