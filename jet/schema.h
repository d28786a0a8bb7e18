// What the catalog and a table definition say about a table: its columns and
// its indexes, as the engine's callers see them. The on-disk layout of a table
// definition is documented beside the code that reads it (table_def.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jet {

// Jet 4 column type codes, as stored in the table definition.
enum class ColumnType : uint8_t {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,   // 16-bit
    Long = 0x04,      // 32-bit
    Money = 0x05,     // currency
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    Ole = 0x0B,
    Memo = 0x0C,
    Guid = 0x0F,
    Numeric = 0x10,
};

// Name of a type as the oracle dumper prints it ("long", "text", "repid", ...).
const char* columnTypeName(ColumnType t);

struct ColumnDef {
    std::string name;
    ColumnType type = ColumnType::Text;
    uint16_t number = 0;        // column number stored in the definition (gaps after deletions)
    uint16_t varIndex = 0;      // index into the variable-column offset table (variable columns)
    uint16_t fixedOffset = 0;   // offset in the fixed area (fixed columns)
    uint16_t size = 0;          // defined size in bytes (Text: 2 x characters)
    uint8_t flags = 0;          // raw column flags
    bool fixed = false;         // stored in the fixed area
    bool autoNumber = false;    // long autonumber (or GUID autonumber)
    bool compressedUnicode = false;
    bool nullable = true;       // false when the column must have a value
    uint8_t precision = 0;      // Numeric only
    uint8_t scale = 0;          // Numeric only
    uint16_t sortOrder = 0;     // text sort order id (1033 = General / General Legacy)
    uint16_t sortOrderVersion = 0;
    uint16_t codePage = 0;
};

struct IndexColumn {
    uint16_t columnNumber = 0;  // ColumnDef::number
    bool ascending = true;
};

// A logical index (what a user named); several may share one real index.
struct IndexDef {
    std::string name;
    int indexNumber = 0;
    int realIndexNumber = 0;
    std::vector<IndexColumn> columns;
    bool primary = false;
    bool unique = false;
    bool ignoreNulls = false;
    bool required = false;
    bool foreignKey = false;
    uint8_t flags = 0;          // raw real-index flags
    uint32_t firstPage = 0;     // root page of the real index
    bool encodable = true;      // false when its keys use a sort order we cannot encode
};

struct TableDef {
    std::string name;
    uint32_t definitionPage = 0;     // first table-definition page
    uint32_t rowCount = 0;
    uint32_t nextAutoNumber = 0;
    std::vector<ColumnDef> columns;  // in column order (the order rows are handed out in)
    std::vector<IndexDef> indexes;
    bool system = false;

    // Column position by name, letter case ignored (ASCII and Latin letters).
    std::optional<size_t> findColumn(const std::string& name) const;
};

} // namespace jet
