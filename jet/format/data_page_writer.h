// Changing a data page (type 0x01) in memory: adding, replacing and deleting
// rows. The page layout, its constants and the slot helpers shared with the
// reader are in data_page.h.
//
// Invariants kept on every page this writes:
//  - rows lie below the row offset table, slot 0 at the end of the page and
//    each later slot below the one before it (the order readers rely on);
//  - the free-space field equals the bytes between the offset table and the
//    lowest row;
//  - a deleted row is a zero-length slot flagged deleted (as Access leaves it),
//    so its space is reused; slot numbers never change, since indexes and
//    moved-row pointers name rows by (page, slot);
//  - at most kMaxRowsPerPage slots (a row pointer holds the slot in one byte).
#pragma once

#include "jet/format/data_page.h"
#include "jet/value.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jet {

class DataPageEditor {
public:
    //! Checks that the image is a data page with a sound offset table
    //! (CorruptError naming file and page otherwise).
    DataPageEditor(uint8_t* page, uint32_t pageSize, uint32_t pageNumber, const std::string& file);

    //! Makes an empty data page owned by `owner` (a table-definition page, or
    //! the long-value marker).
    static void initialise(uint8_t* page, uint32_t pageSize, uint32_t owner);

    uint16_t slotCount() const;
    uint16_t freeSpace() const;
    uint32_t owner() const;
    //! True when a row of `size` bytes can be added (slot entry included).
    bool canAdd(size_t size) const;
    //! True when slot's row can be replaced by one of `size` bytes.
    bool canReplace(uint16_t slot, size_t size) const;

    uint16_t flags(uint16_t slot) const;
    Bytes row(uint16_t slot) const;
    //! The row's bytes on the page itself: valid until the page changes.
    std::span<const uint8_t> rowBytes(uint16_t slot) const;

    //! Adds a row; returns its slot. UsageError when it does not fit (ask canAdd).
    uint16_t add(const Bytes& row, uint16_t flags = 0);
    //! Replaces the bytes and flags of a row, moving the rows below it.
    void replace(uint16_t slot, const Bytes& row, uint16_t flags);
    //! Marks a row deleted and gives its space back.
    void remove(uint16_t slot);
    //! True when no slot holds a live row or a moved row.
    bool empty() const;

private:
    struct Extent {
        uint16_t start = 0;
        uint16_t end = 0;
        uint16_t flags = 0;
    };
    std::vector<Extent> extents() const;
    //! One slot's extent, as extents() gives it, without listing the others.
    Extent extent(uint16_t slot) const;
    //! True when the rows lie as relay() lays them: slot 0 at the page end,
    //! each later one right below the one before (zero-length deleted rows
    //! included). `lowest` is then the start of the last row.
    bool packed(size_t& lowest) const;
    //! Lays the rows out again (slot 0 at the page end, each later one
    //! right below the one before), the row of `slot` given anew; `slot`
    //! may be one past the last, to add a row.
    void relay(uint16_t slot, std::span<const uint8_t> row, uint16_t rowFlags);
    [[noreturn]] void corrupt(const std::string& what) const;

    uint8_t* m_page;
    uint32_t m_pageSize;
    uint32_t m_pageNumber;
    const std::string& m_file;
};

} // namespace jet
