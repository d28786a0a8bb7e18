// Kept usage-map page lists (see usage_map_cache.h).
#include "jet/table/usage_map_cache.h"

#include "jet/format/data_page_writer.h"
#include "jet/format/usage_map.h"
#include "jet/storage/page_writer.h"
#include "jet/table/usage_map_writer.h"

#include <cstring>

namespace jet {

// Keeps the parsed page list of one usage map and hands it out again while the bytes behind it are
// unchanged. pages() asks holds() first; on a mismatch it reads the map anew and, if it is inline,
// copies the bytes for the next comparison.
bool UsageMapPagesCache::holds(PageWriter& writer, uint32_t rowPointer)
{
    if (!m_valid || rowPointer != m_rowPointer)
        return false;
    const uint32_t holder = splitRowPointer(rowPointer).page;
    // Peek is reached only for a page number inside the file.
    if (holder == 0 || holder >= writer.pageCount())
        return false;
    const uint8_t* now = writer.peek(holder);
    return std::memcmp(now, m_header.data(), m_header.size()) == 0 &&
           std::memcmp(now + m_rowStart, m_row.data(), m_row.size()) == 0;
}

const std::vector<uint32_t>& UsageMapPagesCache::pages(PageWriter& writer, uint32_t rowPointer, const char* kind,
                                                       const std::string& owner)
{
    if (holds(writer, rowPointer))
        return m_pages;
    // Cleared before the read, so an exception or a map with bitmap pages leaves nothing that
    // holds() would accept.
    m_valid = false;
    m_pages = UsageMapEditor(writer, rowPointer, kind, owner).pages(); // reads and checks the map
    const RowPointer at = splitRowPointer(rowPointer);
    auto* image = const_cast<uint8_t*>(writer.page(at.page));
    const DataPageEditor page(image, writer.pageSize(), at.page, writer.path());
    const std::span<const uint8_t> row = page.rowBytes(at.slot);
    if (!UsageMapRow(row).isInline()) // pages() checked that it is a map
        return m_pages;
    // The entry one past the last slot starts where the table ends.
    const size_t tableEnd = rowSlotEntryOffset(page.slotCount());
    m_header.assign(image, image + tableEnd);
    m_rowStart = static_cast<size_t>(row.data() - image);
    m_row.assign(row.begin(), row.end());
    m_rowPointer = rowPointer;
    m_valid = true;
    return m_pages;
}

} // namespace jet
