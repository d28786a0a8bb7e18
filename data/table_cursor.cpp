// The table cursor: opening onto a static row set, moving, reading and
// setting through the pending row, posting through the engine, lookups and
// filters (see table_cursor.h).
#include "data/table_cursor.h"

#include "data/engine_failure.h"
#include "data/errors.h"
#include "data/lookup_index.h"
#include "data/row_filter.h"
#include "data/scalar_text.h"

#include "jet/base/text.h"

#include <algorithm>
#include <utility>

namespace data {

namespace {

// Lives as long as the program, so currentValue() can return a reference even when there is no
// current row.
const jet::Value kNoValue{jet::Null{}};

// A table name with a blank goes to the engine in brackets; our engine
// takes the bare name, so brackets around a name are taken off.
std::string engineTableName(const std::string& name)
{
    // "[My Table]" becomes "My Table". The length test keeps a lone "[" from counting as both
    // brackets.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        return name.substr(1, name.size() - 2);
    return name;
}

// Room for the rows the table says it has, so the store need not move its
// buffer while the rows come in. The count is a hint from the file, so the
// room asked for is bounded; more rows still fit, the buffer then grows.
void reserveFor(RowStore& rows, const jet::TableDef& table)
{
    constexpr size_t kRowsAtMost = size_t{1} << 20;
    constexpr size_t kBytesAtMost = size_t{64} << 20;
    constexpr size_t kBytesPerColumn = 16;  // a guess: its end, its tag, a short text
    const size_t count = std::min<size_t>(table.rowCount, kRowsAtMost);
    // 1,000 rows of 5 columns ask for 80,000 bytes; a table at the row limit with 10 columns would
    // ask for 167,772,160 and is held to 67,108,864.
    rows.reserve(count, std::min(kBytesAtMost, count * table.columns.size() * kBytesPerColumn));
}

std::vector<std::string> splitKeyFields(std::string_view list)
{
    std::vector<std::string> names;
    size_t start = 0;
    // The comparison includes the end of the list, so "a;" gives "a" and an empty name, and an
    // empty list gives one empty name. After the last name start is size + 1, which ends the loop.
    while (start <= list.size()) {
        const size_t semi = std::min(list.find(';', start), list.size());
        names.push_back(trimBlanks(list.substr(start, semi - start)));
        start = semi + 1;
    }
    return names;
}

} // namespace

// ---- Field ------------------------------------------------------------------

Field::Field(TableCursor& cursor, FieldDef def, size_t position)
    : m_cursor(cursor), m_def(std::move(def)), m_position(position)
{
}

const jet::Value& Field::value() const
{
    return m_cursor.currentValue(m_position);
}

std::string Field::asString() const
{
    return m_cursor.currentText(m_position);
}

void Field::setAsString(const std::string& text)
{
    m_cursor.setPendingText(m_position, text);
}

// The views point into the strings held by m_value, so the key must outlive their use. The count
// returned is what lookup() compares with the number of key columns.
size_t LookupKey::textViews(std::array<std::string_view, 2>& out) const
{
    if (const auto* s = std::get_if<std::string>(&m_value)) {
        out[0] = *s;
        return 1;
    }
    if (const auto* p = std::get_if<std::pair<std::string, std::string>>(&m_value)) {
        out[0] = p->first;
        out[1] = p->second;
        return 2;
    }
    return 0;
}

// ---- TableCursor: life and connection -----------------------------------------

TableCursor::TableCursor(std::string name, Connection* connection)
    : m_name(std::move(name)), m_lookups(std::make_unique<LookupIndexes>())
{
    setConnection(connection);
}

TableCursor::~TableCursor()
{
    // Observers get cursorDestroyed here without a cursorClosed before it, since the destructor
    // does not go through close(). They are told while the members still exist.
    if (m_connection)
        m_connection->detach(this);
    notify([&](CursorObserver* o) { o->cursorDestroyed(*this); });
}

void TableCursor::setConnection(Connection* connection)
{
    if (connection == m_connection)
        return;
    // The held rows, record ids and indexes belong to the old connection's table, so they go
    // before the pointer changes. In the constructor the state is Closed and this does nothing.
    close();
    if (m_connection)
        m_connection->detach(this);
    m_connection = connection;
    if (m_connection)
        m_connection->attach(this);
}

void TableCursor::connectionClosing(Connection&)
{
    close();
}

void TableCursor::connectionDestroyed(Connection&)
{
    // Closing comes first so that observers are told before the pointer is dropped; the null
    // pointer then keeps the destructor from detaching.
    close();
    m_connection = nullptr;
}

void TableCursor::addObserver(CursorObserver* observer)
{
    // An observer added twice is kept once, so it hears of an event once and a single
    // removeObserver() ends it.
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void TableCursor::removeObserver(CursorObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

// Observers may come and go while they are told: all are told who were there
// when it began. Most cursors have none or one, which needs no copy.
template <typename F> void TableCursor::notify(F f)
{
    tellObservers(m_observers, f);
}

void TableCursor::failPrefixed(std::string_view message, FailureKind kind) const
{
    throw EDatabaseError::prefixed(m_name, message, kind);
}

void TableCursor::requireOpen() const
{
    if (m_state == CursorState::Closed)
        failPrefixed("Cannot perform this operation on a closed dataset");
}

void TableCursor::setTableName(const std::string& name)
{
    if (name == m_tableName)
        return;
    if (active())
        failPrefixed("Cannot perform this operation on an open dataset");
    m_tableName = name;
}

// ---- Open and close -----------------------------------------------------------

void TableCursor::open()
{
    if (active())
        return;
    if (!m_connection)
        failPrefixed("Missing Connection or ConnectionString");
    m_connection->setConnected(true);
    jet::Database& db = m_connection->database();
    // Definitions, rows and filter are built in locals first. If the engine fails or the filter
    // expression is refused, the exception leaves the cursor closed and its members untouched.
    std::vector<FieldDef> defs;
    RowStore records;
    std::string tableName;
    throughEngine<EOleException>([&] {
        const jet::TableDef& table = db.table(engineTableName(m_tableName));
        tableName = table.name;
        for (size_t i = 0; i < table.columns.size(); ++i)
            defs.push_back(fieldDefFor(table.columns[i], i));
        // The column count must be set before the first append, because the store completes or
        // cuts rows to it.
        records.reset(table.columns.size());
        reserveFor(records, table);
        db.scan(tableName, [&](jet::RowId id, const jet::Row& row) {
            records.append(id, row);
            return true;
        });
    });
    // Built from the local definitions before they are moved into m_defs below.
    std::unique_ptr<RowFilter> filter;
    if (m_filtered && !m_filter.empty())
        filter = std::make_unique<RowFilter>(m_filter, defs);

    m_openedTable = std::move(tableName);
    m_defs = std::move(defs);
    m_records = std::move(records);
    forgetDecodedRow();
    m_fields.clear();
    ++m_fieldsVersion;
    for (size_t i = 0; i < m_defs.size(); ++i)
        m_fields.push_back(std::make_unique<Field>(*this, m_defs[i], i));
    m_rowFilter = std::move(filter);
    m_shown.clear();
    // Records are visited in ascending order, which keeps m_shown sorted; the binary search in
    // shownPosition() depends on that.
    for (size_t i = 0; i < m_records.size(); ++i)
        if (!m_rowFilter || m_rowFilter->passes(m_records.row(i)))
            m_shown.push_back(i);
    // Indexes and resolved key fields refer to the previous row set and its definitions, so
    // lookup() has to build them anew.
    m_lookups->clear();
    m_lookupFieldList.clear();
    m_lookupFields.clear();
    // The state, position and flags are complete before the first notification, so an observer can
    // already read from the open cursor. With no rows there is no current row, and bof and eof are
    // both true.
    m_state = CursorState::Browsing;
    m_current = m_shown.empty() ? std::nullopt : std::optional<size_t>(0);
    m_bof = true;
    m_eof = m_shown.empty();
    notify([&](CursorObserver* o) { o->cursorOpened(*this); });
    notify([&](CursorObserver* o) { o->stateChanged(*this, m_state); });
    notify([&](CursorObserver* o) { o->currentChanged(*this, m_current); });
}

void TableCursor::close()
{
    // A second close() is silent: observers are not told again.
    if (!active())
        return;
    // A pending row is dropped here without reaching the engine, whatever was written to it.
    m_pending.clear();
    m_written.clear();
    m_state = CursorState::Closed;
    // Destroys the Field objects, so references from fieldByName() end here; the version raised
    // next lets holders notice.
    m_fields.clear();
    ++m_fieldsVersion;
    m_defs.clear();
    m_records = RowStore();  // gives the rows' memory back
    forgetDecodedRow();
    m_shown.clear();
    m_rowFilter.reset();
    m_lookups->clear();
    m_lookupFieldList.clear();
    m_lookupFields.clear();
    m_current.reset();
    m_bof = true;
    m_eof = true;
    m_openedTable.clear();
    // Told after everything is dropped, so an observer that asks for rows in its callback finds a
    // closed cursor.
    notify([&](CursorObserver* o) { o->cursorClosed(*this); });
    notify([&](CursorObserver* o) { o->stateChanged(*this, m_state); });
}

// ---- Position -----------------------------------------------------------------

size_t TableCursor::recordCount() const
{
    requireOpen();
    return m_shown.size();
}

void TableCursor::placeAt(std::optional<size_t> row, bool bof, bool eof)
{
    // A change of the flags alone is not announced: next() on the last row sets eof but leaves the
    // position, so no currentChanged follows.
    const bool moved = row != m_current;
    m_current = row;
    m_bof = bof;
    m_eof = eof;
    if (moved)
        notify([&](CursorObserver* o) { o->currentChanged(*this, m_current); });
}

void TableCursor::first()
{
    requireOpen();
    // If posting is refused the exception leaves from here: the cursor stays where it is and the
    // pending row is kept. The other moves work the same way.
    applyPendingRowRule();
    if (m_shown.empty())
        placeAt(std::nullopt, true, true);
    else
        placeAt(0, true, false);
}

void TableCursor::last()
{
    requireOpen();
    applyPendingRowRule();
    if (m_shown.empty())
        placeAt(std::nullopt, true, true);
    else
        placeAt(m_shown.size() - 1, false, true);
}

void TableCursor::next()
{
    requireOpen();
    applyPendingRowRule();
    if (m_eof)
        return;
    // With three rows, next() on row 1 goes to row 2 with eof still false; another next() stays on
    // row 2 and sets eof. A loop that tests eof thus handles the last row before it ends. m_bof is
    // passed on because the position has not changed.
    if (!m_current || *m_current + 1 >= m_shown.size())
        placeAt(m_current, m_bof, true);
    else
        placeAt(*m_current + 1, false, false);
}

void TableCursor::prior()
{
    requireOpen();
    applyPendingRowRule();
    if (m_bof)
        return;
    // The mirror of next(): on row 0 the position stays and bof becomes true.
    if (!m_current || *m_current == 0)
        placeAt(m_current, true, m_eof);
    else
        placeAt(*m_current - 1, false, false);
}

void TableCursor::moveTo(size_t row)
{
    requireOpen();
    applyPendingRowRule();
    if (row >= m_shown.size())
        failPrefixed("Row " + std::to_string(row) + " is beyond the last row");
    // Both flags are cleared even on the first or last row, so next() from the last row still
    // needs one step to set eof.
    placeAt(row, false, false);
}

std::optional<size_t> TableCursor::shownPosition(size_t record) const
{
    // Every row shown: positions and records are one.
    if (m_shown.size() == m_records.size())
        return record < m_shown.size() ? std::optional<size_t>(record) : std::nullopt;
    // With records 0, 3 and 5 shown, record 3 gives position 1; record 4 finds 5 instead and gives
    // none.
    const auto it = std::lower_bound(m_shown.begin(), m_shown.end(), record);
    if (it == m_shown.end() || *it != record)
        return std::nullopt;
    return static_cast<size_t>(it - m_shown.begin());
}

// Turns the current shown position into a record position in m_records. Callers must make sure
// that m_current is set, as it is dereferenced unchecked.
size_t TableCursor::currentRecordIndex() const
{
    return m_shown.at(*m_current);
}

// ---- Columns ------------------------------------------------------------------

Field* TableCursor::findField(std::string_view name)
{
    for (auto& f : m_fields)
        if (jet::namesEqual(f->fieldName(), name))
            return f.get();
    return nullptr;
}

Field& TableCursor::fieldByName(std::string_view name)
{
    if (Field* f = findField(name))
        return *f;
    failPrefixed("Field '" + std::string(name) + "' not found", FailureKind::NotFound);
}

const jet::Value& TableCursor::currentValue(size_t field) const
{
    // Pending and stored rows are indexed by table column, so the field position goes through its
    // definition first.
    const size_t column = m_defs.at(field).column;
    if (m_state == CursorState::Editing || m_state == CursorState::Inserting)
        return m_pending.at(column);
    if (!m_current)
        return kNoValue;
    const size_t record = currentRecordIndex();
    // Arriving at another record only clears the marks; a value is decoded when its column is
    // first asked for. The vector keeps its size within a record, so references to other columns
    // of the same row stay good.
    if (m_decodedRecord != record) {
        m_decodedRecord = record;
        m_decodedValues.resize(m_records.columnCount());
        m_decoded.assign(m_records.columnCount(), false);
    }
    if (!m_decoded.at(column)) {
        m_decodedValues[column] = m_records.value(record, column);
        m_decoded[column] = true;
    }
    return m_decodedValues[column];
}

namespace {

// A held value as text; a text value is its own text whatever the kind.
std::string storedText(const RowStore& rows, size_t record, const FieldDef& def)
{
    // Reads a text straight from the store's bytes, sparing the intermediate jet::Value; null and
    // the other kinds fall through to valueToText().
    if (const std::optional<std::string_view> text = rows.text(record, def.column))
        return std::string(*text);
    return valueToText(rows.value(record, def.column), def);
}

} // namespace

std::string TableCursor::currentText(size_t field) const
{
    const FieldDef& def = m_defs.at(field);
    if (m_state == CursorState::Editing || m_state == CursorState::Inserting)
        return valueToText(m_pending.at(def.column), def);
    if (!m_current)
        return valueToText(kNoValue, def);
    return storedText(m_records, currentRecordIndex(), def);
}

std::string TableCursor::textAt(size_t row, size_t field) const
{
    return storedText(m_records, m_shown.at(row), m_defs.at(field));
}

// ---- Changing -----------------------------------------------------------------

bool TableCursor::canModify() const
{
    return m_connection && !m_connection->readOnly();
}

void TableCursor::applyPendingRowRule()
{
    if (m_state != CursorState::Editing && m_state != CursorState::Inserting)
        return;
    // edit() followed by a move without any setAsString() therefore costs no write to the
    // database.
    if (m_written.empty())
        discardPending();
    else
        post();
}

void TableCursor::discardPending()
{
    m_pending.clear();
    m_written.clear();
    // m_current was not touched by editing or inserting, so the row that was current before is
    // simply read again.
    m_state = CursorState::Browsing;
    notify([&](CursorObserver* o) { o->stateChanged(*this, m_state); });
}

void TableCursor::cancel()
{
    if (m_state == CursorState::Editing || m_state == CursorState::Inserting)
        discardPending();
}

void TableCursor::beginInsert()
{
    // The pending row has one entry per field, and m_current keeps pointing at the former row
    // until post() places the cursor on the new one.
    m_pending.assign(m_defs.size(), jet::Value{});
    m_written.clear();
    m_state = CursorState::Inserting;
    notify([&](CursorObserver* o) { o->stateChanged(*this, m_state); });
}

void TableCursor::append()
{
    requireOpen();
    // An append() during an insert finishes the first row by the pending-row rule, then starts
    // another.
    applyPendingRowRule();
    if (!canModify())
        failPrefixed("Cannot modify a read-only dataset");
    beginInsert();
}

void TableCursor::edit()
{
    requireOpen();
    // A repeated edit() keeps the pending values and the list of written fields.
    if (m_state == CursorState::Editing || m_state == CursorState::Inserting)
        return;
    if (!canModify())
        failPrefixed("Cannot modify a read-only dataset");
    // With no row to edit, as in an empty table, editing turns into inserting.
    if (!m_current) {
        beginInsert();
        return;
    }
    // A copy is edited, so the store keeps the old values until the engine has accepted the new
    // ones.
    m_pending = m_records.row(currentRecordIndex());
    m_written.clear();
    m_state = CursorState::Editing;
    notify([&](CursorObserver* o) { o->stateChanged(*this, m_state); });
}

void TableCursor::setPendingText(size_t field, const std::string& text)
{
    if (m_state != CursorState::Editing && m_state != CursorState::Inserting)
        failPrefixed("Dataset not in edit or insert mode");
    const FieldDef& def = m_defs.at(field);
    if (def.readOnly)
        throw EDatabaseError("Field '" + def.name + "' cannot be modified");
    // A conversion that throws leaves the old pending value in place and the field unmarked.
    // Setting the same text again still counts as written.
    m_pending.at(def.column) = textToValue(text, def);
    // A field is listed once however often it is set, so the engine gets a single value per
    // column.
    if (std::find(m_written.begin(), m_written.end(), field) == m_written.end())
        m_written.push_back(field);
    notify([&](CursorObserver* o) { o->pendingValueChanged(*this, field); });
}

void TableCursor::post()
{
    requireOpen();
    if (m_state != CursorState::Editing && m_state != CursorState::Inserting)
        failPrefixed("Dataset not in edit or insert mode");
    jet::Database& db = m_connection->database();
    // The written values go to the engine moved out of the pending row and
    // come back into it however the engine answers.
    class Lent {
    public:
        Lent(jet::Row& pending, std::vector<jet::ColumnValue>& values) : m_pending(pending), m_values(values) {}
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;
        // Covers the way out by exception: after a refusal the pending row is whole again and can
        // be corrected and posted once more. After an explicit giveBack() the list is empty and
        // this does nothing, which matters because m_pending has been cleared by then.
        ~Lent() { giveBack(); }
        void giveBack()
        {
            for (jet::ColumnValue& v : m_values)
                m_pending[v.first] = std::move(v.second);
            m_values.clear();
        }

    private:
        jet::Row& m_pending;
        std::vector<jet::ColumnValue>& m_values;
    };
    std::vector<jet::ColumnValue>& values = m_postValues;
    values.clear();
    values.reserve(m_written.size());
    // Created before the first value is moved, so a failure inside the loop also puts back what
    // was already taken.
    Lent lent(m_pending, values);
    for (size_t field : m_written) {
        const size_t column = m_defs[field].column;
        values.emplace_back(column, std::move(m_pending[column]));
    }
    // Must be read now, since giveBack() empties the list. An edit without written fields skips
    // the engine; an insert goes there regardless.
    const bool changes = !values.empty();
    if (m_state == CursorState::Inserting) {
        jet::Row stored;
        const jet::RowId id =
            throughEngine<EDatabaseError>([&] { return db.insertRow(m_openedTable, values, &stored); });
        // The values have to be back before m_pending can stand in for the stored row, otherwise
        // the written columns would hold moved-from values.
        lent.giveBack();
        if (stored.size() != m_pending.size())
            stored = m_pending;
        // The new record goes to the end, so earlier record positions stay valid and m_shown stays
        // ascending. It is shown without being tested against the filter.
        m_records.append(id, stored);
        const size_t record = m_records.size() - 1;
        m_lookups->recordAdded(record, stored);
        m_shown.push_back(record);
        m_pending.clear();
        m_written.clear();
        m_state = CursorState::Browsing;
        const size_t row = m_shown.size() - 1;
        notify([&](CursorObserver* o) { o->rowInserted(*this, row); });
        notify([&](CursorObserver* o) { o->stateChanged(*this, m_state); });
        // The move comes last, so observers know of the inserted row before they hear that it is
        // current.
        placeAt(row, false, false);
        return;
    }
    const size_t record = currentRecordIndex();
    if (changes) {
        jet::Row stored;
        throughEngine<EDatabaseError>([&] { db.updateRow(m_openedTable, m_records.id(record), values, &stored); });
        lent.giveBack();
        if (stored.size() != m_pending.size())
            stored = m_pending;
        // Taken before the store is overwritten, because the indexes need the old values as well
        // as the new ones.
        const jet::Row before = m_records.row(record);
        m_records.replace(record, stored);
        // The record position is unchanged, so currentValue() would otherwise take its decoded
        // values for current.
        forgetDecodedRow();
        m_lookups->recordChanged(record, before, stored);
    }
    m_pending.clear();
    m_written.clear();
    m_state = CursorState::Browsing;
    const size_t row = *m_current;
    if (changes)
        notify([&](CursorObserver* o) { o->rowChanged(*this, row); });
    notify([&](CursorObserver* o) { o->stateChanged(*this, m_state); });
    m_bof = false;
    m_eof = false;
}

void TableCursor::deleteRecord()
{
    requireOpen();
    // The row being inserted exists only in m_pending, so deleting it touches neither the database
    // nor the current row.
    if (m_state == CursorState::Inserting) {
        discardPending();
        return;
    }
    if (!canModify())
        failPrefixed("Cannot modify a read-only dataset");
    if (m_state == CursorState::Editing)
        discardPending();
    if (!m_current)
        failPrefixed("Cannot perform this operation on an empty dataset");
    const size_t row = *m_current;
    const size_t record = currentRecordIndex();
    jet::Database& db = m_connection->database();
    // The engine goes first: if it refuses, the store, the indexes and the shown rows still match
    // the database.
    throughEngine<EOleException>([&] { db.deleteRow(m_openedTable, m_records.id(record)); });
    // Needs the record's values and old position, so it has to run before the store erases them.
    m_lookups->recordRemoved(record, m_records.row(record));
    m_records.erase(record);
    forgetDecodedRow();
    m_shown.erase(m_shown.begin() + static_cast<std::ptrdiff_t>(row));
    // Later records moved up by one in the store. With 0, 2, 5, 7 shown, deleting row 1 (record 2)
    // leaves 0, 5, 7, which this turns into 0, 4, 6.
    for (size_t i = row; i < m_shown.size(); ++i)
        --m_shown[i];
    notify([&](CursorObserver* o) { o->rowRemoved(*this, row); });
    // When rows remain, the next one often takes the same position; without the reset placeAt()
    // would see no move and not announce the different row.
    m_current.reset();
    if (m_shown.empty())
        placeAt(std::nullopt, true, true);
    else
        placeAt(std::min(row, m_shown.size() - 1), false, false);
}

// ---- Finding --------------------------------------------------------------------

bool TableCursor::lookup(std::string_view keyFields, const LookupKey& key)
{
    requireOpen();
    applyPendingRowRule();
    // The key fields are resolved again only when the list differs as text or was forgotten. They
    // are gathered in a local first, so an unknown name leaves the remembered list intact.
    if (m_lookupFields.empty() || keyFields != m_lookupFieldList) {
        std::vector<FieldDef> fields;
        for (const std::string& name : splitKeyFields(keyFields))
            fields.push_back(fieldByName(name).def());
        m_lookupFields = std::move(fields);
        m_lookupFieldList = std::string(keyFields);
    }
    const std::vector<FieldDef>& fields = m_lookupFields;
    std::optional<size_t> record;
    if (key.isInteger()) {
        if (fields.size() != 1)
            throw EOleException("Lookup on " + std::to_string(fields.size()) + " key columns with one integer key value");
        // An integer key on a column that does not compare as a number is looked up by its decimal
        // digits: 42 searches for "42".
        if (comparesAsNumber(fields.front()))
            record = m_lookups->findInteger(fields.front(), key.integer(), m_records);
        else
            record = m_lookups->findText(fields, std::vector<std::string>{std::to_string(key.integer())}, m_records);
    } else {
        std::array<std::string_view, 2> texts;
        const size_t count = key.textViews(texts);
        // A pair of texts needs two key columns and a single text needs one; any other combination
        // is refused before searching.
        if (count != fields.size())
            throw EOleException("Lookup on " + std::to_string(fields.size()) + " key columns with "
                                + std::to_string(count) + " key values");
        record = m_lookups->findText(fields, std::span<const std::string_view>(texts.data(), count), m_records);
    }
    if (!record)
        return false;
    // The indexes answer with a record position, while placeAt() takes a position among the shown
    // rows.
    const std::optional<size_t> row = shownPosition(*record);
    if (!row)
        return false;
    placeAt(*row, false, false);
    return true;
}

// ---- Filter -----------------------------------------------------------------------

std::unique_ptr<RowFilter> TableCursor::makeFilter(const std::string& expression) const
{
    // A null filter means that every row passes, so an empty expression shows the whole table.
    if (expression.empty())
        return nullptr;
    return std::make_unique<RowFilter>(expression, m_defs);
}

void TableCursor::applyFilter(std::unique_ptr<RowFilter> filter)
{
    m_rowFilter = std::move(filter);
    m_shown.clear();
    for (size_t i = 0; i < m_records.size(); ++i)
        if (!m_rowFilter || m_rowFilter->passes(m_records.row(i)))
            m_shown.push_back(i);
    // Old positions mean nothing among the new shown rows. Clearing the current row also makes
    // placeAt() announce row 0 when the cursor was on row 0 before.
    m_current.reset();
    notify([&](CursorObserver* o) { o->rowsReset(*this); });
    if (m_shown.empty())
        placeAt(std::nullopt, true, true);
    else
        placeAt(0, true, false);
}

void TableCursor::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    if (!active()) {
        m_filtered = on;
        return;
    }
    applyPendingRowRule();
    // Built before anything changes: if the expression is refused, m_filtered and the shown rows
    // stay as they were.
    std::unique_ptr<RowFilter> filter = on ? makeFilter(m_filter) : nullptr;
    m_filtered = on;
    applyFilter(std::move(filter));
}

void TableCursor::setFilter(const std::string& expression)
{
    if (expression == m_filter)
        return;
    if (!active() || !m_filtered) {
        // Only stored here; a faulty expression shows itself when open() or setFiltered(true)
        // builds the filter.
        m_filter = expression;
        return;
    }
    applyPendingRowRule();
    // The new expression is kept only once its filter could be built, so a refusal leaves the old
    // filter in force.
    std::unique_ptr<RowFilter> filter = makeFilter(expression);
    m_filter = expression;
    applyFilter(std::move(filter));
}

} // namespace data
