// The table definition ("tdef", page type 0x02) of Jet 4: its layout, every
// named constant of it, the one bounds-checked parse of its bytes (every
// field kept), the serialisation back into page images, the walk of its page
// chain, and the long-value column map list at its end. The reader (table/
// table_definition.h), the row writer, the schema statements and the file
// creation all go through this module; no other code knows the layout.
//
// Invariants: an unchanged definition serialises to the very bytes it was
// read from (checked against every table of the Access-made files in the
// corpus), so a schema change rewrites only what it means to change; a
// damaged definition is refused with a CorruptError naming the file and page,
// never read outside its bytes.
//
// Layout (offsets within the definition's joined bytes: a definition longer
// than one page continues on further pages after their own 8-byte header,
// and is read as the concatenation). "checked" marks what the corpus of
// Access-made files confirms (every definition of every file), "assumed"
// what it cannot show; the unmarked counts, pointers and offsets are checked
// by use: the reader finds every column, index and row of the corpus through
// them, as the reference reader does.
//
//   0   page type 0x02, 0x01 (checked)
//   2   free space (u16): what is left of the page after the definition
//       bytes, less 8 (checked: every page of every chain)
//   4   next page of the chain (u32), 0 on the last page (checked)
//   8   definition length (u32), from offset 0 of the joined bytes to the
//       end of the long-value map list (checked)
//   12  structure tag 1625 (u32, checked)
//   16  row count (u32, checked)           20 next autonumber (u32, checked)
//   24  autonumber flag (u8, 1 everywhere; checked), 3 bytes zero,
//   28  complex autonumber (u32, assumed), 32 8 bytes of page residue
//   40  table type (u8): 0x4E user, 0x53 system (checked)
//   41  max columns (u16): column numbers handed out, deleted ones too (checked)
//   43  variable column slots (u16)          45 column count (u16)
//   47  logical index count (u32)            51 real index count (u32)
//   55  owned-pages usage map (row pointer)  59 free-space usage map (row pointer)
//   63  per real index, 12 bytes: u32 (assumed: a row count), u32 at 4 the
//       distinct-key count that writes keep, u32 at 8 zero (checked: zero)
//   then per column a 25-byte block:
//       0 type (u8)   1 tag 1625 (u32, checked)   5 number (u16; deleted
//       columns leave gaps, checked)   7 variable-column slot (u16)
//       9 column id (u16)   11 text: sort order id (u16), numeric: precision
//       (u8) and scale at 12   13 u16, text: sort order version in its high
//       byte (at 14)   15 flags (u8, below)   16 extra flags (u8: 0x01
//       compressed Unicode)   17 u32 zero (assumed)   21 fixed offset (u16)
//       23 length (u16)
//   then per column its name: u16 byte length, UCS-2 (or the compressed form)
//   then per real index a 52-byte block:
//       0 tag 1923 (u32, checked)   4 ten columns of 3 bytes: u16 column
//       number (0xFFFF unused) and u8 order (0x01 ascending)
//       34 usage map (row pointer)   38 first index page (u32)
//       42 u32 residue (varies; kept as found, checked)
//       46 flags (u8: 0x01 unique, 0x02 ignore nulls, 0x08 required, 0x80
//       on every real index Access wrote; checked)   47 u8 zero (checked)
//       48 u32 (assumed zero)
//   then per logical index a 28-byte block:
//       0 tag 1625 (u32, checked)   4 number (u32)   8 real index (u32)
//       12 related table type (u8)   13 related index (u32)
//       17 related table page (u32)   21 cascade updates (u8)
//       22 cascade deletes (u8)   23 type (u8: 0x01 primary key, 0x02
//       foreign key; checked)   24 u32 (assumed zero)
//   then per logical index its name, as column names
//   then per long-value (memo, OLE) column 10 bytes: column number (u16),
//       owned and free usage maps (row pointers); ended by column number
//       0xFFFF (checked: every definition ends with the mark, at its length)
//
// Column flags (checked): 0x01 fixed size, 0x04 long autonumber, 0x40 GUID
// autonumber; 0x02 is set on every column of every Access-made file, the
// autonumber columns (which never hold Null) among them, so it does not say
// whether a column may hold Null: Access keeps that as the column's Required
// property. The reader reports it as ColumnDef::nullable, as it always has.
#pragma once

#include "jet/base/coding.h"
#include "jet/format/format.h"
#include "jet/schema.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace jet {

namespace tdef {
// Pages.
inline constexpr size_t kPageSize = format::kJet4PageSize;
inline constexpr uint8_t kPageType = format::kPageTableDef;
inline constexpr uint8_t kPageMarker = format::kDataPageFlagByte;
inline constexpr size_t kFreeSpaceOffset = 2;       // u16
inline constexpr size_t kNextPageOffset = 4;        // u32, 0 = last page
inline constexpr size_t kPageHeaderSize = 8;        // left out of the joined bytes on later pages
inline constexpr size_t kMaxPages = 64;             // assumed: 255 columns and 32 indexes take far fewer

// The header, in the joined bytes.
inline constexpr size_t kLengthOffset = 8;          // u32
inline constexpr size_t kStructureTagOffset = 12;   // u32
inline constexpr size_t kRowCountOffset = 16;       // u32
inline constexpr size_t kAutoNumberOffset = 20;     // u32 next autonumber
inline constexpr size_t kAutoNumberFlagOffset = 24; // u8, then 3 zero bytes
inline constexpr size_t kComplexAutoNumberOffset = 28; // u32
inline constexpr size_t kResidueOffset = 32;        // 8 bytes
inline constexpr size_t kTableTypeOffset = 40;      // u8
inline constexpr size_t kMaxColumnsOffset = 41;     // u16
inline constexpr size_t kVariableSlotsOffset = 43;  // u16
inline constexpr size_t kColumnCountOffset = 45;    // u16
inline constexpr size_t kLogicalIndexCountOffset = 47; // u32
inline constexpr size_t kRealIndexCountOffset = 51; // u32
inline constexpr size_t kOwnedMapOffset = 55;       // u32 row pointer
inline constexpr size_t kFreeMapOffset = 59;        // u32 row pointer
inline constexpr size_t kHeaderSize = 63;           // the real-index statistics start here

inline constexpr uint32_t kStructureTag = 1625;
inline constexpr uint32_t kIndexColumnsTag = 1923;
inline constexpr uint8_t kUserTable = 0x4E;
inline constexpr uint8_t kSystemTable = 0x53;

// Real-index statistics, 12 bytes each.
inline constexpr size_t kRowCountBlockSize = 12;
inline constexpr size_t kRowCountBlockDistinctKeys = 4; // u32 the writes keep

// Column block, 25 bytes.
inline constexpr size_t kColumnBlockSize = 25;
inline constexpr size_t kColumnTypeOffset = 0;
inline constexpr size_t kColumnTagOffset = 1;
inline constexpr size_t kColumnNumberOffset = 5;
inline constexpr size_t kColumnVarIndexOffset = 7;
inline constexpr size_t kColumnIdOffset = 9;
inline constexpr size_t kColumnMiscOffset = 11;     // text: sort order id; numeric: precision, scale
inline constexpr size_t kColumnMiscExtOffset = 13;  // text: sort order version in the high byte
inline constexpr size_t kColumnFlagsOffset = 15;
inline constexpr size_t kColumnExtFlagsOffset = 16;
inline constexpr size_t kColumnReservedOffset = 17;
inline constexpr size_t kColumnFixedOffsetOffset = 21;
inline constexpr size_t kColumnLengthOffset = 23;
inline constexpr size_t kNameLengthSize = 2;        // u16 byte count before a name

inline constexpr uint8_t kColumnFixed = 0x01;
inline constexpr uint8_t kColumnUpdatable = 0x02;   // on every column Access writes (see above)
inline constexpr uint8_t kColumnAutoLong = 0x04;
inline constexpr uint8_t kColumnAutoGuid = 0x40;
inline constexpr uint8_t kColumnCompressedUnicode = 0x01; // extra flags

// Real index block, 52 bytes.
inline constexpr size_t kRealIndexBlockSize = 52;
inline constexpr size_t kRealIndexColumnsOffset = 4;
inline constexpr size_t kIndexColumnSlots = 10;
inline constexpr size_t kIndexColumnEntrySize = 3;  // u16 column number, u8 order
inline constexpr size_t kRealIndexUsageMapOffset = 34;
inline constexpr size_t kRealIndexFirstPageOffset = 38;
inline constexpr size_t kRealIndexResidueOffset = 42;
inline constexpr size_t kRealIndexFlagsOffset = 46;
inline constexpr size_t kRealIndexComplexOffset = 47;
inline constexpr size_t kRealIndexReservedOffset = 48;
inline constexpr uint16_t kNoColumn = 0xFFFF;       // an unused index column; the end of the map list
inline constexpr uint8_t kIndexAscending = 0x01;

inline constexpr uint8_t kIndexUnique = 0x01;
inline constexpr uint8_t kIndexIgnoreNulls = 0x02;
inline constexpr uint8_t kIndexRequired = 0x08;
inline constexpr uint8_t kIndexWrittenByJet4 = 0x80;

// Logical index block, 28 bytes.
inline constexpr size_t kLogicalIndexBlockSize = 28;
inline constexpr size_t kLogicalNumberOffset = 4;
inline constexpr size_t kLogicalRealNumberOffset = 8;
inline constexpr size_t kLogicalRelatedTableTypeOffset = 12;
inline constexpr size_t kLogicalRelatedIndexOffset = 13;
inline constexpr size_t kLogicalRelatedTablePageOffset = 17;
inline constexpr size_t kLogicalCascadeUpdatesOffset = 21;
inline constexpr size_t kLogicalCascadeDeletesOffset = 22;
inline constexpr size_t kLogicalTypeOffset = 23;
inline constexpr size_t kLogicalReservedOffset = 24;
inline constexpr uint8_t kIndexTypePrimary = 0x01;
inline constexpr uint8_t kIndexTypeForeign = 0x02;

// Long-value column map list entry, 10 bytes.
inline constexpr size_t kColumnUsageMapsSize = 10;
inline constexpr size_t kColumnUsageMapsOwnedOffset = 2;
inline constexpr size_t kColumnUsageMapsFreeOffset = 6;
} // namespace tdef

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

    // misc and miscExt by their bytes (11 to 14 of the block).
    uint8_t precision() const;         // numeric: the byte at 11
    uint8_t scale() const;             // numeric: the byte at 12
    uint8_t sortOrderVersion() const;  // text: the byte at 14
    void setNumeric(uint8_t precision, uint8_t scale);
    void setSortOrder(uint16_t id, uint8_t version);
};

struct TdefIndexColumn {
    uint16_t number = tdef::kNoColumn;
    uint8_t order = 0;          // kIndexAscending, or 0 for descending
};

struct TdefRealIndex {
    uint32_t rowCount1 = 0;     // the 12-byte statistics block
    uint32_t rowCount2 = 0;     // the distinct-key count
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
    std::vector<uint8_t> trailing;    // bytes after the map list (its end mark, or an entry cut short) up to the declared length

    //! Reads a definition from its joined bytes (see above); `origin` names
    //! the file and first page in errors (CorruptError).
    static TableDefImage parse(std::span<const uint8_t> bytes, const ByteOrigin& origin);
    //! The joined definition bytes, header fields recomputed.
    std::vector<uint8_t> serialise() const;
    //! Where the used definition ends in the joined bytes it was parsed
    //! from (of `joinedSize` bytes): after the map list's end mark; all of
    //! them when the list has none.
    size_t usedEnd(size_t joinedSize) const;
};

//! The owned-pages map of a long-value column in a map list, 0 for none; of
//! two entries for a column the later counts.
uint32_t longValueOwnedMap(std::span<const TdefColumnUsageMaps> maps, uint16_t columnNumber);

//! The column a block describes, as the engine's schema names it (the type
//! code taken as it is: see isKnownColumnType).
ColumnDef columnDefOf(const TdefColumn& block);

//! Name bytes as a definition stores them (UCS-2, little-endian), and back.
std::vector<uint8_t> encodeTdefName(const std::string& utf8);
std::string decodeTdefName(const std::vector<uint8_t>& bytes);

//! True for the column type codes Jet 4 defines (the ones ColumnType names).
bool isKnownColumnType(uint8_t code);

//! The length field of a column of a type whose values all have one size:
//! their bytes; 1 for Yes/No (its value lives in the row's null mask); 0 for
//! text, binary, memo and OLE, whose length the column declares.
uint16_t typeLength(ColumnType type);

//! Bytes a fixed column of this type takes in a row's fixed area (0 for
//! types kept in the variable area or in the null mask).
size_t fixedSizeOf(ColumnType type, uint16_t definedSize);

//! How many pages a definition of this many bytes occupies.
size_t tdefPagesNeeded(size_t definitionLength);

//! Cuts joined definition bytes into page images for the given pages
//! (exactly tdefPagesNeeded of them), with page headers, chain pointers and
//! free-space fields filled in and the rest of each page zero.
std::vector<std::vector<uint8_t>> tdefPageImages(const std::vector<uint8_t>& definition,
                                                 const std::vector<uint32_t>& pages);

//! Gives a page's image, valid until the next call (the pager's or the page
//! writer's view of the file).
using TdefPageSource = std::function<std::span<const uint8_t>(uint32_t page)>;

//! A definition's pages as its chain links them.
struct TdefChain {
    std::vector<uint32_t> pages;      // first to last
    std::vector<uint8_t> pageImages;  // those pages whole, joined
    std::vector<uint8_t> bytes;       // the definition: later pages without their header
};

//! Follows the chain from `first` in a file of `pageCount` pages; `what`
//! names the definition in errors, `path` the file. CorruptError on a page
//! beyond the file, one that is no definition page, a chain that comes back
//! to a page, or one longer than tdef::kMaxPages.
TdefChain readTdefChain(uint32_t first, uint64_t pageCount, const TdefPageSource& source, const std::string& path,
                        const std::string& what);

} // namespace jet
