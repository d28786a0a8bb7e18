// DBGrid: the window's data grid (DBGrid1, DBGrid2), a table view bound to a
// table cursor through its data source.
//
// The cursor is the truth: the grid's current row is the cursor's current
// row, as of the model's last refresh (a change made in the grid shows at
// once; a change made elsewhere, such as the update run's, at the model's
// next refresh, at most a few tens of milliseconds later). A move asked for in the grid (mouse, arrow keys, Tab) moves the
// cursor first (its pending-row rule posts or discards an open row); a move of
// the cursor from elsewhere (the update run) moves the grid's current cell.
// Keys, with the platform's default grid options:
//   typing, F2, double click  edit a cell in place; the first keystroke puts
//                             the cursor into editing
//   Insert                    starts a new row (posted after the last row)
//   Down on the last row      appends a new row (not from an untouched one)
//   Tab / Shift+Tab           next / previous cell, row by row
//   Esc                       closes the cell editor; without one, abandons
//                             the row's pending changes
//   Ctrl+Delete               "Delete record?" (Confirm box), deletes on OK
// Leaving the grid abandons an inserted row in which nothing was set.
// Failures of these actions are shown in the failure box.
// setInputLocked(true) (during an update run) makes every input that could
// move or change the cursor do nothing; painting and scrolling go on.
#pragma once

#include <QPointer>
#include <QTableView>

#include <functional>
#include <memory>

class CursorTableModel;

namespace data {
class DataSource;
}

class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;

    // Binds the grid to a data source; nullptr unbinds it (the grid empties).
    void setDataSource(data::DataSource *source);
    CursorTableModel *cursorModel() const { return m_model; }

    void setInputLocked(bool locked);
    bool inputLocked() const { return m_locked; }

    // Commits the text of an open cell editor into the cursor and closes it;
    // false when the cursor refused the text (shown in the failure box).
    bool finishCellEditing();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool focusNextPrevChild(bool next) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class CursorSelectionModel;
    friend class CellDelegate;

    // Moves the cursor to the model row `row`; false when it did not move
    // (a failure, shown in the failure box, or the row is the pending one).
    bool moveCursorToRow(int row);
    void followCursor(int row);
    void rebuildColumns();
    void appendRow();
    void deleteCurrentRow();
    void cancelPendingRow();
    void cellTextEdited();
    void focusLeft(QWidget *now);
    // Runs `action` as an event handler: a failure goes to the failure box;
    // the grid then shows the cursor as the action left it.
    bool guarded(const std::function<void()> &action);
    // Brings the model up to date with the cursor now (see CursorTableModel).
    void refreshModel();

    CursorTableModel *m_model = nullptr;
    QPointer<QWidget> m_editor;
    bool m_following = false; // the view is being moved to the cursor's row
    bool m_locked = false;
    bool m_committing = false;  // a cell's text is being set into the cursor
    bool m_commitFailed = false;
};
