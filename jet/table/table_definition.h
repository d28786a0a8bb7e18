// A table's definition as the engine keeps it: jet::TableDef, built from the
// one parse of the definition's bytes (format/table_def.h), plus the parts
// the write half needs (real index entries, usage-map row pointers, the
// long-value column maps, the chain of definition pages and the bytes they
// held, where the used definition ends) and the caches the writer fills.
#pragma once

#include "jet/format/index_key.h"
#include "jet/format/table_def.h"
#include "jet/storage/pager.h"
#include "jet/schema.h"
#include "jet/table/usage_map_cache.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jet {

// One real index: the structure the keys live in; logical indexes name it.
struct RealIndex {
    int number = 0;
    std::vector<IndexColumn> columns;
    uint32_t usageMapPointer = 0; // row pointer (slot | page << 8)
    uint32_t firstPage = 0;       // root index page
    uint8_t flags = 0;            // tdef::kIndex* flags
    uint32_t rowCount = 0;        // from the real-index info block
};

// Relationship data of a logical index (foreign keys).
struct LogicalIndexLink {
    uint8_t relTableType = 0;
    uint32_t relIndexNumber = 0;
    uint32_t relTablePage = 0;
    bool cascadeUpdates = false;
    bool cascadeDeletes = false;
    uint8_t indexType = 0;        // tdef::kIndexType*
};

struct TableDefinition {
    TableDef def;
    // Filled by the write half on first use: the positions, ascending, of
    // the columns whose Required property (in the catalog row's
    // properties) is Yes.
    mutable std::optional<std::vector<size_t>> requiredColumns;
    // Filled by the write half on first use: the real indexes as one logical
    // index each, with their combined flags (index_writer.h realIndexes()).
    mutable std::optional<std::vector<IndexDef>> writtenIndexes;
    // Filled with writtenIndexes, parallel to it: what each one's keys need
    // from this definition (index_key.h indexKeyPlan()).
    mutable std::optional<std::vector<IndexKeyPlan>> keyPlans;
    // Kept by the write half: the pages of the free-space map as last read,
    // with the bytes they were read from (usage_map_cache.h).
    mutable UsageMapPagesCache freeSpacePages;
    // Kept by the write half: the last page of the free-space map found in
    // the table's usage map too (0: none yet; cleared when that page is
    // given back).
    mutable uint32_t ownedPageFound = 0;
    std::vector<uint32_t> pages;          // definition pages, first to last
    std::vector<uint8_t> sourcePages;     // those pages whole, joined, as they were read (to compare with the file)
    std::vector<uint8_t> bytes;           // the definition, pages joined (later pages without their 8-byte header)
    uint8_t tableType = 0;                // tdef::kUserTable or kSystemTable
    uint16_t maxColumns = 0;
    uint16_t varColumnCount = 0;          // variable columns, as the definition counts them
    uint16_t storedColumnCount = 0;
    uint32_t usageMapPointer = 0;         // data pages of the table
    uint32_t freeMapPointer = 0;
    std::vector<RealIndex> realIndexes;
    std::vector<LogicalIndexLink> indexLinks; // parallel to def.indexes
    std::vector<size_t> columnDescriptor; // parallel to def.columns: position in the stored column list
    std::vector<TdefColumnUsageMaps> longValueMaps; // the map list at the definition's end
    // The end, in `bytes`, of what the definition uses (after the map list's
    // end mark); the rest of the last page is free room.
    size_t usedEnd = 0;
};

//! Reads the definition that starts at `firstPage`. `name` is the table's
//! catalog name (a definition does not store it). CorruptError on a bad
//! chain or section; UnsupportedError on a column type Jet 4 does not have.
TableDefinition readTableDefinition(const Pager& pager, uint32_t firstPage, const std::string& name);

} // namespace jet
