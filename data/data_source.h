// A data source (the window's Datanew and Dataold): the link between one table
// cursor and the grids that show it. It forwards every announcement of its
// cursor to its observers, and tells them of a change of cursor as a reset.
#pragma once

#include "data/cursor_observer.h"

#include <string>
#include <vector>

namespace data {

class DataSource : private CursorObserver {
public:
    explicit DataSource(std::string name, TableCursor* dataSet = nullptr);
    ~DataSource() override;
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    const std::string& name() const { return m_name; }
    TableCursor* dataSet() const { return m_dataSet; }
    void setDataSet(TableCursor* dataSet);

    void addObserver(CursorObserver* observer);
    void removeObserver(CursorObserver* observer);

private:
    void cursorOpened(TableCursor& c) override;
    void cursorClosed(TableCursor& c) override;
    void stateChanged(TableCursor& c, CursorState s) override;
    void currentChanged(TableCursor& c, std::optional<size_t> row) override;
    void pendingValueChanged(TableCursor& c, size_t field) override;
    void rowInserted(TableCursor& c, size_t row) override;
    void rowChanged(TableCursor& c, size_t row) override;
    void rowRemoved(TableCursor& c, size_t row) override;
    void rowsReset(TableCursor& c) override;
    void cursorDestroyed(TableCursor& c) override;

    template <typename F> void forEach(F f);

    std::string m_name;
    TableCursor* m_dataSet = nullptr;
    std::vector<CursorObserver*> m_observers;
};

} // namespace data
