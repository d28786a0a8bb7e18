// Row decoding and table scans (layout in row_reader.h).
#include "jet/table/row_reader.h"

#include "jet/format/data_page.h"
#include "jet/format/format.h"
#include "jet/format/long_value.h"
#include "jet/format/row_layout.h"
#include "jet/format/text_codec.h"
#include "jet/format/usage_map.h"

#include <cstring>
#include <unordered_map>

namespace jet {

namespace f = format;

namespace {

// Assigns into a Value, reusing the string or byte buffer it already holds.
std::string& stringSlot(Value& v)
{
    if (auto* s = std::get_if<std::string>(&v)) {
        // clear() keeps the capacity, so decoding row after row into the same Row needs fewer
        // allocations while a column goes on holding text.
        s->clear();
        return *s;
    }
    return v.emplace<std::string>();
}

Bytes& bytesSlot(Value& v)
{
    if (auto* b = std::get_if<Bytes>(&v)) {
        b->clear();
        return *b;
    }
    return v.emplace<Bytes>();
}

// One number for a (page, slot) pair, as a map key.
uint64_t rowKey(uint32_t page, uint16_t slot) { return (uint64_t(page) << 16) | slot; }

} // namespace

// The decoder keeps references to the pager and the table, so both must outlive it. The plans are
// built here once, in the order of the table's columns, so a column's position indexes both lists.
RowDecoder::RowDecoder(const Pager& pager, const TableDefinition& table) : m_pager(pager), m_table(table)
{
    m_plans.reserve(table.def.columns.size());
    for (const ColumnDef& c : table.def.columns)
        m_plans.push_back(planOf(c));
}

// Static, so that storedBytes can plan a single column without a decoder. The number picks the
// column's null-mask bit and varIndex its offset entry; neither has to equal the column's position
// in the list.
RowDecoder::ColumnPlan RowDecoder::planOf(const ColumnDef& c)
{
    ColumnPlan plan;
    plan.type = c.type;
    plan.fixed = c.fixed;
    plan.number = c.number;
    plan.varIndex = c.varIndex;
    plan.fixedAt = rowFixedFieldOffset(c.fixedOffset);
    plan.typeSize = fixedSizeOf(c.type, c.size);
    return plan;
}

// Works from the end of the row backwards: null mask, variable-column count, offset table. For a
// 40-byte row with a 2-byte mask and two variable columns, the mask is at 38, the count at 36, and
// the three offsets fill 30 to 35. Entry 0 is at 34, entry 1 at 32, and entry 2, the end of the
// last value, at 30.
RowDecoder::Layout RowDecoder::layoutOf(const ByteReader& row, uint16_t tableVarColumns)
{
    Layout l;
    l.columnCount = row.u16(0, "row column count");
    const size_t maskSize = rowNullMaskSize(l.columnCount);
    if (row.size() < f::kRowColumnCountSize + maskSize)
        row.fail("row of " + std::to_string(row.size()) + " bytes cannot hold its null mask for "
                 + std::to_string(l.columnCount) + " columns");
    l.nullMaskAt = row.size() - maskSize;
    l.fixedEnd = l.nullMaskAt;
    // The table's definition decides whether a count is read at all. For a table with no variable
    // columns varCount stays 0, and the fixed area may reach up to the null mask.
    if (tableVarColumns > 0) {
        if (l.nullMaskAt < f::kRowColumnCountSize + f::kRowVarCountSize)
            row.fail("row too short for its variable-column count");
        l.varCount = row.u16(l.nullMaskAt - f::kRowVarCountSize, "row variable-column count");
        l.varOffsetsEnd = l.nullMaskAt - f::kRowVarCountSize;
        const size_t tableSize = rowVarTableSize(l.varCount) - f::kRowVarCountSize;
        // The first test must come first: it keeps the unsigned subtraction in the second from
        // wrapping. The second keeps the offset table clear of the column count at the row's
        // start.
        if (tableSize > l.varOffsetsEnd || l.varOffsetsEnd - tableSize < f::kRowColumnCountSize)
            row.fail("row's variable-column table (" + std::to_string(l.varCount) + " columns) does not fit");
        l.varTableStart = l.varOffsetsEnd - tableSize;
        const size_t firstVar = row.u16(rowVarOffsetAt(l.varOffsetsEnd, 0), "row first variable offset");
        // A first offset beyond the table's start is cut back rather than refused, so no fixed
        // value is read out of the offset table. Bad bounds of a variable column are reported in
        // locate, when that column is asked for.
        l.fixedEnd = firstVar <= l.varTableStart ? firstVar : l.varTableStart;
    }
    return l;
}

// Inlined: it runs for every value of every row read.
[[gnu::always_inline]] inline RowDecoder::Stored RowDecoder::locate(const ByteReader& row, const Layout& l,
                                                                    const ColumnPlan& c, const std::string& name,
                                                                    ByteReader& bytes)
{
    // With 10 columns in the row, numbers 0 to 9 have a mask bit; number 10 would index past what
    // the mask describes.
    if (c.number >= l.columnCount)
        return Stored::Missing; // added after the row was written
    const uint8_t* p = row.data();
    // layoutOf made room for the mask of columnCount columns
    const bool present = (p[l.nullMaskAt + c.number / 8] >> (c.number % 8)) & 1;
    // For a Yes/No column the mask bit is the value itself, so this must come before the test for
    // a missing value. Otherwise every No would be reported as having no value.
    if (c.type == ColumnType::Boolean)
        return present ? Stored::Yes : Stored::No;
    if (!present)
        return Stored::Missing;
    if (c.fixed) {
        if (c.fixedAt + c.typeSize > l.fixedEnd)
            return Stored::Missing; // added after the row was written: its fixed area is shorter
        bytes = ByteReader(p + c.fixedAt, c.typeSize, row.origin());
        return Stored::Bytes;
    }
    if (c.varIndex >= l.varCount)
        return Stored::Missing;
    // Entries varIndex and varIndex + 1 both lie in the table layoutOf checked.
    const size_t start = le::get16(p + rowVarOffsetAt(l.varOffsetsEnd, c.varIndex));
    // The next entry is this value's end. Equal entries give an empty value that is present, which
    // is not the same as Missing: a text column then decodes to an empty string, not Null.
    const size_t end = le::get16(p + rowVarOffsetAt(l.varOffsetsEnd, size_t(c.varIndex) + 1));
    // Testing start against end first keeps end - start from wrapping. Testing end against the
    // table's start keeps the value inside the row.
    if (start > end || end > l.varTableStart) [[unlikely]]
        failBounds(row, name, start, end);
    bytes = ByteReader(p + start, end - start, row.origin());
    return Stored::Bytes;
}

void RowDecoder::failBounds(const ByteReader& row, const std::string& name, size_t start, size_t end)
{
    row.fail("column " + name + " has bad bounds " + std::to_string(start) + ".." + std::to_string(end)
             + " in a row of " + std::to_string(row.size()) + " bytes");
}

// The position is tested before locate, which indexes the plans with no check of its own. A
// position past the last column gives nullopt, but a malformed row still throws, because its
// layout is read first.
std::optional<ByteReader> RowDecoder::columnBytes(const ByteReader& row, size_t position) const
{
    const Layout l = layoutOf(row);
    ByteReader bytes;
    if (position >= m_table.def.columns.size() || locate(row, l, position, bytes) != Stored::Bytes)
        return std::nullopt;
    return bytes;
}

// Layout and plan are worked out again on every call. This suits one column of a row; for many
// columns a decoder does both just once per row or table.
std::optional<ByteReader> RowDecoder::storedBytes(const TableDefinition& table, const ByteReader& row,
                                                  const ColumnDef& column)
{
    const Layout l = layoutOf(row, table.varColumnCount);
    ByteReader bytes;
    if (locate(row, l, planOf(column), column.name, bytes) != Stored::Bytes)
        return std::nullopt;
    return bytes;
}

// A Yes/No column never becomes Null: when the row is too old to have its bit, it decodes to
// false. Other types become Null when the row has no value for them.
void RowDecoder::decodeColumn(const ByteReader& row, const Layout& l, size_t position, Value& out) const
{
    const ColumnPlan& plan = m_plans[position];
    ByteReader bytes;
    switch (locate(row, l, plan, m_table.def.columns[position].name, bytes)) {
    case Stored::Missing:
        if (plan.type == ColumnType::Boolean)
            out = false;
        else
            out = Null{};
        return;
    case Stored::Yes:
        out = true;
        return;
    case Stored::No:
        out = false;
        return;
    case Stored::Bytes:
        break;
    }

    const ColumnDef& c = m_table.def.columns[position];
    // For a fixed column locate already returns exactly typeSize bytes. The check matters for a
    // fixed-size type kept among the variable columns, where the size comes from the row's
    // offsets.
    auto need = [&](size_t n) {
        if (bytes.size() < n)
            row.fail("column " + c.name + " holds " + std::to_string(bytes.size()) + " bytes, its type needs "
                     + std::to_string(n));
    };
    switch (plan.type) {
    case ColumnType::Boolean:
        break;
    case ColumnType::Byte:
        need(plan.typeSize);
        // Byte, Integer and Long all become int64_t, but Byte is read unsigned and the other two
        // signed: a byte FF gives 255, an Integer FFFF gives -1.
        out = int64_t(bytes.u8(0));
        break;
    case ColumnType::Integer:
        need(plan.typeSize);
        out = int64_t(bytes.i16(0));
        break;
    case ColumnType::Long:
        need(plan.typeSize);
        out = int64_t(bytes.i32(0));
        break;
    case ColumnType::Money:
        need(plan.typeSize);
        out = Currency{bytes.i64(0)};
        break;
    case ColumnType::Single:
        need(plan.typeSize);
        out = bytes.f32(0);
        break;
    case ColumnType::Double:
        need(plan.typeSize);
        out = bytes.f64(0);
        break;
    case ColumnType::DateTime:
        need(plan.typeSize);
        out = DateTime{bytes.f64(0)};
        break;
    case ColumnType::Guid: {
        need(plan.typeSize);
        Guid g;
        std::memcpy(g.bytes.data(), bytes.data(), f::kGuidSize);
        out = g;
        break;
    }
    case ColumnType::Numeric: {
        need(plan.typeSize);
        Decimal d;
        d.negative = (bytes.u8(0) & f::kNumericNegative) != 0;
        // After the sign byte come four 32-bit words, the most significant first, at offsets 1, 5,
        // 9 and 13. Words 0, 0, 1, 5 build the magnitude 4294967301.
        for (int word = 0; word < 4; ++word)
            d.magnitude = (d.magnitude << 32) | bytes.u32(1 + size_t(word) * 4, "numeric word");
        out = d;
        break;
    }
    case ColumnType::Binary: {
        Bytes& b = bytesSlot(out);
        b.assign(bytes.data(), bytes.data() + bytes.size());
        break;
    }
    case ColumnType::Text:
        appendJetText(bytes.data(), bytes.size(), stringSlot(out));
        break;
    case ColumnType::Ole:
        // The claim comes before the read, so a row that asks for too much fails before this
        // value's pages are followed.
        claimLongValue(row, c, bytes);
        readLongValue(m_pager, bytes, bytesSlot(out));
        break;
    case ColumnType::Memo: {
        claimLongValue(row, c, bytes);
        // The memo's bytes are gathered whole before they are decoded, so text is never decoded
        // piece by piece. The buffer and the byte count are shared by all calls on this decoder,
        // so one decoder must not serve two threads at once.
        m_scratch.clear();
        readLongValue(m_pager, bytes, m_scratch);
        appendJetText(m_scratch.data(), m_scratch.size(), stringSlot(out));
        break;
    }
    }
}

void RowDecoder::claimLongValue(const ByteReader& row, const ColumnDef& column, const ByteReader& field) const
{
    const uint32_t length = parseLongValueField(field).length;
    // The sum runs over the columns decoded so far. If the file can hold 1000 bytes and two memos
    // claim 600 each, the first passes and the second fails at 1200.
    m_rowLongValueBytes += length;
    const uint64_t capacity = longValueCapacity(m_pager);
    // A value that alone claims more than the file is refused by
    // readLongValue, which names that value.
    if (length <= capacity && m_rowLongValueBytes > capacity)
        row.fail("the memo and OLE values of a row claim " + std::to_string(m_rowLongValueBytes)
                 + " bytes together up to column " + column.name + ", more than the " + std::to_string(capacity)
                 + " bytes the file can hold");
}

// Resizing keeps the values already in out, so their buffers can be reused. Nothing stale
// survives, because decodeColumn assigns every position.
void RowDecoder::decode(const ByteReader& row, Row& out) const
{
    m_rowLongValueBytes = 0;
    const Layout l = layoutOf(row);
    out.resize(m_table.def.columns.size());
    for (size_t i = 0; i < out.size(); ++i)
        decodeColumn(row, l, i, out[i]);
}

// Unlike decode, this first sets every value to Null, which gives up the old buffers. A position
// listed twice is decoded twice, and its long value counts twice towards the row's claim.
void RowDecoder::decodeColumns(const ByteReader& row, const std::vector<size_t>& positions, Row& out) const
{
    m_rowLongValueBytes = 0;
    const Layout l = layoutOf(row);
    out.assign(m_table.def.columns.size(), Null{});
    // at() runs before the call is entered, so a position outside the table throws before it can
    // index the plans.
    for (size_t i : positions)
        decodeColumn(row, l, i, out.at(i));
}

// The list is the map's own and may name pages of other owners, so callers must check each page's
// owner, as scanTable does.
std::vector<uint32_t> tableDataPages(const Pager& pager, const TableDefinition& table)
{
    return readUsageMap(pager, table.usageMapPointer).pages;
}

namespace {

// Where each moved row's pointer lives: (page, slot) of the moved row to the
// RowId of the slot that points at it.
std::unordered_map<uint64_t, RowId> movedRowOrigins(const Pager& pager, const TableDefinition& table,
                                                    const std::vector<uint32_t>& pages)
{
    // Finding the origins means reading the table's pages in full, since a moved row is matched
    // only through the slot that points to it.
    std::unordered_map<uint64_t, RowId> origins;
    for (uint32_t pageNo : pages) {
        if (pageNo >= pager.pageCount())
            continue;
        DataPage page(pager.read(pageNo), pageNo, pager.path());
        if (page.owner() != table.def.definitionPage)
            continue;
        for (uint16_t s = 0; s < page.slotCount(); ++s) {
            const RowSlot slot = page.slot(s);
            if (!slot.pointer())
                continue;
            const ByteReader ptr = page.rowBytes(slot);
            const RowPointer to = splitRowPointer(ptr.u32(0, "moved row pointer"));
            // emplace keeps the first entry, so if two slots point at the same row, the one met
            // first in scan order gives the RowId.
            origins.emplace(rowKey(to.page, to.slot), RowId{pageNo, s});
        }
    }
    return origins;
}

bool isTablePage(const PageRef& image, const TableDefinition& table)
{
    return dataPageOwner(image->data(), image->size()) == table.def.definitionPage;
}

} // namespace

// One Row is reused for the whole scan, so a visitor must copy what it wants to keep after it
// returns.
void scanTable(const Pager& pager, const TableDefinition& table,
               const std::function<bool(RowId, const Row&)>& visit)
{
    const std::vector<uint32_t> pages = tableDataPages(pager, table);
    const RowDecoder decoder(pager, table);
    Row row;
    // Sound rows never share long-value rows, so all of a table's long values
    // together fit the file; a scan that claims more is reading one chain again.
    const uint64_t longValueLimit = longValueCapacity(pager);
    uint64_t longValueBytes = 0;
    bool originsBuilt = false;
    std::unordered_map<uint64_t, RowId> origins;
    for (uint32_t pageNo : pages) {
        PageRef image = pager.read(pageNo);
        // A usage map may name pages that no longer belong to the table.
        if (!isTablePage(image, table))
            continue;
        DataPage page(image, pageNo, pager.path());
        for (uint16_t s = 0; s < page.slotCount(); ++s) {
            const RowSlot slot = page.slot(s);
            // A pointer slot is skipped because its row is visited where it now lives; visiting
            // both would report the row twice.
            if (slot.deleted() || slot.pointer())
                continue;
            RowId id{pageNo, s};
            if (slot.movedHere()) {
                // The extra pass over the pages is made only when the first moved row turns up,
                // and once per scan. The flag is needed because the finished map can itself be
                // empty.
                if (!originsBuilt) {
                    origins = movedRowOrigins(pager, table, pages);
                    originsBuilt = true;
                }
                // If no slot points at the row, it is still visited, under the place where it was
                // found.
                auto it = origins.find(rowKey(pageNo, s));
                if (it != origins.end())
                    id = it->second;
            }
            decoder.decode(page.rowBytes(slot), row);
            longValueBytes += decoder.longValueBytes();
            // The total is checked before the visit, so the row that exceeds it is never handed
            // over, though earlier rows already were.
            if (longValueBytes > longValueLimit)
                page.bytes().fail("row " + std::to_string(s) + ": the memo and OLE values of table " + table.def.name
                                  + " claim more than the " + std::to_string(longValueLimit)
                                  + " bytes the file can hold");
            if (!visit(id, row))
                return;
        }
    }
}

// At most two slots are looked at: the one asked for and the one it points to. If page 5 slot 2
// points to page 9 slot 0, the second round decodes the row there; if that is a pointer as well,
// the loop runs out and the error names page 5 slot 2.
Row readTableRow(const Pager& pager, const TableDefinition& table, RowId id)
{
    RowId at = id;
    for (int hop = 0; hop < 2; ++hop) {
        PageRef image = pager.read(at.page);
        // Tested on both rounds, so a pointer that leads to another table's page is refused and
        // not decoded with the wrong columns.
        if (!isTablePage(image, table))
            throw UsageError(pager.path() + ": page " + std::to_string(at.page) + " is not a data page of table "
                             + table.def.name);
        DataPage page(image, at.page, pager.path());
        if (at.slot >= page.slotCount())
            throw UsageError(pager.path() + ": table " + table.def.name + " has no row " + std::to_string(at.slot)
                             + " on page " + std::to_string(at.page));
        const RowSlot slot = page.slot(at.slot);
        if (slot.deleted())
            throw UsageError(pager.path() + ": row " + std::to_string(at.slot) + " on page "
                             + std::to_string(at.page) + " of table " + table.def.name + " is deleted");
        if (slot.pointer()) {
            const RowPointer to = splitRowPointer(page.rowBytes(slot).u32(0, "moved row pointer"));
            at = RowId{to.page, to.slot};
            continue;
        }
        Row row;
        // A decoder is built for each call, planning every column again; reading many rows is
        // cheaper through one scan.
        RowDecoder(pager, table).decode(page.rowBytes(slot), row);
        return row;
    }
    throw CorruptError(pager.path() + ": row " + std::to_string(id.slot) + " on page " + std::to_string(id.page)
                       + " of table " + table.def.name + " moved more than once");
}

} // namespace jet
