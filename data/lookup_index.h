// Hash indexes over a cursor's rows for lookups: built on the first lookup on
// a list of key columns, then kept current on every post and delete, so a
// lookup costs O(1) on average and a pass of n lookups over m rows O(n + m).
//
// Keys:
//  - text keys: per key column the database's text key (text_key.h) of the
//    column's value as text, so letter case is ignored as in Access;
//  - an integer key on a number column: the column's value as a whole number
//    (a row whose value is not whole matches no integer); on any other
//    column the integer's decimal text is taken as a text key.
// Each key maps to the positions of its rows in ascending order; the first
// is the lookup's answer (equal keys keep the order the rows are held in).
#pragma once

#include "data/field_kind.h"
#include "data/position_list.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace data {

struct CursorRecord;

class LookupIndexes {
public:
    //! The first record whose key columns equal the texts (one per field).
    std::optional<size_t> findText(const std::vector<FieldDef>& fields, const std::vector<std::string>& texts,
                                   const std::vector<CursorRecord>& records);
    //! The first record whose single key column equals the number.
    std::optional<size_t> findInteger(const FieldDef& field, int64_t number,
                                      const std::vector<CursorRecord>& records);

    // Keeping the built indexes current.
    void recordAdded(size_t position, const jet::Row& row);   // always at the end
    void recordChanged(size_t position, const jet::Row& before, const jet::Row& after);
    void recordRemoved(size_t position, const jet::Row& row);
    void clear()
    {
        m_indexes.clear();
        m_last = nullptr;
    }

private:
    struct Index {
        std::vector<FieldDef> fields;
        bool integer = false;
        std::unordered_map<std::string, PositionList> positions;
    };

    Index& indexFor(const std::vector<FieldDef>& fields, bool integer, const std::vector<CursorRecord>& records);
    static std::optional<std::string> keyOf(const Index& index, const jet::Row& row);

    // By key columns (their positions in the row) and integer-ness.
    std::map<std::pair<std::vector<size_t>, bool>, Index> m_indexes;
    // The index asked for last (a pass asks for the same one at every record);
    // map nodes stay where they are until clear().
    Index* m_last = nullptr;
    std::string m_key; // the key being looked up, its buffer kept
};

//! The value as a whole number, if it is a number without fraction.
std::optional<int64_t> wholeNumberOf(const jet::Value& value, const FieldDef& field);
//! Whether the integer key compares by number on this field.
bool comparesAsNumber(const FieldDef& field);

} // namespace data
