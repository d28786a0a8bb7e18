// The read half of jet::Database: open (header, password, catalog) and the
// table lookups and row reads. The write half lives in its own files.
#include "jet/database.h"

#include "jet/database_impl.h"
#include "jet/errors.h"
#include "jet/format.h"
#include "jet/page_writer.h"
#include "jet/row_reader.h"

namespace jet {

const TableDefinition& Database::Impl::definition(const std::string& table) const
{
    // Compares the exact spelling, so "orders" after "Orders" misses here and goes through the
    // catalog. This const lookup also writes the remembered name and pointer, so even two
    // concurrent reads would race.
    if (lastDefinition && table == lastDefinitionName)
        return *lastDefinition;
    const CatalogEntry* entry = catalog.findTable(table);
    if (!entry)
        throw SchemaError(pager->path() + ": no table named \"" + table + "\"");
    // The key is the definition page rather than the name, so different spellings of one table
    // share a single cached definition.
    auto it = definitions.find(entry->definitionPage);
    if (it == definitions.end()) {
        auto def = std::make_unique<TableDefinition>(readTableDefinition(*pager, entry->definitionPage, entry->name));
        // Jet 4 keeps the code page once, in the header, for all text columns.
        for (auto& c : def->def.columns) {
            // Set before the definition enters the cache, so later lookups get the columns with
            // their code page already filled in.
            if (c.type == ColumnType::Text || c.type == ColumnType::Memo)
                c.codePage = header.codePage;
        }
        it = definitions.emplace(entry->definitionPage, std::move(def)).first;
    }
    lastDefinitionName = table;
    // A plain pointer into an object that the map owns; adding more definitions doesn't move it,
    // only clearing the map ends it.
    lastDefinition = it->second.get();
    return *it->second;
}

void Database::Impl::reloadSchema()
{
    // Must go together with the map: a pointer left behind would let the shortcut in definition()
    // return a destroyed object.
    lastDefinition = nullptr;
    definitions.clear();
    catalog = readCatalog(*pager);
}

Database::Database(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and database.h only
// declares that type.
Database::~Database() = default;

std::unique_ptr<Database> Database::open(const std::string& path, const OpenOptions& options)
{
    // A change that a killed process left half done is undone first.
    PageWriter::recover(path, format::kJet4PageSize);
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->pager = std::make_unique<Pager>(path, options.readOnly, options.cachePages);
    const uint64_t size = impl->pager->fileSize();
    // Checked before readHeader(), which needs the masked part of the header to be there in full.
    if (size < format::kHeaderMaskedOffset + format::kHeaderMaskedSizeJet4)
        throw CorruptError(path + ": not an Access database (the file is only " + std::to_string(size) + " bytes)");
    // A file shorter than one page is read only as far as it goes, so it still reaches the header
    // checks.
    const size_t headerBytes = size < format::kJet4PageSize ? static_cast<size_t>(size) : format::kJet4PageSize;
    impl->header = readHeader(impl->pager->readBytes(0, headerBytes), path);
    impl->pager->setPageSize(format::kJet4PageSize);
    if (impl->header.hasPassword && options.password != impl->header.password)
        throw PasswordError(path + (options.password.empty() ? ": the database has a password, and none was given"
                                                             : ": wrong database password"));
    // Pages count from 0, so page n exists only when the count is at least n + 1; hence <= and not
    // <.
    if (impl->pager->pageCount() <= format::kCatalogTableDefPage)
        throw CorruptError(path + ": the file is too short to hold a catalog (" + std::to_string(size) + " bytes)");
    impl->catalog = readCatalog(*impl->pager);
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<Database>(new Database(std::move(impl)));
}

const std::string& Database::path() const { return m_impl->pager->path(); }

std::string Database::formatName() const { return m_impl->header.formatName; }

bool Database::readOnly() const { return m_impl->pager->readOnly(); }

std::vector<std::string> Database::tableNames() const { return m_impl->catalog.userTableNames(); }

bool Database::hasTable(const std::string& name) const { return m_impl->catalog.findTable(name) != nullptr; }

const TableDef& Database::table(const std::string& name) const { return m_impl->definition(name).def; }

void Database::scan(const std::string& table, const std::function<bool(RowId, const Row&)>& visit) const
{
    // The table is looked up first, so an unknown name throws SchemaError before visit is ever
    // called.
    scanTable(*m_impl->pager, m_impl->definition(table), visit);
}

Row Database::readRow(const std::string& table, RowId id) const
{
    return readTableRow(*m_impl->pager, m_impl->definition(table), id);
}

} // namespace jet
