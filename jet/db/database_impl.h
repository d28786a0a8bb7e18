// Inside of a jet::Database: the pager, the header, the catalog and the
// table definitions read so far. Shared by the read half (database.cpp) and
// the write half of the engine.
//
// Invariants: the catalog and every cached definition describe the file as
// it was when they were read; whoever changes the schema calls
// reloadSchema() so the next lookup reads them again. Another process may
// change the schema between two writes of ours, so a write never trusts what
// is kept: under the writer lock it compares the bytes the table's catalog
// row and definition pages were read from with the file's
// (currentDefinition(), reloadSchemaIfChanged()) and reads the schema again
// when any differ.
#pragma once

#include "jet/schema/catalog.h"
#include "jet/checker.h"
#include "jet/database.h"
#include "jet/format/header.h"
#include "jet/table/index_page_cache.h"
#include "jet/table/index_writer.h"
#include "jet/storage/page_writer.h"
#include "jet/storage/pager.h"
#include "jet/format/row_writer.h"
#include "jet/table/table_definition.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace jet {

struct Database::Impl {
    std::unique_ptr<Pager> pager;
    DatabaseHeader header;
    OpenOptions options;
    Catalog catalog;
    // Definitions read so far, by first definition page.
    mutable std::map<uint32_t, std::unique_ptr<TableDefinition>> definitions;
    // The last lookup, by the name as it was asked (a writer asks for the
    // same table post after post); forgotten with the definitions.
    mutable std::string lastDefinitionName;
    mutable const TableDefinition* lastDefinition = nullptr;
    mutable const CatalogEntry* lastEntry = nullptr;

    //! The definition of a local table (user or system), letter case
    //! ignored; SchemaError when there is none.
    const TableDefinition& definition(const std::string& table) const;
    //! Positions of the table's columns whose Required property is Yes (the
    //! NOT NULL of a statement, kept in the table's catalog row).
    std::vector<size_t> requiredColumns(const TableDefinition& t) const;
    //! Reads the catalog again and forgets every cached definition.
    void reloadSchema();
    //! For a write, under the writer lock (`writer` in a change): the
    //! definition as the file holds it now. What is kept is used when the
    //! table's catalog row (its bytes, its slot entry and what bounds it)
    //! and every definition page still hold the bytes they were read from (a definition's row count, last
    //! autonumber and distinct-key counts aside: rows, not the schema);
    //! otherwise the schema is read again first. SchemaError when the file
    //! has no such table (any more).
    const TableDefinition& currentDefinition(const std::string& table, PageWriter& writer);
    //! For a statement, under the writer lock: reads the schema again when
    //! any catalog page or cached definition no longer matches the file.
    void reloadSchemaIfChanged(PageWriter& writer);

    // The write half (database_write.cpp): made at the first write.
    std::unique_ptr<PageWriter> writer;
    //! The page writer, made on first use; ReadOnlyError on a read-only database.
    PageWriter& pageWriter();
    //! Index pages parsed by earlier writes, each checked against the file
    //! before it is used again (index_page_cache.h).
    IndexPageCache indexPages;
    //! Index trees of earlier writes, emptied (IndexTree::clear()): only
    //! their buffers are reused, never anything they had loaded.
    std::vector<std::unique_ptr<IndexTree>> spareIndexTrees;
    //! The buffers rows are encoded in, kept from one write to the next.
    RowEncoder rowEncoder;
    //! Other buffers of a row write, kept from one write to the next so that
    //! a write need not allocate them: a write takes them (moved out, so a
    //! write inside another would find them empty, never shared) and gives
    //! them back when it ends. Only their room is reused: every write fills
    //! them anew.
    struct WriteBuffers {
        std::vector<std::pair<int, int64_t>> distinctKeyChanges;
        std::vector<std::pair<size_t, uint32_t>> distinctKeyCounts;
        Row row;                   // an insert's row
        std::vector<uint8_t> given; // per column: whether an insert's values name it
    };
    WriteBuffers writeBuffers;
};

//! The inside of an open database, for the engine's own layers (and its
//! tests and fuzz targets); nothing above the engine includes this header.
inline Database::Impl& implOf(Database& database) { return database.impl(); }
inline const Database::Impl& implOf(const Database& database) { return database.impl(); }

//! checkDatabase() of the inside of an open database (checker.cpp).
CheckResult checkDatabase(const Database::Impl& impl);

} // namespace jet
