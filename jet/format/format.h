// Named constants of the Jet 4 on-disk format that several structures
// share: page types, compressed text, text sort orders, value sizes. Each
// structure keeps its layout and constants in its own module: header.h,
// data_page.h, row_layout.h, long_value.h, usage_map.h, table_def.h,
// index_page.h (with index_key.cpp and collation.cpp for the keys),
// schema/catalog.h. Parsers use these names, never bare numbers.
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

// ---- text sort orders ---------------------------------------------------
// Text sort orders: id 1033 with version 0 is General Legacy (Access
// 2000-2007), version 1 General.
inline constexpr uint16_t kSortOrderGeneral = 1033;
inline constexpr uint8_t kSortOrderVersionGeneralLegacy = 0;
inline constexpr uint8_t kSortOrderVersionGeneral = 1;

// ---- value sizes -----------------------------------------------------------
inline constexpr size_t kGuidSize = 16;
inline constexpr size_t kNumericSize = 17;         // sign byte + 4 x uint32, most significant first
inline constexpr uint8_t kNumericNegative = 0x80;

} // namespace jet::format
