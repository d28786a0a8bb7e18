// Column kinds of a table cursor and the text forms of their values.
//
// Every value the window and the update run read or write passes as text;
// these functions are the one place where a column's value becomes text and
// back. The forms are chosen so that reading a value and setting the text
// back never changes it:
//   WideString  UTF-8 text; set cuts to the defined size in characters (UTF-16
//               units, never splitting a surrogate pair); "" stays an empty text
//   Memo        the whole text; set "" stores no value
//   Smallint, Integer, AutoInc, Word
//               decimal digits, "-" before a negative number; set accepts
//               leading blanks, a sign and a hexadecimal form after "$" or "x"
//   Float       the shortest text that reads back as the same number, "."
//   Currency    at most four decimals, "."; set rounds to four decimals
//   Bcd         (Numeric) exact, up to the column's scale, "."; set rounds
//               to that scale and checks the column's precision
//   Boolean     "True" / "False"; set: a beginning of "False" is no, else a
//               beginning of "True" is yes (letter case ignored)
//   DateTime    "YYYY-MM-DD HH:MM:SS", the time left out at midnight, ".mmm"
//               where the value has milliseconds; set takes that form, a date
//               alone or a time alone
//   VarBytes, Blob
//               the bytes as they are; set cuts VarBytes to its size
//   Guid        "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// Every kind but WideString reads no value as "" and stores "" as no value.
#pragma once

#include "jet/schema.h"
#include "jet/value.h"

#include <cstddef>
#include <string>

namespace data {

enum class FieldKind {
    WideString,
    Memo,
    Smallint,   // 16-bit
    Integer,    // 32-bit
    AutoInc,    // 32-bit autonumber, read-only
    Word,       // unsigned 8-bit (Jet Byte), taken as 0..65535 like the platform
    Float,      // Single and Double
    Currency,
    Bcd,        // Numeric (decimal)
    Boolean,
    DateTime,
    VarBytes,   // Binary
    Blob,       // OLE object
    Guid,
};

// What a cursor knows of one column.
struct FieldDef {
    std::string name;
    FieldKind kind = FieldKind::WideString;
    jet::ColumnType type = jet::ColumnType::Text;
    size_t column = 0;      // position in the table's columns (and in its rows)
    size_t size = 0;        // WideString: characters; VarBytes: bytes; else 0
    uint8_t scale = 0;      // Bcd only
    uint8_t precision = 0;  // Bcd only
    bool readOnly = false;  // autonumber columns
};

//! The field a table column becomes.
FieldDef fieldDefFor(const jet::ColumnDef& column, size_t position);

//! The value as text (no value: "").
std::string valueToText(const jet::Value& value, const FieldDef& field);

//! The text as a value of the field's kind. EDatabaseError for a text the kind
//! cannot take ("'%s' is not a valid integer value for field '%s'", range,
//! floating point, boolean), EConvertError for dates and times.
jet::Value textToValue(const std::string& text, const FieldDef& field);

} // namespace data
