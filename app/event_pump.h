// EventPump: the update run's event pump, which the run calls at the start of
// every record (tens of thousands of times a second).
//
// Why it is sliced: a pass through the event loop costs about a microsecond
// even when nothing is pending (the loop polls its file descriptors with a
// system call, and checks its timers and posted events), several times what
// a record costs the run otherwise. Nothing the user does needs to be seen
// sooner than within about a millisecond, so pump() runs the event loop
// only when at least kSliceNs have passed since its last pass ended; a call
// inside that slice only reads the monotonic clock and returns.
//
// What it guarantees:
//  - the first pump() after restart() (the start of each run) handles every
//    pending event, as does the first pump() ever;
//  - an event that arrives while the pump is called again and again (a click
//    on Close or Update, a grid's refresh timer, a paint) is handled by the
//    first call after the current slice ends, so within kSliceNs of run time
//    plus one record;
//  - a pass handles everything pending and returns: it never waits for
//    more events.
// What the run does between two calls is not the pump's business: a call
// inside a slice has no effect at all, so the run's rule of pumping at the
// start of a record, never between opening a row and posting it, holds.
#pragma once

#include <QtGlobal>

#include <limits>

class EventPump {
public:
    // The least run time between two passes through the event loop.
    static constexpr qint64 kSliceNs = 1'000'000;

    // A monotonic clock in nanoseconds; the default reads the system's.
    using Clock = qint64 (*)();
    explicit EventPump(Clock clock = monotonicNs);

    // Handles the pending events unless the current slice has not ended.
    void pump();
    // The next pump() handles the pending events whatever the time.
    void restart() { m_sliceEnd = kNoSlice; }

    // How many passes through the event loop pump() has made.
    qint64 passes() const { return m_passes; }

    static qint64 monotonicNs();

private:
    Clock m_clock;
    // Before any clock reading: no slice, the next pump() passes.
    static constexpr qint64 kNoSlice = std::numeric_limits<qint64>::min();
    qint64 m_sliceEnd = kNoSlice; // when the current slice ends, on m_clock
    qint64 m_passes = 0;
};
