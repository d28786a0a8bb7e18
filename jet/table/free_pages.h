// New pages for an atomic change: a page of the database's free-page map
// (page 1, row 0; its layout, format::kFreePageMapPointer, in
// format/usage_map.h) when one fits, else a page appended to the file.
//
// Invariants:
//  - A page is taken from the map only when it lies inside the file as the
//    change sees it, is neither the header page nor the map's own page, is
//    named (set) in the map, and `fits` accepts it: the caller's test that
//    every map that will own the page can take it without changing form, and
//    that the page is not one the change itself has just given back. In every
//    file of the corpus the pages so named are free: no table's usage map
//    names one, and none is the definition page of a live table.
//  - A page taken from the map is zeroed and its bit cleared; an appended page
//    is zero and its bit is cleared too, so that no other writer takes it.
//  - At most kFreePageCandidates pages of the map are tried, so a map full of
//    pages that do not fit costs a bounded time; then the file grows.
#pragma once

#include "jet/storage/page_writer.h"

#include <cstdint>
#include <functional>

namespace jet {

inline constexpr int kFreePageCandidates = 64;

//! A zeroed page that the change now owns (see above).
uint32_t allocateDatabasePage(PageWriter& writer, const std::function<bool(uint32_t)>& fits);

//! A zeroed page added at the end of the file, cleared in the free-page map;
//! for changes that never take pages back from the map.
uint32_t appendDatabasePage(PageWriter& writer);

//! Gives a page back: sets its bit in the free-page map.
void releaseDatabasePage(PageWriter& writer, uint32_t page);

} // namespace jet
