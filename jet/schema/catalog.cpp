// Reading MSysObjects into catalog entries (the row layout in catalog.h).
#include "jet/schema/catalog.h"

#include "jet/format/data_page.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/table/row_reader.h"
#include "jet/table/table_definition.h"
#include "jet/base/text.h"

namespace jet {

namespace f = format;

namespace {

// Reads the rows of MSysObjects into catalog entries and answers name lookups on them. readCatalog
// loads the table's definition, keeps a copy of each page it uses, decodes four columns per live
// row and finally calls indexTables. findTable then relies on that index, or scans the entries
// when their count has changed since.
bool startsWithMsys(const std::string& name)
{
    return name.size() >= 4 && foldName(name.substr(0, 4)) == foldName("msys");
}

// Null or any other kind reads as 0, so a row without a Type is not taken for a table.
int64_t intOf(const Value& v)
{
    if (auto* i = std::get_if<int64_t>(&v))
        return *i;
    return 0;
}

} // namespace

bool CatalogEntry::isTable() const { return type == f::kObjectTypeTable; }
bool CatalogEntry::isUserTable() const { return isTable() && !system && !linked; }

void Catalog::indexTables()
{
    m_tablesByFoldedName.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        // emplace keeps the first of several equal names, the same entry the scan in findTable
        // would return.
        if (entries[i].isTable())
            m_tablesByFoldedName.emplace(foldName(entries[i].name), i);
    }
    m_indexedEntries = entries.size();
}

const CatalogEntry* Catalog::findTable(const std::string& name) const
{
    // The count reveals only added or removed entries. After a rename in place it still matches,
    // so indexTables must be run again. The returned pointer goes into entries and is invalidated
    // when that vector reallocates.
    if (m_indexedEntries == entries.size() && !entries.empty()) {
        auto it = m_tablesByFoldedName.find(foldName(name));
        return it == m_tablesByFoldedName.end() ? nullptr : &entries[it->second];
    }
    for (const auto& e : entries) {
        if (e.isTable() && namesEqual(e.name, name))
            return &e;
    }
    return nullptr;
}

std::vector<std::string> Catalog::userTableNames() const
{
    std::vector<std::string> names;
    for (const auto& e : entries) {
        if (e.isUserTable())
            names.push_back(e.name);
    }
    return names;
}

Catalog readCatalog(const Pager& pager)
{
    const TableDefinition objects = readTableDefinition(pager, f::kCatalogTableDefPage, "MSysObjects");
    const auto id = objects.def.findColumn("Id");
    const auto name = objects.def.findColumn("Name");
    const auto type = objects.def.findColumn("Type");
    const auto flags = objects.def.findColumn("Flags");
    if (!id || !name || !type || !flags)
        throw CorruptError(pager.path() + ": page 2: MSysObjects lacks one of its columns Id, Name, Type, Flags");

    Catalog catalog;
    // MSysObjects' own definition pages first: its row count there moves
    // with every catalog row added or removed, wherever the row goes.
    for (size_t i = 0; i < objects.pages.size(); ++i) {
        // sourcePages holds the definition pages back to back, so page i begins at i times the
        // page size.
        const auto at = objects.sourcePages.begin() + static_cast<ptrdiff_t>(i * pager.pageSize());
        catalog.pages.push_back(CatalogPage{objects.pages[i], std::vector<uint8_t>(at, at + static_cast<ptrdiff_t>(pager.pageSize()))});
    }
    const std::vector<size_t> wanted{*id, *name, *type, *flags};
    const RowDecoder decoder(pager, objects);
    Row row;
    // The catalog is scanned with only the columns it needs decoded.
    for (uint32_t pageNo : tableDataPages(pager, objects)) {
        PageRef image = pager.read(pageNo);
        if (!dataPageOwner(image->data(), image->size()))
            continue;
        DataPage page(image, pageNo, pager.path()); // checks the offset table of any data page named
        if (page.owner() != f::kCatalogTableDefPage)
            continue;
        // Taken before the push, so it is the index the page is about to get. With one definition
        // page, the first data page has index 1.
        const int sourcePage = static_cast<int>(catalog.pages.size());
        catalog.pages.push_back(CatalogPage{pageNo, std::vector<uint8_t>(image->begin(), image->end())});
        for (uint16_t s = 0; s < page.slotCount(); ++s) {
            RowSlot slot = page.slot(s);
            // Such slots hold no row content of their own to decode.
            if (slot.deleted() || slot.pointer())
                continue;
            decoder.decodeColumns(page.rowBytes(slot), wanted, row);
            CatalogEntry e;
            if (auto* n = std::get_if<std::string>(&row[*name]))
                e.name = *n;
            e.id = static_cast<int32_t>(intOf(row[*id]));
            // A Type of 0x81 becomes 1 and still counts as a local table.
            e.type = static_cast<int>(intOf(row[*type]) & f::kObjectTypeMask);
            // The column is a signed Long, so the top flag reads as a negative number. The cast
            // restores 0x80000000 for the mask tests below.
            e.flags = static_cast<uint32_t>(intOf(row[*flags]));
            // Computed for every object, but it is a definition page only where the entry is a
            // table.
            e.definitionPage = static_cast<uint32_t>(e.id) & f::kObjectIdPageMask;
            e.system = (e.flags & (f::kObjectFlagSystem | f::kObjectFlagAltSystem)) != 0 || startsWithMsys(e.name);
            e.linked = e.type == f::kObjectTypeLinkedTable || e.type == f::kObjectTypeLinkedOdbc;
            e.sourcePage = sourcePage;
            e.sourceSlot = s;
            catalog.entries.push_back(std::move(e));
        }
    }
    // Runs once all entries are in place. The index stores positions, not pointers, so it stays
    // valid when the catalog is moved or copied.
    catalog.indexTables();
    return catalog;
}

} // namespace jet
