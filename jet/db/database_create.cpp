// Database::create: a new, empty Jet 4 database, built page by page as the
// Jet engine lays one out (checked against an empty database Jet made through
// its own catalog interface, and one Access made):
//
//   page 0      the database header (format/header.h)
//   page 1      the database's free-page map (row 0) and an empty second map
//   pages 2-5   definitions of MSysObjects, MSysACEs, MSysQueries, MSysRelationships
//   page 6      their usage maps: per table the owned-pages and free-space
//               maps, two per memo or OLE column, one per index
//   pages 7-13  the (empty) root leaf pages of their indexes
//
// The catalog and permission rows then go in through the row writer, which
// takes data pages for them and keeps every index, as for any other row.
//
// The header page is made by format/header.h, the usage-map rows by
// format/usage_map.h.
#include "jet/database.h"
#include "jet/base/calendar.h"
#include "jet/base/coding.h"

#include "jet/format/data_page_writer.h"
#include "jet/db/database_impl.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/format/header.h"
#include "jet/format/index_page.h"
#include "jet/storage/file_io.h"
#include "jet/storage/page_writer.h"
#include "jet/schema/system_tables.h"
#include "jet/format/table_def.h"
#include "jet/format/usage_map.h"

#include <cmath>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace jet {
namespace {

namespace f = format;

constexpr uint32_t kPageSize = f::kJet4PageSize;
constexpr uint32_t kFreeMapPage = splitRowPointer(f::kFreePageMapPointer).page;
constexpr uint32_t kUsageMapPage = 6;
constexpr uint32_t kFirstIndexPage = 7;
constexpr uint16_t kCodePage = 1252;
constexpr uint16_t kGeneralSortOrder = 1033;
constexpr uint16_t kSortOrderInColumn = 1033;
constexpr uint8_t kLogicalCascadeDefault = 0x04;

double nowAsDays() { return accessDaysOfSecondsInOneDivision(localClockSeconds()); }

struct Layout {
    std::vector<std::vector<uint8_t>> pages;
    std::vector<Bytes> usageMaps;   // rows of page 6, in order
    uint32_t nextIndexPage = kFirstIndexPage;

    uint32_t addMap(const Bytes& row)
    {
        usageMaps.push_back(row);
        return makeRowPointer(kUsageMapPage, static_cast<uint8_t>(usageMaps.size() - 1));
    }
};

TableDefImage systemDefinition(const systables::Table& table, Layout& layout)
{
    TableDefImage image;
    image.tableType = tdef::kSystemTable;
    image.ownedMap = layout.addMap(newUsageMapRow(0));
    image.freeMap = layout.addMap(newUsageMapRow(0));
    uint16_t maxNumber = 0, varSlots = 0;
    std::vector<uint16_t> longValueColumns;
    for (const auto& c : table.columns) {
        TdefColumn block;
        block.type = static_cast<uint8_t>(c.type);
        block.number = c.number;
        block.varIndex = c.varIndex;
        block.misc = kSortOrderInColumn;
        block.flags = c.flags;
        block.fixedOffset = c.fixedOffset;
        block.length = c.length;
        block.nameBytes = encodeTdefName(c.name);
        image.columns.push_back(block);
        maxNumber = std::max<uint16_t>(maxNumber, static_cast<uint16_t>(c.number + 1));
        if (!(c.flags & tdef::kColumnFixed))
            ++varSlots;
        if (c.type == ColumnType::Memo || c.type == ColumnType::Ole)
            longValueColumns.push_back(c.number);
    }
    image.maxColumns = maxNumber;
    image.variableSlots = varSlots;
    // Long-value maps by column number; listed in stored column order.
    std::sort(longValueColumns.begin(), longValueColumns.end());
    std::vector<std::pair<uint16_t, TdefColumnUsageMaps>> maps;
    for (uint16_t number : longValueColumns) {
        TdefColumnUsageMaps m;
        m.columnNumber = number;
        m.ownedMap = layout.addMap(newUsageMapRow(0));
        m.freeMap = layout.addMap(newUsageMapRow(0));
        maps.emplace_back(number, m);
    }
    for (const auto& c : table.columns) {
        for (const auto& [number, m] : maps) {
            if (number == c.number)
                image.columnUsageMaps.push_back(m);
        }
    }
    for (const auto& index : table.indexes) {
        TdefRealIndex real;
        for (size_t i = 0; i < index.columns.size(); ++i) {
            real.columns[i].number = index.columns[i];
            real.columns[i].order = tdef::kIndexAscending;
        }
        real.firstPage = layout.nextIndexPage++;
        real.usageMap = layout.addMap(newUsageMapRow(real.firstPage));
        real.flags = index.realFlags;
        image.realIndexes.push_back(real);

        IndexPage root;
        root.number = real.firstPage;
        root.leaf = true;
        root.tablePage = table.definitionPage;
        layout.pages[real.firstPage] = buildIndexPage(root, kPageSize);
    }
    for (uint16_t position : table.logicalOrder) {
        const auto& index = table.indexes[position];
        TdefLogicalIndex logical;
        logical.number = index.logicalNumber;
        logical.realNumber = position;
        logical.cascadeUpdates = kLogicalCascadeDefault;
        logical.cascadeDeletes = kLogicalCascadeDefault;
        logical.indexType = index.primary ? tdef::kIndexTypePrimary : 0;
        logical.nameBytes = encodeTdefName(index.name);
        image.logicalIndexes.push_back(logical);
    }
    return image;
}

std::vector<std::vector<uint8_t>> emptyDatabasePages(double created)
{
    Layout layout;
    const auto& tables = systables::tables();
    size_t indexCount = 0;
    for (const auto& t : tables)
        indexCount += t.indexes.size();
    const uint32_t pageCount = kFirstIndexPage + static_cast<uint32_t>(indexCount);
    layout.pages.assign(pageCount, std::vector<uint8_t>(kPageSize, 0));
    layout.pages[0] = newHeaderPage(kPageSize, created, kCodePage, kGeneralSortOrder);

    for (const auto& t : tables) {
        const TableDefImage image = systemDefinition(t, layout);
        const auto images = tdefPageImages(image.serialise(), {t.definitionPage});
        layout.pages[t.definitionPage] = images.front();
    }

    // The usage maps of the system tables, and the database's free-page map:
    // every page from the end of the file on is free.
    uint8_t* maps = layout.pages[kUsageMapPage].data();
    DataPageEditor::initialise(maps, kPageSize, 0);
    DataPageEditor mapEditor(maps, kPageSize, kUsageMapPage, "new database");
    for (const auto& row : layout.usageMaps)
        mapEditor.add(row);

    uint8_t* freeMap = layout.pages[kFreeMapPage].data();
    DataPageEditor::initialise(freeMap, kPageSize, kFreeMapPage);
    DataPageEditor freeEditor(freeMap, kPageSize, kFreeMapPage, "new database");
    Bytes free = newUsageMapRow();
    uint8_t* freeBits = free.data() + f::kUsageMapInlineBitmapOffset;
    for (uint32_t p = pageCount; p < (f::kUsageMapRowSize - f::kUsageMapInlineBitmapOffset) * 8; ++p)
        setUsageBit(freeBits, p, true);
    freeEditor.add(free);
    freeEditor.add(newUsageMapRow(0));
    return layout.pages;
}

// Writes the pages into a file made for them (O_EXCL: never one that
// existed before). A failure names the reason and removes the part written,
// so a full disk leaves no half database behind.
void writeNewFile(const std::string& path, const std::vector<std::vector<uint8_t>>& pages)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            throw IoError("'" + path + "' exists already; a new database needs a new file");
        throw IoError("cannot create the new database '" + path + "': " + std::strerror(errno));
    }
    int failure = 0;
    for (const auto& page : pages) {
        size_t done = 0;
        while (failure == 0 && done < page.size()) {
            const ssize_t put = ::write(fd, page.data() + done, page.size() - done);
            if (put < 0 && errno != EINTR)
                failure = errno;
            else if (put > 0)
                done += static_cast<size_t>(put);
        }
    }
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(path.c_str());
        throw IoError("cannot write the new database '" + path + "': " + std::strerror(failure));
    }
}

} // namespace

std::unique_ptr<Database> Database::create(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::exists(path, error))
        throw IoError("'" + path + "' exists already; a new database needs a new file");
    const double created = nowAsDays();
    // A journal that lies there already is not ours to remove on failure.
    const bool journalExisted = std::filesystem::exists(path + "-journal", error);
    writeNewFile(path, emptyDatabasePages(created));
    try {
        // One durable change (it is one of a kind: its cost does not matter).
        OpenOptions options;
        options.durable = true;
        auto db = Database::open(path, options);
        Impl& impl = db->impl();
        // The catalog is still empty: the two tables the rows go into are
        // known by their fixed definition pages until it holds them.
        for (const auto& t : systables::tables()) {
            CatalogEntry entry;
            entry.name = t.name;
            entry.id = static_cast<int32_t>(t.definitionPage);
            entry.type = systables::kTypeTable;
            entry.flags = static_cast<uint32_t>(systables::kSystemObjectFlags);
            entry.definitionPage = t.definitionPage;
            entry.system = true;
            impl.catalog.entries.push_back(entry);
        }
        impl.catalog.indexTables();
        PageWriter& writer = impl.pageWriter();
        writer.beginStatement();
        const TableDef& objects = db->table("MSysObjects");
        const auto col = [](const TableDef& t, const char* name) {
            const auto at = t.findColumn(name);
            if (!at)
                throw UsageError(std::string("system table without column ") + name);
            return *at;
        };
        const DateTime when{created};
        for (const auto& row : systables::catalogRows())
            db->insertRow("MSysObjects", {{col(objects, "Id"), row.id},
                                          {col(objects, "ParentId"), row.parent},
                                          {col(objects, "Name"), std::string(row.name)},
                                          {col(objects, "Type"), int64_t(row.type)},
                                          {col(objects, "DateCreate"), when},
                                          {col(objects, "DateUpdate"), when},
                                          {col(objects, "Owner"), row.owner},
                                          {col(objects, "Flags"), systables::kSystemObjectFlags}});
        const TableDef& aces = db->table("MSysACEs");
        for (const auto& row : systables::aceRows())
            db->insertRow("MSysACEs", {{col(aces, "ObjectId"), row.objectId},
                                       {col(aces, "SID"), row.sid},
                                       {col(aces, "ACM"), row.rights},
                                       {col(aces, "FInheritable"), row.inheritable}});
        writer.commit();
        impl.reloadSchema();
        // The commit synced the file; its name, in the directory, too.
        syncDirectoryOf(path);
        // What the caller writes next is as in a database opened with the
        // default options.
        impl.options.durable = false;
        writer.setDurable(false);
        return db;
    } catch (...) {
        std::filesystem::remove(path, error);
        if (!journalExisted)
            std::filesystem::remove(path + "-journal", error);
        throw;
    }
}

} // namespace jet
