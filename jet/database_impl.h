// Inside of a jet::Database: the pager, the header, the catalog and the
// table definitions read so far. Shared by the read half (database.cpp) and
// the write half of the engine.
//
// Invariants: the catalog and every cached definition describe the file as
// it was when they were read; whoever changes the schema calls
// reloadSchema() so the next lookup reads them again.
#pragma once

#include "jet/catalog.h"
#include "jet/database.h"
#include "jet/header.h"
#include "jet/index_page_cache.h"
#include "jet/page_writer.h"
#include "jet/pager.h"
#include "jet/row_writer.h"
#include "jet/table_def.h"

#include <map>
#include <memory>
#include <string>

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

    //! The definition of a local table (user or system), letter case
    //! ignored; SchemaError when there is none.
    const TableDefinition& definition(const std::string& table) const;
    //! Reads the catalog again and forgets every cached definition.
    void reloadSchema();

    // The write half (database_write.cpp): made at the first write.
    std::unique_ptr<PageWriter> writer;
    //! The page writer, made on first use; ReadOnlyError on a read-only database.
    PageWriter& pageWriter();
    //! Index pages parsed by earlier writes, each checked against the file
    //! before it is used again (index_page_cache.h).
    IndexPageCache indexPages;
    //! The buffers rows are encoded in, kept from one write to the next.
    RowEncoder rowEncoder;
};

} // namespace jet
