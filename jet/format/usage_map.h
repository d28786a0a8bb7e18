// Usage maps: which pages belong to a table (or an index, or a long-value
// column). A map is the bytes of one row, found through a row pointer.
//
// Layout (Jet 4, checked):
//   byte 0 = 0x00 (inline):    uint32 first page, then a bitmap: bit i set
//                              means page (first + i) is in the map.
//   byte 0 = 0x01 (reference): uint32 page numbers of bitmap pages (type
//                              0x05, bitmap from offset 4); bitmap page k covers
//                              pages k * (pageSize - 4) * 8 onwards; 0 = none.
// Pages come out in ascending order.
#pragma once

#include "jet/base/coding.h"
#include "jet/storage/pager.h"

#include <cstdint>
#include <vector>

namespace jet {

struct UsageMap {
    uint8_t kind = 0;                     // format::kUsageMapInline or kUsageMapReference
    std::vector<uint32_t> pages;          // the pages in the map, ascending
    std::vector<uint32_t> bitmapPages;    // reference maps: the bitmap pages (0 = none)
};

//! Decodes the map held in `row` (the map row's bytes).
UsageMap decodeUsageMap(const Pager& pager, const ByteReader& row);

//! Decodes the map the row pointer (slot in low byte, page above) names.
UsageMap readUsageMap(const Pager& pager, uint32_t rowPointer);

} // namespace jet
