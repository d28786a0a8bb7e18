// Index maintenance inside a row write (see index_maintenance.h): the page
// store the index trees work through, on top of the page writer.
#include "jet/index_maintenance.h"

#include "jet/errors.h"
#include "jet/format.h"
#include "jet/usage_map_writer.h"

#include <cstring>

namespace jet {
namespace {

// Carries the insert, change or removal of one table row into the table's indexes. The constructor
// gathers the real indexes with their usage map pointers; each check or change then walks that
// list, passes over indexes the write does not touch, and refuses one it cannot encode. For the
// others it opens a page store over the shared page writer, through which the constraint check or
// the index tree works. Store and tree last for one index in one call, while the writer and the
// page allocator are shared by all of them.
class WriterStore : public IndexPageStore {
public:
    WriterStore(PageWriter& writer, uint32_t indexMap, const std::string& what,
                const std::function<uint32_t()>& allocate)
        : m_writer(writer), m_indexMap(indexMap), m_what(what), m_allocate(allocate)
    {
    }
    size_t pageSize() const override { return m_writer.pageSize(); }
    const uint8_t* page(uint32_t pageNumber) override { return m_writer.page(pageNumber); }
    void writePage(uint32_t pageNumber, const std::vector<uint8_t>& image) override
    {
        // The copy takes its length from the image: a longer one would run past the page, a
        // shorter one would leave old bytes at its end.
        if (image.size() != m_writer.pageSize())
            throw UsageError("index page image of the wrong size");
        std::memcpy(m_writer.modify(pageNumber), image.data(), image.size());
    }
    uint32_t allocatePage() override
    {
        const uint32_t page = m_allocate();
        UsageMapEditor(m_writer, m_indexMap, m_what).set(page, true, m_allocate);
        return page;
    }
    void releasePage(uint32_t pageNumber) override
    {
        // A set bit means opposite things in the two maps: in use by this index here, free for
        // anyone in the next. Both must change, or the page would be owned and free at once, or
        // neither.
        UsageMapEditor(m_writer, m_indexMap, m_what).set(pageNumber, false, m_allocate);
        UsageMapEditor(m_writer, format::kFreePageMapPointer, "the free-page map", true).set(pageNumber, true);
    }

private:
    PageWriter& m_writer;
    uint32_t m_indexMap;
    std::string m_what;
    // Held by reference, so the function object must outlive the store; a lambda passed directly
    // would become a temporary that dies after construction.
    const std::function<uint32_t()>& m_allocate;
};

} // namespace

IndexMaintenance::IndexMaintenance(PageWriter& writer, const TableDefinition& table,
                                   std::function<uint32_t()> allocatePage)
    : m_writer(writer), m_table(table), m_allocate(std::move(allocatePage))
{
    for (const IndexDef& index : realIndexes(table.def)) {
        Real r;
        r.index = index;
        // Only recorded here, not refused: a table with such an index can still take writes that
        // leave that index alone.
        r.encodable = indexEncodable(table.def, index);
        bool found = false;
        for (const RealIndex& ri : table.realIndexes)
            if (ri.number == index.realIndexNumber) {
                r.usageMapPointer = ri.usageMapPointer;
                found = true;
            }
        // Going on would leave the pointer at 0 and edit whatever map that names.
        if (!found)
            throw CorruptError(writer.path() + ": table \"" + table.def.name + "\": index \"" + index.name
                               + "\" names a real index the definition lacks");
        m_reals.push_back(std::move(r));
    }
}

// Compares values, not keys, so it also works for an index that cannot be encoded. A row too short
// to have the column counts as different, which keeps the index from being skipped.
bool IndexMaintenance::sameIndexValues(const Real& r, const Row& a, const Row& b) const
{
    for (const IndexColumn& ic : r.index.columns) {
        const size_t pos = indexColumnPosition(m_table.def, ic);
        if (pos >= a.size() || pos >= b.size() || !(a[pos] == b[pos]))
            return false;
    }
    return true;
}

void IndexMaintenance::refuseUnencodable(const Real& r) const
{
    throw UnsupportedError("table \"" + m_table.def.name + "\" cannot be changed: "
                           + whyNotEncodable(m_table.def, r.index));
}

void IndexMaintenance::checkInsert(const Row& row)
{
    for (const Real& r : m_reals) {
        // Tested before encodability, so a row the index leaves out is not refused on its account.
        if (!indexHoldsRow(m_table.def, r.index, row))
            continue;
        if (!r.encodable)
            refuseUnencodable(r);
        WriterStore store(m_writer, r.usageMapPointer, "index \"" + r.index.name + "\"", m_allocate);
        checkIndexConstraints(store, m_writer.path(), m_table.def, r.index, row);
    }
}

void IndexMaintenance::checkUpdate(RowId id, const Row& before, const Row& after)
{
    for (const Real& r : m_reals) {
        if (sameIndexValues(r, before, after))
            continue;
        // Comes before the test on the new row: even if that row gets no entry, the old one may
        // have an entry to remove.
        if (!r.encodable)
            refuseUnencodable(r);
        if (!indexHoldsRow(m_table.def, r.index, after))
            continue;
        WriterStore store(m_writer, r.usageMapPointer, "index \"" + r.index.name + "\"", m_allocate);
        // The id lets the check tell the row's own entry from another row's, as changed values may
        // still encode to the same key.
        checkIndexConstraints(store, m_writer.path(), m_table.def, r.index, after, &id);
    }
}

void IndexMaintenance::checkDelete(const Row& row)
{
    for (const Real& r : m_reals)
        if (!r.encodable && indexHoldsRow(m_table.def, r.index, row))
            refuseUnencodable(r);
}

void IndexMaintenance::insert(RowId id, const Row& row)
{
    for (const Real& r : m_reals) {
        if (!indexHoldsRow(m_table.def, r.index, row))
            continue;
        if (!r.encodable)
            refuseUnencodable(r);
        WriterStore store(m_writer, r.usageMapPointer, "index \"" + r.index.name + "\"", m_allocate);
        IndexTree tree(store, r.index.firstPage, m_table.def.definitionPage, m_writer.path());
        tree.insert(indexKey(m_table.def, r.index, row), id);
        tree.flush();
    }
}

void IndexMaintenance::update(RowId id, const Row& before, const Row& after)
{
    for (const Real& r : m_reals) {
        if (sameIndexValues(r, before, after))
            continue;
        if (!r.encodable)
            refuseUnencodable(r);
        WriterStore store(m_writer, r.usageMapPointer, "index \"" + r.index.name + "\"", m_allocate);
        IndexTree tree(store, r.index.firstPage, m_table.def.definitionPage, m_writer.path());
        // Old entry out before new entry in, since both may have the same key and row id. Each
        // side is tested alone: going from 5 to Null in an index that ignores Nulls only removes,
        // the reverse only inserts.
        if (indexHoldsRow(m_table.def, r.index, before))
            tree.removeAny(indexKeyVariants(m_table.def, r.index, before), id);
        if (indexHoldsRow(m_table.def, r.index, after))
            tree.insert(indexKey(m_table.def, r.index, after), id);
        tree.flush();
    }
}

void IndexMaintenance::remove(RowId id, const Row& row)
{
    for (const Real& r : m_reals) {
        if (!indexHoldsRow(m_table.def, r.index, row))
            continue;
        if (!r.encodable)
            refuseUnencodable(r);
        WriterStore store(m_writer, r.usageMapPointer, "index \"" + r.index.name + "\"", m_allocate);
        IndexTree tree(store, r.index.firstPage, m_table.def.definitionPage, m_writer.path());
        // The stored entry may hold either sharp-s form of the key, so all variants are offered,
        // though insert() writes only the standard one.
        tree.removeAny(indexKeyVariants(m_table.def, r.index, row), id);
        tree.flush();
    }
}

} // namespace jet
