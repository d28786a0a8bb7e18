// One schema statement's change, for the statements of ddl.h: the page
// writer's statement (page_writer.h), which the catalog rows written through
// the row writer join, with what the statements need besides: taking and
// giving back pages (through the database's free-page map), reading and
// writing a table definition over its pages, and usage-map rows.
//
// Invariants: nothing reaches the file before commit(); an error, or leaving
// without commit(), drops the whole statement and the cached schema is read
// again; the catalog is read afresh when the statement begins (under the
// writer lock).
#pragma once

#include "jet/format/data_page_writer.h"
#include "jet/base/calendar.h"
#include "jet/base/coding.h"
#include "jet/db/database_impl.h"
#include "jet/sql/ddl_layout.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/table/free_pages.h"
#include "jet/storage/page_writer.h"
#include "jet/format/table_def_writer.h"
#include "jet/table/usage_map_writer.h"

#include <algorithm>
#include <optional>
#include <utility>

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
inline constexpr size_t kMaxDefinitionPages = 64;

using le::get32;

// The current local time as Access stores dates.
inline DateTime now() { return DateTime{accessDaysOfSeconds(localClockSeconds())}; }

inline int64_t integerOf(const Value& v)
{
    if (const auto* i = std::get_if<int64_t>(&v))
        return *i;
    return 0;
}

// One schema statement: one change of the page writer that the catalog rows
// written through the row writer join. Nothing reaches the file before
// commit(); an error, or leaving without commit(), drops it all.
class SchemaChange {
public:
    //! Takes the writer lock and reads the catalog afresh (another process
    //! may have changed it since it was read).
    explicit SchemaChange(Database::Impl& db) : m_db(db), m_writer(db.pageWriter())
    {
        m_writer.beginStatement();
        try {
            m_db.reloadSchema();
        } catch (...) {
            m_writer.rollback();
            throw;
        }
    }
    ~SchemaChange()
    {
        if (m_writer.inStatement()) {
            m_writer.rollback();
            forgetCachedState();
        } else if (!m_committed) {
            forgetCachedState();   // an inner write failed and took the statement with it
        }
    }
    SchemaChange(const SchemaChange&) = delete;
    SchemaChange& operator=(const SchemaChange&) = delete;

    PageWriter& writer() { return m_writer; }

    // Schema statements grow the file for their pages (free_pages.h).
    uint32_t allocatePage() { return appendDatabasePage(m_writer); }

    void freePage(uint32_t page) { releaseDatabasePage(m_writer, page); }

    //! The definition pages from `first`, as this change sees them.
    std::vector<std::vector<uint8_t>> definitionChain(uint32_t first, std::vector<uint32_t>& numbers)
    {
        std::vector<std::vector<uint8_t>> chain;
        for (uint32_t p = first; p != 0;) {
            if (p >= m_writer.pageCount() || chain.size() >= kMaxDefinitionPages
                || std::find(numbers.begin(), numbers.end(), p) != numbers.end())
                throw CorruptError("'" + m_writer.path() + "': the table definition chain from page "
                                   + std::to_string(first) + " is broken at page " + std::to_string(p));
            const uint8_t* image = m_writer.page(p);
            if (image[0] != f::kPageTableDef)
                throw CorruptError("'" + m_writer.path() + "': page " + std::to_string(p)
                                   + " is no table definition page");
            chain.emplace_back(image, image + m_writer.pageSize());
            numbers.push_back(p);
            p = get32(image + f::kTdefNextPageOffset);
        }
        return chain;
    }

    TableDefImage readDefinition(uint32_t first, std::vector<uint32_t>& pages)
    {
        const auto chain = definitionChain(first, pages);
        return TableDefImage::parse(concatenateTdefPages(chain), "'" + m_writer.path() + "' page " + std::to_string(first));
    }

    //! Writes a definition over its pages, taking new pages when it grew and
    //! giving back the ones it no longer needs.
    void writeDefinition(const TableDefImage& image, std::vector<uint32_t> pages)
    {
        const std::vector<uint8_t> bytes = image.serialise();
        const size_t needed = tdefPagesNeeded(bytes.size());
        while (pages.size() < needed)
            pages.push_back(allocatePage());
        while (pages.size() > needed) {
            freePage(pages.back());
            pages.pop_back();
        }
        const auto images = tdefPageImages(bytes, pages);
        for (size_t i = 0; i < images.size(); ++i)
            std::copy(images[i].begin(), images[i].end(), m_writer.modify(pages[i]));
    }

    //! A new usage-map page (a data page owned by no table) with `count`
    //! empty inline maps; returns its page number. The maps are its rows 0..count-1.
    uint32_t newUsageMapPage(size_t count)
    {
        const uint32_t page = allocatePage();
        uint8_t* image = m_writer.modify(page);
        DataPageEditor::initialise(image, m_writer.pageSize(), 0);
        DataPageEditor editor(image, m_writer.pageSize(), page, m_writer.path());
        const Bytes emptyMap(kUsageMapRowSize, 0);
        for (size_t i = 0; i < count; ++i)
            editor.add(emptyMap);
        return page;
    }

    //! Every page a usage map names, and the bitmap pages of a reference map.
    std::vector<uint32_t> mapPages(uint32_t pointer, const std::string& what, std::vector<uint32_t>& bitmapPages)
    {
        if (pointer == 0)
            return {};
        const uint32_t holder = rowPointerPage(pointer);
        DataPageEditor editor(const_cast<uint8_t*>(m_writer.page(holder)), m_writer.pageSize(), holder, m_writer.path());
        const Bytes row = editor.row(rowPointerRow(pointer));
        if (!row.empty() && row[0] == f::kUsageMapReference) {
            for (size_t at = 1; at + 4 <= row.size(); at += 4) {
                const uint32_t p = get32(row.data() + at);
                if (p != 0)
                    bitmapPages.push_back(p);
            }
        } else if (row.empty() || row[0] != f::kUsageMapInline) {
            throw CorruptError("'" + m_writer.path() + "': " + what + " at page " + std::to_string(holder)
                               + " is no usage map");
        }
        return UsageMapEditor(m_writer, pointer, what).pages();
    }

    //! Removes a usage map's row from its holder page; an emptied holder page is given back.
    void removeMapRow(uint32_t pointer)
    {
        if (pointer == 0)
            return;
        const uint32_t holder = rowPointerPage(pointer);
        DataPageEditor editor(m_writer.modify(holder), m_writer.pageSize(), holder, m_writer.path());
        editor.remove(rowPointerRow(pointer));
        if (editor.empty() && holder != rowPointerPage(f::kFreePageMapPointer))
            freePage(holder);
    }

    void commit()
    {
        m_writer.commit();
        m_committed = true;
        m_db.reloadSchema();
    }

private:
    void forgetCachedState()
    {
        m_db.pager->dropAllCached();
        m_db.reloadSchema();
    }

    Database::Impl& m_db;
    PageWriter& m_writer;
    bool m_committed = false;
};

inline TextSortOrder16 databaseSortOrder(const Database::Impl& db)
{
    TextSortOrder16 order;
    if (db.header.sortOrder != 0) {
        order.id = db.header.sortOrder;
        order.version = db.header.sortOrderVersion;
    }
    return order;
}

inline size_t columnOf(const TableDef& table, const char* name)
{
    const auto at = table.findColumn(name);
    if (!at)
        throw CorruptError("the system table " + table.name + " has no column " + name);
    return *at;
}

//! The catalog row of the table whose definition starts at `page`, read
//! through the reader; CorruptError when the catalog has none.
inline std::pair<RowId, Row> tableCatalogRow(Database& database, Database::Impl& db, uint32_t page)
{
    const TableDef& objects = db.definition(kCatalogTable).def;
    const size_t id = columnOf(objects, "Id"), type = columnOf(objects, "Type");
    std::optional<std::pair<RowId, Row>> found;
    database.scan(kCatalogTable, [&](RowId at, const Row& row) {
        if (integerOf(row[id]) == int64_t(page) && (integerOf(row[type]) & f::kObjectTypeMask) == f::kObjectTypeTable)
            found.emplace(at, row);
        return !found;
    });
    if (!found)
        throw CorruptError("'" + db.pager->path() + "': the table at page " + std::to_string(page)
                           + " has no catalog row");
    return *found;
}

} // namespace jet::ddl
