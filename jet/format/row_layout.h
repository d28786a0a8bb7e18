// The layout of one table row on a data page (Jet 4): the one description,
// and the constants and offsets that the decoder (table/row_reader) and the
// encoder (format/row_writer) both use.
//
// For a row of L bytes (checked against rows Access wrote in the corpus):
//   0        uint16 column count N: max column number + 1 the row was
//            written with (not the live count)
//   2        fixed area: each fixed column at 2 + its fixed offset; Yes/No
//            columns take no bytes
//   ...      variable data, in variable-index order
//   then, only when the table has variable columns, going back from the
//   null mask: a uint16 count V of variable columns in the row, and before
//   it V + 1 uint16 offsets from the row start: offset i (the start of
//   variable column i) at L - mask - 4 - 2i, the last one the end of the
//   variable data; value i spans offset i .. offset i + 1
//   L - mask null mask of (N + 7) / 8 bytes, bit k for column number k, set =
//            has a value (for Yes/No columns: the value)
// Variable offsets are always 2 bytes in Jet 4 (no jump table; checked: no
// corpus row needs one). A column whose number is N or more, or whose
// variable index is V or more, was added after the row was written: it has
// no value (Yes/No: No). A row is at most kMaxRowSize bytes (the largest row
// Access accepts; assumed from its documented record size limit).
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

namespace format {
inline constexpr size_t kRowColumnCountSize = 2;
inline constexpr size_t kRowVarCountSize = 2;
inline constexpr size_t kRowVarOffsetSize = 2;
} // namespace format

inline constexpr size_t kMaxRowSize = 4060;

//! Bytes of the null mask of a row written with `columnCount` columns.
constexpr size_t rowNullMaskSize(size_t columnCount) { return (columnCount + 7) / 8; }
//! Where a fixed column with `fixedOffset` lies in the row.
constexpr size_t rowFixedFieldOffset(size_t fixedOffset) { return format::kRowColumnCountSize + fixedOffset; }
//! Bytes of the variable-column table (V + 1 offsets and the count V).
constexpr size_t rowVarTableSize(size_t varCount)
{
    return (varCount + 1) * format::kRowVarOffsetSize + format::kRowVarCountSize;
}
//! Where offset entry i lies, counted back from `offsetsEnd` (the start of
//! the count V): entry i at offsetsEnd - 2 - 2i; entry V is the data's end.
constexpr size_t rowVarOffsetAt(size_t offsetsEnd, size_t i)
{
    return offsetsEnd - format::kRowVarOffsetSize * (i + 1);
}

} // namespace jet
