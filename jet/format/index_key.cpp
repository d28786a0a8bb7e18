// Key encoding of each indexable type (checked against the corpus):
//  - entry flag: 0x7F ascending / 0x80 descending before a value, 0x00 / 0xFF
//    for Null; a Yes/No column is never Null (Null counts as No);
//  - Yes/No: one byte, Yes 0x00 and No 0xFF ascending (inverted descending);
//  - Byte: the byte; descending inverted;
//  - Integer, Long, Currency: big-endian two's complement with the sign bit
//    inverted; descending all bytes inverted;
//  - Single, Double, Date/Time: big-endian IEEE bits; a value without the sign
//    bit gets it set, one with it gets all bytes inverted; descending then
//    inverts all bytes;
//  - Numeric: a sign byte (0x80 negative) and the 16-byte big-endian
//    magnitude; when "negative" equals "ascending" all 17 bytes are inverted,
//    then the first byte becomes 0x00 for a negative value, 0xFF otherwise
//    (the Jet 4 order; Access 2007 changed it);
//  - GUID: its 16 bytes in text order (the first three fields big-endian,
//    while the file stores them little-endian), then as binary;
//  - Binary: 8-byte segments each followed by a length byte, 9 for a full
//    segment with more to come, else the count of bytes used (the segment
//    padded with zeros); descending inverts every byte except the 9s;
//  - Text and Memo: collation.h.
#include "jet/format/index_key.h"

#include "jet/base/coding.h"
#include "jet/format/collation.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/base/text.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace jet {

// The key's bytes of the types above (the text ones are in collation.cpp).
namespace format {
namespace {
constexpr uint8_t kKeyAscendingStart = 0x7F;        // entry flag before a value
constexpr uint8_t kKeyAscendingNull = 0x00;
constexpr uint8_t kKeyDescendingStart = 0x80;
constexpr uint8_t kKeyDescendingNull = 0xFF;
constexpr uint8_t kKeyBooleanYes = 0x00;            // ascending; No is 0xFF
constexpr uint8_t kKeyBooleanNo = 0xFF;
constexpr uint8_t kKeyNumericNegative = 0x80;       // sign byte before the magnitude
constexpr size_t kKeyBinarySegment = 8;             // binary values: 8 bytes, then a length byte
constexpr uint8_t kKeyBinarySegmentFull = 9;        // length byte of a full segment with more after it
} // namespace
} // namespace format

namespace {

namespace f = format;

void invert(IndexKey& key, size_t from)
{
    for (size_t i = from; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(~key[i]);
}

// Room reserved for a key at the start, so that its columns are appended
// without the vector growing step by step (most keys are shorter).
constexpr size_t kTypicalKeySize = 64;

// The low `bytes` bytes of the value (at most 8), most significant first.
void appendBigEndian(IndexKey& out, uint64_t bits, int bytes)
{
    uint8_t coded[sizeof bits];
    be::put64(coded, bits);
    // Byte by byte: for a few bytes cheaper than a range insert (a call).
    for (size_t i = sizeof coded - static_cast<size_t>(bytes); i < sizeof coded; ++i)
        out.push_back(coded[i]);
}

void appendSignedInteger(IndexKey& out, int64_t value, int bytes, bool ascending)
{
    const size_t start = out.size();
    appendBigEndian(out, static_cast<uint64_t>(value), bytes);
    out[start] ^= 0x80;
    if (!ascending)
        invert(out, start);
}

void appendFloatingBits(IndexKey& out, uint64_t bits, int bytes, bool ascending)
{
    const size_t start = out.size();
    appendBigEndian(out, bits, bytes);
    const bool negative = (out[start] & 0x80) != 0;
    if (!negative)
        out[start] ^= 0x80;
    if (negative == ascending)
        invert(out, start);
}

void appendBinary(IndexKey& out, const uint8_t* data, size_t size, bool ascending)
{
    size_t pos = 0;
    while (size - pos > f::kKeyBinarySegment) {
        const size_t start = out.size();
        out.insert(out.end(), data + pos, data + pos + f::kKeyBinarySegment);
        if (!ascending)
            invert(out, start);
        out.push_back(f::kKeyBinarySegmentFull);
        pos += f::kKeyBinarySegment;
    }
    if (size - pos > 0) {
        const size_t start = out.size();
        out.insert(out.end(), data + pos, data + size);
        out.insert(out.end(), f::kKeyBinarySegment - (size - pos), 0);
        out.push_back(static_cast<uint8_t>(size - pos));
        if (!ascending)
            invert(out, start);
    }
}

void appendNumeric(IndexKey& out, const Decimal& d, bool ascending)
{
    const bool negative = d.negative && d.magnitude != 0;
    const size_t start = out.size();
    out.push_back(negative ? f::kKeyNumericNegative : 0);
    uint8_t magnitude[16];
    be::put64(magnitude, static_cast<uint64_t>(d.magnitude >> 64));
    be::put64(magnitude + 8, static_cast<uint64_t>(d.magnitude));
    out.insert(out.end(), magnitude, magnitude + sizeof magnitude);
    if (negative == ascending)
        invert(out, start);
    out[start] = negative ? 0x00 : 0xFF;
}

void appendGuid(IndexKey& out, const Guid& g, bool ascending)
{
    const auto& b = g.bytes;
    const uint8_t textOrder[16] = {b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6],
                                   b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]};
    appendBinary(out, textOrder, sizeof textOrder, ascending);
}

[[noreturn]] void wrongKind(const ColumnDef& column)
{
    throw UsageError("value of the wrong kind for index column \"" + column.name + "\"");
}

template <typename T>
const T& as(const ColumnDef& column, const Value& value)
{
    const T* p = std::get_if<T>(&value);
    if (!p)
        wrongKind(column);
    return *p;
}

} // namespace

std::optional<TextSortOrder> textSortOrder(const ColumnDef& column)
{
    if (column.sortOrder == 0)
        return TextSortOrder::GeneralLegacy;
    if (column.sortOrder != f::kSortOrderGeneral)
        return std::nullopt;
    if (column.sortOrderVersion == f::kSortOrderVersionGeneralLegacy)
        return TextSortOrder::GeneralLegacy;
    if (column.sortOrderVersion == f::kSortOrderVersionGeneral)
        return TextSortOrder::General;
    return std::nullopt;
}

bool columnEncodable(const ColumnDef& column)
{
    switch (column.type) {
    case ColumnType::Text:
    case ColumnType::Memo:
        return textSortOrder(column).has_value();
    case ColumnType::Ole:
        return false;
    default:
        return true;
    }
}

std::string whyNotEncodable(const TableDef& table, const IndexDef& index)
{
    for (const IndexColumn& ic : index.columns) {
        const ColumnDef* col = nullptr;
        for (const ColumnDef& c : table.columns)
            if (c.number == ic.columnNumber)
                col = &c;
        if (!col)
            return "index \"" + index.name + "\" names column number " + std::to_string(ic.columnNumber)
                   + ", which table \"" + table.name + "\" lacks";
        if (!columnEncodable(*col)) {
            if (col->type == ColumnType::Ole)
                return "index \"" + index.name + "\" covers OLE column \"" + col->name + "\"";
            return "index \"" + index.name + "\" covers column \"" + col->name + "\" in sort order "
                   + std::to_string(col->sortOrder) + " version " + std::to_string(col->sortOrderVersion)
                   + ", whose keys we cannot compute";
        }
    }
    return {};
}

bool indexEncodable(const TableDef& table, const IndexDef& index)
{
    return whyNotEncodable(table, index).empty();
}

size_t indexColumnPosition(const TableDef& table, const IndexColumn& column)
{
    for (size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i].number == column.columnNumber)
            return i;
    throw CorruptError("table \"" + table.name + "\": an index names column number "
                       + std::to_string(column.columnNumber) + ", which the table lacks");
}

void appendColumnKey(const ColumnDef& column, bool ascending, const Value& value, IndexKey& out,
                     SharpS sharpS)
{
    if (!columnEncodable(column))
        throw UnsupportedError("column \"" + column.name + "\" cannot be encoded into an index key");
    if (column.type == ColumnType::Boolean) {
        const bool yes = std::holds_alternative<bool>(value) && std::get<bool>(value);
        if (!isNull(value) && !std::holds_alternative<bool>(value))
            wrongKind(column);
        out.push_back(ascending ? f::kKeyAscendingStart : f::kKeyDescendingStart);
        const uint8_t b = yes ? f::kKeyBooleanYes : f::kKeyBooleanNo;
        out.push_back(ascending ? b : static_cast<uint8_t>(~b));
        return;
    }
    if (isNull(value)) {
        out.push_back(ascending ? f::kKeyAscendingNull : f::kKeyDescendingNull);
        return;
    }
    out.push_back(ascending ? f::kKeyAscendingStart : f::kKeyDescendingStart);
    switch (column.type) {
    case ColumnType::Byte: {
        const size_t start = out.size();
        out.push_back(static_cast<uint8_t>(as<int64_t>(column, value)));
        if (!ascending)
            invert(out, start);
        return;
    }
    case ColumnType::Integer:
        appendSignedInteger(out, as<int64_t>(column, value), 2, ascending);
        return;
    case ColumnType::Long:
        appendSignedInteger(out, as<int64_t>(column, value), 4, ascending);
        return;
    case ColumnType::Money:
        appendSignedInteger(out, as<Currency>(column, value).scaled, 8, ascending);
        return;
    case ColumnType::Single:
        appendFloatingBits(out, std::bit_cast<uint32_t>(as<float>(column, value)), 4, ascending);
        return;
    case ColumnType::Double:
        appendFloatingBits(out, std::bit_cast<uint64_t>(as<double>(column, value)), 8, ascending);
        return;
    case ColumnType::DateTime:
        appendFloatingBits(out, std::bit_cast<uint64_t>(as<DateTime>(column, value).days), 8, ascending);
        return;
    case ColumnType::Numeric:
        appendNumeric(out, as<Decimal>(column, value), ascending);
        return;
    case ColumnType::Guid:
        appendGuid(out, as<Guid>(column, value), ascending);
        return;
    case ColumnType::Binary: {
        const Bytes& b = as<Bytes>(column, value);
        appendBinary(out, b.data(), b.size(), ascending);
        return;
    }
    case ColumnType::Text:
    case ColumnType::Memo: {
        // The units' room is kept from key to key (a row write keys a text
        // or two); nothing but this conversion uses it.
        // (A long memo's room is not kept.)
        constexpr size_t kKeptUnits = 4096;
        thread_local std::u16string units;
        utf8ToUtf16(as<std::string>(column, value), units);
        appendTextIndexKey(units, *textSortOrder(column), ascending, out, sharpS);
        if (units.capacity() > kKeptUnits)
            std::u16string().swap(units);
        return;
    }
    default:
        throw UnsupportedError("column \"" + column.name + "\" cannot be encoded into an index key");
    }
}

IndexKey indexKey(const TableDef& table, const IndexDef& index, const Row& row, SharpS sharpS)
{
    IndexKey key;
    indexKeyInto(table, index, indexKeyPlan(table, index), row, key, sharpS);
    return key;
}

IndexKeyPlan indexKeyPlan(const TableDef& table, const IndexDef& index)
{
    IndexKeyPlan plan;
    plan.whyNot = whyNotEncodable(table, index);
    if (!plan.whyNot.empty())
        return plan;
    plan.positions.reserve(index.columns.size());
    for (const IndexColumn& ic : index.columns) {
        const size_t pos = indexColumnPosition(table, ic);
        plan.positions.push_back(pos);
        const ColumnType type = table.columns[pos].type;
        plan.hasText = plan.hasText || type == ColumnType::Text || type == ColumnType::Memo;
    }
    return plan;
}

void indexKeyInto(const TableDef& table, const IndexDef& index, const IndexKeyPlan& plan, const Row& row,
                  IndexKey& out, SharpS sharpS)
{
    if (!plan.whyNot.empty())
        throw UnsupportedError("table \"" + table.name + "\": " + plan.whyNot);
    out.clear();
    out.reserve(kTypicalKeySize);
    for (size_t i = 0; i < plan.positions.size(); ++i) {
        const size_t pos = plan.positions[i];
        if (pos >= row.size())
            throw UsageError("row of table \"" + table.name + "\" has fewer values than columns");
        appendColumnKey(table.columns[pos], index.columns[i].ascending, row[pos], out, sharpS);
    }
}

bool keyMayHaveVariant(const TableDef& table, const IndexKeyPlan& plan, const Row& row)
{
    if (!plan.hasText)
        return false;
    // U+00DF in UTF-8.
    constexpr std::string_view kSharpSUtf8 = "\xC3\x9F";
    for (const size_t pos : plan.positions) {
        const ColumnType type = table.columns[pos].type;
        if (type != ColumnType::Text && type != ColumnType::Memo)
            continue;
        const auto* text = pos < row.size() ? std::get_if<std::string>(&row[pos]) : nullptr;
        if (text && text->find(kSharpSUtf8) != std::string::npos)
            return true;
    }
    return false;
}

bool allIndexColumnsNull(const TableDef& table, const IndexKeyPlan& plan, const Row& row)
{
    for (const size_t pos : plan.positions) {
        if (table.columns[pos].type == ColumnType::Boolean)
            return false;
        if (pos < row.size() && !isNull(row[pos]))
            return false;
    }
    return true;
}

bool hasTextColumn(const TableDef& table, const IndexDef& index)
{
    for (const IndexColumn& ic : index.columns)
        for (const ColumnDef& c : table.columns)
            if (c.number == ic.columnNumber && (c.type == ColumnType::Text || c.type == ColumnType::Memo))
                return true;
    return false;
}

std::vector<IndexKey> indexKeyVariants(const TableDef& table, const IndexDef& index, const Row& row)
{
    std::vector<IndexKey> keys{indexKey(table, index, row)};
    // Only text has a sharp s: an index without a text column has one key.
    if (!hasTextColumn(table, index))
        return keys;
    IndexKey other = indexKey(table, index, row, SharpS::OnePosition);
    if (other != keys.front())
        keys.push_back(std::move(other));
    return keys;
}

bool allIndexColumnsNull(const TableDef& table, const IndexDef& index, const Row& row)
{
    for (const IndexColumn& ic : index.columns) {
        const size_t pos = indexColumnPosition(table, ic);
        if (table.columns[pos].type == ColumnType::Boolean)
            return false;
        if (pos < row.size() && !isNull(row[pos]))
            return false;
    }
    return true;
}

} // namespace jet
