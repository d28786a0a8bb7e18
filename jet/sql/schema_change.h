// One schema statement's change, for the statements of ddl.h: the page
// writer's statement (page_writer.h), which the catalog rows written through
// the row writer join, with what the statements need besides: taking and
// giving back pages (through the database's free-page map), reading and
// writing a table definition over its pages (table_def.h), and usage-map
// rows.
//
// Invariants: nothing reaches the file before commit(); an error, or leaving
// without commit(), drops the whole statement and the cached schema is read
// again; the catalog is read afresh when the statement begins (under the
// writer lock).
#pragma once

#include "jet/db/database_impl.h"
#include "jet/format/data_page_writer.h"
#include "jet/format/format.h"
#include "jet/format/table_def.h"
#include "jet/sql/ddl_layout.h"
#include "jet/storage/page_writer.h"
#include "jet/table/usage_map_writer.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace jet::ddl {

namespace f = format;

using f::kUsageMapRowSize;
inline constexpr int kObjectTypeContainer = 3;
inline constexpr int kObjectTypeQuery = 5;
inline constexpr int32_t kCreatorTemplateAcm = 983294;      // rights of the container's creator template (checked)
inline constexpr const char* kCatalogTable = "MSysObjects";
inline constexpr const char* kPermissionTable = "MSysACEs";
inline constexpr const char* kRelationshipTable = "MSysRelationships";
inline constexpr const char* kTablesContainer = "Tables";
inline constexpr const char* kDatabaseObject = "MSysDb";

//! The current local time as Access stores dates.
DateTime now();

//! The value as an integer, 0 when it holds none.
int64_t integerOf(const Value& v);

// One schema statement: one change of the page writer that the catalog rows
// written through the row writer join. Nothing reaches the file before
// commit(); an error, or leaving without commit(), drops it all.
class SchemaChange {
public:
    //! Takes the writer lock and reads the catalog afresh (another process
    //! may have changed it since it was read).
    explicit SchemaChange(Database::Impl& db);
    ~SchemaChange();
    SchemaChange(const SchemaChange&) = delete;
    SchemaChange& operator=(const SchemaChange&) = delete;

    PageWriter& writer() { return m_writer; }

    // Pages for schema statements: a free page of the database when there
    // is one, else the file grows (free_pages.h); a page given back is free
    // at once, but not taken again by the same statement. `owner`, when not
    // 0, is the usage map that will name the page: a free page is taken only
    // where that map can name it without changing form.
    uint32_t allocatePage(uint32_t owner = 0);
    void freePage(uint32_t page);

    //! The definition from `first`, as this change sees it; `pages` gets
    //! its pages, first to last.
    TableDefImage readDefinition(uint32_t first, std::vector<uint32_t>& pages);

    //! Writes a definition over its pages, taking new pages when it grew and
    //! giving back the ones it no longer needs.
    void writeDefinition(const TableDefImage& image, std::vector<uint32_t> pages);

    //! A new usage-map page (a data page owned by no table) with `count`
    //! empty inline maps; returns its page number. The maps are its rows 0..count-1.
    uint32_t newUsageMapPage(size_t count);

    //! Every page a usage map names, and the bitmap pages of a reference map.
    std::vector<uint32_t> mapPages(uint32_t pointer, const std::string& what, std::vector<uint32_t>& bitmapPages);

    //! Removes a usage map's row from its holder page; an emptied holder page is given back.
    void removeMapRow(uint32_t pointer);

    void commit();

private:
    void forgetCachedState();

    Database::Impl& m_db;
    PageWriter& m_writer;
    bool m_committed = false;
    std::set<uint32_t> m_freed; // pages given back by this statement
};

//! The database's text sort order, as new columns carry it.
TextSortOrder16 databaseSortOrder(const Database::Impl& db);

//! The position of a system table's column; CorruptError when it has none.
size_t columnOf(const TableDef& table, const char* name);

//! The catalog row of the table whose definition starts at `page`, read
//! through the reader; CorruptError when the catalog has none.
std::pair<RowId, Row> tableCatalogRow(Database& database, Database::Impl& db, uint32_t page);

} // namespace jet::ddl
