// Table-definition pages (type 0x02), Jet 4.
//
// A definition may span several pages, chained through the uint32 at 0x04
// of each page (0 ends the chain); the bytes of later pages are appended
// without their first 8 bytes. In the joined bytes (checked):
//   0x08 uint32 definition length      0x10 uint32 row count
//   0x14 uint32 next autonumber        0x28 uint8  table type (0x4E user, 0x53 system)
//   0x29 uint16 max columns            0x2B uint16 variable columns
//   0x2D uint16 columns                0x2F uint32 logical indexes
//   0x33 uint32 real indexes           0x37 uint32 usage map (row pointer)
//   0x3B uint32 free-space map         0x3F real-index info, 12 bytes each
// then, in this order:
//   column descriptors, 25 bytes each: type, uint16 number at 5 (deleted
//     columns leave gaps), uint16 variable index at 7, uint16 index at 9,
//     text: uint16 sort order at 11 and its version at 14; numeric:
//     precision at 11, scale at 12; flags at 15 (0x01 fixed, 0x02 nullable,
//     0x04 long autonumber, 0x40 GUID autonumber), extra flags at 16 (0x01
//     compressed Unicode), uint16 fixed offset at 21, uint16 size at 23;
//   column names: uint16 byte length, UCS-2 text;
//   real indexes, 52 bytes each: 4 unknown, 10 x (uint16 column number,
//     0xFFFF unused; uint8 order, 0x01 ascending), uint32 usage map at 34,
//     uint32 first page at 38, uint8 flags at 42 (0x01 unique, 0x02 ignore
//     nulls, 0x08 required);
//   logical indexes, 28 bytes each: uint32 number at 4, uint32 real index
//     at 8, relationship data 12..22, uint8 type at 23 (0x01 primary key,
//     0x02 foreign key);
//   logical index names, as column names.
#include "jet/table/table_def.h"

#include "jet/base/coding.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/format/index_key.h"
#include "jet/format/text_codec.h"

#include <algorithm>
#include <unordered_set>

namespace jet {

namespace f = format;

bool isKnownColumnType(uint8_t code)
{
    switch (static_cast<ColumnType>(code)) {
    case ColumnType::Boolean: case ColumnType::Byte: case ColumnType::Integer: case ColumnType::Long:
    case ColumnType::Money: case ColumnType::Single: case ColumnType::Double: case ColumnType::DateTime:
    case ColumnType::Binary: case ColumnType::Text: case ColumnType::Ole: case ColumnType::Memo:
    case ColumnType::Guid: case ColumnType::Numeric:
        return true;
    }
    return false;
}

size_t fixedSizeOf(ColumnType type, uint16_t definedSize)
{
    switch (type) {
    case ColumnType::Boolean: return 0;
    case ColumnType::Byte: return 1;
    case ColumnType::Integer: return 2;
    case ColumnType::Long: return 4;
    case ColumnType::Money: return 8;
    case ColumnType::Single: return 4;
    case ColumnType::Double: return 8;
    case ColumnType::DateTime: return 8;
    case ColumnType::Guid: return f::kGuidSize;
    case ColumnType::Numeric: return f::kNumericSize;
    case ColumnType::Binary:
    case ColumnType::Text: return definedSize;
    case ColumnType::Ole:
    case ColumnType::Memo: return 0;
    }
    return 0;
}

namespace {

// Reads a name (uint16 byte length, then text) at `pos`, advancing it.
std::string readName(const ByteReader& r, size_t& pos, const char* what)
{
    const uint16_t len = r.u16(pos, what);
    pos += f::kNameLengthSize;
    r.require(pos, len, what);
    std::string name = decodeJetText(r.data() + pos, len);
    pos += len;
    return name;
}

} // namespace

TableDefinition readTableDefinition(const Pager& pager, uint32_t firstPage, const std::string& name)
{
    TableDefinition t;
    t.def.name = name;
    t.def.definitionPage = firstPage;

    // Join the chain of definition pages.
    std::unordered_set<uint32_t> seen;
    uint32_t pageNo = firstPage;
    while (pageNo != 0) {
        if (!seen.insert(pageNo).second)
            throwCorrupt(ByteOrigin{&pager.path(), pageNo, true},
                         "table definition of " + name + " loops back to this page");
        PageRef page = pager.read(pageNo);
        ByteReader r(page->data(), page->size(), ByteOrigin{&pager.path(), pageNo, true});
        if (r.u8(0) != f::kPageTableDef)
            r.fail("expected a table definition page of " + name + ", found page type "
                   + std::to_string(r.u8(0)));
        t.pages.push_back(pageNo);
        const size_t from = t.bytes.empty() ? 0 : f::kTdefContinuationHeader;
        t.bytes.insert(t.bytes.end(), page->begin() + from, page->end());
        t.sourcePages.insert(t.sourcePages.end(), page->begin(), page->end());
        pageNo = r.u32(f::kTdefNextPageOffset);
    }

    const ByteReader r(t.bytes.data(), t.bytes.size(), ByteOrigin{&pager.path(), firstPage, true});
    t.def.rowCount = r.u32(f::kTdefRowCountOffset);
    t.def.nextAutoNumber = r.u32(f::kTdefAutoNumberOffset);
    t.tableType = r.u8(f::kTdefTableTypeOffset);
    t.def.system = t.tableType == f::kTableTypeSystem;
    t.maxColumns = r.u16(f::kTdefMaxColumnsOffset);
    t.varColumnCount = r.u16(f::kTdefVarColumnsOffset);
    t.storedColumnCount = r.u16(f::kTdefColumnCountOffset);
    const uint32_t indexCount = r.u32(f::kTdefIndexCountOffset);
    const uint32_t realIndexCount = r.u32(f::kTdefRealIndexCountOffset);
    t.usageMapPointer = r.u32(f::kTdefUsageMapOffset);
    t.freeMapPointer = r.u32(f::kTdefFreeMapOffset);

    // Counts are bounded by what the bytes can hold, so a damaged count
    // fails on the range check instead of allocating without bound.
    if (uint64_t(realIndexCount) * f::kTdefRealIndexInfoSize > r.size()
        || uint64_t(indexCount) * f::kIndexDescSize > r.size())
        r.fail("table definition of " + name + " has impossible index counts");

    size_t pos = f::kTdefRealIndexInfoOffset;
    std::vector<uint32_t> realRowCounts(realIndexCount);
    for (uint32_t i = 0; i < realIndexCount; ++i)
        realRowCounts[i] = r.u32(pos + i * f::kTdefRealIndexInfoSize + f::kTdefRealIndexInfoRowCount,
                                 "real index info");
    pos += size_t(realIndexCount) * f::kTdefRealIndexInfoSize;

    // Columns.
    t.columnsOffset = pos;
    r.require(pos, size_t(t.storedColumnCount) * f::kColumnDescSize, "column descriptors");
    std::vector<ColumnDef> columns(t.storedColumnCount);
    for (size_t i = 0; i < t.storedColumnCount; ++i) {
        const ByteReader d = r.sub(pos + i * f::kColumnDescSize, f::kColumnDescSize, "column descriptor");
        ColumnDef& c = columns[i];
        const uint8_t code = d.u8(f::kColumnType);
        if (!isKnownColumnType(code))
            throw UnsupportedError(pager.path() + ": table " + name + ": column " + std::to_string(i)
                                   + " has type code " + std::to_string(code)
                                   + ", which is not a Jet 4 column type");
        c.type = static_cast<ColumnType>(code);
        c.number = d.u16(f::kColumnNumber);
        c.varIndex = d.u16(f::kColumnVarIndex);
        c.flags = d.u8(f::kColumnFlags);
        c.fixed = (c.flags & f::kColumnFlagFixed) != 0;
        c.nullable = (c.flags & f::kColumnFlagNullable) != 0;
        c.autoNumber = (c.flags & (f::kColumnFlagAutoLong | f::kColumnFlagAutoGuid)) != 0;
        c.compressedUnicode = (d.u8(f::kColumnExtFlags) & f::kColumnExtFlagCompressedUnicode) != 0;
        c.fixedOffset = d.u16(f::kColumnFixedOffset);
        c.size = d.u16(f::kColumnSize);
        if (c.type == ColumnType::Numeric) {
            c.precision = d.u8(f::kColumnPrecision);
            c.scale = d.u8(f::kColumnScale);
        }
        if (c.type == ColumnType::Text || c.type == ColumnType::Memo) {
            c.sortOrder = d.u16(f::kColumnSortOrder);
            c.sortOrderVersion = d.u8(f::kColumnSortVersion);
        }
    }
    pos += size_t(t.storedColumnCount) * f::kColumnDescSize;
    t.columnNamesOffset = pos;
    for (auto& c : columns)
        c.name = readName(r, pos, "column name");

    // Table order is the column number order.
    std::vector<size_t> order(columns.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return columns[a].number < columns[b].number; });
    for (size_t i : order) {
        t.def.columns.push_back(std::move(columns[i]));
        t.columnDescriptor.push_back(i);
    }

    // Real indexes.
    t.realIndexesOffset = pos;
    r.require(pos, size_t(realIndexCount) * f::kRealIndexDescSize, "real index descriptors");
    for (uint32_t i = 0; i < realIndexCount; ++i) {
        const ByteReader d = r.sub(pos + i * f::kRealIndexDescSize, f::kRealIndexDescSize, "real index");
        RealIndex ri;
        ri.number = static_cast<int>(i);
        for (size_t k = 0; k < f::kRealIndexMaxColumns; ++k) {
            const size_t at = f::kRealIndexColumnsOffset + k * f::kRealIndexColumnEntrySize;
            const uint16_t col = d.u16(at);
            if (col == f::kRealIndexNoColumn)
                continue;
            ri.columns.push_back(IndexColumn{col, d.u8(at + 2) == f::kIndexColumnAscending});
        }
        ri.usageMapPointer = d.u32(f::kRealIndexUsageMapOffset);
        ri.firstPage = d.u32(f::kRealIndexFirstPageOffset);
        ri.flags = d.u8(f::kRealIndexFlagsOffset);
        ri.rowCount = realRowCounts[i];
        t.realIndexes.push_back(std::move(ri));
    }
    pos += size_t(realIndexCount) * f::kRealIndexDescSize;

    // Logical indexes and their names.
    t.logicalIndexesOffset = pos;
    r.require(pos, size_t(indexCount) * f::kIndexDescSize, "index descriptors");
    for (uint32_t i = 0; i < indexCount; ++i) {
        const ByteReader d = r.sub(pos + i * f::kIndexDescSize, f::kIndexDescSize, "index");
        IndexDef x;
        x.indexNumber = static_cast<int>(d.u32(f::kIndexNumberOffset));
        const uint32_t real = d.u32(f::kIndexRealNumberOffset);
        if (real >= realIndexCount)
            d.fail("index " + std::to_string(i) + " of " + name + " names real index " + std::to_string(real)
                   + " of " + std::to_string(realIndexCount));
        x.realIndexNumber = static_cast<int>(real);
        LogicalIndexLink link;
        link.relTableType = d.u8(f::kIndexRelTableTypeOffset);
        link.relIndexNumber = d.u32(f::kIndexRelIndexOffset);
        link.relTablePage = d.u32(f::kIndexRelTablePageOffset);
        link.cascadeUpdates = d.u8(f::kIndexCascadeUpdatesOffset) != 0;
        link.cascadeDeletes = d.u8(f::kIndexCascadeDeletesOffset) != 0;
        link.indexType = d.u8(f::kIndexTypeOffset);
        const RealIndex& ri = t.realIndexes[real];
        x.columns = ri.columns;
        x.flags = ri.flags;
        x.firstPage = ri.firstPage;
        x.unique = (ri.flags & f::kIndexFlagUnique) != 0;
        x.ignoreNulls = (ri.flags & f::kIndexFlagIgnoreNulls) != 0;
        x.required = (ri.flags & f::kIndexFlagRequired) != 0;
        x.primary = link.indexType == f::kIndexTypePrimary;
        x.foreignKey = link.indexType == f::kIndexTypeForeign;
        // A primary key is unique and required whatever its flag byte says
        // (Access leaves those bits clear on primary keys it writes).
        if (x.primary) {
            x.unique = true;
            x.required = true;
        }
        t.def.indexes.push_back(std::move(x));
        t.indexLinks.push_back(link);
    }
    pos += size_t(indexCount) * f::kIndexDescSize;

    t.indexNamesOffset = pos;
    // Whether we can compute an index's keys depends on its columns' types
    // and text sort orders (index_key.h).
    for (auto& x : t.def.indexes) {
        x.name = readName(r, pos, "index name");
        // Keys of text columns are encodable only in the General sort orders
        // (id 1033: version 0 General Legacy, version 1 General; index_key.h).
        x.encodable = indexEncodable(t.def, x);
    }
    t.endOffset = pos;
    return t;
}

} // namespace jet
