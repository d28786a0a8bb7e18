// Kept usage-map page lists (see usage_map_cache.h).
#include "jet/table/usage_map_cache.h"

#include "jet/format/data_page_writer.h"
#include "jet/format/format.h"
#include "jet/storage/page_writer.h"
#include "jet/table/usage_map_writer.h"

#include <cstring>

namespace jet {

bool UsageMapPagesCache::holds(PageWriter& writer, uint32_t rowPointer)
{
    if (!m_valid || rowPointer != m_rowPointer)
        return false;
    const uint32_t holder = rowPointer >> 8;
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
    m_valid = false;
    m_pages = UsageMapEditor(writer, rowPointer, kind, owner).pages(); // reads and checks the map
    const uint32_t holder = rowPointer >> 8;
    auto* image = const_cast<uint8_t*>(writer.page(holder));
    const DataPageEditor page(image, writer.pageSize(), holder, writer.path());
    const std::span<const uint8_t> row = page.rowBytes(static_cast<uint16_t>(rowPointer & 0xFF));
    if (row[0] != format::kUsageMapInline)
        return m_pages;
    const size_t tableEnd = format::kDataPageRowTableOffset + 2 * size_t(page.slotCount());
    m_header.assign(image, image + tableEnd);
    m_rowStart = static_cast<size_t>(row.data() - image);
    m_row.assign(row.begin(), row.end());
    m_rowPointer = rowPointer;
    m_valid = true;
    return m_pages;
}

} // namespace jet
