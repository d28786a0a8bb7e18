// A database cut short is refused writes (see cut_short.h).
#include "jet/db/cut_short.h"

#include "jet/checker.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/format/usage_map.h"

#include <algorithm>

namespace jet {

namespace {

// True when the free-page map names the page after the file's last in use
// and a later page free: as it does of a file that lost its last pages.
bool freePageMapShowsLostPages(const Database::Impl& db)
{
    const uint32_t end = db.pager->pageCount();
    try {
        const UsageMap map = readUsageMap(*db.pager, format::kFreePageMapPointer);
        const auto after = std::upper_bound(map.pages.begin(), map.pages.end(), end);
        const bool endIsFree = std::binary_search(map.pages.begin(), map.pages.end(), end);
        return !endIsFree && after != map.pages.end();
    } catch (const CorruptError&) {
        return true; // a damaged map: the check tells the rest
    }
}

} // namespace

void refuseWritesIfCutShort(const Database::Impl& db)
{
    if (!freePageMapShowsLostPages(db))
        return;
    const std::string pastTheEnd = "beyond the end of the file";
    for (const std::string& problem : checkDatabase(db).problems) {
        if (problem.find(pastTheEnd) != std::string::npos)
            throw CorruptError("'" + db.pager->path() + "' was cut short, it cannot take changes (" + problem +
                               "); nothing was written");
    }
}

} // namespace jet
