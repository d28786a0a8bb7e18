// New pages from the free-page map or from growing the file (free_pages.h).
#include "jet/table/free_pages.h"

#include "jet/format/data_page.h"
#include "jet/format/usage_map.h"
#include "jet/table/usage_map_writer.h"

#include <algorithm>

namespace jet {

namespace {

// Pages after the header and the map's own page.
constexpr uint32_t kFirstReusablePage = splitRowPointer(format::kFreePageMapPointer).page + 1;

UsageMapEditor freePageMap(PageWriter& writer)
{
    return UsageMapEditor(writer, format::kFreePageMapPointer, "the free-page map", true);
}

} // namespace

uint32_t allocateDatabasePage(PageWriter& writer, const std::function<bool(uint32_t)>& fits)
{
    UsageMapEditor map = freePageMap(writer);
    int tried = 0;
    bool gaveUp = false;
    const std::optional<uint32_t> reused =
        map.firstNamed(kFirstReusablePage, writer.pageCount(), [&](uint32_t page) {
            if (++tried > kFreePageCandidates) {
                gaveUp = true; // ends the search; the file grows instead
                return true;
            }
            return !fits || fits(page);
        });
    if (reused && !gaveUp) {
        map.set(*reused, false);
        std::fill_n(writer.modify(*reused), writer.pageSize(), uint8_t(0));
        return *reused;
    }
    return appendDatabasePage(writer);
}

uint32_t appendDatabasePage(PageWriter& writer)
{
    const uint32_t page = writer.appendPage();
    freePageMap(writer).set(page, false);
    return page;
}

void releaseDatabasePage(PageWriter& writer, uint32_t page)
{
    freePageMap(writer).set(page, true);
}

} // namespace jet
