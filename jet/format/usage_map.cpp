// Decoding and encoding of inline and page-referenced usage maps (layout in
// usage_map.h).
#include "jet/format/usage_map.h"

#include "jet/format/data_page.h"

#include <algorithm>

namespace jet {

std::string UsageMapRow::fault(std::span<const uint8_t> row)
{
    // The empty check comes first because the tests below read row[0]. Each text completes a
    // message that starts with "usage map", as decodeUsageMap builds it.
    if (row.empty())
        return "is empty";
    // The five bytes before the bitmap must be there, or firstPage() and bitmap() would reach past
    // the row. A row of exactly five bytes passes and names no page.
    if (row[0] == format::kUsageMapInline)
        return row.size() < format::kUsageMapInlineBitmapOffset ? "is cut short" : "";
    if (row[0] != format::kUsageMapReference)
        return "has unknown kind " + std::to_string(row[0]);
    // A reference row passes at any length, since bitmapSlots() counts whole slots: a row of 1
    // byte has (1 - 1) / 4 = 0.
    return {};
}

// Meant for inline rows: on a reference row the bytes from offset 5 are page references, not bits.
bool UsageMapRow::anySet() const
{
    const std::span<const uint8_t> bits = bitmap();
    return std::any_of(bits.begin(), bits.end(), [](uint8_t b) { return b != 0; });
}

// With the zeros gone, a position in the result is no longer a slot number.
std::vector<uint32_t> UsageMapRow::bitmapPages() const
{
    std::vector<uint32_t> out;
    if (isInline())
        return out;
    for (size_t k = 0; k < bitmapSlots(); ++k)
        if (const uint32_t page = bitmapPage(k))
            out.push_back(page);
    return out;
}

void initUsageBitmapPage(std::span<uint8_t> page)
{
    std::fill(page.begin(), page.end(), uint8_t(0));
    ByteWriter out(page, {});
    out.u8(0, format::kPageUsageBitmap, "bitmap page type");
    out.u8(1, format::kDataPageFlagByte, "bitmap page flag");
}

std::vector<uint8_t> newInlineUsageMap(uint32_t first, size_t bitmapBytes, bool fill)
{
    // The fill also covers the kind and first page, so both are written after it.
    std::vector<uint8_t> row(format::kUsageMapInlineBitmapOffset + bitmapBytes, fill ? 0xFF : 0x00);
    row[0] = format::kUsageMapInline;
    le::put32(row.data() + format::kUsageMapInlineStartOffset, first);
    return row;
}

std::vector<uint8_t> newUsageMapRow(uint32_t page)
{
    std::vector<uint8_t> row =
        newInlineUsageMap(0, format::kUsageMapRowSize - format::kUsageMapInlineBitmapOffset, false);
    // The window starts at 0, so the page number is the bit number: page 10 sets bit 2 of bitmap
    // byte 1. setUsageBit checks no bounds, so page must be below 64 * 8 = 512.
    if (page != 0)
        setUsageBit(row.data() + format::kUsageMapInlineBitmapOffset, page, true);
    return row;
}

std::vector<uint8_t> newReferenceUsageMap()
{
    std::vector<uint8_t> row(format::kUsageMapRowSize, 0);
    row[0] = format::kUsageMapReference;
    return row;
}

// Bits count from the first page, so bit 3 names page 103 when first is 100 and page 203 once it
// is 200.
void setInlineFirstPage(std::span<uint8_t> row, uint32_t first)
{
    ByteWriter(row, {}).u32(format::kUsageMapInlineStartOffset, first, "usage map first page");
}

void setBitmapPageRef(std::span<uint8_t> row, size_t k, uint32_t bitmapPage)
{
    ByteWriter(row, {}).u32(UsageMapRow::bitmapPageOffset(k), bitmapPage, "usage map page reference");
}

namespace {

// Adds the pages whose bits are set. Pages past the end of the file are
// listed too (the checker reports them; reading one is a CorruptError), but
// a map may name at most one bitmap's worth of them, which bounds the list by
// the file's size whatever the map's bytes say.
void collectBits(const ByteReader& origin, std::span<const uint8_t> bitmap, uint64_t firstPage,
                 uint32_t pageCount, uint64_t maxBeyond, std::vector<uint32_t>& out, uint64_t& beyond)
{
    forEachUsageBit(bitmap.data(), bitmap.size(), firstPage, [&](uint64_t page) {
        // The page number is tested in 64 bits, before the cast below could wrap it to a low page.
        if (page > UINT32_MAX)
            origin.fail("usage map names a page beyond the 32-bit range");
        // The count is the caller's, so the limit holds for all bitmap pages of a reference map
        // together.
        if (page >= pageCount && ++beyond > maxBeyond)
            origin.fail("usage map names more pages past the end of the file than a map can hold");
        out.push_back(static_cast<uint32_t>(page));
    });
}

} // namespace

UsageMap decodeUsageMap(const Pager& pager, const ByteReader& row)
{
    const std::span<const uint8_t> bytes(row.data(), row.size());
    if (const std::string fault = UsageMapRow::fault(bytes); !fault.empty())
        row.fail("usage map " + fault);
    const UsageMapRow map(bytes);
    UsageMap out;
    uint64_t beyond = 0;
    const uint64_t maxBeyond = uint64_t(pager.pageSize()) * 8;
    out.kind = map.kind();
    if (map.isInline()) {
        collectBits(row, map.bitmap(), map.firstPage(), pager.pageCount(), maxBeyond, out.pages, beyond);
        return out;
    }
    const uint64_t perBitmap = pagesPerUsageBitmap(pager.pageSize());
    for (size_t k = 0; k < map.bitmapSlots(); ++k) {
        const uint32_t bitmapPage = map.bitmapPage(k);
        // Zeros are kept here, so that entry k stays slot k.
        out.bitmapPages.push_back(bitmapPage);
        if (bitmapPage == 0)
            continue;
        PageRef image = pager.read(bitmapPage);
        ByteReader page(image->data(), image->size(), ByteOrigin{&pager.path(), bitmapPage, true});
        if (page.u8(0) != format::kPageUsageBitmap)
            page.fail("expected a usage bitmap page, found page type " + std::to_string(page.u8(0)));
        const ByteReader bits = page.sub(format::kUsageBitmapPageHeader, page.size() - format::kUsageBitmapPageHeader);
        // With 4096-byte pages a bitmap page covers 4092 * 8 = 32736 pages, so bit 5 of slot 1 is
        // page 32741. An empty slot still takes up its range.
        collectBits(page, {bits.data(), bits.size()}, k * perBitmap, pager.pageCount(), maxBeyond, out.pages,
                    beyond);
    }
    return out;
}

UsageMap readUsageMap(const Pager& pager, uint32_t rowPointer)
{
    // Declared out here so that it outlives the decoding of the row below.
    PageRef holder;
    const ByteReader row = readPointedRow(pager, splitRowPointer(rowPointer), holder, "usage map");
    return decodeUsageMap(pager, row);
}

} // namespace jet
