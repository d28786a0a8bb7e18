// Decoding of inline and page-referenced usage maps (see usage_map.h).
#include "jet/format/usage_map.h"

#include "jet/format/data_page.h"
#include "jet/format/format.h"

namespace jet {

namespace {

// Adds the pages whose bits are set. Pages past the end of the file are
// listed too (the checker reports them; reading one is a CorruptError), but
// a map may name at most one bitmap's worth of them, which bounds the list by
// the file's size whatever the map's bytes say.
void collectBits(const ByteReader& bitmap, size_t from, uint64_t firstPage, uint32_t pageCount,
                 uint64_t maxBeyond, std::vector<uint32_t>& out, uint64_t& beyond)
{
    for (size_t byte = from; byte < bitmap.size(); ++byte) {
        const uint8_t bits = bitmap.data()[byte];
        if (!bits)
            continue;
        for (int bit = 0; bit < 8; ++bit) {
            if (bits & (1u << bit)) {
                const uint64_t page = firstPage + uint64_t(byte - from) * 8 + bit;
                if (page > UINT32_MAX)
                    bitmap.fail("usage map names a page beyond the 32-bit range");
                if (page >= pageCount && ++beyond > maxBeyond)
                    bitmap.fail("usage map names more pages past the end of the file than a map can hold");
                out.push_back(static_cast<uint32_t>(page));
            }
        }
    }
}

} // namespace

UsageMap decodeUsageMap(const Pager& pager, const ByteReader& row)
{
    UsageMap map;
    uint64_t beyond = 0;
    const uint64_t maxBeyond = uint64_t(pager.pageSize()) * 8;
    map.kind = row.u8(0, "usage map kind");
    if (map.kind == format::kUsageMapInline) {
        const uint32_t first = row.u32(format::kUsageMapInlineStartOffset, "usage map first page");
        row.require(format::kUsageMapInlineBitmapOffset, 0, "usage map bitmap");
        collectBits(row, format::kUsageMapInlineBitmapOffset, first, pager.pageCount(), maxBeyond, map.pages, beyond);
        return map;
    }
    if (map.kind != format::kUsageMapReference)
        row.fail("unknown usage map kind " + std::to_string(map.kind));
    const uint64_t pagesPerBitmap = uint64_t(pager.pageSize() - format::kUsageBitmapPageHeader) * 8;
    const size_t count = (row.size() - format::kUsageMapKindSize) / format::kUsageMapPageRefSize;
    for (size_t k = 0; k < count; ++k) {
        const uint32_t bitmapPage = row.u32(format::kUsageMapKindSize + k * format::kUsageMapPageRefSize, "usage map page reference");
        map.bitmapPages.push_back(bitmapPage);
        if (bitmapPage == 0)
            continue;
        PageRef image = pager.read(bitmapPage);
        ByteReader page(image->data(), image->size(), ByteOrigin{&pager.path(), bitmapPage, true});
        if (page.u8(0) != format::kPageUsageBitmap)
            page.fail("expected a usage bitmap page, found page type " + std::to_string(page.u8(0)));
        collectBits(page, format::kUsageBitmapPageHeader, k * pagesPerBitmap, pager.pageCount(), maxBeyond,
                    map.pages, beyond);
    }
    return map;
}

UsageMap readUsageMap(const Pager& pager, uint32_t rowPointer)
{
    PageRef holder;
    const ByteReader row = readPointedRow(pager, splitRowPointer(rowPointer), holder, "usage map");
    return decodeUsageMap(pager, row);
}

} // namespace jet
