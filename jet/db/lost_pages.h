// Pages of a database that nothing accounts for: neither listed in the
// free-page map nor in use. In use are the header page, the free-page map's
// page, and for every table (its definition read as stored, table_def.h,
// so that system tables with column types the engine does not read count
// too): its definition pages, the pages each of its usage maps names (its
// own, its free-space map, each real index's and each long-value column's),
// the bitmap pages of those that are reference maps, the pages holding the
// map rows, and each index's root page. The check (checker.h) reports them
// as a warning, not a problem: some files Access wrote have such pages
// (long-value pages of tables that keep no map of them, pages the file grew
// by and never used), while every page the engine gives back goes to the
// free-page map.
#pragma once

#include "jet/db/database_impl.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace jet {

//! The pages below the file's page count not in `freePages` and not in use
//! (see above), ascending. Maps that cannot be read are skipped (the check
//! reports them elsewhere).
std::vector<uint32_t> lostPages(const Database::Impl& db, const std::set<uint32_t>& freePages);

//! "N pages ...: a, b-c, ..." for the check's warning (at most a few ranges).
std::string lostPagesText(const std::vector<uint32_t>& pages);

} // namespace jet
