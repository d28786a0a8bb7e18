// Placement of new columns and indexes in a table definition (see ddl_layout.h).
#include "jet/sql/ddl_layout.h"

#include "jet/errors.h"
#include "jet/base/text.h"

#include <algorithm>

namespace jet {
namespace {

// Extends an in-memory table definition with new columns or a new index, changing nothing but the
// TableDefImage it is handed. addColumns makes two passes: the first tests the whole list against
// running totals of names, fixed bytes and variable slots, the second assigns numbers, ids and
// offsets. addIndex does its tests and then appends a real and a logical index as a pair. Pages
// are the caller's business: usage maps for memo and OLE columns come through the callback, an
// index's root page and map through NewIndex.
constexpr size_t kMaxColumns = 255;           // Jet: fields in a table, deleted ones until compacted
constexpr size_t kMaxRowSize = 4060;          // bytes of one row on a 4 KiB page
constexpr size_t kMaxIndexes = 32;            // Jet: indexes in a table
constexpr uint8_t kLogicalCascadeDefault = 0x04;  // what Access writes in both bytes of a plain index

bool isVariable(ColumnType t)
{
    return t == ColumnType::Text || t == ColumnType::Binary || t == ColumnType::Memo || t == ColumnType::Ole;
}

bool isLongValue(ColumnType t) { return t == ColumnType::Memo || t == ColumnType::Ole; }

// The length field of a new column: text counts two bytes a character.
uint16_t storedLength(const sql::TypeSpec& t)
{
    // A text column of 50 characters is stored as 100; a binary length is already in bytes and
    // goes in unchanged.
    if (t.type == ColumnType::Text)
        return static_cast<uint16_t>(2 * t.length);
    if (t.type == ColumnType::Binary)
        return t.length;
    return typeLength(t.type);
}

// Bytes the fixed area of a row needs for this column (Yes/No lives in the null mask).
size_t fixedBytes(const TdefColumn& c)
{
    // Zero doubles as "takes no room" in fixedAreaEnd, which skips such columns and so never looks
    // at their offset.
    if (!(c.flags & tdef::kColumnFixed) || c.type == static_cast<uint8_t>(ColumnType::Boolean))
        return 0;
    return c.length;
}

size_t fixedAreaEnd(const TableDefImage& image)
{
    // The end is the furthest byte reached, not the sum of the lengths, because a gap between the
    // remaining columns still counts. Columns of 4 bytes at offset 0 and 8 bytes at offset 12 give
    // 20, not 12; a table without fixed columns gives 0.
    size_t end = 0;
    for (const auto& c : image.columns) {
        if (fixedBytes(c) > 0)
            end = std::max(end, size_t(c.fixedOffset) + fixedBytes(c));
    }
    return end;
}

// The largest row the definition allows: column count, fixed area, variable
// offsets and the end offset, the variable count, the null mask.
size_t rowOverhead(size_t fixedEnd, size_t maxColumns, size_t varSlots)
{
    // With a fixed area of 20 bytes, 10 columns and 3 variable slots this is 2 + 20 + 8 + 2 + 2 =
    // 34; the mask rounds 10 bits up to 2 bytes. The contents of variable columns are not part of
    // the sum.
    return 2 + fixedEnd + 2 * (varSlots + 1) + 2 + (maxColumns + 7) / 8;
}

bool nameTaken(const std::vector<std::string>& names, const std::string& name)
{
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return namesEqual(n, name); });
}

} // namespace

std::vector<std::string> columnNames(const TableDefImage& image)
{
    std::vector<std::string> names;
    for (const auto& c : image.columns)
        names.push_back(decodeTdefName(c.nameBytes));
    return names;
}

std::vector<std::string> indexNames(const TableDefImage& image)
{
    std::vector<std::string> names;
    for (const auto& l : image.logicalIndexes)
        names.push_back(decodeTdefName(l.nameBytes));
    return names;
}

void addColumns(TableDefImage& image, const std::string& tableName, const std::vector<sql::ColumnSpec>& columns,
                TextSortOrder16 sortOrder, const AllocateLongValueMaps& allocate)
{
    // Every check first, so a refusal leaves the image untouched.
    std::vector<std::string> names = columnNames(image);
    // Starts from the columns already there and is set again inside the loop, so two autonumbers
    // in one list are refused just like one added to a table that has its own.
    bool haveAutoNumber = std::any_of(image.columns.begin(), image.columns.end(),
                                      [](const TdefColumn& c) { return (c.flags & tdef::kColumnAutoLong) != 0; });
    size_t fixedEnd = fixedAreaEnd(image);
    size_t varSlots = image.variableSlots;
    for (const auto& wanted : columns) {
        if (nameTaken(names, wanted.name))
            throw AlreadyExistsError("Field '" + wanted.name + "' already exists in table '" + tableName + "'");
        // An accepted name joins the list at once, which is how a later column of the same
        // statement with an equal name is caught.
        names.push_back(wanted.name);
        if (wanted.type.autoIncrement) {
            if (haveAutoNumber)
                throw SchemaError("Table '" + tableName + "' may not have more than one AutoNumber field ('"
                                  + wanted.name + "')");
            haveAutoNumber = true;
        }
        // These totals must grow the way the second pass hands out space: a variable column costs
        // a slot, a Yes/No column neither a slot nor fixed bytes, any other column its stored
        // length.
        if (isVariable(wanted.type.type))
            ++varSlots;
        else if (wanted.type.type != ColumnType::Boolean)
            fixedEnd += storedLength(wanted.type);
    }
    // Counts from the stored maximum, not from the columns present: a table with 200 columns but a
    // maximum of 250 refuses 6 more, since 256 exceeds 255. The second half of the test covers an
    // image that holds more columns than its stored maximum says.
    const size_t maxColumns = size_t(image.maxColumns) + columns.size();
    if (maxColumns > kMaxColumns || image.columns.size() + columns.size() > kMaxColumns)
        throw SchemaError("Too many fields defined: table '" + tableName + "' would have "
                          + std::to_string(maxColumns) + " column slots (at most " + std::to_string(kMaxColumns)
                          + "; a compacted table frees the slots of deleted columns)");
    if (rowOverhead(fixedEnd, maxColumns, varSlots) > kMaxRowSize)
        throw SchemaError("Record is too large: the fixed-size columns of table '" + tableName
                          + "' would need more than " + std::to_string(kMaxRowSize) + " bytes");

    // The next id is the larger of the stored maximum and the highest id plus one: a maximum of 5
    // with a highest id of 7 gives 8, with a highest id of 3 it gives 5.
    uint16_t nextId = image.maxColumns;
    for (const auto& c : image.columns)
        nextId = std::max<uint16_t>(nextId, static_cast<uint16_t>(c.columnId + 1));
    // Computed anew because fixedEnd already includes the new columns; using it here would leave a
    // hole as large as all of them.
    size_t fixedOffset = fixedAreaEnd(image);

    // New entries gather here and join the image's lists after the loop, while maxColumns and
    // variableSlots move on as each column takes its place.
    std::vector<TdefColumn> added;
    std::vector<TdefColumnUsageMaps> maps;
    for (const auto& wanted : columns) {
        TdefColumn c;
        const ColumnType type = wanted.type.type;
        c.type = static_cast<uint8_t>(type);
        c.number = image.maxColumns++;
        c.columnId = nextId++;
        // Read before the slot count moves. With 2 slots in use, a new Long, Text and Long get 2,
        // 2 and 3: only the Text takes a slot, and the last Long carries the one after it.
        c.varIndex = image.variableSlots;   // fixed columns carry the next slot, as Access writes them
        if (type == ColumnType::Numeric) {
            c.setNumeric(wanted.type.precision, wanted.type.scale);
        } else {
            c.setSortOrder(sortOrder.id, sortOrder.version);
        }
        // Every column Access writes carries this flag; NOT NULL is the
        // column's Required property instead (table_properties.h).
        c.flags = tdef::kColumnUpdatable;
        if (wanted.compressed)
            c.extFlags = tdef::kColumnCompressedUnicode;
        c.length = storedLength(wanted.type);
        if (isVariable(type)) {
            ++image.variableSlots;
        } else {
            c.flags |= tdef::kColumnFixed;
            // A Yes/No column is flagged fixed but leaves the offset where it was: after a 4-byte
            // column at 8 and a Yes/No column, the next fixed column starts at 12.
            if (type != ColumnType::Boolean) {
                c.fixedOffset = static_cast<uint16_t>(fixedOffset);
                fixedOffset += c.length;
            }
        }
        if (wanted.type.autoIncrement)
            c.flags |= tdef::kColumnAutoLong;
        c.nameBytes = encodeTdefName(wanted.name);
        if (isLongValue(type)) {
            // The maps are tied to the column by its number, not by its position in the list, as
            // the two differ once columns have been deleted.
            const LongValueMaps m = allocate();
            maps.push_back(TdefColumnUsageMaps{c.number, m.first, m.second});
        }
        added.push_back(std::move(c));
    }
    image.columns.insert(image.columns.end(), added.begin(), added.end());
    image.columnUsageMaps.insert(image.columnUsageMaps.end(), maps.begin(), maps.end());
}

void addIndex(TableDefImage& image, const std::string& tableName, const NewIndex& index)
{
    // All refusals come before the two push_backs at the end, so a rejected index leaves the image
    // as it was. Names are compared among the logical indexes, which are the ones that carry them.
    if (nameTaken(indexNames(image), index.name))
        throw AlreadyExistsError("Index '" + index.name + "' already exists on table '" + tableName + "'");
    if (index.primary && std::any_of(image.logicalIndexes.begin(), image.logicalIndexes.end(),
                                     [](const TdefLogicalIndex& l) { return l.indexType == tdef::kIndexTypePrimary; }))
        throw SchemaError("Table '" + tableName + "' already has a primary key");
    if (image.logicalIndexes.size() >= kMaxIndexes)
        throw SchemaError("Too many indexes on table '" + tableName + "' (at most " + std::to_string(kMaxIndexes) + ")");
    // The upper bound also keeps the loop below inside the fixed number of column slots of a real
    // index.
    if (index.columns.empty() || index.columns.size() > tdef::kIndexColumnSlots)
        throw SchemaError("An index holds 1 to " + std::to_string(tdef::kIndexColumnSlots) + " columns");

    TdefRealIndex real;
    for (size_t i = 0; i < index.columns.size(); ++i) {
        real.columns[i].number = index.columns[i].first;
        real.columns[i].order = index.columns[i].second ? tdef::kIndexAscending : 0;
    }
    real.usageMap = index.usageMap;
    real.firstPage = index.rootPage;
    real.flags = tdef::kIndexWrittenByJet4;
    // A primary key is made unique and required here whatever the caller set in those two fields.
    if (index.unique || index.primary)
        real.flags |= tdef::kIndexUnique;
    if (index.required || index.primary)
        real.flags |= tdef::kIndexRequired;

    TdefLogicalIndex logical;
    // One above the highest number in use, so gaps are not refilled: numbers 0 and 3 give 4, and
    // the first index gets 0.
    uint32_t number = 0;
    for (const auto& l : image.logicalIndexes)
        number = std::max(number, l.number + 1);
    logical.number = number;
    // The position the real index is about to take, so it has to be read before the push_back:
    // with two real indexes present it is 2.
    logical.realNumber = static_cast<uint32_t>(image.realIndexes.size());
    logical.cascadeUpdates = kLogicalCascadeDefault;
    logical.cascadeDeletes = kLogicalCascadeDefault;
    logical.indexType = index.primary ? tdef::kIndexTypePrimary : 0;
    logical.nameBytes = encodeTdefName(index.name);

    image.realIndexes.push_back(real);
    image.logicalIndexes.push_back(logical);
}

} // namespace jet
