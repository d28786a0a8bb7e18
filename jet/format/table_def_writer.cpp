// Table definition images: parse every field, serialise back (see table_def_writer.h).
#include "jet/format/table_def_writer.h"

#include "jet/errors.h"
#include "jet/base/text.h"

#include <algorithm>

namespace jet {
namespace {

// Bounds-checked little-endian reads over the definition bytes.
class Cursor {
public:
    // The cursor reads up to end, which may lie before the last byte of bytes. The error text is
    // held by reference, so the string passed as where must outlive the cursor.
    Cursor(std::span<const uint8_t> bytes, size_t end, const std::string& where)
        : m_bytes(bytes), m_end(end), m_where(where) {}

    size_t position() const { return m_pos; }
    size_t remaining() const { return m_end - m_pos; }
    // Every read calls this first, so a count or length taken from damaged bytes ends in a
    // CorruptError instead of a read outside the span. Comparing n with what is left, not m_pos +
    // n with m_end, cannot overflow, but it relies on m_pos never passing m_end.
    void need(size_t n, const char* what) const
    {
        if (n > m_end - m_pos)
            throw CorruptError("table definition " + m_where + ": " + what + " runs past the end of the definition");
    }
    uint8_t u8(const char* what)
    {
        need(1, what);
        return m_bytes[m_pos++];
    }
    uint16_t u16(const char* what)
    {
        need(2, what);
        const uint16_t v = static_cast<uint16_t>(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
        m_pos += 2;
        return v;
    }
    uint32_t u32(const char* what)
    {
        need(4, what);
        // Each byte is widened to uint32_t before the shift; a byte of 0x80 or more promoted to
        // int and shifted by 24 would not fit a signed int.
        const uint32_t v = uint32_t(m_bytes[m_pos]) | (uint32_t(m_bytes[m_pos + 1]) << 8)
                           | (uint32_t(m_bytes[m_pos + 2]) << 16) | (uint32_t(m_bytes[m_pos + 3]) << 24);
        m_pos += 4;
        return v;
    }
    std::vector<uint8_t> bytes(size_t n, const char* what)
    {
        need(n, what);
        std::vector<uint8_t> out(m_bytes.begin() + long(m_pos), m_bytes.begin() + long(m_pos + n));
        m_pos += n;
        return out;
    }
    template <size_t N>
    void into(std::array<uint8_t, N>& out, const char* what)
    {
        need(N, what);
        std::copy_n(m_bytes.begin() + long(m_pos), N, out.begin());
        m_pos += N;
    }
    // Moves without a bounds check: the caller must already know that pos is not past the end, or
    // the subtraction in need() wraps round.
    void seek(size_t pos) { m_pos = pos; }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_end;
    const std::string& m_where;
    size_t m_pos = 0;
};

// Append-only counterpart of Cursor: every number goes out low byte first, the wider ones built
// from the narrower, so the order of calls alone decides the layout.
class Out {
public:
    void u8(uint8_t v) { m_bytes.push_back(v); }
    void u16(uint16_t v)
    {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void bytes(std::span<const uint8_t> b) { m_bytes.insert(m_bytes.end(), b.begin(), b.end()); }
    // The length prefix counts bytes, not characters, just as parse() reads it back.
    void name(const std::vector<uint8_t>& b)
    {
        u16(static_cast<uint16_t>(b.size()));
        bytes(b);
    }
    std::vector<uint8_t>& data() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

constexpr size_t kLengthOffset = 8;
constexpr size_t kCompressedNameMark = 2;   // 0xFF 0xFE before a compressed name
// Checked before the vectors are sized, so a corrupt count is refused before it can cost a large
// allocation.
constexpr size_t kMaxTdefColumns = 256 * 2; // far above Jet's limit, below a corrupt count's cost
constexpr size_t kMaxTdefIndexes = 1024;

} // namespace

// Reads the sections strictly in stored order, because names have variable length and the place of
// everything after them is known only by reading up to it. Tags, reserved fields and residue are
// kept as found rather than checked, so that serialise() can give them back.
TableDefImage TableDefImage::parse(std::span<const uint8_t> bytes, const std::string& where)
{
    // Guarantees that the two seeks below stay inside the bytes.
    if (bytes.size() < tdef::kHeaderSize)
        throw CorruptError("table definition " + where + ": shorter than its header");
    // Two cursors are used: this one is bounded by the whole buffer and only fetches the declared
    // length; the second is bounded by that length, so the unused rest of the last page is never
    // taken for definition data.
    Cursor all(bytes, bytes.size(), where);
    all.seek(tdef::kPageHeaderSize);
    const uint32_t declared = all.u32("length");
    if (declared < tdef::kHeaderSize || declared > bytes.size())
        throw CorruptError("table definition " + where + ": declared length " + std::to_string(declared)
                           + " does not fit its pages");

    Cursor in(bytes, declared, where);
    // Starts at offset 12, just past the length. The length is not stored in the image, since
    // serialise() works it out anew.
    in.seek(kLengthOffset + 4);
    TableDefImage t;
    t.tag = in.u32("tag");
    t.rowCount = in.u32("row count");
    t.nextAutoNumber = in.u32("autonumber");
    t.autoNumberFlag = in.u8("autonumber flag");
    in.into(t.zero3, "header");
    t.complexAutoNumber = in.u32("complex autonumber");
    in.into(t.residue, "header");
    t.tableType = in.u8("table type");
    t.maxColumns = in.u16("max columns");
    t.variableSlots = in.u16("variable columns");
    const uint16_t columnCount = in.u16("column count");
    const uint32_t logicalCount = in.u32("logical index count");
    const uint32_t realCount = in.u32("real index count");
    t.ownedMap = in.u32("usage map");
    t.freeMap = in.u32("free-space map");
    if (columnCount > kMaxTdefColumns || logicalCount > kMaxTdefIndexes || realCount > kMaxTdefIndexes)
        throw CorruptError("table definition " + where + ": implausible column or index count");

    // A real index is stored in two places: its statistics here, before the columns, and its
    // 52-byte block after the column names. The entries are therefore sized now and completed in a
    // second pass, matched by position.
    t.realIndexes.resize(realCount);
    for (auto& r : t.realIndexes) {
        r.rowCount1 = in.u32("index statistics");
        r.rowCount2 = in.u32("index statistics");
        r.rowCountReserved = in.u32("index statistics");
    }
    t.columns.resize(columnCount);
    for (auto& c : t.columns) {
        // Asking for the whole block first makes a cut-off definition report a column block, not
        // some field within it.
        in.need(tdef::kColumnBlockSize, "column block");
        c.type = in.u8("column");
        c.tag = in.u32("column");
        c.number = in.u16("column");
        c.varIndex = in.u16("column");
        c.columnId = in.u16("column");
        c.misc = in.u16("column");
        c.miscExt = in.u16("column");
        c.flags = in.u8("column");
        c.extFlags = in.u8("column");
        c.reserved = in.u32("column");
        c.fixedOffset = in.u16("column");
        c.length = in.u16("column");
    }
    // Names follow after all the column blocks, in the same order. The bytes are stored undecoded,
    // so a compressed name survives a rewrite unchanged.
    for (auto& c : t.columns)
        c.nameBytes = in.bytes(in.u16("column name"), "column name");
    for (auto& r : t.realIndexes) {
        in.need(tdef::kRealIndexBlockSize, "index block");
        r.tag = in.u32("index");
        // Ten slots of 3 bytes fill offsets 4 to 33 of the block, which puts the usage map at 34.
        // Unused slots are read and kept too.
        for (auto& col : r.columns) {
            col.number = in.u16("index");
            col.order = in.u8("index");
        }
        r.usageMap = in.u32("index");
        r.firstPage = in.u32("index");
        r.residue = in.u32("index");
        r.flags = in.u8("index");
        r.complex = in.u8("index");
        r.reserved = in.u32("index");
    }
    t.logicalIndexes.resize(logicalCount);
    for (auto& l : t.logicalIndexes) {
        in.need(tdef::kLogicalIndexBlockSize, "logical index block");
        l.tag = in.u32("logical index");
        l.number = in.u32("logical index");
        l.realNumber = in.u32("logical index");
        l.relatedTableType = in.u8("logical index");
        l.relatedIndex = in.u32("logical index");
        l.relatedTablePage = in.u32("logical index");
        l.cascadeUpdates = in.u8("logical index");
        l.cascadeDeletes = in.u8("logical index");
        l.indexType = in.u8("logical index");
        l.reserved = in.u32("logical index");
    }
    for (auto& l : t.logicalIndexes)
        l.nameBytes = in.bytes(in.u16("index name"), "index name");

    // The member defaults to true for newly built definitions, so it has to be cleared until the
    // end mark is actually met.
    t.terminated = false;
    // Entries are read until column number 0xFFFF. A list that ends without the mark leaves the
    // loop with at most one byte over.
    while (in.remaining() >= 2) {
        const uint16_t number = in.u16("column usage maps");
        if (number == tdef::kNoColumn) {
            t.terminated = true;
            break;
        }
        TdefColumnUsageMaps maps;
        maps.columnNumber = number;
        maps.ownedMap = in.u32("column usage maps");
        maps.freeMap = in.u32("column usage maps");
        t.columnUsageMaps.push_back(maps);
    }
    // Whatever lies between the end mark and the declared length is carried along, so that the
    // rewritten definition keeps its length.
    t.trailing = in.bytes(in.remaining(), "definition end");
    return t;
}

// Mirrors parse() section by section; a change to the order or width of a field in one must be
// made in the other. The result is the joined form, without the headers of later pages, and
// tdefPageImages() cuts it up.
std::vector<uint8_t> TableDefImage::serialise() const
{
    Out out;
    out.u8(tdef::kPageType);
    out.u8(tdef::kPageMarker);
    out.u16(0);   // free space: set per page by tdefPageImages
    out.u32(0);   // next page: likewise
    out.u32(0);   // length: patched below
    out.u32(tag);
    out.u32(rowCount);
    out.u32(nextAutoNumber);
    out.u8(autoNumberFlag);
    out.bytes(zero3);
    out.u32(complexAutoNumber);
    out.bytes(residue);
    out.u8(tableType);
    out.u16(maxColumns);
    out.u16(variableSlots);
    // The three counts come from the vectors, so adding or removing an entry needs no separate
    // count. The maximum column number and variable slots just above are written as stored, and
    // whoever changes the columns must keep them in step.
    out.u16(static_cast<uint16_t>(columns.size()));
    out.u32(static_cast<uint32_t>(logicalIndexes.size()));
    out.u32(static_cast<uint32_t>(realIndexes.size()));
    out.u32(ownedMap);
    out.u32(freeMap);
    for (const auto& r : realIndexes) {
        out.u32(r.rowCount1);
        out.u32(r.rowCount2);
        out.u32(r.rowCountReserved);
    }
    for (const auto& c : columns) {
        out.u8(c.type);
        out.u32(c.tag);
        out.u16(c.number);
        out.u16(c.varIndex);
        out.u16(c.columnId);
        out.u16(c.misc);
        out.u16(c.miscExt);
        out.u8(c.flags);
        out.u8(c.extFlags);
        out.u32(c.reserved);
        out.u16(c.fixedOffset);
        out.u16(c.length);
    }
    for (const auto& c : columns)
        out.name(c.nameBytes);
    for (const auto& r : realIndexes) {
        out.u32(r.tag);
        for (const auto& col : r.columns) {
            out.u16(col.number);
            out.u8(col.order);
        }
        out.u32(r.usageMap);
        out.u32(r.firstPage);
        out.u32(r.residue);
        out.u8(r.flags);
        out.u8(r.complex);
        out.u32(r.reserved);
    }
    for (const auto& l : logicalIndexes) {
        out.u32(l.tag);
        out.u32(l.number);
        out.u32(l.realNumber);
        out.u8(l.relatedTableType);
        out.u32(l.relatedIndex);
        out.u32(l.relatedTablePage);
        out.u8(l.cascadeUpdates);
        out.u8(l.cascadeDeletes);
        out.u8(l.indexType);
        out.u32(l.reserved);
    }
    for (const auto& l : logicalIndexes)
        out.name(l.nameBytes);
    for (const auto& m : columnUsageMaps) {
        out.u16(m.columnNumber);
        out.u32(m.ownedMap);
        out.u32(m.freeMap);
    }
    // Written only if it was there, or if the definition was newly built; the trailing bytes come
    // after it, as they were read.
    if (terminated)
        out.u16(tdef::kNoColumn);
    out.bytes(trailing);

    // The length is known only now and covers everything from offset 0, trailing bytes included. A
    // definition of 300 bytes (0x012C) gets 2C 01 00 00 at offset 8.
    std::vector<uint8_t>& bytes = out.data();
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    for (size_t i = 0; i < 4; ++i)
        bytes[kLengthOffset + i] = static_cast<uint8_t>(length >> (8 * i));
    // bytes is a reference to the member of out, so without the move the whole buffer would be
    // copied.
    return std::move(bytes);
}

// Always writes the two-byte form, low byte first: "A" becomes 41 00. An empty name gives no
// bytes.
std::vector<uint8_t> encodeTdefName(const std::string& utf8)
{
    std::vector<uint8_t> out;
    for (char16_t c : utf8ToUtf16(utf8)) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

std::string decodeTdefName(const std::vector<uint8_t>& bytes)
{
    std::u16string units;
    // The mark FF FE selects the compressed form: FF FE 41 42 decodes to "AB", as does 41 00 42 00
    // without a mark.
    if (bytes.size() >= kCompressedNameMark && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // Compressed form: one byte per character (Latin-1).
        for (size_t i = kCompressedNameMark; i < bytes.size(); ++i)
            units.push_back(char16_t(bytes[i]));
    } else {
        // Stops before an odd last byte, which has no partner to form a unit.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            units.push_back(char16_t(bytes[i] | (bytes[i + 1] << 8)));
    }
    return utf16ToUtf8(units);
}

// The first page holds a full page of definition bytes, since its header is part of them; each
// later page loses 8 to its own header. With pages of 4096 bytes, 4096 fit one page, 4097 need
// two, and 8184 (4096 + 4088) still fit two, while 8185 need three.
size_t tdefPagesNeeded(size_t length)
{
    if (length <= tdef::kPageSize)
        return 1;
    const size_t perPage = tdef::kPageSize - tdef::kPageHeaderSize;
    return 1 + (length - tdef::kPageSize + perPage - 1) / perPage;
}

std::vector<std::vector<uint8_t>> tdefPageImages(const std::vector<uint8_t>& definition,
                                                 const std::vector<uint32_t>& pages)
{
    // With too few pages the end of the definition would be lost without notice, so the count must
    // match exactly.
    if (pages.size() != tdefPagesNeeded(definition.size()))
        throw UsageError("table definition of " + std::to_string(definition.size()) + " bytes needs "
                         + std::to_string(tdefPagesNeeded(definition.size())) + " pages, given "
                         + std::to_string(pages.size()));
    std::vector<std::vector<uint8_t>> images;
    size_t pos = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        std::vector<uint8_t> page(tdef::kPageSize, 0);
        size_t at = 0;
        // The first page takes its type and marker bytes from the definition itself; later pages
        // need them written here, and their data starts after the 8-byte header.
        if (i == 0) {
            const size_t n = std::min(definition.size(), tdef::kPageSize);
            std::copy_n(definition.begin(), n, page.begin());
            pos = n;
            at = n;
        } else {
            page[0] = tdef::kPageType;
            page[1] = tdef::kPageMarker;
            const size_t n = std::min(definition.size() - pos, tdef::kPageSize - tdef::kPageHeaderSize);
            std::copy_n(definition.begin() + long(pos), n, page.begin() + long(tdef::kPageHeaderSize));
            pos += n;
            at = tdef::kPageHeaderSize + n;
        }
        const size_t left = tdef::kPageSize - at;
        // Free space is what is left less 8, and 0 when 8 bytes or fewer are left, which keeps the
        // subtraction from wrapping. With 4096-byte pages, a definition of 1000 bytes leaves 3096
        // and records 3088.
        const uint16_t freeSpace = static_cast<uint16_t>(left > tdef::kPageHeaderSize ? left - tdef::kPageHeaderSize : 0);
        page[tdef::kFreeSpaceOffset] = static_cast<uint8_t>(freeSpace & 0xFF);
        page[tdef::kFreeSpaceOffset + 1] = static_cast<uint8_t>(freeSpace >> 8);
        // Pages 10, 11 and 15 get the next pointers 11, 15 and 0. An image does not hold its own
        // page number, so image i must be written to pages[i].
        const uint32_t next = i + 1 < pages.size() ? pages[i + 1] : 0;
        for (size_t b = 0; b < 4; ++b)
            page[tdef::kNextPageOffset + b] = static_cast<uint8_t>(next >> (8 * b));
        images.push_back(std::move(page));
    }
    return images;
}

// Reverses the cutting: the first page is taken whole, later ones without their header. The unused
// rest of the last page stays in the result, which parse() allows for by going by the declared
// length.
std::vector<uint8_t> concatenateTdefPages(const std::vector<std::vector<uint8_t>>& pages)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto& p = pages[i];
        // The min keeps the start within a page image shorter than its header; such an image adds
        // nothing.
        const size_t from = i == 0 ? 0 : std::min(p.size(), tdef::kPageHeaderSize);
        out.insert(out.end(), p.begin() + long(from), p.end());
    }
    return out;
}

} // namespace jet
