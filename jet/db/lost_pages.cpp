// Pages nothing accounts for (lost_pages.h).
#include "jet/db/lost_pages.h"

#include "jet/errors.h"
#include "jet/format/data_page.h"
#include "jet/format/format.h"
#include "jet/format/table_def.h"
#include "jet/format/usage_map.h"

namespace jet {

namespace {

constexpr size_t kRangesShown = 12;

void claimMap(const Pager& pager, uint32_t pointer, std::vector<bool>& inUse)
{
    if (pointer == 0)
        return;
    auto claim = [&](uint32_t page) {
        if (page < inUse.size())
            inUse[page] = true;
    };
    claim(splitRowPointer(pointer).page);
    try {
        const UsageMap map = readUsageMap(pager, pointer);
        for (uint32_t page : map.pages)
            claim(page);
        for (uint32_t page : map.bitmapPages)
            claim(page);
    } catch (const Error&) {
        // reported by the check of the map's table
    }
}

} // namespace

std::vector<uint32_t> lostPages(const Database::Impl& db, const std::set<uint32_t>& freePages)
{
    const Pager& pager = *db.pager;
    std::vector<bool> inUse(pager.pageCount(), false);
    std::vector<PageRef> keep; // the pages of the definition being read
    for (uint32_t page = 0; page <= splitRowPointer(format::kFreePageMapPointer).page && page < inUse.size(); ++page)
        inUse[page] = true;
    for (const CatalogEntry& entry : db.catalog.entries) {
        if (!entry.isTable() || entry.definitionPage == 0)
            continue;
        keep.clear();
        TableDefImage image;
        try {
            const TdefChain chain = readTdefChain(
                entry.definitionPage, pager.pageCount(),
                [&](uint32_t page) {
                    keep.push_back(pager.read(page));
                    return std::span<const uint8_t>(*keep.back());
                },
                pager.path(), "the definition of table " + entry.name);
            for (uint32_t page : chain.pages)
                inUse[page] = true;
            image = TableDefImage::parse(chain.bytes, ByteOrigin{&pager.path(), entry.definitionPage, true});
        } catch (const Error&) {
            continue; // the check of the table reports it
        }
        claimMap(pager, image.ownedMap, inUse);
        claimMap(pager, image.freeMap, inUse);
        for (const TdefRealIndex& index : image.realIndexes) {
            claimMap(pager, index.usageMap, inUse);
            if (index.firstPage < inUse.size())
                inUse[index.firstPage] = true;
        }
        for (const TdefColumnUsageMaps& maps : image.columnUsageMaps) {
            claimMap(pager, maps.ownedMap, inUse);
            claimMap(pager, maps.freeMap, inUse);
        }
    }
    std::vector<uint32_t> lost;
    for (uint32_t page = 0; page < inUse.size(); ++page)
        if (!inUse[page] && !freePages.count(page))
            lost.push_back(page);
    return lost;
}

std::string lostPagesText(const std::vector<uint32_t>& pages)
{
    std::string text = std::to_string(pages.size()) + (pages.size() == 1 ? " page is" : " pages are") +
                       " neither free nor in use:";
    size_t ranges = 0;
    for (size_t i = 0; i < pages.size();) {
        size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1)
            ++j;
        if (++ranges > kRangesShown) {
            text += " ...";
            break;
        }
        text += (ranges == 1 ? " " : ", ") + std::to_string(pages[i]);
        if (j > i)
            text += "-" + std::to_string(pages[j]);
        i = j + 1;
    }
    return text;
}

} // namespace jet
