// The read half of jet::Database: open (header, password, catalog) and the
// table lookups and row reads. The write half lives in its own files.
#include "jet/database.h"
#include "jet/base/coding.h"

#include "jet/db/database_impl.h"
#include "jet/errors.h"
#include "jet/format/data_page.h"
#include "jet/format/format.h"
#include "jet/storage/page_writer.h"
#include "jet/table/row_reader.h"
#include "jet/format/table_def.h"
#include "jet/format/usage_map.h"
#include "jet/schema/table_properties.h"
#include "jet/base/text.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace jet {

namespace {

using le::get16;

// Whether the file's page still holds `kept` over [from, to).
bool sameStretch(const uint8_t* now, const uint8_t* kept, size_t from, size_t to)
{
    return from >= to || std::memcmp(now + from, kept + from, to - from) == 0;
}

// Whether the first definition page holds the kept bytes over [0, used),
// the counts that rows move (row count, last autonumber, each real index's
// distinct-key count) left out: they are read from the file at every write,
// and a write of another process changes them without changing the schema.
bool firstDefinitionPageMatches(const uint8_t* now, const uint8_t* kept, const TableDefinition& t, size_t used)
{
    size_t from = 0;
    auto sameUpTo = [&](size_t movingAt, size_t size) {
        const bool same = sameStretch(now, kept, from, std::min(movingAt, used));
        from = std::max(from, std::min(movingAt + size, used));
        return same;
    };
    if (!sameUpTo(tdef::kRowCountOffset, 4) || !sameUpTo(tdef::kAutoNumberOffset, 4))
        return false;
    for (size_t k = 0; k < t.realIndexes.size(); ++k) {
        const size_t at = tdef::kHeaderSize + k * tdef::kRowCountBlockSize;
        if (!sameUpTo(at + tdef::kRowCountBlockDistinctKeys, 4))
            return false;
    }
    return sameStretch(now, kept, from, used);
}

// Whether every definition page still holds the bytes the kept definition
// was parsed from: each page's header (its type and the next page of the
// chain) and, in the joined bytes, everything up to usedDefinitionEnd(),
// the first page's moving counts aside (firstDefinitionPageMatches()). A
// change in the free room after the used end leaves the definition as it
// was. With wholePages every byte of the pages is compared instead (the
// moving counts still aside): what a statement checks, as the rewrite of a
// definition keeps that room (reloadSchemaIfChanged()).
bool definitionMatchesFile(const TableDefinition& t, PageWriter& writer, bool wholePages = false)
{
    const size_t pageSize = writer.pageSize();
    if (t.pages.empty() || t.sourcePages.size() != t.pages.size() * pageSize ||
        t.bytes.size() != pageSize + (t.pages.size() - 1) * (pageSize - tdef::kPageHeaderSize))
        return false;
    const size_t usedEnd = wholePages ? t.bytes.size() : t.usedEnd;
    size_t joinedAt = 0; // where the page's bytes after its header start in the joined bytes
    for (size_t i = 0; i < t.pages.size(); ++i) {
        if (t.pages[i] >= writer.pageCount())
            return false;
        const uint8_t* now = writer.peek(t.pages[i]);
        const uint8_t* kept = t.sourcePages.data() + i * pageSize;
        if (i > 0) {
            const size_t used = usedEnd > joinedAt ? std::min(usedEnd - joinedAt, pageSize - tdef::kPageHeaderSize) : 0;
            if (!sameStretch(now, kept, 0, tdef::kPageHeaderSize + used))
                return false;
            joinedAt += pageSize - tdef::kPageHeaderSize;
            continue;
        }
        const size_t used = std::min(usedEnd, pageSize);
        if (!firstDefinitionPageMatches(now, kept, t, used) ||
            !sameStretch(now, kept, 0, std::min(tdef::kPageHeaderSize, pageSize)))
            return false;
        joinedAt = pageSize;
    }
    return true;
}

bool catalogPageMatchesFile(const CatalogPage& page, PageWriter& writer)
{
    return page.number < writer.pageCount() && page.image.size() == writer.pageSize() &&
           std::memcmp(writer.peek(page.number), page.image.data(), page.image.size()) == 0;
}

// Whether the file still holds what a table's catalog entry was parsed
// from: on the entry's catalog page, the page's type and flag byte, its
// owner, its row count, the row's slot entry and the one before it (whose
// offset ends the row; the first row ends at the page's end), and the row's
// bytes. Equal in all of these, the page decodes into the same row, with
// the same flags, at the same place, so into the same entry: the same name
// leading to the same definition page. The rest of the page (the other
// rows, the free-space count, the gap between the slot table and the rows)
// may change without a reload: names are unique, so no other row can take
// the table's name, and a row added or removed elsewhere changes no byte of
// this one. What the row points to elsewhere (its properties, when they are
// in a long value on another page) and MSysObjects' own definition are left
// to the full compare of a statement, as a compare of this page alone never
// covered them either; the table's definition pages are compared on their
// own (definitionMatchesFile()).
bool catalogRowMatchesFile(const CatalogPage& page, uint16_t slot, PageWriter& writer)
{
    const size_t pageSize = writer.pageSize();
    if (page.number >= writer.pageCount() || page.image.size() != pageSize)
        return false;
    const uint8_t* now = writer.peek(page.number);
    const uint8_t* kept = page.image.data();
    // The kept image was read as a data page with this row on it, so the
    // slot table and the row's bounds lie within it.
    const size_t slotAt = rowSlotEntryOffset(slot);
    const size_t slotsFrom = slot == 0 ? slotAt : rowSlotEntryOffset(slot - 1u);
    const size_t slotsTo = rowSlotEntryOffset(slot + 1u);
    if (slotsTo > pageSize)
        return false;
    const size_t start = rowStartOf(get16(kept + slotAt));
    const size_t end = slot == 0 ? pageSize : rowStartOf(get16(kept + slotsFrom));
    return start <= end && end <= pageSize &&
           sameStretch(now, kept, 0, format::kDataPageFreeSpaceOffset) &&
           sameStretch(now, kept, format::kDataPageTableDefOffset, format::kDataPageRowTableOffset) &&
           sameStretch(now, kept, slotsFrom, slotsTo) && sameStretch(now, kept, start, end);
}

} // namespace

// The positions of the columns whose Required property is Yes, from the
// properties kept in the table's catalog row (LvProp).
std::vector<size_t> Database::Impl::requiredColumns(const TableDefinition& t) const
{
    std::vector<size_t> required;
    const TableDefinition& objects = definition("MSysObjects");
    const auto id = objects.def.findColumn("Id");
    const auto type = objects.def.findColumn("Type");
    const auto properties = objects.def.findColumn("LvProp");
    if (!id || !type || !properties)
        return required;
    std::optional<Bytes> blob;
    scanTable(*pager, objects, [&](RowId, const Row& row) {
        const auto* rowId = std::get_if<int64_t>(&row[*id]);
        const auto* rowType = std::get_if<int64_t>(&row[*type]);
        if (rowId && rowType && uint32_t(*rowId) == t.def.definitionPage &&
            (*rowType & format::kObjectTypeMask) == format::kObjectTypeTable) {
            if (const auto* b = std::get_if<Bytes>(&row[*properties]))
                blob = *b;
            return false;
        }
        return true;
    });
    if (!blob || blob->empty())
        return required;
    std::vector<std::string> names;
    try {
        names = jet::requiredColumns(*blob);
    } catch (const CorruptError&) {
        // Properties we cannot read hold no Required we could enforce;
        // the rows themselves are not at stake.
        return required;
    }
    for (size_t i = 0; i < t.def.columns.size(); ++i)
        for (const std::string& name : names)
            if (namesEqual(t.def.columns[i].name, name)) {
                required.push_back(i);
                break;
            }
    return required;
}

const TableDefinition& Database::Impl::definition(const std::string& table) const
{
    if (lastDefinition && table == lastDefinitionName)
        return *lastDefinition;
    const CatalogEntry* entry = catalog.findTable(table);
    if (!entry)
        throw NotFoundError(pager->path() + ": no table named \"" + table + "\"");
    auto it = definitions.find(entry->definitionPage);
    if (it == definitions.end()) {
        auto def = std::make_unique<TableDefinition>(readTableDefinition(*pager, entry->definitionPage, entry->name));
        // Jet 4 keeps the code page once, in the header, for all text columns.
        for (auto& c : def->def.columns) {
            if (c.type == ColumnType::Text || c.type == ColumnType::Memo)
                c.codePage = header.codePage;
        }
        it = definitions.emplace(entry->definitionPage, std::move(def)).first;
    }
    lastDefinitionName = table;
    lastDefinition = it->second.get();
    lastEntry = entry;
    return *it->second;
}

const TableDefinition& Database::Impl::currentDefinition(const std::string& table, PageWriter& writer)
{
    // The table's catalog row unchanged means the name still leads to the
    // same definition page (catalogRowMatchesFile()).
    const CatalogEntry* entry = lastDefinition && table == lastDefinitionName ? lastEntry : catalog.findTable(table);
    bool current = entry && entry->sourcePage >= 0 && size_t(entry->sourcePage) < catalog.pages.size() &&
                   catalogRowMatchesFile(catalog.pages[size_t(entry->sourcePage)], entry->sourceSlot, writer);
    if (current) {
        // A definition not read yet is read now, from the file as it is.
        auto it = definitions.find(entry->definitionPage);
        current = it == definitions.end() || definitionMatchesFile(*it->second, writer);
    }
    if (!current)
        reloadSchema();
    return definition(table);
}

void Database::Impl::reloadSchemaIfChanged(PageWriter& writer)
{
    bool current = true;
    for (const CatalogPage& page : catalog.pages)
        current = current && catalogPageMatchesFile(page, writer);
    for (const auto& [first, kept] : definitions)
        current = current && definitionMatchesFile(*kept, writer, true);
    if (!current)
        reloadSchema();
}

void Database::Impl::reloadSchema()
{
    lastDefinition = nullptr;
    lastEntry = nullptr;
    definitions.clear();
    catalog = readCatalog(*pager);
}

Database::Database(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Database::~Database() = default;

std::unique_ptr<Database> Database::open(const std::string& path, const OpenOptions& options)
{
    // A change that a killed process left half done is undone first.
    PageWriter::recover(path, format::kJet4PageSize);
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->pager = std::make_unique<Pager>(path, options.readOnly, options.cachePages, format::kJet4PageSize);
    const uint64_t size = impl->pager->fileSize();
    if (size < format::kHeaderMaskedOffset + format::kHeaderMaskedSizeJet4)
        throw CorruptError(path + ": not an Access database (the file is only " + std::to_string(size) + " bytes)");
    const size_t headerBytes = size < format::kJet4PageSize ? static_cast<size_t>(size) : format::kJet4PageSize;
    impl->header = readHeader(impl->pager->readBytes(0, headerBytes), path);
    impl->pager->setPageSize(format::kJet4PageSize);
    if (impl->header.hasPassword && options.password != impl->header.password)
        throw PasswordError(path + (options.password.empty() ? ": the database has a password, and none was given"
                                                             : ": wrong database password"));
    if (impl->pager->pageCount() <= format::kCatalogTableDefPage)
        throw CorruptError(path + ": the file is too short to hold a catalog (" + std::to_string(size) + " bytes)");
    impl->catalog = readCatalog(*impl->pager);
    return std::unique_ptr<Database>(new Database(std::move(impl)));
}

const std::string& Database::path() const { return m_impl->pager->path(); }

std::string Database::formatName() const { return m_impl->header.formatName; }

bool Database::readOnly() const { return m_impl->pager->readOnly(); }

DatabaseInfo Database::info() const
{
    const Pager& pager = *m_impl->pager;
    const DatabaseHeader& header = m_impl->header;
    DatabaseInfo info;
    info.formatName = header.formatName;
    info.pageSize = pager.pageSize();
    info.sortOrder = header.sortOrder;
    info.sortOrderVersion = header.sortOrderVersion;
    info.codePage = header.codePage;
    info.hasPassword = header.hasPassword;
    info.fileSize = pager.fileSize();
    info.pageCount = pager.pageCount();
    for (uint32_t page : readUsageMap(pager, format::kFreePageMapPointer).pages)
        info.freePages += page < info.pageCount ? 1 : 0;
    return info;
}

std::vector<std::string> Database::tableNames() const { return m_impl->catalog.userTableNames(); }

bool Database::hasTable(const std::string& name) const { return m_impl->catalog.findTable(name) != nullptr; }

const TableDef& Database::table(const std::string& name) const { return m_impl->definition(name).def; }

std::vector<size_t> Database::requiredColumns(const std::string& table) const
{
    return m_impl->requiredColumns(m_impl->definition(table));
}

void Database::scan(const std::string& table, const std::function<bool(RowId, const Row&)>& visit) const
{
    scanTable(*m_impl->pager, m_impl->definition(table), visit);
}

Row Database::readRow(const std::string& table, RowId id) const
{
    return readTableRow(*m_impl->pager, m_impl->definition(table), id);
}

} // namespace jet
