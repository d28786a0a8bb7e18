// Named constants of the Jet 4 on-disk format: page types, header fields,
// data-page and row layouts, long-value and usage-map flags. Parsers use
// these names, never bare numbers. The layouts themselves are described
// beside the code that reads them (header.cpp, row_reader.cpp,
// long_value.cpp, usage_map.cpp); the table definition has its own module,
// with its constants and layout (table_def.h).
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

inline constexpr uint32_t kCatalogTableDefPage = 2; // MSysObjects (checked)

// ---- database header (page 0) --------------------------------------------
inline constexpr size_t kHeaderEngineNameOffset = 0x04;
inline constexpr size_t kHeaderEngineNameSize = 15;
inline constexpr const char* kEngineNameJet = "Standard Jet DB";
inline constexpr const char* kEngineNameAce = "Standard ACE DB";
inline constexpr const char* kEngineNameMsisam = "MSISAM Database";
inline constexpr size_t kHeaderVersionOffset = 0x14;
inline constexpr uint8_t kVersionJet3 = 0x00;
inline constexpr uint8_t kVersionJet4 = 0x01;
// Version bytes 2 and above are ACE (Access 2007 and later). Names by version byte:
inline constexpr const char* kVersionNames[] = {"Jet3", "Jet4", "ACE12", "ACE14", "ACE15", "ACE16", "ACE17"};

// The masked region: RC4 over these bytes with a fixed key.
inline constexpr size_t kHeaderMaskedOffset = 0x18;
inline constexpr size_t kHeaderMaskedSizeJet4 = 128;
inline constexpr uint8_t kHeaderMaskKey[4] = {0xc7, 0xda, 0x39, 0x6b}; // 0x6b39dac7, little-endian

// Offsets inside the page once unmasked (absolute page offsets).
inline constexpr size_t kHeaderCodePageOffset = 0x3C;      // uint16
inline constexpr size_t kHeaderEncodingKeyOffset = 0x3E;   // uint32, non-zero: pages encrypted
inline constexpr size_t kHeaderPasswordOffset = 0x42;
inline constexpr size_t kHeaderPasswordSizeJet4 = 40;      // UCS-2, 20 characters
inline constexpr size_t kHeaderSortOrderOffset = 0x6E;     // uint16 id, version byte at +3
inline constexpr size_t kHeaderSortOrderVersionDelta = 3;
inline constexpr size_t kHeaderCreationDateOffset = 0x72;  // double; masks the password

// ---- text ------------------------------------------------------------------
// A Jet 4 text value starting with these two bytes is "compressed": single
// bytes stand for U+0000..U+00FF and a zero byte switches between the one-
// byte and two-byte forms.
inline constexpr uint8_t kCompressedTextMark0 = 0xFF;
inline constexpr uint8_t kCompressedTextMark1 = 0xFE;

// ---- data pages ----------------------------------------------------------
inline constexpr uint8_t kDataPageFlagByte = 0x01;     // byte 1 of data, definition and bitmap pages (checked)
inline constexpr size_t kDataPageFreeSpaceOffset = 0x02; // uint16 bytes between offset table and rows
inline constexpr size_t kDataPageTableDefOffset = 0x04; // uint32 owning table-definition page
// Owner field of a long-value page: the ASCII letters "LVAL" (checked).
inline constexpr uint32_t kLongValuePageOwner = 0x4C41564C;
inline constexpr size_t kDataPageRowCountOffset = 0x0C; // uint16
inline constexpr size_t kDataPageRowTableOffset = 0x0E; // uint16 per row
inline constexpr size_t kRowOffsetEntrySize = 2;
inline constexpr uint16_t kRowOffsetMask = 0x1FFF;
// Row offset flags (checked): 0xC000 deleted; 0x4000 alone: the slot holds a
// 4-byte pointer to where the row moved; 0x8000 alone: the moved row itself.
inline constexpr uint16_t kRowFlagPointer = 0x4000;
inline constexpr uint16_t kRowFlagMovedHere = 0x8000;
inline constexpr uint16_t kRowFlagsDeleted = 0xC000;
inline constexpr size_t kRowPointerSize = 4; // row number byte + 3-byte page number

// Rows (Jet 4): uint16 column count, fixed area, variable data, then from the
// end backwards: null mask, uint16 variable-column count, uint16 offsets.
inline constexpr size_t kRowColumnCountSize = 2;
inline constexpr size_t kRowVarCountSize = 2;
inline constexpr size_t kRowVarOffsetSize = 2;

// ---- text sort orders ---------------------------------------------------
// Text sort orders: id 1033 with version 0 is General Legacy (Access
// 2000-2007), version 1 General.
inline constexpr uint16_t kSortOrderGeneral = 1033;
inline constexpr uint8_t kSortOrderVersionGeneralLegacy = 0;
inline constexpr uint8_t kSortOrderVersionGeneral = 1;

// ---- usage maps ----------------------------------------------------------
inline constexpr uint8_t kUsageMapInline = 0x00;     // uint32 first page, then bitmap
inline constexpr uint8_t kUsageMapReference = 0x01;  // uint32 page numbers of bitmap pages
inline constexpr size_t kUsageMapKindSize = 1;
inline constexpr size_t kUsageMapPageRefSize = 4;
inline constexpr size_t kUsageMapInlineStartOffset = 1;
inline constexpr size_t kUsageMapInlineBitmapOffset = 5;
inline constexpr size_t kUsageMapRowSize = 69;  // a usage map row of its own: kind, first page, 64 bitmap bytes (checked)
inline constexpr size_t kUsageBitmapPageHeader = 4;  // bitmap starts here on a 0x05 page
// The database's free pages: the map in row 0 of page 1 (checked: the data
// pages Access emptied and took out of their table's map are listed there).
inline constexpr uint32_t kFreePageMapPointer = (1u << 8) | 0;

// ---- index pages (layout in index_page.h; checked) -------------------------
inline constexpr uint8_t kIndexPageMarker = 0x01;          // byte 1 of every index page
inline constexpr size_t kIndexFreeSpaceOffset = 2;         // uint16
inline constexpr size_t kIndexTablePageOffset = 4;         // uint32 owning table-definition page
inline constexpr size_t kIndexPrevPageOffset = 12;         // uint32
inline constexpr size_t kIndexNextPageOffset = 16;         // uint32
inline constexpr size_t kIndexTailPageOffset = 20;         // uint32
inline constexpr size_t kIndexPrefixLengthOffset = 24;     // uint16
inline constexpr size_t kIndexBitmapOffset = 27;
inline constexpr size_t kIndexBitmapSize = 453;
inline constexpr size_t kIndexEntriesOffset = kIndexBitmapOffset + kIndexBitmapSize; // 480
inline constexpr size_t kIndexRowSize = 4;                 // 3-byte page, slot byte (big-endian)
inline constexpr size_t kIndexChildSize = 4;               // uint32 big-endian
inline constexpr uint32_t kIndexMaxRowPage = 0xFFFFFF;

// ---- index keys (encoding in index_key.cpp and collation.cpp; checked) ------
inline constexpr uint8_t kKeyAscendingStart = 0x7F;        // entry flag before a value
inline constexpr uint8_t kKeyAscendingNull = 0x00;
inline constexpr uint8_t kKeyDescendingStart = 0x80;
inline constexpr uint8_t kKeyDescendingNull = 0xFF;
inline constexpr uint8_t kKeyBooleanYes = 0x00;            // ascending; No is 0xFF
inline constexpr uint8_t kKeyBooleanNo = 0xFF;
inline constexpr uint8_t kKeyNumericNegative = 0x80;       // sign byte before the magnitude
inline constexpr size_t kKeyBinarySegment = 8;             // binary values: 8 bytes, then a length byte
inline constexpr uint8_t kKeyBinarySegmentFull = 9;        // length byte of a full segment with more after it
// Text keys.
inline constexpr uint8_t kKeyTextEnd = 0x01;               // after the main weights (and between later parts)
inline constexpr uint8_t kKeyValueEnd = 0x00;              // last byte of a text value
inline constexpr uint8_t kKeyNoAccent = 0x02;              // accent list: a letter without an accent
inline constexpr uint8_t kKeyUnprintableMark = 0x06;       // between a sign's position and its weights
inline constexpr unsigned kKeyUnprintableBase = 7;         // position p is written 0x8000 | (7 + 4 p)
inline constexpr unsigned kKeyUnprintableStride = 4;
inline constexpr unsigned kKeyUnprintableFlag = 0x8000;
inline constexpr uint8_t kKeyFlagsByteStart = 0x80;        // three 2-bit flags a byte after this
inline constexpr uint8_t kKeyFlagDropped = 0x03;           // trailing flags of this value are left out
inline constexpr uint8_t kKeyFlagsSuffix[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
inline constexpr uint8_t kKeyFlagsBeforeUnprintables = 0xFF;

// ---- long values (memo, OLE) ---------------------------------------------
// 12-byte field: uint24 length, uint8 kind, uint32 row pointer, uint32 unused.
inline constexpr size_t kLongValueHeaderSize = 12;
inline constexpr size_t kLongValueKindOffset = 3;
inline constexpr size_t kLongValuePointerOffset = 4;
inline constexpr uint8_t kLongValueInline = 0x80;
inline constexpr uint8_t kLongValueSinglePage = 0x40;
inline constexpr uint8_t kLongValueChained = 0x00;
inline constexpr size_t kLongValueChainLinkSize = 4; // each chained row starts with the next pointer

// ---- value sizes -----------------------------------------------------------
inline constexpr size_t kGuidSize = 16;
inline constexpr size_t kNumericSize = 17;         // sign byte + 4 x uint32, most significant first
inline constexpr uint8_t kNumericNegative = 0x80;

// ---- catalog (MSysObjects) -----------------------------------------------
inline constexpr uint32_t kObjectIdPageMask = 0x00FFFFFF;
inline constexpr int kObjectTypeMask = 0x7F;
inline constexpr int kObjectTypeTable = 0x01;
inline constexpr int kObjectTypeLinkedTable = 0x06;
inline constexpr int kObjectTypeLinkedOdbc = 0x04;
inline constexpr uint32_t kObjectFlagSystem = 0x80000000u;
inline constexpr uint32_t kObjectFlagAltSystem = 0x00000002u;

} // namespace jet::format
