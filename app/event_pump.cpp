// EventPump: one pass through the event loop at most every slice (see
// event_pump.h).
#include "event_pump.h"

#include <QCoreApplication>

#include <time.h>

EventPump::EventPump(Clock clock) : m_clock(clock) {}

qint64 EventPump::monotonicNs()
{
    // CLOCK_MONOTONIC is read without a system call (through the vDSO).
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void EventPump::pump()
{
    if (m_clock() < m_sliceEnd)
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ++m_passes;
    // The slice is counted from the pass's end: what the pass itself took
    // (a repaint) does not shorten the run's time before the next one.
    m_sliceEnd = m_clock() + kSliceNs;
}
