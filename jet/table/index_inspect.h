// A full look at one index tree for the checker and the tests: every page is
// read, every link followed, and every way the tree can disagree with the
// shape index_writer.h describes is reported as a problem (never thrown), so
// a damaged index yields a list of what is wrong with it.
#pragma once

#include "jet/format/index_page.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace jet {

struct IndexTreeReport {
    std::vector<IndexEntry> entries;  // leaf entries in tree order
    std::set<uint32_t> pages;         // every page of the tree
    int leafDepth = 0;                // levels above the leaves
    std::vector<std::string> problems;
};

//! Reads the tree under rootPage. Checks: each page is an index page of the
//! table, reached once; leaves all at one depth; entries in order (key, then
//! row) within and across pages; each intermediate entry equal to the last
//! entry under its child; the tail of an intermediate page used only with
//! other children beside it; no page but the root without entries; the pages
//! of each level chained by previous/next in tree order.
IndexTreeReport inspectIndexTree(const IndexPageSource& source, uint32_t rootPage, uint32_t tablePage,
                                 const std::string& file);

} // namespace jet
