// The structural check. It checks exactly these invariants, for every local
// table (user and system tables alike; a system table with a column type the
// engine does not read, such as MSysAccessObjects' type 0x11, is skipped):
//
//  1. The table's usage map can be read, and every page it names lies in the
//     file, is a data page owned by the table, and is not in the database's
//     free-page map.
//  2. Every data page of the file owned by the table is in its usage map or
//     in the free-page map (Access leaves emptied pages typed and owned, but
//     takes them out of the table's map and lists them as free).
//  3. Every live row decodes: fixed and variable columns, null mask, and
//     every long value (memo, OLE) read whole along its chain.
//  4. Every moved-row pointer leads to a moved row of the table, and every
//     moved row is reached by exactly one pointer.
//  5. The row count in the definition of a user table equals the number of
//     live rows (Access does not keep it for system tables: MSysQueries and
//     MSysACEs of the corpus are off).
//  6. Every real index is a sound tree (index_inspect.h): index pages of the
//     table, reached once, leaves at one depth, entries in key order, each
//     intermediate entry equal to the last entry under its child, levels
//     chained by previous/next; none of its pages is in the free-page map.
//  7. Every index holds exactly one entry per live row and no other entry,
//     except that an index that ignores Nulls holds none for a row whose
//     index columns are all Null.
//  8. For an index we can encode, each stored key equals the key computed
//     from its row (index_key.h; either sharp-s variant, collation.h).
//  9. A unique index holds no key twice, other than keys whose columns are
//     all Null.
// 10. The usage map of each real index names exactly the pages of its tree
//     (so it is in every corpus file).
// In 1 and 10 also: no bitmap page of a reference map is listed in the
// free-page map (so it is in every corpus file); each is a page of type 0x05
// (usage_map.h checks it on reading).
// Not a problem but a warning: a file past kSizeWarning, near the 2 GB that
// Jet 4 can address; pages neither free nor in use (lost_pages.h), which
// files Access wrote have.
#include "jet/checker.h"

#include "jet/format/data_page.h"
#include "jet/db/database_impl.h"
#include "jet/db/lost_pages.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/table/index_inspect.h"
#include "jet/format/index_key.h"
#include "jet/table/index_writer.h"
#include "jet/table/row_reader.h"
#include "jet/format/usage_map.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace jet {
namespace {

constexpr size_t kHexShown = 48;
constexpr uint64_t kSizeWarning = uint64_t(1800) << 20; // 1.8 GB of the 2 GB limit

std::string hex(const IndexKey& key)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < key.size() && i < kHexShown; ++i) {
        out += digits[key[i] >> 4];
        out += digits[key[i] & 0xF];
    }
    if (key.size() > kHexShown)
        out += "...";
    return out;
}

std::string rowText(RowId id)
{
    return "row " + std::to_string(id.page) + ":" + std::to_string(id.slot);
}

uint64_t rowNumber(RowId id)
{
    return (uint64_t(id.page) << 16) | id.slot;
}

struct LiveRow {
    RowId id;
    Row row;
};

class TableChecker {
public:
    TableChecker(const Database::Impl& db, const std::map<uint32_t, std::vector<uint32_t>>& ownedPages,
                 const std::set<uint32_t>& freePages, CheckResult& result)
        : m_db(db), m_pager(*db.pager), m_owned(ownedPages), m_free(freePages), m_result(result)
    {
    }

    void check(const CatalogEntry& entry)
    {
        m_name = entry.name;
        const TableDefinition* def = nullptr;
        try {
            def = &m_db.definition(entry.name);
        } catch (const UnsupportedError& e) {
            if (!entry.system)
                problem(std::string("definition: ") + e.what());
            return;
        } catch (const Error& e) {
            problem(std::string("definition: ") + e.what());
            return;
        }
        ++m_result.tables;
        const std::vector<uint32_t> pages = checkUsageMap(*def);
        const std::vector<LiveRow> rows = readRows(*def, pages);
        if (!entry.system && def->def.rowCount != rows.size())
            problem("the definition counts " + std::to_string(def->def.rowCount) + " rows, the table has "
                    + std::to_string(rows.size()));
        for (const IndexDef& index : realIndexes(def->def)) {
            try {
                checkIndex(*def, index, rows);
            } catch (const Error& e) {
                problem("index \"" + index.name + "\": " + e.what());
            }
        }
    }

private:
    void problem(const std::string& text) { m_result.problems.push_back("table \"" + m_name + "\": " + text); }

    // Invariants 1 and 2; returns the data pages of the table in map order.
    std::vector<uint32_t> checkUsageMap(const TableDefinition& def)
    {
        std::vector<uint32_t> pages;
        UsageMap map;
        try {
            map = readUsageMap(m_pager, def.usageMapPointer);
        } catch (const Error& e) {
            problem(std::string("usage map: ") + e.what());
            return pages;
        }
        checkBitmapPages(map, "usage map");
        const std::set<uint32_t> mapped(map.pages.begin(), map.pages.end());
        for (uint32_t p : map.pages) {
            if (p >= m_pager.pageCount()) {
                problem("usage map names page " + std::to_string(p) + ", beyond the end of the file");
                continue;
            }
            const PageRef image = m_pager.read(p);
            if (dataPageOwner(image->data(), image->size()) != def.def.definitionPage) {
                problem("usage map names page " + std::to_string(p) + ", which is not a data page of the table");
                continue;
            }
            if (m_free.count(p))
                problem("data page " + std::to_string(p) + " is in use and also listed as free");
            pages.push_back(p);
        }
        auto owned = m_owned.find(def.def.definitionPage);
        if (owned != m_owned.end())
            for (uint32_t p : owned->second)
                if (!mapped.count(p) && !m_free.count(p))
                    problem("data page " + std::to_string(p) + " belongs to the table but is not in its usage map");
        return pages;
    }

    // Invariants 1 and 10: the bitmap pages of a reference map are in use.
    void checkBitmapPages(const UsageMap& map, const std::string& label)
    {
        for (uint32_t p : map.bitmapPages)
            if (p != 0 && m_free.count(p))
                problem(label + ": bitmap page " + std::to_string(p) + " is in use and also listed as free");
    }

    // Invariants 3 and 4.
    std::vector<LiveRow> readRows(const TableDefinition& def, const std::vector<uint32_t>& pages)
    {
        std::vector<LiveRow> rows;
        const RowDecoder decoder(m_pager, def);
        const std::set<uint32_t> tablePages(pages.begin(), pages.end());
        std::unordered_map<uint64_t, RowId> pointerTo;  // moved row -> the slot pointing at it
        std::vector<size_t> movedRows;                 // positions in rows still under their own id
        for (uint32_t p : pages) {
            std::unique_ptr<DataPage> page;
            try {
                page = std::make_unique<DataPage>(m_pager.read(p), p, m_pager.path());
            } catch (const Error& e) {
                problem(e.what());
                continue;
            }
            for (uint16_t s = 0; s < page->slotCount(); ++s) {
                const RowId id{p, s};
                try {
                    const RowSlot slot = page->slot(s);
                    if (slot.deleted())
                        continue;
                    if (slot.pointer()) {
                        const RowPointer to = splitRowPointer(page->rowBytes(slot).u32(0, "moved row pointer"));
                        const RowId target{to.page, to.slot};
                        if (!tablePages.count(to.page))
                            problem(rowText(id) + " points to " + rowText(target) + ", not on a page of the table");
                        else if (!pointerTo.emplace(rowNumber(target), id).second)
                            problem(rowText(target) + " is pointed to twice");
                        continue;
                    }
                    LiveRow live{id, {}};
                    decoder.decode(page->rowBytes(slot), live.row);
                    if (slot.movedHere())
                        movedRows.push_back(rows.size());
                    rows.push_back(std::move(live));
                } catch (const Error& e) {
                    problem(rowText(id) + ": " + e.what());
                }
            }
        }
        std::set<uint64_t> reached;
        for (size_t i : movedRows) {
            auto it = pointerTo.find(rowNumber(rows[i].id));
            if (it == pointerTo.end()) {
                problem("moved " + rowText(rows[i].id) + " has no pointer leading to it");
                continue;
            }
            reached.insert(it->first);
            rows[i].id = it->second;
        }
        for (const auto& [target, from] : pointerTo)
            if (!reached.count(target))
                problem(rowText(from) + " points to a row that is not a moved row");
        return rows;
    }

    // Invariants 6 to 9.
    void checkIndex(const TableDefinition& def, const IndexDef& index, const std::vector<LiveRow>& rows)
    {
        ++m_result.indexes;
        const std::string label = "index \"" + index.name + "\": ";
        const Pager& pager = m_pager;
        const IndexTreeReport tree = inspectIndexTree(
            [&pager](uint32_t n) { return pager.read(n); }, index.firstPage, def.def.definitionPage, pager.path());
        for (const std::string& p : tree.problems)
            problem(label + p);
        for (uint32_t p : tree.pages)
            if (m_free.count(p))
                problem(label + "index page " + std::to_string(p) + " is in use and also listed as free");
        checkIndexUsageMap(def, index, tree, label);

        std::unordered_map<uint64_t, const IndexEntry*> entryOf;
        for (const IndexEntry& e : tree.entries)
            if (!entryOf.emplace(rowNumber(e.row), &e).second)
                problem(label + "two entries for " + rowText(e.row));

        const bool encodable = indexEncodable(def.def, index);
        const bool text = hasTextColumn(def.def, index);
        std::set<uint64_t> live;
        for (const LiveRow& r : rows) {
            live.insert(rowNumber(r.id));
            const bool held = indexHoldsRow(def.def, index, r.row);
            auto it = entryOf.find(rowNumber(r.id));
            if (!held) {
                if (it != entryOf.end())
                    problem(label + "an entry for " + rowText(r.id) + ", whose index columns are all Null");
                continue;
            }
            if (it == entryOf.end()) {
                problem(label + "no entry for " + rowText(r.id));
                continue;
            }
            if (!encodable)
                continue;
            std::vector<IndexKey> computed;
            try {
                computed = indexKeyVariants(def.def, index, r.row);
            } catch (const Error& e) {
                problem(label + rowText(r.id) + ": " + e.what());
                continue;
            }
            ++m_result.keysCompared;
            if (text)
                ++m_result.textKeysCompared;
            if (std::find(computed.begin(), computed.end(), it->second->key) == computed.end())
                problem(label + "the key stored for " + rowText(r.id) + " is " + hex(it->second->key)
                        + ", its row gives " + hex(computed.front()));
        }
        for (const IndexEntry& e : tree.entries)
            if (!live.count(rowNumber(e.row)))
                problem(label + "an entry for " + rowText(e.row) + ", which is not a live row of the table");

        if (!index.unique)
            return;
        std::unordered_map<uint64_t, const Row*> rowOf;
        for (const LiveRow& r : rows)
            rowOf.emplace(rowNumber(r.id), &r.row);
        for (size_t i = 1; i < tree.entries.size(); ++i) {
            const IndexEntry& a = tree.entries[i - 1];
            const IndexEntry& b = tree.entries[i];
            if (a.key != b.key)
                continue;
            // Keys of rows whose index columns are all Null may repeat.
            auto it = rowOf.find(rowNumber(a.row));
            if (it != rowOf.end() && allIndexColumnsNull(def.def, index, *it->second))
                continue;
            problem(label + "unique, yet " + rowText(a.row) + " and " + rowText(b.row) + " share a key");
        }
    }

    // Invariant 10.
    void checkIndexUsageMap(const TableDefinition& def, const IndexDef& index, const IndexTreeReport& tree,
                            const std::string& label)
    {
        for (const RealIndex& real : def.realIndexes) {
            if (real.number != index.realIndexNumber)
                continue;
            std::set<uint32_t> mapped;
            try {
                const UsageMap map = readUsageMap(m_pager, real.usageMapPointer);
                checkBitmapPages(map, label + "usage map");
                mapped.insert(map.pages.begin(), map.pages.end());
            } catch (const Error& e) {
                problem(label + "usage map: " + e.what());
                return;
            }
            for (uint32_t p : tree.pages)
                if (!mapped.count(p))
                    problem(label + "index page " + std::to_string(p) + " is not in the index's usage map");
            for (uint32_t p : mapped)
                if (!tree.pages.count(p))
                    problem(label + "the index's usage map names page " + std::to_string(p)
                            + ", which is not a page of its tree");
        }
    }

    const Database::Impl& m_db;
    const Pager& m_pager;
    const std::map<uint32_t, std::vector<uint32_t>>& m_owned;
    const std::set<uint32_t>& m_free;
    CheckResult& m_result;
    std::string m_name;
};

// Data pages of the whole file by owning table-definition page.
std::map<uint32_t, std::vector<uint32_t>> dataPagesByOwner(const Pager& pager, std::vector<std::string>& problems)
{
    std::map<uint32_t, std::vector<uint32_t>> owned;
    for (uint32_t p = 1; p < pager.pageCount(); ++p) {
        try {
            const PageRef image = pager.read(p);
            if (const std::optional<uint32_t> owner = dataPageOwner(image->data(), image->size()))
                owned[*owner].push_back(p);
        } catch (const Error& e) {
            problems.push_back(e.what());
        }
    }
    return owned;
}

} // namespace

CheckResult checkDatabase(const Database& db)
{
    return checkDatabase(implOf(db));
}

CheckResult checkDatabase(const Database::Impl& impl)
{
    CheckResult result;
    const std::map<uint32_t, std::vector<uint32_t>> owned = dataPagesByOwner(*impl.pager, result.problems);
    std::set<uint32_t> freePages;
    try {
        const UsageMap map = readUsageMap(*impl.pager, format::kFreePageMapPointer);
        freePages.insert(map.pages.begin(), map.pages.end());
    } catch (const Error& e) {
        result.problems.push_back(std::string("free-page map: ") + e.what());
    }
    const uint64_t size = uint64_t(impl.pager->pageCount()) * impl.pager->pageSize();
    if (size > kSizeWarning)
        result.warnings.push_back("the file is " + std::to_string(size >> 20) + " MB, near the 2 GB limit of an "
                                  "Access 2000 database");
    for (const CatalogEntry& entry : impl.catalog.entries) {
        if (!entry.isTable())
            continue;
        try {
            TableChecker(impl, owned, freePages, result).check(entry);
        } catch (const Error& e) {
            result.problems.push_back("table \"" + entry.name + "\": " + e.what());
        }
    }
    const std::vector<uint32_t> lost = lostPages(impl, freePages);
    if (!lost.empty())
        result.warnings.push_back(lostPagesText(lost));
    return result;
}

} // namespace jet
