// Table definitions: the chain walk, the parse of every field, the
// serialisation back into page images (layout in table_def.h).
#include "jet/format/table_def.h"

#include "jet/errors.h"
#include "jet/base/text.h"
#include "jet/format/text_codec.h"

#include <algorithm>

namespace jet {
namespace {

using namespace tdef;

// Sequential reads through a ByteReader (which checks every range).
class Cursor {
public:
    // The reader is held by reference, so it must outlive the cursor. In parse() that is the
    // reader cut to the declared length, so no block can reach past it.
    Cursor(const ByteReader& in, size_t pos) : m_in(in), m_pos(pos) {}

    size_t position() const { return m_pos; }
    // Hands back a reader over just this block, so the caller can use the block's own field
    // offsets from 0. The position moves only after sub() has accepted the range.
    ByteReader block(size_t size, const char* what)
    {
        const ByteReader b = m_in.sub(m_pos, size, what);
        m_pos += size;
        return b;
    }
    // A name is a u16 length in bytes, not characters, followed by that many bytes. They are
    // copied out undecoded, so serialise() can write back exactly what was read; decodeTdefName
    // turns them into text.
    std::vector<uint8_t> name(const char* what)
    {
        const uint16_t length = m_in.u16(m_pos, what);
        const ByteReader b = m_in.sub(m_pos + kNameLengthSize, length, what);
        m_pos += kNameLengthSize + length;
        return std::vector<uint8_t>(b.data(), b.data() + b.size());
    }

private:
    const ByteReader& m_in;
    size_t m_pos;
};

// Appends blocks of a known size, written at their named offsets.
class Out {
public:
    // Adds a zeroed block at the end and returns its start, so offsets the caller doesn't write
    // stay 0. The pointer holds only until the next append, because growing the vector may move
    // its bytes: fill one block before asking for the next.
    uint8_t* block(size_t size)
    {
        m_bytes.resize(m_bytes.size() + size, 0);
        return m_bytes.data() + m_bytes.size() - size;
    }
    void bytes(std::span<const uint8_t> b) { m_bytes.insert(m_bytes.end(), b.begin(), b.end()); }
    void name(const std::vector<uint8_t>& b)
    {
        le::append16(m_bytes, static_cast<uint16_t>(b.size()));
        bytes(b);
    }
    std::vector<uint8_t>& data() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// The bytes of a u16 field, as the block holds them.
uint8_t lowByte(uint16_t v)
{
    // Going through put16 ties the result to the stored byte order and not to that of the machine.
    uint8_t b[2];
    le::put16(b, v);
    return b[0];
}
uint8_t highByte(uint16_t v)
{
    uint8_t b[2];
    le::put16(b, v);
    return b[1];
}
uint16_t fromBytes(uint8_t low, uint8_t high)
{
    const uint8_t b[2] = {low, high};
    return le::get16(b);
}

} // namespace

uint8_t TdefColumn::precision() const { return lowByte(misc); }
uint8_t TdefColumn::scale() const { return highByte(misc); }
uint8_t TdefColumn::sortOrderVersion() const { return highByte(miscExt); }

// For a Numeric column the two bytes of misc are precision, then scale: 18 and 4 are stored as 12
// 04, which is misc 0x0412. The whole field is replaced, and for a text column the same field
// holds the sort order.
void TdefColumn::setNumeric(uint8_t precisionByte, uint8_t scaleByte) { misc = fromBytes(precisionByte, scaleByte); }

// The id takes all of misc and the version the high byte of miscExt, whose low byte becomes 0. Id
// 1033 with version 1 gives misc 0x0409 and miscExt 0x0100.
void TdefColumn::setSortOrder(uint16_t id, uint8_t version)
{
    misc = id;
    miscExt = fromBytes(0, version);
}

// Takes the joined bytes of a chain, as readTdefChain builds them: the first page whole, later
// pages without their headers. Fields that nothing here interprets are kept as found, so that
// serialise() can put them back.
TableDefImage TableDefImage::parse(std::span<const uint8_t> bytes, const ByteOrigin& origin)
{
    const ByteReader all(bytes.data(), bytes.size(), origin);
    // The header must be whole before the declared length in it can be read and compared with the
    // bytes given.
    all.require(0, kHeaderSize, "table definition header");
    const uint32_t declared = all.u32(kLengthOffset);
    if (declared < kHeaderSize || declared > bytes.size())
        all.fail("table definition: declared length " + std::to_string(declared) + " does not fit its pages");

    // From here on everything is read through a reader that ends at the declared length, so what
    // lies behind it on the last page is never taken for part of the definition.
    const ByteReader in(bytes.data(), declared, origin);
    TableDefImage t;
    t.tag = in.u32(kStructureTagOffset);
    t.rowCount = in.u32(kRowCountOffset);
    t.nextAutoNumber = in.u32(kAutoNumberOffset);
    t.autoNumberFlag = in.u8(kAutoNumberFlagOffset);
    std::copy_n(in.data() + kAutoNumberFlagOffset + 1, t.zero3.size(), t.zero3.begin());
    t.complexAutoNumber = in.u32(kComplexAutoNumberOffset);
    std::copy_n(in.data() + kResidueOffset, t.residue.size(), t.residue.begin());
    t.tableType = in.u8(kTableTypeOffset);
    t.maxColumns = in.u16(kMaxColumnsOffset);
    t.variableSlots = in.u16(kVariableSlotsOffset);
    // The three counts stay local: afterwards the sizes of the vectors stand for them, and
    // serialise() writes those sizes.
    const uint16_t columnCount = in.u16(kColumnCountOffset);
    const uint32_t logicalCount = in.u32(kLogicalIndexCountOffset);
    const uint32_t realCount = in.u32(kRealIndexCountOffset);
    t.ownedMap = in.u32(kOwnedMapOffset);
    t.freeMap = in.u32(kFreeMapOffset);
    // Counts are bounded by what the bytes can hold, so a damaged count
    // fails here instead of allocating without bound.
    if (uint64_t(columnCount) * kColumnBlockSize + uint64_t(realCount) * (kRowCountBlockSize + kRealIndexBlockSize)
            + uint64_t(logicalCount) * kLogicalIndexBlockSize > declared - kHeaderSize)
        in.fail("table definition: implausible column or index count");

    // No offsets are stored for what follows the header; each part begins where the one before
    // ended. The order of the loops below is therefore the layout itself, and serialise() must
    // keep the same one.
    Cursor at(in, kHeaderSize);
    // A real index is filled in two passes: its statistics here, the rest of it after the column
    // names. The two halves belong together by position alone.
    t.realIndexes.resize(realCount);
    for (auto& r : t.realIndexes) {
        const ByteReader b = at.block(kRowCountBlockSize, "index statistics");
        r.rowCount1 = b.u32(0);
        r.rowCount2 = b.u32(kRowCountBlockDistinctKeys);
        r.rowCountReserved = b.u32(8);
    }
    t.columns.resize(columnCount);
    for (auto& c : t.columns) {
        const ByteReader b = at.block(kColumnBlockSize, "column block");
        c.type = b.u8(kColumnTypeOffset);
        c.tag = b.u32(kColumnTagOffset);
        c.number = b.u16(kColumnNumberOffset);
        c.varIndex = b.u16(kColumnVarIndexOffset);
        c.columnId = b.u16(kColumnIdOffset);
        c.misc = b.u16(kColumnMiscOffset);
        c.miscExt = b.u16(kColumnMiscExtOffset);
        c.flags = b.u8(kColumnFlagsOffset);
        c.extFlags = b.u8(kColumnExtFlagsOffset);
        c.reserved = b.u32(kColumnReservedOffset);
        c.fixedOffset = b.u16(kColumnFixedOffsetOffset);
        c.length = b.u16(kColumnLengthOffset);
    }
    // The names follow all the column blocks, in the same order, so the n-th name belongs to the
    // n-th block whatever its column number is.
    for (auto& c : t.columns)
        c.nameBytes = at.name("column name");
    for (auto& r : t.realIndexes) {
        const ByteReader b = at.block(kRealIndexBlockSize, "index block");
        r.tag = b.u32(0);
        // Every column entry is read, used or not: a u16 column number, then one byte of order at
        // offset 2 of the entry.
        for (size_t k = 0; k < r.columns.size(); ++k) {
            const size_t entry = kRealIndexColumnsOffset + k * kIndexColumnEntrySize;
            r.columns[k].number = b.u16(entry);
            r.columns[k].order = b.u8(entry + 2);
        }
        r.usageMap = b.u32(kRealIndexUsageMapOffset);
        r.firstPage = b.u32(kRealIndexFirstPageOffset);
        r.residue = b.u32(kRealIndexResidueOffset);
        r.flags = b.u8(kRealIndexFlagsOffset);
        r.complex = b.u8(kRealIndexComplexOffset);
        r.reserved = b.u32(kRealIndexReservedOffset);
    }
    t.logicalIndexes.resize(logicalCount);
    for (auto& l : t.logicalIndexes) {
        const ByteReader b = at.block(kLogicalIndexBlockSize, "logical index block");
        l.tag = b.u32(0);
        l.number = b.u32(kLogicalNumberOffset);
        l.realNumber = b.u32(kLogicalRealNumberOffset);
        l.relatedTableType = b.u8(kLogicalRelatedTableTypeOffset);
        l.relatedIndex = b.u32(kLogicalRelatedIndexOffset);
        l.relatedTablePage = b.u32(kLogicalRelatedTablePageOffset);
        l.cascadeUpdates = b.u8(kLogicalCascadeUpdatesOffset);
        l.cascadeDeletes = b.u8(kLogicalCascadeDeletesOffset);
        l.indexType = b.u8(kLogicalTypeOffset);
        l.reserved = b.u32(kLogicalReservedOffset);
    }
    for (auto& l : t.logicalIndexes)
        l.nameBytes = at.name("index name");

    // This last list has no count. It ends at a kNoColumn number or where the declared length runs
    // out, and the flag records which, so that serialise() adds no terminator that was not there.
    t.terminated = false;
    size_t pos = at.position();
    while (pos + 2 <= declared) {
        const uint16_t number = in.u16(pos, "column usage maps");
        // The terminator is two bytes, shorter than an entry, so it has to be tested before the
        // check that a whole entry fits. Otherwise one at the very end would be taken for an entry
        // cut short.
        if (number == kNoColumn) {
            t.terminated = true;
            pos += 2;
            break;
        }
        if (pos + kColumnUsageMapsSize > declared)
            break;   // an entry cut short: kept as trailing bytes, as found
        const ByteReader b = in.sub(pos, kColumnUsageMapsSize, "column usage maps");
        t.columnUsageMaps.push_back(
            TdefColumnUsageMaps{number, b.u32(kColumnUsageMapsOwnedOffset), b.u32(kColumnUsageMapsFreeOffset)});
        pos += kColumnUsageMapsSize;
    }
    // Everything after the terminator is kept, or everything from the first entry that was not
    // whole. In that case pos still stands at the entry's number, so the number is kept too.
    t.trailing.assign(in.data() + pos, in.data() + declared);
    return t;
}

// Adds up the parts as serialise() writes them, ending with the two bytes of the terminator and
// leaving out the trailing bytes. Without a terminator the end of the list is not known, so all
// the joined bytes count as used. A change to the layout must be made here as well.
size_t TableDefImage::usedEnd(size_t joinedSize) const
{
    if (!terminated)
        return joinedSize;
    size_t length = kHeaderSize + realIndexes.size() * (kRowCountBlockSize + kRealIndexBlockSize)
                    + columns.size() * kColumnBlockSize + logicalIndexes.size() * kLogicalIndexBlockSize
                    + columnUsageMaps.size() * kColumnUsageMapsSize + 2;
    for (const auto& c : columns)
        length += kNameLengthSize + c.nameBytes.size();
    for (const auto& l : logicalIndexes)
        length += kNameLengthSize + l.nameBytes.size();
    return std::min(length, joinedSize);
}

// The mirror of parse(): same parts, same order. The result is one joined definition, which
// tdefPageImages then cuts into pages.
std::vector<uint8_t> TableDefImage::serialise() const
{
    Out out;
    // h is good only until the next block is added, so every header field but the length is
    // written before the index statistics begin.
    uint8_t* h = out.block(kHeaderSize);
    h[0] = kPageType;
    h[1] = kPageMarker;
    // Free space and next page are set per page by tdefPageImages, the
    // length once the size is known.
    le::put32(h + kStructureTagOffset, tag);
    le::put32(h + kRowCountOffset, rowCount);
    le::put32(h + kAutoNumberOffset, nextAutoNumber);
    h[kAutoNumberFlagOffset] = autoNumberFlag;
    std::copy(zero3.begin(), zero3.end(), h + kAutoNumberFlagOffset + 1);
    le::put32(h + kComplexAutoNumberOffset, complexAutoNumber);
    std::copy(residue.begin(), residue.end(), h + kResidueOffset);
    h[kTableTypeOffset] = tableType;
    le::put16(h + kMaxColumnsOffset, maxColumns);
    le::put16(h + kVariableSlotsOffset, variableSlots);
    // The counts come from the vectors, so adding or removing an element is enough to change them.
    // maxColumns and variableSlots are written as they stand; whoever adds columns has to keep
    // those up to date.
    le::put16(h + kColumnCountOffset, static_cast<uint16_t>(columns.size()));
    le::put32(h + kLogicalIndexCountOffset, static_cast<uint32_t>(logicalIndexes.size()));
    le::put32(h + kRealIndexCountOffset, static_cast<uint32_t>(realIndexes.size()));
    le::put32(h + kOwnedMapOffset, ownedMap);
    le::put32(h + kFreeMapOffset, freeMap);
    for (const auto& r : realIndexes) {
        uint8_t* b = out.block(kRowCountBlockSize);
        le::put32(b, r.rowCount1);
        le::put32(b + kRowCountBlockDistinctKeys, r.rowCount2);
        le::put32(b + 8, r.rowCountReserved);
    }
    for (const auto& c : columns) {
        uint8_t* b = out.block(kColumnBlockSize);
        b[kColumnTypeOffset] = c.type;
        le::put32(b + kColumnTagOffset, c.tag);
        le::put16(b + kColumnNumberOffset, c.number);
        le::put16(b + kColumnVarIndexOffset, c.varIndex);
        le::put16(b + kColumnIdOffset, c.columnId);
        le::put16(b + kColumnMiscOffset, c.misc);
        le::put16(b + kColumnMiscExtOffset, c.miscExt);
        b[kColumnFlagsOffset] = c.flags;
        b[kColumnExtFlagsOffset] = c.extFlags;
        le::put32(b + kColumnReservedOffset, c.reserved);
        le::put16(b + kColumnFixedOffsetOffset, c.fixedOffset);
        le::put16(b + kColumnLengthOffset, c.length);
    }
    for (const auto& c : columns)
        out.name(c.nameBytes);
    for (const auto& r : realIndexes) {
        uint8_t* b = out.block(kRealIndexBlockSize);
        le::put32(b, r.tag);
        for (size_t k = 0; k < r.columns.size(); ++k) {
            uint8_t* entry = b + kRealIndexColumnsOffset + k * kIndexColumnEntrySize;
            le::put16(entry, r.columns[k].number);
            entry[2] = r.columns[k].order;
        }
        le::put32(b + kRealIndexUsageMapOffset, r.usageMap);
        le::put32(b + kRealIndexFirstPageOffset, r.firstPage);
        le::put32(b + kRealIndexResidueOffset, r.residue);
        b[kRealIndexFlagsOffset] = r.flags;
        b[kRealIndexComplexOffset] = r.complex;
        le::put32(b + kRealIndexReservedOffset, r.reserved);
    }
    for (const auto& l : logicalIndexes) {
        uint8_t* b = out.block(kLogicalIndexBlockSize);
        le::put32(b, l.tag);
        le::put32(b + kLogicalNumberOffset, l.number);
        le::put32(b + kLogicalRealNumberOffset, l.realNumber);
        b[kLogicalRelatedTableTypeOffset] = l.relatedTableType;
        le::put32(b + kLogicalRelatedIndexOffset, l.relatedIndex);
        le::put32(b + kLogicalRelatedTablePageOffset, l.relatedTablePage);
        b[kLogicalCascadeUpdatesOffset] = l.cascadeUpdates;
        b[kLogicalCascadeDeletesOffset] = l.cascadeDeletes;
        b[kLogicalTypeOffset] = l.indexType;
        le::put32(b + kLogicalReservedOffset, l.reserved);
    }
    for (const auto& l : logicalIndexes)
        out.name(l.nameBytes);
    for (const auto& m : columnUsageMaps) {
        uint8_t* b = out.block(kColumnUsageMapsSize);
        le::put16(b, m.columnNumber);
        le::put32(b + kColumnUsageMapsOwnedOffset, m.ownedMap);
        le::put32(b + kColumnUsageMapsFreeOffset, m.freeMap);
    }
    if (terminated)
        le::append16(out.data(), kNoColumn);
    out.bytes(trailing);

    // The length covers the trailing bytes too. It is written through a fresh pointer, since h may
    // have gone stale as the vector grew.
    std::vector<uint8_t>& bytes = out.data();
    le::put32(bytes.data() + kLengthOffset, static_cast<uint32_t>(bytes.size()));
    // bytes is a reference to a member of the local Out, so a plain return would copy the vector.
    return std::move(bytes);
}

// Gives 0 when the column has no entry. Should a number occur twice, the later entry wins, because
// the loop runs on after a match.
uint32_t longValueOwnedMap(std::span<const TdefColumnUsageMaps> maps, uint16_t columnNumber)
{
    uint32_t map = 0;
    for (const auto& m : maps) {
        if (m.columnNumber == columnNumber)
            map = m.ownedMap;
    }
    return map;
}

// Turns a stored block into the schema's view of a column. Raw fields without a place in
// ColumnDef, such as the tag and the reserved bytes, are dropped, so a block can't be rebuilt from
// the result.
ColumnDef columnDefOf(const TdefColumn& block)
{
    ColumnDef c;
    c.type = static_cast<ColumnType>(block.type);
    c.name = decodeTdefName(block.nameBytes);
    c.number = block.number;
    c.varIndex = block.varIndex;
    c.flags = block.flags;
    c.fixed = (c.flags & kColumnFixed) != 0;
    c.nullable = (c.flags & kColumnUpdatable) != 0;   // what the reader always reported (see table_def.h)
    c.autoNumber = (c.flags & (kColumnAutoLong | kColumnAutoGuid)) != 0;
    c.compressedUnicode = (block.extFlags & kColumnCompressedUnicode) != 0;
    c.fixedOffset = block.fixedOffset;
    c.size = block.length;
    // misc and miscExt mean different things by type, so they are read only for the types below;
    // for the others the members keep the defaults of ColumnDef.
    if (c.type == ColumnType::Numeric) {
        c.precision = block.precision();
        c.scale = block.scale();
    }
    if (c.type == ColumnType::Text || c.type == ColumnType::Memo) {
        c.sortOrder = block.misc;
        c.sortOrderVersion = block.sortOrderVersion();
    }
    return c;
}

// Two bytes for each UTF-16 unit, low byte first, without a length: "A" becomes 41 00, and a
// character outside the Basic Multilingual Plane takes four bytes. Out::name adds the length in
// front.
std::vector<uint8_t> encodeTdefName(const std::string& utf8)
{
    std::vector<uint8_t> out;
    for (char16_t c : utf8ToUtf16(utf8))
        le::append16(out, static_cast<uint16_t>(c));
    return out;
}

std::string decodeTdefName(const std::vector<uint8_t>& bytes)
{
    return decodeJetText(bytes.data(), bytes.size());
}

// Takes the raw byte, so a stored code can be tested before it is used as a ColumnType. A type
// added to the enum must be added to this list and to typeLength.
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

// 0 means that the type alone does not settle the length. The return after the switch gives the
// same for a code outside the list.
uint16_t typeLength(ColumnType type)
{
    switch (type) {
    case ColumnType::Boolean: return 1;
    case ColumnType::Byte: return 1;
    case ColumnType::Integer: return 2;
    case ColumnType::Long: return 4;
    case ColumnType::Money: return 8;
    case ColumnType::Single: return 4;
    case ColumnType::Double: return 8;
    case ColumnType::DateTime: return 8;
    case ColumnType::Guid: return format::kGuidSize;
    case ColumnType::Numeric: return format::kNumericSize;
    case ColumnType::Binary:
    case ColumnType::Text:
    case ColumnType::Ole:
    case ColumnType::Memo: return 0;
    }
    return 0;
}

// Differs from typeLength in two cases: a Boolean takes no bytes although its type length is 1,
// and Text or Binary take the size the column was defined with. Ole and Memo give 0.
size_t fixedSizeOf(ColumnType type, uint16_t definedSize)
{
    if (type == ColumnType::Boolean)
        return 0;
    if (type == ColumnType::Text || type == ColumnType::Binary)
        return definedSize;
    return typeLength(type);
}

// The first page carries kPageSize bytes, since the definition includes that page's header; each
// later one carries perPage. The division rounds up: kPageSize + 1 bytes need 2 pages, as do
// kPageSize + perPage, and one byte more needs 3.
size_t tdefPagesNeeded(size_t length)
{
    if (length <= kPageSize)
        return 1;
    const size_t perPage = kPageSize - kPageHeaderSize;
    return 1 + (length - kPageSize + perPage - 1) / perPage;
}

std::vector<std::vector<uint8_t>> tdefPageImages(const std::vector<uint8_t>& definition,
                                                 const std::vector<uint32_t>& pages)
{
    // The number of pages must match exactly, neither fewer nor spare ones. That also ensures that
    // each later page has at least one byte left to take, so definition.size() - pos can't wrap.
    if (pages.size() != tdefPagesNeeded(definition.size()))
        throw UsageError("table definition of " + std::to_string(definition.size()) + " bytes needs "
                         + std::to_string(tdefPagesNeeded(definition.size())) + " pages, given "
                         + std::to_string(pages.size()));
    std::vector<std::vector<uint8_t>> images;
    size_t pos = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        std::vector<uint8_t> page(kPageSize, 0);
        size_t at = 0;
        if (i == 0) {
            // The type and marker bytes of the first page come with the copy, as serialise() wrote
            // them.
            const size_t n = std::min(definition.size(), kPageSize);
            std::copy_n(definition.begin(), n, page.begin());
            pos = n;
            at = n;
        } else {
            page[0] = kPageType;
            page[1] = kPageMarker;
            const size_t n = std::min(definition.size() - pos, kPageSize - kPageHeaderSize);
            std::copy_n(definition.begin() + long(pos), n, page.begin() + long(kPageHeaderSize));
            pos += n;
            at = kPageHeaderSize + n;
        }
        const size_t left = kPageSize - at;
        // Set after the copy, which would otherwise overwrite it on the first page. The figure is
        // the unfilled rest less kPageHeaderSize, and 0 when the rest is no larger than that, as
        // the unsigned subtraction would wrap.
        le::put16(page.data() + kFreeSpaceOffset,
                  static_cast<uint16_t>(left > kPageHeaderSize ? left - kPageHeaderSize : 0));
        // Each page names the one after it and the last holds 0, where readTdefChain stops.
        // pages[0] is not written into any image; the caller has to store the first image there.
        le::put32(page.data() + kNextPageOffset, i + 1 < pages.size() ? pages[i + 1] : 0);
        images.push_back(std::move(page));
    }
    return images;
}

// Follows the next-page links from first and gathers the page numbers, the whole page images, and
// the joined bytes for TableDefImage::parse. If first is 0 the chain comes back empty, without an
// error.
TdefChain readTdefChain(uint32_t first, uint64_t pageCount, const TdefPageSource& source, const std::string& path,
                        const std::string& what)
{
    TdefChain chain;
    // The three checks come before the page is fetched: the number lies within the file, has not
    // been visited, and the chain is still below kMaxPages. A damaged link therefore ends in an
    // error and not in an endless walk.
    for (uint32_t pageNo = first; pageNo != 0;) {
        const ByteOrigin origin{&path, pageNo, true};
        if (pageNo >= pageCount)
            throwCorrupt(origin, what + " continues beyond the end of the file (" + std::to_string(pageCount)
                                     + " pages)");
        if (std::find(chain.pages.begin(), chain.pages.end(), pageNo) != chain.pages.end())
            throwCorrupt(origin, what + " loops back to this page");
        if (chain.pages.size() >= kMaxPages)
            throwCorrupt(origin, what + " runs over more than " + std::to_string(kMaxPages) + " pages");
        const std::span<const uint8_t> image = source(pageNo);
        const ByteReader page(image.data(), image.size(), origin);
        if (page.u8(0, "page type") != kPageType)
            page.fail("expected a page of " + what + ", found page type " + std::to_string(page.u8(0)));
        const uint32_t next = page.u32(kNextPageOffset, "next definition page");
        // The image is copied into the chain before the next call of source.
        chain.pages.push_back(pageNo);
        chain.pageImages.insert(chain.pageImages.end(), image.begin(), image.end());
        // chain.bytes is empty only for the first page, which keeps its header because the
        // definition's fields are counted from there. Later pages lose theirs, so fields that
        // cross a page boundary become contiguous.
        chain.bytes.insert(chain.bytes.end(), image.begin() + long(chain.bytes.empty() ? 0 : kPageHeaderSize),
                           image.end());
        pageNo = next;
    }
    return chain;
}

} // namespace jet
