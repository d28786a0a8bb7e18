// Encoding of one table row as Jet 4 lays it out on a data page, and of the
// column values inside it. Pure functions: nothing here touches a file.
//
// Row layout (Jet 4; checked against rows Access wrote in the corpus):
//   [column count u16]            max column number + 1 (not the live count)
//   [fixed area]                  each fixed column at 2 + fixedOffset; Booleans take no bytes
//   [variable data]               variable columns in varIndex order
//   [offset table]                only when the table has variable columns:
//                                 end of variable data, then the start of each variable
//                                 column, last column first (u16 each, from row start)
//   [variable column count u16]   only when the table has variable columns
//   [null mask]                   ceil(column count / 8) bytes, bit = column number,
//                                 set = value present; a Boolean's bit is its value
// Variable offsets are always 2 bytes in Jet 4 (no jump table).
//
// Invariants: an encoded row is at most kMaxRowSize bytes; a value the column
// cannot hold is a ConstraintError naming the column; nothing is truncated.
#pragma once

#include "jet/schema.h"
#include "jet/value.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace jet {

// The largest row Access accepts (header, fixed and variable data, offsets, mask).
inline constexpr size_t kMaxRowSize = 4060;

// One column of a row in stored form: absent (Null) or its bytes; for a
// Boolean the presence is the value and the bytes are empty.
struct StoredField {
    bool present = false;
    Bytes bytes;
};

//! The stored bytes of a value of a column that is not Memo or OLE (those go
//! through long_value_writer). ConstraintError when the value does not fit.
StoredField encodeField(const ColumnDef& column, const Value& value);

//! Text in the column's stored form: compressed (FF FE + one byte a character)
//! when the column allows it, every character is Latin-1 and not NUL, and it
//! saves space; UTF-16LE otherwise.
Bytes encodeText(std::u16string_view text, bool allowCompression);

//! Assembles the row from one field per column (in TableDef::columns order).
//! ConstraintError "record is too large" when it passes kMaxRowSize.
Bytes encodeRow(const TableDef& table, const std::vector<StoredField>& fields);

//! The slot content that points to a row moved to another page
//! (format::kRowPointerSize bytes: row number, then the page in 3 bytes).
Bytes encodeRowPointer(uint32_t page, uint8_t row);

} // namespace jet
