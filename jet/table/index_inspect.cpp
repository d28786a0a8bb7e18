// Index tree inspection (see index_inspect.h).
#include "jet/table/index_inspect.h"

#include "jet/errors.h"

#include <map>
#include <optional>

namespace jet {
namespace {

// Walks an index tree depth first from its root and gathers its pages, its leaf entries in tree
// order and the broken rules it finds, as text, going on after a problem where it can. visit()
// checks one page, recurses into its children and returns the last entry below it, which the
// caller compares with the entry pointing there. On the way it files page headers by depth;
// checkChains() tests the sibling links from these, so it has to run after the walk.
constexpr int kMaxDepth = 32;

std::string pageText(uint32_t page)
{
    return "index page " + std::to_string(page);
}

struct Inspector {
    // The references belong to the caller of inspectIndexTree(), so an Inspector must not outlive
    // that call.
    const IndexPageSource& source;
    uint32_t tablePage;
    const std::string& file;
    IndexTreeReport& report;
    std::map<int, std::vector<IndexPage>> levels;  // pages by depth, in tree order (headers only)
    // Set by the first leaf reached; later leaves are measured against it.
    std::optional<int> leafDepth;

    void problem(const std::string& text) { report.problems.push_back(text); }

    // Reads a page and everything under it; returns the last entry under it.
    std::optional<IndexEntry> visit(uint32_t number, int depth, bool isRoot)
    {
        // The root is depth 0, so a page at depth 32 is still read and one at depth 33 is reported
        // and left alone.
        if (depth > kMaxDepth) {
            problem(pageText(number) + ": tree deeper than " + std::to_string(kMaxDepth) + " levels");
            return std::nullopt;
        }
        // The number is recorded before the page is read, so a child pointing back to an ancestor
        // ends here instead of recursing. A page that cannot be parsed therefore also appears in
        // report.pages.
        if (!report.pages.insert(number).second) {
            problem(pageText(number) + ": reached twice");
            return std::nullopt;
        }
        IndexPage page;
        try {
            const IndexPageImage image = source(number);
            page = parseIndexPage(image->data(), image->size(), number, file);
        } catch (const Error& e) {
            // A page that fails to load or parse costs only its own subtree; the walk goes on with
            // its siblings. Exceptions not derived from Error pass through to the caller.
            problem(e.what());
            return std::nullopt;
        }
        // A tablePage of 0 turns the ownership check off.
        if (tablePage != 0 && page.tablePage != tablePage)
            problem(pageText(number) + ": belongs to table page " + std::to_string(page.tablePage)
                    + ", not " + std::to_string(tablePage));
        if (!isRoot && page.entries.empty() && page.tail == 0)
            problem(pageText(number) + ": a page below the root without entries");
        // Order is by key and then by row, and must be strict: two entries with the same key and
        // row count as out of order.
        for (size_t i = 1; i < page.entries.size(); ++i)
            if (!entryLess(page.entries[i - 1].key, page.entries[i - 1].row, page.entries[i].key, page.entries[i].row))
                problem(pageText(number) + ": entry " + std::to_string(i) + " out of order");
        IndexPage header = page;
        header.entries.clear();
        levels[depth].push_back(header);

        if (page.leaf) {
            if (page.tail != 0)
                problem(pageText(number) + ": a leaf with a tail page");
            if (!leafDepth)
                leafDepth = depth;
            else if (*leafDepth != depth)
                problem(pageText(number) + ": leaf at depth " + std::to_string(depth) + ", others at "
                        + std::to_string(*leafDepth));
            // Leaves are reached left to right, so comparing with the last entry collected so far
            // also checks the order across page boundaries.
            for (const IndexEntry& e : page.entries) {
                if (!report.entries.empty()) {
                    const IndexEntry& last = report.entries.back();
                    if (!entryLess(last.key, last.row, e.key, e.row))
                        problem(pageText(number) + ": entry for row " + std::to_string(e.row.page) + ":"
                                + std::to_string(e.row.slot) + " not after the previous page's entries");
                }
                report.entries.push_back(e);
            }
            if (page.entries.empty())
                return std::nullopt;
            return page.entries.back();
        }

        if (page.entries.empty() && page.tail == 0 && isRoot)
            problem(pageText(number) + ": an intermediate root without children");
        if (page.tail != 0 && page.entries.empty())
            problem(pageText(number) + ": a tail page without other children");
        std::optional<IndexEntry> last;
        for (const IndexEntry& e : page.entries) {
            const std::optional<IndexEntry> under = visit(e.child, depth + 1, false);
            // An intermediate entry repeats the last entry of its child: if it holds key K and row
            // 7:2, the subtree must end in K, 7:2. An empty result, from an unreadable or empty
            // child, is not compared, so one fault is not reported again at each level above.
            if (under && (under->key != e.key || !(under->row == e.row)))
                problem(pageText(number) + ": the entry for child page " + std::to_string(e.child)
                        + " is not the last entry under it");
            last = under;
        }
        // The tail is the rightmost child and has no entry in this page to compare with, so its
        // last entry simply becomes the last of this whole subtree.
        if (page.tail != 0)
            last = visit(page.tail, depth + 1, false);
        return last;
    }

    void checkChains()
    {
        for (const auto& [depth, pages] : levels) {
            for (size_t i = 0; i < pages.size(); ++i) {
                // Neighbours come from the order of the walk, with 0 for none. For pages 5, 9 and
                // 12 at one depth, page 9 must name 5 and 12, page 5 must have no previous page
                // and page 12 no next one.
                const uint32_t wantPrev = i == 0 ? 0 : pages[i - 1].number;
                const uint32_t wantNext = i + 1 == pages.size() ? 0 : pages[i + 1].number;
                // Access leaves the chain of a lone root unset; intermediate levels are chained too.
                if (pages[i].prev != wantPrev)
                    problem(pageText(pages[i].number) + ": previous page " + std::to_string(pages[i].prev)
                            + ", expected " + std::to_string(wantPrev));
                if (pages[i].next != wantNext)
                    problem(pageText(pages[i].number) + ": next page " + std::to_string(pages[i].next)
                            + ", expected " + std::to_string(wantNext));
            }
        }
    }
};

} // namespace

IndexTreeReport inspectIndexTree(const IndexPageSource& source, uint32_t rootPage, uint32_t tablePage,
                                 const std::string& file)
{
    IndexTreeReport report;
    Inspector in{source, tablePage, file, report, {}, std::nullopt};
    in.visit(rootPage, 0, true);
    in.checkChains();
    // When no leaf was reached this gives 0, the same value as for a root that is itself a leaf;
    // the problems list tells the two apart.
    report.leafDepth = in.leafDepth.value_or(0);
    return report;
}

} // namespace jet
