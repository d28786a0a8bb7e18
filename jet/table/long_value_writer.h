// Writing and freeing long values (memo and OLE columns) inside an atomic
// change. The 12-byte field and the long-value pages are laid out, and the
// field encoded, in format/long_value.h.
//
// Storage form, chosen on the value's uncompressed length as Access does:
//   up to kLongValueInlineMax bytes       inline in the row (kind 0x80)
//   up to kLongValueSinglePageMax bytes   one row on a long-value page (kind 0x40)
//   longer                                chained rows of at most kLongValueChunkRow
//                                         bytes, each starting with the pointer to the
//                                         next row (0 on the last), one page each (kind 0)
// Memo text is stored compressed when that is strictly smaller: inline always,
// on a single page only when the column has compression on, chained never.
// Long-value pages are data pages owned by the marker "LVAL"; the pages a
// column's values use are set in its own usage map when the table has one.
//
// Invariants: freeing a value deletes every row it had outside the row (the
// slots become zero-length deleted rows); nothing else is touched.
#pragma once

#include "jet/format/long_value.h"
#include "jet/storage/page_writer.h"
#include "jet/schema.h"
#include "jet/value.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace jet {

inline constexpr size_t kLongValueInlineMax = 64;
inline constexpr size_t kLongValueSinglePageMax = 3816;
inline constexpr size_t kLongValueChunkRow = 4076;
inline constexpr size_t kLongValueMaxLength = 0x3FFFFFFF;

struct LongValueContext {
    PageWriter& writer;
    //! Gives a new page (the database's allocator).
    std::function<uint32_t()> allocate;
    //! Row pointer of the column's owned-pages map, if the table has one.
    std::optional<uint32_t> ownedMap;
};

//! Writes the value's outside rows (if any) and returns the field for the row.
//! ConstraintError when the value is of the wrong kind or too long.
Bytes writeLongValue(LongValueContext& context, const ColumnDef& column, const Value& value);

//! Deletes the rows outside the row that a stored field names; `emptied`,
//! when given, is called with each page left with no live row.
void freeLongValue(PageWriter& writer, const uint8_t* field, size_t size,
                   const std::function<void(uint32_t page)>& emptied = {});

} // namespace jet
