// Encoding of one table row as Jet 4 lays it out on a data page (layout in
// row_layout.h), and of the column values inside it. Pure functions:
// nothing here touches a file.
//
// Invariants: an encoded row is at most kMaxRowSize bytes; a value the column
// cannot hold is a ConstraintError naming the column; nothing is truncated.
#pragma once

#include "jet/format/row_layout.h"
#include "jet/schema.h"
#include "jet/value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace jet {

//! Appends the stored bytes of a value of a column that is not Memo or OLE
//! (those go through long_value_writer) to `out`; returns whether the field
//! is present: false for Null and, for a Boolean (which has no bytes), for
//! No. ConstraintError when the value does not fit. `text` is room for a
//! text's UTF-16 form, kept from one call to the next.
bool appendField(const ColumnDef& column, const Value& value, Bytes& out, std::u16string& text);

//! Text in the column's stored form: compressed (FF FE + one byte a character)
//! when the column allows it, every character is Latin-1 and not NUL, and it
//! saves space; UTF-16LE otherwise.
Bytes encodeText(std::u16string_view text, bool allowCompression);

//! Assembles rows field by field, in buffers kept from one row to the next
//! (start() forgets everything of the row before):
//!   encoder.start(table);
//!   encoder.setValue(position, value);   // each column given once at most
//!   const Bytes& row = encoder.finish(); // valid until the next start()
//! A column given no field is absent (Null; for a Boolean, No).
class RowEncoder {
public:
    void start(const TableDef& table);
    //! The column at `position` (not Memo or OLE) holds the value;
    //! ConstraintError when it cannot.
    void setValue(size_t position, const Value& value);
    //! The column at `position` holds these stored bytes (a long value's field).
    void setStored(size_t position, std::span<const uint8_t> bytes);
    //! The row; ConstraintError "record is too large" when it passes kMaxRowSize.
    const Bytes& finish();

private:
    struct VariableField {
        size_t at = 0; // in m_variable
        size_t size = 0;
        bool set = false;
    };
    const ColumnDef& column(size_t position) const;
    void present(const ColumnDef& c);
    //! A fixed column's bytes to their place in the fixed area.
    void place(const ColumnDef& c, std::span<const uint8_t> bytes);

    const TableDef* m_table = nullptr;
    Bytes m_row;                                // column count and fixed area; the rest at finish()
    std::vector<uint8_t> m_mask;
    Bytes m_variable;                           // the variable fields, as they were given
    std::vector<VariableField> m_variableFields; // by variable index
    Bytes m_field;                              // a fixed field on its way to its place
    std::u16string m_text;                      // a text value's UTF-16 form
};

//! The slot content that points to a row moved to another page
//! (format::kRowPointerSize bytes: row number, then the page in 3 bytes).
Bytes encodeRowPointer(uint32_t page, uint8_t row);

} // namespace jet
