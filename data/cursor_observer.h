// What a table cursor announces to those that follow it (data sources, and
// through them the grids). Row positions are positions in the rows the cursor
// shows (under a filter: among the passing rows), 0-based, so a grid of any
// size can follow each change in constant time.
//
// Order of announcements: a change of rows comes before the move that may
// follow it (rowInserted, then currentChanged); opened and closed come after
// the cursor has reached its new state.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace data {

class TableCursor;
enum class CursorState;

class CursorObserver {
public:
    virtual ~CursorObserver() = default;

    //! The cursor was opened: columns and rows are new.
    virtual void cursorOpened(TableCursor&) {}
    //! The cursor was closed: no columns, no rows.
    virtual void cursorClosed(TableCursor&) {}
    //! Browsing, editing or inserting began (also after a post or a discard).
    virtual void stateChanged(TableCursor&, CursorState) {}
    //! The current row moved (nullopt: no current row).
    virtual void currentChanged(TableCursor&, std::optional<size_t>) {}
    //! A column of the pending row was set (field position in fields()).
    virtual void pendingValueChanged(TableCursor&, size_t) {}
    //! A row was added at this position (a post of a new row).
    virtual void rowInserted(TableCursor&, size_t) {}
    //! The row at this position has new values (a post of an edit).
    virtual void rowChanged(TableCursor&, size_t) {}
    //! The row at this position was deleted.
    virtual void rowRemoved(TableCursor&, size_t) {}
    //! The rows as a whole are new (filter switched or changed).
    virtual void rowsReset(TableCursor&) {}
    //! The cursor object is being destroyed; drop every pointer to it.
    virtual void cursorDestroyed(TableCursor&) {}
};

//! Tells each of `observers` through f(observer). A list of several is
//! walked on a copy, so that an observer may detach itself while being
//! told; a single observer (a grid) needs no copy.
template <typename F> void tellObservers(const std::vector<CursorObserver*>& observers, F f)
{
    if (observers.empty())
        return;
    if (observers.size() == 1) {
        f(observers.front());
        return;
    }
    const std::vector<CursorObserver*> copy = observers;
    for (CursorObserver* o : copy)
        f(o);
}

} // namespace data
