// Schema statements as atomic changes (see ddl.h).
#include "jet/ddl.h"

#include "jet/ddl_layout.h"
#include "jet/errors.h"
#include "jet/page_writer.h"
#include "jet/table_def_writer.h"
#include "jet/text.h"

namespace jet {
namespace {

// One schema statement: the pages it changes, through the write path's
// atomic change; nothing reaches the file before commit().
class SchemaChange {
public:
    explicit SchemaChange(Database::Impl& db) : m_db(db)
    {
        if (db.pager->readOnly())
            throw ReadOnlyError(db.pager->path() + ": the database is open read-only; the schema cannot be changed");
        m_writer = std::make_unique<PageWriter>(db.pager->path(), db.pager->pageSize());
        m_writer->begin();
    }
    ~SchemaChange()
    {
        if (m_writer && m_writer->inChange())
            m_writer->rollback();
    }
    SchemaChange(const SchemaChange&) = delete;
    SchemaChange& operator=(const SchemaChange&) = delete;

    PageWriter& writer() { return *m_writer; }

    //! The definition pages starting at `first` as this change sees them.
    std::vector<std::vector<uint8_t>> definitionChain(uint32_t first, std::vector<uint32_t>& numbers)
    {
        std::vector<std::vector<uint8_t>> chain;
        for (uint32_t p = first; p != 0;) {
            if (p >= m_writer->pageCount() || chain.size() > kMaxDefinitionPages)
                throw CorruptError(m_db.pager->path() + ": table definition chain from page " + std::to_string(first)
                                   + " is broken at page " + std::to_string(p));
            const uint8_t* image = m_writer->page(p);
            if (image[0] != tdef::kPageType)
                throw CorruptError(m_db.pager->path() + ": page " + std::to_string(p)
                                   + " is no table definition page");
            chain.emplace_back(image, image + m_writer->pageSize());
            numbers.push_back(p);
            p = uint32_t(image[4]) | (uint32_t(image[5]) << 8) | (uint32_t(image[6]) << 16)
                | (uint32_t(image[7]) << 24);
        }
        return chain;
    }

    //! Writes a definition over its pages; refuses a definition that would
    //! need more pages than it has.
    void writeDefinition(const TableDefImage& image, const std::vector<uint32_t>& pages, const std::string& table)
    {
        const std::vector<uint8_t> bytes = image.serialise();
        if (tdefPagesNeeded(bytes.size()) > pages.size())
            throw UnsupportedError("the definition of table '" + table + "' would need "
                                   + std::to_string(tdefPagesNeeded(bytes.size())) + " pages; it has "
                                   + std::to_string(pages.size()));
        std::vector<uint32_t> used(pages.begin(), pages.begin() + long(tdefPagesNeeded(bytes.size())));
        const auto images = tdefPageImages(bytes, used);
        for (size_t i = 0; i < images.size(); ++i)
            std::copy(images[i].begin(), images[i].end(), m_writer->modify(used[i]));
    }

    void commit()
    {
        m_writer->commit();
        m_db.pager->dropAllCached();
        m_db.reloadSchema();
    }

private:
    static constexpr size_t kMaxDefinitionPages = 64;
    Database::Impl& m_db;
    std::unique_ptr<PageWriter> m_writer;
};

TextSortOrder16 databaseSortOrder(const Database::Impl& db)
{
    TextSortOrder16 order;
    if (db.header.sortOrder != 0) {
        order.id = db.header.sortOrder;
        order.version = db.header.sortOrderVersion;
    }
    return order;
}

} // namespace

void alterTableAdd(Database::Impl& db, const sql::AlterTableAdd& statement)
{
    const CatalogEntry* entry = db.catalog.findTable(statement.table);
    if (!entry)
        throw SchemaError("Table '" + statement.table + "' does not exist in " + db.pager->path());
    if (entry->system)
        throw SchemaError("Table '" + entry->name + "' is a system table; its columns cannot be changed");
    const std::string tableName = entry->name;
    const uint32_t first = entry->definitionPage;

    SchemaChange change(db);
    std::vector<uint32_t> pages;
    const auto chain = change.definitionChain(first, pages);
    TableDefImage image = TableDefImage::parse(concatenateTdefPages(chain),
                                               db.pager->path() + " page " + std::to_string(first));
    addColumns(image, tableName, statement.columns, databaseSortOrder(db), [&]() -> LongValueMaps {
        throw UnsupportedError("adding a memo or OLE column to an existing table is not supported ('"
                               + tableName + "')");
    });
    change.writeDefinition(image, pages, tableName);
    change.commit();
}

} // namespace jet
