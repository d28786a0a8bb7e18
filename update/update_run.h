// The update run: what the Update button does (the window's Button1Click).
//
// The window owns one UpdateRun and calls run() on every click. The run:
//  - shows "ZELKs Tables have been already updated ! Push OK" and does nothing
//    else when the completion label is visible;
//  - points both cursors at the ZELK tables, then runs stages 1 to 8 with the
//    switches between them, and makes the completion label visible;
//  - is never re-entered: run() during a run (a click handled by the event
//    pump) returns at once;
//  - stops between two records when the host reports a stop request, and
//    returns normally, without completion;
//  - lets a failure outside stages 7 and 8 leave run() as an exception, for
//    the window's failure box; what was posted stays, and a row of `old` that
//    was appended or opened for change but not posted is discarded first.
#pragma once

#include "update/run_host.h"

namespace update {

class UpdateRun {
public:
    explicit UpdateRun(RunHost& host) : m_host(host) {}
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    void run();
    //! True while a run is in progress (also inside its event pump and boxes).
    bool running() const { return m_running; }

private:
    void runStages(const RunComponents& c);

    RunHost& m_host;
    bool m_running = false;
};

} // namespace update
