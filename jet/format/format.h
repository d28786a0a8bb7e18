// Named constants of the Jet 4 on-disk format that several structures
// share: page types, compressed text, value sizes, and (until it moves
// beside its own code) the table-definition layout. Each other structure
// keeps its layout and constants in its own module: header.h, data_page.h,
// row_layout.h, long_value.h, usage_map.h, index_page.h (with index_key.cpp
// and collation.cpp for the keys), schema/catalog.h. Parsers use these
// names, never bare numbers.
//
// Facts marked "checked" were confirmed against files Access wrote (the
// corpus of real files the tests run over).
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet::format {

// ---- pages ---------------------------------------------------------------
inline constexpr uint32_t kJet4PageSize = 4096;
inline constexpr uint32_t kJet3PageSize = 2048;

inline constexpr uint8_t kPageDatabaseHeader = 0x00;
inline constexpr uint8_t kPageData = 0x01;
inline constexpr uint8_t kPageTableDef = 0x02;
inline constexpr uint8_t kPageIndexNode = 0x03;   // intermediate index page
inline constexpr uint8_t kPageIndexLeaf = 0x04;
inline constexpr uint8_t kPageUsageBitmap = 0x05; // referenced usage-map page
inline constexpr uint8_t kDataPageFlagByte = 0x01; // byte 1 of data, definition and bitmap pages (checked)


// ---- text ------------------------------------------------------------------
// A Jet 4 text value starting with these two bytes is "compressed": single
// bytes stand for U+0000..U+00FF and a zero byte switches between the one-
// byte and two-byte forms.
inline constexpr uint8_t kCompressedTextMark0 = 0xFF;
inline constexpr uint8_t kCompressedTextMark1 = 0xFE;

// ---- table definition (Jet 4) --------------------------------------------
inline constexpr size_t kTdefNextPageOffset = 0x04;     // uint32, 0 = last page
inline constexpr size_t kTdefContinuationHeader = 8;    // bytes skipped on later pages
inline constexpr size_t kTdefLengthOffset = 0x08;       // uint32
inline constexpr size_t kTdefRowCountOffset = 0x10;     // uint32
inline constexpr size_t kTdefAutoNumberOffset = 0x14;   // uint32 next autonumber
inline constexpr size_t kTdefTableTypeOffset = 0x28;    // uint8
inline constexpr size_t kTdefMaxColumnsOffset = 0x29;   // uint16
inline constexpr size_t kTdefVarColumnsOffset = 0x2B;   // uint16
inline constexpr size_t kTdefColumnCountOffset = 0x2D;  // uint16
inline constexpr size_t kTdefIndexCountOffset = 0x2F;   // uint32 logical indexes
inline constexpr size_t kTdefRealIndexCountOffset = 0x33; // uint32
inline constexpr size_t kTdefUsageMapOffset = 0x37;     // uint32 row pointer
inline constexpr size_t kTdefFreeMapOffset = 0x3B;      // uint32 row pointer
inline constexpr size_t kTdefRealIndexInfoOffset = 0x3F;
inline constexpr size_t kTdefRealIndexInfoSize = 12;    // unknown 4, row count 4, unknown 4
inline constexpr size_t kTdefRealIndexInfoRowCount = 4;

inline constexpr uint8_t kTableTypeUser = 0x4E;
inline constexpr uint8_t kTableTypeSystem = 0x53;

// Column descriptor, 25 bytes.
inline constexpr size_t kColumnDescSize = 25;
inline constexpr size_t kColumnType = 0;
inline constexpr size_t kColumnNumber = 5;        // uint16, counts deleted columns
inline constexpr size_t kColumnVarIndex = 7;      // uint16
inline constexpr size_t kColumnIndex = 9;         // uint16, position without deleted ones
inline constexpr size_t kColumnSortOrder = 11;    // text: uint16 sort order id
inline constexpr size_t kColumnSortVersion = 14;  // text: uint8 sort order version
inline constexpr size_t kColumnPrecision = 11;    // numeric: uint8
inline constexpr size_t kColumnScale = 12;        // numeric: uint8
inline constexpr size_t kColumnFlags = 15;
inline constexpr size_t kColumnExtFlags = 16;
inline constexpr size_t kColumnFixedOffset = 21;  // uint16
inline constexpr size_t kColumnSize = 23;         // uint16

inline constexpr uint8_t kColumnFlagFixed = 0x01;
inline constexpr uint8_t kColumnFlagNullable = 0x02;
inline constexpr uint8_t kColumnFlagAutoLong = 0x04;
inline constexpr uint8_t kColumnFlagAutoGuid = 0x40;
inline constexpr uint8_t kColumnExtFlagCompressedUnicode = 0x01;

// Text sort orders: id 1033 with version 0 is General Legacy (Access
// 2000-2007), version 1 General.
inline constexpr uint16_t kSortOrderGeneral = 1033;
inline constexpr uint8_t kSortOrderVersionGeneralLegacy = 0;
inline constexpr uint8_t kSortOrderVersionGeneral = 1;

inline constexpr size_t kNameLengthSize = 2;      // uint16 byte count, then UCS-2

// Real index descriptor, 52 bytes.
inline constexpr size_t kRealIndexDescSize = 52;
inline constexpr size_t kRealIndexColumnsOffset = 4;
inline constexpr size_t kRealIndexMaxColumns = 10;
inline constexpr size_t kRealIndexColumnEntrySize = 3; // uint16 column number, uint8 order
inline constexpr uint16_t kRealIndexNoColumn = 0xFFFF;
inline constexpr uint8_t kIndexColumnAscending = 0x01;
inline constexpr size_t kRealIndexUsageMapOffset = 34;  // uint32 row pointer
inline constexpr size_t kRealIndexFirstPageOffset = 38; // uint32
inline constexpr size_t kRealIndexFlagsOffset = 46;     // uint8, after 4 unused bytes (checked: unique flags of the corpus)
inline constexpr uint8_t kIndexFlagUnique = 0x01;
inline constexpr uint8_t kIndexFlagIgnoreNulls = 0x02;
inline constexpr uint8_t kIndexFlagRequired = 0x08;

// Logical index descriptor, 28 bytes.
inline constexpr size_t kIndexDescSize = 28;
inline constexpr size_t kIndexNumberOffset = 4;       // uint32
inline constexpr size_t kIndexRealNumberOffset = 8;   // uint32
inline constexpr size_t kIndexRelTableTypeOffset = 12; // uint8
inline constexpr size_t kIndexRelIndexOffset = 13;    // uint32
inline constexpr size_t kIndexRelTablePageOffset = 17; // uint32
inline constexpr size_t kIndexCascadeUpdatesOffset = 21;
inline constexpr size_t kIndexCascadeDeletesOffset = 22;
inline constexpr size_t kIndexTypeOffset = 23;        // uint8
inline constexpr uint8_t kIndexTypePrimary = 0x01;
inline constexpr uint8_t kIndexTypeForeign = 0x02;


// ---- value sizes -----------------------------------------------------------
inline constexpr size_t kGuidSize = 16;
inline constexpr size_t kNumericSize = 17;         // sign byte + 4 x uint32, most significant first
inline constexpr uint8_t kNumericNegative = 0x80;

} // namespace jet::format
