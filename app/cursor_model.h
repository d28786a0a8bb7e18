// CursorTableModel: the rows of one table cursor, as a Qt table model for a
// DBGrid, following the cursor through its data source.
//
// The model holds no row data of its own: every cell is read from the cursor
// when a view asks (TableCursor::textAt, or the field's pending value on the
// row being edited), so a table of any size costs nothing to show.
//
// Rows: the rows the cursor shows, in its order; while the cursor is
// inserting, one more row at the end holds the pending new row (an appended
// row is posted after the last one). Columns: one per field of the open
// cursor, headed by the field's name; none while it is closed.
//
// Following the cursor: an announcement of the cursor is only noted here, in
// constant time (rows appended at the end, cells changed, a move, a change of
// state); the views are told at the next refresh, all at once: one row
// insertion or removal at the end, one data change, one move of the current
// row. A refresh comes at the next pass of the event loop after a change that
// comes alone, and at most every kRefreshIntervalMs while changes keep coming
// (a run posting thousands of rows a second repaints at a display's rate,
// not once a row). refresh() brings the views up to date at once; the grid
// calls it after every change it makes itself, so that what the user does
// shows without delay. Opening, closing and re-pointing the cursor reset the
// model at once; a row removed among the rows already shown is removed from
// the views at once.
//
// Invariants, at every instant (as Qt requires of a model):
//  - rowCount() is what the views were last told: the rows shown (m_shownRows)
//    plus the slot of a pending row (m_shownSlot);
//  - the rows shown are the cursor's first m_shownRows rows: the cursor only
//    appends at the end, and a removal among them is applied at once;
//  - data() reads through the cursor and gives no value for a row the cursor
//    no longer has (a slot whose pending row was just abandoned); while a
//    row the cursor has already removed or inserted is being announced, it
//    reads the cursor's rows as the views still number them.
#pragma once

#include "data/cursor_observer.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QTimer>

namespace data {
class DataSource;
class TableCursor;
enum class CursorState;
} // namespace data

class CursorTableModel : public QAbstractTableModel, private data::CursorObserver {
    Q_OBJECT
public:
    // What the grid's indicator column shows beside a row.
    enum class Indicator { None, Current, Editing, Inserting };
    // headerData(row, Qt::Vertical, kIndicatorRole) gives an Indicator as int.
    static constexpr int kIndicatorRole = Qt::UserRole + 1;
    // Least time between two refreshes while the cursor keeps changing.
    static constexpr int kRefreshIntervalMs = 40;

    explicit CursorTableModel(data::DataSource &source, QObject *parent = nullptr);
    ~CursorTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Sets a field of the current row from text, putting the cursor into
    // editing first when it is browsing. Failures are thrown to the caller.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Tells the views now of every change of the cursor not yet shown.
    void refresh();
    // True while the views are being told of a change (a move of a view's
    // current cell then only follows the cursor).
    bool updatingViews() const { return m_updatingViews; }
    // True while changes of the cursor wait for the next refresh.
    bool refreshPending() const { return m_refreshTimer.isActive(); }

    // The cursor shown, or none (no cursor bound, or it was destroyed).
    data::TableCursor *cursor() const;
    // The model row of the cursor's current row (the pending new row while
    // inserting); -1 without one, or while the views have not been told of
    // that row yet.
    int currentRow() const;
    // True while inserting and no field of the new row has been set.
    bool insertUntouched() const;
    // Display width of a column in characters, from its field's kind and size.
    int displayWidthChars(int column) const;

signals:
    // The cursor's current row moved, or the row set was rebuilt.
    void currentRowChanged(int row);
    // The indicators beside these rows changed (-1: none). Sent instead of
    // headerDataChanged(), which would make the view measure its header
    // again at every move of the cursor.
    void indicatorsChanged(int previousRow, int row);
    // The columns were rebuilt (the cursor opened on a table).
    void columnsRebuilt();

private:
    void cursorOpened(data::TableCursor &) override;
    void cursorClosed(data::TableCursor &) override;
    void stateChanged(data::TableCursor &, data::CursorState) override;
    void currentChanged(data::TableCursor &, std::optional<size_t>) override;
    void pendingValueChanged(data::TableCursor &, size_t field) override;
    void rowInserted(data::TableCursor &, size_t row) override;
    void rowChanged(data::TableCursor &, size_t row) override;
    void rowRemoved(data::TableCursor &, size_t row) override;
    void rowsReset(data::TableCursor &) override;
    void cursorDestroyed(data::TableCursor &) override;

    void rebuild();
    void scheduleRefresh();
    // Notes cells whose values changed, for the next refresh.
    void markChanged(int firstRow, int lastRow, int firstColumn, int lastColumn);
    void clearChanged();
    // Keeps the noted cells on the same rows when a row comes or goes at `row`.
    void shiftChanged(int row, int by);
    // The cursor as it is now: rows it shows, whether it is inserting, and
    // the model row of its current row (-1: none).
    int cursorRows() const;
    bool cursorInserting() const;
    int cursorModelRow() const;
    // The cursor's row shown in a model row; -1 for none.
    int cursorRowOf(int modelRow) const;

    data::DataSource *m_source = nullptr;
    bool m_cursorGone = false;
    int m_columns = 0;
    // What the views were last told.
    int m_shownRows = 0;        // rows of the cursor shown
    bool m_shownSlot = false;   // one more row shown after them (a pending row's)
    int m_indicatorRow = -1;    // row whose indicator was last shown
    data::CursorState m_indicatorState{};
    // Cells changed since (a rectangle; m_changedTop < 0: none).
    int m_changedTop = -1;
    int m_changedBottom = -1;
    int m_changedLeft = -1;
    int m_changedRight = -1;
    // While the views are told of a row the cursor has already inserted or
    // removed (between begin and end), model rows from m_gapRow on show the
    // cursor's rows shifted by m_gapShift (-1: m_gapRow itself is gone).
    int m_gapRow = -1;
    int m_gapShift = 0;
    bool m_pendingTouched = false; // a field of the pending new row was set
    bool m_updatingViews = false;
    QTimer m_refreshTimer;
    QElapsedTimer m_sinceRefresh;
};
