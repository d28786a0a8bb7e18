// A data source forwards its cursor's announcements to its observers.
#include "data/data_source.h"

#include "data/table_cursor.h"

#include <algorithm>
#include <utility>

namespace data {

DataSource::DataSource(std::string name, TableCursor* dataSet)
    : m_name(std::move(name))
{
    // m_dataSet is still null from its member initializer, so a non-null cursor is registered with
    // here, and a null one leaves the source unlinked.
    setDataSet(dataSet);
}

DataSource::~DataSource()
{
    // Otherwise the cursor would keep a pointer to a destroyed observer. After cursorDestroyed the
    // pointer is null and nothing is called.
    if (m_dataSet)
        m_dataSet->removeObserver(this);
}

void DataSource::setDataSet(TableCursor* dataSet)
{
    if (dataSet == m_dataSet)
        return;
    // Leaves the old cursor first; otherwise its announcements would still reach observers that
    // now show the new one.
    if (m_dataSet)
        m_dataSet->removeObserver(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->addObserver(this);
    // The new cursor is linked before observers hear of it, so dataSet() already returns it inside
    // rowsReset. That call takes a reference, so it is made only when there is a cursor.
    if (m_dataSet)
        forEach([&](CursorObserver* o) { o->rowsReset(*m_dataSet); });
}

void DataSource::addObserver(CursorObserver* observer)
{
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void DataSource::removeObserver(CursorObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

template <typename F> void DataSource::forEach(F f)
{
    tellObservers(m_observers, f);
}

// These forwarders pass their arguments on unchanged and within the call, so observers hear events
// in the order the cursor announces them.
void DataSource::cursorOpened(TableCursor& c) { forEach([&](CursorObserver* o) { o->cursorOpened(c); }); }
void DataSource::cursorClosed(TableCursor& c) { forEach([&](CursorObserver* o) { o->cursorClosed(c); }); }
void DataSource::stateChanged(TableCursor& c, CursorState s) { forEach([&](CursorObserver* o) { o->stateChanged(c, s); }); }
void DataSource::currentChanged(TableCursor& c, std::optional<size_t> row) { forEach([&](CursorObserver* o) { o->currentChanged(c, row); }); }
void DataSource::pendingValueChanged(TableCursor& c, size_t field) { forEach([&](CursorObserver* o) { o->pendingValueChanged(c, field); }); }
void DataSource::rowInserted(TableCursor& c, size_t row) { forEach([&](CursorObserver* o) { o->rowInserted(c, row); }); }
void DataSource::rowChanged(TableCursor& c, size_t row) { forEach([&](CursorObserver* o) { o->rowChanged(c, row); }); }
void DataSource::rowRemoved(TableCursor& c, size_t row) { forEach([&](CursorObserver* o) { o->rowRemoved(c, row); }); }
void DataSource::rowsReset(TableCursor& c) { forEach([&](CursorObserver* o) { o->rowsReset(c); }); }

void DataSource::cursorDestroyed(TableCursor& c)
{
    // Observers are told before the pointer is cleared, so dataSet() still names the cursor they
    // must drop.
    forEach([&](CursorObserver* o) { o->cursorDestroyed(c); });
    // Keeps the destructor and setDataSet from calling removeObserver on a cursor that no longer
    // exists.
    m_dataSet = nullptr;
}

} // namespace data
