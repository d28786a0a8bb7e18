// Reading memo and OLE values: inline, single page, chained (see long_value.h).
#include "jet/format/long_value.h"

#include "jet/format/data_page.h"
#include "jet/format/format.h"

#include <unordered_set>

namespace jet {

namespace f = format;

uint64_t longValueCapacity(const Pager& pager)
{
    return uint64_t(pager.pageCount()) * (pager.pageSize() - f::kDataPageRowTableOffset);
}

LongValueRef parseLongValueField(const ByteReader& field)
{
    if (field.size() < f::kLongValueHeaderSize)
        field.fail("long value field is " + std::to_string(field.size()) + " bytes, shorter than its 12-byte header");
    LongValueRef ref;
    ref.length = field.u24(0, "long value length");
    ref.kind = field.u8(f::kLongValueKindOffset);
    ref.pointer = field.u32(f::kLongValuePointerOffset);
    return ref;
}

std::vector<uint8_t> encodeLongValueField(uint32_t length, uint8_t kind, uint32_t pointer)
{
    std::vector<uint8_t> out(f::kLongValueHeaderSize, 0);
    ByteWriter field(out, {});
    field.u24(0, length, "long value length");
    field.u8(f::kLongValueKindOffset, kind, "long value kind");
    field.u32(f::kLongValuePointerOffset, pointer, "long value pointer");
    return out;
}

bool isLongValuePage(const uint8_t* page, size_t size)
{
    return dataPageOwner(page, size) == f::kLongValuePageOwner;
}

namespace {

// A value kept outside its row cannot be longer than all pages of the file
// could hold as data rows; a field that claims more is damaged. Checked
// before anything is allocated for the value, so a crafted length costs at
// most what the file itself weighs.
void checkClaimedLength(const Pager& pager, const ByteReader& field, const LongValueRef& ref)
{
    const uint64_t capacity = longValueCapacity(pager);
    if (ref.length > capacity)
        field.fail("long value claims " + std::to_string(ref.length) + " bytes, more than the "
                   + std::to_string(capacity) + " bytes the file's " + std::to_string(pager.pageCount())
                   + " pages can hold");
}

// Walks the value's rows outside the row; calls piece(bytes) for each piece.
template <typename Piece>
void walkLongValue(const Pager& pager, const ByteReader& field, const LongValueRef& ref, Piece&& piece)
{
    checkClaimedLength(pager, field, ref);
    if (ref.kind == f::kLongValueSinglePage) {
        PageRef holder;
        const RowPointer at = splitRowPointer(ref.pointer);
        const ByteReader row = readPointedRow(pager, at, holder, "long value");
        if (row.size() < ref.length)
            row.fail("long value row " + std::to_string(at.slot) + " holds " + std::to_string(row.size())
                     + " bytes, the value needs " + std::to_string(ref.length));
        piece(at, row.sub(0, ref.length));
        return;
    }
    if (ref.kind != f::kLongValueChained)
        field.fail("unknown long value kind " + std::to_string(ref.kind));
    uint32_t pointer = ref.pointer;
    size_t collected = 0;
    std::unordered_set<uint32_t> visited;
    while (collected < ref.length) {
        if (pointer == 0)
            field.fail("long value chain ends after " + std::to_string(collected) + " of "
                       + std::to_string(ref.length) + " bytes");
        const RowPointer at = splitRowPointer(pointer);
        if (!visited.insert(pointer).second)
            field.fail("long value chain comes back to row " + std::to_string(at.slot) + " of page "
                       + std::to_string(at.page));
        PageRef holder;
        const ByteReader row = readPointedRow(pager, at, holder, "long value");
        if (row.size() <= f::kLongValueChainLinkSize)
            row.fail("long value row " + std::to_string(at.slot) + " holds no data");
        const size_t take = std::min<size_t>(row.size() - f::kLongValueChainLinkSize, ref.length - collected);
        piece(at, row.sub(f::kLongValueChainLinkSize, take));
        collected += take;
        pointer = row.u32(0);
    }
}

} // namespace

void readLongValue(const Pager& pager, const ByteReader& field, std::vector<uint8_t>& out)
{
    const LongValueRef ref = parseLongValueField(field);
    if (ref.kind == f::kLongValueInline) {
        const ByteReader data = field.sub(f::kLongValueHeaderSize, field.size() - f::kLongValueHeaderSize);
        if (data.size() < ref.length)
            field.fail("inline long value of " + std::to_string(ref.length) + " bytes has only "
                       + std::to_string(data.size()));
        out.insert(out.end(), data.data(), data.data() + ref.length);
        return;
    }
    checkClaimedLength(pager, field, ref);
    out.reserve(out.size() + ref.length);
    walkLongValue(pager, field, ref, [&](RowPointer, const ByteReader& bytes) {
        out.insert(out.end(), bytes.data(), bytes.data() + bytes.size());
    });
}

std::vector<std::pair<uint32_t, uint16_t>> longValueRows(const Pager& pager, const ByteReader& field)
{
    std::vector<std::pair<uint32_t, uint16_t>> rows;
    const LongValueRef ref = parseLongValueField(field);
    if (ref.kind == f::kLongValueInline)
        return rows;
    walkLongValue(pager, field, ref, [&](RowPointer at, const ByteReader&) { rows.emplace_back(at.page, at.slot); });
    return rows;
}

} // namespace jet
