// The rows a table cursor holds, kept compact: every row is one run of bytes
// in a shared buffer instead of a vector of values, so holding a table of a
// hundred thousand rows costs a handful of allocations, not one per row and
// per long text, and the rows lie close together in memory.
//
// Layout of one row (native byte order, nothing aligned):
//   header   one uint32 per column: where that column's value ends, counted
//            from the start of the row (a value starts where the one before
//            ends, the first right after the header)
//   values   per column a tag, the index of the value's kind in jet::Value,
//            then its payload:
//              Null              nothing
//              bool              one byte, 0 or 1
//              int64, double, Currency, DateTime
//                                8 bytes
//              float             4 bytes
//              Decimal           one byte sign, 16 bytes magnitude
//              text, Bytes       the bytes themselves (their length is the
//                                value's length less the tag)
//              Guid              16 bytes
//
// Invariants:
//  - Every row has exactly columnCount() values: a shorter row given to
//    append() or replace() is completed with Null, a longer one cut.
//  - Positions are those of a vector: erase() moves the later rows up.
//  - A replaced or erased row leaves its bytes behind until the buffer is
//    compacted, which happens when more than half of it is such leftovers.
#pragma once

#include "jet/database.h"
#include "jet/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace data {

class RowStore {
public:
    //! Empties the store and sets the number of columns of every row.
    void reset(size_t columns);
    void clear() { reset(m_columns); }

    size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    size_t columnCount() const { return m_columns; }

    jet::RowId id(size_t row) const { return m_rows.at(row).id; }
    //! One value; std::out_of_range for a row or column beyond the last.
    jet::Value value(size_t row, size_t column) const;
    bool isNull(size_t row, size_t column) const;
    //! The value's bytes when it is a text, without copying them; valid
    //! until the store next changes.
    std::optional<std::string_view> text(size_t row, size_t column) const;
    //! Every value of the row.
    jet::Row row(size_t row) const;

    //! Room for this many rows and bytes of rows without moving the buffer.
    void reserve(size_t rows, size_t bytes);
    void append(jet::RowId id, const jet::Row& values);
    void replace(size_t row, const jet::Row& values);
    void erase(size_t row);

private:
    struct RowRef {
        size_t offset;  // in m_bytes
        jet::RowId id;
    };
    // Where one value's tag and payload lie in m_bytes.
    struct Extent {
        size_t begin;
        size_t end;
    };

    Extent extent(size_t row, size_t column) const;
    size_t rowLength(size_t offset) const;
    size_t encode(const jet::Row& values);  // appends one row, gives its offset
    void compactIfWasteful();

    size_t m_columns = 0;
    std::vector<RowRef> m_rows;
    std::vector<unsigned char> m_bytes;
    size_t m_unused = 0;  // bytes of replaced and erased rows
};

} // namespace data
