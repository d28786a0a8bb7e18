// A table cursor (the window's `new` and `old`): all rows of one table of one
// connection, fetched when it opens and held on this side (a static row set),
// a current row, and a pending row while editing or inserting.
//
// Invariants:
//  - Rows others add or change after the open are not seen; our own posts are
//    written to the database at once and update the rows held here.
//  - The pending-row rule: before a move, a lookup or an append, a pending
//    row is posted if a column was written since editing or inserting began,
//    otherwise discarded. Closing never posts.
//  - Row positions (currentRow(), textAt(), the observer's positions) count
//    the rows shown: under an active filter only the passing ones.
//  - Failures concerning the cursor carry its name as prefix ("old: ...").
#pragma once

#include "data/connection.h"
#include "data/cursor_observer.h"
#include "data/errors.h"
#include "data/field_kind.h"
#include "data/row_store.h"

#include "jet/database.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace data {

class TableCursor;
class RowFilter;
class LookupIndexes;

enum class CursorState { Closed, Browsing, Editing, Inserting };

// One column of an open cursor, reached by name (TableCursor::fieldByName).
class Field {
public:
    Field(TableCursor& cursor, FieldDef def, size_t position);

    const std::string& fieldName() const { return m_def.name; }
    const FieldDef& def() const { return m_def; }
    FieldKind kind() const { return m_def.kind; }
    size_t size() const { return m_def.size; }
    bool readOnly() const { return m_def.readOnly; }
    //! Position among the cursor's fields.
    size_t position() const { return m_position; }

    //! The pending value while editing or inserting, else the current row's;
    //! without a current row no value. The reference holds until the cursor
    //! moves or changes.
    const jet::Value& value() const;
    bool isNull() const { return jet::isNull(value()); }
    //! The value as text (field_kind.h).
    std::string asString() const;
    //! Only while editing or inserting; converts by the kind (field_kind.h)
    //! into the pending row; the column joins the written columns.
    void setAsString(const std::string& text);

private:
    TableCursor& m_cursor;
    FieldDef m_def;
    size_t m_position;
};

// The key of a lookup: one text, a pair of texts (two key columns), or an integer.
class LookupKey {
public:
    LookupKey(std::string text) : m_value(std::move(text)) {}
    LookupKey(const char* text) : m_value(std::string(text)) {}
    LookupKey(std::string first, std::string second) : m_value(std::make_pair(std::move(first), std::move(second))) {}
    LookupKey(int64_t number) : m_value(number) {}
    LookupKey(int number) : m_value(int64_t{number}) {}

    bool isInteger() const { return std::holds_alternative<int64_t>(m_value); }
    //! The texts of the key, one per key column (an integer gives none),
    //! without copying them: their number, and the texts in `out`; valid
    //! while the key lives.
    size_t textViews(std::array<std::string_view, 2>& out) const;
    int64_t integer() const { return std::get<int64_t>(m_value); }

private:
    std::variant<std::string, std::pair<std::string, std::string>, int64_t> m_value;
};

class TableCursor : private ConnectionClient {
public:
    //! name: the component name used to prefix failures ("old").
    explicit TableCursor(std::string name, Connection* connection = nullptr);
    ~TableCursor() override;
    TableCursor(const TableCursor&) = delete;
    TableCursor& operator=(const TableCursor&) = delete;

    const std::string& name() const { return m_name; }
    Connection* connection() const { return m_connection; }
    //! Closes the cursor first if it is open on another connection.
    void setConnection(Connection* connection);

    const std::string& tableName() const { return m_tableName; }
    //! Compared exactly; a different name only while closed ("Cannot perform
    //! this operation on an open dataset" otherwise).
    void setTableName(const std::string& name);

    // Open and close.
    void open();
    void close();
    bool active() const { return m_state != CursorState::Closed; }
    void setActive(bool on) { on ? open() : close(); }
    CursorState state() const { return m_state; }

    // Position.
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    //! Rows shown (under the filter: passing rows). Open required.
    size_t recordCount() const;
    //! Position of the current row among the rows shown; none without one.
    std::optional<size_t> currentRow() const { return m_current; }
    void first();
    void next();
    void prior();
    void last();
    //! Moves to a row shown (for a grid); the pending-row rule applies.
    void moveTo(size_t row);

    // Columns.
    size_t fieldCount() const { return m_fields.size(); }
    Field& field(size_t position) { return *m_fields.at(position); }
    const Field& field(size_t position) const { return *m_fields.at(position); }
    //! Letter case ignored; "Field '%s' not found" (prefixed) when none.
    //! Fields live while the cursor is open; close drops them.
    Field& fieldByName(std::string_view name);
    Field* findField(std::string_view name);
    //! Changes whenever the fields are dropped or made anew (close, open): a
    //! Field taken while it reads the same is still that field.
    uint64_t fieldsVersion() const { return m_fieldsVersion; }
    //! A shown row's column as text, without moving (for a grid).
    std::string textAt(size_t row, size_t field) const;

    // Finding.
    //! keyFields: "a" or "a;b". Moves to the first matching row and gives
    //! true; gives false and stays put when none matches. Texts compare as
    //! the database compares text (letter case ignored), integers as numbers.
    bool lookup(std::string_view keyFields, const LookupKey& key);

    // Changing.
    void append();
    void edit();
    //! Writes the pending row through the engine at once. A refusal is an
    //! EDatabaseError with the engine's description; the pending row stays.
    void post();
    //! Discards a pending row (no failure while browsing).
    void cancel();
    //! Deletes the current row from the database (a grid's Ctrl+Delete).
    void deleteRecord();
    //! False when the database was opened for reading only.
    bool canModify() const;

    // Filter.
    bool filtered() const { return m_filtered; }
    void setFiltered(bool on);
    const std::string& filter() const { return m_filter; }
    void setFilter(const std::string& expression);

    // Observers (data sources).
    void addObserver(CursorObserver* observer);
    void removeObserver(CursorObserver* observer);

private:
    friend class Field;

    [[noreturn]] void failPrefixed(std::string_view message, FailureKind kind = FailureKind::Refused) const;
    void requireOpen() const;
    void applyPendingRowRule();
    void discardPending();
    void beginInsert();
    void setPendingText(size_t field, const std::string& text);
    const jet::Value& currentValue(size_t field) const;
    std::string currentText(size_t field) const;
    //! The held rows changed: the decoded values of the current row are stale.
    void forgetDecodedRow() const { m_decodedRecord.reset(); }
    size_t currentRecordIndex() const;
    std::optional<size_t> shownPosition(size_t record) const;
    std::unique_ptr<RowFilter> makeFilter(const std::string& expression) const;
    void applyFilter(std::unique_ptr<RowFilter> filter);
    //! Sets the current row and the flags; announces a move.
    void placeAt(std::optional<size_t> row, bool bof, bool eof);
    void connectionClosing(Connection& connection) override;
    void connectionDestroyed(Connection& connection) override;
    template <typename F> void notify(F f);

    std::string m_name;
    Connection* m_connection = nullptr;
    std::string m_tableName;
    std::string m_openedTable;      // the engine's name of the open table
    CursorState m_state = CursorState::Closed;

    std::vector<std::unique_ptr<Field>> m_fields;
    uint64_t m_fieldsVersion = 0;
    std::vector<FieldDef> m_defs;          // the fields' definitions, by field position
    RowStore m_records;                    // every row held, in fetch order, then our appends
    std::vector<size_t> m_shown;           // ascending record positions shown (all, or those
                                           // passing the filter, plus rows posted since)
    std::optional<size_t> m_current;
    bool m_bof = true;
    bool m_eof = true;

    // The current row's values as read so far (m_decodedRecord: which row;
    // m_decoded: which columns), so value() can give a reference.
    mutable std::optional<size_t> m_decodedRecord;
    mutable jet::Row m_decodedValues;
    mutable std::vector<bool> m_decoded;

    jet::Row m_pending;
    std::vector<size_t> m_written;  // fields written, in order of first setting
    std::vector<jet::ColumnValue> m_postValues;  // a post's values, its buffer kept

    bool m_filtered = false;
    std::string m_filter;
    std::unique_ptr<RowFilter> m_rowFilter;
    std::unique_ptr<LookupIndexes> m_lookups;
    // The key field list of the last lookup and its fields (a pass looks up
    // with one list at every record); forgotten when the fields change.
    std::string m_lookupFieldList;
    std::vector<FieldDef> m_lookupFields;

    std::vector<CursorObserver*> m_observers;
};

} // namespace data
