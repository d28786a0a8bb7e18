// What the update run needs from the window it runs in.
//
// The run (update_run.h) knows nothing of widgets: it reaches the window only
// through this interface, which the main window implements. Everything here is
// called on the user-interface thread, from inside the run.
//
// Invariants the host keeps:
//  - showMessage() and showFailure() are modal: they return only once the user
//    has closed the box. Events handled inside them may set stopRequested().
//  - pumpEvents() lets the window handle what is pending and returns; it never
//    waits. The run calls it once at the start of each record of a pass and
//    never between opening a row and posting it. The window may pass through
//    its event loop only once in a short slice of time (a millisecond) and
//    return at once from the calls in between; its first call in a run
//    always handles what is pending.
//  - Events handled inside pumpEvents() or a modal box must not move or change
//    the cursors the run is walking, and must not close the connections: Close,
//    the close box or a termination signal only record a request, which
//    stopRequested() reports. The run then returns between two records, and
//    the window does the closing after it.
//  - components() gives the same five components for the whole run.
#pragma once

#include <string>

namespace data {
class Connection;
class TableCursor;
class StatementCommand;
} // namespace data

namespace update {

// The window's database components, as the run uses them. The design calls
// the delivered database's cursor `new`, which is a C++ keyword: here it is
// `newCursor`.
struct RunComponents {
    data::Connection& ADOnew;
    data::Connection& ADOold;
    data::TableCursor& newCursor;
    data::TableCursor& old;
    data::StatementCommand& ADOQ;
};

class RunHost {
public:
    virtual ~RunHost() = default;

    //! The connections `ADOnew`/`ADOold`, the cursors `new`/`old` and `ADOQ`.
    virtual RunComponents components() = 0;

    //! The program's modal message dialog (one OK button).
    virtual void showMessage(const std::string& text) = 0;

    //! The failure box, for a failure the run reports itself and then goes on
    //! (stages 7 and 8). The host applies its full-stop rule to the message.
    //! Failures that end the run are not shown here: they leave the run as
    //! exceptions and reach the window's own failure handling.
    virtual void showFailure(const std::string& message) = 0;

    //! The event pump: lets the window handle what is pending (at most once
    //! a slice, see above); never waits.
    virtual void pumpEvents() = 0;

    //! Whether the completion label (`Label3`) is visible.
    virtual bool completionVisible() const = 0;
    //! Makes the completion label visible; it stays so until the program ends.
    virtual void showCompletion() = 0;

    //! True once the user asked to end the program during the run (Close, the
    //! close box, a termination signal). The run then stops before its next
    //! record and returns normally, without completion.
    virtual bool stopRequested() const = 0;
};

} // namespace update
