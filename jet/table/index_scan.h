// Reading an index tree in key order, for queries: the leaf entries from the
// first whose key is not below a given key, along the chain of leaves. Only
// reads: pages come from a source (the pager) and nothing is written.
//
// Invariants: every page read is checked to be an index page of the table
// (a CorruptError names it otherwise); a chain of leaves that loops or a
// tree deeper than any Jet writes is a CorruptError, never an endless walk.
#pragma once

#include "jet/format/index_page.h"
#include "jet/value.h"

#include <cstdint>
#include <functional>
#include <string>

namespace jet {

//! The bytes of a page (the pager's), kept alive while the walk reads it.
using IndexPageReader = std::function<std::shared_ptr<const std::vector<uint8_t>>(uint32_t pageNumber)>;

//! Calls visit(key, row) for every leaf entry whose key is not below `from`
//! (all of them for an empty `from`), in key order, then row order, until
//! visit returns false.
void walkIndex(const IndexPageReader& read, uint32_t rootPage, uint32_t tablePage, const std::string& file,
               KeyView from, const std::function<bool(KeyView key, RowId row)>& visit);

} // namespace jet
