// Schema statements as atomic changes (see ddl.h); the indexes they make in
// ddl_index.cpp, the statement's change in schema_change.h.
#include "jet/sql/ddl.h"

#include "jet/db/database_impl.h"
#include "jet/sql/ddl_index.h"
#include "jet/sql/schema_change.h"
#include "jet/schema/table_properties.h"
#include "jet/base/text.h"

#include <optional>
#include <set>

namespace jet {
namespace {

using namespace ddl;

// What a new table's catalog and permission rows need from the catalog.
struct CatalogFacts {
    // Serves as ParentId of the new catalog row and as the key by which the permission rows are
    // picked.
    int64_t tablesContainer = 0;
    Value owner = Null{};
    std::vector<std::pair<Bytes, int64_t>> containerAces;   // SID, rights
};

// The two scans depend on each other: the first finds the id of the container, the second collects
// the permission rows of that id. It only reads, so createTable can call it before it allocates
// pages.
CatalogFacts catalogFacts(Database& facade, Database::Impl& db)
{
    CatalogFacts facts;
    const TableDef& objects = db.definition(kCatalogTable).def;
    const size_t id = columnOf(objects, "Id"), name = columnOf(objects, "Name"), type = columnOf(objects, "Type"),
                 owner = columnOf(objects, "Owner");
    bool found = false;
    Value containerOwner = Null{};
    facade.scan(kCatalogTable, [&](RowId, const Row& row) {
        // A row without a text name cannot match. Returning true keeps the scan going.
        const auto* n = std::get_if<std::string>(&row[name]);
        if (!n)
            return true;
        // The type is compared as well as the name, so another kind of object called the same is
        // not taken for the container.
        if (*n == kTablesContainer && integerOf(row[type]) == kObjectTypeContainer) {
            facts.tablesContainer = integerOf(row[id]);
            containerOwner = row[owner];
            found = true;
        } else if (*n == kDatabaseObject) {
            facts.owner = row[owner];
        }
        return true;
    });
    if (!found)
        throw CorruptError("'" + db.pager->path() + "': the catalog has no \"Tables\" container");
    // The container's owner stands in when the database object has no row or no owner. This waits
    // for the end of the scan because the two rows may come in either order.
    if (isNull(facts.owner))
        facts.owner = containerOwner;

    const TableDef& aces = db.definition(kPermissionTable).def;
    const size_t objectId = columnOf(aces, "ObjectId"), sid = columnOf(aces, "SID"), acm = columnOf(aces, "ACM"),
                 inheritable = columnOf(aces, "FInheritable");
    facade.scan(kPermissionTable, [&](RowId, const Row& row) {
        // The alternative is tested before std::get, which would throw on a null flag. Such a row
        // counts as not inheritable.
        if (integerOf(row[objectId]) != facts.tablesContainer || !std::holds_alternative<bool>(row[inheritable])
            || !std::get<bool>(row[inheritable]))
            return true;
        const auto* bytes = std::get_if<Bytes>(&row[sid]);
        const int64_t rights = integerOf(row[acm]);
        if (bytes && rights != kCreatorTemplateAcm)
            facts.containerAces.emplace_back(*bytes, rights);
        return true;
    });
    return facts;
}

// An empty result tells the callers to leave LvProp alone (ALTER TABLE) or null (CREATE TABLE).
std::vector<std::string> requiredNames(const std::vector<sql::ColumnSpec>& columns)
{
    std::vector<std::string> names;
    for (const auto& c : columns) {
        if (c.notNull)
            names.push_back(c.name);
    }
    return names;
}

// The catalog entry of the user table a schema statement changes; a missing
// table, or a system table ("Table 'X'" + systemRefusal), is a SchemaError.
const CatalogEntry& userTableToChange(const Database::Impl& db, const std::string& name,
                                      const std::string& systemRefusal)
{
    // Callers copy the name, page and id they need out of the entry before they write, and do not
    // use the reference after that.
    const CatalogEntry* entry = db.catalog.findTable(name);
    if (!entry)
        throw NotFoundError("Table '" + name + "' does not exist in '" + db.pager->path() + "'");
    if (entry->system)
        throw SchemaError("Table '" + entry->name + "'" + systemRefusal);
    return *entry;
}

// True when a table, query or linked table of this name exists.
bool objectNameTaken(const Database::Impl& db, const std::string& name)
{
    // The type is masked before the comparison, so flag bits stored beside it do not hide a match.
    // Queries count too, as a table may not share a name with one.
    return std::any_of(db.catalog.entries.begin(), db.catalog.entries.end(), [&](const CatalogEntry& e) {
        const int type = e.type & f::kObjectTypeMask;
        return namesEqual(e.name, name)
               && (type == f::kObjectTypeTable || type == f::kObjectTypeLinkedTable || type == f::kObjectTypeLinkedOdbc
                   || type == kObjectTypeQuery);
    });
}

} // namespace

// The change is opened before anything is looked up and commit is the last call, so an exception
// on the way leaves the statement uncommitted.
void alterTableAdd(Database& database, const sql::AlterTableAdd& statement)
{
    Database::Impl& db = implOf(database);
    SchemaChange change(db);
    const CatalogEntry* entry = &userTableToChange(db, statement.table, " is a system table; its columns cannot be changed");
    const std::string tableName = entry->name;
    const uint32_t first = entry->definitionPage;

    // The catalog row records the change (DateUpdate, as Access does) and
    // NOT NULL columns as Required properties.
    const std::vector<std::string> required = requiredNames(statement.columns);
    // Read before the definition is rewritten: the row id is needed for the update at the end, and
    // the values hold the old properties blob that new entries are added to.
    const auto [catalogRow, catalogValues] = tableCatalogRow(database, db, first);
    const TableDef& objects = db.definition(kCatalogTable).def;
    const size_t propertiesColumn = columnOf(objects, "LvProp"), updatedColumn = columnOf(objects, "DateUpdate");

    // Filled by readDefinition with the pages the definition occupies, then handed to
    // writeDefinition so that it is stored over the same pages.
    std::vector<uint32_t> pages;
    TableDefImage image = change.readDefinition(first, pages);
    // Each memo or OLE column gets its two maps on a usage-map page of its own.
    addColumns(image, tableName, statement.columns, databaseSortOrder(db), [&] {
        // The page is made with two map rows: row 0 becomes the owned-pages map and row 1 the
        // free-space map.
        const uint32_t page = change.newUsageMapPage(2);
        return LongValueMaps{makeRowPointer(page, 0), makeRowPointer(page, 1)};
    });
    change.writeDefinition(image, pages);
    // DateUpdate is always set. LvProp joins the list only when a new column is NOT NULL, so
    // otherwise the existing blob stays untouched.
    std::vector<ColumnValue> catalogChanges = {{updatedColumn, now()}};
    if (!required.empty()) {
        // A null LvProp gives a null pointer here, and withRequiredColumns then starts from an
        // empty blob.
        const Bytes* existing = std::get_if<Bytes>(&catalogValues[propertiesColumn]);
        catalogChanges.emplace_back(propertiesColumn, withRequiredColumns(existing ? *existing : Bytes{}, required));
    }
    database.updateRow(kCatalogTable, catalogRow, catalogChanges);
    change.commit();
}

// Works from the inside out: pages and maps, columns, indexes, the definition page, then the
// catalog and permission rows. The name check, index plans and catalog facts come before the first
// allocation.
void createTable(Database& facade, const sql::CreateTable& statement)
{
    Database::Impl& db = implOf(facade);
    SchemaChange change(db);
    if (objectNameTaken(db, statement.table))
        throw AlreadyExistsError("Table '" + statement.table + "' already exists");
    // Planned this early because a second primary key throws here.
    const std::vector<IndexPlan> indexPlans = constraintIndexes(statement);

    const CatalogFacts facts = catalogFacts(facade, db);
    // This page number is also the table's catalog Id and the ObjectId of its permission rows.
    const uint32_t definitionPage = change.allocatePage();
    const uint32_t mapPage = change.newUsageMapPage(2);

    TableDefImage image;
    image.ownedMap = makeRowPointer(mapPage, 0);
    image.freeMap = makeRowPointer(mapPage, 1);
    // Further maps (memo and OLE columns) go on the same page while it has room.
    uint16_t nextMapRow = 2;
    // The callback runs for each column that needs long-value maps, and may change mapPage again
    // each time.
    addColumns(image, statement.table, statement.columns, databaseSortOrder(db), [&] {
        DataPageEditor editor(change.writer().modify(mapPage), change.writer().pageSize(), mapPage,
                              change.writer().path());
        // Room is checked for both rows at once, so a pair is never split between pages. The row
        // limit matters as well as the space, because a row pointer has only a byte for the row.
        if (!editor.canAdd(2 * kUsageMapRowSize) || nextMapRow + 2 > kMaxRowsPerPage) {
            // This page serves one column only. mapPage is tried again for the next one.
            const uint32_t page = change.newUsageMapPage(2);
            return LongValueMaps{makeRowPointer(page, 0), makeRowPointer(page, 1)};
        }
        const Bytes emptyMap(kUsageMapRowSize, 0);
        // On a page with rows 0 and 1 taken, the first pair becomes rows 2 and 3, and nextMapRow
        // moves to 4.
        const uint16_t owned = editor.add(emptyMap);
        const uint16_t free = editor.add(emptyMap);
        nextMapRow = static_cast<uint16_t>(free + 1);
        return LongValueMaps{makeRowPointer(mapPage, static_cast<uint8_t>(owned)),
                             makeRowPointer(mapPage, static_cast<uint8_t>(free))};
    });
    if (!indexPlans.empty()) {
        // The new table as the index code sees it: its columns, no rows yet.
        TableDef table;
        // No catalog row exists yet from which a definition could be looked up, so the index code
        // gets one put together from the image.
        table.name = statement.table;
        table.definitionPage = definitionPage;
        for (const auto& c : image.columns)
            table.columns.push_back(columnDefOf(c));
        // With no rows to enter, each index is just its empty root page. makeIndex adds the index
        // to the image, so the loop must run before writeDefinition.
        for (const auto& plan : indexPlans)
            makeIndex(change, image, table, definitionPage, plan, {});
    }
    change.writeDefinition(image, {definitionPage});

    // The catalog row, then the permission rows, through the row writer.
    const TableDef& objects = db.definition(kCatalogTable).def;
    // Taken once, so DateCreate and DateUpdate are equal.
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
    // The rights are copied from the container's rows, but FInheritable is false: the new rows
    // apply to this table alone.
    for (const auto& [sid, rights] : facts.containerAces)
        facade.insertRow(kPermissionTable, {{columnOf(aces, "ObjectId"), int64_t(definitionPage)},
                                            {columnOf(aces, "SID"), sid},
                                            {columnOf(aces, "ACM"), rights},
                                            {columnOf(aces, "FInheritable"), false}});
    change.commit();
}

// Runs in three stages: refuse, collect, delete. All row ids, maps and page numbers are gathered
// before the first row goes, because the deletions remove the very records they are read from.
void dropTable(Database& facade, const sql::DropTable& statement)
{
    Database::Impl& db = implOf(facade);
    SchemaChange change(db);
    const CatalogEntry* entry = &userTableToChange(db, statement.table, " is a system table and cannot be dropped");
    const std::string tableName = entry->name;
    const uint32_t first = entry->definitionPage;
    const int64_t objectId = entry->id;

    // A table in a relationship stays (Jet refuses as well).
    if (db.catalog.findTable(kRelationshipTable)) {
        // The relationships table is optional here. Without it there is nothing to check and the
        // drop goes on.
        const TableDef& rel = db.definition(kRelationshipTable).def;
        const auto a = rel.findColumn("szObject"), b = rel.findColumn("szReferencedObject");
        bool related = false;
        facade.scan(kRelationshipTable, [&](RowId, const Row& row) {
            // The table may stand on either side of a relationship. A column that was not found is
            // passed over.
            for (const auto& at : {a, b}) {
                const auto* n = at ? std::get_if<std::string>(&row[*at]) : nullptr;
                if (n && namesEqual(*n, tableName))
                    related = true;
            }
            // Returning false ends the scan at the first match.
            return !related;
        });
        if (related)
            throw SchemaError("Cannot delete table '" + tableName + "': it takes part in one or more relationships");
    }

    // The ids are only collected during the scans and deleted later, so no scan runs over rows
    // that are being removed.
    std::vector<RowId> catalogRows, aceRows;
    {
        const TableDef& objects = db.definition(kCatalogTable).def;
        const size_t id = columnOf(objects, "Id"), type = columnOf(objects, "Type");
        facade.scan(kCatalogTable, [&](RowId at, const Row& row) {
            // The type is compared along with the id, so that only a table's row is taken.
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
    // None or several would mean that the id does not identify the table, so the drop stops while
    // nothing has been changed.
    if (catalogRows.size() != 1)
        throw CorruptError("'" + db.pager->path() + "': table '" + tableName + "' has "
                           + std::to_string(catalogRows.size()) + " catalog rows");

    // Every page the table owns goes back to the free-page map: its
    // definition, data, long-value and index pages, the bitmap pages of its
    // reference maps, and usage-map pages its maps were alone on.
    std::vector<uint32_t> pages;
    const TableDefImage image = change.readDefinition(first, pages);
    // The order is fixed: the table's owned and free maps, then an owned and free pair per
    // long-value column, then one map per real index. ownedMaps below computes positions in this
    // list, so the two must change together.
    std::vector<uint32_t> mapPointers = {image.ownedMap, image.freeMap};
    for (const auto& m : image.columnUsageMaps) {
        mapPointers.push_back(m.ownedMap);
        mapPointers.push_back(m.freeMap);
    }
    for (const auto& r : image.realIndexes)
        mapPointers.push_back(r.usageMap);
    // A set, because the same page can be reached in several ways, for instance through an index's
    // map and its firstPage, and must be freed once.
    std::set<uint32_t> owned(pages.begin(), pages.end());
    std::vector<uint32_t> bitmapPages;
    // Positions of the maps whose pages belong to the table. With one memo column and two real
    // indexes the list has six entries, and 0, 2, 4 and 5 are chosen.
    const std::vector<size_t> ownedMaps = [&] {
        std::vector<size_t> which = {0};
        for (size_t i = 0; i < image.columnUsageMaps.size(); ++i)
            which.push_back(2 + 2 * i);
        for (size_t i = 0; i < image.realIndexes.size(); ++i)
            which.push_back(2 + 2 * image.columnUsageMaps.size() + i);
        return which;
    }();
    for (size_t i = 0; i < mapPointers.size(); ++i) {
        // Free-space maps are read too, since their own bitmap pages must be collected, but the
        // pages they name are not added to owned.
        const auto named = change.mapPages(mapPointers[i], "a usage map of table " + tableName, bitmapPages);
        if (std::find(ownedMaps.begin(), ownedMaps.end(), i) != ownedMaps.end())
            owned.insert(named.begin(), named.end());
    }
    // The root is added even if the index's map does not name it. A firstPage of 0 stands for no
    // page.
    for (const auto& r : image.realIndexes) {
        if (r.firstPage != 0)
            owned.insert(r.firstPage);
    }
    owned.insert(bitmapPages.begin(), bitmapPages.end());

    // Catalog rows first (they are written through the row writer, which reads the pages afresh).
    facade.deleteRow(kCatalogTable, catalogRows.front());
    for (const RowId& at : aceRows)
        facade.deleteRow(kPermissionTable, at);
    // Structures may share a map row, and removing the same row twice must be avoided, so each
    // pointer is kept once.
    std::vector<uint32_t> uniquePointers = mapPointers;
    std::sort(uniquePointers.begin(), uniquePointers.end());
    uniquePointers.erase(std::unique(uniquePointers.begin(), uniquePointers.end()), uniquePointers.end());
    // Only now, after mapPages has read them, can the map rows go.
    for (uint32_t pointer : uniquePointers)
        change.removeMapRow(pointer);
    for (uint32_t page : owned) {
        // Page numbers up to and including the free-page map's page are left alone, as are numbers
        // beyond the end of the file, whatever the maps say.
        if (page > splitRowPointer(f::kFreePageMapPointer).page && page < change.writer().pageCount())
            change.freePage(page);
    }
    change.commit();
}

// Everything the index is built from is read first: the definition, the rows and the catalog row
// id. Then the tree is built, the definition is stored and DateUpdate is set.
void createIndex(Database& facade, const sql::CreateIndex& statement)
{
    Database::Impl& db = implOf(facade);
    SchemaChange change(db);
    const CatalogEntry* entry = &userTableToChange(db, statement.table, " is a system table; its indexes cannot be changed");
    const uint32_t first = entry->definitionPage;
    // A copy, not a reference, so that it stays as it was while the statement changes the
    // definition.
    const TableDef table = db.definition(entry->name).def;
    for (const auto& index : table.indexes) {
        if (namesEqual(index.name, statement.name))
            throw AlreadyExistsError("Index '" + statement.name + "' already exists on table '" + table.name + "'");
    }
    // All rows are held in memory, so the scan is over before makeIndex writes its first page.
    // Memory use grows with the table.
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
    const auto catalogRow = tableCatalogRow(facade, db, first).first;
    // Adds the index to the image and throws on duplicate keys. The definition is stored only
    // after it returns.
    makeIndex(change, image, table, first, plan, rows);
    change.writeDefinition(image, pages);
    facade.updateRow(kCatalogTable, catalogRow, {{columnOf(db.definition(kCatalogTable).def, "DateUpdate"), now()}});
    change.commit();
}

} // namespace jet
