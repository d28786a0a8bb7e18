// Database::create: a new, empty Jet 4 database, built page by page as the
// Jet engine lays one out (checked against an empty database Jet made through
// its own catalog interface, and one Access made):
//
//   page 0      the database header (below)
//   page 1      the database's free-page map (row 0) and an empty second map
//   pages 2-5   definitions of MSysObjects, MSysACEs, MSysQueries, MSysRelationships
//   page 6      their usage maps: per table the owned-pages and free-space
//               maps, two per memo or OLE column, one per index
//   pages 7-13  the (empty) root leaf pages of their indexes
//
// The catalog and permission rows then go in through the row writer, which
// takes data pages for them and keeps every index, as for any other row.
//
// Header (page 0): 00 01 00 00, "Standard Jet DB", the version byte 1 at
// 0x14; 128 bytes from 0x18 masked with RC4 (key 0x6b39dac7) that hold, once
// unmasked, a constant run at 0x18, the code page at 0x3C, no encoding key,
// the empty password (40 bytes of the creation-date mask, see header.cpp),
// the sort order at 0x6E and the creation date at 0x72; after them a version
// field at 0x98 ("4.0" at 0x9C) and, from 0xE00 to the end of the page, a
// constant pattern. All as in the empty databases of the corpus.
#include "jet/database.h"
#include "jet/base/coding.h"

#include "jet/format/data_page_writer.h"
#include "jet/db/database_impl.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/format/index_page.h"
#include "jet/storage/page_writer.h"
#include "jet/schema/system_tables.h"
#include "jet/format/table_def.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace jet {
namespace {

namespace f = format;

constexpr uint32_t kPageSize = f::kJet4PageSize;
constexpr uint32_t kFreeMapPage = 1;
constexpr uint32_t kUsageMapPage = 6;
constexpr uint32_t kFirstIndexPage = 7;
constexpr uint16_t kCodePage = 1252;
constexpr uint16_t kGeneralSortOrder = 1033;
constexpr uint16_t kSortOrderInColumn = 1033;
constexpr uint8_t kLogicalCascadeDefault = 0x04;
constexpr double kSecondsPerDay = 86400.0;
constexpr int64_t kUnixEpochDays = 25569;

// The constant run at the start of the masked header region.
constexpr uint8_t kHeaderConstantRun[] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                          0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
constexpr size_t kHeaderVersionFieldOffset = 0x98;
constexpr uint8_t kHeaderVersionField[] = {0x54, 0x06, 0x00, 0x00, '4', '.', '0', 0x00};
constexpr size_t kHeaderPatternOffset = 0xE00;

using le::put16;
using le::put32;

double nowAsDays()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    const int64_t seconds = static_cast<int64_t>(timegm(&local));
    return double(kUnixEpochDays) + double(seconds) / kSecondsPerDay;
}

void rc4Mask(uint8_t* data, size_t n)
{
    uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = uint8_t(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + f::kHeaderMaskKey[i % 4]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (size_t k = 0, i = 0, j = 0; k < n; ++k) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[k] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

std::vector<uint8_t> headerPage(double created)
{
    std::vector<uint8_t> page(kPageSize, 0);
    page[1] = 0x01;
    std::memcpy(page.data() + f::kHeaderEngineNameOffset, f::kEngineNameJet, f::kHeaderEngineNameSize);
    page[f::kHeaderVersionOffset] = f::kVersionJet4;
    uint8_t* masked = page.data() + f::kHeaderMaskedOffset;
    std::memcpy(masked, kHeaderConstantRun, sizeof kHeaderConstantRun);
    put16(page.data() + f::kHeaderCodePageOffset, kCodePage);
    // No password: the field holds the mask alone.
    const uint32_t mask = static_cast<uint32_t>(static_cast<int32_t>(std::floor(created)));
    for (size_t i = 0; i < f::kHeaderPasswordSizeJet4; i += 4)
        put32(page.data() + f::kHeaderPasswordOffset + i, mask);
    put16(page.data() + f::kHeaderSortOrderOffset, kGeneralSortOrder);
    std::memcpy(page.data() + f::kHeaderCreationDateOffset, &created, sizeof created);
    rc4Mask(masked, f::kHeaderMaskedSizeJet4);
    std::memcpy(page.data() + kHeaderVersionFieldOffset, kHeaderVersionField, sizeof kHeaderVersionField);
    page[kHeaderPatternOffset] = 0x01;
    for (size_t i = kHeaderPatternOffset + 1; i < kPageSize; i += 2)
        page[i] = 0x01;
    return page;
}

// An inline usage map naming the given pages (none when `page` is 0).
Bytes inlineMap(uint32_t page)
{
    Bytes row(f::kUsageMapRowSize, 0);
    row[0] = f::kUsageMapInline;
    if (page != 0)
        row[f::kUsageMapInlineBitmapOffset + page / 8] = uint8_t(1u << (page % 8));
    return row;
}

struct Layout {
    std::vector<std::vector<uint8_t>> pages;
    std::vector<Bytes> usageMaps;   // rows of page 6, in order
    uint32_t nextIndexPage = kFirstIndexPage;

    uint32_t addMap(const Bytes& row)
    {
        usageMaps.push_back(row);
        return rowPointer(kUsageMapPage, static_cast<uint8_t>(usageMaps.size() - 1));
    }
};

TableDefImage systemDefinition(const systables::Table& table, Layout& layout)
{
    TableDefImage image;
    image.tableType = tdef::kSystemTable;
    image.ownedMap = layout.addMap(inlineMap(0));
    image.freeMap = layout.addMap(inlineMap(0));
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
        m.ownedMap = layout.addMap(inlineMap(0));
        m.freeMap = layout.addMap(inlineMap(0));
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
        real.usageMap = layout.addMap(inlineMap(real.firstPage));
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
    layout.pages[0] = headerPage(created);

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
    Bytes free = inlineMap(0);
    for (uint32_t p = pageCount; p < (f::kUsageMapRowSize - f::kUsageMapInlineBitmapOffset) * 8; ++p)
        free[f::kUsageMapInlineBitmapOffset + p / 8] |= uint8_t(1u << (p % 8));
    freeEditor.add(free);
    freeEditor.add(inlineMap(0));
    return layout.pages;
}

} // namespace

std::unique_ptr<Database> Database::create(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::exists(path, error))
        throw IoError("'" + path + "' exists already; a new database needs a new file");
    const double created = nowAsDays();
    {
        const auto pages = emptyDatabasePages(created);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const auto& page : pages)
            out.write(reinterpret_cast<const char*>(page.data()), std::streamsize(page.size()));
        out.flush();
        if (!out)
            throw IoError("cannot write the new database '" + path + "'");
    }
    try {
        auto db = Database::open(path);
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
        db->sync();
        return db;
    } catch (...) {
        std::filesystem::remove(path, error);
        std::filesystem::remove(path + "-journal", error);
        throw;
    }
}

} // namespace jet
