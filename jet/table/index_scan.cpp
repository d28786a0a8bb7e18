// Reading an index tree in key order (see index_scan.h).
#include "jet/table/index_scan.h"

#include "jet/errors.h"

#include <algorithm>
#include <unordered_set>

namespace jet {
namespace {

constexpr int kMaxDepth = 32;

CompactIndexPage readPage(const IndexPageReader& read, uint32_t number, uint32_t tablePage, const std::string& file)
{
    const auto image = read(number);
    CompactIndexPage page = readIndexPage(image->data(), image->size(), number, file);
    if (page.tablePage != tablePage)
        throw CorruptError(file + ": index page " + std::to_string(number) + " belongs to table page "
                           + std::to_string(page.tablePage) + ", expected " + std::to_string(tablePage));
    return page;
}

} // namespace

void walkIndex(const IndexPageReader& read, uint32_t rootPage, uint32_t tablePage, const std::string& file,
               KeyView from, const std::function<bool(KeyView key, RowId row)>& visit)
{
    // Down to the leaf that holds the first entry not below `from`: at each
    // level the first child whose last entry is not below it (an entry
    // carries the last key under its child), else the last child.
    CompactIndexPage page = readPage(read, rootPage, tablePage, file);
    for (int depth = 0; !page.leaf; ++depth) {
        if (depth > kMaxDepth)
            throw CorruptError(file + ": index with root page " + std::to_string(rootPage) + " is too deep");
        const size_t children = page.entries.size() + (page.tail != 0 ? 1 : 0);
        if (children == 0)
            throw CorruptError(file + ": intermediate index page " + std::to_string(page.number) + " has no children");
        const auto end = page.entries.begin() + static_cast<ptrdiff_t>(children - 1);
        const auto at = std::find_if(page.entries.begin(), end,
                                     [&](const CompactEntry& e) { return compareKeys(page.key(e), from) >= 0; });
        const size_t i = static_cast<size_t>(at - page.entries.begin());
        const uint32_t child = i < page.entries.size() ? page.entries[i].child : page.tail;
        page = readPage(read, child, tablePage, file);
    }
    // Along the leaves: sorted entries, the first not below `from` found by halving.
    std::unordered_set<uint32_t> seen;
    auto first = std::partition_point(page.entries.begin(), page.entries.end(),
                                      [&](const CompactEntry& e) { return compareKeys(page.key(e), from) < 0; });
    for (;;) {
        if (!seen.insert(page.number).second)
            throw CorruptError(file + ": index page " + std::to_string(page.number)
                               + " reached twice along the leaf chain");
        for (auto e = first; e != page.entries.end(); ++e) {
            if (!visit(page.key(*e), e->row))
                return;
        }
        if (page.next == 0)
            return;
        page = readPage(read, page.next, tablePage, file);
        first = page.entries.begin();
    }
}

} // namespace jet
