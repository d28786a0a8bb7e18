// Schema statements as atomic changes (see ddl.h).
#include "jet/ddl.h"

#include "jet/data_page_writer.h"
#include "jet/ddl_layout.h"
#include "jet/errors.h"
#include "jet/format.h"
#include "jet/index_key.h"
#include "jet/index_page.h"
#include "jet/index_writer.h"
#include "jet/page_writer.h"
#include "jet/table_def_writer.h"
#include "jet/table_properties.h"
#include "jet/text.h"
#include "jet/usage_map_writer.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <set>

namespace jet {
namespace {

namespace f = format;

constexpr uint32_t kFreePageMap = 1u << 8;           // page 1, row 0: the database's free-page map
constexpr size_t kUsageMapRowSize = 69;              // type, first page, 64 bitmap bytes (checked)
constexpr uint8_t kInlineMap = 0x00;
constexpr uint8_t kReferenceMap = 0x01;
constexpr int kObjectTypeContainer = 3;
constexpr int kObjectTypeQuery = 5;
constexpr int32_t kCreatorTemplateAcm = 983294;      // rights of the container's creator template (checked)
constexpr const char* kCatalogTable = "MSysObjects";
constexpr const char* kPermissionTable = "MSysACEs";
constexpr const char* kRelationshipTable = "MSysRelationships";
constexpr const char* kTablesContainer = "Tables";
constexpr const char* kDatabaseObject = "MSysDb";
constexpr size_t kMaxDefinitionPages = 64;
constexpr double kSecondsPerDay = 86400.0;
constexpr int64_t kUnixEpochDays = 25569;            // 1970-01-01 in days since 1899-12-30

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The current local time as Access stores dates.
DateTime now()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    const std::time_t asUtc = timegm(&local);
    const int64_t seconds = static_cast<int64_t>(asUtc);
    const int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const double fraction = double(seconds - days * 86400) / kSecondsPerDay;
    return DateTime{double(days + kUnixEpochDays) + fraction};
}

int64_t integerOf(const Value& v)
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

    uint32_t allocatePage()
    {
        const uint32_t page = m_writer.appendPage();
        UsageMapEditor(m_writer, kFreePageMap, "the free-page map", true).set(page, false);
        return page;
    }

    void freePage(uint32_t page) { UsageMapEditor(m_writer, kFreePageMap, "the free-page map", true).set(page, true); }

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
        if (!row.empty() && row[0] == kReferenceMap) {
            for (size_t at = 1; at + 4 <= row.size(); at += 4) {
                const uint32_t p = get32(row.data() + at);
                if (p != 0)
                    bitmapPages.push_back(p);
            }
        } else if (row.empty() || row[0] != kInlineMap) {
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
        if (editor.empty() && holder != rowPointerPage(kFreePageMap))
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

TextSortOrder16 databaseSortOrder(const Database::Impl& db)
{
    TextSortOrder16 order;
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

// What a new table's catalog and permission rows need from the catalog.
struct CatalogFacts {
    // The container's catalog Id serves twice: as the ParentId of the new table's catalog row and
    // as the ObjectId that picks the permission rows to copy.
    int64_t tablesContainer = 0;
    Value owner = Null{};
    std::vector<std::pair<Bytes, int64_t>> containerAces;   // SID, rights
};

// Two scans, in this order because the second filters on the container Id that the first one
// finds. The result is copied out by value, so createTable can hold it while it goes on to write
// to the same two system tables.
CatalogFacts catalogFacts(Database& facade, Database::Impl& db)
{
    CatalogFacts facts;
    const TableDef& objects = db.definition(kCatalogTable).def;
    const size_t id = columnOf(objects, "Id"), name = columnOf(objects, "Name"), type = columnOf(objects, "Type"),
                 owner = columnOf(objects, "Owner");
    bool found = false;
    Value containerOwner = Null{};
    facade.scan(kCatalogTable, [&](RowId, const Row& row) {
        const auto* n = std::get_if<std::string>(&row[name]);
        // A catalog row without a text name can match neither object, so it is passed over.
        if (!n)
            return true;
        // Name and type must both match, so another kind of object that happens to be called the
        // same is not taken for the container.
        if (*n == kTablesContainer && integerOf(row[type]) == kObjectTypeContainer) {
            facts.tablesContainer = integerOf(row[id]);
            containerOwner = row[owner];
            found = true;
        } else if (*n == kDatabaseObject) {
            facts.owner = row[owner];
        }
        return true;
    });
    // Without the container there is no parent for the new row and no permissions to inherit, so
    // the statement stops here, before createTable allocates a page.
    if (!found)
        throw CorruptError("'" + db.pager->path() + "': the catalog has no \"Tables\" container");
    // The database object's owner wins and the container's owner is the fallback. If both are
    // Null, the new table's Owner is written as Null.
    if (isNull(facts.owner))
        facts.owner = containerOwner;

    const TableDef& aces = db.definition(kPermissionTable).def;
    const size_t objectId = columnOf(aces, "ObjectId"), sid = columnOf(aces, "SID"), acm = columnOf(aces, "ACM"),
                 inheritable = columnOf(aces, "FInheritable");
    facade.scan(kPermissionTable, [&](RowId, const Row& row) {
        // Keeps permission rows that belong to the container and are marked inheritable. A row
        // whose FInheritable holds no boolean, such as Null, counts as not inheritable.
        if (integerOf(row[objectId]) != facts.tablesContainer || !std::holds_alternative<bool>(row[inheritable])
            || !std::get<bool>(row[inheritable]))
            return true;
        const auto* bytes = std::get_if<Bytes>(&row[sid]);
        const int64_t rights = integerOf(row[acm]);
        // Rows carrying the creator template's rights are left out, as are rows whose SID is not
        // binary.
        if (bytes && rights != kCreatorTemplateAcm)
            facts.containerAces.emplace_back(*bytes, rights);
        return true;
    });
    return facts;
}


// Index pages through the statement's change: the tree code reads and writes
// pages here, and pages it takes or gives back go through the index's usage
// map and the database's free-page map.
class StatementIndexStore : public IndexPageStore {
public:
    StatementIndexStore(SchemaChange& change, uint32_t usageMap) : m_change(change), m_usageMap(usageMap) {}
    size_t pageSize() const override { return m_change.writer().pageSize(); }
    const uint8_t* page(uint32_t pageNumber) override { return m_change.writer().page(pageNumber); }
    void writePage(uint32_t pageNumber, const std::vector<uint8_t>& image) override
    {
        std::copy(image.begin(), image.end(), m_change.writer().modify(pageNumber));
    }
    uint32_t allocatePage() override
    {
        const uint32_t page = m_change.allocatePage();
        UsageMapEditor(m_change.writer(), m_usageMap, "an index usage map").set(page, true);
        return page;
    }
    void releasePage(uint32_t pageNumber) override
    {
        UsageMapEditor(m_change.writer(), m_usageMap, "an index usage map").set(pageNumber, false);
        m_change.freePage(pageNumber);
    }

private:
    SchemaChange& m_change;
    uint32_t m_usageMap;
};

// What an index to be made is over: names resolved to column numbers.
struct IndexPlan {
    std::string name;
    std::vector<std::pair<std::string, bool>> columns;   // name, ascending
    bool primary = false;
    bool unique = false;
};

// A usage-map row for the index beside the table's own maps when their page
// has room, else on a new usage-map page.
uint32_t newIndexUsageMap(SchemaChange& change, uint32_t tableMapPointer)
{
    PageWriter& w = change.writer();
    const uint32_t holder = rowPointerPage(tableMapPointer);
    if (holder != 0 && holder < w.pageCount()) {
        DataPageEditor editor(w.modify(holder), w.pageSize(), holder, w.path());
        if (editor.owner() == 0 && editor.canAdd(kUsageMapRowSize) && editor.slotCount() < kMaxRowsPerPage) {
            const uint16_t slot = editor.add(Bytes(kUsageMapRowSize, 0));
            return rowPointer(holder, static_cast<uint8_t>(slot));
        }
    }
    return rowPointer(change.newUsageMapPage(1), 0);
}

// Adds the index to the definition image and builds it over the given rows
// (none for a new table). The definition is written by the caller.
void makeIndex(SchemaChange& change, TableDefImage& image, const TableDef& table, uint32_t tablePage,
               const IndexPlan& plan, const std::vector<std::pair<RowId, Row>>& rows)
{
    NewIndex index;
    index.name = plan.name;
    index.primary = plan.primary;
    index.unique = plan.unique || plan.primary;
    index.required = plan.primary;
    IndexDef def;
    def.name = plan.name;
    def.primary = plan.primary;
    def.unique = index.unique;
    def.required = plan.primary;
    for (const auto& [name, ascending] : plan.columns) {
        const auto at = table.findColumn(name);
        if (!at)
            throw SchemaError("Table '" + table.name + "' has no field '" + name + "' to index");
        const ColumnDef& column = table.columns[*at];
        if (column.type == ColumnType::Memo || column.type == ColumnType::Ole)
            throw SchemaError("The field '" + column.name + "' of table '" + table.name
                              + "' is a memo or OLE field and cannot be indexed");
        index.columns.emplace_back(column.number, ascending);
        def.columns.push_back(IndexColumn{column.number, ascending});
    }
    if (!indexEncodable(table, def))
        throw UnsupportedError("Index '" + plan.name + "' on table '" + table.name
                               + "' cannot be built: " + whyNotEncodable(table, def));

    index.usageMap = newIndexUsageMap(change, image.ownedMap);
    index.rootPage = change.allocatePage();
    UsageMapEditor(change.writer(), index.usageMap, "an index usage map").set(index.rootPage, true);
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
        if (plan.primary && allIndexColumnsNull(table, def, row))
            throw ConstraintError("Index '" + plan.name + "' on table '" + table.name
                                  + "' is a primary key, and a row has no value in its fields");
        const IndexKey key = indexKey(table, def, row);
        if (def.unique && tree.hasKey(key))
            throw ConstraintError("Index '" + plan.name + "' on table '" + table.name
                                  + "' would hold duplicate values; the index is not created");
        tree.insert(key, id);
    }
    tree.flush();
}


// The indexes CREATE TABLE's key constraints ask for. A primary key without
// a name is called "PrimaryKey", as Access names it; a unique constraint
// without one is named after its first column ("Index_" + column).
std::vector<IndexPlan> constraintIndexes(const sql::CreateTable& statement)
{
    std::vector<IndexPlan> plans;
    auto add = [&](std::string name, bool primary, const std::vector<std::string>& columns) {
        if (primary && std::any_of(plans.begin(), plans.end(), [](const IndexPlan& p) { return p.primary; }))
            throw SchemaError("Table '" + statement.table + "' may have only one primary key");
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
        plan.unique = !primary;
        for (const auto& c : columns)
            plan.columns.emplace_back(c, true);
        plans.push_back(std::move(plan));
    };
    for (const auto& c : statement.columns) {
        if (c.primaryKey)
            add(c.keyName, true, {c.name});
        else if (c.unique)
            add(c.keyName, false, {c.name});
    }
    for (const auto& k : statement.constraints)
        add(k.name, k.primary, k.columns);
    return plans;
}

// Keeps the statement's column order. An empty result tells the callers to leave LvProp alone
// (alterTableAdd) or Null (createTable).
std::vector<std::string> requiredNames(const std::vector<sql::ColumnSpec>& columns)
{
    std::vector<std::string> names;
    for (const auto& c : columns) {
        if (c.notNull)
            names.push_back(c.name);
    }
    return names;
}

} // namespace

// Local tables, both kinds of linked table and queries share one set of names, so a query called
// Orders blocks a new table Orders. Objects of other types do not count. The mask strips the
// remaining bits of the type before the comparison.
bool objectNameTaken(const Database::Impl& db, const std::string& name)
{
    return std::any_of(db.catalog.entries.begin(), db.catalog.entries.end(), [&](const CatalogEntry& e) {
        const int type = e.type & f::kObjectTypeMask;
        return namesEqual(e.name, name)
               && (type == f::kObjectTypeTable || type == f::kObjectTypeLinkedTable || type == f::kObjectTypeLinkedOdbc
                   || type == kObjectTypeQuery);
    });
}

void alterTableAdd(Database& database, const sql::AlterTableAdd& statement)
{
    Database::Impl& db = database.impl();
    SchemaChange change(db);
    const CatalogEntry* entry = db.catalog.findTable(statement.table);
    if (!entry)
        throw SchemaError("Table '" + statement.table + "' does not exist in '" + db.pager->path() + "'");
    if (entry->system)
        throw SchemaError("Table '" + entry->name + "' is a system table; its columns cannot be changed");
    const std::string tableName = entry->name;
    const uint32_t first = entry->definitionPage;

    // NOT NULL columns become Required properties of the table's catalog row.
    const std::vector<std::string> required = requiredNames(statement.columns);
    std::optional<RowId> catalogRow;
    Value properties = Null{};
    size_t propertiesColumn = 0;
    if (!required.empty()) {
        const TableDef& objects = db.definition(kCatalogTable).def;
        const size_t id = columnOf(objects, "Id"), type = columnOf(objects, "Type");
        propertiesColumn = columnOf(objects, "LvProp");
        database.scan(kCatalogTable, [&](RowId at, const Row& row) {
            if (integerOf(row[id]) == int64_t(first) && (integerOf(row[type]) & f::kObjectTypeMask) == f::kObjectTypeTable) {
                catalogRow = at;
                properties = row[propertiesColumn];
            }
            return !catalogRow;
        });
        if (!catalogRow)
            throw CorruptError("'" + db.pager->path() + "': table '" + tableName + "' has no catalog row");
    }

    std::vector<uint32_t> pages;
    TableDefImage image = change.readDefinition(first, pages);
    // Each memo or OLE column gets its two maps on a usage-map page of its own.
    addColumns(image, tableName, statement.columns, databaseSortOrder(db), [&] {
        const uint32_t page = change.newUsageMapPage(2);
        return LongValueMaps{rowPointer(page, 0), rowPointer(page, 1)};
    });
    change.writeDefinition(image, pages);
    if (catalogRow) {
        const Bytes* existing = std::get_if<Bytes>(&properties);
        database.updateRow(kCatalogTable, *catalogRow,
                           {{propertiesColumn, withRequiredColumns(existing ? *existing : Bytes{}, required)}});
    }
    change.commit();
}

// The name check and the catalog lookups run before the first page is allocated. The definition is
// then built in memory, with columns before indexes, and written once; the catalog and permission
// rows follow, and the commit ends the change.
void createTable(Database& facade, const sql::CreateTable& statement)
{
    Database::Impl& db = facade.impl();
    SchemaChange change(db);
    if (objectNameTaken(db, statement.table))
        throw AlreadyExistsError("Table '" + statement.table + "' already exists");
    // Planned from the statement alone. The plans become indexes further down, once the image has
    // its columns.
    const std::vector<IndexPlan> indexPlans = constraintIndexes(statement);

    const CatalogFacts facts = catalogFacts(facade, db);
    // This page number is also the table's object id: it is stored as Id in the catalog row and as
    // ObjectId in the permission rows.
    const uint32_t definitionPage = change.allocatePage();
    const uint32_t mapPage = change.newUsageMapPage(2);

    TableDefImage image;
    image.ownedMap = rowPointer(mapPage, 0);
    image.freeMap = rowPointer(mapPage, 1);
    // Further maps (memo and OLE columns) go on the same page while it has room.
    uint16_t nextMapRow = 2;
    // Rows 0 and 1 of the map page are the table's own maps, so the first memo or OLE column gets
    // rows 2 and 3 and nextMapRow becomes 4; the next column gets 4 and 5.
    addColumns(image, statement.table, statement.columns, databaseSortOrder(db), [&] {
        DataPageEditor editor(change.writer().modify(mapPage), change.writer().pageSize(), mapPage,
                              change.writer().path());
        // Both rows must fit or neither is added, so a column's pair is not split between pages.
        // When the shared page is full, the column gets rows 0 and 1 of a fresh page, and
        // nextMapRow keeps its value because the shared page has not changed.
        if (!editor.canAdd(2 * kUsageMapRowSize) || nextMapRow + 2 > kMaxRowsPerPage) {
            const uint32_t page = change.newUsageMapPage(2);
            return LongValueMaps{rowPointer(page, 0), rowPointer(page, 1)};
        }
        const Bytes emptyMap(kUsageMapRowSize, 0);
        const uint16_t owned = editor.add(emptyMap);
        const uint16_t free = editor.add(emptyMap);
        nextMapRow = static_cast<uint16_t>(free + 1);
        return LongValueMaps{rowPointer(mapPage, static_cast<uint8_t>(owned)),
                             rowPointer(mapPage, static_cast<uint8_t>(free))};
    });
    if (!indexPlans.empty()) {
        // The new table as the index code sees it: its columns, no rows yet.
        TableDef table;
        table.name = statement.table;
        table.definitionPage = definitionPage;
        // Built from the image because the table has no catalog entry yet from which its
        // definition could be looked up.
        for (const auto& c : image.columns) {
            ColumnDef column;
            column.name = decodeTdefName(c.nameBytes);
            column.type = static_cast<ColumnType>(c.type);
            column.number = c.number;
            column.size = c.length;
            column.fixed = (c.flags & tdef::kColumnFixed) != 0;
            column.compressedUnicode = (c.extFlags & tdef::kColumnCompressedUnicode) != 0;
            // The misc field has two meanings. For Numeric, the low byte is the precision and the
            // high byte the scale: 0x0412 gives precision 18 and scale 4. For other types the
            // whole value is the sort order, with its version in the high byte of miscExt.
            if (column.type == ColumnType::Numeric) {
                column.precision = static_cast<uint8_t>(c.misc & 0xFF);
                column.scale = static_cast<uint8_t>(c.misc >> 8);
            } else {
                column.sortOrder = c.misc;
                column.sortOrderVersion = static_cast<uint16_t>(c.miscExt >> 8);
            }
            table.columns.push_back(column);
        }
        // Indexes are added to the image, so this loop has to finish before the image is written.
        for (const auto& plan : indexPlans)
            makeIndex(change, image, table, definitionPage, plan, {});
    }
    change.writeDefinition(image, {definitionPage});

    // The catalog row, then the permission rows, through the row writer.
    const TableDef& objects = db.definition(kCatalogTable).def;
    // Taken once so that DateCreate and DateUpdate are identical in a new row.
    const DateTime created = now();
    const std::vector<std::string> required = requiredNames(statement.columns);
    facade.insertRow(kCatalogTable, {{columnOf(objects, "Id"), int64_t(definitionPage)},
                                     {columnOf(objects, "ParentId"), facts.tablesContainer},
                                     {columnOf(objects, "Name"), statement.table},
                                     {columnOf(objects, "Type"), int64_t(f::kObjectTypeTable)},
                                     {columnOf(objects, "DateCreate"), created},
                                     {columnOf(objects, "DateUpdate"), created},
                                     {columnOf(objects, "Owner"), facts.owner},
                                     {columnOf(objects, "Flags"), int64_t(0)},
                                     {columnOf(objects, "LvProp"), required.empty() ? Value(Null{})
                                                                                    : Value(withRequiredColumns({}, required))}});
    const TableDef& aces = db.definition(kPermissionTable).def;
    // Each inheritable right on the container becomes a plain row on the new table, itself not
    // inheritable. With no such rows on the container, the table gets none.
    for (const auto& [sid, rights] : facts.containerAces)
        facade.insertRow(kPermissionTable, {{columnOf(aces, "ObjectId"), int64_t(definitionPage)},
                                            {columnOf(aces, "SID"), sid},
                                            {columnOf(aces, "ACM"), rights},
                                            {columnOf(aces, "FInheritable"), false}});
    change.commit();
}

void dropTable(Database& facade, const sql::DropTable& statement)
{
    Database::Impl& db = facade.impl();
    SchemaChange change(db);
    const CatalogEntry* entry = db.catalog.findTable(statement.table);
    if (!entry)
        throw SchemaError("Table '" + statement.table + "' does not exist in '" + db.pager->path() + "'");
    if (entry->system)
        throw SchemaError("Table '" + entry->name + "' is a system table and cannot be dropped");
    const std::string tableName = entry->name;
    const uint32_t first = entry->definitionPage;
    const int64_t objectId = entry->id;

    // A table in a relationship stays (Jet refuses as well).
    if (db.catalog.findTable(kRelationshipTable)) {
        const TableDef& rel = db.definition(kRelationshipTable).def;
        const auto a = rel.findColumn("szObject"), b = rel.findColumn("szReferencedObject");
        bool related = false;
        facade.scan(kRelationshipTable, [&](RowId, const Row& row) {
            for (const auto& at : {a, b}) {
                const auto* n = at ? std::get_if<std::string>(&row[*at]) : nullptr;
                if (n && namesEqual(*n, tableName))
                    related = true;
            }
            return !related;
        });
        if (related)
            throw SchemaError("Cannot delete table '" + tableName + "': it takes part in one or more relationships");
    }

    std::vector<RowId> catalogRows, aceRows;
    {
        const TableDef& objects = db.definition(kCatalogTable).def;
        const size_t id = columnOf(objects, "Id"), type = columnOf(objects, "Type");
        facade.scan(kCatalogTable, [&](RowId at, const Row& row) {
            if (integerOf(row[id]) == objectId && (integerOf(row[type]) & f::kObjectTypeMask) == f::kObjectTypeTable)
                catalogRows.push_back(at);
            return true;
        });
        const TableDef& aces = db.definition(kPermissionTable).def;
        const size_t ace = columnOf(aces, "ObjectId");
        facade.scan(kPermissionTable, [&](RowId at, const Row& row) {
            if (integerOf(row[ace]) == objectId)
                aceRows.push_back(at);
            return true;
        });
    }
    if (catalogRows.size() != 1)
        throw CorruptError("'" + db.pager->path() + "': table '" + tableName + "' has "
                           + std::to_string(catalogRows.size()) + " catalog rows");

    // Every page the table owns goes back to the free-page map: its
    // definition, data, long-value and index pages, the bitmap pages of its
    // reference maps, and usage-map pages its maps were alone on.
    std::vector<uint32_t> pages;
    const TableDefImage image = change.readDefinition(first, pages);
    std::vector<uint32_t> mapPointers = {image.ownedMap, image.freeMap};
    for (const auto& m : image.columnUsageMaps) {
        mapPointers.push_back(m.ownedMap);
        mapPointers.push_back(m.freeMap);
    }
    for (const auto& r : image.realIndexes)
        mapPointers.push_back(r.usageMap);
    std::set<uint32_t> owned(pages.begin(), pages.end());
    std::vector<uint32_t> bitmapPages;
    const std::vector<size_t> ownedMaps = [&] {
        std::vector<size_t> which = {0};
        for (size_t i = 0; i < image.columnUsageMaps.size(); ++i)
            which.push_back(2 + 2 * i);
        for (size_t i = 0; i < image.realIndexes.size(); ++i)
            which.push_back(2 + 2 * image.columnUsageMaps.size() + i);
        return which;
    }();
    for (size_t i = 0; i < mapPointers.size(); ++i) {
        const auto named = change.mapPages(mapPointers[i], "a usage map of table " + tableName, bitmapPages);
        if (std::find(ownedMaps.begin(), ownedMaps.end(), i) != ownedMaps.end())
            owned.insert(named.begin(), named.end());
    }
    for (const auto& r : image.realIndexes) {
        if (r.firstPage != 0)
            owned.insert(r.firstPage);
    }
    owned.insert(bitmapPages.begin(), bitmapPages.end());

    // Catalog rows first (they are written through the row writer, which reads the pages afresh).
    facade.deleteRow(kCatalogTable, catalogRows.front());
    for (const RowId& at : aceRows)
        facade.deleteRow(kPermissionTable, at);
    std::vector<uint32_t> uniquePointers = mapPointers;
    std::sort(uniquePointers.begin(), uniquePointers.end());
    uniquePointers.erase(std::unique(uniquePointers.begin(), uniquePointers.end()), uniquePointers.end());
    for (uint32_t pointer : uniquePointers)
        change.removeMapRow(pointer);
    for (uint32_t page : owned) {
        if (page > rowPointerPage(kFreePageMap) && page < change.writer().pageCount())
            change.freePage(page);
    }
    change.commit();
}

void createIndex(Database& facade, const sql::CreateIndex& statement)
{
    Database::Impl& db = facade.impl();
    SchemaChange change(db);
    const CatalogEntry* entry = db.catalog.findTable(statement.table);
    if (!entry)
        throw SchemaError("Table '" + statement.table + "' does not exist in '" + db.pager->path() + "'");
    if (entry->system)
        throw SchemaError("Table '" + entry->name + "' is a system table; its indexes cannot be changed");
    const uint32_t first = entry->definitionPage;
    const TableDef table = db.definition(entry->name).def;
    for (const auto& index : table.indexes) {
        if (namesEqual(index.name, statement.name))
            throw AlreadyExistsError("Index '" + statement.name + "' already exists on table '" + table.name + "'");
    }
    std::vector<std::pair<RowId, Row>> rows;
    facade.scan(table.name, [&](RowId id, const Row& row) {
        rows.emplace_back(id, row);
        return true;
    });

    std::vector<uint32_t> pages;
    TableDefImage image = change.readDefinition(first, pages);
    IndexPlan plan;
    plan.name = statement.name;
    plan.primary = statement.primary;
    plan.unique = statement.unique;
    for (const auto& c : statement.columns)
        plan.columns.emplace_back(c.name, c.ascending);
    makeIndex(change, image, table, first, plan, rows);
    change.writeDefinition(image, pages);
    change.commit();
}

} // namespace jet
