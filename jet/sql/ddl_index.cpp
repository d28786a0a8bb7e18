// Indexes of the schema statements (see ddl_index.h): the index tree built
// inside the statement's change. The statements themselves are in ddl.cpp,
// which alone depends on this file.
#include "jet/sql/ddl_index.h"

#include "jet/format/index_key.h"
#include "jet/format/index_page.h"
#include "jet/table/index_writer.h"
#include "jet/base/text.h"

namespace jet::ddl {
namespace {

// Index pages through the statement's change: the tree code reads and writes
// pages here, and pages it takes or gives back go through the index's usage
// map and the database's free-page map.
class StatementIndexStore : public IndexPageStore {
public:
    // Keeps a reference to the change, so the store must not outlive it. usageMap is a row
    // pointer, not a page number.
    StatementIndexStore(SchemaChange& change, uint32_t usageMap) : m_change(change), m_usageMap(usageMap) {}
    size_t pageSize() const override { return m_change.writer().pageSize(); }
    const uint8_t* page(uint32_t pageNumber) override { return m_change.writer().page(pageNumber); }
    void writePage(uint32_t pageNumber, const std::vector<uint8_t>& image) override
    {
        // The image is copied over the page from its start, so it must not be longer than a page.
        std::copy(image.begin(), image.end(), m_change.writer().modify(pageNumber));
    }
    uint32_t allocatePage() override
    {
        // A page the tree takes is entered in the index's own map, which dropTable later reads to
        // find the pages to free. The lambda supplies a plain page, allocated without naming this
        // map, should the editor need one.
        const uint32_t page = m_change.allocatePage(m_usageMap);
        UsageMapEditor(m_change.writer(), m_usageMap, "an index usage map").set(page, true, [this] {
            return m_change.allocatePage();
        });
        return page;
    }
    void releasePage(uint32_t pageNumber) override
    {
        // The bit is cleared before the page is freed, so the map does not go on naming a page
        // that may be given to something else.
        UsageMapEditor(m_change.writer(), m_usageMap, "an index usage map").set(pageNumber, false);
        m_change.freePage(pageNumber);
    }

private:
    SchemaChange& m_change;
    uint32_t m_usageMap;
};

// A usage-map row for the index beside the table's own maps when their page
// has room, else on a new usage-map page.
uint32_t newIndexUsageMap(SchemaChange& change, uint32_t tableMapPointer)
{
    PageWriter& w = change.writer();
    // Only the page part of the pointer is used. Page 0 or a number beyond the end of the file
    // leads to a new usage-map page.
    const uint32_t holder = splitRowPointer(tableMapPointer).page;
    if (holder != 0 && holder < w.pageCount()) {
        DataPageEditor editor(w.modify(holder), w.pageSize(), holder, w.path());
        // An owner of 0 marks a page that belongs to no table, as usage-map pages do; a row added
        // to another page would land among a table's data. The slot count is limited separately
        // from the space.
        if (editor.owner() == 0 && editor.canAdd(kUsageMapRowSize) && editor.slotCount() < kMaxRowsPerPage) {
            const uint16_t slot = editor.add(Bytes(kUsageMapRowSize, 0));
            return makeRowPointer(holder, static_cast<uint16_t>(slot));
        }
    }
    return makeRowPointer(change.newUsageMapPage(1), 0);
}

} // namespace

// Checks the columns first, then makes the map and the root page, records the index in the image,
// and enters the rows. Storing the image is left to the caller. The rows must be in the column
// order of table.
void makeIndex(SchemaChange& change, TableDefImage& image, const TableDef& table, uint32_t tablePage,
               const IndexPlan& plan, const std::vector<std::pair<RowId, Row>>& rows)
{
    NewIndex index;
    index.name = plan.name;
    index.primary = plan.primary;
    // A primary key is unique and required even where the plan does not say so.
    index.unique = plan.unique || plan.primary;
    index.required = plan.primary;
    // The same index is described twice: NewIndex goes into the table definition, while IndexDef
    // tells the key code how to encode a row. Both must agree on columns, order and uniqueness.
    IndexDef def;
    def.name = plan.name;
    def.primary = plan.primary;
    def.unique = index.unique;
    def.required = plan.primary;
    for (const auto& [name, ascending] : plan.columns) {
        const auto at = table.findColumn(name);
        if (!at)
            throw NotFoundError("Table '" + table.name + "' has no field '" + name + "' to index");
        const ColumnDef& column = table.columns[*at];
        if (column.type == ColumnType::Memo || column.type == ColumnType::Ole)
            throw SchemaError("The field '" + column.name + "' of table '" + table.name
                              + "' is a memo or OLE field and cannot be indexed");
        index.columns.emplace_back(column.number, ascending);
        def.columns.push_back(IndexColumn{column.number, ascending});
    }
    // Tested before any page is allocated, once all columns are known.
    if (!indexEncodable(table, def))
        throw UnsupportedError("Index '" + plan.name + "' on table '" + table.name
                               + "' cannot be built: " + whyNotEncodable(table, def));

    index.usageMap = newIndexUsageMap(change, image.ownedMap);
    // The map must exist by now, because the root is allocated with it and is its first entry.
    index.rootPage = change.allocatePage(index.usageMap);
    UsageMapEditor(change.writer(), index.usageMap, "an index usage map").set(index.rootPage, true);
    // The root starts as a leaf without entries and is written before the tree is opened on it, so
    // an index on no rows is already complete.
    IndexPage root;
    root.number = index.rootPage;
    root.leaf = true;
    root.tablePage = tablePage;
    const auto rootImage = buildIndexPage(root, change.writer().pageSize());
    std::copy(rootImage.begin(), rootImage.end(), change.writer().modify(index.rootPage));
    addIndex(image, table.name, index);

    StatementIndexStore store(change, index.usageMap);
    IndexTree tree(store, index.rootPage, tablePage, change.writer().path());
    for (const auto& [id, row] : rows) {
        // Refuses a row whose key fields are all null.
        if (plan.primary && allIndexColumnsNull(table, def, row))
            throw ConstraintError("Index '" + plan.name + "' on table '" + table.name
                                  + "' is a primary key, and a row has no value in its fields");
        const IndexKey key = indexKey(table, def, row);
        // Looked up before the insert, so a row is compared with the keys entered so far and not
        // with its own.
        if (def.unique && tree.hasKey(key))
            throw ConstraintError("Index '" + plan.name + "' on table '" + table.name
                                  + "' would hold duplicate values; the index is not created");
        tree.insert(key, id);
    }
    // Must follow the last insert, so that changes still held by the tree reach their pages before
    // the statement commits.
    tree.flush();
}

// Column constraints come first, in column order, then the table's own. createTable makes the
// indexes in this order.
std::vector<IndexPlan> constraintIndexes(const sql::CreateTable& statement)
{
    std::vector<IndexPlan> plans;
    auto add = [&](std::string name, bool primary, const std::vector<std::string>& columns) {
        if (primary && std::any_of(plans.begin(), plans.end(), [](const IndexPlan& p) { return p.primary; }))
            throw SchemaError("Table '" + statement.table + "' may have only one primary key");
        // Two unnamed UNIQUE constraints on a column Code become Index_Code and Index_Code_2. Only
        // the first column goes into the name, so the column list must not be empty.
        if (name.empty()) {
            name = primary ? "PrimaryKey" : "Index_" + columns.front();
            std::string base = name;
            for (int n = 2; std::any_of(plans.begin(), plans.end(),
                                        [&](const IndexPlan& p) { return namesEqual(p.name, name); });
                 ++n)
                name = base + "_" + std::to_string(n);
        }
        IndexPlan plan;
        plan.name = name;
        plan.primary = primary;
        // makeIndex makes primary keys unique itself, so every index planned here ends up unique.
        plan.unique = !primary;
        for (const auto& c : columns)
            plan.columns.emplace_back(c, true);
        plans.push_back(std::move(plan));
    };
    for (const auto& c : statement.columns) {
        // A column that is both PRIMARY KEY and UNIQUE gets the primary index only, which already
        // keeps its values unique.
        if (c.primaryKey)
            add(c.keyName, true, {c.name});
        else if (c.unique)
            add(c.keyName, false, {c.name});
    }
    for (const auto& k : statement.constraints)
        add(k.name, k.primary, k.columns);
    return plans;
}

} // namespace jet::ddl
