// CursorTableModel: the rows of one table cursor, as a Qt table model for a
// DBGrid, following the cursor through its data source.
//
// The model holds no row data of its own: every cell is read from the cursor
// when a view asks (TableCursor::textAt, or the field's pending value on the
// row being edited), so a table of any size costs nothing to show, and each
// announcement of the cursor is answered in constant time.
//
// Rows: the rows the cursor shows, in its order; while the cursor is
// inserting, one more row at the end holds the pending new row (an appended
// row is posted after the last one). Columns: one per field of the open
// cursor, headed by the field's name; none while it is closed.
//
// Invariant: rowCount() == cursor rows + (inserting ? 1 : 0) after every
// announcement; the model keeps the counts it last announced to its views
// and brings them up to date with the smallest structural change.
#pragma once

#include "data/cursor_observer.h"

#include <QAbstractTableModel>

namespace data {
class DataSource;
class TableCursor;
} // namespace data

class CursorTableModel : public QAbstractTableModel, private data::CursorObserver {
    Q_OBJECT
public:
    // What the grid's indicator column shows beside a row.
    enum class Indicator { None, Current, Editing, Inserting };
    // headerData(row, Qt::Vertical, kIndicatorRole) gives an Indicator as int.
    static constexpr int kIndicatorRole = Qt::UserRole + 1;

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

    // The cursor shown, or none (no cursor bound, or it was destroyed).
    data::TableCursor *cursor() const;
    // The model row of the cursor's current row (the pending new row while
    // inserting); -1 without one.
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
    void syncPendingRow();
    void updateIndicator();
    bool isPendingRow(int row) const;

    data::DataSource *m_source = nullptr;
    bool m_cursorGone = false;
    int m_columns = 0;
    int m_cursorRows = 0;      // rows of the cursor, as last announced
    bool m_pendingRow = false; // the extra row of an insert is shown
    bool m_pendingTouched = false;
    int m_indicatorRow = -1;   // row whose indicator was last announced
};
