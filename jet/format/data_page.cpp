// Reading the row offset table of a data page (layout in data_page.h).
#include "jet/format/data_page.h"

#include "jet/format/format.h"

namespace jet {

// Finds row bounds in a data page and hands out bounds-checked views of the row bytes. The
// constructor checks the page type and that the offset table fits, slot() decodes one entry on
// that basis, and rowBytes() cuts out the range; readPointedRow() chains these for a row pointer.
std::optional<uint32_t> dataPageOwner(const uint8_t* page, size_t size)
{
    const ByteReader image(page, size, {});
    if (!image.fits(0, format::kDataPageTableDefOffset + 4) || image.u8(0) != format::kPageData)
        return std::nullopt;
    return image.u32(format::kDataPageTableDefOffset);
}

bool RowSlot::deleted() const { return rowFlagsDeleted(flags); }
// Both flag bits are compared, because a deleted row has the pointer bit set too.
bool RowSlot::pointer() const { return (flags & format::kRowFlagsDeleted) == format::kRowFlagPointer; }
bool RowSlot::movedHere() const { return (flags & format::kRowFlagsDeleted) == format::kRowFlagMovedHere; }

DataPage::DataPage(PageRef page, uint32_t pageNo, const std::string& file)
    : m_page(std::move(page)), m_pageNo(pageNo),
      m_reader(m_page->data(), m_page->size(), ByteOrigin{&file, pageNo, true})
{
    if (m_reader.u8(0) != format::kPageData)
        m_reader.fail("expected a data page, found page type " + std::to_string(m_reader.u8(0)));
    // On a 4096-byte page, 2041 slots end the table at 14 + 2 * 2041 = 4096 and pass; 2042 fail.
    m_slots = m_reader.u16(format::kDataPageRowCountOffset, "row count");
    if (rowSlotEntryOffset(m_slots) > m_reader.size())
        m_reader.fail("row count " + std::to_string(m_slots) + " does not fit the page");
}

uint32_t DataPage::owner() const { return m_reader.u32(format::kDataPageTableDefOffset, "page owner"); }

RowSlot DataPage::slot(uint16_t n) const
{
    if (n >= m_slots)
        m_reader.fail("row " + std::to_string(n) + " does not exist (" + std::to_string(m_slots) + " rows)");
    const uint16_t raw = m_reader.u16(rowSlotEntryOffset(n), "row offset");
    RowSlot s;
    // An entry of 0x4F00 splits into flags 0x4000 and start 0x0F00.
    s.flags = rowFlagsOf(raw);
    s.start = rowStartOf(raw);
    s.end = n == 0 ? static_cast<uint16_t>(m_reader.size())
                   : rowStartOf(m_reader.u16(rowSlotEntryOffset(n - 1u), "row offset"));
    const size_t tableEnd = rowSlotEntryOffset(m_slots);
    // Bounds of a deleted slot are not checked, so callers should test deleted() before using
    // them.
    if (!s.deleted() && (s.start < tableEnd || s.start > s.end || s.end > m_reader.size()))
        m_reader.fail("row " + std::to_string(n) + " has bad bounds " + std::to_string(s.start) + ".."
                      + std::to_string(s.end));
    return s;
}

ByteReader DataPage::rowBytes(const RowSlot& s) const
{
    return m_reader.sub(s.start, size_t(s.end) - s.start, "row");
}

ByteReader readPointedRow(const Pager& pager, RowPointer at, PageRef& holder, const char* what)
{
    // The caller's holder keeps a reference to the page, since the local DataPage is gone when the
    // returned bytes are used.
    holder = pager.read(at.page);
    DataPage page(holder, at.page, pager.path());
    const RowSlot s = page.slot(at.slot);
    if (s.deleted())
        page.bytes().fail(std::string(what) + " row " + std::to_string(at.slot) + " is deleted");
    return page.rowBytes(s);
}

} // namespace jet
