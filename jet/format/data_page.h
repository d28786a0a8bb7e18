// Data pages (type 0x01): the row offset table and the bytes of one row.
//
// Layout (Jet 4, checked):
//   0x00 uint8  page type 0x01, 0x01 uint8 unknown
//   0x02 uint16 free space
//   0x04 uint32 owning table-definition page
//   0x08 uint32 unknown
//   0x0C uint16 number of rows (slots)
//   0x0E uint16 per slot: row start (low 13 bits) and flags (high bits:
//        0xC000 deleted, 0x4000 moved away (the row holds a 4-byte pointer),
//        0x8000 a moved row that lives here)
// Rows are stored from the end of the page downwards: slot 0 ends at the end
// of the page, slot N ends where slot N-1 starts.
#pragma once

#include "jet/base/coding.h"
#include "jet/storage/pager.h"

#include <cstdint>
#include <string>

namespace jet {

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
inline RowPointer splitRowPointer(uint32_t raw) { return {raw >> 8, static_cast<uint16_t>(raw & 0xFF)}; }

//! Bytes of the row the pointer names (a long-value row, a usage map row).
//! `what` says what was being looked for, for errors.
ByteReader readPointedRow(const Pager& pager, RowPointer at, PageRef& holder, const char* what);

} // namespace jet
