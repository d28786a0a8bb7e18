// Column values as the engine hands them out and takes them in.
//
// A Value is one of: Null, bool (Yes/No), int64 (Byte, Integer, Long and the
// autonumber), float (Single), double (Double), Currency (an integer count of
// 1/10000), Decimal (Jet 4 NUMERIC: sign, 96..128-bit magnitude, scale from
// the column), DateTime (days since 1899-12-30 as Access stores it), text as
// UTF-8 (Text and Memo), Bytes (Binary and OLE), Guid (16 bytes in file order).
//
// Invariant: text is always valid UTF-8; the engine converts to and from the
// UCS-2 the file holds, so no character is lost either way.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace jet {

struct Null {
    friend bool operator==(const Null&, const Null&) = default;
};

struct Currency {
    int64_t scaled = 0; // value * 10000
    friend bool operator==(const Currency&, const Currency&) = default;
};

// GCC and Clang both provide a 128-bit integer; __extension__ keeps -Wpedantic quiet.
__extension__ typedef unsigned __int128 UInt128;

struct Decimal {
    bool negative = false;
    UInt128 magnitude = 0; // the digits, scale applied by the column
    friend bool operator==(const Decimal&, const Decimal&) = default;
};

struct DateTime {
    double days = 0; // days since 1899-12-30 00:00, Access's own encoding
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

struct Guid {
    std::array<uint8_t, 16> bytes{}; // as stored in the file
    friend bool operator==(const Guid&, const Guid&) = default;
};

using Bytes = std::vector<uint8_t>;

using Value = std::variant<Null, bool, int64_t, float, double, Currency, Decimal,
                           DateTime, std::string, Bytes, Guid>;

inline bool isNull(const Value& v) { return std::holds_alternative<Null>(v); }

// A row: one value per column, in the table's column order.
using Row = std::vector<Value>;

// Where a row lives: data page and slot in its row offset table.
struct RowId {
    uint32_t page = 0;
    uint16_t slot = 0;
    friend bool operator==(const RowId&, const RowId&) = default;
};

// A column value to write, by column position (TableDef::columns index).
using ColumnValue = std::pair<size_t, Value>;

} // namespace jet
