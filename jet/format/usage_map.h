// Usage maps: which pages belong to a table (or an index, or a long-value
// column), and the database's free-page map. A map is the bytes of one row,
// found through a row pointer. This is the one decode and encode of a map
// row and of its bitmap pages: the reader below, the editor in
// table/usage_map_writer.h, the checker and the creation of a new database
// all go through it.
//
// Layout (Jet 4):
//   byte 0 = 0x00 (inline):    uint32 first page at 1, then from 5 a bitmap:
//                              bit i (byte i / 8, lowest bit first) set means
//                              page (first + i) is in the map (checked).
//   byte 0 = 0x01 (reference): from 1, uint32 page numbers of bitmap pages
//                              (checked); bitmap page k covers pages
//                              k * (pageSize - 4) * 8 onwards, 0 = none
//                              (assumed: no corpus map reaches a second one).
//                              Access writes the row at 69 bytes, 17 slots,
//                              whatever the map names; its bitmap pages are
//                              in no map, not even the free-page map
//                              (checked: every reference map of the corpus).
//   A bitmap page: type 0x05, byte 1 = 0x01, two unused bytes, the bitmap
//   from offset 4 to the page end (checked).
//   A map row of its own is 69 bytes: kind, first page, 64 bitmap bytes
//   (checked: every map Access made in the corpus).
//   The free-page map is row 0 of page 1; pages outside its window count as
//   free (checked: the data pages Access emptied and took out of their
//   table's map are listed there).
// Pages come out in ascending order.
#pragma once

#include "jet/base/coding.h"
#include "jet/format/format.h"
#include "jet/storage/pager.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace jet {

namespace format {
inline constexpr uint8_t kUsageMapInline = 0x00;
inline constexpr uint8_t kUsageMapReference = 0x01;
inline constexpr size_t kUsageMapKindSize = 1;
inline constexpr size_t kUsageMapPageRefSize = 4;
inline constexpr size_t kUsageMapInlineStartOffset = 1;
inline constexpr size_t kUsageMapInlineBitmapOffset = 5;
inline constexpr size_t kUsageMapRowSize = 69;
inline constexpr size_t kUsageBitmapPageHeader = 4;
inline constexpr uint32_t kFreePageMapPointer = (1u << 8) | 0; // row 0 of page 1
} // namespace format

//! One map row, checked once to be a map of a known kind; the accessors
//! then read inside it without further checks. Does not own its bytes.
class UsageMapRow {
public:
    //! Null when `row` is a sound map row; else what is wrong with it
    //! ("is empty", "is cut short", "has unknown kind N"), for the caller's
    //! error message.
    static std::string fault(std::span<const uint8_t> row);
    //! The row, which fault() found sound.
    explicit UsageMapRow(std::span<const uint8_t> row) : m_row(row) {}

    uint8_t kind() const { return m_row[0]; }
    bool isInline() const { return kind() == format::kUsageMapInline; }
    std::span<const uint8_t> bytes() const { return m_row; }

    // Inline maps.
    uint32_t firstPage() const { return le::get32(m_row.data() + format::kUsageMapInlineStartOffset); }
    std::span<const uint8_t> bitmap() const { return m_row.subspan(format::kUsageMapInlineBitmapOffset); }
    size_t bitCount() const { return bitmap().size() * 8; }
    //! True when `page` lies in the window [firstPage, firstPage + bitCount).
    bool covers(uint32_t page) const { return page >= firstPage() && page - firstPage() < bitCount(); }
    bool anySet() const;

    // Reference maps.
    size_t bitmapSlots() const
    {
        return (m_row.size() - format::kUsageMapKindSize) / format::kUsageMapPageRefSize;
    }
    //! The bitmap page of slot k (0 = none); k < bitmapSlots().
    uint32_t bitmapPage(size_t k) const { return le::get32(m_row.data() + bitmapPageOffset(k)); }
    //! Where slot k's page number lies in the row.
    static size_t bitmapPageOffset(size_t k)
    {
        return format::kUsageMapKindSize + k * format::kUsageMapPageRefSize;
    }
    //! The bitmap pages the map names (none for an inline map), 0s left out.
    std::vector<uint32_t> bitmapPages() const;

private:
    std::span<const uint8_t> m_row;
};

//! Pages one bitmap page covers.
inline uint64_t pagesPerUsageBitmap(uint32_t pageSize)
{
    return uint64_t(pageSize - format::kUsageBitmapPageHeader) * 8;
}

inline bool isUsageBitmapPage(const uint8_t* page) { return page[0] == format::kPageUsageBitmap; }

//! An empty bitmap page (type, flag byte, no page set).
void initUsageBitmapPage(std::span<uint8_t> page);

inline bool usageBit(const uint8_t* bitmap, uint64_t bit) { return bitmap[bit / 8] >> (bit % 8) & 1; }
inline void setUsageBit(uint8_t* bitmap, uint64_t bit, bool on)
{
    uint8_t& byte = bitmap[bit / 8];
    const uint8_t mask = uint8_t(1u << (bit % 8));
    byte = on ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

//! Calls visit(first + n) for every set bit n of the bitmap, in order; runs
//! of empty bytes go by eight at a time.
template <typename Visit>
void forEachUsageBit(const uint8_t* bitmap, size_t bytes, uint64_t first, Visit&& visit)
{
    for (size_t b = 0; b < bytes;) {
        if (bytes - b >= sizeof(uint64_t)) {
            uint64_t word;
            std::memcpy(&word, bitmap + b, sizeof word);
            if (word == 0) {
                b += sizeof word;
                continue;
            }
        }
        for (unsigned byte = bitmap[b]; byte != 0; byte &= byte - 1)
            visit(first + 8 * b + static_cast<unsigned>(std::countr_zero(byte)));
        ++b;
    }
}

//! A new inline map row of kUsageMapInlineBitmapOffset + `bitmapBytes`
//! bytes, window from `first`, every bit `fill`.
std::vector<uint8_t> newInlineUsageMap(uint32_t first, size_t bitmapBytes, bool fill);
//! A map row of its own (kUsageMapRowSize bytes) naming `page` alone, or
//! nothing when `page` is 0.
std::vector<uint8_t> newUsageMapRow(uint32_t page = 0);
//! A reference map row of its own (kUsageMapRowSize bytes: 17 slots, the
//! row Access writes) naming no bitmap page yet.
std::vector<uint8_t> newReferenceUsageMap();
//! Moves an inline map's window (the row's bits are not changed).
void setInlineFirstPage(std::span<uint8_t> row, uint32_t first);
//! Sets slot k of a reference map to `bitmapPage`.
void setBitmapPageRef(std::span<uint8_t> row, size_t k, uint32_t bitmapPage);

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
