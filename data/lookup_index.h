// Hash indexes over a cursor's rows for lookups: built on the first lookup on
// a list of key columns, then kept current on every post and delete, so a
// lookup costs O(1) on average and a pass of n lookups over m rows O(n + m).
//
// Keys:
//  - text keys: per key column the database's text key (text_key.h) of the
//    column's value as text, so letter case is ignored as in Access; each
//    part is led by its length, so no two lists of parts make one key;
//  - an integer key on a number column: the column's value as a whole number
//    (a row whose value is not whole matches no integer); on any other
//    column the integer's decimal text is taken as a text key.
// Each key maps to the positions of its rows in ascending order; the first
// is the lookup's answer (equal keys keep the order the rows are held in).
//
// Each index is one open-addressing table: a slot holds the upper half of
// its key's hash, which also picks the slot where its search starts, and the
// number of its entry; the entries hold where their
// key's bytes lie in one shared buffer, and the key's row positions. A key
// whose rows are all gone keeps its entry, with no positions.
#pragma once

#include "data/field_kind.h"
#include "data/position_list.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace data {

class RowStore;

class LookupIndexes {
public:
    //! The first row whose key columns equal the texts (one per field).
    std::optional<size_t> findText(const std::vector<FieldDef>& fields, std::span<const std::string_view> texts,
                                   const RowStore& rows);
    std::optional<size_t> findText(const std::vector<FieldDef>& fields, const std::vector<std::string>& texts,
                                   const RowStore& rows);
    //! The first row whose single key column equals the number.
    std::optional<size_t> findInteger(const FieldDef& field, int64_t number, const RowStore& rows);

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
    struct Entry {
        uint32_t keyOffset;  // in Index::keys
        uint32_t keyLength;
        PositionList positions;
    };
    struct Index {
        std::vector<FieldDef> fields;
        bool integer = false;
        std::vector<uint64_t> slots;  // 0: free; else hash's upper half << 32 | entry + 1
        std::vector<Entry> entries;
        std::string keys;

        Entry* find(std::string_view key);
        //! The key's entry, made when there is none.
        Entry& at(std::string_view key);
        //! Room for this many keys without growing.
        void reserve(size_t keys);

    private:
        size_t probe(std::string_view key, uint64_t hash) const;  // key's slot, or the free one
        void grow(size_t slotCount);
    };

    Index& indexFor(const std::vector<FieldDef>& fields, bool integer, const RowStore& rows);
    //! The row's key in `key`; false when the row has none (integer index).
    static bool keyOf(const Index& index, const jet::Row& row, std::string& key);
    static bool storedKeyOf(const Index& index, const RowStore& rows, size_t row, std::string& key);
    static std::optional<size_t> firstOf(Index& index, std::string_view key);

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
