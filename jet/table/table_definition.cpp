// A table's definition as the engine keeps it, built from the one parse of
// its pages (format/table_def.h holds the layout): columns in column number
// order, indexes with their real index's columns and flags, and what the
// write half needs besides.
#include "jet/table/table_definition.h"

#include "jet/base/coding.h"
#include "jet/errors.h"
#include "jet/format/index_key.h"

#include <algorithm>

namespace jet {

namespace {

// Builds the TableDefinition the engine works with from the chain of pages that holds it.
// readTableDefinition joins the chain, has the joined bytes parsed into one image, and copies that
// image across in steps that lean on each other: columns sorted by number, then real indexes, then
// the logical indexes that take their columns and flags from them, and last the index names and
// whether their keys can be encoded. columnOf guards the column step, so an unknown type code ends
// the read with UnsupportedError. The chain's buffers are moved into the result at the very end,
// after they have been parsed and measured.
ColumnDef columnOf(const TdefColumn& block, const std::string& path, const std::string& table, size_t position)
{
    // `position` is the place in the stored descriptor list, which need not equal the column
    // number.
    if (!isKnownColumnType(block.type))
        throw UnsupportedError(path + ": table " + table + ": column " + std::to_string(position)
                               + " has type code " + std::to_string(block.type)
                               + ", which is not a Jet 4 column type");
    return columnDefOf(block);
}

} // namespace

TableDefinition readTableDefinition(const Pager& pager, uint32_t firstPage, const std::string& name)
{
    // The span returned below points into this page's bytes, so the page has to outlive the lambda
    // call. The next call replaces it, and with it the earlier span's backing.
    PageRef held;
    const TdefPageSource source = [&](uint32_t page) {
        held = pager.read(page);
        return std::span<const uint8_t>(*held);
    };
    TdefChain chain = readTdefChain(firstPage, pager.pageCount(), source, pager.path(), "table definition of " + name);
    const ByteOrigin origin{&pager.path(), firstPage, true};
    const TableDefImage image = TableDefImage::parse(chain.bytes, origin);

    TableDefinition t;
    t.def.name = name;
    t.def.definitionPage = firstPage;
    t.def.rowCount = image.rowCount;
    t.def.nextAutoNumber = image.nextAutoNumber;
    t.tableType = image.tableType;
    t.def.system = t.tableType == tdef::kSystemTable;
    t.maxColumns = image.maxColumns;
    t.varColumnCount = image.variableSlots;
    t.storedColumnCount = static_cast<uint16_t>(image.columns.size());
    t.usageMapPointer = image.ownedMap;
    t.freeMapPointer = image.freeMap;
    t.longValueMaps = image.columnUsageMaps;
    // Has to be measured before chain.bytes is moved into the result below.
    t.usedEnd = image.usedEnd(chain.bytes.size());

    // Table order is the column number order.
    std::vector<ColumnDef> columns;
    columns.reserve(image.columns.size());
    for (size_t i = 0; i < image.columns.size(); ++i)
        columns.push_back(columnOf(image.columns[i], pager.path(), name, i));
    // Sorts positions instead of the columns, so that each column's stored place survives in
    // columnDescriptor. Stored numbers 4, 0, 2 give the order 1, 2, 0: def.columns then holds
    // numbers 0, 2, 4.
    std::vector<size_t> order(columns.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable, so columns that share a number keep their stored order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return columns[a].number < columns[b].number; });
    for (size_t i : order) {
        t.def.columns.push_back(std::move(columns[i]));
        t.columnDescriptor.push_back(i);
    }

    for (size_t i = 0; i < image.realIndexes.size(); ++i) {
        const TdefRealIndex& block = image.realIndexes[i];
        RealIndex ri;
        ri.number = static_cast<int>(i);
        for (const TdefIndexColumn& col : block.columns) {
            // An unused entry is skipped and does not end the list, so a used one after it still
            // counts. An order byte other than kIndexAscending reads as descending.
            if (col.number != tdef::kNoColumn)
                ri.columns.push_back(IndexColumn{col.number, col.order == tdef::kIndexAscending});
        }
        ri.usageMapPointer = block.usageMap;
        ri.firstPage = block.firstPage;
        ri.flags = block.flags;
        ri.rowCount = block.rowCount2;
        t.realIndexes.push_back(std::move(ri));
    }

    for (size_t i = 0; i < image.logicalIndexes.size(); ++i) {
        const TdefLogicalIndex& block = image.logicalIndexes[i];
        // Checked before realIndexes is indexed below: with 2 real indexes, 0 and 1 pass and 2 is
        // reported as corrupt.
        if (block.realNumber >= t.realIndexes.size())
            throwCorrupt(origin, "index " + std::to_string(i) + " of " + name + " names real index "
                                     + std::to_string(block.realNumber) + " of "
                                     + std::to_string(t.realIndexes.size()));
        IndexDef x;
        x.indexNumber = static_cast<int>(block.number);
        x.realIndexNumber = static_cast<int>(block.realNumber);
        LogicalIndexLink link;
        link.relTableType = block.relatedTableType;
        link.relIndexNumber = block.relatedIndex;
        link.relTablePage = block.relatedTablePage;
        link.cascadeUpdates = block.cascadeUpdates != 0;
        link.cascadeDeletes = block.cascadeDeletes != 0;
        link.indexType = block.indexType;
        const RealIndex& ri = t.realIndexes[block.realNumber];
        x.columns = ri.columns;
        x.flags = ri.flags;
        x.firstPage = ri.firstPage;
        x.unique = (ri.flags & tdef::kIndexUnique) != 0;
        x.ignoreNulls = (ri.flags & tdef::kIndexIgnoreNulls) != 0;
        x.required = (ri.flags & tdef::kIndexRequired) != 0;
        x.primary = link.indexType == tdef::kIndexTypePrimary;
        x.foreignKey = link.indexType == tdef::kIndexTypeForeign;
        // A primary key is unique and required whatever its flag byte says
        // (Access leaves those bits clear on primary keys it writes).
        if (x.primary) {
            // Only the two booleans are forced; x.flags keeps the byte as stored.
            x.unique = true;
            x.required = true;
        }
        t.def.indexes.push_back(std::move(x));
        t.indexLinks.push_back(link);
    }
    // The loop above added one entry per logical index or threw, so position i means the same
    // index in both lists. The columns indexEncodable() may look at are in t.def by now.
    for (size_t i = 0; i < image.logicalIndexes.size(); ++i) {
        IndexDef& x = t.def.indexes[i];
        x.name = decodeTdefName(image.logicalIndexes[i].nameBytes);
        // Whether we can compute an index's keys depends on its columns'
        // types and text sort orders (index_key.h).
        x.encodable = indexEncodable(t.def, x);
    }

    t.pages = std::move(chain.pages);
    t.sourcePages = std::move(chain.pageImages);
    t.bytes = std::move(chain.bytes);
    return t;
}

} // namespace jet
