// Long values written to and freed from long-value pages (see long_value_writer.h).
#include "jet/table/long_value_writer.h"
#include "jet/base/coding.h"

#include "jet/format/data_page_writer.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/format/row_writer.h"
#include "jet/base/text.h"
#include "jet/table/usage_map_writer.h"

#include <algorithm>
#include <cstring>

namespace jet {

namespace {

// How many of the column's last pages are tried for a single-page value
// before a new page is taken.
constexpr size_t kSinglePageCandidates = 4;

using le::get32;
using le::put32;

Bytes field(uint32_t length, uint8_t kind, uint32_t pointer)
{
    Bytes out(format::kLongValueHeaderSize, 0);
    put32(out.data(), length);
    out[format::kLongValueKindOffset] = kind;
    put32(out.data() + format::kLongValuePointerOffset, pointer);
    return out;
}

uint32_t newLongValuePage(LongValueContext& context)
{
    const uint32_t page = context.allocate();
    DataPageEditor::initialise(context.writer.modify(page), context.writer.pageSize(),
                               format::kLongValuePageOwner);
    if (context.ownedMap)
        UsageMapEditor(context.writer, *context.ownedMap, "long-value usage map")
            .set(page, true, context.allocate);
    return page;
}

// A row on a long-value page with room for it; returns (page << 8 | slot).
uint32_t placeSingle(LongValueContext& context, const Bytes& row)
{
    PageWriter& w = context.writer;
    if (context.ownedMap) {
        std::vector<uint32_t> pages =
            UsageMapEditor(w, *context.ownedMap, "long-value usage map").pages();
        size_t tried = 0;
        for (auto it = pages.rbegin(); it != pages.rend() && tried < kSinglePageCandidates; ++it, ++tried) {
            if (*it >= w.pageCount())
                continue;
            const uint8_t* image = w.page(*it);
            if (image[0] != format::kPageData ||
                get32(image + format::kDataPageTableDefOffset) != format::kLongValuePageOwner)
                continue;
            DataPageEditor probe(const_cast<uint8_t*>(image), w.pageSize(), *it, w.path());
            if (!probe.canAdd(row.size()))
                continue;
            DataPageEditor page(w.modify(*it), w.pageSize(), *it, w.path());
            return *it << 8 | page.add(row);
        }
    }
    const uint32_t pageNumber = newLongValuePage(context);
    DataPageEditor page(w.modify(pageNumber), w.pageSize(), pageNumber, w.path());
    return pageNumber << 8 | page.add(row);
}

Bytes storeBytes(LongValueContext& context, const Bytes& stored, size_t uncompressedLength,
                 const Bytes& storedForPage)
{
    if (uncompressedLength <= kLongValueInlineMax) {
        Bytes out = field(static_cast<uint32_t>(stored.size()), format::kLongValueInline, 0);
        out.insert(out.end(), stored.begin(), stored.end());
        return out;
    }
    if (uncompressedLength <= kLongValueSinglePageMax) {
        const uint32_t pointer = placeSingle(context, storedForPage);
        return field(static_cast<uint32_t>(storedForPage.size()), format::kLongValueSinglePage, pointer);
    }
    // Chained: one page per piece, written last piece first so each row can
    // hold the pointer to the next.
    PageWriter& w = context.writer;
    const size_t piece = kLongValueChunkRow - format::kLongValueChainLinkSize;
    const size_t pieces = (storedForPage.size() + piece - 1) / piece;
    std::vector<uint32_t> pageOf(pieces);
    for (size_t i = 0; i < pieces; ++i)
        pageOf[i] = newLongValuePage(context);
    uint32_t next = 0;
    for (size_t i = pieces; i-- > 0;) {
        const size_t from = i * piece;
        const size_t n = std::min(piece, storedForPage.size() - from);
        Bytes row(format::kLongValueChainLinkSize + n);
        put32(row.data(), next);
        std::memcpy(row.data() + format::kLongValueChainLinkSize, storedForPage.data() + from, n);
        DataPageEditor page(w.modify(pageOf[i]), w.pageSize(), pageOf[i], w.path());
        next = pageOf[i] << 8 | page.add(row);
    }
    return field(static_cast<uint32_t>(storedForPage.size()), format::kLongValueChained, next);
}

} // namespace

Bytes writeLongValue(LongValueContext& context, const ColumnDef& column, const Value& value)
{
    if (column.type == ColumnType::Memo) {
        const auto* text = std::get_if<std::string>(&value);
        if (!text)
            throw ConstraintError("column '" + column.name + "': the value is not text");
        const std::u16string units = utf8ToUtf16(*text);
        const size_t length = units.size() * 2;
        if (length > kLongValueMaxLength)
            throw ConstraintError("column '" + column.name + "': the text is too long for a memo");
        const Bytes plain = encodeText(units, false);
        const Bytes compressed = encodeText(units, true);
        const Bytes& inlineForm = compressed.size() < plain.size() ? compressed : plain;
        const Bytes& pageForm =
            column.compressedUnicode && compressed.size() < plain.size() ? compressed : plain;
        return storeBytes(context, inlineForm, length, length > kLongValueSinglePageMax ? plain : pageForm);
    }
    if (column.type == ColumnType::Ole) {
        const auto* bytes = std::get_if<Bytes>(&value);
        if (!bytes)
            throw ConstraintError("column '" + column.name + "': the value is not binary data");
        if (bytes->size() > kLongValueMaxLength)
            throw ConstraintError("column '" + column.name + "': the value is too long for an OLE object");
        return storeBytes(context, *bytes, bytes->size(), *bytes);
    }
    throw UsageError("column '" + column.name + "' does not hold long values");
}

void freeLongValue(PageWriter& writer, const uint8_t* stored, size_t size)
{
    if (size < format::kLongValueHeaderSize)
        throw CorruptError("'" + writer.path() + "': long-value field of " + std::to_string(size) +
                           " bytes");
    const uint8_t kind = stored[format::kLongValueKindOffset];
    if (kind == format::kLongValueInline)
        return;
    uint32_t pointer = get32(stored + format::kLongValuePointerOffset);
    // Bounded: a chain has no more rows than the file has pages times slots.
    for (uint64_t step = 0; pointer != 0; ++step) {
        if (step > uint64_t(writer.pageCount()) * kMaxRowsPerPage)
            throw CorruptError("'" + writer.path() + "': long-value chain loops");
        const uint32_t pageNumber = pointer >> 8;
        const uint16_t slot = pointer & 0xFF;
        if (pageNumber == 0 || pageNumber >= writer.pageCount())
            throw CorruptError("'" + writer.path() + "': long value points to page " +
                               std::to_string(pageNumber) + ", outside the file");
        DataPageEditor page(writer.modify(pageNumber), writer.pageSize(), pageNumber, writer.path());
        if (page.owner() != format::kLongValuePageOwner || slot >= page.slotCount())
            throw CorruptError("'" + writer.path() + "': long value points to page " +
                               std::to_string(pageNumber) + " row " + std::to_string(slot) +
                               ", which is not a long-value row");
        uint32_t next = 0;
        if (kind == format::kLongValueChained) {
            const Bytes row = page.row(slot);
            if (row.size() < format::kLongValueChainLinkSize)
                throw CorruptError("'" + writer.path() + "': long-value row on page " +
                                   std::to_string(pageNumber) + " is cut short");
            next = get32(row.data());
        }
        if ((page.flags(slot) & format::kRowFlagsDeleted) != format::kRowFlagsDeleted)
            page.remove(slot);
        pointer = next;
    }
}

} // namespace jet
