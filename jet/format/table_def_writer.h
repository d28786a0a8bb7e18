// A table definition ("tdef") as it lies on its pages, every field kept, and
// its serialisation back into page images. An unchanged definition serialises
// to the very bytes it was read from (checked against every table of the
// Access-made files in the corpus), so a schema change rewrites only what it
// means to change.
//
// Layout of the definition, Jet 4 (offsets within the definition bytes; a
// definition longer than one page continues on further pages after their own
// 8-byte page header, and is read as the concatenation):
//
//   0   page header: type 0x02, 0x01, free space (u16), next tdef page (u32)
//   8   definition length (u32, counted from offset 0 of the concatenation)
//   12  structure tag 1625 (u32)      16 row count (u32)   20 next autonumber (u32)
//   24  autonumber flag (u8), 3 bytes zero, 28 complex autonumber (u32),
//   32  8 bytes of page residue
//   40  table type (0x4E user, 0x53 system)   41 max columns (u16)
//   43  variable column slots (u16)          45 column count (u16)
//   47  logical index count (u32)            51 real index count (u32)
//   55  owned-pages usage map (row pointer: row in the low byte, page above)
//   59  free-space usage map (row pointer)
//   63  per real index: 12 bytes (two row count statistics, zero)
//       per column: 25-byte column block (TdefColumn)
//       per column: name (u16 byte length, UCS-2)
//       per real index: 52-byte block (TdefRealIndex)
//       per logical index: 28-byte block (TdefLogicalIndex)
//       per logical index: name (u16 byte length, UCS-2)
//       per long-value column: column number (u16), owned and free usage maps
//       0xFFFF
//
// The free-space field of each page is what is left of the page after the
// definition bytes, less 8 (checked against Access-made files).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jet {

namespace tdef {
inline constexpr size_t kPageSize = 4096;
inline constexpr size_t kPageHeaderSize = 8;
inline constexpr uint8_t kPageType = 0x02;
inline constexpr uint8_t kPageMarker = 0x01;
inline constexpr size_t kFreeSpaceOffset = 2;
inline constexpr size_t kNextPageOffset = 4;
inline constexpr size_t kHeaderSize = 63;
inline constexpr size_t kRowCountBlockSize = 12;
inline constexpr size_t kColumnBlockSize = 25;
inline constexpr size_t kRealIndexBlockSize = 52;
inline constexpr size_t kLogicalIndexBlockSize = 28;
inline constexpr size_t kColumnUsageMapsSize = 10;
inline constexpr size_t kIndexColumnSlots = 10;
inline constexpr uint16_t kNoColumn = 0xFFFF;
inline constexpr uint32_t kStructureTag = 1625;
inline constexpr uint32_t kIndexColumnsTag = 1923;
inline constexpr uint8_t kUserTable = 0x4E;
inline constexpr uint8_t kSystemTable = 0x53;

// Column flags (TdefColumn::flags) and extended flags.
inline constexpr uint8_t kColumnFixed = 0x01;
inline constexpr uint8_t kColumnUpdatable = 0x02;
inline constexpr uint8_t kColumnAutoLong = 0x04;
inline constexpr uint8_t kColumnAutoGuid = 0x40;
inline constexpr uint8_t kColumnCompressedUnicode = 0x01;   // extended flags

// Real index flags and logical index types.
inline constexpr uint8_t kIndexUnique = 0x01;
inline constexpr uint8_t kIndexIgnoreNulls = 0x02;
inline constexpr uint8_t kIndexRequired = 0x08;
inline constexpr uint8_t kIndexWrittenByJet4 = 0x80;
inline constexpr uint8_t kIndexTypePrimary = 0x01;
inline constexpr uint8_t kIndexTypeForeign = 0x02;
inline constexpr uint8_t kIndexAscending = 0x01;
} // namespace tdef

// A row pointer as tdefs and usage maps hold it: row number in the low byte,
// page number in the upper three.
inline uint32_t rowPointer(uint32_t page, uint8_t row) { return (page << 8) | row; }
inline uint32_t rowPointerPage(uint32_t pointer) { return pointer >> 8; }
inline uint8_t rowPointerRow(uint32_t pointer) { return static_cast<uint8_t>(pointer & 0xFF); }

struct TdefColumn {
    uint8_t type = 0;
    uint32_t tag = tdef::kStructureTag;
    uint16_t number = 0;        // column number (gaps after deletions)
    uint16_t varIndex = 0;      // slot in the variable-column offset table
    uint16_t columnId = 0;
    uint16_t misc = 0;          // text: sort order id; numeric: precision, scale
    uint16_t miscExt = 0;       // text: collation variant, sort order version
    uint8_t flags = 0;
    uint8_t extFlags = 0;
    uint32_t reserved = 0;
    uint16_t fixedOffset = 0;
    uint16_t length = 0;
    std::vector<uint8_t> nameBytes;   // as stored, after the length
};

struct TdefIndexColumn {
    uint16_t number = tdef::kNoColumn;
    uint8_t order = 0;          // kIndexAscending, or 0 for descending
};

struct TdefRealIndex {
    uint32_t rowCount1 = 0;     // the 12-byte statistics block
    uint32_t rowCount2 = 0;
    uint32_t rowCountReserved = 0;
    uint32_t tag = tdef::kIndexColumnsTag;
    std::array<TdefIndexColumn, tdef::kIndexColumnSlots> columns{};
    uint32_t usageMap = 0;      // row pointer
    uint32_t firstPage = 0;     // root page of the index tree
    uint32_t residue = 0;
    uint8_t flags = 0;
    uint8_t complex = 0;
    uint32_t reserved = 0;
};

struct TdefLogicalIndex {
    uint32_t tag = tdef::kStructureTag;
    uint32_t number = 0;
    uint32_t realNumber = 0;
    uint8_t relatedTableType = 0;
    uint32_t relatedIndex = 0xFFFFFFFF;
    uint32_t relatedTablePage = 0;
    uint8_t cascadeUpdates = 0;
    uint8_t cascadeDeletes = 0;
    uint8_t indexType = 0;
    uint32_t reserved = 0;
    std::vector<uint8_t> nameBytes;
};

struct TdefColumnUsageMaps {
    uint16_t columnNumber = 0;
    uint32_t ownedMap = 0;      // row pointer
    uint32_t freeMap = 0;       // row pointer
};

struct TableDefImage {
    uint32_t tag = tdef::kStructureTag;
    uint32_t rowCount = 0;
    uint32_t nextAutoNumber = 0;
    uint8_t autoNumberFlag = 1;
    std::array<uint8_t, 3> zero3{};
    uint32_t complexAutoNumber = 0;
    std::array<uint8_t, 8> residue{};
    uint8_t tableType = tdef::kUserTable;
    uint16_t maxColumns = 0;
    uint16_t variableSlots = 0;
    uint32_t ownedMap = 0;      // row pointer
    uint32_t freeMap = 0;       // row pointer
    std::vector<TdefColumn> columns;
    std::vector<TdefRealIndex> realIndexes;
    std::vector<TdefLogicalIndex> logicalIndexes;
    std::vector<TdefColumnUsageMaps> columnUsageMaps;
    bool terminated = true;           // the 0xFFFF end mark was present
    std::vector<uint8_t> trailing;    // bytes between the end mark and the declared length

    //! Reads a definition from its concatenated bytes (see above); `where`
    //! names the file and page for errors (CorruptError).
    static TableDefImage parse(std::span<const uint8_t> bytes, const std::string& where);
    //! The concatenated definition bytes, header fields recomputed.
    std::vector<uint8_t> serialise() const;
};

//! Name bytes as a definition stores them (UCS-2, little-endian).
std::vector<uint8_t> encodeTdefName(const std::string& utf8);
std::string decodeTdefName(const std::vector<uint8_t>& bytes);

//! How many pages a definition of this many bytes occupies.
size_t tdefPagesNeeded(size_t definitionLength);

//! Cuts concatenated definition bytes into page images for the given pages
//! (exactly tdefPagesNeeded of them), with page headers, chain pointers and
//! free-space fields filled in and the rest of each page zero.
std::vector<std::vector<uint8_t>> tdefPageImages(const std::vector<uint8_t>& definition,
                                                 const std::vector<uint32_t>& pages);

//! Concatenates the definition bytes of a chain of tdef page images.
std::vector<uint8_t> concatenateTdefPages(const std::vector<std::vector<uint8_t>>& pages);

} // namespace jet
