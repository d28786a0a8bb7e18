// One schema statement's change (see schema_change.h).
#include "jet/sql/schema_change.h"

#include "jet/base/calendar.h"
#include "jet/base/coding.h"
#include "jet/errors.h"
#include "jet/table/free_pages.h"

#include <algorithm>
#include <optional>

namespace jet::ddl {

// Carries a schema statement from taking the writer lock to commit or rollback. Constructing a
// SchemaChange begins the writer's statement and reloads the schema; its methods for pages,
// definitions and usage maps then all work through that one writer, and commit() reloads the
// schema once more. Pages given back are remembered, so that allocation passes them over. The free
// functions supply what statements need around this: dates, integers, the sort order and catalog
// lookups.
DateTime now() { return DateTime{accessDaysOfSeconds(localClockSeconds())}; }

// Null, text and floating-point values all come out as 0, so a caller cannot tell them from a
// stored 0.
int64_t integerOf(const Value& v)
{
    if (const auto* i = std::get_if<int64_t>(&v))
        return *i;
    return 0;
}

SchemaChange::SchemaChange(Database::Impl& db) : m_db(db), m_writer(db.pageWriter())
{
    m_writer.beginStatement();
    try {
        m_db.reloadSchema();
    } catch (...) {
        // A throwing constructor gets no destructor call, so the open statement is ended here.
        m_writer.rollback();
        throw;
    }
}

SchemaChange::~SchemaChange()
{
    if (m_writer.inStatement()) {
        m_writer.rollback();
        forgetCachedState();
    } else if (!m_committed) {
        forgetCachedState();   // an inner write failed and took the statement with it
    }
}

uint32_t SchemaChange::allocatePage(uint32_t owner)
{
    return allocateDatabasePage(m_writer, [this, owner](uint32_t page) {
        return !m_freed.count(page) && (owner == 0 || UsageMapEditor(m_writer, owner, "a usage map").canTake(page));
    });
}

void SchemaChange::freePage(uint32_t page)
{
    releaseDatabasePage(m_writer, page);
    // The test in allocatePage consults this set; without the entry it could hand the page out
    // again.
    m_freed.insert(page);
}

TableDefImage SchemaChange::readDefinition(uint32_t first, std::vector<uint32_t>& pages)
{
    const TdefPageSource source = [this](uint32_t page) {
        return std::span<const uint8_t>(m_writer.page(page), m_writer.pageSize());
    };
    TdefChain chain = readTdefChain(first, m_writer.pageCount(), source, m_writer.path(),
                                    "the table definition from page " + std::to_string(first));
    pages = std::move(chain.pages);
    return TableDefImage::parse(chain.bytes, ByteOrigin{&m_writer.path(), first, true});
}

void SchemaChange::writeDefinition(const TableDefImage& image, std::vector<uint32_t> pages)
{
    const std::vector<uint8_t> bytes = image.serialise();
    const size_t needed = tdefPagesNeeded(bytes.size());
    // Pages come and go at the back only, so the first page, by which the catalog finds the table,
    // keeps its number. Going from three pages to one frees the third, then the second.
    while (pages.size() < needed)
        pages.push_back(allocatePage());
    while (pages.size() > needed) {
        freePage(pages.back());
        pages.pop_back();
    }
    // Needs the final page list, so it follows both loops.
    const auto images = tdefPageImages(bytes, pages);
    for (size_t i = 0; i < images.size(); ++i)
        std::copy(images[i].begin(), images[i].end(), m_writer.modify(pages[i]));
}

uint32_t SchemaChange::newUsageMapPage(size_t count)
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

std::vector<uint32_t> SchemaChange::mapPages(uint32_t pointer, const std::string& what, std::vector<uint32_t>& bitmapPages)
{
    if (pointer == 0)
        return {};
    UsageMapEditor map(m_writer, pointer, what);
    const std::vector<uint32_t> references = map.bitmapPages();
    // Appended, not replaced, so a caller can collect the bitmap pages of several maps in one
    // list; a zero pointer adds nothing.
    bitmapPages.insert(bitmapPages.end(), references.begin(), references.end());
    return map.pages();
}

void SchemaChange::removeMapRow(uint32_t pointer)
{
    if (pointer == 0)
        return;
    const uint32_t holder = splitRowPointer(pointer).page;
    DataPageEditor editor(m_writer.modify(holder), m_writer.pageSize(), holder, m_writer.path());
    editor.remove(splitRowPointer(pointer).slot);
    // A holder may carry the rows of several maps and goes only with its last one. The page
    // holding the free-page map itself is kept even when empty, as giving pages back depends on
    // that map.
    if (editor.empty() && holder != splitRowPointer(f::kFreePageMapPointer).page)
        freePage(holder);
}

void SchemaChange::commit()
{
    m_writer.commit();
    // Set before the reload, so that an error while reloading is not taken for a dropped
    // statement.
    m_committed = true;
    m_db.reloadSchema();
}

void SchemaChange::forgetCachedState()
{
    // Cached pages go first, or the reload could read the dropped statement's contents.
    m_db.pager->dropAllCached();
    m_db.reloadSchema();
}

TextSortOrder16 databaseSortOrder(const Database::Impl& db)
{
    TextSortOrder16 order;
    // A header without a sort order leaves the defaults, 1033 and version 0.
    if (db.header.sortOrder != 0) {
        order.id = db.header.sortOrder;
        order.version = db.header.sortOrderVersion;
    }
    return order;
}

size_t columnOf(const TableDef& table, const char* name)
{
    const auto at = table.findColumn(name);
    if (!at)
        throw CorruptError("the system table " + table.name + " has no column " + name);
    return *at;
}

std::pair<RowId, Row> tableCatalogRow(Database& database, Database::Impl& db, uint32_t page)
{
    const TableDef& objects = db.definition(kCatalogTable).def;
    const size_t id = columnOf(objects, "Id"), type = columnOf(objects, "Type");
    std::optional<std::pair<RowId, Row>> found;
    database.scan(kCatalogTable, [&](RowId at, const Row& row) {
        // The type is masked before comparing, so bits outside the mask do not hide a table. The
        // row is copied, since it must outlive the callback, and the scan stops at the first
        // match.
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
