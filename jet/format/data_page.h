// Data pages (type 0x01): the row offset table and the bytes of one row.
// This holds the layout and the read side; DataPageEditor
// (data_page_writer.h) changes a page through the same constants and slot
// helpers.
//
// Layout (Jet 4, checked):
//   0x00 uint8  page type 0x01, 0x01 uint8 0x01
//   0x02 uint16 free space: bytes between the offset table and the rows
//   0x04 uint32 owning table-definition page ("LVAL" on long-value pages)
//   0x08 uint32 unknown (assumed unused: 0 on every page written here)
//   0x0C uint16 number of rows (slots)
//   0x0E uint16 per slot: row start (low 13 bits) and flags (high bits:
//        0xC000 deleted, 0x4000 moved away (the row holds a 4-byte pointer:
//        row number byte, then the page in 3 bytes), 0x8000 a moved row that
//        lives here)
// Rows are stored from the end of the page downwards: slot 0 ends at the end
// of the page, slot N ends where slot N-1 starts. A row pointer holds the
// slot in one byte: at most 255 slots a page (checked: no corpus page has
// more).
#pragma once

#include "jet/base/coding.h"
#include "jet/storage/pager.h"

#include <cstdint>
#include <optional>
#include <string>

namespace jet {

namespace format {
inline constexpr size_t kDataPageFreeSpaceOffset = 0x02;
inline constexpr size_t kDataPageTableDefOffset = 0x04;
inline constexpr size_t kDataPageRowCountOffset = 0x0C;
inline constexpr size_t kDataPageRowTableOffset = 0x0E;
inline constexpr size_t kRowOffsetEntrySize = 2;
inline constexpr uint16_t kRowOffsetMask = 0x1FFF;
inline constexpr uint16_t kRowFlagPointer = 0x4000;
inline constexpr uint16_t kRowFlagMovedHere = 0x8000;
inline constexpr uint16_t kRowFlagsDeleted = 0xC000;
inline constexpr size_t kRowPointerSize = 4;
} // namespace format

inline constexpr uint16_t kMaxRowsPerPage = 255;

//! Where slot n's entry lies in the row offset table (and, for n = the
//! slot count, where the table ends).
inline size_t rowSlotEntryOffset(size_t n)
{
    return format::kDataPageRowTableOffset + n * format::kRowOffsetEntrySize;
}
inline uint16_t rowStartOf(uint16_t entry) { return entry & format::kRowOffsetMask; }
inline uint16_t rowFlagsOf(uint16_t entry) { return entry & static_cast<uint16_t>(~format::kRowOffsetMask); }
inline bool rowFlagsDeleted(uint16_t flags)
{
    return (flags & format::kRowFlagsDeleted) == format::kRowFlagsDeleted;
}

//! The owner field of a page image that is a data page; nullopt for a page
//! of another type (or one too short to be a data page).
std::optional<uint32_t> dataPageOwner(const uint8_t* page, size_t size);

struct RowSlot {
    uint16_t start = 0;
    uint16_t end = 0;    // one past the last byte
    uint16_t flags = 0;  // the high bits of the offset entry
    bool deleted() const;
    bool pointer() const;   // moved away: the bytes are a pointer to the row
    bool movedHere() const; // the moved row itself
};

class DataPage {
public:
    //! Checks that the page is a data page; throws CorruptError otherwise.
    DataPage(PageRef page, uint32_t pageNo, const std::string& file);

    uint32_t pageNo() const { return m_pageNo; }
    uint32_t owner() const;       // table-definition page of the owning table
    uint16_t slotCount() const { return m_slots; }
    //! The slot's bounds and flags; CorruptError when they do not fit the page.
    RowSlot slot(uint16_t n) const;
    ByteReader rowBytes(const RowSlot& s) const;
    const ByteReader& bytes() const { return m_reader; }
    const PageRef& image() const { return m_page; }

private:
    PageRef m_page;
    uint32_t m_pageNo;
    ByteReader m_reader;
    uint16_t m_slots = 0;
};

//! A row pointer as stored in the file: low byte the slot, upper 24 bits the page.
struct RowPointer {
    uint32_t page = 0;
    uint16_t slot = 0;
};
inline constexpr unsigned kRowPointerSlotBits = 8;
constexpr RowPointer splitRowPointer(uint32_t raw)
{
    return {raw >> kRowPointerSlotBits, static_cast<uint16_t>(raw & ((1u << kRowPointerSlotBits) - 1))};
}
constexpr uint32_t makeRowPointer(uint32_t page, uint16_t slot) { return page << kRowPointerSlotBits | slot; }

//! Bytes of the row the pointer names (a long-value row, a usage map row).
//! `what` says what was being looked for, for errors.
ByteReader readPointedRow(const Pager& pager, RowPointer at, PageRef& holder, const char* what);

} // namespace jet
